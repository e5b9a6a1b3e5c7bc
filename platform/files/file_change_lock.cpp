#include "platform/files/file_change_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/files/durable_sync.h"
#include "platform/files/lock_holders.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"

namespace platform {
namespace {

std::atomic<long long> g_waitMs{kFileChangeLockWait.count()};

// The wait, for texts ("10 seconds", "200 ms" in tests).
std::string waitText() {
    const long long ms = g_waitMs.load();
    return ms >= 1000 && ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
}

// A name that the kernel keeps changing under us (another program saving
// in a loop) is looked at again this often before the change is refused.
constexpr int kRenamedRetries = 1000;

// The write lock of the whole file through `fd`: 1 taken, 0 another program
// held it for the whole wait, -1 the file system has no such locks.
int lockWithin(int fd, std::chrono::milliseconds wait) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    long pauseMicros = 100;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 1;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EACCES) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        // The holder's change takes a sync or two: look again soon, then
        // less often.
        timespec pause{0, pauseMicros * 1000};
        ::nanosleep(&pause, nullptr);
        pauseMicros = std::min(pauseMicros * 2, 10000L);
    }
}

// The files this process's FileChangeLocks hold, by device, inode and the
// thread that took the lock: holding is per thread (J4).
using LockedFile = std::tuple<std::uint64_t, std::uint64_t, std::thread::id>;
struct LockedHere {
    std::mutex lock;
    std::multiset<LockedFile> files;
};

LockedHere& lockedHere() {
    static LockedHere* l = [] {
        auto* made = new LockedHere;  // outlives locks released at exit
        // A child of fork holds none of its parent's locks as its own (its
        // main thread may have the forking thread's id), and another thread
        // of the parent may have held the registry's mutex at the fork.
        ::pthread_atfork(nullptr, nullptr, [] {
            LockedHere& here = lockedHere();
            new (&here.lock) std::mutex;
            here.files.clear();
        });
        return made;
    }();
    return *l;
}

// True when another open of the file `path` holds a write lock on it (a
// change under way), not read locks alone or none.
bool changeUnderWay(const std::string& path) {
    const OpenedName opened = openName(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW, NameKinds::FilesOnly);
    if (opened.fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    const bool writer = ::fcntl(opened.fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
    ::close(opened.fd);
    return writer;
}

}  // namespace

bool fileChangeLockedHere(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    LockedHere& l = lockedHere();
    std::lock_guard<std::mutex> hold(l.lock);
    return l.files.count({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                          std::this_thread::get_id()}) != 0;
}

bool holdForChangeInPlace(const std::string& path, FileChangeLock& lock, bool& held, std::string& reason) {
    held = fileChangeLockedHere(path);
    if (held) return true;
    if (!lock.acquire(path, /*create=*/false, reason)) return false;
    held = lock.held();
    return true;
}

LeftoverJournal settleUnderChangeLock(const std::string& path) {
    JournalOwner owner;
    FileChangeLock lock;
    if (!fileChangeLockedHere(path)) {
        std::string reason;
        // A change under way is waited for, so that its reader reads what it
        // commits; read locks alone (any reader may take one) are not.
        bool had = lock.acquire(path, /*create=*/false, reason, /*wait=*/false);
        if (!had && changeUnderWay(path)) had = lock.acquire(path, /*create=*/false, reason);
        if (!had) {
            // J3: the journal is another program's to apply.
            owner.looksOnly = true;
            return rollBackLeftoverJournal(path, owner);
        }
        // No such locks here (or no file): the journal's own lock alone.
        if (!lock.held()) return rollBackLeftoverJournal(path, owner);
    }
    owner.lockWriters = [] { return true; };
    return rollBackLeftoverJournal(path, owner);
}

void setFileChangeLockWaitForTests(std::chrono::milliseconds wait) { g_waitMs.store(wait.count()); }

FileChangeLock::~FileChangeLock() { release(); }

void FileChangeLock::release() {
    if (locked_) {
        LockedHere& l = lockedHere();
        std::lock_guard<std::mutex> hold(l.lock);
        const auto it = l.files.find({device_, inode_, holder_});
        if (it != l.files.end()) l.files.erase(it);
    }
    if (fd_ >= 0) ::close(fd_);  // the lock belongs to this open file: it goes with it
    fd_ = -1;
    locked_ = false;
}

bool FileChangeLock::acquire(const std::string& path, bool create, std::string& reason, bool wait) {
    release();
    for (int attempt = 0; attempt < kRenamedRetries; ++attempt) {
        existed_ = true;
        // Never waiting for a pipe's other end, never a pipe, socket or
        // device, nor another user's file planted in a folder open to all.
        OpenedName opened = openName(AT_FDCWD, path, O_RDWR | O_NOFOLLOW, NameKinds::FilesOnly, {}, /*savesTheName=*/true);
        int fd = opened.fd;
        if (opened.refused) {
            reason = opened.reason;
            return false;
        }
        if (fd < 0 && opened.error == ENOENT && create) {
            // Made through the one opener too: its folders reached by the
            // rule of links in shared folders.
            opened = openName(AT_FDCWD, path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, NameKinds::FilesOnly, {},
                              /*savesTheName=*/true);
            if (opened.refused) {
                reason = opened.reason;
                return false;
            }
            fd = opened.fd;
            if (fd < 0 && opened.error == EEXIST) continue;  // another program made it meanwhile: lock that one
            if (fd >= 0) existed_ = false;
        } else if (fd < 0) {
            errno = opened.error;
        }
        if (fd < 0) {
            // A link the save replaces (a dangling one), or a file that is
            // missing and may not be made there: the save says what it finds.
            if (errno == ELOOP || errno == ENOENT || (create && (errno == EACCES || errno == EPERM || errno == EROFS))) {
                existed_ = errno == ELOOP;
                return true;
            }
            reason = std::strerror(errno);
            return false;
        }
        struct stat held {};
        const int taken = lockWithin(fd, std::chrono::milliseconds(wait ? g_waitMs.load() : 0));
        if (taken < 0) {
            fd_ = fd;
            return true;
        }
        if (taken == 0) {
            // Said as the lock it is: a read lock any program that may read
            // the file can hold keeps a change out as long as it stands.
            std::string holder = lockInTheWay(fd);
            ::close(fd);
            if (holder.empty()) holder = "another program held the file locked";
            reason = holder + ", which kept this change waiting for more than " + waitText() +
                     ": the file is changed only once no other program holds a lock on it";
            return false;
        }
        // A change that ended while this one waited replaced the file: the
        // lock is on a file the name no longer leads to.
        struct stat named {};
        if (::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
            sameFile(held, named)) {
            fd_ = fd;
            locked_ = true;
            device_ = static_cast<std::uint64_t>(held.st_dev);
            inode_ = static_cast<std::uint64_t>(held.st_ino);
            holder_ = std::this_thread::get_id();
            LockedHere& l = lockedHere();
            std::lock_guard<std::mutex> hold(l.lock);
            l.files.insert({device_, inode_, holder_});
            return true;
        }
        ::close(fd);
    }
    reason = "the file was replaced by other programs at every attempt to lock it";
    return false;
}

bool FileChangeLock::readAll(std::string& bytes) const {
    bytes.clear();
    if (fd_ < 0) return false;
    char block[16384];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_, block, sizeof block, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(block, static_cast<std::size_t>(n));
        at += n;
    }
}

bool FileChangeLock::writeAt(std::size_t offset, std::string_view bytes, std::string& reason) {
    errno = 0;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t w = fd_ < 0 ? -1
                                  : ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                             static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            reason = errno != 0 ? std::strerror(errno) : "the disk is full or the file too large";
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool FileChangeLock::sync(std::string& reason) {
    errno = 0;
    if (fd_ >= 0 && syncFile(fd_)) return true;
    reason = errno != 0 ? std::strerror(errno) : "the medium refused the bytes";
    return false;
}

bool FileChangeLock::cutTo(std::size_t size, std::string& reason) {
    int r = -1;
    do {
        r = fd_ < 0 ? -1 : ::ftruncate(fd_, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    if (r == 0) return true;
    reason = std::string("the file could not be cut to its size: ") + std::strerror(errno);
    return false;
}

}  // namespace platform
