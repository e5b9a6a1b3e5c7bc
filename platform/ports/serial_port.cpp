/*
 * Serial ports on Linux terminal devices behind Win32-style calls. COM names map to device paths.
 * An opened handle is the file descriptor, recorded in a table with its last block and time-outs.
 * Settings move between SerialDcb and termios. Calls check their handle against the table under
 * the one mutex gLock, which also guards the configured paths and the open count; the device calls
 * run outside it. readSerial and writeSerial turn the stored time-outs into a deadline and poll
 * the non-blocking descriptor, with waitLimitMs standing in when the time-outs give no total.
 */
#include "platform/ports/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/ports/serial_termios.h"
#include "platform/base/text1252.h"

namespace platform {
namespace {

struct SpeedRow {
    std::uint32_t baud;
    speed_t code;
};
// Only these rates have a termios code; any other baud makes termiosFromDcb fail.
constexpr SpeedRow kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// What a handle keeps beside its descriptor.
struct HandleState {
    // The block as last set or read, so fields termios cannot hold, such as the DTR mode or one
    // and a half stop bits, survive a read back.
    SerialDcb dcb;
    // Time-outs are only stored here; readSerial and writeSerial read them for each call.
    CommTimeouts timeouts;
};

std::mutex gLock;
// The tables are function-local statics, so they exist on first use.
std::map<int, HandleState>& handles() {
    static std::map<int, HandleState> table;
    return table;
}
std::map<int, std::string>& configuredPaths() {
    static std::map<int, std::string> table;
    return table;
}

// Counts successful opens and is never lowered by a close.
std::uint64_t& openCount() {
    static std::uint64_t count = 0;
    return count;
}

bool knownHandle(int handle) {
    std::lock_guard<std::mutex> lock(gLock);
    return handles().count(handle) != 0;
}

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 0 to INT_MAX milliseconds, the range poll takes.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 0x7FFFFFFF));
}

// Waits for the descriptor to become ready for `events`: > 0 ready, 0 time
// out, < 0 the device failed or hung up.
int waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        // An interrupted poll is retried with the full time-out again.
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r;
        if (p.revents & events) return 1;
        return -1;  // POLLERR, POLLHUP or POLLNVAL without the event
    }
}

// "COM" + digits (case-insensitive) after an optional "\\.\": the number, else -1.
int comPortNumber(std::string_view name) {
    // Example: "\\.\COM12" gives 12 and "COM0" gives 0. "COM" alone, "COM+3", "COM-1" and "COM1x"
    // give -1.
    if (name.substr(0, 4) == "\\\\.\\") name.remove_prefix(4);
    if (name.size() < 4 || !sameTextNoCase(name.substr(0, 3), "COM")) return -1;
    std::string_view digits = name.substr(3);
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || n < 0 || digits[0] == '+') return -1;
    return n;
}

void applyModemLine(int fd, int bit, bool on) {
    int bits = bit;
    ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

// RS-485 direction control, for drivers that have it (others refuse the call).
void applyRs485(int fd, bool on) {
    serial_rs485 rs{};
    // Drivers without RS-485 fail the query and nothing happens. When the state already matches,
    // nothing is set.
    if (::ioctl(fd, TIOCGRS485, &rs) != 0) return;
    bool wasOn = rs.flags & SER_RS485_ENABLED;
    if (wasOn == on) return;
    if (on) {
        rs.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        rs.flags &= ~static_cast<std::uint32_t>(SER_RS485_RTS_AFTER_SEND);
    } else {
        rs.flags &= ~static_cast<std::uint32_t>(SER_RS485_ENABLED);
    }
    ::ioctl(fd, TIOCSRS485, &rs);
}

// Raw mode: bytes pass unchanged both ways and reads return what is there.
void makeRaw(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    // With VMIN and VTIME at zero, a read returns at once with what is there, so all waiting is
    // left to poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

}  // namespace

bool termiosFromDcb(const SerialDcb& d, termios& t) {
    // All checks come before any change, so t is untouched when this returns false. DTR control,
    // DSR flow and DSR sensitivity are not read here.
    const SpeedRow* speed = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                         [&](const SpeedRow& r) { return r.baud == d.baudRate; });
    if (speed == std::end(kSpeeds)) return false;
    tcflag_t size = 0;
    switch (d.byteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
    }
    if (d.parity > kParitySpace || d.stopBits > kStopTwo) return false;
    makeRaw(t);
    cfsetispeed(&t, speed->code);
    cfsetospeed(&t, speed->code);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= size;
    switch (d.parity) {
    case kParityOdd: t.c_cflag |= PARENB | PARODD; break;
    case kParityEven: t.c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit constant: with PARODD it is always 1 (mark), without it always 0
    // (space).
    case kParityMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case kParitySpace: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // Linux has no one and a half stop bits: two is the nearer longer gap.
    if (d.stopBits != kStopOne) t.c_cflag |= CSTOPB;
    // CTS flow and the RTS handshake both map onto the single CRTSCTS bit.
    if ((d.flags & kDcbOutxCtsFlow) || d.rtsControl() == kLineControlHandshake) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | INPCK);
    if (d.flags & kDcbOutX) t.c_iflag |= IXON;
    if (d.flags & kDcbInX) t.c_iflag |= IXOFF;
    // Input parity checking is turned on only when there is a parity bit to check.
    if ((d.flags & kDcbParityCheck) && d.parity != kParityNone) t.c_iflag |= INPCK;
    t.c_cc[VSTART] = static_cast<cc_t>(d.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(d.xoffChar);
    return true;
}

void dcbFromTermios(const termios& t, SerialDcb& d) {
    // Only fields termios can express are overwritten. An unknown speed code leaves baudRate as it
    // was.
    speed_t code = cfgetospeed(&t);
    for (const SpeedRow& r : kSpeeds)
        if (r.code == code) d.baudRate = r.baud;
    switch (t.c_cflag & CSIZE) {
    case CS5: d.byteSize = 5; break;
    case CS6: d.byteSize = 6; break;
    case CS7: d.byteSize = 7; break;
    default: d.byteSize = 8; break;
    }
    if (!(t.c_cflag & PARENB)) d.parity = kParityNone;
    else if (t.c_cflag & CMSPAR) d.parity = (t.c_cflag & PARODD) ? kParityMark : kParitySpace;
    else d.parity = (t.c_cflag & PARODD) ? kParityOdd : kParityEven;
    // Two stop bits stand for "one and a half" as well: keep that choice.
    if (!(t.c_cflag & CSTOPB)) d.stopBits = kStopOne;
    else if (d.stopBits == kStopOne) d.stopBits = kStopTwo;
    d.setFlag(kDcbOutX, t.c_iflag & IXON);
    d.setFlag(kDcbInX, t.c_iflag & IXOFF);
    d.setFlag(kDcbParityCheck, t.c_iflag & INPCK);
    // With CRTSCTS on, CTS flow is added only if neither CTS flow nor the RTS handshake already
    // explains it. With it off, both are cleared and RTS falls back to enable.
    if (t.c_cflag & CRTSCTS) {
        if (!(d.flags & kDcbOutxCtsFlow) && d.rtsControl() != kLineControlHandshake) d.setFlag(kDcbOutxCtsFlow, true);
    } else {
        d.setFlag(kDcbOutxCtsFlow, false);
        if (d.rtsControl() == kLineControlHandshake) d.setRtsControl(kLineControlEnable);
    }
    d.xonChar = static_cast<char>(t.c_cc[VSTART]);
    d.xoffChar = static_cast<char>(t.c_cc[VSTOP]);
}

std::string serialDevicePath(std::string_view name) {
    // Example: "COM3" gives the path set for port 3, else a non-empty BB_COM3, else "/dev/ttyS2".
    // "COM0" gives an empty path, which opens nothing. Other names are used as given, e.g.
    // "/dev/ttyUSB0".
    int n = comPortNumber(name);
    if (n < 0) return std::string(name);
    if (n == 0) return {};
    {
        std::lock_guard<std::mutex> lock(gLock);
        auto it = configuredPaths().find(n);
        if (it != configuredPaths().end()) return it->second;
    }
    std::string variable = "BB_COM" + std::to_string(n);
    if (const char* env = std::getenv(variable.c_str()); env && *env) return env;
    return "/dev/ttyS" + std::to_string(n - 1);
}

void setSerialDevicePath(int portNumber, const std::string& path) {
    std::lock_guard<std::mutex> lock(gLock);
    if (path.empty()) configuredPaths().erase(portNumber);
    else configuredPaths()[portNumber] = path;
}

int openSerialDevice(std::string_view name) {
    std::string path = serialDevicePath(name);
    if (path.empty()) return -1;
    // Never O_CREAT: a mistyped name must fail, not become a file.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // A non-device, or a device already flock'ed by another open file, is refused without waiting.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    HandleState state;
    termios t{};
    // If tcgetattr fails, the handle is still registered, with the default block.
    if (::tcgetattr(fd, &t) == 0) {
        ::ioctl(fd, TIOCEXCL);
        makeRaw(t);
        ::tcsetattr(fd, TCSANOW, &t);
        dcbFromTermios(t, state.dcb);
    }
    std::lock_guard<std::mutex> lock(gLock);
    handles()[fd] = state;
    ++openCount();
    return fd;
}

std::uint64_t serialOpenCount() {
    std::lock_guard<std::mutex> lock(gLock);
    return openCount();
}

bool closeSerialDevice(int handle) {
    {
        std::lock_guard<std::mutex> lock(gLock);
        // The handle is removed from the table before it is closed, so other calls see it as
        // unknown from then on.
        if (handles().erase(handle) == 0) return false;
    }
    ::ioctl(handle, TIOCNXCL);
    return ::close(handle) == 0;
}

bool getCommState(int handle, SerialDcb& dcb) {
    termios t{};
    if (!knownHandle(handle) || ::tcgetattr(handle, &t) != 0) return false;
    std::lock_guard<std::mutex> lock(gLock);
    // termios values are merged into the kept block, so the fields it cannot hold keep their last
    // set values.
    SerialDcb& kept = handles()[handle].dcb;
    dcbFromTermios(t, kept);
    dcb = kept;
    return true;
}

bool setCommState(int handle, const SerialDcb& dcb) {
    termios t{};
    if (!knownHandle(handle) || ::tcgetattr(handle, &t) != 0) return false;
    // When the block is refused or tcsetattr fails, the kept block is not updated.
    if (!termiosFromDcb(dcb, t) || ::tcsetattr(handle, TCSANOW, &t) != 0) return false;
    // The lines: "enable" raises, "disable" lowers; the handshake and toggle
    // modes leave them to the driver.
    if (dcb.dtrControl() <= kLineControlEnable) applyModemLine(handle, TIOCM_DTR, dcb.dtrControl() == kLineControlEnable);
    if (dcb.rtsControl() <= kLineControlEnable) applyModemLine(handle, TIOCM_RTS, dcb.rtsControl() == kLineControlEnable);
    // RS-485 direction control is turned on only for the toggle mode and off for every other mode,
    // where the driver supports it.
    applyRs485(handle, dcb.rtsControl() == kRtsControlToggle);
    std::lock_guard<std::mutex> lock(gLock);
    // The block is stored as given, including fields termios could not hold.
    handles()[handle].dcb = dcb;
    return true;
}

bool getCommTimeouts(int handle, CommTimeouts& timeouts) {
    std::lock_guard<std::mutex> lock(gLock);
    auto it = handles().find(handle);
    if (it == handles().end()) return false;
    timeouts = it->second.timeouts;
    return true;
}

bool setCommTimeouts(int handle, const CommTimeouts& timeouts) {
    std::lock_guard<std::mutex> lock(gLock);
    auto it = handles().find(handle);
    if (it == handles().end()) return false;
    it->second.timeouts = timeouts;
    return true;
}

bool readSerial(int handle, std::size_t count, std::string& out, int waitLimitMs) {
    CommTimeouts to;
    if (!getCommTimeouts(handle, to)) return false;
    // A count of 0 succeeds after the handle check without touching the device.
    if (count == 0) return true;
    const std::uint32_t interval = to.readIntervalTimeout;
    // 64-bit arithmetic: a multiplier of 10, count 100 and constant 50 give 1050 ms with no
    // overflow.
    const std::uint64_t total =
        std::uint64_t{to.readTotalTimeoutMultiplier} * count + std::uint64_t{to.readTotalTimeoutConstant};
    // Interval "none" without totals: what is there now.
    bool atOnce = interval == kMaxDword && to.readTotalTimeoutMultiplier == 0 && to.readTotalTimeoutConstant == 0;
    // Both at "none" with a constant: wait for the first byte only.
    bool firstByteOnly = interval == kMaxDword && to.readTotalTimeoutMultiplier == kMaxDword &&
                         to.readTotalTimeoutConstant != 0 && to.readTotalTimeoutConstant != kMaxDword;
    // first-byte-only waits for the constant. Otherwise a nonzero total is used, else waitLimitMs
    // with negatives taken as 0. Example: all-zero time-outs and waitLimitMs 500 wait up to 500 ms
    // in all.
    std::uint64_t limit = firstByteOnly ? to.readTotalTimeoutConstant
                          : total != 0 ? total
                                       : static_cast<std::uint64_t>(std::max(waitLimitMs, 0));
    if (atOnce) limit = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::min<std::uint64_t>(limit, 0x7FFFFFFF));
    const bool useInterval = interval != 0 && interval != kMaxDword;
    Clock::time_point lastByte{};
    bool anyByte = false;
    char buffer[4096];
    while (out.size() < count) {
        int wait = millisecondsLeft(deadline);
        // After the first byte, the wait also ends when the interval passes without a new byte.
        // Example: interval 20 and 5 ms since the last byte allow at most 15 ms.
        if (useInterval && anyByte) {
            auto sinceLast = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte).count();
            wait = std::min<long long>(wait, std::max<long long>(0, interval - sinceLast));
        }
        int ready = waitFor(handle, POLLIN, wait);
        if (ready < 0) return false;
        // A time-out still succeeds, with whatever arrived, possibly nothing.
        if (ready == 0) break;
        ssize_t n = ::read(handle, buffer, std::min(sizeof buffer, count - out.size()));
        if (n < 0) {
            // A read can still find nothing after POLLIN; the loop simply polls again.
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        // Bytes already appended stay in out even though the call fails.
        if (n == 0) return false;  // the far side is gone
        out.append(buffer, static_cast<std::size_t>(n));
        anyByte = true;
        lastByte = Clock::now();
        // After the first byte, one more read without waiting takes what is already queued, then
        // the call ends.
        if (firstByteOnly) {
            std::size_t more = std::min(sizeof buffer, count - out.size());
            ssize_t extra = more ? ::read(handle, buffer, more) : 0;
            if (extra > 0) out.append(buffer, static_cast<std::size_t>(extra));
            break;
        }
    }
    return true;
}

bool writeSerial(int handle, std::string_view data, std::size_t& written, int waitLimitMs) {
    written = 0;
    CommTimeouts to;
    if (!getCommTimeouts(handle, to)) return false;
    std::uint64_t total =
        std::uint64_t{to.writeTotalTimeoutMultiplier} * data.size() + std::uint64_t{to.writeTotalTimeoutConstant};
    if (total == 0) total = static_cast<std::uint64_t>(std::max(waitLimitMs, 0));
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::min<std::uint64_t>(total, 0x7FFFFFFF));
    while (written < data.size()) {
        // Writing comes first; the call waits only after a write that took nothing or reported
        // EAGAIN.
        ssize_t n = ::write(handle, data.data() + written, data.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        int ready = waitFor(handle, POLLOUT, millisecondsLeft(deadline));
        if (ready < 0) return false;
        // The call still succeeds with written short of the data's size; the caller must check
        // written.
        if (ready == 0) break;  // held (flow control, a full buffer) past the limit
    }
    return true;
}

bool purgeSerial(int handle, std::uint32_t flags) {
    if (!knownHandle(handle)) return false;
    bool ok = true;
    // Both flushes are tried even when the first fails; any failure makes the result false.
    if (flags & kPurgeRxClear) ok = ::tcflush(handle, TCIFLUSH) == 0 && ok;
    if (flags & kPurgeTxClear) ok = ::tcflush(handle, TCOFLUSH) == 0 && ok;
    return ok;  // the abort flags end overlapped calls, which this layer never has
}

bool flushSerial(int handle, int waitLimitMs) {
    if (!knownHandle(handle)) return false;
    // The output queue is sampled about every millisecond. With waitLimitMs 0 there is one check,
    // and anything still pending gives false.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(waitLimitMs, 0));
    for (;;) {
        int pending = 0;
        if (::ioctl(handle, TIOCOUTQ, &pending) != 0) return false;
        if (pending <= 0) return true;
        if (Clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 1);
    }
}

bool escapeCommFunction(int handle, int function) {
    if (!knownHandle(handle)) return false;
    int bits = 0;
    switch (function) {
    case kSetXoff: return ::tcflow(handle, TCOOFF) == 0;
    case kSetXon: return ::tcflow(handle, TCOON) == 0;
    case kSetRts: bits = TIOCM_RTS; return ::ioctl(handle, TIOCMBIS, &bits) == 0;
    case kClrRts: bits = TIOCM_RTS; return ::ioctl(handle, TIOCMBIC, &bits) == 0;
    case kSetDtr: bits = TIOCM_DTR; return ::ioctl(handle, TIOCMBIS, &bits) == 0;
    case kClrDtr: bits = TIOCM_DTR; return ::ioctl(handle, TIOCMBIC, &bits) == 0;
    // A device reset does nothing here and reports success.
    case kResetDev: return true;
    case kSetBreak: return ::ioctl(handle, TIOCSBRK) == 0;
    case kClrBreak: return ::ioctl(handle, TIOCCBRK) == 0;
    default: return false;
    }
}

bool getCommModemStatus(int handle, std::uint32_t& status) {
    status = 0;
    int bits = 0;
    if (!knownHandle(handle) || ::ioctl(handle, TIOCMGET, &bits) != 0) return false;
    if (bits & TIOCM_CTS) status |= kMsCtsOn;
    if (bits & TIOCM_DSR) status |= kMsDsrOn;
    if (bits & TIOCM_RNG) status |= kMsRingOn;
    // Carrier detect is reported as RLSD.
    if (bits & TIOCM_CAR) status |= kMsRlsdOn;
    return true;
}

int serialInputQueued(int handle) {
    int n = 0;
    // -1 for an unknown handle or a failed query; otherwise the byte count waiting in the input
    // queue.
    if (!knownHandle(handle) || ::ioctl(handle, FIONREAD, &n) != 0) return -1;
    return n;
}

}  // namespace platform
