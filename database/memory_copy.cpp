// The table file seen again (record count, reopening), the whole table held in
// memory and written back, and the per-field files of the memory-table form.
#include <algorithm>
#include <cstring>
#include <vector>

#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "platform/files/file_replace.h"
#include "platform/files/paths.h"
#include "platform/files/refusal_text.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/side_file_make.h"

namespace database {

namespace {

constexpr const char* kCopyNotLoadedText =
    "the memory copy was not loaded from the table file by this program (letudoparamemoria): nothing was written";
// Another file put in the table's place since the copy was loaded: the
// copy holds the records of the file before.
constexpr const char* kCopyOfReplacedTableText =
    "another file was put in the table's place (a compaction or replacement by another program, or a file renamed "
    "over it) since the memory copy was loaded: the copy holds the records of the file before, so nothing was "
    "written; load the copy again (letudoparamemoria) and make the changes in it once more";
constexpr const char* kWrittenSinceLoadText =
    "another program wrote to the table since the memory copy was loaded (appended, held or rewrote records): "
    "writing the copy back would cut off or undo its writes, so nothing was written; load the copy again "
    "(letudoparamemoria) and make the changes in it once more";

}  // namespace

// ---- Seeing the file again --------------------------------------------------------

void TLbancox::AutoRefreshTable() {
    if (IsRemote()) {
        ForgetColumnTimes();
        return;
    }
    if (OnBancoAutoAntesAtualiza) OnBancoAutoAntesAtualiza(this);
    std::int32_t count = TableFileRecordCount(nome_);
    if (count == -1 || count == Registros) return;
    Registros = count;
    Tamanho = TableByteCount(count, TamReg);
    if (OnBancoAutoAtualizou) OnBancoAutoAtualizou(this);
}

void TLbancox::AtualizaArquivo() {
    if (IsRemote()) {
        ForgetColumnTimes();
        return;
    }
    if (!open_) {
        Abre();
        return;
    }
    adoptTableFile(OpenTableFile(openPath_));
    if (!file_.isOpen()) {
        open_ = false;
        SinalizaErro(kErrOpen);
    }
}

// ---- The memory copy -----------------------------------------------------------------

void TLbancox::letudoparamemoria() {
    if (IsRemote()) return;
    auto& copy = *memoryCopy_;
    copy.recordSize = TamReg;
    copy.reserve = 50;
    copy.fileName = ResolvedName();
    copy.recordBuffer = buffer_;
    copy.headerSize = HeaderSize;
    ultimoregistrolido = -1;
    // The copy's records are written back at their numbers: what this
    // program knows of their places is what it loaded.
    const ShapeLook before = shapeBeforeRead();
    copy.LoadFromFile();
    shapeAfterRead(before);
    // What the copy goes back over: written back only while the file still
    // holds these records.
    memoryCopyLoaded_ = copy.LastError().empty() ? digestOfRecords(copy.data, copy.count, TamReg) : RecordsDigest{};
}

void TLbancox::letudoecabecalhoparamemoria() {
    if (IsRemote()) return;
    auto& copy = *memoryCopy_;
    copy.recordSize = 1;
    copy.reserve = 50;
    copy.fileName = ResolvedName();
    copy.recordBuffer = buffer_;
    copy.headerSize = 0;
    ultimoregistrolido = -1;
    copy.LoadFromFile();
}

void TLbancox::voltadamemoria() {
    memoryCopy_ = std::make_unique<foundation::TIArqMem>();
    memoryCopyLoaded_ = {};
}

void TLbancox::gravatudodamemoria() {
    if (IsRemote()) return;
    auto& copy = *memoryCopy_;
    // Only a copy of this table's records goes back: one loaded with the
    // header, or of another file, would land on the records as garbage.
    if (copy.recordSize != TamReg || copy.fileName != ResolvedName() || copy.recordBuffer != buffer_) return;
    const bool wasOpen = open_;
    if (!open_) {
        // Opened for the write only: not loading the copy again over itself.
        const bool pull = puxarparamemoria;
        puxarparamemoria = false;
        Abre();
        puxarparamemoria = pull;
    }
    if (!open_ || !file_.isOpen() || !file_.writable()) {
        std::string why = !open_ || !file_.isOpen() ? openFailureText() : std::string(kTableReadOnlyText);
        if (!wasOpen) Fecha();
        SinalizaErro(kErrWrite, why);
        return;
    }
    // In place after the header, which stays as it is; the file then ends
    // where the copy ends, so that records deleted from the copy leave the
    // file too (an emptied copy leaves the header alone). Under the table's
    // lock, and only while no other program moved records since the copy
    // was loaded (its records would land on other numbers), and only while
    // the file holds exactly the records the copy was loaded from: anything
    // another program appended, held or wrote in place since then would be
    // cut off or put back (refused, not carried over: which of two versions
    // of a record stays is not this write's to choose). Under a rollback
    // journal: a write that fails half-way leaves the old records.
    std::int64_t bytes = copy.data ? static_cast<std::int64_t>(std::max(copy.count, 0)) * TamReg : 0;
    std::string why;
    {
        TableLock lock(*this, Guarded::ShapeAtNumber);
        // Reading a record makes the copy no truer: the copy is what has to
        // be loaded again.
        why = lock.why == kRecordsMovedText    ? std::string(kCopyOfMovedRecordsText)
              : lock.why == kTableReplacedText ? std::string(kCopyOfReplacedTableText)
                                               : lock.why;
        if (why.empty() && !memoryCopyLoaded_.taken) why = kCopyNotLoadedText;
        if (why.empty() && digestOfFile(file_, HeaderSize, TamReg) != memoryCopyLoaded_) why = kWrittenSinceLoadText;
        if (why.empty()) why = writeBackUnderLock(bytes);
        // The file now holds the copy: the next write-back goes over it.
        if (why.empty()) memoryCopyLoaded_ = digestOfRecords(copy.data, std::max(copy.count, 0), TamReg);
    }
    if (!why.empty()) {
        SinalizaErro(kErrWrite, why);
        if (!wasOpen) Fecha();
        return;
    }
    setFileDate(file_.ageAfterWrite());
    if (!wasOpen) Fecha();
}

std::string TLbancox::writeBackUnderLock(std::int64_t bytes) {
    auto& copy = *memoryCopy_;
    return rewriteRecordsInPlace(copy.data, bytes > 0 ? copy.count : 0,
                                 "the memory copy could not be written back whole: the table was put back as it was");
}

// ---- The memory-table form: one file per field ----------------------------------------

void TLbancox::INM_Variavel(std::int32_t index, std::string& text) const {
    text.clear();
    if (index >= 0 && index < Nomes.Count()) text = Nomes[index];
}

std::int32_t TLbancox::INM_WdaVariavel(std::string_view name) const {
    std::string key = foundation::FoldUpper(name);
    int n = std::min(variaveis_.Count(), Nomes.Count());
    for (int i = 0; i < n; ++i)
        if (foundation::FoldUpper(Nomes[i]) == key) return i;
    return -1;
}

std::int32_t TLbancox::INM_Tamanho(std::string_view name) {
    std::string key = foundation::FoldUpper(name);
    if (FieldNumber(key + "[1]") > 0 || FieldNumber(key + "[1,1]") > 0) return ArraySize(key);
    return CampoLen(key);
}

void TLbancox::INM_montaindiceporcodigototal() {
    if (IsRemote()) return;
    wholeTableBuild([this] { buildFieldFiles(); });
}

// A field file is a side file of the table: made whole with the table's
// rights and put in place of whatever has its name
// (platform/files/side_file_make.h), never written into a file found there.
bool TLbancox::putFieldFile(const foundation::TIArqMem& column) {
    const std::size_t bytes = column.data && column.count > 0 ? static_cast<std::size_t>(column.count) *
                                                                    static_cast<std::size_t>(column.recordSize)
                                                              : 0;
    const std::string_view rows(reinterpret_cast<const char*>(column.data), bytes);
    platform::FileRights rights;
    std::string why = "the table's rights, which its side files are given, cannot be read";
    if (tableRightsForSideFiles(rights) && platform::putSideFile(column.fileName, rights, rows, why) == platform::SidePut::Put)
        return true;
    SinalizaErro(kErrWrite, platform::refusalText("the field file \"" + column.fileName + "\" was not written", why));
    return false;
}

void TLbancox::buildFieldFiles() {
    platform::RecordFile own;
    platform::RecordFile* file = &file_;
    if (!open_ || !file_.isOpen()) {
        own = OpenTableFile(ResolvedName());
        file = &own;
    }
    int names = std::min(variaveis_.Count(), Nomes.Count());
    for (int i = 0; i < names && file->isOpen(); ++i) {
        std::string name = Nomes[i];
        int number = FieldNumber(name);
        if (number <= 0) number = FieldNumber(name + "[1]");
        if (number <= 0) number = FieldNumber(name + "[1,1]");
        if (number <= 0) break;
        std::int32_t size = INM_Tamanho(name);
        std::int32_t offset = fields_[static_cast<std::size_t>(number - 1)].offset;
        if (size <= 0 || offset + size > TamReg) break;
        foundation::TIArqMem column;
        column.fileName = platform::resolvePath(ColumnFileName(nome_, "I_" + name));
        column.recordSize = size;
        column.Allocate(std::max(0, Registros));
        bool whole = true;
        for (std::int32_t r = 0; r < Registros && whole; ++r)
            whole = file->readMapped(HeaderSize + static_cast<std::int64_t>(r) * TamReg + offset, column.RecordAt(r),
                                     size);
        if (whole) whole = putFieldFile(column);
        column.Close();
        if (FireProcesso(1, 1, Registros - 1, Registros - 1) || cancel_ || !whole) break;
    }
}

}  // namespace database
