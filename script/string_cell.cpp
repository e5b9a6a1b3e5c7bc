/*
 * Reads and writes string cells in guest memory. checkedCell validates the 4-byte header first,
 * then the whole area using the capacity read from it, before any byte is touched. store writes
 * the cut text, its 0 byte and the length. AppendStringCell reads, joins and rewrites, so an
 * append is cut like any write.
 */
#include "script/string_cell.h"

#include <algorithm>
#include <cstring>

#include "platform/x86/x86_machine.h"

namespace script {

namespace {

bool inArenaRange(platform::GuestAddress address, std::uint32_t bytes) {
    std::uint64_t begin = address;
    std::uint64_t end = begin + bytes;
    return begin >= platform::kArenaBase && end <= platform::kArenaBase + platform::kArenaSize;
}

// The cell's header, checked: the header and the whole text area in the arena.
std::uint8_t* checkedCell(platform::GuestAddress cell, std::uint16_t& capacity) {
    if (!inArenaRange(cell, 4)) throw platform::X86Error("string cell outside guest memory");
    auto* p = static_cast<std::uint8_t*>(platform::hostPointer(cell));
    capacity = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    if (!inArenaRange(cell, 4u + capacity)) throw platform::X86Error("string cell outside guest memory");
    return p;
}

// A capacity of 5 with "hello!" keeps "hell", puts a 0 at area byte 4 and sets length 4. A
// capacity of 0 writes no text and no 0 byte, only length 0. memmove copes with a text that
// overlaps the area.
void store(std::uint8_t* p, std::uint16_t capacity, std::string_view text) {
    std::size_t room = capacity == 0 ? 0 : capacity - 1u;
    std::size_t n = std::min(text.size(), room);
    std::memmove(p + 4, text.data(), n);
    if (n < capacity) p[4 + n] = 0;
    p[2] = static_cast<std::uint8_t>(n & 0xFF);
    p[3] = static_cast<std::uint8_t>(n >> 8);
}

}  // namespace

std::string ReadStringCell(platform::GuestAddress cell) {
    std::uint16_t capacity = 0;
    std::uint8_t* p = checkedCell(cell, capacity);
    std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(p[2] | (p[3] << 8)), capacity);
    return std::string(reinterpret_cast<const char*>(p + 4), length);
}

void WriteStringCell(platform::GuestAddress cell, std::string_view text) {
    std::uint16_t capacity = 0;
    std::uint8_t* p = checkedCell(cell, capacity);
    store(p, capacity, text);
}

void AppendStringCell(platform::GuestAddress cell, std::string_view text) {
    std::string joined = ReadStringCell(cell);
    joined.append(text);
    WriteStringCell(cell, joined);
}

}  // namespace script
