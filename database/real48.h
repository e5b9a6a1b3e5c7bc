#pragma once
// The two Pascal real formats that table records keep: the 6-byte real
// (REAL fields) and the 80-bit x87 extended real (EXTENDED fields), converted
// to and from double byte for byte as the Pascal run time stores them.
#include <cstdint>

namespace database {

// 6-byte real: byte 0 the exponent biased by 129 (0 = zero), bytes 1..5 a
// 39-bit fraction with the hidden leading 1, little-endian, sign in the top
// bit of byte 5. Doubles are rounded to nearest; values too small become 0;
// values too large, infinities and NaN become the largest magnitude of the
// same sign (NaN 0), since the format has no special values.
void DoubleToReal48(double value, std::uint8_t out[6]);
double Real48ToDouble(const std::uint8_t in[6]);

// 80-bit extended: 64-bit mantissa with explicit integer bit, 15-bit exponent
// biased by 16383, sign in the top bit of byte 9.
void DoubleToExtended(double value, std::uint8_t out[10]);
double ExtendedToDouble(const std::uint8_t in[10]);

}  // namespace database
