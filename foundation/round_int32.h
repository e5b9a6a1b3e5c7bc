#pragma once
// Rounding a computed value to a 32-bit coordinate or size.
#include <algorithm>
#include <cstdint>

#include "foundation/tolerant_number.h"

namespace foundation {

// RoundHalfEven kept to the 32-bit range (NaN gives 0): a coordinate computed
// from a huge zoom, offset or radius stops at the range's end instead of
// wrapping round to the other sign.
inline std::int32_t RoundHalfEven32(double x) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(RoundHalfEven(x), INT32_MIN, INT32_MAX));
}

}  // namespace foundation
