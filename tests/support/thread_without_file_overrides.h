#pragma once
// A folder this program may not write, for tests that run as root: while a
// ThreadWithoutFileOverrides lives, the thread that made it lacks the
// capabilities that let root pass over a file's permission bits
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER), so a folder of mode
// 0555 refuses it new files as it refuses any user: a program folder the
// user may not write, in the test's own process (the kernel keeps
// capabilities per thread; the other threads keep theirs). A program the
// thread starts gets root's full set again. active() is false where the
// capabilities could not be changed (not root): the test skips then.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

class ThreadWithoutFileOverrides {
public:
    ThreadWithoutFileOverrides() {
        if (::geteuid() != 0 || !read(saved_)) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        active_ = write(lowered);
    }
    ~ThreadWithoutFileOverrides() {
        if (active_) write(saved_);
    }
    ThreadWithoutFileOverrides(const ThreadWithoutFileOverrides&) = delete;
    ThreadWithoutFileOverrides& operator=(const ThreadWithoutFileOverrides&) = delete;
    bool active() const { return active_; }

private:
    static bool read(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool write(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }
    __user_cap_data_struct saved_[2] = {};
    bool active_ = false;
};

}  // namespace testing_support
