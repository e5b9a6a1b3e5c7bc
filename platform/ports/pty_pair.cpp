/*
 * Creates a pseudo-terminal master in raw mode and records the slave's path. master_ stays -1 on
 * any failure, and send, receive and closeMaster check it first. send loops over partial writes.
 * receive polls before each read, so a silent slave ends it after timeoutMs.
 */
#include "platform/ports/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

PtyPair::PtyPair() {
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    char name[128];
    // grantpt and unlockpt must succeed before the slave can be opened. On any failure the
    // descriptor is closed and the object stays not ok.
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return;
    }
    // The master passes bytes unchanged, as a serial line would.
    termios t{};
    // A failure to set raw mode is ignored; the pair still counts as ok.
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    master_ = fd;
    slavePath_ = name;
}

PtyPair::~PtyPair() { closeMaster(); }

void PtyPair::closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

bool PtyPair::send(std::string_view bytes) {
    std::size_t sent = 0;
    while (master_ >= 0 && sent < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return master_ >= 0 && sent == bytes.size();
}

std::string PtyPair::receive(std::size_t count, int timeoutMs) {
    std::string out;
    char buffer[4096];
    while (master_ >= 0 && out.size() < count) {
        pollfd p{master_, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        // A time-out, an error or a hang-up without data ends the loop; the bytes gathered so far
        // are returned.
        if (r <= 0 || !(p.revents & POLLIN)) break;
        std::size_t want = count - out.size() < sizeof buffer ? count - out.size() : sizeof buffer;
        ssize_t n = ::read(master_, buffer, want);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace platform
