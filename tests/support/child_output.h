#pragma once
// Code run in a forked child, and what it writes back through a pipe: for
// tests that need another process (another user's, one that ends without
// cleaning up, a program run on a descriptor of the test's).
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace testing_support {

// What a forked child writes to `out` (the write end of a pipe) until it
// ends, and its wait status (-1: no child). `work` runs in the child, which
// ends with status 0 when `work` returns (it may also run another program).
struct ChildOutput {
    std::string bytes;
    int status = -1;
};

inline ChildOutput childOutput(const std::function<void(int out)>& work) {
    ChildOutput said;
    int out[2];
    if (::pipe(out) != 0) return said;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return said;
    }
    if (child == 0) {
        ::close(out[0]);
        work(out[1]);
        ::close(out[1]);
        ::_exit(0);
    }
    ::close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(child, &said.status, 0);
    return said;
}

// Runs `body` in a forked child; what it returns (empty: all went well)
// comes back, followed by why the child (`who`) ended early when it did.
inline std::string runInChild(const std::function<std::string()>& body, const std::string& who = "the child") {
    const ChildOutput said = childOutput([&](int out) {
        const std::string result = body();
        (void)!::write(out, result.data(), result.size());
    });
    if (said.status == -1) return "no child";
    const int status = said.status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return said.bytes;
    return said.bytes + who + " ended early (" +
           (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "status " + std::to_string(WEXITSTATUS(status))) + ")";
}

}  // namespace testing_support
