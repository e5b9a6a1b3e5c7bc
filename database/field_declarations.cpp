// The declaration language of a table: one field (or one array of fields) per
// line, "name:TYPE(bounds);[length]caption", parsed into the field list, the
// base names and captions, the record size and the record buffer.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "platform/text1252.h"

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

// A whole number (surrounding blanks allowed), or `fallback`.
std::int64_t wholeNumber(std::string_view text, std::int64_t fallback = 0) {
    std::string t = trimmed(text);
    if (t.empty()) return fallback;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (*b == '+') ++b;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e) return fallback;
    return v;
}

// An array bound: read as unsigned 16-bit and limited to 255.
std::int32_t arrayBound(std::string_view text) {
    auto v = static_cast<std::uint16_t>(wholeNumber(text) & 0xFFFF);
    return std::min<std::int32_t>(v, 255);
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

        std::string typeWord;
        if (stop > 0) typeWord = foundation::FoldUpper(copy(line, colon + 1, stop - colon - 1));
        std::uint16_t type = kFieldUnknown;
        std::uint16_t size = 1;
        for (const auto& t : kTypeWords)
            if (typeWord == t.word) {
                type = t.code;
                size = t.defaultSize;
                break;
            }
        if (type == kFieldUnknown) SinalizaErro(kErrUnknownType);

        std::string line2 = trimmed(line);
        std::int32_t m = 0, n = 0;
        int open = pos('(', line2);
        if (open > 0) {
            std::string_view rest = std::string_view(line2).substr(static_cast<std::size_t>(open));
            int close = pos(')', rest);
            std::string_view inside = close > 0 ? rest.substr(0, static_cast<std::size_t>(close - 1)) : rest;
            int comma = pos(',', inside);
            if (comma > 0) {
                m = arrayBound(inside.substr(0, static_cast<std::size_t>(comma - 1)));
                n = arrayBound(inside.substr(static_cast<std::size_t>(comma)));
            } else {
                n = arrayBound(inside);
            }
        }

        int bracket = pos('[', line);
        if (bracket > 0 && closer > bracket) {
            auto len = static_cast<std::int32_t>(wholeNumber(copy(line, bracket + 1, closer - bracket - 1)));
            bool plain = type == kFieldStrig || type == kFieldStrig0;
            size = static_cast<std::uint16_t>(plain ? len : len + 1);
        }

        if (paren > 0) {
            if (n > 0 && m == 0) {
                for (int k = 1; k <= n; ++k) setField(number + k - 1, name + "[" + std::to_string(k) + "]", type, size);
                number += n - 1;
            } else if (n > 0 && m > 0) {
                int k = 0;
                for (int r = 1; r <= m; ++r)
                    for (int c = 1; c <= n; ++c, ++k)
                        setField(number + k, name + "[" + std::to_string(r) + "," + std::to_string(c) + "]", type,
                                 size);
                number += m * n - 1;
            } else if (m == 0) {
                setField(number, name, type, size);
            } else {
                --number;  // dropped: the next line reuses its number
            }
        } else {
            setField(number, name, type, size);
        }
        lastNumber = std::min(number, kMaxFields);
        ++number;
    }
    fieldCount_ = std::max(0, lastNumber);

    std::int64_t total = 0;
    std::uint16_t offset = 0;
    for (int i = 0; i < fieldCount_; ++i) {
        auto& f = fields_[static_cast<std::size_t>(i)];
        f.offset = offset;
        offset = static_cast<std::uint16_t>(offset + f.size);
        total += f.size;
    }
    TamReg = static_cast<std::int32_t>(total);

    if (TamReg > 0) {
        blockCacheSize_ = std::max<std::int32_t>(10, 100000 / TamReg);
        if (!buffer_ || bufferRecordSize_ != TamReg) {
            allocateRecordBuffer();
            ultimoregistrolido = -1;
        }
    }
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

std::int32_t TLbancox::dimstring(std::string_view name) {
    int index = Nomes.IndexOf(name);
    if (index < 0 || index >= variaveis_.Count()) return 0;
    int number = IndicedoCampo(name);
    if (number == 0) return 0;
    auto type = fields_[static_cast<std::size_t>(number - 1)].type;
    if (type != kFieldString && type != kFieldStrig && type != kFieldStrig0) return 0;
    std::string_view line = variaveis_[index];
    int semicolon = pos(';', line);
    int closer = pos(']', line);
    if (semicolon == 0 || closer == 0) return 0;
    return static_cast<std::int32_t>(wholeNumber(copy(line, semicolon + 2, closer - semicolon - 2)));
}

std::int32_t TLbancox::dimcampo(std::string_view name) {
    std::string key = platform::upperText(name);
    for (const auto& line : variaveis_.lines) {
        int colon = pos(':', line);
        if (trimmed(platform::upperText(copy(line, 1, colon - 1))) != key) continue;
        int open = pos('(', line);
        if (open == 0) return 1;
        std::string_view rest = std::string_view(line).substr(static_cast<std::size_t>(open));
        int close = pos(')', rest);
        return static_cast<std::int32_t>(wholeNumber(close > 0 ? rest.substr(0, static_cast<std::size_t>(close - 1)) : rest));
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
        int open = pos('(', line);
        if (open == 0) return;
        std::string_view rest = std::string_view(line).substr(static_cast<std::size_t>(open));
        int close = pos(')', rest);
        std::string_view inside = close > 0 ? rest.substr(0, static_cast<std::size_t>(close - 1)) : rest;
        int comma = pos(',', inside);
        if (comma > 0) {
            first = static_cast<std::int32_t>(wholeNumber(inside.substr(0, static_cast<std::size_t>(comma - 1))));
            second = static_cast<std::int32_t>(wholeNumber(inside.substr(static_cast<std::size_t>(comma))));
        } else {
            first = static_cast<std::int32_t>(wholeNumber(inside));
        }
        return;
    }
}

std::int32_t TLbancox::ArraySize(std::string_view name) {
    std::int32_t m = 0, n = 0;
    ArrayDims(name, m, n);
    std::string key(name);
    if (m <= 0 && n <= 0) return CampoLen(key);
    if (m > 0 && n <= 0) return CampoLen(key + "[1]") * m;
    if (m > 0 && n > 0) return CampoLen(key + "[1,1]") * m * n;
    return 0;
}

bool TLbancox::IsDateField(std::string_view name) const {
    std::string base(name.substr(0, std::min(name.find('['), name.size())));
    int index = Nomes.IndexOf(platform::upperText(base));
    if (index < 0 || index >= Titulos.Count()) return false;
    return platform::upperText(Titulos[index]).find("%DATA%") != std::string::npos;
}

void TLbancox::GetFieldTitle(std::string_view name, std::string& title) {
    title.clear();
    if (foundation::IsBlank(name)) return;
    std::string key = platform::upperText(name);
    if (OnLeCampoVirtual) {
        std::string value;
        std::int32_t width = 0;
        bool valid = false;
        OnLeCampoVirtual(this, key, value, width, valid, -1);
        if (valid) {
            title = value;
            return;
        }
    }
    int index = -1;
    for (int i = 0; i < Nomes.Count(); ++i)
        if (Nomes[i] == key) {
            index = i;
            break;
        }
    if (index < 0 || index >= Titulos.Count()) return;
    std::string caption = Titulos[index];
    auto erase = [&caption](std::string_view mark, std::size_t extra) {
        auto p = caption.find(mark);
        if (p != std::string::npos) caption.erase(p, std::min(caption.size() - p, mark.size() + extra));
    };
    erase("%DATA%", 0);
    erase("%INC%", 2);
    erase("%ENC%", 2);
    if (foundation::IsBlank(caption)) {
        title = key;
        return;
    }
    caption = caption.substr(0, caption.find('^'));
    caption = caption.substr(0, caption.find('#'));
    title = caption;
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
    int column = extraNames_.IndexOf(platform::upperText(name));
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

double TLbancox::LeValorColunaExtra(std::string_view name, std::int32_t row) {
    int column = extraNames_.IndexOf(platform::upperText(name));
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
