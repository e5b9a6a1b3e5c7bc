// Deletion marks (the value -100 in a code field) and the compaction that
// removes the marked records; stepping back through the records that pass the
// query; searches asked of OnPesquisa; the record buffer handed out or
// borrowed; open/close brackets; clearing fields; two snapshots of the buffer.
#include <algorithm>
#include <optional>
#include <cstring>
#include <vector>

#include "database/field_text.h"
#include "database/table_component.h"
#include "foundation/hourglass.h"
#include "platform/files/file_replace.h"

namespace database {

namespace {

constexpr std::int32_t kDeletionMark = -100;
// Records read in one piece by the compaction, and bytes gathered before
// they are written.
constexpr std::int32_t kCompactionRun = 4096;
constexpr std::size_t kCompactionOutput = 1 << 20;

bool markedAsInteger(const std::uint8_t* row, std::int32_t size) {
    if (size < 4) return false;
    std::int32_t v;
    std::memcpy(&v, row, 4);
    return v == kDeletionMark;
}

bool markedAsText(const std::uint8_t* row, std::int32_t size) { return LengthPrefixedText(row, size) == "-100"; }

// Opens the table for one operation and closes it again when it was closed.
class OpenBracket {
public:
    explicit OpenBracket(TLbancox& table) : table_(table), wasOpen_(table.Aberto()) {
        if (!wasOpen_) table_.Abre();
    }
    ~OpenBracket() {
        if (!wasOpen_) table_.Fecha();
    }
    OpenBracket(const OpenBracket&) = delete;
    OpenBracket& operator=(const OpenBracket&) = delete;

private:
    TLbancox& table_;
    bool wasOpen_;
};

}  // namespace

// ---- Marks --------------------------------------------------------------------------------------------

void TLbancox::m100_apaga(int k) {
    if (IsRemote()) return;
    OpenBracket bracket(*this);
    int number = codeFieldNumber(k);
    if (number <= 0) return;
    Le();
    SetFieldByIndex(number, std::to_string(kDeletionMark));
    Grava();
}

std::int32_t TLbancox::firstMarked(int k, MarkKind kind) {
    auto marked = [kind](const std::uint8_t* field, std::int32_t size) {
        switch (kind) {
            case MarkKind::Integer:
                return markedAsInteger(field, size);
            case MarkKind::Double: {
                if (size < 8) return false;
                double v;
                std::memcpy(&v, field, 8);
                return v == static_cast<double>(kDeletionMark);
            }
            default:
                return markedAsText(field, size);
        }
    };
    // Columns kept in step with every write (or a server's): their rows.
    if (manterindiceporcodigo || IsRemote()) {
        foundation::TIArqMem* slot = readableColumn(k);
        if (slot && slot->data) {
            std::int32_t rows = std::min(Registros, slot->count);
            for (std::int32_t i = 0; i < rows; ++i)
                if (marked(slot->RecordAt(i), slot->recordSize)) return i;
            return Registros;
        }
        if (IsRemote()) return Registros;
    }
    // Otherwise the field in the records themselves: a column nobody keeps
    // may be older than the table.
    int number = codeFieldNumber(k);
    if (number <= 0 || !open_ || TamReg <= 0) return Registros;
    const FieldInfo& f = fields_[static_cast<std::size_t>(number - 1)];
    const auto size = static_cast<std::size_t>(TamReg);
    std::vector<std::uint8_t> run(static_cast<std::size_t>(std::min(Registros, kCompactionRun)) * size);
    for (std::int32_t first = 0; first < Registros; first += kCompactionRun) {
        std::int32_t n = std::min(kCompactionRun, Registros - first);
        if (!file_.readMapped(HeaderSize + static_cast<std::int64_t>(first) * TamReg, run.data(),
                              static_cast<std::int64_t>(n) * TamReg))
            return Registros;
        for (std::int32_t r = 0; r < n; ++r)
            if (marked(run.data() + static_cast<std::size_t>(r) * size + f.offset, f.size)) return first + r;
    }
    return Registros;
}

std::int32_t TLbancox::m100_posicao(int k) {
    if (IsRemote()) return 0;
    foundation::HourglassScope cursor(true);
    OpenBracket bracket(*this);
    return firstMarked(k, MarkKind::Integer);
}

std::int32_t TLbancox::m100_posicaodouble(int k) {
    if (IsRemote()) return 0;
    foundation::HourglassScope cursor(true);
    OpenBracket bracket(*this);
    return firstMarked(k, MarkKind::Double);
}

std::int32_t TLbancox::m100_posicaostring(int k) {
    foundation::HourglassScope cursor(true);
    OpenBracket bracket(*this);
    return firstMarked(k, MarkKind::Text);
}

void TLbancox::m100_compacta(int k) { compactWithout(k, false); }

void TLbancox::m100_compactastring(int k) { compactWithout(k, true); }

void TLbancox::compactWithout(int k, bool textMark) {
    if (IsRemote()) return;
    // The records live in the memory copy: a compaction of the file would be
    // undone by the copy's write-back and leave the count wrong.
    if (emmemoria) {
        SinalizaErro(kErrDeleteInsert,
                     "the table's records are held in its memory copy: the file is not compacted under it");
        return;
    }
    foundation::HourglassScope cursor(true);
    bool wasOpen = open_;
    if (!open_) Abre();
    // The marks are read from the records being copied, so that a column
    // older than the table can never remove the wrong record.
    int number = codeFieldNumber(k);
    std::string fresh;
    std::optional<TableLock> lock;
    std::string why = "the compacted table could not be written or put in the table's place: the table stays as it was";
    auto fail = [&] {
        if (!fresh.empty()) platform::removeFile(fresh);
        lock.reset();
        if (!wasOpen) Fecha();
        SinalizaErro(kErrDeleteInsert, why);
    };
    if (!open_) {
        why = openFailureText();
        return fail();
    }
    if (number <= 0) {
        why = "the deletion mark's code field is not declared";
        return fail();
    }
    // The new file takes the table's place: under the lock from before the
    // records are counted until it has the name, so that no append of
    // another program lands in the old file meanwhile (and a shift left
    // unfinished is settled first: it would later put its old bytes into it).
    lock.emplace(*this, Guarded::Shape);
    if (!lock->why.empty()) {
        why = lock->why;
        return fail();
    }
    countUnderLock();
    // Another user's program keeps the records it keeps in memory and writes
    // them into the table's own file: a file of its own would take the
    // table from its owner.
    const bool inPlace = changesWholeTableInPlace();
    if (!inPlace) fresh = platform::createUniqueFileBeside(openPath_, ".$$$");
    if (!inPlace && fresh.empty()) return fail();
    try {
        platform::RecordFile out;
        if (!inPlace && !out.open(fresh, platform::kOpenReadWriteDenyNone)) return fail();
        std::vector<std::uint8_t> pending;
        pending.reserve(kCompactionOutput + static_cast<std::size_t>(TamReg));
        std::int64_t at = 0;
        auto flush = [&] {
            auto n = static_cast<std::int64_t>(pending.size());
            if (n > 0 && out.writeAt(at, pending.data(), n) != n) return false;
            at += n;
            pending.clear();
            return true;
        };
        if (HeaderSize > 0 && !inPlace) {
            pending.resize(static_cast<std::size_t>(HeaderSize));
            if (file_.readAt(0, pending.data(), HeaderSize) != HeaderSize) return fail();
        }
        const std::int32_t records = Registros;
        const FieldInfo& f = fields_[static_cast<std::size_t>(number - 1)];
        const auto size = static_cast<std::size_t>(TamReg);
        std::vector<std::uint8_t> run(static_cast<std::size_t>(std::min(records, kCompactionRun)) * size);
        for (std::int32_t first = 0; first < records; first += kCompactionRun) {
            std::int32_t n = std::min(kCompactionRun, records - first);
            if (!file_.readMapped(HeaderSize + static_cast<std::int64_t>(first) * TamReg, run.data(),
                                  static_cast<std::int64_t>(n) * TamReg))
                return fail();
            for (std::int32_t r = 0; r < n; ++r) {
                const std::uint8_t* record = run.data() + static_cast<std::size_t>(r) * size;
                if (textMark ? markedAsText(record + f.offset, f.size) : markedAsInteger(record + f.offset, f.size))
                    continue;
                pending.insert(pending.end(), record, record + size);
            }
            if (!inPlace && pending.size() >= kCompactionOutput && !flush()) return fail();
        }
        if (inPlace) {
            ClearCaches();
            cachedRecord_ = -1;
            why = rewriteRecordsInPlace(pending.data(), static_cast<std::int32_t>(pending.size() / size),
                                        "the compacted records could not be written over the table's: the table "
                                        "was put back as it was");
            if (!why.empty()) return fail();
            lock.reset();
            Fecha();
            EliminaIndices();
            FazLista();
            Abre();
            if (!wasOpen) Fecha();
            return;
        }
        if (!flush()) return fail();
        out.close();
        if (std::string rights = giveTableRights(fresh); !rights.empty()) {
            why = rights;
            return fail();
        }
        // Renamed while the old file is still held, then let go.
        if (std::string changing = beginShapeChange(); !changing.empty()) {
            why = changing;
            return fail();
        }
        if (!platform::renameOver(fresh, openPath_)) {
            endShapeChange();
            return fail();
        }
        endShapeChange();
        fresh.clear();
        lock.reset();
        Fecha();
        // The columns and the query index describe the old file; the record
        // buffer is laid out again before the table opens.
        EliminaIndices();
        FazLista();
        Abre();
    } catch (...) {
        return fail();
    }
    if (!wasOpen) Fecha();
}

// ---- Navigation -----------------------------------------------------------------------------------------

bool TLbancox::Anterior() {
    queryUsesColumns_ = false;
    while (Posicao > 0) {
        --Posicao;
        Le();
        unusableQuery_ = false;
        bool stop = false;
        if (EvaluateQueryConditions(stop)) return true;
        if (unusableQuery_) break;
    }
    Posicao = -1;
    return false;
}

bool TLbancox::Ultimo() {
    Posicao = Registros;
    return Anterior();
}

bool TLbancox::Pesquisa(void* pointer, std::int32_t tipo) {
    if (!OnPesquisa) return false;
    bool ok = true;
    OnPesquisa(this, this, pointer, tipo, ok);
    return ok;
}

bool TLbancox::PProximo(std::int32_t tipo) {
    if (!OnPesquisa) return false;
    while (Registros >= Posicao + 1) {
        Le();
        bool ok = false;
        OnPesquisa(this, this, nullptr, tipo, ok);
        ++Posicao;
        if (ok) return true;
    }
    return false;
}

// ---- The record buffer ------------------------------------------------------------------------------------

void TLbancox::Associa(std::uint8_t* address) {
    ultimoregistrolido = -1;
    if (!address) return;
    releaseRecordBuffer();
    buffer_ = address;
    bufferBorrowed_ = true;
    bufferRecordSize_ = TamReg;
}

std::uint8_t* TLbancox::RegPonteiro() {
    ultimoregistrolido = -1;
    return buffer_;
}

void TLbancox::sn_abre() {
    savedPosition_ = Posicao;
    savedOpen_ = open_;
    if (!open_) Abre();
}

void TLbancox::sn_fecha() {
    if (!savedOpen_) Fecha();
    Posicao = savedPosition_;
}

void TLbancox::limpacampos() {
    for (int n = 1; n <= fieldCount_; ++n) SetFieldByIndex(n, std::string());
}

// ---- Snapshots --------------------------------------------------------------------------------------------

namespace {

void storeSnapshot(std::vector<std::uint8_t>& snapshot, const std::uint8_t* buffer, std::int32_t size) {
    snapshot.assign(static_cast<std::size_t>(std::max(size, 0)) + kRecordBufferSpare, 0);
    if (buffer && size > 0) std::memcpy(snapshot.data(), buffer, static_cast<std::size_t>(size));
}

void recallSnapshot(const std::vector<std::uint8_t>& snapshot, std::uint8_t* buffer, std::int32_t size) {
    if (!buffer || snapshot.empty() || size <= 0) return;
    std::memcpy(buffer, snapshot.data(), std::min(snapshot.size() - kRecordBufferSpare, static_cast<std::size_t>(size)));
}

}  // namespace

void TLbancox::memostore() { storeSnapshot(snapshot1_, RegPonteiro(), TamReg); }
void TLbancox::memorecall() { recallSnapshot(snapshot1_, RegPonteiro(), TamReg); }
void TLbancox::memoclear() { std::vector<std::uint8_t>().swap(snapshot1_); }
bool TLbancox::memoigual() {
    std::uint8_t* buffer = RegPonteiro();
    if (!buffer || TamReg <= 0 || snapshot1_.size() < static_cast<std::size_t>(TamReg)) return false;
    return std::memcmp(snapshot1_.data(), buffer, static_cast<std::size_t>(TamReg)) == 0;
}
void TLbancox::memostore1() { storeSnapshot(snapshot2_, RegPonteiro(), TamReg); }
void TLbancox::memorecall1() { recallSnapshot(snapshot2_, RegPonteiro(), TamReg); }
void TLbancox::memoclear1() { std::vector<std::uint8_t>().swap(snapshot2_); }

}  // namespace database
