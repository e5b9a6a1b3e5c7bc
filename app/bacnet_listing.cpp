#include "app/bacnet_listing.h"
#include "foundation/general_utils.h"

#include <algorithm>

#include "foundation/tool_runner.h"
#include "platform/text1252.h"

namespace app {
namespace {

bool asciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool asciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::string> ObjectListItems(std::string_view output) {
    std::vector<std::string> items;
    bool open = false;
    ForEachToolLine(output, [&](std::string_view line) {
        if (line.find(kObjectIdentifierPrefix) != std::string_view::npos) {
            std::string id = foundation::ValueAfterPrefix(kObjectIdentifierPrefix, line);
            if (!id.empty()) {
                items.push_back(std::move(id));
                open = true;
                return;
            }
        }
        if (!open) return;
        std::string name = foundation::ValueAfterPrefix(kObjectNamePrefix, line);
        if (name.empty()) return;
        items.back() += ' ';
        items.back() += name;
        open = false;
    });
    return items;
}

std::string ObjectKey(std::string_view item) {
    size_t first = item.find(' ');
    if (first == std::string_view::npos) return std::string(item);
    size_t second = item.find(' ', first + 1);
    if (second == std::string_view::npos) return std::string(item);
    return std::string(foundation::TrimControls(item.substr(0, second)));
}

bool IsPropertyName(std::string_view text) {
    // The tool names a property it has no name for "-- proprietary 512".
    constexpr std::string_view proprietary = "-- proprietary ";
    if (text.substr(0, proprietary.size()) == proprietary) {
        std::string_view number = text.substr(proprietary.size());
        return !number.empty() &&
               std::all_of(number.begin(), number.end(), [](char c) { return asciiDigit(static_cast<unsigned char>(c)); });
    }
    if (text.empty() || !asciiLetter(static_cast<unsigned char>(text[0]))) return false;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (!asciiLetter(c) && !asciiDigit(c) && c != '-' && c != '_' && c != ' ') return false;
    }
    return true;
}

std::vector<std::string> PropertyNames(std::string_view output, std::string_view key) {
    std::vector<std::string> names;
    bool inside = false;
    ForEachToolLine(output, [&](std::string_view line) {
        // Cheap test first: most lines are property lines, not identifiers.
        if (line.find(kObjectIdentifierPrefix) != std::string_view::npos) {
            std::string id = foundation::ValueAfterPrefix(kObjectIdentifierPrefix, line);
            if (!id.empty()) {
                inside = id == key;
                return;
            }
        }
        if (!inside) return;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string_view name = foundation::TrimControls(line.substr(0, colon));
        if (IsPropertyName(name)) names.emplace_back(name);
    });
    return names;
}

int FindSearchMatch(const std::vector<std::string>& items, std::string_view searchText) {
    std::string needle = platform::lowerText(foundation::TrimControls(searchText));
    if (needle.empty()) return -1;
    for (size_t i = 0; i < items.size(); ++i) {
        std::string hay = platform::lowerText(foundation::TrimControls(items[i]));
        if (hay.find(needle) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace app
