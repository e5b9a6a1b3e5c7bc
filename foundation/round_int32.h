#pragma once
// Rounding or summing computed values to a 32-bit coordinate or size.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/tolerant_number.h"

namespace foundation {

// RoundHalfEven kept to the 32-bit range (NaN gives 0): a coordinate computed
// from a huge zoom, offset or radius stops at the range's end instead of
// wrapping round to the other sign.
inline std::int32_t RoundHalfEven32(double x) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(RoundHalfEven(x), INT32_MIN, INT32_MAX));
}

// A number read as a count or size, truncated toward zero and kept to the
// 32-bit range (NaN gives 0).
inline std::int32_t Trunc32(double x) {
    if (std::isnan(x)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(x), double(INT32_MIN), double(INT32_MAX)));
}

// A sum or difference of 32-bit coordinates, computed in 64 bits, kept to the
// 32-bit range: a point, handle or screen position beyond an object at the
// range's edge stops at that edge instead of wrapping round to the other sign.
constexpr std::int32_t Clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace foundation
