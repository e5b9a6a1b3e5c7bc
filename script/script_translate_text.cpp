/*
 * Scans script lines with one quote flag that each double quote flips, so identifiers, brackets,
 * commas and searched text inside string literals never count. NextIdentifier is the core scanner.
 * Identifiers and FirstWord call it again from the end of each word found. The other helpers trim
 * text, split argument lists and format hexadecimal digits.
 */
#include "script/script_translate_text.h"

#include "foundation/text_scan.h"

namespace script {

bool IsIdentifierChar(char c) { return foundation::IsIdentChar(c); }

bool NextIdentifier(std::string_view line, std::size_t from, TextSpan& found) {
    bool quoted = false;
    std::size_t i = 0;
    // The quote state at `from`.
    for (; i < from && i < line.size(); ++i)
        if (line[i] == '"') quoted = !quoted;
    // A start inside a word or number continues it: back up to where it began.
    if (!quoted && i < line.size() && i > 0 && IsIdentifierChar(line[i]) && IsIdentifierChar(line[i - 1])) {
        std::size_t b = i;
        while (b > 0 && IsIdentifierChar(line[b - 1])) --b;
        // Skip the rest of that word: it began before `from`.
        while (i < line.size() && IsIdentifierChar(line[i])) ++i;
        (void)b;
    }
    // Because the quote state is counted from the line's start, a `from` inside a literal keeps
    // skipping until the closing quote.
    while (i < line.size()) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            ++i;
            continue;
        }
        if (quoted) {
            ++i;
            continue;
        }
        if (foundation::IsIdentStartChar(c)) {
            std::size_t b = i;
            while (i < line.size() && IsIdentifierChar(line[i])) ++i;
            found = {b, i - b};
            return true;
        }
        // A digit run is passed over whole, letters included: in "X=1E5+Y" the scan skips "1E5"
        // and returns Y at position 6.
        if (c >= '0' && c <= '9') {
            while (i < line.size() && IsIdentifierChar(line[i])) ++i;
            continue;
        }
        ++i;
    }
    return false;
}

std::vector<TextSpan> Identifiers(std::string_view line, std::size_t limit) {
    std::vector<TextSpan> out;
    TextSpan s;
    std::size_t from = 0;
    while (out.size() < limit && NextIdentifier(line, from, s)) {
        out.push_back(s);
        // Going on from the found word's end keeps any word from being reported twice; a limit of
        // 0 returns an empty list without scanning.
        from = s.end();
    }
    return out;
}

std::string FirstWord(std::string_view line) {
    TextSpan s;
    if (!NextIdentifier(line, 0, s)) return {};
    return std::string(line.substr(s.pos, s.length));
}

bool IsPlainWord(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!IsIdentifierChar(c)) return false;
    return true;
}

std::size_t FindOutsideQuotes(std::string_view line, std::string_view what, std::size_t from) {
    if (what.empty()) return std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // The match is tested before the quote flips, so a `what` beginning with a quote matches
        // at an opening quote: in `A="B"`, "=\"" is found at 1. The quote state is counted from 0
        // even when `from` is larger.
        if (i >= from && !quoted && line.compare(i, what.size(), what) == 0) return i;
        if (line[i] == '"') quoted = !quoted;
    }
    return std::string_view::npos;
}

std::size_t MatchingClose(std::string_view line, std::size_t open, char openChar, char closeChar) {
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = open; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        // Depth starts at 0 and the character at `open` raises it to 1, so `open` must hold
        // openChar; in "F(A(1),2)" with open 1 the result is 8.
        if (c == openChar) ++depth;
        else if (c == closeChar && --depth == 0) return i;
    }
    return std::string_view::npos;
}

std::string TrimSpaces(std::string_view text) {
    std::size_t b = text.find_first_not_of(' ');
    // Only spaces are trimmed, not tabs; an all-blank text gives "".
    if (b == std::string_view::npos) return {};
    std::size_t e = text.find_last_not_of(' ');
    return std::string(text.substr(b, e - b + 1));
}

std::vector<std::string> SplitArguments(std::string_view text, std::size_t limit) {
    std::vector<std::string> parts;
    if (TrimSpaces(text).empty()) return parts;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // A virtual comma at the end closes the last part even inside unbalanced brackets or an
        // unclosed quote: "A,(B" gives "A" and "(B".
        char c = i < text.size() ? text[i] : ',';
        if (c == '"') quoted = !quoted;
        if (quoted && i < text.size()) continue;
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == ',' && (depth <= 0 || i == text.size())) {
            // Once `limit` parts are kept, the rest of the text is dropped, not joined to the last
            // part.
            if (parts.size() >= limit) break;
            parts.push_back(TrimSpaces(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return parts;
}

std::string Hex4(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(4, '0');
    // Only the low 16 bits show: 0x12345 gives "2345".
    for (int i = 3; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = digits[value & 15];
    return s;
}

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

}  // namespace script
