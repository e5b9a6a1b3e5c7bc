/*
 * Draws single characters onto a 32-bit image canvas by copying a cached block of pixels when it
 * can. TextOut builds a key from the canvas's font name, height, style, font and brush colours and
 * the character. It renders a missing block once through an off-screen TCanvas, then copies it row
 * by row into the target. Any other canvas state goes straight to TCanvas::TextOut.
 */
#include "controls/text_editor_glyphs.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace controls {

size_t TextEditorGlyphs::KeyHash::operator()(const Key& k) const {
    size_t h = std::hash<std::string>()(k.font);
    // Mixes each field into the font-name hash with the usual golden-ratio constant and shifts, so
    // keys differing only in colour or character spread apart.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(size_t(k.height));
    mix(k.style);
    mix(k.fontColor);
    mix(k.brushColor);
    // The character is hashed as unsigned char, so bytes above 127 count as 128 to 255.
    mix(static_cast<unsigned char>(k.c));
    return h;
}

void TextEditorGlyphs::TextOut(platform::TCanvas& canvas, int x, int y, char c) {
    QImage* target = canvas.target();
    const std::string_view text(&c, 1);
    if (!target || target->format() != QImage::Format_RGB32 || canvas.HasClipRegion() ||
        canvas.Brush.Style != platform::bsSolid || canvas.Font.Orientation != 0 ||
        canvas.TextAlign != (platform::TA_LEFT | platform::TA_TOP)) {
        canvas.TextOut(x, y, text);
        return;
    }
    const Key key{canvas.Font.Name, canvas.Font.Height(), canvas.Font.Style, canvas.Font.Color, canvas.Brush.Color, c};
    auto it = blocks_.find(key);
    if (it == blocks_.end()) {
        // Once the cache holds more than 4096 blocks it is emptied wholesale, bounding memory
        // without tracking use.
        if (blocks_.size() > 4096) blocks_.clear();
        const platform::TSize size = canvas.TextExtent(text);
        // At least 1 by 1, so an empty extent still gives a valid image.
        QImage block(std::max(1, size.cx), std::max(1, size.cy), QImage::Format_RGB32);
        {
            platform::TCanvas painter(&block);
            painter.Font = canvas.Font;
            painter.Brush = canvas.Brush;
            painter.TextOut(0, 0, text);
        }
        it = blocks_.emplace(key, std::move(block)).first;
    }
    const QImage& block = it->second;
    // Clipped to the target: x = -3 with a 10-pixel block copies block columns 3 to 9 into target
    // columns 0 to 6.
    const int left = std::max(x, 0), right = std::min(x + block.width(), target->width());
    const int top = std::max(y, 0), bottom = std::min(y + block.height(), target->height());
    for (int row = top; row < bottom; ++row) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(block.constScanLine(row - y)) + (left - x);
        auto* to = reinterpret_cast<std::uint32_t*>(target->scanLine(row)) + left;
        if (right > left) std::memcpy(to, from, size_t(right - left) * 4);
    }
    // The pen ends right of the block, as after canvas.TextOut.
    canvas.PenPos = {x + block.width(), y};
}

}  // namespace controls
