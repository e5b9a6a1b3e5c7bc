#include "platform/canvas/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace platform::raster {

namespace {

const std::vector<Span> kNoSpans;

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
        if (a[i].x1 < b[j].x1)
            ++i;
        else
            ++j;
    }
    return out;
}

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

const std::vector<Span>& SpanRows::row(int y) const {
    if (y < top_ || y >= rowEnd()) return kNoSpans;
    return rows_[static_cast<size_t>(y - top_)];
}

bool SpanRows::contains(int x, int y) const {
    const std::vector<Span>& r = row(y);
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

bool clipLineSteps(int x0, int y0, int x1, int y1, const TRect& box, std::int64_t& first, std::int64_t& end) {
    const LineSteps s(x0, y0, x1, y1);
    if (s.n == 0 || box.Left >= box.Right || box.Top >= box.Bottom) return false;
    if (x0 >= box.Left && x0 < box.Right && y0 >= box.Top && y0 < box.Bottom && x1 >= box.Left && x1 < box.Right &&
        y1 >= box.Top && y1 < box.Bottom) {
        // Wholly inside (the common case): every step.
        first = 0;
        end = s.n;
        return true;
    }
    const std::int64_t m0 = s.xMajor ? x0 : y0, q0 = s.xMajor ? y0 : x0;
    const int sm = s.xMajor ? s.sx : s.sy, sq = s.xMajor ? s.sy : s.sx;
    const std::int64_t mLo = s.xMajor ? box.Left : box.Top, mHi = s.xMajor ? box.Right : box.Bottom;
    const std::int64_t qLo = s.xMajor ? box.Top : box.Left, qHi = s.xMajor ? box.Bottom : box.Right;
    // Steps whose major coordinate m0 + sm i lies in [mLo, mHi).
    std::int64_t a = sm > 0 ? mLo - m0 : m0 - mHi + 1, b = sm > 0 ? mHi - m0 : m0 - mLo + 1;
    // Minor offsets k whose coordinate q0 + sq k lies in [qLo, qHi).
    const std::int64_t ka = sq > 0 ? qLo - q0 : q0 - qHi + 1, kb = sq > 0 ? qHi - q0 : q0 - qLo + 1;
    // The first step whose offset floor((n + 2 i d) / (2 n)) reaches K (it never falls).
    auto firstStep = [&](std::int64_t K) -> std::int64_t {
        if (K <= 0) return 0;
        if (s.d == 0) return s.n;
        if (s.n < (std::int64_t{1} << 31) && K < (std::int64_t{1} << 31)) {
            const std::int64_t num = 2 * s.n * K - s.n, den = 2 * s.d;
            return std::min((num + den - 1) / den, s.n);
        }
        const __int128 num = 2 * static_cast<__int128>(s.n) * K - s.n, den = 2 * static_cast<__int128>(s.d);
        const __int128 i = (num + den - 1) / den;
        return i > s.n ? s.n : static_cast<std::int64_t>(i);
    };
    first = std::max({a, std::int64_t{0}, firstStep(ka)});
    end = std::min({b, s.n, firstStep(kb)});
    return first < end;
}

void polygonSpans(const TPoint* points, int count, FillRule rule, SpanRows& out, const TRect& box) {
    if (box.Left >= box.Right) return;
    forEachPolygonSpan(points, count, rule, box.Top, box.Bottom, [&](int y, int x0, int x1) {
        out.add(y, std::max(x0, box.Left), std::min(x1, box.Right));
    });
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
        const std::int64_t WW = W * W, HH = H * H, rest = WW * HH - v * v * WW;
        if (rest < 0) return false;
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

void ellipseSpans(int l, int t, int r, int b, SpanRows& out, const TRect& box) {
    const int end = std::min(b, box.Bottom);
    for (int y = std::max(t, box.Top); y < end; ++y) {
        int x0, x1;
        if (ellipseRow(l, t, r, b, y, x0, x1)) out.add(y, std::max(x0, box.Left), std::min(x1, box.Right));
    }
}

void boxSpans(int l, int t, int r, int b, SpanRows& out, const TRect& box) {
    const int end = std::min(b, box.Bottom), x0 = std::max(l, box.Left), x1 = std::min(r, box.Right);
    for (int y = std::max(t, box.Top); y < end; ++y) out.add(y, x0, x1);
}

void roundRectSpans(int l, int t, int r, int b, int w, int h, SpanRows& out, const TRect& box) {
    if (r <= l || b <= t) return;
    w = static_cast<int>(std::clamp<std::int64_t>(w, 0, std::int64_t{r} - l));
    h = static_cast<int>(std::clamp<std::int64_t>(h, 0, std::int64_t{b} - t));
    if (w == 0 || h == 0) {
        boxSpans(l, t, r, b, out, box);
        return;
    }
    auto add = [&](int y, int x0, int x1) { out.add(y, std::max(x0, box.Left), std::min(x1, box.Right)); };
    const int end = std::min(b, box.Bottom);
    for (int y = std::max(t, box.Top); y < end; ++y) {
        bool topZone = 2 * static_cast<std::int64_t>(y) + 1 < 2 * static_cast<std::int64_t>(t) + h;
        bool bottomZone = 2 * static_cast<std::int64_t>(y) + 1 > 2 * static_cast<std::int64_t>(b) - h;
        if (!topZone && !bottomZone) {
            add(y, l, r);
            continue;
        }
        int et = topZone ? t : b - h;
        // Pixels in the left corner zone have 2x + 1 < 2l + w; in the right one 2x + 1 > 2r - w.
        int leftZoneEnd = static_cast<int>(floorDiv(2 * static_cast<std::int64_t>(l) + w - 2, 2)) + 1;
        int rightZoneStart = static_cast<int>(ceilDiv(2 * static_cast<std::int64_t>(r) - w, 2));
        int x0, x1, left = leftZoneEnd, right = rightZoneStart;
        if (ellipseRow(l, et, l + w, et + h, y, x0, x1)) left = std::min(x0, leftZoneEnd);
        if (ellipseRow(r - w, et, r, et + h, y, x0, x1)) right = std::max(x1, rightZoneStart);
        add(y, left, right);
    }
}

CapsuleRows::CapsuleRows(int x0, int y0, int x1, int y1, int width) {
    if (width < 1) width = 1;
    const double off = (width % 2) ? 0.5 : 0.0;
    ax_ = x0 + off;
    ay_ = y0 + off;
    bx_ = x1 + off;
    by_ = y1 + off;
    rad_ = width / 2.0;
    r2_ = rad_ * rad_ + 1e-9;
    const double dx = bx_ - ax_, dy = by_ - ay_, len2 = dx * dx + dy * dy;
    // Rows kept to 32 bits (a row beyond them holds no pixel of an image).
    top_ = static_cast<int>(std::max(std::floor(std::min(ay_, by_) - rad_ - 1), -2147483647.0));
    bottom_ = static_cast<int>(std::min(std::ceil(std::max(ay_, by_) + rad_ + 1) + 1, 2147483647.0));
    if (len2 <= 0) return;
    const double len = std::sqrt(len2), eps = 1e-9;
    if (dx == 0) {
        // Vertical: the projection depends on the row only, the distance on x only.
        band_ = Band::Vertical;
        projSlope_ = dy / len2;                // t = (cy - ay) * dy / len2
        distLo_ = ax_ - rad_ - eps;
        distHi_ = ax_ + rad_ + eps;
        return;
    }
    // Projection t = ((x - ax) dx + (cy - ay) dy) / len2 in [0, 1]:
    // x = ax + (t len2 - (cy - ay) dy) / dx.
    projSlope_ = -dy / dx;
    projLo_ = ax_ + ay_ * dy / dx;                 // t = 0
    projHi_ = projLo_ + len2 / dx;                 // t = 1
    if (projLo_ > projHi_) std::swap(projLo_, projHi_);
    if (dy == 0) {
        band_ = Band::Horizontal;  // the distance depends on the row only
        return;
    }
    // Signed distance ((x - ax) dy - (cy - ay) dx) / len in [-r, r]:
    // x = ax + (s len + (cy - ay) dx) / dy.
    distSlope_ = dx / dy;
    distLo_ = ax_ - ay_ * dx / dy + (-rad_ - eps) * len / dy;
    distHi_ = ax_ - ay_ * dx / dy + (rad_ + eps) * len / dy;
    if (distLo_ > distHi_) std::swap(distLo_, distHi_);
    band_ = Band::Slanted;
}

namespace {

// Four doubles, or four ints, one per row; on a processor without wide
// registers the compiler splits them into pairs.
typedef double RowDoubles __attribute__((vector_size(32)));
typedef std::int64_t RowMasks __attribute__((vector_size(32)));
typedef std::int32_t RowInts __attribute__((vector_size(16)));

// The slanted band's bounds, x = slope * cy + intercept.
struct BandLines {
    double projSlope, projLo, projHi, distSlope, distLo, distHi;
};

// The band rows first + i for i from `from`, four at a time while four are
// left before `to`, with the very operations row() takes one at a time (no
// fused multiply-add, the same comparisons and truncations), so the pixels
// cannot differ. Returns the first row not done.
[[gnu::always_inline]] inline int bandRows(const BandLines& b, int first, int from, int to, int* x0, int* x1) {
    const RowDoubles ps = {b.projSlope, b.projSlope, b.projSlope, b.projSlope};
    const RowDoubles pl = {b.projLo, b.projLo, b.projLo, b.projLo}, ph = {b.projHi, b.projHi, b.projHi, b.projHi};
    const RowDoubles ds = {b.distSlope, b.distSlope, b.distSlope, b.distSlope};
    const RowDoubles dl = {b.distLo, b.distLo, b.distLo, b.distLo}, dh = {b.distHi, b.distHi, b.distHi, b.distHi};
    const RowDoubles half = {0.5, 0.5, 0.5, 0.5};
    const RowDoubles minX = {-2147483000.0, -2147483000.0, -2147483000.0, -2147483000.0};
    const RowDoubles maxX = {2147483000.0, 2147483000.0, 2147483000.0, 2147483000.0};
    int i = from;
    for (; i + 4 <= to; i += 4) {
        const int y = first + i;
        const RowInts ys = {y, y + 1, y + 2, y + 3};
        const RowDoubles cy = __builtin_convertvector(ys, RowDoubles) + half;
        const RowDoubles pc = ps * cy, dc = ds * cy;
        const RowDoubles l1 = pc + pl, l2 = dc + dl, h1 = pc + ph, h2 = dc + dh;
        const RowDoubles bLo = l1 < l2 ? l2 : l1, bHi = h2 < h1 ? h2 : h1;
        const RowMasks valid = bLo <= bHi;
        const RowDoubles lo = bLo < minX ? minX : bLo, hi = maxX < bHi ? maxX : bHi;
        // floor by hand as row() does: truncate, and step down below.
        const RowDoubles a = half - lo, c = hi - half;
        const RowInts ta = __builtin_convertvector(a, RowInts), tc = __builtin_convertvector(c, RowInts);
        const RowMasks downA = a < __builtin_convertvector(ta, RowDoubles);
        const RowMasks downC = c < __builtin_convertvector(tc, RowDoubles);
        const RowInts fa = ta + __builtin_convertvector(downA, RowInts);  // a mask is -1
        const RowInts fc = tc + __builtin_convertvector(downC, RowInts);
        const RowInts s0 = -fa, s1 = fc + 1;
        const RowInts keep = __builtin_convertvector(valid, RowInts) & (s0 < s1);
        const RowInts e0 = s0 & keep, e1 = s1 & keep;
        for (int k = 0; k < 4; ++k) {
            x0[i + k] = e0[k];
            x1[i + k] = e1[k];
        }
    }
    return i;
}

int bandRowsPlain(const BandLines& b, int first, int from, int to, int* x0, int* x1) {
    return bandRows(b, first, from, to, x0, x1);
}

__attribute__((target("avx2"))) int bandRowsWide(const BandLines& b, int first, int from, int to, int* x0,
                                                 int* x1) {
    return bandRows(b, first, from, to, x0, x1);
}

bool wideRowsRun() {
    static const bool runs = __builtin_cpu_supports("avx2");
    return runs;
}

}  // namespace

// The band rows are the bulk of a long segment: they go four at a time; the
// rows an end disc may reach then go through row() itself.
void CapsuleRows::spans(int first, int end, int* x0, int* x1, RowCode code) const {
    const int n = end - first;
    if (n <= 0) return;
    const int from = std::clamp(top_, first, end) - first, to = std::clamp(bottom_, first, end) - first;
    for (int i = 0; i < from; ++i) x0[i] = x1[i] = 0;
    for (int i = to; i < n; ++i) x0[i] = x1[i] = 0;
    int i = from;
    if (band_ == Band::Slanted) {
        const BandLines lines{projSlope_, projLo_, projHi_, distSlope_, distLo_, distHi_};
        const bool wide = code == RowCode::Wide || (code == RowCode::Best && wideRowsRun());
        i = wide && wideRowsRun() ? bandRowsWide(lines, first, from, to, x0, x1)
                                  : bandRowsPlain(lines, first, from, to, x0, x1);
    }
    for (; i < to; ++i)
        if (!row(first + i, x0[i], x1[i])) x0[i] = x1[i] = 0;
    if (band_ != Band::Slanted) return;
    // The end discs reach no row whose centre lies a radius and more than
    // one row away: those rows are done again exactly.
    auto redo = [&](double py) {
        const double lo = std::max(std::floor(py - rad_) - 2, static_cast<double>(first + from));
        const double hi = std::min(std::ceil(py + rad_) + 2, static_cast<double>(first + to - 1));
        for (double y = lo; y <= hi; ++y) {
            const int k = static_cast<int>(y) - first;
            if (!row(first + k, x0[k], x1[k])) x0[k] = x1[k] = 0;
        }
    };
    redo(ay_);
    redo(by_);
}

void capsuleSpans(int x0, int y0, int x1, int y1, int width, SpanRows& out, const TRect& box) {
    const CapsuleRows rows(x0, y0, x1, y1, width);
    const int end = std::min(rows.bottom(), box.Bottom);
    for (int y = std::max(rows.top(), box.Top); y < end; ++y) {
        int a, b;
        if (rows.row(y, a, b)) out.add(y, std::max(a, box.Left), std::min(b, box.Right));
    }
}

std::vector<std::vector<TPoint>> ellipsePath(int l, int t, int r, int b, const TRect& box, int margin) {
    // The path runs through pixel positions of the outline box [l, r - 1] x [t, b - 1].
    const double cx = (static_cast<double>(l) + r - 1) / 2.0, cy = (static_cast<double>(t) + b - 1) / 2.0;
    const double rx = (static_cast<double>(r) - 1 - l) / 2.0, ry = (static_cast<double>(b) - 1 - t) / 2.0;
    const std::int64_t n =
        std::max<std::int64_t>(8, static_cast<std::int64_t>(std::ceil(2 * M_PI * std::max(std::fabs(rx), std::fabs(ry)) / 2)));
    auto at = [&](std::int64_t i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        return TPoint{static_cast<int>(std::lround(cx + rx * std::cos(a))),
                      static_cast<int>(std::lround(cy + ry * std::sin(a)))};
    };
    std::vector<std::vector<TPoint>> runs;
    std::int64_t stride = 1;
    auto addRun = [&](std::int64_t i0, std::int64_t i1) {  // points i0..i1, every stride-th
        std::vector<TPoint> path;
        for (std::int64_t i = i0; i <= i1; i = i < i1 && i + stride > i1 ? i1 : i + stride) {
            const TPoint p = at(i);
            if (path.empty() || !(path.back() == p)) path.push_back(p);
        }
        if (!path.empty()) runs.push_back(std::move(path));
    };
    if (n <= kWholePathPoints) {
        addRun(0, n);
        std::vector<TPoint>& path = runs.back();
        if (!(path.back() == path.front())) path.push_back(path.front());
        return runs;
    }
    struct At {
        double x, y;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    std::int64_t total = 0;
    forEachRunNear(
        n, [&](std::int64_t i) { const TPoint p = at(i); return At{double(p.X), double(p.Y)}; }, box, margin + 4.0,
        [&](std::int64_t i0, std::int64_t i1) {
            found.emplace_back(i0, i1);
            total += i1 - i0 + 1;
        });
    // A pen so wide that it reaches the box from most of a huge outline (its
    // width far beyond any image) takes every stride-th point of it.
    if (total > 4 * kWholePathPoints) stride = total / 4096 + 1;
    for (const auto& [i0, i1] : found) addRun(i0, i1);
    return runs;
}

}  // namespace platform::raster
