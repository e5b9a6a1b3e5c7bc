#pragma once
// The system calls one operation makes, counted by tracing a child process
// (ptrace, as strace does): for the benchmarks that print `calls`.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace bench_support {

// The system calls one `operation` makes: a child runs `setup`, then stops
// to be traced, runs `operation` `n` times and ends; every system call it
// enters from then on is counted (its final exit not), and in `syncs`, when
// given, the fsync and fdatasync calls among them. -1 when it could not be
// traced.
inline double systemCallsPerOperation(const std::function<void()>& setup, const std::function<void()>& operation,
                               int n = 2000, double* syncs = nullptr) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        setup();
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(1);
        ::raise(SIGSTOP);
        for (int i = 0; i < n; ++i) operation();
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    long entries = 0, syncCalls = 0;
    bool inside = false;
    int signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) != 0) return -1;
        signal = 0;
        if (::waitpid(child, &status, 0) != child) return -1;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            if (!inside) {
                ++entries;
#if defined(__x86_64__)
                struct user_regs_struct regs {};
                if (syncs && ::ptrace(PTRACE_GETREGS, child, nullptr, &regs) == 0 &&
                    (regs.orig_rax == SYS_fsync || regs.orig_rax == SYS_fdatasync))
                    ++syncCalls;
#else
                syncCalls = -n;  // not told apart here
#endif
            }
            inside = !inside;
        } else {
            signal = WSTOPSIG(status);
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    if (syncs) *syncs = static_cast<double>(syncCalls) / n;
    return static_cast<double>(entries - 1) / n;  // less the final exit
}

}  // namespace bench_support
