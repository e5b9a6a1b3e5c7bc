#pragma once
// Clipping regions: a set of pixels built from a rectangle, a polygon (either
// fill rule), an ellipse or a rounded rectangle, under the canvas's own pixel
// rules (right and bottom edges outside).
#include "platform/canvas/geometry.h"
#include "platform/canvas/raster.h"

#include <QRegion>

namespace platform {

enum TPolyFillMode { ALTERNATE = 1, WINDING = 2 };
enum TRegionKind { NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };

class TRegion {
public:
    TRegion() = default;
    // Each factory makes the part of its figure inside `within` only: a
    // figure far larger than what it clips would otherwise cost a row of
    // spans per row it spans.
    static TRegion rect(int l, int t, int r, int b, const TRect& within = raster::kEverywhere);
    static TRegion polygon(const TPoint* points, int count, TPolyFillMode mode,
                           const TRect& within = raster::kEverywhere);
    static TRegion ellipse(int l, int t, int r, int b, const TRect& within = raster::kEverywhere);
    // Corner ellipses w wide and h high.
    static TRegion roundRect(int l, int t, int r, int b, int w, int h, const TRect& within = raster::kEverywhere);

    // Empty, a single rectangle, or more than one rectangle.
    TRegionKind kind() const;
    TRect box() const { return pixels_.bounds(); }
    bool contains(int x, int y) const { return pixels_.contains(x, y); }
    void offset(int dx, int dy) { pixels_.offset(dx, dy); }
    TRegion intersected(const TRegion& other) const;
    TRegion united(const TRegion& other) const;
    TRegion subtracted(const TRegion& other) const;

    const raster::SpanRows& pixels() const { return pixels_; }
    QRegion toQRegion() const;

private:
    raster::SpanRows pixels_;
};

}  // namespace platform
