/*
 * Accumulates, per pixel, how many of its nine sub-pixels a figure covers, then mixes the pen into
 * the canvas by that count. workBox trims a box to the image plus a one-pixel margin. The
 * SubpixelCoverage constructor clips the box to the image and points into process-wide buffers,
 * and blend mixes each counted pixel and zeroes its count. Because every instance shares those
 * buffers, each coverage is blended before the next is built, and the counts start at zero for it.
 */
#include "foundation/anti_alias_state.h"

#include <QImage>
#include <algorithm>
#include <vector>

namespace foundation::anti_alias {

namespace {

// Sub-pixel counts per visible pixel of the box, and per visible row the
// columns touched, kept between calls so that a segment costs no allocation.
struct CoverageBuffers {
    // Grows only; blend zeroes every entry it visits, so later figures start from zero without a
    // clear.
    std::vector<std::uint8_t> counts;
    std::vector<int> firstColumn, endColumn;
};

CoverageBuffers& buffers() {
    // One instance for the whole process, so coverage work is UI-thread only and not re-entrant.
    static CoverageBuffers b;
    return b;
}

}  // namespace

WorkBox workBox(const platform::TCanvas& canvas, int left, int top, int width, int height) {
    WorkBox box{left, top, std::max(width, 0), std::max(height, 0)};
    const QImage* image = canvas.target();
    if (!image || image->isNull()) return box;
    auto cut = [](int& start, int& size, int limit) {
        if (start < -1) {
            // Example: start -5 gives skip 4, so start becomes -1 and a size of 10 becomes 6.
            const int skip = (-1 - start) & ~1;  // even, leaving the start at -1 or 0
            start += skip;
            size = std::max(size - skip, 0);
        }
        // End capped at limit + 1: with limit 100, start 95 and size 10, the size becomes 6.
        if (start + size > limit + 1) size = std::max(limit + 1 - start, 0);
    };
    cut(box.left, box.width, image->width());
    cut(box.top, box.height, image->height());
    return box;
}

SubpixelCoverage::SubpixelCoverage(platform::TCanvas& canvas, int left, int top, int width, int height)
    : canvas_(canvas), left_(left), top_(top) {
    const QImage* image = canvas.target();
    if (!image || image->isNull()) return;
    visLeft_ = std::max(left, 0);
    visTop_ = std::max(top, 0);
    visRight_ = std::min(left + std::max(width, 0), image->width());
    visBottom_ = std::min(top + std::max(height, 0), image->height());
    // Wholly off the image: all bounds are zeroed, so blend sees W and H of 0 and does nothing.
    if (visLeft_ >= visRight_ || visTop_ >= visBottom_) {
        visLeft_ = visTop_ = visRight_ = visBottom_ = 0;
        top_ = left_ = 0;
        return;
    }
    const size_t W = static_cast<size_t>(visRight_ - visLeft_), H = static_cast<size_t>(visBottom_ - visTop_);
    CoverageBuffers& b = buffers();
    // Entries past W * H keep their zeros from earlier use.
    if (b.counts.size() < W * H) b.counts.resize(W * H, 0);
    // Each row starts with the empty column range [W, 0), widened as coverage is added.
    b.firstColumn.assign(H, static_cast<int>(W));
    b.endColumn.assign(H, 0);
    visWidth_ = static_cast<int>(W);
    // Sub-pixel offset of the first visible column: left -4 gives visLeft_ 0 and subLeft_ 12.
    subLeft_ = 3 * (visLeft_ - left_);
    counts_ = b.counts.data();
    firstColumn_ = b.firstColumn.data();
    endColumn_ = b.endColumn.data();
}

void SubpixelCoverage::blend(platform::TColor pen) {
    const int W = visRight_ - visLeft_, H = visBottom_ - visTop_;
    if (W <= 0 || H <= 0) return;
    QImage* image = canvas_.target();
    const QImage::Format format = image->format();
    // Raw words are written without a clip test, so this path needs no clip region and 32-bit
    // pixels.
    if (!canvas_.HasClipRegion() && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                                     format == QImage::Format_ARGB32_Premultiplied)) {
        // 32-bit pixels 0xAARRGGBB, all in the image: mixed in place, channel
        // by channel as below, the alpha byte left full as the canvas writes it.
        std::uint8_t* bits = image->bits();
        const qsizetype stride = image->bytesPerLine();
        const std::uint32_t p = platform::toQRgb(pen);
        for (int by = 0; by < H; ++by) {
            std::uint8_t* row = counts_ + static_cast<size_t>(by) * static_cast<size_t>(W);
            auto* line = reinterpret_cast<std::uint32_t*>(bits + (visTop_ + by) * stride) + visLeft_;
            for (int bx = firstColumn_[by]; bx < endColumn_[by]; ++bx) {
                const unsigned n = row[bx];
                if (n == 0) continue;
                row[bx] = 0;
                const std::uint32_t bg = line[bx];
                auto mix = [&](int shift) {
                    // n is covered sub-pixels out of nine: with n 3, pen channel 255 and
                    // background 0, the result is 85.
                    return ((n * ((p >> shift) & 0xFF) + (9 - n) * ((bg >> shift) & 0xFF)) / 9) << shift;
                };
                line[bx] = 0xFF000000u | mix(0) | mix(8) | mix(16);
            }
        }
        // The pixels bypassed the canvas, so the whole visible rectangle is reported as written.
        canvas_.NotePixelsWritten({visLeft_, visTop_, visRight_, visBottom_});
        return;
    }
    platform::PixelAccess px = canvas_.pixels();
    for (int by = 0; by < H; ++by) {
        std::uint8_t* row = counts_ + static_cast<size_t>(by) * static_cast<size_t>(W);
        const int y = visTop_ + by;
        for (int bx = firstColumn_[by]; bx < endColumn_[by]; ++bx) {
            const unsigned n = row[bx];
            row[bx] = 0;  // left clean for the next figure
            if (n == 0) continue;
            const int x = visLeft_ + bx;
            if (!px.inside(x, y)) continue;  // outside the clip
            const platform::TColor bg = px.get(x, y);
            auto mix = [&](int shift) {
                return ((n * ((pen >> shift) & 0xFF) + (9 - n) * ((bg >> shift) & 0xFF)) / 9) << shift;
            };
            // The pen and background share one channel layout, so shifting by 0, 8 and 16 mixes
            // matching channels.
            px.set(x, y, mix(0) | mix(8) | mix(16));
        }
    }
}

}  // namespace foundation::anti_alias
