// Deletion, insertion and copies of a table's records: deleting one record by
// shifting the following ones down, cutting a run of records out through a
// new file, emptying the table, opening a gap, appending, copying the table
// file or a byte range of it, and writing the found records to a new file.
//
// Nothing here may leave a mix of the old table and the new one: a shift
// moves the records in place (the file stays the file other programs hold
// open) under a rollback journal, so that a failed write, a killed program
// or a power loss leaves the table as it was or as the shift made it; and a
// table file is otherwise replaced only by renaming a whole new file over it.
// Only a program of the table's owner or of root replaces it so: a file
// another user makes is his, and renamed over the table it would take the
// table from its owner (her chmod refused, her own entry masked by his).
// Another user's whole-table change (a deleted run, the compaction, a
// query's records) writes the new records into the table's own file under
// the lock and a rollback journal instead, as a shift does.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "database/file_range_copy.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "platform/files/file_replace.h"
#include "platform/files/paths.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/temp_files.h"
#include "platform/files/user_rights.h"

namespace database {

namespace {

// Block size of the record copies that rebuild a table file.
constexpr std::int32_t kRebuildBlock = 60000;
// Bytes moved at a time by a shift (whole records of it).
constexpr std::int64_t kShiftBlock = std::int64_t{1} << 20;

constexpr const char* kNoSuchRecordText = "the position names no record of the table: nothing was changed";
constexpr const char* kRunNotProvenText =
    "with no stamp beside the table to count other programs' moves, only the record this program read is known to "
    "stand at its number, not the ones after it: the run was not deleted, and nothing was changed; delete the "
    "records one at a time, reading each first";
constexpr const char* kNotCountedHereText =
    "the position lies past the records this program counted or read (another program appended records since): "
    "nothing was changed; count the records or read that record first";
constexpr const char* kJournalNotMadeText =
    "the rollback journal beside the table could not be written (a full disk, or no right to write in its "
    "folder): nothing was changed";
constexpr const char* kShiftFailedText =
    "the records could not be moved (a read or write of the table file failed): the table was put back as it was";
constexpr const char* kShiftNotKeptText =
    "the moved records could not be made to stay (the table file could not be synced): the table was put back as "
    "it was";
constexpr const char* kNothingFoundText =
    "the query found no records, so no file of them was made: nothing was changed";
constexpr const char* kRebuildFailedText =
    "the new table file could not be written or put in the table's place: the table stays as it was";
constexpr const char* kFoundNotHeldText =
    "the found records could not be held in memory to be written into the table's own file (the table is another "
    "user's, whom a new file of this user's would take it from): nothing was changed";
constexpr const char* kFoundNotRewrittenText =
    "the found records could not be written over the table's: the table was put back as it was";
constexpr const char* kOldNotKeptText =
    "a copy of the table as it was could not be kept beside it (a full disk, or no right to write or replace that "
    "name in its folder): nothing was changed";
constexpr const char* kRightsNotGivenText =
    "the table was not replaced: the new file could not be given the table's group and access rights (this user "
    "may not give them, or the file system keeps no ACL); its owner or root may do it";
constexpr const char* kEmptyingFailedText = "the table file could not be cut back to its header";
constexpr const char* kEmptyingUnsyncedText =
    "the table was emptied but the emptying could not be synced: a power loss may bring its records back; empty it "
    "again";
constexpr const char* kWrittenSinceQueryText =
    "another program wrote to the table since the query ran (appended, held, rewrote or moved records): the "
    "table was not replaced by the found records, which would drop or misjudge its writes; run the query again";
constexpr const char* kUnreadSinceQueryText =
    ": the table was not replaced by the found records, which would drop it; run the query again";
constexpr const char* kFoundNotWrittenText =
    "the found records could not be read from the table or written to the new file: nothing was changed";
constexpr const char* kFoundNotPutText =
    "the file of the found records could not be put in the table's place: the table stays as it was";

// Why a shift's journal could not be begun: the journal's own account, or a plain one.
std::string journalNotMadeText(const platform::RollbackJournal& journal) {
    return journal.failure().empty() ? std::string(kJournalNotMadeText) : journal.failure();
}

// The path with its extension (after the last "." of the file name)
// replaced; the extension added when there is none.
std::string withExtension(const std::string& path, const std::string& extension) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
    return path.substr(0, dot) + extension;
}

}  // namespace

bool TLbancox::moveRecordsInFile(std::int32_t first, std::int32_t end, std::int32_t by,
                                 const std::function<void(std::int32_t)>& moved) {
    if (end <= first) return true;
    const std::int64_t size = TamReg;
    const std::int64_t perBlock = std::max<std::int64_t>(1, kShiftBlock / size);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(perBlock, end - first) * size));
    auto moveRun = [&](std::int64_t from, std::int64_t n) {
        const std::int64_t bytes = n * size;
        return file_.readAt(HeaderSize + from * size, block.data(), bytes) == bytes &&
               writeCounted(HeaderSize + (from + by) * size, block.data(), bytes) == bytes;
    };
    if (by < 0) {
        // Down: front to back, so that no record is overwritten before it moved.
        for (std::int64_t from = first; from < end;) {
            std::int64_t n = std::min<std::int64_t>(perBlock, end - from);
            if (!moveRun(from, n)) return false;
            if (moved)
                for (std::int64_t i = from; i < from + n; ++i) moved(static_cast<std::int32_t>(i + by));
            from += n;
        }
    } else {
        // Up: back to front.
        for (std::int64_t stop = end; stop > first;) {
            std::int64_t n = std::min<std::int64_t>(perBlock, stop - first);
            if (!moveRun(stop - n, n)) return false;
            if (moved)
                for (std::int64_t i = stop - 1; i >= stop - n; --i) moved(static_cast<std::int32_t>(i + by));
            stop -= n;
        }
    }
    return true;
}

std::vector<std::string> TLbancox::columnFilePaths() const {
    std::vector<std::string> out;
    for (const auto& slot : columns_)
        if (slot && !slot->fileName.empty()) out.push_back(slot->fileName);
    return out;
}

void TLbancox::abandonShift(platform::RollbackJournal& journal) {
    // Left for the next open, which puts the old records back first (the
    // stamp stays odd until then: whoever rolls it back mends it). Readers
    // see the putting back as one write.
    journal.setPutBackMarks(putBackMarks());
    if (!journal.rollBack()) {
        file_.close();
        open_ = false;
        lockDepth_ = 0;
        return;
    }
    endShapeChange();
}

bool TLbancox::finishShift(platform::RollbackJournal& journal,
                           const std::function<void(foundation::TIArqMem&)>& shiftRows) {
    // The columns follow the records in memory, and their files are written
    // before the journal goes: a rollback removes them, so that they are
    // built again from the old records.
    for (int k = 0; k < kCodeColumnSlots; ++k) {
        foundation::TIArqMem* column = columns_[static_cast<std::size_t>(k)].get();
        if (!column || column->count <= 0) continue;
        shiftRows(*column);
        saveColumn(k);
    }
    setFileDate(file_.ageAfterWrite());
    if (journal.commit()) {
        endShapeChange();
        noteChangeSynced();
        return true;
    }
    // The file could not be made to stay: the old table back, and the
    // columns with it.
    abandonShift(journal);
    if (open_) {
        RecountRecords();
        rebuildLoadedColumns();
    }
    return false;
}

// ---- Deleting one record --------------------------------------------------------------------------

std::string TLbancox::openFailureText() const {
    return ErroTexto.empty() ? std::string("the table could not be opened") : ErroTexto;
}

bool TLbancox::openForDeletion(CallView& call) {
    // The refresh shows the program the count; the call still judges by
    // what it knew at its entry.
    if (AutoAtualizaBanco) {
        AutoRefreshTable();
        call.shown();
    }
    if (AutoAtualizaCodigos) atualizaindiceporcodigos();
    if (!open_) Abre();
    if (!open_) {
        SinalizaErro(kErrDeleteInsert, openFailureText());
        return false;
    }
    if (!file_.writable()) {
        SinalizaErro(kErrDeleteInsert, kTableReadOnlyText);
        return false;
    }
    return true;
}

bool TLbancox::recordHeldUnder(const TableLock& lock, std::int32_t p, bool orEnd) {
    if (!lock.why.empty()) {
        SinalizaErro(kErrDeleteInsert, lock.why);
        return false;
    }
    countUnderLock();
    // A position outside the file names no record: cutting the file would
    // remove the last one instead.
    if (p < 0 || p > (orEnd ? Registros : Registros - 1)) {
        SinalizaErro(kErrDeleteInsert, kNoSuchRecordText);
        return false;
    }
    // One in the file past what this program counted or read is a record
    // another program appended since, which this one never saw.
    if (p > (orEnd ? knownAtLock_ : knownAtLock_ - 1)) {
        SinalizaErro(kErrDeleteInsert, kNotCountedHereText);
        return false;
    }
    return true;
}

void TLbancox::Apaga() {
    std::int32_t p = Posicao;
    cancel_ = false;
    // Records move: no cached image may stand for its old number.
    ClearCaches();
    cachedRecord_ = -1;
    if (FireProcesso(0, 4, Registros - p - 2, 0)) return;
    if (IsRemote()) {
        if (RemoteTableRequest("APAGA", {std::to_string(p)}) == "OK") RecountRecords();
        return;
    }
    if (emmemoria) {
        deleteFromMemoryCopy(p);
        return;
    }
    try {
        CallView call(*this);
        if (!openForDeletion(call)) return;
        // The records are counted from the file under the table's lock, held
        // until the shift is committed: no append or other change lands in
        // its middle, and none made before it is cut off.
        TableLock lock(*this, Guarded::ShapeAtNumber);
        if (!recordHeldUnder(lock, p)) return;
        const std::int32_t n = Registros;
        const std::string why = shiftOut(p, 1, [&](std::int32_t i) { FireProcesso(1, 4, n - p - 2, i); });
        Posicao = p;
        if (!why.empty()) {
            SinalizaErro(kErrDeleteInsert, why);
            return;
        }
        call.done();
        FireProcesso(2, 4, Registros - p - 1, Registros - p - 1);
    } catch (const std::exception& e) {
        SinalizaErro(kErrDeleteInsert, std::string("the deletion failed: ") + e.what());
    } catch (...) {
        SinalizaErro(kErrDeleteInsert, "the deletion failed");
    }
}

std::string TLbancox::shiftOut(std::int32_t p, std::int32_t n, const std::function<void(std::int32_t)>& moved) {
    const std::int32_t count = Registros;
    const std::int32_t left = count - n;
    const std::int64_t at = HeaderSize + static_cast<std::int64_t>(p) * TamReg;
    if (std::string why = syncBeforeJournal(dbf ? 4 : at, !dbf); !why.empty()) return why;
    // The stamp odd before the journal exists, so that no other program
    // writes while one may be there without looking for it.
    if (std::string why = beginShapeChange(); !why.empty()) return why;
    platform::RollbackJournal journal;
    std::vector<platform::JournalRange> ranges{{at, INT64_MAX}};
    if (dbf) ranges.push_back({4, 4});
    // What the shift puts in the file, so that a journal left by it is
    // applied only over what it could have left.
    platform::JournalPlan plan{HeaderSize + static_cast<std::int64_t>(left) * TamReg, TamReg};
    if (p < left)
        plan.changes.push_back({at, static_cast<std::int64_t>(left - p) * TamReg, at + static_cast<std::int64_t>(n) * TamReg});
    if (dbf) plan.changes.push_back({4, 4, -1, &left});
    bindToShapeChange(plan);
    if (!journal.begin(openPath_, ranges, columnFilePaths(), plan)) {
        endShapeChange();
        return journalNotMadeText(journal);
    }
    // Once begun, the shift runs to its end: a cancel answered half-way
    // is not taken.
    bool shifted = moveRecordsInFile(p + n, count, -n, moved);
    if (shifted) shifted = file_.cutTo(HeaderSize + static_cast<std::int64_t>(left) * TamReg);
    if (shifted && dbf) shifted = file_.writeAt(4, &left, 4) == 4;
    if (!shifted) {
        abandonShift(journal);
        return kShiftFailedText;
    }
    Registros = left;
    Tamanho = TableByteCount(Registros, TamReg);
    // The buffer holds the last record moved, as a shift through reads left it.
    if (p < left && readRecordAt(left - 1)) ultimoregistrolido = left - 1;
    const bool kept = finishShift(journal, [&](foundation::TIArqMem& column) {
        for (std::int32_t i = 0; i < n && column.count > 0; ++i) {
            column.currentIndex = std::min(p, column.count - 1);
            column.DeleteCurrent();
        }
    });
    return kept ? std::string() : std::string(kShiftNotKeptText);
}

std::string TLbancox::rewriteRecordsInPlace(const std::uint8_t* records, std::int32_t count, const char* notWhole) {
    const std::int64_t bytes = records ? static_cast<std::int64_t>(std::max(count, 0)) * TamReg : 0;
    if (std::string why = syncBeforeJournal(); !why.empty()) return why;
    if (std::string why = beginShapeChange(); !why.empty()) return why;
    platform::RollbackJournal journal;
    // The new records are what the write puts in the file.
    platform::JournalPlan plan{HeaderSize + bytes, TamReg};
    if (bytes > 0) plan.changes.push_back({HeaderSize, bytes, -1, records});
    bindToShapeChange(plan);
    if (!journal.begin(openPath_, {{HeaderSize, INT64_MAX}}, columnFilePaths(), plan)) {
        endShapeChange();
        return journalNotMadeText(journal);
    }
    bool written = bytes == 0 || writeCounted(HeaderSize, records, bytes) == bytes;
    if (written) written = file_.cutTo(HeaderSize + bytes);
    if (written) {
        Registros = bytes > 0 ? count : 0;
        Tamanho = TableByteCount(Registros, TamReg);
        // The columns describe the file, which now holds the new records:
        // built again before the journal goes, so that a rollback takes them
        // back with the records.
        if (std::any_of(columns_.begin(), columns_.end(), [](const auto& c) { return c && !c->fileName.empty(); })) {
            std::int32_t saved = Posicao;
            rebuildLoadedColumns();
            Posicao = saved;
        }
        written = journal.commit();
        if (written) {
            endShapeChange();
            noteChangeSynced();
            return {};
        }
    }
    abandonShift(journal);
    if (open_) {
        RecountRecords();
        rebuildLoadedColumns();
    }
    return journal.failure().empty() ? std::string(notWhole) : journal.failure();
}

// ---- Deleting and inserting in the memory copy -----------------------------------------------------

void TLbancox::deleteFromMemoryCopy(std::int32_t p) {
    auto& copy = *memoryCopy_;
    if (!memoryCopyFitsLayout() || p < 0 || p >= copy.count) {
        SinalizaErro(kErrDeleteInsert, kNoSuchRecordText);
        return;
    }
    copy.currentIndex = p;
    copy.DeleteCurrent();
    Registros = copy.count;
    Tamanho = TableByteCount(Registros, TamReg);
    Posicao = p;
    FireProcesso(2, 4, Registros - p - 1, Registros - p - 1);
}

void TLbancox::insertIntoMemoryCopy() {
    auto& copy = *memoryCopy_;
    std::int32_t s = Posicao;
    if (!memoryCopyFitsLayout() || s < 0 || s > copy.count) {
        SinalizaErro(kErrDeleteInsert, kNoSuchRecordText);
        return;
    }
    // At the end there is nothing to move: the caller's write appends.
    if (s < copy.count) {
        std::int32_t before = copy.count;
        copy.InsertRecords(s, 1, true);
        if (copy.count != before + 1) {
            SinalizaErro(kErrDeleteInsert, "the memory copy could not grow");
            return;
        }
        Registros = copy.count;
        Tamanho = TableByteCount(Registros, TamReg);
    }
    Posicao = s;
}

// ---- Replacing the table file -----------------------------------------------------------------------

bool TLbancox::changesWholeTableInPlace() const {
    platform::FileRights rights;
    const unsigned me = ::geteuid();
    return me != 0 && file_.rights(rights) && rights.uid != me;
}

std::string TLbancox::keepCopyOfTable(const std::string& as) {
    // Made under a temporary name and given the table's rights before it
    // takes `as`: nobody reads it who may not read the table.
    const std::string copy = platform::createUniqueFileBeside(openPath_, ".$$x");
    if (copy.empty()) return kOldNotKeptText;
    std::string why;
    if (!CopyFileBytes(openPath_, copy, false, kRebuildBlock, -1, 0))
        why = kOldNotKeptText;
    else
        why = giveTableRights(copy);
    if (why.empty() && !platform::renameOver(copy, as)) why = kOldNotKeptText;
    if (!why.empty()) platform::removeFile(copy);
    return why;
}

std::string TLbancox::giveTableRights(const std::string& newFile) {
    // The new file has this program's group (or the folder's, where new
    // files take it) and only the table's permission bits: renamed over the
    // table so, it would open the table to another group or close it to
    // the team.
    platform::FileRights rights;
    std::string why;
    const int fd = platform::openMadeTemp(newFile, O_RDONLY);
    if (!file_.rights(rights))
        why = "its rights could not be read";
    else if (fd < 0)
        why = std::strerror(errno);
    else
        why = platform::giveRightsOf(fd, rights, ::geteuid() == 0);
    if (fd >= 0) ::close(fd);
    return why.empty() ? std::string() : std::string(kRightsNotGivenText);
}

bool TLbancox::replaceTableFile(const std::string& newFile, const std::string& keepOldAs, std::string* why) {
    if (std::string rights = giveTableRights(newFile); !rights.empty()) {
        platform::removeFile(newFile);
        if (why) *why = rights;
        return false;
    }
    // The old file stays open, and locked, until the new one has its name:
    // other programs waiting for the lock then find the new file.
    bool ok = keepOldAs.empty() || platform::linkOrCopyFile(openPath_, keepOldAs);
    if (ok) {
        const std::string changing = beginShapeChange();
        ok = changing.empty();
        if (!ok && why) *why = changing;
    }
    if (ok) ok = platform::renameOver(newFile, openPath_);
    if (!ok) platform::removeFile(newFile);
    if (!ok) {
        endShapeChange();
        return false;
    }
    platform::RecordFile fresh = OpenTableFile(openPath_);
    endShapeChange();
    file_ = std::move(fresh);
    lockDepth_ = 0;  // the lock went with the old handle
    if (!file_.isOpen()) {
        open_ = false;
        return false;
    }
    return true;
}

void TLbancox::ApagaMonte2Novo(std::int32_t n, bool keepOld) {
    if (IsRemote() || n <= 0) return;
    if (emmemoria) {
        // The run leaves the copy; the file (and any old file kept) waits for
        // the write-back.
        std::int32_t p = Posicao;
        auto& copy = *memoryCopy_;
        if (!memoryCopyFitsLayout() || p < 0 || p >= copy.count) {
            SinalizaErro(kErrDeleteInsert, kNoSuchRecordText);
            return;
        }
        n = std::min(n, copy.count - p);
        copy.currentIndex = p;
        for (std::int32_t i = 0; i < n; ++i) copy.DeleteCurrent();
        Registros = copy.count;
        Tamanho = TableByteCount(Registros, TamReg);
        Posicao = std::min(p, Registros - 1);
        return;
    }
    try {
        CallView call(*this);
        const bool opened = openForDeletion(call);
        // The position as the refresh and the opening left it.
        std::int32_t p = Posicao;
        cancel_ = false;
        if (!opened) return;
        TableLock lock(*this, Guarded::ShapeAtNumber);
        if (!recordHeldUnder(lock, p)) return;
        // A run past the end is cut at the last record this program counted
        // or read (a count past the end asks for the rest of the table): the
        // records other programs appended since stay, after the run.
        n = std::min(n, std::min(Registros, knownAtLock_) - p);
        // With no stamp that counted the moves since this program's read (nor
        // the maker's note), only the record read was proven under the lock:
        // the records after it may be others now.
        if (n > 1 && !numbersStillHold() && !makerKnowledgeHolds()) {
            SinalizaErro(kErrDeleteInsert, kRunNotProvenText);
            return;
        }
        if (changesWholeTableInPlace()) {
            // Records move: no cached image may stand for its old number.
            ClearCaches();
            cachedRecord_ = -1;
            std::string why = keepOld ? keepCopyOfTable(withExtension(openPath_, ".$$u")) : std::string();
            if (why.empty()) why = shiftOut(p, n, nullptr);
            Posicao = p;
            if (!why.empty()) {
                SinalizaErro(kErrDeleteInsert, why);
                return;
            }
            call.done();
            Posicao = std::min(p, Registros - 1);
            return;
        }
        std::string fresh = platform::createUniqueFileBeside(openPath_, ".$$x");
        bool ok = !fresh.empty();
        std::int64_t head = HeaderSize + static_cast<std::int64_t>(p) * TamReg;
        std::int64_t tail = static_cast<std::int64_t>(Registros - p - n) * TamReg;
        if (ok) ok = CopyFileBytes(openPath_, fresh, false, kRebuildBlock, head, 0);
        if (ok && tail > 0)
            ok = CopyFileBytes(openPath_, fresh, true, kRebuildBlock, tail, head + static_cast<std::int64_t>(n) * TamReg);
        if (ok) ok = platform::fileExists(fresh);
        std::string why;
        if (ok) {
            ok = replaceTableFile(fresh, keepOld ? withExtension(openPath_, ".$$u") : std::string(), &why);
        } else if (!fresh.empty()) {
            platform::removeFile(fresh);
        }
        if (!ok) {
            SinalizaErro(kErrDeleteInsert, why.empty() ? std::string(kRebuildFailedText) : why);
            return;
        }
        Registros -= n;
        Tamanho = TableByteCount(Registros, TamReg);
        call.done();
        // The columns describe the old file: built again from the new one.
        rebuildLoadedColumns();
        Posicao = std::min(p, Registros - 1);
    } catch (...) {
        SinalizaErro(kErrDeleteInsert, kRebuildFailedText);
    }
}

void TLbancox::ApagaArquivo() {
    if (IsRemote()) return;
    if (emmemoria) {
        // The copy is emptied; the file when the copy is written back.
        auto& copy = *memoryCopy_;
        if (!memoryCopyFitsLayout()) {
            SinalizaErro(kErrDeleteInsert, "the memory copy is not loaded");
            return;
        }
        copy.count = 0;
        copy.dataSize = 0;
        copy.currentIndex = 0;
        Registros = 0;
        Tamanho = 0;
        return;
    }
    // The header's size is known once the table was opened: cut before
    // that, a table file would lose its declarations.
    bool wasOpen = open_;
    if (!open_) Abre();
    if (!open_) {
        SinalizaErro(kErrDeleteInsert, openFailureText());
        return;
    }
    if (!file_.writable()) {
        if (!wasOpen) Fecha();
        SinalizaErro(kErrDeleteInsert, kTableReadOnlyText);
        return;
    }
    std::string why, unsynced;
    {
        TableLock lock(*this, Guarded::Shape);
        if (!lock.why.empty()) {
            const std::string why = lock.why;
            if (!wasOpen) Fecha();
            SinalizaErro(kErrDeleteInsert, why);
            return;
        }
        // A table file with a declaration header keeps it: records appended
        // later must start right behind it. Cut through the locked handle,
        // so that no append of another program lands before the cut.
        why = beginShapeChange();
        const bool cut = why.empty() && file_.cutTo(HeaderSize);
        if (why.empty() && !cut) why = std::string(kEmptyingFailedText) + " (" + std::strerror(errno) + ")";
        // The cut reaches the medium before the call reports done: the
        // appends that follow could otherwise reach it without the cut, over
        // the old table a power loss kept whole.
        const bool synced = cut && file_.syncEveryWrite();
        if (cut && !synced) unsynced = std::string(kEmptyingUnsyncedText) + " (" + std::strerror(errno) + ")";
        endShapeChange();
        if (synced) noteChangeSynced();
    }
    if (!why.empty()) {
        if (!wasOpen) Fecha();
        SinalizaErro(kErrDeleteInsert, why);
        return;
    }
    Registros = 0;
    Tamanho = 0;
    // The columns held the old records.
    dropColumns();
    if (!wasOpen) Fecha();
    if (!unsynced.empty()) SinalizaErro(kErrDeleteInsert, unsynced);
}

// ---- Opening a gap, appending ------------------------------------------------------------------------

void TLbancox::Insere() {
    if (IsRemote()) return;
    if (emmemoria) {
        insertIntoMemoryCopy();
        return;
    }
    try {
        CallView call(*this);
        if (!open_) Abre();
        std::int32_t s = Posicao;
        if (!open_) {
            SinalizaErro(kErrDeleteInsert, openFailureText());
            return;
        }
        if (!file_.writable()) {
            SinalizaErro(kErrDeleteInsert, kTableReadOnlyText);
            return;
        }
        if (s < 0 || s > call.view().known()) {
            SinalizaErro(kErrDeleteInsert, s < 0 ? kNoSuchRecordText : kNotCountedHereText);
            return;
        }
        Posicao = s;
        // At the end of what the program knows there is nothing to move: the
        // caller's write appends.
        if (s == call.view().known()) return;
        // Records move: no cached image may stand for its old number.
        ClearCaches();
        cachedRecord_ = -1;
        // Counted from the file under the lock, held until the commit, as
        // for a deletion.
        TableLock lock(*this, Guarded::ShapeAtNumber);
        if (!recordHeldUnder(lock, s, true)) return;
        if (s == Registros) return;
        const std::int32_t n = Registros;
        if (std::string why = syncBeforeJournal(dbf ? 4 : HeaderSize + static_cast<std::int64_t>(s) * TamReg, !dbf);
            !why.empty()) {
            SinalizaErro(kErrDeleteInsert, why);
            return;
        }
        if (std::string why = beginShapeChange(); !why.empty()) {
            SinalizaErro(kErrDeleteInsert, why);
            return;
        }
        platform::RollbackJournal journal;
        const std::int64_t at = HeaderSize + static_cast<std::int64_t>(s) * TamReg;
        std::vector<platform::JournalRange> ranges{{at, INT64_MAX}};
        if (dbf) ranges.push_back({4, 4});
        // What the shift puts in the file (see Apaga).
        platform::JournalPlan plan{HeaderSize + static_cast<std::int64_t>(n + 1) * TamReg, TamReg};
        plan.changes.push_back({at + TamReg, static_cast<std::int64_t>(n - s) * TamReg, at});
        const std::int32_t newCount = n + 1;
        if (dbf) plan.changes.push_back({4, 4, -1, &newCount});
        bindToShapeChange(plan);
        if (!journal.begin(openPath_, ranges, columnFilePaths(), plan)) {
            endShapeChange();
            SinalizaErro(kErrDeleteInsert, journalNotMadeText(journal));
            return;
        }

        bool shifted = moveRecordsInFile(s, n, 1, nullptr);
        if (shifted && dbf) {
            std::int32_t count = n + 1;
            shifted = file_.writeAt(4, &count, 4) == 4;
        }
        if (!shifted) {
            abandonShift(journal);
            SinalizaErro(kErrDeleteInsert, kShiftFailedText);
            return;
        }
        Registros = n + 1;
        Tamanho = TableByteCount(Registros, TamReg);
        // Record s keeps its old contents until the caller writes it; the
        // buffer holds them, as a shift through reads left it.
        if (readRecordAt(s)) ultimoregistrolido = s;
        bool kept = finishShift(journal, [&](foundation::TIArqMem& column) {
            if (s < column.count) column.InsertRecords(s, 1, true);
        });
        if (!kept) SinalizaErro(kErrDeleteInsert, kShiftNotKeptText);
        else call.done();
    } catch (const std::exception& e) {
        SinalizaErro(kErrDeleteInsert, std::string("the insertion failed: ") + e.what());
    } catch (...) {
        SinalizaErro(kErrDeleteInsert, "the insertion failed");
    }
}

void TLbancox::Adiciona() {
    Posicao = Registros;
    appendAsked_ = true;
    struct Asked {
        bool& flag;
        ~Asked() { flag = false; }
    } asked{appendAsked_};
    Grava();
}

// ---- Copies ------------------------------------------------------------------------------------------

void TLbancox::Copia(const std::string& fileName) {
    if (IsRemote()) return;
    std::int32_t saved = Posicao;
    CopyFileRange(*this, ResolvedName(), fileName, false, std::max<std::int32_t>(TamReg, 1), -1, 0);
    Posicao = saved;
}

void TLbancox::CopiaNREG(const std::string& fileName, std::int64_t offset, std::int64_t count, std::int32_t blockSize,
                         bool append) {
    CopyFileRange(*this, ResolvedName(), fileName, append, blockSize, count, offset);
}

bool TLbancox::GeraArquivodoQuery(const std::string& fileName) {
    if (Achados <= 0) {
        SinalizaErro(kErrCopyQuery, kNothingFoundText);
        return false;
    }
    bool named = foundation::IsNotBlank(fileName);
    // Replacing the table needs a table file of our own.
    if (!named && IsRemote()) return false;
    bool wasOpen = open_;
    if (!open_) Abre();
    if (!open_ && !IsRemote()) {
        SinalizaErro(kErrCopyQuery, openFailureText());
        return false;
    }
    if (!named && !file_.writable()) {
        if (!wasOpen) Fecha();
        SinalizaErro(kErrCopyQuery, kTableReadOnlyText);
        return false;
    }
    // The new file takes the table's place: under the lock from before the
    // records are read until it has the name, only while the numbers the
    // query found still name the records it found (a shift left unfinished
    // is settled first: its later rollback would put old bytes into it), and
    // only while the file holds exactly the records the query ran over (an
    // append, a held block or a rewrite of another program since then would
    // be dropped or judged by what the record held before).
    std::optional<TableLock> lock;
    auto refuse = [&](std::string why) {
        lock.reset();
        if (!wasOpen) Fecha();
        SinalizaErro(kErrCopyQuery, std::move(why));
        return false;
    };
    if (!named) {
        lock.emplace(*this, Guarded::ShapeAtNumber);
        if (!lock->why.empty()) return refuse(lock->why);
        if (queryRanOver_ && !unchangedSince(*queryRanOver_, file_, HeaderSize, TamReg))
            return refuse(kWrittenSinceQueryText);
        // A record the query skipped is not in its result, found or not.
        if (!queryUnread_.empty()) return refuse(queryUnread_ + kUnreadSinceQueryText);
    }
    if (!named && changesWholeTableInPlace()) return putFoundInPlace(lock, wasOpen);
    std::string table = IsRemote() ? std::string() : openPath_;
    std::string target = named ? platform::resolvePath(fileName) : platform::createUniqueFileBeside(table, ".$$$");
    platform::RecordFile out;
    if (target.empty() || !out.create(target))
        return refuse("the file for the found records could not be made (" + (target.empty() ? table : target) +
                      "): nothing was changed");
    // Failed (why) or cancelled (no error): the new file goes.
    auto fail = [&](std::string why) {
        out.close();
        if (!named) platform::removeFile(target);
        if (!why.empty()) return refuse(std::move(why));
        lock.reset();
        if (!wasOpen) Fecha();
        return false;
    };
    std::int64_t at = 0;
    if (!named && HeaderSize > 0) {
        std::vector<std::uint8_t> header(static_cast<std::size_t>(HeaderSize));
        if (file_.readAt(0, header.data(), HeaderSize) != HeaderSize || out.writeAt(0, header.data(), HeaderSize) != HeaderSize)
            return fail(kFoundNotWrittenText);
        at = HeaderSize;
    }
    const FoundRead read = readFound([&](const std::uint8_t* record) {
        if (out.writeAt(at, record, TamReg) != TamReg) return false;
        at += TamReg;
        return true;
    });
    out.close();
    if (read != FoundRead::Done) return fail(read == FoundRead::Failed ? kFoundNotWrittenText : "");
    if (!named) {
        if (std::string rights = giveTableRights(target); !rights.empty()) return fail(rights);
        // Renamed while the old file is still held: a program waiting for its
        // lock then finds the new file in its place.
        const std::string changing = beginShapeChange();
        if (!changing.empty() || !platform::renameOver(target, table)) {
            if (changing.empty()) endShapeChange();
            return fail(changing.empty() ? std::string(kFoundNotPutText) : changing);
        }
        endShapeChange();
        lock.reset();
        lockDepth_ = 0;
        file_.close();
        open_ = false;
        forgetQuery();
    }
    FazLista();
    if (!named && wasOpen) Abre();
    if (named && !wasOpen) Fecha();
    return true;
}

TLbancox::FoundRead TLbancox::readFound(const std::function<bool(const std::uint8_t*)>& put) {
    const std::int32_t last = Achados - 1;
    if (FireProcesso(0, 6, last, 0)) return FoundRead::Stopped;
    foundation::HourglassScope cursor(true);
    bool stopped = false;
    for (std::int32_t i = 0; i <= last; ++i) {
        if (FireProcesso(1, 6, last, i)) {
            stopped = true;
            break;
        }
        SetPosind(i);
        // A record that cannot be read must not go into the file as the
        // previous record's bytes.
        bool read = IsRemote() ? (LeSimples(), true) : readRecordAt(Posicao);
        if (!read || !buffer_ || !put(buffer_)) return FoundRead::Failed;
    }
    return FireProcesso(2, 6, last, last) || stopped ? FoundRead::Stopped : FoundRead::Done;
}

void TLbancox::forgetQuery() {
    EliminaIndices();
    // The index named the old file's records.
    queryRanOver_.reset();
    queryUnread_.clear();
}

bool TLbancox::putFoundInPlace(std::optional<TableLock>& lock, bool wasOpen) {
    auto end = [&](std::string why) {
        lock.reset();
        if (!wasOpen) Fecha();
        if (!why.empty()) SinalizaErro(kErrCopyQuery, std::move(why));
        return false;
    };
    // The found records are gathered first: they are the table's own, which
    // the write puts over them in another order.
    std::vector<std::uint8_t> found;
    FoundRead read = FoundRead::Failed;
    try {
        found.reserve(static_cast<std::size_t>(Achados) * static_cast<std::size_t>(TamReg));
        read = readFound([&](const std::uint8_t* record) {
            found.insert(found.end(), record, record + TamReg);
            return true;
        });
    } catch (const std::bad_alloc&) {
        return end(kFoundNotHeldText);
    }
    if (read != FoundRead::Done) return end(read == FoundRead::Failed ? kFoundNotWrittenText : "");
    // Records move: no cached image may stand for its old number.
    ClearCaches();
    cachedRecord_ = -1;
    if (std::string why = rewriteRecordsInPlace(found.data(), Achados, kFoundNotRewrittenText); !why.empty())
        return end(why);
    lock.reset();
    Fecha();
    forgetQuery();
    FazLista();
    if (wasOpen) Abre();
    return true;
}

}  // namespace database
