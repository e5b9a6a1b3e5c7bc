// Every write of the framework goes through one door: the opener and the
// saves of platform/files (name_open.h, file_replace.h, record_io.h,
// rename_batch.h), which follow links only by the rule of links in folders
// others may write and never wait for a pipe. This test reads the sources of
// the shipped folders (the framework's and the program's; not tests/, bench/
// or tools/, whose programs are the build's and the tests' own and are not
// shipped) and lists every call outside platform/files that opens, creates
// or renames a file for writing by a name of its own: fopen (but for
// reading), freopen, the C++ file streams that write, QFile, QSaveFile,
// QTemporaryFile, QPrinter::setOutputFileName, a QPdfWriter or an image or
// picture saved by file name, open/openat/openat2/creat and their system
// calls with a flag that writes or creates, mkstemp, rename/renameat/
// renameat2. A call found that is not among the stated exceptions below
// fails the test, naming its file and line, and so does an exception that
// no longer stands where it says: the next writer cannot go around the door
// unseen.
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
    if (word == "QPdfWriter") {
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
                                "replaceFileWith, appendWhole, RecordFile) or state why not among the exceptions";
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
