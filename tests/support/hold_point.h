#pragma once
// A point where a child program waits until the test lets it go on, so that
// another program's step lands exactly there rather than at a moment a
// timer guesses: two FIFOs, BASE.held (the child writes there once it has
// reached the point: its process id, or one byte) and BASE.go (it then
// waits for one byte there).
// The shim's "hold:BASE" mode holds a trial at a chosen call and kills it
// once let go (fault_shim.c); tablefaultchild's apaga-contado holds between
// its reads and its deletion. The test waits for the byte, never a time.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/bounded_child.h"

namespace testing_support {

class HoldPoint {
public:
    // The FIFOs made at `base` (open to every user: a child of another user
    // reaches them), BASE.held opened for reading at once, so that the
    // child's open of it never waits.
    explicit HoldPoint(std::string base) : base_(std::move(base)) {
        for (const char* end : {".held", ".go"}) {
            const std::string fifo = base_ + end;
            std::error_code ec;
            std::filesystem::remove(fifo, ec);
            if (::mkfifo(fifo.c_str(), 0666) != 0 || ::chmod(fifo.c_str(), 0666) != 0) return;
        }
        held_ = ::open((base_ + ".held").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~HoldPoint() {
        if (held_ >= 0) ::close(held_);
    }
    HoldPoint(const HoldPoint&) = delete;
    HoldPoint& operator=(const HoldPoint&) = delete;

    const std::string& base() const { return base_; }
    // False when the FIFOs could not be made.
    bool made() const { return held_ >= 0; }

    // True once the child is at the point; false when `gone` says it ended
    // before it got there (asked between waits of 20 ms for its word), or
    // when it did not get there within the tests' limit for a child (the
    // test fails).
    bool waitUntilHeld(const std::function<bool()>& gone) {
        if (held_ < 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildWaitSeconds);
        for (;;) {
            pollfd waiting{held_, POLLIN, 0};
            // One write of the child's, read whole: a process id or a byte.
            char said[32] = {};
            if (::poll(&waiting, 1, 20) == 1 && ::read(held_, said, sizeof said - 1) > 0) {
                pid_ = static_cast<pid_t>(std::atol(said));
                return true;
            }
            if (gone()) return false;
            if (millisecondsLeft(deadline) == 0) {
                ADD_FAILURE() << "no child reached the hold point " << base_ << " within " << kChildWaitSeconds << " s";
                return false;
            }
        }
    }
    // The process id the child said at its last hold (0 when it said none).
    pid_t pid() const { return pid_; }
    // Lets the held child go on (nothing when `gone` says it ended, or when
    // it did not open its end within the tests' limit for a child: the test
    // fails).
    void release(const std::function<bool()>& gone) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildWaitSeconds);
        for (;;) {
            const int go = ::open((base_ + ".go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (go >= 0) {
                const char c = 'g';
                (void)!::write(go, &c, 1);
                ::close(go);
                return;
            }
            // ENXIO: the child has not opened its end yet.
            if (errno != ENXIO || gone()) return;
            if (millisecondsLeft(deadline) == 0) {
                ADD_FAILURE() << "the child held at " << base_ << " never opened its end";
                return;
            }
            pollfd none{-1, 0, 0};
            ::poll(&none, 1, 1);
        }
    }

private:
    std::string base_;
    int held_ = -1;
    pid_t pid_ = 0;
};

// The child's side of a HoldPoint at `base`: says its process id through
// BASE.held, then waits for the test's byte through BASE.go.
inline void holdAtPoint(const std::string& base) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (const int fd = ::open((base + ".held").c_str(), O_WRONLY | O_CLOEXEC); fd >= 0) {
        (void)!::write(fd, pid.data(), pid.size());
        ::close(fd);
    }
    char c = 0;
    if (const int fd = ::open((base + ".go").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        (void)!::read(fd, &c, 1);
        ::close(fd);
    }
}

}  // namespace testing_support
