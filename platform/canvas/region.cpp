/*
 * Builds clipping regions as rows of pixel spans and combines or converts them. Each factory first
 * clips its figure to `within`, then hands it to the matching raster routine, which fills the
 * region's rows. Intersection, union and subtraction each give a new region and leave both
 * operands unchanged. toQRegion joins runs of identical rows into bands, so that a tall rectangle
 * becomes one QRect rather than one per row.
 */
#include "platform/canvas/region.h"

#include <climits>

namespace platform {

TRegion TRegion::rect(int l, int t, int r, int b, const TRect& within) {
    TRegion g;
    TRect n = TRect{l, t, r, b}.normalized();
    raster::boxSpans(n.Left, n.Top, n.Right, n.Bottom, g.pixels_, within);
    return g;
}

TRegion TRegion::polygon(const TPoint* points, int count, TPolyFillMode mode, const TRect& within) {
    TRegion g;
    raster::polygonSpans(points, count,
                         mode == WINDING ? raster::FillRule::Winding : raster::FillRule::Alternate,
                         g.pixels_, within);
    return g;
}

TRegion TRegion::ellipse(int l, int t, int r, int b, const TRect& within) {
    TRegion g;
    TRect n = TRect{l, t, r, b}.normalized();
    raster::ellipseSpans(n.Left, n.Top, n.Right, n.Bottom, g.pixels_, within);
    return g;
}

TRegion TRegion::roundRect(int l, int t, int r, int b, int w, int h, const TRect& within) {
    TRegion g;
    TRect n = TRect{l, t, r, b}.normalized();
    // The corner sizes are taken as absolute values, so w = -20 gives 20. INT_MIN has no positive
    // counterpart, so it is mapped to INT_MAX instead.
    const int cw = w == INT_MIN ? INT_MAX : w < 0 ? -w : w, ch = h == INT_MIN ? INT_MAX : h < 0 ? -h : h;
    raster::roundRectSpans(n.Left, n.Top, n.Right, n.Bottom, cw, ch, g.pixels_, within);
    return g;
}

TRegionKind TRegion::kind() const {
    int n = pixels_.rectCount();
    // The kind follows the rectangle count: 0 gives NULLREGION, 1 gives SIMPLEREGION, and 2 or
    // more give COMPLEXREGION.
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

TRegion TRegion::intersected(const TRegion& other) const {
    TRegion g;
    g.pixels_ = pixels_.intersected(other.pixels_);
    return g;
}

TRegion TRegion::united(const TRegion& other) const {
    // The result starts as a copy of this region, and the other region is united into that copy in
    // place.
    TRegion g = *this;
    g.pixels_.unite(other.pixels_);
    return g;
}

TRegion TRegion::subtracted(const TRegion& other) const {
    TRegion r;
    r.pixels_ = pixels_.minus(other.pixels_);
    return r;
}

QRegion TRegion::toQRegion() const {
    QRegion q;
    // Rows with equal spans become one band of rectangles.
    int bandTop = 0;
    const std::vector<raster::Span>* band = nullptr;
    auto flush = [&](int bandEnd) {
        if (!band) return;
        // Each span of the band becomes one QRect whose height is the band's row count. The span's
        // x1 is exclusive. For example, the span 3..7 over rows 10 to 12 gives QRect(3, 10, 4, 3).
        for (const raster::Span& s : *band) q += QRect(s.x0, bandTop, s.x1 - s.x0, bandEnd - bandTop);
    };
    for (int y = pixels_.top(); y < pixels_.rowEnd(); ++y) {
        const auto& r = pixels_.row(y);
        // A row equal to the current band only lengthens it. Any other row closes the band at y
        // and starts a new one.
        if (band && *band == r) continue;
        flush(y);
        band = &r;
        bandTop = y;
    }
    // The last band is still open after the loop, so it is closed at rowEnd().
    flush(pixels_.rowEnd());
    return q;
}

}  // namespace platform
