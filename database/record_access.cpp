// Record access: opening and closing the table file, reading and writing the
// current record, counting, fields of other records, blocks and scans.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "database/field_text.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "foundation/pascal_format.h"
#include "foundation/tick_count.h"
#include "platform/files/maker_note.h"
#include "platform/files/paths.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/temp_files.h"

namespace database {

namespace {

class ShortTransfer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A write refused with its reason: it would take the table past
// kMaxTableRecordBytes, a journal left beside the table would undo it, held
// appends were lost, or a hold outlasted an append's wait.
class WriteRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How often a wait for another program's shift looks at its journal again.
constexpr std::int32_t kJournalPollMs = 20;

constexpr const char* kHeldAppendsLostText = "the gathered records were not written whole";

}  // namespace

void TLbancox::setFileDate(std::int32_t age) {
    DataLongint = age;
    Data = platform::fileDateToDateTime(age);
}

// ---- A shift left unfinished ---------------------------------------------

std::string TLbancox::settleLeftoverJournal(const std::string& path, bool* rolledBack, platform::RecordFile* table) {
    if (rolledBack) *rolledBack = false;
    if (!platform::leftoverJournalMayExist(path)) return {};
    platform::JournalOwner owner;
    // Put back under the table's lock, so that no other program writes
    // meanwhile, and as one write to the readers (the write counter odd for
    // all of it): a record across two of its writes is never read half put
    // back. Without waiting: the holder settles the journal itself.
    bool tookLock = false;
    owner.lockWriters = [&] {
        if (lockDepth_ > 0 || file_.gathering() || file_.lockedForChange()) return true;
        if (!table || !table->isOpen()) return true;
        tookLock = table->lockForChange(false, true);
        return tookLock;
    };
    owner.marks = putBackMarks();
    struct Unlock {
        bool& took;
        platform::RecordFile* table;
        ~Unlock() {
            if (took) table->unlockAfterChange();
            took = false;
        }
    };
    owner.recordSize = TamReg;
    // The change the stamp says is under way (odd) or that none is (even):
    // a journal bound to another change is not applied.
    // Read when the journal is judged: a change begun (and cut short) since
    // this open began is the one its journal names.
    owner.changeUnderWay = [this, path] {
        return shapeStamp_.attached() && shapeStampPath_ == path && !shapeStamp_.cutShort()
                   ? shapeStamp_.storedCurrent()
                   : std::uint64_t{0};
    };
    // The value that stamp was made with: a journal of a lower number was
    // bound to a stamp lost since (this one, made anew, drew its first value
    // at random) and is judged by whether it fits the table alone.
    owner.changeCountedFrom = [this, path] {
        return shapeStamp_.attached() && shapeStampPath_ == path && !shapeStamp_.cutShort() ? shapeStamp_.base()
                                                                                          : std::uint64_t{0};
    };
    // A header and records, each below 2 GiB.
    owner.largestSize = 2 * kMaxTableRecordBytes;
    owner.ownsCompanion = [this](const std::string& name) {
        for (int k = 0; k < kCodeColumnSlots; ++k)
            if (name == platform::resolvePath(ColumnFileName(nome_, "I" + std::to_string(k)))) return true;
        return false;
    };
    auto rollBack = [&] {
        Unlock unlock{tookLock, table};
        return platform::rollBackLeftoverJournal(path, owner);
    };
    platform::LeftoverJournal left = rollBack();
    if (left.state == platform::LeftoverState::Held) {
        // Another program is shifting the records: what it leaves is
        // waited for, not read half-way.
        foundation::HourglassScope cursor(!OnProcesso || !FazProcessoMesmo);
        const bool cancelled = cancel_;
        cancel_ = false;
        const std::int32_t start = foundation::GetTickMilliseconds();
        bool stopped = FireProcesso(0, 4, kJournalWaitMs, 0);
        while (!stopped && left.state == platform::LeftoverState::Held) {
            const std::int32_t waited = foundation::ElapsedTicks(start);
            if (waited >= kJournalWaitMs) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(kJournalPollMs));
            left = rollBack();
            if (left.state == platform::LeftoverState::Held) stopped = FireProcesso(1, 4, kJournalWaitMs, waited);
        }
        FireProcesso(2, 4, kJournalWaitMs, kJournalWaitMs);
        cancel_ = cancelled;
        if (left.state == platform::LeftoverState::Held)
            left.message += stopped ? "; the wait was cancelled"
                                    : "; it did not finish within " + std::to_string(kJournalWaitMs / 1000) + " s";
    }
    if (rolledBack) *rolledBack = left.state == platform::LeftoverState::RolledBack;
    // The stamp is moved past the change put back when it is mended (under
    // the lock, after this): a stamp that came back older from a power loss
    // must not bind a later change to the journal's number again.
    if (left.state == platform::LeftoverState::RolledBack) rolledBackChange_ = std::max(rolledBackChange_, left.change);
    if (left.settled()) {
        if (!left.message.empty()) ErroTexto = left.message;
        return {};
    }
    return left.message;
}

// ---- Opening, closing, counting -------------------------------------------

void TLbancox::Abre() {
    dbf = UpperExtension(nome_) == ".DBF";
    if (dbf) foundation::formatSettings().decimalSeparator = '.';
    Erro = 0;
    if (TamReg == 0 || open_) return;
    try {
        if (IsRemote()) {
            RemoteOpen();
            return;
        }
        // The handle the declarations were just read through (FazLista),
        // with the path it was opened by: used when the name still names it.
        std::string keptPath;
        bool keptMagic = false;
        std::uint32_t keptLength = 0;
        platform::RecordFile kept = takeHeaderHandle(keptPath, keptMagic, keptLength);
        std::string path = kept.isOpen() ? keptPath : ResolvedName();
        // A table this object never opened before: what it knows of the
        // records' places begins with the table as this open finds it.
        const bool firstOpen = shapeStampPath_ != path;
        // A shift that never finished (its program killed, or its rollback
        // failed) is undone before anything reads the records; one that
        // cannot be undone keeps the table closed. Undone under the table's
        // lock and counted on its stamp, so that the programs reading it
        // meanwhile never take a record half put back.
        bool rolledBack = false;
        if (platform::leftoverJournalMayExist(path)) {
            platform::RecordFile table = OpenTableFile(path);
            if (table.isOpen() && TamReg > 0 &&
                (firstOpen || !shapeStamp_.attached() || (table.writable() && !shapeStamp_.writable()) ||
                 shapeStamp_.lost())) {
                attachShapeStamp(path, table, true);
                shapeStampPath_ = path;
            }
            if (std::string why = settleLeftoverJournal(path, &rolledBack, &table); !why.empty()) {
                SinalizaErro(kErrOpen, why);
                return;
            }
        }
        // The table's name looked at once: it still names the kept file (a
        // writable handle, as the open below would take), whose size, time
        // and rights this look gives; or the table is opened afresh.
        struct stat named {};
        // A journal put back above rewrote the file in place: what the kept
        // handle read of its head is of before, and the table is opened and
        // its head read afresh. A file whose rights changed since the kept
        // handle was opened (a right to write taken away) is opened afresh
        // too, as its rights now allow: a handle opened before never writes
        // for a user who may no longer write.
        const bool keptHolds = kept.isOpen() && kept.writable() && !rolledBack && kept.stillAt(path, &named) &&
                               kept.rightsAsAtOpen(named);
        if (!keptHolds) kept.close();
        const bool makingTable = !keptHolds && !platform::fileExists(path);
        // (Kept across this handle's reopening of the table it made.)
        madeTable_ = makingTable || (madeTable_ && !firstOpen);
        if (!madeTable_) makerToken_ = 0;
        if (makingTable) {
            platform::RecordFile created;
            if (!created.create(path)) {
                SinalizaErro(kErrOpen, created.openFailure());
                return;
            }
            // Its maker's note: what this handle learns of the records'
            // places before any stamp is made holds while the note says so.
            makerToken_ = platform::freshMakerToken();
            if (!platform::leaveMakerNote(created.descriptor(), makerToken_)) makerToken_ = 0;
            created.close();
            std::string ext = UpperExtension(nome_);
            if (ext == ".LBX" || ext == ".$$$") writeDeclarationHeader(path);
        }
        // The table's one handle, opened once: its header, its stamp and its
        // count are read through it, and it is the handle the table keeps.
        platform::RecordFile probe = keptHolds ? std::move(kept) : OpenTableFile(path);
        if (probe.nameRefused()) {
            // Nothing is read from what a refused name leads to.
            SinalizaErro(kErrOpen, probe.openFailure());
            return;
        }
        auto sizeNow = [&] { return keptHolds ? static_cast<std::int64_t>(named.st_size) : probe.size(); };
        if (!makingTable) {
            const bool damaged = keptHolds ? keptMagic && TableHeaderLengthPastEnd(keptLength, named.st_size)
                                           : TableHeaderDamaged(path, &probe);
            if (damaged) {
                // Its records' place is unknown: writing anywhere could damage it further.
                SinalizaErro(kErrOpen);
                return;
            }
            // New table files that a killed compaction or copy left beside it go.
            platform::removeStaleTempsOnOpen(path);
        }
        if (TamReg > 0) {
            // Past the limit the record count and Tamanho cannot name the
            // records: such a file is not opened at all.
            // The programs writing the table share its shape stamp (made
            // by the first of them that opens the table after whoever made
            // the table gave it its owner and permissions; at the latest by
            // the first change of places), kept attached while the name stays.
            // (The stamp file's name is looked at again at every open: one
            // removed, replaced, given a second name or cut short since is
            // let go, and the one named now attached or made.)
            if (shapeStampPath_ != path || !shapeStamp_.attached() || (probe.writable() && !shapeStamp_.writable()) ||
                shapeStamp_.lost()) {
                attachShapeStamp(path, probe, !makingTable, keptHolds ? &named : nullptr);
                shapeStampPath_ = path;
            }
            std::int64_t size = probe.isOpen() ? sizeNow() : -1;
            if (HeaderSize == 0 && probe.isOpen()) LeCabecalhoSeTiver(&probe);
            if (size > HeaderSize && !TableRecordsFit((size - HeaderSize) / TamReg, TamReg)) {
                SinalizaErro(kErrOpen, kTableTooLargeText);
                return;
            }
        }
        std::int32_t oldCount = Registros;
        std::int32_t oldDate = DataLongint;
        setFileDate(keptHolds        ? platform::fileAgeOf(named)
                    : probe.isOpen() ? probe.age()
                                     : platform::fileAge(path));
        const std::int64_t sizeAtOpen = probe.isOpen() ? sizeNow() : -1;
        // Not-content-indexed marking has no counterpart on Linux.
        file_ = std::move(probe);
        if (!file_.isOpen()) {
            SinalizaErro(kErrOpen, file_.openFailure());
            return;
        }
        if (const std::int32_t count = recordsInSize(sizeAtOpen); count >= 0) setRecordCount(count);
        openPath_ = path;
        open_ = true;
        changesAtNameLook_ = shapeStamp_.changes();
        // A journal rolled back here, or a change whose program died, leaves
        // the stamp to mend under the lock.
        if (rolledBack || (shapeStamp_.current() & 1) != 0) {
            if (lockTable(Guarded::Settle, rolledBack).empty()) unlockTable();
            RecountRecords();
        } else if ((shapeStamp_.writes() & 1) != 0 && shapeStamp_.writable()) {
            // A write counter left odd (its writer died, or its image
            // outlived a putting back that finished): mended under the lock,
            // taken without waiting (a writer at work mends it itself).
            if (lockTable(Guarded::Settle, false, false).empty()) unlockTable();
            RecountRecords();
        }
        if (firstOpen) knownShape_ = (shapeStamp_.current() & 1) == 0 ? shapeStamp_.current() : kShapeUnknown;
        if (firstOpen) lastReadNumber_ = -1;
        if (puxarparamemoria) {
            letudoparamemoria();
            emmemoria = true;
        }
        if (manterindiceporcodigo) leindiceporcodigos();
        if (AtualizaAbrir && oldDate != 0 && (oldDate != DataLongint || oldCount != Registros) &&
            OnBancoAutoAtualizou)
            OnBancoAutoAtualizou(this);
    } catch (...) {
        file_.close();
        open_ = false;
        SinalizaErro(kErrOpen);
    }
}

void TLbancox::Fecha() {
    if (!open_) return;
    try {
        // Appends still held are written (or reported lost) first.
        const bool lost = !endHeldAppends();
        // The journal kept for the next shift goes with the handle: its name
        // removed under the table's lock (no other writer is then taking it
        // over), else left empty for the next program that settles the table.
        if (keptJournal_.held()) {
            const bool had = file_.lockedForChange();
            const bool locked = had || (file_.isOpen() && file_.lockForChange(false, true));
            keptJournal_.release(locked);
            if (locked && !had) file_.unlockAfterChange();
        }
        // What the table wrote reaches the medium before it is let go; a
        // failed sync means the records may not survive a power loss.
        bool synced = file_.syncWritten();
        file_.close();
        lockDepth_ = 0;  // any lock went with the handle
        LimpaColunasExtras();
        sortBuffer_.release();
        open_ = false;
        if (!synced && !lost) SinalizaErro(kErrClose);
    } catch (...) {
        SinalizaErro(kErrClose);
    }
}

bool TLbancox::BeginExclusiveAppends() {
    if (!open_ || IsRemote() || emmemoria || !file_.isOpen()) return false;
    if (file_.gathering()) return true;
    // Taken at once or not at all: held by another, the appends go straight
    // to the file, each waiting for the lock.
    if (std::string why = lockTable(Guarded::Append, false, false); !why.empty()) {
        if (why != kTableHeldText) SinalizaErro(kErrWrite, why);
        return false;
    }
    const bool held = file_.beginGathering();
    // The hold took the lock over (or it is let go).
    if (held) lockDepth_ = 0;
    else unlockTable();
    return held;
}

void TLbancox::EndExclusiveAppends() { (void)endHeldAppends(); }

bool TLbancox::endHeldAppends() {
    if (!file_.gathering()) return true;
    const std::int64_t shift = file_.gatheredShift();
    const bool ok = file_.endGathering();
    const std::int64_t moved = file_.gatheredShift() - shift;
    if (ok && moved == 0) return true;
    // The records did not all land where they were counted: the file says
    // how many there are, and a current record among them moves with them.
    if (ok && TamReg > 0 && Posicao >= 0) Posicao += static_cast<std::int32_t>(moved / TamReg);
    RecountRecords();
    if (Posicao >= Registros) Posicao = Registros - 1;
    if (!ok) SinalizaErro(kErrWrite, kHeldAppendsLostText);
    return ok;
}

bool TLbancox::heldAppendsLost() {
    if (!file_.isOpen() || !file_.takeGatherFailure()) return false;
    RecountRecords();
    if (callView_) callView_->shown();
    if (Posicao >= Registros) Posicao = Registros - 1;
    return true;
}

void TLbancox::aLe() {
    bool wasOpen = open_;
    if (!wasOpen) Abre();
    Le();
    if (!wasOpen) Fecha();
}

void TLbancox::aGrava() {
    bool wasOpen = open_;
    if (!wasOpen) Abre();
    Grava();
    if (!wasOpen) Fecha();
}

std::int32_t TLbancox::TableFileRecordCount(const std::string& fileName) {
    if (TamReg == 0) return -1;
    if (IsRemote()) return RemoteRecordCount();
    std::string path = platform::resolvePath(fileName);
    std::int64_t size = -1;
    if (open_ && file_.isOpen() && (file_.gathering() || file_.lockedForChange())) {
        // Held for appends or a change: the handle (and its lock) stays; the
        // count includes what was gathered, which is written first.
        size = file_.size();
    } else if (open_ && file_.isOpen()) {
        // Closed and opened again, so the count sees what other programs
        // wrote (another file renamed over the table included).
        adoptTableFile(OpenTableFile(path));
        if (HeaderSize == 0) LeCabecalhoSeTiver();
        size = file_.size();
    } else {
        platform::RecordFile f = OpenTableFile(path);
        if (HeaderSize == 0 && f.isOpen()) LeCabecalhoSeTiver();
        size = f.size();
    }
    return recordsInSize(size);
}

std::int32_t TLbancox::recordsInSize(std::int64_t size) const {
    if (size < 0) return -1;
    // A file past the limit (never opened) is counted at most to it, never wrapped.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>((size - HeaderSize) / TamReg, 0, kMaxTableRecordBytes));
}

void TLbancox::setRecordCount(std::int32_t count) {
    // Counted only: a count says nothing of which record has which number,
    // so a number read before another program's shift stays refused until
    // the record is read again (table_lock.cpp).
    Registros = count;
    Tamanho = TableByteCount(Registros, TamReg);
}

bool TableRecordsFit(std::int64_t records, std::int32_t recordSize) {
    return records >= 0 && records * std::max(recordSize, 1) <= kMaxTableRecordBytes;
}

std::int32_t TableByteCount(std::int32_t records, std::int32_t recordSize) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(records) * recordSize,
                                                              INT32_MIN, INT32_MAX));
}

std::int32_t TLbancox::RecountRecords() {
    // A stamp file removed and made again since it was attached is found here too.
    if (open_ && !IsRemote() && shapeStamp_.attached() && shapeStamp_.lost())
        attachShapeStamp(openPath_, file_, false);
    const std::int32_t count = TableFileRecordCount(nome_);
    if (count >= 0) setRecordCount(count);
    return Registros;
}

std::int32_t TLbancox::posbanco(bool useIndex, std::int32_t p) {
    if (useIndex && queryIndex_->count > 0 && Achados > 0) {
        if (p >= 0 && p < Achados && p < queryIndex_->count) return foundation::GetTableInt(queryIndex_->data, p, 0, 1);
        return Posicao;
    }
    return p;
}

std::int32_t TLbancox::indbanco(bool useIndex, std::int32_t r) {
    if (!useIndex || queryIndex_->count == 0 || Achados == 0) return r;
    std::int32_t n = std::min(Achados, queryIndex_->count);
    for (std::int32_t i = 0; i < n; ++i)
        if (foundation::GetTableInt(queryIndex_->data, i, 0, 1) == r) return i;
    return -1;
}

void TLbancox::INM_Abre() {
    if (open_ || TamReg == 0) return;
    Erro = 0;
    if (fieldCount_ > 0) TamReg = fields_[0].size;
    RecountRecords();
    if (manterindiceporcodigo) leindiceporcodigos();
    open_ = true;  // the per-field storage form keeps no table file open
}

void TLbancox::INM_Fecha() { open_ = false; }

// ---- The current record -----------------------------------------------------

bool TLbancox::readRecordAt(std::int32_t record) {
    if (!buffer_ || TamReg <= 0 || record < 0) return false;
    std::int64_t offset = HeaderSize + static_cast<std::int64_t>(record) * TamReg;
    if (shapeStamp_.attached()) {
        // The common read, all its looks at the stamp at once: nothing
        // changed places since the path was looked at, no write under way
        // before the copy and none begun or ended during it (readUntorn and
        // shapeAfterRead below, the stamp loaded twice instead of six times;
        // with the lock this program's, the counter is even too).
        const platform::SharedStamp::Look before = shapeStamp_.look();
        if (before.changes == changesAtNameLook_ && (before.writes & 1) == 0) {
            const bool read = file_.readMapped(offset, buffer_, TamReg);
            std::atomic_thread_fence(std::memory_order_acquire);
            // An even value changes only with a counted change: the count
            // after the copy tells (the value need not be loaded again).
            const std::uint64_t writes = shapeStamp_.writes();
            const std::uint64_t changes = shapeStamp_.changes();
            // The stamp proven the table's after the copy (one look at its
            // name): one that lost it says nothing of a writer under the
            // stamp made since, which readUntorn below looks for.
            if (writes == before.writes && shapeStamp_.stillNamedForRead()) {
                if (!read) readFailure_.clear();
                knownShape_ = before.changes == changes && before.current != 0 && (before.current & 1) == 0
                                  ? before.current
                                  : kShapeUnknown;
                return read;
            }
        }
    }
    // Another program changed the records' places since the path was last
    // looked at: a compaction or replacement puts another file in the
    // table's place, and the record is read from the file named now.
    if (shapeStamp_.changes() != changesAtNameLook_) followIfReplaced();
    const ShapeLook before = shapeBeforeRead();
    const bool read = readUntorn(offset, buffer_, TamReg);
    // What was read may be written back at its number while no other
    // program moved records meanwhile.
    shapeAfterRead(before);
    if (read) noteRecordStands(offset);
    return read;
}

bool TLbancox::memoryCopyFitsLayout() const {
    return TamReg > 0 && memoryCopy_->recordSize == TamReg;
}

bool TLbancox::readRecordFromMemory() {
    auto& copy = *memoryCopy_;
    if (copy.count <= 0 || !buffer_ || !memoryCopyFitsLayout()) return false;
    if (Posicao < 0 || Posicao >= copy.count) return false;
    std::memcpy(buffer_, copy.RecordAt(Posicao), static_cast<std::size_t>(TamReg));
    return true;
}

void TLbancox::LeSimples() {
    if (IsRemote()) {
        try {
            LEESTEREGISTROVIACLIENTSERVER(Posicao);
        } catch (...) {
            // No events and no error codes here.
        }
        return;
    }
    readRecordAt(Posicao);
}

void TLbancox::GravaSimples() {
    if (IsRemote() || !buffer_ || TamReg <= 0 || Posicao < 0) return;
    if (!TableRecordsFit(static_cast<std::int64_t>(Posicao) + 1, TamReg)) return;
    if (!open_ || !file_.isOpen()) {
        SinalizaErro(kErrWrite, "the table is not open (closed, or never opened): nothing was written");
        return;
    }
    if (!file_.writable()) {
        SinalizaErro(kErrWrite, kTableReadOnlyText);
        return;
    }
    // The count this program knows is the file's end, wherever other
    // programs' appends have put it; a number past what it counted or read
    // names no record it knows (nothing is written there).
    CallView call(*this);
    const bool inPlace = !call.view().appends(Posicao, false);
    if (inPlace && Posicao >= call.view().known()) {
        SinalizaErro(kErrWrite, kNotCountedWriteText);
        return;
    }
    TableLock lock(*this, inPlace ? Guarded::AtNumber : Guarded::Append);
    if (!lock.why.empty()) {
        SinalizaErro(kErrWrite, lock.why);
        return;
    }
    if (inPlace) {
        if (writeRecordInPlace(HeaderSize + static_cast<std::int64_t>(Posicao) * TamReg) == InPlace::NotInFile)
            SinalizaErro(kErrWrite, kPastTheEndText);
        else
            call.done();
        return;
    }
    std::int64_t at = file_.appendRecord(buffer_, TamReg, HeaderSize);
    if (at >= HeaderSize) {
        noteRecordStands(at);
        Posicao = static_cast<std::int32_t>((at - HeaderSize) / TamReg);
        Registros = Posicao + 1;
        Tamanho = TableByteCount(Registros, TamReg);
        call.done();
    }
}

std::string TLbancox::notInFileText() const {
    const std::int64_t size = file_.isOpen() ? file_.size() : -1;
    std::string text = "record " + std::to_string(Posicao) + " is not whole in the table file";
    if (size >= 0 && TamReg > 0)
        text += ", which holds " + std::to_string(std::max<std::int64_t>(0, (size - HeaderSize) / TamReg)) + " records";
    return text + " (another program may have removed records): nothing was read";
}

TLbancox::InPlace TLbancox::writeRecordInPlace(std::int64_t offset) {
    std::vector<std::uint8_t> old(static_cast<std::size_t>(TamReg));
    // The old bytes, read first (through the mapping: no system call once
    // mapped): a record not whole in the file (at or past its end) is not
    // written at all.
    if (!file_.readMapped(offset, old.data(), TamReg)) return InPlace::NotInFile;
    if (writeCounted(offset, buffer_, TamReg) == TamReg) {
        noteRecordStands(offset);
        return InPlace::Written;
    }
    writeCounted(offset, old.data(), TamReg);
    return InPlace::Failed;
}

void TLbancox::LeSimplesMem() {
    if (emmemoria) {
        if (memoryCopy_->count <= 0) {
            SinalizaErro(kErrEmptyMemoryCopy, kEmptyMemoryCopyText);
            return;
        }
        readRecordFromMemory();
        return;
    }
    LeSimples();
}

void TLbancox::Le() {
    if (Posicao == -1) return;
    bool afterFired = false;
    try {
        if (OnAntesLe) OnAntesLe(this, Posicao);
        if (IsRemote()) {
            RemoteRead();
            return;
        }
        Erro = 0;
        if (emmemoria) {
            if (memoryCopy_->count <= 0) {
                SinalizaErro(kErrEmptyMemoryCopy, kEmptyMemoryCopyText);
                return;
            }
            if (!readRecordFromMemory())
                throw ShortTransfer("record " + std::to_string(Posicao) + " is not in the memory copy, which holds " +
                                    std::to_string(memoryCopy_->count) + " records: nothing was read");
            return;
        }
        if (!open_) Abre();
        if (!open_) throw ShortTransfer(openFailureText());
        // A record that is not whole in the file is a failed read, not stale data.
        bool read = blockCacheInUse_ ? ReadCachedRecord() : readRecordAt(Posicao);
        // A read flushes held appends: a block that failed is this read's error.
        if (heldAppendsLost()) throw WriteRefused(kHeldAppendsLostText);
        if (!read) throw ShortTransfer(readFailure_.empty() ? notInFileText() : readFailure_);
        ultimoregistrolido = Posicao;
        lastReadNumber_ = Posicao;
        if (manterindiceporcodigo) RefreshCodeColumnsAfterRead();
        if (FazForm) banco2form(owner());
        afterFired = true;
        if (OnDepoisLe) OnDepoisLe(this, Posicao);
    } catch (const RemoteOperationEnded& ended) {
        Erro = ended.code;
    } catch (const WriteRefused& e) {
        transferFailed(OnDepoisLe, afterFired, kErrWrite, e.what());
    } catch (const ShortTransfer& e) {
        transferFailed(OnDepoisLe, afterFired, kErrRead, e.what());
    } catch (const std::exception& e) {
        transferFailed(OnDepoisLe, afterFired, kErrRead, std::string("the record could not be read: ") + e.what());
    } catch (...) {
        transferFailed(OnDepoisLe, afterFired, kErrRead, "the record could not be read");
    }
}

void TLbancox::transferFailed(const TOnBNC& after, bool afterFired, std::int32_t error, std::string text) {
    if (!afterFired && after) {
        try {
            after(this, Posicao);
        } catch (...) {
        }
    }
    SinalizaErro(error, std::move(text));
}

void TLbancox::LeSemCache() {
    blockCacheInUse_ = false;
    Le();
    blockCacheInUse_ = true;
}

void TLbancox::Grava() {
    bool afterFired = false;
    try {
        if (dbf) {
            if (std::uint8_t* mark = Ponteiro("A000X")) *mark = 32;
        }
        if (OnAntesGrava) OnAntesGrava(this, Posicao);
        ClearCaches();
        cachedRecord_ = -1;
        if (IsRemote()) {
            RemoteWrite();
            return;
        }
        if (AutoAtualizaCodigos) atualizaindiceporcodigos();
        if (!buffer_ || TamReg <= 0) throw ShortTransfer("the table has no record layout");
        if (emmemoria) {
            auto& copy = *memoryCopy_;
            // A copy never loaded (or loaded with another layout) has no room
            // for this record: growing it would leave an empty record that
            // later reads take for this one.
            if (!memoryCopyFitsLayout()) throw ShortTransfer("the memory copy is not loaded");
            if (copy.count > 0) copy.currentIndex = Posicao;
            if (FazForm) form2banco(owner());
            if (copy.currentIndex < 0) throw ShortTransfer("no current record in the memory copy");
            copy.EnsureIndex(copy.currentIndex);
            std::uint8_t* target = copy.CurrentRecord();
            if (!target) throw ShortTransfer("the memory copy could not grow");
            std::memcpy(target, buffer_, static_cast<std::size_t>(TamReg));
            copy.hasData = true;
            // A record written past the end makes the copy longer: the next
            // append goes behind it, not over it.
            if (copy.count > Registros) {
                Registros = copy.count;
                Tamanho = TableByteCount(Registros, TamReg);
            }
            afterFired = true;
            if (OnDepoisGrava) OnDepoisGrava(this, Posicao);
            return;
        }
        // What the program counted or read, before the open below counts
        // the file again (rule 8 of table_lock.cpp).
        CallView call(*this);
        if (!open_) Abre();
        if (!open_) throw ShortTransfer(openFailureText());
        if (!file_.writable()) throw WriteRefused(kTableReadOnlyText);
        // The write itself under the table's lock (nothing to check inside a
        // hold for an append: the hold has it since it began).
        // A write at the count is an append: it names no record, so no
        // other program's change of places can make it stale (a hold's
        // appends included). A number this program read is a rewrite even
        // when a count made the table end there since: refused as moved,
        // never appended as a second copy; Adiciona's write names none and
        // is an append whatever the count.
        const bool wasAppend = call.view().appends(Posicao, appendAsked_);
        if (!wasAppend && Posicao >= call.view().known()) throw WriteRefused(kNotCountedWriteText);
        std::optional<TableLock> lock;
        // The record's fields from the form first: its event runs before
        // the lock is taken.
        if (FazForm) form2banco(owner());
        if (!wasAppend || !file_.gathering()) lock.emplace(*this, wasAppend ? Guarded::Append : Guarded::AtNumber);
        if (lock && !lock->why.empty()) {
            std::string why = lock->why;
            lock.reset();
            throw WriteRefused(why);
        }
        if (wasAppend) Posicao = Registros;  // the count may have changed with a rollback
        const bool appending = wasAppend;
        std::int64_t offset = 0;
        if (!appending) {
            if (Posicao < 0) throw ShortTransfer("no current record");
            offset = HeaderSize + static_cast<std::int64_t>(Posicao) * TamReg;
        }
        if (!TableRecordsFit(static_cast<std::int64_t>(Posicao) + 1, TamReg)) throw WriteRefused(kTableTooLargeText);
        if (ChecaDiscoCheio) {
            std::int64_t free = platform::freeSpaceFor(openPath_);
            if (free < 2 * static_cast<std::int64_t>(TamReg)) {
                lock.reset();  // the error's event runs without it
                SinalizaErro(kErrDiskFull);
                return;
            }
        }
        if (appending) {
            // The write itself takes the file's end, so a record another
            // program appends at the same moment is never written over, and
            // the place it landed names the new record (and the count).
            std::int64_t at = file_.appendRecord(buffer_, TamReg, HeaderSize);
            if (heldAppendsLost()) throw WriteRefused(kHeldAppendsLostText);
            if (at == platform::RecordFile::kAppendHeld) throw WriteRefused(kTableHeldText);
            if (at < HeaderSize)
                throw ShortTransfer(std::string("the record was not appended whole (") + std::strerror(errno) +
                                    "): nothing of it stays in the file");
            noteRecordStands(at);
            Posicao = static_cast<std::int32_t>((at - HeaderSize) / TamReg);
            Registros = Posicao + 1;
            Tamanho = TableByteCount(Registros, TamReg);
            call.done();
        } else if (const InPlace done = writeRecordInPlace(offset); done != InPlace::Written) {
            if (heldAppendsLost()) throw WriteRefused(kHeldAppendsLostText);
            // Never in place at or past the file's end (another program's
            // delete may have made it shorter than this program counted).
            if (done == InPlace::NotInFile) throw WriteRefused(kPastTheEndText);
            throw ShortTransfer(std::string("the record was not written whole (") + std::strerror(errno) +
                                "): its old bytes were put back");
        } else {
            call.done();
            if (heldAppendsLost()) throw WriteRefused(kHeldAppendsLostText);
        }
        setFileDate(file_.ageAfterWrite());
        if (dbf) {
            std::int32_t count = Registros;
            if (file_.writeAt(4, &count, 4) != 4) throw ShortTransfer("the dBase record count was not written");
        }
        lock.reset();
        if (manterindiceporcodigo) StoreCodeColumnsAfterWrite();
        afterFired = true;
        if (OnDepoisGrava) OnDepoisGrava(this, Posicao);
        SignWrittenRecord();
    } catch (const RemoteOperationEnded& ended) {
        Erro = ended.code;
    } catch (const WriteRefused& e) {
        transferFailed(OnDepoisGrava, afterFired, kErrWrite, e.what());
    } catch (const ShortTransfer& e) {
        transferFailed(OnDepoisGrava, afterFired, kErrWrite, e.what());
    } catch (const std::exception& e) {
        transferFailed(OnDepoisGrava, afterFired, kErrWrite, std::string("the record could not be written: ") + e.what());
    } catch (...) {
        transferFailed(OnDepoisGrava, afterFired, kErrWrite, "the record could not be written");
    }
}

void TLbancox::copiaregistro(TLbancox& other) {
    if (other.TamReg == TamReg && buffer_ && other.buffer_)
        std::memcpy(buffer_, other.buffer_, static_cast<std::size_t>(TamReg));
}

// ---- Fields of other records ------------------------------------------------

bool TLbancox::codeColumnText(int k, int number, std::int32_t record, std::string& text) {
    if (IsRemote() || k < 0) return false;
    std::uint8_t* row = ponteirodocodigo(k, record);
    if (!row) return false;
    text = number > 0 ? fieldTextOfBytes(number, row) : LengthPrefixedText(row, columns_[static_cast<std::size_t>(k)]->recordSize);
    return true;
}

bool TLbancox::codeColumnNumberReady(int k, int number) {
    if (IsRemote() || k < 0 || number < 1 || number > fieldCount_ || !buffer_ || OnLeCampoVirtual) return false;
    const FieldInfo& f = fields_[static_cast<std::size_t>(number - 1)];
    if (f.type != kFieldLongint && f.type != kFieldDouble) return false;
    return !(f.type == kFieldDouble && IsDateField(f.name)) && !(f.name.size() == 4 && foundation::FoldUpper(f.name) == "@IND");
}

bool TLbancox::codeColumnNumber(int k, int number, std::int32_t record, double& value) {
    if (!buffer_ || OnLeCampoVirtual) return false;
    const std::uint8_t* row = ponteirodocodigo(k, record);
    if (!row) return false;
    const FieldInfo& f = fields_[static_cast<std::size_t>(number - 1)];
    return FieldTextNumber(f.type, f.size, row, value);
}

void TLbancox::lecampostring(const std::string& field, std::int32_t record, std::string& text) {
    text.clear();
    // A code field with its column: the value from the column's row, the
    // record buffer left as it is.
    if (!IsRemote()) {
        int k = CodeColumnOf(field);
        if (k >= 0 && codeColumnText(k, IndicedoCampo(field), record, text)) return;
    }
    std::int32_t saved = Posicao;
    bool wasOpen = open_;
    try {
        if (!open_) Abre();
        if (ultimoregistrolido != record) {
            Posicao = record;
            Le();
        }
        GetFieldText(field, text);
    } catch (...) {
        text.clear();
        SinalizaErro(kErrRead);
    }
    if (!wasOpen) Fecha();
    Posicao = saved;
}

void TLbancox::gravacampostring(const std::string& field, const std::string& text, std::int32_t record) {
    if (IsRemote() || record < 0 || record >= Registros) return;
    std::int32_t saved = Posicao;
    bool wasOpen = open_;
    try {
        if (!open_) Abre();
        // The number is the caller's, from its last read or count: the
        // record is read and written under the lock only while it still
        // names that record.
        TableLock lock(*this, Guarded::AtNumberWithEvents);
        if (!lock.why.empty()) {
            SinalizaErro(kErrWrite, lock.why);
        } else {
            Posicao = record;
            Le();
            if (Erro == 0) {
                SetFieldText(field, text);
                Grava();
            }
        }
    } catch (...) {
        SinalizaErro(kErrWrite);
    }
    if (!wasOpen) Fecha();
    Posicao = saved;
}

// ---- Blocks ----------------------------------------------------------------

std::int32_t TLbancox::Blocos(std::int32_t n) const {
    if (n < 1) return 0;
    return static_cast<std::int32_t>((static_cast<std::int64_t>(Registros) + n - 1) / n);
}

std::int32_t TLbancox::AbreBloco(std::int32_t first, std::int32_t last) {
    if (TamReg <= 0) return -1;
    last = std::min(last, Registros - 1);
    std::int32_t n = std::max(0, last - first + 1);
    if (first < 0) return -1;
    block_.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(TamReg) + kRecordBufferSpare, 0);
    blockRecords_ = n;
    if (!open_) Abre();
    if (!open_) return -1;
    if (n == 0) return 0;
    const ShapeLook before = shapeBeforeRead();
    std::int64_t got = file_.readAt(HeaderSize + static_cast<std::int64_t>(first) * TamReg, block_.data(),
                                    static_cast<std::int64_t>(n) * TamReg);
    shapeAfterRead(before);
    if (got < 0) return -1;
    return static_cast<std::int32_t>(got / TamReg);
}

std::int32_t TLbancox::AbreBlocoDX(std::int32_t n) {
    std::int32_t result = AbreBloco(blockCursor_, blockCursor_ + n - 1);
    blockCursor_ += n;
    return result;
}

void TLbancox::LeBloco(std::int32_t i) {
    if (!buffer_ || i < 0 || i >= blockRecords_) return;
    std::memcpy(buffer_, block_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(TamReg),
                static_cast<std::size_t>(TamReg));
}

void TLbancox::FechaBloco() {
    block_.clear();
    block_.shrink_to_fit();
    blockRecords_ = 0;
}

// ---- Scans -------------------------------------------------------------------

bool TLbancox::scanStopped(std::int32_t step, std::int32_t last) {
    if (FireProcesso(1, 3, last, step)) return true;
    ProgressStep(3, step, last, cancel_);
    return cancel_;
}

int TLbancox::scanVisit(std::int32_t step, std::int32_t last) {
    if (scanStopped(step, last)) {
        Posicao = -1;
        return -1;
    }
    stop_ = false;
    if (EvaluateQueryConditions(stop_)) return 1;
    if (stop_) {
        Posicao = -1;
        return -1;
    }
    return 0;
}

bool TLbancox::Primeiro() {
    cancel_ = false;
    Posicao = -1;
    SetPosind(-1);
    return Proximo();
}

bool TLbancox::Proximo() {
    while (Posicao < Registros - 1) {
        ++Posicao;
        Le();
        if (int visit = scanVisit(Posicao, Registros - 1)) return visit > 0;
    }
    Posicao = -1;
    return false;
}

bool TLbancox::PrimeiroMemoria(bool useIndex) {
    cancel_ = false;
    memoryScan_ = -1;
    return ProximoMemoria(useIndex);
}

bool TLbancox::ProximoMemoria(bool useIndex) {
    for (;;) {
        std::int32_t last = !useIndex ? Registros - 1
                            : walkList_ ? walkList_->count - 1
                                        : std::min(Achados, queryIndex_->count) - 1;
        if (memoryScan_ >= last) break;
        ++memoryScan_;
        const std::uint8_t* list = walkList_ ? walkList_->data : queryIndex_->data;
        std::int32_t record = useIndex ? foundation::GetTableInt(list, memoryScan_, 0, 1) : memoryScan_;
        // An entry naming no record of the table (the table shrank since the
        // list was made, or the list was damaged) is skipped, and a record
        // that cannot be read is no match: the buffer would still hold the
        // record before it.
        if (record < 0 || (!IsRemote() && record >= Registros)) continue;
        Posicao = record;
        bool read;
        if (queryUsesColumns_) {
            read = loadQueryColumns();
        } else {
            Erro = 0;
            Le();
            read = Erro == 0;
        }
        if (!read) {
            if (queryWalk_)
                noteUnreadRecord(record, queryUsesColumns_ ? "the in-memory columns do not hold it" : ErroTexto);
            if (scanStopped(memoryScan_, last)) break;
            continue;
        }
        if (int visit = scanVisit(memoryScan_, last)) return visit > 0;
    }
    Posicao = -1;
    return false;
}

}  // namespace database
