#include "foundation/shared_memory_text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/byte_list.h"
#include "foundation/memory_list.h"
#include "platform/processes/shared_memory.h"

namespace foundation {
namespace {

// One element of the entry list. Wider than a 32-bit program's entry: host
// view addresses are 64-bit, and the block's real size is kept with it.
struct SharedMemoryEntry {
    std::uint8_t nameLength;
    char name[kSharedMemoryNameMax];
    std::int32_t mapping;  // the shared-memory object's handle
    std::int32_t lock;     // its companion, held while the entry lives
    void* view;
    std::uint64_t size;  // what the view covers
};
static_assert(sizeof(SharedMemoryEntry) == 280);

std::mutex g_lock;
TIMem32* g_entries = nullptr;

std::string_view entryName(const SharedMemoryEntry& e) { return std::string_view(e.name, e.nameLength); }

platform::SharedMemoryMapping mappingOf(const SharedMemoryEntry& e) {
    platform::SharedMemoryMapping m;
    m.handle = e.mapping;
    m.view = e.view;
    m.size = static_cast<std::size_t>(e.size);
    m.lockHandle = e.lock;
    m.systemName = platform::sharedMemorySystemName(entryName(e));
    return m;
}

// Closes the entry's block and clears it, so it matches no name any more.
void forget(SharedMemoryEntry& e) {
    platform::SharedMemoryMapping m = mappingOf(e);
    platform::closeSharedMemory(m);
    std::memset(&e, 0, sizeof e);
    e.mapping = -1;
    e.lock = -1;
}

// The entry for the name, opening (or creating) the block when no entry has
// it; nullptr when the block cannot be had.
SharedMemoryEntry* entryFor(std::string_view name, std::int32_t size) {
    if (!g_entries) {
        // A program that ends without its units' shutdown still gives its
        // blocks up, so the last holder's end removes them.
        static const bool closedAtExit = std::atexit(CloseSharedMemoryTexts) == 0;
        (void)closedAtExit;
    }
    EnsureMemoryList(g_entries, static_cast<std::int32_t>(sizeof(SharedMemoryEntry)));
    for (std::int32_t i = 0; i < g_entries->count; ++i) {
        auto* e = static_cast<SharedMemoryEntry*>(g_entries->ItemAddress(i));
        if (e->view && entryName(*e) == name) return e;
    }
    platform::SharedMemoryMapping m;
    if (size <= 0 || !platform::openSharedMemory(name, static_cast<std::size_t>(size), m)) return nullptr;
    // Reuse a forgotten slot before growing the list.
    SharedMemoryEntry* e = nullptr;
    for (std::int32_t i = 0; i < g_entries->count && !e; ++i) {
        auto* slot = static_cast<SharedMemoryEntry*>(g_entries->ItemAddress(i));
        if (!slot->view) e = slot;
    }
    if (!e) {
        std::int32_t before = g_entries->count;
        g_entries->SetCount(before + 1);
        if (g_entries->count != before + 1) {
            platform::closeSharedMemory(m);
            return nullptr;
        }
        e = static_cast<SharedMemoryEntry*>(g_entries->ItemAddress(before));
    }
    std::memset(e, 0, sizeof *e);
    e->nameLength = static_cast<std::uint8_t>(name.size());
    std::memcpy(e->name, name.data(), name.size());
    e->mapping = m.handle;
    e->lock = m.lockHandle;
    e->view = m.view;
    e->size = m.size;
    return e;
}

// Bytes of the block that a call of `size` may touch, or 0 when the block
// shrank under its view (touching it then would fault): the entry is then forgotten.
std::size_t usableBytes(SharedMemoryEntry& e, std::int32_t size) {
    platform::SharedMemoryMapping handleOnly;
    handleOnly.handle = e.mapping;
    std::size_t now = platform::sharedMemoryCurrentSize(handleOnly);
    if (now < e.size) {
        forget(e);
        return 0;
    }
    return std::min(static_cast<std::size_t>(size), static_cast<std::size_t>(e.size));
}

std::string_view cutName(std::string_view name) { return name.substr(0, std::min(name.size(), kSharedMemoryNameMax)); }

}  // namespace

void WriteSharedMemoryText(std::string_view name, std::string_view text, std::int32_t size) {
    if (size <= 0) return;
    std::lock_guard<std::mutex> g(g_lock);
    SharedMemoryEntry* e = entryFor(cutName(name), size);
    if (!e) return;
    std::size_t room = usableBytes(*e, size);
    if (room == 0) return;
    std::size_t n = std::min(text.size(), room - 1);
    auto* view = static_cast<char*>(e->view);
    std::memcpy(view, text.data(), n);
    view[n] = '\0';
}

std::string ReadSharedMemoryText(std::string_view name, std::int32_t size) {
    if (size <= 0) return {};
    std::lock_guard<std::mutex> g(g_lock);
    SharedMemoryEntry* e = entryFor(cutName(name), size);
    if (!e) return {};
    std::size_t room = usableBytes(*e, size);
    const auto* view = static_cast<const char*>(e->view);
    const void* zero = room ? std::memchr(view, 0, room) : nullptr;
    std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - view) : room;
    return std::string(view, n);
}

void CloseSharedMemoryTexts() {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_entries) return;
    for (std::int32_t i = 0; i < g_entries->count; ++i) {
        auto* e = static_cast<SharedMemoryEntry*>(g_entries->ItemAddress(i));
        if (e->view) forget(*e);
    }
    delete g_entries;
    g_entries = nullptr;
}

std::int32_t SharedMemoryTextCount() {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_entries) return 0;
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < g_entries->count; ++i)
        if (static_cast<SharedMemoryEntry*>(g_entries->ItemAddress(i))->view) ++n;
    return n;
}

bool SplitMapTextName(std::string_view name, std::int32_t& size, std::string& blockName) {
    std::string_view prefix = kMapTextNamePrefix;
    if (name.substr(0, prefix.size()) != prefix) return false;
    name.remove_prefix(prefix.size());
    std::size_t hash = name.find('#');
    if (hash == std::string_view::npos) return false;
    std::string_view sizeText = name.substr(0, hash);
    while (!sizeText.empty() && sizeText.front() == ' ') sizeText.remove_prefix(1);
    while (!sizeText.empty() && sizeText.back() == ' ') sizeText.remove_suffix(1);
    if (!sizeText.empty() && sizeText.front() == '+') sizeText.remove_prefix(1);
    std::int32_t value = 0;
    auto r = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), value);
    if (r.ec != std::errc() || r.ptr != sizeText.data() + sizeText.size()) value = 0;
    size = value;
    blockName = std::string(name.substr(hash + 1));
    return true;
}

}  // namespace foundation
