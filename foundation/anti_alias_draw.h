#pragma once
// The anti-aliased drawing primitives of the framework's painters: lines,
// polylines, Wu lines, polygons, ellipses, rounded rectangles and arrow heads,
// each drawn plainly by the canvas when anti-aliasing is off. Anti-aliasing is
// on for an operation when AntiAliasEnabled is set and the canvas pen is not
// in pmNot mode (rubber-band figures are always drawn plainly).
//
// Process-wide state, UI thread only: the work bitmaps, the pen position and
// the switches are shared by all canvases, so the operations are not re-entrant.
#include "foundation/drawing_routines.h"
#include "foundation/memory_list.h"
#include "platform/canvas/bitmap.h"

#include <cstdint>

namespace foundation {

using platform::TBitmap;
using platform::TPoint;

// Selects anti-aliased drawing; on at start-up when "soft.txt" stands in the
// program folder. Any caller may set it.
extern bool AntiAliasEnabled;
// What the polyline and polygon operations copy into AntiAliasEnabled before
// drawing their outline.
extern bool AntiAliasDefault;
// Core width of Wu lines and ring count of the ellipse rasteriser; a negative
// value makes supersampled segments draw nothing.
extern std::int32_t AntiAliasLineWidth;
// Colour of Wu lines and arrow heads.
extern TColor AntiAliasLineColor;
// Kept beside the line colour; no drawing reads it.
extern TColor AntiAliasBackColor;

// Unit start-up (after the general utilities and the memory lists) and shutdown.
void InitAntiAliasDraw();
void FinalizeAntiAliasDraw();

// The pen position of MoveToAntiAliased / LineToAntiAliased / LineToWu.
TPoint AntiAliasPenPos();
// The shared work bitmaps (nullptr until first used).
TBitmap* SupersampleBackground();
TBitmap* SupersampleBitmap();
TBitmap* EllipseWorkBitmap();

// Colour at `pos` on the line from colorA (at a) to colorB (at b), per channel
// with division truncating toward zero; 0 when a = b, a < 0 or b < 0.
TColor InterpolateColor(std::int32_t a, std::int32_t b, std::int32_t pos, TColor colorA, TColor colorB);
// One pixel of a 24-bit bitmap through its row pointer; outside the bitmap
// nothing is written and 0 is read.
void SetPixel24(TBitmap& bitmap, int x, int y, TColor color);
TColor GetPixel24(const TBitmap& bitmap, int x, int y);
void SetAntiAliasColors(TColor lineColor, TColor backColor);

void MoveToAntiAliased(TCanvas& canvas, int x, int y);
void LineToAntiAliased(TCanvas& canvas, int x, int y);
// One segment drawn three times larger with a pen 2 x (width + 1) wide and
// box-filtered back; straight and 45-degree (dx = dy) segments are drawn plainly.
void DrawSupersampledLine(TCanvas& canvas, int x1, int y1, int x2, int y2);
// Copies the canvas rectangle into SupersampleBackground and its threefold
// enlargement into SupersampleBitmap.
void BeginSupersample(TCanvas& canvas, int left, int top, int right, int bottom);
// Box-filters SupersampleBitmap back and draws it with its top-left at (x, y).
void EndSupersample(TCanvas& canvas, int x, int y);
// Each target pixel: the nine source pixels of its 3 x 3 block summed per
// channel and divided by 9 (truncated). Parts of the target without a full
// source block are left alone.
void DownsampleBitmap3x(const TBitmap& source, TBitmap& target);
void DrawAntiAliasedPolyline(TCanvas& canvas, bool closed, const TPoint* points, int count);
// Wu's line with a solid core of `width` pixels, in AntiAliasLineColor.
void DrawWuLine(std::int32_t width, TCanvas& canvas, int x1, int y1, int x2, int y2);
void LineToWu(TCanvas& canvas, int x, int y);

// Filled shapes. The gradient arguments: the gradient runs from `first` to
// `last`; `gradientKind` is FillGradientRect's kind; `gradient` paints it
// instead of the brush.
// The anti-aliased path translates `points` in place (callers pass an array
// they own for the call), leaves AntiAliasEnabled equal to AntiAliasDefault and
// changes AntiAliasLineWidth and the colours; the plain gradient path leaves
// the brush clear.
void DrawAntiAliasedPolygon(TCanvas& canvas, bool closed, TPoint* points, int count, TColor last, TColor first,
                            int gradientKind, bool gradient);
// An ellipse turned by `angle` degrees about (cx, cy), or about the
// rectangle's centre when useRectCentre.
void DrawRotatedEllipse(TCanvas& canvas, int x1, int y1, int x2, int y2, TColor last, TColor first,
                        int gradientKind, bool gradient, int cx, int cy, double angle, bool useRectCentre);
void DrawAntiAliasedEllipse(TCanvas& canvas, int x1, int y1, int x2, int y2, TColor last, TColor first,
                            bool gradient);
// rx and ry are corner radii; with a gradient the brush is left clear.
void DrawAntiAliasedRoundRect(TCanvas& canvas, int x1, int y1, int x2, int y2, int rx, int ry, TColor last,
                              TColor first, int gradientKind, bool gradient);
// Supersampled corners, straight edges with the pen; leaves the pen solid.
void DrawSupersampledRoundRect(TCanvas& canvas, int x1, int y1, int x2, int y2, int rx, int ry);
// A filled triangle 10 pixels long and 14 wide with its tip on (x2, y2); the
// brush is left solid in AntiAliasLineColor.
void DrawArrowHead(TCanvas& canvas, int x1, int y1, int x2, int y2);

// Composite shapes. The depth runs along the shorter side of the normalised
// rectangle; MulDiv rounds as the platform's.
void PlaceDepthHandle(int x1, int y1, int x2, int y2, std::int32_t percent, std::int32_t& hx, std::int32_t& hy);
void ComputeDepthPercent(int x1, int y1, int x2, int y2, std::int32_t& percent, int hx, int hy);
// A standing cylinder turned by `angle`; leaves the pen width 0 when it draws
// its side lines and the brush colour shifted when it drew its top end.
void DrawRotatedCylinder(TCanvas& canvas, int x1, int y1, int x2, int y2, std::int32_t depthPercent, double angle,
                         TColor last, TColor first, int gradientKind, bool gradient);
// Front, top and side faces; the front face never takes the gradient.
void DrawRotatedCube(TCanvas& canvas, int x1, int y1, int x2, int y2, std::int32_t depthPercent, double angle,
                     TColor last, TColor first, bool gradient);
// A pipe three pen widths wide, light along its centre; leaves the pen at
// width 1 in the light colour.
void DrawShadedPipe(TCanvas& canvas, const TPoint* points, int count);
// A polygon of corner pairs (straight from P0 to P1, round from P1 to P2, ...)
// with an always supersampled outline; leaves the pen style clear.
void DrawSplinePolygon(TCanvas& canvas, bool filled, const TPoint* points, int count, TColor last, TColor first,
                       int gradientKind, bool gradient);
// The rounded corner from p1 over p2 to p3: `produced` + 1 points (3 to
// maxPoints segments) written into `out` from index `first`, the list grown
// as needed.
void SmoothCorner(TPoint p1, TPoint p2, TPoint p3, TIMem32& out, std::int32_t first, std::int32_t maxPoints,
                  std::int32_t& produced);
struct TRealPoint {
    double x = 0;
    double y = 0;
};
// Where line AB meets line CD; the midpoint of B and C for parallel lines.
void LineIntersection(TRealPoint a, TRealPoint b, TRealPoint c, TRealPoint d, double& x, double& y);

// The ellipse polygon list's point count after the last DrawRotatedEllipse
// polygon (tests).
int RotatedEllipsePointCount();

namespace detail {
// Off: supersampled segments always go through the work bitmaps (tests compare
// the direct coverage computation with it).
extern bool supersampleShortcut;
}  // namespace detail

}  // namespace foundation
