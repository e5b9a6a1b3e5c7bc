#pragma once
// The kernel's protection of links in shared folders (fs.protected_symlinks)
// for tests of code that must hold the same rule whatever it is set to: each
// setting the test may give it in turn, the first one put back at the end.
// Where the setting cannot be changed (not root, a read-only /proc/sys)
// only the current one is tried.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

// The setting is the machine's, and the test programs run at the same time:
// a test that changes it holds this lock exclusively for as long as it may
// differ, and a test whose outcome depends on it staying as the machine has
// it holds the lock shared. Without a lock file (another user's) it holds
// nothing, as the setting then cannot be changed by these tests either.
class LinkSettingLock {
public:
    explicit LinkSettingLock(bool exclusive) {
        fd_ = ::open("/tmp/bb-tests-link-setting.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    ~LinkSettingLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    LinkSettingLock(const LinkSettingLock&) = delete;
    LinkSettingLock& operator=(const LinkSettingLock&) = delete;

private:
    int fd_ = -1;
};

class LinkProtection {
public:
    LinkProtection() { first_ = read(); }
    ~LinkProtection() {
        if (first_ >= 0 && read() != first_) write(first_);
    }
    LinkProtection(const LinkProtection&) = delete;
    LinkProtection& operator=(const LinkProtection&) = delete;

    // The settings to run under: 0 and 1 where this process may give both,
    // else the current one alone (-1 when it cannot even be read).
    std::vector<int> settings() {
        if (first_ < 0) return {-1};
        if (write(first_ == 0 ? 1 : 0) && write(first_)) return {0, 1};
        return {first_};
    }
    // Gives the setting `value` (-1: leaves it); true when it holds.
    bool set(int value) { return value < 0 || (write(value) && read() == value); }

private:
    static constexpr const char* kPath = "/proc/sys/fs/protected_symlinks";
    LinkSettingLock lock_{true};
    static int read() {
        std::ifstream in(kPath);
        int value = -1;
        in >> value;
        return in ? value : -1;
    }
    static bool write(int value) {
        std::ofstream out(kPath);
        out << value << '\n';
        out.flush();
        return static_cast<bool>(out);
    }
    int first_ = -1;
};

}  // namespace testing_support
