#pragma once
// What the text-file built-ins do on one TextFileRecord: line, marker and
// count reads (from the text held in memory, or straight from the file in
// windows of 64,000 and 100,000 bytes), cuts of the text held, the last value
// of a column of a ";"-separated text, and line writes at the position or at
// the end. Reads that find nothing give an empty text; a record whose open
// failed reads nothing and takes no writes.
#include <cstdint>
#include <string>

#include "platform/x86/arena.h"
#include "script/textfile_records.h"

namespace script {

// Bytes of one line read straight from the file.
inline constexpr std::int64_t kLineWindow = 64000;
// Bytes searched for a marker straight in the file.
inline constexpr std::int64_t kMarkerWindow = 100000;

// Whether the position is at the end (of the text held, else of the file).
bool TextFileAtEnd(TextFileRecord& record);
// The next line into `line`. With a loaded text: up to the next CR, the
// position advancing by the line's length plus 2. Otherwise from a window of
// the file: up to the first CR LF (the position passing it), else the whole
// window; with an address (not 0) the line and a zero byte are copied there
// when both fit in the registered memory block holding the address, and
// LastReadSize() becomes the line's length.
void ReadTextLine(TextFileRecord& record, platform::GuestAddress address, std::string& line);
// The text before the marker (found ignoring case) and the position past it;
// "" and the position unchanged when the marker is not found.
std::string ReadUntil(TextFileRecord& record, const std::string& marker);
// The next `count` characters (fewer at the end of a text held; from the
// file exactly count or nothing); the position advances by count when
// something was returned.
std::string ReadChars(TextFileRecord& record, std::int32_t count);
// Keeps the text held before the first occurrence of the marker (ignoring
// case); unchanged when the marker is missing.
void TruncateTextBefore(TextFileRecord& record, const std::string& marker);
// Keeps the first count characters of the text held.
void TruncateTextTo(TextFileRecord& record, std::int32_t count);
// The value of the named column in the last line of the ";"-separated text
// held (see the implementation); the position goes back to 0.
std::string ReadLastCsvValue(TextFileRecord& record, const std::string& column);
// The text and CR LF written over what stands at the position, which
// advances by the bytes written.
void WriteTextLine(TextFileRecord& record, const std::string& text);
// The text and CR LF written at the end of the file; the position becomes the
// new end.
void AppendTextLine(TextFileRecord& record, const std::string& text);

}  // namespace script
