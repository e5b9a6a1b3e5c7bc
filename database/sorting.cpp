// Ordering a list of record numbers by the keys of Ordenacao: the general
// sort (stable insertion over any keys, with progress and cancel), the fast
// sort over in-memory columns, distinct rows with their aggregates, run
// counts, and the caption rules that make a key a date.
#include "database/sorting.h"

#include <algorithm>
#include <array>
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
#include "platform/base/text1252.h"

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

// The number a general-sort key compares its upper-cased text by: the date
// of a date key (0 when the text is no date), StrToIntDef (default 0) for
// whole-number fields, ParseTolerantFloat for floating fields; 0 otherwise.
double generalSortValue(bool date, int type, const std::string& text) {
    if (date) return partialDate(text);
    switch (type) {
        case kFieldLongint:
        case kFieldInteger:
        case kFieldByte:
            return foundation::StrToIntDef(text, 0);
        case kFieldDouble:
        case kFieldSingle:
        case kFieldReal:
            return foundation::ParseTolerantFloat(text);
        default:
            return 0;
    }
}

// NaN sorts before every number, so the order stays strict.
bool lessDouble(double a, double b) {
    if (std::isnan(a)) return !std::isnan(b);
    if (std::isnan(b)) return false;
    return a < b;
}

// The double as an unsigned key of the same order: NaN first (as by
// lessDouble), -0 equal to 0.
std::uint64_t orderedKey(double d) {
    if (std::isnan(d)) return 0;
    if (d == 0) d = 0;
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Entries of a key and a value, stored as pairs of 64-bit words (the key at
// 2i, the value at 2i + 1), ordered by the key's low `bytes` bytes, equal
// keys in their order: a least-significant-byte radix sort, skipping the
// bytes all keys share. Key and value move together, so that every pass
// reads its entries in sequence and writes them to 256 places in sequence.
// `other` holds as many words; the result is in one of the two.
std::uint64_t* lsdSortKeyed(std::uint64_t* entries, std::uint64_t* other, std::size_t n, int bytes) {
    std::array<std::array<std::size_t, 256>, 8> counts;
    for (int b = 0; b < bytes; ++b) counts[static_cast<std::size_t>(b)].fill(0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = entries[2 * i];
        for (int b = 0; b < bytes; ++b) ++counts[static_cast<std::size_t>(b)][(key >> (8 * b)) & 0xFF];
    }
    for (int b = 0; b < bytes; ++b) {
        auto& count = counts[static_cast<std::size_t>(b)];
        if (n == 0 || count[(entries[0] >> (8 * b)) & 0xFF] == n) continue;
        std::size_t at = 0;
        for (std::size_t& c : count) {
            const std::size_t here = c;
            c = at;
            at += here;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t key = entries[2 * i];
            std::uint64_t* to = other + 2 * count[(key >> (8 * b)) & 0xFF]++;
            to[0] = key;
            to[1] = entries[2 * i + 1];
        }
        std::swap(entries, other);
    }
    return entries;
}

// Entries (as above) that fit the processor's own cache with their other
// half are put in order by lsdSortKeyed; larger ones are first split by
// their highest byte that differs, in one pass, into parts that are then
// ordered each on its own. A sort that looked its keys up by position, or
// made every pass over the whole array, ran at the speed of the memory
// instead of the cache once the array outgrew it, and grew much faster than
// the number of entries.
constexpr std::size_t kCachedEntries = std::size_t{1} << 15;

// Orders entries[0, n) by the key's low `bytes` bytes (the higher ones being
// equal), stably; `other` is as large. True when the result is in
// `entries`, false when it is in `other`: a part ordered in the other
// buffer stays there rather than being copied back.
bool sortKeyedBytes(std::uint64_t* entries, std::uint64_t* other, std::size_t n, int bytes) {
    if (n < 2 || bytes == 0) return true;
    if (n <= kCachedEntries) return lsdSortKeyed(entries, other, n, bytes) == entries;
    const int b = bytes - 1;
    std::array<std::size_t, 256> count{};
    for (std::size_t i = 0; i < n; ++i) ++count[(entries[2 * i] >> (8 * b)) & 0xFF];
    if (count[(entries[0] >> (8 * b)) & 0xFF] == n) return sortKeyedBytes(entries, other, n, b);
    std::array<std::size_t, 256> first{};
    std::size_t at = 0;
    for (std::size_t c = 0; c < 256; ++c) {
        first[c] = at;
        at += count[c];
    }
    std::array<std::size_t, 256> next = first;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = entries[2 * i];
        std::uint64_t* to = other + 2 * next[(key >> (8 * b)) & 0xFF]++;
        to[0] = key;
        to[1] = entries[2 * i + 1];
    }
    // The parts are ordered where the split put them; one that ends up in
    // `entries` (just ordered, so still in the cache) joins the others.
    for (std::size_t c = 0; c < 256; ++c) {
        std::uint64_t* part = other + 2 * first[c];
        std::uint64_t* spare = entries + 2 * first[c];
        if (!sortKeyedBytes(part, spare, count[c], b)) std::memcpy(part, spare, 16 * count[c]);
    }
    return false;
}

// Entries ordered by their whole keys; `other` holds as many words. The
// ordered entries, in one of the two.
const std::uint64_t* radixSortKeyed(std::uint64_t* entries, std::uint64_t* other, std::size_t n) {
    return sortKeyedBytes(entries, other, n, 8) ? entries : other;
}

// Positions 0..n-1 ordered by their keys, equal keys in position order.
std::vector<std::int32_t> radixOrder(const std::vector<std::uint64_t>& keys) {
    const std::size_t n = keys.size();
    // Written whole before they are read: not zero-filled.
    const auto entries = std::make_unique_for_overwrite<std::uint64_t[]>(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        entries[2 * i] = keys[i];
        entries[2 * i + 1] = i;
    }
    const std::uint64_t* sorted = radixSortKeyed(entries.get(), entries.get() + 2 * n, n);
    std::vector<std::int32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::int32_t>(sorted[2 * i + 1]);
    return order;
}

// The upper case of every byte, looked up without a call per character.
const std::array<std::uint8_t, 256>& upperTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = platform::upperChar(static_cast<unsigned char>(c));
        return t;
    }();
    return table;
}

// Positions 0..n-1 ordered by their texts (byte order), equal texts in
// position order; the first eight bytes of each text settle most comparisons.
template <typename TextAt>
std::vector<std::int32_t> textOrder(std::size_t n, TextAt textAt) {
    struct Entry {
        std::uint64_t prefix;
        std::int32_t position;
    };
    std::vector<Entry> entries(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t prefix = 0;
        std::string_view t = textAt(i);
        for (std::size_t b = 0; b < 8; ++b)
            prefix = (prefix << 8) | (b < t.size() ? static_cast<unsigned char>(t[b]) : 0u);
        entries[i] = {prefix, static_cast<std::int32_t>(i)};
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        std::string_view x = textAt(static_cast<std::size_t>(a.position));
        std::string_view y = textAt(static_cast<std::size_t>(b.position));
        if (x.size() > 8 || y.size() > 8 || x.size() != y.size()) {
            int c = x.compare(y);
            if (c != 0) return c < 0;
        }
        return a.position < b.position;
    });
    std::vector<std::int32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = entries[i].position;
    return order;
}

// The same order as textOrder; when every text is at most eight bytes
// without a zero byte, its first eight bytes (zero-padded) are a key of the
// same order, which the radix sort puts in order in a few passes.
template <typename TextAt>
std::vector<std::int32_t> shortTextOrder(std::size_t n, TextAt textAt) {
    std::vector<std::uint64_t> prefixes(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string_view t = textAt(i);
        if (t.size() > 8 || t.find('\0') != std::string_view::npos) return textOrder(n, textAt);
        std::uint64_t prefix = 0;
        for (std::size_t b = 0; b < 8; ++b) prefix = (prefix << 8) | (b < t.size() ? static_cast<unsigned char>(t[b]) : 0u);
        prefixes[i] = prefix;
    }
    return radixOrder(prefixes);
}

// How the general sort orders a key: dates and numeric fields by the value
// read from the text, text fields by the text, other types not at all.
enum class GeneralKeyOrder { ByText, ByValue, Never };
GeneralKeyOrder generalKeyOrder(bool date, int type) {
    if (date) return GeneralKeyOrder::ByValue;
    switch (type) {
        case kFieldString:
        case kFieldStrig:
            return GeneralKeyOrder::ByText;
        case kFieldLongint:
        case kFieldInteger:
        case kFieldByte:
        case kFieldDouble:
        case kFieldSingle:
        case kFieldReal:
            return GeneralKeyOrder::ByValue;
        default:
            return GeneralKeyOrder::Never;
    }
}

// Whether the general sort's "greater" is a strict weak order over these
// entries (texts and values at i * K + k): every key orders its entries as a
// whole, so that two entries are equal by it exactly when their texts are
// identical. Texts always do; numbers and dates do when every one read (no
// NaN, no date that did not read) and equal numbers come from identical
// texts; a key of a type that never orders does only when all its texts are
// the same.
struct GeneralKeyKind {
    int type;
    bool date;
};

// `byValue` then tells, per key, whether it orders by its values (else by
// its texts, or not at all when they are all the same).
bool generalSortIsOrderly(const std::vector<GeneralKeyKind>& keys, const std::vector<std::string>& texts,
                          const std::vector<double>& values, std::vector<char>& byValues) {
    const std::size_t K = keys.size();
    byValues.assign(K, 0);
    const std::size_t n = K ? texts.size() / K : 0;
    std::vector<std::size_t> byValue(n);
    for (std::size_t k = 0; k < K; ++k) {
        const GeneralKeyKind& key = keys[k];
        const GeneralKeyOrder order = generalKeyOrder(key.date, key.type);
        if (order == GeneralKeyOrder::ByText) continue;
        if (order == GeneralKeyOrder::Never) {
            for (std::size_t i = 1; i < n; ++i)
                if (texts[i * K + k] != texts[k]) return false;
            continue;
        }
        byValues[k] = 1;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = values[i * K + k];
            if (std::isnan(v) || (key.date && v == 0)) return false;
            byValue[i] = i;
        }
        std::sort(byValue.begin(), byValue.end(),
                  [&](std::size_t a, std::size_t b) { return values[a * K + k] < values[b * K + k]; });
        for (std::size_t i = 1; i < n; ++i) {
            const std::size_t a = byValue[i - 1], b = byValue[i];
            if (values[a * K + k] == values[b * K + k] && texts[a * K + k] != texts[b * K + k]) return false;
        }
    }
    return true;
}

// Packed values, each a key (at most 32 bits) above an entry, ordered by
// the key's low `bytes` bytes (the higher ones being equal), equal keys in
// their order: a stable radix sort that moves key and entry together,
// reading them in sequence. `other` is a buffer of the same size; the
// ordered values are in one of the two.
const std::uint64_t* sortPacked(std::uint64_t* packed, std::uint64_t* other, std::size_t n, int bytes) {
    std::array<std::array<std::size_t, 256>, 4> counts{};
    for (std::size_t i = 0; i < n; ++i)
        for (int b = 0; b < bytes; ++b) ++counts[static_cast<std::size_t>(b)][(packed[i] >> (32 + 8 * b)) & 0xFF];
    for (int b = 0; b < bytes; ++b) {
        auto& count = counts[static_cast<std::size_t>(b)];
        const int shift = 32 + 8 * b;
        if (n == 0 || count[(packed[0] >> shift) & 0xFF] == n) continue;
        std::size_t at = 0;
        for (std::size_t& c : count) {
            const std::size_t here = c;
            c = at;
            at += here;
        }
        for (std::size_t i = 0; i < n; ++i) other[count[(packed[i] >> shift) & 0xFF]++] = packed[i];
        std::swap(packed, other);
    }
    return packed;
}

std::vector<std::int32_t> listEntries(const foundation::TIArqMem& list) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(std::max(0, list.count)));
    if (!v.empty()) std::memcpy(v.data(), list.data, v.size() * 4);
    return v;
}

void storeEntries(foundation::TIArqMem& list, const std::vector<std::int32_t>& v) {
    if (!v.empty()) std::memcpy(list.data, v.data(), v.size() * 4);
}

// The list's entries rearranged: position i takes the entry at order[i].
void storeInOrder(foundation::TIArqMem& list, const std::vector<std::int32_t>& records,
                  const std::vector<std::int32_t>& order) {
    std::vector<std::int32_t> sorted(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = records[static_cast<std::size_t>(order[i])];
    storeEntries(list, sorted);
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
    // Every record's key texts are read once, and so is the value each key
    // compares them by: the insertion compares them many times, and reading a
    // number or a date out of a text on every comparison made a sort of ten
    // thousand records take seconds.
    const std::size_t K = keys.size();
    std::int32_t saved = Posicao;
    std::vector<std::string> texts(records.size() * K);
    std::vector<double> values(records.size() * K);
    for (std::size_t i = 0; i < records.size(); ++i)
        for (std::size_t k = 0; k < K; ++k) {
            std::string& text = texts[i * K + k];
            text = foundation::FoldUpper(sortKeyText(keys[k], records[i]));
            values[i * K + k] = generalSortValue(keys[k].date, keys[k].type, text);
        }
    Posicao = saved;

    // Greater by one key: a date that did not read (0) is never greater nor
    // makes the other greater; texts compare byte-wise; numbers as numbers;
    // keys of other types are never greater.
    auto greaterBy = [&](std::size_t k, std::size_t a, std::size_t b) {
        const SortKey& key = keys[k];
        const double x = values[a * K + k], y = values[b * K + k];
        switch (generalKeyOrder(key.date, key.type)) {
            case GeneralKeyOrder::ByText:
                return texts[a * K + k] > texts[b * K + k];
            case GeneralKeyOrder::ByValue:
                return key.date ? x != 0 && y != 0 && x > y : x > y;
            case GeneralKeyOrder::Never:
                break;
        }
        return false;
    };
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A pair that is not greater by a key is equal by it when the texts are
    // identical (the next key decides), else less (A is not greater).
    auto greaterThan = [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < K; ++k) {
            if (greaterBy(k, a, b)) return true;
            if (k + 1 == K || texts[a * K + k] != texts[b * K + k]) return false;
        }
        return false;
    };

    // When "greater" is a strict weak order over these entries, inserting
    // the elements one by one leaves exactly what a stable merge sort gives:
    // the elements are then merged in O(n log n) once the walk below has
    // said how many of them the insertion would have placed (all of them,
    // or those up to the element after which a cancel stopped it).
    // Otherwise (a key whose equal numbers come from different texts, a
    // date or number that did not read, a key of a type that never orders)
    // some pairs are neither greater nor equal, the order depends on where
    // each element meets the others, and only the insertion itself gives it.
    std::vector<GeneralKeyKind> kinds;
    for (const SortKey& key : keys) kinds.push_back({key.type, key.date});
    std::vector<char> byValues;
    const bool orderly = generalSortIsOrderly(kinds, texts, values, byValues);
    std::size_t placed = order.size();
    std::int32_t start = foundation::GetTickMilliseconds();
    bool window = false;
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (!window && foundation::ElapsedTicks(start) > kSortWindowDelayMs) {
            OpenProgressWindow("Ordenando...");
            window = true;
        }
        if (window && i % 100 == 0) StepProgressWindow(n - 1, static_cast<std::int32_t>(i));
        cancel_ = false;
        if (!orderly) {
            std::size_t b = order[i];
            std::size_t j = i;
            while (j > 0 && greaterThan(order[j - 1], b)) --j;
            if (j != i) {
                std::move_backward(order.begin() + static_cast<std::ptrdiff_t>(j),
                                   order.begin() + static_cast<std::ptrdiff_t>(i),
                                   order.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                order[j] = b;
            }
        }
        if (cancel_ || (i % 100 == 0 && FireProcesso(1, 5, n - 1, static_cast<std::int32_t>(i)))) {
            placed = i + 1;
            break;
        }
    }
    // Ordered, "b greater than a" is a comparison of the values or texts
    // key by key (the texts of a key that orders by neither are all equal).
    if (orderly)
        std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(placed),
                         [&](std::size_t a, std::size_t b) {
                             for (std::size_t k = 0; k < K; ++k) {
                                 if (byValues[k]) {
                                     const double x = values[a * K + k], y = values[b * K + k];
                                     if (x != y) return x < y;
                                 } else if (int c = texts[a * K + k].compare(texts[b * K + k])) {
                                     return c < 0;
                                 }
                             }
                             return false;
                         });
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
    if (single) {
        int t = keys[0].type;
        if (t != kFieldLongint && t != kFieldDouble && t != kFieldString) return;
    }
    const std::size_t n = static_cast<std::size_t>(list.count), K = keys.size();
    if (single && keys[0].type == kFieldString && !keys[0].date && keys[0].column >= 0) {
        // One text column: its upper-cased texts side by side in one buffer.
        const std::size_t size = static_cast<std::size_t>(columns_[static_cast<std::size_t>(keys[0].column)]->recordSize);
        const std::size_t width = size > 0 ? size - 1 : 0;
        const std::array<std::uint8_t, 256>& upperOf = upperTable();
        const foundation::TIArqMem* column = codeColumnSlot(keys[0].column);
        auto entryAt = [&](std::size_t i) {
            std::uint32_t entry;
            std::memcpy(&entry, list.data + 4 * i, 4);
            return entry;
        };
        if (width <= 4) {
            // Texts of at most four bytes: each is, zero-padded, a 32-bit key
            // of the same byte order, unless it holds a zero byte itself,
            // packed above its entry. A first pass counts the keys of each
            // first character, so that the packed values are placed in
            // their parts at once; each part is then ordered on its own
            // through a spare as large as the largest: 8 bytes an entry
            // and one part's, where a copy of every one took 16. The
            // buffer stays with the table while it is open: fresh memory
            // costs a first sort more than the sort itself, and it is
            // written whole before it is read, so it is never zero-filled
            // (see platform/x86/scratch_memory.h).
            auto keyOf = [&](std::uint32_t entry, std::uint32_t& key) {
                const std::uint8_t* row = rowOfColumn(column, static_cast<std::int32_t>(entry));
                const std::size_t length = row && width ? std::min<std::size_t>(row[0], width) : 0;
                key = 0;
                bool zero = false;
                for (std::size_t b = 0; b < 4; ++b) {
                    const std::uint8_t c = b < length ? upperOf[row[1 + b]] : 0;
                    zero = zero || (b < length && c == 0);
                    key = (key << 8) | c;
                }
                return !zero;
            };
            std::array<std::size_t, 256> count{};
            bool fits = true;
            for (std::size_t i = 0; i < n && fits; ++i) {
                std::uint32_t key = 0;
                fits = keyOf(entryAt(i), key);
                ++count[key >> 24];
            }
            if (fits) {
                const std::size_t largest = *std::max_element(count.begin(), count.end());
                auto* packed = static_cast<std::uint64_t*>(sortBuffer_.reserve((n + largest) * sizeof(std::uint64_t)));
                std::uint64_t* spare = packed + n;
                std::array<std::size_t, 256> first{}, next{};
                for (std::size_t c = 0, at = 0; c < 256; ++c) {
                    first[c] = next[c] = at;
                    at += count[c];
                }
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint32_t entry = entryAt(i);
                    std::uint32_t key = 0;
                    keyOf(entry, key);
                    packed[next[key >> 24]++] = (std::uint64_t{key} << 32) | entry;
                }
                for (std::size_t c = 0; c < 256; ++c) {
                    std::uint64_t* part = packed + first[c];
                    const std::uint64_t* sorted = sortPacked(part, spare, count[c], 3);
                    if (sorted != part) std::memcpy(part, sorted, 8 * count[c]);
                }
                for (std::size_t i = 0; i < n; ++i) {
                    const auto entry = static_cast<std::uint32_t>(packed[i]);
                    std::memcpy(list.data + 4 * i, &entry, 4);
                }
                return;
            }
        }
        // Texts of at most eight bytes: each is, zero-padded, a 64-bit key
        // of the same byte order, unless it holds a zero byte itself. Each
        // key goes with its entry (see lsdSortKeyed). A first pass counts
        // the entries of each value of the highest byte that differs; the
        // entries alone (4 bytes each) are then placed in their parts, and
        // each part gets its keys made, ordered and its entries put back
        // in turn, through one buffer as large as the largest part. Fresh
        // memory is what a first sort pays most for (the system hands it
        // out a page at a time, and right after a program wrote a large
        // file each page costs several times its share of the sort): this
        // way a sort of n texts in 26 parts asks for about 5n bytes where
        // a copy of every key with its entry took 16n. The table keeps the
        // buffer while it is open (see platform/x86/scratch_memory.h).
        auto keyOf = [&](std::uint32_t entry, std::uint64_t& key) {
            const std::uint8_t* row = rowOfColumn(column, static_cast<std::int32_t>(entry));
            const std::size_t length = row && width ? std::min<std::size_t>(row[0], width) : 0;
            if (length > 8) return false;
            key = 0;
            for (std::size_t b = 0; b < 8; ++b) {
                const std::uint8_t c = b < length ? upperOf[row[1 + b]] : 0;
                if (b < length && c == 0) return false;
                key = (key << 8) | c;
            }
            return true;
        };
        // A text's first character alone is its key's highest byte (a
        // text too long or holding a zero byte is found when its part's
        // keys are made).
        auto firstByteOf = [&](std::uint32_t entry) -> std::size_t {
            const std::uint8_t* row = rowOfColumn(column, static_cast<std::int32_t>(entry));
            return row && width && row[0] ? upperOf[row[1]] : 0;
        };
        std::array<std::size_t, 256> count{};
        for (std::size_t i = 0; i < n; ++i) ++count[firstByteOf(entryAt(i))];
        int top = 7;
        bool fits = true;
        if (*std::max_element(count.begin(), count.end()) == n) {
            // Every key has the same first byte: a pass over the whole keys
            // finds the highest byte that differs, and another counts it.
            std::uint64_t firstKey = 0, differ = 0;
            for (std::size_t i = 0; i < n && fits; ++i) {
                std::uint64_t key = 0;
                fits = keyOf(entryAt(i), key);
                if (i == 0) firstKey = key;
                differ |= key ^ firstKey;
            }
            // Every key alike: the list is in order already.
            if (fits && differ == 0) return;
            while (fits && (differ >> (8 * top)) == 0) --top;
            count.fill(0);
            for (std::size_t i = 0; i < n && fits; ++i) {
                std::uint64_t key = 0;
                fits = keyOf(entryAt(i), key);
                ++count[(key >> (8 * top)) & 0xFF];
            }
        }
        if (fits) {
            const std::size_t largest = *std::max_element(count.begin(), count.end());
            auto* block = static_cast<unsigned char*>(sortBuffer_.reserve(12 * n + 32 * largest));
            auto* keysByPart = reinterpret_cast<std::uint64_t*>(block);
            auto* entriesByPart = reinterpret_cast<std::uint32_t*>(block + 8 * n);
            auto* part = reinterpret_cast<std::uint64_t*>(block + 12 * n);
            std::uint64_t* spare = part + 2 * largest;
            std::array<std::size_t, 256> first{}, next{};
            for (std::size_t c = 0, at = 0; c < 256; ++c) {
                first[c] = next[c] = at;
                at += count[c];
            }
            for (std::size_t i = 0; i < n && fits; ++i) {
                const std::uint32_t entry = entryAt(i);
                std::uint64_t key = 0;
                fits = keyOf(entry, key);
                const std::size_t at = next[(key >> (8 * top)) & 0xFF]++;
                keysByPart[at] = key;
                entriesByPart[at] = entry;
            }
            // Each part is ordered in place; the list is written only once
            // every key fitted, so that the sort by texts below still finds
            // it as it was.
            for (std::size_t c = 0; c < 256 && fits; ++c) {
                const std::uint64_t* keys = keysByPart + first[c];
                std::uint32_t* entries = entriesByPart + first[c];
                for (std::size_t i = 0; i < count[c]; ++i) {
                    part[2 * i] = keys[i];
                    part[2 * i + 1] = entries[i];
                }
                const std::uint64_t* sorted = sortKeyedBytes(part, spare, count[c], top) ? part : spare;
                for (std::size_t i = 0; i < count[c]; ++i) entries[i] = static_cast<std::uint32_t>(sorted[2 * i + 1]);
            }
            if (fits) {
                std::memcpy(list.data, entriesByPart, 4 * n);
                return;
            }
        }
        const std::vector<std::int32_t> records = listEntries(list);
        std::vector<char> flat(n * width);
        std::vector<std::uint16_t> lengths(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* row = ponteirodocodigo(keys[0].column, records[i]);
            if (!row || width == 0) continue;
            std::size_t length = std::min<std::size_t>(row[0], width);
            lengths[i] = static_cast<std::uint16_t>(length);
            for (std::size_t b = 0; b < length; ++b)
                flat[i * width + b] = static_cast<char>(platform::upperChar(row[1 + b]));
        }
        // Some text is longer than eight bytes or holds a zero byte (the
        // 64-bit keys above did not fit): ordered by the texts themselves.
        std::vector<std::int32_t> order =
            textOrder(n, [&](std::size_t i) { return std::string_view(flat.data() + i * width, lengths[i]); });
        storeInOrder(list, records, order);
        return;
    }
    const std::vector<std::int32_t> records = listEntries(list);
    // The keys of every entry, read once into flat arrays (entry i, key k at
    // i * K + k); the entries are then ordered by position, equal keys by
    // their place in the list, which keeps the sort stable without moving
    // the keys themselves.
    std::vector<char> byText(K), byNumber(K);
    bool anyText = false;
    for (std::size_t k = 0; k < K; ++k) {
        const SortKey& key = keys[k];
        byText[k] = key.type == kFieldString && !(single && key.date);
        byNumber[k] = key.type == kFieldLongint || key.type == kFieldDouble ||
                      (!single && (key.type == kFieldInteger || key.type == kFieldSmallint)) || (single && key.date);
        anyText = anyText || byText[k];
    }
    std::vector<double> numbers(n * K);
    std::vector<std::string> texts(anyText ? n * K : 0);
    std::int32_t saved = Posicao;
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t record = records[i];
        for (std::size_t k = 0; k < K; ++k) {
            const SortKey& key = keys[k];
            const std::uint8_t* row = key.column >= 0 ? ponteirodocodigo(key.column, record) : nullptr;
            double number = 0;
            std::string text;
            if (key.column < 0) {
                Posicao = record;
                AskVirtualField(key.name, text);
            }
            switch (key.type) {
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
                    if (row) text = LengthPrefixedText(row, columns_[static_cast<std::size_t>(key.column)]->recordSize);
                    if (single && key.date) number = partialDate(text);
                    text = platform::upperText(text);
                    break;
                default:
                    break;
            }
            numbers[i * K + k] = number;
            if (anyText) texts[i * K + k] = std::move(text);
        }
    }
    Posicao = saved;
    std::vector<std::int32_t> order;
    if (K == 1 && byNumber[0]) {
        std::vector<std::uint64_t> ordered(n);
        for (std::size_t i = 0; i < n; ++i) ordered[i] = orderedKey(numbers[i]);
        order = radixOrder(ordered);
    } else if (K == 1 && byText[0]) {
        order = shortTextOrder(n, [&](std::size_t i) { return std::string_view(texts[i]); });
    } else {
        order.resize(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::int32_t>(i);
    }
    auto less = [&](std::int32_t a, std::int32_t b) {
        const std::size_t ia = static_cast<std::size_t>(a) * K, ib = static_cast<std::size_t>(b) * K;
        for (std::size_t k = 0; k < K; ++k) {
            if (byText[k]) {
                int c = texts[ia + k].compare(texts[ib + k]);
                if (c != 0) return c < 0;
            } else if (byNumber[k]) {
                if (lessDouble(numbers[ia + k], numbers[ib + k])) return true;
                if (lessDouble(numbers[ib + k], numbers[ia + k])) return false;
            }
        }
        return a < b;
    };
    if (K > 1) std::sort(order.begin(), order.end(), less);
    storeInOrder(list, records, order);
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

    // Each key and aggregated field read through its code column when it has
    // one (the same texts lecampostring gives), else through lecampostring.
    struct Reader {
        std::string name;
        int column = -1;
        int number = 0;
        bool numeric = false;  // its text's number can be had without the text
    };
    auto reader = [&](const std::string& name) {
        Reader r{name, IsRemote() ? -1 : CodeColumnOf(name), 0};
        if (r.column >= 0) r.number = IndicedoCampo(name);
        r.numeric = codeColumnNumberReady(r.column, r.number);
        return r;
    };
    auto read = [&](const Reader& r, std::int32_t record, std::string& text) {
        if (!codeColumnText(r.column, r.number, record, text)) lecampostring(r.name, record, text);
    };
    // ParseTolerantFloat of the text read: most numbers of a column do not
    // need the text made and read back.
    auto readNumber = [&](const Reader& r, std::int32_t record, std::string& text) {
        double v = 0;
        if (r.numeric && codeColumnNumber(r.column, r.number, record, v)) return v;
        read(r, record, text);
        return foundation::ParseTolerantFloat(text);
    };
    struct Aggregate {
        int column;  // among the extra columns
        enum Kind { Count, Max, Min, Sum, Mean } kind;
        Reader field;
        double value = 0;
    };
    std::vector<Aggregate> aggregates;
    for (int c = 0; c < extraNames_.Count(); ++c) {
        const std::string& name = extraNames_[c];
        auto field = [&](std::size_t prefix) {
            return reader(name.size() > prefix + 1 ? name.substr(prefix, name.size() - prefix - 1) : std::string());
        };
        if (name == "CONTA()") aggregates.push_back({c, Aggregate::Count, {}});
        else if (name.rfind("MAXIMO(", 0) == 0) aggregates.push_back({c, Aggregate::Max, field(7)});
        else if (name.rfind("MINIMO(", 0) == 0) aggregates.push_back({c, Aggregate::Min, field(7)});
        else if (name.rfind("SOMA(", 0) == 0) aggregates.push_back({c, Aggregate::Sum, field(5)});
        else if (name.rfind("MEDIA(", 0) == 0) aggregates.push_back({c, Aggregate::Mean, field(6)});
    }
    std::vector<Reader> keyReaders;
    for (const SortKey& k : keys) keyReaders.push_back(reader(k.name));

    std::vector<std::int32_t> rows;
    std::int32_t run = 0;
    std::string key, previousKey, text;
    double previousNumber = 0;
    // A row's aggregates are kept here while its run lasts and stored when
    // it closes (a mean as its sum over the run).
    auto closeRow = [&]() {
        auto row = static_cast<std::int32_t>(rows.size()) - 1;
        for (const Aggregate& a : aggregates) {
            double value = a.kind == Aggregate::Count ? run
                           : a.kind == Aggregate::Mean ? (run >= 1 ? a.value / run : 0)
                                                       : a.value;
            putExtraValue(a.column, row, value);
        }
    };
    // The columns read for every record: in a list sorted by its keys the
    // records come in no order of their own, and waiting for each row to
    // come from memory took most of the walk, so rows a few records ahead
    // are asked for early.
    std::vector<const foundation::TIArqMem*> ahead;
    auto readAhead = [&](const Reader& r) {
        if (r.column >= 0 && !IsRemote() && columns_[static_cast<std::size_t>(r.column)])
            ahead.push_back(columns_[static_cast<std::size_t>(r.column)].get());
    };
    for (const Reader& k : keyReaders) readAhead(k);
    for (const Aggregate& a : aggregates)
        if (a.kind != Aggregate::Count) readAhead(a.field);
    constexpr std::size_t kReadAhead = 16;
    std::int32_t saved = Posicao;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::int32_t record = records[i];
        if (i + kReadAhead < records.size()) {
            const std::int32_t later = records[i + kReadAhead];
            for (const foundation::TIArqMem* column : ahead)
                if (column->data && later >= 0 && later < column->count)
                    __builtin_prefetch(column->data + static_cast<std::size_t>(later) * static_cast<std::size_t>(column->recordSize));
        }
        key.clear();
        for (const Reader& k : keyReaders) {
            read(k, record, text);
            key += keepCase ? text : foundation::FoldUpper(text);
        }
        double number = numeric ? foundation::ParseTolerantFloat(key) : 0;
        bool newRow = i == 0;
        if (i > 0) newRow = numeric ? (fromEnd ? number > previousNumber : number < previousNumber) : key != previousKey;
        if (newRow) {
            if (i > 0) closeRow();
            rows.push_back(record);
            run = 0;
        }
        ++run;
        std::swap(previousKey, key);
        previousNumber = number;
        for (Aggregate& a : aggregates) {
            if (a.kind == Aggregate::Count) continue;
            const double v = readNumber(a.field, record, text);
            if (run == 1) a.value = v;
            else if (a.kind == Aggregate::Max) a.value = std::max(a.value, v);
            else if (a.kind == Aggregate::Min) a.value = std::min(a.value, v);
            else a.value += v;
        }
        if (FireProcesso(1, 6, n - 1, static_cast<std::int32_t>(i))) break;
    }
    if (!rows.empty()) closeRow();
    Posicao = saved;
    auto count = static_cast<std::int32_t>(rows.size());
    if (fromEnd) {
        for (const Aggregate& a : aggregates)
            for (std::int32_t r = 0; r < count / 2; ++r) {
                double x = extraValue(a.column, r), y = extraValue(a.column, count - 1 - r);
                putExtraValue(a.column, r, y);
                putExtraValue(a.column, count - 1 - r, x);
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
