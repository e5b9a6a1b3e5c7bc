// Queries of a table: the query index primitives, the full query and the
// query over an earlier result (evaluating SQL record by record), their remote
// forms, the fast filter over raw field bytes, and the typed search helpers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/field_text.h"
#include "database/query_conditions.h"
#include "database/real48.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/phonetic.h"
#include "foundation/progress_window.h"
#include "foundation/tick_count.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"

namespace database {

namespace {

// Serves as two timings in fastFilter: how long a record-reading filter runs before the progress
// window opens, and the least gap between two steps of that window.
constexpr std::int32_t kFilterWindowDelayMs = 500;
// fastFilter is not the user: remoteQuery shows this text when a reply's count asks for more bytes
// than follow the comma, with the table name and a closing brace appended.
const char* const kInvalidReplyWarning = "SERVIDOR: Resposta inv\xE1lida na pesquisa. Tente novamente!\rBanco {";

// Only spaces are stripped, not tabs. For example, "  PRECO > 10 " becomes "PRECO > 10".
std::string trimmedBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

// Returns the first n 4-byte entries of the list as raw bytes, with n capped at the list's count.
// For example, Achados 3 gives 12 bytes. It returns an empty string when there is no data or n is
// not positive.
std::string rawIndexBytes(const foundation::TIArqMem& list, std::int32_t n) {
    if (!list.data || n <= 0) return {};
    n = std::min(n, list.count);
    return std::string(reinterpret_cast<const char*>(list.data), static_cast<std::size_t>(n) * 4);
}

}  // namespace

// ---- The query index primitives ---------------------------------------------------------

void TLbancox::prepareQueryIndex() {
    // Each entry holds one 32-bit record number. A reserve that is already set is kept; only an
    // unset one gets 50.
    queryIndex_->recordSize = 4;
    if (queryIndex_->reserve == 0) queryIndex_->reserve = 50;
}

// Starts an empty result of n slots (a negative n counts as 0). It also puts the cursor back at
// the first entry and clears the match count.
void TLbancox::query_inicia(std::int32_t n) {
    prepareQueryIndex();
    queryIndex_->Allocate(std::max(0, n));
    queryIndex_->currentIndex = 0;
    Achados = 0;
}

std::int32_t TLbancox::query_le(std::int32_t i) {
    // An index past the list, or a list with no data, reads as 0, the same as an entry that holds
    // record 0.
    if (!queryIndex_->data || i < 0 || i >= queryIndex_->count) return 0;
    return foundation::GetTableInt(queryIndex_->data, i, 0, 1);
}

void TLbancox::query_insere(std::int32_t i, std::int32_t record) {
    if (i < 0) return;
    prepareQueryIndex();
    // Inside the list, the entries from i onward are shifted up one place to make room. At or past
    // the end, EnsureIndex is asked for position i instead.
    if (i < queryIndex_->count) {
        queryIndex_->InsertRecords(i, 1, true);
    } else {
        queryIndex_->EnsureIndex(i);
    }
    foundation::SetTableInt(queryIndex_->data, i, 0, 1, record);
}

// Out-of-range positions are ignored. The list cursor is left at i after the delete.
void TLbancox::query_apaga(std::int32_t i) {
    if (i < 0 || i >= queryIndex_->count) return;
    queryIndex_->currentIndex = i;
    queryIndex_->DeleteCurrent();
}

// Overwrites entry i in place without shifting the others, which is what sets it apart from
// query_insere.
void TLbancox::query_poe(std::int32_t i, std::int32_t record) {
    if (i < 0) return;
    prepareQueryIndex();
    queryIndex_->EnsureIndex(i);
    foundation::SetTableInt(queryIndex_->data, i, 0, 1, record);
}

void TLbancox::query_poesimples(std::int32_t i, std::int32_t record) {
    // Bounded by capacity, not count, and nothing grows here. Slots filled past the count only
    // become part of the result when query_fim sets the count.
    if (!queryIndex_->data || i < 0 || i >= queryIndex_->capacity) return;
    foundation::SetTableInt(queryIndex_->data, i, 0, 1, record);
}

// Closes the result: n of zero or less empties and closes the list. Otherwise capacity is grown
// only when short, and both count and Achados become n. For example, after five query_poesimples
// calls, query_fim(5) makes them the result.
void TLbancox::query_fim(std::int32_t n) {
    if (n <= 0) {
        queryIndex_->Close();
        Achados = 0;
        return;
    }
    prepareQueryIndex();
    if (n > queryIndex_->capacity) queryIndex_->Resize(n);
    queryIndex_->count = n;
    Achados = n;
}

// Unlike query_fim, the list is always resized to exactly n, and Achados follows n.
void TLbancox::query_fim7(std::int32_t n) {
    if (n <= 0) {
        queryIndex_->Close();
        Achados = 0;
        return;
    }
    prepareQueryIndex();
    queryIndex_->Resize(n);
    Achados = n;
}

// ---- Remote queries ----------------------------------------------------------------------

bool TLbancox::takeRemoteIndexReply(const std::string& reply, bool& shortRest) {
    shortRest = false;
    // An empty reply, "ALB" or "TRY" is a plain failure and does not raise shortRest, so
    // remoteQuery shows no warning for them.
    if (reply.empty() || reply == "ALB" || reply == "TRY") return false;
    std::size_t comma = reply.find(',');
    if (comma == std::string::npos) return false;
    // The reply is a decimal count, a comma, then count × 4 raw bytes of record numbers. A count
    // that is not a number parses as -1.
    std::int32_t n = foundation::StrToIntDef(reply.substr(0, comma), -1);
    std::size_t rest = reply.size() - comma - 1;
    // The count is trusted only when its entries are all there.
    if (n < 0 || static_cast<std::uint64_t>(n) * 4 > rest) {
        shortRest = true;
        return false;
    }
    // The record numbers are checked before the query index is touched, so a reply that fails the
    // check leaves the previous result in place.
    if (!remoteRecordNumbersValid(reinterpret_cast<const std::uint8_t*>(reply.data() + comma + 1), n)) return false;
    query_inicia(n);
    if (n > 0) std::memcpy(queryIndex_->data, reply.data() + comma + 1, static_cast<std::size_t>(n) * 4);
    Achados = n;
    return true;
}

// A full query recounts the table first and ignores whether the reply was taken. A query over the
// result sends the SQL text together with the current result's raw entries. On success it recounts
// and, when AutoAtualizaCodigos is set, refreshes the code index. A short reply shows the warning,
// and any other failure is silent.
void TLbancox::remoteQuery(bool overResult) {
    cancel_ = false;
    bool shortRest = false;
    if (!overResult) {
        RecountRecords();
        takeRemoteIndexReply(RemoteTableRequest("FAZQUERY", {SQL.Text()}), shortRest);
        return;
    }
    std::string reply = RemoteTableRequest("FAZQUERYSOBREQUERY", {SQL.Text(), rawIndexBytes(*queryIndex_, Achados)});
    if (takeRemoteIndexReply(reply, shortRest)) {
        RecountRecords();
        if (AutoAtualizaCodigos) atualizaindiceporcodigos();
    } else if (shortRest) {
        foundation::ShowWarning(std::string(kInvalidReplyWarning) + nome_ + "}");
    }
}

// ---- Full queries ---------------------------------------------------------------------------

void TLbancox::fazquery() {
    if (IsRemote()) {
        remoteQuery(false);
        return;
    }
    runQuery(nullptr);
}

// The current result is copied into a list of its own, because runQuery writes its matches into
// queryIndex_ while it walks the list. Only min(Achados, count) entries are copied.
void TLbancox::FazQuerysobreQuery() {
    if (IsRemote()) {
        remoteQuery(true);
        return;
    }
    foundation::TIArqMem list;
    list.recordSize = 4;
    std::int32_t n = std::min(Achados, queryIndex_->count);
    list.Allocate(std::max(0, n));
    if (n > 0) std::memcpy(list.data, queryIndex_->data, static_cast<std::size_t>(n) * 4);
    FazQuerysobreQuerymemoria(list);
}

void TLbancox::FazQuerysobreQuerymemoria(foundation::TIArqMem& list) {
    if (IsRemote()) return;
    runQuery(&list);
}

void TLbancox::markRecordsQueried(const platform::RecordFile& file) {
    // The records the query runs over, taken before it reads any: a
    // replacement by its result goes on only while the file holds them.
    queryRanOver_ = markOfTable(file, HeaderSize, TamReg);
    // (A query over the memory copy counts the copy's records.)
    if (!queryRanOver_->taken || emmemoria) return;
    // The record count is taken from the mark just made, so the candidates counted next are the
    // records that were marked.
    Registros = static_cast<std::int32_t>(std::min<std::int64_t>(queryRanOver_->records, kMaxTableRecordBytes));
    Tamanho = TableByteCount(Registros, TamReg);
}

// Only the first unread record of a run is kept. For example, record 7 with no reason gives
// "record 7 could not be read while the query ran (no reason given)".
void TLbancox::noteUnreadRecord(std::int32_t record, const std::string& why) {
    if (!queryUnread_.empty()) return;
    queryUnread_ = "record " + std::to_string(record) + " could not be read while the query ran (" +
                   (why.empty() ? std::string("no reason given") : why) + ")";
}

// Evaluates SQL record by record, either over the whole table (list null) or over the record
// numbers in list. A true return from the start notification aborts before anything changes. The
// table is opened for the run and closed again only if it was closed before. With PorIndice,
// matches go into queryIndex_; otherwise their numbers go into CamposVirtuais as text.
void TLbancox::runQuery(foundation::TIArqMem* list) {
    cancel_ = false;
    std::int32_t last = list ? list->count - 1 : Registros - 1;
    if (FireProcesso(0, 3, last, 0)) return;
    if (AutoAtualizaCodigos) atualizaindiceporcodigos();
    bool wasOpen = open_;
    if (!open_) Abre();
    if (!list) {
        // (The count also looks at the stamp file anew.)
        RecountRecords();
        markRecordsQueried(file_);
        queryUnread_.clear();
        last = Registros - 1;
    }
    if (PorIndice) {
        Achados = 0;
        // An empty table ends with no matches and without the end notification.
        if (Registros <= 0) {
            if (!wasOpen) Fecha();
            return;
        }
        prepareQueryIndex();
        // The existing list is reused when its count already equals the record count; otherwise it
        // is allocated again.
        if (queryIndex_->count != Registros || !queryIndex_->data) queryIndex_->Allocate(Registros);
        queryIndex_->currentIndex = 0;
    } else {
        CamposVirtuais.Clear();
    }
    checaqueryviaindice();
    walkList_ = list;
    queryWalk_ = true;
    try {
        // walkList_ and queryWalk_ are set just before the walk, which PrimeiroMemoria and
        // ProximoMemoria run over the list when there is one.
        for (bool found = PrimeiroMemoria(list != nullptr); found; found = ProximoMemoria(list != nullptr)) {
            // A negative Posicao ends the walk, and the matches found so far are kept.
            if (Posicao < 0) break;
            if (PorIndice) {
                queryIndex_->EnsureIndex(Achados);
                foundation::SetTableInt(queryIndex_->data, Achados, 0, 1, Posicao);
                ++Achados;
            } else {
                CamposVirtuais.Add(std::to_string(Posicao));
            }
        }
    } catch (...) {
        // Any exception from the walk is turned into kErrCopyQuery, and the flags below are still
        // cleared.
        SinalizaErro(kErrCopyQuery);
    }
    // These flags are cleared on every path out of the walk, so later reads do not go through a
    // walk list that is stale.
    walkList_ = nullptr;
    queryWalk_ = false;
    queryUsesColumns_ = false;
    // For a full query, the list is cut to the matches found.
    if (PorIndice && !list) queryIndex_->count = Achados;
    if (!wasOpen) Fecha();
    // End notification with last as both maximum and position, so a progress display reads
    // complete.
    FireProcesso(2, 3, last, last);
}

// ---- The fast filter ------------------------------------------------------------------------

namespace {

// Values 9 and 11 have no code. Codes 0 through 8 keep the same order as the modes of
// CompareSearchValue only up to 1: there, 2 means less and 3 greater.
enum FilterCode : int {
    kFilterEqual = 0,
    kFilterBegins = 1,
    kFilterGreater = 2,
    kFilterLess = 3,
    kFilterGreaterEqual = 4,
    kFilterLessEqual = 5,
    kFilterContains = 6,
    kFilterSimilar = 7,
    kFilterDifferent = 8,
    kFilterPattern = 10,
    kFilterNot = 12,
};

// Only the first character decides, and the second is looked at only after '<'. For example, "<>"
// gives Different and "<=" gives LessEqual, but so does any other "<x". ">=" or any ">x" gives
// GreaterEqual, "CONTEM" gives Contains, and "=" or any unknown word gives Equal.
int filterCode(std::string_view op) {
    if (op.empty()) return kFilterEqual;
    switch (op[0]) {
        case '<':
            return op.size() == 1 ? kFilterLess : op[1] == '>' ? kFilterDifferent : kFilterLessEqual;
        case '>':
            return op.size() == 1 ? kFilterGreater : kFilterGreaterEqual;
        case 'C':
            return kFilterContains;
        case 'I':
            return kFilterBegins;
        case 'L':
            return kFilterPattern;
        case 'N':
            return kFilterNot;
        case '~':
            return kFilterSimilar;
        default:
            return kFilterEqual;
    }
}

template <class T>
bool orderFilter(int code, T field, T value) {
    switch (code) {
        case kFilterEqual:
        case kFilterBegins:
            return field == value;
        case kFilterGreater:
            return field > value;
        case kFilterLess:
            return field < value;
        case kFilterGreaterEqual:
            return field >= value;
        case kFilterLessEqual:
            return field <= value;
        case kFilterDifferent:
            return field != value;
        default:
            return false;
    }
}

template <class T>
T loadAs(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The text of a STRIG/STRIG0 field or value: up to the first zero byte, at
// most the size and 255, trimmed and upper-cased.
std::string plainText(const std::uint8_t* p, std::size_t size) {
    // For example, a field of 300 bytes is read for at most 255, and a zero byte at offset 4 cuts
    // the text to 4 bytes. The text is upper-cased but not trimmed.
    std::size_t n = std::min<std::size_t>(size, 255);
    const void* nul = std::memchr(p, 0, n);
    if (nul) n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p);
    return foundation::FoldUpper(std::string_view(reinterpret_cast<const char*>(p), n));
}

// Both sides are already folded. numeric changes only the four ordering codes, which then compare
// ParseTolerantFloat values, so "9" < "10" holds for STRIG fields but not for STRING fields, whose
// comparison is by text. Begins and Pattern take the value as the prefix or the pattern. Similar
// needs a score of at least 0.8.
bool textFilter(int code, const std::string& field, const std::string& value, bool numeric) {
    switch (code) {
        case kFilterEqual:
            return field == value;
        case kFilterBegins:
            return StartsWithFolded(value, field);
        case kFilterGreater:
        case kFilterLess:
        case kFilterGreaterEqual:
        case kFilterLessEqual:
            if (numeric)
                return orderFilter(code, foundation::ParseTolerantFloat(field), foundation::ParseTolerantFloat(value));
            return orderFilter(code, field, value);
        case kFilterContains:
            return field.find(value) != std::string::npos;
        case kFilterSimilar:
            return foundation::TextSimilarity(field, value) >= 0.8;
        case kFilterDifferent:
            return field != value;
        case kFilterPattern:
            return MatchStarPattern(value, field);
        case kFilterNot:
            return field.find(value) == std::string::npos;
        default:
            return false;
    }
}

}  // namespace

// slot holds the value in the field's own binary form, so that the compare reads both sides alike.
// folded is filled only for the text types.
struct TLbancox::FilterCondition {
    int number = 0;   // field number
    int column = -1;  // in-memory column, -1 to read records
    int code = 0;
    std::uint16_t type = 0;
    std::uint16_t size = 0;
    std::uint8_t slot[256] = {};
    std::string folded;  // the value as the text tests compare it
};

// A line reads "FIELD OP VALUE", and a leading '*' on the field makes floating fields read the
// value as a date, date-time or time. For example, "preco > 10" gives field PRECO, code Greater
// and the double 10 in slot. "NOME I \"ab\"" gives Begins with folded "AB".
bool TLbancox::parseFilterLine(const std::string& rawLine, FilterCondition& c) {
    std::string line = trimmedBlanks(rawLine);
    std::size_t blank = line.find(' ');
    std::string field = foundation::FoldUpper(line.substr(0, blank));
    std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    bool dated = !field.empty() && field[0] == '*';
    if (dated) field.erase(0, 1);
    c.number = FieldNumber(field);
    // An unknown field fails the whole filter. fastFilter then returns before anything changes.
    if (c.number <= 0) return false;
    const FieldInfo& f = fields_[static_cast<std::size_t>(c.number - 1)];
    c.type = f.type;
    c.size = f.size;
    // The in-memory column is used only while the code index is kept and the column's record size
    // equals the field size; otherwise the record is read.
    int k = manterindiceporcodigo ? CodeColumnOf(field) : -1;
    c.column = k >= 0 && columns_[static_cast<std::size_t>(k)] &&
                       columns_[static_cast<std::size_t>(k)]->recordSize == f.size
                   ? k
                   : -1;
    while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    std::size_t opEnd = rest.find(' ');
    std::string op = platform::upperText(rest.substr(0, opEnd));
    std::string value = opEnd == std::string::npos ? std::string() : rest.substr(opEnd + 1);
    // The first and last characters are dropped without checking the last one, so a lone quote
    // gives an empty value. Spaces inside the value stay.
    if (!value.empty() && value[0] == '"') {
        value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    }
    c.code = filterCode(op);
    std::uint8_t* s = c.slot;
    // Text values go in with a length byte and are capped at 255 bytes, the most that one length
    // byte can hold.
    switch (f.type) {
        case kFieldString:
        case kFieldStrig:
        case kFieldStrig0: {
            std::size_t n = std::min<std::size_t>(value.size(), 255);
            s[0] = static_cast<std::uint8_t>(n);
            std::memcpy(s + 1, value.data(), n);
            c.folded = foundation::FoldUpper(value.substr(0, n));
            break;
        }
        case kFieldLongint: {
            // A value that is not a number becomes 0, so "X = abc" looks for zero.
            std::int32_t v = foundation::StrToIntDef(value, 0);
            std::memcpy(s, &v, 4);
            break;
        }
        case kFieldSmallint:
        case kFieldInteger:
        case kFieldWord: {
            // Stored as 16 raw bits. For SMALLINT and INTEGER fields, the compare reads them back
            // as signed, so -1 round-trips.
            auto v = static_cast<std::uint16_t>(foundation::StrToIntDef(value, 0));
            std::memcpy(s, &v, 2);
            break;
        }
        case kFieldDouble:
        case kFieldReal:
        case kFieldSingle: {
            double v = 0;
            // The value is tried as a date, then a date-time, then a time. If all three fail it
            // stays 0.
            if (dated) {
                foundation::TDateTime x = 0;
                if (foundation::TryStrToDate(value, x) || foundation::TryStrToDateTime(value, x) ||
                    foundation::TryStrToTime(value, x))
                    v = x;
            } else {
                v = foundation::ParseTolerantFloat(value);
            }
            if (f.type == kFieldSingle) {
                auto single = static_cast<float>(v);
                std::memcpy(s, &single, 4);
            } else {
                std::memcpy(s, &v, 8);  // REAL fields compare through their double value
            }
            break;
        }
        case kFieldBoolean:
            // The compare checks only for zero against nonzero, so any true byte in the field
            // matches a true value.
            s[0] = TextToBoolean(value) ? 255 : 0;
            break;
        case kFieldByte:
            s[0] = static_cast<std::uint8_t>(foundation::StrToIntDef(value, 0));
            break;
        case kFieldChar:
            s[0] = value.empty() ? 0 : static_cast<std::uint8_t>(value[0]);
            break;
        default:
            break;
    }
    return true;
}

// p points at the field's own bytes, in the record buffer or in the column row. The field's size
// bounds every read.
bool TLbancox::filterMatches(const FilterCondition& c, const std::uint8_t* p) const {
    const std::uint8_t* s = c.slot;
    switch (c.type) {
        case kFieldString:
            if (c.code == kFilterBegins && c.size > 0)  // folds for itself: no folded copy needed
                return StartsWithFolded(c.folded, std::string_view(reinterpret_cast<const char*>(p) + 1,
                                                                   std::min<std::size_t>(p[0], static_cast<std::size_t>(c.size - 1))));
            return textFilter(c.code, foundation::FoldUpper(LengthPrefixedText(p, c.size)), c.folded, false);
        case kFieldStrig:
        case kFieldStrig0:
            return textFilter(c.code, plainText(p, c.size), c.folded, true);
        case kFieldLongint:
            // A field shorter than its type's width never matches.
            return c.size >= 4 && orderFilter(c.code, loadAs<std::int32_t>(p), loadAs<std::int32_t>(s));
        case kFieldSmallint:
        case kFieldInteger:
            return c.size >= 2 && orderFilter(c.code, loadAs<std::int16_t>(p), loadAs<std::int16_t>(s));
        case kFieldWord:
            return c.size >= 2 && orderFilter(c.code, loadAs<std::uint16_t>(p), loadAs<std::uint16_t>(s));
        case kFieldByte:
        case kFieldChar:
            return orderFilter(c.code, p[0], s[0]);
        case kFieldBoolean:
            return orderFilter(c.code, p[0] != 0, s[0] != 0);
        case kFieldDouble: {
            if (c.size < 8) return false;
            double v = loadAs<double>(p);
            // A NaN field matches nothing, not even Different.
            return !std::isnan(v) && orderFilter(c.code, v, loadAs<double>(s));
        }
        case kFieldSingle: {
            if (c.size < 4) return false;
            float v = loadAs<float>(p);
            return !std::isnan(v) && orderFilter(c.code, v, loadAs<float>(s));
        }
        case kFieldReal:
            // The 6-byte REAL is converted to double and compared against the double stored in
            // slot.
            return c.size >= 6 && orderFilter(c.code, Real48ToDouble(p), loadAs<double>(s));
        default:
            return false;
    }
}

void TLbancox::fazquery2() {
    if (IsRemote()) {
        // Remote tables have no fast filter: the whole SQL query runs on the server instead.
        fazquery();
        return;
    }
    fastFilter(false);
}

void TLbancox::fazquerySobreQuery2() {
    // With no current result there is nothing to filter over, so the call does nothing.
    if (Achados == 0) return;
    if (IsRemote()) {
        FazQuerysobreQuery();
        return;
    }
    fastFilter(true);
}

// Lines are ANDed: a record passes only if every condition holds. Blank SQL leaves no conditions,
// so every candidate passes. Records are read only when some condition has no in-memory column,
// and in memory mode they are read from the memory copy without opening the file.
void TLbancox::fastFilter(bool overResult) {
    foundation::HourglassScope cursor(true);
    std::vector<FilterCondition> conditions;
    for (const std::string& line : SQL.lines) {
        if (foundation::IsBlank(line)) continue;
        conditions.emplace_back();
        if (!parseFilterLine(line, conditions.back())) return;  // the index stays as it was
    }
    bool readRecords = std::any_of(conditions.begin(), conditions.end(), [](const FilterCondition& c) { return c.column < 0; });
    bool wasOpen = open_;
    if (readRecords && !open_ && !emmemoria) Abre();
    // As for a full query (runQuery), before the candidates are counted; a
    // filter over the last result keeps the records that result was found in.
    if (!overResult && !IsRemote()) {
        if (open_ && file_.isOpen()) {
            markRecordsQueried(file_);
        } else {
            // A file opened only to take the mark when the table itself is not open.
            const platform::RecordFile file = OpenTableFile(ResolvedName());
            markRecordsQueried(file);
        }
        queryUnread_.clear();
    }
    std::vector<std::int32_t> candidates;
    // Over a result, the candidates are the current matches in their current order. Otherwise they
    // are every record number from 0 to Registros − 1.
    if (overResult) {
        std::int32_t n = std::min(Achados, queryIndex_->count);
        candidates.resize(static_cast<std::size_t>(std::max(0, n)));
        for (std::int32_t i = 0; i < n; ++i) candidates[static_cast<std::size_t>(i)] = foundation::GetTableInt(queryIndex_->data, i, 0, 1);
    } else {
        candidates.resize(static_cast<std::size_t>(std::max(0, Registros)));
        for (std::int32_t i = 0; i < Registros; ++i) candidates[static_cast<std::size_t>(i)] = i;
    }
    prepareQueryIndex();
    // Sized to at least the number of candidates, because matches are written below with
    // SetTableInt and nothing grows the list as they are.
    queryIndex_->Allocate(std::max<std::int32_t>(Registros, static_cast<std::int32_t>(candidates.size())));
    Achados = 0;
    std::int32_t start = foundation::GetTickMilliseconds();
    std::int32_t lastStep = start;
    bool window = false;
    std::int32_t last = static_cast<std::int32_t>(candidates.size()) - 1;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::int32_t r = candidates[i];
        // An entry naming no record of the table is skipped.
        if (r < 0 || r >= Registros) continue;
        if (readRecords) {
            // readRecordForFilter reads the record at Posicao.
            Posicao = r;
            // A record that cannot be read is no match: the buffer would
            // still hold the one before it.
            if (!readRecordForFilter()) {
                noteUnreadRecord(r, readFailure_.empty() ? notInFileText() : readFailure_);
                continue;
            }
            std::int32_t now = foundation::GetTickMilliseconds();
            // For example, on a filter that takes 1.2 seconds, the window opens at about 500 ms
            // and steps at about 1000 ms. Filters over in-memory columns only never open it.
            if (!window && foundation::ElapsedTicks(start, now) >= kFilterWindowDelayMs) {
                OpenProgressWindow("Filtrando...");
                window = true;
                lastStep = now;
            } else if (window && foundation::ElapsedTicks(lastStep, now) >= kFilterWindowDelayMs) {
                StepProgressWindow(last, static_cast<std::int32_t>(i));
                lastStep = now;
            }
        }
        bool pass = true;
        for (const FilterCondition& c : conditions) {
            const std::uint8_t* p = nullptr;
            if (c.column >= 0) {
                // A null row from the column fails the condition, the same as a mismatch.
                p = ponteirodocodigo(c.column, r);
            } else if (buffer_) {
                p = buffer_ + fields_[static_cast<std::size_t>(c.number - 1)].offset;
            }
            if (!p || !filterMatches(c, p)) {
                pass = false;
                break;
            }
        }
        if (pass) {
            foundation::SetTableInt(queryIndex_->data, Achados, 0, 1, r);
            ++Achados;
        }
    }
    queryIndex_->count = Achados;
    // The buffer holds the last record the filter read, so the next Le is made to read again.
    if (readRecords) ultimoregistrolido = -1;
    if (window) CloseProgressWindow();
    // The table is closed only if this call opened it.
    if (!wasOpen && open_) Fecha();
}

bool TLbancox::readRecordForFilter() {
    if (!emmemoria) return readRecordAt(Posicao);
    // An empty memory copy raises an error and counts as an unread record.
    if (memoryCopy_->count <= 0) {
        SinalizaErro(kErrEmptyMemoryCopy, kEmptyMemoryCopyText);
        return false;
    }
    return readRecordFromMemory();
}

void TLbancox::OpenProgressWindow(const std::string& text) {
    // Any window already open is replaced.
    progressWindow_ = std::make_unique<foundation::TGAG>(nullptr);
    progressWindow_->Tipo = 4;
    progressWindow_->SetTexto(text);
    progressWindow_->Ativa();
}

void TLbancox::StepProgressWindow(std::int32_t mx, std::int32_t ps) {
    if (progressWindow_) progressWindow_->mm(mx, 0, ps);
}

void TLbancox::CloseProgressWindow() {
    if (!progressWindow_) return;
    progressWindow_->Desativa();
    progressWindow_.reset();
}

// ---- Search helpers ----------------------------------------------------------------------------

bool CompareSearchValue(int fieldType, std::int32_t fieldSize, const std::uint8_t* value, int mode,
                        const std::uint8_t* field) {
    // Modes: -1 is raw equality, 0 equal, 1 begins, 2 less, 3 greater, 4 less or equal, 5 greater
    // or equal, 6 contains, 7 similar, and 10 for the value holding the field text. Unknown modes
    // are false. For a STRING in mode -1, the length bytes must agree, and then at most size − 1
    // text bytes are compared.
    if (!value || !field || fieldSize <= 0) return false;
    auto size = static_cast<std::size_t>(fieldSize);
    switch (fieldType) {
        case kFieldString: {
            if (mode == -1) {
                std::size_t n = std::min<std::size_t>(field[0], size - 1);
                return field[0] == value[0] && std::memcmp(field + 1, value + 1, n) == 0;
            }
            std::string f = foundation::FoldUpper(LengthPrefixedText(field, fieldSize));
            std::string v = foundation::FoldUpper(LengthPrefixedText(value, fieldSize));
            switch (mode) {
                case 0: return f == v;
                case 1: return StartsWithFolded(v, f);
                case 2: return f < v;
                case 3: return f > v;
                case 4: return f <= v;
                case 5: return f >= v;
                case 6: return f.find(v) != std::string::npos;
                case 7: return foundation::TextSimilarity(f, v) >= 0.8;
                case 10: return v.find(f) != std::string::npos;
                default: return false;
            }
        }
        case kFieldStrig:
        case kFieldStrig0: {
            std::string f = plainText(field, size);
            std::string v = plainText(value, size);
            // For STRIG fields, modes 0 and 2 to 5 compare numbers, so "10" and "10.0" are equal
            // in mode 0 but not in mode -1.
            double a = foundation::ParseTolerantFloat(f), b = foundation::ParseTolerantFloat(v);
            switch (mode) {
                case -1: return f == v;
                case 0: return a == b;
                case 1: return StartsWithFolded(v, f);
                case 2: return a < b;
                case 3: return a > b;
                case 4: return a <= b;
                case 5: return a >= b;
                case 6: return f.find(v) != std::string::npos;
                default: return false;
            }
        }
        default:
            break;
    }
    // Modes 0 and 1 both mean equality for numbers, and the text-only modes are false.
    auto numeric = [mode](auto a, auto b) {
        switch (mode) {
            case 0:
            case 1: return a == b;
            case 2: return a < b;
            case 3: return a > b;
            case 4: return a <= b;
            case 5: return a >= b;
            default: return false;
        }
    };
    switch (fieldType) {
        case kFieldLongint: return size >= 4 && numeric(loadAs<std::int32_t>(field), loadAs<std::int32_t>(value));
        case kFieldSmallint:
        case kFieldInteger: return size >= 2 && numeric(loadAs<std::int16_t>(field), loadAs<std::int16_t>(value));
        case kFieldWord: return size >= 2 && numeric(loadAs<std::uint16_t>(field), loadAs<std::uint16_t>(value));
        case kFieldByte:
        case kFieldChar:
        // Booleans compare their raw byte here, so true bytes of 1 and 255 are not equal.
        case kFieldBoolean: return numeric(field[0], value[0]);
        case kFieldDouble: return size >= 8 && numeric(loadAs<double>(field), loadAs<double>(value));
        case kFieldSingle: return size >= 4 && numeric(loadAs<float>(field), loadAs<float>(value));
        case kFieldReal: return size >= 6 && numeric(Real48ToDouble(field), Real48ToDouble(value));
        case kFieldExtended: {
            if (size < 10) return false;
            long double a = 0, b = 0;
            // Exactly 10 bytes are copied into each long double, which starts as zero.
            std::memcpy(&a, field, 10);
            std::memcpy(&b, value, 10);
            return numeric(a, b);
        }
        default: return false;
    }
}

// Returns the list position of the first match from start, not its record number, or -1. With an
// in-memory code column, each row's bytes are put into the buffer at the field's offset and
// formatted by GetFieldText, with no progress calls. Otherwise each record is read with Le under
// progress and cancel.
std::int32_t TLbancox::SearchListForValue(foundation::TIArqMem& list, std::int32_t start, const std::string& field,
                                          const std::string& value, int mode) {
    auto matches = [&](const std::string& text) {
        // Mode 1 is a prefix test, and any other mode is exact equality of the formatted text.
        return mode == 1 ? StartsWithFolded(value, text) : text == value;
    };
    int k = manterindiceporcodigo ? CodeColumnOf(field) : -1;
    int number = IndicedoCampo(field);
    if (k >= 0 && number > 0 && columns_[static_cast<std::size_t>(k)]) {
        for (std::int32_t i = std::max(0, start); i < list.count; ++i) {
            std::uint8_t* row = ponteirodocodigo(k, foundation::GetTableInt(list.data, i, 0, 1));
            if (!row) continue;
            const FieldInfo& f = fields_[static_cast<std::size_t>(number - 1)];
            std::memcpy(buffer_ + f.offset, row, f.size);
            // The buffer now mixes one column row into the last record read, so the next Le reads
            // again.
            ultimoregistrolido = -1;
            std::string text;
            GetFieldText(field, text);
            if (matches(text)) return i;
        }
        return -1;
    }
    cancel_ = false;
    std::int32_t last = list.count - 1;
    // A true return from the start notification cancels, and the search returns -1.
    if (FireProcesso(0, 0, last, 0)) return -1;
    for (std::int32_t i = std::max(0, start); i < list.count; ++i) {
        Posicao = foundation::GetTableInt(list.data, i, 0, 1);
        Le();
        std::string text;
        GetFieldText(field, text);
        if (matches(text)) return i;
        // A match returns before the end notification is sent, and a cancel breaks out of the loop
        // to send it.
        if (FireProcesso(1, 0, last, i) || cancel_) break;
    }
    FireProcesso(2, 0, last, last);
    return -1;
}

}  // namespace database
