#pragma once
// The anti-aliasing unit's shared work objects (inside foundation only).
#include "foundation/bspline.h"
#include "foundation/memory_list.h"
#include "platform/canvas/bitmap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace foundation::anti_alias {

struct WorkObjects {
    std::unique_ptr<platform::TBitmap> supersampleBackground;
    std::unique_ptr<platform::TBitmap> supersampleBitmap;
    std::unique_ptr<platform::TBitmap> ellipseWork;
    std::unique_ptr<TIMem32> ellipsePoints;  // "elipse antialias ", 8-byte points
    std::unique_ptr<TBSpline> smoother;      // the corner smoother's curve
};

WorkObjects& work();

// Anti-aliased figures are drawn within this far box around the origin (far
// beyond any image): what lies outside it is cut off first, so that their work
// bitmaps, their threefold enlargement and their translations stay in 32 bits.
inline constexpr std::int32_t kFar = 1 << 24;
// A 64-bit value kept to 32 bits.
inline std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}
inline bool insideFar(std::int64_t v) { return v >= -kFar && v <= kFar; }
bool insideFar(const platform::TPoint* points, int count);
// The segment cut to the far box (unchanged when inside it); false when it
// misses the box.
bool cutToFar(int& x1, int& y1, int& x2, int& y2);
// The polygon cut to the far box (unchanged when inside it).
std::vector<platform::TPoint> cutToFar(const platform::TPoint* points, int count);
// The part of a box [left, right) x [top, bottom) that work bitmaps need: the
// box itself while it is no larger than a few thousand pixels a side (so that
// figures of ordinary size are drawn as they always were), else its part on
// the image and a few pixels around it.
platform::TRect workPart(const platform::TCanvas& canvas, int left, int top, int right, int bottom);

// Sets a clip region for the lifetime of the object and puts the canvas's
// earlier clip back afterwards, also when painting throws. A clip the caller
// had is kept in force (the two are intersected).
class ScopedClip {
public:
    ScopedClip(platform::TCanvas& canvas, const platform::TRegion& region) : canvas_(canvas) {
        // Two plain branches, and the old clip constructed in place: an
        // assignment into the empty optional, or a conditional expression
        // copying one of two regions, makes GCC's sanitizer build warn of
        // uninitialised deque iterators.
        if (canvas.HasClipRegion()) {
            previous_.emplace(*canvas.ClipRegion());
            canvas.SetClipRegion(previous_->intersected(region));
        } else {
            canvas.SetClipRegion(region);
        }
    }
    ~ScopedClip() {
        if (previous_)
            canvas_.SetClipRegion(*previous_);
        else
            canvas_.ClearClipRegion();
    }
    ScopedClip(const ScopedClip&) = delete;
    ScopedClip& operator=(const ScopedClip&) = delete;

private:
    platform::TCanvas& canvas_;
    std::optional<platform::TRegion> previous_;
};

// The gradient fill of a polygon: the bands over its box widened by one
// pixel, clipped to it when it is more than one rectangle; only what lies on
// the canvas is worked out.
void gradientPolygon(platform::TCanvas& canvas, const platform::TPoint* points, int count, platform::TColor last,
                     platform::TColor first, int kind);
// Anti-aliasing applies to this canvas now.
bool on(const platform::TCanvas& canvas);
// The smallest and largest coordinates of the points (count >= 1), as
// Left, Top, Right, Bottom (all inclusive).
platform::TRect pointBounds(const platform::TPoint* points, int count);
// The points joined by anti-aliased segments from the first, and back to the
// first when closed.
void traceAntiAliased(platform::TCanvas& canvas, const platform::TPoint* points, int count, bool closed);
// A plain line with the pen made solid for it (figures too thin to smooth).
void solidLine(platform::TCanvas& canvas, int x1, int y1, int x2, int y2);
// A 24-bit bitmap (or 32-bit when asked), created when missing, resized only
// where a dimension differs.
platform::TBitmap& ensureBitmap(std::unique_ptr<platform::TBitmap>& slot, int width, int height,
                                platform::TPixelFormat format = platform::pf24bit);

// The part of a work box [left, left + width) x [top, top + height) in canvas
// pixels that a figure drawn on a work bitmap can change: the box cut to the
// canvas's image, the left and top cut by an even number of pixels so that
// what is drawn inside rounds halves to even as it would on the whole box.
// A box wholly on the image is returned as it is.
struct WorkBox {
    int left, top, width, height;
};
WorkBox workBox(const platform::TCanvas& canvas, int left, int top, int width, int height);

// Threefold supersampling computed directly on the canvas: for a box of
// canvas pixels, the number of its nine sub-pixels that a pen covers, then
// each covered pixel mixed with the pen colour by that share. This gives the
// pixels that drawing the same pen through the enlarged work bitmap and
// box-filtering it back gives when the pen and the canvas copy plainly
// (untouched pixels average to themselves), with work that follows the pen
// rather than the box, and only for the part of the box on the canvas.
class SubpixelCoverage {
public:
    // The box [left, left + width) x [top, top + height) in canvas pixels.
    SubpixelCoverage(platform::TCanvas& canvas, int left, int top, int width, int height);
    // Sub-pixels [sx0, sx1) of sub-pixel row sy, in box coordinates three
    // times enlarged; each sub-pixel must be added once.
    void add(int sy, int sx0, int sx1) {
        if (sy < firstRow() || sy >= endRow()) return;
        // Sub-pixel columns relative to the visible part.
        sx0 = std::max(sx0 - subLeft_, 0);
        sx1 = std::min(sx1 - subLeft_, 3 * visWidth_);
        if (sx0 >= sx1) return;
        const int by = sy / 3 - (visTop_ - top_);
        std::uint8_t* row = counts_ + static_cast<size_t>(by) * static_cast<size_t>(visWidth_);
        const int b0 = sx0 / 3, b1 = (sx1 - 1) / 3;
        if (b0 == b1) {
            row[b0] = static_cast<std::uint8_t>(row[b0] + (sx1 - sx0));
        } else {
            row[b0] = static_cast<std::uint8_t>(row[b0] + (3 * (b0 + 1) - sx0));
            for (int x = b0 + 1; x < b1; ++x) row[x] = static_cast<std::uint8_t>(row[x] + 3);
            row[b1] = static_cast<std::uint8_t>(row[b1] + (sx1 - 3 * b1));
        }
        firstColumn_[by] = std::min(firstColumn_[by], b0);
        endColumn_[by] = std::max(endColumn_[by], b1 + 1);
    }
    // The first and one past the last sub-pixel row worth adding.
    int firstRow() const { return 3 * (visTop_ - top_); }
    int endRow() const { return 3 * (visBottom_ - top_); }
    // Mixes the covered pixels with `rgb` (no flag byte) and clears the counts.
    void blend(platform::TColor rgb);

private:
    platform::TCanvas& canvas_;
    int left_, top_;
    int visLeft_ = 0, visTop_ = 0, visRight_ = 0, visBottom_ = 0;  // the box on the canvas
    int visWidth_ = 0, subLeft_ = 0;
    // Shared buffers (see anti_alias_coverage.cpp): sub-pixel counts per
    // visible pixel, and per visible row the columns touched.
    std::uint8_t* counts_ = nullptr;
    int* firstColumn_ = nullptr;
    int* endColumn_ = nullptr;
};

// Row-pointer access to a 24- or 32-bit bitmap's pixels for tight loops:
// the rules of SetPixel24 and GetPixel24 (outside: nothing written, 0 read).
class BitmapPixels {
public:
    explicit BitmapPixels(platform::TBitmap& b)
        : bits_(b.Width() > 0 && b.Height() > 0 ? b.image().bits() : nullptr),
          stride_(b.Width() > 0 && b.Height() > 0 ? b.image().bytesPerLine() : 0),
          width_(b.Width()), height_(b.Height()), bpp_(b.PixelFormat() == platform::pf32bit ? 4 : 3) {}
    void set(int x, int y, platform::TColor rgb) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        std::uint8_t* p = bits_ + y * stride_ + x * bpp_;
        p[0] = static_cast<std::uint8_t>(rgb >> 16);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb);
    }
    platform::TColor get(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
        const std::uint8_t* p = bits_ + y * stride_ + x * bpp_;
        return platform::TColor(p[2]) | (platform::TColor(p[1]) << 8) | (platform::TColor(p[0]) << 16);
    }

private:
    std::uint8_t* bits_;
    qsizetype stride_;
    int width_, height_, bpp_;
};

}  // namespace foundation::anti_alias
