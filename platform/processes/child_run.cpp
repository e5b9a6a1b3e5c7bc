#include "platform/processes/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>

#include "platform/processes/process.h"
#include "platform/processes/run_reaper.h"

namespace platform {
namespace {

// Without a descriptor for the child's end, the read looks for it this often.
constexpr int kEndPollMs = 10;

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

// How the read learns that the child ended: a descriptor that polls readable
// then (-1: none, the read then looks every kEndPollMs), and a look that
// tells, without waiting.
struct EndWatch {
    int fd = -1;
    std::function<bool()> ended;
};

// Appends to the kept output. Its buffer grows as a string's does, but never
// past `limit`: once the next step would pass half of it, straight to the
// limit, so that the output and the copy a growth makes stay within it.
void appendKept(std::string& text, const char* bytes, size_t n, size_t limit) {
    const size_t needed = text.size() + n;
    if (needed > text.capacity() && limit != static_cast<size_t>(-1)) {
        const size_t next = std::max(needed, 2 * text.capacity());
        // A string asked for less than twice its capacity takes twice:
        // only a fresh one takes exactly what it is asked for.
        std::string grown;
        grown.reserve(next > limit / 2 ? limit : next);
        grown.append(text);
        text.swap(grown);
    }
    text.append(bytes, n);
}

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

void readOutputs(const EndWatch& watch, int outFd, int errFd, const ChildRunOptions& o, ChildRunResult& r) {
    const bool watchEnd = o.quietAfterEndMs >= 0;
    const int endFd = watchEnd ? watch.fd : -1;
    bool ended = false;
    int sources[2] = {outFd, errFd};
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
            ended = watch.ended();               // only without an end descriptor
            continue;
        }
        if (fds[3].revents != 0) ended = watch.ended();
        for (int i = 0; i < 2; ++i) {
            if (sources[i] < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(sources[i], chunk.data(), chunk.size());
            if (n > 0) {
                size_t take = static_cast<size_t>(n);
                if (i == 0 && r.output.size() + take > o.outputLimit) {
                    take = o.outputLimit - r.output.size();
                    r.overflow = true;
                }
                if (i == 0)
                    appendKept(r.output, chunk.data(), take, o.outputLimit);
                else if (o.errorTail != static_cast<size_t>(-1))
                    appendTail(r.errors, chunk.data(), take, o.errorTail, r.errorsCut);
                else
                    r.errors.append(chunk.data(), take);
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
            ended = end.revents != 0 && watch.ended();
        } else {
            for (int waited = 0; !(ended = watch.ended()) && waited < o.quietMs; waited += kEndPollMs)
                ::poll(nullptr, 0, kEndPollMs);
        }
    }
    r.childRanOn = watchEnd && !ended && !watch.ended();
    closeFd(sources[0]);
    closeFd(sources[1]);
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
    if (o.ownGroup) {
        ReapedRun run;
        try {
            run = startReapedRun(argv, io, {});
        } catch (const std::system_error& e) {
            closeAll();
            r.startFailure = e.code().value();
            return r;
        }
        // The tool is reaped only by the run's end, so its id (its group's)
        // stays its own for a cancel until then.
        if (o.cancel) o.cancel->setChild(run.tool, true);
        closeFd(out.writeFd);
        closeFd(err.writeFd);
        try {
            readOutputs({run.reportFd, [&run] { return reapedToolEnded(run); }}, out.readFd, err.readFd, o, r);
        } catch (...) {
            // No memory left, most likely: the run still ends, and ends all it started.
            if (o.cancel) o.cancel->setChild(0, false);
            endReapedRun(run);
            closeAll();
            throw;
        }
        if (o.cancel) {
            o.cancel->setChild(0, false);
            r.cancelled = r.cancelled || o.cancel->cancelled();
        }
        // Its status is its own only when it had ended before the run's end.
        const int status = endReapedRun(run);
        if (!r.cancelled) r.exitStatus = status;
        return r;
    }
    pid_t pid = 0;
    try {
        pid = spawnProcess(argv, io);
    } catch (const std::system_error& e) {
        closeAll();
        r.startFailure = e.code().value();
        return r;
    }
    if (o.cancel) o.cancel->setChild(pid, false);
    closeFd(out.writeFd);
    closeFd(err.writeFd);
    int endFd = o.quietAfterEndMs >= 0 ? openEndFd(pid) : -1;
    readOutputs({endFd, [pid] { return childEnded(pid); }}, out.readFd, err.readFd, o, r);
    closeFd(endFd);
    if (o.cancel) {
        o.cancel->setChild(0, false);
        r.cancelled = r.cancelled || o.cancel->cancelled();
    }
    if (r.cancelled) {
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

}  // namespace platform
