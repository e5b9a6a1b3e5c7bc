/*
 * TBitmap keeps a QImage in one of two layouts: 24-bit blue-green-red, or 32-bit RGB32. Beside the
 * image it tracks a logical width, height and reported pixel format. After every replacement of
 * the image, canvas_.setTarget is called again. That closes any batch painter the canvas opened on
 * the old pixels and rechecks the layout. Files are read whole through the user-file opener and
 * decoded by Qt. Saves are encoded to BMP in memory, then swapped in by replaceFileWith. TPicture
 * just holds whatever QImage Qt can read from a file.
 */
#include "platform/canvas/bitmap.h"

#include "platform/files/name_open.h"
#include "platform/files/paths.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QImageWriter>
#include <QString>
#include <cstring>
#include <limits>

#include "platform/files/file_replace.h"
#include "platform/base/text1252.h"

namespace platform {

QImage::Format TBitmap::qtFormat(TPixelFormat f) {
    return f == pf32bit ? QImage::Format_RGB32 : QImage::Format_BGR888;
}

// A 0 by 0 image is null: ScanLine returns nullptr for every row and TransparentColor reports
// clDefault.
TBitmap::TBitmap() : image_(0, 0, QImage::Format_BGR888) { canvas_.setTarget(&image_); }

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

// Negative sides count as 0. While either side is 0 the image is null, yet the other side is still
// stored, so 0 by 50 reports a height of 50.
void TBitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    // The new image is built in the current layout, so the rows copied below have the same byte
    // format on both sides.
    QImage next = width > 0 && height > 0 ? QImage(width, height, qtFormat(format_)) : QImage();
    if (!next.isNull()) {
        next.fill(Qt::white);
        const int w = std::min(width, image_.width()), h = std::min(height, image_.height());
        // For example, a 10 by 10 24-bit bitmap resized to 20 by 5 copies 5 rows of 30 bytes; the
        // rest of each row stays white.
        const int bytes = w * (format_ == pf32bit ? 4 : 3);
        for (int y = 0; y < h; ++y) std::memcpy(next.scanLine(y), image_.constScanLine(y), static_cast<size_t>(bytes));
    }
    image_ = std::move(next);
    canvas_.setTarget(&image_);
}

// The image is converted only when its stored layout changes. Requesting pf8bit on a 24-bit bitmap
// leaves the pixels alone, but PixelFormat() then reports pf8bit.
void TBitmap::setPixelFormat(TPixelFormat format) {
    TPixelFormat kept = format == pf32bit ? pf32bit : pf24bit;
    if (kept == format_) {
        format_ = format == pf32bit ? pf32bit : format;
        return;
    }
    format_ = kept;
    image_ = image_.convertToFormat(qtFormat(kept));
    canvas_.setTarget(&image_);
}

// y is checked against the image, so a bitmap with a zero side has no rows at all.
std::uint8_t* TBitmap::ScanLine(int y) {
    if (y < 0 || y >= image_.height()) return nullptr;
    return image_.scanLine(y);
}

const std::uint8_t* TBitmap::ScanLine(int y) const {
    if (y < 0 || y >= image_.height()) return nullptr;
    return image_.constScanLine(y);
}

// tmAuto takes the bottom-left pixel, height minus 1. A fixed colour is returned even while
// Transparent is false.
TColor TBitmap::TransparentColor() const {
    if (TransparentMode == tmFixed) return FixedTransparentColor;
    if (image_.isNull()) return clDefault;
    return fromQRgb(image_.pixel(0, image_.height() - 1));
}

std::optional<TColor> TBitmap::transparentColor() const {
    if (!Transparent) return std::nullopt;
    return TransparentColor();
}

// The size comes from the converted image, so the image and width_/height_ agree afterwards.
void TBitmap::Assign(const QImage& image) {
    image_ = image.convertToFormat(qtFormat(format_));
    width_ = image_.width();
    height_ = image_.height();
    canvas_.setTarget(&image_);
}

void TBitmap::Assign(const TGraphic& other) { Assign(other.image()); }

bool TBitmap::LoadFromFile(const std::string& path) {
    // Read through the opener of user-named files: a pipe under the name is
    // refused, never waited on.
    std::string bytes;
    QImage loaded;
    // QImage::loadFromData takes an int length, so files over INT_MAX bytes are refused before
    // decoding. Any failure leaves the bitmap unchanged.
    if (!readWholeFile(resolveFilePath(path), bytes) ||
        bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !loaded.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
        return false;
    Assign(loaded);
    return true;
}

bool TBitmap::SaveToFile(const std::string& path) const {
    // Encoded first, then written beside and renamed over the old file: a
    // full disk keeps the old picture whole.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The whole BMP is encoded first. A failure there returns false before the existing file is
    // touched.
    if (!buffer.open(QIODevice::WriteOnly) || !image_.save(&buffer, "BMP")) return false;
    std::string reason;
    return replaceFileWith(resolveFilePath(path), std::string_view(bytes.constData(), std::size_t(bytes.size())), reason);
}

// Without a GUI application there is no screen to ask, so the answer is 32. Otherwise the screen
// depth maps as follows: 30 gives 32, 24 gives 24, 16 and 15 give 16, and 8 gives 24.
int ScreenColorDepth() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 32;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int depth = screen ? screen->depth() : 32;
    if (depth > 24) return 32;
    if (depth > 16) return 24;
    if (depth >= 15) return 16;
    return 24;  // palette screens: true colour files
}

// Qt decides the format from the file's contents, not from its extension. A failed read keeps the
// previous picture.
bool TPicture::LoadFromFile(const std::string& path) {
    QImageReader reader(toQString(resolveFilePath(path)));
    reader.setDecideFormatFromContent(true);
    QImage loaded = reader.read();
    if (loaded.isNull()) return false;
    image_ = std::move(loaded);
    return true;
}

}  // namespace platform
