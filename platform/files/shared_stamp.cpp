#include "platform/files/shared_stamp.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/files/durable_sync.h"
#include "platform/files/guarded_mapping.h"
#include "platform/files/path_walk.h"
#include "platform/files/paths.h"
#include "platform/files/process_place.h"
#include "platform/files/refusal_text.h"
#include "platform/files/side_file_make.h"
#include "platform/files/side_file_trust.h"
#include "platform/files/user_rights.h"

namespace platform {

namespace {

// The numbers a stamp file must hold to be read (an earlier version made it
// with three), and what is mapped: ten, the write counter and the write
// under way, then the stamp's mark (earlier versions made three, four,
// seven or eight numbers, and no mark).
constexpr std::size_t kStampBytes = 3 * sizeof(std::uint64_t);
constexpr std::size_t kMappedBytes = SharedStamp::kWords * sizeof(std::uint64_t);
constexpr int kWritesWord = 3;
constexpr int kWriteAtWord = 4, kWriteLengthWord = 5, kWriterWord = 6, kStartWord = 7;
// The mark: a word no file of another purpose holds there by chance, and
// the place it was made for (placeOf).
constexpr int kMarkWord = 8, kPlaceWord = 9;
constexpr std::uint64_t kMark = 0x354D5453424C4E53ULL;  // "SNLBSTM5", little-endian
constexpr std::size_t kMarkBytes = 2 * sizeof(std::uint64_t);
constexpr off_t kMarkAt = kMarkWord * sizeof(std::uint64_t);
// The sizes stamp files of earlier versions had: three, four, seven or
// eight numbers.
bool earlierLayout(off_t size) {
    constexpr off_t w = sizeof(std::uint64_t);
    return size == 3 * w || size == 4 * w || size == 7 * w || size == 8 * w;
}
// In the length word: a write of several calls (a rollback putting bytes
// back), whose end cut short leaves its bytes half put back.
constexpr std::uint64_t kSeveralCalls = std::uint64_t{1} << 63;

// This process as a writer names itself in the stamp: its process id, and
// above bit 32 the inode of its process-id namespace (0 where /proc cannot
// say), so that a reader in another namespace knows it cannot ask; and
// beside it when it started (startWord), so that a process given the same
// id later (the writer killed, or the machine or container started again)
// is not taken for it.
std::uint64_t g_self = 0;
std::uint64_t g_selfStart = 0;
// Set in a forked child: who it is is noted again at its first write.
std::atomic<bool> g_forked{false};
std::atomic<SharedStamp::WriteBegunCall> g_writeBegunCall{nullptr};
std::once_flag g_selfOnce;

std::uint64_t namespaceOfSelf() { return pidNamespaceInode() & 0xFFFFFFFFu; }

// The start time (field 22 of /proc/<pid>/stat: clock ticks since the boot)
// of the process `name` names ("self" or a process id); 0 when it cannot be
// read.
std::uint64_t startTicksOf(const std::string& name) {
    const std::string path = "/proc/" + name + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1024];
    ssize_t n;
    do {
        n = ::read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    // The command's name, in parentheses, may hold spaces and parentheses:
    // the fields are counted from the last ')', which ends field 2.
    const char* at = std::strrchr(text, ')');
    if (!at) return 0;
    int field = 2;
    for (++at; *at && field < 22; ++at)
        if (*at == ' ') ++field;
    if (field != 22) return 0;
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(at, &end, 10);
    return end == at ? 0 : static_cast<std::uint64_t>(ticks);
}

// Bits of a start word: the start time below bit 40, a check of the boot
// in bits 40-51 and a check of the writer's id above.
constexpr std::uint64_t kTicksMask = (std::uint64_t{1} << 40) - 1;
constexpr std::uint64_t kCheckMask = 0xFFF;

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb33fa5a8e0b5ULL;
    return x ^ (x >> 33);
}

// The mark of a sync in the write under way's place while no write is under
// way: its top bit (never set in a place a writer says, which is below 2^63)
// and a hash of what the stamp and the size were then, the size itself
// beside it in the length's place. A write in place overwrites both and
// moves the counter, a change moves the count, an append the size; the hash
// leaves a chance of 2^-63 that other values match.
constexpr std::uint64_t kSyncedMark = std::uint64_t{1} << 63;

std::uint64_t syncedMark(std::uint64_t writes, std::uint64_t changes, std::int64_t size) {
    const std::uint64_t h = mix(mix(mix(writes) ^ changes) ^ static_cast<std::uint64_t>(size));
    return kSyncedMark | (h & ~kSyncedMark);
}

// A check of this boot of the machine (its boot id), never 0; 0 where the
// kernel does not say.
std::uint64_t bootCheck() {
    static const std::uint64_t check = [] {
        const std::string& text = bootIdText();
        if (text.empty()) return std::uint64_t{0};
        std::uint64_t h = 1469598103934665603ULL;
        for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        return (mix(h) & kCheckMask) | 1;
    }();
    return check;
}

std::uint64_t writerCheck(std::uint64_t writer) { return (mix(writer) & kCheckMask) | 1; }

// Whether this process's /proc shows the processes of its own namespace
// (a process that entered another namespace without mounting /proc again
// sees the ids of the one before): only then is another's start read there.
bool procIsOwn() {
    char link[32] = {};
    const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
    return n > 0 && std::strtol(link, nullptr, 10) == static_cast<long>(::getpid());
}
std::atomic<bool> g_procOwn{false};

void noteSelf() {
    g_self = (namespaceOfSelf() << 32) | static_cast<std::uint32_t>(::getpid());
    g_selfStart = SharedStamp::startWord(g_self, startTicksOf("self"));
    g_procOwn.store(procIsOwn());
}

std::uint64_t self() {
    std::call_once(g_selfOnce, [] {
        noteSelf();
        // A forked child is another writer (same namespace, its own id and
        // start): noted again at its first write.
        ::pthread_atfork(nullptr, nullptr, [] { g_forked.store(true, std::memory_order_relaxed); });
    });
    if (g_forked.load(std::memory_order_relaxed)) {
        g_forked.store(false, std::memory_order_relaxed);
        noteSelf();
    }
    return g_self;
}

std::uint64_t fnv(std::string_view text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// The place a stamp file stands for, as its mark says it: its folder's
// inode and its own name (which names the file it stands beside), never 0;
// 0 when the folder cannot be looked at.
std::uint64_t placeOf(const std::string& path) {
    struct stat folder {};
    if (::stat(linuxFolderToOpen(path).c_str(), &folder) != 0) return 0;
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                             : std::string_view(path).substr(slash + 1);
    return mix(fnv(name) ^ mix(static_cast<std::uint64_t>(folder.st_ino))) | 1;
}

// An even start value other than 0, drawn anew for every stamp file.
std::uint64_t freshStart() {
    std::random_device device;
    std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (value & ~std::uint64_t{1}) | 2;
}

// A new stamp file at `path`, made by the one maker of side files
// (platform/files/side_file_make.h): under a temporary name, given exactly the rights of the file
// it stands beside (its owner too, for a privileged program), its numbers
// written and synced, then named unless something has that name, so that no
// program ever finds it half made or with other rights, even after a power
// loss, and a maker stopped half-way leaves nothing under it. Its
// descriptor, or -1 when it could not be made (another program's is there
// already, or no file could be, or none with exactly those rights: `why`
// then says so).
// Fresh numbers and the mark of `place`, written over the file `fd`; with
// the mark of a sync of the file beside at `syncedSize` (none: -1).
bool writeFresh(int fd, std::uint64_t place, std::int64_t syncedSize) {
    const std::uint64_t start = freshStart();
    std::uint64_t words[SharedStamp::kWords] = {start, start};
    if (syncedSize >= 0) {
        words[kWriteAtWord] = syncedMark(0, 0, syncedSize);
        words[kWriteLengthWord] = static_cast<std::uint64_t>(syncedSize);
    }
    words[kMarkWord] = kMark;
    words[kPlaceWord] = place;
    return ::pwrite(fd, words, kMappedBytes, 0) == static_cast<ssize_t>(kMappedBytes);
}

// The file beside is flushed (`syncedAt`) just before the numbers are
// written, and so before the stamp has its name.
int makeWhole(const std::string& path, const FileRights& beside, const SharedStamp::SyncedAt& syncedAt,
              std::string& why) {
    const std::uint64_t place = placeOf(path);
    return makeSideFile(path, beside, ::geteuid() == 0,
                        [&](int fd) { return writeFresh(fd, place, syncedAt ? syncedAt() : -1); }, why);
}

// Whether the file `fd` bears the mark of a stamp of the place `path`
// names, or `orLost`, the mark of one given up there (read with one call,
// not mapped).
bool markedFor(int fd, const std::string& path, bool orLost) {
    std::uint64_t words[2] = {};
    return ::pread(fd, words, kMarkBytes, kMarkAt) == static_cast<ssize_t>(kMarkBytes) &&
           (words[0] == kMark || (orLost && words[0] == SharedStamp::kLostMark)) && words[1] == placeOf(path) &&
           words[1] != 0;
}

// Whether the owner of the stamp `fd` (`st`) could write the file beside
// it (`beside`) had it the stamp's rights: a stamp is made with exactly the
// rights of the file beside it, so those were the file's then.
bool ownerCouldWriteThen(int fd, const struct stat& st, const FileRights& beside) {
    FileRights then;
    if (!readFileRights(fd, then)) return false;
    // Made by a writer of the file other than its owner (a member, or a
    // user its ACL names): the owner's bits were given her by name, and the
    // maker's own right, which stood in for them, was not kept. Such a
    // maker could write the file then: none makes a stamp otherwise.
    const unsigned ownerBits = (then.mode >> 6) & 7;
    for (const AclEntry& e : then.acl)
        if (e.tag == AclTag::User && e.id == beside.uid && e.id != st.st_uid && e.perm == ownerBits) return true;
    then.uid = beside.uid;
    return mayHaveWritten(static_cast<unsigned>(st.st_uid), then);
}

}  // namespace

bool SharedStamp::attach(const std::string& path, bool create, const FileRights& beside, const SyncedAt& syncedAt) {
    detach();
    auto refuse = [&](int fd, std::string why) {
        if (fd >= 0) ::close(fd);
        found_ = Found::Refused;
        believedByNone_ = true;
        refusal_ = "the stamp file \"" + path + "\" " + why;
        return false;
    };
    // Refused by what this program alone meets (it may not open, look at or
    // map it): another program may believe it.
    auto refuseHere = [&](int fd, std::string why) {
        refuse(fd, std::move(why));
        believedByNone_ = false;
        return false;
    };
    // Who may remove the name, said with every refusal of a file found there.
    auto removableBy = [&](const struct stat& named) { return "; only " + whoMayRemove(path, named) + " can remove it"; };
    // A program whose right to write the file the rule does not see (a
    // group only its process holds) makes no stamp: no other program would
    // believe it, and it would stand in their way.
    std::string madeNone;
    if (create && !mayHaveWritten(::geteuid(), beside)) {
        create = false;
        madeNone = "this program's user " + userName(::geteuid()) + " may write the file beside the stamp only "
                   "through a group its process holds and the user database does not list: the other programs would "
                   "not believe its stamp, so it makes none";
    }
    int fd = -1;
    bool write = true;
    // Never through a link: a link planted beside the file by another user
    // would have this program write its numbers into whatever the link names.
    auto openNamed = [&] {
        write = true;
        fd = openRetrying(AT_FDCWD, path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            // Without waiting: a pipe planted under the name would block.
            fd = openRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            write = false;
        }
    };
    // A stamp that is there is taken as it is (one open); one is made only
    // where none is, and another program's made meanwhile is then opened.
    openNamed();
    bool made = false;  // by this program, just now: believed as made
    if (fd < 0 && errno == ENOENT && create) {
        std::string inexact;
        fd = makeWhole(path, beside, syncedAt, inexact);
        made = fd >= 0;
        // Its name on the medium before any change is bound to its numbers:
        // a file system may keep a later name of the folder (a journal's)
        // and lose this one, and a journal bound to a stamp that is gone
        // would never be applied.
        if (made) (void)syncFolderNow(path);
        if (!inexact.empty())
            madeNone = "no stamp file could be made beside the file with exactly its rights (" + flatClause(inexact) +
                       "), so none was made";
        if (fd < 0) openNamed();
    }
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT) {
            found_ = Found::Nothing;
            refusal_ = madeNone;
            return false;
        }
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0)
            return refuseHere(-1, std::string("cannot be opened: ") + std::strerror(e));
        // A plain file this program may not open may be believed by one
        // that may; a link or another kind of file (a socket) by none.
        if (S_ISREG(named.st_mode))
            return refuseHere(-1, std::string("cannot be opened: ") + std::strerror(e) + ", so it is not believed" +
                                      removableBy(named));
        if (!S_ISLNK(named.st_mode))
            return refuse(-1, std::string("cannot be opened: ") + std::strerror(e) + ", so it is not believed" +
                                  removableBy(named));
        return refuse(-1, "is a symbolic link, so it is not believed" + removableBy(named));
    }
    // Only a file the rule of platform/files/side_file_trust.h believes (a plain
    // file of one name that nobody who may not write the file it stands
    // beside may write): a stamp another user may write could otherwise hide
    // a change of places from the programs writing that file.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuseHere(fd, std::string("cannot be looked at: ") + std::strerror(errno));
    if (!made) {
        if (st.st_nlink == 2 && S_ISREG(st.st_mode)) {
            // A second name this system's maker left when it was stopped
            // between linking its temporary name and removing it.
            sweepSideFileTemporaries(path, static_cast<std::uint64_t>(st.st_ino), beside,
                                     static_cast<std::int64_t>(kMappedBytes));
            if (::fstat(fd, &st) != 0) return refuseHere(fd, std::string("cannot be looked at: ") + std::strerror(errno));
        }
        if (std::string why = sideFileDistrust(fd, st, beside); !why.empty()) {
            // A stamp of this place, of one name: made with exactly the
            // rights the file had then, which were narrowed since.
            if (S_ISREG(st.st_mode) && st.st_nlink == 1 && markedFor(fd, path, false)) {
                removable_ = true;
                // Narrowed since only where its owner could write the file
                // with the rights the stamp was given (the file's then): a
                // copy made by a user who never could is his file alone.
                countedBefore_ = ownerCouldWriteThen(fd, st, beside);
                if (!countedBefore_)
                    return refuse(fd, "is the file of " + userName(st.st_uid) + ", who may not write the file beside "
                                      "it, so it is not believed (a copy of a stamp, or a file given its name); " +
                                      whoMayRemove(path, st) + " may remove it");
                return refuse(fd, "was made with the rights the file beside it had then, narrowed since, so it is "
                                  "not believed: it is the file of " + userName(st.st_uid) + "; " +
                                  whoMayRemove(path, st) + " may remove it, or the owner of the file beside it, " +
                                  userName(beside.uid) + ", gives the right back");
            }
            // Of several names: programs that believed it before may still
            // count by it, where its owner could write the file then.
            const bool counted = S_ISREG(st.st_mode) && markedFor(fd, path, false) && ownerCouldWriteThen(fd, st, beside);
            refuse(fd, "is not believed: " + why + removableBy(st));
            countedBefore_ = counted;
            return false;
        }
    }
    // What the file is, by its mark: a stamp is written, or obeyed, only
    // once it is proven one (a file of the right size but of another
    // purpose, given the stamp's name, is never taken for one).
    // Proof of a stamp made before stamps were marked (or cut short by a
    // writer of it): the layout of one, one name and exactly the table's
    // rights, as its maker gave them. Another name or other rights: another
    // file given the stamp's name. Its owner may be any of the table's
    // writers (a team member made it): exact rights already say that its
    // owner may write the table, and nobody else may write it who could not
    // write the table too.
    auto provablyEarlier = [&]() -> std::string {
        if (st.st_nlink != 1)
            return "has " + std::to_string(st.st_nlink) + " names and no stamp's mark: it is another file given the "
                   "stamp's name";
        if (std::string differ = sideFileRightsDiffer(fd, beside); !differ.empty())
            return "has no stamp's mark and not exactly the rights of the file it stands beside (" + flatClause(differ) +
                   "): it cannot be told from another file given the stamp's name";
        return {};
    };
    const bool wholeSize = st.st_size >= static_cast<off_t>(kMappedBytes);
    if (!made && st.st_size < static_cast<off_t>(kStampBytes)) {
        // Shorter than its numbers: cut short by a writer of it. Fresh
        // numbers (no program's knowledge matches them) where it is provably
        // the stamp and this program may write it.
        if (std::string why = provablyEarlier(); !why.empty())
            return refuse(fd, why + ", so it is not believed" + removableBy(st));
        if (!write || !writeFresh(fd, placeOf(path), -1))
            return refuseHere(fd, "is shorter than its numbers and this program may not write it, so it is not believed" +
                                  removableBy(st));
    } else if (!made && !wholeSize) {
        if (!earlierLayout(st.st_size))
            return refuse(fd, "is of " + std::to_string(st.st_size) + " bytes without a stamp's mark, which no stamp "
                                  "has: it is another file given the stamp's name, so it is not believed" +
                                  removableBy(st));
        if (std::string why = provablyEarlier(); !why.empty())
            return refuse(fd, why + ", so it is not believed" + removableBy(st));
        // An earlier version's numbers: the write counter, the write under
        // way and the mark added (what lies between reads 0). Only ever
        // grown: another program growing it at the same moment, or already
        // counting in it, loses nothing.
        const std::uint64_t words[2] = {kMark, placeOf(path)};
        if (write) (void)::pwrite(fd, words, kMarkBytes, kMarkAt);
    }
    const int protection = write ? PROT_READ | PROT_WRITE : PROT_READ;
    // All its numbers, whatever its length: a number past the end of a file
    // of an earlier version lies in its page, reads 0 and is seen once the
    // file is grown.
    void* at = ::mmap(nullptr, kMappedBytes, protection, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) return refuseHere(fd, std::string("cannot be mapped: ") + std::strerror(errno));
    const int slot = guardMapping(at, kMappedBytes, protection);
    if (slot < 0) {
        ::munmap(at, kMappedBytes);
        return refuseHere(fd, "cannot be mapped: this program has too many files mapped");
    }
    if (!made && wholeSize) {
        // Its mark, read through the mapping (no system call).
        auto* words = static_cast<std::uint64_t*>(at);
        const std::uint64_t mark = __atomic_load_n(&words[kMarkWord], __ATOMIC_ACQUIRE);
        const std::uint64_t marked = __atomic_load_n(&words[kPlaceWord], __ATOMIC_ACQUIRE);
        std::string why;
        if (mark == kLostMark) {
            removable_ = st.st_nlink == 1 && marked == placeOf(path);
            why = "was given up by a program that found another file under its name, or none, or found it not "
                  "believed since its rights were narrowed: its numbers no longer tell the other programs' writes, so "
                  "it is not believed";
        } else if (mark != kMark) {
            why = "is of " + std::to_string(st.st_size) + " bytes without a stamp's mark: it is another file given "
                  "the stamp's name, so it is not believed";
        } else if (const std::uint64_t place = placeOf(path); marked != place) {
            // Marked for another place: a folder copied or restored
            // elsewhere with its stamps, where it has one name (marked anew
            // for this one, its numbers kept), or another table's stamp
            // given this name.
            if (st.st_nlink != 1 || place == 0)
                why = "is the stamp of another file (its mark names another place) and has " +
                      std::to_string(st.st_nlink) + " names: it is another stamp given this name, so it is not "
                      "believed";
            else if (write)
                __atomic_store_n(&words[kPlaceWord], place, __ATOMIC_RELEASE);
        }
        if (!why.empty() || mappingCut(slot)) {
            unguardMapping(slot);
            if (why.empty()) return refuseHere(fd, "was cut short while it was looked at" + removableBy(st));
            return refuse(fd, why + removableBy(st));
        }
    }
    words_ = static_cast<std::uint64_t*>(at);
    slot_ = slot;
    writable_ = write;
    fd_ = fd;
    path_ = path;
    device_ = static_cast<std::uint64_t>(st.st_dev);
    inode_ = static_cast<std::uint64_t>(st.st_ino);
    found_ = Found::Attached;
    refusal_.clear();
    // A write counter left odd by a writer that died in one call is mended
    // by the next program that attaches for writing.
    if (writable_) {
        // Who this process is, as its writes will say it: asked here, not
        // in the middle of a write.
        (void)self();
        if (const std::uint64_t odd = writes(); (odd & 1) != 0) {
            const WriteUnderWay w = writing();
            if (!w.severalCalls && writerState(w) == Writer::Dead) (void)mendWrites(odd);
        }
    }
    return true;
}

bool SharedStamp::stillNamed() const {
    if (!words_ || mappingCut(slot_) || markedLost()) return false;
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_ino) == inode_ && static_cast<std::uint64_t>(st.st_dev) == device_ &&
           st.st_size >= static_cast<off_t>(kStampBytes);
}

bool SharedStamp::stillNamedForRead() const {
    if (!words_ || mappingCut(slot_) || markedLost()) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_nlink == 0) return false;
    return st.st_nlink == 1 || stillNamed();
}

bool SharedStamp::nameMoved() const {
    if (!words_) return false;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_ino) != inode_ ||
           static_cast<std::uint64_t>(st.st_dev) != device_;
}

bool SharedStamp::markLost() {
    if (!words_ || !writable_) return false;
    __atomic_store_n(&words_[kMarkWord], kLostMark, __ATOMIC_RELEASE);
    // Seen before any byte written under the stamp made after it.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    return !mappingCut(slot_);
}

namespace {

// The stamp refused at `path`, opened for writing (its lost mark is written
// through it), when it is of this place and one name, a plain file, still
// named so: not a file given its name since. -1 otherwise.
int openRefusedStamp(const std::string& path) {
    const int fd = openRetrying(AT_FDCWD, path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {}, named {};
    if (::fstat(fd, &st) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        st.st_ino == named.st_ino && st.st_dev == named.st_dev && markedFor(fd, path, true))
        return fd;
    ::close(fd);
    return -1;
}

}  // namespace

bool SharedStamp::removeRefused(const std::string& path) {
    if (!removable_ || words_) return false;
    const int fd = openRefusedStamp(path);
    if (fd < 0) return false;
    // The folder decides (a sticky one lets only the file's owner, the
    // folder's and root remove it).
    const bool removed = ::unlink(path.c_str()) == 0;
    if (removed) {
        // Given up for the programs that attached it before the rights
        // were narrowed and still trust it (one given up already keeps its
        // mark).
        (void)::pwrite(fd, &kLostMark, sizeof kLostMark, kMarkAt);
        (void)syncFolderNow(path);
    }
    ::close(fd);
    return removed;
}

bool SharedStamp::refusedForAll(const std::string& path) const {
    if (found_ != Found::Refused || !believedByNone_ || words_) return false;
    // Bearing the stamp's mark of this place, programs that attached it
    // before it was refused may still count by it: given up first (its
    // lost mark), or it stays in the way.
    const int fd = openRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Gone since, or no plain file (a link, a socket): nobody counts by
        // it, as no attach believes it.
        struct stat named {};
        return ::lstat(path.c_str(), &named) != 0 ? errno == ENOENT : !S_ISREG(named.st_mode);
    }
    const bool marked = markedFor(fd, path, false);
    ::close(fd);
    // Believed by no program ever (its owner never could write the file
    // with its rights: a copy a reader made) counts for none.
    if (!marked || !countedBefore_) return true;
    const int writable = openRefusedStamp(path);
    if (writable < 0) return false;
    const bool lost = ::pwrite(writable, &kLostMark, sizeof kLostMark, kMarkAt) == sizeof kLostMark;
    ::close(writable);
    return lost;
}

void SharedStamp::detach() {
    if (slot_ >= 0) unguardMapping(slot_);
    else if (words_) ::munmap(words_, kMappedBytes);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    slot_ = -1;
    words_ = nullptr;
    writable_ = false;
    found_ = Found::Nothing;
    removable_ = false;
    believedByNone_ = false;
    countedBefore_ = false;
    refusal_.clear();
}

std::uint64_t SharedStamp::storedCurrent() const {
    if (!words_) return 0;
    const std::uint64_t value = __atomic_load_n(&words_[1], __ATOMIC_ACQUIRE);
    return mappingCut(slot_) ? 1 : value;
}

bool SharedStamp::set(std::uint64_t value) {
    if (!words_ || !writable_) return false;
    __atomic_store_n(&words_[1], value, __ATOMIC_RELEASE);
    return !mappingCut(slot_);
}

bool SharedStamp::countChange() {
    if (!words_ || !writable_) return false;
    __atomic_fetch_add(&words_[2], 1, __ATOMIC_RELEASE);
    return !mappingCut(slot_);
}

bool SharedStamp::setBase(std::uint64_t value) {
    if (!words_ || !writable_) return false;
    __atomic_store_n(&words_[0], value, __ATOMIC_RELEASE);
    return !mappingCut(slot_);
}

bool SharedStamp::beginWrite(std::int64_t offset, std::int64_t length, bool severalCalls) {
    if (!words_ || !writable_) return false;
    std::uint64_t value = __atomic_load_n(&words_[kWritesWord], __ATOMIC_RELAXED);
    if ((value & 1) != 0) ++value;  // its writer died in the middle
    // What is written and by whom, before the counter says a write is under
    // way: a reader that finds it odd reads them, and they hold while the
    // counter keeps that value.
    __atomic_store_n(&words_[kWriteAtWord], static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)),
                     __ATOMIC_RELAXED);
    const std::uint64_t span = length > 0 ? static_cast<std::uint64_t>(length) & ~kSeveralCalls : 0;
    __atomic_store_n(&words_[kWriteLengthWord], span | (severalCalls ? kSeveralCalls : 0), __ATOMIC_RELAXED);
    __atomic_store_n(&words_[kWriterWord], self(), __ATOMIC_RELAXED);
    __atomic_store_n(&words_[kStartWord], g_selfStart, __ATOMIC_RELAXED);
    // (Released: a reader that loads the odd value sees what was said.)
    __atomic_store_n(&words_[kWritesWord], value + 1, __ATOMIC_RELEASE);
    // Odd before any byte of the write.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (WriteBegunCall call = g_writeBegunCall.load()) call(offset, length, severalCalls);
    return !mappingCut(slot_);
}

SharedStamp::WriteBegunCall SharedStamp::setWriteBegunCall(WriteBegunCall call) { return g_writeBegunCall.exchange(call); }

void SharedStamp::endWrite() {
    if (!words_ || !writable_) return;
    const std::uint64_t value = __atomic_load_n(&words_[kWritesWord], __ATOMIC_RELAXED);
    __atomic_store_n(&words_[kWritesWord], (value | 1) + 1, __ATOMIC_RELEASE);
    // Said of no write once it is over: a writer of an earlier version,
    // which says nothing, is never taken for this one.
    __atomic_store_n(&words_[kWriteLengthWord], 0, __ATOMIC_RELAXED);
    __atomic_store_n(&words_[kWriterWord], 0, __ATOMIC_RELAXED);
    __atomic_store_n(&words_[kStartWord], 0, __ATOMIC_RELAXED);
}

SharedStamp::WriteUnderWay SharedStamp::writing() const {
    WriteUnderWay w;
    if (!words_) return w;
    const std::uint64_t at = __atomic_load_n(&words_[kWriteAtWord], __ATOMIC_ACQUIRE);
    const std::uint64_t length = __atomic_load_n(&words_[kWriteLengthWord], __ATOMIC_ACQUIRE);
    w.writer = __atomic_load_n(&words_[kWriterWord], __ATOMIC_ACQUIRE);
    w.started = __atomic_load_n(&words_[kStartWord], __ATOMIC_ACQUIRE);
    if (mappingCut(slot_)) return {};
    w.offset = static_cast<std::int64_t>(at & ~kSeveralCalls);
    w.length = static_cast<std::int64_t>(length & ~kSeveralCalls);
    w.severalCalls = (length & kSeveralCalls) != 0;
    return w;
}

bool SharedStamp::WriteUnderWay::overlaps(std::int64_t at, std::int64_t n) const {
    // Not said (a writer of an earlier version): it may be anywhere.
    if (length <= 0 || writer == 0) return true;
    // In unsigned numbers: an offset and a length a stamp says (each below
    // 2^63) cannot add up past 2^64, so no sum wraps to a small number.
    const auto from = static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0));
    const std::uint64_t to = from + static_cast<std::uint64_t>(length);
    const auto first = static_cast<std::uint64_t>(std::max<std::int64_t>(at, 0));
    const std::uint64_t last = first + static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
    return first < to && from < last;
}

std::uint64_t SharedStamp::startWord(std::uint64_t writer, std::uint64_t startTicks) {
    if (startTicks == 0) return 0;
    return (startTicks & kTicksMask) | (bootCheck() << 40) | (writerCheck(writer) << 52);
}

SharedStamp::Writer SharedStamp::writerState(const WriteUnderWay& w) {
    const std::uint64_t me = self();
    const std::uint64_t writer = w.writer;
    const std::uint64_t space = writer >> 32;
    const auto pid = static_cast<pid_t>(writer & 0xFFFFFFFFu);
    // Another namespace's process ids (or none known) say nothing here.
    if (writer == 0 || pid <= 0 || space == 0 || space != (me >> 32)) return Writer::Unknown;
    // A start said beside this very id (not one a writer of an earlier
    // version left beside another id): of another boot, or another start,
    // it is another process than the writer, which is gone.
    const bool startSaid = w.started != 0 && (w.started >> 52) == writerCheck(writer);
    if (startSaid && bootCheck() != 0 && ((w.started >> 40) & kCheckMask) != bootCheck()) return Writer::Dead;
    if (writer == me) {
        // This process's id: this process only when it started then.
        if (g_selfStart == 0 || w.started == g_selfStart) return Writer::Self;
        return Writer::Dead;
    }
    if (::kill(pid, 0) != 0 && errno != EPERM) return errno == ESRCH ? Writer::Dead : Writer::Unknown;
    if (startSaid && g_procOwn.load()) {
        const std::uint64_t ticks = startTicksOf(std::to_string(pid));
        if (ticks != 0 && (ticks & kTicksMask) != (w.started & kTicksMask)) return Writer::Dead;
    }
    return Writer::Alive;
}

bool SharedStamp::syncToMedium() const { return fd_ >= 0 && words_ != nullptr && syncFile(fd_); }

std::int64_t SharedStamp::syncedSize() const {
    if (!words_) return -1;
    const std::uint64_t writes = __atomic_load_n(&words_[kWritesWord], __ATOMIC_ACQUIRE);
    const std::uint64_t changes = __atomic_load_n(&words_[2], __ATOMIC_ACQUIRE);
    const std::uint64_t said = __atomic_load_n(&words_[kWriteAtWord], __ATOMIC_ACQUIRE);
    const std::uint64_t size = __atomic_load_n(&words_[kWriteLengthWord], __ATOMIC_ACQUIRE);
    if (mappingCut(slot_) || (writes & 1) != 0 || size > static_cast<std::uint64_t>(INT64_MAX)) return -1;
    return said == syncedMark(writes, changes, static_cast<std::int64_t>(size)) ? static_cast<std::int64_t>(size) : -1;
}

bool SharedStamp::syncedAsIs(std::int64_t size) const { return size >= 0 && syncedSize() == size; }

bool SharedStamp::noteSynced(std::int64_t size) {
    if (!words_ || !writable_ || size < 0) return false;
    const std::uint64_t writes = __atomic_load_n(&words_[kWritesWord], __ATOMIC_ACQUIRE);
    if ((writes & 1) != 0) return false;
    const std::uint64_t changes = __atomic_load_n(&words_[2], __ATOMIC_ACQUIRE);
    // The size first: a look between the two stores finds the old mark,
    // which the new size does not match.
    __atomic_store_n(&words_[kWriteLengthWord], static_cast<std::uint64_t>(size), __ATOMIC_RELEASE);
    __atomic_store_n(&words_[kWriteAtWord], syncedMark(writes, changes, size), __ATOMIC_RELEASE);
    return !mappingCut(slot_);
}

bool SharedStamp::mendWrites(std::uint64_t odd) {
    if (!words_ || !writable_ || (odd & 1) == 0) return false;
    // Only that value: a writer that began meanwhile (it holds the lock and
    // mends it itself) is left alone.
    std::uint64_t expected = odd;
    const bool mended = __atomic_compare_exchange_n(&words_[kWritesWord], &expected, odd + 1, false, __ATOMIC_RELEASE,
                                                    __ATOMIC_RELAXED);
    return mended && !mappingCut(slot_);
}

}  // namespace platform
