// Searches: records found by the value of one field, forwards or backwards,
// among the found records, by text, within a list, and by several key fields
// at once; each through the field's column when it has one (values compared
// in memory) or record by record with progress; remote tables ask their
// server. The lookups of one field's value by another's stand on them.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "database/field_text.h"
#include "database/query_conditions.h"
#include "database/remote_protocol.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"

namespace database {

namespace {

// Room for any searched value the lookups build: a short string with its
// length byte, or any numeric field.
constexpr std::size_t kValueImageSize = 300;
using ValueImage = std::array<std::uint8_t, kValueImageSize>;

// A STRING value image folded in place (upper case, trimmed): the folded text
// is never longer than the original, so it fits the caller's buffer.
void foldStringImage(std::uint8_t* value) {
    if (!value) return;
    // The length byte is read from the image, so the folded text is taken from the value's own
    // characters, never from bytes past it.
    std::string folded = foundation::FoldUpper(LengthPrefixedText(value, 256));
    // Clamping to the old length byte keeps the write inside the caller's buffer: for example, "
    // abc " (length 6) folds to "ABC" and the length byte becomes 3.
    std::size_t n = std::min<std::size_t>(folded.size(), value[0]);
    value[0] = static_cast<std::uint8_t>(n);
    std::memcpy(value + 1, folded.data(), n);
}

// One searched value against field bytes, as CompareSearchValue compares
// them; the common cases of the column scans are compared without building
// texts for every row.
class SearchMatcher {
public:
    // Two shortcuts are chosen here, and every other type and mode falls through to
    // CompareSearchValue. For STRING in mode 0, the value is folded once, up front. For LONGINT in
    // mode 0 or mode 1, the four bytes are compared directly. The value pointer is kept, not
    // copied, so its bytes must outlive the matcher.
    SearchMatcher(int type, std::int32_t size, const std::uint8_t* value, int mode)
        : type_(type), size_(size), value_(value), mode_(mode) {
        if (type_ == kFieldString && mode_ == 0 && size_ > 0) {
            folded_ = foundation::FoldUpper(LengthPrefixedText(value, size));
            stringEqual_ = true;
        }
        // Mode 0 and mode 1 both reduce to plain equality of the four bytes for LONGINT.
        if (type_ == kFieldLongint && size_ >= 4 && (mode_ == 0 || mode_ == 1)) {
            std::memcpy(&int32_, value, 4);
            intEqual_ = true;
        }
    }
    // The field pointer must address at least four readable bytes for LONGINT, or a length byte
    // plus text for STRING.
    bool operator()(const std::uint8_t* field) const {
        if (intEqual_) {
            std::int32_t v;
            std::memcpy(&v, field, 4);
            return v == int32_;
        }
        if (stringEqual_) {
            // Folding trims blanks and upper-cases letter by letter: the
            // trimmed bytes, upper-cased, must be the folded value.
            std::size_t n = std::min<std::size_t>(field[0], static_cast<std::size_t>(size_ - 1));
            const std::uint8_t* b = field + 1;
            const std::uint8_t* e = b + n;
            while (b < e && *b == ' ') ++b;
            while (e > b && e[-1] == ' ') --e;
            // A length mismatch after trimming rejects the field before any character is
            // upper-cased.
            if (static_cast<std::size_t>(e - b) != folded_.size()) return false;
            for (std::size_t i = 0; i < folded_.size(); ++i)
                if (platform::upperChar(b[i]) != static_cast<unsigned char>(folded_[i])) return false;
            return true;
        }
        return CompareSearchValue(type_, size_, value_, mode_, field);
    }

private:
    int type_;
    std::int32_t size_;
    const std::uint8_t* value_;
    int mode_;
    std::string folded_;
    bool stringEqual_ = false;
    bool intEqual_ = false;
    std::int32_t int32_ = 0;
};

// Reads entry i of a list of record numbers, as used by the query index, where found positions map
// to table records.
std::int32_t entryAt(const foundation::TIArqMem& list, std::int32_t i) { return foundation::GetTableInt(list.data, i, 0, 1); }

}  // namespace

// ---- The two paths of the generic searches ---------------------------------------------------

std::int32_t TLbancox::searchColumn(int k, int type, std::int32_t size, const std::uint8_t* value, int mode,
                                    std::int32_t first, std::int32_t last, bool forward) {
    // Returns -1 when the column has no data, so callers must hold a loaded column for index k.
    foundation::TIArqMem* slot = columns_[static_cast<std::size_t>(k)].get();
    if (!slot || !slot->data) return -1;
    // Rows past the record count, or past what the column holds, are never compared, even when
    // last or first reaches beyond them.
    std::int32_t rows = std::min(Registros, slot->count);
    SearchMatcher matches(type, size, value, mode);
    if (forward) {
        // The forward scan starts at first, raised to 0 if negative, and stops at last, inclusive,
        // or at the row limit.
        for (std::int32_t i = std::max(0, first); i <= last && i < rows; ++i)
            if (matches(slot->RecordAt(i))) return i;
    } else {
        // The backward scan lowers first to the last row: with first = 50 and 20 rows, it starts
        // at row 19 and goes down to last.
        for (std::int32_t i = std::min(first, rows - 1); i >= last && i >= 0; --i)
            if (matches(slot->RecordAt(i))) return i;
    }
    return -1;
}

// first and last are positions: record numbers when list is null, or positions in list otherwise.
// The result is such a position, not necessarily a record number.
std::int32_t TLbancox::searchRecords(int number, const std::uint8_t* value, int mode, std::int32_t first,
                                     std::int32_t last, bool forward, const foundation::TIArqMem* list) {
    cancel_ = false;
    if (number <= 0 || !value) return -1;
    // mx is only the top of the progress range: the last found position with a list, or the last
    // record without one.
    std::int32_t mx = list ? std::min(Achados, list->count) - 1 : Registros - 1;
    // A true answer from the start event cancels the search before any record is read.
    if (FireProcesso(0, 0, mx, 0)) return -1;
    const FieldInfo& f = fields_[static_cast<std::size_t>(number - 1)];
    SearchMatcher matches(f.type, f.size, value, mode);
    // Each Le call moves the table onto the record being tested, so the caller's position is saved
    // here and put back at the end.
    std::int32_t saved = Posicao;
    std::int32_t result = -1;
    std::int32_t step = forward ? 1 : -1;
    // The loop is bounded by first and last as given; unlike the column scan, it does not clamp
    // them to the row count.
    for (std::int32_t i = first; forward ? i <= last : i >= last; i += step) {
        Posicao = list ? entryAt(*list, i) : i;
        Erro = 0;
        Le();
        // A record that could not be read leaves the buffer as it was: no hit.
        if (Erro == 0 && buffer_ && matches(buffer_ + f.offset)) {
            result = i;
            break;
        }
        // Both the progress event and ProgressStep may stop the scan; a stopped scan returns -1
        // unless a hit came first.
        if (FireProcesso(1, 0, mx, i)) break;
        ProgressStep(0, i, mx, cancel_);
        if (cancel_) break;
    }
    // The end event is fired even after a hit, and a true answer leaves Posicao on the last record
    // read instead of restoring it.
    if (!FireProcesso(2, 0, mx, mx)) Posicao = saved;
    return result;
}

// The server receives the value as text. DOUBLE, SINGLE and LONGINT values are printed, STRING
// values are folded, and any other type, or a null value, sends an empty text.
std::int32_t TLbancox::remoteGenericSearch(std::int32_t start, const std::string& field, const std::uint8_t* value,
                                           int mode, bool forward) {
    std::string text;
    if (value) {
        switch (FieldTypeOf(field)) {
            case kFieldDouble: {
                double x;
                std::memcpy(&x, value, 8);
                text = foundation::FloatToStr(x);
                break;
            }
            case kFieldSingle: {
                float x;
                std::memcpy(&x, value, 4);
                text = foundation::FloatToStr(x);
                break;
            }
            case kFieldLongint: {
                std::int32_t x;
                std::memcpy(&x, value, 4);
                text = std::to_string(x);
                break;
            }
            case kFieldString:
                text = foundation::FoldUpper(LengthPrefixedText(value, 256));
                break;
            default:
                break;
        }
    }
    std::string reply = RemoteTableRequest("ACHACAMPOGENERICO", {std::to_string(start), field, text,
                                                                 std::to_string(mode == -1 ? 0 : mode),
                                                                 forward ? "1" : "-1"});
    std::int32_t found = foundation::StrToIntDef(reply, -1);
    // A number the server returns is kept only if it is -1 or a valid record number; anything else
    // becomes -1.
    return found == -1 || remoteRecordNumberValid(found) ? found : -1;
}

// nullopt means that no code column serves this field, or that the column could not be read, and
// the caller must then fall back to reading records. A value, even -1, is the column's final
// answer. The table is opened for the search and closed again only if it was closed before.
std::optional<std::int32_t> TLbancox::searchCodeColumn(
    const std::string& field, const std::function<std::int32_t(int, const foundation::TIArqMem&, int)>& search) {
    int k = manterindiceporcodigo ? CodeColumnOf(field) : -1;
    if (k < 0) return std::nullopt;
    bool wasOpen = open_;
    if (!open_) Abre();
    std::optional<std::int32_t> hit;
    foundation::TIArqMem* slot = readableColumn(k);
    if (slot && slot->data) {
        std::int32_t saved = Posicao;
        // search may move Posicao (for example, through reads), so the position is restored
        // whatever it found.
        hit = search(k, *slot, FieldTypeOf(field));
        Posicao = saved;
    }
    if (!wasOpen) Fecha();
    return hit;
}

// false only when the field is unknown (number 0 or below). Otherwise, a STRING value may be
// folded in the caller's buffer.
bool TLbancox::foldForRecordSearch(int number, std::uint8_t* value, int mode) {
    if (number <= 0) return false;
    // Mode -1 compares the exact bytes: a folded value would never equal a
    // field holding lower case, and the column path leaves it as it is too.
    if (fields_[static_cast<std::size_t>(number - 1)].type == kFieldString && mode >= 0) foldStringImage(value);
    return true;
}

// ---- Generic searches ------------------------------------------------------------------------

std::int32_t TLbancox::achacampogenerico(std::int32_t start, const std::string& field, std::uint8_t* value, int mode) {
    // value is an image of the field's bytes and may be folded in place, so the caller's buffer
    // can come back changed.
    if (IsRemote()) return remoteGenericSearch(start, field, value, mode, true);
    if (!value) return -1;
    int number = IndicedoCampo(field);
    std::optional<std::int32_t> hit = searchCodeColumn(field, [&](int k, const foundation::TIArqMem& slot, int type) {
        // Folding happens inside the lambda only when the column is actually searched. Otherwise,
        // foldForRecordSearch folds it below, so the value is folded at most once.
        if (type == kFieldString && mode >= 0) foldStringImage(value);
        return searchColumn(k, type, slot.recordSize, value, mode, std::max(0, start), Registros - 1, true);
    });
    if (hit) return *hit;
    if (!foldForRecordSearch(number, value, mode)) return -1;
    return searchRecords(number, value, mode, std::max(0, start), Registros - 1, true, nullptr);
}

std::int32_t TLbancox::achaultcampogenerico(std::int32_t start, const std::string& field, std::uint8_t* value,
                                            int mode) {
    if (IsRemote()) return remoteGenericSearch(start, field, value, mode, false);
    if (!value) return -1;
    // An out-of-range start, negative or past the end, means searching back from the last record.
    if (start < 0 || start >= Registros) start = Registros - 1;
    int number = IndicedoCampo(field);
    std::optional<std::int32_t> hit = searchCodeColumn(field, [&](int k, const foundation::TIArqMem& slot, int type) {
        if (type == kFieldString && mode >= 0) foldStringImage(value);
        // The backward column scan runs from start down to record 0.
        return searchColumn(k, type, slot.recordSize, value, mode, start, 0, false);
    });
    if (hit) return *hit;
    if (!foldForRecordSearch(number, value, mode)) return -1;
    return searchRecords(number, value, mode, start, 0, false, nullptr);
}

// Searches the found records in queryIndex_ from position start. It returns a record number and
// leaves the position within the found list in lastQueryHit_, which stays -1 on a miss.
std::int32_t TLbancox::achacampogenericoquery(std::int32_t start, const std::string& field, std::uint8_t* value,
                                              int mode) {
    lastQueryHit_ = -1;
    if (IsRemote() || !value || !queryIndex_->data) return -1;
    std::int32_t n = std::min(Achados, queryIndex_->count);
    start = std::max(0, start);
    int number = IndicedoCampo(field);
    std::optional<std::int32_t> hit = searchCodeColumn(field, [&](int, const foundation::TIArqMem& slot, int type) {
        if (type == kFieldString && mode >= 0) foldStringImage(value);
        SearchMatcher matches(type, slot.recordSize, value, mode);
        std::int32_t rows = std::min(Registros, slot.count);
        for (std::int32_t p = start; p < n; ++p) {
            std::int32_t r = entryAt(*queryIndex_, p);
            // Found entries that name records outside the column are skipped instead of being
            // read.
            if (r >= 0 && r < rows && matches(slot.RecordAt(r))) {
                lastQueryHit_ = p;
                return r;
            }
        }
        return -1;
    });
    if (hit) return *hit;
    if (!foldForRecordSearch(number, value, mode)) return -1;
    // Among the found records, as the column path searches.
    std::int32_t p = searchRecords(number, value, mode, start, n - 1, true, queryIndex_.get());
    if (p < 0) return -1;
    lastQueryHit_ = p;
    return entryAt(*queryIndex_, p);
}

// ---- Searches by text ------------------------------------------------------------------------------

std::int32_t TLbancox::achacampo(const std::string& field, const std::string& value, int mode) {
    // Remote tables get the text as is, and the mode is sent unchecked; only local searches
    // restrict it to 0 or 1.
    if (IsRemote()) {
        std::string reply = RemoteTableRequest(
            "ACHACAMPOGENERICO", {std::to_string(Posicao), field, value, std::to_string(mode), "1"});
        return foundation::StrToIntDef(reply, -1);
    }
    // Mode 0 is whole-text equality and mode 1 a folded prefix match; every other mode finds
    // nothing.
    if (mode != 0 && mode != 1) return -1;
    // Refreshing the code columns first keeps the column path from comparing outdated values.
    if (manterindiceporcodigo && AutoAtualizaCodigos) atualizaindiceporcodigos();
    std::int32_t first = std::max(0, Posicao);
    int number = IndicedoCampo(field);
    int k = manterindiceporcodigo ? CodeColumnOf(field) : -1;
    foundation::TIArqMem* slot = k >= 0 ? columns_[static_cast<std::size_t>(k)].get() : nullptr;
    // The column path needs the field's position in the record buffer because each row's bytes are
    // copied into it, so that GetFieldText formats them as the field's text.
    if (slot && slot->data && number > 0 && buffer_) {
        const FieldInfo& f = fields_[static_cast<std::size_t>(number - 1)];
        std::string wanted = foundation::FoldUpper(value);
        std::int32_t rows = std::min(Registros, slot->count);
        // Only the narrower of the field width and the column width is copied into the buffer.
        std::size_t n = static_cast<std::size_t>(std::min<std::int32_t>(f.size, slot->recordSize));
        for (std::int32_t i = first; i < rows; ++i) {
            std::memcpy(buffer_ + f.offset, slot->RecordAt(i), n);
            // The buffer now holds column bytes, not a record that was read, so no record is
            // marked as last read.
            ultimoregistrolido = -1;
            std::string text;
            GetFieldText(field, text);
            // Here mode 0 compares folded texts, so case and surrounding blanks do not matter.
            if (mode == 0 ? foundation::FoldUpper(text) == wanted : StartsWithFolded(value, text)) return i;
        }
        return -1;
    }
    cancel_ = false;
    std::int32_t mx = Registros - 1;
    if (FireProcesso(0, 0, mx, 0)) return -1;
    // The record path scans from the current position to the end. A hit returns at once, leaving
    // Posicao on that record and firing no end event.
    for (std::int32_t i = first; i < Registros; ++i) {
        Posicao = i;
        Erro = 0;
        Le();
        if (Erro == 0) {
            std::string text;
            GetFieldText(field, text);
            // On this path, mode 0 compares the formatted text with the value exactly.
            if (mode == 0 ? text == value : StartsWithFolded(value, text)) return i;
        }
        if (FireProcesso(1, 0, mx, i)) break;
        ProgressStep(0, i, mx, cancel_);
        if (cancel_) break;
    }
    FireProcesso(2, 0, mx, mx);
    return -1;
}

std::int32_t TLbancox::achaim(foundation::TIArqMem& list, std::int32_t start, const std::string& field,
                              const std::string& value, int mode) {
    // Remote tables are not searched; 0 is returned.
    if (IsRemote()) return 0;
    return SearchListForValue(list, start, field, value, mode);
}

std::int32_t TLbancox::achaindice(const std::string& field, const std::string& value, int mode) {
    // Searches the found list from the position held in posind_.
    return achaim(*queryIndex_, posind_, field, value, mode);
}

// ---- Several keys ------------------------------------------------------------------------------------

std::int32_t TLbancox::searchSeveralKeys(const std::vector<std::string>& keys, std::vector<std::string>& values,
                                         bool fold) {
    lastSeveralKeysRecord_ = -1;
    // Key i is read from code column i, so keys must follow the order of the code fields. Each key
    // needs a value, and without code fields nothing is searched.
    if (campocodigos.Empty() || keys.empty() || values.size() < keys.size()) return -1;
    std::size_t n = keys.size();
    struct Key {
        foundation::TIArqMem* column;
        int type;
    };
    std::vector<Key> columns;
    for (std::size_t i = 0; i < n; ++i) {
        foundation::TIArqMem* slot = readableColumn(static_cast<int>(i));
        if (!slot || !slot->data) return -1;
        columns.push_back({slot, FieldTypeOf(keys[i])});
        // Every value is compared over its column's whole width.
        if (values[i].size() < static_cast<std::size_t>(slot->recordSize) + 1)
            values[i].resize(static_cast<std::size_t>(slot->recordSize) + 1, '\0');
    }
    auto image = [&](std::size_t i) { return reinterpret_cast<std::uint8_t*>(values[i].data()); };
    std::size_t ki = 0;
    std::int32_t start = 0;
    // One key is searched at a time, and the other keys are then checked on the record found. With
    // keys A and B: A found at 4 but B differing there, B is searched from 4; if B is found at 7,
    // A is checked at 7, and so on until all keys agree or a search misses.
    for (;;) {
        // Folding is repeated each time a key is searched again; folding an already folded value
        // leaves it the same.
        if (fold && columns[ki].type == kFieldString) foldStringImage(image(ki));
        std::int32_t c = achacampogenerico(start, keys[ki], image(ki), 0);
        if (c < 0) return -1;
        std::size_t differs = n;
        for (std::size_t i = 0; i < n && differs == n; ++i) {
            if (i == ki) continue;
            foundation::TIArqMem* col = columns[i].column;
            // A record beyond a column's rows counts as differing.
            if (c >= col->count || !CompareSearchValue(columns[i].type, col->recordSize, image(i), 0, col->RecordAt(c)))
                differs = i;
        }
        if (differs == n) return c;
        // The next key is searched from this record on; should its search
        // stop here again (its column and its records disagree), it starts
        // one further, so that every pass moves on.
        start = c == lastSeveralKeysRecord_ && differs == lastSeveralKeysKey_ ? c + 1 : c;
        lastSeveralKeysRecord_ = c;
        lastSeveralKeysKey_ = differs;
        ki = differs;
    }
}

// Returns the first n + 1 code fields, up to the number there are: n = 1 gives two fields, and a
// negative n gives none.
std::vector<std::string> TLbancox::firstCodeFields(int n) const {
    if (n < 0) return {};
    return {campocodigos.lines.begin(), campocodigos.lines.begin() + std::min<int>(n + 1, campocodigos.Count())};
}

std::int32_t TLbancox::achacodigo(std::vector<std::string> values, int n) {
    // values is taken by copy because the search pads and folds the images in place.
    return searchSeveralKeys(firstCodeFields(n), values, true);
}

std::int32_t TLbancox::achacodigostr(std::vector<std::string> values, int n) {
    return searchSeveralKeys(firstCodeFields(n), values, false);
}

std::int32_t TLbancox::achanomecodigo(const std::vector<std::string>& keys, std::vector<std::string> values) {
    return searchSeveralKeys(keys, values, true);
}

std::int32_t TLbancox::achanomecodigostr(const std::vector<std::string>& keys, std::vector<std::string> values) {
    return searchSeveralKeys(keys, values, false);
}

// ---- Lookups ---------------------------------------------------------------------------------------------

namespace {

void shortStringImage(const std::string& text, ValueImage& image) {
    // Texts longer than 255 characters are cut to fit the single length byte.
    std::size_t n = std::min<std::size_t>(text.size(), 255);
    image[0] = static_cast<std::uint8_t>(n);
    std::memcpy(image.data() + 1, text.data(), n);
}

// The value text as a field of that type holds it; false for a type the
// lookups do not search by.
bool valueImageOf(int type, const std::string& value, ValueImage& image) {
    switch (type) {
        case kFieldString:
            shortStringImage(value, image);
            return true;
        case kFieldLongint: {
            std::int32_t v = foundation::StrToIntDef(value, 0);
            std::memcpy(image.data(), &v, 4);
            return true;
        }
        case kFieldInteger: {
            auto v = static_cast<std::int16_t>(foundation::StrToIntDef(value, 0));
            std::memcpy(image.data(), &v, 2);
            return true;
        }
        case kFieldDouble: {
            double v = foundation::ParseTolerantFloat(value);
            std::memcpy(image.data(), &v, 8);
            return true;
        }
        case kFieldExtended: {
            long double v = foundation::ParseTolerantExtended(value);
            // EXTENDED images take 10 bytes of the long double.
            std::memcpy(image.data(), &v, 10);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

// Finds, from the first record, the record whose key field text equals value, and returns that
// record's result field as text. On a miss, text stays empty.
void TLbancox::lecampoachado(const std::string& key, const std::string& result, std::string& text,
                             const std::string& value) {
    text.clear();
    if (IsRemote()) {
        std::string reply = RemoteTableRequest("LECAMPOACHADO", {key, result, value});
        if (!IsNoResult(reply)) text = reply;
        return;
    }
    bool wasOpen = open_;
    if (!open_) Abre();
    std::int32_t saved = Posicao;
    // achacampo starts at Posicao, so it is set to 0 to search the whole table, and the caller's
    // position is restored afterwards.
    Posicao = 0;
    std::int32_t hit = achacampo(key, value, 0);
    Posicao = saved;
    if (hit >= 0) lecampostring(result, hit, text);
    if (!wasOpen) Fecha();
}

void TLbancox::lecampoachado2(const std::string& key, const std::string& result, std::string& text,
                              const std::string& value) {
    // The value is always searched as a STRING image, whatever the key field's type.
    lookupValue(key, result, text, value, false);
}

void TLbancox::lecampoachado3(const std::string& key, const std::string& result, std::string& text,
                              const std::string& value) {
    // The value is converted to the key field's own type before searching.
    lookupValue(key, result, text, value, true);
}

void TLbancox::lookupValue(const std::string& key, const std::string& result, std::string& text,
                           const std::string& value, bool byKeyType) {
    text.clear();
    if (IsRemote()) {
        // Remote lookups all go through the text search on the server.
        lecampoachado(key, result, text, value);
        return;
    }
    ValueImage image{};
    // A key type the lookups cannot build an image for returns the empty text without opening the
    // table.
    if (!valueImageOf(byKeyType ? FieldTypeOf(key) : kFieldString, value, image)) return;
    bool wasOpen = open_;
    if (!open_) Abre();
    // The search runs forward from record 0 with mode 0, so a STRING value is folded before
    // comparing.
    std::int32_t hit = achacampogenerico(0, key, image.data(), 0);
    if (hit >= 0) lecampostring(result, hit, text);
    if (!wasOpen) Fecha();
}

void TLbancox::LookupVirtualField(const std::string& name, std::int32_t record, std::string& text) {
    // Each line reads name;local field;key field;result field;table component. For "X;A;B;C;T", X
    // reads A from this record, finds in T the record whose B equals it, and returns that record's
    // C.
    for (const std::string& line : CamposVirtuais.lines) {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (;;) {
            std::size_t semi = line.find(';', from);
            parts.push_back(line.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
            if (semi == std::string::npos) break;
            from = semi + 1;
        }
        // Only the first line with the given name is used, even if a later line has the same name.
        if (parts[0] != name) continue;
        // A matching line with fewer than five parts, or no owner, ends the lookup and leaves text
        // unchanged. The same holds when the name is not found or the component is missing.
        if (parts.size() < 5 || !owner()) return;
        auto* other = dynamic_cast<TLbancox*>(owner()->findComponent(parts[4]));
        if (!other) return;
        std::string local;
        lecampostring(parts[1], record, local);
        // lecampoachado3 clears text before searching, so a miss in the other table yields the
        // empty text.
        other->lecampoachado3(parts[2], parts[3], text, local);
        return;
    }
}

}  // namespace database
