#pragma once
// Copies of pictures as 24-bit device-independent bitmaps: a 40-byte
// information header (width, height, 1 plane, 24 bits, no compression, the
// image size) and the rows bottom-up, each pixel blue, green, red, each row
// padded with zero bytes to a multiple of 4. The clipboard, the printer and
// the report files exchange pictures in this form.
#include <QImage>
#include <QList>
#include <cstdint>

namespace platform {

struct BitmapInfoHeader {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "the information header is 40 bytes");

// Bytes of one 24-bit row: width x 24 bits rounded up to 32 bits.
std::int32_t Dib24RowBytes(std::int32_t width);

// The header size (40; 52 for a header whose compression code's low two bits
// are set, leaving room for three colour masks) and the image size of the
// 24-bit copy. A null picture leaves both as they are.
void MeasureDib24(const QImage& bitmap, std::int32_t& headerSize, std::int32_t& imageSize);

// Fills `header` and writes the image (MeasureDib24's image size) into
// `buffer`. `palette`, when given, replaces the colour table of an indexed
// picture. False (nothing written) for a null picture.
bool CopyBitmapToDib24(const QImage& bitmap, const QList<QRgb>* palette, BitmapInfoHeader& header,
                       std::uint8_t* buffer);

}  // namespace platform
