#pragma once
// A rollback journal for changing a file in place, all or nothing: before the
// change, the byte ranges it will overwrite and the file's size are written
// to a journal beside the file and synced; then the file is changed in place
// (it stays the same file, so other programs that hold it open keep seeing
// it); then the file is synced and the journal removed. Whoever next finds
// the journal (an operation that failed half-way, a program killed or a
// machine that lost power in the middle) puts the old bytes and the old size
// back, so the file is either what it was or what the change made of it.
//
// The journal is named after the file with ".$$j" added ("T.LBX" gets
// "T.LBX.$$j"). Its writer holds an advisory lock on it while the change
// runs, so a journal that can be locked belongs to a writer that is gone.
// The journal can also name companion files derived from the file (column
// files): they are removed when the change is rolled back, so that they are
// built again from the old contents.
//
// A journal names what it was made for: the file's device and inode, its
// size before the change and the size the change leaves, its record size, a
// digest of up to 64 KiB of bytes just below the changed ranges (bytes the
// change never touches) and a digest of the bytes it puts back. A finder
// applies it only to a file that a change in progress could have left: the
// same bytes below the ranges, a size between the old and the new one, the
// same record size, and the same inode, or (a folder restored or copied with
// its journal) a non-empty stretch of unchanged bytes that matches. Every
// range lies inside the old size, and an old size above the file's is made
// only of journaled bytes. Anything else (a journal of another table, a
// damaged or forged one) is refused: the file and the journal stay as they
// are, and the finder says so. A companion is removed only when the finder
// confirms that it is the file's own; other names are left alone and
// reported. The journal's folder is synced before the file is touched and
// after the journal goes, also inside a FolderSyncBatch.
//
// Journals of the earlier form (version 1, which names no file) are still
// read: they are applied only within the bounds above that they can be held
// to, and only to a file whose size is within one record of their old size
// (what a deletion or insertion killed half-way leaves). A journal of a later
// form is refused, never removed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Bytes of the file that a change is about to overwrite.
struct JournalRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// The journal's name beside `path`.
std::string rollbackJournalPath(const std::string& path);

// What a change will do to the file, kept in its journal.
struct JournalPlan {
    std::int64_t newSize = -1;    // the size the change leaves; -1: the size it has
    std::int32_t recordSize = 0;  // the file's record size; 0: none
};

// What the finder of a left-over journal knows of the file.
struct JournalOwner {
    std::int32_t recordSize = 0;  // 0: not checked
    // True for a companion name that is one of the file's own derived
    // files; without it no companion is removed.
    std::function<bool(const std::string&)> ownsCompanion;
};

enum class LeftoverState {
    None,        // no journal beside the file
    RolledBack,  // a journal was applied (or was cut short) and removed
    Held,        // its writer is still at work (holds its lock)
    Refused,     // not made for this file, or cannot be applied: both stay
    Failed,      // the file could not be written: the journal stays
};

struct LeftoverJournal {
    LeftoverState state = LeftoverState::None;
    // Why it was not applied, naming the journal and the file.
    std::string message;
    // Companion names the journal listed that are not the file's own: left alone.
    std::vector<std::string> ignoredCompanions;
    // True when no journal is left beside the file.
    bool settled() const { return state == LeftoverState::None || state == LeftoverState::RolledBack; }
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
    // folder synced before this returns. A journal left by an earlier change
    // is rolled back first (removing none of its companions). False, with no
    // journal and the file untouched, when any step failed (or another
    // program is in the middle of a change of its own).
    bool begin(const std::string& path, const std::vector<JournalRange>& ranges,
               const std::vector<std::string>& companions = {}, const JournalPlan& plan = {});
    // The change is done: the file synced, then the journal removed (and its
    // removal synced). False when the file could not be synced: the journal
    // then stays, and rollBack still applies.
    bool commit();
    // The change failed: the journaled bytes and size put back, synced, the
    // journal removed. False when that failed too; the journal then stays
    // for the next open or write of the file.
    bool rollBack();
    bool active() const { return lockFd_ >= 0; }

private:
    void close();
    std::string path_;
    std::string journal_;
    int lockFd_ = -1;    // the journal, locked while the change runs
    int targetFd_ = -1;  // the file being changed
};

// Whether a journal may lie beside `path`: one look at its name, for the
// writes that check before each record (true when the look itself failed).
bool leftoverJournalMayExist(const std::string& path);

// Rolls back a journal left beside `path` by a change that never finished,
// when it belongs to the file (see above); never waits for a writer at work.
LeftoverJournal rollBackLeftoverJournal(const std::string& path, const JournalOwner& owner = {});

}  // namespace platform
