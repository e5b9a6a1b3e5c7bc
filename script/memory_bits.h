#pragma once
// The bit and byte arithmetic of the memory built-ins on 32-bit words, with
// the wrap-around of 32-bit machine arithmetic.
#include <cstdint>

namespace script {

// Byte k (clamped to 0..3; 0 the lowest) of the value.
std::uint8_t ByteOfLong(std::int32_t value, std::int32_t k);
// The value with one bit set (on) or cleared. The mask is 2 to the power
// `bit` built by doubling in 32 bits, so a bit past 31 (or below 0) changes
// nothing.
std::int32_t SetBitOf(std::int32_t value, std::int32_t bit, bool on);
// The value with the bits from..to inclusive set or cleared (none when to < from).
std::int32_t SetBitRange(std::int32_t value, std::int32_t from, std::int32_t to, bool on);
// base multiplied n - 1 times by itself in 32 bits; 1 for n <= 0.
std::int32_t IntegerPower(std::int32_t base, std::int32_t n);

// What the "BITS" names give (the suffix after "BITS" and the call's integer
// arguments; `width` as the width rule gave it).
std::int32_t BitTestOrField(std::int32_t np, std::int32_t value, std::int32_t from, std::int32_t to);
// The result cut to the width: 1 the low 8 bits, 2 the low 16 bits (both
// unsigned), any other width all 32 bits as a signed value.
double CutToWidth(std::uint32_t value, std::int32_t width);

}  // namespace script
