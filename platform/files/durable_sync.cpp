#include "platform/files/durable_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/files/paths.h"
#include "platform/files/sync_ring.h"

namespace platform {

namespace {

std::atomic<SyncCall> g_sync{&::fsync};
thread_local FolderSyncBatch* t_batch = nullptr;

bool syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = syncFile(fd);
    ::close(fd);
    return ok;
}

// Flushes the folder open as `fd`, which may be a descriptor that only
// names it (O_PATH): a readable one is opened from it.
bool syncFolderDescriptor(int fd) {
    const int readable = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return false;
    const bool ok = syncFile(readable);
    ::close(readable);
    return ok;
}

}  // namespace

bool syncFile(int fd) {
    if (fd < 0) return false;
    int r;
    do {
        r = g_sync.load(std::memory_order_relaxed)(fd);
    } while (r != 0 && errno == EINTR);
    // A device, pipe or file system that keeps nothing to sync (EINVAL,
    // EROFS) has nothing to lose; a medium that refused the bytes has.
    return r == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

bool syncFileNamed(const std::string& path) {
    // Opened without waiting: a pipe under the name has nothing to sync.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = syncFile(fd);
    const int e = errno;
    ::close(fd);
    errno = e;
    return ok;
}

bool syncFolderOf(const std::string& path) {
    const std::string folder = linuxFolderToOpen(path);
    if (t_batch) {
        std::vector<std::string>& noted = t_batch->folders_;
        if (std::find(noted.begin(), noted.end(), folder) == noted.end()) noted.push_back(folder);
        return true;
    }
    return syncFolder(folder);
}

bool syncHeldFolder(int folderFd) {
    if (t_batch) {
        // Each folder once, however many saves went into it.
        struct stat st {};
        if (::fstat(folderFd, &st) == 0) {
            for (const int fd : t_batch->held_) {
                struct stat seen {};
                if (::fstat(fd, &seen) == 0 && sameFile(seen, st)) return true;
            }
            const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
            if (copy >= 0) {
                t_batch->held_.push_back(copy);
                return true;
            }
        }
    }
    return syncFolderDescriptor(folderFd);
}

bool syncHeldFolderNow(int folderFd) { return syncFolderDescriptor(folderFd); }

void syncAfterFolders(int fd) {
    if (fd < 0) return;
    if (t_batch) {
        t_batch->after_.push_back(fd);
        return;
    }
    (void)syncFile(fd);
    ::close(fd);
}

bool syncFolderNow(const std::string& path) { return syncFolder(linuxFolderToOpen(path)); }

FolderSyncBatch::FolderSyncBatch() : outermost_(t_batch == nullptr) {
    if (outermost_) t_batch = this;
}

FolderSyncBatch::~FolderSyncBatch() {
    if (!outermost_) return;
    t_batch = nullptr;
    for (const std::string& folder : folders_) (void)syncFolder(folder);
    for (const int fd : held_) {
        (void)syncFolderDescriptor(fd);
        ::close(fd);
    }
    for (const int fd : after_) {
        (void)syncFile(fd);
        ::close(fd);
    }
}

SyncCall setSyncCall(SyncCall call) { return g_sync.exchange(call ? call : &::fsync); }

namespace {

// Syncs waiting at once: enough that each journal commit and each flush of
// the disk's cache serves many files (10,000 small files on a virtual disk:
// 32 threads synced them in less than half the time 8 did; 64 and 128 did
// no better).
constexpr std::size_t kSyncThreads = 32;
constexpr std::size_t kTogetherFrom = 4;

}  // namespace

void startWriteOut(const std::vector<int>& fds) {
    for (const int fd : fds) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool syncFilesTogether(const std::vector<int>& fds, std::size_t started) {
    if (fds.size() < kTogetherFrom) {
        bool ok = true;
        for (const int fd : fds) ok = syncFile(fd) && ok;
        return ok;
    }
    // Through the kernel's workers where the system gives a ring and no test
    // stands in for the sync call: the syncs then cost this thread's core
    // next to nothing. This thread only waits for them, so they may run on
    // its core too.
    if (g_sync.load(std::memory_order_relaxed) == &::fsync)
        if (SyncRing ring; ring.open(SyncRing::Cores::any)) {
            ring.startWriteOut(fds, started);
            return ring.syncEach(fds);
        }
    const std::size_t threads = std::min(fds.size(), kSyncThreads);
    std::atomic<std::size_t> nextStart{std::min(started, fds.size())}, nextSync{0};
    std::atomic<bool> ok{true};
    // No sync starts before every write-out has: a sync that commits the
    // journal early would take the blocks of only a few files with it.
    std::barrier writeOutsStarted(static_cast<std::ptrdiff_t>(threads));
    auto work = [&] {
        for (std::size_t i; (i = nextStart.fetch_add(1)) < fds.size();)
            (void)::sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WRITE);
        writeOutsStarted.arrive_and_wait();
        for (std::size_t i; (i = nextSync.fetch_add(1)) < fds.size();)
            if (!syncFile(fds[i])) ok.store(false, std::memory_order_relaxed);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
        while (helpers.size() < threads - 1) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: those running and this one do the work.
        for (std::size_t missing = threads - 1 - helpers.size(); missing > 0; --missing) writeOutsStarted.arrive_and_drop();
    }
    work();
    for (std::thread& t : helpers) t.join();
    return ok.load();
}

}  // namespace platform
