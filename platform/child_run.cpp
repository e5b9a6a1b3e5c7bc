#include "platform/child_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/process.h"

namespace platform {
namespace {

// Without a descriptor for the child's end, the read looks for it this often.
constexpr int kEndPollMs = 10;
// An environment larger than this is not searched further for the run mark.
constexpr size_t kMarkSearchLimit = 1 << 20;

void endChild(pid_t pid, bool group) {
    if (pid <= 0) return;
    if (group) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// A descriptor that polls readable when the child ends (-1 when the system
// has none: the read then looks every kEndPollMs).
int openEndFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by default
#else
    (void)pid;
    return -1;
#endif
}

// True when the child has ended; it is left unreaped.
bool childEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

std::string newRunMark() {
    static std::atomic<unsigned> runs{0};
    return "BB_RUN_MARK=" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
}

// ------------------------------------------------ orphans of a group run
// While a group run lasts this program is a child subreaper: a process of
// the run whose parent ends is given to this program instead of to init,
// whatever it did to its group, session or environment. At the run's end
// those that came from the run are ended and reaped (see the rules in the
// header); the window closes when the last group run at the time ends.
std::mutex g_windowLock;
int g_windowRuns = 0;
bool g_subreaperBefore = false;  // set by someone else: left as it is

void openSubreaperWindow() {
    std::lock_guard<std::mutex> guard(g_windowLock);
    if (g_windowRuns++ > 0) return;
    int was = 0;
    g_subreaperBefore = ::prctl(PR_GET_CHILD_SUBREAPER, &was) == 0 && was != 0;
    if (!g_subreaperBefore) (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void closeSubreaperWindow() {
    std::lock_guard<std::mutex> guard(g_windowLock);
    if (--g_windowRuns == 0 && !g_subreaperBefore) (void)::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

struct ProcessStat {
    pid_t pid = 0, parent = 0, group = 0, session = 0;
    unsigned long long start = 0;  // clock ticks after boot
};

// The fields of /proc/<pid>/stat after the name (which may hold blanks and
// parentheses: it ends at the last ")").
bool readStat(int procFd, const char* name, ProcessStat& out) {
    const int fd = ::openat(procFd, (std::string(name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    const char* close = std::strrchr(text, ')');
    if (!close) return false;
    char state = 0;
    int parent = 0, group = 0, session = 0;
    unsigned long long start = 0;
    // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime priority nice num_threads itrealvalue starttime
    if (std::sscanf(close + 1, " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &state,
                    &parent, &group, &session, &start) != 5)
        return false;
    out.pid = static_cast<pid_t>(std::atol(name));
    out.parent = parent;
    out.group = group;
    out.session = session;
    out.start = start;
    return true;
}

// The last process id given out, or -1 when it cannot be read.
long lastProcessId() {
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    return std::atol(text);
}

// The processes born no earlier than `first` (its id and those given out
// after it, ids wrapping at the system's limit): only they are looked at
// closely, which keeps the walk cheap on a machine of many processes.
std::vector<ProcessStat> processesSince(pid_t first) {
    const long last = lastProcessId();
    auto bornSince = [&](long pid) {
        if (last < 0) return true;
        return last >= first ? pid >= first && pid <= last : pid >= first || pid <= last;
    };
    std::vector<ProcessStat> out;
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9' || !bornSince(std::atol(e->d_name))) continue;
        ProcessStat p;
        if (readStat(::dirfd(dir), e->d_name, p)) out.push_back(p);
    }
    ::closedir(dir);
    return out;
}

unsigned long long startOf(pid_t pid) {
    ProcessStat p;
    return readStat(AT_FDCWD, ("/proc/" + std::to_string(pid)).c_str(), p) ? p.start : 0;
}

}  // namespace

int EndOrphansOfRun(pid_t runChild, unsigned long long runStart) {
    const pid_t self = ::getpid();
    const pid_t ownGroup = ::getpgrp(), ownSession = ::getsid(0);
    int ended = 0;
    // Each round reaps what it ended; what they had started comes to this
    // program as they end, for the next round.
    for (int round = 0; round < 16; ++round) {
        std::vector<pid_t> children, strays;
        withSpawnedChildren([&](const std::set<pid_t>& spawned) {
            const std::vector<ProcessStat> all = processesSince(runChild);
            std::map<pid_t, std::vector<pid_t>> below;
            for (const ProcessStat& p : all) below[p.parent].push_back(p.pid);
            std::vector<pid_t> doomed;
            for (const ProcessStat& p : all) {
                if (p.parent != self || spawned.count(p.pid) != 0) continue;
                // Children forked here keep this program's group and session;
                // a run's process is in the tool's group or left it.
                if (p.group == ownGroup && p.session == ownSession) continue;
                if (p.start < runStart) {
                    // Orphaned into this program from elsewhere while it was a
                    // subreaper: left to run, reaped when it ends.
                    strays.push_back(p.pid);
                    continue;
                }
                children.push_back(p.pid);
                doomed.push_back(p.pid);
            }
            for (std::size_t i = 0; i < doomed.size(); ++i)
                if (auto at = below.find(doomed[i]); at != below.end())
                    doomed.insert(doomed.end(), at->second.begin(), at->second.end());
            for (pid_t pid : doomed) ::kill(pid, SIGKILL);
        });
        for (pid_t pid : strays) {
            static std::mutex handedLock;
            static std::set<pid_t> handed;
            std::lock_guard<std::mutex> guard(handedLock);
            if (handed.insert(pid).second) reapWhenEnded(pid);
        }
        if (children.empty()) break;
        for (pid_t pid : children) {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        ended += static_cast<int>(children.size());
    }
    return ended;
}

namespace {

// Appends the `n` bytes at `bytes` to `text`, which keeps its last `tail`
// bytes and never holds more than twice that, whatever size the reads are:
// where the new bytes would go over, the oldest are dropped first.
void appendTail(std::string& text, const char* bytes, size_t n, size_t tail, bool& cut) {
    if (n > tail) {
        bytes += n - tail;
        n = tail;
        cut = true;
    }
    if (text.size() + n > 2 * tail) {
        text.erase(0, text.size() + n - tail);
        cut = true;
    }
    text.append(bytes, n);
}

void readOutputs(pid_t pid, int outFd, int errFd, const ChildRunOptions& o, ChildRunResult& r) {
    const bool watchEnd = o.quietAfterEndMs >= 0;
    int endFd = watchEnd ? openEndFd(pid) : -1;
    bool ended = false;
    int sources[2] = {outFd, errFd};
    std::string* sinks[2] = {&r.output, &r.errors};
    std::string chunk(std::max<size_t>(o.readChunk, 1), '\0');
    const int wakeFd = o.cancel ? o.cancel->wakeFd() : -1;
    while (sources[0] >= 0 || sources[1] >= 0) {
        // Quiet once the output closed or the child ended: the wait is bounded.
        int timeout = -1;
        if (sources[0] < 0) timeout = o.quietMs;
        if (ended) timeout = timeout < 0 ? o.quietAfterEndMs : std::min(timeout, o.quietAfterEndMs);
        if (watchEnd && !ended && endFd < 0) timeout = timeout < 0 ? kEndPollMs : std::min(timeout, kEndPollMs);
        pollfd fds[4] = {{sources[0], POLLIN, 0}, {sources[1], POLLIN, 0}, {wakeFd, POLLIN, 0}, {ended ? -1 : endFd, POLLIN, 0}};
        const int ready = ::poll(fds, 4, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            r.readFailure = errno;
            break;
        }
        if (o.cancel && o.cancel->cancelled()) {
            r.cancelled = true;
            break;
        }
        if (ready == 0) {
            if (ended || sources[0] < 0) break;  // quiet for the whole while: over
            ended = childEnded(pid);             // only without an end descriptor
            continue;
        }
        if (fds[3].revents != 0) ended = true;
        for (int i = 0; i < 2; ++i) {
            if (sources[i] < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(sources[i], chunk.data(), chunk.size());
            if (n > 0) {
                size_t take = static_cast<size_t>(n);
                if (i == 0 && r.output.size() + take > o.outputLimit) {
                    take = o.outputLimit - r.output.size();
                    r.overflow = true;
                }
                if (i == 1 && o.errorTail != static_cast<size_t>(-1))
                    appendTail(r.errors, chunk.data(), take, o.errorTail, r.errorsCut);
                else
                    sinks[i]->append(chunk.data(), take);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // 0: the child closed this output, the normal end
                if (n < 0) r.readFailure = errno;
                closeFd(sources[i]);
            }
        }
        if (r.overflow || r.readFailure != 0) break;
    }
    r.outputsHeldOpen = sources[0] >= 0 || sources[1] >= 0;
    if (watchEnd && !ended && !r.cancelled && !r.overflow && r.readFailure == 0) {
        // The outputs close as the child exits, a moment before its end can
        // be seen: give it the quiet time to be seen ending.
        if (endFd >= 0) {
            pollfd end{endFd, POLLIN, 0};
            while (::poll(&end, 1, o.quietMs) < 0 && errno == EINTR) {
            }
            ended = end.revents != 0;
        } else {
            for (int waited = 0; !(ended = childEnded(pid)) && waited < o.quietMs; waited += kEndPollMs)
                ::poll(nullptr, 0, kEndPollMs);
        }
    }
    r.childRanOn = watchEnd && !ended && !childEnded(pid);
    closeFd(sources[0]);
    closeFd(sources[1]);
    closeFd(endFd);
    if (o.errorTail != static_cast<size_t>(-1) && r.errors.size() > o.errorTail) {
        r.errors.erase(0, r.errors.size() - o.errorTail);
        r.errorsCut = true;
    }
    // A kept tail begins with the rest of a line: it starts at the next one.
    if (r.errorsCut) {
        const size_t lf = r.errors.find('\n');
        if (lf != std::string::npos && lf + 1 < r.errors.size()) r.errors.erase(0, lf + 1);
    }
}

}  // namespace

RunCancel::RunCancel() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

RunCancel::~RunCancel() {
    closeFd(wake_[0]);
    closeFd(wake_[1]);
}

void RunCancel::setChild(pid_t pid, bool group) {
    std::lock_guard<std::mutex> guard(lock_);
    child_ = pid;
    group_ = group;
    if (pid > 0 && cancelled_.load(std::memory_order_acquire)) endChild(pid, group);
}

void RunCancel::cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_.store(true, std::memory_order_release);
    endChild(child_, group_);
    if (wake_[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
    }
}

ChildRunResult RunChild(const std::vector<std::string>& argv, const ChildRunOptions& o) {
    ChildRunResult r;
    using Errors = ChildRunOptions::Errors;
    Pipe out = makePipe();
    Pipe err;
    auto closeAll = [&] {
        closeFd(out.readFd);
        closeFd(out.writeFd);
        closeFd(err.readFd);
        closeFd(err.writeFd);
    };
    if (o.errors == Errors::Apart) {
        try {
            err = makePipe();
        } catch (...) {
            closeAll();
            throw;
        }
    }
    SpawnIo io;
    io.stdinFd = o.stdinFd;
    io.stdoutFd = out.writeFd;
    io.stderrFd = o.errors == Errors::Apart ? err.writeFd : o.errors == Errors::Merged ? out.writeFd : 2;
    SpawnOptions spawn;
    std::string mark;
    if (o.ownGroup) {
        spawn.ownGroup = true;
        mark = newRunMark();
        spawn.environmentAdditions.push_back(mark);
    }
    pid_t pid = 0;
    if (o.ownGroup) openSubreaperWindow();
    try {
        pid = spawnProcess(argv, io, spawn);
    } catch (const std::system_error& e) {
        if (o.ownGroup) closeSubreaperWindow();
        closeAll();
        r.startFailure = e.code().value();
        return r;
    }
    const unsigned long long runStart = o.ownGroup ? startOf(pid) : 0;
    if (o.cancel) o.cancel->setChild(pid, o.ownGroup);
    closeFd(out.writeFd);
    closeFd(err.writeFd);
    readOutputs(pid, out.readFd, err.readFd, o, r);
    if (o.cancel) {
        o.cancel->setChild(0, false);
        r.cancelled = r.cancelled || o.cancel->cancelled();
    }
    if (o.ownGroup) {
        // The child is not reaped yet, so its id is still its group's.
        // Its status is its own only when it had ended before that SIGKILL.
        const bool endedItself = !r.cancelled && childEnded(pid);
        endChild(pid, true);
        const int status = waitProcess(pid);
        if (endedItself) r.exitStatus = status;
        if (r.cancelled || r.overflow || r.outputsHeldOpen || r.childRanOn) EndMarkedProcesses(mark);
        // What left the group and was orphaned came here: ended and reaped,
        // also after a clean end (it cannot be found otherwise).
        EndOrphansOfRun(pid, runStart);
        closeSubreaperWindow();
    } else if (r.cancelled) {
        killProcess(pid);
        waitProcess(pid);
    } else if (o.waitForEnd) {
        r.exitStatus = waitProcess(pid);
    } else {
        // The output has ended: that is the result. A child that lingers
        // after closing its output must not hold it back.
        reapWhenEnded(pid);
    }
    return r;
}

int EndMarkedProcesses(const std::string& mark) {
    if (mark.empty()) return 0;
    const pid_t self = ::getpid();
    const uid_t user = ::getuid();
    int ended = 0;
    // A marked process may start another while the walk runs: walk again
    // until a walk finds none (three at most).
    for (int walk = 0; walk < 3; ++walk) {
        DIR* dir = ::opendir("/proc");
        if (!dir) break;
        int found = 0;
        std::string environment;
        char buffer[16384];
        while (dirent* e = ::readdir(dir)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (!end || *end != '\0' || pid <= 0 || pid == self) continue;
            struct stat st;
            if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0 || st.st_uid != user) continue;
            const int fd = ::open(("/proc/" + std::string(e->d_name) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            environment.clear();
            for (ssize_t n; environment.size() < kMarkSearchLimit && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                environment.append(buffer, static_cast<size_t>(n));
            ::close(fd);
            // Entries are separated by NUL bytes; the mark must be a whole entry.
            bool marked = false;
            for (size_t at = 0; at < environment.size() && !marked;) {
                const size_t stop = std::min(environment.find('\0', at), environment.size());
                marked = std::string_view(environment).substr(at, stop - at) == mark;
                at = stop + 1;
            }
            if (marked && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0) ++found;
        }
        ::closedir(dir);
        ended += found;
        if (found == 0) break;
    }
    return ended;
}

}  // namespace platform
