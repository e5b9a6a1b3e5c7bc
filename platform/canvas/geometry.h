#pragma once
// Points and rectangles as the drawing code passes them: 32-bit pixel
// coordinates; a rectangle's right and bottom edges lie outside it.
#include <algorithm>
#include <cstdint>

namespace platform {

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    std::int32_t width() const { return Right - Left; }
    std::int32_t height() const { return Bottom - Top; }
    bool isEmpty() const { return Right <= Left || Bottom <= Top; }
    // Left <= Right and Top <= Bottom.
    TRect normalized() const {
        return {std::min(Left, Right), std::min(Top, Bottom), std::max(Left, Right),
                std::max(Top, Bottom)};
    }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TPoint Point(std::int32_t x, std::int32_t y) { return {x, y}; }
inline TRect Rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    return {l, t, r, b};
}

inline TPoint MakePoint(std::int32_t x, std::int32_t y) { return {x, y}; }
// The rectangle at (left, top) of the given width and height.
inline TRect MakeBoundsRect(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    return {left, top, left + width, top + height};
}

}  // namespace platform
