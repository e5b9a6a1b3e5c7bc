/* A write-failure shim for the fault-injection tests, loaded into a child
 * process with LD_PRELOAD. It counts the calls that change files whose path
 * contains BB_FAULT_PATH (write, pwrite, writev, pwritev, rename, renameat,
 * renameat2, truncate, ftruncate, fsync, fdatasync; a descriptor's path read
 * from /proc/self/fd) and makes call number BB_FAULT_CALL (1-based) fail as
 * BB_FAULT_MODE says:
 *   enospc  the call fails with ENOSPC, nothing done
 *   eio     the call fails with EIO, nothing done
 *   short   a write moves half its bytes (at least one) and reports that;
 *           the next counted call then fails with ENOSPC (a disk filling up
 *           mid-write); other calls fail with ENOSPC at once
 *   kill    the process kills itself with SIGKILL instead of making the call
 *   tear:N  a write puts only its bytes below the file offset N, then the
 *           process kills itself (a kill or power loss tearing the write at
 *           that boundary); any other call kills as "kill" does
 *   hold:B  the process is held before the call (tests/support/hold_point.h:
 *           one byte written to the FIFO B.held, one waited for on B.go),
 *           then kills itself as "kill" does: a test lands another
 *           program's step at exactly that call, then the kill
 * Without BB_FAULT_CALL (or 0) nothing fails. At exit the number of counted
 * calls is written to the file BB_FAULT_REPORT when that is set, so that a
 * test learns how many calls an operation makes. A process that forks one
 * child per trial has the child call bb_fault_reset and bb_fault_report. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static const char* g_pattern;
static long g_target;
static int g_mode; /* 0 enospc, 1 eio, 2 short, 3 kill, 4 tear, 5 hold */
static long long g_tearAt;
static const char* g_holdAt;
static long g_count;
static int g_failNext;
static int g_ready;

static void setUp(void) {
    if (g_ready) return;
    g_ready = 1;
    g_pattern = getenv("BB_FAULT_PATH");
    const char* call = getenv("BB_FAULT_CALL");
    g_target = call ? atol(call) : 0;
    const char* mode = getenv("BB_FAULT_MODE");
    g_mode = !mode ? 0 : strcmp(mode, "eio") == 0 ? 1 : strcmp(mode, "short") == 0 ? 2 : strcmp(mode, "kill") == 0 ? 3 : 0;
    if (mode && strncmp(mode, "tear:", 5) == 0) {
        g_mode = 4;
        g_tearAt = atoll(mode + 5);
    }
    if (mode && strncmp(mode, "hold:", 5) == 0) {
        g_mode = 5;
        g_holdAt = mode + 5;
    }
}

/* For a process that forks one child per trial (fault_child_server.h):
 * the child sets the BB_FAULT_ variables, then calls bb_fault_reset so that
 * they are read again and the count starts from 0; bb_fault_report writes
 * the count before the child leaves with _exit. */
void bb_fault_reset(void) {
    g_ready = 0;
    g_count = 0;
    g_failNext = 0;
}

void bb_fault_report(void);
__attribute__((destructor)) void bb_fault_report(void) {
    const char* path = getenv("BB_FAULT_REPORT");
    if (!path) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[32];
    int n = snprintf(text, sizeof text, "%ld\n", g_count);
    ssize_t ignored = write(fd, text, (size_t)n);
    (void)ignored;
    close(fd);
}

static int pathMatches(const char* path) {
    setUp();
    return path && g_pattern && *g_pattern && strstr(path, g_pattern);
}

static int fdMatches(int fd) {
    setUp();
    if (!g_pattern || !*g_pattern || fd < 0) return 0;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    return strstr(target, g_pattern) != NULL;
}

/* Held at the chosen call until the test lets go, then killed. Through the
 * system calls themselves: the shim's own write would count the FIFO's. */
static void holdThenDie(void) {
    char name[4096];
    char c = 'h';
    snprintf(name, sizeof name, "%s.held", g_holdAt);
    int fd = open(name, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)syscall(SYS_write, fd, &c, 1);
        close(fd);
    }
    snprintf(name, sizeof name, "%s.go", g_holdAt);
    fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)syscall(SYS_read, fd, &c, 1);
        close(fd);
    }
    kill(getpid(), SIGKILL);
}

/* What a counted call does: 0 go on, -1 fail (errno set), 1 a short write
 * (write half), 2 a torn write (write below g_tearAt, then die). */
static int decide(int matches) {
    setUp();
    if (!matches) return 0;
    ++g_count;
    if (g_failNext) {
        g_failNext = 0;
        errno = ENOSPC;
        return -1;
    }
    if (g_target <= 0 || g_count != g_target) return 0;
    switch (g_mode) {
        case 1: errno = EIO; return -1;
        case 2: g_failNext = 1; return 1;
        case 3: kill(getpid(), SIGKILL); return 0;
        case 4: return 2;
        case 5: holdThenDie(); return 0;
        default: errno = ENOSPC; return -1;
    }
}

/* A call that moves no bytes: a short write is a plain failure. */
static int decidePlain(int matches) {
    int d = decide(matches);
    if (d == 2) kill(getpid(), SIGKILL);
    if (d == 1) {
        g_failNext = 0;
        errno = ENOSPC;
        return -1;
    }
    return d;
}

#define REAL(fn)                          \
    static __typeof__(fn)* real = NULL; \
    if (!real) real = (__typeof__(fn)*)dlsym(RTLD_NEXT, #fn)

static size_t half(size_t n) { return n > 1 ? n / 2 : n; }

/* The bytes of a write of `n` at `at` that lie below the tear. */
static size_t belowTear(size_t n, off_t at) {
    if (at >= g_tearAt) return 0;
    return (long long)n < g_tearAt - at ? n : (size_t)(g_tearAt - at);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at);

ssize_t write(int fd, const void* buf, size_t n) {
    REAL(write);
    int d = decide(fdMatches(fd));
    if (d < 0) return -1;
    if (d == 2) {
        size_t keep = belowTear(n, lseek(fd, 0, SEEK_CUR));
        if (keep > 0) real(fd, buf, keep);
        kill(getpid(), SIGKILL);
    }
    return real(fd, buf, d == 1 ? half(n) : n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    REAL(pwrite);
    int d = decide(fdMatches(fd));
    if (d < 0) return -1;
    if (d == 2) {
        size_t keep = belowTear(n, at);
        if (keep > 0) real(fd, buf, keep, at);
        kill(getpid(), SIGKILL);
    }
    return real(fd, buf, d == 1 ? half(n) : n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) { return pwrite(fd, buf, n, at); }

static size_t iovBytes(const struct iovec* v, int n) {
    size_t total = 0;
    for (int i = 0; i < n; ++i) total += v[i].iov_len;
    return total;
}

/* Half of a gathered write: the first iovecs whole, the last one cut. */
static ssize_t writeHalfOfVector(int fd, const struct iovec* v, int n, off_t at, int positioned) {
    size_t want = half(iovBytes(v, n));
    struct iovec copy[64];
    int k = 0;
    for (int i = 0; i < n && i < 64 && want > 0; ++i, ++k) {
        copy[k] = v[i];
        if (copy[k].iov_len > want) copy[k].iov_len = want;
        want -= copy[k].iov_len;
    }
    static ssize_t (*realWritev)(int, const struct iovec*, int) = NULL;
    static ssize_t (*realPwritev)(int, const struct iovec*, int, off_t) = NULL;
    if (!realWritev) realWritev = (ssize_t (*)(int, const struct iovec*, int))dlsym(RTLD_NEXT, "writev");
    if (!realPwritev) realPwritev = (ssize_t (*)(int, const struct iovec*, int, off_t))dlsym(RTLD_NEXT, "pwritev");
    return positioned ? realPwritev(fd, copy, k, at) : realWritev(fd, copy, k);
}

ssize_t writev(int fd, const struct iovec* v, int n) {
    REAL(writev);
    int d = decide(fdMatches(fd));
    if (d < 0) return -1;
    if (d == 2) kill(getpid(), SIGKILL);
    if (d == 1) return writeHalfOfVector(fd, v, n, 0, 0);
    return real(fd, v, n);
}

ssize_t pwritev(int fd, const struct iovec* v, int n, off_t at) {
    REAL(pwritev);
    int d = decide(fdMatches(fd));
    if (d < 0) return -1;
    if (d == 2) kill(getpid(), SIGKILL);
    if (d == 1) return writeHalfOfVector(fd, v, n, at, 1);
    return real(fd, v, n, at);
}

ssize_t pwritev64(int fd, const struct iovec* v, int n, off_t at) { return pwritev(fd, v, n, at); }

int rename(const char* from, const char* to) {
    REAL(rename);
    if (decidePlain(pathMatches(from) || pathMatches(to)) < 0) return -1;
    return real(from, to);
}

int renameat(int a, const char* from, int b, const char* to) {
    REAL(renameat);
    if (decidePlain(pathMatches(from) || pathMatches(to)) < 0) return -1;
    return real(a, from, b, to);
}

int renameat2(int a, const char* from, int b, const char* to, unsigned flags) {
    REAL(renameat2);
    if (decidePlain(pathMatches(from) || pathMatches(to)) < 0) return -1;
    return real(a, from, b, to, flags);
}

int truncate(const char* path, off_t size) {
    REAL(truncate);
    if (decidePlain(pathMatches(path)) < 0) return -1;
    return real(path, size);
}

int truncate64(const char* path, off_t size) { return truncate(path, size); }

int ftruncate(int fd, off_t size) {
    REAL(ftruncate);
    if (decidePlain(fdMatches(fd)) < 0) return -1;
    return real(fd, size);
}

int ftruncate64(int fd, off_t size) { return ftruncate(fd, size); }

int fsync(int fd) {
    REAL(fsync);
    if (decidePlain(fdMatches(fd)) < 0) return -1;
    return real(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync);
    if (decidePlain(fdMatches(fd)) < 0) return -1;
    return real(fd);
}
