// Keeping anti-aliased figures within reach: cutting segments and polygons to
// the far box, the part of a work box worth a bitmap, and the gradient fill of
// a polygon worked out only near the canvas.
#include "foundation/anti_alias_draw.h"
#include "foundation/anti_alias_state.h"
#include "foundation/segment_clip.h"

#include "platform/canvas/raster.h"

#include <cmath>
#include <exception>

namespace foundation::anti_alias {

namespace {

// Ordinary figures are at most this many pixels a side: theirs are drawn
// exactly as they always were.
constexpr std::int64_t kLargeSide = 1 << 14;

std::int32_t rounded(double v) { return clamp32(std::llround(v)); }

}  // namespace

bool insideFar(const platform::TPoint* points, int count) {
    for (int i = 0; i < count; ++i)
        if (!insideFar(points[i].X) || !insideFar(points[i].Y)) return false;
    return true;
}

bool cutToFar(int& x1, int& y1, int& x2, int& y2) {
    if (insideFar(x1) && insideFar(y1) && insideFar(x2) && insideFar(y2)) return true;
    const double ax = x1, ay = y1, dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    const double far = kFar;
    double t0, t1;
    if (!ClipSegmentRange(ax, ay, dx, dy, -far, -far, far, far, t0, t1)) return false;
    x1 = rounded(ax + t0 * dx);
    y1 = rounded(ay + t0 * dy);
    x2 = rounded(ax + t1 * dx);
    y2 = rounded(ay + t1 * dy);
    return true;
}

std::vector<platform::TPoint> cutToFar(const platform::TPoint* points, int count) {
    std::vector<platform::TPoint> out(points, points + std::max(count, 0));
    if (insideFar(points, count)) return out;
    // Sutherland-Hodgman against the four sides, in floating point.
    struct P {
        double x, y;
    };
    std::vector<P> poly;
    for (int i = 0; i < count; ++i) poly.push_back({double(points[i].X), double(points[i].Y)});
    const double far = kFar;
    auto clip = [&](auto inside, auto cross) {
        std::vector<P> next;
        for (size_t i = 0; i < poly.size(); ++i) {
            const P a = poly[i], b = poly[(i + 1) % poly.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia) next.push_back(a);
            if (ia != ib) next.push_back(cross(a, b));
        }
        poly.swap(next);
    };
    auto atX = [](P a, P b, double x) { return P{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    auto atY = [](P a, P b, double y) { return P{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    clip([&](P p) { return p.x >= -far; }, [&](P a, P b) { return atX(a, b, -far); });
    clip([&](P p) { return p.x <= far; }, [&](P a, P b) { return atX(a, b, far); });
    clip([&](P p) { return p.y >= -far; }, [&](P a, P b) { return atY(a, b, -far); });
    clip([&](P p) { return p.y <= far; }, [&](P a, P b) { return atY(a, b, far); });
    out.clear();
    for (const P& p : poly) {
        const platform::TPoint q{rounded(p.x), rounded(p.y)};
        if (out.empty() || !(out.back() == q)) out.push_back(q);
    }
    return out;
}

platform::TRect workPart(const platform::TCanvas& canvas, int left, int top, int right, int bottom) {
    if (std::int64_t{right} - left <= kLargeSide && std::int64_t{bottom} - top <= kLargeSide)
        return {left, top, right, bottom};
    const QImage* image = canvas.target();
    const int w = image ? image->width() : 0, h = image ? image->height() : 0;
    platform::TRect part{std::max(left, -4), std::max(top, -4), std::min(right, w + 4), std::min(bottom, h + 4)};
    if (part.Left >= part.Right || part.Top >= part.Bottom) return {left, top, left, top};
    return part;
}

void gradientPolygon(platform::TCanvas& canvas, const platform::TPoint* points, int count, platform::TColor last,
                     platform::TColor first, int kind) {
    if (count < 1) return;
    const platform::TRect bounds = pointBounds(points, count);
    const bool large = std::int64_t{bounds.Right} - bounds.Left > kLargeSide ||
                       std::int64_t{bounds.Bottom} - bounds.Top > kLargeSide;
    // An ordinary polygon: its region whole and that region's box. A far
    // larger one: its region near the canvas only, always clipped to, and the
    // box of its points (which holds the region's).
    platform::TRegion region;
    platform::TRect box;
    if (!large) {
        region = platform::TRegion::polygon(points, count, platform::WINDING);
        box = region.box();
    } else {
        region = platform::TRegion::polygon(points, count, platform::WINDING,
                                            platform::raster::widened(canvas.ClipRect(), 2));
        box = {bounds.Left, bounds.Top, clamp32(std::int64_t{bounds.Right} + 1), clamp32(std::int64_t{bounds.Bottom} + 1)};
    }
    box = {clamp32(std::int64_t{box.Left} - 1), clamp32(std::int64_t{box.Top} - 1), clamp32(std::int64_t{box.Right} + 1),
           clamp32(std::int64_t{box.Bottom} + 1)};
    const int cx = clamp32((std::int64_t{box.Left} + box.Right) / 2), cy = clamp32((std::int64_t{box.Top} + box.Bottom) / 2);
    try {
        if (large || region.kind() == platform::COMPLEXREGION) {
            ScopedClip clip(canvas, region);
            FillGradientRect(canvas, cx, cy, box, last, first, kind);
        } else {
            FillGradientRect(canvas, cx, cy, box, last, first, kind);
        }
    } catch (const std::exception&) {
        // The fill is decoration; the clip is released either way.
    }
}

}  // namespace foundation::anti_alias
