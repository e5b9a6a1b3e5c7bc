/*
 * Pure 32-bit helpers for the memory built-ins. Shifts and multiplications go through unsigned
 * values, so overflow wraps instead of being undefined.
 */
#include "script/memory_bits.h"

#include <algorithm>
#include <cstdlib>

namespace script {

std::uint8_t ByteOfLong(std::int32_t value, std::int32_t k) {
    k = std::clamp(k, 0, 3);
    // Example: for value 0x12345678, k 1 gives 0x56; k 7 is clamped to 3 and gives 0x12.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * k));
}

std::int32_t SetBitOf(std::int32_t value, std::int32_t bit, bool on) {
    if (bit < 0 || bit > 31) return value;
    std::uint32_t mask = 1u << bit;
    std::uint32_t v = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(on ? v | mask : v & ~mask);
}

std::int32_t SetBitRange(std::int32_t value, std::int32_t from, std::int32_t to, bool on) {
    for (std::int32_t b = std::max(from, 0); b <= std::min(to, 31); ++b) value = SetBitOf(value, b, on);
    return value;
}

std::int32_t IntegerPower(std::int32_t base, std::int32_t n) {
    std::uint32_t r = 1;
    // The product wraps in 32 bits; n of 0 or less leaves the result at 1.
    for (std::int32_t i = 0; i < n; ++i) r *= static_cast<std::uint32_t>(base);
    return static_cast<std::int32_t>(r);
}

std::int32_t BitTestOrField(std::int32_t np, std::int32_t value, std::int32_t from, std::int32_t to) {
    if (np == 0) return 0;
    std::int64_t b = np >= 2 ? std::llabs(std::int64_t{from}) : 0;
    if (np == 3) {
        std::int64_t e = std::llabs(std::int64_t{to});
        // The mask of bits b..e, divided down by 2 to the power b. A divisor
        // that wrapped to 0 (b of 32 and more) leaves no field.
        std::int32_t mask = SetBitRange(0, static_cast<std::int32_t>(std::min<std::int64_t>(b, 32)),
                                        static_cast<std::int32_t>(std::min<std::int64_t>(e, 32)), true);
        // Example: bits 4..7 of 0xAB give mask 0xF0 and field 0xA0, which divided by 16 is 0xA.
        std::int32_t divisor = b >= 32 ? 0 : IntegerPower(2, static_cast<std::int32_t>(b));
        std::int32_t field = value & mask;
        return divisor == 0 ? 0 : field / divisor;
    }
    // One or two arguments test a single bit, and a bit past 31 reads as 0.
    return b <= 31 && ((static_cast<std::uint32_t>(value) >> b) & 1u) ? 1 : 0;
}

double CutToWidth(std::uint32_t value, std::int32_t width) {
    if (width == 1) return value & 0xFFu;
    if (width == 2) return value & 0xFFFFu;
    // Other widths reinterpret the 32 bits as signed, so 0xFFFFFFFF gives -1.
    return static_cast<std::int32_t>(value);
}

}  // namespace script
