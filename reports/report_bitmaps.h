#pragma once
// The bitmap files the report renderer writes (TDornnovo::GeraBitmap,
// GeraBitmap3, GeraBitmap2): the bytes of each kind of BMP file.
#include <QImage>
#include <array>
#include <cstdint>
#include <string>

namespace reports {

// 256 colour-table entries as a BMP holds them: blue, green, red, 0.
using BmpColorTable = std::array<std::uint32_t, 256>;

// The grey table: entry i is red, green and blue i.
BmpColorTable GreyColorTable();
// The platform's system palette on a true-colour screen: the twenty static
// colours (ten first, ten last), the entries between them 0.
BmpColorTable SystemColorTable();
// The table's 1024 bytes.
std::string ColorTableBytes(const BmpColorTable& table);

// An 8-bit BMP file of an indexed image: the file header, a 40-byte
// information header, 256 colour-table entries (the image's, black beyond
// them) and the rows bottom-up, each padded to 4 bytes.
std::string Bmp8FileBytes(const QImage& indexed);

// A BMP file of the image at a screen's depth (16 bits 5-5-5, 24 or 32):
// the headers with 256 colours used and important, the 1024 bytes of the
// table, the bits at offset 1078 in bottom-up rows padded to 4 bytes (the
// file and image sizes count the padding).
std::string ScreenBmpFileBytes(const QImage& image, int bitsPerPixel, const BmpColorTable& table);

}  // namespace reports
