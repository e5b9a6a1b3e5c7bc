/*
 * Renders the report layout into bitmaps and writes them as BMP files. Little-endian helpers build
 * the 54-byte headers, and the pixel offset is always 1078, which leaves room for a 1024-byte
 * colour table at every depth. Bmp8FileBytes writes an indexed image as it stands, while
 * ScreenBmpFileBytes repacks RGB pixels to 16, 24 or 32 bits. Each TDornnovo method draws the
 * layout with DesenhaLayout on a filled QImage and saves the whole file in one write. GeraBitmap
 * quantises to the palette of ArquivoPaletaBitmap, GeraBitmap3 to grey, and GeraBitmap2 keeps
 * screen depth at a tenth of the size.
 */
#include "reports/report_bitmaps.h"

#include <limits>
#include <memory>

#include "platform/canvas/bitmap.h"
#include "platform/files/file_stream.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "reports/report_renderer.h"
#include "reports/report_unit.h"

namespace reports {

// Path of the bitmap whose colour table GeraBitmap uses; it is resolved on every call, and while
// it is empty GeraBitmap raises before drawing anything.
std::string ArquivoPaletaBitmap;

namespace {

// Low byte first; bits above 16 are lost in the char conversions, e.g. 0x1234 gives bytes 34 12.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
}
// Little-endian 32 bits, e.g. 1078 = 0x436 gives 36 04 00 00.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// BMP rows are padded to a multiple of 4 bytes, and the int64 product keeps width*bits from
// overflowing: width 10 at 8 bits gives (80+31)/32*4 = 12 bytes, and at 24 bits gives
// (240+31)/32*4 = 32.
std::uint32_t rowBytes(std::int64_t width, int bitsPerPixel) {
    return static_cast<std::uint32_t>(((width * bitsPerPixel + 31) / 32) * 4);
}

// The 14-byte file header and the 40-byte information header.
std::string bmpHeaders(std::int32_t width, std::int32_t height, int bitsPerPixel, std::uint32_t imageSize) {
    std::string out;
    out += "BM";
    // File size is the pixels plus the 1024-byte table plus the 54 header bytes, matching the
    // fixed pixel offset 1078 written next.
    put32(out, imageSize + 1024 + 54);
    put16(out, 0);
    put16(out, 0);
    put32(out, 1078);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    // A positive height marks the rows as stored bottom-up, which is why both writers emit the
    // last scanline first.
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(bitsPerPixel));
    put32(out, 0);  // no compression
    put32(out, imageSize);
    put32(out, 0);
    put32(out, 0);
    // The colours-used and colours-important counts are always 256, matching the full table that
    // follows.
    put32(out, 256);
    put32(out, 256);
    return out;
}

// BMP entries and QRgb share the 0x..RRGGBB layout, so only the alpha byte has to be forced
// opaque.
QVector<QRgb> qtTable(const BmpColorTable& table) {
    QVector<QRgb> out;
    for (std::uint32_t e : table) out.push_back(0xFF000000u | (e & 0xFFFFFF));
    return out;
}

// Returns a null image for a non-positive size, so the callers' isNull checks cover both bad sizes
// and failed allocation.
QImage pageImage(std::int32_t w, std::int32_t h, platform::TColor fill) {
    if (w <= 0 || h <= 0) return {};
    QImage image(w, h, QImage::Format_RGB32);
    if (!image.isNull()) image.fill(platform::toQColor(fill));
    return image;
}

}  // namespace

BmpColorTable GreyColorTable() {
    BmpColorTable t{};
    // Entry i is i*0x010101, e.g. 128 gives 0x808080.
    for (std::uint32_t i = 0; i < 256; ++i) t[i] = i | (i << 8) | (i << 16);
    return t;
}

BmpColorTable SystemColorTable() {
    // Entries as 0x00RRGGBB.
    static constexpr std::uint32_t first[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                                0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
    static constexpr std::uint32_t last[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                               0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // Value-initialised, so entries 10..245 stay 0 (black).
    BmpColorTable t{};
    for (int i = 0; i < 10; ++i) {
        t[static_cast<std::size_t>(i)] = first[i];
        t[static_cast<std::size_t>(246 + i)] = last[i];
    }
    return t;
}

std::string ColorTableBytes(const BmpColorTable& table) {
    std::string out;
    // Masking clears the reserved byte; written little-endian, 0x00RRGGBB comes out as blue,
    // green, red, 0.
    for (std::uint32_t e : table) put32(out, e & 0xFFFFFF);  // blue, green, red, reserved
    return out;
}

std::string Bmp8FileBytes(const QImage& indexed) {
    const std::int32_t w = indexed.width(), h = indexed.height();
    const std::uint32_t stride = rowBytes(w, 8);
    std::string out = bmpHeaders(w, h, 8, stride * static_cast<std::uint32_t>(h));
    BmpColorTable table{};
    const QVector<QRgb> colors = indexed.colorTable();
    // Colours past the image's own table stay 0, and any past 256 are dropped.
    for (qsizetype i = 0; i < colors.size() && i < 256; ++i) table[static_cast<std::size_t>(i)] = colors[i] & 0xFFFFFF;
    out += ColorTableBytes(table);
    // Qt's scanline padding is skipped: w bytes are copied and the BMP padding is added, e.g. w=10
    // gives 12-10 = 2 zero bytes.
    const std::string padding(stride - static_cast<std::uint32_t>(w), '\0');
    for (int y = h - 1; y >= 0; --y) {
        out.append(reinterpret_cast<const char*>(indexed.constScanLine(y)), static_cast<std::size_t>(w));
        out += padding;
    }
    return out;
}

std::string ScreenBmpFileBytes(const QImage& image, int bitsPerPixel, const BmpColorTable& table) {
    // Converting to RGB32 lets every source format be read as QRgb per pixel.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const std::int32_t w = rgb.width(), h = rgb.height();
    const std::uint32_t stride = rowBytes(w, bitsPerPixel);
    std::string out = bmpHeaders(w, h, bitsPerPixel, stride * static_cast<std::uint32_t>(h));
    out += ColorTableBytes(table);
    std::string row;
    for (int y = h - 1; y >= 0; --y) {
        row.clear();
        const auto* px = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t r = qRed(px[x]), g = qGreen(px[x]), b = qBlue(px[x]);
            if (bitsPerPixel == 16) {
                // 5-5-5 with the top bit clear, keeping each channel's high 5 bits: r=255, g=128,
                // b=0 gives (31<<10)|(16<<5) = 0x7E00.
                put16(row, ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            } else {
                row += static_cast<char>(b);
                row += static_cast<char>(g);
                row += static_cast<char>(r);
                if (bitsPerPixel == 32) row += '\0';
            }
        }
        // Zero-fills the row out to the stride before it is appended.
        row.resize(stride, '\0');
        out += row;
    }
    return out;
}

// ---- The renderer's bitmap outputs --------------------------------------------------------

void TDornnovo::GeraBitmap(const std::string& nome, std::int32_t, std::int32_t largura, std::int32_t altura) {
    if (ArquivoPaletaBitmap.empty())
        throw platform::Exception("GeraBitmap: no palette bitmap file is set (ArquivoPaletaBitmap)");
    QImage palette;
    std::string bytes;
    // The size limit keeps the int cast for loadFromData in range; an unreadable file, undecodable
    // data or an image with no colour table (true colour) all raise the same error.
    if (!platform::readWholeFile(platform::resolveFilePath(ArquivoPaletaBitmap), bytes) ||
        bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !palette.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())) ||
        palette.colorTable().isEmpty())
        throw platform::Exception("GeraBitmap: the palette bitmap \"" + ArquivoPaletaBitmap +
                                  "\" cannot be read or holds no palette");
    QImage image = pageImage(largura, altura, platform::clWhite);
    if (image.isNull())
        throw platform::Exception("GeraBitmap: a bitmap of " + std::to_string(largura) + " by " +
                                  std::to_string(altura) + " cannot be made");
    {
        platform::TCanvas canvas(&image);
        // TextoSemRecorte makes textFormat add DT_NOCLIP; the block ends the canvas's life before
        // the image is converted.
        FlagScope noClipping(TextoSemRecorte);
        FlagScope paletteColors(CoresDePaleta);
        DesenhaLayout(canvas, 0, 0, largura, altura, false);
    }
    QVector<QRgb> colors = palette.colorTable();
    // An 8-bit index can address only 256 entries.
    if (colors.size() > 256) colors.resize(256);
    // ThresholdDither maps each pixel to a palette colour without error diffusion.
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, colors, Qt::ThresholdDither);
    platform::SaveBytesToFile(platform::resolveFilePath(nome), Bmp8FileBytes(indexed));
}

void TDornnovo::GeraBitmap3(const std::string& nome, std::int32_t, std::int32_t largura, std::int32_t altura) {
    QImage image = pageImage(largura, altura, platform::clBtnFace);
    if (image.isNull())
        throw platform::Exception("GeraBitmap3: a bitmap of " + std::to_string(largura) + " by " +
                                  std::to_string(altura) + " cannot be made");
    {
        platform::TCanvas canvas(&image);
        FlagScope noClipping(TextoSemRecorte);
        DesenhaLayout(canvas, 0, 0, largura, altura, false);
    }
    const BmpColorTable grey = GreyColorTable();
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, qtTable(grey), Qt::ThresholdDither);
    const std::string path = platform::resolveFilePath(nome);
    // The grey table goes over the converted one before the file is written,
    // so the file is replaced once, whole.
    std::string bytes = Bmp8FileBytes(indexed);
    const std::string table = ColorTableBytes(grey);
    if (bytes.size() < 54 + table.size()) bytes.resize(54 + table.size(), '\0');
    // Overwrites bytes 54..1077 with the full grey ramp, so the saved table is that ramp whatever
    // table the converted image carries.
    bytes.replace(54, table.size(), table);
    platform::SaveBytesToFile(path, bytes);
}

bool TDornnovo::GeraBitmap2(const std::string& nome, std::int32_t, std::int32_t largura, std::int32_t altura) {
    // A tenth of the size, e.g. 850 by 1100 gives 85 by 110; sizes under 10 give 0, a null image,
    // a message and false instead of an exception.
    const std::int32_t w = largura / 10, h = altura / 10;
    QImage image = pageImage(w, h, platform::clBtnFace);
    if (image.isNull()) {
        platform::ui().error("PROBLEMA", "N\xE3o foi poss\xEDvel criar o arquivo \"bitmap\".");
        return false;
    }
    {
        platform::TCanvas canvas(&image);
        FlagScope noClipping(TextoSemRecorte);
        DesenhaLayout(canvas, 0, 0, w, h, false);
    }
    // The system table is written even though 16-, 24- and 32-bit pixels do not index it.
    platform::SaveBytesToFile(platform::resolveFilePath(nome),
                              ScreenBmpFileBytes(image, platform::ScreenColorDepth(), SystemColorTable()));
    return true;
}

}  // namespace reports
