#pragma once
// Bitmaps and pictures. A TBitmap is a 24-bit image whose rows hold blue,
// green and red bytes (or 32-bit blue, green, red, unused), reached through
// ScanLine as the framework's pixel loops expect; it has its own canvas.
// A TPicture loads any image file Qt can read.
#include "platform/canvas/canvas.h"

#include <QImage>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };
enum TTransparentMode { tmAuto, tmFixed };

class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int width, int height);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Size changes keep the pixels that still fit; new pixels are white.
    void setWidth(int width) { SetSize(width, Height()); }
    void setHeight(int height) { SetSize(Width(), height); }
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return format_; }
    // Only 24 and 32 bits are kept as such; other formats are held in 24 bits.
    void setPixelFormat(TPixelFormat format);

    // Row y, top row first; nullptr outside the bitmap.
    std::uint8_t* ScanLine(int y);
    const std::uint8_t* ScanLine(int y) const;

    TCanvas& Canvas() { return canvas_; }

    bool Transparent = false;
    TTransparentMode TransparentMode = tmAuto;
    // Used when TransparentMode is tmFixed; tmAuto takes the bottom-left pixel.
    TColor FixedTransparentColor = clDefault;
    TColor TransparentColor() const;
    std::optional<TColor> transparentColor() const override;

    // Copies the picture of another graphic (size and pixels).
    void Assign(const TGraphic& other);
    void Assign(const QImage& image);
    bool LoadFromFile(const std::string& path);
    bool SaveToFile(const std::string& path) const;

    const QImage& image() const override { return image_; }
    QImage& image() { return image_; }

private:
    static QImage::Format qtFormat(TPixelFormat f);
    QImage image_;  // null while either side is 0
    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = pf24bit;
    TCanvas canvas_;
};

// Bits per pixel of the screen (16, 24 or 32; 32 when no screen is known).
int ScreenColorDepth();

class TPicture : public TGraphic {
public:
    // Loads the file (Windows-style paths accepted); false when it cannot be read.
    bool LoadFromFile(const std::string& path);
    void Clear() { image_ = QImage(); }
    const QImage& image() const override { return image_; }
    // The loaded picture, or nullptr when there is none.
    const TGraphic* Graphic() const { return Empty() ? nullptr : this; }

private:
    QImage image_;
};

}  // namespace platform
