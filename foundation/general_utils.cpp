/*
 * Holds small shared utilities: start-up values, space-padded text helpers, a list tokenizer,
 * folder and user lookups, guarded message boxes and mouse-button queries. Two pieces of state
 * live here. The StartupValues store is filled lazily by Startup. The ListState is rewritten by
 * every TakeNextListItem call and read back by ListEnded and LastListItem, so those two report
 * only the most recent call. Neither is locked.
 */
#include "foundation/general_utils.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "foundation/dates.h"
#include "platform/ui/mouse_buttons.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

namespace foundation {

namespace {

StartupValues& startupStore() {
    static StartupValues values;
    return values;
}
bool gStartupRecorded = false;

struct ListState {
    bool ended = false;
    std::string lastItem;
};
ListState& listState() {
    static ListState state;
    return state;
}

// Message boxes show at most this many characters of their text.
constexpr size_t kMaxBoxText = 255;

// An empty folder becomes "/"; "a/b" becomes "a/b/", and a folder that already ends in "/" is
// returned unchanged.
std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

// This can be called again to refresh the store, since each call overwrites all four values.
void RecordStartupValues() {
    StartupValues& v = startupStore();
    v.programFolder = platform::programFolder();
    v.executableName = platform::executableName();
    v.windowsFolder = GetWindowsFolder();
    CivilDate today = DecodeDate(Now());
    today.year = WindowYear(today.year);
    v.today = today;
    gStartupRecorded = true;
}

const StartupValues& Startup() {
    if (!gStartupRecorded) RecordStartupValues();
    return startupStore();
}

const std::string& Filler80() {
    static const std::string filler(80, ' ');
    return filler;
}

const std::string& Filler255() {
    static const std::string filler(255, ' ');
    return filler;
}

std::string_view TrimControls(std::string_view text) {
    // Strips every byte at or below the space character from both ends; for example, "\t ab \r\n"
    // becomes "ab". The result views the caller's text and must not outlive it.
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
}

std::string TrimBlanks(std::string_view text) {
    size_t first = text.find_first_not_of(' ');
    // Only spaces are stripped. Empty or all-space text yields kBlankValue, whereas FoldUpper
    // yields an empty string in the same case.
    if (first == std::string_view::npos) return kBlankValue;
    size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

bool IsNotBlank(std::string_view text) { return !IsBlank(text); }

std::string FoldUpper(std::string_view text) {
    std::string upper = platform::upperText(text);
    size_t first = upper.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    size_t last = upper.find_last_not_of(' ');
    return upper.substr(first, last - first + 1);
}

std::string RepeatChar(char c, int count) { return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string(); }

std::string PadLeft(std::string_view text, int width) {
    if (width < 0) width = 0;
    const int length = static_cast<int>(text.size());
    // Text at least `width` long keeps its last `width` characters; for example, ("abcdef", 4)
    // gives "cdef". The padding comes from the 80-blank filler, so ("abc", 100) gets only 77
    // blanks, 80 characters in all.
    if (length >= width) return std::string(text.substr(text.size() - static_cast<size_t>(width)));
    int blanks = std::min(width - length, std::max(0, static_cast<int>(Filler80().size()) - length));
    return Filler80().substr(0, static_cast<size_t>(blanks)) + std::string(text);
}

std::string CopyLastChars(std::string_view text, int n) {
    if (n <= 0) return {};
    size_t count = std::min(static_cast<size_t>(n), text.size());
    return std::string(text.substr(text.size() - count));
}

std::string CopyFromTo(std::string_view text, int from, int to) {
    if (to < from) return {};
    // Positions are one-based and inclusive; for example, ("abcdef", 2, 4) gives "bcd". A start
    // past the end gives an empty result, and substr cuts the count at the end of the text.
    long start = std::max(from, 1) - 1;
    long count = static_cast<long>(to) - from + 1;
    if (start >= static_cast<long>(text.size())) return {};
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

int FindCarriageReturn(std::string_view text) {
    size_t p = text.find('\r');
    // The result is one-based, with 0 meaning no carriage return.
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

bool IsYesChar(char c) { return c == 'S' || c == 's' || c == 'Y' || c == 'y'; }

std::string RemoveAccents(std::string_view text) {
    // Each listed byte value is replaced in place by a single ASCII letter, so the length never
    // changes. Every other byte passes through as it is.
    std::string out(text);
    for (char& ch : out) {
        switch (static_cast<unsigned char>(ch)) {
            case 0xC0: case 0xC1: case 0xC3: ch = 'A'; break;
            case 0xC7: ch = 'C'; break;
            case 0xC8: case 0xC9: case 0xCA: ch = 'E'; break;
            case 0xCC: case 0xCD: ch = 'I'; break;
            case 0xCE: case 0xEC: case 0xED: ch = 'i'; break;
            case 0xD2: case 0xD3: case 0xD4: case 0xD5: ch = 'O'; break;
            case 0xD9: case 0xDA: ch = 'U'; break;
            case 0xE0: case 0xE1: case 0xE2: case 0xE3: ch = 'a'; break;
            case 0xE7: ch = 'c'; break;
            case 0xE8: case 0xE9: case 0xEA: ch = 'e'; break;
            case 0xF2: case 0xF3: case 0xF4: case 0xF5: ch = 'o'; break;
            case 0xF9: case 0xFA: case 0xFB: ch = 'u'; break;
            default: break;
        }
    }
    return out;
}

std::string RemoveAccentsAndBlanks(std::string_view text) {
    std::string out = RemoveAccents(text);
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // CR, LF and CRLF each end a line, with CRLF counted once. A trailing break adds no empty
    // line. Example: "a\r\n\nb\n" gives {"a", "", "b"}, and empty text gives no lines.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

void TakeNextListItem(std::string& list, std::string& item) {
    ListState& st = listState();
    st.lastItem.clear();
    st.ended = false;
    // The list is trimmed on every call, so blanks left after a separator are dropped before the
    // next item is taken.
    list = TrimBlanks(list);
    if (list == kBlankValue) {
        item.clear();
        st.ended = true;
        return;
    }
    const size_t quote = list.find('"');
    const size_t blank = list.find(' ');
    const size_t comma = list.find(',');
    const size_t sep = std::min(blank, comma);  // npos when neither
    // The item is the text before the cut, and the separator itself is removed. With no cut, the
    // whole rest becomes the item and the list is marked ended. Example: "a, b" yields "a" and
    // leaves " b"; the next call yields "b" and ends.
    auto takeBefore = [&](size_t cut) {
        if (cut == std::string::npos) {
            item = list;
            list.clear();
            st.ended = true;
        } else {
            item = list.substr(0, cut);
            list.erase(0, cut + 1);
        }
    };
    if (quote == std::string::npos) {
        takeBefore(sep);
    } else if (sep != std::string::npos && sep < quote) {
        takeBefore(sep);
    } else if (quote == 0) {
        list.erase(0, 1);
        size_t close = list.find('"');
        if (close == std::string::npos) {
            takeBefore(close);  // no closing quote: the rest is the item
        } else {
            item = list.substr(0, close);
            list.erase(0, close + 1);
            if (IsBlank(list)) st.ended = true;
        }
    } else {
        item = list.substr(0, quote);
        list.erase(0, quote + 1);
    }
    st.lastItem = item;
}

bool ListEnded() { return listState().ended; }

const std::string& LastListItem() { return listState().lastItem; }

std::string GetWindowsUserName() {
    // USER is read first, then LOGNAME when USER is unset or empty. With neither set the result is
    // empty, and it never exceeds 253 characters.
    const char* name = std::getenv("USER");
    if (!name || !*name) name = std::getenv("LOGNAME");
    std::string user = name ? name : "";
    if (user.size() > 253) user.resize(253);
    return user;
}

std::string GetTempFolder() {
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    // If the standard library cannot determine the temporary folder, "/tmp" is used; either way
    // the result ends in "/".
    return withSlash(ec ? std::string("/tmp") : temp.string());
}

std::string GetWindowsFolder() { return withSlash(platform::windowsFolder()); }

void ShowWarning(std::string_view text) {
    // The text is cut to the first 255 characters. If showing the box throws, it is retried once
    // with an empty title; a second failure is swallowed.
    std::string shown(text.substr(0, std::min(text.size(), kMaxBoxText)));
    try {
        platform::ui().warning("WARNING", shown);
    } catch (...) {
        try {
            platform::ui().warning("", shown);
        } catch (...) {
        }
    }
}

bool AskConfirmation(std::string_view text) {
    // Same cut and retry as ShowWarning; when both attempts throw, the answer is false.
    std::string shown(text.substr(0, std::min(text.size(), kMaxBoxText)));
    try {
        return platform::ui().confirm("CONFIRMATION", shown);
    } catch (...) {
        try {
            return platform::ui().confirm("", shown);
        } catch (...) {
            return false;
        }
    }
}

bool IsPrimaryButtonDown() { return platform::primaryMouseButtonDown(); }

bool IsSecondaryButtonDown() { return platform::secondaryMouseButtonDown(); }

}  // namespace foundation
