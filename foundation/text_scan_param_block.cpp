/*
 * Creates, views and moves the argument blocks of built-in calls, and reads and writes their
 * length-prefixed slot texts. An owning block takes its bytes from the arena and returns them when
 * it is destroyed or replaced by a move. A view from atAddress points at bytes held elsewhere and
 * frees nothing. Moves hand over the bytes, count and ownership and leave the source empty, so
 * only one object frees each allocation.
 */
#include "foundation/text_scan_param_block.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace foundation {

namespace {

// Largest slot count whose bytes still fit in the arena.
constexpr std::int32_t kMaxSlots = static_cast<std::int32_t>(platform::kArenaSize / kParamSlotSize);

}  // namespace

ScriptParamBlock::ScriptParamBlock(std::int32_t slots) {
    if (slots <= 0) return;
    // The count is checked before multiplying, so the requested size never exceeds the arena.
    if (slots > kMaxSlots) throw platform::ArenaExhausted();
    bytes_ = static_cast<std::uint8_t*>(platform::arenaAllocate(static_cast<std::size_t>(slots) * kParamSlotSize));
    slots_ = slots;
    owned_ = true;
}

ScriptParamBlock ScriptParamBlock::atAddress(platform::GuestAddress address, std::int32_t slots) {
    ScriptParamBlock view;
    if (slots <= 0 || slots > kMaxSlots || address == 0) return view;
    auto* first = static_cast<std::uint8_t*>(platform::hostPointer(address));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(first);
    const std::uintptr_t end = start + static_cast<std::uintptr_t>(slots) * kParamSlotSize;
    // Both ends must lie in the arena: two slots span 574 bytes from the start.
    if (!platform::inArena(first) || end > platform::kArenaBase + platform::kArenaSize) return view;
    // owned_ stays false, so the destructor leaves these bytes alone.
    view.bytes_ = first;
    view.slots_ = slots;
    return view;
}

ScriptParamBlock::ScriptParamBlock(ScriptParamBlock&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      slots_(std::exchange(other.slots_, 0)),
      owned_(std::exchange(other.owned_, false)) {}

ScriptParamBlock& ScriptParamBlock::operator=(ScriptParamBlock&& other) noexcept {
    if (this != &other) {
        // The old bytes are freed before the other block's are taken.
        if (owned_) platform::arenaFree(bytes_);
        bytes_ = std::exchange(other.bytes_, nullptr);
        slots_ = std::exchange(other.slots_, 0);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

ScriptParamBlock::~ScriptParamBlock() {
    if (owned_) platform::arenaFree(bytes_);
}

std::string ParamText(const ScriptParamBlock& block, std::int32_t n) { return std::string(ParamView(block, n)); }

bool SetParamText(ScriptParamBlock& block, std::int32_t n, std::string_view text) {
    std::uint8_t* s = block.slot(n);
    if (!s) return false;
    const std::size_t length = std::min(text.size(), kParamTextMax);
    // A 300-character text stores 285, which is 0x011D: byte 0 is 0x1D and byte 1 is 0x01. Bytes
    // after the new length keep their old content.
    s[0] = static_cast<std::uint8_t>(length & 0xFF);
    s[1] = static_cast<std::uint8_t>(length >> 8);
    std::memcpy(s + 2, text.data(), length);
    return true;
}

}  // namespace foundation
