#pragma once
// Code run in a forked child, and what it writes back through a pipe: for
// tests that need another process (another user's, one that ends without
// cleaning up, a program run on a descriptor of the test's).
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/bounded_child.h"

namespace testing_support {

// What a forked child writes to `out` (the write end of a pipe) until it
// ends, and its wait status (-1: no child). `work` runs in the child, which
// ends with status 0 when `work` returns (it may also run another program).
// Past `seconds` without the pipe's end the test fails and the child is
// killed.
struct ChildOutput {
    std::string bytes;
    int status = -1;
    bool timedOut = false;  // its output did not end within the limit: killed
};

inline ChildOutput childOutput(const std::function<void(int out)>& work, int seconds = kChildWaitSeconds) {
    ChildOutput said;
    Pipe out(false);
    pid_t pid = -1;
    {
        // The pipe is made and its write end closed in the parent under the
        // fork lock: only this child keeps that end, and the pipe ends with it.
        ForkSection section;
        if (!out.make()) return said;
        pid = section.fork();
        if (pid == 0) {
            out.closeRead();
            work(out.write);
            out.closeWrite();
            ::_exit(0);
        }
        out.closeWrite();
    }
    if (pid < 0) return said;
    ForkedChild child(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    bool ended = false;
    while (!ended && readableBy(out.read, deadline)) {
        const ssize_t n = ::read(out.read, buffer, sizeof buffer);
        if (n > 0) said.bytes.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) ended = true;
    }
    if (!ended) {
        // Nothing ended the pipe: the child hangs, or something holds its end.
        ADD_FAILURE() << "a child's output did not end within " << seconds << " s: killed";
        said.timedOut = true;
        killChild(child.pid());
    }
    said.status = child.wait(seconds);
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
    if (said.timedOut) return said.bytes + who + " did not end: killed";
    const int status = said.status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return said.bytes;
    return said.bytes + who + " ended early (" +
           (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "status " + std::to_string(WEXITSTATUS(status))) + ")";
}

}  // namespace testing_support
