/*
 * Implements the arena-held TextBlock texts. Allocation happens only in SetTextBlock and
 * PrepareTextBlock, which get a fresh block when the capacity is too small and otherwise write
 * into the existing one; CopyTextBlock and CutTextBlockBetween write through SetTextBlock. Reads
 * use 1-based positions clamped as the header describes. CutTextBlockBetween copies the remaining
 * text out and stores it back, shifting it to the front of the same block.
 */
#include "foundation/text_block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/x86/arena.h"

namespace foundation {
namespace {

// The 8 bytes of capacity and length that come before the characters; each allocation is this plus
// the text length.
constexpr std::size_t kBlockHeader = sizeof(TextBlock);

// The marker search of CutTextBlockBetween: at each position from `from` on,
// the text's remaining characters (at most the marker's length) are compared
// with the start of the marker. 1-based position, or -1.
std::int64_t findMarker(std::string_view text, std::string_view marker, std::size_t from) {
    // i runs to text.size() inclusive while n shrinks near the end, so with text "abcX" and marker
    // "XYZ" the test at i = 4 compares only "X" and reports 4.
    for (std::size_t i = from; i <= text.size(); ++i) {
        std::size_t n = std::min(marker.size(), text.size() - (i - 1));
        if (n > 0 && std::memcmp(text.data() + (i - 1), marker.data(), n) == 0) return static_cast<std::int64_t>(i);
    }
    return -1;
}

// Moves n bytes that may overlap. Short texts (most cell and variable
// values) are loaded whole before they are stored, in at most two pieces
// that may overlap each other, instead of a library call.
void moveText(char* to, const char* from, std::size_t n) {
    // Both pieces are loaded before either is stored, so overlapping source and target still come
    // out right. The pieces overlap each other when n is not twice the piece size: n = 12 moves
    // bytes 0..7 and 4..11.
    auto pieces = [&](auto piece) {
        using Piece = decltype(piece);
        Piece head, tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
    };
    // n = 0 matches no branch and moves nothing; above 16 bytes memmove handles the overlap.
    if (n >= 8 && n <= 16) pieces(std::uint64_t{});
    else if (n >= 4 && n < 8) pieces(std::uint32_t{});
    else if (n >= 2 && n < 4) pieces(std::uint16_t{});
    else if (n == 1) *to = *from;
    else if (n > 16) std::memmove(to, from, n);
}

}  // namespace

void SetTextBlock(TextBlock*& block, std::string_view text) {
    // Header plus text must fit a signed 32-bit size, since capacity and length are int32.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - kBlockHeader)
        throw std::length_error("text block: text too long");
    auto length = static_cast<std::int32_t>(text.size());
    if (!block) {
        // With no block, an empty text stays nullptr, which already reads as empty.
        if (length == 0) return;
        block = static_cast<TextBlock*>(platform::arenaAllocate(kBlockHeader + text.size(), false));
        block->capacity = length;
    } else if (block->capacity < length) {
        // A fresh block first: the text may lie in the old one, which must
        // stay intact until the copy is done (and when the arena is full).
        auto* fresh = static_cast<TextBlock*>(platform::arenaAllocate(kBlockHeader + text.size(), false));
        fresh->capacity = length;
        fresh->length = length;
        std::memcpy(fresh->chars(), text.data(), text.size());
        // Freed only after the copy, since `text` may point into this block.
        platform::arenaFree(block);
        block = fresh;
        return;
    }
    // The text fits. moveText tolerates `text` overlapping the block's own characters, as when
    // CutTextBlockBetween shifts the rest of its text to the front.
    block->length = length;
    moveText(block->chars(), text.data(), text.size());
}

char* PrepareTextBlock(TextBlock*& block, std::int32_t length) {
    // A length of 0 or less empties any existing block but keeps its capacity, and returns nullptr
    // even when a block exists.
    if (length <= 0) {
        if (block) block->length = 0;
        return nullptr;
    }
    if (static_cast<std::size_t>(length) > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - kBlockHeader)
        throw std::length_error("text block: text too long");
    if (!block || block->capacity < length) {
        // Unlike SetTextBlock, the old characters are not copied into the fresh block.
        auto* fresh = static_cast<TextBlock*>(platform::arenaAllocate(kBlockHeader + static_cast<std::size_t>(length), false));
        fresh->capacity = length;
        platform::arenaFree(block);
        block = fresh;
    }
    block->length = length;
    return block->chars();
}

std::string GetTextBlock(const TextBlock* block) {
    if (!block) return {};
    return std::string(block->chars(), static_cast<std::size_t>(block->length));
}

std::int32_t GetTextBlockLength(const TextBlock* block) { return block ? block->length : 0; }

char* GetTextBlockChars(TextBlock* block) { return block ? block->chars() : nullptr; }

std::int32_t FindCharInTextBlock(std::int32_t start, char ch, const TextBlock* block) {
    if (!block) return 0;
    // A start past the length skips the loop and gives 0.
    if (start < 1) start = 1;
    for (std::int32_t i = start; i <= block->length; ++i)
        if (block->chars()[i - 1] == ch) return i;
    return 0;
}

std::string GetTextBlockRange(const TextBlock* block, std::int32_t from, std::int32_t to) {
    if (!block) return {};
    if (from < 1) from = 1;
    // With length 5, from 4 and to 9, to is cut to 5 and characters 4..5 come back; with from 0
    // and to -3, both become 1 and one character comes back.
    if (to < from) to = from;
    if (to > block->length) to = block->length;
    // An empty block also ends here: to is cut to 0 and from is 1.
    if (from > block->length) return {};
    return std::string(block->chars() + (from - 1), static_cast<std::size_t>(to - from + 1));
}

std::string CutTextBlockBetween(TextBlock* block, std::string_view s1, std::string_view s2) {
    if (!block) return {};
    // The view points into the block itself and goes stale once SetTextBlock rewrites it, which is
    // why the rest is first copied into a std::string.
    std::string_view text(block->chars(), static_cast<std::size_t>(block->length));
    const auto n = static_cast<std::int64_t>(text.size());
    const auto l1 = static_cast<std::int64_t>(s1.size());
    const auto l2 = static_cast<std::int64_t>(s2.size());
    std::int64_t p1 = -1, p2 = -1;
    if (!s1.empty()) p1 = findMarker(text, s1, 1);
    // The end marker is sought from one past the start marker's first character, so it can match
    // inside the start marker: text "x<<y<" with markers "<<" and "<" gives p1 = 2 and p2 = 3.
    if (!s2.empty()) p2 = findMarker(text, s2, p1 > 0 ? static_cast<std::size_t>(p1 + 1) : 1);

    // Characters first..last (1-based, inclusive) of the text, "" when empty.
    auto range = [&](std::int64_t first, std::int64_t last) {
        if (first < 1) first = 1;
        if (last > n) last = n;
        if (last < first) return std::string();
        return std::string(text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1)));
    };
    std::string result;
    std::int64_t consumed = 0;  // characters 1..consumed go
    if (s1.empty() && p2 > 0) {
        result = range(1, p2 - 1);
        // Consumed exactly through the end marker: text "ab;cd" with end marker ";" gives p2 = 3,
        // result "ab" and the rest "cd".
        consumed = p2 + l2 - 1;
    } else if (p1 > 0 && p2 > 0) {
        // Text "[ab]cd" with markers "[" and "]" gives p1 = 1, p2 = 4, result "ab", consumed = 5
        // and the rest "d".
        result = range(p1 + l1, p2 - 1);
        consumed = p2 + 1;
    } else if (!s1.empty() && p1 < 0 && p2 > 0) {
        result = range(1, p2 - 1);
        consumed = p2 + 1;
    } else if (p1 > 0) {
        result = range(p1 + l1, n);
        consumed = n;
    }
    // consumed can exceed n when the end marker matched only partially at the end or p2 = n, so it
    // is clamped before substr.
    if (consumed > 0) {
        if (consumed > n) consumed = n;
        std::string rest(text.substr(static_cast<std::size_t>(consumed)));
        SetTextBlock(block, rest);  // shorter: stays in the same block
    }
    return result;
}

void CopyTextBlock(const TextBlock* source, TextBlock*& target) {
    if (!source) {
        FreeTextBlock(target);
        return;
    }
    // The block already holds its own text.
    if (source == target) return;
    // The target keeps its block when that is large enough; otherwise SetTextBlock replaces it.
    SetTextBlock(target, std::string_view(source->chars(), static_cast<std::size_t>(source->length)));
}

void FreeTextBlock(TextBlock*& block) {
    if (!block) return;
    platform::arenaFree(block);
    block = nullptr;
}

}  // namespace foundation
