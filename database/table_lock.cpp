// The table's lock: how the programs sharing one table file order their
// writes, so that no write reported done is lost, undone, or lands on another
// record than the one it named.
//
// The lock is the table file's exclusive lock (flock), the same one every
// append takes for its write and a hold (BeginExclusiveAppends) keeps until
// it ends. Besides the lock, the programs share a shape stamp: two 64-bit
// numbers in a small file beside the table, named after it with ".stamp" added
// ("T.LBX.stamp"), mapped by every program that has the table open for writing
// (made as rule 5 says). Its current value changes whenever records
// change their places or the file is replaced or emptied; it is odd while such
// a change is under way.
//
// States of one table object:
//   free      - no lock; reads go on without one.
//   taken     - lockTable took the lock for one guarded write (lockDepth_ > 0);
//               nested guarded writes share it.
//   held      - a hold has it (the handle gathers appends); guarded writes
//               inside the hold only check.
//
// Rules:
//  1. Every write that changes the file takes the lock first and lets go of
//     it after its commit: appends (each, or the hold), in-place writes
//     (Grava, GravaSimples, field writes by number), shifts (Apaga, Insere),
//     the memory copy's write-back, the compaction, ApagaMonte2Novo,
//     ApagaArquivo and the replacement by GeraArquivodoQuery(""). The
//     partial-record repair is part of an append. A lock that another
//     program's hold keeps longer than an append waits (appendWaitLimit)
//     refuses the write with kTableHeldText; another table of this program
//     holding it refuses at once.
//  2. Under the lock, before anything else: the path must still name the
//     open file. A file renamed over the table is opened in its place and the
//     check repeats; a write at a number is then refused (the records are
//     others), an append goes to the new file. An append looks at the path
//     only when the stamp moved since its last look (every replacement by
//     this system moves it; the look would cost more than the append): a
//     file another tool renamed over the table is found by the next write at
//     a number, shift, count or open, and appends go on to the old file until
//     then.
//  3. Then a journal a killed change left is settled (rolled back, or the
//     write refused with its text). Appends look for it only here.
//  4. Then the stamp is mended: odd with nothing to roll back means a change
//     finished whose program died before marking it done (a new even value);
//     odd after its journal was rolled back here means the records stand
//     where they stood before (the value before it began).
//  5. A write at a record number (in place, a field by number, Apaga,
//     Insere, the write-back, the replacement by the query's records) goes on
//     only when the stamp equals what this program saw at its last read or
//     count (a program that read before the stamp file existed saw 0, which
//     holds while the stamp is still what it was made with and no rollback
//     brought it back there); else it is refused with kRecordsMovedText, on
//     every try, until the program reads or counts again. The stamp file is
//     made by the first program that opens an existing table for writing
//     (not by the one making the table, whose owner and permissions may
//     still change), or by the first change of places. A number at or past the file's end
//     is never written in place.
//  6. A change of places counts the records from the file under the lock,
//     sets the stamp odd and counts the change, runs under its rollback
//     journal, and sets the stamp to the next even value once committed or
//     undone (a journal that could not be rolled back keeps it odd for the
//     next program to settle). A reader looks at the count and the stamp
//     before its read and at the count after: a change begun meanwhile (the
//     count moved) or under way (the stamp odd) leaves it knowing nothing
//     (kShapeUnknown). The count never goes back, so a rollback that brings
//     the stamp back to its value before a change cannot hide a read made
//     in the middle of that change. A reader that saw the
//     stamp odd, or changed, across its read knows nothing (kShapeUnknown).
//
// Reads take no lock: the stamp, read before and after, says whether what was
// read can be written back at its number. The stamp file stays beside the
// table for good; one removed while programs have the table open is made
// again by the next change, and each program finds the new one at its next
// open or count.
#include <algorithm>

#include "database/table_component.h"
#include "platform/paths.h"

namespace database {

namespace {

constexpr const char* kTableGoneText = "the table file was removed or renamed by another program: nothing was written";
constexpr const char* kStampUnwritableText =
    "the table's shape stamp file (its name with \".stamp\" added) cannot be written by this program, or is not "
    "one to trust (a link, a file with other names, or one of a user who may not write the table, judged as the "
    "kernel judges with the groups the user database lists): records cannot be moved, or the other programs "
    "could write at numbers that name other records; nothing was changed";

}  // namespace

void TLbancox::attachShapeStamp(const std::string& path, const platform::RecordFile& table, bool create) {
    if (!table.isOpen()) return;
    platform::FileRights rights;
    if (!table.rights(rights)) return;
    shapeStamp_.attach(path + kShapeStampEnding, create && table.writable(), rights);
}

void TLbancox::countUnderLock() {
    const std::int64_t size = file_.size();
    if (size < 0 || TamReg <= 0) return;
    Registros = static_cast<std::int32_t>(std::clamp<std::int64_t>((size - HeaderSize) / TamReg, 0, kMaxTableRecordBytes));
    Tamanho = TableByteCount(Registros, TamReg);
}

std::string TLbancox::lockTable(Guarded kind, bool rolledBackBefore, bool wait) {
    const bool positional =
        kind == Guarded::AtNumber || kind == Guarded::AtNumberWithEvents || kind == Guarded::ShapeAtNumber;
    if (lockDepth_ > 0 || file_.gathering()) {
        // The lock is this program's already: nothing can have moved since
        // it was taken, but the number may be older than that.
        if (positional && !numbersStillHold()) return kRecordsMovedText;
        ++lockDepth_;
        return {};
    }
    if (!open_ || !file_.isOpen()) return "the table is not open";
    bool replaced = false;
    for (int tries = 0;; ++tries) {
        // Appends and writes at a number run no event under the lock: not
        // noted as this program's (nothing of it could be waiting for it).
        const bool brief = kind == Guarded::Append || kind == Guarded::AtNumber;
        if (!file_.lockForChange(wait, brief)) return kTableHeldText;
        // An append looks at the path only when the stamp moved since it
        // was last looked at: every replacement made by this system moves
        // it (a look costs more than the append itself). A file renamed over
        // the table by another tool is found by the next write at a number,
        // shift, count or open.
        const bool pathLook = kind != Guarded::Append || !shapeStamp_.attached() ||
                              shapeStamp_.current() != stampAtPathLook_;
        if (!pathLook || file_.stillAt(openPath_)) {
            if (pathLook) stampAtPathLook_ = shapeStamp_.current();
            break;
        }
        // Another file took the table's name (or it has none now): the
        // handle follows the name, and the check repeats on the new file.
        file_.unlockAfterChange();
        if (tries >= 3 || !followTableName()) return kTableGoneText;
        replaced = true;
    }
    lockDepth_ = 1;
    auto refuse = [&](std::string why) {
        unlockTable();
        return why;
    };
    bool rolledBack = false;
    if (std::string why = settleLeftoverJournal(openPath_, &rolledBack); !why.empty()) return refuse(why);
    if (rolledBack || rolledBackBefore || replaced) countUnderLock();
    if (!shapeStamp_.attached() && kind != Guarded::Append) attachShapeStamp(openPath_, file_, false);
    const std::uint64_t stamp = shapeStamp_.current();
    if (shapeStamp_.writable()) {
        if (rolledBack && (stamp & 1) != 0) {
            // Back where it stood; a program that read while the stamp did
            // not yet exist (it knows 0) cannot tell, so the stamp no longer
            // counts as unchanged since it was made.
            if (stamp - 1 == shapeStamp_.base()) shapeStamp_.setBase(~shapeStamp_.base());
            shapeStamp_.set(stamp - 1);
        } else if ((stamp & 1) != 0 || rolledBack || rolledBackBefore) {
            // A change finished by a program that died, or a journal of a
            // program that kept no stamp: the places are new to everyone.
            shapeStamp_.set((stamp | 1) + 1);
        }
    }
    if (replaced) knownShape_ = kShapeUnknown;
    if (positional && !numbersStillHold()) return refuse(kRecordsMovedText);
    return {};
}

bool TLbancox::followTableName() {
    const bool unsynced = file_.wroteUnsynced();
    platform::RecordFile fresh = OpenTableFile(openPath_);
    if (!fresh.isOpen()) return false;
    file_ = std::move(fresh);
    if (unsynced) file_.noteWritten();
    attachShapeStamp(openPath_, file_, false);
    return true;
}

bool TLbancox::numbersStillHold() const {
    const std::uint64_t stamp = shapeStamp_.current();
    // Known at the last read or count; or read before the stamp existed
    // (0), when nothing moved since it was made.
    return knownShape_ == stamp || (knownShape_ == 0 && stamp == shapeStamp_.base());
}

void TLbancox::unlockTable() {
    if (lockDepth_ <= 0) return;
    if (--lockDepth_ == 0) file_.unlockAfterChange();
}

std::string TLbancox::beginShapeChange() {
    if (!shapeStamp_.writable()) attachShapeStamp(openPath_, file_, true);
    shapeStampPath_ = openPath_;
    const std::uint64_t stamp = shapeStamp_.current();
    // Odd first, then counted: a reader that sees the count it saw before
    // its read also saw the stamp odd if the change had begun.
    if (!shapeStamp_.set((stamp & 1) != 0 ? stamp + 2 : stamp + 1))
        return shapeStamp_.distrust().empty() ? std::string(kStampUnwritableText)
                                              : std::string(kStampUnwritableText) + ": " + shapeStamp_.distrust();
    shapeStamp_.countChange();
    return {};
}

void TLbancox::endShapeChange() {
    const std::uint64_t stamp = shapeStamp_.current();
    shapeStamp_.set((stamp | 1) + 1);
    knownShape_ = shapeStamp_.current();
}

}  // namespace database
