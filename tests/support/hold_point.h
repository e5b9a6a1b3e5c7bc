#pragma once
// A point where a child program waits until the test lets it go on, so that
// another program's step lands exactly there rather than at a moment a
// timer guesses: two FIFOs, BASE.held (the child writes one byte there once
// it has reached the point) and BASE.go (it then waits for one byte there).
// The shim's "hold:BASE" mode holds a trial at a chosen call and kills it
// once let go (fault_shim.c); tablefaultchild's apaga-contado holds between
// its reads and its deletion. The test waits for the byte, never a time.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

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

    // True once the child is at the point; false when `gone` says it ended
    // before it got there (asked between waits of 20 ms for the byte).
    bool waitUntilHeld(const std::function<bool()>& gone) {
        if (held_ < 0) return false;
        for (;;) {
            pollfd waiting{held_, POLLIN, 0};
            char c = 0;
            if (::poll(&waiting, 1, 20) == 1 && ::read(held_, &c, 1) == 1) return true;
            if (gone()) return false;
        }
    }
    // Lets the held child go on (nothing when `gone` says it ended).
    void release(const std::function<bool()>& gone) {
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
            pollfd none{-1, 0, 0};
            ::poll(&none, 1, 1);
        }
    }

private:
    std::string base_;
    int held_ = -1;
};

}  // namespace testing_support
