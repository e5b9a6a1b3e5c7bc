#pragma once
// ScriptParamBlock: the block in which the arguments of a built-in call travel
// (arguments 2 to n; argument 1 goes separately). Consecutive slots of 287
// bytes with no header; slot k (k >= 1) starts at byte (k - 1) * 287:
//   offset 0, 2 bytes: length, unsigned 16-bit little-endian, at most 285
//   offset 2, 285 bytes: the 8-bit characters, the first `length` meaningful
// Compiled script code addresses slots by these offsets, so the layout is
// fixed and the block lives in the guest-memory arena.
//
// The byte layout carries no slot count, so a write to a slot the caller never
// allocated would land in foreign memory. The block object therefore carries
// its capacity beside the bytes, and every access past it is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/x86/arena.h"

namespace foundation {

inline constexpr std::size_t kParamSlotSize = 287;
inline constexpr std::size_t kParamTextMax = 285;

class ScriptParamBlock {
public:
    // A block without slots: every read gives "" and every write is refused.
    ScriptParamBlock() = default;
    // `slots` zero-filled slots of its own in the arena (none for slots <= 0).
    // Throws platform::ArenaExhausted when the arena is full.
    explicit ScriptParamBlock(std::int32_t slots);
    // A view of `slots` slots that someone else owns at a guest address (a
    // compiled script's argument cell, a caller's block). The view has no
    // slots when the range does not lie wholly in the arena.
    static ScriptParamBlock atAddress(platform::GuestAddress address, std::int32_t slots);

    ScriptParamBlock(ScriptParamBlock&& other) noexcept;
    ScriptParamBlock& operator=(ScriptParamBlock&& other) noexcept;
    ScriptParamBlock(const ScriptParamBlock&) = delete;
    ScriptParamBlock& operator=(const ScriptParamBlock&) = delete;
    ~ScriptParamBlock();

    std::int32_t slotCount() const { return slots_; }
    std::size_t byteSize() const { return static_cast<std::size_t>(slots_) * kParamSlotSize; }
    // The first byte of slot 1 (nullptr without slots) and its guest address.
    std::uint8_t* bytes() const { return bytes_; }
    platform::GuestAddress address() const { return platform::guestAddress(bytes_); }
    // Slot n's first byte (its length field); nullptr outside 1..slotCount().
    std::uint8_t* slot(std::int32_t n) const {
        if (n < 1 || n > slots_) return nullptr;
        return bytes_ + static_cast<std::size_t>(n - 1) * kParamSlotSize;
    }

private:
    std::uint8_t* bytes_ = nullptr;
    std::int32_t slots_ = 0;
    bool owned_ = false;
};

// The text of slot n: min(length, 285) characters; "" for a slot outside the
// block.
std::string ParamText(const ScriptParamBlock& block, std::int32_t n);
// The same characters where they lie in the block (valid while the slot is
// not written).
inline std::string_view ParamView(const ScriptParamBlock& block, std::int32_t n) {
    const std::uint8_t* s = block.slot(n);
    if (!s) return {};
    const std::size_t length = static_cast<std::size_t>(s[0] | (s[1] << 8));
    return {reinterpret_cast<const char*>(s + 2), length < kParamTextMax ? length : kParamTextMax};
}
// Writes slot n: length := min(text length, 285), then that many characters.
// False (nothing written) for a slot outside the block.
bool SetParamText(ScriptParamBlock& block, std::int32_t n, std::string_view text);

}  // namespace foundation
