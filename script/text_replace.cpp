/*
 * Copies the text piece by piece, putting the replacement where each match of `old` stood.
 */
#include "script/text_replace.h"

namespace script {

std::string ReplaceEveryOccurrence(std::string_view text, std::string_view old, std::string_view replacement) {
    if (old.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t hit = text.find(old, p);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(p, hit - p));
        out.append(replacement);
        // Resuming after the whole match prevents overlaps: "aaa" with "aa" to "b" gives "ba".
        p = hit + old.size();
    }
    if (p < text.size()) out.append(text.substr(p));
    return out;
}

}  // namespace script
