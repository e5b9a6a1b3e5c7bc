/*
 * Serves the file built-ins: a table of named lambdas is tried first, then "MKDIR" and the
 * combo-file names are matched by hand. The table's flag is set on exactly the entries that answer
 * a text in entrada; the others answer a number in retorno. "FINDFIRST" runs the whole platform
 * search at once and keeps its matches in one function-local static record, "FINDNEXT" steps
 * through them, and the "FOUND" functions read the current match. "KILL" and "MKDIR" resolve the
 * name against the current folder, ask for confirmation, and report through the named error text.
 */
#include "script/file_builtins.h"

#include <filesystem>
#include <vector>

#include "foundation/translation.h"
#include "platform/files/file_search.h"
#include "platform/files/name_change.h"
#include "platform/files/paths.h"
#include "platform/files/record_io.h"
#include "script/input_boxes.h"
#include "script/value_store.h"

namespace script {
namespace {

// The process-wide search: the record of the current match and the matches
// still to come.
struct FileSearch {
    // What "FILEFOUND" answers before any search has taken a match.
    std::string name = "<ok>";
    std::int64_t size = 0;
    std::int32_t age = 0;
    // Tells a search never started apart from one that has run out of matches.
    bool started = false;
    std::vector<platform::FoundFile> matches;
    std::size_t next = 0;
};

FileSearch& search() {
    // A single record for the whole process, shared by every script until ResetFileSearch replaces
    // it.
    static FileSearch s;
    return s;
}

void takeMatch(FileSearch& s) {
    // Callers must ensure next is below matches.size(); "FINDNEXT" checks this first.
    const platform::FoundFile& f = s.matches[s.next++];
    s.name = f.name;
    s.size = f.size;
    s.age = f.age;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// 0-based index just past the last folder separator (0 when none).
std::size_t nameStart(std::string_view fileName) {
    // Scans from the end, e.g. "a/b\c.txt" has its last separator at index 3, so this returns 4:
    // path "a/b\", name "c.txt".
    for (std::size_t i = fileName.size(); i > 0; --i)
        if (isSeparator(fileName[i - 1])) return i;
    return 0;
}

std::string resolved(const std::string& fileName) { return platform::resolveFilePath(fileName, platform::currentFolder()); }

// A change of a name the script asked for, told in the named text
// "ERROTEXTO": why it was not made, or empty once it was.
bool told(const platform::NameChange& change) {
    // Written on every change, so a success clears any reason left by an earlier failure.
    SetStoredText(change.done ? std::string() : change.reason, kFileErrorText);
    return change.done;
}

const FunctionTable& functions() {
    static const FunctionTable table = {
        {"FINDFIRST",
         {false,
          [](BuiltinCall& c) {
              FileSearch& s = search();
              std::vector<platform::FoundFile> matches;
              const int code = platform::findFiles(c.arg(1), matches);
              // Even a failed search marks the record started and replaces older matches, while
              // the name, size and age of the previous match stay.
              s.started = true;
              s.matches = std::move(matches);
              s.next = 0;
              if (code != 0) {
                  c.retorno = code;
                  return;
              }
              takeMatch(s);
              c.retorno = 0;
          }}},
        {"FINDNEXT",
         {false,
          [](BuiltinCall& c) {
              FileSearch& s = search();
              if (!s.started) {
                  c.retorno = 6;  // no search is open: the platform's "invalid handle"
              } else if (s.next >= s.matches.size()) {
                  // Every match has been taken.
                  c.retorno = platform::kErrorNoMoreFiles;
              } else {
                  takeMatch(s);
                  c.retorno = 0;
              }
          }}},
        {"FILEFOUND", {true, [](BuiltinCall& c) { c.entrada = search().name; }}},
        {"FILETIMEFOUND", {false, [](BuiltinCall& c) { c.retorno = platform::fileDateToDateTime(search().age); }}},
        {"FILESIZEFOUND", {false, [](BuiltinCall& c) { c.retorno = static_cast<double>(search().size); }}},
        {"FILEEXISTS",
         {false,
          [](BuiltinCall& c) {
              std::error_code ec;
              // The error_code overload makes a missing or unreadable name give 0 instead of
              // throwing; a folder also gives 0.
              c.retorno = std::filesystem::is_regular_file(resolved(c.arg(1)), ec) ? 1 : 0;
          }}},
        {"KILL",
         {false,
          [](BuiltinCall& c) {
              // When access is refused, retorno is left as it was.
              if (!foundation::ConfirmOutsideAccess(c.arg(1))) return;
              // Files and links only, as the platform's delete: a folder stays.
              c.retorno = told(platform::removeName(resolved(c.arg(1)), platform::RemovedKind::FilesAndLinks)) ? 1 : 0;
          }}},
        {"CHANGEFILEEXT", {true, [](BuiltinCall& c) { c.entrada = ChangeFileExt(c.arg(1), c.arg(2)); }}},
        {"EXTRACTFILEPATH", {true, [](BuiltinCall& c) { c.entrada = ExtractFilePath(c.arg(1)); }}},
        {"EXTRACTFILENAME", {true, [](BuiltinCall& c) { c.entrada = ExtractFileName(c.arg(1)); }}},
    };
    return table;
}

}  // namespace

std::string ChangeFileExt(std::string_view fileName, std::string_view extension) {
    std::size_t end = fileName.size();
    // Only the last name part is searched for a dot, e.g. "a.tar.gz" with ".zip" gives
    // "a.tar.zip", while "dir.v1/file" gets the extension appended whole.
    for (std::size_t i = fileName.size(); i > 0; --i) {
        const char c = fileName[i - 1];
        if (isSeparator(c)) break;
        if (c == '.') {
            end = i - 1;
            break;
        }
    }
    return std::string(fileName.substr(0, end)) + std::string(extension);
}

std::string ExtractFilePath(std::string_view fileName) { return std::string(fileName.substr(0, nameStart(fileName))); }

std::string ExtractFileName(std::string_view fileName) { return std::string(fileName.substr(nameStart(fileName))); }

void ResetFileSearch() { search() = FileSearch{}; }

bool CallFileBuiltin(BuiltinCall& c) {
    // The table wins; the names below are tried only when it has no entry for the name.
    if (CallFromTable(functions(), c.nome, c)) return true;
    if (c.nome == "MKDIR") {
        // When declare answers true, the call is finished without acting.
        if (c.declare(0, 0)) return true;
        if (!foundation::ConfirmOutsideAccess(c.arg(1))) return true;
        c.retorno = told(platform::makeFolder(resolved(c.arg(1)))) ? 1 : 0;
        return true;
    }
    if (c.nome == "ARQUIVOCOMBOADICIONA" || c.nome == "ADDCOMBOFILE") {
        if (c.declare(0, 0)) return true;
        // Needs exactly two arguments and confirmation on the second; the hook may be unset, and
        // then nothing happens.
        if (c.np != 2 || !foundation::ConfirmOutsideAccess(c.arg(2))) return true;
        if (const auto& add = InputBoxes().addToComboFile) add(c.arg(1), c.arg(2));
        return true;
    }
    // False lets the caller try the next family of built-ins.
    return false;
}

}  // namespace script
