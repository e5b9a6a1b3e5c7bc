// The opt-in port device that reaches the machine's real I/O ports.
#include <sys/io.h>

#include <cstdlib>
#include <cstring>

#include "platform/ports/port_io.h"

namespace platform {
namespace {

// The width comes from bytes: 4 and 2 use the long and word forms, and any other value uses the
// byte form. out cuts value to that width.
class HardwarePortIo : public PortIo {
public:
    std::uint32_t in(std::uint16_t port, int bytes) override {
        if (bytes == 4) return ::inl(port);
        if (bytes == 2) return ::inw(port);
        return ::inb(port);
    }
    void out(std::uint16_t port, int bytes, std::uint32_t value) override {
        if (bytes == 4) ::outl(value, port);
        else if (bytes == 2) ::outw(static_cast<std::uint16_t>(value), port);
        else ::outb(static_cast<std::uint8_t>(value), port);
    }
};

}  // namespace

// I/O privilege level 3 opens every port. The device is a function-local static, so it lives until
// exit.
bool useHardwarePortsWhenAsked() {
    const char* asked = std::getenv("BB_DIRECT_PORTS");
    if (!asked || std::strcmp(asked, "1") != 0) return false;
    if (::iopl(3) != 0) return false;
    static HardwarePortIo device;
    setPortIo(&device);
    return true;
}

}  // namespace platform
