#pragma once
// Small text tools of the event-script translation, on 0-based positions
// (npos: none). Identifiers begin with a letter or "_" and go on with
// letters, digits, "_", ".", 0xA7 and 0xB0; a run that begins with a digit is
// a number, never an identifier (so "1E5" holds no identifier "E5"). What
// stands between double quotes is skipped.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace script {

struct TextSpan {
    std::size_t pos = 0;
    std::size_t length = 0;
    std::size_t end() const { return pos + length; }
};

// The next identifier starting at or after `from` (quote state counted from
// the line's start); false when there is none.
bool NextIdentifier(std::string_view line, std::size_t from, TextSpan& found);
// The identifiers of the line, from the left, at most `limit`.
std::vector<TextSpan> Identifiers(std::string_view line, std::size_t limit);
// The first identifier ("" when none).
std::string FirstWord(std::string_view line);
// Whether the text is one word: not empty, only identifier characters.
bool IsPlainWord(std::string_view text);
bool IsIdentifierChar(char c);
// The first occurrence of `what` at or after `from` outside double quotes.
std::size_t FindOutsideQuotes(std::string_view line, std::string_view what, std::size_t from = 0);
// The position of the character closing the bracket at `open` (same kind of
// bracket counted, quotes skipped); npos when it never closes.
std::size_t MatchingClose(std::string_view line, std::size_t open, char openChar, char closeChar);
// Splits at the commas outside quotes and parentheses; each part trimmed of
// blanks. An empty or blank text has no parts.
std::vector<std::string> SplitArguments(std::string_view text, std::size_t limit);
// Without leading and trailing blanks.
std::string TrimSpaces(std::string_view text);
// Four upper-case hexadecimal digits.
std::string Hex4(unsigned value);
bool Contains(std::string_view text, std::string_view what);

}  // namespace script
