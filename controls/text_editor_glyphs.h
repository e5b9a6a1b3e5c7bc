#pragma once
// The editor draws its text one character at a time. A character drawn
// opaque in one font and pair of colours always gives the same block of
// pixels, so the editor keeps each such block once drawn and copies it for
// the next equal character instead of drawing it again.
#include <QImage>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/canvas/canvas.h"

namespace controls {

class TextEditorGlyphs {
public:
    // Draws `c` at (x, y) as canvas.TextOut would, from the kept block when
    // the canvas's state allows it (an opaque brush, level text, no clip,
    // a 32-bit image); otherwise through TextOut.
    void TextOut(platform::TCanvas& canvas, int x, int y, char c);
    void clear() { blocks_.clear(); }

private:
    struct Key {
        std::string font;
        std::int32_t height;
        unsigned style;
        platform::TColor fontColor, brushColor;
        char c;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    std::unordered_map<Key, QImage, KeyHash> blocks_;
};

}  // namespace controls
