#pragma once
// Shared-memory texts: named blocks of memory that several processes open,
// read and write as zero-terminated 8-bit texts (the "MAPFILE" built-ins, the
// tag table "TAGMAPFILE" and the value-store names "MAP#" + size + "#" + name).
// Each block, once opened, stays mapped in a process-wide entry list until
// CloseSharedMemoryTexts. No lock guards a block: a reader can see a text that
// another process is halfway through writing.
//
// A block keeps the size it was created with; a call that names a larger size
// reads and writes only what the block really holds. Block names reach the
// system only through platform::sharedMemorySystemName.
#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

// The block size of the "MAPFILE" built-ins and of the tag table.
inline constexpr std::int32_t kMapFileSize = 1000000;
// The block that holds the tag table: lines of a tag, "=" and a value, each ended by CR LF.
inline constexpr const char* kTagMapFileName = "TAGMAPFILE";
// Value-store names of this form address a shared-memory block.
inline constexpr const char* kMapTextNamePrefix = "MAP#";
// Names are kept (and compared, case-sensitive) up to this length.
inline constexpr std::size_t kSharedMemoryNameMax = 255;

// Writes the text with a zero byte into the named block of `size` bytes
// (created when no process has it yet); a text that does not fit is cut to
// size - 1 characters. Nothing happens when the block cannot be opened.
void WriteSharedMemoryText(std::string_view name, std::string_view text, std::int32_t size);
// The block's contents up to its first zero byte, at most `size` bytes; "" when
// the block cannot be opened or size <= 0.
std::string ReadSharedMemoryText(std::string_view name, std::int32_t size);
// Unmaps and closes every block this process opened and frees the entry list.
void CloseSharedMemoryTexts();
// Blocks this process holds open (tests).
std::int32_t SharedMemoryTextCount();

// Splits a value-store name "MAP#" + size + "#" + block name. False when the
// name does not begin with "MAP#" or lacks the second "#"; a size that is not
// a decimal integer reads as 0.
bool SplitMapTextName(std::string_view name, std::int32_t& size, std::string& blockName);

}  // namespace foundation
