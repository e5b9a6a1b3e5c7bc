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
#include "platform/geometry.h"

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

// Calls f(x, y) for each pixel of the thin line from (x0, y0) towards (x1, y1),
// the end pixel left out.
template <class F>
void stepLine(int x0, int y0, int x1, int y1, F&& f) {
    const std::int64_t dx = std::abs(static_cast<std::int64_t>(x1) - x0);
    const std::int64_t dy = std::abs(static_cast<std::int64_t>(y1) - y0);
    const int sx = x1 >= x0 ? 1 : -1;
    const int sy = y1 >= y0 ? 1 : -1;
    if (dx >= dy) {
        if (dx == 0) return;
        // e tracks 2*dx*(minor offset) against the ideal 2*i*dy, halves away from the start.
        std::int64_t err = dx;  // (2*i*dy + dx) - 2*dx*k
        int y = y0;
        for (std::int64_t i = 0; i < dx; ++i) {
            f(x0 + static_cast<int>(i) * sx, y);
            err += 2 * dy;
            while (err >= 2 * dx) {
                err -= 2 * dx;
                y += sy;
            }
        }
    } else {
        std::int64_t err = dy;
        int x = x0;
        for (std::int64_t i = 0; i < dy; ++i) {
            f(x, y0 + static_cast<int>(i) * sy);
            err += 2 * dx;
            while (err >= 2 * dy) {
                err -= 2 * dy;
                x += sx;
            }
        }
    }
}

enum class FillRule { Alternate, Winding };

// The inside of a polygon (closed back to its first point).
void polygonSpans(const TPoint* points, int count, FillRule rule, SpanRows& out);
// The same as calls f(y, x0, x1), rows top to bottom, spans of a row left to
// right and disjoint, for the rows [yFrom, yTo) only.
template <class F>
void forEachPolygonSpan(const TPoint* points, int count, FillRule rule, std::int64_t yFrom, std::int64_t yTo, F&& f);
// The ellipse inscribed in the box [l, r) x [t, b).
void ellipseSpans(int l, int t, int r, int b, SpanRows& out);
// One row of that ellipse: false when the row holds no pixel.
bool ellipseRow(int l, int t, int r, int b, int y, int& x0, int& x1);
// The rectangle [l, r) x [t, b) with corners rounded by ellipses w wide and h high.
void roundRectSpans(int l, int t, int r, int b, int w, int h, SpanRows& out);
// A wide line of the given width between two pixel positions.
void capsuleSpans(int x0, int y0, int x1, int y1, int width, SpanRows& out);

// The same row by row, without building a pixel set.
class CapsuleRows {
public:
    CapsuleRows(int x0, int y0, int x1, int y1, int width);
    int top() const { return top_; }
    int bottom() const { return bottom_; }  // one past the last row
    // The pixels [x0, x1) of row y; false when the row holds none.
    bool row(int y, int& x0, int& x1) const;

private:
    double ax_, ay_, bx_, by_, r2_, rad_;
    // The band of points projecting onto the segment within the radius of its
    // line, as x bounds linear in the row centre: x = slope * cy + intercept.
    bool band_ = false;
    bool vertical_ = false;  // the band's sides are then the two x bounds below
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
    if (band_) {
        double bLo, bHi;
        if (vertical_) {
            const double t = (cy - ay_) * projSlope_;
            if (t >= 0 && t <= 1) {
                bLo = distLo_;
                bHi = distHi_;
            } else {
                bLo = 1e300;
                bHi = -1e300;
            }
        } else {
            double p0 = projSlope_ * cy + projLo_, p1 = projSlope_ * cy + projHi_;
            if (p0 > p1) std::swap(p0, p1);
            bLo = p0;
            bHi = p1;
            if (distSlope_ == 0 && projSlope_ == 0) {
                // Horizontal: rows within the radius of the line.
                const double d = cy - ay_;
                if (d * d > r2_) {
                    bLo = 1e300;
                    bHi = -1e300;
                }
            } else {
                double d0 = distSlope_ * cy + distLo_, d1 = distSlope_ * cy + distHi_;
                if (d0 > d1) std::swap(d0, d1);
                bLo = std::max(bLo, d0);
                bHi = std::min(bHi, d1);
            }
        }
        if (bLo <= bHi) {
            lo = std::min(lo, bLo);
            hi = std::max(hi, bHi);
        }
    }
    if (lo > hi) return false;
    // Pixels whose centre lies in [lo, hi] (floor and ceiling by hand: the
    // library calls cost more than the rest of the row).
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
            // Twice the crossing x: P / Q with Q > 0.
            const std::int64_t dyE = e.by - e.ay;
            std::int64_t P = 2 * e.ax * dyE + (2 * y + 1 - 2 * e.ay) * (e.bx - e.ax);
            std::int64_t Q = dyE;
            if (Q < 0) {
                P = -P;
                Q = -Q;
            }
            // Smallest x with 2x + 1 >= P / Q.
            xs.push_back({detail::ceilDiv(P - Q, 2 * Q), dyE > 0 ? 1 : -1});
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

// The path of the ellipse in the box [l, r) x [t, b) through pixel positions,
// closed (the last point repeats the first).
std::vector<TPoint> ellipsePath(int l, int t, int r, int b);

}  // namespace platform::raster
