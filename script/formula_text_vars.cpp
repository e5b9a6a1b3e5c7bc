#include "script/formula_text_vars.h"

#include <algorithm>
#include <cstring>

#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "script/formula_calls.h"

namespace script {

namespace {

constexpr std::int32_t kWordsPerScan = 300;
constexpr std::int32_t kAssignmentPartsMax = 100;
constexpr std::string_view kTextAssignmentCall = "APLXYZ.STRSTR(";

std::string shortField(const std::uint8_t* field) {
    return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

void writeShortField(std::uint8_t* field, std::string_view text, std::size_t max, std::size_t fieldBytes) {
    std::size_t n = std::min(text.size(), max);
    std::memset(field, 0, fieldBytes);
    field[0] = static_cast<std::uint8_t>(n);
    if (n > 0) std::memcpy(field + 1, text.data(), n);
}

bool storeUsable(const foundation::TIArqMem* store) {
    return store && store->data && store->recordSize == kTextVariableRecordSize;
}

}  // namespace

void InitTextVariableStore(foundation::TIArqMem& store) {
    store.recordSize = kTextVariableRecordSize;
    store.reserve = kTextVariableStoreReserve;
    store.Allocate(0);
}

std::string TextVariableKey(std::string_view name) {
    std::string key = foundation::FoldUpper(name);
    if (key.size() > static_cast<std::size_t>(kTextVariableNameMax)) key.resize(kTextVariableNameMax);
    return key;
}

std::int32_t FindTextVariable(std::string_view name, foundation::TIArqMem* store) {
    if (!storeUsable(store)) return -1;
    std::string key = TextVariableKey(name);
    std::int32_t n = std::min(store->count, store->capacity);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint8_t* record = store->RecordAt(i);
        if (record[0] == key.size() && std::memcmp(record + 1, key.data(), key.size()) == 0) {
            store->currentIndex = i;
            return i;
        }
    }
    return -1;
}

bool TextVariableExists(std::string_view name, foundation::TIArqMem* store) {
    return FindTextVariable(name, store) >= 0;
}

std::uint8_t* TextVariableValueAddress(std::string_view name, foundation::TIArqMem* store) {
    std::int32_t i = FindTextVariable(name, store);
    return i < 0 ? nullptr : store->RecordAt(i) + kTextVariableValueOffset;
}

void SetTextVariable(std::string_view name, std::string_view value, foundation::TIArqMem* store) {
    if (!store || store->recordSize != kTextVariableRecordSize) return;
    std::int32_t i = FindTextVariable(name, store);
    if (i < 0) {
        std::int32_t before = store->count;
        store->EnsureIndex(before);
        if (store->count != before + 1 || !store->data) return;  // no room: nothing stored
        i = before;
        store->currentIndex = i;
        writeShortField(store->RecordAt(i), TextVariableKey(name), kTextVariableNameMax, kTextVariableValueOffset);
    }
    writeShortField(store->RecordAt(i) + kTextVariableValueOffset, value, kTextVariableValueMax,
                    kTextVariableRecordSize - kTextVariableValueOffset);
}

std::string GetTextVariable(std::string_view name, foundation::TIArqMem* store) {
    std::uint8_t* value = TextVariableValueAddress(name, store);
    return value ? shortField(value) : std::string();
}

std::string TextVariableNameAt(foundation::TIArqMem* store, std::int32_t i) {
    if (!storeUsable(store) || i < 0 || i >= std::min(store->count, store->capacity)) return {};
    return shortField(store->RecordAt(i));
}

std::string TextVariableValueAt(foundation::TIArqMem* store, std::int32_t i) {
    if (!storeUsable(store) || i < 0 || i >= std::min(store->count, store->capacity)) return {};
    return shortField(store->RecordAt(i) + kTextVariableValueOffset);
}

std::string SubstituteTextVariables(std::string_view line, foundation::TIArqMem* store, bool keepTargets) {
    std::string result(line);
    if (!storeUsable(store) || store->count <= 0) return result;
    // One walk over the words: a value put in is text and is not looked at
    // again (a value holding a quote, or a variable's own name, would
    // otherwise be substituted over and over). Its double quotes travel as
    // the call texts' quote escape, so the line's own quoting stays intact.
    std::size_t resume = 0;  // the scan goes on from here after a replacement
    std::int32_t examined = 0;
    for (std::int32_t k = 1; examined < kWordsPerScan; ++k) {
        std::string word = foundation::NthWord(k, std::string_view(result).substr(resume));
        if (word.empty()) break;
        ++examined;
        std::size_t start = resume + static_cast<std::size_t>(foundation::LastScanPosition - 1);
        std::size_t after = start + word.size();
        if (!TextVariableExists(word, store)) continue;
        if (keepTargets && after < result.size() && result[after] == '=') continue;
        if (start >= kTextAssignmentCall.size() &&
            std::string_view(result).substr(start - kTextAssignmentCall.size(), kTextAssignmentCall.size()) ==
                kTextAssignmentCall)
            continue;
        std::string value = GetTextVariable(word, store);
        std::string quoted = "\"";
        for (char c : value) {
            if (c == '"') quoted += kQuoteEscape;
            else quoted += c;
        }
        quoted += '"';
        result.replace(start, word.size(), quoted);
        resume = start + quoted.size();
        k = 0;  // word numbers count from the resume point again
    }
    return result;
}

std::string AssignTextLiterals(std::string_view line, foundation::TIArqMem* store) {
    std::string text = " " + std::string(line) + " ";
    for (;;) {
        // The first "=" outside quoted text that a double quote follows.
        std::size_t equals = std::string::npos;
        bool quoted = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && c == '=' && i + 1 < text.size() && text[i + 1] == '"') {
                equals = i;
                break;
            }
        }
        if (equals == std::string::npos) return text;

        std::size_t separator = text.find_last_of(" ;:", equals);
        if (separator == std::string::npos) separator = 0;  // cannot happen: the line starts with a blank
        std::string name = text.substr(separator + 1, equals - separator - 1);

        // Quoted parts joined by "+"; an unclosed quote runs to the end.
        std::string value;
        std::size_t pos = equals + 1;  // at an opening quote
        std::size_t end = pos;         // one past what the assignment takes
        for (std::int32_t part = 0; part < kAssignmentPartsMax; ++part) {
            std::size_t close = text.find('"', pos + 1);
            if (close == std::string::npos) {
                // The blank added at the end is not part of the value.
                if (text.size() - 1 > pos + 1) value.append(text, pos + 1, text.size() - 1 - (pos + 1));
                end = text.size();
                break;
            }
            value.append(text, pos + 1, close - pos - 1);
            end = close + 1;
            std::size_t plus = text.find_first_not_of(' ', end);
            if (plus == std::string::npos || text[plus] != '+') break;
            std::size_t next = text.find_first_not_of(' ', plus + 1);
            if (next == std::string::npos || text[next] != '"') break;
            pos = next;
        }
        text.erase(separator, end - separator);
        // A quoted text with no name before its "=" is dropped without a variable.
        if (!foundation::FoldUpper(name).empty()) SetTextVariable(name, value, store);
    }
}

}  // namespace script
