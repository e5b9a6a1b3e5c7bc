#pragma once
// Serial ports on termios: the stand-in for the Win32 communication calls
// that the framework's serial-port unit makes (CreateFile on "COMn",
// Get/SetCommState, Get/SetCommTimeouts, ReadFile, WriteFile, PurgeComm,
// FlushFileBuffers, EscapeCommFunction, GetCommModemStatus).
//
// Port names: "COMn" (any letter case, with or without the "\\.\" prefix)
// is the device that the environment variable BB_COMn names, or one set by
// setSerialDevicePath, else /dev/ttyS(n-1); "COM0" is no port. Any other name
// is a device path. Only character devices open; nothing is ever created.
//
// A handle is the file descriptor of the device, opened without becoming the
// controlling terminal, non-blocking, in raw mode and exclusively (TIOCEXCL
// and an flock lock, since the first does not stop root). What termios cannot
// hold (the rest of the flag word, the special characters, the time-outs) is
// kept per handle here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ports/serial_dcb.h"

namespace platform {

// The Win32 COMMTIMEOUTS record, in milliseconds.
struct CommTimeouts {
    std::uint32_t readIntervalTimeout = 0;
    std::uint32_t readTotalTimeoutMultiplier = 0;
    std::uint32_t readTotalTimeoutConstant = 0;
    std::uint32_t writeTotalTimeoutMultiplier = 0;
    std::uint32_t writeTotalTimeoutConstant = 0;
};
inline constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

// PurgeComm flags.
inline constexpr std::uint32_t kPurgeTxAbort = 0x1, kPurgeRxAbort = 0x2, kPurgeTxClear = 0x4, kPurgeRxClear = 0x8;
// EscapeCommFunction codes.
inline constexpr int kSetXoff = 1, kSetXon = 2, kSetRts = 3, kClrRts = 4, kSetDtr = 5, kClrDtr = 6, kResetDev = 7,
                     kSetBreak = 8, kClrBreak = 9;
// GetCommModemStatus bits.
inline constexpr std::uint32_t kMsCtsOn = 0x10, kMsDsrOn = 0x20, kMsRingOn = 0x40, kMsRlsdOn = 0x80;

// The device a port name stands for; "" for none (COM0).
std::string serialDevicePath(std::string_view name);
// Makes COMn stand for `path` (tests, settings); "" goes back to the
// environment and the default.
void setSerialDevicePath(int portNumber, const std::string& path);

// Opens a port or device by name; -1 when it is missing, not a character
// device, or already open (here or elsewhere).
int openSerialDevice(std::string_view name);
// How many opens have succeeded since the process began (a reopened port
// often gets its old descriptor back, so handles alone do not tell).
std::uint64_t serialOpenCount();
// Closes a handle opened above; false when it is none.
bool closeSerialDevice(int handle);

bool getCommState(int handle, SerialDcb& dcb);
// Applies the block: speed, data bits, parity, stop bits, XON/XOFF (IXON,
// IXOFF and the two characters), the hardware handshake (CRTSCTS for CTS flow
// or RTS handshake), the DTR and RTS lines for "enable" and "disable", and
// RS-485 direction control for RTS toggle where the driver has it. False
// for values termios cannot take (nothing changes then).
bool setCommState(int handle, const SerialDcb& dcb);

bool getCommTimeouts(int handle, CommTimeouts& timeouts);
bool setCommTimeouts(int handle, const CommTimeouts& timeouts);

// ReadFile: up to `count` bytes appended to `out`, within the handle's
// time-outs as Win32 reads them (the total constant plus multiplier × count;
// the interval, once the first byte has come, between two bytes; an interval
// of kMaxDword with no totals returns what is there at once). Where the
// time-outs set no total, `waitLimitMs` bounds the read. False when the
// device failed or went away.
bool readSerial(int handle, std::size_t count, std::string& out, int waitLimitMs);
// WriteFile: writes what the device takes within the write total (or
// `waitLimitMs` where none is set: output held by flow control ends there);
// `written` tells how many bytes went. False when the device failed.
bool writeSerial(int handle, std::string_view data, std::size_t& written, int waitLimitMs);

bool purgeSerial(int handle, std::uint32_t flags);
// FlushFileBuffers: waits until the output is sent, at most `waitLimitMs`.
bool flushSerial(int handle, int waitLimitMs);
bool escapeCommFunction(int handle, int function);
bool getCommModemStatus(int handle, std::uint32_t& status);
// Bytes received and not yet read; -1 for a bad handle.
int serialInputQueued(int handle);

}  // namespace platform
