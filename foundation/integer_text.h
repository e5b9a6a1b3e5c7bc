#pragma once
// Whole numbers read from text by the run time's rules (StrToInt and
// StrToIntDef), which the built-ins use for every integer argument: blanks
// before the number, a sign, decimal digits or the prefixes "$" and "0x"
// (hexadecimal), "&" (octal) and "%" (binary); nothing may follow, and the
// value must fit 32 bits (a hexadecimal, octal or binary text may use the
// 32nd bit: "$FFFFFFFF" is -1). Never looks at the C locale.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace foundation {

// False, leaving `value` alone, when the text is no 32-bit whole number.
bool TryStrToInt(std::string_view text, std::int32_t& value);
// Up to nine plain decimal digits (most arguments: cells' rows and columns,
// counts) cannot overflow and take none of the blank, sign or base steps:
// read here, inline. False for any other text.
inline bool TryShortDecimal(std::string_view text, std::int32_t& value) {
    if (text.empty() || text.size() > 9) return false;
    // Digits are checked all at once at the end: one branch per character.
    std::uint32_t v = 0;
    bool digits = true;
    for (const char c : text) {
        const unsigned d = static_cast<unsigned char>(c) - unsigned{'0'};
        digits &= d <= 9;
        v = v * 10 + d;
    }
    if (!digits) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}
// The number, or `fallback` when the text is none.
inline std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
    std::int32_t v;
    if (TryShortDecimal(text, v)) return v;
    return TryStrToInt(text, v) ? v : fallback;
}
// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);

}  // namespace foundation
