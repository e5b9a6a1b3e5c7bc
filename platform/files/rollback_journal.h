#pragma once
// A rollback journal for changing a file in place, all or nothing: before the
// change, the byte ranges it will overwrite, the file's size and what the
// change will put there are written to a journal beside the file and synced;
// then the file is changed in place (it stays the same file, so other
// programs that hold it open keep seeing it); then the file is synced and the
// journal removed. Whoever next finds the journal (an operation that failed
// half-way, a program killed or a machine that lost power in the middle)
// puts the old bytes and the old size back, so the file is either what it
// was or what the change made of it. The journal holds the file as the
// writer sees it: writes to it not yet on the medium (of the caller's, or
// another program's) must be synced before begin, or a power loss could
// keep the journal and lose them, leaving a file the journal fits no more
// (a table syncs it first when its stamp says anything was written since
// its last sync), unless they lie below every range and the plan names them
// (JournalPlan::unsynced): the journal then holds none of their bytes and
// names no unchanged stretch over them, and their loss leaves a file it fits;
// or unless they all lie in a stretch the plan names whose every byte the
// journal holds (JournalPlan::unsettled: another program's appends, the
// writer's own rewrite among the records a shift moves): a finder then holds
// those bytes (and, for a stretch to the file's end, the size down to its
// start) to nothing, and putting back writes them all again.
//
// What this assumes of the file system, and holds on ext4 (data=ordered and
// data=writeback), XFS and Btrfs: a sync (fsync, fdatasync) puts the file's
// bytes and size, or a folder's names, on the medium before it returns;
// bytes overwritten in place that were not synced come back old or new, a
// sector (512 bytes) at a time; a name made or removed and not synced may
// come back either way, apart from other names. It does not assume that a
// file's new size reaches the medium only with its new bytes: ext4 with
// data=writeback may keep the size and show, past what was synced, the old
// bytes of blocks the file (or another) freed. So no journal's name is
// given before its bytes are synced, and no journal is emptied by cutting
// it to nothing (which would free the block of its head, to be handed back
// with the old journal's bytes to the next one written under the name):
// see Retiring.
//
// The journal is named after the file with ".$$j" added ("T.LBX" gets
// "T.LBX.$$j"). Its writer holds a write lock on the whole journal (an open
// file description's lock, F_OFD_SETLK, which takes a descriptor open for
// writing, so a program that may only read the journal cannot fake it)
// while the change runs, so a journal that can be locked belongs to a
// writer that is gone; a finder takes the same lock while it applies one.
// How a journal is made (platform/files/side_file_make.h, the maker stamps share):
// under its maker's temporary name made with mode 0, given exactly the
// file's rights (its group, permission bits and whole access ACL, or none;
// never what the folder's default ACL or its set-group-id bit would give),
// locked, filled with all its bytes, synced once (its rights, bytes and link
// together), and only then renamed to its name, never over an existing
// name; then its folder is synced, before the file is touched: nobody who
// may not read the file ever opens it, not even in the moment it appears,
// no finder finds it unheld, and after a power loss its name, wherever it
// came back, names the whole journal with its link, on a file system
// without a journal too. (An inert journal taken over is filled, and
// synced, under its name.) A writer
// that cannot give it exactly the file's rights (a group it may not give,
// whose members would hold more or less of the journal than of the file)
// makes none, and its change in place is refused, saying why. An empty
// journal holds nothing to put back: whatever lock is on it, a finder goes
// on (None), removing it when no lock is on it and it may, and, for a file
// with a writers' lock (JournalOwner::lockWriters), only under that lock,
// looked at again there: a reader that cannot take it (or whose file keeps
// none) leaves it where it is, for a writer holding that lock may be about
// to write into it. The same holds for a journal cut short. A writer
// touches the file only while its journal, filled and synced, is still
// under the name: one that lost its name (removed, or another file put
// there) is emptied, let go, and a journal is made again.
// The mark of a writer at work is a write lock only (F_OFD_GETLK tells the
// type of the lock in the way): any user who may read the journal can take
// a read lock on it, which keeps a write lock from being had but marks no
// writer. Where only read locks stand in the way, the file's own exclusive
// change lock keeps writers and finders apart instead, for a file that has
// one which every writer and every finder that applies a journal takes (a
// table's flock: JournalPlan::lockedExclusively for the writer, which then
// takes an inert journal over without the journal's lock, and
// JournalOwner::lockWriters for the finder, which then applies a killed
// change's journal at once; for a file saved in place, the FileChangeLock
// that every save in place and every finder of its journal holds, whose
// protocol is platform/files/file_change_lock.h's; a finder that does not
// have it only looks, JournalOwner::looksOnly). Where a file has no such
// lock, a reader's lock on a journal holding a change leaves it for later
// (Held, saying so).
// A finder never removes an empty journal that any lock is on: a writer
// taking it over under the file's exclusive lock may hold none of its own.
// The journal can also name companion files derived from the file (column
// files): they are removed when the change is rolled back, so that they are
// built again from the old contents.
//
// Who may apply whose journal. The journal is made with exactly the file's
// rights (giveRightsOf, platform/files/user_rights.h), not the writer's umask, so
// that whoever may write the file may also read the journal and retire it,
// and nobody else. A finder looks at a journal through a read-only
// descriptor and applies it only when the rule of
// platform/files/side_file_trust.h believes it: a regular file that nobody who
// may not write the file may write, however many names it has (a second
// name lets its holder do only what the rights let him, and a journal
// retired is empty under every name, see below). A name the rule does not
// believe (a file of a user who may only read the file, a file of the
// owner's or root's that such a user may write given the name by a hard
// link or a rename, a symbolic link, a pipe, whoever holds its lock) is not
// the file's journal at all: it is passed over, never written, cut or
// removed (Foreign, with a note), so that opens and saves that replace the
// file whole go on past it; a change in place needs the name and is refused
// with a text that says whose file it is and who may remove it. So is a
// name this program may not open, beside a file it may, whose rights are
// not the file's: every journal is made with exactly the file's rights, so
// whoever may open the file may open its journals (readers, too, take such
// a name for no journal). A writer whose own right to
// write the file the rule does not see (a group only its process holds)
// makes no journal: every other program would pass it over. A finder that
// may not write a journal the rule believes cannot hold its lock: it does
// not apply it (Refused), or reports Held while a writer holds it.
//
// What marks a journal. Its maker writes its magic first (the same six
// bytes and the form's number in every form) and, from the second form on,
// the device and inode of the file it guards. A non-empty file under the
// name that does not begin with a journal's magic is another file given the
// name, whoever owns it (a file of the owner's renamed there): passed over
// (Foreign), never cut or removed; a head of zeros holds nothing to put
// back, as an empty file: a journal emptied (below), or one whose bytes a
// power loss lost before its writer touched the file. A journal of several names must name this file: another
// file's journal given this name by a hard link (the owner's, of another
// table), or one of the first form (which names no file), is passed over
// likewise. Of one name, a journal naming another inode is judged by its
// bytes (a folder restored or copied with it, below). The same marks decide
// for readers whether a change cut short lies beside the file
// (journalHoldsChange): a name no writer made, or no journal of the file,
// closes it to no read and keeps no program waiting.
//
// Whose journal is written. A new journal has exactly the file's rights
// (its maker gives them before it has a name, or makes none). An inert one
// found under the name is taken over only while it grants every user
// exactly what the file does now, for reading as for writing (rightsDiffer,
// platform/files/side_file_trust.h): a descriptor outlives any change of
// rights, so a user who opened it while he could (the file narrowed since,
// or an entry an earlier version gave it) would read what a change writes
// in it. Such a journal goes where this writer may remove it (a new one is
// made in its place), else the change is refused, naming who may remove it.
//
// What a journal may be applied to. A journal names what it was made for:
// the file's device and inode, its size before the change and the size the
// change leaves, its record size, a digest of up to 64 KiB of bytes just
// below the changed ranges (bytes the change never touches), a digest of the
// bytes it puts back, and what the change puts in the file (JournalChange:
// moves of the file's own bytes, checked byte for byte, or given bytes, of
// which a digest per stretch is kept). A finder applies it only to a file
// that a change in progress could have left: the same bytes below the
// ranges, a size between the old and the new one, the same record size, the
// same inode or (a folder restored or copied with its journal) a non-empty
// stretch of unchanged bytes that matches, and every stretch of the ranges
// (a record, cut at 512-byte boundaries of the file, where a write or a power
// loss may tear it) holding either its old bytes or the bytes the change puts
// there (a write cut short by a full disk may stop anywhere: a moved piece
// may hold the one up to a point and the other after it; of given bytes,
// one stretch above old bytes only may hold old bytes up to a point, where
// a putting back stopped, and a stretch across the old size its old bytes
// below it, which the old size then cuts); bytes past the old size hold what the change
// puts there. A journal that names unsettled bytes
// (JournalPlan::unsettled) holds them to nothing, and where they reach the
// old size takes a size down to their start. Putting back writes the old bytes in ascending order, in
// writes that end at multiples of 1 MiB of the file's offsets, then the old
// size: a putting back cut at any of its calls, or by a power loss, leaves a
// file the journal is still applied to, and the next finder finishes it. A backup
// restored over the file, another file's journal and a forged one are
// refused: the file and the journal stay as they are, and the finder says
// what removing the journal would leave and what to do instead; it tells
// the user to restore a backup only where a change was provably cut short
// (a whole journal of this file, by its inode or its unchanged bytes, and of
// the change under way, sound in every field, whose file's bytes or size no
// longer fit it; or one whose putting back failed). Refusing
// costs time linear in the journal, whose size is first held to what the
// file's size (and the largest the file can have) allows, and memory held
// to a few ranges and changes and a digest per 512 bytes of the file as it
// is, whatever the journal declares; a refused journal is remembered (its identity
// and the file's) for the life of the process, so that every later look costs
// a few system calls. A companion is removed only when the finder confirms
// that it is the file's own; other names are left alone and reported. The
// journal's folder is synced before the file is touched, also inside a
// FolderSyncBatch.
//
// Retiring. A journal whose change is over (committed, rolled back by its
// writer, or applied by a finder) is emptied through the descriptor that
// holds it (open for writing, of a journal the rule believes) and synced
// before its name is removed: any other name it has (a hard link that a
// user who may read it made while the change ran) then names an emptied
// file, never a journal that could be applied again, and no write made
// after it is undone. Emptied means its first block zeroed and kept, the
// rest cut away: its head is never freed (nor given back, old bytes and
// all, to the next journal written under the name in place, where ext4
// with data=writeback could show it), and no descriptor reaches what it
// held. Every finder and writer takes an empty file and a head of zeros
// alike: nothing to put back. The removal itself is not synced: a name that a power
// loss brings back names that emptied file, which every finder passes over
// (and removes) and every writer takes over. So a change costs four syncs:
// the journal (rights and bytes), its folder, the file, the journal emptied
// (three for a journal its writer kept, below).
// A name that cannot be removed (a folder where only a
// file's owner may) stays, emptied: inert. An inert journal is taken over by
// the next writer the rule believes, while its rights are the file's
// (above); a read lock on it stops neither that take-over (under the file's
// exclusive lock, above; a writer that may remove the name removes it
// instead and makes a new journal) nor an open. A file
// of several names under the journal's name that is not a whole journal is
// never cut (it may be another file given that name): removed where it may
// be, else left.
//
// A journal kept by its writer. A writer that changes the file again and
// again under the file's own exclusive lock (a table's handle: its shifts)
// may keep its journal for its next change (KeptJournal): retired by being
// emptied and synced as above, but left under its name, held by no lock
// (so no other program takes it for a writer at work) and kept open. Its
// next change writes into it under its name, over its zeroed head in place
// (cutting it to its own length), syncs it and goes on without
// syncing the folder again: the name is on the medium since the change
// that made it. A power loss before that sync leaves the zeroed head, the
// new journal, or a new head over the old bytes, which the check value
// refuses: never the previous change's journal, whose head is gone from the
// medium since it was emptied and synced. So a change costs three syncs: the journal, the file, the
// journal emptied. A kept journal is used again only by the process that
// kept it, under that exclusive lock, while its name still leads to it, it
// is emptied (holds nothing), and the rule believes it with exactly the file's rights (as a
// journal taken over); otherwise it is let go and a journal is made as
// above. Between changes it is an emptied journal like any other: readers
// pass it over, a finder (under the file's writers' lock) removes it, a
// writer takes it over. Its keeper removes its name when it lets go of it
// holding that lock (a table's close), else leaves it for the next finder.
//
// What binds a journal to its change. Its head names the change: the number
// the file's keeper holds while the change runs (a table's stamp: its odd
// value; JournalPlan::change), 0 where there is no keeper. The keeper's
// numbers grow: a change ends at a higher number than it ran under (but
// one undone by the finder of its journal, which may go back to the number
// before it: its journal, put back whole, would put back only what the
// undoing left; a finder that applies a journal of a number the keeper
// never reached moves the keeper past it, LeftoverJournal::change), and a
// keeper made anew is on the medium under its name before any journal is
// bound to it. A finder told what the keeper says (JournalOwner::changeUnderWay: the
// odd number of the change under way, or an even one when none is) does
// not apply a journal of a lower number that it counted itself (from the
// number it began at, JournalOwner::changeCountedFrom: a keeper made anew
// where one was lost declares no earlier change ended) (Refused, both
// files as they are, saying so): that change has ended, and its journal, kept whole under
// another name and put back (by a program that removed journals without
// emptying them), would undo it and every write made since. A journal of
// the number said, or of a higher one, is of a change that has not ended:
// the keeper's number is not synced when a change begins, so after a power
// loss the keeper may say a number from before that change (or from before
// several changes, whose journals were all retired). A journal of no keeper
// (a save in place) is bound to its change by its retirement alone.
//
// Journals of the earlier forms (version 1, which names no file; version 2,
// which does not say what its change puts in the file; version 3, which
// names no change and so is bound to none) are still read: they
// are applied only within the bounds above that they can be held to, only to
// a file whose size is within one record of their old size (version 1) and,
// with a record size known, only when every stretch of the range that starts
// last holds its old bytes or what a shift by one record in the direction of
// the sizes would have put there. A journal of a later form is refused, never
// removed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct FileRights;

// Bytes of the file that a change is about to overwrite.
struct JournalRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// The journal's name beside `path`.
std::string rollbackJournalPath(const std::string& path);

// Bytes a change puts in the file, said before it begins: `length` bytes at
// `offset`, either the file's own bytes from `source` as they are before the
// change (a move; the source must lie inside the journaled ranges) or the
// bytes at `bytes`. A change written in several writes should be said as one
// JournalChange per write (a stretch torn by a write cut short is then told
// apart). Bytes of the ranges no change names stay as they were; bytes past
// the old size that no change names are zeros (a file grown by truncation).
struct JournalChange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t source = -1;      // >= 0: a move from here
    const void* bytes = nullptr;   // else: these bytes, read when the journal is made
};

class KeptJournal;

// What a change will do to the file, kept in its journal.
struct JournalPlan {
    std::int64_t newSize = -1;    // the size the change leaves; -1: the size it has
    std::int32_t recordSize = 0;  // the file's record size; 0: none
    // What the change puts in the file; empty: not said, and then a finder
    // holds the journal only to a shift by one record (with a record size)
    // or to the size and the unchanged bytes below the ranges (without).
    std::vector<JournalChange> changes = {};
    // The number the file's keeper holds for this change while it runs and
    // passes at its end (a table's stamp: its odd value), kept in the
    // journal's head: a finder told of a higher number
    // (JournalOwner::changeUnderWay) does not apply it. 0: none; the journal
    // is then bound to its change by being emptied when the change retires it.
    std::uint64_t change = 0;
    // What the keeper said before this change began (0: not known): a
    // journal found under the name when the change begins is held to it.
    std::uint64_t changeBefore = 0;
    // The caller holds the file's own exclusive change lock, which every
    // writer of the file and every finder that applies its journal takes (a
    // table's lock): an inert journal on which a program that may only read
    // it holds a read lock is then taken over without the journal's own
    // lock, which that read lock keeps it from taking.
    bool lockedExclusively = false;
    // The file itself, open for reading and writing by the caller, who keeps
    // it open until the change ends (a table's own handle): used as it is,
    // rather than opened again by its path. -1: opened by `path`.
    int fileFd = -1;
    // Bytes below the ranges that may not be on the medium yet (the
    // writer's own writes since the file's last sync): the unchanged stretch
    // the journal names to know its file (see "What a journal may be applied
    // to") is taken beside them, never over them, so that a power loss that
    // loses them leaves a file the journal still fits. Empty: none.
    JournalRange unsynced{};
    // The file's bytes that may not be on the medium yet, when the writer
    // knows that every other byte is and that the ranges journal all of
    // them (another program's appends since the file's last sync, to the
    // file's end: a length reaching INT64_MAX; or the writer's own rewrite
    // in place among the bytes the change moves): a finder then holds them
    // to nothing (a power loss may have lost them, kept the file's new size
    // without them, or shown blocks freed before), and, where they reach the
    // file's end, its size to no less than their start, since putting back
    // writes them all again. Empty: none; every byte must be on the medium
    // before begin.
    JournalRange unsettled{};
    // Where the writer keeps its journal from one change to the next (see
    // "A journal kept by its writer" above); only with lockedExclusively.
    // nullptr: the journal's name goes when the change ends.
    KeptJournal* keep = nullptr;
};

// A journal its writer keeps, empty and named, for its next change.
class KeptJournal {
public:
    KeptJournal() = default;
    ~KeptJournal() { release(false); }
    KeptJournal(const KeptJournal&) = delete;
    KeptJournal& operator=(const KeptJournal&) = delete;
    bool held() const { return fd_ >= 0; }
    // Lets go of it. `mayRemove`: the caller holds the file's exclusive
    // lock, so no other writer is taking it over: its name is removed when
    // it still leads to this empty journal. Otherwise the name stays, empty,
    // for the next finder. In a child of the keeper it is only closed.
    void release(bool mayRemove);

private:
    friend class RollbackJournal;
    friend bool leftoverJournalHoldsBytes(const std::string&, bool*, const KeptJournal*);
    int fd_ = -1;
    long pid_ = 0;  // the process that kept it
    std::string journal_;
    // What it looked like once emptied (its device, inode, size and two
    // times, in nanoseconds): a journal under its name that still looks so
    // holds nothing (another writer that took it over wrote it since).
    std::uint64_t look_[5] = {};
};

// Marks for the file's readers around a putting back (several writes and a
// change of size, whose bytes are whole only once all are done): `begin`
// with the first offset it writes and how far it may reach, before its
// first write; `end` after its last. Either may be empty.
struct PutBackMarks {
    std::function<void(std::int64_t offset, std::int64_t length)> begin;
    std::function<void()> end;
};

// What the finder of a left-over journal knows of the file.
struct JournalOwner {
    std::int32_t recordSize = 0;  // 0: not checked
    // True for a companion name that is one of the file's own derived
    // files; without it no companion is removed.
    std::function<bool(const std::string&)> ownsCompanion;
    // The largest size the file can have (a table's limit): a journal
    // naming more is refused before it is read; 0: no limit.
    std::int64_t largestSize = 0;
    // Called once a journal is to be applied, before its first byte is put
    // back: false when the writers' lock of the file could not be had (the
    // journal is then left for later, as one whose writer is at work).
    // Empty: nothing to take.
    std::function<bool()> lockWriters;
    PutBackMarks marks;
    // What the file's keeper says of the change under way (a table's
    // stamp: its current value, odd while a change runs); 0: not known. A
    // journal bound to a lower number is of a change that has ended (kept
    // under another name and put back, or left by a program that removed
    // journals without emptying them): it is not applied (Refused).
    // Asked when the journal is judged (after this finder holds it), not
    // before: empty, or 0, when not known.
    std::function<std::uint64_t()> changeUnderWay;
    // The number the keeper began counting at (a table's stamp: the value
    // its file was made with). A journal of a lower number was bound to a
    // keeper lost since (a stamp removed and made again, whose first value
    // is drawn at random): this one never counted its change and says
    // nothing of whether it ended, so the journal is judged by whether it
    // fits the file alone, as one found with no keeper. Empty, or 0: every
    // number was counted by this keeper.
    std::function<std::uint64_t()> changeCountedFrom;
    // A finder that does not hold the file's writers' lock where the file's
    // protocol says every finder must (a settings file's change lock,
    // platform/files/file_change_lock.h): it only looks. A journal the rule
    // believes is left as it is, whatever its lock (None when it is empty,
    // Held when it holds a change); a foreign name is still noted.
    bool looksOnly = false;
};

enum class LeftoverState {
    None,        // no journal beside the file, or an empty one (inert, or taken over by a writer
                 // that is about to fill it: nothing to put back), removed or left as it is
    RolledBack,  // a journal was applied (or was cut short) and removed
    Held,        // its writer is still at work (holds its lock or the file's writers' lock), or a
                 // program that may only read a journal holding a change cut short holds a lock on
                 // it where no writers' lock of the file is given (the message says which)
    Refused,     // not made for this file or for the change under way, or cannot be applied: both stay
    Foreign,     // a name no writer of the file made: not its journal, passed over (the note says so), both stay
    Failed,      // the file could not be written: the journal stays
};

// Refused: how the finder held the journal against the file, for callers
// that word the refusal in their own terms (a file saved whole).
enum class JournalMisfit {
    Unjudged,    // not held against the file: of a change that has ended, of a later form, too large
                 // to examine, or one this user cannot hold while applying it
    DoesNotFit,  // read as a journal and held against the file, and does not fit it (`misfit` says how):
                 // forged, damaged, of an earlier form that names no file, or of another file
    OtherFile,   // fits the file in all but the file it names: made for another file
    CutShort,    // a whole journal of this very file (its inode, or its unchanged bytes) that the file as it
                 // is no longer fits: a change provably cut short, and the file changed since
};

struct LeftoverJournal {
    LeftoverState state = LeftoverState::None;
    // Why it was not applied, naming the journal and the file, what removing
    // it would leave and what to do instead; set for every state but None
    // and RolledBack (which may carry a note); for Foreign, the note that it
    // was passed over and who may remove it.
    std::string message;
    // Companion names the journal listed that are not the file's own: left alone.
    std::vector<std::string> ignoredCompanions;
    // RolledBack: the number of the change the journal applied belonged to
    // (0: none), which the keeper moves past once the journal is retired.
    std::uint64_t change = 0;
    // Refused: how it was held against the file, and (DoesNotFit, OtherFile)
    // the finder's short reason, as its message quotes it.
    JournalMisfit misfitKind = JournalMisfit::Unjudged;
    std::string misfit;
    // True when no journal of the file is left beside it (a foreign name may be).
    bool settled() const {
        return state == LeftoverState::None || state == LeftoverState::RolledBack || state == LeftoverState::Foreign;
    }
};

class RollbackJournal {
public:
    RollbackJournal() = default;
    // A change neither committed nor rolled back (an exception left it) is
    // rolled back.
    ~RollbackJournal();
    RollbackJournal(const RollbackJournal&) = delete;
    RollbackJournal& operator=(const RollbackJournal&) = delete;

    // Journals `ranges` of the file `path` (their bytes as they are now, up
    // to the file's end), its size and what `plan` says of the change, plus
    // the companion files to remove on a rollback; the journal and its
    // folder synced before this returns (two syncs). A journal left by an earlier change
    // is rolled back first (removing none of its companions). False, with no
    // journal and the file untouched, when any step failed (or another
    // program is in the middle of a change of its own).
    bool begin(const std::string& path, const std::vector<JournalRange>& ranges,
               const std::vector<std::string>& companions = {}, const JournalPlan& plan = {});
    // The change is done: the file synced, then the journal emptied, synced
    // and removed (or, where it may not be removed, left empty; or kept,
    // JournalPlan::keep). False
    // when the file could not be synced or the journal neither removed nor
    // cut: the journal then stays, and rollBack still applies.
    bool commit();
    // The change failed: the journaled bytes and size put back, synced, the
    // journal removed (or cut to nothing). False when that failed too; the
    // journal then stays for the next open or write of the file.
    bool rollBack();
    bool active() const { return lockFd_ >= 0; }
    // The marks a rollback of this change gives the file's readers.
    void setPutBackMarks(PutBackMarks marks) { marks_ = std::move(marks); }
    // Why the last begin, commit or rollBack failed (naming the files); empty
    // after one that succeeded.
    const std::string& failure() const { return failure_; }

private:
    // The steps of begin(), in rollback_journal.cpp: what it knows of the
    // change (Beginning), and how a step of making the journal ended.
    struct Beginning;
    enum class Step {
        Done,    // a journal of this writer's is named
        Again,   // the name was settled or the made one lost it: made again (or taken over)
        Taken,   // the name is another file's: settled first
        Stop,    // no journal can be made here (the reason in errno)
        Failed,  // refused, failure() says why
    };
    bool failWith(const std::string& why);
    Step failStep(const std::string& why);
    bool openTarget(Beginning& b);
    int takeKept(Beginning& b);
    int makeOrTakeOver(Beginning& b);
    Step makeNew(Beginning& b, int& fd);
    Step settleName(Beginning& b, int& fd);
    Step takeOverInert(Beginning& b, int& fd);
    enum class Finish { Ready, NameLost, Failed };
    Finish finishBegin(Beginning& b, int fd);
    void close();
    // The journal emptied and synced: handed to the keeper, unlocked, its
    // name left; false (nothing kept) when it could not be emptied.
    bool keepEmptied();
    std::string path_;
    std::string journal_;
    int lockFd_ = -1;    // the journal, locked while the change runs
    int targetFd_ = -1;  // the file being changed
    bool ownsTarget_ = false;  // opened here (else the caller's, JournalPlan::fileFd)
    KeptJournal* keep_ = nullptr;  // JournalPlan::keep
    bool reused_ = false;          // this change writes into the kept journal
    std::string failure_;
    PutBackMarks marks_;
};

// Whether a journal may lie beside `path`: one look at its name, for the
// writes that check before each record (true when the look itself failed).
bool leftoverJournalMayExist(const std::string& path);
// Whether a journal that may hold bytes lies beside `path`: one look at its
// name (lstat), false for none and for an empty one (a journal kept for its
// handle's next change, or retired); true when the look itself failed. For
// a writer holding the file's writers' lock, which trusts no other sign
// (a stamp's word included) that no change was cut short. `named`, when
// given, says whether the name was there at all (or could not be looked at).
// `kept`: the journal the caller's handle keeps emptied for its next change,
// passed over while its name leads to it and it looks as it did once
// emptied.
bool leftoverJournalHoldsBytes(const std::string& path, bool* named = nullptr, const KeptJournal* kept = nullptr);

// Whether a journal holding a change (one to put back, or being put back)
// may lie beside `path`, whose rights `guarded` are, for the readers that
// refuse bytes such a change may have torn: a name the rule of
// platform/side_file_trust.h does not believe, an empty file, one that is
// not a journal of this file (no journal's magic; of several names, one that
// names another file or none) or one whose head a power loss left as zeros
// holds none; one the rule believes that cannot be looked at is taken as
// one that does.
bool journalHoldsChange(const std::string& path, const FileRights& guarded);

// Rolls back a journal left beside `path` by a change that never finished,
// when it belongs to the file (see above); never waits for a writer at work.
LeftoverJournal rollBackLeftoverJournal(const std::string& path, const JournalOwner& owner = {});

// A text of the journal's (a failure, a LeftoverJournal's message), which
// names the file it guards as a table, with `what` ("settings file",
// "file") in its place; the names it quotes are left as they are.
std::string journalTextFor(const std::string& text, const std::string& what);

// For tests: a call made when a writer has just given its new journal its
// name (locked and whole already, its folder not yet synced: where a program
// settling the table finds it held); nullptr for none. The previous one.
using JournalMadeCall = void (*)(const std::string& journal);
JournalMadeCall setJournalMadeCall(JournalMadeCall call);

// For tests: a call made when a finder is about to remove the name of a
// journal it found empty or cut short, before it takes the file's writers'
// lock for that (where a reader preempted between its look and its removal
// stands); nullptr for none. The previous one.
using JournalRemovalCall = void (*)(const std::string& journal);
JournalRemovalCall setJournalRemovalCall(JournalRemovalCall call);

// For tests: a call made after each write a putting back makes (`end`: the
// offset its bytes reached), where a finder stopped or killed in the middle
// leaves the file half put back; nullptr for none. The previous one.
using PutBackPieceCall = void (*)(std::int64_t end);
PutBackPieceCall setPutBackPieceCall(PutBackPieceCall call);

}  // namespace platform
