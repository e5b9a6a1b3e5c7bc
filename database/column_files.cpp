// Columns of the code fields: one field's bytes of every record, held in
// memory (a record file per column) and mirrored in a headerless file next to
// the table. Building, loading, testing and writing them, their readers, and
// the progress protocol of long operations.
//
// A column's file is a side file of the table (platform/files/side_file_trust.h):
// read, and written into in place, only when it is a plain file of one name
// that nobody who may not write the table may write. Any other file under
// its name is never read: the column is built from the table, the file is
// noted in ErroTexto (Erro stays 0) with who may remove it, and searches
// answer from the table's records. A column's file is always made with the
// table's rights by the maker of side files (platform/files/side_file_make.h),
// put in place of whatever has the name, or, where the folder does not let
// this program, not made: the column then lives in memory.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "database/field_text.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "platform/files/file_replace.h"
#include "platform/files/paths.h"
#include "platform/files/refusal_text.h"
#include "platform/files/side_file_make.h"
#include "platform/files/side_file_trust.h"
#include "platform/base/text1252.h"

namespace database {

namespace {

// Records read in one piece by the column builds.
constexpr std::int32_t kBuildRun = 4096;

bool removeIfExists(const std::string& path) {
    if (!platform::fileExists(path)) return true;
    return platform::removeFile(path);
}

// Closes a side file's stream however its reader ends.
struct StreamCloser {
    std::FILE*& file;
    ~StreamCloser() {
        if (file) std::fclose(file);
    }
};

// Whether a file the rule of side files believes beside the table (rights
// `rights`) has the name `path`.
bool believedFileAt(const std::string& path, const platform::FileRights& rights) {
    std::FILE* file = platform::openBelievedSideFile(path, rights, false).file;
    if (file) std::fclose(file);
    return file != nullptr;
}

// The rows a column holds, as its file holds them.
std::string_view columnBytes(const foundation::TIArqMem& slot) {
    const std::size_t bytes = slot.data && slot.recordSize > 0 && slot.count > 0
                                  ? static_cast<std::size_t>(std::min(slot.count, slot.capacity)) *
                                        static_cast<std::size_t>(slot.recordSize)
                                  : 0;
    return {reinterpret_cast<const char*>(slot.data), bytes};
}

// The records of `size` bytes the open file holds.
std::int32_t streamRecordCount(std::FILE* f, std::int32_t size) {
    if (!f || size <= 0 || std::fseek(f, 0, SEEK_END) != 0) return 0;
    const long bytes = std::ftell(f);
    std::rewind(f);
    return bytes > 0 ? static_cast<std::int32_t>(std::min<long>(bytes / size, INT32_MAX)) : 0;
}

}  // namespace

// ---- Names and slots ---------------------------------------------------------------

std::string TLbancox::ColumnFileName(std::string_view tableName, std::string_view extension) {
    std::string file = platform::fileNamePart(tableName);
    std::size_t dot = file.find('.');
    std::string base = dot == std::string::npos ? std::string() : file.substr(0, dot);
    std::string name = platform::upperText(platform::folderPart(tableName) + base + "." + std::string(extension));
    // Only the exact "%APP%" and "%WINDIR%" lead a name to those folders: a
    // marker in another case names a plain folder for the table, and must
    // for its columns too, so its spelling is kept.
    for (std::string_view marker : {std::string_view("%APP%"), std::string_view("%WINDIR%")}) {
        if (tableName.size() >= marker.size() && tableName.substr(0, marker.size()) != marker &&
            name.compare(0, marker.size(), marker) == 0)
            name.replace(0, marker.size(), tableName.substr(0, marker.size()));
    }
    return name;
}

void TLbancox::SetCampocodigos(const TStringList& list) {
    campocodigos = list;
    for (std::string& entry : campocodigos.lines) entry = foundation::FoldUpper(entry);
}

int TLbancox::CodeColumnOf(std::string_view field) const {
    std::string key = foundation::FoldUpper(field);
    int n = std::min(campocodigos.Count(), kCodeColumnSlots);
    for (int k = 0; k < n; ++k)
        if (foundation::FoldUpper(campocodigos[k]) == key) return k;
    return -1;
}

int TLbancox::codeFieldNumber(int k) {
    if (k < 0 || k >= campocodigos.Count()) return 0;
    return IndicedoCampo(campocodigos[k]);
}

foundation::TIArqMem* TLbancox::columnSlot(int k) {
    if (k < 0 || k >= kCodeColumnSlots) return nullptr;
    auto& slot = columns_[static_cast<std::size_t>(k)];
    if (!slot) {
        slot = std::make_unique<foundation::TIArqMem>();
        slot->reserve = 50;
    }
    return slot.get();
}

bool TLbancox::prepareColumnSlot(int k, bool deleteOldFile) {
    foundation::TIArqMem* slot = columnSlot(k);
    int n = codeFieldNumber(k);
    if (!slot || n == 0) return false;
    std::string path = platform::resolvePath(ColumnFileName(nome_, "I" + std::to_string(k)));
    if (deleteOldFile) removeIfExists(path);
    slot->fileName = path;
    slot->recordSize = fields_[static_cast<std::size_t>(n - 1)].size;
    slot->reserve = 50;
    slot->Allocate(std::max(0, Registros));
    return true;
}

foundation::TIArqMem* TLbancox::readableColumn(int k) {
    if (k < 0 || k >= kCodeColumnSlots) return nullptr;
    if (IsRemote()) return GetColumn(k);
    if (!columns_[static_cast<std::size_t>(k)]) {
        try {
            leindiceporcodigo(k);
        } catch (...) {
        }
    }
    return columns_[static_cast<std::size_t>(k)].get();
}

// ---- Writing a column's file ----------------------------------------------------------

bool TLbancox::tableRightsForSideFiles(platform::FileRights& rights) {
    if (open_ && file_.isOpen()) return file_.rights(rights);
    platform::RecordFile own = OpenTableFile(ResolvedName());
    return own.isOpen() && own.rights(rights);
}

void TLbancox::noteSideFilePassedOver(const std::string& path, const std::string& why, const std::string& removers) {
    if (Erro != 0) return;
    ErroTexto = platform::refusalText("the file \"" + path + "\" beside the table is not believed", why,
                                      "it was passed over and the table's own records used instead" +
                                          (removers.empty() ? std::string() : "; only " + removers + " can remove it"));
}

bool TLbancox::memoryColumnCurrent(int k) {
    platform::FileMark now;
    const platform::FileMark& then = columnTableMark_[static_cast<std::size_t>(k)];
    // A change time of whole seconds cannot tell a later write of the same
    // second from the build.
    return open_ && file_.isOpen() && file_.mark(now) && now == then && now.ctimeNanos != 0;
}

// A column's file is made whole beside the old one and renamed over it
// (platform/files/side_file_make.h): a write cut short (a full disk) never
// leaves a short file that the next open would take for the column. When no
// whole file can be written the old file goes too (it describes the table as
// it was), so the next open builds the column again, and the table reports
// the failed write. Where the folder lets this program put nothing under the
// name, the column lives in memory, unless its own earlier file stays there.
bool TLbancox::saveColumn(int k) {
    foundation::TIArqMem* slot = k >= 0 && k < kCodeColumnSlots ? columns_[static_cast<std::size_t>(k)].get() : nullptr;
    // Temporary columns have no file.
    if (!slot || slot->fileName.empty()) return true;
    platform::FileRights rights;
    const bool known = tableRightsForSideFiles(rights);
    std::string why;
    const platform::SidePut put =
        known ? platform::putSideFile(slot->fileName, rights, columnBytes(*slot), why) : platform::SidePut::KeptOut;
    auto& inMemory = columnInMemory_[static_cast<std::size_t>(k)];
    if (put == platform::SidePut::Put) {
        inMemory = false;
        slot->StoreFileDate();
        return true;
    }
    if (put == platform::SidePut::KeptOut) {
        // A file of the table's writers that this program may not replace
        // (another member's, in a sticky folder) is written over in place:
        // left as it is, it would describe the table as it was.
        std::FILE* own = known ? platform::openBelievedSideFile(slot->fileName, rights, true).file : nullptr;
        if (own) {
            const bool written = platform::writeOverSideFile(own, rights, columnBytes(*slot), why);
            if (std::fclose(own) == 0 && written) {
                inMemory = false;
                slot->StoreFileDate();
                return true;
            }
        } else if (!known || !believedFileAt(slot->fileName, rights)) {
            inMemory = true;
            slot->fileDate = 0;
            if (open_ && file_.isOpen()) file_.mark(columnTableMark_[static_cast<std::size_t>(k)]);
            return true;
        }
    }
    columnFileFailed(*slot);
    return false;
}

void TLbancox::columnFileFailed(foundation::TIArqMem& slot) {
    platform::removeFile(slot.fileName);
    slot.fileDate = 0;
    SinalizaErro(kErrWrite);
}

void TLbancox::writeColumnRow(int k, std::int32_t row) {
    foundation::TIArqMem& slot = *columns_[static_cast<std::size_t>(k)];
    slot.currentIndex = row;
    if (columnInMemory_[static_cast<std::size_t>(k)]) {
        // This program's own write, which the column follows.
        if (open_ && file_.isOpen()) file_.mark(columnTableMark_[static_cast<std::size_t>(k)]);
        return;
    }
    // A file given up (or never written), or one this table's writers did
    // not make, is built again at the next load: nothing to keep in step.
    platform::FileRights rights;
    if (!tableRightsForSideFiles(rights)) return;
    std::FILE* file = platform::openBelievedSideFile(slot.fileName, rights, true).file;
    if (!file) return;
    slot.WriteCurrentToStream(file);
    if (!slot.LastError().empty()) columnFileFailed(slot);
}

void TLbancox::dropColumns() {
    for (int k = 0; k < kCodeColumnSlots; ++k) {
        auto& slot = columns_[static_cast<std::size_t>(k)];
        if (slot && !slot->fileName.empty()) platform::removeFile(slot->fileName);
        slot.reset();
    }
    for (int k = 0; k < campocodigos.Count(); ++k)
        platform::removeFile(platform::resolvePath(ColumnFileName(nome_, "I" + std::to_string(k))));
}

void TLbancox::rebuildLoadedColumns() {
    for (int k = 0; k < kCodeColumnSlots; ++k) {
        // Temporary columns have no file and no field to be built from.
        if (!columns_[static_cast<std::size_t>(k)] || columns_[static_cast<std::size_t>(k)]->fileName.empty()) continue;
        montaindiceporcodigo(k);
        saveColumn(k);
    }
}

// ---- Building ------------------------------------------------------------------------

bool TLbancox::fillColumns(const std::vector<int>& columns) {
    struct Target {
        std::uint8_t* rows;
        std::int32_t size;
        std::int32_t offset;
    };
    std::vector<Target> targets;
    for (int k : columns) {
        foundation::TIArqMem* slot = columns_[static_cast<std::size_t>(k)].get();
        const FieldInfo& f = fields_[static_cast<std::size_t>(codeFieldNumber(k) - 1)];
        targets.push_back({slot->data, f.size, f.offset});
    }
    platform::RecordFile own;
    platform::RecordFile* file = &file_;
    if (!open_ || !file_.isOpen()) {
        own = OpenTableFile(ResolvedName());
        if (!own.isOpen()) return false;
        file = &own;
    }
    const std::int32_t records = Registros;
    std::vector<std::uint8_t> run(static_cast<std::size_t>(std::min(records, kBuildRun)) *
                                  static_cast<std::size_t>(std::max(TamReg, 1)));
    for (std::int32_t first = 0; first < records; first += kBuildRun) {
        std::int32_t n = std::min(kBuildRun, records - first);
        if (!file->readMapped(HeaderSize + static_cast<std::int64_t>(first) * TamReg, run.data(),
                              static_cast<std::int64_t>(n) * TamReg))
            return false;
        for (std::int32_t r = 0; r < n; ++r) {
            const std::uint8_t* record = run.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(TamReg);
            std::int32_t i = first + r;
            for (const Target& t : targets)
                std::memcpy(t.rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(t.size), record + t.offset,
                            static_cast<std::size_t>(t.size));
            if (FireProcesso(1, 1, records - 1, i)) return false;
            ProgressStep(1, i, records - 1, cancel_);
            if (cancel_) return false;
        }
    }
    return true;
}

void TLbancox::montaindiceporcodigo(int k) {
    if (IsRemote() || k < 0 || k >= kCodeColumnSlots) return;
    cancel_ = false;
    RecountRecords();
    if (FireProcesso(0, 1, Registros - 1, 0)) return;
    columnSlot(k);
    std::int32_t saved = Posicao;
    foundation::HourglassScope cursor(!OnProcesso);
    // The process priority stays as it is: a build must not starve the
    // machine's other work.
    if (prepareColumnSlot(k, true)) fillColumns({k});
    Posicao = saved;
    FireProcesso(2, 1, Registros - 1, Registros - 1);
}

void TLbancox::montaindiceporcodigos() {
    int n = std::min(campocodigos.Count(), kCodeColumnSlots);
    for (int k = 0; k < n; ++k) montaindiceporcodigo(k);
}

void TLbancox::wholeTableBuild(const std::function<void()>& build) {
    cancel_ = false;
    RecountRecords();
    if (FireProcesso(0, 1, Registros - 1, 0)) return;
    std::int32_t saved = Posicao;
    foundation::HourglassScope cursor(!OnProcesso);
    build();
    // A file the build could not write stays told: the closing read of the
    // record would otherwise leave Erro 0.
    const std::int32_t failed = Erro;
    const std::string said = ErroTexto;
    Posicao = saved;
    Le();
    if (failed != 0 && Erro == 0) {
        Erro = failed;
        ErroTexto = said;
    }
    FireProcesso(2, 1, Registros - 1, Registros - 1);
}

void TLbancox::montaindiceporcodigototal() {
    if (IsRemote()) return;
    wholeTableBuild([this] { buildAllCodeColumns(); });
}

void TLbancox::buildAllCodeColumns() {
    std::vector<int> columns;
    bool declared = true;
    int n = std::min(campocodigos.Count(), kCodeColumnSlots);
    for (int k = 0; k < n && declared; ++k) {
        declared = prepareColumnSlot(k, false);
        if (declared) columns.push_back(k);
    }
    if (declared && !columns.empty()) {
        if (fillColumns(columns)) {
            for (int k : columns) saveColumn(k);
        } else {
            // A half-built column must not be trusted later: neither its file
            // (its size would pass the load test) nor its rows in memory.
            for (int k : columns) {
                removeIfExists(columns_[static_cast<std::size_t>(k)]->fileName);
                columns_[static_cast<std::size_t>(k)].reset();
            }
        }
    }
}

void TLbancox::montaindiceporcodigosMap() {
    if (IsRemote() || !open_) return;
    cancel_ = false;
    RecountRecords();
    std::int32_t saved = Posicao;
    foundation::HourglassScope cursor(!OnProcesso);
    std::vector<int> columns;
    int n = std::min(campocodigos.Count(), kCodeColumnSlots);
    for (int k = 0; k < n; ++k) {
        if (!prepareColumnSlot(k, true)) break;
        columns.push_back(k);
    }
    if (!columns.empty()) fillColumns(columns);
    Posicao = saved;
    if (FireProcesso(2, 1, Registros - 1, Registros - 1)) return;
    AtualizaArquivo();
}

// ---- Loading, testing, writing ----------------------------------------------------------

void TLbancox::leindiceporcodigo(int k) {
    if (IsRemote() || k < 0 || k >= kCodeColumnSlots) return;
    foundation::TIArqMem* slot = columnSlot(k);
    // A temporary column (rows but no file) is its job's own: never loaded
    // from a file beside the table, rebuilt or written.
    if (slot->data && slot->fileName.empty()) return;
    int number = codeFieldNumber(k);
    std::int32_t size = number > 0 ? fields_[static_cast<std::size_t>(number - 1)].size : 0;
    slot->fileName = platform::resolvePath(ColumnFileName(nome_, "I" + std::to_string(k)));
    slot->recordSize = size;
    const bool bySize = (AutoMontagem & static_cast<std::uint8_t>(TAutoMontagem::PorTamanho)) && TamReg > 0 && size > 0;
    // The copy in memory stands while what it came from does: a file this
    // table believed when it loaded or made it, still as it left it (and of
    // the table's count where the size is asked), or the table itself.
    if (AutoAtualizaCodigos && slot->data) {
        if (columnInMemory_[static_cast<std::size_t>(k)] ? memoryColumnCurrent(k)
                                                          : slot->IsFileUnchanged() &&
                                                                (!bySize || slot->FileRecordCount() == RecountRecords()))
            return;
    }
    platform::FileRights rights;
    platform::SideFileFound found;
    if (tableRightsForSideFiles(rights))
        found = platform::openBelievedSideFile(slot->fileName, rights, false);
    else
        found.why = "the table's rights, which its side files are judged by, cannot be read";
    StreamCloser closer{found.file};
    const bool passedOver = !found.file && !found.missing;
    if (passedOver) noteSideFilePassedOver(slot->fileName, found.why, found.removers);
    bool usable = !passedOver;
    if (AutoMontagem & static_cast<std::uint8_t>(TAutoMontagem::PorExistencia))
        usable = usable && found.file;
    if (bySize) usable = usable && streamRecordCount(found.file, size) == RecountRecords();
    if (usable && found.file) {
        std::FILE* file = found.file;
        found.file = nullptr;
        slot->LoadFromStream(file);
        if (slot->LastError().empty()) {
            columnInMemory_[static_cast<std::size_t>(k)] = false;
            return;
        }
        // Unreadable: a note, and the column from the table.
        noteSideFilePassedOver(slot->fileName, slot->LastError(), {});
    } else if (usable) {
        // No file and no test asking for one: the column starts empty, and
        // so does its file.
        slot->Allocate(0);
        saveColumn(k);
        return;
    }
    montaindiceporcodigo(k);
    saveColumn(k);
}

void TLbancox::leindiceporcodigos() {
    if (IsRemote()) return;
    int n = std::min(campocodigos.Count(), kCodeColumnSlots);
    for (int k = 0; k < n; ++k) leindiceporcodigo(k);
}

void TLbancox::atualizaindiceporcodigos() {
    if (IsRemote()) {
        ForgetColumnTimes();
        return;
    }
    try {
        for (int k = 0; k < kCodeColumnSlots; ++k)
            if (columns_[static_cast<std::size_t>(k)]) leindiceporcodigo(k);
    } catch (...) {
    }
}

void TLbancox::atualizaIPCpeloBanco() {
    if (IsRemote()) {
        ForgetColumnTimes();
        return;
    }
    try {
        for (int k = 0; k < kCodeColumnSlots; ++k) {
            foundation::TIArqMem* slot = columns_[static_cast<std::size_t>(k)].get();
            if (!slot) continue;
            // The column's date as the table keeps its own: the file's age
            // while the file is as the column left it, else none.
            std::int32_t columnAge = slot->IsFileUnchanged() ? platform::fileAge(slot->fileName) : 0;
            if (columnAge == DataLongint) continue;
            if (MontagemTotal) {
                montaindiceporcodigototal();
                return;
            }
            montaindiceporcodigo(k);
            saveColumn(k);
        }
    } catch (...) {
    }
}

bool TLbancox::precisalercodigos() {
    if (IsRemote()) return false;
    for (const auto& slot : columns_)
        if (slot && !slot->IsFileUnchanged()) return true;
    return false;
}

bool TLbancox::indiceporcodigosmodificado() {
    if (IsRemote()) return false;
    try {
        for (const auto& slot : columns_)
            if (slot && slot->fileDate > 0 && platform::fileExists(slot->fileName) && !slot->IsFileUnchanged())
                return true;
    } catch (...) {
    }
    return false;
}

bool TLbancox::EliminaIndices() {
    if (IsRemote()) return false;
    DesligaaForca();
    bool ok = true;
    for (int k = 0; k < campocodigos.Count(); ++k)
        if (!removeIfExists(platform::resolvePath(ColumnFileName(nome_, "I" + std::to_string(k))))) ok = false;
    return ok;
}

// ---- Keeping columns in step with reads and writes ------------------------------------

void TLbancox::RefreshCodeColumnsAfterRead() {
    if (!buffer_ || Posicao < 0) return;
    for (int k = 0; k < kCodeColumnSlots; ++k) {
        foundation::TIArqMem* slot = columns_[static_cast<std::size_t>(k)].get();
        if (!slot) continue;
        int n = codeFieldNumber(k);
        if (n == 0) continue;
        const FieldInfo& f = fields_[static_cast<std::size_t>(n - 1)];
        if (slot->recordSize != f.size) continue;
        if (Posicao < slot->count && std::memcmp(slot->RecordAt(Posicao), buffer_ + f.offset, f.size) == 0) continue;
        slot->EnsureIndex(Posicao);
        std::memcpy(slot->RecordAt(Posicao), buffer_ + f.offset, f.size);
        writeColumnRow(k, Posicao);
    }
}

void TLbancox::StoreCodeColumnsAfterWrite() {
    if (!buffer_ || Posicao < 0) return;
    for (int k = 0; k < kCodeColumnSlots && k < campocodigos.Count(); ++k) {
        foundation::TIArqMem* slot = columns_[static_cast<std::size_t>(k)].get();
        if (!slot || campocodigos[k].rfind('_', 0) == 0) continue;
        int n = codeFieldNumber(k);
        if (n == 0) continue;
        const FieldInfo& f = fields_[static_cast<std::size_t>(n - 1)];
        if (slot->recordSize != f.size) continue;
        slot->EnsureIndex(Posicao);
        std::memcpy(slot->RecordAt(Posicao), buffer_ + f.offset, f.size);
        writeColumnRow(k, Posicao);
    }
}

// ---- Readers ----------------------------------------------------------------------------

foundation::TIArqMem* TLbancox::codeColumnSlot(int k) {
    return IsRemote() ? GetColumn(k) : (k >= 0 && k < kCodeColumnSlots ? columns_[static_cast<std::size_t>(k)].get() : nullptr);
}

std::uint8_t* TLbancox::ponteirodocodigo(int k, std::int32_t i) { return rowOfColumn(codeColumnSlot(k), i); }

std::uint8_t* TLbancox::ponteirodocodigo2(std::string_view field, std::int32_t i) {
    int k = CodeColumnOf(field);
    if (k < 0) return nullptr;
    return ponteirodocodigo(k, i);
}

void TLbancox::leindicestring(int k, std::int32_t i, std::string& text) {
    text.clear();
    std::uint8_t* row = ponteirodocodigo(k, i);
    if (!row) return;
    foundation::TIArqMem* slot = IsRemote() ? GetColumn(k) : columns_[static_cast<std::size_t>(k)].get();
    int n = codeFieldNumber(k);
    if (n > 0 && fields_[static_cast<std::size_t>(n - 1)].type == kFieldDouble) {
        text = FieldBytesToText(kFieldDouble, static_cast<std::uint16_t>(slot->recordSize), row);
        return;
    }
    text = LengthPrefixedText(row, slot->recordSize);
}

void TLbancox::leindicestringparacampo(int k, std::int32_t i) {
    std::uint8_t* row = ponteirodocodigo(k, i);
    int n = codeFieldNumber(k);
    if (!row || n == 0 || !buffer_) return;
    const FieldInfo& f = fields_[static_cast<std::size_t>(n - 1)];
    foundation::TIArqMem* slot = IsRemote() ? GetColumn(k) : columns_[static_cast<std::size_t>(k)].get();
    std::memcpy(buffer_ + f.offset, row, static_cast<std::size_t>(std::min<std::int32_t>(slot->recordSize, f.size)));
    ultimoregistrolido = -1;
}

void TLbancox::leindicesparacampo(std::int32_t i) {
    if (manterindiceporcodigo) {
        int n = std::min(campocodigos.Count(), kCodeColumnSlots);
        for (int k = 0; k < n; ++k) leindicestringparacampo(k, i);
        return;
    }
    std::int32_t saved = Posicao;
    Posicao = i;
    Le();
    Posicao = saved;
}

std::int32_t TLbancox::proximoindice(std::int32_t tipo, int k, std::int32_t a) {
    if (tipo < 0 || tipo > 2) return 0;
    foundation::TIArqMem* slot = readableColumn(k);
    std::vector<std::int32_t> values;
    if (slot && slot->data && slot->recordSize >= 4) {
        std::int32_t rows = std::min(Registros, slot->count);
        values.resize(static_cast<std::size_t>(std::max(rows, 0)));
        for (std::int32_t r = 0; r < rows; ++r) std::memcpy(&values[static_cast<std::size_t>(r)], slot->RecordAt(r), 4);
    }
    switch (tipo) {
        case 0:
            if (Registros <= 0) return -1;
            if (Registros == 1) return a;
            return Registros - 2 < static_cast<std::int32_t>(values.size()) ? values[static_cast<std::size_t>(Registros - 2)]
                                                                            : 0;
        case 1: {
            std::int64_t best = a;
            for (std::int32_t v : values) best = std::max<std::int64_t>(best, v);
            return static_cast<std::int32_t>(best + 1);
        }
        default: {
            // Candidates a .. Registros + 1: mark the ones taken.
            // At most Registros values are taken, so the free one is among
            // the first Registros + 1 candidates.
            std::int64_t last = std::min<std::int64_t>(static_cast<std::int64_t>(Registros) + 1,
                                                       static_cast<std::int64_t>(a) + Registros + 1);
            if (a > last) return -1;
            std::vector<bool> taken(static_cast<std::size_t>(last - a + 1), false);
            for (std::int32_t v : values)
                if (v >= a && v <= last) taken[static_cast<std::size_t>(v - a)] = true;
            for (std::size_t i = 0; i < taken.size(); ++i)
                if (!taken[i]) return static_cast<std::int32_t>(a + static_cast<std::int64_t>(i));
            return -1;
        }
    }
}

}  // namespace database
