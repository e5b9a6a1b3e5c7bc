#include "platform/processes/run_reaper.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform {
namespace {

// The reaper runs in this program's memory, as a thread does, without a copy
// of it (a fork of a large program copies its page tables, and every page
// the program writes while the copy lives): started by clone(CLONE_VM) on a
// stack of its own, it starts the tool the way posix_spawn does
// (CLONE_VFORK). So it calls nothing of the C library that keeps state: its
// system calls are made directly (errno is the starting thread's), it
// allocates nothing and takes no lock, reads nothing of the thread that
// started it (no stack protector: its canary is in that thread's block), and
// it never returns from its entry.
#if !defined(__x86_64__)
#error "the run reaper makes x86-64 system calls itself"
#endif

// A system call: its result, or -errno.
[[gnu::always_inline]] inline long sys(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
    long result;
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                 : "rcx", "r11", "memory");
    return result;
}

// What the reaper tells this program: one record per write, which a pipe
// delivers whole.
struct ReaperReport {
    int kind = 0;
    int value = 0;  // the tool's pid, the errno of its start, its status
};
constexpr int kToolStarted = 1, kToolFailed = 2, kToolEnded = 3;

// The reaper's descriptors: the tool's standard three, then these two.
constexpr int kControlFd = 3, kReportFd = 4;
// Where the reaper's descriptors wait while they are put in place.
constexpr int kLiftedFds = 10;
// The stacks of the reaper and of the tool's start, in one mapping.
constexpr std::size_t kStackBytes = 64 * 1024;

// Signals that a terminal or a session's end sends to a whole group: the
// reaper lives on through them, so that it ends the run when this program
// goes; the tool gets them as this program had them.
constexpr int kReaperIgnores[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE};
constexpr int kReaperSignals = sizeof kReaperIgnores / sizeof kReaperIgnores[0];

// The kernel's form of a signal's action (rt_sigaction).
struct KernelAction {
    void (*handler)(int) = SIG_DFL;
    unsigned long flags = 0;
    void (*restorer)() = nullptr;
    unsigned long mask = 0;
};

// Everything the reaper needs, made before the clone. The strings are this
// program's, alive until the tool started (the start waits for that).
struct ReaperPlan {
    const char* file = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int io[3] = {0, 1, 2};  // the tool's descriptors (-1: /dev/null)
    int control = -1;       // read end
    int report = -1;        // write end
    char* toolStackTop = nullptr;
};

// What the tool's start shares with the reaper, which waits (CLONE_VFORK)
// until the tool runs or gave up.
struct ToolStart {
    const ReaperPlan* plan = nullptr;
    bool ignoredBefore[kReaperSignals] = {};
    int execFailure = 0;
};

[[gnu::no_sanitize_address, gnu::no_stack_protector]] void sendReport(int kind, int value) {
    const ReaperReport report{kind, value};
    while (sys(SYS_write, kReportFd, reinterpret_cast<long>(&report), sizeof report) == -EINTR) {
    }
}

// The tool's status when it has ended (left unreaped), else -1.
[[gnu::no_sanitize_address, gnu::no_stack_protector]] int endedStatus(pid_t tool) {
    siginfo_t info;
    info.si_pid = 0;
    if (sys(SYS_waitid, P_PID, tool, reinterpret_cast<long>(&info), WEXITED | WNOHANG | WNOWAIT, 0) != 0 ||
        info.si_pid != tool)
        return -1;
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

[[gnu::no_sanitize_address, gnu::no_stack_protector]] void closeFrom(int first) {
    if (sys(SYS_close_range, first, ~0U, 0) == 0) return;
    rlimit limit{};
    const long last = sys(SYS_getrlimit, RLIMIT_NOFILE, reinterpret_cast<long>(&limit)) == 0 &&
                              limit.rlim_cur != RLIM_INFINITY
                          ? static_cast<long>(limit.rlim_cur)
                          : 65536;
    for (long fd = first; fd < last; ++fd) sys(SYS_close, fd);
}

[[gnu::no_sanitize_address, gnu::no_stack_protector]] long openNull(int flags) {
    static const char path[] = "/dev/null";
    return sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), flags | O_CLOEXEC);
}

// Puts the tool's descriptors at 0, 1 and 2 and the run's pipes at
// kControlFd and kReportFd (closed on exec), and closes every other one: the
// reaper holds no pipe of another run open. False when a descriptor could
// not be made.
[[gnu::no_sanitize_address, gnu::no_stack_protector]] bool placeDescriptors(const ReaperPlan& plan) {
    long lifted[5];
    for (int i = 0; i < 3; ++i) {
        if (plan.io[i] >= 0) {
            lifted[i] = sys(SYS_fcntl, plan.io[i], F_DUPFD, kLiftedFds);
        } else {
            const long null = openNull(i == 0 ? O_RDONLY : O_WRONLY);
            lifted[i] = null < 0 ? null : sys(SYS_fcntl, null, F_DUPFD, kLiftedFds);
            if (null >= 0) sys(SYS_close, null);
        }
    }
    lifted[kControlFd] = sys(SYS_fcntl, plan.control, F_DUPFD, kLiftedFds);
    lifted[kReportFd] = sys(SYS_fcntl, plan.report, F_DUPFD, kLiftedFds);
    for (int i = 0; i < 5; ++i)
        if (lifted[i] < 0 || sys(SYS_dup2, lifted[i], i) != i) return false;
    closeFrom(5);
    return sys(SYS_fcntl, kControlFd, F_SETFD, FD_CLOEXEC) == 0 && sys(SYS_fcntl, kReportFd, F_SETFD, FD_CLOEXEC) == 0;
}

// Calls `onNumber` with each number of what `fd` reads, numbers being runs of digits.
template <class OnNumber>
[[gnu::no_sanitize_address, gnu::no_stack_protector]] void forEachNumberIn(long fd, OnNumber&& onNumber) {
    char buffer[512];
    long number = 0;
    bool digits = false;
    for (long n; (n = sys(SYS_read, fd, reinterpret_cast<long>(buffer), sizeof buffer)) != 0;) {
        if (n == -EINTR) continue;
        if (n < 0) break;
        for (long i = 0; i < n; ++i) {
            if (buffer[i] >= '0' && buffer[i] <= '9') {
                number = number * 10 + (buffer[i] - '0');
                digits = true;
            } else {
                if (digits) onNumber(number);
                number = 0;
                digits = false;
            }
        }
    }
    if (digits) onNumber(number);
}

// Calls `visit` with the id of each child of the reaper, as the kernel
// lists them; without that list (a kernel built without it), with each
// process whose parent is the reaper, found by a walk over /proc.
template <class Visit>
[[gnu::no_sanitize_address, gnu::no_stack_protector]] void forEachChild(Visit&& visit) {
    static const char childrenPath[] = "/proc/thread-self/children";
    if (const long fd = sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>(childrenPath), O_RDONLY | O_CLOEXEC); fd >= 0) {
        forEachNumberIn(fd, [&](long pid) { visit(static_cast<pid_t>(pid)); });
        sys(SYS_close, fd);
        return;
    }
    static const char procPath[] = "/proc";
    const long proc = sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>(procPath), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return;
    const long self = sys(SYS_getpid);
    struct Entry {
        std::uint64_t inode;
        std::int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    alignas(8) char entries[4096];
    for (long n; (n = sys(SYS_getdents64, proc, reinterpret_cast<long>(entries), sizeof entries)) > 0;) {
        for (long at = 0; at < n;) {
            const Entry* e = reinterpret_cast<const Entry*>(entries + at);
            at += e->length;
            char path[64];
            int length = 0;
            bool number = e->name[0] >= '1' && e->name[0] <= '9';
            for (const char* c = e->name; *c && number; ++c) {
                number = *c >= '0' && *c <= '9' && length < 20;
                path[length++] = *c;
            }
            if (!number) continue;
            for (const char* c = "/stat"; *c; ++c) path[length++] = *c;
            path[length] = '\0';
            const long fd = sys(SYS_openat, proc, reinterpret_cast<long>(path), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char text[512];
            const long got = sys(SYS_read, fd, reinterpret_cast<long>(text), sizeof text);
            sys(SYS_close, fd);
            // "pid (name) state parent ...": the name ends at the last ")".
            long close = got - 1;
            while (close >= 0 && text[close] != ')') --close;
            if (close < 0 || close + 4 >= got) continue;
            long parent = 0;
            for (long i = close + 4; i < got && text[i] >= '0' && text[i] <= '9'; ++i) parent = parent * 10 + (text[i] - '0');
            if (parent == self) {
                long pid = 0;
                for (int i = 0; path[i] >= '0' && path[i] <= '9'; ++i) pid = pid * 10 + (path[i] - '0');
                visit(static_cast<pid_t>(pid));
            }
        }
    }
    sys(SYS_close, proc);
}

// Ends every process below the reaper and reaps it: what the tool left
// comes to the reaper as its parents end, round after round.
[[gnu::no_sanitize_address, gnu::no_stack_protector]] void endEveryChild() {
    for (;;) {
        int killed = 0;
        forEachChild([&](pid_t pid) {
            if (sys(SYS_kill, pid, SIGKILL) == 0) ++killed;
        });
        const long got = sys(SYS_wait4, -1, 0, __WALL | (killed > 0 ? 0 : WNOHANG), 0);
        if (got == -EINTR) continue;
        if (got < 0) return;  // no child left
        if (got == 0) {
            // A child the list missed (it changed while being read): look again.
            const timespec pause{0, 1000000};
            sys(SYS_nanosleep, reinterpret_cast<long>(&pause), 0);
            continue;
        }
        while (sys(SYS_wait4, -1, 0, __WALL | WNOHANG, 0) > 0) {
        }
    }
}

// The tool's start, on its own stack while the reaper waits: its own group,
// the signals as this program had them, then the tool.
[[gnu::no_sanitize_address, gnu::no_stack_protector]] int toolMain(void* argument) {
    ToolStart& start = *static_cast<ToolStart*>(argument);
    sys(SYS_setpgid, 0, 0);
    for (int i = 0; i < kReaperSignals; ++i) {
        KernelAction action;
        action.handler = start.ignoredBefore[i] ? SIG_IGN : SIG_DFL;
        sys(SYS_rt_sigaction, kReaperIgnores[i], reinterpret_cast<long>(&action), 0, sizeof action.mask);
    }
    const long result = sys(SYS_execve, reinterpret_cast<long>(start.plan->file),
                            reinterpret_cast<long>(start.plan->argv), reinterpret_cast<long>(start.plan->envp));
    start.execFailure = static_cast<int>(-result);
    sys(SYS_exit_group, 127);
    return 127;
}

[[gnu::no_sanitize_address, gnu::no_stack_protector]] int reaperMain(void* argument) {
    const ReaperPlan& plan = *static_cast<const ReaperPlan*>(argument);
    if (!placeDescriptors(plan)) sys(SYS_exit_group, 127);
    // Handlers are this program's code: none runs in the reaper or the tool.
    ToolStart start;
    start.plan = &plan;
    for (int sig = 1; sig < NSIG; ++sig) {
        KernelAction old;
        if (sig == SIGKILL || sig == SIGSTOP || sys(SYS_rt_sigaction, sig, 0, reinterpret_cast<long>(&old), sizeof old.mask) != 0)
            continue;
        if (old.handler != SIG_DFL && old.handler != SIG_IGN) {
            KernelAction byDefault;
            sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&byDefault), 0, sizeof byDefault.mask);
        }
        for (int i = 0; i < kReaperSignals; ++i)
            if (kReaperIgnores[i] == sig) start.ignoredBefore[i] = old.handler == SIG_IGN;
    }
    KernelAction ignore, byDefault;
    ignore.handler = SIG_IGN;
    for (int sig : kReaperIgnores) sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&ignore), 0, sizeof ignore.mask);
    // Ignored, the ends could not be waited for.
    sys(SYS_rt_sigaction, SIGCHLD, reinterpret_cast<long>(&byDefault), 0, sizeof byDefault.mask);
    sys(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1);

    // As posix_spawn: the reaper waits until the tool runs or gave up.
    const pid_t tool = ::clone(&toolMain, plan.toolStackTop, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    // The tool's outputs are the tool's: held here too, their ends would
    // never be seen.
    if (const long null = openNull(O_RDWR); null >= 0) {
        for (int fd = 0; fd < 3; ++fd)
            if (fd != null) sys(SYS_dup2, null, fd);
        if (null > 2) sys(SYS_close, null);
    }
    if (tool < 0 || start.execFailure != 0) {
        if (tool > 0) endEveryChild();
        sendReport(kToolFailed, tool < 0 ? EAGAIN : start.execFailure);
        sys(SYS_exit_group, 0);
    }
    sendReport(kToolStarted, tool);

    // Running: the tool's end is reported; the end comes when this program
    // closes its end of the control pipe (or ends).
    const long endFd = sys(SYS_pidfd_open, tool, 0);
    bool ended = false;
    for (;;) {
        pollfd fds[2] = {{kControlFd, POLLIN, 0}, {ended || endFd < 0 ? -1 : static_cast<int>(endFd), POLLIN, 0}};
        const timespec tick{0, 10000000};
        const long ready =
            sys(SYS_ppoll, reinterpret_cast<long>(fds), 2, !ended && endFd < 0 ? reinterpret_cast<long>(&tick) : 0, 0, 8);
        if (ready < 0 && ready != -EINTR) break;
        if (ready > 0 && fds[0].revents != 0) break;
        if (!ended) {
            const int status = endedStatus(tool);
            if (status >= 0) {
                ended = true;
                sendReport(kToolEnded, status);
            }
        }
    }
    if (!ended) {
        const int status = endedStatus(tool);
        if (status >= 0) sendReport(kToolEnded, status);
    }
    // The tool is not reaped yet, so its id is still its group's.
    sys(SYS_kill, -tool, SIGKILL);
    sys(SYS_kill, tool, SIGKILL);
    while (sys(SYS_wait4, tool, 0, __WALL, 0) == -EINTR) {
    }
    endEveryChild();
    sys(SYS_exit_group, 0);
    return 0;
}

void closeRunFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads one report; false at the end of the pipe.
bool readReport(int fd, ReaperReport& report) {
    for (;;) {
        const ssize_t n = ::read(fd, &report, sizeof report);
        if (n == static_cast<ssize_t>(sizeof report)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace

ReapedRun startReapedRun(const std::vector<std::string>& argv, const SpawnIo& io,
                         const std::vector<std::string>& environmentAdditions) {
    if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "empty command line");
    const std::string file = findExecutable(argv[0]);
    if (file.empty()) throw std::system_error(ENOENT, std::generic_category(), argv[0]);
    std::vector<char*> cargv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    const std::vector<char*> envp = environmentWith(environmentAdditions);

    Pipe control = makePipe();
    Pipe report;
    try {
        report = makePipe();
    } catch (...) {
        closeRunFd(control.readFd);
        closeRunFd(control.writeFd);
        throw;
    }
    ReaperPlan plan;
    plan.file = file.c_str();
    plan.argv = cargv.data();
    plan.envp = envp.data();
    plan.io[0] = io.stdinFd;
    plan.io[1] = io.stdoutFd;
    plan.io[2] = io.stderrFd;
    plan.control = control.readFd;
    plan.report = report.writeFd;
    void* stacks = ::mmap(nullptr, 2 * kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    pid_t reaper = -1;
    int startFailure = 0;
    if (stacks == MAP_FAILED) {
        stacks = nullptr;
        startFailure = errno;
    } else {
        char* base = static_cast<char*>(stacks);
        plan.toolStackTop = base + kStackBytes;
        // Until the first report this thread only waits for it: the reaper's
        // start, were it to fail, may write this thread's errno meanwhile.
        reaper = ::clone(&reaperMain, base + 2 * kStackBytes, CLONE_VM | SIGCHLD, &plan);
        if (reaper < 0) startFailure = errno;
    }
    closeRunFd(control.readFd);
    closeRunFd(report.writeFd);
    if (reaper < 0) {
        closeRunFd(control.writeFd);
        closeRunFd(report.readFd);
        if (stacks) ::munmap(stacks, 2 * kStackBytes);
        throw std::system_error(startFailure, std::generic_category(), "clone");
    }
    ReapedRun run;
    run.reaper = reaper;
    run.stacks = stacks;
    run.controlFd = control.writeFd;
    run.reportFd = report.readFd;
    ReaperReport first;
    if (!readReport(run.reportFd, first) || first.kind != kToolStarted) {
        const int failure = first.kind == kToolFailed ? first.value : EAGAIN;
        endReapedRun(run);
        throw std::system_error(failure, std::generic_category(), argv[0]);
    }
    run.tool = first.value;
    return run;
}

bool reapedToolEnded(ReapedRun& run, int waitMs) {
    if (run.toolEnded || run.reportFd < 0) return true;
    pollfd report{run.reportFd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&report, 1, waitMs)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return false;
    // A report, or the end of the pipe: the reaper is gone, the tool with it.
    ReaperReport r;
    if (readReport(run.reportFd, r) && r.kind == kToolEnded) run.toolStatus = r.value;
    run.toolEnded = true;
    return true;
}

int endReapedRun(ReapedRun& run) {
    closeRunFd(run.controlFd);
    ReaperReport r;
    while (run.reportFd >= 0 && readReport(run.reportFd, r))
        if (r.kind == kToolEnded && !run.toolEnded) {
            run.toolEnded = true;
            run.toolStatus = r.value;
        }
    closeRunFd(run.reportFd);
    if (run.reaper > 0) waitProcess(run.reaper);
    run.reaper = -1;
    // Its stacks, once it is gone.
    if (run.stacks) ::munmap(run.stacks, 2 * kStackBytes);
    run.stacks = nullptr;
    return run.toolEnded ? run.toolStatus : -1;
}

}  // namespace platform
