// The text-file built-ins on files made by printf: loaded and unloaded line
// reads, markers and counts, the text held in memory, the last value of a
// column against Python's csv module, and line writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "builtin_test_support.h"
#include "foundation/pascal_format.h"
#include "foundation/tool_runner.h"
#include "python_support.h"
#include "script/memory_blocks.h"
#include "script/memory_builtins.h"
#include "script/textfile_builtins.h"
#include "script/textfile_records.h"
#include "tests/support/random_damage.h"
#include "tests/support/sync_recorder.h"
#include "tests/support/test_paths.h"

using builtin_test::Outcome;
using python_test::pythonLines;
using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

// Each test gets a fresh folder. TearDown drops the clock hook set by the value-line test, frees
// every text-file record and memory block, and removes the folder.
class TextFileBuiltins : public ::testing::Test {
protected:
    void SetUp() override { folder = testing_support::makeTempFolder("textfile_builtins"); }
    void TearDown() override {
        foundation::setClockHook({});
        script::FreeTextFiles();
        script::FreeAllBlocks();
        std::filesystem::remove_all(folder);
    }
    Outcome call(const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
        return builtin_test::callFamily(&script::CallTextFileBuiltin, nome, args, perg);
    }
    std::string text(const std::string& nome, const std::vector<std::string>& args = {}) {
        return call(nome, args).entrada;
    }
    double number(const std::string& nome, const std::vector<std::string>& args = {}) {
        return call(nome, args).retorno;
    }
    // OPEN loads the whole file into memory; OPENWITHOUTMEMORY reads straight from the file. The
    // answer is the file number as integer text, ready to pass as a first argument, and the opened
    // file becomes current.
    std::string open(const std::string& name, bool load) {
        return std::to_string(static_cast<std::int64_t>(number(load ? "TEXTFILE.OPEN" : "TEXTFILE.OPENWITHOUTMEMORY", {folder + name})));
    }
    // A file made by printf from a format and its arguments.
    std::string printfFile(const std::string& name, const std::string& format, const std::string& args = "") {
        // The shell's printf expands \r and \n, so the C++ source writes them as \\r\\n. The
        // returned bytes are exactly what went into the file.
        std::string bytes = foundation::RunAndCapture("printf \"" + format + "\" " + args);
        writeFileBytes(folder + name, bytes);
        return bytes;
    }
    std::string folder;
};

// On a loaded file, lines end at CR LF. EOF stays 0 until the last line has been read, and a read
// past the end gives "". SIZE 4 counts the bytes held: "a", CR, LF, "b". The Portuguese names
// share the English names' current file.
TEST_F(TextFileBuiltins, LoadedLinesSplitAtCarriageReturns) {
    printfFile("ab.txt", "a\\r\\nb");
    open("ab.txt", true);
    EXPECT_EQ(number("TEXTFILE.EOF"), 0);
    EXPECT_EQ(text("TEXTFILE.READ"), "a");
    EXPECT_EQ(number("TEXTFILE.EOF"), 0);
    EXPECT_EQ(text("ARQUIVOTEXTO.LE"), "b");
    EXPECT_EQ(number("ARQUIVOTEXTO.EOF"), 1);
    EXPECT_EQ(text("TEXTFILE.READ"), "");
    EXPECT_EQ(number("TEXTFILE.SIZE"), 4);

    // An empty line reads as "" without ending the file. EOF is 1 only after "three".
    printfFile("three.txt", "one\\r\\n\\r\\nthree\\r\\n");
    std::string n = open("three.txt", true);
    EXPECT_EQ(text("TEXTFILE.READ", {n}), "one");
    EXPECT_EQ(text("TEXTFILE.READ", {n}), "");
    EXPECT_EQ(text("TEXTFILE.READ", {n}), "three");
    EXPECT_EQ(number("TEXTFILE.EOF", {n}), 1);
}

TEST_F(TextFileBuiltins, UnloadedLinesComeInWindows) {
    // The number 7 padded to 70000 digits forms one line. An unloaded read returns at most 64000
    // bytes, so that line comes back as 64000 and then the remaining 6000, before "short".
    std::string bytes = printfFile("long.txt", "%070000d\\r\\nshort\\r\\nlast", "7");
    ASSERT_EQ(bytes.size(), 70000u + 2 + 5 + 2 + 4);
    std::string n = open("long.txt", false);
    EXPECT_EQ(number("TEXTFILE.SIZE"), 0);  // nothing held
    std::string first = text("TEXTFILE.READ");
    EXPECT_EQ(first.size(), 64000u);
    EXPECT_EQ(first, bytes.substr(0, 64000));
    std::string second = text("TEXTFILE.READ", {n});
    EXPECT_EQ(second, bytes.substr(64000, 6000));
    EXPECT_EQ(text("TEXTFILE.READ"), "short");
    EXPECT_EQ(number("TEXTFILE.EOF"), 0);
    EXPECT_EQ(text("TEXTFILE.READ"), "last");
    EXPECT_EQ(number("TEXTFILE.EOF"), 1);
}

// An unloaded READ with a guest address as second argument copies the line and its terminating
// zero only when one memory block holds all of them. READSIZE reports the count copied.
TEST_F(TextFileBuiltins, ReadsIntoMemoryOnlyWhereTheBlockHoldsTheLine) {
    printfFile("lines.txt", "0123456789\\r\\nabc\\r\\n");
    std::string n = open("lines.txt", false);
    auto alloc = [](int size) {
        return std::to_string(static_cast<std::int64_t>(
            builtin_test::callFamily(&script::CallMemoryBuiltin, "MEMORY.ALLOC", {std::to_string(size)}).retorno));
    };
    std::string small = alloc(10), big = alloc(16);
    // hostPointer maps the guest address to host memory so the test can inspect the block's bytes
    // directly.
    auto* smallBytes = static_cast<unsigned char*>(platform::hostPointer(static_cast<platform::GuestAddress>(std::stoll(small))));
    // Ten characters and a zero do not fit in 10 bytes: nothing is copied.
    EXPECT_EQ(text("TEXTFILE.READ", {n, small}), "0123456789");
    EXPECT_EQ(number("TEXTFILE.READSIZE"), 0);
    // The block is still all zero, which shows the copy is all or nothing.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(smallBytes[i], 0);
    // Closing and reopening brings the position back to the first line.
    call("TEXTFILE.CLOSE", {});
    n = open("lines.txt", false);
    // 5 bytes into a 16-byte block leave 11 bytes: exactly the ten characters and the zero.
    std::string inside = std::to_string(std::stoll(big) + 5);
    EXPECT_EQ(text("ARQUIVOTEXTO.LE", {n, inside}), "0123456789");
    EXPECT_EQ(number("ARQUIVOTEXTO.TAMANHOLIDO"), 10);
    EXPECT_EQ(std::string(static_cast<char*>(platform::hostPointer(static_cast<platform::GuestAddress>(std::stoll(inside))))), "0123456789");
    // 4096 lies in no allocated block, so nothing is copied and READSIZE returns to 0.
    EXPECT_EQ(text("TEXTFILE.READ", {n, "4096"}), "abc");  // no block there
    EXPECT_EQ(number("TEXTFILE.READSIZE"), 0);
    // A loaded file copies nothing.
    std::string m = open("lines.txt", true);
    EXPECT_EQ(text("TEXTFILE.READ", {m, big}), "0123456789");
    EXPECT_EQ(number("TEXTFILE.READSIZE"), 0);
}

// READUNTIL returns the text before the marker and moves past it. The third call finds no ";"
// after "3", so it returns "" and leaves the position there. READNCARACS then gives the remaining
// "3" even though 5 were asked.
TEST_F(TextFileBuiltins, MarkersAndCounts) {
    printfFile("semi.txt", "1;2;3");
    open("semi.txt", true);
    EXPECT_EQ(text("TEXTFILE.READUNTIL", {";"}), "1");
    EXPECT_EQ(text("TEXTFILE.READUNTIL", {";"}), "2");
    EXPECT_EQ(text("TEXTFILE.READUNTIL", {";"}), "");
    EXPECT_EQ(text("TEXTFILE.READNCARACS", {"5"}), "3");  // the position stayed at 3

    printfFile("abcd.txt", "abcd");
    open("abcd.txt", true);
    EXPECT_EQ(text("TEXTFILE.READNCARACS", {"2"}), "ab");
    EXPECT_EQ(text("TEXTFILE.READNCARACS", {"2"}), "cd");
    EXPECT_EQ(text("TEXTFILE.READNCARACS", {"2"}), "");

    // Straight from the file: markers without case, counts exactly or nothing.
    printfFile("plain.txt", "Head<END>tail");
    open("plain.txt", false);
    EXPECT_EQ(text("ARQUIVOTEXTO.LEATE", {"<end>"}), "Head");
    EXPECT_EQ(text("ARQUIVOTEXTO.LENCARACS", {"5"}), "");
    EXPECT_EQ(text("ARQUIVOTEXTO.LENCARACS", {"4"}), "tail");
    EXPECT_EQ(number("ARQUIVOTEXTO.EOF"), 1);
}

// POINTER is 0 before any buffer. READTOBUFFER pulls the whole 34-byte file into memory at a guest
// address. PARSE and the truncations then work on that held text in place, while the file itself
// is left alone.
TEST_F(TextFileBuiltins, TheTextHeldInMemory) {
    printfFile("held.txt", "<a>one</a><b>two</b>Rest MARK more");
    std::string n = open("held.txt", false);
    EXPECT_EQ(number("TEXTFILE.POINTER"), 0);
    call("TEXTFILE.READTOBUFFER", {n});
    EXPECT_EQ(number("TEXTFILE.SIZE", {n}), 34);
    auto address = static_cast<platform::GuestAddress>(number("TEXTFILE.POINTER", {n}));
    ASSERT_NE(address, 0u);
    EXPECT_EQ(std::string(static_cast<char*>(platform::hostPointer(address)), 3), "<a>");
    EXPECT_EQ(text("TEXTFILE.PARSE", {"<a>", "</a>"}), "one");
    EXPECT_EQ(text("TEXTFILE.PARSE", {n, "<b>", "</b>"}), "two");
    // With one argument PARSE takes an end marker. Only "MARK" is present, and case counts here,
    // so nothing matches.
    EXPECT_EQ(text("TEXTFILE.PARSE", {"mark"}), "");  // the end marker needs its case
    // The cuts consumed the text through one character past each end marker.
    call("TEXTFILE.TRUNCBUFFERUNTIL", {"mark"});  // without case
    // After truncation 7 bytes stay at the same address the pointer gave earlier, so the held text
    // shrinks in place rather than moving.
    EXPECT_EQ(number("TEXTFILE.SIZE"), 7);
    EXPECT_EQ(std::string(static_cast<char*>(platform::hostPointer(address)), 7), "b>Rest ");
    call("ARQUIVOTEXTO.TRUNCABUFFERN", {"2"});
    EXPECT_EQ(number("TEXTFILE.SIZE"), 2);
    // A count above the current size leaves the 2 bytes as they are.
    call("ARQUIVOTEXTO.TRUNCABUFFERN", {"10"});
    EXPECT_EQ(number("TEXTFILE.SIZE"), 2);
    // The file itself is as it was.
    EXPECT_EQ(readFileBytes(folder + "held.txt"), "<a>one</a><b>two</b>Rest MARK more");
}

// The CSV has quoted fields holding ";" and a blank line that ends the data. Python keeps the rows
// up to the first empty row, matches the header without case, and upper-cases the last row's
// value. LEULTIMOCSV must agree, dropping quotes: "valor; a" gives "Y;2".
TEST_F(TextFileBuiltins, LastCsvValueAgreesWithPythonCsv) {
    printfFile("log.csv", "Data;\\\"Valor; A\\\";b\\r\\n01/02;\\\"x;1\\\";2\\r\\n03/04;\\\"y;2\\\";4\\r\\n\\r\\n05/06;\\\"z\\\";9\\r\\n");
    open("log.csv", true);
    // Reading one line first moves the position, so the later READ can show that LEULTIMOCSV puts
    // it back at the start.
    text("TEXTFILE.READ");
    std::string program =
        "import csv, sys\n"
        "rows = []\n"
        "for r in csv.reader(open(sys.argv[1], newline=''), delimiter=';'):\n"
        "    if not r: break\n"
        "    rows.append(r)\n"
        "h = [c.upper() for c in rows[0]]\n"
        "for col in ('b', 'valor; a', 'DATA'): print(rows[-1][h.index(col.upper())].upper())\n";
    std::vector<std::string> want = pythonLines(program, {folder + "log.csv"});
    ASSERT_GE(want.size(), 3u);
    EXPECT_EQ(text("ARQUIVOTEXTO.LEULTIMOCSV", {"b"}), want[0]);
    EXPECT_EQ(want[0], "4");
    EXPECT_EQ(text("ARQUIVOTEXTO.LEULTIMOCSV", {"valor; a"}), want[1]);
    EXPECT_EQ(want[1], "Y;2");
    EXPECT_EQ(text("ARQUIVOTEXTO.LEULTIMOCSV", {"DATA"}), want[2]);
    EXPECT_EQ(text("ARQUIVOTEXTO.LEULTIMOCSV", {"none"}), "");
    EXPECT_EQ(text("TEXTFILE.READ"), "Data;\"Valor; A\";b");  // back at the start

    // A last row without a final CR LF still counts. A file holding only its header gives "".
    printfFile("small.csv", "a;b\\r\\n1;2\\r\\n3;4");
    open("small.csv", true);
    EXPECT_EQ(text("ARQUIVOTEXTO.LEULTIMOCSV", {"b"}), "4");
    printfFile("header.csv", "a;b\\r\\n");
    open("header.csv", true);
    EXPECT_EQ(text("ARQUIVOTEXTO.LEULTIMOCSV", {"a"}), "");
}

// At position 0, WRITE puts "AB" and CR LF over the first four bytes, and the next read continues
// after them. APPEND writes at the end of the file and moves the position there.
TEST_F(TextFileBuiltins, WritesOverwriteAndAppend) {
    printfFile("w.txt", "0123456789\\r\\nrest\\r\\n");
    std::string n = open("w.txt", false);
    call("TEXTFILE.WRITE", {"AB"});  // four bytes over "0123"
    EXPECT_EQ(readFileBytes(folder + "w.txt"), "AB\r\n456789\r\nrest\r\n");
    EXPECT_EQ(text("TEXTFILE.READ"), "456789");
    call("TEXTFILE.APPEND", {"tail"});
    EXPECT_EQ(readFileBytes(folder + "w.txt"), "AB\r\n456789\r\nrest\r\ntail\r\n");
    EXPECT_EQ(number("TEXTFILE.EOF"), 1);  // the position is the new end

    // A missing file opened without memory is created empty. With a file number as first argument,
    // ACRESCENTA and GRAVA write to that file even though another is current.
    std::string other = open("other.txt", false);  // created empty; now current
    call("ARQUIVOTEXTO.ACRESCENTA", {n, "by number"});
    call("ARQUIVOTEXTO.GRAVA", {other, "first"});
    EXPECT_EQ(readFileBytes(folder + "w.txt"), "AB\r\n456789\r\nrest\r\ntail\r\nby number\r\n");
    EXPECT_EQ(readFileBytes(folder + "other.txt"), "first\r\n");

    // By name: opened for the call and closed after it, leaving no current file.
    call("TEXTFILE.APPEND", {folder + "named.txt", "one"});
    call("TEXTFILE.APPEND", {folder + "named.txt", "two"});
    EXPECT_EQ(readFileBytes(folder + "named.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(script::CurrentTextFile(), nullptr);
    call("TEXTFILE.WRITE", {"lost"});  // no current file: nothing
    EXPECT_EQ(readFileBytes(folder + "other.txt"), "first\r\n");
}

// What a script wrote reaches the medium when the file closes: once per
// file, whatever the number of lines; a file only read costs nothing.
TEST_F(TextFileBuiltins, WrittenFilesAreSyncedOnceWhenClosed) {
    // The recorder counts syncs made while it lives. Opening, reading and closing add none. Three
    // appends add one sync, at CLOSE. The path-form append syncs once when it closes.
    testing_support::SyncRecorder recorder;
    printfFile("read.txt", "a\r\n");
    open("read.txt", false);
    EXPECT_EQ(text("TEXTFILE.READ"), "a");
    call("TEXTFILE.CLOSE", {});
    EXPECT_EQ(recorder.count(), 0);
    open("lines.txt", false);
    for (const char* line : {"one", "two", "three"}) call("TEXTFILE.APPEND", {line});
    EXPECT_EQ(recorder.count(), 0);
    call("TEXTFILE.CLOSE", {});
    EXPECT_EQ(recorder.count(), 1);
    call("TEXTFILE.APPEND", {folder + "named.txt", "by name"});  // opened, written, closed
    EXPECT_EQ(recorder.count(), 2);
    EXPECT_EQ(readFileBytes(folder + "lines.txt"), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(TextFileBuiltins, ValueLinesParseBack) {
    // The clock is pinned at 10:30:15 so the formatted time in each line is known.
    foundation::setClockHook([] { return foundation::EncodeDate(2024, 3, 14) + foundation::EncodeTime(10, 30, 15, 0); });
    std::string path = folder + "values.txt";
    open("values.txt", false);
    // The first argument is a date-time format applied to the clock. Each following value is
    // written as text, tab-separated, with a CR LF at the end. "3,5" and "x y" go through
    // unchanged.
    call("TEXTFILE.WRITEVALUES", {"hh:nn", "1", "2"});
    call("ARQUIVOTEXTO.GRAVAVALORES", {path, "yyyy-mm-dd hh:nn:ss", "3,5", "x y"});
    std::string bytes = readFileBytes(path);
    EXPECT_EQ(bytes, "10:30\t1\t2\r\n2024-03-14 10:30:15\t3,5\tx y\r\n");
    // Python splits the second line on tabs to check that the three fields come back exactly as
    // written.
    std::vector<std::string> fields = pythonLines(
        "import sys\nfor f in open(sys.argv[1], newline='').read().split('\\r\\n')[1].split('\\t'): print(f)", {path});
    ASSERT_GE(fields.size(), 3u);
    EXPECT_EQ(fields[0], "2024-03-14 10:30:15");
    EXPECT_EQ(fields[1], "3,5");
    EXPECT_EQ(fields[2], "x y");
    EXPECT_EQ(script::CurrentTextFile(), nullptr);  // the path form closes its file
}

TEST_F(TextFileBuiltins, FileNumbersAndTheCurrentFile) {
    printfFile("one.txt", "1\\r\\n");
    printfFile("two.txt", "2\\r\\n");
    // Each open gets its own number and becomes current. Calls without a number therefore act on
    // two.txt, while {a} reaches one.txt.
    std::string a = open("one.txt", true), b = open("two.txt", true);
    EXPECT_NE(a, b);
    EXPECT_EQ(text("TEXTFILE.READ"), "2");
    EXPECT_EQ(text("TEXTFILE.READ", {a}), "1");
    EXPECT_EQ(number("TEXTFILE.EOF"), 1);
    // Closing the current file leaves none current, and its old number then selects no file.
    call("TEXTFILE.CLOSE", {b});
    EXPECT_EQ(script::CurrentTextFile(), nullptr);
    EXPECT_EQ(text("TEXTFILE.READ", {b}), "");  // closed: selects no file
    // "1" followed by CR LF is 3 bytes.
    EXPECT_EQ(number("TEXTFILE.SIZE", {a}), 3);

    // File numbers go through the run time's conversion.
    EXPECT_THROW(call("TEXTFILE.READ", {"abc"}), foundation::FormatError);
    EXPECT_THROW(call("TEXTFILE.EOF", {""}), foundation::FormatError);
    EXPECT_THROW(call("TEXTFILE.WRITE", {"x", "text"}), foundation::FormatError);
    EXPECT_EQ(number("TEXTFILE.SIZE", {"abc"}), 0);  // an integer here: 0 names no file
    // " a.0" converts to a, which has already been read to its end.
    EXPECT_EQ(text("TEXTFILE.READ", {" " + a + ".0"}), "");  // read past the end of file a

    // A file that cannot be opened still gets its number; nothing happens on it.
    std::string failed = std::to_string(static_cast<std::int64_t>(number("TEXTFILE.OPENWITHOUTMEMORY", {folder + "no/such.txt"})));
    EXPECT_NE(failed, "0");
    EXPECT_EQ(text("TEXTFILE.READ"), "");
    EXPECT_EQ(number("TEXTFILE.EOF"), 1);
    call("TEXTFILE.WRITE", {"x"});
    call("TEXTFILE.CLOSE", {});
    EXPECT_NE(script::CurrentTextFile(), nullptr);  // a failed open is not closed
}

// Seed 183 makes each run damage the sample the same way, replacing bytes with ";", quote, CR or
// LF. Every round opens it loaded or not at random and makes 25 random calls with odd markers and
// counts. After each call the current record must exist with a non-negative position and a held
// length within its capacity.
TEST_F(TextFileBuiltins, DamagedTextsAndArgumentsReadSafely) {
    testing_support::RandomChoices pick(183);
    const std::string sample = "Data;\"A;B\";C\r\n1;\"2\";3\r\n4;5;6\r\n\r\nend";
    const char* markers[] = {";", "\r\n", "\"", "", "x", "END", "\r"};
    const char* counts[] = {"0", "1", "-5", "3", "100000", "2147483647", "-2147483648", "abc"};
    const char* names[] = {"TEXTFILE.READ", "TEXTFILE.READUNTIL", "TEXTFILE.READNCARACS", "TEXTFILE.PARSE",
                           "ARQUIVOTEXTO.LEULTIMOCSV", "TEXTFILE.TRUNCBUFFERUNTIL", "TEXTFILE.TRUNCBUFFERN",
                           "TEXTFILE.EOF", "TEXTFILE.WRITE", "TEXTFILE.READTOBUFFER"};
    for (int round = 0; round < testing_support::fuzzRounds(60); ++round) {
        std::string bytes = testing_support::damageBytes(pick.rng, sample, ";\"\r\n", 8);
        writeFileBytes(folder + "damaged.txt", bytes);
        // upTo(1) picks 0 or 1, choosing between a loaded and an unloaded open.
        std::string n = open("damaged.txt", pick.upTo(1) == 1);
        for (int step = 0; step < 25; ++step) {
            std::string nome = pick.pick(names);
            std::vector<std::string> args;
            // Counts go to the N built-ins and two markers to PARSE. READ, EOF and READTOBUFFER
            // take nothing. Every other built-in, including WRITE, takes one marker.
            if (nome == "TEXTFILE.READNCARACS" || nome == "TEXTFILE.TRUNCBUFFERN") args = {pick.pick(counts)};
            else if (nome == "TEXTFILE.PARSE") args = {pick.pick(markers), pick.pick(markers)};
            else if (nome != "TEXTFILE.READ" && nome != "TEXTFILE.EOF" && nome != "TEXTFILE.READTOBUFFER")
                args = {pick.pick(markers)};
            call(nome, args);
            script::TextFileRecord* r = script::CurrentTextFile();
            ASSERT_NE(r, nullptr);
            EXPECT_GE(r->position, 0);
            if (r->text) {
                EXPECT_LE(r->text->length, r->text->capacity);
            }
        }
        // Closing by number each round keeps records from piling up over the rounds.
        call("TEXTFILE.CLOSE", {n});
    }
}

// EOF and READ as a script's read loop calls them, with no argument: a
// query reads nothing, each call declares its kind of result, the line
// replaces whatever the text held, and with no current file they answer
// "ended" and "".
TEST_F(TextFileBuiltins, ReadLoopCallsWithoutArguments) {
    printfFile("ab.txt", "a\\r\\nb");
    open("ab.txt", true);
    // The queries must not read a line: entrada stays empty and the position is untouched for the
    // loop below.
    for (const char* nome : {"TEXTFILE.READ", "ARQUIVOTEXTO.LE", "TEXTFILE.EOF", "ARQUIVOTEXTO.EOF"}) {
        Outcome q = call(nome, {}, true);
        EXPECT_TRUE(q.taken && q.resp) << nome;
        EXPECT_EQ(q.entrada, "") << nome;
    }
    struct Step {
        const char* nome;
        std::int32_t tipo;
        const char* line;  // READ's answer; nullptr: EOF's is `retorno`
        double retorno;
    };
    // The direct call seeds every output with a leftover value. resp must be cleared, tipo and
    // operacao set, and READ's line must replace entrada outright.
    auto run = [](const Step& s) {
        std::int32_t operacao = -7, tipo = -7;
        std::string entrada = "left from before";
        double retorno = -7;
        bool perg = false, resp = true;
        EXPECT_TRUE(script::CallTextFileBuiltin(nullptr, s.nome, operacao, tipo, 0, entrada, retorno, nullptr, perg, resp));
        EXPECT_FALSE(resp) << s.nome;
        EXPECT_EQ(tipo, s.tipo) << s.nome;
        EXPECT_EQ(operacao, 1) << s.nome;
        if (s.line) EXPECT_EQ(entrada, s.line) << s.nome;
        else EXPECT_EQ(retorno, s.retorno) << s.nome;
    };
    const Step loop[] = {
        {"TEXTFILE.EOF", 0, nullptr, 0}, {"TEXTFILE.READ", 1, "a", 0},      {"ARQUIVOTEXTO.EOF", 0, nullptr, 0},
        {"ARQUIVOTEXTO.LE", 1, "b", 0},  {"TEXTFILE.EOF", 0, nullptr, 1}, {"TEXTFILE.READ", 1, "", 0},
    };
    for (const Step& s : loop) run(s);
    number("TEXTFILE.CLOSE");
    // After CLOSE no file is current: EOF answers 1 and READ answers "".
    for (const Step& s : {Step{"TEXTFILE.EOF", 0, nullptr, 1}, Step{"ARQUIVOTEXTO.LE", 1, "", 0}}) run(s);
    EXPECT_EQ(number("TEXTFILE.READSIZE"), 0);
}

TEST_F(TextFileBuiltins, DeclarationsAndNames) {
    struct Case {
        const char* nome;
        std::int32_t tipo, operacao;
    } cases[] = {
        {"ARQUIVOTEXTO.ABRE", 0, 1},        {"TEXTFILE.OPENWITHOUTMEMORY", 0, 1}, {"TEXTFILE.EOF", 0, 1},
        {"ARQUIVOTEXTO.LE", 1, 1},          {"TEXTFILE.READUNTIL", 1, 1},         {"TEXTFILE.READNCARACS", 1, 1},
        {"TEXTFILE.READSIZE", 0, 1},        {"TEXTFILE.READTOBUFFER", 0, 0},      {"TEXTFILE.POINTER", 0, 1},
        {"ARQUIVOTEXTO.TAMANHO", 0, 1},     {"TEXTFILE.PARSE", 1, 1},             {"TEXTFILE.TRUNCBUFFERUNTIL", 0, 0},
        {"TEXTFILE.TRUNCBUFFERN", 0, 0},    {"ARQUIVOTEXTO.LEULTIMOCSV", 1, 1},   {"TEXTFILE.WRITE", 0, 0},
        {"ARQUIVOTEXTO.ACRESCENTA", 0, 0},  {"TEXTFILE.WRITEVALUES", 0, 0},       {"ARQUIVOTEXTO.FECHA", 0, 0},
    };
    for (const auto& c : cases) {
        Outcome o = call(c.nome, {"1"}, true);
        EXPECT_TRUE(o.taken && o.resp) << c.nome;
        EXPECT_EQ(o.tipo, c.tipo) << c.nome;
        EXPECT_EQ(o.operacao, c.operacao) << c.nome;
    }
    // The English name is LEULTIMOCSV under TEXTFILE too, so TEXTFILE.LASTCSV is not taken.
    EXPECT_FALSE(call("TEXTFILE.LASTCSV", {"1"}, true).taken);
    // Every name of both languages is found, and near misses are not (the
    // names are looked up by their length and last characters first).
    const char* all[] = {
        "ARQUIVOTEXTO.ABRE", "TEXTFILE.OPEN", "ARQUIVOTEXTO.ABRESEMMEMORIA", "TEXTFILE.OPENWITHOUTMEMORY",
        "ARQUIVOTEXTO.EOF", "ARQUIVOTEXTO.LEATE", "ARQUIVOTEXTO.LENCARACS", "ARQUIVOTEXTO.TAMANHOLIDO",
        "ARQUIVOTEXTO.PUXAPARAMEMORIA", "ARQUIVOTEXTO.PONTEIRO", "TEXTFILE.SIZE", "ARQUIVOTEXTO.PARSE",
        "ARQUIVOTEXTO.TRUNCABUFFERATE", "ARQUIVOTEXTO.TRUNCABUFFERN", "ARQUIVOTEXTO.GRAVA", "TEXTFILE.APPEND",
        "ARQUIVOTEXTO.GRAVAVALORES", "TEXTFILE.CLOSE", "TEXTFILE.READ"};
    for (const char* nome : all) EXPECT_TRUE(call(nome, {"1"}, true).taken) << nome;
    // The near misses cover a shorter name, a longer name, lowercase, a mixed language, a trailing
    // space, a trailing NUL inside a 14-byte string and an extra final character.
    const std::string misses[] = {"TEXTFILE.REA", "TEXTFILE.READS", "textfile.read", "TEXTFILE.LEULTIMOCSV",
                                  "ARQUIVOTEXTO.READ", "TEXTFILE.", "", "XEXTFILE.READ", "TEXTFILE.READ ",
                                  std::string("TEXTFILE.READ\0", 14), "ARQUIVOTEXTO.ABRESEMMEMORIAX"};
    for (const std::string& nome : misses) EXPECT_FALSE(call(nome, {"1"}, true).taken) << nome;
    // The family clears resp on entry, also for names it does not take.
    std::int32_t operacao = 0, tipo = 0;
    std::string entrada;
    double retorno = 0;
    bool perg = true, resp = true;
    EXPECT_FALSE(script::CallTextFileBuiltin(nullptr, "OTHER", operacao, tipo, 1, entrada, retorno, nullptr, perg, resp));
    EXPECT_FALSE(resp);
    // Names asked for again are known by their text, not by the string that
    // holds them: one string changed in place between calls answers for
    // each text it holds in turn.
    std::string reused = "TEXTFILE.READ";
    const struct {
        const char* text;
        bool taken;
        std::int32_t tipo;
    } turns[] = {{"TEXTFILE.READ", true, 1}, {"TEXTFILE.EOF", true, 0}, {"TEXTFILE.REAX", false, 0},
                 {"TEXTFILE.READ", true, 1}, {"TEXTFILE.EOG", false, 0}, {"TEXTFILE.READSIZE", true, 0}};
    for (const auto& t : turns) {
        reused.assign(t.text);
        tipo = -1;
        perg = true;
        EXPECT_EQ(script::CallTextFileBuiltin(nullptr, reused, operacao, tipo, 1, entrada, retorno, nullptr, perg, resp),
                  t.taken)
            << t.text;
        if (t.taken) {
            EXPECT_EQ(tipo, t.tipo) << t.text;
        }
    }
}

}  // namespace
