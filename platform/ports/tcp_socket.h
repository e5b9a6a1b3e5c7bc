#pragma once
// TCP client sockets over POSIX: the stand-in for the WinSock 1.1 calls of the
// framework's socket component. Every failure is given as a WinSock error
// code (errno mapped), since those are the codes the framework reports.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

inline constexpr int kWsaInterrupted = 10004;
inline constexpr int kWsaBadFile = 10009;
inline constexpr int kWsaInvalidArgument = 10022;
inline constexpr int kWsaWouldBlock = 10035;
inline constexpr int kWsaInProgress = 10036;
inline constexpr int kWsaNotSocket = 10038;
inline constexpr int kWsaNotConnected = 10057;
inline constexpr int kWsaTimedOut = 10060;
inline constexpr int kWsaConnectionRefused = 10061;
inline constexpr int kWsaHostNotFound = 11001;

// The WinSock code for an errno value (10000 + the BSD number for the socket
// errors WinSock shares; kWsaInvalidArgument for anything else).
int winsockError(int errnoValue);

// The port of a service name for "tcp" (services database), -1 when unknown.
int servicePort(const std::string& name);
// The protocol number of "tcp" from the protocols database, -1 when unknown.
int tcpProtocolNumber();
// A dotted IPv4 address (no name lookup) in network byte order; false when
// the text is not one.
bool parseIPv4(const std::string& text, std::uint32_t& networkAddress);

// Results of the calls below: >= 0 success; otherwise -1 and `error` holds
// the WinSock code.
int openTcpSocket(int protocol, int& error);
bool setSocketBlocking(int fd, bool blocking, int& error);
bool setSendTimeout(int fd, int milliseconds, int& error);
// Connects a blocking socket, waiting at most `timeoutMs` (negative: as long
// as the system lets it); a non-blocking socket starts connecting and gives
// kWsaWouldBlock.
bool connectIPv4(int fd, std::uint32_t networkAddress, std::uint16_t port, int timeoutMs, int& error);
// Sends once; the bytes sent or -1.
long sendOnce(int fd, const void* data, std::size_t size, int& error);
// Waits at most `timeoutMs` (negative: no limit) for something to read, then
// receives once: the bytes received, 0 when the peer closed, -1 on an error
// or when the time passed (error kWsaTimedOut).
long receiveOnce(int fd, void* buffer, std::size_t size, int timeoutMs, int& error);
// The pending error of a socket (SO_ERROR) as a WinSock code, 0 for none.
int pendingSocketError(int fd);
// Shuts both directions down and closes; errors are ignored.
void shutdownAndClose(int fd);
// Closes with a linger time of 0, so that the peer gets a reset instead of
// an orderly end; with `shutdownFirst` both directions are shut down before
// (the peer then sees the end of data, the reset after it). Errors are ignored.
void resetAndClose(int fd, bool shutdownFirst);

// Whether a socket can be read (data, or the peer's close) and written,
// waiting at most `timeoutMs` for either.
struct SocketReadiness {
    bool readable = false;
    bool writable = false;
};
SocketReadiness pollSocket(int fd, int timeoutMs);

// Readiness notifications of one socket, delivered by the event loop (the
// stand-in for window messages of an asynchronous socket).
class SocketNotifier {
public:
    // `readable` fires when data (or the peer's close) can be read,
    // `writable` when data can be written; each fires once, then waits to be
    // armed again (as a read re-enables the next read notice).
    SocketNotifier(int fd, std::function<void()> readable, std::function<void()> writable);
    ~SocketNotifier();
    SocketNotifier(const SocketNotifier&) = delete;
    SocketNotifier& operator=(const SocketNotifier&) = delete;
    void armReadable();
    void armWritable();
    // Stops both notifications (the descriptor stays open).
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Bytes waiting to be read on a socket without blocking (0 when none or on
// an error); true in `closed` when the peer has closed and nothing is left.
std::size_t bytesWaiting(int fd, bool& closed);

}  // namespace platform
