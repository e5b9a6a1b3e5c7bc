#pragma once
// A stamp that the programs using one file share through a small file beside
// it: ten 64-bit numbers, the value the stamp began with, its current
// value, how many changes were counted (which never goes back, while the
// current value may), a write counter (odd while a program rewrites bytes of
// the file in place; see beginWrite), the write under way (where, how
// long, by which process, and when that process started; while none is, its
// place keeps the mark of the file's last sync, see syncedAsIs), and the stamp's
// mark, mapped shared by every program that attached it, so that reading
// the stamp costs no system call. Whoever changes it holds a lock that
// orders the changes (the caller's); readers load it at any time. A new
// stamp file begins at a value drawn at random, so that a stamp made again
// (after its file was removed) never repeats the values an older one had;
// it speaks only of the changes it counted from that value on (a journal
// of a lower number was bound to a stamp lost since).
//
// The mark: a magic word and the place the stamp stands for, written by its
// maker before the file has a name, so that a file of another purpose given
// the stamp's name (a key of 32 bytes, a digest of 64, another table's
// stamp) is never taken for one, however it got the name and whatever its
// size. The place is the stamp's folder's inode and the stamp's own name
// (which names the file it stands beside), not that file's device and
// inode: the file is replaced by a rename at every compaction, a restore
// into the folder keeps the folder, and a device number may change when the
// medium is mounted again, while a hard link (the way another user gives a
// file of the owner's a name in a folder he may write) never leaves its
// file system, where inodes tell folders apart. A stamp marked for another
// place (its folder copied elsewhere with it) is marked anew where it has
// one name, and refused where it has more (another stamp given this name).
//
// States of the file under the stamp's name, and what attach does:
//  - marked for this place: believed as the rule of
//    platform/files/side_file_trust.h says, whatever its names;
//  - marked for another place: of one name, marked anew (its numbers kept:
//    a journal copied with it stays bound to its change); of several, refused;
//  - unmarked, in the layout of an earlier version (three, four, seven or
//    eight numbers), or shorter than three (cut short by a writer of it):
//    grown, or given fresh numbers, and marked only when it is provably a
//    stamp: one name and exactly that file's rights for every user
//    (rightsDiffer), as the maker of that version gave them, whichever of
//    its writers made it (those rights say its owner may write that file);
//    else refused, never written. Until it is grown what
//    it lacks reads 0 (a counter of 0 protects nothing, a write under way
//    not said may be anywhere, a writer whose start is not said is known by
//    its process id alone);
//  - anything else (another size without the mark, a link, not a plain
//    file, a file the rule does not believe): refused, never written,
//    saying who may remove it. A stamp of this place and one name that the
//    rule no longer believes was made with the file's rights then, narrowed
//    since: its refusal says so, and a writer of the file, under the
//    writers' lock, removes it where the folder lets it (removeRefused;
//    given up first, as a stamp whose name moved) and makes a new one; so
//    too a stamp given up that has its name again (a restore).
// A refused stamp holds nothing: readers read without it (the caller's
// rules), and only writes that need a stamp are refused. A refused file that
// no program believes nor counts by (`refusedForAll`: refused for what it
// is, not for what this program alone meets, and, bearing the mark of this
// place, given up first) holds no stamp and keeps no writer from writing.
//
// Anyone who may write the file may cut the stamp file short, remove it,
// rename another file over it or give it a second name. A program that
// finds the name moved (removed, or another file under it) gives the stamp
// it still has mapped up before it attaches or makes another (markLost: its
// mark becomes the lost mark, seen by every program still attached to it,
// whose reads then look again by the stamp named now or under the lock);
// a file bearing that mark is never believed again. Cut short, the
// mapping is guarded (platform/files/guarded_mapping.h): a load that finds no file
// behind it reads as a change under way, a store is dropped, and nothing
// dies. Whether the file attached still is the stamp (`stillNamed`) is asked
// at the moment the stamp is believed, through the same look: under the
// caller's lock before a write relies on it, and by a reader after its copy
// (a program that never mapped a stamp cannot give it up for those that
// did).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/files/guarded_mapping.h"
#include "platform/files/user_rights.h"

namespace platform {

class SharedStamp {
public:
    SharedStamp() = default;
    ~SharedStamp() { detach(); }
    SharedStamp(const SharedStamp&) = delete;
    SharedStamp& operator=(const SharedStamp&) = delete;

    // What the last attach found.
    enum class Found {
        Nothing,   // no stamp file (and none was made)
        Attached,  // attached (for writing when writable())
        Refused,   // a stamp file this program cannot attach or must not believe: refusal() says why
    };

    // Attaches the stamp file `path` when it exists (for writing when this
    // program may). `beside` is what the rule of platform/files/user_rights.h reads
    // of the file it stands beside. With `create`, a missing one is made
    // first by the maker of side files (platform/files/side_file_make.h): without
    // a name, given exactly that file's rights (giveRightsOf: its permission
    // bits, its group when this program may give it, for a privileged
    // program its owner, its whole access ACL or none, never what the
    // folder's default ACL or set-group-id bit would give), its numbers
    // written and synced, then named, and its folder synced (its name on
    // the medium before any change is bound to its numbers); a program that cannot give it exactly
    // those rights, or whose right to write that file the rule does not see
    // (a group only its process holds), makes none, since no other program
    // should believe it (refusal() then says so). False when there is no stamp file (and none
    // was made), or it is refused (found() is Refused, refusal() says why
    // and who may remove it): it cannot be read, or the rule of
    // platform/files/side_file_trust.h does not believe it: a symbolic link, not
    // a regular file, or one that a user who may not write the file it
    // stands beside may write; or it is not proven a stamp by its mark (the
    // states above). A second name grants nothing: a stamp of several names
    // marked for this place is believed as its rights say; a second name
    // this system's maker left when it was stopped between naming it and
    // removing its temporary name is removed here.
    // `syncedAt`, when given, is called by the maker of a new stamp before
    // its numbers are written: it flushes the file beside and says its size
    // then (-1: not flushed), under a lock the caller holds until attach
    // returns, which keeps every writer out until the stamp has its name (a
    // writer that looks for the stamp under that lock then finds it and
    // moves its counters). The new stamp then bears the mark of that sync
    // (syncedAsIs), so that the first change after it syncs nothing more.
    using SyncedAt = std::function<std::int64_t()>;
    bool attach(const std::string& path, bool create, const FileRights& beside, const SyncedAt& syncedAt = {});
    void detach();
    bool attached() const { return words_ != nullptr; }
    Found found() const { return found_; }
    // Why the last attach refused the stamp file it found (naming it, and
    // who may remove it), or why it made none; empty otherwise.
    const std::string& refusal() const { return refusal_; }
    // Whether the last attach refused a stamp of this place, of one name,
    // that a writer of the file may replace: one given up (markLost; its
    // name given back to it since, a restore), or one that users who may
    // not write the file may write, made with that file's rights, which
    // were narrowed since.
    bool refusedButRemovable() const { return found_ == Found::Refused && removable_; }
    // That stamp's name removed, where the folder lets this program (a
    // sticky one: only the stamp's owner, the folder's or root), and the
    // stamp given up (its lost mark, for the programs that attached it
    // before the narrowing): the next attach may make a new one. Made under
    // the caller's lock of the file's writers. False when it was not
    // removed (refusal() then still says why and who may remove it).
    bool removeRefused(const std::string& path);
    // Whether the file the last attach refused at `path` is one no program
    // believes (refused for what it is, not for what this program alone
    // meets: it could open, look at and map it) and no program still counts
    // by: one bearing the mark of this place whose owner could write the
    // file with the rights it bears (attached before those of the file
    // beside were narrowed) is given up here first (its lost mark written,
    // where this program may; else false). Such a file holds no stamp and
    // keeps no writer from writing (the caller's rules without a stamp).
    // Asked under the caller's lock of the file's writers.
    bool refusedForAll(const std::string& path) const;
    // Whether the file attached is still the stamp: the file `path` names
    // (other names it may have grant nothing), a plain file holding all its numbers, never cut under the
    // mapping. One system call. False when none is attached.
    bool stillNamed() const;
    // The same for a reader after each copy, at the cost of an fstat of the
    // stamp's own descriptor: a stamp left with no name (removed, or
    // another file renamed over it) is not; one of a single name is taken
    // to be still under it; one of several names is looked up by name.
    bool stillNamedForRead() const;
    // Whether the stamp file attached has lost its name (it was removed, or
    // another file was renamed over it) or none is attached.
    bool lost() const { return !stillNamed(); }
    // Whether the name no longer leads to the file attached, for sure: no
    // file under it, or another one (a look that failed otherwise says
    // nothing). One system call; false when none is attached.
    bool nameMoved() const;
    // Gives up the stamp attached, for every program attached to it: its
    // mark becomes kLostMark, which every read's look sees (markedLost) and
    // no attach believes. Made, under the caller's lock, by a program that
    // found its name moved, before it attaches or makes the one named now,
    // so that no program goes on trusting reads by counters that writers
    // under the new stamp no longer keep. False when not attached for
    // writing.
    bool markLost();
    static constexpr std::uint64_t kLostMark = 0x54534F4C424C4E53ULL;  // "SNLBLOST", little-endian
    // Whether a program gave the stamp attached up (markLost): its counters
    // no longer tell what other programs write. One load, no system call.
    bool markedLost() const { return words_ && __atomic_load_n(&words_[8], __ATOMIC_ACQUIRE) == kLostMark; }
    bool writable() const { return writable_; }
    // The stamp file's inode (0 when none is attached).
    std::uint64_t inode() const { return words_ ? inode_ : 0; }
    // The value the stamp began with and its current value; 0 when not
    // attached. A stamp cut short under the mapping, or holding 0 (no value
    // a stamp is ever given), reads 1: odd, a change under way, which no
    // program's knowledge matches.
    std::uint64_t base() const { return load(0); }
    std::uint64_t current() const { return load(1); }
    std::uint64_t changes() const { return words_ ? __atomic_load_n(&words_[2], __ATOMIC_ACQUIRE) : 0; }
    // The stored current value as it is (0 included), for mending it.
    std::uint64_t storedCurrent() const;
    // Sets the current value (seen by every attached program at once); false
    // when the stamp is not attached for writing or was cut under the store.
    bool set(std::uint64_t value);
    // Counts one more change (seen at once); false when not attached for writing.
    bool countChange();
    // Sets the value the stamp is taken to have begun with; false likewise.
    bool setBase(std::uint64_t value);

    // The write counter, a sequence lock for bytes rewritten in place. A
    // writer holding the caller's lock calls beginWrite before its write
    // (the counter odd; the bytes it writes and the writer, this process,
    // said beside it) and endWrite after it (even again, nothing said); a
    // reader that loads an even counter before copying bytes and the same
    // value after copied bytes no such write touched, and one that loads an
    // odd value and then a write under way that its bytes do not overlap
    // (writing()) copied bytes that write does not touch, if the counter
    // still has that value after the copy. An odd counter found by
    // beginWrite was left by a writer that died between the two: it goes on
    // from the next even value. A write of several calls (`severalCalls`: a
    // rollback's putting back, whose bytes are whole only once all are
    // done) is said so. 0 when not attached; odd (a write under way) when
    // the stamp file was cut under the mapping.
    std::uint64_t writes() const {
        if (!words_) return 0;
        const std::uint64_t value = __atomic_load_n(&words_[3], __ATOMIC_ACQUIRE);
        return mappingCut(slot_) ? 1 : value;
    }
    // Its count of changes, current value and write counter as stored, in
    // one go (no look at a cut: cutShort(), asked once after every load it
    // vouches for, tells); zeros when not attached.
    struct Look {
        std::uint64_t changes = 0, current = 0, writes = 0;
    };
    Look look() const {
        if (!words_) return {};
        return {__atomic_load_n(&words_[2], __ATOMIC_ACQUIRE), __atomic_load_n(&words_[1], __ATOMIC_ACQUIRE),
                __atomic_load_n(&words_[3], __ATOMIC_ACQUIRE)};
    }
    bool cutShort() const { return mappingCut(slot_); }
    // False when not attached for writing (nothing protects the write).
    bool beginWrite(std::int64_t offset, std::int64_t length, bool severalCalls = false);
    void endWrite();
    // The write under way, as its writer said it (loaded after an odd
    // writes(); it holds while writes() keeps that value). Nothing said (a
    // writer of an earlier version, or a stamp cut short): length 0.
    struct WriteUnderWay {
        std::int64_t offset = 0;
        std::int64_t length = 0;
        bool severalCalls = false;
        std::uint64_t writer = 0;  // its process id, its namespace above bit 32; 0: not said
        // When that process started (startWord), so that another process
        // given the same id later is not taken for it; 0: not said.
        std::uint64_t started = 0;
        // Whether it may touch the n bytes at `at` (always, when not said),
        // whatever numbers the stamp holds (no sum can overflow).
        bool overlaps(std::int64_t at, std::int64_t n) const;
    };
    WriteUnderWay writing() const;
    // Whether the process a write names still runs: Unknown when the write
    // names none or one of another process-id namespace (no answer here);
    // Self for this very process (its id and start); Dead also for a
    // process that took a dead writer's id since (its start differs, or it
    // runs since another boot of the machine).
    enum class Writer { Unknown, Alive, Dead, Self };
    static Writer writerState(const WriteUnderWay& w);
    // How a writer's start is said beside its id `writer`: `startTicks` (the
    // kernel's start time of the process, in clock ticks since the boot),
    // the boot and a check of `writer` (a start left by another writer whose
    // id a writer of an earlier version overwrote is told apart). Public for
    // tests that forge a stamp.
    static std::uint64_t startWord(std::uint64_t writer, std::uint64_t startTicks);
    // The stamp file's numbers flushed to the medium (the durable-sync
    // call): a mark that must not outlive what it marks after a power loss.
    // False when not attached or the medium refused them.
    bool syncToMedium() const;
    // Whether the file's bytes were all on the medium when its size was
    // `size` and the stamp's write counter and count of changes what they
    // are now (noteSynced said so since, and no write in place, no change
    // and no append, which moves the size, came after it). A program whose
    // bytes a power loss must not outrun (a rollback journal holding the
    // file as the program sees it) syncs the file first otherwise. Asked
    // under the caller's lock; false when not attached.
    bool syncedAsIs(std::int64_t size) const;
    // The size at that sync while the mark holds (only appends, which move
    // the size alone, may have come after it); -1 otherwise.
    std::int64_t syncedSize() const;
    // Says that the file was synced at `size`, the counters as they are now:
    // made under the caller's lock (no write is under way, so the word it
    // is kept in, the write under way's place, says nothing to anyone).
    // False when not attached for writing or a write is under way.
    bool noteSynced(std::int64_t size);
    // The counter left at `odd` by a writer that died made even (only from
    // that value: a writer that began meanwhile is left alone); false when
    // not writable or it moved.
    bool mendWrites(std::uint64_t odd);
    // How many numbers a stamp file of this version holds.
    static constexpr int kWords = 10;
    // For tests: a call made by beginWrite once the counter is odd, before
    // the write (where a writer stopped or killed in its write leaves it);
    // nullptr for none. The previous one.
    using WriteBegunCall = void (*)(std::int64_t offset, std::int64_t length, bool severalCalls);
    static WriteBegunCall setWriteBegunCall(WriteBegunCall call);

private:
    std::uint64_t load(int word) const {
        if (!words_) return 0;
        const std::uint64_t value = __atomic_load_n(&words_[word], __ATOMIC_ACQUIRE);
        // Read after the value: a cut found by this load (or before it) shows.
        if (value == 0 || mappingCut(slot_)) return 1;
        return value;
    }
    std::uint64_t* words_ = nullptr;
    int slot_ = -1;  // the guarded mapping
    bool writable_ = false;
    int fd_ = -1;
    std::string path_;
    std::uint64_t device_ = 0, inode_ = 0;
    Found found_ = Found::Nothing;
    bool removable_ = false;
    bool believedByNone_ = false;  // refused for what the file is, not for this program's look
    // Refused, bearing the mark of this place, where its owner could write
    // the file beside with the rights it bears: believed by programs
    // before, which may still count by it.
    bool countedBefore_ = false;
    std::string refusal_;
};

}  // namespace platform
