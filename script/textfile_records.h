#pragma once
// The open text files of the text-file built-ins: one TextFileRecord per
// file, identified by its file number (1, 2, ... in order of opening, never
// reused within a run), and the current file that most keywords act on.
// Opening a file makes it current and leaves the previous one open. UI
// thread only.
#include <cstdint>
#include <string>

#include "foundation/text_block.h"
#include "platform/files/record_io.h"

namespace script {

struct TextFileRecord {
    // Opened for reading and writing without sharing restrictions; not open
    // when the open failed (the keywords then do nothing on it).
    platform::RecordFile file;
    // Characters consumed from the start (0-based offset of the next one),
    // shared by reading and writing.
    std::int32_t position = 0;
    // The file's text held in memory (nullptr for none).
    foundation::TextBlock* text = nullptr;
    // Set once a load found text.
    bool loaded = false;
};

// Opens the file (resolved from the current folder), creating it empty when
// it is missing; the new record becomes current. The file number, also for
// a failed open.
std::int32_t OpenTextFile(const std::string& fileName);
// Releases any text held and reads the whole file from its start; when at
// least one byte was read it becomes the text held and `loaded` is set. The
// position does not change.
void LoadTextFileToMemory(TextFileRecord& record);
// Closes the current file when its open worked: its text is released, the
// file closed and the record released; then there is no current file.
void CloseTextFile();
// Makes the file of that number current; a number that names no open file
// leaves no current file.
void SelectTextFile(std::int64_t number);
// The current file (nullptr for none).
TextFileRecord* CurrentTextFile();
// Closes and releases every record (shut-down; tests).
void FreeTextFiles();

// Bytes the last line read into memory copied (reset to 0 by every line read).
std::int32_t& LastReadSize();

}  // namespace script
