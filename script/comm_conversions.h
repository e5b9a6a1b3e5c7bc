#pragma once
// The conversions of the communication family: numbers to byte texts and
// back in the byte orders device protocols use ("NUMBERTOSTR", "WORDTOSTR",
// "SINGLETOSTR", "FLOATTOSTR" and their readers), byte texts shown in
// hexadecimal or binary, the CRC-16 of Modbus and base64. Texts of bytes are
// 8-bit strings: every byte 0-255 passes unchanged. No state.
#include <cstdint>
#include <string>
#include <string_view>

#include "script/builtin_call.h"

namespace script {

// True when the name is one of the conversions (answered, or declared for a query).
bool CallCommConversion(BuiltinCall& call);

// CRC-16/MODBUS of the bytes (register from 0xFFFF, reflected polynomial
// 0xA001, no final XOR), the register's two bytes exchanged: WORDTOSTR of
// the result gives the bytes in the order Modbus sends them.
std::uint16_t ModbusCrc16Swapped(std::string_view bytes);
// Base64 with the standard alphabet and "=" padding.
std::string EncodeBase64(std::string_view bytes);
// Each byte as two upper-case hexadecimal digits, separated by blanks.
std::string HexBytesText(std::string_view bytes);
// Each byte as eight binary digits, most significant first, separated by blanks.
std::string BitsText(std::string_view bytes);
// The bytes from..to (1-based, inclusive; to cut to the length, from raised
// to 1) least significant first: at most four as a signed 32-bit integer
// (zero-padded), more as an unsigned sum.
double BytesToNumber(std::string_view bytes, std::int32_t from, std::int32_t to);
// The `count` low-order bytes of the integer, least significant first; bytes
// past the fourth repeat its sign (a wider two's-complement integer), at most 8.
std::string NumberToBytes(std::int32_t value, std::int32_t count);

}  // namespace script
