/*
 * Holds the named numbers and texts declared in value_store.h in one function-local vector of
 * ValueStoreEntry, searched linearly by the cut-down name. A text is copied into a guest-arena
 * buffer whose guest address sits in the entry's double `value`; `length` of -1 marks a number.
 * Reads go through findReadable and its page scope, text stores through textEntry, and number
 * stores run their own page-exact search. Names with the shared-memory prefix never reach the
 * table in SetStoredText and GetStoredText.
 */
#include "script/value_store.h"

#include <cstring>
#include <vector>

#include "foundation/shared_memory_text.h"

namespace script {
namespace {

std::vector<ValueStoreEntry>& table() {
    static std::vector<ValueStoreEntry> t;
    return t;
}

// Names sharing their first kMaxStoredName characters map to the same entry.
std::string keyOf(std::string_view name) {
    return std::string(name.substr(0, std::min(name.size(), kMaxStoredName)));
}

// Within the page scope of reads.
bool readable(const ValueStoreEntry& e) {
    std::int32_t page = CurrentValuePage();
    // Page -1 entries are visible from every page: at page 3, entries of pages 3 and -1 are read,
    // page 2 entries are not.
    return page == -1 || e.page == page || e.page == -1;
}

ValueStoreEntry* findReadable(const std::string& key) {
    for (auto& e : table())
        if (e.inUse && e.name == key && readable(e)) return &e;
    return nullptr;
}

// No page scope here, so testing and clearing reach entries of any page.
ValueStoreEntry* findInUse(const std::string& key) {
    for (auto& e : table())
        if (e.inUse && e.name == key) return &e;
    return nullptr;
}

char* bufferOf(const ValueStoreEntry& e) {
    // A number (length -1) or an empty text (value 0) yields no buffer.
    if (e.length <= 0 || e.value == 0) return nullptr;
    return static_cast<char*>(platform::hostPointer(static_cast<platform::GuestAddress>(e.value)));
}

void releaseText(ValueStoreEntry& e) {
    // Length is tested first because a number entry's value is not an address; callers set length
    // afterwards.
    if (e.length > 0) platform::arenaFree(bufferOf(e));
    e.value = 0;
}

// The entry a text is stored into: by name (any page, used or not), else a
// free one (any page), else a new one of the current page.
ValueStoreEntry& textEntry(const std::string& key) {
    auto& t = table();
    // This pass ignores inUse and page, so a text stored under a number's name replaces that
    // number even on another page.
    for (auto& e : t)
        if (e.name == key) return e;
    for (auto& e : t) {
        if (!e.inUse) {
            e.name = key;
            return e;
        }
    }
    ValueStoreEntry e;
    e.value = 0;
    e.length = 0;
    e.name = key;
    e.page = CurrentValuePage();
    t.push_back(std::move(e));
    return t.back();
}

void putText(ValueStoreEntry& e, std::string_view text) {
    // The cut-down text is what length records.
    if (text.size() > static_cast<std::size_t>(kMaxStoredText)) text = text.substr(0, kMaxStoredText);
    // The new buffer first: an exhausted arena leaves the old text in place.
    void* buffer = text.empty() ? nullptr : platform::arenaAllocate(text.size(), false);
    if (buffer) std::memcpy(buffer, text.data(), text.size());
    releaseText(e);
    e.value = buffer ? platform::guestAddress(buffer) : 0;
    e.length = static_cast<std::int32_t>(text.size());
    e.inUse = 1;
}

}  // namespace

std::int32_t& CurrentValuePage() {
    static std::int32_t page = -1;
    return page;
}

std::int32_t& LineReadingPosition() {
    static std::int32_t position = 1;
    return position;
}

std::int32_t& LastParsePosition() {
    static std::int32_t position = 1;
    return position;
}

void ResetValueStore() {
    FreeStoredValues();
    CurrentValuePage() = -1;
    LineReadingPosition() = 1;
    LastParsePosition() = 1;
}

void SetStoredText(std::string_view text, std::string_view name) {
    // A prefixed name that does not split, or gives size 0, is dropped without touching the table.
    if (name.substr(0, 4) == foundation::kMapTextNamePrefix) {
        std::int32_t size = 0;
        std::string block;
        if (foundation::SplitMapTextName(name, size, block) && size > 0)
            foundation::WriteSharedMemoryText(block, text, size);
        return;
    }
    putText(textEntry(keyOf(name)), text);
}

std::string GetStoredText(std::string_view name) {
    if (name.substr(0, 4) == foundation::kMapTextNamePrefix) {
        std::int32_t size = 0;
        std::string block;
        if (!foundation::SplitMapTextName(name, size, block) || size <= 0) return {};
        return foundation::ReadSharedMemoryText(block, size);
    }
    const ValueStoreEntry* e = findReadable(keyOf(name));
    // A number entry (length -1) reads as an empty text.
    if (!e || e->length <= 0) return {};
    const char* b = bufferOf(*e);
    return b ? std::string(b, static_cast<std::size_t>(e->length)) : std::string();
}

platform::GuestAddress GetStoredTextAddress(std::string_view name) {
    const ValueStoreEntry* e = findReadable(keyOf(name));
    return e && e->length > 0 ? static_cast<platform::GuestAddress>(e->value) : 0;
}

std::int32_t GetStoredTextLength(std::string_view name) {
    const ValueStoreEntry* e = findReadable(keyOf(name));
    return e ? e->length : 0;
}

void ResizeStoredText(std::string_view name, std::int32_t length) {
    if (length < 0) length = 0;
    if (length > kMaxStoredText) length = kMaxStoredText;
    // Read-modify-write into a new buffer: "abc" resized to 5 becomes "abc" plus two zero bytes;
    // resized to 1 it becomes "a".
    std::string text = GetStoredText(name);
    text.resize(static_cast<std::size_t>(length), '\0');
    SetStoredText(text, name);
}

void StoreNumber(std::string_view name, double value) {
    std::string key = keyOf(name);
    std::int32_t page = CurrentValuePage();
    auto& t = table();
    ValueStoreEntry* target = nullptr;
    // Exact page match: at page 2 an entry of page -1 with this name is not reused, so a second
    // entry of that name is appended.
    for (auto& e : t)
        if (e.page == page && e.name == key) {
            target = &e;
            break;
        }
    if (!target)
        for (auto& e : t)
            if (e.page == page && !e.inUse) {
                target = &e;
                break;
            }
    if (!target) {
        t.emplace_back();
        target = &t.back();
    }
    // A reused entry may hold a text, whose buffer must be freed before value is overwritten by
    // the number.
    releaseText(*target);
    target->name = key;
    target->value = value;
    target->length = -1;
    target->inUse = 1;
    target->page = page;
}

double RestoreNumber(std::string_view name) {
    const ValueStoreEntry* e = findReadable(keyOf(name));
    return e ? e->value : 0.0;
}

bool StoredValueExists(std::string_view name) { return findInUse(keyOf(name)) != nullptr; }

void ClearStoredValue(std::string_view name) {
    ValueStoreEntry* e = findInUse(keyOf(name));
    if (!e) return;
    releaseText(*e);
    // The entry stays in the table, nameless and free, for later stores to reuse.
    e->inUse = 0;
    e->name.clear();
    e->length = -1;
}

void FreeStoredValues() {
    for (auto& e : table()) releaseText(e);
    table().clear();
    table().shrink_to_fit();
}

std::string ResolveTextReference(std::string_view value) {
    static constexpr std::string_view kRef = "STRING.TEXT(";
    if (value.find(kRef) == std::string_view::npos) return std::string(value);
    // The reference is taken to start the value: "STRING.TEXT(abc)" leaves "abc)", the last
    // character is dropped, and "abc" is looked up. A nested "STRING.TEXT(STRING.TEXT(x))" returns
    // "STRING.TEXT(x))" unresolved.
    std::string_view rest = value.size() > kRef.size() ? value.substr(kRef.size()) : std::string_view();
    if (rest.substr(0, kRef.size()) == kRef) return std::string(rest);
    if (!rest.empty()) rest.remove_suffix(1);
    return GetStoredText(rest);
}

void SplitToStoredTexts(std::string_view text, std::string_view separator, std::string_view base) {
    if (separator.empty()) return;
    const std::size_t L = text.size();
    // Tracing "a,b,c" with ",": pieces "a" and "b" are stored at separators, the loop stops at p =
    // 5, and the tail "c" becomes [2]; LENGTH holds "2". An empty text stores only LENGTH "0".
    std::size_t k = 0, s = 1, p = 1;
    auto piece = [&](std::size_t from, std::size_t to) {  // 1-based, inclusive
        // Adjacent separators give to < from and store an empty piece.
        std::string_view part = to >= from ? text.substr(from - 1, to - from + 1) : std::string_view();
        SetStoredText(part, std::string(base) + "[" + std::to_string(k) + "]");
    };
    // A separator that begins at the very last character is not looked for.
    while (p < L) {
        if (text[p - 1] == separator[0] && text.substr(p - 1, separator.size()) == separator) {
            piece(s, p - 1);
            ++k;
            p += separator.size();
            s = p;
        } else {
            ++p;
        }
    }
    if (L >= s) piece(s, L);
    SetStoredText(std::to_string(k), std::string(base) + ".LENGTH");
}

bool InStoredText(platform::GuestAddress address, std::uint32_t length) {
    for (const auto& e : table()) {
        if (!e.inUse || e.length <= 0 || e.value == 0) continue;
        auto first = static_cast<std::uint64_t>(e.value);
        // 64-bit sums keep address + length from wrapping.
        if (address >= first && std::uint64_t{address} + length <= first + static_cast<std::uint64_t>(e.length))
            return true;
    }
    return false;
}

// The pointer is valid only until a store appends an entry or the table is freed.
const ValueStoreEntry* StoredEntries(std::size_t& count) {
    count = table().size();
    return table().data();
}

}  // namespace script
