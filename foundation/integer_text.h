#pragma once
// Whole numbers read from text by the run time's rules (StrToInt and
// StrToIntDef), which the built-ins use for every integer argument: blanks
// before the number, a sign, decimal digits or the prefixes "$" and "0x"
// (hexadecimal), "&" (octal) and "%" (binary); nothing may follow, and the
// value must fit 32 bits (a hexadecimal, octal or binary text may use the
// 32nd bit: "$FFFFFFFF" is -1). Never looks at the C locale.
#include <cstdint>
#include <string_view>

namespace foundation {

// False, leaving `value` alone, when the text is no 32-bit whole number.
bool TryStrToInt(std::string_view text, std::int32_t& value);
// The number, or `fallback` when the text is none.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);
// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);

}  // namespace foundation
