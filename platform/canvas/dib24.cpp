/*
 * Builds 24-bit DIB copies of a QImage. header24 derives the header from the picture's size,
 * MeasureDib24 reports the sizes so a caller can allocate, and CopyBitmapToDib24 converts the
 * picture to three bytes per pixel and writes its rows bottom-up, blue first, zero-padded; it
 * writes biSizeImage bytes, so the buffer must hold that many.
 */
#include "platform/canvas/dib24.h"

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The 24-bit header of a picture; false when there is none. A QImage never
// carries a header of its own, so it always starts zeroed.
bool header24(const QImage& bitmap, BitmapInfoHeader& header) {
    if (bitmap.isNull()) return false;
    header = BitmapInfoHeader{};
    header.biSize = 40;
    header.biWidth = bitmap.width();
    header.biHeight = bitmap.height();
    header.biPlanes = 1;
    header.biBitCount = 24;
    // Row bytes times the row count: width 5 and height 3 give 16 × 3 = 48 bytes.
    header.biSizeImage = static_cast<std::uint32_t>(Dib24RowBytes(bitmap.width())) *
                         static_cast<std::uint32_t>(std::abs(bitmap.height()));
    return true;
}

}  // namespace

// Width 5: (120 + 31) / 32 = 4 words, so 16 bytes, 15 for pixels and 1 for padding.
std::int32_t Dib24RowBytes(std::int32_t width) { return ((width * 24 + 31) / 32) * 4; }

void MeasureDib24(const QImage& bitmap, std::int32_t& headerSize, std::int32_t& imageSize) {
    BitmapInfoHeader header;
    if (!header24(bitmap, header)) return;
    headerSize = (header.biCompression & 3) != 0 ? 52 : 40;
    imageSize = static_cast<std::int32_t>(header.biSizeImage);
}

bool CopyBitmapToDib24(const QImage& bitmap, const QList<QRgb>* palette, BitmapInfoHeader& header,
                       std::uint8_t* buffer) {
    BitmapInfoHeader built;
    if (!header24(bitmap, built) || !buffer) return false;
    header = built;
    QImage source = bitmap;
    // The palette is used only for an 8-bit indexed picture; other formats ignore it.
    if (palette && source.format() == QImage::Format_Indexed8) source.setColorTable(*palette);
    // A failed conversion returns false after `header` has already been filled.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) return false;
    const std::int32_t rowBytes = Dib24RowBytes(rgb.width());
    const std::int32_t rows = rgb.height();
    for (std::int32_t y = 0; y < rows; ++y) {
        const std::uint8_t* in = rgb.constScanLine(y);
        // Source row y lands at row rows-1-y: with 3 rows, row 0 goes to offset 2 × rowBytes.
        std::uint8_t* out = buffer + static_cast<std::size_t>(rows - 1 - y) * static_cast<std::size_t>(rowBytes);
        for (std::int32_t x = 0; x < rgb.width(); ++x) {
            // RGB888 holds red first; the DIB holds blue first, so bytes 0 and 2 swap.
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
        std::memset(out + 3 * rgb.width(), 0, static_cast<std::size_t>(rowBytes - 3 * rgb.width()));
    }
    return true;
}

}  // namespace platform
