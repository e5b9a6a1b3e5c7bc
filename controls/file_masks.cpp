/*
 * Parses a mask list text into a sorted, duplicate-free vector of masks and tests names against
 * such a vector. When case-insensitive, ParseMaskList lower-cases the masks and MatchesMaskList
 * lower-cases only the name. Both calls therefore need the same caseSensitive flag. MatchMask
 * picks a fast path for "*", "*.*" and plain text, and leaves real wildcards to
 * platform::globMatch.
 */
#include "controls/file_masks.h"

#include <algorithm>

#include "foundation/general_utils.h"
#include "platform/files/file_search.h"
#include "platform/base/text1252.h"

namespace controls {

void ParseMaskList(std::string_view text, std::vector<std::string>& masks, bool withStars, bool caseSensitive) {
    masks.clear();
    std::string all = text.empty() ? std::string("*") : std::string(text);
    std::replace(all.begin(), all.end(), ',', ';');
    // The trailing ";" makes the last piece end in a separator, so the loop finds it like the
    // others.
    if (all.back() != ';') all += ';';
    size_t start = 0;
    for (size_t semi = all.find(';'); semi != std::string::npos; start = semi + 1, semi = all.find(';', start)) {
        std::string mask(foundation::TrimControls(std::string_view(all).substr(start, semi - start)));
        // An empty piece ("a;;b") names no files; kept, it would become "**"
        // and let every file through.
        if (mask.empty()) continue;
        if (!caseSensitive) mask = platform::lowerText(mask);
        if (withStars) {
            const bool wildcard = mask.find_first_of("*?") != std::string::npos;
            const bool dot = mask.find('.') != std::string::npos;
            // With withStars: "ab?" becomes "ab?*", "ab*" stays as it is, "ab" becomes "*ab*", and
            // "a.txt" or "a*.txt" stay as they are.
            if (wildcard && !dot) {
                if (mask.back() != '*') mask += '*';
            } else if (!wildcard && !dot) {
                mask = "*" + mask + "*";
            }
        }
        masks.push_back(std::move(mask));
    }
    if (masks.empty()) masks.push_back("*");  // only separators: as an empty text
    // Sorting first puts equal masks side by side, so unique drops every duplicate and not only
    // neighbours.
    std::sort(masks.begin(), masks.end());
    masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
}

bool MatchesMaskList(std::string_view name, const std::vector<std::string>& masks, bool strict, bool caseSensitive) {
    if (name.empty()) return true;
    const std::string n = caseSensitive ? std::string(name) : platform::lowerText(name);
    return std::any_of(masks.begin(), masks.end(), [&](const std::string& m) { return MatchMask(n, m, strict); });
}

bool MatchMask(std::string_view name, std::string_view mask, bool strict) {
    if (mask == "*") return true;
    if (mask == "*.*") return name.find('.') != std::string_view::npos;
    if (mask.find_first_of("*?") == std::string_view::npos)
        return strict ? name == mask : name.find(mask) != std::string_view::npos;
    return platform::globMatch(mask, name);
}

}  // namespace controls
