// A1 names both ways (against an outside reference), user names, and the
// rewriting of references by insertion, deletion and paste.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_formula_support.h"
#include "tests/spreadsheet/sheet_test_support.h"

using sheet_tests::makeSheet;
using spreadsheet::CellRange;
using spreadsheet::TLGEX;

// Each of the 18278 names with one to three letters (26 + 676 + 17576) is checked both ways, with
// one and with three fixed columns: the nth name maps to column n - 1 + fixed, so the first name
// lands on the first column after the fixed ones.
TEST(SheetCellNames, NamesAndIndicesBothWaysAgainstPython) {
    const std::vector<std::string> letters = sheet_tests::pythonLines("names 18278");
    ASSERT_EQ(letters.size(), 18278u) << (letters.empty() ? "" : letters[0]);
    for (int fixed : {1, 3}) {
        auto sheet = makeSheet();
        sheet->SetColCount(18278 + fixed);
        sheet->SetFixedCols(fixed);
        for (int n = 1; n <= 18278; ++n) {
            const int col = n - 1 + fixed;
            const std::string& want = letters[static_cast<std::size_t>(n - 1)];
            ASSERT_EQ(sheet->ColRowToCellName(col, 7), want + "7") << fixed << " " << col;
            std::int32_t c = -2, r = -2;
            sheet->CellNameToColRow(want + "7", c, r);
            ASSERT_EQ(c, col) << want;
            ASSERT_EQ(r, 7);
        }
        // One past the last column.
        std::int32_t c = -2, r = -2;
        // With SetColCount(18278 + fixed) the last column index is 18277 + fixed; the first
        // four-letter name would be index 18278 + fixed, equal to the count, so the column fails
        // while the row is still read.
        sheet->CellNameToColRow("AAAA2", c, r);
        EXPECT_EQ(c, -1);
        EXPECT_EQ(r, 2);
    }
}

TEST(SheetCellNames, EdgeCasesOfNames) {
    auto sheet = makeSheet();
    sheet->SetColCount(28);  // the last column is AA
    struct Case {
        const char* name;
        std::int32_t col, row;
    };
    // With 28 columns, AB is index 28, one past the last, so only its column is -1; lower case is
    // accepted, while signs, dollar marks, trailing blanks, non-ASCII letters and a row
    // overflowing 32 bits reject both parts.
    const Case cases[] = {
        {"A1", 1, 1},   {"Z3", 26, 3},   {"AA10", 27, 10}, {"a1", 1, 1},      {"A0", 1, 0},  {"A", -1, -1},
        {"1A", -1, -1}, {"A1B", -1, -1}, {"$A$1", -1, -1}, {"A1 ", -1, -1},   {"", -1, -1},  {"A-1", -1, -1},
        {"É1", -1, -1}, {"AB1", -1, 1},  {"A99999999999", -1, -1},            {"A2147483647", 1, 2147483647},
    };
    for (const Case& c : cases) {
        std::int32_t col = -2, row = -2;
        sheet->CellNameToColRow(c.name, col, row);
        EXPECT_EQ(col, c.col) << c.name;
        EXPECT_EQ(row, c.row) << c.name;
    }
    // At 27 columns, AA is index 27, equal to the count, so it falls outside as AB did before.
    sheet->SetColCount(27);
    std::int32_t col = -2, row = -2;
    sheet->CellNameToColRow("AA1", col, row);  // past the last column
    EXPECT_EQ(col, -1);
    EXPECT_EQ(row, 1);
    // Row 0 gives the letters alone, and a fixed column has no letters, so it gives an empty name.
    EXPECT_EQ(sheet->ColRowToCellName(1, 0), "A");
    EXPECT_EQ(sheet->ColRowToCellName(0, 5), "");
    EXPECT_EQ(sheet->ColRowToCellName(27, 4), "AA4");
}

TEST(SheetCellNames, UserNames) {
    auto sheet = makeSheet();
    CellRange* ranges = TLGEX::AllocRanges(2);
    ranges[0] = {2, 2, 3, 3};  // B2:C3
    ranges[1] = {4, 1, 4, 1};  // D1
    sheet->SetRangeName(ranges, 2, "", "TOTAL");
    sheet->SetCellName("rate", 5, 6);
    // NameToReference ignores case and joins a name's ranges with ";".
    EXPECT_EQ(sheet->NameToReference("total"), "B2:C3;D1");
    EXPECT_EQ(sheet->NameToReference("RATE"), "E6");
    EXPECT_EQ(sheet->NameToReference("nothing"), "");

    std::int32_t col = 0, row = 0;
    sheet->FindNamedCell("TOTAL", col, row);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 2);
    sheet->FindNamedCell("total", col, row);  // exact: stored names are upper case
    EXPECT_EQ(col, -1);
    EXPECT_EQ(row, -1);
    // Entries count from 0 in the order they were set, so 1 is RATE; an entry out of range answers
    // -1.
    sheet->NamedCellOfEntry(1, col, row);
    EXPECT_EQ(col, 5);
    EXPECT_EQ(row, 6);
    sheet->NamedCellOfEntry(2, col, row);
    EXPECT_EQ(col, -1);
    sheet->NamedCellOfEntry(-1, col, row);
    EXPECT_EQ(row, -1);
    // CellAreaName matches a cell inside any of a name's ranges, so D1 also belongs to TOTAL.
    EXPECT_EQ(sheet->CellAreaName(3, 3), "TOTAL");
    EXPECT_EQ(sheet->CellAreaName(4, 1), "TOTAL");
    EXPECT_EQ(sheet->CellAreaName(5, 6), "RATE");
    EXPECT_EQ(sheet->CellAreaName(4, 2), "");
}

TEST(SheetCellNames, ShiftingByTheCallersTable) {
    auto sheet = makeSheet();
    sheet->SetColCount(30);
    sheet->SetRowCount(30);
    struct Case {
        const char* formula;
        std::int32_t dCol, dRow, minCol, minRow;
        const char* want;
    };
    // Only references at or past minCol and minRow move: in the first case A2 stays while A3 and
    // A10 go down one; in the second, C1 becomes B1 but B1 itself is kept. A reference that would
    // leave the sheet stays as written.
    const Case cases[] = {
        {"=A2+A3+A10", 0, 1, 0, 3, "=A2+A4+A11"},       // a row inserted before row 3
        {"=A1+C1", -1, 0, 3, 0, "=A1+B1"},              // column B deleted
        {"=B1", -1, 0, 3, 0, "=B1"},                    // the deleted column's own reference
        {"=A1*2", 2, 1, 0, 0, "=C2*2"},                 // pasted one down, two right
        {"=A1+B2", -1, 0, 0, 0, "=A1+A2"},              // left of the first column: kept
        {"=A1+A3", 0, -2, 0, 0, "=A1+A1"},              // above the first row: kept
        {"=SOMA(A1:B3)*_x1", 1, 1, 0, 0, "=SOMA(B2:C4)*_x1"},
        {"=\"A1\"&A1", 1, 0, 0, 0, "=\"A1\"&B1"},       // quoted texts stay
        {"=1E5+E5", 0, 1, 0, 0, "=1E6+E6"},             // the scanner's words, as they are
    };
    for (const Case& c : cases)
        EXPECT_EQ(sheet->ShiftReferences(c.formula, c.dCol, c.dRow, c.minCol, c.minRow), c.want) << c.formula;

    // Only the first 100 words move.
    std::string many = "=";
    // The formula holds 105 references; the last 17 characters are the 100th, moved to A2, and the
    // five after it, still A1.
    for (int i = 0; i < 105; ++i) many += std::string(i ? "+" : "") + "A1";
    const std::string moved = sheet->ShiftReferences(many, 0, 1, 0, 0);
    EXPECT_EQ(moved.substr(0, 6), "=A2+A2");
    EXPECT_EQ(moved.substr(moved.size() - 17), "A2+A1+A1+A1+A1+A1");

    // User names that read like cell names, and names a move would land on, stay.
    sheet->SetCellName("AB1", 3, 3);
    sheet->SetCellName("B5", 7, 7);
    // AB1 is a user name and stays; B4 moving down would land on B5, a user name, so it stays too,
    // while A2 becomes A3.
    EXPECT_EQ(sheet->ShiftReferences("=AB1+B4+A2", 0, 1, 0, 0), "=AB1+B4+A3");

    // With ShiftFormulas off, the formula comes back unchanged.
    sheet->ShiftFormulas = false;
    EXPECT_EQ(sheet->ShiftReferences("=A2", 0, 1, 0, 0), "=A2");
}

// E1 is cell (5, 1); after column B is deleted, E2's formula is read at (4, 2).
TEST(SheetCellNames, InsertDeleteAndPasteRewriteTheSheetsFormulas) {
    auto sheet = makeSheet();
    sheet->SetColCount(8);
    sheet->SetRowCount(12);
    sheet_tests::put(*sheet, "E1", "=A2+A3+A10");
    sheet_tests::put(*sheet, "E2", "=A1+C1");
    sheet->InsertRow(3);
    EXPECT_EQ(sheet->GetCellFormula(5, 1), "=A2+A4+A11");
    sheet->DeleteColumn(2);  // column B
    EXPECT_EQ(sheet->GetCellFormula(4, 2), "=A1+B1");

    sheet->ShiftFormulas = false;
    // The row insert still moves the cell from row 2 to row 3, but its references stay as they
    // were.
    sheet->InsertRow(1);
    EXPECT_EQ(sheet->GetCellFormula(4, 3), "=A1+B1");
    sheet->ShiftFormulas = true;

    // A paste of this sheet's own copy moves the references by the distance.
    sheet->CopySource = {1, 1, 1, 1};
    // Copied from A1 and pasted at column 3, row 2, the distance is two columns and one row, so A1
    // becomes C2.
    const std::string text = "=A1*2\r\n";
    sheet->CopyLength = static_cast<std::int32_t>(text.size());
    sheet->PasteText(text, 3, 2, 7, 11, 0);
    EXPECT_EQ(sheet->GetCellFormula(3, 2), "=C2*2");
}

TEST(SheetCellNames, ShiftingAsksTheApplicationAboutItsFunctions) {
    auto sheet = makeSheet();
    sheet->SetColCount(30);
    std::vector<std::string> asked;
    sheet->OnFuncao = [&](platform::Component*, const std::string& nome, std::int32_t col, std::int32_t row,
                          CellRange* rg, std::int32_t nrg, bool& ok, std::int32_t&, std::string& retorno) {
        asked.push_back(nome + "|" + retorno);
        EXPECT_EQ(col, -1);
        EXPECT_EQ(row, -1);
        EXPECT_EQ(rg, nullptr);
        EXPECT_EQ(nrg, 0);
        // Claimed as the application's function, AB1 stays as written, while the A1 inside its
        // argument still moves down.
        ok = nome == "AB1";  // the application's own function, named like a cell
    };
    EXPECT_EQ(sheet->ShiftReferences("=AB1(A1)", 0, 1, 0, 0), "=AB1(A2)");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "AB1|=AB1(A1)");
}
