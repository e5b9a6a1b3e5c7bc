#include "foundation/anti_alias_draw.h"
#include "foundation/anti_alias_state.h"

#include "platform/muldiv.h"
#include "platform/raster.h"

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

bool rightAngle(double angle) {
    const double a = std::fabs(angle);
    return a == 90 || a == 180;
}

std::int32_t roundInt(double v) { return static_cast<std::int32_t>(RoundHalfEven(v)); }

}  // namespace

void PlaceDepthHandle(int x1, int y1, int x2, int y2, std::int32_t percent, std::int32_t& hx, std::int32_t& hy) {
    const int minX = std::min(x1, x2), minY = std::min(y1, y2);
    const int W = std::abs(x2 - x1), H = std::abs(y2 - y1);
    if (H < W) {
        hx = minX;
        hy = minY + MulDiv(H, percent, 100);
    } else {
        hx = minX + MulDiv(W, percent, 100);
        hy = minY;
    }
}

void ComputeDepthPercent(int x1, int y1, int x2, int y2, std::int32_t& percent, int hx, int hy) {
    const int minX = std::min(x1, x2), minY = std::min(y1, y2);
    const int W = std::abs(x2 - x1), H = std::abs(y2 - y1);
    if (H < W)
        percent = H == 0 ? 30 : MulDiv(100, hy - minY, H);
    else
        percent = W == 0 ? 30 : MulDiv(100, hx - minX, W);
}

void DrawRotatedCylinder(TCanvas& canvas, int X1, int Y1, int X2, int Y2, std::int32_t depthPercent, double angle,
                         TColor last, TColor first, int gradientKind, bool gradient) {
    int x1 = std::min(X1 + 1, X2), x2 = std::max(X1 + 1, X2), y1 = std::min(Y1, Y2), y2 = std::max(Y1, Y2);
    const int W = x2 - x1, H = y2 - y1, cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    RotatePoint(x1, y1, cx, cy, angle);
    RotatePoint(x2, y2, cx, cy, angle);
    const int D = MulDiv(std::min(W, H), depthPercent, 100);
    const TColor penColor = canvas.Pen.Color, brushColor = canvas.Brush.Color;
    const platform::TPenStyle S = gradient ? platform::psClear : canvas.Pen.Style;
    auto end = [&](int top, int bottom, int focusY) {
        if (gradient) {
            FillRotatedGradientEllipse(canvas, (x1 + x2) / 2, focusY, {x1, top, x2, bottom}, last, first, 0, cx, cy,
                                       angle);
            const platform::TBrushStyle saved = canvas.Brush.Style;
            canvas.Brush.Style = platform::bsClear;
            canvas.Pen.Style = platform::psClear;
            DrawRotatedEllipse(canvas, x1, top, x2, bottom, last, first, 0, true, cx, cy, angle, false);
            canvas.Brush.Style = saved;
        } else {
            DrawRotatedEllipse(canvas, x1, top, x2, bottom, canvas.Pen.Color, 0, 0, false, cx, cy, angle, false);
        }
    };
    end(y2 - D, y2, y2 - D / 2);
    if (gradientKind == 4 && gradient) end(y1, y1 + D, y1 + D / 2);
    if (canvas.Brush.Style != platform::bsClear) {
        const int x2b = rightAngle(angle) ? x2 - 1 : x2;
        TPoint body[4] = {rotated(x1, y1 + D / 2, cx, cy, angle), rotated(x2b, y1 + D / 2, cx, cy, angle),
                          rotated(x2b, y2 - D / 2, cx, cy, angle), rotated(x1, y2 - D / 2, cx, cy, angle)};
        canvas.Pen.Style = platform::psClear;
        DrawAntiAliasedPolygon(canvas, true, body, 4, last, first, rightAngle(angle) ? 1 : 0, gradient);
        if (!gradient) canvas.Pen.Style = S;
    }
    if (gradientKind < 4 || !gradient) {
        if (canvas.Brush.Style != platform::bsClear) canvas.Brush.Color = ShiftColor(brushColor, -13, -13, -13);
        if (S == platform::psSolid) canvas.Pen.Color = penColor;
        DrawRotatedEllipse(canvas, x1, y1, x2, y1 + D, canvas.Brush.Color, canvas.Brush.Color, gradientKind, gradient,
                           cx, cy, angle, false);
    }
    if (S == platform::psClear) return;
    if (S == platform::psSolid) canvas.Pen.Color = penColor;
    for (int x : {x1, x2}) {
        const TPoint a = rotated(x, y2 - D / 2, cx, cy, angle), b = rotated(x, y1 + D / 2, cx, cy, angle);
        canvas.MoveTo(a.X, a.Y);
        canvas.LineTo(b.X, b.Y);
    }
    canvas.Pen.Width = 0;
}

void DrawRotatedCube(TCanvas& canvas, int X1, int Y1, int X2, int Y2, std::int32_t depthPercent, double angle,
                     TColor last, TColor first, bool gradient) {
    const int x1 = std::min(X1, X2), x2 = std::max(X1, X2), y1 = std::min(Y1, Y2), y2 = std::max(Y1, Y2);
    const int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const int D = MulDiv(std::min(x2 - x1, y2 - y1), depthPercent, 100);
    const TColor penColor = canvas.Pen.Color;
    const std::int32_t penWidth = canvas.Pen.Width;
    const platform::TPenStyle penStyle = canvas.Pen.Style;
    const platform::TBrushStyle brushStyle = canvas.Brush.Style;
    auto face = [&](TPoint a, TPoint b, TPoint c, TPoint d, int kind, bool withGradient, TColor l, TColor f) {
        TPoint pts[4] = {rotated(a.X, a.Y, cx, cy, angle), rotated(b.X, b.Y, cx, cy, angle),
                         rotated(c.X, c.Y, cx, cy, angle), rotated(d.X, d.Y, cx, cy, angle)};
        DrawAntiAliasedPolygon(canvas, true, pts, 4, l, f, kind, withGradient);
    };
    face({x1, y1 + D}, {x1, y2}, {x2 - D, y2}, {x2 - D, y1 + D}, 2, false, last, first);
    if (!gradient) canvas.Brush.Color = ShiftColor(last, -21, -21, -21);
    canvas.Pen.Color = penColor;
    canvas.Pen.Width = penWidth;
    canvas.Pen.Style = penStyle;
    canvas.Brush.Style = brushStyle;
    face({x1 + D, y1}, {x1, y1 + D}, {x2 - D, y1 + D}, {x2, y1}, 3, gradient, last, first);
    if (!gradient) canvas.Brush.Color = ShiftColor(last, -21, -21, -21);
    canvas.Pen.Color = penColor;
    canvas.Pen.Width = penWidth;
    AntiAliasLineWidth = penWidth;
    canvas.Pen.Style = penStyle;
    const int y2b = gradient && penStyle == platform::psClear ? y2 + 1 : y2;
    canvas.Brush.Style = brushStyle;
    face({x2, y1}, {x2 - D, y1 + D}, {x2 - D, y2b}, {x2, y2 - D}, 2, gradient, gradient ? first : last,
         gradient ? last : first);
}

void DrawShadedPipe(TCanvas& canvas, const TPoint* points, int count) {
    if (count < 1) return;
    if (canvas.Pen.Mode == platform::pmNot) {
        canvas.Polyline(points, count);
        return;
    }
    const TColor pen = canvas.Pen.Color;
    AntiAliasLineColor = pen;
    AntiAliasBackColor = pen;
    const int T = 3 * canvas.Pen.Width;
    const TColor dark = ShiftColor(pen, -100, -100, -100), light = ShiftColor(pen, 200, 200, 200);
    AntiAliasLineWidth = 0;
    SetAntiAliasColors(dark, canvas.Brush.Color);
    if (AntiAliasEnabled) {
        const int half = T / 2;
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
                const double s = static_cast<double>(b.X - a.X) / (b.Y - a.Y);
                ox = half / std::sqrt(s * s + 1);
                oy = -s * ox;
            }
            const int dx = roundInt(ox), dy = roundInt(oy);
            for (int sign : {1, -1}) {
                MoveToAntiAliased(canvas, a.X + sign * dx, a.Y + sign * dy);
                LineToWu(canvas, b.X + sign * dx, b.Y + sign * dy);
            }
        }
    }
    canvas.Pen.Color = dark;
    for (int n = T; n >= 1; --n) {
        canvas.Pen.Width = n;
        auto channel = [&](int shift) {
            const double d = (dark >> shift) & 0xFF, l = (light >> shift) & 0xFF;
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
    const int w = std::max({p1.X, p2.X, p3.X}) - std::min({p1.X, p2.X, p3.X});
    const int h = std::max({p1.Y, p2.Y, p3.Y}) - std::min({p1.Y, p2.Y, p3.Y});
    const std::int32_t resolution = std::max(3, std::min(std::max(w, h), maxPoints));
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
    const auto [minX, minY, maxX, maxY] = anti_alias::pointBounds(pts, count);
    const int penWidth3 = 2 * (canvas.Pen.Width + 1);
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
            for (size_t k = 0; k < spans.size();) {
                int x0 = spans[k].x0, x1 = spans[k].x1;
                for (++k; k < spans.size() && spans[k].x0 <= x1; ++k) x1 = std::max(x1, spans[k].x1);
                if (x0 < x1) coverage.add(sy, x0, x1);
            }
        }
        coverage.blend(platform::colorRGB(canvas.Pen.Color));
        return;
    }
    BeginSupersample(canvas, minX - 3, minY - 3, maxX + 3, maxY + 3);
    TCanvas& big = anti_alias::work().supersampleBitmap->Canvas();
    big.Pen = canvas.Pen;
    big.Pen.Style = platform::psSolid;
    big.Pen.Width = penWidth3;
    big.Polyline(enlarged);
    EndSupersample(canvas, minX - 3, minY - 3);
}

}  // namespace

void DrawSplinePolygon(TCanvas& canvas, bool filled, const TPoint* P, int count, TColor last, TColor first,
                       int gradientKind, bool gradient) {
    const platform::TPenStyle S = canvas.Pen.Style;
    canvas.Pen.Style = platform::psClear;
    if (count < 1) return;
    TIMem32 outline("antialias 3"), pieces("antialias 1"), enlarged("antialias 2");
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
    for (int i = 0; !wrapped && i <= count - 1; i += 2) {
        const TPoint A = P[i], B = P[next(i + 1)], C = P[next(i + 2)], D = P[next(i + 3)];
        *static_cast<TPoint*>(outline.GetItemGrowing(n)) = A;
        double ix, iy;
        LineIntersection({double(A.X), double(A.Y)}, {double(B.X), double(B.Y)}, {double(C.X), double(C.Y)},
                         {double(D.X), double(D.Y)}, ix, iy);
        const TPoint Q{(B.X + C.X + roundInt(ix)) / 3, (B.Y + C.Y + roundInt(iy)) / 3};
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
            const platform::TRegion region = platform::TRegion::polygon(pts, n, platform::WINDING);
            TRect box = region.box();
            box = {box.Left - 1, box.Top - 1, box.Right + 1, box.Bottom + 1};
            const bool hadClip = canvas.HasClipRegion();
            const platform::TRegion previous = hadClip ? *canvas.ClipRegion() : platform::TRegion();
            const bool clip = region.kind() == platform::COMPLEXREGION;
            if (clip) canvas.SetClipRegion(hadClip ? previous.intersected(region) : region);
            try {
                FillGradientRect(canvas, (box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2, box, last, first,
                                 gradientKind);
            } catch (const std::exception&) {
                // The clip is released below either way.
            }
            if (clip) {
                if (hadClip)
                    canvas.SetClipRegion(previous);
                else
                    canvas.ClearClipRegion();
            }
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
