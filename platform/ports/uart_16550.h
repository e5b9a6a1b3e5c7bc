#pragma once
// A simulated pair of 16550 UARTs at the two standard bases (0x3F8 and
// 0x2F8) behind the port-I/O interface, for tests and for trying scripts
// without hardware. Each UART has the registers that the framework programs:
// the divisor latch (under DLAB), the interrupt enable and FIFO control
// registers, LCR, MCR, LSR (data ready, transmitter empty), MSR and the
// scratch register. Received bytes come from a queue the owner feeds; sent
// bytes are collected; every write is logged. Ports outside the two UARTs
// read all ones and ignore writes, as an empty bus does.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/port_io.h"

namespace platform {

inline constexpr std::uint16_t kUartBase1 = 0x3F8;
inline constexpr std::uint16_t kUartBase2 = 0x2F8;

// Register offsets and the bits the framework uses.
inline constexpr std::uint16_t kUartData = 0, kUartDivisorHigh = 1, kUartInterruptEnable = 1, kUartFifoControl = 2,
                               kUartInterruptId = 2, kUartLineControl = 3, kUartModemControl = 4, kUartLineStatus = 5,
                               kUartModemStatus = 6, kUartScratch = 7;
inline constexpr std::uint8_t kLcrDlab = 0x80;
inline constexpr std::uint8_t kLsrDataReady = 0x01, kLsrThrEmpty = 0x20, kLsrTransmitterEmpty = 0x40;
inline constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02;

class SimulatedUart16550 : public PortIo {
public:
    struct Uart {
        std::uint8_t divisorLow = 0, divisorHigh = 0;
        std::uint8_t interruptEnable = 0, fifoControl = 0;
        std::uint8_t lineControl = 0, modemControl = 0, modemStatus = 0, scratch = 0;
        std::deque<std::uint8_t> received;  // what the line brings in, oldest first
        std::string sent;                   // bytes written to the transmitter
        bool transmitterStuck = false;      // THRE stays low: the transmitter never frees
        std::uint16_t divisor() const { return static_cast<std::uint16_t>(divisorLow | divisorHigh << 8); }
    };
    struct Write {
        std::uint16_t port;
        std::uint8_t value;
        bool operator==(const Write&) const = default;
    };

    // The UART at a base (kUartBase1 or kUartBase2).
    Uart& uart(std::uint16_t base) { return base == kUartBase2 ? second_ : first_; }
    // Queues bytes for the UART's receiver.
    void feed(std::uint16_t base, std::string_view bytes);
    // Every OUT that reached one of the UARTs, in order.
    const std::vector<Write>& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }
    // Called at every read of a line status register (tests move a fake
    // clock with it).
    std::function<void()> onLineStatusRead;

    std::uint32_t in(std::uint16_t port, int bytes) override;
    void out(std::uint16_t port, int bytes, std::uint32_t value) override;

private:
    Uart* uartAt(std::uint16_t port, std::uint16_t& offset);
    Uart first_, second_;
    std::vector<Write> writes_;
};

}  // namespace platform
