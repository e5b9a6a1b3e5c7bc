#pragma once
// String cells of compiled script code, as run-time entries see them in guest
// memory: a 16-bit capacity, a 16-bit length, then the text area of capacity
// bytes. Every access checks that the cell lies wholly in the guest arena and
// never writes past the capacity; a text that does not fit is cut, and a 0
// byte follows the text whenever the area has room (declared library
// functions receive a cell's text as a C string).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/x86/arena.h"

namespace script {

// The cell's text: min(length, capacity) bytes. Throws platform::X86Error
// when the cell is not in guest memory.
std::string ReadStringCell(platform::GuestAddress cell);
// Replaces the cell's text, cut to capacity - 1 bytes (0 bytes for a cell
// without capacity). Throws platform::X86Error as above.
void WriteStringCell(platform::GuestAddress cell, std::string_view text);
// Appends to the cell's text, cut the same way.
void AppendStringCell(platform::GuestAddress cell, std::string_view text);

}  // namespace script
