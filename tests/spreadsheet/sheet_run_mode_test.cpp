// Run view: which rows the markers, separated charts and database blocks
// take out of sight, and what edit view shows again.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/spreadsheet/sheet_test_support.h"

using spreadsheet::TLGEX;

namespace {

// Collects rows whose height is zero or less, from row 1 to RowCount() - 1. Row 0 is skipped
// because run view sets its height to 0, so it would otherwise appear in every list.
std::vector<int> hiddenRows(TLGEX& sheet) {
    std::vector<int> rows;
    for (int r = 1; r < sheet.RowCount(); ++r)
        if (sheet.GetRowHeight(r) <= 0) rows.push_back(r);
    return rows;
}

// Each case starts from a fresh sheet. Its hidden rows are checked three times: in run view, after
// going back to edit view, and after entering run view again.
TEST(SheetRunMode, MarkersChartsAndBlocks) {
    using Rows = std::vector<int>;
    // inRun lists the rows hidden in run view and inEdit the rows still hidden after edit view.
    // The fill runs before run view is entered, so any row it hides by hand counts as hidden by
    // hand.
    struct Case {
        const char* what;
        std::function<void(TLGEX&)> fill;
        Rows inRun, inEdit;
        // In again after edit view; rows hidden by hand that edit view showed stay shown.
        Rows again;
    } cases[] = {
        {"hidden-row markers", [](TLGEX& s) {
             // Marker text in a scanned cell hides that cell's row: row 2 here, and row 4 for the
             // next marker.
             s.StoreCellText(1, 2, "@LINHAOCULTA");
             s.StoreCellText(3, 4, "@HIDDENLINE");
             s.StoreCellText(0, 5, "@LINHAOCULTA");   // column 0 is not scanned
             s.StoreCellText(2, 0, "@LINHAOCULTA");   // nor row 0
             s.StoreCellText(1, 6, "@LINHAOCULTA ");  // the whole text must match
             s.StoreCellText(1, 7, " ");
             s.SetCellFormula(1, 7, "@HIDDENLINE");   // a blank text: the formula is the marker
         }, {2, 4, 7}, {}, {2, 4, 7}},
        {"separated charts", [](TLGEX& s) {
             s.StoreCellText(1, 2, "@GRAFICOSEPARADO(1)");  // not merged: nothing
             s.StoreCellText(2, 4, "@GRAFICOSEPARADO(2)");
             // The area reads {left col, top row, right col, bottom row}, so the merged cell at
             // (2, 4) spans rows 4 to 6 and all three rows hide.
             s.AddMergedArea({2, 4, 3, 6});
             s.SetCellFormula(1, 8, "=SEPARATEDGRAPHIC(B1)");
             s.StoreCellText(1, 8, "12");  // computed text; the formula still marks it
             // The merge covers rows 8 and 9 under the formula-marked cell, so both rows hide.
             s.AddMergedArea({1, 8, 1, 9});
         }, {4, 5, 6, 8, 9}, {}, {4, 5, 6, 8, 9}},
        {"a database block to its list line", [](TLGEX& s) {
             // The block starts at row 5 and its list line is at row 8; the expected hidden rows
             // run from 5 to 10.
             s.StoreCellText(2, 5, "LDB_BANCO(clientes)");
             s.StoreCellText(2, 6, "campo");
             s.StoreCellText(2, 7, "campo");
             s.StoreCellText(2, 8, "LDB_LISTA(x)");
         }, {5, 6, 7, 8, 9, 10}, {}, {5, 6, 7, 8, 9, 10}},
        {"a block to its first empty cell", [](TLGEX& s) {
             // The block header is at row 3 and only row 4 has text below it; the expected hidden
             // rows are 3 to 7.
             s.StoreCellText(1, 3, "LDB_BANCO");
             s.StoreCellText(1, 4, "a");
         }, {3, 4, 5, 6, 7}, {}, {3, 4, 5, 6, 7}},
        {"a block to the last row", [](TLGEX& s) {
             // Rows 9 to 11 are all filled, so with 12 rows the block ends at row 11, the last
             // one.
             for (int r = 9; r < 12; ++r) s.StoreCellText(1, r, r == 9 ? "LDB_BANCO" : "a");
         }, {9, 10, 11}, {}, {9, 10, 11}},
        {"an SQL block shows its rows only when leaving", [](TLGEX& s) {
             s.StoreCellText(1, 2, "LDB_SQL(select)");
             s.StoreCellText(1, 3, "LDB_LISTA");
             // Row 3 lies in the SQL block and is hidden by hand; edit view shows it and it stays
             // shown on re-entry. Row 9 lies outside the block and stays hidden throughout.
             s.SetRowHeight(3, -1);
             s.SetRowHeight(9, -1);
         }, {3, 9}, {9}, {9}},
        {"a list of no rows shows everything below", [](TLGEX& s) {
             s.StoreCellText(1, 2, "LDB_BANCO");
             // With a count of 0, run view hides rows 2 to 5 and keeps the hand-hidden rows 8 to
             // 11 out of sight. Leaving shows all of them, and re-entry hides only 2 to 5 again.
             s.StoreCellText(1, 3, "LDB_LISTA(x;0)");
             for (int r = 8; r < 12; ++r) s.SetRowHeight(r, -1);
         }, {2, 3, 4, 5, 8, 9, 10, 11}, {}, {2, 3, 4, 5}},
        {"a list of rows keeps the rows below as they were", [](TLGEX& s) {
             s.StoreCellText(1, 2, "LDB_BANCO");
             // With a count of 5 the same rows, 2 to 5, hide, but row 9 hidden by hand below them
             // is still hidden after leaving.
             s.StoreCellText(1, 3, "LDB_LISTA(x;5)");
             s.SetRowHeight(9, -1);
         }, {2, 3, 4, 5, 9}, {9}, {2, 3, 4, 5, 9}},
    };
    for (const Case& c : cases) {
        auto sheet = sheet_tests::makeSheet();
        // Five columns and 12 rows mean hiddenRows scans rows 1 to 11.
        sheet->SetColCount(5);
        sheet->SetRowCount(12);
        c.fill(*sheet);
        sheet->SetRunMode(true);
        EXPECT_EQ(hiddenRows(*sheet), c.inRun) << c.what;
        EXPECT_TRUE(sheet->RunMode);
        EXPECT_FALSE(sheet->ShowGridLines);
        // Run view hides the header row and column by giving them a size of 0.
        EXPECT_EQ(sheet->GetRowHeight(0), 0) << c.what;
        EXPECT_EQ(sheet->GetColWidth(0), 0) << c.what;
        EXPECT_TRUE(sheet->DesenhaSempre);
        sheet->DesenhaSempre = false;
        // Setting a resize line before leaving lets the test show that leaving resets it to -1.
        sheet->RunModeResizeLine = 4;
        sheet->SetRunMode(false);
        EXPECT_EQ(hiddenRows(*sheet), c.inEdit) << c.what;
        EXPECT_FALSE(sheet->RunMode);
        EXPECT_TRUE(sheet->ShowGridLines);
        EXPECT_EQ(sheet->RunModeResizeLine, -1);
        // Leaving restores the header row to the default height, not to 0.
        EXPECT_EQ(sheet->GetRowHeight(0), sheet->DefaultRowHeight);
        // In again: the same rows.
        sheet->DesenhaSempre = false;
        sheet->SetRunMode(true);
        EXPECT_EQ(hiddenRows(*sheet), c.again) << c.what;
        sheet->DesenhaSempre = false;
    }
}

// Hiding a range sets the row heights to 0 or less. Showing it again gives row 3 the default
// height rather than its earlier 40. The range -5 to 100 runs past both ends of the sheet.
TEST(SheetRunMode, RowsShownAndHidden) {
    auto sheet = sheet_tests::makeSheet();
    sheet->SetRowHeight(3, 40);
    sheet->SetRowsShown(2, 4, false);
    EXPECT_EQ(hiddenRows(*sheet), (std::vector<int>{2, 3, 4}));
    // Hiding rows by range leaves DesenhaSempre unset.
    EXPECT_FALSE(sheet->DesenhaSempre);
    sheet->SetRowsShown(-5, 100, true);
    EXPECT_TRUE(hiddenRows(*sheet).empty());
    EXPECT_EQ(sheet->GetRowHeight(3), sheet->DefaultRowHeight);
}

}  // namespace
