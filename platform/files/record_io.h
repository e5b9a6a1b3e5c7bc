#pragma once
// Unbuffered file handles for record files that several programs share: every
// read and write goes straight to the file at the given offset, so another
// handle (in this process or another) sees an append as soon as it is made.
// Files are opened without sharing restrictions, the Windows "deny none" modes.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/user_rights.h"

namespace platform {

struct OpenedName;

// A file's identity and change mark, from one fstat: its device and inode,
// its size and its status-change time (ctime, with nanoseconds). The kernel
// sets ctime at every write, truncation or change of the file's attributes,
// from the coarse real-time clock (coarseRealTimeNow).
struct FileMark {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t ctimeSeconds = 0;
    std::int64_t ctimeNanos = 0;
    bool operator==(const FileMark&) const = default;
};
// What a folder's one stat says of the names in it: its identity and its
// modification and change times, which every name made, removed or renamed
// in it moves. `settled`: the times can tell two changes apart and no change
// can still come with the same times: both have a part below the second (a
// file system keeping whole seconds, or FAT's two, leaves a later change in
// the same second with equal times; one of them at an exact second is taken
// as such a file system) and both are older by more than kFolderGrain than
// the clock read just before the stat (setFolderClock: the coarse real-time
// clock the kernel stamps them from, unless a test set another).
struct FolderMark {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;
    bool settled = false;
    bool sameNames(const FolderMark& o) const {
        return device == o.device && inode == o.inode && modified == o.modified && changed == o.changed;
    }
    // The rule of `settled` for these times, the clock reading `now`.
    bool settledAt(std::int64_t now) const;
};
// The widest grain of a file system's times that settled times allow for
// (FAT keeps modification times in two seconds).
constexpr std::int64_t kFolderGrain = 2'000'000'000;
// The folder `path` (found by its path, so that a folder put in its place is
// another) marked; false when it cannot be looked at.
bool markFolder(const std::string& path, FolderMark& out);
// For tests: the clock markFolder judges `settled` by (nanoseconds since
// 1970); nullptr for the coarse real-time clock. The previous one.
using FolderClock = std::int64_t (*)();
FolderClock setFolderClock(FolderClock clock);
// The coarse real-time clock the kernel stamps change times from, in
// nanoseconds since 1970, and the length of one of its ticks.
std::int64_t coarseRealTimeNow();
std::int64_t coarseRealTimeTick();

// The open modes of the Pascal run time this framework keeps: 64 read-only
// and 66 read/write, both without sharing restrictions.
inline constexpr int kOpenReadDenyNone = 64;
inline constexpr int kOpenReadWriteDenyNone = 66;

class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile() { close(); }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    RecordFile(RecordFile&& other) noexcept { *this = std::move(other); }
    RecordFile& operator=(RecordFile&& other) noexcept;

    // Opens an existing file (resolved path) in mode 64 or 66; false when it
    // cannot be opened.
    bool open(const std::string& path, int mode);
    // Creates (or truncates) the file read/write.
    bool create(const std::string& path);
    // Why the last open or create failed, as the opener tells it (a name it
    // refuses, such as a link another user planted, is named with what was
    // found and who may remove it; else the path and the system's error);
    // empty after one that succeeded.
    const std::string& openFailure() const { return openFailure_; }
    // Whether that failure was such a refused name: the file must not be
    // opened by that name in any other way either.
    bool nameRefused() const { return nameRefused_; }
    void close();
    bool isOpen() const { return fd_ >= 0; }
    bool writable() const { return writable_; }
    // The open descriptor (-1 when none), still this handle's: for a change
    // made on the file this handle holds (a rollback journal's), which need
    // not look the file up by its path again.
    int descriptor() const { return fd_; }

    // Bytes read at `offset` (fewer at the file's end); -1 on an error.
    std::int64_t readAt(std::int64_t offset, void* buffer, std::int64_t n) const;
    // The same in one read: fewer bytes than asked for may also stop short
    // of the file's end (readAt asks again until it reaches it).
    std::int64_t readOnce(std::int64_t offset, void* buffer, std::int64_t n) const;
    // Reads exactly n bytes at `offset` through a shared mapping of the file
    // (no system call per read once mapped; other handles' writes show as
    // soon as they are made). The mapping follows the file when it grew; a
    // file cut short by another program is caught and answered as a failed
    // read. False when the bytes are not all in the file.
    bool readMapped(std::int64_t offset, void* buffer, std::int64_t n);
    // Bytes written at `offset`; fewer than n when the medium is full; -1 on
    // an error (a read-only handle, a full medium before the first byte).
    std::int64_t writeAt(std::int64_t offset, const void* buffer, std::int64_t n) const;
    // Appends one record of n bytes at the file's end, whole or not at all,
    // and says where it stands: records of `n` bytes follow a header of
    // `base` bytes. The end is taken by the write itself (the file is opened
    // a second time for appending), so a record appended by another handle
    // or program at the same moment is never written over; a write cut short
    // takes back only its own bytes. A partial record at the end (a write
    // interrupted by a crash) is written over, so the records after it stay
    // in place. The record's offset, or -1 when nothing of it stays in the
    // file. While gathering, the record is kept in memory instead.
    // The append takes the file's exclusive lock for the write: while another
    // handle gathers (holds the lock) it waits for the hold to end, so it
    // never takes a place the holder already named; kAppendHeld when the hold
    // lasts longer than the wait allows (appendWaitLimit), or is another
    // handle's of this process (which nothing here could end).
    std::int64_t appendRecord(const void* record, std::int64_t n, std::int64_t base);
    static constexpr std::int64_t kAppendHeld = -2;
    // How long an append waits for another program's hold to end.
    static std::chrono::milliseconds appendWaitLimit();
    static void setAppendWaitLimit(std::chrono::milliseconds limit);
    // For tests: a call made in a wait for the file's lock (another program
    // holds it) before each of its pauses, the first one included; nullptr
    // for none. The previous one.
    using LockWaitCall = void (*)();
    static LockWaitCall setLockWaitCall(LockWaitCall call);
    // Gathering appends: while this handle holds the file's exclusive lock
    // (flock), appended records are kept in memory and written in large
    // blocks (whole or not at all) when the memory fills, when the handle is
    // used for anything else (so it reads and counts them), and when the
    // gathering ends; other handles and programs see them from then on. False
    // when another handle holds the lock (appends then go straight to the
    // file).
    bool beginGathering();
    // Writes what was gathered and lets go of the lock. False when some
    // gathered records could not be written (none of those are in the file).
    bool endGathering();
    bool gathering() const { return gathering_; }
    // Whether gathered records were dropped since the gathering began or this
    // was last asked (a write that failed when a read, a count or a sync
    // flushed them); asking clears it, so each loss is told once.
    bool takeGatherFailure();
    // How far the gathered records moved when written: another program
    // (one that does not take the lock) appended behind the end they were
    // counted from. 0 when they landed where appendRecord said.
    std::int64_t gatheredShift() const { return gatheredShift_; }
    // The file's exclusive lock (the one appends take for each record and a
    // hold for its whole length) taken for a change of several steps, so that
    // no append, hold or other change of this system's programs lands in its
    // middle: waited for as an append waits (appendWaitLimit). True when
    // taken, or when this handle's hold has it already; false when another
    // program's hold outlasted the wait or another handle of this process
    // holds it (at once, without `wait`). Appends through this handle meanwhile take no lock of their
    // own. Let go by unlockAfterChange (a hold keeps it); a hold begun
    // meanwhile takes it over.
    // A `brief` lock (held while no code runs that could reach the file
    // through another handle of this process) is not noted as this process's.
    bool lockForChange(bool wait = true, bool brief = false);
    void unlockAfterChange();
    bool lockedForChange() const { return changeLocked_; }
    // The file's lock as a reader finds it (every writer holds it
    // exclusively while it writes): Free, taken shared without waiting (no
    // writer is at work until dropShared lets it go); Held by another
    // program; Here, held by another handle of this process for a change or
    // a hold (none of its writes runs while this thread reads); NoLocks, a
    // file system without flock locks (nothing can be told). This handle's
    // own lock or hold is Here too (never turned shared).
    enum class ReaderLock { Free, Held, Here, NoLocks };
    ReaderLock takeShared();
    void dropShared();
    // Whether `path` still names the file this handle has open: false when
    // another file was renamed over it, or it was removed or renamed.
    // `seen`: when it does, the file's stat as that look found it.
    bool stillAt(const std::string& path, struct stat* seen = nullptr) const;
    // Whether `now` (a stat of the open file, as stillAt gives it) shows the
    // rights the file had when this handle was opened: its owner, group and
    // mode the same, and its change time too, which every chmod, chown and
    // ACL change moves (and any write). A handle kept open for later use is
    // used only while this holds: a right to write taken away meanwhile is
    // never written through a descriptor opened before. On a file system of
    // whole-second times, a change time of the open's second (or later)
    // tells nothing of a change in that second: false then, so that the
    // handle is opened afresh.
    bool rightsAsAtOpen(const struct stat& now) const;
    // The whole-second part of that rule: whether a change time of
    // `changeSecond` and `changeNanos` is one of whole seconds in the second
    // `openedSecond` (the clock read just after the open's look), the one
    // before it or later. Without overflow for any times a file system or
    // a clock can give.
    static bool changeOfOpenSecond(long long changeSecond, long long changeNanos, long long openedSecond);
    // Whether the open file has no name left (another file was renamed over
    // it, or it was removed): one fstat of the open descriptor, far cheaper
    // than a look by name, but blind to the file being renamed away.
    bool nameLost() const;
    // The open file's device and inode (0 when none is open).
    std::uint64_t device() const { return device_; }
    std::uint64_t inode() const { return inode_; }
    // The open file's FileMark (records gathered by this handle written
    // first); false on an error.
    bool mark(FileMark& out) const;
    // What the rule of who may write a file reads of the open file (its
    // owner, group, permission bits and access ACL); false on an error.
    bool rights(FileRights& rights) const;
    // The same with the file's stat just taken (`seen`, of this file).
    bool rights(FileRights& rights, const struct stat& seen) const;
    // The file's current size (its end); -1 on an error.
    std::int64_t size() const;
    // Flushes what this handle wrote to the medium (nothing when it wrote
    // nothing since the last sync); false when that failed, or when gathered
    // records written first did not go in.
    bool syncWritten();
    // Flushes the file to the medium whoever wrote it (other programs'
    // writes too, which this handle cannot see); false when that failed.
    bool syncEveryWrite();
    // The file was synced through another descriptor of it (a rollback
    // journal's commit): nothing this handle wrote is owed a sync.
    void noteSynced() {
        written_ = false;
        unsyncedFrom_ = unsyncedEnd_ = 0;
    }
    // Whether this handle wrote since its last sync; a handle that takes
    // over from one that did is told so (a sync covers every handle's bytes).
    bool wroteUnsynced() const { return written_; }
    void noteWritten() {
        written_ = true;
        unsyncedFrom_ = 0;
        unsyncedEnd_ = INT64_MAX;
    }
    // Where this handle's writes since its last sync begin and end: every
    // byte it wrote unsynced lies between (none: both 0; from 0 past any
    // offset when it appended, cut the file or took over from a handle that
    // wrote).
    std::int64_t unsyncedFrom() const { return written_ ? unsyncedFrom_ : 0; }
    std::int64_t unsyncedEnd() const { return written_ ? unsyncedEnd_ : 0; }
    // Cuts the file back to `size` bytes (a write that did not all fit is
    // taken back whole); false on an error.
    bool cutTo(std::int64_t size) const;
    // The last-write time of the open file as a packed DOS date-time (the
    // Pascal run time's file age, local time, 2-second steps); -1 on an error.
    std::int32_t age() const;
    // The same right after this handle wrote: while the clock is still in the
    // second of the last write time seen, every later write lands in that
    // second too (write times never run ahead of the clock), so the file is
    // not asked again.
    std::int32_t ageAfterWrite();

private:
    int fd_ = -1;
    bool writable_ = false;
    bool changeLocked_ = false;  // lockForChange took the lock (not a hold's)
    bool noted_ = false;         // lockForChange's lock counted as this process's
    // The open file's device and inode, for stillAt.
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    // Its owner, group, mode and change time at the open, and the second of
    // the open, for rightsAsAtOpen.
    struct RightsSeen {
        unsigned uid = 0, gid = 0, mode = 0;
        long long changeSeconds = -1, changeNanos = 0, openedSecond = 0;
    } rightsAtOpen_;
    void noteOpened(const struct stat& st);
    std::string openFailure_;
    bool nameRefused_ = false;
    // Keeps why `opened` (of `path`) failed.
    void noteOpenFailure(const std::string& path, const OpenedName& opened);
    void unmap();
    // Writes the gathered records; false when they did not go in (none of
    // them stays in the file). A block written earlier in the same hold is
    // synced first, so after a power loss the blocks kept are a prefix of
    // those written, never a later block behind a lost one.
    bool flushGathered() const;
    // appendAligned under the file's exclusive lock (waited for), unless
    // this handle holds it already.
    std::int64_t appendUnderLock(const void* bytes, std::int64_t length, std::int64_t n, std::int64_t base) const;
    // The appending handle of the same file, opened at the first append.
    bool openAppendHandle() const;
    std::int64_t appendDirect(const void* bytes, std::int64_t n) const;
    // appendDirect of whole records of n bytes behind a header of `base`,
    // put back on a record boundary when a partial record stood at the end.
    std::int64_t appendAligned(const void* bytes, std::int64_t length, std::int64_t n, std::int64_t base) const;
    mutable int appendFd_ = -1;
    mutable bool appendAtEnd_ = false;  // no /proc: appended at the end found under the lock
    mutable bool written_ = false;
    mutable std::int64_t unsyncedFrom_ = 0, unsyncedEnd_ = 0;  // see unsyncedFrom
    bool gathering_ = false;
    mutable bool gatherFailed_ = false;
    mutable bool gatherUnsynced_ = false;  // a block of this hold written, not yet synced
    mutable std::vector<char> gathered_;
    mutable std::int64_t gatheredAt_ = -1;  // where the gathered records were counted from
    mutable std::int64_t gatheredShift_ = 0;
    std::int64_t gatheredUnit_ = 1;  // the gathered records' size and header
    std::int64_t gatheredBase_ = 0;
    int mapSlot_ = -1;  // the mapping's entry in the process-wide table, -1 none
    std::int64_t lastWriteSecond_ = -1;
    std::int32_t lastWriteAge_ = -1;
};

// The packed DOS date-time of a file's last write (local time); -1 when the
// file does not exist.
std::int32_t fileAge(const std::string& path);
// The same from a file's stat.
std::int32_t fileAgeOf(const struct stat& st);
// A time in seconds since 1970 as a packed DOS date-time in local time.
std::int32_t packedDosTime(std::int64_t seconds);
// Sets a file's last-write (and access) time from a packed DOS date-time in
// local time; false for an invalid value or when the file cannot be changed.
bool setFileAge(const std::string& path, std::int32_t age);
// The same for an open file.
bool setFileAgeOf(int fd, std::int32_t age);
// A packed DOS date-time as days since 30 December 1899 (0 for an invalid value).
double fileDateToDateTime(std::int32_t age);
// Free bytes for an unprivileged user on the file system holding `path` (a
// file or a folder; a file that does not exist counts by its folder); -1 when
// unknown.
std::int64_t freeSpaceFor(const std::string& path);

}  // namespace platform
