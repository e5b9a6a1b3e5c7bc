// Field values of the current record as text, the accessors by name with
// their hooks (virtual fields, "@IND", extra numeric columns, date captions),
// lookups over the columns of code fields, column maxima and the numbering of
// auto-increment fields.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/field_text.h"
#include "database/table_component.h"
#include "foundation/dates.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"

namespace database {

namespace {

// The date pattern of date captions: the system short date format.
std::string datePattern() { return foundation::formatSettings().shortDateFormat; }

bool containsText(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// ---- Field values by number ---------------------------------------------------

void TLbancox::GetFieldByIndex(int number, std::string& text) {
    // Cleared first, so a missing buffer or a number outside 1..fieldCount_ yields empty text;
    // field numbers are 1-based.
    text.clear();
    if (!buffer_ || number < 1 || number > fieldCount_) return;
    const FieldInfo& f = fields_[static_cast<std::size_t>(number - 1)];
    text = FieldBytesToText(f.type, f.size, buffer_ + f.offset);
}

void TLbancox::SetFieldByIndex(int number, const std::string& text) {
    if (!buffer_ || number < 1 || number > fieldCount_) return;
    const FieldInfo& f = fields_[static_cast<std::size_t>(number - 1)];
    TextToFieldBytes(f.type, f.size, text, buffer_ + f.offset);
    // Every write through the buffer sets ultimoregistrolido to -1, as the date branch of
    // SetFieldText does too.
    ultimoregistrolido = -1;
}

// Gives the text field `number` would show if its bytes were `bytes`, which may lie outside the
// record buffer; empty on any bad argument.
std::string TLbancox::fieldTextOfBytes(int number, const std::uint8_t* bytes) {
    if (!buffer_ || number < 1 || number > fieldCount_ || !bytes) return {};
    const FieldInfo& f = fields_[static_cast<std::size_t>(number - 1)];
    // Without a virtual-field handler, a field that is not a date DOUBLE
    // reads its bytes as they are: no need to pass them through the buffer.
    if (!OnLeCampoVirtual && !(f.type == kFieldDouble && IsDateField(f.name)) && !(f.name.size() == 4 && foundation::FoldUpper(f.name) == "@IND"))
        return FieldBytesToText(f.type, f.size, bytes);
    // Otherwise the bytes are swapped into the buffer so GetFieldText applies its hooks to them,
    // and the field's own bytes are saved to be put back.
    std::vector<std::uint8_t> saved(buffer_ + f.offset, buffer_ + f.offset + f.size);
    std::memcpy(buffer_ + f.offset, bytes, f.size);
    std::string text;
    // Exceptions are swallowed here so the buffer is always restored below, with empty text;
    // ultimoregistrolido is left alone because the buffer ends as it began.
    try {
        GetFieldText(f.name, text);
    } catch (...) {
        text.clear();
    }
    std::memcpy(buffer_ + f.offset, saved.data(), f.size);
    return text;
}

// ---- Field values by name -------------------------------------------------------

void TLbancox::GetFieldText(const std::string& name, std::string& text) {
    text.clear();
    // A handler that reports valid overrides everything; after it come "@IND", then the extra
    // columns for names with no field, then plain fields, then date DOUBLE fields.
    if (OnLeCampoVirtual) {
        std::string value;
        std::int32_t width = 0;
        bool valid = false;
        OnLeCampoVirtual(this, name, value, width, valid, Posicao);
        if (valid) {
            text = value;
            return;
        }
    }
    // "@IND" in any case reads Posicao, unless the handler claimed that name.
    if (foundation::FoldUpper(name) == "@IND") {
        text = std::to_string(Posicao);
        return;
    }
    int n = IndicedoCampo(name);
    if (n == 0) {
        // A name with no field reads from the extra numeric columns only when extraNames_ is not
        // empty; otherwise the text stays empty.
        if (!extraNames_.Empty()) text = foundation::FloatToStr(LeValorColunaExtra(name, posind_));
        return;
    }
    const FieldInfo& f = fields_[static_cast<std::size_t>(n - 1)];
    if (f.type != kFieldDouble || !IsDateField(f.name)) {
        GetFieldByIndex(n, text);
        return;
    }
    if (!buffer_ || f.size < 8) return;
    double x = 0;
    std::memcpy(&x, buffer_ + f.offset, 8);
    // Zero and NaN, the blank values, read as empty.
    if (x == 0 || std::isnan(x)) return;
    try {
        // A fractional part is a time of day: 45000.5 gets " hh:nn:ss" after the date, while 45000
        // shows the date alone.
        bool hasTime = x != std::trunc(x);
        text = foundation::FormatDateTime(datePattern() + (hasTime ? " hh:nn:ss" : ""), x);
    } catch (...) {
        text.clear();
    }
}

void TLbancox::SetFieldText(const std::string& name, const std::string& text) {
    // A write handler that reports valid takes the write and the buffer is not touched.
    if (OnEscreveCampoVirtual) {
        bool valid = false;
        OnEscreveCampoVirtual(this, name, text, valid, Posicao);
        if (valid) return;
    }
    int n = IndicedoCampo(name);
    // Names with no field are ignored; unlike reading, there is no extra-column path.
    if (n == 0) return;
    const FieldInfo& f = fields_[static_cast<std::size_t>(n - 1)];
    if (f.type == kFieldDouble && IsDateField(f.name)) {
        double x = 0;
        try {
            // Text that cannot be read as a date stores 0, which GetFieldText then shows as empty.
            x = foundation::TextToDateTime(text);
        } catch (...) {
            x = 0;
        }
        if (!buffer_ || f.size < 8) return;
        // Stored as the value itself: a detour through its 15-digit text
        // would cut the time of day.
        std::memcpy(buffer_ + f.offset, &x, 8);
        ultimoregistrolido = -1;
        return;
    }
    SetFieldByIndex(n, text);
}

// The typed getters find the field through FieldNumber on the upper-cased name and go straight to
// its raw text, skipping the handler, "@IND" and date formatting of GetFieldText; an unknown name
// gives 0.
std::int32_t TLbancox::GetFieldInt(const std::string& name) {
    int n = FieldNumber(foundation::FoldUpper(name));
    if (n <= 0) return 0;
    std::string text;
    GetFieldByIndex(n, text);
    return foundation::StrToIntDef(text, 0);
}

double TLbancox::GetFieldFloat(const std::string& name) {
    int n = FieldNumber(foundation::FoldUpper(name));
    if (n <= 0) return 0;
    std::string text;
    GetFieldByIndex(n, text);
    return foundation::ParseTolerantFloat(text);
}

bool TLbancox::GetFieldBool(const std::string& name) {
    int n = FieldNumber(foundation::FoldUpper(name));
    if (n <= 0) return false;
    std::string text;
    GetFieldByIndex(n, text);
    // Empty, "0" and "FALSE" in any case are false, as is text starting with N or n, so a BOOLEAN
    // field's "N" reads false and "S" true; unlike TextToBoolean, the empty text is false here.
    if (text.empty() || text == "0" || platform::sameTextNoCase(text, "FALSE")) return false;
    return text[0] != 'N' && text[0] != 'n';
}

// The setters write text through SetFieldByIndex, so it is parsed by the field's own type rules;
// unknown names are ignored.
void TLbancox::SetFieldInt(const std::string& name, std::int32_t n) {
    int number = FieldNumber(foundation::FoldUpper(name));
    if (number > 0) SetFieldByIndex(number, std::to_string(n));
}

void TLbancox::SetFieldFloat(const std::string& name, double x) {
    int number = FieldNumber(foundation::FoldUpper(name));
    if (number > 0) SetFieldByIndex(number, foundation::FloatToStr(x));
}

void TLbancox::SetFieldBool(const std::string& name, bool b) {
    int number = FieldNumber(foundation::FoldUpper(name));
    // "1" and "0" are what TextToBoolean reads as true and false, so a BOOLEAN field gets 255 or
    // 0.
    if (number > 0) SetFieldByIndex(number, b ? "1" : "0");
}

int TLbancox::FieldTypeOf(std::string_view name) const {
    std::string key = foundation::FoldUpper(name);
    // Also tries the first element of a one- or two-index array field: "X" finds "X[1]" or
    // "X[1,1]".
    for (const std::string& candidate : {key, key + "[1]", key + "[1,1]"}) {
        int n = FieldNumber(candidate);
        if (n > 0) return fields_[static_cast<std::size_t>(n - 1)].type;
    }
    // Names with no field fall back on their prefix: INT4_ means LONGINT, DBL8_ DOUBLE, anything
    // else STRING.
    if (key.rfind("INT4_", 0) == 0) return kFieldLongint;
    if (key.rfind("DBL8_", 0) == 0) return kFieldDouble;
    return kFieldString;
}

// ---- Virtual fields ------------------------------------------------------------

void TLbancox::AskVirtualField(const std::string& name, std::string& text) {
    text.clear();
    if (!OnLeCampoVirtual) return;
    std::string value;
    // Unlike GetFieldText, the handler is offered a width of 10.
    std::int32_t width = 10;
    bool valid = false;
    OnLeCampoVirtual(this, name, value, width, valid, Posicao);
    if (valid) text = value;
}

bool TLbancox::IsVirtualByEvent(const std::string& name) {
    if (!OnLeCampoVirtual) return false;
    std::string value;
    std::int32_t width = 0;
    bool valid = false;
    // Position -1 in place of Posicao asks about the name without a current record.
    OnLeCampoVirtual(this, name, value, width, valid, -1);
    return valid;
}

bool TLbancox::IsListedVirtual(std::string_view name) const {
    for (const std::string& line : CamposVirtuais.lines)
        if (std::string_view(line).substr(0, line.find(';')) == name) return true;
    return false;
}

// ---- Lookups over columns ----------------------------------------------------------

void TLbancox::lecampoachadootimizadoclientserver(const std::string& key, const std::string& result,
                                                  std::string& text, const std::string& value) {
    lecampoachadootimizadoclientservertipo(key, result, text, 0, value);
}

void TLbancox::lecampoachadootimizadoclientservertipo(const std::string& key, const std::string& result,
                                                      std::string& text, std::int32_t mode, const std::string& value) {
    // Finds the first row whose key matches `value` and returns that row of the result column as
    // text; empty for an unknown mode, a missing column or no match.
    text.clear();
    if (mode != 0 && mode != 5 && mode != 6 && mode != 7) return;
    int keyColumn = CodeColumnOf(key);
    int resultColumn = CodeColumnOf(result);
    if (keyColumn < 0 || resultColumn < 0) return;
    foundation::TIArqMem* keys = readableColumn(keyColumn);
    foundation::TIArqMem* results = readableColumn(resultColumn);
    if (!keys || !results || !keys->data || !results->data) return;
    std::string wanted = value;
    // Modes 5 and 6 compare with the upper-cased value; mode 7 upper-cases and then lower-cases
    // it, and looks for it in the key text as stored.
    if (mode > 0) wanted = foundation::FoldUpper(wanted);
    if (mode == 7) wanted = platform::lowerText(wanted);
    // Only rows present in both columns are scanned.
    std::int32_t rows = std::min(keys->count, results->count);
    for (std::int32_t row = 0; row < rows; ++row) {
        std::string keyText = LengthPrefixedText(keys->RecordAt(row), keys->recordSize);
        bool hit = false;
        switch (mode) {
            case 0:
            case 5:
                hit = keyText == wanted;
                break;
            case 6:
                // Mode 6 is a prefix match: the key's first wanted.size() characters, upper-cased,
                // must equal the value.
                hit = platform::upperText(keyText.substr(0, wanted.size())) == wanted;
                break;
            case 7:
                hit = containsText(keyText, wanted);
                break;
        }
        if (!hit) continue;
        // lastLookupRow_ keeps the matching row and is left as it was when nothing matches.
        lastLookupRow_ = row;
        if (mode == 5) {
            double x = 0;
            // Mode 5 reads the result row as an 8-byte double, 0 when rows are shorter; the other
            // modes read length-prefixed text.
            if (results->recordSize >= 8) std::memcpy(&x, results->RecordAt(row), 8);
            text = foundation::FloatToStr(x);
        } else {
            text = LengthPrefixedText(results->RecordAt(row), results->recordSize);
        }
        return;
    }
}

// ---- Column maxima ---------------------------------------------------------------

namespace {

template <class F>
void forEachColumnRow(foundation::TIArqMem* column, std::int32_t records, F&& visit) {
    if (!column || !column->data) return;
    // Visits at most `records` rows, and never more than the column holds.
    std::int32_t rows = std::min(records, column->count);
    for (std::int32_t row = 0; row < rows; ++row) visit(column->RecordAt(row), column->recordSize);
}

}  // namespace

std::int32_t TLbancox::MaiorLongint(const std::string& field) {
    // The maxima start at 0, so an empty column or one of only negative values gives 0.
    std::int32_t best = 0;
    int k = CodeColumnOf(field);
    if (k < 0) return 0;
    forEachColumnRow(readableColumn(k), Registros, [&](const std::uint8_t* p, std::int32_t size) {
        if (size < 4) return;
        std::int32_t v;
        std::memcpy(&v, p, 4);
        best = std::max(best, v);
    });
    return best;
}

std::int32_t TLbancox::MaiorInteger(const std::string& field) {
    // MaiorInteger and MaiorDouble return 0 at once when IsRemote().
    if (IsRemote()) return 0;
    std::int32_t best = 0;
    int k = CodeColumnOf(field);
    if (k < 0) return 0;
    forEachColumnRow(readableColumn(k), Registros, [&](const std::uint8_t* p, std::int32_t size) {
        if (size < 2) return;
        std::int16_t v;
        std::memcpy(&v, p, 2);
        best = std::max<std::int32_t>(best, v);
    });
    return best;
}

double TLbancox::MaiorDouble(const std::string& field) {
    if (IsRemote()) return 0;
    double best = 0;
    int k = CodeColumnOf(field);
    if (k < 0) return 0;
    forEachColumnRow(readableColumn(k), Registros, [&](const std::uint8_t* p, std::int32_t size) {
        if (size < 8) return;
        double v;
        std::memcpy(&v, p, 8);
        // NaN, the blank DOUBLE, is skipped.
        if (!std::isnan(v) && v > best) best = v;
    });
    return best;
}

std::int32_t TLbancox::MaiorNumeroTexto(const std::string& field) {
    if (campocodigos.Empty()) return 0;
    std::int32_t best = 0;
    int k = CodeColumnOf(field);
    if (k < 0) return 0;
    forEachColumnRow(readableColumn(k), Registros, [&](const std::uint8_t* p, std::int32_t size) {
        // Texts that are not whole numbers count as -1 and so never raise the result.
        best = std::max(best, foundation::StrToIntDef(LengthPrefixedText(p, size), -1));
    });
    return best;
}

// ---- Auto-increment numbering ----------------------------------------------------

namespace {

struct NumberedField {
    std::string name;
    bool atEnd = true;  // %INC%: the number closes the value; %ENC%: it opens it
    // Digits of the number part; 0 means the whole value is the number.
    int width = 0;
};

// The part of a value that is not its number.
std::string fixedPart(const std::string& v, const NumberedField& f) {
    // With width 4 and the number at the end, "AB0012" has fixed part "AB" and number "0012"; at
    // the start, "0012AB" has number "0012" and fixed part "AB". A value no longer than the width
    // has an empty fixed part.
    if (f.width == 0) return {};
    auto w = static_cast<std::size_t>(f.width);
    if (f.atEnd) return v.substr(0, v.size() > w ? v.size() - w : 0);
    return v.size() > w ? v.substr(w) : std::string();
}

std::string numberPart(const std::string& v, const NumberedField& f) {
    auto w = static_cast<std::size_t>(f.width);
    if (f.atEnd) return v.substr(v.size() > w ? v.size() - w : 0);
    return v.substr(0, w);
}

}  // namespace

std::int32_t TLbancox::TesteCampoInc1() {
    // For each field whose caption holds %INC% or %ENC%, writes into the current record one more
    // than the largest number among records with the same fixed part; returns the first record
    // index found empty, or -1, which it also returns when no caption asks for numbering or there
    // is no buffer.
    autoIncrementLast_.clear();
    std::vector<NumberedField> numbered;
    for (int i = 0; i < Titulos.Count() && i < Nomes.Count(); ++i) {
        const std::string& caption = Titulos[i];
        std::size_t inc = caption.find("%INC%");
        std::size_t enc = caption.find("%ENC%");
        // %INC% wins when a caption holds both; the two characters after the tag give the width,
        // so "%ENC%03" numbers at the start with three digits.
        std::size_t at = inc != std::string::npos ? inc : enc;
        if (at == std::string::npos) continue;
        NumberedField f;
        f.name = Nomes[i];
        f.atEnd = inc != std::string::npos;
        f.width = std::max(0, foundation::StrToIntDef(caption.substr(at + 5, 2), 0));
        numbered.push_back(f);
    }
    if (numbered.empty() || !buffer_) return -1;
    // Counted first so Registros covers every record before the scan.
    RecountRecords();
    std::int32_t firstEmpty = -1;
    for (const NumberedField& f : numbered) {
        std::string current;
        GetFieldText(f.name, current);
        // The fixed part is taken from the record being numbered before the scan, which reuses the
        // buffer.
        std::string fixed = fixedPart(current, f);
        // Reading the other records goes through the record buffer; the
        // record being numbered is kept aside and put back.
        std::vector<std::uint8_t> record(buffer_, buffer_ + TamReg);
        std::int32_t lastRead = ultimoregistrolido;
        std::int32_t max = 0;
        for (std::int32_t j = 0; j < Registros; ++j) {
            std::string v;
            lecampostring(f.name, j, v);
            // firstEmpty is the first record, across all numbered fields, whose value is empty.
            if (v.empty() && firstEmpty < 0) firstEmpty = j;
            std::int32_t number;
            if (f.width == 0) {
                number = foundation::StrToIntDef(v, 0);
            } else if (fixedPart(v, f) != fixed) {
                number = max;
            } else {
                number = foundation::StrToIntDef(numberPart(v, f), 0);
            }
            max = std::max(max, number);
        }
        std::memcpy(buffer_, record.data(), record.size());
        ultimoregistrolido = lastRead;
        // Computed in 64 bits so a maximum of 2147483647 still gets its successor as text.
        std::string next = std::to_string(static_cast<std::int64_t>(max) + 1);
        // Without a width the whole value is the number, and autoIncrementLast_ is not set.
        if (f.width == 0) {
            SetFieldText(f.name, next);
            continue;
        }
        // Padded with zeros to the width; a longer number is kept whole, not cut.
        if (static_cast<int>(next.size()) < f.width) next.insert(0, static_cast<std::size_t>(f.width) - next.size(), '0');
        std::string value = f.atEnd ? fixed + next : next + fixed;
        SetFieldText(f.name, value);
        // autoIncrementLast_ ends with the value written for the last field that has a width.
        autoIncrementLast_ = value;
    }
    return firstEmpty;
}

}  // namespace database
