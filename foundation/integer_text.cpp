/*
 * Reads a 32-bit integer from text: optional leading blanks and sign, an optional base prefix ("$"
 * or "0x" hex, "&" octal, "%" binary), then digits valued by HexDigitValue and checked against the
 * base, with range checked after each digit.
 */
#include "foundation/integer_text.h"

namespace foundation {

bool TryStrToInt(std::string_view text, std::int32_t& value) {
    if (TryShortDecimal(text, value)) return true;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') base = 16, ++i;
    else if (i < text.size() && text[i] == '&') base = 8, ++i;
    else if (i < text.size() && text[i] == '%') base = 2, ++i;
    else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) base = 16, i += 2;
    // Empty text, or a sign or prefix with no digits after it, fails.
    if (i >= text.size()) return false;
    std::uint64_t v = 0;
    // Decimal numbers must fit the signed range; the others may fill all 32 bits.
    const std::uint64_t limit = base == 10 ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull;
    for (; i < text.size(); ++i) {
        const int d = HexDigitValue(text[i]);
        // Trailing blanks or any other character make the whole text fail.
        if (d < 0 || static_cast<unsigned>(d) >= base) return false;
        v = v * base + static_cast<unsigned>(d);
        // Checking after each digit keeps v at most 0xFFFFFFFF, so v * 16 + 15 cannot overflow 64
        // bits.
        if (v > limit) return false;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(v);
    // Negating in unsigned arithmetic: "-2147483648" gives 0x80000000, which is INT_MIN, and "-$1"
    // gives 0xFFFFFFFF, which is -1.
    if (negative) bits = 0u - bits;
    value = static_cast<std::int32_t>(bits);
    return true;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace foundation
