/*
 * Draws anti-aliased composite shapes: cylinders and cubes built from a rectangle, a depth percent
 * and a rotation about the rectangle's centre; pipes as stacked strokes that lighten as they
 * narrow; and polygons whose corners are rounded by three-point splines, with the outline drawn by
 * 3x supersampling. PlaceDepthHandle and ComputeDepthPercent convert between a depth percent and
 * the position of its handle. The routines change the canvas pen and brush and the shared
 * anti-alias settings, and restore them only in part. The spline and the supersample bitmap live
 * in the shared work area from anti_alias::work().
 */
#include "foundation/anti_alias_draw.h"
#include "foundation/anti_alias_state.h"

#include "platform/base/muldiv.h"
#include "platform/canvas/raster.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace foundation {

using platform::MulDiv;

namespace {

TPoint rotated(int x, int y, int cx, int cy, double angle) {
    RotatePoint(x, y, cx, cy, angle);
    return {x, y};
}

// True only for exactly 90 or 180 degrees, with either sign; 270 gives false.
bool rightAngle(double angle) {
    const double a = std::fabs(angle);
    return a == 90 || a == 180;
}

std::int32_t roundInt(double v) { return static_cast<std::int32_t>(RoundHalfEven(v)); }

using anti_alias::clamp32;
// a + b kept to 32 bits: corners and depths come from files.
int add(std::int64_t a, std::int64_t b) { return clamp32(a + b); }
// The larger of two sides' difference, in 64 bits.
std::int64_t span(int a, int b) { return std::abs(std::int64_t{b} - a); }

// How far the pixels that may be drawn lie from a pipe's path: at least
// `near`, at most `far` (whole pixels, rounded outwards).
struct PipeReach {
    std::int64_t near = 0, far = 0;
};

// A segment's nearest drawable pixel is at least its distance from the clip centre minus half the
// clip diagonal, and the farthest is at most its largest distance to a clip corner. Each bound is
// the minimum over all segments: a 100 by 100 clip and a path 200 from the centre give near 129.
PipeReach pipeReach(const TCanvas& canvas, const TPoint* points, int count) {
    const platform::TRect box = canvas.ClipRect();
    auto distance = [](double px, double py, TPoint a, TPoint b) {
        const double dx = static_cast<double>(b.X) - a.X, dy = static_cast<double>(b.Y) - a.Y;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((px - a.X) * dx + (py - a.Y) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(px - (a.X + t * dx), py - (a.Y + t * dy));
    };
    const double cx = (box.Left + box.Right) / 2.0, cy = (box.Top + box.Bottom) / 2.0;
    const double halfDiagonal = std::hypot(box.Right - box.Left, box.Bottom - box.Top) / 2;
    double nearest = 1e300, farthest = 1e300;
    for (int i = 0; i < count; ++i) {
        const TPoint a = points[i], b = points[std::min(i + 1, count - 1)];
        nearest = std::min(nearest, distance(cx, cy, a, b) - halfDiagonal);
        // The distance to one segment is largest at a corner of the box.
        double corners = 0;
        for (double x : {double(box.Left), double(box.Right)})
            for (double y : {double(box.Top), double(box.Bottom)}) corners = std::max(corners, distance(x, y, a, b));
        farthest = std::min(farthest, corners);
    }
    return {static_cast<std::int64_t>(std::max(0.0, std::floor(nearest))),
            static_cast<std::int64_t>(std::ceil(std::min(farthest, 1e12)))};
}

}  // namespace

// The handle sits on the shorter side: for a 200 by 50 box at 30 percent, hx = minX and hy = minY
// + 15. When the width does not exceed the height, the handle moves along the top edge instead.
void PlaceDepthHandle(int x1, int y1, int x2, int y2, std::int32_t percent, std::int32_t& hx, std::int32_t& hy) {
    const int minX = std::min(x1, x2), minY = std::min(y1, y2);
    const std::int64_t W = span(x1, x2), H = span(y1, y2);
    if (H < W) {
        hx = minX;
        hy = add(minY, MulDiv(clamp32(H), percent, 100));
    } else {
        hx = add(minX, MulDiv(clamp32(W), percent, 100));
        hy = minY;
    }
}

// Works as the inverse of PlaceDepthHandle: hy 20 below the top of a 200 by 50 box gives 40. A
// side of length 0 gives 30, and a handle outside the box gives a value outside 0 to 100.
void ComputeDepthPercent(int x1, int y1, int x2, int y2, std::int32_t& percent, int hx, int hy) {
    const int minX = std::min(x1, x2), minY = std::min(y1, y2);
    const std::int64_t W = span(x1, x2), H = span(y1, y2);
    if (H < W)
        percent = H == 0 ? 30 : MulDiv(100, add(hy, -std::int64_t{minY}), clamp32(H));
    else
        percent = W == 0 ? 30 : MulDiv(100, add(hx, -std::int64_t{minX}), clamp32(W));
}

void DrawRotatedCylinder(TCanvas& canvas, int X1, int Y1, int X2, int Y2, std::int32_t depthPercent, double angle,
                         TColor last, TColor first, int gradientKind, bool gradient) {
    const int X1b = add(X1, 1);
    int x1 = std::min(X1b, X2), x2 = std::max(X1b, X2), y1 = std::min(Y1, Y2), y2 = std::max(Y1, Y2);
    const std::int64_t W = std::int64_t{x2} - x1, H = std::int64_t{y2} - y1;
    const int cx = clamp32((std::int64_t{x1} + x2) / 2), cy = clamp32((std::int64_t{y1} + y2) / 2);
    RotatePoint(x1, y1, cx, cy, angle);
    RotatePoint(x2, y2, cx, cy, angle);
    // The depth is a percent of the shorter side: a 100 by 40 box at 50 percent gives D = 20, the
    // height of each end ellipse.
    const int D = MulDiv(clamp32(std::min(W, H)), depthPercent, 100);
    const TColor penColor = canvas.Pen.Color, brushColor = canvas.Brush.Color;
    // With a gradient the pen style is recorded as clear, so the side lines at the end are never
    // drawn.
    const platform::TPenStyle S = gradient ? platform::psClear : canvas.Pen.Style;
    // Draws one end ellipse from top to bottom. With a gradient it is filled around focusY and
    // then outlined with clear brush and pen; the brush style is restored afterwards, but the pen
    // stays clear.
    auto end = [&](int top, int bottom, int focusY) {
        if (gradient) {
            FillRotatedGradientEllipse(canvas, clamp32((std::int64_t{x1} + x2) / 2), focusY, {x1, top, x2, bottom}, last,
                                       first, 0, cx, cy, angle);
            const platform::TBrushStyle saved = canvas.Brush.Style;
            canvas.Brush.Style = platform::bsClear;
            canvas.Pen.Style = platform::psClear;
            DrawRotatedEllipse(canvas, x1, top, x2, bottom, last, first, 0, true, cx, cy, angle, false);
            canvas.Brush.Style = saved;
        } else {
            DrawRotatedEllipse(canvas, x1, top, x2, bottom, canvas.Pen.Color, 0, 0, false, cx, cy, angle, false);
        }
    };
    // The bottom end covers the last D rows, with its focus at their middle.
    end(add(y2, -std::int64_t{D}), y2, add(y2, -std::int64_t{D / 2}));
    // Gradient kind 4 also fills the top end this way; with a gradient, the plain top ellipse
    // further down is drawn only for kinds below 4.
    if (gradientKind == 4 && gradient) end(y1, add(y1, D), add(y1, D / 2));
    // The body runs from the middle of the top end to the middle of the bottom end, so half of
    // each ellipse shows beyond it; at exactly 90 or 180 degrees its right edge moves in one
    // pixel.
    if (canvas.Brush.Style != platform::bsClear) {
        const int x2b = rightAngle(angle) ? add(x2, -1) : x2;
        const int top = add(y1, D / 2), bottom = add(y2, -std::int64_t{D / 2});
        TPoint body[4] = {rotated(x1, top, cx, cy, angle), rotated(x2b, top, cx, cy, angle),
                          rotated(x2b, bottom, cx, cy, angle), rotated(x1, bottom, cx, cy, angle)};
        canvas.Pen.Style = platform::psClear;
        DrawAntiAliasedPolygon(canvas, true, body, 4, last, first, rightAngle(angle) ? 1 : 0, gradient);
        if (!gradient) canvas.Pen.Style = S;
    }
    if (gradientKind < 4 || !gradient) {
        // The top face uses the brush colour shifted by -13 on each channel.
        if (canvas.Brush.Style != platform::bsClear) canvas.Brush.Color = ShiftColor(brushColor, -13, -13, -13);
        if (S == platform::psSolid) canvas.Pen.Color = penColor;
        DrawRotatedEllipse(canvas, x1, y1, x2, add(y1, D), canvas.Brush.Color, canvas.Brush.Color, gradientKind,
                           gradient, cx, cy, angle, false);
    }
    // A clear pen, which includes every gradient case, ends here; otherwise the two sides are
    // stroked between the ends' middles and the pen width is left at 0.
    if (S == platform::psClear) return;
    if (S == platform::psSolid) canvas.Pen.Color = penColor;
    for (int x : {x1, x2}) {
        const TPoint a = rotated(x, add(y2, -std::int64_t{D / 2}), cx, cy, angle),
                     b = rotated(x, add(y1, D / 2), cx, cy, angle);
        canvas.MoveTo(a.X, a.Y);
        canvas.LineTo(b.X, b.Y);
    }
    canvas.Pen.Width = 0;
}

void DrawRotatedCube(TCanvas& canvas, int X1, int Y1, int X2, int Y2, std::int32_t depthPercent, double angle,
                     TColor last, TColor first, bool gradient) {
    const int x1 = std::min(X1, X2), x2 = std::max(X1, X2), y1 = std::min(Y1, Y2), y2 = std::max(Y1, Y2);
    const int cx = clamp32((std::int64_t{x1} + x2) / 2), cy = clamp32((std::int64_t{y1} + y2) / 2);
    const int D = MulDiv(clamp32(std::min(std::int64_t{x2} - x1, std::int64_t{y2} - y1)), depthPercent, 100);
    const std::int64_t d = D;
    const TColor penColor = canvas.Pen.Color;
    const std::int32_t penWidth = canvas.Pen.Width;
    const platform::TPenStyle penStyle = canvas.Pen.Style;
    const platform::TBrushStyle brushStyle = canvas.Brush.Style;
    auto face = [&](TPoint a, TPoint b, TPoint c, TPoint d, int kind, bool withGradient, TColor l, TColor f) {
        TPoint pts[4] = {rotated(a.X, a.Y, cx, cy, angle), rotated(b.X, b.Y, cx, cy, angle),
                         rotated(c.X, c.Y, cx, cy, angle), rotated(d.X, d.Y, cx, cy, angle)};
        DrawAntiAliasedPolygon(canvas, true, pts, 4, l, f, kind, withGradient);
    };
    // The front face, from x1 to x2 - d and from y1 + d to y2, is filled first and never with a
    // gradient.
    face({x1, add(y1, d)}, {x1, y2}, {add(x2, -d), y2}, {add(x2, -d), add(y1, d)}, 2, false, last, first);
    // Without a gradient, the top and side faces both use last shifted by -21 per channel; the pen
    // and the brush style are put back before each later face.
    if (!gradient) canvas.Brush.Color = ShiftColor(last, -21, -21, -21);
    canvas.Pen.Color = penColor;
    canvas.Pen.Width = penWidth;
    canvas.Pen.Style = penStyle;
    canvas.Brush.Style = brushStyle;
    face({add(x1, d), y1}, {x1, add(y1, d)}, {add(x2, -d), add(y1, d)}, {x2, y1}, 3, gradient, last, first);
    if (!gradient) canvas.Brush.Color = ShiftColor(last, -21, -21, -21);
    canvas.Pen.Color = penColor;
    canvas.Pen.Width = penWidth;
    AntiAliasLineWidth = penWidth;
    canvas.Pen.Style = penStyle;
    const int y2b = gradient && penStyle == platform::psClear ? add(y2, 1) : y2;
    canvas.Brush.Style = brushStyle;
    face({x2, y1}, {add(x2, -d), add(y1, d)}, {add(x2, -d), y2b}, {x2, add(y2, -d)}, 2, gradient,
         gradient ? first : last, gradient ? last : first);
}

void DrawShadedPipe(TCanvas& canvas, const TPoint* points, int count) {
    if (count < 1) return;
    // In pmNot mode the path is drawn as a plain polyline.
    if (canvas.Pen.Mode == platform::pmNot) {
        canvas.Polyline(points, count);
        return;
    }
    const TColor pen = canvas.Pen.Color;
    AntiAliasLineColor = pen;
    AntiAliasBackColor = pen;
    // The pipe is three times the pen width; strokes run from that width down, with colours moving
    // from dark to light.
    const std::int64_t T = 3 * std::int64_t{canvas.Pen.Width};
    const TColor dark = ShiftColor(pen, -100, -100, -100), light = ShiftColor(pen, 200, 200, 200);
    AntiAliasLineWidth = 0;
    SetAntiAliasColors(dark, canvas.Brush.Color);
    // With anti-aliasing on, both edges of each segment are drawn first as Wu lines, offset by
    // half the width to either side.
    if (AntiAliasEnabled) {
        const std::int64_t half = T / 2;
        for (int i = 1; i < count; ++i) {
            const TPoint a = points[i - 1], b = points[i];
            double ox, oy;
            if (a.Y == b.Y) {
                ox = 0;
                oy = half;
            } else if (a.X == b.X) {
                ox = half;
                oy = 0;
            } else {
                // For a slanted segment the offset is perpendicular, with length half: from (0, 0)
                // to (10, 10) with half 6, s = 1 gives ox about 4.24 and oy about -4.24, rounded
                // to 4 and -4.
                const double s = (static_cast<double>(b.X) - a.X) / (static_cast<double>(b.Y) - a.Y);
                ox = half / std::sqrt(s * s + 1);
                oy = -s * ox;
            }
            const std::int64_t dx = clamp32(RoundHalfEven(ox)), dy = clamp32(RoundHalfEven(oy));
            for (int sign : {1, -1}) {
                MoveToAntiAliased(canvas, add(a.X, sign * dx), add(a.Y, sign * dy));
                LineToWu(canvas, add(b.X, sign * dx), add(b.Y, sign * dy));
            }
        }
    }
    canvas.Pen.Color = dark;
    // Strokes from the widest down, each over the last. Of a pipe wider than
    // the image only the strokes that can show are drawn: those that reach
    // it, from the first that covers it all.
    std::int64_t widest = T, narrowest = 1;
    if (T > 4096) {
        const PipeReach reach = pipeReach(canvas, points, count);
        // Width 9000 with far 300 and near 0 draws widths 604 down to 1.
        widest = std::min(T, 2 * reach.far + 4);
        narrowest = std::max<std::int64_t>(1, 2 * reach.near - 4);
    }
    for (std::int64_t n = widest; n >= narrowest; --n) {
        canvas.Pen.Width = static_cast<std::int32_t>(n);
        auto channel = [&](int shift) {
            const double d = (dark >> shift) & 0xFF, l = (light >> shift) & 0xFF;
            // A linear blend by width: n = T gives dark and n = 1 gives light. A width T of 1
            // takes light, and T = 0 draws no stroke, because the loop starts below 1.
            const double v = T == 1 ? l : ((d - l) * n + T * l - d) / (T - 1);
            return static_cast<TColor>(roundInt(v) & 0xFF) << shift;
        };
        canvas.Pen.Color = channel(0) | channel(8) | channel(16) | 0x02000000;
        canvas.MoveTo(points[0].X, points[0].Y);
        for (int i = 1; i < count; ++i) canvas.LineTo(points[i].X, points[i].Y);
    }
    canvas.Pen.Width = 1;
}

void LineIntersection(TRealPoint a, TRealPoint b, TRealPoint c, TRealPoint d, double& x, double& y) {
    // Lines AB and CD meet where the determinant formula puts them: A (0, 0), B (2, 0), C (1, 1)
    // and D (1, -1) give (1, 0). Parallel or coincident lines give the midpoint of B and C
    // instead.
    const double det = (a.x - b.x) * (c.y - d.y) - (a.y - b.y) * (c.x - d.x);
    if (det == 0) {
        x = (b.x + c.x) / 2;
        y = (b.y + c.y) / 2;
        return;
    }
    const double ab = a.x * b.y - a.y * b.x, cd = c.x * d.y - c.y * d.x;
    x = (ab * (c.x - d.x) - (a.x - b.x) * cd) / det;
    y = (ab * (c.y - d.y) - (a.y - b.y) * cd) / det;
}

void SmoothCorner(TPoint p1, TPoint p2, TPoint p3, TIMem32& out, std::int32_t first, std::int32_t maxPoints,
                  std::int32_t& produced) {
    produced = 0;
    auto& spline = anti_alias::work().smoother;
    if (!spline) spline = std::make_unique<TBSpline>();
    spline->Clear();
    for (TPoint p : {p1, p2, p3}) spline->AddPoint({static_cast<float>(p.X), static_cast<float>(p.Y)});
    spline->SetInterpolating(true);
    const std::int64_t w = std::int64_t{std::max({p1.X, p2.X, p3.X})} - std::min({p1.X, p2.X, p3.X});
    const std::int64_t h = std::int64_t{std::max({p1.Y, p2.Y, p3.Y})} - std::min({p1.Y, p2.Y, p3.Y});
    // Resolution is the larger side of the three points' box, capped at maxPoints and at least 3:
    // a 40 by 10 box with cap 17 gives 17, and a 2 by 1 box gives 3.
    const std::int32_t resolution =
        static_cast<std::int32_t>(std::max<std::int64_t>(3, std::min<std::int64_t>(std::max(w, h), maxPoints)));
    spline->SetResolution(resolution);
    produced = resolution;
    // The list grows to hold all produced + 1 points before they are written.
    const auto pts = spline->EvaluateToPoints();
    for (size_t k = 0; k < pts.size(); ++k) {
        auto* p = static_cast<TPoint*>(out.GetItemGrowing(first + static_cast<std::int32_t>(k)));
        *p = {pts[k].first, pts[k].second};
    }
}

namespace {

void drawSmoothedPiece(TCanvas& canvas, const TPoint* pts, int count) {
    if (count < 1) return;
    // A piece with points outside the far box is cut into segments; each segment the cut keeps is
    // drawn as its own two-point piece.
    if (!anti_alias::insideFar(pts, count)) {
        // Segment by segment, each cut to the far box first.
        for (int i = 0; i + 1 < count; ++i) {
            TPoint segment[2] = {pts[i], pts[i + 1]};
            if (anti_alias::cutToFar(segment[0].X, segment[0].Y, segment[1].X, segment[1].Y))
                drawSmoothedPiece(canvas, segment, 2);
        }
        return;
    }
    const auto [minX, minY, maxX, maxY] = anti_alias::pointBounds(pts, count);
    // The supersampled pen width: a pen width of 1 gives 4.
    const int penWidth3 = clamp32(2 * (std::int64_t{canvas.Pen.Width} + 1));
    std::vector<TPoint> enlarged(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        enlarged[static_cast<size_t>(i)] = {(pts[i].X + 3 - minX) * 3, (pts[i].Y + 3 - minY) * 3};
    if (detail::supersampleShortcut && canvas.Pen.Mode == platform::pmCopy &&
        canvas.CopyMode == platform::cmSrcCopy && penWidth3 >= 2) {
        // The pixels the work bitmaps give, computed where the pen runs: the
        // box of a long straight piece can be far larger than its outline.
        if (count < 2) return;  // a polyline of one point draws nothing
        const int W = maxX - minX + 6, H = maxY - minY + 6;
        anti_alias::SubpixelCoverage coverage(canvas, minX - 3, minY - 3, W, H);
        std::vector<platform::raster::CapsuleRows> segments;
        int top = coverage.endRow(), bottom = coverage.firstRow();
        for (int i = 0; i + 1 < count; ++i) {
            segments.emplace_back(enlarged[i].X, enlarged[i].Y, enlarged[i + 1].X, enlarged[i + 1].Y, penWidth3);
            top = std::min(top, segments.back().top());
            bottom = std::max(bottom, segments.back().bottom());
        }
        // Row by row, the segments' spans joined so that each covered
        // sub-pixel counts once where segments overlap.
        std::vector<platform::raster::Span> spans;
        const int end = std::min({bottom, 3 * H, coverage.endRow()});
        for (int sy = std::max({top, 0, coverage.firstRow()}); sy < end; ++sy) {
            spans.clear();
            for (const auto& segment : segments) {
                int sx0, sx1;
                if (sy >= segment.top() && sy < segment.bottom() && segment.row(sy, sx0, sx1))
                    spans.push_back({std::max(sx0, 0), std::min(sx1, 3 * W)});
            }
            std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.x0 < b.x0; });
            // Spans sorted by start are merged when they overlap or touch: 0-5, 3-8 and 10-12 give
            // 0-8 and 10-12.
            for (size_t k = 0; k < spans.size();) {
                int x0 = spans[k].x0, x1 = spans[k].x1;
                for (++k; k < spans.size() && spans[k].x0 <= x1; ++k) x1 = std::max(x1, spans[k].x1);
                if (x0 < x1) coverage.add(sy, x0, x1);
            }
        }
        coverage.blend(platform::colorRGB(canvas.Pen.Color));
        return;
    }
    // The work bitmaps over the part of the box that can change.
    const platform::TRect part = anti_alias::workPart(canvas, minX - 3, minY - 3, maxX + 3, maxY + 3);
    if (part.Left >= part.Right || part.Top >= part.Bottom) return;
    for (TPoint& p : enlarged) {
        // Points move by the part's cut from the box, times 3, to match the smaller bitmap.
        p.X -= 3 * (part.Left - (minX - 3));
        p.Y -= 3 * (part.Top - (minY - 3));
    }
    BeginSupersample(canvas, part.Left, part.Top, part.Right, part.Bottom);
    TCanvas& big = anti_alias::work().supersampleBitmap->Canvas();
    big.Pen = canvas.Pen;
    big.Pen.Style = platform::psSolid;
    big.Pen.Width = penWidth3;
    big.Polyline(enlarged);
    EndSupersample(canvas, part.Left, part.Top);
}

}  // namespace

void DrawSplinePolygon(TCanvas& canvas, bool filled, const TPoint* P, int count, TColor last, TColor first,
                       int gradientKind, bool gradient) {
    // The pen style is kept to choose the outline colour later, and set clear for the fill.
    const platform::TPenStyle S = canvas.Pen.Style;
    canvas.Pen.Style = platform::psClear;
    if (count < 1) return;
    TIMem32 outline("antialias 3"), pieces("antialias 1"), enlarged("antialias 2");
    // Items are 8 bytes: one point, or one pair of outline indices in pieces.
    outline.elementSize = pieces.elementSize = enlarged.elementSize = 8;
    outline.growthStep = 170;
    pieces.growthStep = 10;
    enlarged.growthStep = 170;
    outline.SetCount(4);
    std::int32_t n = 0;
    bool wrapped = false;
    auto next = [&](int j) {
        if (j > count - 1) {
            wrapped = true;
            return j % count;
        }
        return j;
    };
    auto addPiece = [&](std::int32_t a, std::int32_t b) {
        auto* p = static_cast<std::int32_t*>(pieces.GetItemGrowing(pieces.count));
        p[0] = a;
        p[1] = b;
    };
    // Points are taken two at a time: each A is kept as a corner, and the corner at B and C is
    // rounded. The loop ends once next wraps past the last point.
    for (int i = 0; !wrapped && i <= count - 1; i += 2) {
        const TPoint A = P[i], B = P[next(i + 1)], C = P[next(i + 2)], D = P[next(i + 3)];
        *static_cast<TPoint*>(outline.GetItemGrowing(n)) = A;
        double ix, iy;
        LineIntersection({double(A.X), double(A.Y)}, {double(B.X), double(B.Y)}, {double(C.X), double(C.Y)},
                         {double(D.X), double(D.Y)}, ix, iy);
        // In 64 bits: nearly parallel sides meet very far away.
        auto third = [](int b, int c, double i) {
            // The meeting point is clamped to 1e15 before rounding; Q is the mean of B, C and that
            // point, clamped to 32 bits.
            const std::int64_t meet = RoundHalfEven(std::clamp(i, -1e15, 1e15));
            return clamp32((std::int64_t{b} + c + meet) / 3);
        };
        const TPoint Q{third(B.X, C.X, ix), third(B.Y, C.Y, iy)};
        // Each round records a straight piece from A to the first spline point and a spline piece
        // of k + 1 points; after n += k, the next A is written over the last spline point.
        addPiece(n, n + 1);
        ++n;
        std::int32_t k = 0;
        SmoothCorner(B, Q, C, outline, n, 17, k);
        addPiece(n, n + k);
        n += k;
    }
    const TPoint* pts = static_cast<const TPoint*>(outline.ItemAddress(0));
    if (filled && canvas.Brush.Style != platform::bsClear && n > 0) {
        if (gradient) {
            anti_alias::gradientPolygon(canvas, pts, n, last, first, gradientKind);
        } else {
            canvas.Polygon(pts, n);
        }
    }
    if (S == platform::psClear) canvas.Pen.Color = canvas.Brush.Color;
    for (std::int32_t p = 0; p < pieces.count; ++p) {
        const auto* piece = static_cast<const std::int32_t*>(pieces.ItemAddress(p));
        const std::int32_t a = piece[0], b = piece[1];
        enlarged.SetCount(b - a + 1);
        for (std::int32_t k = a; k <= b; ++k)
            *static_cast<TPoint*>(enlarged.ItemAddress(k - a)) = *static_cast<const TPoint*>(outline.ItemAddress(k));
        drawSmoothedPiece(canvas, static_cast<const TPoint*>(enlarged.ItemAddress(0)), b - a + 1);
    }
}

}  // namespace foundation
