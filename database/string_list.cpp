/*
 * Turns the line vector into text with a CR LF after each line, fills it back from text, and finds
 * a line by a case-folded comparison.
 */
#include "database/string_list.h"

#include "foundation/general_utils.h"
#include "platform/base/text1252.h"

namespace database {

std::string TStringList::Text() const {
    std::size_t total = 0;
    // Two extra bytes per line leave room for CR LF, so the appends below never reallocate: lines
    // "AB" and "C" reserve 2+2+1+2 = 7 bytes for "AB\r\nC\r\n".
    for (const auto& l : lines) total += l.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(std::string_view text) { lines = foundation::SplitTextLines(text); }

int TStringList::IndexOf(std::string_view text) const {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (platform::sameTextNoCase(lines[i], text)) return static_cast<int>(i);
    return -1;
}

}  // namespace database
