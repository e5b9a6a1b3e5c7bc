#include "script/uart_port.h"

#include "foundation/integer_text.h"
#include "foundation/tick_count.h"
#include "platform/ports/port_io.h"
#include "platform/base/text1252.h"
#include "platform/ports/uart_16550.h"

namespace script {
namespace {

struct UnitState {
    std::unique_ptr<TPort> port;
    std::int32_t timeout = 0;
};
UnitState& state() {
    static UnitState s;
    return s;
}

bool deviceInstalled() { return platform::portIo() != nullptr; }

// Busy-polls LSR until one of `bits` is set or the unit time-out has passed
// since the wait began (a time-out of 0 has passed at once).
bool waitForStatus(TPort& port, std::uint16_t base, std::uint8_t bits) {
    const std::int32_t start = foundation::GetTickMilliseconds();
    const std::int32_t timeout = state().timeout;
    for (;;) {
        if (foundation::ElapsedTicks(start) >= timeout) return false;
        if (port.PortIn(static_cast<std::uint16_t>(base + platform::kUartLineStatus)) & bits) return true;
    }
}

// The transmitter wait of the line set-up: at most `limit` polls, ready only
// when seen before the limit-th.
bool transmitterReadyWithin(TPort& port, std::uint16_t base, std::int32_t limit) {
    for (std::int32_t poll = 1; poll <= limit; ++poll) {
        if (port.PortIn(static_cast<std::uint16_t>(base + platform::kUartLineStatus)) & platform::kLsrThrEmpty)
            return poll < limit;
    }
    return false;
}

// The line control value of the settings' parity, data and stop items, in
// the UART's bit order: parity (odd 0x08, even 0x18), stop bits (bit 2),
// data bits (bits 0-1 = data bits - 5).
std::uint8_t lineControlValue(char parity, char dataBits, const std::string& stop) {
    std::uint8_t lcr = 0;
    if (parity == 'O') lcr |= 0x08;
    else if (parity == 'E') lcr |= 0x18;
    if (stop == "2") {
        lcr |= 0x04;
    } else if (stop == "1.5") {
        lcr |= 0x04;
        lcr &= static_cast<std::uint8_t>(~0x03);
    } else {
        lcr &= static_cast<std::uint8_t>(~0x04);
    }
    if (dataBits == '6') lcr |= 1;
    else if (dataBits == '7') lcr |= 2;
    else if (dataBits == '8') lcr |= 3;
    return lcr;
}

void setModemControlBit(TPort& port, std::int32_t portNumber, std::uint8_t bit, bool on) {
    auto mcr = static_cast<std::uint16_t>(UartBase(portNumber) + platform::kUartModemControl);
    std::uint8_t value = port.PortIn(mcr);
    port.PortOut(mcr, on ? static_cast<std::uint8_t>(value | bit) : static_cast<std::uint8_t>(value & ~bit));
}

}  // namespace

std::uint16_t UartBase(std::int32_t portNumber) { return portNumber == 2 ? platform::kUartBase2 : platform::kUartBase1; }

void TPort::PortOut(std::uint16_t address, std::uint8_t value) {
    if (platform::PortIo* device = platform::portIo()) device->out(address, 1, value);
}

std::uint8_t TPort::PortIn(std::uint16_t address) {
    platform::PortIo* device = platform::portIo();
    return device ? static_cast<std::uint8_t>(device->in(address, 1)) : 0xFF;
}

void TPort::SetLine(std::int32_t portNumber, const std::string& settings, std::int32_t pollLimit,
                    std::int32_t& error) {
    error = 0;
    std::string text = platform::upperText(settings);
    // The first three commas split the text; what is left out is as in "9600,N,8,1".
    std::size_t c1 = text.find(',');
    std::size_t c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
    std::size_t c3 = c2 == std::string::npos ? c2 : text.find(',', c2 + 1);
    std::int32_t baud = foundation::StrToIntDef(text.substr(0, c1), 0);
    char parity = c1 == std::string::npos ? 'N' : c1 + 1 < text.size() ? text[c1 + 1] : ' ';
    char dataBits = c2 == std::string::npos ? '8' : c2 + 1 < text.size() ? text[c2 + 1] : ' ';
    // The stop item ends where the serial-only items (",Q", ",F...", "[") begin.
    std::string stop = c3 == std::string::npos ? "1" : text.substr(c3 + 1);
    stop = stop.substr(0, stop.find_first_of(",["));
    std::uint8_t lcr = lineControlValue(parity, dataBits, stop);
    if (baud == 0) return;
    if (!deviceInstalled()) {
        error = 4;
        return;
    }
    std::int32_t divisor = 115200 / baud;
    const std::uint16_t base = UartBase(portNumber);
    const std::pair<std::uint16_t, std::uint8_t> writes[] = {
        {platform::kUartLineControl, static_cast<std::uint8_t>(lcr | platform::kLcrDlab)},
        {platform::kUartData, static_cast<std::uint8_t>(divisor & 0xFF)},
        {platform::kUartDivisorHigh, static_cast<std::uint8_t>((divisor >> 8) & 0xFF)},
        {platform::kUartLineControl, lcr},
    };
    for (const auto& [offset, value] : writes) {
        if (!transmitterReadyWithin(*this, base, pollLimit)) {
            error = 4;
            return;
        }
        PortOut(static_cast<std::uint16_t>(base + offset), value);
    }
    error = 0;
}

void TPort::Write(const std::string& text, std::int32_t portNumber, std::int32_t& error) {
    error = 0;
    if (text.empty()) return;
    if (!deviceInstalled()) {
        error = 3;
        return;
    }
    const std::uint16_t base = UartBase(portNumber);
    for (char c : text) {
        if (!waitForStatus(*this, base, platform::kLsrThrEmpty)) {
            error = 3;
            return;
        }
        PortOut(base, static_cast<std::uint8_t>(c));
    }
}

void TPort::Read(std::int32_t portNumber, std::int32_t count, const std::string& terminators, std::int32_t& error,
                 std::string& reply) {
    error = 0;
    reply.clear();
    // A count of 0 used to read until a time-out or a terminator, which never
    // comes from a line that always shows data: it is bounded like the rest.
    if (count <= 0 || count > kUartReadCap) count = kUartReadCap;
    if (!deviceInstalled()) {
        error = 1;
        return;
    }
    const std::uint16_t base = UartBase(portNumber);
    while (static_cast<std::int32_t>(reply.size()) < count) {
        if (!waitForStatus(*this, base, platform::kLsrDataReady)) {
            error = 1;
            return;
        }
        char byte = static_cast<char>(PortIn(base));
        reply += byte;
        if (terminators.find(byte) != std::string::npos) return;
    }
}

void TPort::SetDtr(std::int32_t portNumber, bool on) { setModemControlBit(*this, portNumber, platform::kMcrDtr, on); }

void TPort::SetRts(std::int32_t portNumber, bool on) { setModemControlBit(*this, portNumber, platform::kMcrRts, on); }

TPort* Uart() { return state().port.get(); }

std::int32_t UartTimeout() { return state().timeout; }
void SetUartTimeout(std::int32_t ms) { state().timeout = ms; }

void InitUartUnit() {
    state().port = std::make_unique<TPort>();
    state().timeout = 0;
    platform::useHardwarePortsWhenAsked();
}

void FinalizeUartUnit() { state().port.reset(); }

}  // namespace script
