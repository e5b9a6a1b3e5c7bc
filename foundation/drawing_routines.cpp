/*
 * Implements the shared drawing routines: colour arithmetic, frames, point rotation, stepped
 * gradients and the screen scale. Both gradient fills work in steps 1..n. stepColor and stepValue
 * place each step on a straight line from its start value at step 1 to its end value at step n,
 * using LinearInterpolate, and each step paints one shape over the previous one. The fills save
 * pen and brush in a PenBrushState before drawing and restore them afterwards. ScreenScale caches
 * its first reading in a file-level optional, which SetScreenScale overwrites.
 */
#include "foundation/drawing_routines.h"

#include "foundation/round_int32.h"
#include "platform/canvas/raster.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

using platform::TPoint;

namespace foundation {

namespace {

// Snapshot of the five pen and brush settings that the fills change; restore() writes them back.
// The pen mode is not part of it. The canvas is held by reference, so it must outlive the
// snapshot.
struct PenBrushState {
    explicit PenBrushState(TCanvas& c)
        : canvas(c), brushStyle(c.Brush.Style), penWidth(c.Pen.Width), penStyle(c.Pen.Style),
          penColor(c.Pen.Color), brushColor(c.Brush.Color) {}
    void restore() {
        canvas.Brush.Style = brushStyle;
        canvas.Pen.Style = penStyle;
        canvas.Pen.Width = penWidth;
        canvas.Pen.Color = penColor;
        canvas.Brush.Color = brushColor;
    }
    TCanvas& canvas;
    platform::TBrushStyle brushStyle;
    std::int32_t penWidth;
    platform::TPenStyle penStyle;
    TColor penColor;
    TColor brushColor;
};

// The colour of step i of n from `first` (step 1) to `last` (step n).
TColor stepColor(int i, int n, TColor last, TColor first) {
    // Both colours are reduced to plain RGB first. Each byte channel is then interpolated on its
    // own and rounded half to even. Example with n = 3: a channel going from 0 in `first` to 200
    // in `last` gives 0, 100 and 200. With n = 1 the single step is `first`.
    const TColor l = platform::colorRGB(last), f = platform::colorRGB(first);
    auto channel = [&](int shift) {
        double v = LinearInterpolate(i, (l >> shift) & 0xFF, n, (f >> shift) & 0xFF, 1);
        return static_cast<TColor>(RoundHalfEven(v) & 0xFF) << shift;
    };
    return channel(0) | channel(8) | channel(16) | 0x02000000;
}

// Step i of n on the line from `from` (step 1) to `to` (step n), rounded half to even and clamped
// to 32 bits. Example: from 0 to 100 with n = 5 gives 0, 25, 50, 75, 100.
int stepValue(int i, int n, std::int64_t from, std::int64_t to) {
    return static_cast<int>(std::clamp<std::int64_t>(
        RoundHalfEven(LinearInterpolate(i, static_cast<double>(to), n, static_cast<double>(from), 1)), INT32_MIN, INT32_MAX));
}

std::optional<double> g_screenScale;

}  // namespace

double LinearInterpolate(double x, double y2, double x2, double y1, double x1) {
    // Equal x1 and x2 would divide by zero, so that case yields y1. The step helpers pass x1 = 1
    // and x2 = n, so a single step takes its start value.
    if (x1 == x2) return y1;
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

TColor ShiftColor(TColor color, std::int32_t dr, std::int32_t dg, std::int32_t db) {
    const TColor c = platform::ColorToRGB(color);
    auto channel = [&](int shift, std::int32_t delta) {
        // Each channel moves by its delta in 64 bits before clamping, so a huge delta cannot
        // overflow: 250 + 10 gives 255, and 5 - 64 gives 0. The low byte takes dr, the next byte
        // dg and the third db.
        return static_cast<TColor>(std::clamp<std::int64_t>(((c >> shift) & 0xFF) + std::int64_t{delta}, 0, 255));
    };
    return channel(0, dr) + channel(8, dg) * 256 + channel(16, db) * 65536 + 0x02000000;
}

void DrawBevelFrame(TCanvas& canvas, int x1, int y1, int x2, int y2, int) {
    // The outline colour is taken from the brush colour at entry. The fill uses the brush
    // unchanged, and the last parameter is ignored.
    const TColor face = platform::ColorToRGB(canvas.Brush.Color);
    canvas.Pen.Width = 0;
    canvas.Pen.Style = platform::psSolid;
    canvas.Pen.Color = ShiftColor(face, -64, -64, -64);
    canvas.Rectangle(x1, y1, x2, y2);
}

void DrawBevelFrameInset(TCanvas& canvas, int x1, int y1, int x2, int y2, int unused) {
    // The right and bottom edges move in by one in 64 bits and are then clamped, so INT32_MIN
    // stays put instead of wrapping.
    DrawBevelFrame(canvas, x1, y1, Clamp32(std::int64_t{x2} - 1), Clamp32(std::int64_t{y2} - 1), unused);
}

void DrawEtchedLine(TCanvas& canvas, int x1, int y1, int x2, int y2) {
    const TColor saved = canvas.Pen.Color;
    canvas.Pen.Color = platform::clBtnShadow;
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
    canvas.Pen.Color = platform::clBtnHighlight;
    // The highlight lies one pixel right of a steep line, below a flat one
    // (a line may run from one end of the range to the other).
    if (std::abs(std::int64_t{y2} - y1) > std::abs(std::int64_t{x2} - x1)) {
        canvas.MoveTo(Clamp32(std::int64_t{x1} + 1), y1);
        canvas.LineTo(Clamp32(std::int64_t{x2} + 1), y2);
    } else {
        canvas.MoveTo(x1, Clamp32(std::int64_t{y1} + 1));
        canvas.LineTo(x2, Clamp32(std::int64_t{y2} + 1));
    }
    canvas.Pen.Color = saved;
}

void DrawFrame3D(TCanvas& canvas, int x1, int y1, int x2, int y2, int sunken) {
    canvas.Pen.Width = 1;
    const TColor saved = canvas.Pen.Color;
    const bool s = sunken != 0;
    auto path = [&](TColor color, TPoint a, TPoint b, TPoint c) {
        canvas.Pen.Color = color;
        const TPoint pts[3] = {a, b, c};
        canvas.Polyline(pts, 3);
    };
    using namespace platform;
    // The polylines draw outer top-left, inner top-left, outer bottom-right and inner
    // bottom-right. A sunken frame swaps the light and dark colours, and any nonzero `sunken`
    // counts as sunken.
    path(s ? clBtnShadow : clBtnHighlight, {x1, y2}, {x1, y1}, {x2, y1});
    path(s ? clWindowText : clBtnFace, {x1 + 1, y2 - 1}, {x1 + 1, y1 + 1}, {x2 - 1, y1 + 1});
    path(s ? clBtnHighlight : clWindowText, {x2, y1}, {x2, y2}, {x1, y2});
    path(s ? clBtnFace : clBtnShadow, {x2 - 1, y1 + 1}, {x2 - 1, y2 - 1}, {x1 + 1, y2 - 1});
    canvas.Pen.Color = saved;
}

void RotatePoint(std::int32_t& x, std::int32_t& y, std::int32_t cx, std::int32_t cy, double angle) {
    if (angle == 0) return;
    // The cosine and sine of the last angle are kept: figures turn many
    // points by one angle.
    thread_local double lastAngle = 0;
    // The cache starts matched to angle 0, which is lastAngle's initial value. It is kept per
    // thread, so threads never share it. A NaN angle never equals lastAngle, so it recomputes on
    // every call.
    thread_local long double c = 1, s = 0;
    if (angle != lastAngle) {
        const long double a = static_cast<long double>(angle) * 3.14159265358979323846264338327950288L / 180.0L;
        c = std::cos(a);
        s = std::sin(a);
        lastAngle = angle;
    }
    // The offsets from the centre are turned in long double. Because y grows downwards, a
    // 90-degree turn sends a point right of the centre to one below it, which is clockwise on
    // screen.
    const long double dx = static_cast<long double>(x) - cx, dy = static_cast<long double>(y) - cy;
    // Kept to 32 bits: a point turned out of the range stays at its edge.
    // A turn by no number (an angle not finite) leaves the centre.
    auto to32 = [](long double v, std::int32_t centre) {
        if (std::isnan(v)) return centre;
        return static_cast<std::int32_t>(std::clamp<long double>(std::nearbyint(v), INT32_MIN, INT32_MAX));
    };
    x = to32(cx + dx * c - dy * s, cx);
    y = to32(cy + dx * s + dy * c, cy);
}

void FillGradientEllipse(TCanvas& canvas, int fx, int fy, const TRect& rect, TColor last, TColor first, int) {
    PenBrushState saved(canvas);
    canvas.Pen.Width = 1;
    canvas.Pen.Style = platform::psClear;
    canvas.Brush.Style = platform::bsSolid;
    // The step count is the larger side, computed in 64 bits and capped at 70; an empty rectangle
    // gives 0 steps and draws nothing. Example: rect 0,0-200,100 with focus (100, 50) gives n =
    // 70. Ellipse 1 is the rectangle, ellipse 35 spans 49,25-151,75, and ellipse 70 collapses onto
    // the focus.
    const int n = static_cast<int>(std::min<std::int64_t>(
        70, std::max(std::abs(std::int64_t{rect.Right} - rect.Left), std::abs(std::int64_t{rect.Bottom} - rect.Top))));
    for (int i = 1; i <= n; ++i) {
        const TColor c = stepColor(i, n, last, first);
        canvas.Brush.Color = c;
        canvas.Pen.Color = c;
        canvas.Ellipse(stepValue(i, n, rect.Left, fx), stepValue(i, n, rect.Top, fy), stepValue(i, n, rect.Right, fx),
                       stepValue(i, n, rect.Bottom, fy));
    }
    saved.restore();
}

void FillRotatedGradientEllipse(TCanvas& canvas, int fx, int fy, const TRect& rect, TColor last, TColor first,
                                int unused, int cx, int cy, double angle) {
    if (angle == 0) {
        FillGradientEllipse(canvas, fx, fy, rect, last, first, unused);
        return;
    }
    const double a = std::fabs(angle);
    // Only quarter and half turns draw anything, because turning just two opposite corners keeps
    // the rectangle axis-aligned only for those angles. Any other angle returns with the canvas
    // untouched.
    if (a != 90 && a != 180) return;
    TRect r = rect;
    RotatePoint(r.Left, r.Top, cx, cy, angle);
    RotatePoint(r.Right, r.Bottom, cx, cy, angle);
    RotatePoint(fx, fy, cx, cy, angle);
    FillGradientEllipse(canvas, fx, fy, r, last, first, unused);
}

namespace {

// Kinds 0 and 1 pull both edges of one axis towards x or y. Kinds 2 and 3 move only the left or
// top edge towards the opposite edge. Kind 4 moves all four edges inwards by up to n pixels.
// Example, kind 2 over 0..100 with n = 3: the left edges are 0, 50 and 100.
TRect bandRect(int kind, int i, int n, int x, int y, const TRect& r) {
    TRect b = r;
    switch (kind) {
        case 0:
            b.Left = stepValue(i, n, r.Left, x);
            b.Right = stepValue(i, n, r.Right, x);
            break;
        case 1:
            b.Top = stepValue(i, n, r.Top, y);
            b.Bottom = stepValue(i, n, r.Bottom, y);
            break;
        case 2:
            b.Left = stepValue(i, n, r.Left, r.Right);
            break;
        case 3:
            b.Top = stepValue(i, n, r.Top, r.Bottom);
            break;
        case 4:
            // From each side n pixels inwards (in 64 bits, interpolated in floating point).
            b.Left = stepValue(i, n, r.Left, std::int64_t{r.Left} + n);
            b.Right = stepValue(i, n, r.Right, std::int64_t{r.Right} - n);
            b.Top = stepValue(i, n, r.Top, std::int64_t{r.Top} + n);
            b.Bottom = stepValue(i, n, r.Bottom, std::int64_t{r.Bottom} - n);
            break;
        default:
            break;
    }
    return b;
}

void paintBands(TCanvas& canvas, int kind, int n, int x, int y, const TRect& r, TColor last, TColor first) {
    for (int i = 1; i <= n; ++i) {
        const TColor c = stepColor(i, n, last, first);
        canvas.Brush.Color = c;
        canvas.Pen.Color = c;
        canvas.Rectangle(bandRect(kind, i, n, x, y, r));
    }
}

}  // namespace

void FillGradientRect(TCanvas& canvas, int x, int y, const TRect& rect, TColor last, TColor first, int kind, int) {
    PenBrushState saved(canvas);
    canvas.Pen.Width = 1;
    canvas.Pen.Style = platform::psClear;
    canvas.Brush.Style = platform::bsSolid;
    std::int64_t sides;
    // Kind 4 sizes the bevel from the pen width saved on entry, not the width of 1 set above. For
    // example, width 1 gives 5 * 2 = 10 bands.
    if (kind == 1 || kind == 3)
        sides = std::abs(std::int64_t{rect.Bottom} - rect.Top);
    else if (kind == 4)
        sides = 5 * (std::int64_t{saved.penWidth} + 1);
    else
        sides = std::abs(std::int64_t{rect.Right} - rect.Left);
    const int n = static_cast<int>(std::min<std::int64_t>(sides, 70));
    paintBands(canvas, kind, n, x, y, rect, last, first);
    if (kind == 4 && n > 0) {
        const int l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
        // Corners moved in by n, kept to 32 bits.
        auto in = [n](int v, int sign) {
            return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{v} + sign * n, INT32_MIN, INT32_MAX));
        };
        const int ln = in(l, 1), tn = in(t, 1), rn = in(r, -1), bn = in(b, -1);
        // The top and left bevel sides get a lighter run of the same bands.
        const TPoint sides[8] = {{l, b}, {l, t}, {r, t}, {rn, tn}, {ln, tn}, {ln, bn}, {l, b}, {l, b}};
        const bool hadClip = canvas.HasClipRegion();
        const platform::TRegion previous = hadClip ? *canvas.ClipRegion() : platform::TRegion();
        // Only its part near the canvas: a region costs a row per row.
        platform::TRegion bevel = platform::TRegion::polygon(sides, 8, platform::ALTERNATE,
                                                             platform::raster::widened(canvas.ClipRect(), 2));
        canvas.SetClipRegion(hadClip ? previous.intersected(bevel) : bevel);
        const TColor lc = platform::colorRGB(last);
        // Each channel of `last` is raised by 37 and capped at 255; for example, 128 becomes 165.
        // This pass runs from `last` at the outer edge to that lighter colour at the inner edge.
        auto lighter = [&](int shift) { return std::min<TColor>(((lc >> shift) & 0xFF) + 37, 255) << shift; };
        paintBands(canvas, kind, n, x, y, rect, lighter(0) | lighter(8) | lighter(16), last);
        // Removing the region leaves the canvas without one, as it was before
        // this fill; an earlier clip of the caller is put back.
        if (hadClip)
            canvas.SetClipRegion(previous);
        else
            canvas.ClearClipRegion();
        canvas.Pen.Style = platform::psSolid;
        canvas.Pen.Width = 0;
        canvas.Pen.Mode = platform::pmCopy;
        canvas.Pen.Color = ShiftColor(last, 7, 7, 7);
        auto line = [&](int ax, int ay, int bx, int by) {
            canvas.MoveTo(ax, ay);
            canvas.LineTo(bx, by);
        };
        // These are one pixel in from the right and bottom edges, except at INT32_MIN, where
        // subtracting one would overflow.
        const int r1 = r == INT32_MIN ? r : r - 1, b1 = b == INT32_MIN ? b : b - 1;
        // Diagonals join each outer corner to its inner corner in a shade 7 lighter than `last`.
        // The inner rectangle is then outlined 17 lighter.
        line(l, t, ln, tn);
        line(r1, t, rn, tn);
        line(l, b1, ln, bn);
        line(r1, b1, rn, bn);
        canvas.Pen.Color = ShiftColor(last, 17, 17, 17);
        canvas.MoveTo(ln, tn);
        canvas.LineTo(rn, tn);
        canvas.LineTo(rn, bn);
        canvas.LineTo(ln, bn);
        canvas.LineTo(ln, tn);
    }
    saved.restore();
}

double ScreenScale() {
    // On the first call, the logical DPI of the primary screen is divided by 96; for example, 144
    // gives 1.5. Without an application or a screen the scale stays 1.0, and values below 1.0 are
    // raised to it.
    if (!g_screenScale) {
        double scale = 1.0;
        if (QGuiApplication::instance()) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) scale = screen->logicalDotsPerInch() / 96.0;
        }
        g_screenScale = std::max(scale, 1.0);
    }
    return *g_screenScale;
}

void SetScreenScale(double scale) { g_screenScale = std::max(scale, 1.0); }

// With a scale of 1.25, an input of 10 gives 12.5, which rounds to 12.
std::int32_t ScaleValue(std::int32_t v) { return RoundHalfEven(ScreenScale() * v); }

}  // namespace foundation
