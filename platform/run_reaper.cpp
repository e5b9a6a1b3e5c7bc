#include "platform/run_reaper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform {
namespace {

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

// Signals that a terminal or a session's end sends to a whole group: the
// reaper lives on through them, so that it ends the run when this program
// goes; the tool gets them as this program had them.
constexpr int kReaperIgnores[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE};
constexpr int kReaperSignals = sizeof kReaperIgnores / sizeof kReaperIgnores[0];

// Everything the reaper needs, made before the fork: in the fork's child of
// a threaded program only calls that take no lock and allocate nothing are
// made (system calls and what is written here).
struct ReaperPlan {
    const char* file = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int io[3] = {0, 1, 2};  // the tool's descriptors (-1: /dev/null)
    int control = -1;       // read end
    int report = -1;        // write end
};

void sendReport(int fd, int kind, int value) {
    const ReaperReport report{kind, value};
    while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

int statusOf(const siginfo_t& info) { return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status; }

// The tool's status when it has ended (left unreaped), else -1.
int endedStatus(pid_t tool) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(tool), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != tool)
        return -1;
    return statusOf(info);
}

void closeFrom(int first) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
    rlimit limit{};
    const long last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? static_cast<long>(limit.rlim_cur)
                          : 65536;
    for (long fd = first; fd < last; ++fd) ::close(static_cast<int>(fd));
}

// Puts the tool's descriptors at 0, 1 and 2 and the run's pipes at
// kControlFd and kReportFd (closed on exec), and closes every other one: the
// reaper holds no pipe of another run open. False when a descriptor could
// not be made.
bool placeDescriptors(const ReaperPlan& plan) {
    int lifted[5];
    for (int i = 0; i < 3; ++i) {
        if (plan.io[i] >= 0) {
            lifted[i] = ::fcntl(plan.io[i], F_DUPFD, kLiftedFds);
        } else {
            const int null = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
            lifted[i] = null < 0 ? -1 : ::fcntl(null, F_DUPFD, kLiftedFds);
            if (null >= 0) ::close(null);
        }
    }
    lifted[kControlFd] = ::fcntl(plan.control, F_DUPFD, kLiftedFds);
    lifted[kReportFd] = ::fcntl(plan.report, F_DUPFD, kLiftedFds);
    for (int i = 0; i < 5; ++i)
        if (lifted[i] < 0 || ::dup2(lifted[i], i) != i) return false;
    closeFrom(5);
    return ::fcntl(kControlFd, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(kReportFd, F_SETFD, FD_CLOEXEC) == 0;
}

// Calls `visit` with the id of each child of the reaper, as the kernel
// lists them; without that list (a kernel built without it), with each
// process whose parent is the reaper, found by a walk over /proc.
template <class Visit>
void forEachChild(Visit&& visit) {
    auto parseIds = [&](int fd, auto&& onNumber) {
        char buffer[512];
        long number = 0;
        bool digits = false;
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (ssize_t i = 0; i < n; ++i) {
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
    };
    if (const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC); fd >= 0) {
        parseIds(fd, [&](long pid) { visit(static_cast<pid_t>(pid)); });
        ::close(fd);
        return;
    }
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return;
    const pid_t self = ::getpid();
    struct Entry {
        std::uint64_t inode;
        std::int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    alignas(8) char entries[4096];
    for (long n; (n = ::syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0;) {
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
            const char* stat = "/stat";
            for (const char* c = stat; *c; ++c) path[length++] = *c;
            path[length] = '\0';
            const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char text[512];
            const ssize_t got = ::read(fd, text, sizeof text);
            ::close(fd);
            // "pid (name) state parent ...": the name ends at the last ")".
            ssize_t close = got - 1;
            while (close >= 0 && text[close] != ')') --close;
            if (close < 0 || close + 4 >= got) continue;
            long parent = 0;
            for (ssize_t i = close + 4; i < got && text[i] >= '0' && text[i] <= '9'; ++i) parent = parent * 10 + (text[i] - '0');
            if (parent == self) {
                long pid = 0;
                for (int i = 0; path[i] >= '0' && path[i] <= '9'; ++i) pid = pid * 10 + (path[i] - '0');
                visit(static_cast<pid_t>(pid));
            }
        }
    }
    ::close(proc);
}

// Ends every process below the reaper and reaps it: what the tool left
// comes to the reaper as its parents end, round after round.
void endEveryChild() {
    for (;;) {
        int killed = 0;
        forEachChild([&](pid_t pid) {
            if (::kill(pid, SIGKILL) == 0) ++killed;
        });
        int status;
        const pid_t got = ::waitpid(-1, &status, __WALL | (killed > 0 ? 0 : WNOHANG));
        if (got < 0) {
            if (errno == EINTR) continue;
            return;  // no child left
        }
        if (got == 0) {
            // A child the list missed (it changed while being read): look again.
            ::poll(nullptr, 0, 1);
            continue;
        }
        while (::waitpid(-1, &status, __WALL | WNOHANG) > 0) {
        }
    }
}

[[noreturn]] void reaperMain(const ReaperPlan& plan) {
    if (!placeDescriptors(plan)) ::_exit(127);
    // Handlers are this program's code: none runs in the reaper or the tool.
    bool ignoredBefore[kReaperSignals] = {};
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {};
        if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &old) != 0) continue;
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
            struct sigaction byDefault {};
            byDefault.sa_handler = SIG_DFL;
            ::sigaction(sig, &byDefault, nullptr);
        }
        for (int i = 0; i < kReaperSignals; ++i)
            if (kReaperIgnores[i] == sig) ignoredBefore[i] = old.sa_handler == SIG_IGN;
    }
    struct sigaction ignore {}, byDefault {};
    ignore.sa_handler = SIG_IGN;
    byDefault.sa_handler = SIG_DFL;
    for (int sig : kReaperIgnores) ::sigaction(sig, &ignore, nullptr);
    ::sigaction(SIGCHLD, &byDefault, nullptr);  // ignored, the ends could not be waited for
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    int check[2];
    if (::pipe2(check, O_CLOEXEC) != 0) {
        sendReport(kReportFd, kToolFailed, errno);
        ::_exit(0);
    }
    const pid_t tool = ::_Fork();
    if (tool == 0) {
        ::setpgid(0, 0);
        for (int i = 0; i < kReaperSignals; ++i) ::sigaction(kReaperIgnores[i], ignoredBefore[i] ? &ignore : &byDefault, nullptr);
        ::execve(plan.file, plan.argv, plan.envp);
        const int failure = errno;
        [[maybe_unused]] const ssize_t n = ::write(check[1], &failure, sizeof failure);
        ::_exit(127);
    }
    const int forkFailure = errno;
    ::close(check[1]);
    // The tool's outputs are the tool's: held here too, their ends would
    // never be seen.
    if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
        for (int fd = 0; fd < 3; ++fd)
            if (fd != null) ::dup2(null, fd);
        if (null > 2) ::close(null);
    }
    int execFailure = 0;
    ssize_t got;
    while ((got = ::read(check[0], &execFailure, sizeof execFailure)) < 0 && errno == EINTR) {
    }
    ::close(check[0]);
    if (tool < 0 || got > 0) {
        if (tool > 0) endEveryChild();
        sendReport(kReportFd, kToolFailed, tool < 0 ? forkFailure : execFailure);
        ::_exit(0);
    }
    sendReport(kReportFd, kToolStarted, tool);

    // Running: the tool's end is reported; the end comes when this program
    // closes its end of the control pipe (or ends).
#ifdef SYS_pidfd_open
    const int endFd = static_cast<int>(::syscall(SYS_pidfd_open, tool, 0));
#else
    const int endFd = -1;
#endif
    bool ended = false;
    for (;;) {
        pollfd fds[2] = {{kControlFd, POLLIN, 0}, {ended ? -1 : endFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, !ended && endFd < 0 ? 10 : -1);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && fds[0].revents != 0) break;
        if (!ended) {
            const int status = endedStatus(tool);
            if (status >= 0) {
                ended = true;
                sendReport(kReportFd, kToolEnded, status);
            }
        }
    }
    if (!ended) {
        const int status = endedStatus(tool);
        if (status >= 0) sendReport(kReportFd, kToolEnded, status);
    }
    // The tool is not reaped yet, so its id is still its group's.
    ::kill(-tool, SIGKILL);
    ::kill(tool, SIGKILL);
    int status;
    while (::waitpid(tool, &status, __WALL) < 0 && errno == EINTR) {
    }
    endEveryChild();
    ::_exit(0);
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
    // _Fork: no fork handlers run, so the child makes its start in a state
    // it never touches (no lock, no allocation).
    const pid_t reaper = ::_Fork();
    if (reaper == 0) reaperMain(plan);
    const int forkFailure = errno;
    closeRunFd(control.readFd);
    closeRunFd(report.writeFd);
    if (reaper < 0) {
        closeRunFd(control.writeFd);
        closeRunFd(report.readFd);
        throw std::system_error(forkFailure, std::generic_category(), "fork");
    }
    ReapedRun run;
    run.reaper = reaper;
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
    return run.toolEnded ? run.toolStatus : -1;
}

}  // namespace platform
