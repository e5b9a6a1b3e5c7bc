#include "foundation/anti_alias_draw.h"
#include "foundation/anti_alias_state.h"
#include "platform/canvas/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>

namespace foundation {

namespace {

using anti_alias::WorkBox;
using anti_alias::workBox;
using platform::TRegion;

using anti_alias::gradientPolygon;

constexpr std::int64_t kMaxEllipsePoints = 65536;
using anti_alias::ScopedClip;

void copyPen(const TCanvas& from, TCanvas& to) {
    to.Pen.Color = from.Pen.Color;
    to.Pen.Style = from.Pen.Style;
    to.Pen.Width = from.Pen.Width;
    to.Brush.Color = from.Brush.Color;
    to.Brush.Style = from.Brush.Style;
}

// The work bitmaps hold 24 bits a pixel, or 32 when the canvas does, so that
// the copies in and out need no conversion.
platform::TPixelFormat samePixelFormat(const TCanvas& canvas) {
    const QImage* target = canvas.target();
    return target && target->depth() == 32 ? platform::pf32bit : platform::pf24bit;
}

// The canvas's pixels inside a box; outside it nothing is written and 0 read.
class BoxPixels {
public:
    BoxPixels(TCanvas& canvas, int left, int top, int width, int height)
        : px_(canvas.pixels()), left_(left), top_(top), right_(left + width), bottom_(top + height) {}
    void set(int x, int y, TColor rgb) {
        if (x >= left_ && y >= top_ && x < right_ && y < bottom_) px_.set(x, y, rgb);
    }
    TColor get(int x, int y) const {
        return x >= left_ && y >= top_ && x < right_ && y < bottom_ ? px_.get(x, y) : 0;
    }

private:
    platform::PixelAccess px_;
    int left_, top_, right_, bottom_;
};

// The colour of the ellipse rasteriser's rings, as RGB.
TColor ringColor(const TCanvas& canvas, TColor first, bool gradient) {
    TColor ring = canvas.Pen.Style == platform::psClear ? canvas.Brush.Color : canvas.Pen.Color;
    if (gradient) ring = first;
    return platform::colorRGB(ring);
}

// Rings beyond this many (pens over a thousand pixels wide) are not drawn.
constexpr std::int32_t kMaxRings = 1024;
// Rings of more samples than this are worked out only near what is visible.
constexpr double kWholeRingSamples = 65536;

// The rings of the ellipse in a box of (W + 2) x (H + 2) pixels whose corner
// lies at (ox, oy) of `px`; `visible` is the part of `px` that can change.
// One ring is drawn, and one more per unit of AntiAliasLineWidth.
template <class Pixels>
void ellipseRings(Pixels&& px, int W, int H, TColor ring, int ox, int oy, const platform::TRect& visible) {
    const double cx = (2.0 + W) / 2.0, cy = (2.0 + H) / 2.0;
    double rx = std::fabs(W - 2.0) / 2, ry = std::fabs(H - 2.0) / 2;
    const std::int32_t rings = std::min(AntiAliasLineWidth, kMaxRings);
    for (int r = 0; r <= rings; ++r, rx -= 1, ry -= 1) {
        if (rx <= 0 || ry <= 0) break;
        double n = 1.7 * 2 * std::sqrt(M_PI * M_PI * rx * ry + 4 * (rx - ry) * (rx - ry));
        if (n < 1) n = 1;
        const double step = 2 * M_PI / n;
        // cos and sin of t by turning the previous pair by one step, taken
        // afresh from the library every 32 samples so errors stay far below
        // a pixel's resolution.
        double stepCos, stepSin;
        ::sincos(step, &stepSin, &stepCos);
        // Samples k0 (a multiple of 32) to k1.
        auto samples = [&](std::int64_t k0, std::int64_t k1) {
            double cs = 1, sn = 0;
            for (std::int64_t k = k0; k <= k1; ++k) {
                const double t = static_cast<double>(k) * step;
                if (t > 2 * M_PI + 1e-12) break;
                if (k % 32 == 0) {
                    ::sincos(t, &sn, &cs);
                } else {
                    const double c2 = cs * stepCos - sn * stepSin;
                    sn = sn * stepCos + cs * stepSin;
                    cs = c2;
                }
                const double x = cx + rx * cs, y = cy + ry * sn;
                // Truncated on the whole box, then placed.
                const int bx = static_cast<int>(x), by = static_cast<int>(y);
                const int tx = bx + ox, ty = by + oy;
                px.set(tx, ty, ring);
                const double fx = x - bx, fy = y - by;
                // nearbyint rounds halves to even, as RoundHalfEven does.
                if (fx > 0) {
                    const int p = static_cast<int>(std::nearbyint(fx * 100));
                    px.set(tx + 1, ty, MixColors(ring, px.get(tx + 1, ty), 100 - p));
                    px.set(tx - 1, ty, MixColors(ring, px.get(tx - 1, ty), p));
                }
                if (fy > 0) {
                    const int p = static_cast<int>(std::nearbyint(fy * 100));
                    px.set(tx, ty + 1, MixColors(ring, px.get(tx, ty + 1), 100 - p));
                    px.set(tx, ty - 1, MixColors(ring, px.get(tx, ty - 1), p));
                }
            }
        };
        if (n <= kWholeRingSamples) {
            samples(0, std::numeric_limits<std::int64_t>::max());
            continue;
        }
        struct At {
            double x, y;
        };
        platform::raster::forEachRunNear(
            static_cast<std::int64_t>(n),
            [&](std::int64_t k) {
                const double t = static_cast<double>(k) * step;
                return At{cx + rx * std::cos(t) + ox, cy + ry * std::sin(t) + oy};
            },
            visible, 4.0, [&](std::int64_t k0, std::int64_t k1) { samples(k0 - k0 % 32, k1); });
    }
}

}  // namespace

void DrawAntiAliasedPolygon(TCanvas& canvas, bool closed, TPoint* points, int count, TColor last, TColor first,
                            int gradientKind, bool gradient) {
    if (count < 1) return;
    if (canvas.Pen.Mode == platform::pmNot || (!anti_alias::on(canvas) && !gradient)) {
        canvas.Polygon(points, count);
        return;
    }
    if (anti_alias::on(canvas) && !anti_alias::insideFar(points, count)) {
        // Cut to the far box first, so that the work box and the translation
        // below stay in 32 bits; drawn from a copy of the cut points.
        std::vector<TPoint> cut = anti_alias::cutToFar(points, count);
        if (cut.empty()) return;
        DrawAntiAliasedPolygon(canvas, closed, cut.data(), static_cast<int>(cut.size()), last, first, gradientKind,
                               gradient);
        return;
    }
    if (!anti_alias::on(canvas)) {
        gradientPolygon(canvas, points, count, last, first, gradientKind);
        if (canvas.Pen.Style != platform::psClear) {
            canvas.Brush.Style = platform::bsClear;
            canvas.Polygon(points, count);
        }
        return;
    }
    const auto [minX, minY, maxX, maxY] = anti_alias::pointBounds(points, count);
    // The figure's box, one pixel wider each way, cut to the part on the image
    // (all inside the far box).
    const WorkBox box = workBox(canvas, minX - 1, minY - 1, maxX - minX + 2, maxY - minY + 2);
    TBitmap bitmap;  // per call; freed on every path
    bitmap.setPixelFormat(samePixelFormat(canvas));
    bitmap.SetSize(box.width, box.height);
    TCanvas& bc = bitmap.Canvas();
    bc.CopyRect({0, 0, box.width, box.height}, canvas, {box.left, box.top, box.left + box.width, box.top + box.height});
    copyPen(canvas, bc);
    for (int i = 0; i < count; ++i) {
        points[i].X -= box.left;
        points[i].Y -= box.top;
    }
    if (bc.Pen.Style == platform::psClear) bc.Pen.Color = last;
    AntiAliasLineColor = bc.Pen.Color;
    AntiAliasBackColor = bc.Pen.Color;
    const platform::TPenStyle S = bc.Pen.Style;
    AntiAliasLineWidth = bc.Pen.Width;
    bc.Pen.Style = platform::psClear;
    try {
        if (bc.Brush.Style != platform::bsClear) {
            if (gradient)
                gradientPolygon(bc, points, count, last, first, gradientKind);
            else
                bc.Polygon(points, count);
        }
        if (S == platform::psClear) {
            AntiAliasLineWidth = gradient ? -1 : 0;
            SetAntiAliasColors(bc.Brush.Color, bc.Brush.Color);
        }
        AntiAliasEnabled = AntiAliasDefault;
        // With the switch now off the outline goes to the canvas's own LineTo
        // with the caller's pen style, so it is drawn plainly, not lost.
        if (!anti_alias::on(bc)) bc.Pen.Style = S;
        anti_alias::traceAntiAliased(bc, points, count, closed);
        bc.Pen.Style = S;
        canvas.Draw(box.left, box.top, bitmap);
    } catch (const std::exception&) {
        bc.Pen.Style = S;
    }
}

int RotatedEllipsePointCount() {
    auto& list = anti_alias::work().ellipsePoints;
    return list ? list->count : 0;
}

void DrawRotatedEllipse(TCanvas& canvas, int X1, int Y1, int X2, int Y2, TColor last, TColor first,
                        int gradientKind, bool gradient, int cx, int cy, double angle, bool useRectCentre) {
    int x1 = std::min(X1, X2), x2 = std::max(X1, X2), y1 = std::min(Y1, Y2), y2 = std::max(Y1, Y2);
    // In 64 bits: the corners may lie anywhere in the 32-bit range.
    const int ccx = static_cast<int>((std::int64_t{x1} + x2) / 2),
              ccy = static_cast<int>((std::int64_t{y1} + y2) / 2);  // truncating toward zero
    if (useRectCentre) {
        cx = ccx;
        cy = ccy;
    }
    const double a = std::fabs(angle);
    if ((a == 0 || a == 90) && (canvas.Pen.Width >= 0 || canvas.Pen.Style == platform::psClear)) {
        if (a == 90) {
            RotatePoint(x1, y1, cx, cy, angle);
            RotatePoint(x2, y2, cx, cy, angle);
        }
        DrawAntiAliasedEllipse(canvas, x1, y1, x2, y2, last, first, gradient);
        return;
    }
    std::int64_t sides = std::min(std::int64_t{x2} - x1, std::int64_t{y2} - y1);
    if (sides > 50) sides /= 3;
    if (sides <= 0) return;
    // An ellipse far larger than any image takes no more points than one of
    // 200,000 pixels a side.
    const int n = static_cast<int>(std::min<std::int64_t>(sides, kMaxEllipsePoints));
    auto& list = anti_alias::work().ellipsePoints;
    if (!list) {
        list = std::make_unique<TIMem32>("elipse antialias ");
        list->elementSize = 8;
    }
    list->SetCount(n);
    const double w = static_cast<double>(x2) - x1, h = static_cast<double>(y2) - y1;
    for (int i = 0; i < n; ++i) {
        const double t = i * 2 * M_PI / n;
        TPoint* p = list->Item<TPoint>(i);
        p->X = static_cast<std::int32_t>(RoundHalfEven(std::cos(t) * w / 2 + ccx));
        p->Y = static_cast<std::int32_t>(RoundHalfEven(std::sin(t) * h / 2 + ccy));
        RotatePoint(p->X, p->Y, cx, cy, angle);
    }
    DrawAntiAliasedPolygon(canvas, true, list->Item<TPoint>(0), n, last, first, gradientKind, gradient);
}

void DrawAntiAliasedEllipse(TCanvas& canvas, int X1, int Y1, int X2, int Y2, TColor last, TColor first,
                            bool gradient) {
    const int x1 = std::min(X1, X2), x2 = std::max(X1, X2), y1 = std::min(Y1, Y2), y2 = std::max(Y1, Y2);
    if (canvas.Pen.Mode == platform::pmNot) {
        try {
            canvas.Ellipse(x1, y1, x2, y2);
        } catch (const std::exception&) {
        }
        return;
    }
    // An ellipse reaching beyond the far box is drawn plainly: smoothing
    // works in boxes and rings around the whole figure.
    const bool far = !anti_alias::insideFar(x1) || !anti_alias::insideFar(x2) || !anti_alias::insideFar(y1) ||
                     !anti_alias::insideFar(y2);
    if (!anti_alias::on(canvas) || far) {
        if (!gradient) {
            canvas.Ellipse(x1, y1, x2, y2);
            return;
        }
        FillGradientEllipse(canvas, static_cast<int>((std::int64_t{X1} + X2) / 2),
                            static_cast<int>((std::int64_t{Y1} + Y2) / 2), {X1, Y1, X2, Y2}, last, first);
        canvas.Pen.Color = last;
        const platform::TBrushStyle saved = canvas.Brush.Style;
        canvas.Brush.Style = platform::bsClear;
        canvas.Ellipse(x1, y1, x2, y2);
        canvas.Brush.Style = saved;
        return;
    }
    const int W = x2 - x1, H = y2 - y1;  // within the far box
    if (detail::supersampleShortcut && !gradient && canvas.Pen.Mode == platform::pmCopy &&
        canvas.CopyMode == platform::cmSrcCopy &&
        (canvas.Brush.Style == platform::bsSolid || canvas.Brush.Style == platform::bsClear)) {
        // The same pixels painted on the canvas itself: the fill and the
        // rings neither read nor write outside the box, the fill's pixels do
        // not depend on where the box lies, and the clip keeps out what the
        // copy back would have kept out.
        if (canvas.Brush.Style != platform::bsClear) {
            const platform::TPenStyle S = canvas.Pen.Style;
            canvas.Pen.Style = platform::psClear;
            canvas.Ellipse(x1, y1, x1 + W, y1 + H);
            canvas.Pen.Style = S;
        }
        AntiAliasLineWidth = std::max(canvas.Pen.Width - 2, 0);
        ellipseRings(BoxPixels(canvas, x1 - 1, y1 - 1, W + 2, H + 2), W, H, ringColor(canvas, first, gradient),
                     x1 - 1, y1 - 1, canvas.ClipRect());
        return;
    }
    // The box one pixel wider each way, cut to the part on the image; (ox, oy)
    // is where the whole box's corner lies on the work bitmap.
    const WorkBox box = workBox(canvas, x1 - 1, y1 - 1, W + 2, H + 2);
    const int ox = x1 - 1 - box.left, oy = y1 - 1 - box.top;
    TBitmap& work = anti_alias::ensureBitmap(anti_alias::work().ellipseWork, box.width, box.height,
                                             samePixelFormat(canvas));
    TCanvas& wc = work.Canvas();
    wc.CopyMode = platform::cmSrcCopy;
    wc.CopyRect({0, 0, box.width, box.height}, canvas,
                {box.left, box.top, box.left + box.width, box.top + box.height});
    copyPen(canvas, wc);
    wc.Pen.Mode = platform::pmCopy;
    const platform::TPenStyle S = wc.Pen.Style;
    if (wc.Brush.Style != platform::bsClear) {
        wc.Pen.Style = platform::psClear;
        if (gradient)
            FillGradientEllipse(wc, (2 + W) / 2 + ox, (2 + H) / 2 + oy, {1 + ox, 1 + oy, W + 1 + ox, H + 1 + oy},
                                last, first);
        else
            wc.Ellipse(1 + ox, 1 + oy, W + 1 + ox, H + 1 + oy);
        wc.Pen.Style = S;
    }
    AntiAliasLineWidth = std::max(wc.Pen.Width - 2, 0);
    ellipseRings(anti_alias::BitmapPixels(work), W, H, ringColor(canvas, first, gradient), ox, oy,
                 {0, 0, work.Width(), work.Height()});
    canvas.Draw(box.left, box.top, work);
}

namespace {

// Corners and radii kept within the far box: the corners' work boxes and
// their threefold enlargement then stay in 32 bits. What moves lies far
// beyond any image.
void keepFar(int& v) { v = std::clamp(v, -anti_alias::kFar, anti_alias::kFar); }

}  // namespace

void DrawSupersampledRoundRect(TCanvas& canvas, int X1, int Y1, int X2, int Y2, int rx, int ry) {
    for (int* v : {&X1, &Y1, &X2, &Y2, &rx, &ry}) keepFar(*v);
    if (X2 - X1 == 0 || Y2 - Y1 == 0) {
        anti_alias::solidLine(canvas, X1, Y1, X2, Y2);
        return;
    }
    const int x1 = std::min(X1, X2), x2 = std::max(X1, X2), y1 = std::min(Y1, Y2), y2 = std::max(Y1, Y2);
    if (canvas.Pen.Style == platform::psClear) canvas.Pen.Color = canvas.Brush.Color;
    canvas.Pen.Style = platform::psSolid;
    struct Corner {
        TRect box;
        TRect ellipse;
    };
    const Corner corners[4] = {
        {{x1 - 3, y1 - 3, x1 + rx + 3, y1 + ry + 3}, {9, 9, 6 * rx + 9, 6 * ry + 9}},
        {{x2 - rx - 3, y1 - 3, x2 + 3, y1 + ry + 3}, {9 - 3 * rx, 9, 3 * rx + 11, 6 * ry + 9}},
        {{x1 - 3, y2 - ry - 3, x1 + rx + 3, y2 + 3}, {9, 9 - 3 * ry, 6 * rx + 9, 3 * ry + 11}},
        {{x2 - rx - 3, y2 - ry - 3, x2 + 3, y2 + 3}, {9 - 3 * rx, 9 - 3 * ry, 3 * rx + 11, 3 * ry + 11}},
    };
    for (const Corner& c : corners) {
        // The work bitmaps over the part of the corner's box that can change.
        const TRect part = anti_alias::workPart(canvas, c.box.Left, c.box.Top, c.box.Right, c.box.Bottom);
        if (part.Left >= part.Right || part.Top >= part.Bottom) continue;
        const int dx = 3 * (part.Left - c.box.Left), dy = 3 * (part.Top - c.box.Top);
        BeginSupersample(canvas, part.Left, part.Top, part.Right, part.Bottom);
        TCanvas& big = anti_alias::work().supersampleBitmap->Canvas();
        big.Pen = canvas.Pen;
        big.Pen.Style = platform::psSolid;
        big.Pen.Width = canvas.Pen.Width == 0 ? 2 : anti_alias::clamp32(2 * std::int64_t{canvas.Pen.Width});
        big.Brush = canvas.Brush;
        big.Ellipse({c.ellipse.Left - dx, c.ellipse.Top - dy, c.ellipse.Right - dx, c.ellipse.Bottom - dy});
        EndSupersample(canvas, part.Left, part.Top);
    }
    canvas.FillRect({x1, y1 + ry, x1 + rx, y2 - ry});
    canvas.FillRect({x2 - rx, y1 + ry, x2, y2 - ry});
    canvas.FillRect({x1 + rx, y1, x2 - rx, y2});
    auto line = [&](int ax, int ay, int bx, int by) {
        canvas.MoveTo(ax, ay);
        canvas.LineTo(bx, by);
    };
    line(x1 + rx, y1, x2 - rx, y1);
    line(x1, y1 + ry, x1, y2 - ry);
    line(x2, y1 + ry, x2, y2 - ry);
    line(x1 + rx, y2, x2 - rx, y2);
}

void DrawAntiAliasedRoundRect(TCanvas& canvas, int X1, int Y1, int X2, int Y2, int rx, int ry, TColor last,
                              TColor first, int gradientKind, bool gradient) {
    if (!anti_alias::on(canvas)) {
        canvas.RoundRect(X1, Y1, X2, Y2, rx, ry);
        return;
    }
    for (int* v : {&X1, &Y1, &X2, &Y2, &rx, &ry}) keepFar(*v);
    const int W = std::abs(X1 - X2), H = std::abs(Y1 - Y2);
    if (2 * rx >= W) rx = W / 2 - 1;
    if (2 * ry >= H) ry = H / 2 - 1;
    if (gradient) {
        const int left = std::min(X1, X2), top = std::min(Y1, Y2);
        // The bitmap over the part of the box that can change; (ox, oy) is
        // where the box's corner lies on it.
        const TRect part = anti_alias::workPart(canvas, left, top, left + W + 2, top + H + 2);
        const int ox = left - part.Left, oy = top - part.Top;
        const int pw = part.Right - part.Left, ph = part.Bottom - part.Top;
        TBitmap bitmap(std::max(pw, 0), std::max(ph, 0));  // per call; freed on every path
        bitmap.Canvas().CopyRect({0, 0, pw, ph}, canvas, part);
        try {
            ScopedClip clip(bitmap.Canvas(),
                            TRegion::roundRect(ox, oy, ox + W + 2, oy + H + 2, 2 * rx, 2 * ry, {0, 0, pw, ph}));
            FillGradientRect(bitmap.Canvas(), ox + (W + 2) / 2, oy + (H + 2) / 2, {ox, oy, ox + W + 2, oy + H + 2}, last,
                             first, gradientKind);
        } catch (const std::exception&) {
            // A failed fill leaves the copy as it was; the clip is released either way.
        }
        canvas.Draw(part.Left, part.Top, bitmap);
        canvas.Brush.Style = platform::bsClear;
    }
    DrawSupersampledRoundRect(canvas, X1, Y1, X2, Y2, rx, ry);
}

void DrawArrowHead(TCanvas& canvas, int x1, int y1, int x2, int y2) {
    if (x1 < 0 || y1 < 0) return;
    const double dx = x2 - x1, dy = y2 - y1;
    const double L = std::sqrt(dx * dx + dy * dy);
    if (L == 0) return;
    const double a = 7 * dy / L, b = 7 * dx / L, c = 10 * dx / L, d = 10 * dy / L;
    auto round = [](double v) { return static_cast<std::int32_t>(RoundHalfEven(v)); };
    TPoint pts[3] = {{round(x2 - c - a), round(y2 - d + b)}, {x2, y2}, {round(x2 - c + a), round(y2 - d - b)}};
    canvas.Brush.Style = platform::bsSolid;
    canvas.Brush.Color = AntiAliasLineColor;
    DrawAntiAliasedPolygon(canvas, true, pts, 3, AntiAliasLineColor, AntiAliasLineColor, 1, false);
}

}  // namespace foundation
