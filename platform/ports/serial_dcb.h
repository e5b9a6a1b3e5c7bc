#pragma once
// The device control block of a serial port as the framework's settings code
// sees it: the fields of the Win32 record (baud rate, one 32-bit word of flag
// bits, data bits, parity, stop bits, the flow-control limits and the special
// characters), and the reading of a mode text into it, the comma form
// "9600,N,8,1[,X|P]" and the keyword form "baud=9600 parity=N data=8 stop=1
// xon=on ...". serial_port.h applies a block to a port.
#include <cstdint>
#include <string_view>

namespace platform {

// Bits of SerialDcb::flags, at their places in the Win32 flag word.
inline constexpr std::uint32_t kDcbBinary = 0x0001;
inline constexpr std::uint32_t kDcbParityCheck = 0x0002;
inline constexpr std::uint32_t kDcbOutxCtsFlow = 0x0004;
inline constexpr std::uint32_t kDcbOutxDsrFlow = 0x0008;
inline constexpr std::uint32_t kDcbDtrControlMask = 0x0030;  // two bits from bit 4
inline constexpr std::uint32_t kDcbDsrSensitivity = 0x0040;
inline constexpr std::uint32_t kDcbTxContinueOnXoff = 0x0080;
inline constexpr std::uint32_t kDcbOutX = 0x0100;
inline constexpr std::uint32_t kDcbInX = 0x0200;
inline constexpr std::uint32_t kDcbErrorChar = 0x0400;
inline constexpr std::uint32_t kDcbNull = 0x0800;
inline constexpr std::uint32_t kDcbRtsControlMask = 0x3000;  // two bits from bit 12
inline constexpr std::uint32_t kDcbAbortOnError = 0x4000;

// Values of the DTR and RTS control fields.
inline constexpr std::uint32_t kLineControlDisable = 0;
inline constexpr std::uint32_t kLineControlEnable = 1;
inline constexpr std::uint32_t kLineControlHandshake = 2;
inline constexpr std::uint32_t kRtsControlToggle = 3;  // RTS raised while sending (RS-485)

// Values of SerialDcb::parity and SerialDcb::stopBits.
inline constexpr std::uint8_t kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4;
inline constexpr std::uint8_t kStopOne = 0, kStopOneAndHalf = 1, kStopTwo = 2;

struct SerialDcb {
    std::uint32_t baudRate = 9600;
    std::uint32_t flags = kDcbBinary | (kLineControlEnable << 4) | (kLineControlEnable << 12);
    std::uint16_t xonLim = 2048;
    std::uint16_t xoffLim = 512;
    std::uint8_t byteSize = 8;
    std::uint8_t parity = kParityNone;
    std::uint8_t stopBits = kStopOne;
    char xonChar = 0x11;
    char xoffChar = 0x13;
    char errorChar = 0;
    char eofChar = 0;
    char evtChar = 0;

    std::uint32_t dtrControl() const { return (flags & kDcbDtrControlMask) >> 4; }
    std::uint32_t rtsControl() const { return (flags & kDcbRtsControlMask) >> 12; }
    void setDtrControl(std::uint32_t v) { flags = (flags & ~kDcbDtrControlMask) | ((v & 3u) << 4); }
    void setRtsControl(std::uint32_t v) { flags = (flags & ~kDcbRtsControlMask) | ((v & 3u) << 12); }
    void setFlag(std::uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
};

// Fills the block from a mode text, as the Win32 BuildCommDCB does; false
// (the block left as it was) when the text is not one.
//
// A leading "COMn:" is skipped. The comma form gives the baud rate (the
// two-digit shortcuts 11, 15, 30, 60, 12, 24, 48, 96 and 19 stand for 110 ...
// 19200), the parity letter (N, O, E, M, S), the data bits (5 to 8), the stop
// bits (1, 1.5, 2) and the flow item: "X" for XON/XOFF, "P" for the hardware
// handshake (CTS and DSR watched, DTR and RTS as handshake lines), none for no
// flow control with DTR and RTS on. An item left out or empty keeps the
// block's value. The keyword form takes, separated by blanks, baud=, parity=,
// data=, stop=, to=on|off, xon=on|off, odsr=on|off, octs=on|off,
// dtr=on|off|hs, rts=on|off|hs|tg and idsr=on|off, and changes only what it
// names.
//
// The framework's own items in a settings text are left to its caller and
// skipped here: the items "Z" and "Q" and everything from ",F" on (the raw
// flag word). When such a flag item is present and the comma form names no
// flow item, the flag word the caller set stands (the flow fields are not
// reset). The binary-mode bit is always set.
bool buildCommDcb(std::string_view text, SerialDcb& dcb);

}  // namespace platform
