/*
 * Wraps the POSIX socket calls that a TCP client needs. Every failure is turned by winsockError
 * into the WinSock code that the callers report, and each call's error output is left untouched
 * when the call succeeds. Connect, send, receive and poll are retried when interrupted (EINTR). A
 * connect with a time-out switches a blocking socket to non-blocking for the wait, then restores
 * it. SocketNotifier pairs two Qt socket notifiers on one descriptor; each notifier disables
 * itself when it fires, so its owner must arm it again after handling each notice.
 */
#include "platform/ports/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace platform {

// Any errno not listed, EINVAL among them, falls to kWsaInvalidArgument. EPIPE, which sendOnce
// gets from a closed peer because it uses MSG_NOSIGNAL, reports the same code as ECONNRESET.
int winsockError(int e) {
    switch (e) {
        case EINTR: return 10004;
        case EBADF: return 10009;
        case EACCES: return 10013;
        case EFAULT: return 10014;
        case EMFILE: return 10024;
        case EAGAIN: return 10035;
        case EINPROGRESS: return 10036;
        case EALREADY: return 10037;
        case ENOTSOCK: return 10038;
        case EDESTADDRREQ: return 10039;
        case EMSGSIZE: return 10040;
        case EPROTOTYPE: return 10041;
        case ENOPROTOOPT: return 10042;
        case EPROTONOSUPPORT: return 10043;
        case ESOCKTNOSUPPORT: return 10044;
        case EOPNOTSUPP: return 10045;
        case EPFNOSUPPORT: return 10046;
        case EAFNOSUPPORT: return 10047;
        case EADDRINUSE: return 10048;
        case EADDRNOTAVAIL: return 10049;
        case ENETDOWN: return 10050;
        case ENETUNREACH: return 10051;
        case ENETRESET: return 10052;
        case ECONNABORTED: return 10053;
        case ECONNRESET: return 10054;
        case EPIPE: return 10054;
        case ENOBUFS: return 10055;
        case EISCONN: return 10056;
        case ENOTCONN: return 10057;
        case ESHUTDOWN: return 10058;
        case ETOOMANYREFS: return 10059;
        case ETIMEDOUT: return 10060;
        case ECONNREFUSED: return 10061;
        case ELOOP: return 10062;
        case ENAMETOOLONG: return 10063;
        case EHOSTDOWN: return 10064;
        case EHOSTUNREACH: return 10065;
        case ENOTEMPTY: return 10066;
        case EUSERS: return 10068;
        case EDQUOT: return 10069;
        case ESTALE: return 10070;
        case EREMOTE: return 10071;
        default: return kWsaInvalidArgument;
    }
}

// The reentrant lookup returns 0 with a null result when no entry exists, so both are checked. An
// entry needing more than the 1024-byte buffer also gives -1. s_port is in network byte order,
// hence ntohs.
int servicePort(const std::string& name) {
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    if (getservbyname_r(name.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found) return -1;
    return ntohs(static_cast<std::uint16_t>(found->s_port));
}

int tcpProtocolNumber() {
    protoent entry{};
    protoent* found = nullptr;
    char buffer[1024];
    if (getprotobyname_r("tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found) return -1;
    return found->p_proto;
}

bool parseIPv4(const std::string& text, std::uint32_t& networkAddress) {
    in_addr a{};
    if (inet_aton(text.c_str(), &a) == 0) return false;
    networkAddress = a.s_addr;
    return true;
}

int openTcpSocket(int protocol, int& error) {
    // SOCK_CLOEXEC keeps the descriptor from passing into programs started with exec.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (fd < 0) error = winsockError(errno);
    return fd;
}

bool setSocketBlocking(int fd, bool blocking, int& error) {
    // The flags are read and rewritten so that the other status flags survive. A failure of either
    // fcntl reports errno.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) < 0) {
        error = winsockError(errno);
        return false;
    }
    return true;
}

bool setSendTimeout(int fd, int milliseconds, int& error) {
    // For example, 2500 ms becomes {2 s, 500000 µs}. A value of 0 turns the send time-out off.
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        error = winsockError(errno);
        return false;
    }
    return true;
}

bool connectIPv4(int fd, std::uint32_t networkAddress, std::uint16_t port, int timeoutMs, int& error) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = networkAddress;
    int flags = ::fcntl(fd, F_GETFL);
    // When F_GETFL fails, the socket counts as non-blocking, so its mode is never touched.
    bool blocking = flags >= 0 && !(flags & O_NONBLOCK);
    // A blocking connect is made non-blocking for the wait, so a silent
    // address cannot hold the caller longer than its time-out.
    if (blocking && timeoutMs >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // errno is taken at once, before poll, getsockopt or fcntl can overwrite it.
    int e = rc == 0 ? 0 : errno;
    // Only the case where this call switched the mode waits here. A caller's own non-blocking
    // socket keeps EINPROGRESS, which becomes kWsaWouldBlock.
    if (rc != 0 && e == EINPROGRESS && blocking && timeoutMs >= 0) {
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do ready = ::poll(&p, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        if (ready == 0) e = ETIMEDOUT;
        else if (ready < 0) e = errno;
        else {
            // Writability only says the attempt ended; SO_ERROR holds its outcome, 0 on success.
            socklen_t len = sizeof e;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) e = errno;
        }
    }
    // The original flags come back on every path, so later sends and receives block as before.
    if (blocking && timeoutMs >= 0) ::fcntl(fd, F_SETFL, flags);
    if (e == 0) return true;
    error = !blocking && e == EINPROGRESS ? kWsaWouldBlock : winsockError(e);
    return false;
}

// MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, which
// would end the process. The count sent may be less than `size`, so the caller loops.
long sendOnce(int fd, const void* data, std::size_t size, int& error) {
    ssize_t n;
    do n = ::send(fd, data, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) error = winsockError(errno);
    return static_cast<long>(n);
}

long receiveOnce(int fd, void* buffer, std::size_t size, int timeoutMs, int& error) {
    // A negative time-out skips the wait, and recv then blocks or fails with EAGAIN according to
    // the socket's mode. A time-out of 0 only checks.
    if (timeoutMs >= 0) {
        pollfd p{fd, POLLIN, 0};
        int ready;
        do ready = ::poll(&p, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        // The time-out is reported as -1 with kWsaTimedOut, kept apart from 0, which means the
        // peer closed.
        if (ready == 0) {
            error = kWsaTimedOut;
            return -1;
        }
        if (ready < 0) {
            error = winsockError(errno);
            return -1;
        }
    }
    ssize_t n;
    do n = ::recv(fd, buffer, size, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) error = winsockError(errno);
    return static_cast<long>(n);
}

// Reading SO_ERROR also clears it, so a second call gives 0.
int pendingSocketError(int fd) {
    int e = 0;
    socklen_t len = sizeof e;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return winsockError(errno);
    return e == 0 ? 0 : winsockError(e);
}

void shutdownAndClose(int fd) {
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void resetAndClose(int fd, bool shutdownFirst) {
    if (fd < 0) return;
    if (shutdownFirst) ::shutdown(fd, SHUT_RDWR);
    // An on-linger of zero seconds makes close drop unsent data and send a reset.
    linger noLinger{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    ::close(fd);
}

std::size_t bytesWaiting(int fd, bool& closed) {
    closed = false;
    int n = 0;
    // When ioctl fails, the result is 0 with `closed` false.
    if (::ioctl(fd, FIONREAD, &n) != 0) return 0;
    if (n > 0) return static_cast<std::size_t>(n);
    // With nothing buffered, a zero-wait poll that still reports input, hang-up or error means end
    // of stream or failure, not data.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR))) closed = true;
    return 0;
}

SocketReadiness pollSocket(int fd, int timeoutMs) {
    SocketReadiness r;
    pollfd p{fd, POLLIN | POLLOUT, 0};
    int ready;
    do ready = ::poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    // A time-out or a poll failure leaves both flags false. POLLERR marks the socket both readable
    // and writable, so an error surfaces on either path.
    if (ready <= 0) return r;
    r.readable = (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    r.writable = (p.revents & (POLLOUT | POLLERR)) != 0;
    return r;
}

struct SocketNotifier::Impl {
    QSocketNotifier read;
    QSocketNotifier write;
    // A QSocketNotifier starts enabled, so both notices are live until their first firing.
    Impl(int fd) : read(fd, QSocketNotifier::Read), write(fd, QSocketNotifier::Write) {}
};

SocketNotifier::SocketNotifier(int fd, std::function<void()> readable, std::function<void()> writable)
    : impl_(std::make_unique<Impl>(fd)) {
    QSocketNotifier* r = &impl_->read;
    // The lambdas hold raw notifier pointers. These stay valid because the notifiers and their
    // connections are destroyed together with impl_.
    QObject::connect(r, &QSocketNotifier::activated, [r, readable = std::move(readable)] {
        // Disabling before the callback lets a callback that re-arms the notifier keep that
        // arming. Disabling afterwards would undo it.
        r->setEnabled(false);
        if (readable) readable();
    });
    QSocketNotifier* w = &impl_->write;
    QObject::connect(w, &QSocketNotifier::activated, [w, writable = std::move(writable)] {
        w->setEnabled(false);  // level-triggered: once per arming
        if (writable) writable();
    });
}

SocketNotifier::~SocketNotifier() = default;

void SocketNotifier::armReadable() { impl_->read.setEnabled(true); }

void SocketNotifier::armWritable() { impl_->write.setEnabled(true); }

// A later armReadable or armWritable call starts the matching notice again.
void SocketNotifier::stop() {
    impl_->read.setEnabled(false);
    impl_->write.setEnabled(false);
}

}  // namespace platform
