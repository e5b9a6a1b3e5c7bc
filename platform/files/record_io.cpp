#include "platform/files/record_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

#include "platform/files/durable_sync.h"
#include "platform/files/guarded_mapping.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"

namespace platform {

namespace {

std::int32_t packDosTime(time_t seconds) {
    struct tm local {};
    if (!localtime_r(&seconds, &local)) return -1;
    int year = local.tm_year + 1900;
    if (year < 1980) return (1 << 5 | 1) << 16;  // the earliest DOS date, 1 January 1980
    if (year > 2107) year = 2107;
    std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    std::uint32_t tod = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return static_cast<std::int32_t>((date << 16) | tod);
}

// Remembers the last conversion: a table asks for the age after every write,
// and the last-write second rarely changes between two of them.
std::int32_t cachedAge(time_t seconds) {
    thread_local time_t lastSeconds = -1;
    thread_local std::int32_t lastAge = -1;
    if (seconds != lastSeconds) {
        lastAge = packDosTime(seconds);
        lastSeconds = seconds;
    }
    return lastAge;
}

// Record files are mapped for reads through platform/files/guarded_mapping.h: a
// file another program cut short under the mapping is caught there, and the
// read answered as failed instead of the process dying.

// n bytes moved by `step` (given how many are done, it moves some more and
// says how many, as pread and pwrite do), resumed after interruptions and
// partial moves. How many were moved: short at the file's end or after a
// failure, -1 when a step fails before anything moved.
template <class Step>
std::int64_t wholeTransfer(std::int64_t n, Step step) {
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t moved = step(done);
        if (moved < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (moved == 0) break;
        done += moved;
    }
    return done;
}

// How many gathered bytes are written in one block.
constexpr std::size_t kGatherBytes = 1 << 20;

std::atomic<std::int64_t> g_appendWaitMillis{10000};
std::atomic<RecordFile::LockWaitCall> g_lockWaitCall{nullptr};
std::atomic<FolderClock> g_folderClock{nullptr};

// The files this process holds for gathering, by device and inode: an
// append through another handle of the same file would wait for a hold that
// only this process could end.
using FileId = std::pair<dev_t, ino_t>;
std::mutex g_holdsMutex;
std::map<FileId, int>& holds() {
    static std::map<FileId, int> files;
    return files;
}

bool fileIdOf(int fd, FileId& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Counts per file; an entry that falls to 0 stays (a file locked once is
// mostly locked again, for its next append).
void noteHold(std::uint64_t device, std::uint64_t inode, int change) {
    const FileId id{static_cast<dev_t>(device), static_cast<ino_t>(inode)};
    std::lock_guard<std::mutex> lock(g_holdsMutex);
    int& count = holds()[id];
    count = std::max(0, count + change);
}

bool heldInThisProcess(int fd) {
    FileId id;
    if (!fileIdOf(fd, id)) return false;
    std::lock_guard<std::mutex> lock(g_holdsMutex);
    const auto found = holds().find(id);
    return found != holds().end() && found->second > 0;
}

// Takes the file's exclusive lock for one append, waiting (in short, growing
// steps) while another program holds it. False when the wait ran out or the
// hold is this process's own; a file system without flock locks lets the
// append go on as before.
bool lockForAppend(int fd) {
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return true;
    if (errno != EWOULDBLOCK) return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
    if (heldInThisProcess(fd)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_appendWaitMillis.load());
    auto step = std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < deadline) {
        if (RecordFile::LockWaitCall call = g_lockWaitCall.load()) call();
        std::this_thread::sleep_for(step);
        step = std::min<std::chrono::microseconds>(step * 2, std::chrono::milliseconds(20));
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
    }
    return false;
}

}  // namespace

void RecordFile::unmap() {
    if (mapSlot_ < 0) return;
    unguardMapping(mapSlot_);
    mapSlot_ = -1;
}

bool RecordFile::readMapped(std::int64_t offset, void* buffer, std::int64_t n) {
    if (!gathered_.empty()) flushGathered();
    if (fd_ < 0 || offset < 0 || n <= 0) return n == 0;
    // No file reaches that far; the sum would wrap and pass the size checks.
    if (n > std::numeric_limits<std::int64_t>::max() - offset) return false;
    std::int64_t end = offset + n;
    std::int64_t mapped = static_cast<std::int64_t>(guardedLength(mapSlot_));
    if (end > mapped) {
        // Past what was mapped: map the file as it is now when it has grown
        // to twice the mapping (so a file growing record by record is
        // remapped only now and then), else read these bytes directly.
        std::int64_t fileSize = size();
        if (fileSize < end) return false;
        if (mapped > 0 && fileSize < 2 * mapped) return readAt(offset, buffer, n) == n;
        unmap();
        void* base = mmap(nullptr, static_cast<size_t>(fileSize), PROT_READ, MAP_SHARED, fd_, 0);
        if (base == MAP_FAILED) return readAt(offset, buffer, n) == n;
        mapSlot_ = guardMapping(base, static_cast<std::size_t>(fileSize), PROT_READ);
        if (mapSlot_ < 0) {
            munmap(base, static_cast<size_t>(fileSize));
            return readAt(offset, buffer, n) == n;
        }
    }
    // A file cut inside a page still shows that page, zero past the cut,
    // without a fault. So the last page of these bytes must be followed by a
    // page that held file data when mapped: touching it faults when the file
    // now ends anywhere before it. Bytes in the mapping's last page are read
    // from the file instead.
    // (Pages are a power of two: their starts by a mask, not a division.)
    const auto pageMask = ~(static_cast<std::int64_t>(guardedPageSize()) - 1);
    const std::int64_t lastPage = (end - 1) & pageMask;
    const auto mappedLength = static_cast<std::int64_t>(guardedLength(mapSlot_));
    if (lastPage >= ((mappedLength - 1) & pageMask)) return readAt(offset, buffer, n) == n;
    const char* base = static_cast<const char*>(guardedBase(mapSlot_));
    std::memcpy(buffer, base + offset, static_cast<std::size_t>(n));
    // The probe is read after the copy, so a cut made during the copy is seen too.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    (void)*reinterpret_cast<const volatile char*>(base + lastPage - pageMask);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (mappingCut(mapSlot_)) {
        // The file was cut short under the mapping: drop it and ask the file.
        unmap();
        return readAt(offset, buffer, n) == n;
    }
    return true;
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        appendFd_ = std::exchange(other.appendFd_, -1);
        appendAtEnd_ = std::exchange(other.appendAtEnd_, false);
        writable_ = std::exchange(other.writable_, false);
        changeLocked_ = std::exchange(other.changeLocked_, false);
        noted_ = std::exchange(other.noted_, false);
        device_ = std::exchange(other.device_, 0);
        inode_ = std::exchange(other.inode_, 0);
        rightsAtOpen_ = std::exchange(other.rightsAtOpen_, RightsSeen{});
        openFailure_ = std::move(other.openFailure_);
        nameRefused_ = std::exchange(other.nameRefused_, false);
        mapSlot_ = std::exchange(other.mapSlot_, -1);
        lastWriteSecond_ = std::exchange(other.lastWriteSecond_, -1);
        lastWriteAge_ = std::exchange(other.lastWriteAge_, -1);
        written_ = std::exchange(other.written_, false);
        unsyncedFrom_ = std::exchange(other.unsyncedFrom_, 0);
        unsyncedEnd_ = std::exchange(other.unsyncedEnd_, 0);
        gatheredUnit_ = std::exchange(other.gatheredUnit_, 1);
        gatheredBase_ = std::exchange(other.gatheredBase_, 0);
        gathering_ = std::exchange(other.gathering_, false);
        gatherFailed_ = std::exchange(other.gatherFailed_, false);
        gatherUnsynced_ = std::exchange(other.gatherUnsynced_, false);
        gathered_ = std::move(other.gathered_);
        other.gathered_.clear();
        gatheredAt_ = std::exchange(other.gatheredAt_, -1);
        gatheredShift_ = std::exchange(other.gatheredShift_, 0);
    }
    return *this;
}

bool RecordFile::open(const std::string& path, int mode) {
    close();
    bool write = mode == kOpenReadWriteDenyNone || (mode & 3) != 0;
    // Never waiting for a pipe's other end (pipes and sockets are no
    // tables; a device named on purpose is used as one). An existing table
    // is shared by its rights alone, in any folder; opened for writing, no
    // link another user planted in a folder open to all is followed to it,
    // nor is a file of several names there written (name_open.h).
    const OpenedName opened = openName(AT_FDCWD, path, write ? O_RDWR : O_RDONLY, NameKinds::FilesAndCharDevices);
    const int fd = opened.fd;
    noteOpenFailure(path, opened);
    if (fd < 0) return false;
    const struct stat& st = opened.st;
    fd_ = fd;
    writable_ = write;
    noteOpened(st);
    return true;
}

void RecordFile::noteOpened(const struct stat& st) {
    device_ = static_cast<std::uint64_t>(st.st_dev);
    inode_ = static_cast<std::uint64_t>(st.st_ino);
    // The clock the kernel stamps change times with (no system call).
    struct timespec clock {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &clock);
    rightsAtOpen_ = {st.st_uid, st.st_gid, st.st_mode, static_cast<long long>(st.st_ctim.tv_sec),
                     static_cast<long long>(st.st_ctim.tv_nsec), static_cast<long long>(clock.tv_sec)};
}

bool RecordFile::rightsAsAtOpen(const struct stat& now) const {
    const RightsSeen& was = rightsAtOpen_;
    const bool same = fd_ >= 0 && now.st_uid == was.uid && now.st_gid == was.gid && now.st_mode == was.mode &&
                      now.st_ctim.tv_sec == was.changeSeconds && now.st_ctim.tv_nsec == was.changeNanos;
    // A file system of whole-second times (no nanoseconds) shows no change
    // made in the second of the last one: where that second is the open's
    // (or the one before, the clock read just after the open's look), a
    // right taken away since would not show, and the handle is judged again
    // by an open afresh.
    return same && !changeOfOpenSecond(now.st_ctim.tv_sec, now.st_ctim.tv_nsec, was.openedSecond);
}

bool RecordFile::changeOfOpenSecond(long long changeSecond, long long changeNanos, long long openedSecond) {
    // changeSecond + 1 >= openedSecond, with no sum that could overflow.
    return changeNanos == 0 && (changeSecond >= openedSecond ||
                                (openedSecond > std::numeric_limits<long long>::min() && changeSecond == openedSecond - 1));
}

bool RecordFile::create(const std::string& path) {
    close();
    // The cut comes only once the name is known to hold this user's file.
    const OpenedName opened = openName(AT_FDCWD, path, O_RDWR | O_CREAT | O_TRUNC, NameKinds::FilesAndCharDevices);
    const int fd = opened.fd;
    noteOpenFailure(path, opened);
    if (fd < 0) return false;
    noteOpened(opened.st);
    fd_ = fd;
    writable_ = true;
    return true;
}

void RecordFile::noteOpenFailure(const std::string& path, const OpenedName& opened) {
    nameRefused_ = opened.fd < 0 && opened.refused;
    if (opened.fd >= 0)
        openFailure_.clear();
    else if (opened.refused)
        openFailure_ = opened.reason;
    else
        openFailure_ = "\"" + path + "\" cannot be opened: " + opened.reason;
}

void RecordFile::close() {
    if (!gathered_.empty()) flushGathered();
    gathered_.clear();
    if ((gathering_ || (changeLocked_ && noted_)) && fd_ >= 0) noteHold(device_, inode_, -1);
    noted_ = false;
    gathering_ = false;  // the lock goes with the handle
    changeLocked_ = false;
    device_ = 0;
    inode_ = 0;
    gatherFailed_ = false;
    gatherUnsynced_ = false;
    gatheredAt_ = -1;
    unmap();
    if (appendFd_ >= 0) ::close(appendFd_);
    appendFd_ = -1;
    appendAtEnd_ = false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    written_ = false;
    unsyncedFrom_ = unsyncedEnd_ = 0;
    lastWriteSecond_ = -1;
    lastWriteAge_ = -1;
    writable_ = false;
}

std::int64_t RecordFile::readAt(std::int64_t offset, void* buffer, std::int64_t n) const {
    if (!gathered_.empty()) flushGathered();
    if (fd_ < 0 || offset < 0 || n < 0) return -1;
    auto* out = static_cast<char*>(buffer);
    return wholeTransfer(n, [&](std::int64_t done) {
        return ::pread(fd_, out + done, static_cast<size_t>(n - done), offset + done);
    });
}

std::int64_t RecordFile::readOnce(std::int64_t offset, void* buffer, std::int64_t n) const {
    if (!gathered_.empty()) flushGathered();
    if (fd_ < 0 || offset < 0 || n < 0) return -1;
    ssize_t got;
    do {
        got = ::pread(fd_, buffer, static_cast<size_t>(n), offset);
    } while (got < 0 && errno == EINTR);
    return got;
}

std::int64_t RecordFile::writeAt(std::int64_t offset, const void* buffer, std::int64_t n) const {
    if (!gathered_.empty()) flushGathered();
    if (fd_ < 0 || offset < 0 || n < 0) return -1;
    unsyncedFrom_ = written_ ? std::min(unsyncedFrom_, offset) : offset;
    unsyncedEnd_ = std::max(written_ ? unsyncedEnd_ : 0, n > INT64_MAX - offset ? INT64_MAX : offset + n);
    written_ = true;
    const auto* in = static_cast<const char*>(buffer);
    return wholeTransfer(n, [&](std::int64_t done) {
        return ::pwrite(fd_, in + done, static_cast<size_t>(n - done), offset + done);
    });
}

std::int64_t RecordFile::size() const {
    if (!gathered_.empty()) flushGathered();
    if (fd_ < 0) return -1;
    off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? -1 : static_cast<std::int64_t>(end);
}

bool RecordFile::cutTo(std::int64_t size) const {
    if (!gathered_.empty()) flushGathered();
    if (fd_ < 0 || size < 0) return false;
    written_ = true;
    unsyncedFrom_ = 0;
    unsyncedEnd_ = INT64_MAX;
    int r;
    do {
        r = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool RecordFile::openAppendHandle() const {
    if (appendFd_ >= 0 || appendAtEnd_) return true;
    // The same file (even when renamed since), opened once more for appending.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int fd;
    do {
        fd = ::open(self.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR) && ::access("/proc/self/fd", F_OK) != 0) {
        // No /proc (a chroot, a small container): no second handle of the
        // same file can be had. The records go at the end this handle finds
        // under the file's lock, which every appender of this system holds
        // for its write (a tool that appends without it may be written over).
        appendAtEnd_ = true;
        return true;
    }
    appendFd_ = fd;
    return fd >= 0;
}

std::int64_t RecordFile::appendDirect(const void* bytes, std::int64_t n) const {
    if (!openAppendHandle()) return -1;
    written_ = true;
    unsyncedFrom_ = 0;
    unsyncedEnd_ = INT64_MAX;
    const int fd = appendAtEnd_ ? fd_ : appendFd_;
    ssize_t w;
    off_t end = 0;
    if (appendAtEnd_ && (end = ::lseek(fd_, 0, SEEK_END)) < 0) return -1;
    do {
        w = appendAtEnd_ ? ::pwrite(fd_, bytes, static_cast<size_t>(n), end)
                         : ::write(appendFd_, bytes, static_cast<size_t>(n));
    } while (w < 0 && errno == EINTR);
    if (w <= 0) return -1;
    const off_t after = appendAtEnd_ ? end + w : ::lseek(appendFd_, 0, SEEK_CUR);
    if (w == n && after >= n) return static_cast<std::int64_t>(after) - n;
    // Cut short (a full disk): not resumed, since another writer's append
    // may already follow; the part that went in is taken back unless
    // something was appended behind it (its bytes are not ours to cut).
    const int e = errno;
    struct stat st {};
    if (after >= 0 && ::fstat(fd, &st) == 0 && st.st_size == after) {
        int r;
        do {
            r = ::ftruncate(fd, after - static_cast<off_t>(w));
        } while (r != 0 && errno == EINTR);
    }
    errno = w == n ? e : ENOSPC;
    return -1;
}

std::int64_t RecordFile::appendAligned(const void* bytes, std::int64_t length, std::int64_t n, std::int64_t base) const {
    const std::int64_t at = appendDirect(bytes, length);
    if (at < 0 || (at >= base && (at - base) % n == 0)) return at;
    // The write itself is placed behind every other whole write, so landing
    // off a record boundary means a partial record stood at the end (a write
    // a crash cut short): taken back and appended again over that partial
    // record, as long as nothing followed ours meanwhile, so the records
    // after it stay in place.
    // No other appender of this system can write between our write and the
    // cut below: each holds the file's lock for the whole append.
    const std::int64_t whole = at < base ? base : base + (at - base) / n * n;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size != at + length) return at;
    if (at < base) {
        // A file shorter than its header: the records start behind the header.
        if (::ftruncate(fd_, static_cast<off_t>(at)) != 0) return at;
        return writeAt(base, bytes, length) == length ? base : -1;
    }
    if (::ftruncate(fd_, static_cast<off_t>(whole)) != 0) return at;
    return appendDirect(bytes, length);
}

std::int64_t RecordFile::appendUnderLock(const void* bytes, std::int64_t length, std::int64_t n, std::int64_t base) const {
    if (gathering_ || changeLocked_) return appendAligned(bytes, length, n, base);
    if (!lockForAppend(fd_)) {
        errno = EWOULDBLOCK;
        return kAppendHeld;
    }
    const std::int64_t at = appendAligned(bytes, length, n, base);
    const int e = errno;
    (void)::flock(fd_, LOCK_UN);
    errno = e;
    return at;
}

std::chrono::milliseconds RecordFile::appendWaitLimit() { return std::chrono::milliseconds(g_appendWaitMillis.load()); }

void RecordFile::setAppendWaitLimit(std::chrono::milliseconds limit) { g_appendWaitMillis.store(limit.count()); }

RecordFile::LockWaitCall RecordFile::setLockWaitCall(LockWaitCall call) { return g_lockWaitCall.exchange(call); }

std::int64_t RecordFile::appendRecord(const void* record, std::int64_t n, std::int64_t base) {
    if (fd_ < 0 || !writable_ || n <= 0 || base < 0) return -1;
    if (!gathering_) return appendUnderLock(record, n, n, base);
    if (gathered_.empty()) {
        // Where the block will most likely land: the end now, on a record
        // boundary. Where it does land is known when it is written.
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0) return -1;
        gatheredAt_ = end <= base ? base : base + (end - base + n - 1) / n * n;
        gatheredUnit_ = n;
        gatheredBase_ = base;
        gathered_.reserve(kGatherBytes + static_cast<std::size_t>(n));
    }
    const std::int64_t at = gatheredAt_ + static_cast<std::int64_t>(gathered_.size());
    const auto* bytes = static_cast<const char*>(record);
    gathered_.insert(gathered_.end(), bytes, bytes + n);
    if (gathered_.size() >= kGatherBytes && !flushGathered()) return -1;
    return at;
}

bool RecordFile::flushGathered() const {
    if (gathered_.empty()) return true;
    const auto n = static_cast<std::int64_t>(gathered_.size());
    // The block before this one reaches the medium first: a power loss then
    // never keeps this block behind a lost one (which would read as zeros).
    const bool ordered = !gatherUnsynced_ || syncFile(fd_);
    const std::int64_t at = ordered ? appendUnderLock(gathered_.data(), n, gatheredUnit_, gatheredBase_) : -1;
    gathered_.clear();
    if (at < 0) {
        gatherFailed_ = true;
        gatheredAt_ = -1;
        return false;
    }
    gatherUnsynced_ = gathering_;
    gatheredShift_ += at - gatheredAt_;
    gatheredAt_ = -1;
    return true;
}

bool RecordFile::lockForChange(bool wait, bool brief) {
    // A hold has it already and keeps it past the change.
    if (gathering_ || changeLocked_) return true;
    if (fd_ < 0) return false;
    if (wait ? !lockForAppend(fd_) : ::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
    changeLocked_ = true;
    noted_ = !brief;
    if (noted_) noteHold(device_, inode_, +1);
    return true;
}

void RecordFile::unlockAfterChange() {
    if (!changeLocked_) return;
    changeLocked_ = false;
    if (fd_ < 0) return;
    if (noted_) noteHold(device_, inode_, -1);
    noted_ = false;
    (void)::flock(fd_, LOCK_UN);
}

RecordFile::ReaderLock RecordFile::takeShared() {
    if (fd_ < 0) return ReaderLock::NoLocks;
    if (gathering_ || changeLocked_) return ReaderLock::Here;
    int r;
    do {
        r = ::flock(fd_, LOCK_SH | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return ReaderLock::Free;
    if (errno != EWOULDBLOCK) return ReaderLock::NoLocks;
    return heldInThisProcess(fd_) ? ReaderLock::Here : ReaderLock::Held;
}

void RecordFile::dropShared() {
    if (fd_ >= 0 && !gathering_ && !changeLocked_) (void)::flock(fd_, LOCK_UN);
}

bool RecordFile::stillAt(const std::string& path, struct stat* seen) const {
    if (fd_ < 0) return false;
    struct stat local {};
    struct stat& st = seen ? *seen : local;
    if (::stat(path.c_str(), &st) != 0) return false;
    return static_cast<std::uint64_t>(st.st_dev) == device_ && static_cast<std::uint64_t>(st.st_ino) == inode_;
}

bool RecordFile::nameLost() const {
    struct stat st {};
    return fd_ < 0 || (::fstat(fd_, &st) == 0 && st.st_nlink == 0);
}

bool RecordFile::mark(FileMark& out) const {
    if (!gathered_.empty()) flushGathered();
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.size = static_cast<std::int64_t>(st.st_size);
    out.ctimeSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    out.ctimeNanos = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return true;
}

bool FolderMark::settledAt(std::int64_t now) const {
    // A time at an exact second is taken as one of a file system of whole
    // seconds (on one of fine times, one in a billion is, and is merely
    // looked at in full).
    constexpr std::int64_t kSecond = 1'000'000'000;
    return modified % kSecond != 0 && changed % kSecond != 0 && modified < now - kFolderGrain &&
           changed < now - kFolderGrain;
}

bool markFolder(const std::string& path, FolderMark& out) {
    const FolderClock clock = g_folderClock.load();
    const std::int64_t before = clock ? clock() : coarseRealTimeNow();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    out.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    out.settled = out.settledAt(before);
    return true;
}

FolderClock setFolderClock(FolderClock clock) { return g_folderClock.exchange(clock); }

std::int64_t coarseRealTimeNow() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t coarseRealTimeTick() {
    static const std::int64_t tick = [] {
        struct timespec ts {};
        if (::clock_getres(CLOCK_REALTIME_COARSE, &ts) != 0) return std::int64_t{10'000'000};
        return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }();
    return tick;
}

bool RecordFile::rights(FileRights& rights) const { return fd_ >= 0 && readFileRights(fd_, rights); }

bool RecordFile::rights(FileRights& rights, const struct stat& seen) const {
    if (fd_ < 0) return false;
    rights = modeRights(seen);
    readAccessAcl(fd_, nullptr, rights);
    return true;
}

bool RecordFile::beginGathering() {
    if (gathering_) return true;
    if (changeLocked_) {
        // Taken for a change already: the hold keeps it (and is noted as
        // this process's already).
        if (!writable_) return false;
        if (!noted_) noteHold(device_, inode_, +1);
        noted_ = false;
        changeLocked_ = false;
    } else {
        if (fd_ < 0 || !writable_ || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
        noteHold(device_, inode_, +1);
    }
    gathering_ = true;
    gatherFailed_ = false;
    gatherUnsynced_ = false;
    gatheredShift_ = 0;
    return true;
}

bool RecordFile::takeGatherFailure() { return std::exchange(gatherFailed_, false); }

bool RecordFile::endGathering() {
    if (!gathering_) return true;
    const bool ok = flushGathered() && !gatherFailed_;
    gathering_ = false;
    gatherFailed_ = false;
    gatherUnsynced_ = false;
    if (fd_ >= 0) {
        noteHold(device_, inode_, -1);
        ::flock(fd_, LOCK_UN);
    }
    return ok;
}

bool RecordFile::syncWritten() {
    if (!gathered_.empty() && !flushGathered()) return false;
    if (fd_ < 0 || !written_) return fd_ >= 0;
    if (!syncFile(fd_)) return false;
    written_ = false;
    unsyncedFrom_ = unsyncedEnd_ = 0;
    return true;
}

bool RecordFile::syncEveryWrite() {
    if (!gathered_.empty() && !flushGathered()) return false;
    if (fd_ < 0 || !syncFile(fd_)) return false;
    written_ = false;
    unsyncedFrom_ = unsyncedEnd_ = 0;
    return true;
}

std::int32_t RecordFile::age() const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    return cachedAge(st.st_mtim.tv_sec);
}

std::int32_t RecordFile::ageAfterWrite() {
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    if (now == lastWriteSecond_ && lastWriteAge_ != -1) return lastWriteAge_;
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    lastWriteSecond_ = st.st_mtim.tv_sec;
    lastWriteAge_ = cachedAge(st.st_mtim.tv_sec);
    return lastWriteAge_;
}

std::int32_t packedDosTime(std::int64_t seconds) { return packDosTime(static_cast<time_t>(seconds)); }

std::int32_t fileAge(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return cachedAge(st.st_mtim.tv_sec);
}

std::int32_t fileAgeOf(const struct stat& st) { return cachedAge(st.st_mtim.tv_sec); }

namespace {

// The seconds of a packed DOS date-time in local time; false for an invalid
// value. The zone's offset comes from localtime_r, which reads the zone once
// per process, where mktime would look at /etc/localtime at every call (an
// archive's thousands of entries). A time in a clock change's gap or overlap
// takes the offset in force just before it, as mktime does.
bool secondsOfDosAge(std::int32_t age, time_t& seconds) {
    auto packed = static_cast<std::uint32_t>(age);
    int tod = static_cast<int>(packed & 0xFFFF);
    int date = static_cast<int>(packed >> 16);
    struct tm local {};
    local.tm_year = (date >> 9) + 80;
    local.tm_mon = ((date >> 5) & 15) - 1;
    local.tm_mday = date & 31;
    local.tm_hour = tod >> 11;
    local.tm_min = (tod >> 5) & 63;
    local.tm_sec = (tod & 31) * 2;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 || local.tm_min > 59 ||
        local.tm_sec > 59)
        return false;
    const time_t asUtc = timegm(&local);
    if (asUtc == static_cast<time_t>(-1)) return false;
    auto offsetAt = [](time_t t) {
        struct tm there {};
        return localtime_r(&t, &there) ? there.tm_gmtoff : 0L;
    };
    const long first = offsetAt(asUtc);
    seconds = asUtc - first;
    const long second = offsetAt(seconds);
    if (second != first) seconds = asUtc - second;
    return true;
}

}  // namespace

bool setFileAge(const std::string& path, std::int32_t age) {
    time_t seconds;
    if (!secondsOfDosAge(age, seconds)) return false;
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool setFileAgeOf(int fd, std::int32_t age) {
    time_t seconds;
    if (!secondsOfDosAge(age, seconds)) return false;
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return futimens(fd, times) == 0;
}

double fileDateToDateTime(std::int32_t age) {
    if (age == -1) return 0;
    auto packed = static_cast<std::uint32_t>(age);
    int tod = static_cast<int>(packed & 0xFFFF);
    int date = static_cast<int>(packed >> 16);
    int year = (date >> 9) + 1980, month = (date >> 5) & 15, day = date & 31;
    int hour = tod >> 11, minute = (tod >> 5) & 63, second = (tod & 31) * 2;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return 0;
    // Days from 30 December 1899 through the civil calendar (proleptic Gregorian).
    auto daysFromCivil = [](int y, int m, int d) {
        y -= m <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;  // days since 1970-01-01
    };
    double days = daysFromCivil(year, month, day) + 25569.0;
    return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::int64_t freeSpaceFor(const std::string& path) {
    std::string probe = path;
    struct stat st {};
    if (stat(probe.c_str(), &st) != 0) {
        std::string folder = folderPart(path);
        probe = folder.empty() ? std::string(".") : std::move(folder);
    }
    struct statvfs vfs {};
    if (statvfs(probe.c_str(), &vfs) != 0) return -1;
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

}  // namespace platform
