#pragma once
// TextBlock: a text kept outside the managed string type, in one arena block
// of capacity + 8 bytes: a 32-bit capacity, a 32-bit length and the characters
// (8-bit, no terminating zero). A variable of this kind holds the block's
// address or nullptr, which reads as the empty text. The capacity never
// shrinks; an empty text may keep a block of any capacity. Cell texts,
// text-file buffers and driver strings are kept this way, and scripts see the
// blocks at their 32-bit addresses.
#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

struct TextBlock {
    std::int32_t capacity;
    std::int32_t length;
    char* chars() { return reinterpret_cast<char*>(this + 1); }
    const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(sizeof(TextBlock) == 8);

// Stores the text. No block and an empty text leave the variable without a
// block; no block: one of capacity = length is allocated; a block too small is
// enlarged to capacity = length. Throws std::length_error for texts of 2 GB or
// more and platform::ArenaExhausted when the arena is full (the variable then
// keeps its old block and text).
void SetTextBlock(TextBlock*& block, std::string_view text);
// Makes the text `length` characters long for the caller to fill (a reader
// copying a file in): the block is enlarged as SetTextBlock would, without
// keeping its old characters; those within the new length are undefined.
// Returns the first character; nullptr (no block) for a length of 0 or less.
// Throws as SetTextBlock does.
char* PrepareTextBlock(TextBlock*& block, std::int32_t length);
// The text ("" for no block).
std::string GetTextBlock(const TextBlock* block);
std::int32_t GetTextBlockLength(const TextBlock* block);
// The first character (nullptr for no block).
char* GetTextBlockChars(TextBlock* block);
// 1-based position of the first `ch` at or after `start` (below 1 counts as 1);
// 0 when none or no block.
std::int32_t FindCharInTextBlock(std::int32_t start, char ch, const TextBlock* block);
// Characters from..to inclusive (1-based): from raised to 1, to raised to from
// and cut to the length; "" for no block or when from lies past the end.
std::string GetTextBlockRange(const TextBlock* block, std::int32_t from, std::int32_t to);
// Returns the text between the two markers and removes the consumed part from
// the front of the block's text:
//  - no start marker, end marker at p2: characters before p2; consumed through
//    the end marker's last character;
//  - start marker at p1 and end marker at p2 (sought from p1 + 1): characters
//    between them; consumed through p2 + 1;
//  - start marker not found, end marker at p2: characters before p2; consumed
//    through p2 + 1;
//  - start marker at p1, no end marker: everything behind the start marker;
//    everything consumed;
//  - otherwise "" and nothing consumed.
// A marker also matches where only its beginning fits before the end of the text.
std::string CutTextBlockBetween(TextBlock* block, std::string_view startMarker, std::string_view endMarker);
// target := a block holding the source's text; no source frees the target.
void CopyTextBlock(const TextBlock* source, TextBlock*& target);
// Frees the block and clears the variable; nothing for no block.
void FreeTextBlock(TextBlock*& block);

}  // namespace foundation
