#pragma once
// Free drawing routines shared by the custom-drawn controls and the drawing
// code of every subsystem: colour arithmetic, bevel and etched lines, classic
// three-dimensional frames, stepped gradient fills of rectangles and ellipses,
// point rotation and the screen scale factor. They leave the canvas's pen and
// brush as they found them unless a routine says otherwise.
#include "foundation/tolerant_number.h"
#include "platform/canvas/canvas.h"

#include <cmath>
#include <cstdint>

namespace foundation {

using platform::TCanvas;
using platform::TColor;
using platform::TRect;

// The colour `percent` per cent of the way from `from` to `to`, per channel,
// division truncating toward zero; flag bytes ignored, system colours not
// resolved, the result carries no flag byte.
inline TColor MixColors(TColor from, TColor to, std::int32_t percent) {
    auto channel = [&](int shift) {
        const std::int64_t f = (from >> shift) & 0xFF, t = (to >> shift) & 0xFF;
        return (percent * (t - f) + f * 100) / 100;  // C++ division truncates toward zero
    };
    return static_cast<TColor>(channel(0) + channel(8) * 256 + channel(16) * 65536);
}
// The value at x of the line through (x1, y1) and (x2, y2); y1 when x1 = x2.
double LinearInterpolate(double x, double y2, double x2, double y1, double x1);
// The colour resolved to RGB, the deltas added and each channel clamped to
// 0..255, flagged as explicit RGB (0x02000000).
TColor ShiftColor(TColor color, std::int32_t dr, std::int32_t dg, std::int32_t db);

// The rectangle filled with the brush and outlined 64 darker than the brush;
// the pen keeps that colour, width 0 and solid style. `unused` has no effect.
void DrawBevelFrame(TCanvas& canvas, int x1, int y1, int x2, int y2, int unused = 0);
// The same one pixel smaller to the right and bottom.
void DrawBevelFrameInset(TCanvas& canvas, int x1, int y1, int x2, int y2, int unused = 0);
// A shadow line with a highlight line beside it (right of steep lines, below others).
void DrawEtchedLine(TCanvas& canvas, int x1, int y1, int x2, int y2);
// A two-pixel raised (sunken = 0) or sunken frame; the pen width becomes 1.
void DrawFrame3D(TCanvas& canvas, int x1, int y1, int x2, int y2, int sunken);

// Turns (x, y) about (cx, cy) by `angle` degrees, clockwise on the screen;
// coordinates rounded halves to even; an angle of exactly 0 changes nothing.
void RotatePoint(std::int32_t& x, std::int32_t& y, std::int32_t cx, std::int32_t cy, double angle);

// A stepped radial gradient: at most 70 ellipses without outline, from the
// rectangle in the first colour towards the focus point in the last colour.
void FillGradientEllipse(TCanvas& canvas, int fx, int fy, const TRect& rect, TColor last, TColor first,
                         int unused = 0);
// As FillGradientEllipse with the rectangle and focus turned about (cx, cy) by
// exactly 0, ±90 or ±180 degrees; any other angle draws nothing.
void FillRotatedGradientEllipse(TCanvas& canvas, int fx, int fy, const TRect& rect, TColor last, TColor first,
                                int unused, int cx, int cy, double angle);
// At most 70 colour bands: kind 0 converging on column x, 1 on row y, 2 a
// sweep from the left, 3 from the top, 4 a raised bevel as wide as 5 times the
// pen width plus one; other kinds repaint the whole rectangle per band. Kind 4
// leaves the pen mode on copy.
void FillGradientRect(TCanvas& canvas, int x, int y, const TRect& rect, TColor last, TColor first, int kind,
                      int unused = 0);

// The screen's pixels per inch over 96, at least 1.0; read on first use.
double ScreenScale();
// Replaces the value (tests; a changed screen).
void SetScreenScale(double scale);
// round(ScreenScale() * v), halves to even.
std::int32_t ScaleValue(std::int32_t v);

}  // namespace foundation
