/*
 * Carries one message and its result between two programs of the same user over a Unix stream
 * socket named after a window class. The sender resolves the path, connects, checks the peer's
 * user, writes one frame and reads one result frame. All of this runs under a single deadline
 * shared by readAll and writeAll. A ChannelWindow binds and listens on that path, replacing a
 * stale socket file, and serve then answers each pending connection in turn. A window must exist
 * before any sender can find it; serve is meant to be called when fd() polls readable.
 */
#include "platform/processes/local_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/base/guard.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Message frame header: 4 bytes message, 4 bytes lParam, 1 text flag, 1 text length.
constexpr std::size_t kMessageHeader = 10;
// Result frame header: 1 text flag, 1 text length.
constexpr std::size_t kResultHeader = 2;

// Closes a descriptor when it goes out of scope.
struct FdGuard {
    int fd = -1;
    explicit FdGuard(int f) : fd(f) {}
    ~FdGuard() {
        // A failed socket() leaves -1 here, so there is nothing to close.
        if (fd >= 0) ::close(fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
};

// A folder of this user that no one else may enter or list.
bool privateFolder(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symlink pointing at a folder fails S_ISDIR and is not
    // accepted.
    if (::lstat(path.c_str(), &st) != 0) return false;
    // 077 masks every group and other bit: mode 0700 passes, 0750 or 0701 fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Clamped to 0 once the deadline has passed; callers treat 0 as "timed out" rather than passing it
// to poll.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

enum class IoResult { Done, TimedOut, Broken };

// Reads exactly `size` bytes from a non-blocking socket before the deadline.
IoResult readAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(fd, data + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        // The peer closed before all `size` bytes came, so the frame can never be completed.
        if (n == 0) return IoResult::Broken;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return IoResult::Broken;
        int wait = remainingMs(deadline);
        if (wait == 0) return IoResult::TimedOut;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r == 0) return IoResult::TimedOut;
        // EINTR from poll loops back to recv. A hangup makes poll return and the next recv return
        // 0, which gives Broken.
        if (r < 0 && errno != EINTR) return IoResult::Broken;
    }
    return IoResult::Done;
}

IoResult writeAll(int fd, const std::string& data, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE (Broken) instead of a SIGPIPE that would end
        // the process.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return IoResult::Broken;
        int wait = remainingMs(deadline);
        if (wait == 0) return IoResult::TimedOut;
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, wait);
        if (r == 0) return IoResult::TimedOut;
        if (r < 0 && errno != EINTR) return IoResult::Broken;
    }
    return IoResult::Done;
}

bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The peer's credentials are those it had at connect time; if they cannot be read, the peer is
    // treated as another user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

void setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and at most size-1 bytes are copied, so sun_path always stays NUL-terminated.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    return addr;
}

void putU32(std::string& out, std::uint32_t v) {
    // Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t getU32(const char* p) {
    std::uint32_t v = 0;
    // Walks from the most significant byte p[3] down to p[0], the inverse of putU32.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

}  // namespace

std::string channelFolder() {
    // Only an absolute value is used; a relative or empty XDG_RUNTIME_DIR falls through to the
    // fallback.
    if (const char* env = std::getenv("XDG_RUNTIME_DIR"); env && env[0] == '/') {
        std::string folder(env);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (privateFolder(folder)) return folder;
    }
    std::string fallback = "/tmp/bb-runtime-" + std::to_string(::geteuid());
    // An existing folder (EEXIST) is kept only if privateFolder accepts it, so one owned by
    // another user or open to others gives an empty result.
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return privateFolder(fallback) ? fallback : std::string();
}

std::string channelSocketPath(const std::string& className) {
    // The two-character string holds '/' and NUL; a plain literal would stop at the NUL and miss
    // it.
    if (className.empty() || className == "." || className == ".." ||
        className.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return {};
    std::string folder = channelFolder();
    if (folder.empty()) return {};
    std::string path = folder + "/" + className;
    // One byte of sun_path must stay free for the terminating NUL, so a path of exactly its size
    // is refused.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) return {};
    return path;
}

ChannelStatus sendChannelMessage(const std::string& className, const ChannelMessage& message,
                                 ChannelResult& result, int timeoutMs) {
    // Checked before `result` is reset, so the throw leaves the caller's result untouched.
    if (message.text.size() > kChannelTextLimit) throw std::length_error("channel text over 255 bytes");
    result = ChannelResult{};
    // A timeout of zero or less makes the deadline "now", so every later wait times out at once.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    std::string path = channelSocketPath(className);
    if (path.empty()) return ChannelStatus::NoWindow;

    FdGuard sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.fd < 0) return ChannelStatus::Failed;
    // A blocking connect waits for room in a busy window's queue at most this long.
    int wait = remainingMs(deadline);
    // For example, 2500 ms becomes {2 s, 500000 us}.
    timeval tv{wait / 1000, (wait % 1000) * 1000};
    // An all-zero SO_SNDTIMEO means no timeout at all, so the smallest nonzero one is used
    // instead.
    if (wait == 0) tv.tv_usec = 1000;
    ::setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_un addr = addressOf(path);
    int rc;
    do {
        rc = ::connect(sock.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR && remainingMs(deadline) > 0);
    // ENOENT means there is no socket file, and ECONNREFUSED means a stale file with no listener,
    // so both count as no window. EAGAIN on a Unix socket means the listener's queue is full.
    if (rc != 0) {
        switch (errno) {
            case ENOENT:
            case ECONNREFUSED:
            case ENOTDIR:
            case ENOTSOCK:
                return ChannelStatus::NoWindow;
            case EAGAIN:
            case EINPROGRESS:
            case ETIMEDOUT:
            case EINTR:
                return ChannelStatus::TimedOut;
            default:
                return ChannelStatus::Failed;
        }
    }
    // Checked before any byte is sent, so a text never reaches another user's program.
    if (!peerIsSameUser(sock.fd)) return ChannelStatus::Refused;
    // Set only after connect, so that connect itself blocks under the timeout above while the
    // frame I/O is paced by poll against the deadline.
    setNonBlocking(sock.fd);

    std::string frame;
    putU32(frame, message.message);
    putU32(frame, message.lParam);
    frame.push_back(message.hasText ? 1 : 0);
    frame.push_back(static_cast<char>(message.hasText ? message.text.size() : 0));
    if (message.hasText) frame += message.text;
    IoResult io = writeAll(sock.fd, frame, deadline);
    if (io != IoResult::Done) return io == IoResult::TimedOut ? ChannelStatus::TimedOut : ChannelStatus::Failed;

    char head[kResultHeader];
    io = readAll(sock.fd, head, sizeof head, deadline);
    if (io != IoResult::Done) return io == IoResult::TimedOut ? ChannelStatus::TimedOut : ChannelStatus::Failed;
    // Any flag other than 0 or 1 marks a malformed result.
    if (head[0] != 0 && head[0] != 1) return ChannelStatus::Failed;
    // The text bytes are read even when the flag is 0, and then discarded.
    std::string text(static_cast<unsigned char>(head[1]), '\0');
    io = readAll(sock.fd, text.data(), text.size(), deadline);
    if (io != IoResult::Done) return io == IoResult::TimedOut ? ChannelStatus::TimedOut : ChannelStatus::Failed;
    result.hasText = head[0] == 1;
    if (result.hasText) result.text = std::move(text);
    return ChannelStatus::Answered;
}

ChannelWindow::ChannelWindow(std::string className) {
    path_ = channelSocketPath(className);
    if (path_.empty()) throw std::runtime_error("no usable channel folder for window class " + className);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_un addr = addressOf(path_);
    // umask 077 makes bind create the socket file with owner-only rights. The old mask is restored
    // on every path below.
    mode_t old = ::umask(077);
    int rc = ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EADDRINUSE) {
        // A socket is there: a live window keeps it, a dead program left it.
        struct stat st;
        // If the path is not a socket file, it is refused rather than unlinked.
        bool isSocket = ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        FdGuard probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A successful connect means a listener is still alive on that path.
        bool live = isSocket && probe.fd >= 0 &&
                    ::connect(probe.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        if (live || !isSocket) {
            ::umask(old);
            ::close(fd_);
            fd_ = -1;
            throw std::runtime_error(live ? "a window of class " + className + " already exists"
                                          : path_ + " exists and is not a channel socket");
        }
        ::unlink(path_.c_str());
        rc = ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    }
    // Keeps bind's errno. If bind succeeded and listen fails, err is taken again from listen
    // below.
    int err = errno;
    ::umask(old);
    if (rc != 0 || ::listen(fd_, 16) != 0) {
        // The file is unlinked only when this call's bind created it.
        if (rc == 0) {
            err = errno;
            ::unlink(path_.c_str());
        }
        ::close(fd_);
        fd_ = -1;
        throw std::system_error(err, std::generic_category(), "channel window " + path_);
    }
    struct stat st;
    // Device and inode identify the file this window made, for the check in the destructor.
    if (::lstat(path_.c_str(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

ChannelWindow::~ChannelWindow() {
    if (fd_ < 0) return;
    // Remove the socket only while it is still ours.
    struct stat there;
    // Another window may have replaced the file since then; only a file with the same device and
    // inode is removed.
    bool same = ::lstat(path_.c_str(), &there) == 0 && S_ISSOCK(there.st_mode) && there.st_dev == device_ &&
                there.st_ino == inode_;
    ::close(fd_);
    if (same) ::unlink(path_.c_str());
}

int ChannelWindow::serve(const Handler& handler, int readTimeoutMs) {
    int answered = 0;
    for (;;) {
        // On the non-blocking listener, EAGAIN means no more pending connections, so the loop
        // ends. Any other error also ends it.
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        FdGuard conn(c);
        // A connection from another user is closed without an answer.
        if (!peerIsSameUser(conn.fd)) continue;
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs);
        char head[kMessageHeader];
        if (readAll(conn.fd, head, sizeof head, deadline) != IoResult::Done) continue;
        ChannelMessage msg;
        msg.message = getU32(head);
        msg.lParam = getU32(head + 4);
        // A flag other than 0 or 1 drops the connection unanswered.
        if (head[8] != 0 && head[8] != 1) continue;
        msg.hasText = head[8] == 1;
        std::string text(static_cast<unsigned char>(head[9]), '\0');
        if (readAll(conn.fd, text.data(), text.size(), deadline) != IoResult::Done) continue;
        if (msg.hasText) msg.text = std::move(text);

        ChannelResult result;
        runGuarded("channel window handler", [&] { result = handler(msg); });
        // Cut to the limit so that the length fits the single length byte.
        if (result.text.size() > kChannelTextLimit) result.text.resize(kChannelTextLimit);
        std::string frame;
        frame.push_back(result.hasText ? 1 : 0);
        frame.push_back(static_cast<char>(result.hasText ? result.text.size() : 0));
        if (result.hasText) frame += result.text;
        // The result of the write is not checked; the sender is counted as answered either way.
        writeAll(conn.fd, frame, Clock::now() + std::chrono::milliseconds(1000));
        ++answered;
    }
    return answered;
}

}  // namespace platform
