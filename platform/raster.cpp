/*
 * Keeps pixel coverage as rows of sorted, non-overlapping half-open spans (SpanRows), fills it
 * from polygons, ellipses, rounded rectangles and thick lines, and combines such sets row by row.
 * rows_ holds one contiguous block of rows starting at top_ and grows up or down on demand. Every
 * span goes in through mergeInto, which keeps each row sorted and merged. The set operations walk
 * this set's rows and read the other set's rows by y, so both sides must keep that order.
 */
#include "platform/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace platform::raster {

namespace {

const std::vector<Span> kNoSpans;

// Spans that only touch are merged too, because lower_bound stops at the first span with x1 >= x0.
// Example: row {[0,2), [5,8)} plus [2,5) absorbs both spans and leaves {[0,8)}.
void mergeInto(std::vector<Span>& row, int x0, int x1) {
    if (x0 >= x1) return;
    // Find the first span that could touch [x0, x1).
    auto it = std::lower_bound(row.begin(), row.end(), x0,
                               [](const Span& s, int x) { return s.x1 < x; });
    auto last = it;
    while (last != row.end() && last->x0 <= x1) {
        x0 = std::min(x0, last->x0);
        x1 = std::max(x1, last->x1);
        ++last;
    }
    it = row.erase(it, last);
    row.insert(it, Span{x0, x1});
}

using detail::ceilDiv;
using detail::floorDiv;

}  // namespace

std::vector<Span> spanMinus(const std::vector<Span>& a, const std::vector<Span>& b) {
    std::vector<Span> out;
    size_t j = 0;
    for (Span s : a) {
        int x = s.x0;
        while (j < b.size() && b[j].x1 <= x) ++j;
        size_t k = j;
        while (k < b.size() && b[k].x0 < s.x1) {
            if (b[k].x0 > x) out.push_back({x, b[k].x0});
            x = std::max(x, b[k].x1);
            ++k;
        }
        // Example: a = {[0,10)} minus b = {[2,4), [6,8)} gives [0,2), [4,6), [8,10).
        if (x < s.x1) out.push_back({x, s.x1});
    }
    return out;
}

std::vector<Span> spanIntersect(const std::vector<Span>& a, const std::vector<Span>& b) {
    std::vector<Span> out;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        int x0 = std::max(a[i].x0, b[j].x0);
        int x1 = std::min(a[i].x1, b[j].x1);
        if (x0 < x1) out.push_back({x0, x1});
        // The span that ends first cannot meet anything further on in the other list. Example:
        // {[0,5)} and {[3,8)} give [3,5).
        if (a[i].x1 < b[j].x1)
            ++i;
        else
            ++j;
    }
    return out;
}

// The returned reference stays valid only until a later call grows rows_, since inserting or
// resizing may move the rows.
std::vector<Span>& SpanRows::rowFor(int y) {
    if (rows_.empty()) {
        top_ = y;
        rows_.emplace_back();
    } else if (y < top_) {
        rows_.insert(rows_.begin(), static_cast<size_t>(top_ - y), std::vector<Span>{});
        top_ = y;
    } else if (y >= rowEnd()) {
        rows_.resize(static_cast<size_t>(y - top_ + 1));
    }
    return rows_[static_cast<size_t>(y - top_)];
}

void SpanRows::add(int y, int x0, int x1) {
    if (x0 >= x1) return;
    mergeInto(rowFor(y), x0, x1);
}

void SpanRows::addRow(int y, const std::vector<Span>& spans) {
    if (spans.empty()) return;
    std::vector<Span>& row = rowFor(y);
    for (Span s : spans) mergeInto(row, s.x0, s.x1);
}

bool SpanRows::empty() const {
    for (const auto& r : rows_)
        if (!r.empty()) return false;
    return true;
}

// Rows outside the block return the shared empty kNoSpans, so reading never grows the set.
const std::vector<Span>& SpanRows::row(int y) const {
    if (y < top_ || y >= rowEnd()) return kNoSpans;
    return rows_[static_cast<size_t>(y - top_)];
}

bool SpanRows::contains(int x, int y) const {
    const std::vector<Span>& r = row(y);
    // upper_bound finds the first span whose x1 is past x; x is covered only when that span also
    // starts at or before x.
    auto it = std::upper_bound(r.begin(), r.end(), x, [](int v, const Span& s) { return v < s.x1; });
    return it != r.end() && it->x0 <= x;
}

SpanRows SpanRows::minus(const SpanRows& other) const {
    SpanRows out;
    for (size_t i = 0; i < rows_.size(); ++i) {
        int y = top_ + static_cast<int>(i);
        out.addRow(y, spanMinus(rows_[i], other.row(y)));
    }
    return out;
}

SpanRows SpanRows::intersected(const SpanRows& other) const {
    SpanRows out;
    for (size_t i = 0; i < rows_.size(); ++i) {
        int y = top_ + static_cast<int>(i);
        out.addRow(y, spanIntersect(rows_[i], other.row(y)));
    }
    return out;
}

void SpanRows::unite(const SpanRows& other) {
    other.forEachSpan([this](int y, int x0, int x1) { add(y, x0, x1); });
}

void SpanRows::offset(int dx, int dy) {
    top_ += dy;
    for (auto& r : rows_)
        for (Span& s : r) {
            s.x0 += dx;
            s.x1 += dx;
        }
}

// Half-open box; an empty set returns a default TRect.
TRect SpanRows::bounds() const {
    TRect b;
    bool any = false;
    forEachSpan([&](int y, int x0, int x1) {
        if (!any) {
            b = {x0, y, x1, y + 1};
            any = true;
        } else {
            b.Left = std::min(b.Left, x0);
            b.Right = std::max(b.Right, x1);
            b.Top = std::min(b.Top, y);
            b.Bottom = std::max(b.Bottom, y + 1);
        }
    });
    return b;
}

int SpanRows::rectCount() const {
    int count = 0;
    const std::vector<Span>* previous = nullptr;
    for (const auto& r : rows_) {
        // A run of identical rows counts its spans once, as one band of rectangles; empty rows add
        // nothing.
        if (!previous || *previous != r) count += static_cast<int>(r.size());
        previous = &r;
    }
    return count;
}

SpanRows SpanRows::boundary() const {
    SpanRows out;
    for (size_t i = 0; i < rows_.size(); ++i) {
        int y = top_ + static_cast<int>(i);
        const std::vector<Span>& r = rows_[i];
        if (r.empty()) continue;
        // A pixel is on the edge when the row above or below does not cover it, or when it is the
        // first or last pixel of its span. Rows outside the block read as empty, so the top and
        // bottom rows are all edge.
        std::vector<Span> edge = spanMinus(r, row(y - 1));
        for (Span s : spanMinus(r, row(y + 1))) mergeInto(edge, s.x0, s.x1);
        for (Span s : r) {
            mergeInto(edge, s.x0, s.x0 + 1);
            mergeInto(edge, s.x1 - 1, s.x1);
        }
        out.addRow(y, edge);
    }
    return out;
}

void polygonSpans(const TPoint* points, int count, FillRule rule, SpanRows& out) {
    // Both int64 limits are passed at their widest.
    forEachPolygonSpan(points, count, rule, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max(), [&](int y, int x0, int x1) { out.add(y, x0, x1); });
}

bool ellipseRow(int l, int t, int r, int b, int y, int& x0, int& x1) {
    const std::int64_t W = static_cast<std::int64_t>(r) - l;
    const std::int64_t H = static_cast<std::int64_t>(b) - t;
    if (W <= 0 || H <= 0 || y < t || y >= b) return false;
    // Pixel (x, y) is inside when u^2 H^2 + v^2 W^2 <= W^2 H^2, u = 2x + 1 - (l + r),
    // v = 2y + 1 - (t + b): its centre inside the ellipse of semi-axes W/2, H/2.
    // Exact in 64-bit integers up to sides of 2^15; larger ones in long double.
    const std::int64_t v = 2 * static_cast<std::int64_t>(y) + 1 - (static_cast<std::int64_t>(t) + b);
    std::int64_t umax;
    if (W < 32768 && H < 32768) {
        // Because W and H are below 2^15, WW * HH stays below 2^60 and fits in int64.
        const std::int64_t WW = W * W, HH = H * H, rest = WW * HH - v * v * WW;
        if (rest < 0) return false;
        // The square root is only a first estimate; the loop lowers it until umax^2 HH <= rest
        // holds exactly. Example: box [0,4) x [0,2), y = 0: v = -1, rest = 48, estimate 4, lowered
        // to 3; lr = 4 gives lo = 0 and hi = 3, so the span is [0,4).
        umax = static_cast<std::int64_t>(std::sqrt(static_cast<double>(rest) / static_cast<double>(HH))) + 1;
        while (umax >= 0 && umax * umax * HH > rest) --umax;
    } else {
        const long double WW = static_cast<long double>(W) * W, HH = static_cast<long double>(H) * H;
        const long double rest = WW * HH - static_cast<long double>(v) * v * WW;
        if (rest < 0) return false;
        umax = static_cast<std::int64_t>(std::sqrt(rest / HH)) + 1;
        while (umax >= 0 && static_cast<long double>(umax) * umax * HH > rest) --umax;
    }
    if (umax < 0) return false;
    const std::int64_t lr = static_cast<std::int64_t>(l) + r;
    // x with -umax <= 2x + 1 - lr <= umax.
    std::int64_t lo = ceilDiv(lr - 1 - umax, 2);
    std::int64_t hi = floorDiv(lr - 1 + umax, 2);
    if (lo > hi) return false;
    x0 = static_cast<int>(lo);
    x1 = static_cast<int>(hi + 1);
    return true;
}

void ellipseSpans(int l, int t, int r, int b, SpanRows& out) {
    for (int y = t; y < b; ++y) {
        int x0, x1;
        if (ellipseRow(l, t, r, b, y, x0, x1)) out.add(y, x0, x1);
    }
}

void roundRectSpans(int l, int t, int r, int b, int w, int h, SpanRows& out) {
    // w and h are the corner ellipse's full sizes, clamped to the box; with either one 0 the
    // corners are square and every row is a plain rectangle row.
    if (r <= l || b <= t) return;
    w = std::clamp(w, 0, r - l);
    h = std::clamp(h, 0, b - t);
    if (w == 0 || h == 0) {
        for (int y = t; y < b; ++y) out.add(y, l, r);
        return;
    }
    for (int y = t; y < b; ++y) {
        // A row is in the top zone when its pixel centre lies above t + h/2, and in the bottom
        // zone when it lies below b - h/2.
        bool topZone = 2 * static_cast<std::int64_t>(y) + 1 < 2 * static_cast<std::int64_t>(t) + h;
        bool bottomZone = 2 * static_cast<std::int64_t>(y) + 1 > 2 * static_cast<std::int64_t>(b) - h;
        if (!topZone && !bottomZone) {
            out.add(y, l, r);
            continue;
        }
        // et is the top of the corner ellipse's box, at the top or at the bottom of the rectangle.
        int et = topZone ? t : b - h;
        // Pixels in the left corner zone have 2x + 1 < 2l + w; in the right one 2x + 1 > 2r - w.
        int leftZoneEnd = static_cast<int>(floorDiv(2 * static_cast<std::int64_t>(l) + w - 2, 2)) + 1;
        int rightZoneStart = static_cast<int>(ceilDiv(2 * static_cast<std::int64_t>(r) - w, 2));
        int x0, x1, left = leftZoneEnd, right = rightZoneStart;
        // min and max keep the middle part between the zones filled even when a corner ellipse has
        // no pixels on this row.
        if (ellipseRow(l, et, l + w, et + h, y, x0, x1)) left = std::min(x0, leftZoneEnd);
        if (ellipseRow(r - w, et, r, et + h, y, x0, x1)) right = std::max(x1, rightZoneStart);
        out.add(y, left, right);
    }
}

CapsuleRows::CapsuleRows(int x0, int y0, int x1, int y1, int width) {
    if (width < 1) width = 1;
    // Odd widths put the end points on pixel centres; even widths keep them on pixel corners.
    const double off = (width % 2) ? 0.5 : 0.0;
    ax_ = x0 + off;
    ay_ = y0 + off;
    bx_ = x1 + off;
    by_ = y1 + off;
    rad_ = width / 2.0;
    // The small epsilon keeps pixels that lie exactly on the radius inside.
    r2_ = rad_ * rad_ + 1e-9;
    const double dx = bx_ - ax_, dy = by_ - ay_, len2 = dx * dx + dy * dy;
    // top_ and bottom_ reach one row past the radius, so the row range covers everything the
    // capsule can touch.
    top_ = static_cast<int>(std::floor(std::min(ay_, by_) - rad_ - 1));
    bottom_ = static_cast<int>(std::ceil(std::max(ay_, by_) + rad_ + 1)) + 1;
    // With both ends at the same point, the constructor returns before band_ is set.
    if (len2 <= 0) return;
    band_ = true;
    const double len = std::sqrt(len2), eps = 1e-9;
    if (dx == 0) {
        // Vertical: the projection depends on the row only, the distance on x only.
        vertical_ = true;
        projSlope_ = dy / len2;                // t = (cy - ay) * dy / len2
        distLo_ = ax_ - rad_ - eps;
        distHi_ = ax_ + rad_ + eps;
        return;
    }
    // Projection t = ((x - ax) dx + (cy - ay) dy) / len2 in [0, 1]:
    // x = ax + (t len2 - (cy - ay) dy) / dx.
    projSlope_ = -dy / dx;
    // projLo_ and projHi_ are the x bounds at cy = 0; each row adds projSlope_ * cy. The same
    // holds for distLo_ and distHi_ with distSlope_.
    projLo_ = ax_ + ay_ * dy / dx;                 // t = 0
    projHi_ = projLo_ + len2 / dx;                 // t = 1
    if (dy == 0) {
        distSlope_ = 0;  // horizontal: the distance depends on the row only
        return;
    }
    // Signed distance ((x - ax) dy - (cy - ay) dx) / len in [-r, r]:
    // x = ax + (s len + (cy - ay) dx) / dy.
    distSlope_ = dx / dy;
    distLo_ = ax_ - ay_ * dx / dy + (-rad_ - eps) * len / dy;
    distHi_ = ax_ - ay_ * dx / dy + (rad_ + eps) * len / dy;
}

void capsuleSpans(int x0, int y0, int x1, int y1, int width, SpanRows& out) {
    const CapsuleRows rows(x0, y0, x1, y1, width);
    for (int y = rows.top(); y < rows.bottom(); ++y) {
        int a, b;
        if (rows.row(y, a, b)) out.add(y, a, b);
    }
}

std::vector<TPoint> ellipsePath(int l, int t, int r, int b) {
    std::vector<TPoint> path;
    // The path runs through pixel positions of the outline box [l, r - 1] x [t, b - 1].
    double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0;
    double rx = (r - 1 - l) / 2.0, ry = (b - 1 - t) / 2.0;
    // n is about pi times the larger radius, and at least 8. Example: l = 0, r = 11 gives rx = 5
    // and n = 16.
    int n = std::max(8, static_cast<int>(std::ceil(2 * M_PI * std::max(std::fabs(rx), std::fabs(ry)) / 2)));
    for (int i = 0; i <= n; ++i) {
        double a = 2 * M_PI * i / n;
        TPoint p{static_cast<int>(std::lround(cx + rx * std::cos(a))),
                 static_cast<int>(std::lround(cy + ry * std::sin(a)))};
        // Steps that round to the same pixel are dropped, so no point repeats twice in a row.
        if (path.empty() || !(path.back() == p)) path.push_back(p);
    }
    // The path always ends where it began, closing the outline.
    if (!path.empty() && !(path.back() == path.front())) path.push_back(path.front());
    return path;
}

}  // namespace platform::raster
