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

// a * b / c rounded as MulDiv rounds, for an `a` up to 64 bits wide (a
// difference of two coordinates), the product made in 128 bits; a result past
// the 32-bit range stops at its edge instead of giving -1. -1 when c is 0.
inline std::int32_t MulDivClamped(std::int64_t a, std::int32_t b, std::int32_t c) {
    if (c == 0) return -1;
    const __int128 p = static_cast<__int128>(a) * b;
    const __int128 d = c < 0 ? -static_cast<__int128>(c) : c;
    __int128 q = ((p < 0 ? -p : p) + d / 2) / d;
    if ((p < 0) != (c < 0)) q = -q;
    return q < INT32_MIN ? INT32_MIN : q > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(q);
}

}  // namespace platform
