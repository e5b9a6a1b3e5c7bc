#pragma once
// The 1-based character positions the text scanners count in (for the
// scanners' own sources only).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

namespace foundation::text_scan_positions {

constexpr char kQuote = '"';

// The text's length as a position count (capped below INT32_MAX).
inline std::int32_t lengthOf(std::string_view text) {
    return static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX - 1));
}

// 1-based character access; callers keep i within 1..length.
inline char at(std::string_view text, std::int32_t i) { return text[static_cast<std::size_t>(i - 1)]; }

}  // namespace foundation::text_scan_positions
