/*
 * Appends raw bytes or text to TIMem32 lists, creates a list on demand, and copies texts into and
 * out of arena byte blocks.
 */
#include "foundation/byte_list.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/x86/arena.h"

namespace foundation {

void AppendBytesToList(TIMem32* list, const void* bytes, std::int32_t n) {
    if (!list || n <= 0 || !bytes || list->elementSize < 1) return;
    std::int32_t old = list->count;
    // The new count must fit in 32 bits; otherwise nothing is appended.
    if (std::int64_t{old} + n > std::numeric_limits<std::int32_t>::max()) return;
    // Bytes taken from the list's own storage must survive its move.
    std::string own;
    auto* src = static_cast<const char*>(bytes);
    // The storage checked spans capacity times element size bytes.
    if (list->data && src >= list->data &&
        src < list->data + static_cast<std::ptrdiff_t>(list->capacity) * list->elementSize) {
        own.assign(src, static_cast<std::size_t>(n));
        src = own.data();
    }
    list->SetCount(old + n);
    if (list->count != old + n || !list->data) return;  // could not grow
    // n bytes are copied whatever the element size, starting at the first new item.
    std::memcpy(list->ItemAddress(old), src, static_cast<std::size_t>(n));
}

void AppendTextToList(TIMem32* list, std::string_view text, std::int32_t n) {
    if (!list) return;
    // An n outside 1..text length means the whole text; a text longer than 32 bits can count
    // appends nothing.
    if (n < 1 || static_cast<std::size_t>(n) > text.size()) {
        if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return;
        n = static_cast<std::int32_t>(text.size());
    }
    AppendBytesToList(list, text.data(), n);
}

void EnsureMemoryList(TIMem32*& list, std::int32_t elementSize) {
    if (list) return;
    // Only an empty variable gets a new list; an existing list keeps its element size.
    list = new TIMem32(kEnsuredListTag);
    list->elementSize = elementSize;
}

std::string ReadBytesAsText(const void* address, std::int32_t n) {
    if (!address || n <= 0) return {};
    return std::string(static_cast<const char*>(address), static_cast<std::size_t>(n));
}

void StoreTextAsBytes(char*& address, std::int32_t& length, std::string_view text) {
    // Throws before anything changes, so the old block stays in place.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("byte block: text too long");
    // The copy comes first: the text may lie in the old block.
    char* fresh = nullptr;
    if (!text.empty()) {
        fresh = static_cast<char*>(platform::arenaAllocate(text.size(), false));
        std::memcpy(fresh, text.data(), text.size());
    }
    // Freed only after the copy. Afterwards, address and length describe the new block, or are
    // null and 0 for an empty text.
    platform::arenaFree(address);
    address = fresh;
    length = static_cast<std::int32_t>(text.size());
}

}  // namespace foundation
