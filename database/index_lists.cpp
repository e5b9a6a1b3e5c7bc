// Index lists and ordering: the query index built, reversed, sorted locally
// or by the table server, reduced to distinct rows, extended, saved and
// restored; record-number list files; field values read through lists.
#include <algorithm>
#include <cstring>
#include <vector>

#include "database/field_text.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "platform/files/file_replace.h"
#include "platform/files/paths.h"

namespace database {

namespace {

// Warning prefixes for a failed server ordering: remoteOrdering picks the first when
// takeRemoteIndexReply reports a short rest and the second otherwise, then closes either with the
// table's name and a brace.
const char* const kInvalidOrderingReply = "SERVIDOR: Resposta inv\xE1lida na pesquisa. Tente novamente!\rBanco {";
const char* const kOrderingRefused = "SERVIDOR: N\xE3o foi poss\xEDvel a ordena\xE7\xE3o!\rBanco {";

// Copies the first n four-byte entries of from into to. n is clamped to 0..from.count, and to 0
// when from has no data. A zero reserve is raised to 50 before to is sized for exactly n entries.
// For example, n = 10 with from.count 7 copies 7 entries and leaves to.count at 7.
void copyEntries(const foundation::TIArqMem& from, std::int32_t n, foundation::TIArqMem& to) {
    n = std::max(0, std::min(n, from.data ? from.count : 0));
    to.recordSize = 4;
    if (to.reserve == 0) to.reserve = 50;
    to.Allocate(n);
    if (n > 0) std::memcpy(to.data, from.data, static_cast<std::size_t>(n) * 4);
}

std::int32_t entryAt(const foundation::TIArqMem& list, std::int32_t i) {
    return foundation::GetTableInt(list.data, i, 0, 1);
}

}  // namespace

// Fills the query index with every record number from 0 to Registros-1 in file order, so that all
// records count as found. One spare entry is allocated past the last. With Registros 3 the index
// holds 0, 1, 2 and Achados is 3.
void TLbancox::montaindicegeral() {
    std::int32_t n = std::max(0, Registros);
    prepareQueryIndex();
    queryIndex_->Allocate(n + 1);
    for (std::int32_t i = 0; i < n; ++i) foundation::SetTableInt(queryIndex_->data, i, 0, 1, i);
    queryIndex_->count = n;
    Achados = n;
}

// ---- Ordering ------------------------------------------------------------------------------

void TLbancox::remoteOrdering(bool warn) {
    // The ordering text loses one trailing line break, whether CR LF, LF or CR, before it goes to
    // the server.
    std::string order = Ordenacao.Text();
    if (!order.empty() && order.back() == '\n') order.pop_back();
    if (!order.empty() && order.back() == '\r') order.pop_back();
    // Only the found entries are sent, at most the index's count. They go as their raw four-byte
    // values packed into a string.
    std::int32_t n = std::max(0, std::min(Achados, queryIndex_->data ? queryIndex_->count : 0));
    std::string index = n > 0 ? std::string(reinterpret_cast<const char*>(queryIndex_->data), static_cast<std::size_t>(n) * 4)
                              : std::string();
    std::string reply = RemoteTableRequest("ORDENARAPIDO", {order, index});
    bool shortRest = false;
    // A reply the index can take ends here. A failure also returns silently when warn is false.
    if (takeRemoteIndexReply(reply, shortRest) || !warn) return;
    foundation::ShowWarning(std::string(shortRest ? kInvalidOrderingReply : kOrderingRefused) + nome_ + "}");
}

void TLbancox::prepareQueryIndexToSort() {
    prepareQueryIndex();
    // The count becomes Achados clamped to the allocated capacity, so the sort covers just the
    // found records whatever count held before.
    queryIndex_->count = std::max(0, std::min(Achados, queryIndex_->capacity));
}

void TLbancox::ordenaindicedoquery() {
    // A remote table is ordered by the server, with a warning when that fails.
    if (IsRemote()) {
        remoteOrdering(true);
        return;
    }
    prepareQueryIndexToSort();
    GeneralSort(*queryIndex_);
}

void TLbancox::ordenatudo() {
    montaindicegeral();
    ordenaindicedoquery();
}

void TLbancox::ordenarapido() {
    if (IsRemote()) {
        remoteOrdering(false);
        return;
    }
    prepareQueryIndexToSort();
    bool fast = false;
    // FastSort is chosen only for a single ordering key that has a code column. The key must be a
    // string, longint or double field, or else a virtual name or one of the listed prefixes. With
    // two or more keys, GeneralSort is always used.
    if (Ordenacao.Count() == 1) {
        std::string key = foundation::FoldUpper(Ordenacao[0]);
        int number = FieldNumber(key);
        bool keyKind = false;
        if (number > 0) {
            int type = fields_[static_cast<std::size_t>(number - 1)].type;
            keyKind = type == kFieldString || type == kFieldLongint || type == kFieldDouble;
        } else {
            keyKind = IsVirtualByEvent(key) || IsListedVirtual(key) || key.rfind('_', 0) == 0 ||
                      key.rfind("DBL8_", 0) == 0 || key.rfind("INT4_", 0) == 0;
        }
        fast = keyKind && CodeColumnOf(key) >= 0;
    }
    if (fast)
        FastSort(*queryIndex_);
    else
        GeneralSort(*queryIndex_);
}

void TLbancox::forcaordenarapido() {
    if (IsRemote()) {
        // A remote table takes the server ordering of ordenarapido, which shows no warning.
        ordenarapido();
        return;
    }
    prepareQueryIndexToSort();
    // Here FastSort is used whatever the ordering keys are.
    FastSort(*queryIndex_);
}

void TLbancox::ordenatudorapido() {
    montaindicegeral();
    ordenarapido();
}

void TLbancox::ordenaindicedamemoria3(foundation::TIArqMem& list) {
    // A remote table's list is left in its order.
    if (!IsRemote()) GeneralSort(list);
}

void TLbancox::inverteindice() {
    if (!queryIndex_->data) return;
    // Reverses all count entries in place by swapping from both ends; Achados plays no part. With
    // 5 entries, 0 swaps with 4 and 1 with 3, and entry 2 stays.
    std::int32_t j = 0, i = queryIndex_->count - 1;
    while (j < i) {
        std::int32_t a = entryAt(*queryIndex_, j), b = entryAt(*queryIndex_, i);
        foundation::SetTableInt(queryIndex_->data, j, 0, 1, b);
        foundation::SetTableInt(queryIndex_->data, i, 0, 1, a);
        ++j;
        --i;
    }
}

// ---- Distinct rows -------------------------------------------------------------------------

void TLbancox::linhasdistintas(bool keepCase) { linhasdistintasdamemoria(*queryIndex_, keepCase, false); }

void TLbancox::linhasdistintasdamemoria(foundation::TIArqMem& list, bool keepCase, bool numeric) {
    // Duplicates are removed only for a local table; a remote table's list stays as it is.
    if (!IsRemote()) DistinctRows(list, numeric, keepCase, false, true);
}

void TLbancox::linhasdistintasespeciais(bool keepCase, bool fromEnd, bool allKeys, bool numeric) {
    if (IsRemote()) return;
    DistinctRows(*queryIndex_, numeric, keepCase, fromEnd, allKeys);
    // After a distinct pass taken from the end, the whole index is reversed.
    if (fromEnd) inverteindice();
}

// ---- The query index as a whole --------------------------------------------------------------

bool TLbancox::temquery() const {
    // Trimmed as the run time trims: line breaks and other control characters go too.
    auto printable = [](const std::string& text) {
        // A text counts only if it holds a character above space, so one made only of spaces and
        // line breaks means no query.
        return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
    };
    return printable(SQL.Text()) || printable(Ordenacao.Text());
}

void TLbancox::LimpaQuery() {
    prepareQueryIndex();
    queryIndex_->Allocate(0);
    Achados = 0;
}

void TLbancox::AcrescentaQuery() {
    foundation::TIArqMem previous;
    // The entries found so far are saved before fazquery replaces the index. Afterwards they stay
    // first, in their old order.
    copyEntries(*queryIndex_, Achados, previous);
    std::vector<std::int32_t> merged;
    merged.reserve(static_cast<std::size_t>(previous.count));
    for (std::int32_t i = 0; i < previous.count; ++i) merged.push_back(entryAt(previous, i));
    // The merged result holds records found before this query ran: it stands
    // for the table as the earlier query found it.
    const std::optional<TableMark> earlier = queryRanOver_;
    const std::string earlierUnread = queryUnread_;
    fazquery();
    // The earlier query's mark is put back over the one fazquery set. Its unread text is put back
    // only when the new one is empty.
    if (earlier) queryRanOver_ = earlier;
    if (queryUnread_.empty()) queryUnread_ = earlierUnread;
    // Kept sorted beside the merged list, so that each added record is
    // looked up in logarithmic time.
    std::vector<std::int32_t> seen(merged);
    std::sort(seen.begin(), seen.end());
    std::int32_t n = std::min(Achados, queryIndex_->data ? queryIndex_->count : 0);
    // New results are appended after the earlier ones, skipping record numbers already present.
    // For example, 4, 1 followed by a query finding 1, 7, 4, 9 gives 4, 1, 7, 9 and Achados 4.
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t r = entryAt(*queryIndex_, i);
        auto at = std::lower_bound(seen.begin(), seen.end(), r);
        if (at != seen.end() && *at == r) continue;
        seen.insert(at, r);
        merged.push_back(r);
    }
    // The index is sized for the merged count before the raw four-byte copy.
    query_inicia(static_cast<std::int32_t>(merged.size()));
    if (!merged.empty()) std::memcpy(queryIndex_->data, merged.data(), merged.size() * 4);
    Achados = static_cast<std::int32_t>(merged.size());
}

void TLbancox::AcrescentaIndice(const foundation::TIArqMem& list) {
    prepareQueryIndex();
    // The list is appended after the first Achados entries, so any entries past Achados are
    // overwritten or dropped. Achados then becomes the new count.
    std::int32_t base = std::max(0, std::min(Achados, queryIndex_->data ? queryIndex_->count : 0));
    std::int32_t add = list.data ? list.count : 0;
    queryIndex_->SetCount(base + add);
    if (add > 0) std::memcpy(queryIndex_->data + static_cast<std::size_t>(base) * 4, list.data, static_cast<std::size_t>(add) * 4);
    Achados = queryIndex_->count;
}

void TLbancox::CopiaIndicePara(foundation::TIArqMem& list) const {
    // Copies every entry up to count, including any past Achados.
    copyEntries(*queryIndex_, queryIndex_->count, list);
}

void TLbancox::LeIndiceDe(const foundation::TIArqMem& list) {
    prepareQueryIndex();
    copyEntries(list, list.count, *queryIndex_);
    Achados = queryIndex_->count;
}

std::unique_ptr<foundation::TIArqMem> TLbancox::CriaMemdoIndice() const {
    auto list = std::make_unique<foundation::TIArqMem>();
    CopiaIndicePara(*list);
    return list;
}

void TLbancox::bkupindice(bool flag) {
    // The flag is only stored, to be handed back by restauraindice.
    backupFlag_ = flag;
    copyEntries(*queryIndex_, queryIndex_->count, *queryBackup_);
}

bool TLbancox::restauraindice() {
    LeIndiceDe(*queryBackup_);
    return backupFlag_;
}

bool TLbancox::procuraindice(std::int32_t record) const { return procuraindicememoria(*queryIndex_, record); }

bool TLbancox::procuraindicememoria(const foundation::TIArqMem& list, std::int32_t value) {
    // A linear scan over all count entries. A list without data holds none.
    if (!list.data) return false;
    for (std::int32_t i = 0; i < list.count; ++i)
        if (entryAt(list, i) == value) return true;
    return false;
}

std::int32_t TLbancox::leposind(std::int32_t record) const {
    // Searches only the found entries and returns the first matching position, or -1 when the
    // record is not there.
    std::int32_t n = std::min(Achados, queryIndex_->data ? queryIndex_->count : 0);
    for (std::int32_t i = 0; i < n; ++i)
        if (entryAt(*queryIndex_, i) == record) return i;
    return -1;
}

// ---- Record-number list files -----------------------------------------------------------------

void TLbancox::criaindice(const std::string& fileName, foundation::TIArqMem& list, std::int32_t n) {
    list.fileName = platform::resolvePath(fileName);
    list.recordSize = 4;
    // A negative n allocates an empty list.
    list.Allocate(std::max(0, n));
}

void TLbancox::abreindice(const std::string& fileName, foundation::TIArqMem& list) {
    list.fileName = platform::resolvePath(fileName);
    list.recordSize = 4;
    list.LoadFromFile();
}

void TLbancox::poevalorindice(foundation::TIArqMem& list, std::int32_t position, std::int32_t value) {
    // An empty list, a position out of range or records shorter than four bytes are ignored.
    // Otherwise only the first four bytes of the record are set.
    if (!list.data || position < 0 || position >= list.count || list.recordSize < 4) return;
    std::memcpy(list.RecordAt(position), &value, 4);
}

std::int32_t TLbancox::levalorindice(const foundation::TIArqMem& list, std::int32_t position) {
    // Returns 0 in the same cases, which cannot be told apart from a stored 0.
    if (!list.data || position < 0 || position >= list.count || list.recordSize < 4) return 0;
    std::int32_t v = 0;
    std::memcpy(&v, list.RecordAt(position), 4);
    return v;
}

// The list replaces the file whole: a write that fails (a full disk) keeps
// the file as it was and is reported through Erro and OnErro.
void TLbancox::gravaindice(const std::string& fileName) {
    // Cleared first, so that a successful write leaves Erro at 0.
    Erro = 0;
    foundation::TIArqMem file;
    copyEntries(*queryIndex_, Achados, file);
    std::string bytes(static_cast<std::size_t>(file.count) * 4, '\0');
    for (std::int32_t i = 0; i < file.count; ++i) {
        // Each found entry is written as four bytes, lowest first, whatever the machine's byte
        // order. For example, 258 becomes 02 01 00 00.
        auto v = static_cast<std::uint32_t>(entryAt(file, i));
        for (int b = 0; b < 4; ++b) bytes[static_cast<std::size_t>(i) * 4 + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
    const std::string path = platform::resolvePath(fileName);
    std::string reason;
    if (!platform::replaceFileWith(path, bytes, reason)) SinalizaErro(kErrWrite, "cannot write " + path + ": " + reason);
}

void TLbancox::leindice(const std::string& fileName) {
    std::string path = platform::resolvePath(fileName);
    // A missing file, or one that fails to load, leaves the query index untouched.
    if (!platform::fileExists(path)) return;
    foundation::TIArqMem file;
    file.fileName = path;
    file.recordSize = 4;
    file.LoadFromFile();
    if (!file.LastError().empty()) return;
    LeIndiceDe(file);
}

bool TLbancox::leind(std::int32_t position) {
    // Positions outside 0..Achados-1 fail without reading. Erro is cleared so that the result
    // reflects only this Le.
    if (position < 0 || position >= Achados) return false;
    SetPosind(position);
    Erro = 0;
    Le();
    return Erro == 0;
}

// ---- Field values through lists ------------------------------------------------------------------

void TLbancox::lestringindice(foundation::TIArqMem* list, const std::string& field, std::int32_t position,
                              std::string& text) {
    // A remote table read without a list goes through lecampostring.
    if (IsRemote() && !list) {
        lecampostring(field, position, text);
        return;
    }
    text.clear();
    // Text is cleared first, so every early return leaves it empty.
    if (!list || !list->data || position < 0 || position >= list->count || list->recordSize <= 0) return;
    list->currentIndex = position;
    const std::uint8_t* entry = list->RecordAt(position);
    int number = IndicedoCampo(field);
    if (number > 0 && buffer_) {
        const FieldInfo& f = fields_[static_cast<std::size_t>(number - 1)];
        // The entry's bytes go into the field's slot of the record buffer, limited to the smaller
        // of the field size and the list's record size. ultimoregistrolido becomes -1 because the
        // buffer no longer holds a record as read, and GetFieldText then formats the field.
        std::memcpy(buffer_ + f.offset, entry, static_cast<std::size_t>(std::min<std::int32_t>(f.size, list->recordSize)));
        ultimoregistrolido = -1;
        GetFieldText(field, text);
        return;
    }
    // With no field of that name, the entry itself is read as length-prefixed text.
    text = LengthPrefixedText(entry, list->recordSize);
}

std::uint8_t* TLbancox::lestringindicew(int k, int field, std::int32_t row, std::string& text) {
    if (IsRemote()) {
        // A remote table only loads column k into its slot and returns nullptr.
        if (k >= 0 && k < kCodeColumnSlots && !columns_[static_cast<std::size_t>(k)]) GetColumn(k);
        return nullptr;
    }
    ultimoregistrolido = -1;
    if (!buffer_ || field < 1 || field > fieldCount_) return nullptr;
    const FieldInfo& f = fields_[static_cast<std::size_t>(field - 1)];
    // Row of code column k is copied into the field's slot, limited to the column's record size.
    // When the row or the column is missing, the slot keeps its bytes, yet the field's text and
    // address are still returned.
    const std::uint8_t* source = ponteirodocodigo(k, row);
    foundation::TIArqMem* slot = GetColumn(k);
    if (source && slot)
        std::memcpy(buffer_ + f.offset, source, static_cast<std::size_t>(std::min<std::int32_t>(f.size, slot->recordSize)));
    GetFieldText(f.name, text);
    return buffer_ + f.offset;
}

}  // namespace database
