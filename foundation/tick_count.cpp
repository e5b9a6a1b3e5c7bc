#include "foundation/tick_count.h"

#include <chrono>

namespace foundation {

std::int32_t GetTickMilliseconds() {
    // The steady clock counts from system start on Linux, as the tick count does.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(ms) & static_cast<std::uint64_t>(kTickMask));
}

}  // namespace foundation
