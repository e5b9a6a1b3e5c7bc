#pragma once
// Byte lists (TIMem32 lists with one-byte elements that collect raw bytes) and
// raw byte blocks (an address-and-length pair holding a copy of a text's bytes).
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/memory_list.h"

namespace foundation {

// The growth step byte lists are usually given.
inline constexpr std::int32_t kByteListGrowthStep = 256;
// The tag of lists made by EnsureMemoryList.
inline constexpr const char* kEnsuredListTag = "i_mem";

// Raises the list's count by n and copies n bytes from `bytes` behind the old
// end (the list's element size is 1 as a rule). Nothing for n <= 0, no list, or
// a list that cannot grow.
void AppendBytesToList(TIMem32* list, const void* bytes, std::int32_t n);
// Appends the first n bytes of the text, the whole text when n < 1 (n is cut to
// the text's length).
void AppendTextToList(TIMem32* list, std::string_view text, std::int32_t n);
// When the variable holds no list: a new one tagged "i_mem" with that element
// size. The variable owns the list (delete it when done).
void EnsureMemoryList(TIMem32*& list, std::int32_t elementSize);
// A text of the n bytes at the address; "" when the address is nullptr or n <= 0.
std::string ReadBytesAsText(const void* address, std::int32_t n);
// Frees the old block (`length` bytes at `address`), then stores a copy of the
// text's bytes (no terminating zero) and its length; an empty text leaves no
// block and length 0. The block is an arena block.
void StoreTextAsBytes(char*& address, std::int32_t& length, std::string_view text);

}  // namespace foundation
