#include "foundation/tick_count.h"

#include <chrono>
#include <utility>

namespace foundation {
namespace {

// Empty unless a test installed a fake clock.
TickHook gTickHook;

}  // namespace

void setTickHook(TickHook hook) { gTickHook = std::move(hook); }

std::uint32_t GetSystemTickCount() {
    if (gTickHook) return static_cast<std::uint32_t>(gTickHook());
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

std::int32_t GetTickMilliseconds() {
    if (gTickHook)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(gTickHook()) & static_cast<std::uint32_t>(kTickMask));
    // The steady clock counts from system start on Linux, as the tick count does.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(ms) & static_cast<std::uint64_t>(kTickMask));
}

}  // namespace foundation
