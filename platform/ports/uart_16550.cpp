/*
 * Simulates two 16550 UARTs at kUartBase1 and kUartBase2 for code that does port I/O. in and out
 * map a port to one UART's register by its offset from 0 to 7. The DLAB bit of the line control
 * register turns offsets 0 and 1 into the divisor latch. Received bytes are queued with feed;
 * transmitted bytes collect in `sent`, and every out call is logged in writes_. transmitterStuck
 * keeps the transmitter busy, and onLineStatusRead runs at each status read. The `bytes` width is
 * ignored: each access moves one byte.
 */
#include "platform/ports/uart_16550.h"

namespace platform {

// For example, kUartBase1 + 5 gives offset 5. An unmatched port gives null; in then returns all
// ones and out ignores the write.
SimulatedUart16550::Uart* SimulatedUart16550::uartAt(std::uint16_t port, std::uint16_t& offset) {
    for (std::uint16_t base : {kUartBase1, kUartBase2}) {
        if (port >= base && port < base + 8) {
            offset = static_cast<std::uint16_t>(port - base);
            return &uart(base);
        }
    }
    return nullptr;
}

void SimulatedUart16550::feed(std::uint16_t base, std::string_view bytes) {
    // Bytes are appended at the back, so the data register returns them in order.
    for (char c : bytes) uart(base).received.push_back(static_cast<std::uint8_t>(c));
}

std::uint32_t SimulatedUart16550::in(std::uint16_t port, int bytes) {
    std::uint16_t offset = 0;
    Uart* u = uartAt(port, offset);
    if (!u) return 0xFFFFFFFFu;
    bool dlab = u->lineControl & kLcrDlab;
    switch (offset) {
    case kUartData:
        if (dlab) return u->divisorLow;
        // An empty receive queue reads as 0 rather than failing.
        if (u->received.empty()) return 0;
        {
            std::uint8_t b = u->received.front();
            u->received.pop_front();
            return b;
        }
    case kUartInterruptEnable: return dlab ? u->divisorHigh : u->interruptEnable;
    case kUartInterruptId: return (u->fifoControl & 1) ? 0xC1 : 0x01;  // no interrupt pending
    case kUartLineControl: return u->lineControl;
    case kUartModemControl: return u->modemControl;
    case kUartLineStatus: {
        // The hook runs before the status is built, so it can feed bytes or clear
        // transmitterStuck, and this same read sees the change.
        if (onLineStatusRead) onLineStatusRead();
        std::uint8_t lsr = u->received.empty() ? 0 : kLsrDataReady;
        if (!u->transmitterStuck) lsr |= kLsrThrEmpty | kLsrTransmitterEmpty;
        return lsr;
    }
    case kUartModemStatus: return u->modemStatus;
    // Any offset not matched above reads the scratch register.
    default: return u->scratch;
    }
}

void SimulatedUart16550::out(std::uint16_t port, int bytes, std::uint32_t value) {
    std::uint16_t offset = 0;
    Uart* u = uartAt(port, offset);
    if (!u) return;
    auto v = static_cast<std::uint8_t>(value);
    // Every write is logged before it is decoded, including divisor writes and writes to read-only
    // registers.
    writes_.push_back({port, v});
    bool dlab = u->lineControl & kLcrDlab;
    switch (offset) {
    case kUartData:
        if (dlab) u->divisorLow = v;
        else u->sent += static_cast<char>(v);
        break;
    case kUartInterruptEnable:
        if (dlab) u->divisorHigh = v;
        else u->interruptEnable = v;
        break;
    case kUartFifoControl:
        u->fifoControl = v;
        // Only bit 1 acts here. The other bits are stored, and bit 0 then changes what the
        // interrupt identification register reads.
        if (v & 0x02) u->received.clear();  // receive FIFO reset
        break;
    case kUartLineControl: u->lineControl = v; break;
    case kUartModemControl: u->modemControl = v; break;
    case kUartScratch: u->scratch = v; break;
    default: break;  // LSR and MSR are read-only
    }
}

}  // namespace platform
