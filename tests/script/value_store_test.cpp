// Stored values and named texts: the ValueStore with its page rules, and the
// general family's built-ins that work on it.
#include "script/value_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "builtin_test_support.h"
#include "foundation/shared_memory_text.h"
#include "foundation/tool_runner.h"
#include "platform/processes/shared_memory.h"
#include "script/general_builtins.h"
#include "tests/support/test_paths.h"

using namespace script;
using builtin_test::Outcome;

namespace {

// Each test starts with the general unit initialised and ends with the store reset, so entries,
// pages and texts never carry over from one test to the next.
class StoredValues : public ::testing::Test {
protected:
    void SetUp() override { InitGeneralBuiltinsUnit(); }
    void TearDown() override { ResetValueStore(); }
    // With perg set the call is a query: the outcome's tipo and operacao describe the built-in,
    // and the last test shows such calls store nothing.
    Outcome call(const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
        return builtin_test::callFamily(&CallGeneralBuiltin, nome, args, perg);
    }
    // Reads the named text straight from the store rather than through a built-in.
    std::string text(const std::string& name) { return GetStoredText(name); }
};

TEST_F(StoredValues, PagesScopeNumbersButNotTextsOrTests) {
    // X is stored while page 3 is current, so the entry belongs to page 3.
    call("VIRTUALPAGE", {"3"});
    call("STOREVALUE", {"1", "X"});
    call("VIRTUALPAGE", {"4"});
    EXPECT_EQ(call("VIRTUALPAGE", {}).retorno, 4);
    EXPECT_EQ(call("RESTOREVALUE", {"X"}).retorno, 0);  // page 3 is out of reach
    EXPECT_EQ(call("EXISTSVALUE", {"X"}).retorno, 1);   // tests see every page

    // An entry of page -1 is seen from every page; storing from page 4 adds a
    // second entry, and reading still finds the first one in the table.
    call("VIRTUALPAGE", {"-1"});
    call("STOREVALUE", {"7", "Y"});
    call("VIRTUALPAGE", {"4"});
    EXPECT_EQ(call("RESTOREVALUE", {"Y"}).retorno, 7);
    call("STOREVALUE", {"8", "Y"});
    EXPECT_EQ(call("RESTOREVALUE", {"Y"}).retorno, 7);
    // The raw table holds both Y entries, the page -1 one and the page 4 one, though RESTOREVALUE
    // only ever returns the first.
    std::size_t count = 0;
    const ValueStoreEntry* entries = StoredEntries(count);
    int ys = 0;
    for (std::size_t i = 0; i < count; ++i) ys += entries[i].name == "Y";
    EXPECT_EQ(ys, 2);

    // Storing a text finds its entry on any page (it keeps page 4); reading
    // keeps to the page scope.
    call("STRING.TEXT", {"T", "on four"});
    call("VIRTUALPAGE", {"3"});
    // The page-4 entry is found and overwritten from page 3, yet the page-scoped read below sees
    // nothing on page 3 and gives length 0.
    call("STRING.TEXT", {"T", "rewritten"});
    EXPECT_EQ(call("STRING.LENGTH", {"T"}).retorno, 0);
    call("VIRTUALPAGE", {"4"});
    // Back on page 4 the rewritten entry shows: "rewritten" is 9 bytes.
    EXPECT_EQ(call("STRING.LENGTH", {"T"}).retorno, 9);
    call("VIRTUALPAGE", {"x"});  // not a number: -1
    EXPECT_EQ(CurrentValuePage(), -1);
}

TEST_F(StoredValues, NumbersGlobalsAndClearing) {
    // The comma is read as the decimal separator, so "2,5" stores 2.5.
    call("STOREVALUE", {"2,5", "A"});
    EXPECT_EQ(call("RESTOREVALUE", {"A"}).retorno, 2.5);
    // GLOBAL.name with an argument sets the global and without one reads it; GLOBAL takes the name
    // as its first argument instead.
    call("GLOBAL.COUNT", {"12"});
    EXPECT_EQ(call("GLOBAL.COUNT", {}).retorno, 12);
    EXPECT_EQ(call("GLOBAL", {"COUNT"}).retorno, 12);
    call("GLOBAL", {"COUNT", "13"});
    EXPECT_EQ(call("GLOBAL.COUNT", {}).retorno, 13);
    // The query form reports operacao 1 for the reading call and 0 for the setting call.
    Outcome q = call("GLOBAL.COUNT", {}, true);
    EXPECT_EQ(q.operacao, 1);
    EXPECT_EQ(call("GLOBAL.COUNT", {"1"}, true).operacao, 0);

    // After clearing, A neither exists nor restores, and restoring gives 0.
    call("CLEARVALUE", {"A"});
    EXPECT_EQ(call("EXISTSVALUE", {"A"}).retorno, 0);
    EXPECT_EQ(call("RESTOREVALUE", {"A"}).retorno, 0);
    call("STOREVALUE", {"3", "B"});  // reuses the free entry
    std::size_t count = 0;
    // Two entries remain: B in the slot A freed and the global COUNT, which the check after
    // FREESTOREDVALUES shows lives in the same table.
    StoredEntries(count);
    EXPECT_EQ(count, 2u);

    // A number entry has length -1; a text's "number" is its buffer address.
    EXPECT_EQ(call("STRING.LEN", {"B"}).retorno, -1);
    // RESTOREVALUE of a text name yields the address of its buffer, the same number STRING.POINTER
    // gives.
    SetStoredText("abc", "T");
    EXPECT_EQ(call("RESTOREVALUE", {"T"}).retorno, call("STRING.POINTER", {"T"}).retorno);
    EXPECT_NE(call("STRING.POINTER", {"T"}).retorno, 0);

    // FREESTOREDVALUES empties the whole table, globals included.
    call("FREESTOREDVALUES", {});
    StoredEntries(count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(call("RESTOREVALUE", {"COUNT"}).retorno, 0);
}

TEST_F(StoredValues, NamedTextsAndTheirForms) {
    // "STRING.TEXT" keeps the name's case; the "STRING." + name form arrives upper-cased.
    call("STRING.TEXT", {"x", "lower"});
    call("STRING.X", {"upper"});
    // "x" and "X" are separate entries, so names are matched case-sensitively.
    EXPECT_EQ(text("x"), "lower");
    EXPECT_EQ(text("X"), "upper");
    EXPECT_EQ(call("STRING.X", {}).entrada, "upper");
    // "upper" + "most" gives "uppermost", 9 bytes; tipo 0 marks LENGTH's result as a number.
    call("STRING.X.APPEND", {"most"});
    EXPECT_EQ(text("X"), "uppermost");
    Outcome len = call("STRING.X.LENGTH", {});
    EXPECT_EQ(len.retorno, 9);
    EXPECT_EQ(len.tipo, 0);
    // MID takes 1-based start and end positions, both included: 3 to 5 of "uppermost" is "per".
    // The table below clamps a start of 0 to 1 and an end of 99 to the text's end.
    EXPECT_EQ(call("STRING.X.MID", {"3", "5"}).entrada, "per");
    // The query of the plain text form reports tipo 1, a text result.
    EXPECT_EQ(call("STRING.X", {}, true).tipo, 1);

    // A value "STRING.TEXT(" + name + ")" stands for that stored text.
    call("STRING.TEXT", {"B", "bee"});
    call("STRING.TEXT", {"A", "STRING.TEXT(B)"});
    EXPECT_EQ(text("A"), "bee");
    // The reference is resolved before appending, so "bee" + "bee".
    call("STRING.APPEND", {"A", "STRING.TEXT(B)"});
    EXPECT_EQ(text("A"), "beebee");
    EXPECT_EQ(call("RESTORETEXT", {"A"}).entrada, "beebee");
    // Reading a name never stored gives the empty text.
    EXPECT_EQ(call("STRING.TEXT", {"NONE"}).entrada, "");
}

// FIND gives a 1-based position: "bc" in "abcabc" is at 2, and from 3 or 4 the next at 5; with "-"
// it searches back for the last ending by the given position. COUNT skips separators inside double
// quotes, so a,"b,c",d has 2.
TEST_F(StoredValues, TextBuiltinsTable) {
    struct Case {
        const char* stored;  // the stored text "S"
        const char* nome;
        std::vector<std::string> args;
        const char* entrada;   // nullptr: not checked
        double retorno;        // -7: not checked
        const char* after;     // the stored text afterwards; nullptr: unchanged
    } cases[] = {
        {"L1\r\nL2\r\nL3", "STRING.LINE", {"S", "2"}, "L2", -7, nullptr},
        {"L1\r\nL2\r\nL3", "STRING.LINE", {"S", "3"}, "L3", -7, nullptr},
        {"L1\r\nL2\r\nL3", "STRING.LINE", {"S", "4"}, "", -7, nullptr},
        {"L1\r\nL2\r\nL3", "STRING.LINE", {"S", "0"}, "", -7, nullptr},
        {"alpha beta", "STRING.TOKEN", {"S", "2"}, "beta", -7, nullptr},
        {"alpha beta", "STRING.TOKEN", {"S", "3"}, "", -7, nullptr},
        {" alpha", "STRING.TOKEN", {"S", "1"}, "", -7, nullptr},
        {"abcabc", "STRING.FIND", {"S", "bc"}, "abcabc", 2, nullptr},
        {"abcabc", "STRING.FIND", {"S", "bc", "3"}, nullptr, 5, nullptr},
        {"abcabc", "STRING.FIND", {"S", "bc", "4"}, nullptr, 5, nullptr},
        {"abcabc", "STRING.FIND", {"S", "bc", "5", "-"}, nullptr, 2, nullptr},  // the last one ending by 5
        {"abcabc", "STRING.FIND", {"S", "bc", "6", "-"}, nullptr, 5, nullptr},
        {"abcabc", "STRING.FIND", {"S", "x"}, nullptr, 0, nullptr},
        {"a,\"b,c\",d", "STRING.COUNT", {"S", ","}, nullptr, 2, nullptr},
        {"abca", "STRING.REPLACE", {"S", "a", "x"}, "xbcx", -7, "xbcx"},  // the last character too
        {"aaa", "STRING.REPLACE", {"S", "a", "aa"}, "aaaaaa", -7, "aaaaaa"},
        {"abcdef", "STRING.MID", {"S", "3"}, "cdef", -7, nullptr},
        {"abcdef", "STRING.MID", {"S", "0", "2"}, "ab", -7, nullptr},
        {"abcdef", "STRING.MID", {"S", "5", "99"}, "ef", -7, nullptr},
        {"abcdef", "STRING.SUBSTRING", {"S", "1", "3"}, "bc", -7, nullptr},
        {"abcdef", "STRING.DELETE", {"S", "2", "3"}, "aef", -7, "aef"},
        {"abcdef", "STRING.DELETE", {"S", "9", "3"}, "abcdef", -7, "abcdef"},
        {"x [ in ] y", "STRING.PARSE", {"S", "[", "]"}, "in", -7, nullptr},
        {"x [ in y", "STRING.PARSE", {"S", "[", "]"}, "", -7, nullptr},
    };
    // S is stored afresh for each case, so each case is independent. DELETE removes the count from
    // the 1-based start ("abcdef" less "bcd" is "aef"), and REPLACE does not rescan what it
    // inserts, so "aaa" becomes six a's.
    for (const auto& c : cases) {
        SetStoredText(c.stored, "S");
        Outcome o = call(c.nome, c.args);
        std::string where = std::string(c.nome) + " of \"" + c.stored + "\"";
        EXPECT_TRUE(o.taken) << where;
        if (c.entrada) {
            EXPECT_EQ(o.entrada, c.entrada) << where;
        }
        if (c.retorno != -7) {
            EXPECT_EQ(o.retorno, c.retorno) << where;
        }
        // Built-ins that only read must leave S exactly as stored.
        EXPECT_EQ(text("S"), c.after ? c.after : c.stored) << where;
    }
    SetStoredText("x [ in ] y", "S");
    call("STRING.PARSE", {"S", "[", "]"});
    // The position of "[" in "x [ in ] y" is 3 (1-based); the parsed "in" comes back without its
    // surrounding spaces.
    EXPECT_EQ(call("STRING.POSLASTPARSE", {}).retorno, 3);
}

TEST_F(StoredValues, SplittingIntoIndexedTexts) {
    SetStoredText("a,b,c", "L");
    call("STRING.SPLIT", {"L", ","});
    EXPECT_EQ(text("L[0]"), "a");
    EXPECT_EQ(text("L[1]"), "b");
    EXPECT_EQ(text("L[2]"), "c");
    // LENGTH holds the last index, not the piece count: three pieces give "2".
    EXPECT_EQ(text("L.LENGTH"), "2");
    // A separator on the very last character stays in the last piece.
    call("STRSPLIT", {"x,y,", ",", "P"});
    EXPECT_EQ(text("P[0]"), "x");
    EXPECT_EQ(text("P[1]"), "y,");
    EXPECT_EQ(text("P.LENGTH"), "1");
    // A longer separator that begins before the last character is found.
    call("STRSPLIT", {"x::y::", "::", "Q"});
    EXPECT_EQ(text("Q[1]"), "y");
    EXPECT_EQ(text("Q.LENGTH"), "2");
}

TEST_F(StoredValues, LinesInTurn) {
    SetStoredText("one\r\ntwo\r\nthree", "T");
    std::vector<std::string> got;
    // Each call returns T's first line and removes it; once one line remains it keeps returning it
    // and T is left as that line.
    for (int i = 0; i < 4; ++i) got.push_back(call("STRING.NEXTENTER", {"T"}).entrada);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three", "three"}));
    EXPECT_EQ(text("T"), "three");

    // STRING.ENTER gives the text up to each line end, from the start.
    SetStoredText("a\r\nb\r\nc", "U");
    // START resets the position that ENTER and EOF share; each ENTER returns everything from the
    // start up to the next line end.
    call("STRING.START", {});
    EXPECT_EQ(call("STRING.EOF", {}).retorno, 0);
    EXPECT_EQ(call("STRING.ENTER", {"U"}).entrada, "a");
    EXPECT_EQ(call("STRING.ENTER", {"U"}).entrada, "a\r\nb");
    EXPECT_EQ(call("STRING.ENTER", {"U"}).entrada, "a\r\nb\r\nc");
    EXPECT_EQ(call("STRING.EOF", {}).retorno, 1);
    EXPECT_EQ(call("STRING.ENTER", {"U"}).entrada, "");
}

TEST_F(StoredValues, LengthPointerAndTheirLimits) {
    SetStoredText("abc", "T");
    // Setting a larger length pads "abc" to 6 bytes with zeros.
    call("STRING.LENGTH", {"T", "6"});
    EXPECT_EQ(text("T"), std::string("abc\0\0\0", 6));  // zero bytes, never old memory
    // A name not yet stored is created as 4 zero bytes.
    call("STRING.LEN", {"N", "4"});
    EXPECT_EQ(text("N"), std::string(4, '\0'));

    // A copy from memory: inside a stored text or a live arena block only.
    SetStoredText("0123456789", "SRC");
    auto at = static_cast<std::int64_t>(call("STRING.POINTER", {"SRC"}).retorno);
    // With an address and a count the bytes are copied into C: 5 bytes from offset 2 of
    // "0123456789" are "23456".
    call("STRING.POINTER", {"C", std::to_string(at + 2), "5"});
    EXPECT_EQ(text("C"), "23456");
    void* block = platform::arenaAllocate(16);
    std::memcpy(block, "arena!", 6);
    call("STRING.POINTER", {"D", std::to_string(platform::guestAddress(block)), "6"});
    EXPECT_EQ(text("D"), "arena!");
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"E", std::to_string(at + 8), "64"},                             // runs past the text's block
             {"E", "4096", "8"},                                              // not guest memory
             {"E", std::to_string(platform::guestAddress(block) + 10), "64"}, // past the block
             {"E", std::to_string(at), "-1"}}) {
        // Each rejected copy empties E rather than keeping "old".
        SetStoredText("old", "E");
        call("STRING.POINTER", bad);
        EXPECT_EQ(text("E"), "") << bad[1] << " " << bad[2];
    }
    platform::arenaFree(block);
}

TEST_F(StoredValues, LongTextsAreCutAtTheCap) {
    std::string big(static_cast<std::size_t>(kMaxStoredText) + 5, 'x');
    SetStoredText(big, "BIG");
    // A text longer than kMaxStoredText keeps only the first kMaxStoredText bytes.
    EXPECT_EQ(GetStoredTextLength("BIG"), kMaxStoredText);
    ClearStoredValue("BIG");
    EXPECT_EQ(GetStoredTextLength("BIG"), 0);
}

TEST_F(StoredValues, FilesThroughThePathHelper) {
    std::string folder = testing_support::makeTempFolder("valuestore");
    // Zero and high bytes and CR LF must reach the file unchanged.
    SetStoredText(std::string("line\r\n\x00\xA7", 8), "F");
    Outcome w = call("STRING.WRITETOFILE", {"F", folder + "Out.TXT"});
    EXPECT_EQ(w.entrada, std::string("line\r\n\x00\xA7", 8));
    EXPECT_EQ(testing_support::readFileBytes(folder + "Out.TXT"), std::string("line\r\n\x00\xA7", 8));
    // Read back under another name, written with "\" and another case.
    std::string windowsName = folder + "out.txt";
    // Backslashes and lower case must still lead the path helper to "Out.TXT".
    for (char& ch : windowsName)
        if (ch == '/') ch = '\\';
    Outcome r = call("STRING.READFROMFILE", {"G", windowsName});
    EXPECT_EQ(r.entrada, "G");  // left as it was
    EXPECT_EQ(text("G"), text("F"));
    SetStoredText("kept", "H");
    // A missing file leaves the existing text as it was.
    call("STRING.READFROMFILE", {"H", folder + "missing.txt"});
    EXPECT_EQ(text("H"), "kept");
    std::filesystem::remove_all(folder);
}

TEST_F(StoredValues, MapNamesReachSharedMemoryAcrossProcesses) {
    // The process id in the block name keeps concurrent test runs on separate shared blocks.
    std::string block = "bbvs" + std::to_string(::getpid());
    // The "MAP#size#block" form addresses a shared memory block of 64 bytes instead of a table
    // entry.
    std::string name = "MAP#64#" + block;
    call("STRING.TEXT", {name, "shared text"});
    // The Python peer opens the block under its system name in another process and prints what it
    // holds in brackets.
    std::string peer = foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() + "shm_peer.py read " +
                                                 platform::sharedMemorySystemName(block) + " 64");
    EXPECT_EQ(peer, "[shared text]");
    EXPECT_EQ(call("STRING.TEXT", {name}).entrada, "shared text");
    std::size_t count = 0;
    StoredEntries(count);
    EXPECT_EQ(count, 0u);  // nothing of it in the table
    // No size, or no second "#": nothing written, nothing read.
    call("STRING.TEXT", {"MAP#0#" + block, "other"});
    call("STRING.TEXT", {"MAP#64" + block, "other"});
    EXPECT_EQ(GetStoredText(name), "shared text");
    EXPECT_EQ(GetStoredText("MAP#0#" + block), "");
    // Open mappings are closed before the block is removed.
    foundation::CloseSharedMemoryTexts();
    platform::removeSharedMemory(block);
}

TEST_F(StoredValues, QueriesDeclareEveryName) {
    struct Case {
        const char* nome;
        std::int32_t np;
        std::int32_t tipo, operacao;
    } cases[] = {
        {"STOREVALUE", 2, 0, 0},      {"RESTOREVALUE", 1, 0, 1},   {"VIRTUALPAGE", 0, 0, 1},
        {"VIRTUALPAGE", 1, 0, 0},     {"GLOBAL", 1, 0, 1},         {"GLOBAL", 2, 0, 0},
        {"RESTORETEXT", 1, 1, 1},     {"STRING.TEXT", 2, 1, 1},    {"STRING.SPLIT", 2, 0, 0},
        {"STRSPLIT", 3, 0, 1},        {"STRING.SUBSTRING", 3, 1, 0}, {"STRING.WRITETOFILE", 2, 0, 0},
        {"STRING.LEN", 1, 0, 1},      {"STRING.POINTER", 1, 0, 1}, {"STRING.ANY.LENGTH", 0, 0, 1},
        {"STRING.ANY.MID", 2, 1, 1},
    };
    for (const auto& c : cases) {
        // Only the number of arguments matters to the query; each is "A".
        std::vector<std::string> args(static_cast<std::size_t>(c.np), "A");
        Outcome o = call(c.nome, args, true);
        EXPECT_TRUE(o.taken && o.resp) << c.nome;
        EXPECT_EQ(o.tipo, c.tipo) << c.nome;
        EXPECT_EQ(o.operacao, c.operacao) << c.nome << " " << c.np;
    }
    std::size_t count = 0;
    StoredEntries(count);
    EXPECT_EQ(count, 0u);  // queries ran nothing
    // A name the family does not know is not taken, even as a query.
    EXPECT_FALSE(call("NOT.STORED", {}, true).taken);
}

}  // namespace
