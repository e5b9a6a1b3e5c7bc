#pragma once
// Scan conversion behind the canvas: every figure becomes horizontal pixel
// spans under one set of rules, so that fills and outlines meet exactly.
//  - A filled area holds the pixels whose centre (x + 0.5, y + 0.5) lies inside
//    it; for rectangles, polygons and ellipses given by integer corners this
//    leaves out the right and bottom edge.
//  - A thin line steps along its major axis and takes, at each step, the pixel
//    nearest the ideal line (halves away from the start); its last pixel is left out.
//  - A wide line covers the pixels whose centre is within half the width of the
//    segment (round caps and joins); odd widths are centred on pixel centres,
//    even widths on the pixel corner above and left.
#include "platform/canvas/geometry.h"

#include <climits>
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

namespace platform::raster {

struct Span {
    int x0;  // first pixel
    int x1;  // one past the last pixel
    friend bool operator==(const Span&, const Span&) = default;
};

// A set of pixels as sorted, merged spans per row.
class SpanRows {
public:
    void add(int y, int x0, int x1);
    void addRow(int y, const std::vector<Span>& spans);
    bool empty() const;
    bool contains(int x, int y) const;
    int top() const { return top_; }
    int rowEnd() const { return top_ + static_cast<int>(rows_.size()); }
    // The spans of row y (empty outside).
    const std::vector<Span>& row(int y) const;
    // Pixels of this set that are not in `other`.
    SpanRows minus(const SpanRows& other) const;
    SpanRows intersected(const SpanRows& other) const;
    void unite(const SpanRows& other);
    void offset(int dx, int dy);
    // Bounding box; all zero when empty.
    TRect bounds() const;
    // The number of rectangles of the set when rows with equal spans merge.
    int rectCount() const;
    // The pixels with a 4-neighbour outside the set: a one-pixel outline.
    SpanRows boundary() const;

    template <class F>
    void forEachSpan(F&& f) const {
        for (size_t i = 0; i < rows_.size(); ++i)
            for (const Span& s : rows_[i]) f(top_ + static_cast<int>(i), s.x0, s.x1);
    }

private:
    std::vector<Span>& rowFor(int y);
    int top_ = 0;
    // A deque: lines drawn upwards add their rows in front one at a time.
    std::deque<std::vector<Span>> rows_;
};

// Spans helpers on one row (sorted, merged).
std::vector<Span> spanMinus(const std::vector<Span>& a, const std::vector<Span>& b);
std::vector<Span> spanIntersect(const std::vector<Span>& a, const std::vector<Span>& b);

// A box of pixels [Left, Right) x [Top, Bottom) that scan conversion is
// limited to: what lies outside it is never stepped over, so the work is
// bounded by the box whatever the coordinates. kEverywhere limits nothing.
inline constexpr TRect kEverywhere{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// The same box one pixel larger each way (without overflow): figures whose
// outline is found from 4-neighbours are built on it, so that the outline
// inside the box is the one of the whole figure.
inline TRect widened(const TRect& box, int by = 1) {
    auto out = [by](std::int64_t v, int sign) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v + sign * by, INT32_MIN, INT32_MAX));
    };
    return {out(box.Left, -1), out(box.Top, -1), out(box.Right, 1), out(box.Bottom, 1)};
}

// The steps of a thin line: it steps n = max(|dx|, |dy|) times along its
// major axis from (x0, y0), the end pixel left out; at step i the minor axis
// has moved floor((n + 2 i d) / (2 n)) pixels (d the minor extent): the pixel
// nearest the ideal line, halves away from the start.
struct LineSteps {
    std::int64_t n = 0, d = 0;
    bool xMajor = true;
    int sx = 1, sy = 1;
    LineSteps(int x0, int y0, int x1, int y1) {
        const std::int64_t dx = std::abs(static_cast<std::int64_t>(x1) - x0);
        const std::int64_t dy = std::abs(static_cast<std::int64_t>(y1) - y0);
        sx = x1 >= x0 ? 1 : -1;
        sy = y1 >= y0 ? 1 : -1;
        xMajor = dx >= dy;
        n = xMajor ? dx : dy;
        d = xMajor ? dy : dx;
    }
    // The minor offset k and the error term (n + 2 i d) - 2 n k of step
    // `first` (i = first); from the start, the common case, without dividing.
    void startAt(std::int64_t first, std::int64_t& k, std::int64_t& err) const {
        if (first <= 0) {
            k = 0;
            err = n;
            return;
        }
        const __int128 t = static_cast<__int128>(n) + 2 * static_cast<__int128>(first) * d;
        k = static_cast<std::int64_t>(t / (2 * static_cast<__int128>(n)));
        err = static_cast<std::int64_t>(t - static_cast<__int128>(k) * 2 * n);
    }
};

// The steps [first, end) of the line from (x0, y0) towards (x1, y1) whose
// pixels lie inside `box` (the pixels inside are those of one run of steps);
// false when none does. Exact for any 32-bit coordinates.
bool clipLineSteps(int x0, int y0, int x1, int y1, const TRect& box, std::int64_t& first, std::int64_t& end);

// Calls f(x, y) for the pixels of steps [first, end) of that line.
template <class F>
void stepLineRange(int x0, int y0, int x1, int y1, std::int64_t first, std::int64_t end, F&& f) {
    const LineSteps s(x0, y0, x1, y1);
    if (first >= end || s.n == 0) return;
    std::int64_t k, err;
    s.startAt(first, k, err);
    const std::int64_t twoN = 2 * s.n, twoD = 2 * s.d;
    if (s.xMajor) {
        int x = static_cast<int>(x0 + s.sx * first);
        int y = static_cast<int>(y0 + s.sy * k);
        for (std::int64_t i = first; i < end; ++i) {
            f(x, y);
            x += s.sx;
            err += twoD;
            if (err >= twoN) {
                err -= twoN;
                y += s.sy;
            }
        }
    } else {
        int x = static_cast<int>(x0 + s.sx * k);
        int y = static_cast<int>(y0 + s.sy * first);
        for (std::int64_t i = first; i < end; ++i) {
            f(x, y);
            y += s.sy;
            err += twoD;
            if (err >= twoN) {
                err -= twoN;
                x += s.sx;
            }
        }
    }
}

// Calls f(x, y) for each pixel of the thin line from (x0, y0) towards (x1, y1)
// that lies inside `box`, the end pixel left out.
template <class F>
void stepLine(int x0, int y0, int x1, int y1, const TRect& box, F&& f) {
    std::int64_t first, end;
    if (clipLineSteps(x0, y0, x1, y1, box, first, end)) stepLineRange(x0, y0, x1, y1, first, end, f);
}

enum class FillRule { Alternate, Winding };

// The inside of a polygon (closed back to its first point), the part in `box`.
void polygonSpans(const TPoint* points, int count, FillRule rule, SpanRows& out, const TRect& box = kEverywhere);
// The same as calls f(y, x0, x1), rows top to bottom, spans of a row left to
// right and disjoint, for the rows [yFrom, yTo) only.
template <class F>
void forEachPolygonSpan(const TPoint* points, int count, FillRule rule, std::int64_t yFrom, std::int64_t yTo, F&& f);
// The ellipse inscribed in the box [l, r) x [t, b), the part in `box`.
void ellipseSpans(int l, int t, int r, int b, SpanRows& out, const TRect& box = kEverywhere);
// One row of that ellipse: false when the row holds no pixel.
bool ellipseRow(int l, int t, int r, int b, int y, int& x0, int& x1);
// The rectangle [l, r) x [t, b) with corners rounded by ellipses w wide and
// h high, the part in `box`.
void roundRectSpans(int l, int t, int r, int b, int w, int h, SpanRows& out, const TRect& box = kEverywhere);
// The rectangle [l, r) x [t, b), the part in `box`.
void boxSpans(int l, int t, int r, int b, SpanRows& out, const TRect& box = kEverywhere);
// A wide line of the given width between two pixel positions, the part in `box`.
void capsuleSpans(int x0, int y0, int x1, int y1, int width, SpanRows& out, const TRect& box = kEverywhere);

// The same row by row, without building a pixel set.
class CapsuleRows {
public:
    CapsuleRows(int x0, int y0, int x1, int y1, int width);
    int top() const { return top_; }
    int bottom() const { return bottom_; }  // one past the last row
    // The pixels [x0, x1) of row y; false when the row holds none.
    bool row(int y, int& x0, int& x1) const;
    // Which code takes the band rows: the fastest this processor runs, or
    // (to compare them) the plain x86-64 one or the AVX2 one, the plain one
    // where AVX2 is missing.
    enum class RowCode : std::uint8_t { Best, Plain, Wide };
    // The rows [first, end) at once, each exactly as row() gives it: x0[i]
    // and x1[i] for row first + i, a row without pixels as [0, 0). Rows
    // beyond the end discs take only the band, several at a time.
    void spans(int first, int end, int* x0, int* x1, RowCode code = RowCode::Best) const;

private:
    double ax_, ay_, bx_, by_, r2_, rad_;
    // The band of points projecting onto the segment within the radius of its
    // line, as x bounds linear in the row centre: x = slope * cy + intercept.
    // Its kind is settled once, and each pair of intercepts is kept in order
    // (rounding keeps the order of two sums with the same slope term), so a
    // row takes no decision that its segment has already taken.
    enum class Band : std::uint8_t { None, Vertical, Horizontal, Slanted };
    Band band_ = Band::None;
    double projSlope_ = 0, projLo_ = 0, projHi_ = 0;  // projection 0..1
    double distSlope_ = 0, distLo_ = 0, distHi_ = 0;  // distance -r..r
    int top_, bottom_;
};

// Inline: it runs once per row of every wide or supersampled line.
[[gnu::always_inline]] inline bool CapsuleRows::row(int y, int& x0, int& x1) const {
    const double cy = y + 0.5;
    double lo = 1e300, hi = -1e300;
    // The two end discs.
    auto disc = [&](double px, double py) {
        const double d = cy - py, q = r2_ - d * d;
        if (q < 0) return;
        const double s = std::sqrt(q);
        lo = std::min(lo, px - s);
        hi = std::max(hi, px + s);
    };
    disc(ax_, ay_);
    disc(bx_, by_);
    double bLo = 1e300, bHi = -1e300;
    switch (band_) {
        case Band::None:
            break;
        case Band::Vertical: {
            const double t = (cy - ay_) * projSlope_;
            if (t >= 0 && t <= 1) {
                bLo = distLo_;
                bHi = distHi_;
            }
            break;
        }
        case Band::Horizontal: {
            // Rows within the radius of the line.
            const double d = cy - ay_;
            if (d * d <= r2_) {
                bLo = projSlope_ * cy + projLo_;
                bHi = projSlope_ * cy + projHi_;
            }
            break;
        }
        case Band::Slanted:
            bLo = std::max(projSlope_ * cy + projLo_, distSlope_ * cy + distLo_);
            bHi = std::min(projSlope_ * cy + projHi_, distSlope_ * cy + distHi_);
            break;
    }
    if (bLo <= bHi) {
        lo = std::min(lo, bLo);
        hi = std::max(hi, bHi);
    }
    if (lo > hi) return false;
    // Pixels whose centre lies in [lo, hi] (floor and ceiling by hand: the
    // library calls cost more than the rest of the row), kept to 32 bits.
    lo = std::max(lo, -2147483000.0);
    hi = std::min(hi, 2147483000.0);
    auto floorInt = [](double v) {
        const int i = static_cast<int>(v);
        return i - (v < i ? 1 : 0);
    };
    x0 = -floorInt(0.5 - lo);
    x1 = floorInt(hi - 0.5) + 1;
    return x0 < x1;
}

namespace detail {
inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
inline std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }
// ceil(a / b) for b > 0; the result fits in 64 bits.
inline std::int64_t ceilDiv128(__int128 a, __int128 b) {
    if (a >= INT64_MIN && a <= INT64_MAX && b <= INT64_MAX)
        return ceilDiv(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));  // the common, faster case
    __int128 q = a / b;
    if (a % b != 0 && a > 0) ++q;
    return static_cast<std::int64_t>(q);
}
}  // namespace detail

template <class F>
void forEachPolygonSpan(const TPoint* points, int count, FillRule rule, std::int64_t yFrom, std::int64_t yTo,
                        F&& f) {
    if (count < 3) return;
    struct Edge {
        std::int64_t ax, ay, bx, by;  // ay != by
    };
    std::vector<Edge> edges;
    edges.reserve(static_cast<size_t>(count));
    std::int64_t minY = points[0].Y, maxY = points[0].Y;
    for (int i = 0; i < count; ++i) {
        const TPoint& a = points[i];
        const TPoint& b = points[(i + 1) % count];
        minY = std::min<std::int64_t>(minY, a.Y);
        maxY = std::max<std::int64_t>(maxY, a.Y);
        if (a.Y != b.Y) edges.push_back({a.X, a.Y, b.X, b.Y});
    }
    struct Crossing {
        std::int64_t x;  // first pixel whose centre lies at or right of the crossing
        int dir;
    };
    std::vector<Crossing> xs;
    for (std::int64_t y = std::max(minY, yFrom); y < std::min(maxY, yTo); ++y) {
        xs.clear();
        for (const Edge& e : edges) {
            const std::int64_t lo = std::min(e.ay, e.by), hi = std::max(e.ay, e.by);
            if (y < lo || y >= hi) continue;  // the row centre y + 0.5 is strictly inside
            // Twice the crossing x: P / Q with Q > 0 (in 128 bits: the
            // product of two 33-bit differences does not fit in 64).
            const std::int64_t dyE = e.by - e.ay;
            __int128 P = 2 * static_cast<__int128>(e.ax) * dyE + static_cast<__int128>(2 * y + 1 - 2 * e.ay) * (e.bx - e.ax);
            __int128 Q = dyE;
            if (Q < 0) {
                P = -P;
                Q = -Q;
            }
            // Smallest x with 2x + 1 >= P / Q.
            xs.push_back({detail::ceilDiv128(P - Q, 2 * Q), dyE > 0 ? 1 : -1});
        }
        if (xs.size() == 2) {
            if (xs[1].x < xs[0].x) std::swap(xs[0], xs[1]);
        } else {
            std::sort(xs.begin(), xs.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        }
        const int yy = static_cast<int>(y);
        if (rule == FillRule::Alternate) {
            for (size_t i = 0; i + 1 < xs.size(); i += 2)
                if (xs[i].x < xs[i + 1].x) f(yy, static_cast<int>(xs[i].x), static_cast<int>(xs[i + 1].x));
        } else {
            int winding = 0;
            for (size_t i = 0; i + 1 < xs.size(); ++i) {
                winding += xs[i].dir;
                if (winding != 0 && xs[i].x < xs[i + 1].x)
                    f(yy, static_cast<int>(xs[i].x), static_cast<int>(xs[i + 1].x));
            }
        }
    }
}

// Calls f(i0, i1) for the runs of indices [i0, i1] among 0..n of points along
// an ellipse whose points come within `margin` pixels of `box`, in order:
// at(i) gives point i (any type with x and y), and within each quarter
// [q n / 4, (q + 1) n / 4] the points move monotonically, so a piece lies in
// the box of its end points give or take a step, which the margin must
// cover. Pieces that miss the box are left out whole; the cost follows the
// runs found, not n.
template <class At, class F>
void forEachRunNear(std::int64_t n, At&& at, const TRect& box, double margin, F&& f) {
    auto near = [&](std::int64_t i0, std::int64_t i1) {
        const auto a = at(i0), c = at(i1);
        return std::max<double>(a.x, c.x) + margin >= box.Left && std::min<double>(a.x, c.x) - margin < box.Right &&
               std::max<double>(a.y, c.y) + margin >= box.Top && std::min<double>(a.y, c.y) - margin < box.Bottom;
    };
    // A piece whose box lies within reach of `box` throughout is near whole.
    auto within = [&](std::int64_t i0, std::int64_t i1) {
        const auto a = at(i0), c = at(i1);
        return std::min<double>(a.x, c.x) + margin >= box.Left && std::max<double>(a.x, c.x) - margin < box.Right &&
               std::min<double>(a.y, c.y) + margin >= box.Top && std::max<double>(a.y, c.y) - margin < box.Bottom;
    };
    std::int64_t runStart = -1, runEnd = -1;
    auto visit = [&](auto&& self, std::int64_t i0, std::int64_t i1) -> void {
        if (i0 >= i1 || !near(i0, i1)) return;
        if (i1 - i0 <= 64 || within(i0, i1)) {
            if (runEnd == i0) {
                runEnd = i1;
                return;
            }
            if (runStart >= 0) f(runStart, runEnd);
            runStart = i0;
            runEnd = i1;
            return;
        }
        const std::int64_t mid = i0 + (i1 - i0) / 2;
        self(self, i0, mid);
        self(self, mid, i1);
    };
    for (int q = 0; q < 4; ++q) visit(visit, q * n / 4, (q + 1) * n / 4);
    if (runStart >= 0) f(runStart, runEnd);
}

// The path of the ellipse in the box [l, r) x [t, b) through pixel positions,
// closed (the last point repeats the first), as runs of connected points: one
// run while the path has at most kWholePathPoints points; a longer one (only
// an ellipse far larger than any image has one) only in the runs whose
// segments come within `margin` pixels of `box`.
inline constexpr std::int64_t kWholePathPoints = 65536;
std::vector<std::vector<TPoint>> ellipsePath(int l, int t, int r, int b, const TRect& box = kEverywhere,
                                             int margin = 0);

}  // namespace platform::raster
