// The sheet's command dispatcher and its commands on cells, names and the
// event context: called from C++ with a parameter block and from compiled
// handlers; the sort against Python's ordering; addresses handed back to
// CELLSPCHAR checked against the arena.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "foundation/tool_runner.h"
#include "platform/x86/arena.h"
#include "script/builtin_families.h"
#include "script/event_scripts.h"
#include "script/ini_builtins.h"
#include "script/memory_blocks.h"
#include "tests/spreadsheet/sheet_script_support.h"
#include "tests/support/test_paths.h"

using sheet_tests::SheetScriptTest;

namespace {

class SheetCommandsTest : public SheetScriptTest {};

TEST_F(SheetCommandsTest, CellCommandsReadAndWriteByNumberAndLetter) {
    sheet->SetColCount(6);
    sheet->SetRowCount(6);
    sheet->StoreCellText(2, 3, "b3");
    sheet->StoreCellText(3, 3, "12,5");
    // "B" is the column after the fixed ones; 2 is column 2 itself.
    EXPECT_EQ(call("CELULA", {"B", "3"}).entrada, "b3");
    EXPECT_EQ(call("CELLS", {"2", "3"}).entrada, "b3");
    EXPECT_EQ(call("CELULA", {"b", "3"}).entrada, "b3");
    EXPECT_EQ(call("CELULAN", {"C", "3"}).retorno, 12.5);
    // Letters past the last column address no cell.
    EXPECT_EQ(call("CELULA", {"Z", "3"}).entrada, "");
    Answer past = call("CELULA", {"Z", "3", "lost"});
    EXPECT_TRUE(past.resp);
    // Writing: tipo and operacao by argument count.
    Answer w = call("CELULA", {"D", "4", "novo"});
    EXPECT_EQ(w.tipo, 1);
    EXPECT_EQ(w.operacao, 0);
    EXPECT_EQ(sheet->GetCellText(4, 4), "novo");
    Answer r = call("CELULA", {"D", "4"});
    EXPECT_EQ(r.operacao, 1);
    // A count with no form is handled and does nothing.
    Answer odd = call("CELULA", {"D"});
    EXPECT_TRUE(odd.resp);
    EXPECT_EQ(odd.entrada, "D");
    // Formulas.
    call("FORMULA", {"2", "5", "=1+1"});
    EXPECT_EQ(sheet->GetCellFormula(2, 5), "=1+1");
    EXPECT_EQ(call("FORMULA", {"2", "5"}).entrada, "=1+1");
    // Integer arguments that are no number take the default 1.
    sheet->StoreCellText(1, 1, "one");
    EXPECT_EQ(call("CELULA", {"1", "x"}).entrada, "one");
}

TEST_F(SheetCommandsTest, DispatchOrderAndQueries) {
    int asked = 0;
    sheet->OnScript = [&](const std::string& nome, std::int32_t& op, std::int32_t& tipo, std::int32_t,
                          std::string& entrada, double&, foundation::ScriptParamBlock*, bool&, bool& resp) {
        ++asked;
        if (nome == "COMANDO" || nome == "CELULA") {
            tipo = 1;
            op = 1;
            entrada = "host";
            resp = true;
        }
        if (nome == "BOOM") throw std::runtime_error("host failure");
    };
    sheet->StoreCellText(1, 1, "own");
    // "COMANDO" never reaches the host, even though it would claim it.
    Answer comando = call("COMANDO", {"x"});
    EXPECT_FALSE(comando.resp);
    EXPECT_EQ(asked, 0);
    // A host that claims "CELULA" hides the sheet's own command.
    EXPECT_EQ(call("CELULA", {"1", "1"}).entrada, "host");
    // An exception of the host is swallowed and the dispatch goes on.
    Answer boom = call("BOOM", {});
    EXPECT_FALSE(boom.resp);
    sheet->OnScript = nullptr;
    // A query answers the kind and changes nothing.
    Answer q = call("CELULA", {"1", "1", "changed"}, true);
    EXPECT_TRUE(q.resp);
    EXPECT_EQ(q.tipo, 1);
    EXPECT_EQ(q.operacao, 0);
    EXPECT_EQ(sheet->GetCellText(1, 1), "own");
    // Cell-name commands leave tipo and operacao as the caller passed them.
    Answer name = call("POENOMECELULA", {"TOTAL", "2", "2"}, true);
    EXPECT_TRUE(name.resp);
    EXPECT_EQ(name.tipo, -7);
    EXPECT_EQ(name.operacao, -7);
    EXPECT_EQ(sheet->NameCount(), 0);
    // A name matching nothing is not handled; no name hides another.
    EXPECT_FALSE(call("CELULAX", {}).resp);
    EXPECT_FALSE(call("CELUL", {}).resp);
    // The last name found is remembered: names of one length that differ at
    // their start, middle or end, and names too long to remember, still
    // reach their own commands.
    sheet->EventCol = 3;
    sheet->EventRow = 7;
    sheet->LastEditedCol = 4;
    sheet->LastEditedRow = 9;
    const std::pair<const char*, double> sameLength[] = {
        {"COLCLICKED", 3}, {"ROWCLICKED", 7}, {"COLCLICKED", 3}, {"UPDATEDCOL", 4},
        {"UPDATEDROW", 9}, {"COLUNACLICADA", 3}, {"LINHAALTERADA", 9}, {"LINHACLICADA", 7},
    };
    for (const auto& [nome, value] : sameLength) EXPECT_EQ(call(nome, {}).retorno, value) << nome;
    const std::string tooLong(40, 'Q');
    EXPECT_FALSE(call(tooLong, {}).resp);
    EXPECT_FALSE(call(tooLong, {}).resp);
    EXPECT_EQ(call("ROWCLICKED", {}).retorno, 7);
    // The families come before the sheet's own names.
    script::InitIniBuiltinsUnit();
    EXPECT_TRUE(call("INI.READSTRING", {"x.ini", "s", "k", "d"}, true).resp);
}

// A remembered own command still gives way, on the very next call, to an
// application handler set since and to a family installed since that takes
// its name; both gone, the sheet answers again.
TEST_F(SheetCommandsTest, RememberedCommandsGiveWayToHandlersAndFamiliesInstalledLater) {
    sheet->SetColCount(5);
    sheet->SetRowCount(5);
    for (const char* text : {"a", "b"}) call("CELULA", {"1", "1", text});
    ASSERT_EQ(sheet->GetCellText(1, 1), "b");

    sheet->OnScript = [](const std::string& nome, std::int32_t& op, std::int32_t& tipo, std::int32_t,
                         std::string& entrada, double&, foundation::ScriptParamBlock*, bool&, bool& resp) {
        if (nome != "CELULA") return;
        tipo = 1;
        op = 1;
        entrada = "host";
        resp = true;
    };
    Answer host = call("CELULA", {"1", "1", "c"});
    EXPECT_TRUE(host.resp);
    EXPECT_EQ(host.entrada, "host");
    EXPECT_EQ(sheet->GetCellText(1, 1), "b");
    sheet->OnScript = nullptr;
    EXPECT_TRUE(call("CELULA", {"1", "1", "d"}).resp);
    EXPECT_EQ(sheet->GetCellText(1, 1), "d");

    // A family in the last place that takes CELULA, and what it was handed.
    struct Seen {
        int calls = 0;
        void* caller = nullptr;
        std::int32_t np = -1;
        std::string entrada, slot2;
    };
    static Seen seen;
    seen = {};
    const script::BuiltinFamily saved = script::GetBuiltinFamily(script::FamilyKind::Comm);
    script::SetBuiltinFamily(
        script::FamilyKind::Comm,
        [](void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
           std::string& entrada, double&, foundation::ScriptParamBlock* p, bool& perg, bool& resp) {
            if (nome != "CELULA") return false;
            tipo = 1;
            operacao = 1;
            if (perg) {
                resp = true;
                return true;
            }
            seen = {seen.calls + 1, caller, np, entrada, p ? foundation::ParamText(*p, 2) : std::string()};
            entrada = "family";
            return true;
        });
    Answer family = call("CELULA", {"1", "2", "e"});
    EXPECT_EQ(family.entrada, "family");
    EXPECT_FALSE(family.resp);  // a family's perform call leaves resp to it
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.caller, sheet.get());
    EXPECT_EQ(seen.np, 3);
    EXPECT_EQ(seen.entrada, "1");
    EXPECT_EQ(seen.slot2, "2");
    EXPECT_EQ(sheet->GetCellText(1, 1), "d");
    EXPECT_TRUE(call("CELULA", {"1", "1"}, true).resp);
    EXPECT_EQ(sheet->GetCellText(1, 1), "d");

    script::SetBuiltinFamily(script::FamilyKind::Comm, saved);
    EXPECT_TRUE(call("CELULA", {"1", "1", "f"}).resp);
    EXPECT_EQ(sheet->GetCellText(1, 1), "f");
    EXPECT_EQ(seen.calls, 1);
}

// Column and row texts reach the cells as every integer argument is read
// (blanks, signs, other bases, leading zeros, overflow, letters for the
// column), whether or not they are plain short numbers.
TEST_F(SheetCommandsTest, CellWritesReadTheirCoordinatesLikeEveryIntegerArgument) {
    sheet->SetColCount(12);
    sheet->SetRowCount(12);
    struct Case {
        const char *col, *row;
        std::int32_t wantCol, wantRow;  // -1: no cell written
    };
    const Case cases[] = {
        {"3", "4", 3, 4},           {"10", "11", 10, 11},       {" 3", "4", 3, 4},
        {"3", " 4", 3, 4},          {"+3", "4", 3, 4},          {"3", "+4", 3, 4},
        {"$A", "4", 10, 4},         {"3", "0x5", 3, 5},         {"03", "004", 3, 4},
        {"0000000003", "4", 3, 4},  {"3", "0000000004", 3, 4},  {"3", "", 3, 1},
        {"3", "4x", 3, 1},          {"3x", "4", 1, 4},          {"9999999999", "4", 1, 4},
        {"C", "4", 3, 4},           {"-1", "4", -1, -1},        {"3", "-1", -1, -1},
        {"", "4", 1, 4},
    };
    for (const Case& k : cases) {
        sheet->ClearRange(0, 0, 11, 11, 0);
        EXPECT_TRUE(call("CELULA", {k.col, k.row, "v"}).resp) << k.col << "," << k.row;
        for (std::int32_t c = 0; c < 12; ++c)
            for (std::int32_t r = 0; r < 12; ++r) {
                const bool want = c == k.wantCol && r == k.wantRow;
                EXPECT_EQ(sheet->GetCellText(c, r), want ? "v" : "") << k.col << "," << k.row << " at " << c << ","
                                                                      << r;
            }
    }
}

TEST_F(SheetCommandsTest, NamesEventContextAndButtons) {
    call("POENOMECELULA", {"TOTAL", "3", "4"});
    sheet->StoreCellText(3, 4, "99");
    Answer byName = call("CELULAPELONOME", {"total"});
    EXPECT_EQ(byName.entrada, "99");
    EXPECT_EQ(byName.operacao, 1);
    EXPECT_EQ(call("CELLSNBYNAME", {"TOTAL"}).retorno, 99.0);
    call("CELLSNAME", {"TOTAL", "100"});
    EXPECT_EQ(sheet->GetCellText(3, 4), "100");
    EXPECT_EQ(call("NOMEDACELULA", {"3", "4"}).entrada, "TOTAL");
    // An unknown name gives an empty text and changes nothing.
    Answer missing = call("CELULAPELONOME", {"NADA", "x"});
    EXPECT_EQ(missing.entrada, "");
    EXPECT_TRUE(missing.resp);
    call("APAGANOMECELULA", {"TOTAL"});
    EXPECT_EQ(sheet->NameCount(), 0);

    // The event cell's button value.
    struct {
        const char* text;
        const char* value;
    } buttons[] = {{"@BOTAO(OK;7)", "7"}, {"@BOTAO(OK)", ""}, {"@BOTAO(A;B;C)", "B;C"}, {"", ""}};
    for (const auto& b : buttons) {
        sheet->StoreCellText(2, 2, b.text);
        sheet->EventCol = 2;
        sheet->EventRow = 2;
        Answer a = call("BOTAO", {});
        EXPECT_EQ(a.entrada, b.value) << b.text;
        EXPECT_EQ(a.tipo, 1);
    }
    EXPECT_EQ(call("COLUNACLICADA", {}).retorno, 2);
    // The text event's text: read with no argument, set with one.
    Answer set = call("CELULATEXTO", {"shown"});
    EXPECT_EQ(set.operacao, 0);
    EXPECT_EQ(sheet->TextEventText, "shown");
    Answer get = call("CELLTEXT", {});
    EXPECT_EQ(get.operacao, 1);
    EXPECT_EQ(get.entrada, "shown");
    // The accept flag and the last edited cell.
    call("ACEITARALTERACAO", {"0"});
    EXPECT_FALSE(sheet->AcceptChange);
    EXPECT_EQ(call("ACCEPTCHANGE", {}).retorno, 0);
    call("COLUNAALTERADA", {"x"});
    EXPECT_EQ(sheet->LastEditedCol, sheet->FixedCols());
    call("LINHAALTERADA", {"5"});
    EXPECT_EQ(call("UPDATEDROW", {}).retorno, 5);
}

TEST_F(SheetCommandsTest, RangeCommandsAndFiles) {
    sheet->SetColCount(5);
    sheet->SetRowCount(5);
    call("MESCLA", {"1", "1", "2", "2"});
    call("MERGE", {"3", "3", "4", "4"});
    EXPECT_EQ(sheet->MergedAreas().count, 2);
    call("DESMESCLA", {"1", "1", "2", "2"});
    EXPECT_EQ(sheet->MergedAreas().count, 1);
    call("DESMESCLATUDO", {});
    EXPECT_EQ(sheet->MergedAreas().count, 0);

    sheet->StoreCellText(1, 1, "a;b");
    sheet->StoreCellText(2, 1, "c");
    sheet->StoreCellText(1, 2, "abc");
    EXPECT_EQ(call("COUNTITEM", {"1", "1", "2", "2", "b"}).retorno, 2);
    const std::string folder = testing_support::makeTempFolder("sheet_commands");
    // Five arguments: ";" separates.
    call("EXPORTCSV", {folder + "a.csv", "1", "1", "2", "1"});
    EXPECT_EQ(testing_support::readFileBytes(folder + "a.csv"), "\"a;b\";c\r\n");
    call("EXPORTARCSV", {folder + "b.csv", "1", "1", "2", "1", ","});
    EXPECT_EQ(testing_support::readFileBytes(folder + "b.csv"), "a;b,c\r\n");
    call("EXPORTTXT", {folder + "c.txt", "1", "1", "2", "2"});
    call("LIMPARPLANILHA", {"1", "1", "4", "4"});
    EXPECT_EQ(sheet->GetCellText(1, 1), "");
    call("IMPORTARTXT", {folder + "c.txt", "2", "3"});
    EXPECT_EQ(sheet->GetCellText(2, 3), "a;b");
    EXPECT_EQ(sheet->GetCellText(2, 4), "abc");
    call("COLARTEXTO", {"x\ty\r\nz", "3", "1", "3", "4"});
    EXPECT_EQ(sheet->GetCellText(3, 1), "x");
    EXPECT_EQ(sheet->GetCellText(4, 1), "");  // past the last column given
    EXPECT_EQ(sheet->GetCellText(3, 2), "z");
    // The erase command is answered and keeps everything.
    Answer erase = call("APAGARPLANILHA", {"1", "1", "4", "4"});
    EXPECT_TRUE(erase.resp);
    EXPECT_EQ(sheet->GetCellText(3, 1), "x");
    sheet->SetCellFormat(3, 1, 3, 1, "0,00");
    call("LIMPARFORMATO", {"3", "1", "3", "1"});
    EXPECT_EQ(sheet->GetCellFormat(3, 1), "");
    EXPECT_EQ(sheet->GetCellText(3, 1), "x");
}

// ---- Sorting ---------------------------------------------------------------------------

std::vector<std::string> pythonOrder(int kind, const std::vector<std::string>& keys) {
    const std::string folder = testing_support::makeTempFolder("sheet_sort");
    std::string text;
    for (const auto& k : keys) text += k + "\n";
    testing_support::writeFileBytes(folder + "keys.txt", text);
    const std::string out = foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                      testing_support::fixturesFolder() + "sort_keys.py " +
                                                      std::to_string(kind) + " " + folder + "keys.txt");
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

TEST_F(SheetCommandsTest, SortFollowsPythonsOrderAndMovesFormulasAndFormats) {
    std::mt19937 random(57);
    const int n = 120;
    sheet->SetColCount(5);
    sheet->SetRowCount(n + 3);
    std::vector<std::vector<std::string>> cases(3);
    std::set<std::string> folded;
    while (static_cast<int>(cases[0].size()) < n) {
        std::string s;
        const int len = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < len; ++i) s += static_cast<char>('a' + random() % 26);
        if (!folded.insert(s).second) continue;
        for (char& c : s)
            if (random() % 2) c = static_cast<char>(c - 'a' + 'A');
        cases[0].push_back(s);
    }
    std::set<int> numbers;
    cases[1].push_back("x");  // reads as 0
    while (static_cast<int>(cases[1].size()) < n) {
        const int v = static_cast<int>(random() % 20001) - 10000;
        if (v == 0 || !numbers.insert(v).second) continue;
        cases[1].push_back(v % 3 ? std::to_string(v) : std::to_string(v / 100) + "," + std::to_string(std::abs(v % 100) + 10));
    }
    std::set<std::string> dates;
    while (static_cast<int>(cases[2].size()) < n) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", 1 + static_cast<int>(random() % 28),
                      1 + static_cast<int>(random() % 12), 1990 + static_cast<int>(random() % 40));
        if (dates.insert(buf).second) cases[2].push_back(buf);
    }
    const int kinds[] = {0, 1, 3};
    for (int k = 0; k < 3; ++k) {
        const std::vector<std::string>& keys = cases[static_cast<std::size_t>(k)];
        // Rows 2..n+1: key in column 2, a formula naming the key in column 3,
        // the key as format in column 1.
        for (int i = 0; i < n; ++i) {
            sheet->StoreCellText(2, i + 2, keys[static_cast<std::size_t>(i)]);
            sheet->SetCellFormula(3, i + 2, "=\"" + keys[static_cast<std::size_t>(i)] + "\"");
            sheet->SetCellFormat(1, i + 2, 1, i + 2, "F" + keys[static_cast<std::size_t>(i)]);
        }
        sheet->StoreCellText(2, 1, "above");
        Answer a = call("ORDENA", {"2", std::to_string(kinds[k]), "1", "2", "3", std::to_string(n + 1)});
        EXPECT_EQ(a.operacao, 1);
        const std::vector<std::string> want = pythonOrder(kinds[k], keys);
        ASSERT_EQ(want.size(), keys.size());
        for (int i = 0; i < n; ++i) {
            const std::string key = sheet->GetCellText(2, i + 2);
            EXPECT_EQ(key, want[static_cast<std::size_t>(i)]) << "kind " << kinds[k] << " row " << i + 2;
            EXPECT_EQ(sheet->GetCellFormula(3, i + 2), "=\"" + key + "\"");
            EXPECT_EQ(sheet->GetCellFormat(1, i + 2), "F" + key);
        }
        EXPECT_EQ(sheet->GetCellText(2, 1), "above");
    }
}

TEST_F(SheetCommandsTest, SortEdgeCases) {
    sheet->SetRowCount(6);
    const std::vector<std::string> start = {"b", "A", "c"};
    for (int i = 0; i < 3; ++i) sheet->StoreCellText(1, i + 1, start[static_cast<std::size_t>(i)]);
    sheet->SortRows(1, 0, 1, 1, 1, 3);
    EXPECT_EQ(sheet->GetSheetText(1, 1, 1, 3), "A\r\nb\r\nc");
    const std::vector<std::string> numbers = {"10", "9", "x"};
    for (int i = 0; i < 3; ++i) sheet->StoreCellText(1, i + 1, numbers[static_cast<std::size_t>(i)]);
    sheet->SortRows(1, 1, 1, 1, 1, 3);
    EXPECT_EQ(sheet->GetSheetText(1, 1, 1, 3), "x\r\n9\r\n10");
    // Kind 3: times, then texts that are neither.
    const std::vector<std::string> times = {"10:30", "9:15", "23:00"};
    for (int i = 0; i < 3; ++i) sheet->StoreCellText(1, i + 1, times[static_cast<std::size_t>(i)]);
    sheet->SortRows(1, 3, 1, 1, 1, 3);
    EXPECT_EQ(sheet->GetSheetText(1, 1, 1, 3), "9:15\r\n10:30\r\n23:00");
    // A key column outside the moved columns never moves: the sort ends.
    for (int i = 0; i < 5; ++i) sheet->StoreCellText(2, i + 1, std::to_string(5 - i));
    sheet->SortRows(2, 1, 1, 1, 1, 5);
    EXPECT_EQ(sheet->GetCellText(2, 1), "5");
}

// ---- Addresses of cell texts ---------------------------------------------------------------

TEST_F(SheetCommandsTest, CharacterAddressesAreHandedOutAndCheckedWhenGivenBack) {
    sheet->StoreCellText(1, 1, "texto");
    sheet->SetCellFormula(2, 1, "=1+2");
    const auto address = static_cast<platform::GuestAddress>(call("CELLSPCHAR", {"A", "1"}).retorno);
    ASSERT_NE(address, 0u);
    EXPECT_EQ(platform::guestCString(address), "texto");
    const auto formula = static_cast<platform::GuestAddress>(call("FORMULAPCHAR", {"B", "1"}).retorno);
    EXPECT_EQ(platform::guestCString(formula), "=1+2");
    // Empty cells and cells past the store have none.
    EXPECT_EQ(call("CELLSPCHAR", {"3", "1"}).retorno, 0);
    EXPECT_EQ(call("CELLSPCHAR", {"3", "900"}).retorno, 0);
    // Given back: the text at the address is stored.
    call("CELLSPCHAR", {"3", "2", std::to_string(address)});
    EXPECT_EQ(sheet->GetCellText(3, 2), "texto");
    call("FORMULAPCHAR", {"3", "3", std::to_string(formula)});
    EXPECT_EQ(sheet->GetCellFormula(3, 3), "=1+2");
    // A block of the memory built-ins, from inside it too.
    const platform::GuestAddress block = script::AllocateBlock(13);
    ASSERT_NE(block, 0u);
    std::memcpy(platform::hostPointer(block), "memoria", 8);
    call("CELLSPCHAR", {"3", "4", std::to_string(block + 2)});
    EXPECT_EQ(sheet->GetCellText(3, 4), "moria");
    // Addresses that store nothing: 0, 1, unmapped, one past a block's end,
    // a block without a zero before its end.
    sheet->StoreCellText(4, 4, "keep");
    std::memset(platform::hostPointer(block), 'x', 13);
    const std::uint32_t bad[] = {0, 1, 0x7FFFFFF0u, 0x3FFFFFFFu, block + 13, block};
    for (std::uint32_t a : bad) {
        call("CELLSPCHAR", {"4", "4", std::to_string(static_cast<std::int32_t>(a))});
        EXPECT_EQ(sheet->GetCellText(4, 4), "keep") << a;
    }
    script::FreeBlock(block);
    call("CELLSPCHAR", {"4", "4", std::to_string(block)});
    EXPECT_EQ(sheet->GetCellText(4, 4), "keep");
}

// ---- From compiled handlers -----------------------------------------------------------------

TEST_F(SheetCommandsTest, CompiledHandlersReachTheCells) {
    sheet->StoreCellText(2, 3, "lido");
    sheet->StoreCellText(2, 2, "@BOTAO(OK;7)");
    sheet->SetEventScript("OnEvento1", {"DIM S", "S = CELULA(\"B\", 3)", "CELULA(3, 3, S + \"!\")",
                                        "FORMULA(3, 4, \"=2*3\")", "DIM F", "F = FORMULA(3, 4)",
                                        "CELULA(4, 4, F)", "DIM B", "B = BOTAO()", "CELULA(4, 5, B)",
                                        "N = CELULAN(2, 6)", "CELULA(4, 6, N + 1)"});
    sheet->StoreCellText(2, 6, "41");
    sheet->EventCol = 2;
    sheet->EventRow = 2;
    sheet->RunSheetEvent("OnEvento1");
    EXPECT_EQ(sheet->GetCellText(3, 3), "lido!");
    EXPECT_EQ(sheet->GetCellFormula(3, 4), "=2*3");
    EXPECT_EQ(sheet->GetCellText(4, 4), "=2*3");
    EXPECT_EQ(sheet->GetCellText(4, 5), "7");
    EXPECT_EQ(sheet->GetCellText(4, 6), "42");
    EXPECT_TRUE(ui.shown.empty()) << ui.shown.front().text;
}

}  // namespace
