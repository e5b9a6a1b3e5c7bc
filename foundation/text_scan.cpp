// Character classes and the position searches of the text scanners.
#include "foundation/text_scan.h"
#include "foundation/text_scan_positions.h"

#include <algorithm>

namespace foundation {

std::int32_t LastScanPosition = 0;

namespace {

using namespace text_scan_positions;

// i is 1-based, and callers keep it within 1..n-m+1. Near the end substr returns fewer characters,
// and the comparison then fails.
bool matchesAt(std::string_view text, std::int32_t i, std::string_view sub) {
    return text.substr(static_cast<std::size_t>(i - 1), sub.size()) == sub;
}

// Whether an odd number of double quotes stands before position `pos`,
// counted from the text's start.
bool insideQuotesBefore(std::string_view text, std::int32_t pos) {
    // Counts from position 1 on every call, so a start inside a quoted section is recognised; the
    // cost grows with pos.
    bool inside = false;
    for (std::int32_t i = 1; i < pos && i <= lengthOf(text); ++i)
        if (at(text, i) == kQuote) inside = !inside;
    return inside;
}

// The first position from `start` to `last` whose character, outside double
// quotes, `wanted` takes; `inside` is the quote state at `start`. The quotes
// themselves are never offered, and `wanted` sees the other characters outside
// quotes in order (so it may keep a depth of its own). 0 when none is taken.
template <class Wanted>
std::int32_t firstOutsideQuotes(std::string_view text, std::int32_t start, std::int32_t last, bool inside,
                                Wanted wanted) {
    for (std::int32_t i = start; i <= last; ++i) {
        const char c = at(text, i);
        // A quote toggles the state and is skipped, so `wanted` never sees it, and a search built
        // on this cannot report a sub that begins with the quote character.
        if (c == kQuote) {
            inside = !inside;
            continue;
        }
        if (!inside && wanted(i, c)) return i;
    }
    return 0;
}

// Last occurrence of sub starting at or before start, with quotes and parentheses not considered.
// begin is pulled back to n - m + 1, where sub last fits: text "abab", sub "ab", start 4 gives
// begin 3, rfind from index 2 finds index 2, and the result is 3.
std::int32_t lastStartAtOrBefore(std::int32_t start, std::string_view sub, std::string_view text) {
    const std::int32_t n = lengthOf(text);
    const std::int32_t m = lengthOf(sub);
    if (m == 0 || m > n) return 0;
    std::int32_t begin = std::min(start, n - m + 1);
    if (begin < 1) return 0;
    const std::size_t p = text.rfind(sub, static_cast<std::size_t>(begin - 1));
    return p == std::string_view::npos ? 0 : static_cast<std::int32_t>(p) + 1;
}

// Forward search at depth 0 outside quotes. The two flags say whether an
// opening or a closing parenthesis changes the depth before the candidate at
// its own position is tested (otherwise after).
std::int32_t forwardAtDepthZero(std::int32_t start, std::string_view sub, std::string_view text,
                                bool openBeforeTest, bool closeBeforeTest) {
    const std::int32_t n = lengthOf(text);
    const std::int32_t m = lengthOf(sub);
    if (start < 1) start = 1;
    if (m == 0 || start > n - m + 1) return 0;
    std::int32_t depth = 0;
    // depth belongs to this call and is captured by the lambda, which firstOutsideQuotes calls for
    // each character outside quotes in order.
    return firstOutsideQuotes(text, start, n - m + 1, insideQuotesBefore(text, start), [&](std::int32_t i, char c) {
        const std::int32_t change = c == '(' ? 1 : c == ')' ? -1 : 0;
        const bool before = c == '(' ? openBeforeTest : closeBeforeTest;
        // When an opening parenthesis counts before the test, depth is already 1 at its own
        // position, so sub "(" is never found; when it counts after, a top-level "(" is found.
        if (before) depth += change;
        if (depth == 0 && matchesAt(text, i, sub)) return true;
        if (!before) depth += change;
        return false;
    });
}

}  // namespace

// ---- Character classes ------------------------------------------------------

bool IsIdentStartChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool IsIdentChar(char c) {
    // Adds digits, the dot and the bytes 0xA7 and 0xB0 to the start characters.
    return IsIdentStartChar(c) || (c >= '0' && c <= '9') || c == '.' || c == '\xA7' || c == '\xB0';
}

bool IsAlphaNumChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Only an uppercase E and no sign, so in "1E-3" the minus is not a number character.
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'E'; }

// ---- Searches -----------------------------------------------------------------

std::int32_t PosFrom(std::int32_t start, std::string_view sub, std::string_view text) {
    // A plain substring search with no quote handling; a start below 1 or past the length gives 0.
    if (start < 1 || sub.empty() || start > lengthOf(text)) return 0;
    const std::size_t p = text.find(sub, static_cast<std::size_t>(start - 1));
    return p == std::string_view::npos ? 0 : static_cast<std::int32_t>(p) + 1;
}

std::int32_t PosNthFrom(std::int32_t start, std::int32_t n, std::string_view sub, std::string_view text) {
    if (n < 1) return 0;
    std::int32_t position = start;
    for (std::int32_t k = 0; k < n; ++k) {
        // Each round searches from one past the previous hit, so `start` itself is skipped: text
        // "a,b,c", sub ",", start 0 and n 2 find 2, then 4.
        if (position >= lengthOf(text)) return 0;
        position = PosFrom(position + 1, sub, text);
        if (position == 0) return 0;
    }
    return position;
}

std::int32_t PosOutsideQuotes(std::int32_t start, std::string_view sub, std::string_view text) {
    const std::int32_t n = lengthOf(text);
    const std::int32_t m = lengthOf(sub);
    // The last candidate is n - m + 1, where sub still fits; insideQuotesBefore gives the quote
    // state at start.
    if (start < 1 || m == 0 || n == 0 || start > n - m + 1) return 0;
    return firstOutsideQuotes(text, start, n - m + 1, insideQuotesBefore(text, start),
                              [&](std::int32_t i, char) { return matchesAt(text, i, sub); });
}

std::int32_t PosOutsideQuotesAndParens(std::int32_t start, std::string_view sub, std::string_view text) {
    if (start < 1) return 0;
    // A start below 1 returns 0 here rather than being raised to 1 in forwardAtDepthZero.
    return forwardAtDepthZero(start, sub, text, true, false);
}

std::int32_t CountCharOutsideQuotes(std::string_view text, char c) {
    std::int32_t count = 0;
    bool inside = false;
    for (char ch : text) {
        if (ch == kQuote) {
            inside = !inside;
            continue;
        }
        if (!inside && ch == c) ++count;
    }
    return count;
}

std::int32_t CharPosOutsideQuotes(char c, std::string_view text) {
    return firstOutsideQuotes(text, 1, lengthOf(text), false, [c](std::int32_t, char ch) { return ch == c; });
}

// The quote state starts as outside at `start`, whatever comes before it.
std::int32_t CharSetPosOutsideQuotes(std::int32_t start, std::string_view text, std::string_view set) {
    const std::int32_t n = lengthOf(text);
    if (start < 1) start = 1;
    if (start > n) return 0;
    // The set is tried in its own order, not by position: with set ",;" a comma anywhere wins over
    // an earlier semicolon. When nothing matches, n is returned rather than 0.
    for (char wanted : set) {
        const std::int32_t p = firstOutsideQuotes(text, start, n, false,
                                                  [wanted](std::int32_t, char ch) { return ch == wanted; });
        if (p) return p;
    }
    return n;
}

std::int32_t OperatorPosOutsideParens(std::int32_t start, std::string_view text, std::string_view set) {
    if (start < 1) start = 1;
    // rank is the operator's index in the set. A lower rank replaces the best found so far; an
    // equal rank keeps the first. For text "a+b*c" and set "*+", '+' at 2 takes rank 1, then '*'
    // at 4 takes rank 0 and ends the search with 4. An unmatched ")" leaves depth negative, so
    // nothing after it qualifies.
    std::int32_t best = 0;
    std::size_t bestRank = std::string_view::npos;
    std::int32_t depth = 0;
    firstOutsideQuotes(text, start, lengthOf(text), false, [&](std::int32_t i, char c) {
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        if (depth != 0) return false;
        const std::size_t rank = set.find(c);
        if (rank != std::string_view::npos && rank < bestRank) {
            best = i;
            bestRank = rank;
        }
        return rank == 0;  // nothing ranks before the first operator of the set
    });
    return best;
}

std::int32_t MatchingParenPos(std::int32_t start, std::string_view text) {
    if (start < 1) start = 1;
    bool opened = false;
    std::int32_t depth = 0;
    // Closing parentheses before the first opening one are ignored, and the position where depth
    // falls back to 0 is returned: "f(a(b))c" from 1 gives 7. Unbalanced text gives 0.
    return firstOutsideQuotes(text, start, lengthOf(text), false, [&](std::int32_t, char c) {
        if (c == '(') {
            ++depth;
            opened = true;
        } else if (c == ')' && opened) {
            return --depth == 0;
        }
        return false;
    });
}

std::string CopyRange(std::string_view text, std::int32_t from, std::int32_t to) {
    const std::int32_t n = lengthOf(text);
    if (n == 0) return {};
    if (to > n) to = n;
    if (from < 1) from = 1;
    // A from past the length leaves to below it and gives "".
    if (to < from) return {};
    return std::string(text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1)));
}

std::int32_t BlankPosFrom(std::int32_t start, std::string_view text) {
    const std::int32_t n = lengthOf(text);
    if (start < 1) start = 1;
    for (std::int32_t i = start; i <= n; ++i)
        if (at(text, i) == ' ') return i;
    // With no blank from start on, the last position n is returned if start lies within the text,
    // 0 otherwise.
    return start <= n ? n : 0;
}

std::int32_t NonBlankPosFrom(std::int32_t start, std::string_view text) {
    if (start < 1) start = 1;
    for (std::int32_t i = start; i <= lengthOf(text); ++i)
        if (at(text, i) != ' ') return i;
    return 0;
}

std::int32_t IdentStartPos(std::int32_t start, std::string_view text) {
    if (start < 1) start = 1;
    return firstOutsideQuotes(text, start, lengthOf(text), insideQuotesBefore(text, start),
                              [](std::int32_t, char c) { return IsIdentStartChar(c); });
}

std::int32_t NonWordCharPos(std::int32_t start, std::string_view text) {
    if (start < 1) start = 1;
    // Unlike IdentStartPos, the quote state is updated after the test.
    bool inside = insideQuotesBefore(text, start);
    for (std::int32_t i = start; i <= lengthOf(text); ++i) {
        const char c = at(text, i);
        // The state before the character decides: an opening quote is found.
        if (!inside && !IsIdentChar(c)) return i;
        if (c == kQuote) inside = !inside;
    }
    return 0;
}

// ---- Directed searches and the comment cut -----------------------------------

std::int32_t PosDirected(std::int32_t start, std::string_view sub, std::string_view text, std::int32_t direction) {
    if (sub.empty()) return 0;
    // Backward, sub must end at or before start, so it starts at most at start - m + 1: text
    // "abcab", sub "ab", start 4 gives 1, since the "ab" at 4 ends at 5.
    if (direction >= 0) return PosFrom(std::max(start, 1), sub, text);
    // Last occurrence ending at or before start.
    if (start < 1) return 0;
    return lastStartAtOrBefore(start - lengthOf(sub) + 1, sub, text);
}

std::int32_t PosOutsideQuotesDirected(std::int32_t start, std::string_view sub, std::string_view text,
                                      std::int32_t direction) {
    // Backward, sub may start at or before start rather than end there, and quotes are not
    // considered.
    if (direction < 0) return lastStartAtOrBefore(start, sub, text);
    return PosOutsideQuotes(std::max(start, 1), sub, text);
}

std::int32_t PosOutsideQuotesAndParensInclusive(std::int32_t start, std::string_view sub, std::string_view text,
                                                std::int32_t direction) {
    if (direction < 0) return lastStartAtOrBefore(start, sub, text);
    // Both parentheses change depth before the test, so neither "(" nor ")" as sub is found at top
    // level.
    return forwardAtDepthZero(start, sub, text, true, true);
}

std::int32_t PosOutsideQuotesAndParensDirected(std::int32_t start, std::string_view sub, std::string_view text,
                                               std::int32_t direction) {
    // A start past the text gives 0 in both directions. Forward, parentheses change depth after
    // the test, so a top-level "(" or ")" itself can be found.
    if (start > lengthOf(text)) return 0;
    if (direction < 0) return lastStartAtOrBefore(start, sub, text);
    return forwardAtDepthZero(start, sub, text, false, false);
}

bool NextNonBlankIs(std::int32_t start, char c, std::string_view text) {
    const std::int32_t p = NonBlankPosFrom(start, text);
    // A text of only blanks from start on gives p = 0 and false.
    return p > 0 && at(text, p) == c;
}

std::int32_t MaxOfThree(std::int32_t a, std::int32_t b, std::int32_t c) { return std::max({a, b, c}); }

std::string StripComment(std::string_view line) {
    // Cuts at the first apostrophe that lies outside quotes and keeps what comes before it, so an
    // apostrophe inside a quoted string stays in the line.
    bool inside = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == kQuote) inside = !inside;
        else if (line[i] == '\'' && !inside) return std::string(line.substr(0, i));
    }
    return std::string(line);
}

}  // namespace foundation
