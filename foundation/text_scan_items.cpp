// The n-th-item operations, the two tokenisers, expression normalisation and
// the number tests of the text scanners.
#include <algorithm>
#include <charconv>

#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "foundation/text_scan_positions.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"

namespace foundation {

namespace {

using namespace text_scan_positions;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// First character and further characters of a NextToken identifier.
bool isTokenStart(char c) { return IsIdentStartChar(c) || c == '$' || c == '\xA7' || c == '\xB0'; }
// "$", "§" and "°" may appear anywhere in a NextToken identifier, so "A$B" is one token.
bool isTokenChar(char c) { return isTokenStart(c) || isDigit(c) || c == '.'; }

}  // namespace

// ---- n-th items -------------------------------------------------------------------

std::string NthWordFrom(std::int32_t start, std::int32_t n, std::string_view text) {
    if (n < 1) return {};
    std::int32_t p = start;
    std::int32_t wordStart = 0;
    std::int32_t wordEnd = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        // Quote state is counted from the text's start, so a word inside quotes is never counted,
        // even when p lies past the opening quote.
        wordStart = IdentStartPos(p, text);
        if (wordStart == 0) return {};
        const std::int32_t e = NonWordCharPos(wordStart, text);
        // A result of 0 means no end was found, and the word runs to the text's end. For "a+bc"
        // and n = 2 the rounds give 1..1 and then 3..4, so the result is "bc" with
        // LastScanPosition 3.
        wordEnd = e > 0 ? e - 1 : lengthOf(text);
        p = wordEnd + 1;
    }
    // This is set only after all n words were found; a miss leaves the previous value.
    LastScanPosition = wordStart;
    return CopyRange(text, wordStart, wordEnd);
}

std::string NthWord(std::int32_t n, std::string_view text) { return NthWordFrom(1, n, text); }

std::string NthWordUpper(std::int32_t n, std::string_view text) {
    if (n < 1) return {};
    std::int32_t p = 1;
    std::int32_t b = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t before = b;
        b = NonBlankPosFrom(p, text);
        if (b == 0) return {};
        // Without a further blank this is the text's length, so the last
        // character also counts as the following word.
        p = BlankPosFrom(b, text);
        // For "ab cd", word 1 is 1..3 including its blank and word 2 is 4..5. Word 3 is "d" alone,
        // and from n = 4 on the loop stops here with the same "d".
        if (b == before) break;  // every further word is this one again
    }
    LastScanPosition = b;
    return FoldUpper(CopyRange(text, b, p));
}

std::string NthListItem(std::int32_t n, std::string_view text) {
    if (n < 1) return {};
    const std::int32_t length = lengthOf(text);
    std::int32_t a = 1;
    std::int32_t c = 0;
    std::int32_t b = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        c = NonBlankPosFrom(a, text);
        if (c == 0) return {};
        // The separators are tried in this order: a blank anywhere after c
        // wins over an earlier ",". Without any separator b is the text's
        // length, so a last item without a closing brace loses its last
        // character (callers pass "{...}" texts).
        const std::int32_t before = b;
        b = CharSetPosOutsideQuotes(c, text, " {,}");
        // Clamping keeps the next round inside the text. For "{1,2,3}" the rounds find b = 1, 3, 5
        // and 7. A fifth round finds c = b = 7 again and gives "".
        a = std::min(b + 1, length);
        if (b == before) break;  // stuck at the text's end: every further item is this one
    }
    LastScanPosition = c;
    return CopyRange(text, c, b - 1);
}

std::string NthQuotedText(std::int32_t n, std::string_view text) {
    bool inside = false;
    std::int32_t pair = 0;
    std::string collected;
    for (std::int32_t i = 1; i <= lengthOf(text); ++i) {
        const char c = at(text, i);
        if (c == kQuote) {
            if (!inside) {
                inside = true;
                // Every opening quote counts a pair and moves LastScanPosition, including pairs
                // before n. Pairs never nest, and two adjacent quotes form an empty pair.
                ++pair;
                LastScanPosition = i + 1;
                collected.clear();
            } else {
                inside = false;
                // Only the closing of pair n returns. For a"x"b"yz" and n = 2 the result is "yz"
                // with LastScanPosition 7.
                if (pair == n) return collected;
            }
        } else if (inside && pair == n) {
            collected += c;
        }
    }
    // This is reached when pair n never opens or never closes, or when n < 1.
    LastScanPosition = -1;
    return {};
}

std::string NthNumber(std::int32_t n, std::string_view text) {
    enum class State { None, Number, Identifier };
    LastScanPosition = 0;
    State state = State::None;
    std::int32_t count = 0;
    std::string number;
    bool inside = false;
    for (std::int32_t i = 1; i <= lengthOf(text); ++i) {
        const char c = at(text, i);
        if (inside) {
            if (c == kQuote) inside = false;
            continue;
        }
        if (state == State::Number) {
            if (IsNumberChar(c)) {
                number += c;
                continue;
            }
            if (IsIdentStartChar(c)) continue;  // "1e5" reads as 15: lower-case e is skipped
            // A number is counted only when a character arrives that neither extends it nor is
            // skipped.
            if (++count == n) return number;
            state = State::None;
        } else if (state == State::Identifier) {
            // Digits inside an identifier, as in "x1", never start a number.
            if (IsIdentStartChar(c) || isDigit(c)) continue;
            state = State::None;
        }
        if (c == kQuote) {
            inside = true;
        } else if (isDigit(c)) {
            state = State::Number;
            number.assign(1, c);
            // Each number start overwrites this, so a miss after some numbers leaves it on the
            // last one seen.
            LastScanPosition = i;
            // A minus is taken only right after "=". So "a=-12" gives "-12" with LastScanPosition
            // 3, while "a-12" gives "12".
            if (i >= 3 && at(text, i - 2) == '=' && at(text, i - 1) == '-') {
                number.insert(number.begin(), '-');
                LastScanPosition = i - 1;
            }
        } else if (IsIdentStartChar(c)) {
            state = State::Identifier;
        }
    }
    // A number running to the text's end is counted here.
    if (state == State::Number && ++count == n) return number;
    return {};
}

// For x = "a b" + 12ab $c, successive calls give "x", then "$c", then "". The string and the
// number with its glued letters are skipped.
std::string NextToken(std::string_view text, std::int32_t& position) {
    const std::int32_t n = lengthOf(text);
    std::int32_t i = std::max(position, 1);
    while (i <= n) {
        const char c = at(text, i);
        if (isTokenStart(c)) {
            const std::int32_t start = i;
            ++i;
            while (i <= n && isTokenChar(at(text, i))) ++i;
            position = i;
            LastScanPosition = start;
            return CopyRange(text, start, i - 1);
        }
        if (c == kQuote) {
            std::int32_t j = i + 1;
            while (j <= n && at(text, j) != kQuote && at(text, j) != '\r') ++j;
            if (j > n || at(text, j) == '\r') {
                // An unterminated string ends the scan.
                position = j;
                LastScanPosition = -1;
                return {};
            }
            i = j + 1;
            continue;
        }
        if (isDigit(c) || c == '.') {
            // A number, and any identifier characters glued to it ("$" is
            // not one: it begins the next identifier).
            ++i;
            while (i <= n && IsIdentChar(at(text, i))) ++i;
            continue;
        }
        ++i;
    }
    // When nothing is found, position is one past the text's end, or stays where it was if it
    // already lay beyond.
    position = std::max(position, i);
    LastScanPosition = -1;
    return {};
}

std::string ScanTokenWithKind(std::string_view text, std::int32_t& position, std::int32_t lastPosition,
                              std::int32_t& kind) {
    // Both position and kind stay untouched here.
    if (lastPosition < position) return {};
    kind = kTokenNone;
    const std::int32_t last = std::min(lastPosition, lengthOf(text));
    std::int32_t p = std::max(position, 1);
    std::int32_t start = 0;
    std::int32_t end = 0;  // last character that extended the token
    auto finish = [&]() -> std::string {
        position = p;
        return start > 0 ? CopyRange(text, start, end) : std::string();
    };
    while (p <= last) {
        const char c = at(text, p);
        switch (c) {
            case '\t':
            case '\n':
            case ' ':
                if (start > 0) return finish();
                ++p;
                break;
            case '\r':
                // A token in progress ends before the "\r" and leaves position on it, so the next
                // call returns the statement end.
                if (start > 0) return finish();
                kind = kTokenEndOfStatement;
                position = p + 2;  // over the line feed that follows
                return "\r";
            case '!':
            case '#':
            case '$':
            case '.':
                // These characters only extend a token already begun. So "a.b" and "3.14" are
                // single tokens, while a leading "." is passed over.
                if (start > 0) end = p;
                ++p;
                break;
            case '"':
            case '\'': {
                if (start > 0) return finish();
                kind = kTokenString;
                std::int32_t q = p + 1;
                while (q <= last && at(text, q) != '"' && at(text, q) != '\'' && at(text, q) != '\r') ++q;
                std::string token = CopyRange(text, p + 1, q - 1);
                // A string cut at "\r" or at last leaves position there, so the "\r" comes next as
                // a statement end.
                position = (q <= last && at(text, q) != '\r') ? q + 1 : q;
                return token;
            }
            case '(':
            case ')':
            case '*':
            case '+':
            case ',':
            case '-':
            case '/':
            case '=':
            case '[':
            case ']':
            case '{':
            case '}':
                if (start > 0) return finish();
                kind = kTokenOperator;
                position = p + 1;
                return std::string(1, c);
            case ':':
            case ';':
                if (start > 0) return finish();
                kind = kTokenEndOfStatement;
                position = p + 1;
                return std::string(1, c);
            case '<':
            case '>':
                if (start > 0) return finish();
                kind = kTokenOperator;
                if (p + 1 <= last && (at(text, p + 1) == '=' || at(text, p + 1) == '>')) {
                    position = p + 2;
                    return CopyRange(text, p, p + 1);
                }
                position = p + 1;
                return std::string(1, c);
            default:
                // The first character fixes the kind. Both kinds then grow with letters and
                // digits, so "12ab" is one number token.
                if (c == '&' || isDigit(c)) {
                    if (start == 0) {
                        start = p;
                        kind = kTokenNumber;
                    }
                    end = p;
                } else if (isAsciiLetter(c) || c == '_') {
                    if (start == 0) {
                        start = p;
                        kind = kTokenIdentifier;
                    }
                    end = p;
                }
                // Any other character is passed over without ending the token.
                ++p;
                break;
        }
    }
    // Skipped characters stay in a token when a later letter or digit follows: "a?b" gives "a?b",
    // but "a?" gives "a" with position after the "?". Without any token the result is "" with kind
    // kTokenNone.
    return finish();
}

// ---- Rewriting and tests -------------------------------------------------------

std::string NormalizeExpression(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inside = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == kQuote) {
            inside = !inside;
            out += c;
        } else if (inside) {
            out += c;
        } else if (c == ' ') {
            // Neighbours as the text stands while it is being rewritten: the
            // character kept before and the next original character.
            const bool keep = !out.empty() && i + 1 < text.size() && IsAlphaNumChar(out.back()) &&
                              IsAlphaNumChar(text[i + 1]);
            // For "a  b" the first blank goes, because the next character is a blank, and the
            // second stays: "A B". "x + 1" becomes "X+1".
            if (keep) out += c;
        } else {
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    return out;
}

std::string ReplaceWordOutsideQuotes(std::string_view word, std::string_view replacement, std::string_view text) {
    std::string out(text);
    if (word.empty()) return out;
    const std::string upperWord = platform::upperText(word);
    const std::string upperReplacement = platform::upperText(replacement);
    // Matching runs on this upper-cased copy at the same indices as out. Both are changed alike,
    // so their positions stay aligned.
    std::string upper = platform::upperText(text);
    const std::size_t m = upperWord.size();
    bool inside = false;
    std::size_t i = 0;
    while (i + m <= out.size()) {
        if (out[i] == kQuote) {
            inside = !inside;
            ++i;
            continue;
        }
        if (!inside && upper.compare(i, m, upperWord) == 0 && (i == 0 || !IsIdentChar(upper[i - 1])) &&
            (i + m >= upper.size() || !IsIdentChar(upper[i + m]))) {
            out.replace(i, m, upperReplacement);
            upper.replace(i, m, upperReplacement);
            // Scanning resumes after the inserted text, so a replacement containing the word is
            // not replaced again. Word "x" with replacement "y1" turns x+"x"+ax into Y1+"x"+ax.
            i += upperReplacement.size();
            continue;
        }
        ++i;
    }
    return out;
}

bool IsNumberText(std::string_view text) {
    std::string s(text);
    const std::size_t comma = s.find(',');
    // Only the first comma becomes a point, so "1,5" is tested as "1.5".
    if (comma != std::string::npos) s[comma] = '.';
    s = FoldUpper(s);
    if (s.empty()) return false;
    double value = 0.0;
    return TryParseStandardFloat(s, value);
}

bool IsIntegerText(std::string_view text) {
    // A zero must be caught here, because the conversion below cannot tell "0" from a failure and
    // only non-zero values pass it.
    if (TrimBlanks(text) == "0") return true;
    // The run time's integer conversion: leading blanks, a sign, decimal
    // digits, nothing after; a conversion error counts as 0.
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    std::string_view digits = text.substr(i);
    // std::from_chars takes no plus sign, so it is dropped when a digit follows. "+5" passes; "+"
    // and "+-5" do not.
    if (digits.size() > 1 && digits[0] == '+' && isDigit(digits[1])) digits.remove_prefix(1);
    std::int32_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Out-of-range values and trailing characters, blanks included, fail: "3000000000" and "5 "
    // give false.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
    // "-0" and "00" are false, since their value is 0.
    return value != 0;
}

}  // namespace foundation
