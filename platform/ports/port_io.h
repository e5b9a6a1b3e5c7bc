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

// The machine's own I/O ports (iopl), for real UARTs where the process may
// use them (root or CAP_SYS_RAWIO): installed as the port device only when
// the environment variable BB_DIRECT_PORTS is "1". False when it is not
// asked for or the system refuses; the device stays as it was then.
bool useHardwarePortsWhenAsked();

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
