// Every write of the framework goes through one door: the opener and the
// saves of platform/files (name_open.h, file_replace.h, record_io.h,
// rename_batch.h) and the changes of names (name_change.h), which follow
// links only by the rule of links in folders others may write and never
// wait for a pipe. This test reads the sources of the shipped folders (the
// framework's and the program's; not tests/, bench/ or tools/, whose
// programs are the build's and the tests' own and are not shipped) and lists
// every call outside platform/files that opens, creates, renames, removes or
// changes a file or folder by a name of its own: fopen (but for reading),
// freopen, the C++ file streams that write, QFile, QSaveFile,
// QTemporaryFile, QDir, QPrinter::setOutputFileName, a QPdfWriter or
// QImageWriter made on a name or given one (setFileName), an image or
// picture saved by file name, open/openat/openat2/creat and their system
// calls with a flag that writes or creates, mkstemp, rename/renameat/
// renameat2; removals (unlink, unlinkat, rmdir, remove of one name,
// std::filesystem::remove and remove_all), folders made (mkdir, mkdirat,
// mkpath, create_directory, create_directories), links (link, linkat,
// symlink, symlinkat, std::filesystem's create_symlink and
// create_hard_link), cuts (truncate, resize_file), rights (chmod, chown,
// lchown, fchmodat, fchownat, std::filesystem::permissions) and copies
// (std::filesystem::copy and copy_file), and the system calls of each. A
// call found that is not among the stated exceptions below fails the test,
// naming its file and line, and so does an exception that no longer stands
// where it says: the next writer cannot go around the door unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_paths.h"

namespace writes_through_the_door_test {

namespace fs = std::filesystem;

// The folders scanned, below the source folder.
const std::vector<std::string> kShipped = {"app",     "controls", "database", "drawing",    "foundation",
                                           "platform", "reports",  "script",   "spreadsheet"};
// The door itself.
constexpr std::string_view kDoor = "platform/files/";

// A call that writes by a name of its own, allowed for the reason given.
struct Exception {
    const char* file;  // below the source folder
    const char* call;  // the call as the scan names it
    const char* why;
};
const std::vector<Exception> kExceptions = {
    {"platform/ports/serial_port.cpp", "open",
     "a serial port's device, opened read-write without O_CREAT and refused unless it is a character device; no "
     "file is made or written"},
    {"platform/processes/local_channel.cpp", "mkdir",
     "the program's own runtime folder /tmp/bb-runtime-<uid>, made 0700 and used only once it proves the user's own "
     "folder that nobody else may write; no name a user gives"},
    {"platform/processes/local_channel.cpp", "unlink",
     "the program's own channel socket in that private runtime folder (or the user's XDG_RUNTIME_DIR, also checked "
     "private), removed only while it is the socket this process bound; no name a user gives"},
};

struct Found {
    std::string file;
    int line;
    std::string call;
};

// `text` with comments and the insides of string and character literals
// blanked (line breaks kept), so that a call named in a comment or a text
// is not taken for one.
std::string codeOnly(const std::string& text) {
    std::string out = text;
    enum { Code, Line, Block, Str, Chr } state = Code;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
            case Code:
                if (c == '/' && next == '/') state = Line;
                else if (c == '/' && next == '*') state = Block;
                else if (c == '"') state = Str;
                else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])))) state = Chr;
                if (state == Line || state == Block) out[i] = ' ';
                break;
            case Line:
                if (c == '\n') state = Code;
                else out[i] = ' ';
                break;
            case Block:
                if (c == '*' && next == '/') {
                    out[i] = out[i + 1] = ' ';
                    ++i;
                    state = Code;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
            case Str:
            case Chr:
                if (c == '\\') {
                    out[i] = ' ';
                    if (i + 1 < out.size() && next != '\n') out[++i] = ' ';
                } else if (c == (state == Str ? '"' : '\'')) {
                    state = Code;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
        }
    }
    return out;
}

bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text between the parentheses of the call whose name ends at `end`
// ("" when no "(" follows).
std::string argumentsAfter(const std::string& code, std::size_t end) {
    std::size_t at = end;
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
    if (at >= code.size() || code[at] != '(') return {};
    int depth = 0;
    for (std::size_t i = at; i < code.size(); ++i) {
        if (code[i] == '(') ++depth;
        if (code[i] == ')' && --depth == 0) return code.substr(at + 1, i - at - 1);
    }
    return code.substr(at + 1);
}

// The arguments an object of the class named at `end` is made with:
// "Class name(...)", "Class(...)", "make_unique<Class>(...)"; "" when none.
std::string constructorArguments(const std::string& code, std::size_t end) {
    std::size_t at = code.find_first_not_of(" \t\n", end);
    if (at != std::string::npos && code[at] == '>') at = code.find_first_not_of(" \t\n", at + 1);
    if (at != std::string::npos && wordChar(code[at])) {
        while (at < code.size() && wordChar(code[at])) ++at;
    }
    return at == std::string::npos || at >= code.size() ? std::string() : argumentsAfter(code, at);
}

bool writesOrCreates(const std::string& args) {
    for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND", "O_TMPFILE"})
        if (args.find(flag) != std::string::npos) return true;
    return false;
}

// The name that qualifies the word at `begin` ("std" in "std::remove", ""
// in "::remove"), or "-" when none does.
std::string qualifierOf(const std::string& code, std::size_t begin) {
    if (begin < 2 || code.compare(begin - 2, 2, "::") != 0) return "-";
    std::size_t start = begin - 2;
    while (start > 0 && wordChar(code[start - 1])) --start;
    return code.substr(start, begin - 2 - start);
}

// How many arguments the text between a call's parentheses holds.
int argumentCount(const std::string& args) {
    if (args.find_first_not_of(" \t\n") == std::string::npos) return 0;
    int depth = 0, count = 1;
    for (const char c : args) {
        if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
        if (c == ')' || c == ']' || c == '}' || c == '>') --depth;
        if (c == ',' && depth == 0) ++count;
    }
    return count;
}

// A call that removes, makes, links, cuts, copies or changes the rights of a
// name (see the top): its name for the scan, else "".
std::string nameChangingCall(const std::string& code, const std::string& word, std::size_t begin, bool member,
                             bool called, const std::string& args) {
    static const std::vector<std::string> systemCalls = {
        "SYS_unlink", "SYS_unlinkat", "SYS_rmdir",  "SYS_mkdir",  "SYS_mkdirat",  "SYS_link",     "SYS_linkat",
        "SYS_symlink", "SYS_symlinkat", "SYS_truncate", "SYS_chmod", "SYS_fchmodat", "SYS_chown", "SYS_lchown",
        "SYS_fchownat"};
    // Free functions of these names change names whatever qualifies them.
    static const std::vector<std::string> freeCalls = {
        "unlink", "unlinkat", "rmdir",  "mkdirat", "link",     "linkat",   "symlink",  "symlinkat", "truncate",
        "chmod",  "chown",    "lchown", "fchmodat", "fchownat", "remove_all", "create_directory", "create_directories",
        "create_symlink", "create_directory_symlink", "create_hard_link", "copy_file", "copy_symlink", "permissions",
        "resize_file"};
    if (std::find(systemCalls.begin(), systemCalls.end(), word) != systemCalls.end()) return word;
    // QDir changes names by its members (mkdir, mkpath, remove, rename, removeRecursively).
    if (word == "QDir") return word;
    if (!called) return "";
    if (word == "mkdir" || word == "mkpath" || (word == "setFileName" && member)) return word;
    if (member) return "";
    if (std::find(freeCalls.begin(), freeCalls.end(), word) != freeCalls.end()) return word;
    const std::string qualifier = qualifierOf(code, begin);
    const bool filesystem = qualifier == "filesystem" || qualifier == "fs";
    if (word == "copy" && filesystem) return word;
    // remove of one name (C's, POSIX's), or std::filesystem's; the algorithm
    // std::remove takes a range and a value.
    if (word == "remove" && (filesystem || ((qualifier == "-" || qualifier.empty() || qualifier == "std") &&
                                            argumentCount(args) == 1)))
        return word;
    return "";
}

// What the call named at [begin, end) of `code` is, when it writes by a name:
// the name the scan gives it, else "".
std::string writingCall(const std::string& code, const std::string& original, std::size_t begin, std::size_t end) {
    const std::string word = code.substr(begin, end - begin);
    const char before = begin > 0 ? code[begin - 1] : ' ';
    const bool member = before == '.' || (before == '>' && begin > 1 && code[begin - 2] == '-');
    const std::string args = argumentsAfter(code, end);
    const bool called = end < code.size() && code.find_first_not_of(" \t\n", end) != std::string::npos &&
                        code[code.find_first_not_of(" \t\n", end)] == '(';
    if (word == "QFile" || word == "QSaveFile" || word == "QTemporaryFile" || word == "ofstream" ||
        word == "fstream" || word == "basic_ofstream" || word == "basic_fstream" || word == "setOutputFileName" ||
        word == "freopen" || word == "mkstemp" || word == "mkostemp" || word == "mkstemps" || word == "creat")
        return word;
    if (word == "fopen" && called) {
        // The mode is the second argument: a read is no write.
        const std::string argsWithText = argumentsAfter(original, end);
        const std::size_t comma = argsWithText.rfind(',');
        const std::string mode = comma == std::string::npos ? "" : argsWithText.substr(comma + 1);
        const bool reads = mode.find("\"r\"") != std::string::npos || mode.find("\"rb\"") != std::string::npos;
        return reads ? "" : word;
    }
    if ((word == "rename" || word == "renameat" || word == "renameat2" || word == "SYS_rename" ||
         word == "SYS_renameat" || word == "SYS_renameat2") && !member && (called || word.rfind("SYS_", 0) == 0))
        return word;
    if ((word == "open" || word == "openat" || word == "openat2" || word == "open64") && !member && called)
        return writesOrCreates(args) ? word : "";
    if (word == "SYS_open" || word == "SYS_openat" || word == "SYS_openat2" || word == "SYS_creat") {
        // The flags follow in the enclosing call's arguments.
        const std::size_t close = code.find(')', end);
        return writesOrCreates(code.substr(end, close == std::string::npos ? 200 : close - end + 60)) ? word : "";
    }
    if (word == "save" && member && called) {
        // An image or picture saved to a device ("&buffer") stays in memory;
        // a painter's save() (no argument) keeps its state, and a save of
        // an object ("*field") is the framework's own.
        const std::size_t first = args.find_first_not_of(" \t\n");
        return first == std::string::npos || args[first] == '&' || args[first] == '*' ? "" : "save";
    }
    if (const std::string kind = nameChangingCall(code, word, begin, member, called, args); !kind.empty())
        return kind;
    if (word == "QPdfWriter" || word == "QImageWriter") {
        // Made on a device (a buffer's address), it opens no name.
        const std::string made = constructorArguments(code, end);
        const std::size_t first = made.find_first_not_of(" \t\n");
        const bool device = first == std::string::npos || made[first] == '&' || made.find(".get()") != std::string::npos;
        return device ? "" : word;
    }
    return "";
}

std::vector<Found> writesIn(const std::string& file, const std::string& text) {
    std::vector<Found> found;
    const std::string code = codeOnly(text);
    for (std::size_t i = 0; i < code.size();) {
        if (!wordChar(code[i]) || (i > 0 && wordChar(code[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < code.size() && wordChar(code[end])) ++end;
        // An #include line names headers, not calls.
        const std::size_t lineStart = code.rfind('\n', i) == std::string::npos ? 0 : code.rfind('\n', i) + 1;
        const bool include = code.compare(code.find_first_not_of(" \t", lineStart), 8, "#include") == 0;
        if (!include) {
            const std::string call = writingCall(code, text, i, end);
            if (!call.empty())
                found.push_back({file, 1 + static_cast<int>(std::count(code.begin(), code.begin() + i, '\n')), call});
        }
        i = end;
    }
    return found;
}

TEST(WritesThroughTheDoor, NoCallOutsidePlatformFilesWritesByANameOfItsOwnButTheStatedExceptions) {
    const fs::path source = fs::path(testing_support::fixturesFolder()) / ".." / "..";
    std::vector<Found> found;
    int files = 0;
    for (const std::string& folder : kShipped) {
        ASSERT_TRUE(fs::is_directory(source / folder)) << folder;
        for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
            const std::string file = fs::relative(entry.path(), source).generic_string();
            if (file.compare(0, kDoor.size(), kDoor) == 0) continue;
            ++files;
            for (Found& f : writesIn(file, testing_support::readFileBytes(entry.path().string()))) found.push_back(f);
        }
    }
    EXPECT_GT(files, 100) << "the sources were not found below " << source;
    std::vector<bool> used(kExceptions.size(), false);
    for (const Found& f : found) {
        bool allowed = false;
        for (std::size_t e = 0; e < kExceptions.size(); ++e)
            if (f.file == kExceptions[e].file && f.call == kExceptions[e].call) allowed = used[e] = true;
        EXPECT_TRUE(allowed) << f.file << ":" << f.line << ": " << f.call
                             << " writes by a name of its own: go through platform/files (openName, openNameStream, "
                                "replaceFileWith, appendWhole, RecordFile, removeName, makeFolder, makeFolderPath, "
                                "giveSecondName, setRights) or state why not among the exceptions";
    }
    for (std::size_t e = 0; e < kExceptions.size(); ++e)
        EXPECT_TRUE(used[e]) << "the exception " << kExceptions[e].file << " (" << kExceptions[e].call
                             << ") stands no more: take it off the list";
}

// The scan itself finds what it is meant to find, and passes over the same
// words where they write nothing (a read, a member's open, a comment, a text).
TEST(WritesThroughTheDoor, TheScanFindsEachKindOfWriteAndPassesOverReads) {
    struct Case {
        const char* code;
        const char* call;  // "" : nothing found
    };
    const std::vector<Case> cases = {
        {"FILE* f = std::fopen(path.c_str(), \"wb\");", "fopen"},
        {"FILE* f = std::fopen(path.c_str(), \"rb\");", ""},
        {"std::ofstream out(path);", "ofstream"},
        {"std::ifstream in(path);", ""},
        {"QFile file(name);", "QFile"},
        {"QFileInfo info(name);", ""},
        {"QSaveFile file(name);", "QSaveFile"},
        {"printer.setOutputFileName(name);", "setOutputFileName"},
        {"image.save(name, \"PNG\");", "save"},
        {"image.save(&buffer, \"PNG\");", ""},
        {"painter->save();", ""},
        {"auto writer = std::make_unique<QPdfWriter>(path);", "QPdfWriter"},
        {"auto writer = std::make_unique<QPdfWriter>(bytes_.get());", ""},
        {"QPdfWriter writer(name);", "QPdfWriter"},
        {"int fd = ::open(path.c_str(),\n    O_WRONLY | O_CREAT, 0644);", "open"},
        {"int fd = ::open(path.c_str(), O_RDONLY);", ""},
        {"int fd = openat(dir, name, O_RDWR);", "openat"},
        {"buffer.open(QIODevice::WriteOnly);", ""},
        {"::rename(from.c_str(), to.c_str());", "rename"},
        {"platform::renameOver(from, to);", ""},
        {"syscall(SYS_openat, AT_FDCWD, path, O_WRONLY);", "SYS_openat"},
        {"// std::fopen(path, \"w\") in a comment", ""},
        {"const char* text = \"::rename(a, b)\";", ""},
        {"#include <fstream>", ""},
        // Names removed, made, linked, cut, copied, their rights changed.
        {"::unlink(path.c_str());", "unlink"},
        {"unlinkat(dir, name, 0);", "unlinkat"},
        {"std::remove(path.c_str());", "remove"},
        {"::remove(path.c_str());", "remove"},
        {"std::filesystem::remove(path, ec);", "remove"},
        {"fs::remove(path);", "remove"},
        {"std::filesystem::remove_all(folder, ec);", "remove_all"},
        {"text.erase(std::remove(text.begin(), text.end(), 'x'), text.end());", ""},
        {"one.remove(QLatin1Char('x'));", ""},
        {"void ImageSlots::remove(int index, int last) {", ""},
        {"if (ask()) remove(index, last);", ""},
        {"void RegisterBlock(int address, bool remove);", ""},
        {"::mkdir(path.c_str(), 0700);", "mkdir"},
        {"mkdirat(dir, name, 0777);", "mkdirat"},
        {"std::filesystem::create_directory(path, ec);", "create_directory"},
        {"std::filesystem::create_directories(folder, ec);", "create_directories"},
        {"QDir dir(folder);", "QDir"},
        {"dir.mkpath(name);", "mkpath"},
        {"::link(from.c_str(), to.c_str());", "link"},
        {"linkat(AT_FDCWD, a, AT_FDCWD, b, 0);", "linkat"},
        {"::symlink(target, name);", "symlink"},
        {"auto link = std::make_unique<Seam>(this);", ""},
        {"link->ligaObjetoA = index;", ""},
        {"::truncate(path.c_str(), 0);", "truncate"},
        {"::ftruncate(fd, 0);", ""},
        {"::chmod(path.c_str(), 0600);", "chmod"},
        {"::fchmod(fd, 0600);", ""},
        {"::chown(path.c_str(), uid, gid);", "chown"},
        {"std::filesystem::permissions(path, perms, ec);", "permissions"},
        {"std::filesystem::copy_file(from, to, ec);", "copy_file"},
        {"std::filesystem::copy(from, to);", "copy"},
        {"std::string_view part = copy(line, 1, 2);", ""},
        {"QFile::remove(name);", "QFile"},
        {"QImageWriter writer(name, \"PNG\");", "QImageWriter"},
        {"QImageWriter writer(&buffer, \"PNG\");", ""},
        {"writer.setFileName(name);", "setFileName"},
        {"syscall(SYS_unlinkat, dir, name, 0);", "SYS_unlinkat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::vector<Found> found = writesIn("x.cpp", c.code);
        if (*c.call == '\0') {
            EXPECT_TRUE(found.empty()) << found.front().call;
        } else {
            ASSERT_EQ(1u, found.size());
            EXPECT_EQ(c.call, found.front().call);
        }
    }
}

}  // namespace writes_through_the_door_test
