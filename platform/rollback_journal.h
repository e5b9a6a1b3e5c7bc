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
#include <cstdint>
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

class RollbackJournal {
public:
    RollbackJournal() = default;
    // A change neither committed nor rolled back (an exception left it) is
    // rolled back.
    ~RollbackJournal();
    RollbackJournal(const RollbackJournal&) = delete;
    RollbackJournal& operator=(const RollbackJournal&) = delete;

    // Journals `ranges` of the file `path` (their bytes as they are now, up
    // to the file's end) and its size, plus the companion files to remove on
    // a rollback; the journal synced before this returns. A journal left by
    // an earlier change is rolled back first. False, with no journal and the
    // file untouched, when any step failed (or another program is in the
    // middle of a change of its own).
    bool begin(const std::string& path, const std::vector<JournalRange>& ranges,
               const std::vector<std::string>& companions = {});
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

// Rolls back a journal left beside `path` by a change that never finished.
// True when no journal is left (there was none, or it was rolled back and
// removed); false when it stays: another program is in the middle of its
// change, or the file could not be written.
bool rollBackLeftoverJournal(const std::string& path);

}  // namespace platform
