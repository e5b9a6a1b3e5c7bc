#pragma once
// The millisecond tick count that every time-out, step limit and cache age of
// the framework is measured with: milliseconds since the system started, with
// the top bit cleared, so it is a non-negative 31-bit number that wraps to 0
// after about 24.8 days. Compare readings only through ElapsedTicks.
#include <cstdint>
#include <functional>

namespace foundation {

inline constexpr std::int32_t kTickMask = 0x7FFFFFFF;

std::int32_t GetTickMilliseconds();

// The source of the tick count: tests install a fake one so that time-outs and
// throttles are tested without sleeping. What it returns is masked as above.
using TickHook = std::function<std::int32_t()>;
void setTickHook(TickHook hook);  // empty restores the system's tick count

// The system's whole 32-bit millisecond count (0 .. 4294967295, wrapping
// after about 49.7 days), from the same source as GetTickMilliseconds (a
// tick hook's value taken as unsigned).
std::uint32_t GetSystemTickCount();

// Milliseconds from `start` to `now` (two GetTickMilliseconds readings), right
// across the wrap as long as less than 24.8 days lie between them.
inline std::int32_t ElapsedTicks(std::int32_t start, std::int32_t now) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(start)) &
                                     static_cast<std::uint32_t>(kTickMask));
}
inline std::int32_t ElapsedTicks(std::int32_t start) { return ElapsedTicks(start, GetTickMilliseconds()); }

}  // namespace foundation
