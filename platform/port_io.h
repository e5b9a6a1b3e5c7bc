#pragma once
// Port input and output (the processor's IN and OUT instructions). Generated
// code that talks to a UART reaches the device through this interface: the
// x86 machine routes every IN/OUT to the installed PortIo. Tests install a
// simulated device; real hardware access lives in its own implementation.
#include <cstdint>

namespace platform {

class PortIo {
public:
    virtual ~PortIo() = default;
    // Reads `bytes` (1, 2 or 4) from a port; only the low `bytes` bytes count.
    virtual std::uint32_t in(std::uint16_t port, int bytes) = 0;
    // Writes the low `bytes` (1, 2 or 4) bytes of value to a port.
    virtual void out(std::uint16_t port, int bytes, std::uint32_t value) = 0;
};

// The process-wide port device; nullptr (the start-up state) means no ports:
// reads give all ones (an absent bus) and writes are dropped.
PortIo* portIo() noexcept;
// Installs a device (nullptr removes it) and returns the previous one. The
// caller keeps ownership.
PortIo* setPortIo(PortIo* device) noexcept;

// Installs a device for one scope and restores the previous one afterwards.
class ScopedPortIo {
public:
    explicit ScopedPortIo(PortIo* device) noexcept : previous_(setPortIo(device)) {}
    ~ScopedPortIo() { setPortIo(previous_); }
    ScopedPortIo(const ScopedPortIo&) = delete;
    ScopedPortIo& operator=(const ScopedPortIo&) = delete;

private:
    PortIo* previous_;
};

}  // namespace platform
