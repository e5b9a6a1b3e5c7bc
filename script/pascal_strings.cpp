/*
 * Implements Copy, Delete and Insert on 1-based positions, each returning a new string; counts
 * that run past the end are cut by substr and erase. For example, PascalCopy("abcdef", 0, 3)
 * treats the start as 1 and gives "abc", and PascalInsert("x", "ab", 9) clamps the position to 3
 * and gives "abx".
 */
#include "script/pascal_strings.h"

#include <algorithm>

namespace script {

std::string PascalCopy(std::string_view text, std::int32_t start, std::int32_t count) {
    if (start < 1) start = 1;
    if (count < 1 || static_cast<std::size_t>(start) > text.size()) return {};
    return std::string(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}

std::string PascalDelete(std::string_view text, std::int32_t start, std::int32_t count) {
    std::string out(text);
    if (start < 1 || static_cast<std::size_t>(start) > out.size() || count < 1) return out;
    out.erase(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
    return out;
}

std::string PascalInsert(std::string_view piece, std::string_view text, std::int32_t position) {
    std::string out(text);
    std::int64_t at = std::clamp<std::int64_t>(position, 1, static_cast<std::int64_t>(out.size()) + 1);
    out.insert(static_cast<std::size_t>(at - 1), piece);
    return out;
}

}  // namespace script
