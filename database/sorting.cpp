// Ordering a list of record numbers by the keys of Ordenacao: the general
// sort (stable insertion over any keys, with progress and cancel), the fast
// sort over in-memory columns, distinct rows with their aggregates, run
// counts, and the caption rules that make a key a date.
#include "database/sorting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "database/field_text.h"
#include "database/table_component.h"
#include "foundation/dates.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/tick_count.h"
#include "foundation/tolerant_number.h"
#include "platform/text1252.h"

namespace database {

namespace {

constexpr std::int32_t kSortWindowDelayMs = 1000;

void eraseMarker(std::string& text, std::string_view marker, std::size_t extra) {
    std::string upper = platform::upperText(text);
    std::size_t p = upper.find(marker);
    if (p != std::string::npos) text.erase(p, std::min(text.size() - p, marker.size() + extra));
}

double partialDate(const std::string& text) {
    const auto& today = foundation::Startup().today;
    try {
        return foundation::ParsePartialDate(text, today.day, today.month);
    } catch (...) {
        return 0;
    }
}

// NaN sorts before every number, so the order stays strict.
bool lessDouble(double a, double b) {
    if (std::isnan(a)) return !std::isnan(b);
    if (std::isnan(b)) return false;
    return a < b;
}

std::vector<std::int32_t> listEntries(const foundation::TIArqMem& list) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(std::max(0, list.count)));
    if (!v.empty()) std::memcpy(v.data(), list.data, v.size() * 4);
    return v;
}

void storeEntries(foundation::TIArqMem& list, const std::vector<std::int32_t>& v) {
    if (!v.empty()) std::memcpy(list.data, v.data(), v.size() * 4);
}

}  // namespace

bool IsDateCaption(int position, const TStringList& titulos) {
    if (position < 0 || position >= titulos.Count()) return false;
    return platform::upperText(titulos[position]).find("%DATA%") != std::string::npos;
}

bool IsDateKey(std::string_view name, const TStringList& nomes, const TStringList& titulos) {
    std::string key = platform::upperText(name);
    key = foundation::FoldUpper(key.substr(0, key.find('[')));
    if (key.empty()) return false;
    for (int i = 0; i < nomes.Count(); ++i)
        if (nomes[i] == key) return IsDateCaption(i, titulos);
    return false;
}

std::string StripCaptionMarkers(std::string_view text) {
    std::string s(text);
    eraseMarker(s, "%DATA%", 0);
    eraseMarker(s, "%INC%", 2);
    eraseMarker(s, "%ENC%", 2);
    return s;
}

void CaptionText(TLbancox* table, std::string_view name, const TStringList& titulos, std::string& text,
                 const TOnLeCampoVirtual& onLeCampoVirtual, const TStringList& nomes) {
    text.clear();
    if (foundation::IsBlank(name)) return;
    std::string key = platform::upperText(name);
    if (onLeCampoVirtual) {
        std::string value;
        std::int32_t width = 0;
        bool valid = false;
        onLeCampoVirtual(table, key, value, width, valid, -1);
        if (valid) {
            text = value;
            return;
        }
    }
    int index = -1;
    for (int i = 0; i < nomes.Count(); ++i)
        if (nomes[i] == key) {
            index = i;
            break;
        }
    if (index < 0 || index >= titulos.Count()) return;
    std::string caption = StripCaptionMarkers(titulos[index]);
    if (foundation::IsBlank(caption)) {
        text = key;
        return;
    }
    caption = caption.substr(0, caption.find('^'));
    text = caption.substr(0, caption.find('#'));
}

// ---- Key values -------------------------------------------------------------------------

struct TLbancox::SortKey {
    std::string name;
    int type = kFieldString;
    int column = -1;  // in-memory column, -1 to read records
    int number = 0;   // field number, 0 when not declared
    bool date = false;
};

std::vector<TLbancox::SortKey> TLbancox::sortKeys(bool allKeys) {
    std::vector<SortKey> keys;
    for (const std::string& line : Ordenacao.lines) {
        SortKey k;
        k.name = foundation::FoldUpper(line);
        if (k.name.empty()) continue;
        k.type = FieldTypeOf(k.name);
        k.number = FieldNumber(k.name);
        int c = manterindiceporcodigo ? CodeColumnOf(k.name) : -1;
        k.column = c >= 0 && columns_[static_cast<std::size_t>(c)] ? c : -1;
        k.date = IsDateKey(k.name, Nomes, Titulos) && k.type != kFieldDouble;
        keys.push_back(k);
        if (!allKeys) break;
    }
    return keys;
}

std::string TLbancox::sortKeyText(const SortKey& key, std::int32_t record) {
    std::string text;
    if (key.column >= 0) {
        std::uint8_t* row = ponteirodocodigo(key.column, record);
        if (row) text = key.number > 0 ? fieldTextOfBytes(key.number, row)
                                       : LengthPrefixedText(row, columns_[static_cast<std::size_t>(key.column)]->recordSize);
        return text;
    }
    if (Posicao != record || ultimoregistrolido != record) {
        Posicao = record;
        Le();
    }
    GetFieldText(key.name, text);
    return text;
}

// ---- The general sort ------------------------------------------------------------------------

void TLbancox::GeneralSort(foundation::TIArqMem& list) {
    std::vector<SortKey> keys = sortKeys(true);
    if (keys.empty() || list.count <= 0 || !list.data) return;
    std::int32_t n = list.count;
    if (FireProcesso(0, 5, n - 1, 0)) return;
    std::vector<std::int32_t> records = listEntries(list);
    // Every record's key texts are read once: the insertion compares them
    // many times.
    std::int32_t saved = Posicao;
    std::vector<std::vector<std::string>> texts(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        for (const SortKey& k : keys) texts[i].push_back(foundation::FoldUpper(sortKeyText(k, records[i])));
    Posicao = saved;

    // -1 less, 0 equal, 1 greater.
    auto compareKey = [&](const SortKey& k, const std::string& a, const std::string& b) {
        bool greater = false;
        if (k.date) {
            double x = partialDate(a), y = partialDate(b);
            greater = x != 0 && y != 0 && x > y;
        } else {
            switch (k.type) {
                case kFieldString:
                case kFieldStrig:
                    greater = a > b;
                    break;
                case kFieldLongint:
                case kFieldInteger:
                case kFieldByte:
                    greater = foundation::StrToIntDef(a, 0) > foundation::StrToIntDef(b, 0);
                    break;
                case kFieldDouble:
                case kFieldSingle:
                case kFieldReal:
                    greater = foundation::ParseTolerantFloat(a) > foundation::ParseTolerantFloat(b);
                    break;
                default:
                    break;
            }
        }
        if (greater) return 1;
        return a == b ? 0 : -1;
    };
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto greaterThan = [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            int c = compareKey(keys[k], texts[a][k], texts[b][k]);
            if (c != 0) return c > 0;
        }
        return false;
    };

    std::int32_t start = foundation::GetTickMilliseconds();
    bool window = false;
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (!window && foundation::ElapsedTicks(start) > kSortWindowDelayMs) {
            OpenProgressWindow("Ordenando...");
            window = true;
        }
        if (window && i % 100 == 0) StepProgressWindow(n - 1, static_cast<std::int32_t>(i));
        cancel_ = false;
        std::size_t b = order[i];
        std::size_t j = i;
        while (j > 0 && greaterThan(order[j - 1], b)) --j;
        if (j != i) {
            std::move_backward(order.begin() + static_cast<std::ptrdiff_t>(j), order.begin() + static_cast<std::ptrdiff_t>(i),
                               order.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            order[j] = b;
        }
        if (cancel_) break;
        if (i % 100 == 0 && FireProcesso(1, 5, n - 1, static_cast<std::int32_t>(i))) break;
    }
    std::vector<std::int32_t> sorted(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = records[order[i]];
    storeEntries(list, sorted);
    if (window) CloseProgressWindow();
    FireProcesso(2, 5, n - 1, n - 1);
}

// ---- The fast sort ----------------------------------------------------------------------------

void TLbancox::FastSort(foundation::TIArqMem& list) {
    std::vector<SortKey> keys = sortKeys(true);
    if (keys.empty() || list.count <= 0 || !list.data) return;
    // Keys that are no in-memory columns (nor answered by the virtual-field
    // event for a single key) take the general sort.
    bool single = keys.size() == 1;
    for (const SortKey& k : keys)
        if (k.column < 0 && !(single && k.number == 0 && OnLeCampoVirtual)) {
            GeneralSort(list);
            return;
        }
    std::vector<std::int32_t> records = listEntries(list);
    struct Item {
        std::int32_t record;
        std::vector<double> numbers;
        std::vector<std::string> texts;
    };
    std::vector<Item> items(records.size());
    std::int32_t saved = Posicao;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Item& it = items[i];
        it.record = records[i];
        for (const SortKey& k : keys) {
            const std::uint8_t* row = k.column >= 0 ? ponteirodocodigo(k.column, it.record) : nullptr;
            double number = 0;
            std::string text;
            if (k.column < 0) {
                Posicao = it.record;
                AskVirtualField(k.name, text);
            }
            switch (k.type) {
                case kFieldLongint:
                    if (row) number = FieldInt32(row);
                    break;
                case kFieldInteger:
                case kFieldSmallint:
                    if (row && !single) number = FieldInt16(row);
                    break;
                case kFieldDouble:
                    if (row) std::memcpy(&number, row, 8);
                    break;
                case kFieldString:
                    if (row) text = LengthPrefixedText(row, columns_[static_cast<std::size_t>(k.column)]->recordSize);
                    if (single && k.date) number = partialDate(text);
                    text = platform::upperText(text);
                    break;
                default:
                    break;
            }
            it.numbers.push_back(number);
            it.texts.push_back(std::move(text));
        }
    }
    Posicao = saved;
    if (single) {
        int t = keys[0].type;
        if (t != kFieldLongint && t != kFieldDouble && t != kFieldString) return;
    }
    auto less = [&](const Item& a, const Item& b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const SortKey& key = keys[k];
            bool byText = key.type == kFieldString && !(single && key.date);
            bool byNumber = key.type == kFieldLongint || key.type == kFieldDouble ||
                            (!single && (key.type == kFieldInteger || key.type == kFieldSmallint)) ||
                            (single && key.date);
            if (byText) {
                if (a.texts[k] != b.texts[k]) return a.texts[k] < b.texts[k];
            } else if (byNumber) {
                if (lessDouble(a.numbers[k], b.numbers[k])) return true;
                if (lessDouble(b.numbers[k], a.numbers[k])) return false;
            }
        }
        return false;
    };
    std::stable_sort(items.begin(), items.end(), less);
    for (std::size_t i = 0; i < items.size(); ++i) records[i] = items[i].record;
    storeEntries(list, records);
}

std::int32_t TLbancox::FieldInt32(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::int16_t TLbancox::FieldInt16(const std::uint8_t* p) {
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// ---- Distinct rows and aggregates ----------------------------------------------------------

void TLbancox::DistinctRows(foundation::TIArqMem& list, bool numeric, bool keepCase, bool fromEnd, bool allKeys) {
    std::vector<SortKey> keys = sortKeys(allKeys);
    if (keys.empty() || list.count <= 0 || !list.data) return;
    std::int32_t n = list.count;
    if (FireProcesso(0, 6, n - 1, 0)) return;
    std::vector<std::int32_t> records = listEntries(list);
    if (fromEnd) std::reverse(records.begin(), records.end());

    struct Aggregate {
        std::string name;
        enum Kind { Count, Max, Min, Sum, Mean } kind;
        std::string field;
    };
    std::vector<Aggregate> aggregates;
    for (const std::string& name : extraNames_.lines) {
        auto field = [&](std::size_t prefix) { return name.size() > prefix + 1 ? name.substr(prefix, name.size() - prefix - 1) : std::string(); };
        if (name == "CONTA()") aggregates.push_back({name, Aggregate::Count, {}});
        else if (name.rfind("MAXIMO(", 0) == 0) aggregates.push_back({name, Aggregate::Max, field(7)});
        else if (name.rfind("MINIMO(", 0) == 0) aggregates.push_back({name, Aggregate::Min, field(7)});
        else if (name.rfind("SOMA(", 0) == 0) aggregates.push_back({name, Aggregate::Sum, field(5)});
        else if (name.rfind("MEDIA(", 0) == 0) aggregates.push_back({name, Aggregate::Mean, field(6)});
    }

    std::vector<std::int32_t> rows;
    std::int32_t run = 0;
    std::string previousKey;
    double previousNumber = 0;
    auto closeMeans = [&](std::int32_t row) {
        for (const Aggregate& a : aggregates)
            if (a.kind == Aggregate::Mean)
                PoeValorColunaExtra(a.name, row, run >= 1 ? LeValorColunaExtra(a.name, row) / run : 0);
    };
    std::int32_t saved = Posicao;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::int32_t record = records[i];
        std::string key;
        for (const SortKey& k : keys) {
            std::string text;
            lecampostring(k.name, record, text);
            key += keepCase ? text : foundation::FoldUpper(text);
        }
        double number = foundation::ParseTolerantFloat(key);
        bool newRow = i == 0;
        if (i > 0) newRow = numeric ? (fromEnd ? number > previousNumber : number < previousNumber) : key != previousKey;
        if (newRow) {
            if (i > 0) closeMeans(static_cast<std::int32_t>(rows.size()) - 1);
            rows.push_back(record);
            run = 0;
        }
        ++run;
        previousKey = key;
        previousNumber = number;
        auto row = static_cast<std::int32_t>(rows.size()) - 1;
        for (const Aggregate& a : aggregates) {
            if (a.kind == Aggregate::Count) {
                PoeValorColunaExtra(a.name, row, run);
                continue;
            }
            std::string text;
            lecampostring(a.field, record, text);
            double v = foundation::ParseTolerantFloat(text);
            double old = LeValorColunaExtra(a.name, row);
            double value = v;
            if (run > 1) {
                if (a.kind == Aggregate::Max) value = std::max(old, v);
                else if (a.kind == Aggregate::Min) value = std::min(old, v);
                else value = old + v;
            }
            PoeValorColunaExtra(a.name, row, value);
        }
        if (FireProcesso(1, 6, n - 1, static_cast<std::int32_t>(i))) break;
    }
    if (!rows.empty()) closeMeans(static_cast<std::int32_t>(rows.size()) - 1);
    Posicao = saved;
    auto count = static_cast<std::int32_t>(rows.size());
    if (fromEnd) {
        for (const Aggregate& a : aggregates)
            for (std::int32_t r = 0; r < count / 2; ++r) {
                double x = LeValorColunaExtra(a.name, r), y = LeValorColunaExtra(a.name, count - 1 - r);
                PoeValorColunaExtra(a.name, r, y);
                PoeValorColunaExtra(a.name, count - 1 - r, x);
            }
    }
    list.count = count;
    storeEntries(list, rows);
    Achados = count;
    FireProcesso(2, 6, n - 1, n - 1);
}

std::int32_t TLbancox::PreencheContagem(foundation::TIArqMem& counts) {
    if (Achados <= 0 || Ordenacao.Empty() || !queryIndex_->data) return 0;
    std::string key = foundation::FoldUpper(Ordenacao.lines.back());
    std::int32_t n = std::min(Achados, queryIndex_->count);
    std::vector<std::int32_t> runs, lasts;
    std::string previous;
    std::int32_t run = 0;
    std::int32_t saved = Posicao;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t record = foundation::GetTableInt(queryIndex_->data, i, 0, 1);
        std::string text;
        lecampostring(key, record, text);
        text = platform::upperText(text);
        if (i > 0 && text != previous) {
            runs.push_back(run);
            lasts.push_back(foundation::GetTableInt(queryIndex_->data, i - 1, 0, 1));
            run = 0;
        }
        ++run;
        previous = text;
    }
    runs.push_back(run);
    lasts.push_back(foundation::GetTableInt(queryIndex_->data, n - 1, 0, 1));
    Posicao = saved;
    counts.recordSize = 4;
    counts.Allocate(static_cast<std::int32_t>(runs.size()));
    storeEntries(counts, runs);
    queryIndex_->count = static_cast<std::int32_t>(lasts.size());
    storeEntries(*queryIndex_, lasts);
    Achados = queryIndex_->count;
    return Achados;
}

}  // namespace database
