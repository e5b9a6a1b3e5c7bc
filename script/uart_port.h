#pragma once
// Direct UART access (unit ocom): the two standard PC serial UARTs driven
// through their registers with the processor's port instructions, for the
// communication built-ins when no port is open through SerialPortApi. The
// ports are reached through platform::PortIo: the simulated 16550 in tests,
// the machine's own ports where the process may use them
// (BB_DIRECT_PORTS=1), nothing otherwise.
//
// Port number 2 selects the UART at 0x2F8, every other number the one at
// 0x3F8. Error codes: set line 4 (the transmitter never became ready within
// the poll limit), write 3 and read 1 (the unit time-out passed). Without a
// port device installed nothing answers on the bus (it would read as all
// ones, "data ready" included): the operations then end at once with those
// errors instead of reading the bus as data.
#include <cstdint>
#include <memory>
#include <string>

namespace script {

// The register base of a port number.
std::uint16_t UartBase(std::int32_t portNumber);

class TPort {
public:
    // One OUT of the byte, one IN (all ones without a port device).
    void PortOut(std::uint16_t address, std::uint8_t value);
    std::uint8_t PortIn(std::uint16_t address);
    // Settings "baud,parity,data,stop" (upper-cased; parity E or O, else
    // none; data 5 to 8; stop 1, 1.5 or 2). Programs the divisor (115200
    // div baud) and the line control register, each of the four writes
    // after LSR showed the transmitter ready within `pollLimit` polls (seen
    // before the limit-th). A baud of 0 changes nothing. Parts left out of
    // the text are those of "9600,N,8,1".
    void SetLine(std::int32_t portNumber, const std::string& settings, std::int32_t pollLimit, std::int32_t& error);
    // Sends the whole text, each byte once the transmitter is ready within
    // the unit time-out; the rest is not sent after a time-out.
    void Write(const std::string& text, std::int32_t portNumber, std::int32_t& error);
    // Receives up to `count` bytes (at most 250; 0 or less asks for 250),
    // each within the unit time-out, ending early after a byte that occurs
    // in `terminators`.
    void Read(std::int32_t portNumber, std::int32_t count, const std::string& terminators, std::int32_t& error,
              std::string& reply);
    void SetDtr(std::int32_t portNumber, bool on);
    void SetRts(std::int32_t portNumber, bool on);
};

inline constexpr std::int32_t kUartReadCap = 250;

// The one TPort between the unit's start-up and its finalisation (nullptr
// outside).
TPort* Uart();
// The unit time-out in milliseconds (0 at start-up); callers set it before
// a read or write.
std::int32_t UartTimeout();
void SetUartTimeout(std::int32_t ms);

// Start-up: the TPort, time-out 0, and the machine's own ports when asked for.
void InitUartUnit();
void FinalizeUartUnit();

}  // namespace script
