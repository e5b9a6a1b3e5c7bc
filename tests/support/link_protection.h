#pragma once
// The kernel's protection of links in shared folders (fs.protected_symlinks)
// for tests of code that must hold the same rule whatever it is set to: each
// setting the test may give it in turn, the first one put back at the end.
// Where the setting cannot be changed (not root, a read-only /proc/sys)
// only the current one is tried.
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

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
