#pragma once
// Children of a test that cannot hold the test up for ever: every wait on a
// child or on a pipe a child writes has a limit, past which the test fails,
// the child (and the group it leads, when it made one) is killed and reaped.
//
// The protocol for a test that forks:
// - its pipes are made close-on-exec (pipe2 with O_CLOEXEC), so that no
//   program a child or the code under test starts keeps an end open;
// - a test that forks from several threads makes a child's pipes, forks
//   and closes its copies of the child's ends inside one ForkSection (the
//   tests' one fork lock), so that no thread's child inherits the end of a
//   pipe another thread made for its own child: a pipe's end then comes
//   when its child ends;
// - it waits with waitForChild / readWithin / ForkedChild::wait, never
//   with a bare waitpid or read.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

namespace testing_support {

// How long a test waits for a child to end or to write, before it counts
// the child as hung: many times what any child of the suite takes on a busy
// machine, well inside ctest's guard of an entry.
inline constexpr int kChildWaitSeconds = 300;

// The tests' one lock around a fork: held from making a child's pipes to
// closing the parent's copies of the child's ends, so that no other
// thread's child inherits them (a plain pthread mutex: a child lets its
// copy go, so that it may fork in turn).
inline pthread_mutex_t& forkLock() {
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    return lock;
}

// The fork lock held while this object lives; fork() forks under it.
class ForkSection {
public:
    ForkSection() { pthread_mutex_lock(&forkLock()); }
    ~ForkSection() {
        if (held_) pthread_mutex_unlock(&forkLock());
    }
    ForkSection(const ForkSection&) = delete;
    ForkSection& operator=(const ForkSection&) = delete;
    // The child's pid, 0 in the child (whose copy of the lock is let go), -1
    // when fork failed.
    pid_t fork() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            pthread_mutex_unlock(&forkLock());
            held_ = false;
        }
        return pid;
    }

private:
    bool held_ = true;
};

// Milliseconds left until `deadline`, at least 0.
inline int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is readable (data or its end) or `deadline` passed;
// true when readable.
inline bool readableBy(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, millisecondsLeft(deadline));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// read() that waits at most `seconds` for the first byte: -1 with errno
// ETIMEDOUT when nothing came, and the test fails.
inline ssize_t readWithin(int fd, void* buffer, std::size_t size, int seconds = kChildWaitSeconds) {
    if (!readableBy(fd, std::chrono::steady_clock::now() + std::chrono::seconds(seconds))) {
        ADD_FAILURE() << "nothing came through a child's pipe within " << seconds << " s";
        errno = ETIMEDOUT;
        return -1;
    }
    ssize_t n;
    while ((n = ::read(fd, buffer, size)) < 0 && errno == EINTR) {
    }
    return n;
}

// The limit of a loop that waits for a child's step by asking again and
// again: passed() turns true once kChildWaitSeconds have gone by since the
// object was made, and then fails the test, saying what was waited for.
class WaitLimit {
public:
    WaitLimit() : deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(kChildWaitSeconds)) {}
    bool passed(const char* waitedFor) const {
        if (millisecondsLeft(deadline_) > 0) return false;
        ADD_FAILURE() << waitedFor << ": not within " << kChildWaitSeconds << " s";
        return true;
    }

private:
    std::chrono::steady_clock::time_point deadline_;
};

// Kills the child `pid` and the group it leads, if any.
inline void killChild(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Waits at most `seconds` for the child `pid` to end and reaps it; past
// the limit the test fails and the child is killed, then reaped. The wait
// status (-1 when there was no such child); `hung` tells a child killed
// for the limit.
inline int waitForChild(pid_t pid, int seconds = kChildWaitSeconds, bool* hung = nullptr) {
    if (hung) *hung = false;
    if (pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    if (pidfd >= 0) {
        ended = readableBy(pidfd, deadline);
        ::close(pidfd);
    } else {
        // No pidfd (an old kernel): asked every few milliseconds.
        for (int status; !ended && std::chrono::steady_clock::now() < deadline;) {
            const pid_t got = ::waitpid(pid, &status, WNOHANG);
            if (got == pid) return status;
            if (got < 0 && errno != EINTR) return -1;
            ::poll(nullptr, 0, 5);
        }
    }
    if (!ended) {
        ADD_FAILURE() << "the child " << pid << " did not end within " << seconds << " s: killed";
        killChild(pid);
        if (hung) *hung = true;
    }
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// A pipe whose ends are close-on-exec; each end closed once (close...) or
// when the object goes.
struct Pipe {
    int read = -1, write = -1;
    // `now` false: made later, by make() (under a ForkSection).
    explicit Pipe(bool now = true) {
        if (now) make();
    }
    bool make() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool made() const { return read >= 0 && write >= 0; }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// A forked child that is never left running: waited for with a limit, or
// killed and reaped when the object goes before wait().
class ForkedChild {
public:
    // Adopts the child `pid` (forked by a ForkSection).
    explicit ForkedChild(pid_t pid) : pid_(pid) {}
    // Forks under the fork lock; `body` runs in the child, which ends with
    // status 0 when it returns.
    explicit ForkedChild(const std::function<void()>& body) {
        ForkSection section;
        pid_ = section.fork();
        if (pid_ == 0) {
            body();
            ::_exit(0);
        }
    }
    ~ForkedChild() {
        if (pid_ > 0) {
            killChild(pid_);
            int status;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;
    pid_t pid() const { return pid_; }
    // Waits at most `seconds` (see waitForChild); the wait status, -1 when
    // there was no child.
    int wait(int seconds = kChildWaitSeconds) {
        const int status = waitForChild(pid_, seconds);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace testing_support
