/*
 * Keeps the process-wide table of open text files by number, together with the current file that
 * the reading functions and built-ins act on. OpenTextFile numbers each new record from 1 upward
 * and makes it current. SelectTextFile and CloseTextFile change which record is current, and
 * closing also removes that record from the table. LastReadSize is stored beside them and reset
 * with them by FreeTextFiles.
 */
#include "script/textfile_records.h"

#include <map>
#include <memory>

#include "platform/files/paths.h"

namespace script {
namespace {

struct OpenTextFiles {
    std::map<std::int32_t, std::unique_ptr<TextFileRecord>> records;
    // Closing a file does not lower this number, so numbers are not reused until FreeTextFiles
    // resets it to 1.
    std::int32_t nextNumber = 1;
    TextFileRecord* current = nullptr;
    std::int32_t currentNumber = 0;
    std::int32_t lastReadSize = 0;
};

OpenTextFiles& files() {
    static OpenTextFiles f;
    return f;
}

void release(TextFileRecord& record) {
    foundation::FreeTextBlock(record.text);
    // What the script wrote reaches the medium when it closes the file: one
    // sync per file, not per line.
    (void)record.file.syncWritten();
    record.file.close();
}

}  // namespace

std::int32_t OpenTextFile(const std::string& fileName) {
    OpenTextFiles& f = files();
    auto record = std::make_unique<TextFileRecord>();
    std::string path = platform::resolveFilePath(fileName, platform::currentFolder());
    // An empty name still gets a record and a number, but its file stays unopened, so reads give
    // nothing and writes are ignored.
    if (!fileName.empty()) {
        // An existing file is opened for reading and writing, shared with other openers; a missing
        // one is created.
        if (platform::fileExists(path)) record->file.open(path, platform::kOpenReadWriteDenyNone);
        else record->file.create(path);
    }
    std::int32_t number = f.nextNumber++;
    f.current = record.get();
    f.currentNumber = number;
    f.records[number] = std::move(record);
    return number;
}

void LoadTextFileToMemory(TextFileRecord& record) {
    foundation::FreeTextBlock(record.text);
    std::int64_t size = record.file.size();
    // A text block holds less than 2 GB; positions are 32-bit.
    if (size <= 0 || size >= INT32_MAX - 8) return;
    try {
        char* chars = foundation::PrepareTextBlock(record.text, static_cast<std::int32_t>(size));
        std::int64_t got = record.file.readAt(0, chars, size);
        // A failed read frees the block again, leaving text null and loaded false.
        if (got <= 0) {
            foundation::FreeTextBlock(record.text);
            return;
        }
        // The length is what was actually read, which can be less than the size asked for.
        record.text->length = static_cast<std::int32_t>(got);
    } catch (const std::bad_alloc&) {
        return;  // no room in the arena: the file stays unloaded
    }
    record.loaded = true;
}

void CloseTextFile() {
    OpenTextFiles& f = files();
    // With no current file, or one whose file never opened, nothing is released and the record
    // stays in the table.
    if (!f.current || !f.current->file.isOpen()) return;
    release(*f.current);
    f.records.erase(f.currentNumber);
    f.current = nullptr;
    f.currentNumber = 0;
}

void SelectTextFile(std::int64_t number) {
    OpenTextFiles& f = files();
    // A number outside 32 bits, or one not in the table, leaves no file current rather than
    // keeping the previous one.
    auto it = number >= INT32_MIN && number <= INT32_MAX ? f.records.find(static_cast<std::int32_t>(number))
                                                         : f.records.end();
    f.current = it == f.records.end() ? nullptr : it->second.get();
    f.currentNumber = it == f.records.end() ? 0 : it->first;
}

TextFileRecord* CurrentTextFile() { return files().current; }

void FreeTextFiles() {
    OpenTextFiles& f = files();
    for (auto& [number, record] : f.records) release(*record);
    f.records.clear();
    f.current = nullptr;
    f.currentNumber = 0;
    f.nextNumber = 1;
    f.lastReadSize = 0;
}

std::int32_t& LastReadSize() { return files().lastReadSize; }

}  // namespace script
