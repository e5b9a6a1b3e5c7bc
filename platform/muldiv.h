#pragma once
// a * b / c with a 64-bit intermediate, rounded half away from zero; -1 when
// c is 0 or the result does not fit in 32 bits (the Windows MulDiv).
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace platform {

inline std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0) return -1;
    const std::int64_t p = static_cast<std::int64_t>(a) * b;
    const std::int64_t ac = std::llabs(c);
    std::int64_t q = (std::llabs(p) + ac / 2) / ac;
    if ((p < 0) != (c < 0)) q = -q;
    if (q < INT32_MIN || q > INT32_MAX) return -1;  // as the Windows call does
    return static_cast<std::int32_t>(q);
}

}  // namespace platform
