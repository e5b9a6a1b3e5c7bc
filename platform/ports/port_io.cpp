/*
 * Holds the process-wide port device in one atomic pointer, read with acquire ordering and swapped
 * with acquire-release ordering.
 */
#include "platform/ports/port_io.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<PortIo*> g_device{nullptr};
}

PortIo* portIo() noexcept { return g_device.load(std::memory_order_acquire); }

PortIo* setPortIo(PortIo* device) noexcept { return g_device.exchange(device, std::memory_order_acq_rel); }

}  // namespace platform
