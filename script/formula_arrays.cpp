/*
 * Keeps a formula's named arrays in a table of fixed-size entries. Each entry holds a
 * length-prefixed upper-case name, the 32-bit arena address of its element list, and a kind that
 * is 1 for text and anything else for numbers. DimArrayElement creates an entry on first use.
 * SetArrayElement and GetArrayElement write and read elements, which are stored as doubles or as a
 * length byte followed by characters. FormulaArrayAccess serves a script's name(i), name(i, v) and
 * the ".FREE", ".UBOUND" and ".REDIM" calls, ParseFormulaDim turns "DIM" lines into arrays or text
 * variables, and FreeFormulaArrays releases every list and empties the table.
 */
#include "script/formula_arrays.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "foundation/tolerant_number.h"
#include "platform/x86/arena.h"
#include "platform/base/text1252.h"
#include "script/formula_component.h"
#include "script/formula_text_vars.h"

namespace script {

static_assert(std::is_same_v<decltype(&FormulaArrayAccess), FormulaCallHandler>,
              "the array handler has the shape of every formula call handler");

namespace {

constexpr std::int32_t kDimWordsMax = 100;

std::string arrayKey(std::string_view name) {
    // Upper-casing makes lookups ignore case; cutting the key to the maximum length makes two long
    // names with the same prefix share one entry.
    std::string key = platform::upperText(name);
    if (key.size() > static_cast<std::size_t>(kFormulaArrayNameMax)) key.resize(kFormulaArrayNameMax);
    return key;
}

std::uint8_t* entryAt(foundation::TIMem32& table, std::int32_t i) {
    // nullptr for an index out of range or a table without storage, so callers test one value.
    if (i < 0 || i >= table.count || !table.data) return nullptr;
    return static_cast<std::uint8_t*>(table.ItemAddress(i));
}

foundation::TIMem32* entryElements(const std::uint8_t* entry) {
    std::uint32_t address = 0;
    // The address is copied out byte by byte because the entry offsets need not be aligned.
    std::memcpy(&address, entry + kFormulaArrayElementsOffset, 4);
    return static_cast<foundation::TIMem32*>(platform::hostPointer(address));
}

std::int32_t entryKind(const std::uint8_t* entry) {
    std::int32_t kind = 0;
    std::memcpy(&kind, entry + kFormulaArrayKindOffset, 4);
    return kind;
}

// An element list lives in the arena so that its 32-bit address fits the entry.
foundation::TIMem32* newElementList(bool isText) {
    void* place = platform::arenaAllocate(sizeof(foundation::TIMem32));
    // Built with placement new in arena memory; deleteElementList pairs it with an explicit
    // destructor call and arenaFree.
    auto* list = new (place) foundation::TIMem32(kFormulaArrayElementsTag);
    list->elementSize = isText ? kTextElementSize : kNumericElementSize;
    list->growthStep = isText ? kTextElementGrowth : kNumericElementGrowth;
    list->zeroFill = true;
    return list;
}

void deleteElementList(foundation::TIMem32* list) {
    if (!list) return;
    list->~TIMem32();
    platform::arenaFree(list);
}

// Sets the element count; elements it adds are zero (0 or an empty text),
// also where the storage still held elements from before a shrink. The count
// is taken wide: one past the largest index a script can type is more than a
// list can count, and is refused like any growth the memory cannot give.
void resizeElements(foundation::TIMem32& list, std::int64_t n) {
    n = std::max<std::int64_t>(n, 0);
    // Negative counts become 0, and a count over INT32_MAX leaves the list as it was.
    if (n > INT32_MAX) return;
    std::int32_t before = list.count;
    list.SetCount(static_cast<std::int32_t>(n));
    // Only the gained range is zeroed, e.g. a list shrunk from 5 to 2 and grown to 4 gets elements
    // 2 and 3 cleared.
    if (list.count > before && list.data)
        std::memset(list.ItemAddress(before), 0,
                    static_cast<std::size_t>(list.count - before) * static_cast<std::size_t>(list.elementSize));
}

void storeElement(foundation::TIMem32& list, std::int32_t element, std::string_view value, bool isText) {
    if (element < 0) return;
    // Writing past the end grows the list to element + 1, e.g. element 9 in a 3-element list gives
    // 10 elements with 3 to 8 zero.
    if (element >= list.count) resizeElements(list, std::int64_t{element} + 1);
    if (element >= list.count || !list.data) return;  // no room
    auto* target = static_cast<std::uint8_t*>(list.ItemAddress(element));
    if (isText) {
        // Text longer than kTextElementMax is cut; byte 0 holds the length and the rest of the
        // slot stays zero.
        std::size_t n = std::min(value.size(), static_cast<std::size_t>(kTextElementMax));
        std::memset(target, 0, kTextElementSize);
        target[0] = static_cast<std::uint8_t>(n);
        if (n > 0) std::memcpy(target + 1, value.data(), n);
    } else {
        double number = foundation::ParseTolerantFloat(value);
        std::memcpy(target, &number, sizeof number);
    }
}

// The run time's text-to-integer conversion with a default: leading blanks, a
// sign and decimal digits filling the rest of the text; 0 otherwise.
std::int32_t integerOrZero(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    text.remove_prefix(i);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digit test also rejects a second sign, which from_chars would accept. For example " -42"
    // gives -42, while "12a", "+" and "--5" give 0, as does a value beyond int32.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() ||
        !(text[0] >= '0' && text[0] <= '9'))
        return 0;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<std::int32_t>(value);
}

}  // namespace

void InitFormulaArrayTable(foundation::TIMem32& table) {
    table.elementSize = kFormulaArrayEntrySize;
    table.growthStep = kFormulaArrayTableGrowth;
}

FormulaArrayInfo FormulaArrayAt(TFormula& formula, std::int32_t i) {
    FormulaArrayInfo info;
    const std::uint8_t* entry = entryAt(formula.arrayTable, i);
    if (!entry) return info;
    // The name is read back from its length byte and the characters that follow it.
    info.name.assign(reinterpret_cast<const char*>(entry + 1), entry[0]);
    info.elements = entryElements(entry);
    info.isText = entryKind(entry) == 1;
    return info;
}

foundation::TIMem32* FormulaArrayElements(TFormula& formula, std::int32_t i) {
    const std::uint8_t* entry = entryAt(formula.arrayTable, i);
    return entry ? entryElements(entry) : nullptr;
}

std::int32_t FindFormulaArray(std::string_view name, std::int32_t& isText, TFormula& formula) {
    foundation::TIMem32& table = formula.arrayTable;
    if (table.count <= 0 || !table.data) return -1;
    std::string key = arrayKey(name);
    for (std::int32_t i = 0; i < table.count; ++i) {
        const std::uint8_t* entry = entryAt(table, i);
        // The first entry whose key matches wins, and it becomes the table's current index.
        if (entry[0] == key.size() && std::memcmp(entry + 1, key.data(), key.size()) == 0) {
            table.currentIndex = i;
            // The raw kind is handed back; only 1 means text.
            isText = entryKind(entry);
            return i;
        }
    }
    return -1;
}

void DimArrayElement(std::string_view name, std::string_view value, std::int32_t index, TFormula& formula,
                     bool isText) {
    // A negative index is refused before any array is created.
    if (index < 0) return;
    std::int32_t kind = 0;
    std::int32_t array = FindFormulaArray(name, kind, formula);
    if (array >= 0) {
        // An existing array of the other kind drops the value rather than changing its kind.
        if ((kind == 1) != isText) return;
    } else {
        foundation::TIMem32& table = formula.arrayTable;
        std::int32_t before = table.count;
        table.SetCount(before + 1);
        if (table.count != before + 1 || !table.data) return;  // no room
        array = before;
        table.currentIndex = array;
        auto* entry = static_cast<std::uint8_t*>(table.ItemAddress(array));
        // Zeroing the entry first leaves unused name bytes and fields at 0.
        std::memset(entry, 0, kFormulaArrayEntrySize);
        std::string key = arrayKey(name);
        entry[0] = static_cast<std::uint8_t>(key.size());
        std::memcpy(entry + 1, key.data(), key.size());
        std::uint32_t address = platform::guestAddress(newElementList(isText));
        std::int32_t entryKindValue = isText ? 1 : 0;
        std::memcpy(entry + kFormulaArrayElementsOffset, &address, 4);
        std::memcpy(entry + kFormulaArrayKindOffset, &entryKindValue, 4);
    }
    SetArrayElement(array, value, index, formula, isText);
}

void SetArrayElement(std::int32_t array, std::string_view value, std::int32_t element, TFormula& formula,
                     bool isText) {
    if (element < 0) return;
    foundation::TIMem32* list = FormulaArrayElements(formula, array);
    if (list) storeElement(*list, element, value, isText);
}

void GetArrayElement(std::int32_t array, std::int32_t element, bool isText, std::string& text, TFormula& formula) {
    foundation::TIMem32* list = FormulaArrayElements(formula, array);
    if (!list || element < 0 || element >= list->count || !list->data) return;
    const auto* source = static_cast<const std::uint8_t*>(list->ItemAddress(element));
    if (isText) {
        text.assign(reinterpret_cast<const char*>(source + 1), std::min<std::size_t>(source[0], kTextElementMax));
    } else {
        double number = 0;
        std::memcpy(&number, source, sizeof number);
        text = foundation::FormatFloatDot(number);  // read back by the engine: always "."
    }
}

bool FormulaArrayAccess(TFormula& formula, const std::string& name, std::int32_t& hasResult, bool& known,
                        bool queryOnly, foundation::ScriptParamBlock* p, double& numericResult,
                        std::string& textResult, std::int32_t argumentCount, std::int32_t& resultIsText) {
    // The name splits at its first dot, e.g. "a.ubound" gives base "a" and suffix ".UBOUND"; the
    // base's case is folded later by arrayKey.
    std::string base = name;
    std::string suffix;
    if (std::size_t dot = name.find('.'); dot != std::string::npos) {
        base = name.substr(0, dot);
        suffix = platform::upperText(name.substr(dot));
    }
    std::int32_t array = FindFormulaArray(base, resultIsText, formula);
    if (array < 0) return false;
    // A query only reports that the name is an array; no result field is touched.
    if (queryOnly) {
        known = true;
        return true;
    }
    foundation::TIMem32* list = FormulaArrayElements(formula, array);
    bool isText = resultIsText == 1;

    if (suffix.empty()) {
        if (argumentCount == 1) {
            // The index arrives as the argument text in textResult; a text that is not an integer
            // reads element 0.
            std::int32_t element = integerOrZero(textResult);
            std::string element_text;
            GetArrayElement(array, element, isText, element_text, formula);
            hasResult = 1;
            if (isText)
                textResult = element_text;
            else
                numericResult = foundation::ParseTolerantFloat(element_text);
            return true;
        }
        if (argumentCount == 2) {
            std::int32_t element = integerOrZero(textResult);
            // The value is parameter 2; without a parameter block an empty text is stored, which a
            // numeric array parses tolerantly.
            std::string value = p ? foundation::ParamText(*p, 2) : std::string();
            SetArrayElement(array, value, element, formula, isText);
            hasResult = 0;
            return true;
        }
        // Any other argument count is not handled here.
        return false;
    }
    if (suffix == ".FREE") {
        // The elements go but the entry stays, so the name is still found as an array.
        if (list) list->Clear();
        hasResult = 0;
        return true;
    }
    if (suffix == ".UBOUND") {
        // One less than the element count, so an empty list answers -1 and a missing list answers
        // -1 too.
        numericResult = list ? list->count - 1 : -1;
        hasResult = 1;
        resultIsText = 0;
        return true;
    }
    if (suffix == ".REDIM") {
        // REDIM n gives elements 0 to n and keeps those below, e.g. REDIM 4 gives five elements
        // and ".UBOUND" answers 4; REDIM -1 empties the list.
        if (list) resizeElements(*list, std::int64_t{integerOrZero(textResult)} + 1);
        hasResult = 0;
        resultIsText = 0;
        return true;
    }
    return false;
}

void ParseFormulaDim(std::string_view line, TFormula& formula, std::string& remaining) {
    // Only a line whose first word is "DIM", in any case, is consumed; any other line comes back
    // whole in remaining.
    if (foundation::FoldUpper(foundation::NthWord(1, line)) != "DIM") {
        remaining.assign(line);
        return;
    }
    remaining.clear();
    for (std::int32_t k = 2; k <= kDimWordsMax; ++k) {
        std::string word = foundation::NthWord(k, line);
        if (word.empty()) break;
        // LastScanPosition is taken as the 1-based start of the word NthWord just found, so after
        // indexes just past that word.
        std::size_t after = static_cast<std::size_t>(foundation::LastScanPosition - 1) + word.size();
        std::string folded = foundation::FoldUpper(word);
        // Type words are skipped so they are not declared as names.
        if (folded == "AS" || folded == "STRING" || folded == "DOUBLE") continue;
        std::string_view rest = line.substr(std::min(after, line.size()));
        // A name followed directly by "()" becomes an array holding element 0: a numeric 0 when
        // the text goes on "()AS DOUBLE", an empty text otherwise. Any other name becomes an empty
        // text variable.
        if (rest.starts_with("()")) {
            if (rest.starts_with("()AS DOUBLE"))
                DimArrayElement(word, "0", 0, formula, false);
            else
                DimArrayElement(word, "", 0, formula, true);
        } else {
            SetTextVariable(word, "", formula.stringStore.get());
        }
    }
}

void FreeFormulaArrays(TFormula& formula, bool freeTable) {
    foundation::TIMem32& table = formula.arrayTable;
    try {
        for (std::int32_t i = 0; i < table.count; ++i) {
            std::uint8_t* entry = entryAt(table, i);
            if (!entry) continue;
            foundation::TIMem32* list = entryElements(entry);
            // The entry's address is cleared before the list is deleted, so the entry never points
            // at freed memory.
            std::memset(entry + kFormulaArrayElementsOffset, 0, 4);
            deleteElementList(list);
        }
    } catch (...) {
        // Freeing goes on regardless: the table is released below.
    }
    (void)freeTable;  // emptied or freed, the table's storage is released either way
    table.Clear();
}

}  // namespace script
