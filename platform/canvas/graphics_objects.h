#pragma once
// The pen, brush and font a canvas draws with: plain values read when a
// figure is drawn.
#include "platform/canvas/color.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

// The sixteen binary raster operations, in the component library's order.
enum TPenMode {
    pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
    pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};

enum TBrushStyle {
    bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross
};

struct TPen {
    TColor Color = clBlack;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
    // 0 and 1 both draw the thinnest line.
    std::int32_t Width = 1;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font style set to and from the 4-bit mask that cells store (1 bold,
// 2 italic, 4 underline, 8 strike-out); other bits of a mask are ignored.
inline unsigned DecodeFontStyle(std::int32_t mask) { return static_cast<unsigned>(mask) & 0xFu; }
inline std::int32_t EncodeFontStyle(unsigned styles) { return static_cast<std::int32_t>(styles & 0xFu); }

// Points and pixels convert at 96 pixels per inch. A negative Height is the
// character height in pixels (what Size sets); a positive one the cell height
// (ascent plus descent).
class TFont {
public:
    std::string Name = "MS Sans Serif";
    TColor Color = clWindowText;
    unsigned Style = 0;  // TFontStyle bits
    // Angle of the text line in tenths of a degree, counter-clockwise.
    std::int32_t Orientation = 0;

    std::int32_t Size() const;
    void setSize(std::int32_t points);
    std::int32_t Height() const { return height_; }
    void setHeight(std::int32_t pixels) { height_ = pixels; }
    // The height in pixels whatever its sign (a damaged INT32_MIN reads as
    // INT32_MAX rather than overflowing).
    std::int32_t PixelHeight() const { return height_ == INT32_MIN ? INT32_MAX : (height_ < 0 ? -height_ : height_); }

private:
    std::int32_t height_ = -11;  // 8 points
};

}  // namespace platform

#include <QFont>

namespace platform {

// The Qt font for a framework font. "Arial", "MS Sans Serif", "Times New Roman"
// and "Courier New" become the metric-compatible Liberation families; sizes are
// pixel sizes (96 dpi), kerning is off as in the Windows text calls.
QFont toQFont(const TFont& font);
// The family a font name is drawn with.
std::string fontFamilyFor(std::string_view name);

}  // namespace platform
