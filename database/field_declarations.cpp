// The declaration language of a table: one field (or one array of fields) per
// line, "name:TYPE(bounds);[length]caption", parsed into the field list, the
// base names and captions, the record size and the record buffer.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "database/sorting.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "platform/base/text1252.h"

namespace database {

namespace {

struct TypeWord {
    std::string_view word;
    std::uint16_t code;
    std::uint16_t defaultSize;
};

constexpr TypeWord kTypeWords[] = {
    {"STRING", kFieldString, 255},   {"LONGINT", kFieldLongint, 4}, {"SMALLINT", kFieldSmallint, 2},
    {"INTEGER", kFieldInteger, 2},   {"WORD", kFieldWord, 2},       {"DOUBLE", kFieldDouble, 8},
    {"SINGLE", kFieldSingle, 4},     {"BOOLEAN", kFieldBoolean, 1}, {"BYTE", kFieldByte, 1},
    {"CHAR", kFieldChar, 1},         {"REAL", kFieldReal, 6},       {"STRIG", kFieldStrig, 1},
    {"STRIG0", kFieldStrig0, 255},   {"DATADBF", kFieldDataDbf, 8}, {"EXTENDED", kFieldExtended, 10},
};

// 1-based position of the first `c` in `s`, 0 when none (the Pascal Pos).
int pos(char c, std::string_view s) {
    auto i = s.find(c);
    return i == std::string_view::npos ? 0 : static_cast<int>(i) + 1;
}

// The Pascal Copy: characters from 1-based `from`, at most `count` of them.
std::string_view copy(std::string_view s, int from, int count) {
    if (from < 1) from = 1;
    if (count <= 0 || from > static_cast<int>(s.size())) return {};
    return s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count));
}

std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

// A whole number (surrounding blanks allowed), or `fallback`. A number too
// large for 64 bits gives the nearest 64-bit value, so that range checks
// still see it as too large instead of as no number.
std::int64_t wholeNumber(std::string_view text, std::int64_t fallback = 0) {
    std::string t = trimmed(text);
    if (t.empty()) return fallback;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (*b == '+') ++b;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (p != e) return fallback;
    if (ec == std::errc::result_out_of_range) return *b == '-' ? INT64_MIN : INT64_MAX;
    if (ec != std::errc()) return fallback;
    return v;
}

// An array bound: a whole number (0 for other text) within 0..kMaxArrayBound.
// A number outside is taken as the nearest limit; `fits` tells whether it was
// inside.
std::int32_t arrayBound(std::string_view text, bool& fits) {
    std::int64_t v = wholeNumber(text);
    fits = v >= 0 && v <= kMaxArrayBound;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, kMaxArrayBound));
}

// The array bounds of a declaration line: `first` is the only bound or, with
// two, the first of them; `second` is the second (0 with one bound or none).
// `fits` is false when a bound lay outside 0..kMaxArrayBound (it is then the
// nearest limit); the layout and every query of the bounds read them here, so
// that they agree.
struct ArrayBounds {
    std::int32_t first = 0;
    std::int32_t second = 0;
    bool pair = false;  // two bounds were given
    bool fits = true;
    std::string text;   // as declared between the brackets
};

ArrayBounds arrayBounds(std::string_view line) {
    ArrayBounds b;
    int open = pos('(', line);
    if (open == 0) return b;
    std::string_view rest = line.substr(static_cast<std::size_t>(open));
    int close = pos(')', rest);
    std::string_view inside = close > 0 ? rest.substr(0, static_cast<std::size_t>(close - 1)) : rest;
    int comma = pos(',', inside);
    bool fitsFirst = true, fitsSecond = true;
    if (comma > 0) {
        b.pair = true;
        b.first = arrayBound(inside.substr(0, static_cast<std::size_t>(comma - 1)), fitsFirst);
        b.second = arrayBound(inside.substr(static_cast<std::size_t>(comma)), fitsSecond);
    } else {
        b.first = arrayBound(inside, fitsFirst);
    }
    b.fits = fitsFirst && fitsSecond;
    b.text = trimmed(inside);
    return b;
}

// The type word of a declaration line: between the ":" and the first "(" or,
// without one, the first ";"; upper-cased. Empty when the line has neither.
std::string typeWordOf(std::string_view line) {
    int colon = pos(':', line);
    int paren = pos('(', line);
    int stop = paren > 0 ? paren : pos(';', line);
    if (stop == 0) return {};
    return foundation::FoldUpper(copy(line, colon + 1, stop - colon - 1));
}

const TypeWord* findType(std::string_view word) {
    for (const auto& t : kTypeWords)
        if (word == t.word) return &t;
    return nullptr;
}

bool isTextType(std::uint16_t type) {
    return type == kFieldString || type == kFieldStrig || type == kFieldStrig0;
}

std::string cutName(std::string name) {
    if (name.size() > kMaxFieldNameLength) name.resize(kMaxFieldNameLength);
    return name;
}

bool isCommentLine(std::string_view line) {
    std::string t = trimmed(line);
    return !t.empty() && (t[0] == '{' || t[0] == '\'');
}

}  // namespace

void TLbancox::FazLista() {
    ++layoutVersion_;
    Nomes.Clear();
    Titulos.Clear();
    // Where the declaration text comes from: the dBase header, the companions,
    // the table file's own header.
    if (UpperExtension(nome_) == ".DBF")
        ReadDbfDeclarations();
    else if (variaveis_.Empty())
        loadCompanions();
    if (LeCabecalhoSeTiver() == 0 || variaveis_.Empty()) return;

    auto& lines = variaveis_.lines;
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
        if (isCommentLine(lines[static_cast<std::size_t>(i)])) lines.erase(lines.begin() + i);

    int number = 1;  // running field number
    auto setField = [&](int n, std::string name, std::uint16_t type, std::uint16_t size) {
        if (n < 1 || n > kMaxFields) return;
        auto& f = fields_[static_cast<std::size_t>(n - 1)];
        f.name = cutName(std::move(name));
        f.type = type;
        f.size = size;
    };
    int lastNumber = 0;
    for (const std::string& raw : lines) {
        if (number > kMaxFields) break;  // the field list is full: later declarations are ignored
        std::string_view line = raw;
        int colon = pos(':', line);
        int semicolon = pos(';', line);
        int closer = pos(']', line);
        int paren = pos('(', line);
        int captionAfter = std::max(semicolon, closer);

        std::string name = platform::upperText(trimmed(copy(line, 1, colon - 1)));

        int baseEnd = colon - 1;
        int stop = paren > 0 ? paren : semicolon;
        if (stop > 0) baseEnd = std::min(baseEnd, stop - 1);
        std::string base = foundation::FoldUpper(copy(line, 1, baseEnd));
        if (Nomes.Empty() || Nomes.lines.back() != base) {
            std::string caption;
            if (captionAfter >= 1 && captionAfter < static_cast<int>(line.size())) {
                caption = foundation::TrimBlanks(copy(line, captionAfter + 1, static_cast<int>(line.size())));
                if (foundation::IsBlank(caption)) caption.clear();
            }
            Nomes.Add(base);
            Titulos.Add(caption.empty() ? base : caption);
        }

        std::string typeWord = typeWordOf(line);
        std::uint16_t type = kFieldUnknown;
        std::int64_t size = 1;
        if (const TypeWord* known = findType(typeWord)) {
            type = known->code;
            size = known->defaultSize;
        } else {
            SinalizaErro(kErrUnknownType, "Field " + name + ": unknown type \"" + typeWord + "\"");
        }

        // One bound n, or m rows of n.
        ArrayBounds bounds = arrayBounds(line);
        std::int32_t m = bounds.pair ? bounds.first : 0;
        std::int32_t n = bounds.pair ? bounds.second : bounds.first;
        if (!bounds.fits)
            SinalizaErro(kErrUnknownType, "Field " + name + ": array bounds (" + bounds.text + ") outside 0.." +
                                              std::to_string(kMaxArrayBound));

        int bracket = pos('[', line);
        if (bracket > 0 && closer > bracket) {
            std::string_view lengthText = copy(line, bracket + 1, closer - bracket - 1);
            std::int64_t len = wholeNumber(lengthText);
            bool plain = type == kFieldStrig || type == kFieldStrig0;
            size = plain || len == INT64_MAX ? len : len + 1;
            // A size the 16-bit field list cannot hold would wrap to another
            // size and every field after it would be misplaced.
            if (len < 0 || size > kMaxRecordSize) {
                SinalizaErro(kErrUnknownType, "Field " + name + ": length [" + trimmed(lengthText) +
                                                  "] outside what a field can take (" +
                                                  std::to_string(kMaxRecordSize) + " bytes)");
                dropLayout();
                return;
            }
        }
        auto size16 = static_cast<std::uint16_t>(size);

        if (paren > 0) {
            if (n > 0 && m == 0) {
                for (int k = 1; k <= n; ++k) setField(number + k - 1, name + "[" + std::to_string(k) + "]", type, size16);
                number += n - 1;
            } else if (n > 0 && m > 0) {
                int k = 0;
                for (int r = 1; r <= m; ++r)
                    for (int c = 1; c <= n; ++c, ++k)
                        setField(number + k, name + "[" + std::to_string(r) + "," + std::to_string(c) + "]", type,
                                 size16);
                number += m * n - 1;
            } else if (m == 0) {
                setField(number, name, type, size16);
            } else {
                --number;  // dropped: the next line reuses its number
            }
        } else {
            setField(number, name, type, size16);
        }
        lastNumber = std::min(number, kMaxFields);
        ++number;
    }
    fieldCount_ = std::max(0, lastNumber);

    // Offsets are 16-bit: a record must end within 65535 bytes, or the
    // offsets of the fields past that point would wrap onto earlier fields.
    std::int64_t offset = 0;
    for (int i = 0; i < fieldCount_; ++i) {
        auto& f = fields_[static_cast<std::size_t>(i)];
        if (offset + f.size > kMaxRecordSize) {
            SinalizaErro(kErrUnknownType, "Field " + f.name + ": the record passes " +
                                              std::to_string(kMaxRecordSize) + " bytes");
            dropLayout();
            return;
        }
        f.offset = static_cast<std::uint16_t>(offset);
        offset += f.size;
    }
    TamReg = static_cast<std::int32_t>(offset);

    if (TamReg > 0) {
        blockCacheSize_ = std::max<std::int32_t>(10, 100000 / TamReg);
        if (!buffer_ || bufferRecordSize_ != TamReg) {
            allocateRecordBuffer();
            ultimoregistrolido = -1;
        }
    }
}

void TLbancox::dropLayout() {
    ++layoutVersion_;
    fieldCount_ = 0;
    TamReg = 0;
    Nomes.Clear();
    Titulos.Clear();
    releaseRecordBuffer();
    ultimoregistrolido = -1;
}

int TLbancox::IndicedoCampo(std::string_view name) {
    try {
        std::string key = trimmed(platform::upperText(name));
        for (int i = 0; i < fieldCount_; ++i)
            if (fields_[static_cast<std::size_t>(i)].name == key) return i + 1;
        if (key.find('(') != std::string::npos && extraNames_.IndexOf(key) < 0) RegistraColunaExtra(key);
    } catch (...) {
    }
    return 0;
}

std::int32_t TLbancox::CampoPos(std::string_view name) {
    int i = IndicedoCampo(name);
    return i > 0 ? fields_[static_cast<std::size_t>(i - 1)].offset : 0;
}

std::int32_t TLbancox::CampoLen(std::string_view name) {
    if (name.empty()) return 0;
    int i = IndicedoCampo(name);
    return i > 0 ? fields_[static_cast<std::size_t>(i - 1)].size : 0;
}

std::int32_t TLbancox::CampoTamanho(int number) const {
    if (number < 1 || number > fieldCount_) return 0;
    return fields_[static_cast<std::size_t>(number - 1)].size;
}

std::uint8_t* TLbancox::Ponteiro(std::string_view name) {
    int i = IndicedoCampo(name);
    if (i == 0 || !buffer_) return nullptr;
    return Ponteirow(i);
}

std::uint8_t* TLbancox::Ponteirow(int number) {
    if (!buffer_ || number < 1 || number > fieldCount_) return nullptr;
    ultimoregistrolido = -1;  // the caller may write through the address
    return buffer_ + fields_[static_cast<std::size_t>(number - 1)].offset;
}

std::int32_t TLbancox::DeclaredStringLength(std::string_view name) {
    int index = Nomes.IndexOf(name);
    if (index < 0 || index >= variaveis_.Count()) return 0;
    std::string_view line = variaveis_[index];
    // The type comes from the declaration itself: an array of strings has no
    // field under its plain name, only its elements.
    const TypeWord* type = findType(typeWordOf(line));
    if (!type || !isTextType(type->code)) return 0;
    int semicolon = pos(';', line);
    int closer = pos(']', line);
    if (semicolon == 0 || closer == 0) return 0;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(wholeNumber(copy(line, semicolon + 2, closer - semicolon - 2)), INT32_MIN, INT32_MAX));
}

std::int32_t TLbancox::DeclaredArraySize(std::string_view name) {
    std::string key = platform::upperText(name);
    for (const auto& line : variaveis_.lines) {
        int colon = pos(':', line);
        if (trimmed(platform::upperText(copy(line, 1, colon - 1))) != key) continue;
        if (pos('(', line) == 0) return 1;
        ArrayBounds bounds = arrayBounds(line);
        return bounds.pair ? 0 : bounds.first;  // a pair of bounds is no whole number
    }
    return 0;
}

int TLbancox::FieldNumber(std::string_view name) const {
    for (int i = 0; i < fieldCount_; ++i)
        if (fields_[static_cast<std::size_t>(i)].name == name) return i + 1;
    return -1;
}

bool TLbancox::IsArrayField(std::string_view name) {
    std::string key = platform::upperText(name);
    return FieldNumber(key + "[1]") > 0 || FieldNumber(key + "[1,1]") > 0;
}

void TLbancox::ArrayDims(std::string_view name, std::int32_t& first, std::int32_t& second) const {
    first = 0;
    second = 0;
    std::string key = platform::upperText(name);
    for (const auto& line : variaveis_.lines) {
        int colon = pos(':', line);
        if (trimmed(platform::upperText(copy(line, 1, colon - 1))) != key) continue;
        ArrayBounds bounds = arrayBounds(line);
        first = bounds.first;
        second = bounds.second;
        return;
    }
}

std::int32_t TLbancox::ArraySize(std::string_view name) {
    std::int32_t m = 0, n = 0;
    ArrayDims(name, m, n);
    std::string key(name);
    if (m <= 0 && n <= 0) return CampoLen(key);
    if (m <= 0) return 0;
    int number = IndicedoCampo(key + (n > 0 ? "[1,1]" : "[1]"));
    if (number == 0) return 0;
    std::int64_t elements = n > 0 ? static_cast<std::int64_t>(m) * n : m;
    // A field list that filled up inside the array holds only its first elements.
    elements = std::min<std::int64_t>(elements, fieldCount_ - number + 1);
    return static_cast<std::int32_t>(elements * CampoTamanho(number));
}

bool TLbancox::IsDateField(std::string_view name) const {
    std::string base(name.substr(0, std::min(name.find('['), name.size())));
    int index = Nomes.IndexOf(platform::upperText(base));
    if (index < 0 || index >= Titulos.Count()) return false;
    return platform::upperText(Titulos[index]).find("%DATA%") != std::string::npos;
}

void TLbancox::GetFieldTitle(std::string_view name, std::string& title) {
    CaptionText(this, name, Titulos, title, OnLeCampoVirtual, Nomes);
}

// ---- Extra numeric columns ------------------------------------------------

void TLbancox::RegistraColunaExtra(std::string_view name) {
    std::string key = platform::upperText(name);
    if (extraNames_.IndexOf(key) < 0) extraNames_.Add(key);
}

bool TLbancox::ExisteColunaExtra(std::string_view name) const {
    if (extraNames_.Empty()) return false;
    if (foundation::IsBlank(name)) return true;
    std::string key = platform::upperText(name);
    for (const auto& entry : extraNames_.lines)
        if (entry.compare(0, key.size(), key) == 0) return true;
    return false;
}

void TLbancox::PoeValorColunaExtra(std::string_view name, std::int32_t row, double value) {
    putExtraValue(extraNames_.IndexOf(platform::upperText(name)), row, value);
}

double TLbancox::LeValorColunaExtra(std::string_view name, std::int32_t row) {
    return extraValue(extraNames_.IndexOf(platform::upperText(name)), row);
}

void TLbancox::putExtraValue(int column, std::int32_t row, double value) {
    if (column < 0 || row < 0) return;
    std::int64_t index = static_cast<std::int64_t>(extraNames_.Count()) * row + column;
    if (index > 250'000'000) return;  // beyond any table this engine can hold
    if (!extraValues_) {
        extraValues_ = std::make_unique<foundation::TIMem32>("extracols");
        extraValues_->elementSize = 8;
        extraValues_->growthStep = 1000;
        extraValues_->zeroFill = true;
    }
    auto* slot = static_cast<double*>(extraValues_->GetItemGrowing(static_cast<std::int32_t>(index)));
    *slot = value;
}

double TLbancox::extraValue(int column, std::int32_t row) const {
    if (column < 0 || row < 0 || !extraValues_) return 0;
    std::int64_t index = static_cast<std::int64_t>(extraNames_.Count()) * row + column;
    if (index >= extraValues_->count) return 0;
    return *static_cast<double*>(extraValues_->GetItem(static_cast<std::int32_t>(index)));
}

void TLbancox::LimpaColunasExtras() {
    extraNames_.Clear();
    extraValues_.reset();
}

}  // namespace database
