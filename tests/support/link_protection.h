#pragma once
// The kernel's protection of links in shared folders (fs.protected_symlinks,
// and with LinkSettings fs.protected_hardlinks too) for tests of code that
// must hold the same rule whatever it is set to: each setting the test may
// give it in turn, the first one put back at the end.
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

// One of the kernel's link settings under /proc/sys/fs: its value (-1 when
// it cannot be read), and whether `value` could be given.
inline int readLinkSetting(const char* path) {
    std::ifstream in(path);
    int value = -1;
    in >> value;
    return in ? value : -1;
}
inline bool writeLinkSetting(const char* path, int value) {
    std::ofstream out(path);
    out << value << '\n';
    out.flush();
    return static_cast<bool>(out);
}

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
    static int read() { return readLinkSetting(kPath); }
    static bool write(int value) { return writeLinkSetting(kPath, value); }
    int first_ = -1;
};

// Both link settings, fs.protected_symlinks and fs.protected_hardlinks, for
// tests of a rule that must hold whatever either is: each pair of values
// the test may give in turn, under the lock held exclusively, the first
// ones put back at the end.
class LinkSettings {
public:
    struct Values {
        int symlinks = -1, hardlinks = -1;
        std::string text() const {
            return "protected_symlinks " + std::to_string(symlinks) + ", protected_hardlinks " + std::to_string(hardlinks);
        }
    };
    LinkSettings() : first_{readLinkSetting(kSymlinks), readLinkSetting(kHardlinks)} {}
    ~LinkSettings() { set(first_); }
    LinkSettings(const LinkSettings&) = delete;
    LinkSettings& operator=(const LinkSettings&) = delete;

    // The pairs to run under: all four where this process may give both,
    // else the machine's own alone.
    std::vector<Values> combinations() {
        if (first_.symlinks < 0 || first_.hardlinks < 0) return {first_};
        std::vector<Values> all;
        for (int s : {0, 1})
            for (int h : {0, 1})
                if (set({s, h})) all.push_back({s, h});
        set(first_);
        return all.empty() ? std::vector<Values>{first_} : all;
    }
    // Gives both values (-1: leaves one); true when they hold.
    bool set(const Values& v) {
        auto give = [](const char* path, int value) {
            return value < 0 || readLinkSetting(path) == value ||
                   (writeLinkSetting(path, value) && readLinkSetting(path) == value);
        };
        return give(kSymlinks, v.symlinks) && give(kHardlinks, v.hardlinks);
    }

private:
    static constexpr const char* kSymlinks = "/proc/sys/fs/protected_symlinks";
    static constexpr const char* kHardlinks = "/proc/sys/fs/protected_hardlinks";
    LinkSettingLock lock_{true};
    Values first_;
};

}  // namespace testing_support
