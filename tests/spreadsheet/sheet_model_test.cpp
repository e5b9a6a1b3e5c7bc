// The sheet's model: construction, the cell store and its growth, counts,
// sizes under zoom, the repaint ring, selection, merged areas and names.
#include <gtest/gtest.h>

#include <memory>

#include "platform/x86/arena.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"

using spreadsheet::CellRange;
using spreadsheet::TLGEX;
using sheet_tests::makeSheet;

// A sheet built without a parent reports the constructor's values: 10 by 10 with one fixed column
// and one fixed row, default sizes 64 and 17, zoom 100, and an empty cell store.
TEST(SheetModel, ANewSheetIsEmptyWithItsConstructorValues) {
    TLGEX sheet(nullptr);
    EXPECT_EQ(sheet.ColCount(), 10);
    EXPECT_EQ(sheet.RowCount(), 10);
    EXPECT_EQ(sheet.FixedCols(), 1);
    EXPECT_EQ(sheet.FixedRows(), 1);
    EXPECT_EQ(sheet.DefaultColWidth, 64);
    EXPECT_EQ(sheet.DefaultRowHeight, 17);
    EXPECT_EQ(sheet.Options(), 0x4000 | 0x0400 | 0x0080 | 0x0040 | 0x0010);
    EXPECT_EQ(sheet.AutoMenu, 2);
    EXPECT_TRUE(sheet.DesenhaSempre);
    EXPECT_FALSE(sheet.UsaFormato);
    EXPECT_TRUE(sheet.ScriptsEnabled);
    EXPECT_TRUE(sheet.ShiftFormulas);
    EXPECT_EQ(sheet.ZoomPercent, 100.0);
    EXPECT_EQ(sheet.FormInstance, "1");
    EXPECT_EQ(sheet.width(), 200);
    EXPECT_EQ(sheet.height(), 150);
    EXPECT_EQ(sheet.Col, 1);
    EXPECT_EQ(sheet.TopRow, 1);
    EXPECT_EQ(sheet.HitPoint, (platform::TPoint{-100, -100}));
    EXPECT_EQ(sheet.Cells().count, 0);
    // A read on the empty store gives an empty text instead of needing a cell.
    EXPECT_EQ(sheet.GetCellText(0, 0), "");

    // Each entry is an internal list of the sheet, with the tag, element size in bytes, growth
    // step, and zero-fill and shrink flags it is created with; all of them start with no elements.
    struct List {
        foundation::TIMem32& list;
        const char* tag;
        int size, growth;
        bool zero, shrink;
    } lists[] = {
        {sheet.Cells(), "lgex cells", 16, 100, true, false},
        {sheet.MergedAreas(), "lgex mescle ", 16, 10, false, true},
        {sheet.MergedDrawList(), "lgex mescle draw", 4, 10, false, true},
        {sheet.ColWidths(), "lgex cols", 4, 10, true, true},
        {sheet.RowHeights(), "lgex lines", 4, 10, true, true},
        {sheet.Attributes(), "lgex attr", 73, 10, true, true},
        {sheet.DirtyAreas(), "lgex area draw", 16, 10, false, true},
        {sheet.DirtyClips(), "lgex area clip draw", 20, 10, false, true},
        {sheet.Names(), "lgex cell name", 12, 2, true, true},
        {sheet.Selections(), "select lgex ", 16, 3, false, true},
        {sheet.PageBreaks(), "lgex break page", 8, 3, false, true},
    };
    for (const List& l : lists) {
        SCOPED_TRACE(l.tag);
        EXPECT_EQ(l.list.tagName, l.tag);
        EXPECT_EQ(l.list.elementSize, l.size);
        EXPECT_EQ(l.list.growthStep, l.growth);
        EXPECT_EQ(l.list.zeroFill, l.zero);
        EXPECT_EQ(l.list.allowShrink, l.shrink);
        EXPECT_EQ(l.list.count, 0);
    }
}

TEST(SheetModel, WritesGrowTheStoreToCoverTheirRow) {
    // On the 10-column sheet a write leaves (row + 1) * 10 + 1 cells stored, which is the whole
    // row plus one cell. For example, (3, 5) gives 6 * 10 + 1 = 61, and column 10 of row 0 counts
    // as row 1.
    struct Case {
        int col, row;
        int expectedCount;
    } cases[] = {{3, 5, 61}, {2, 4, 51}, {0, 0, 11}, {10, 0, 11}, {9, 9, 101}};
    for (const Case& c : cases) {
        auto sheet = makeSheet();
        sheet->SetCellText(c.col, c.row, "x");
        EXPECT_EQ(sheet->Cells().count, c.expectedCount) << c.col << "," << c.row;
        EXPECT_FALSE(sheet->IsPastStoredCells(c.col, c.row));
        // expectedCount / 10 + 1 is the first row with nothing stored: for 61 cells the last one
        // is index 60, column 0 of row 6, so row 7 is past them.
        EXPECT_TRUE(sheet->IsPastStoredCells(0, c.expectedCount / 10 + 1));
    }
    auto sheet = makeSheet();
    // A column at ColCount is the first cell of the next row.
    sheet->SetCellText(10, 0, "next row");
    // The cell index is row * 10 + column, and 0 * 10 + 10 = 10 is the same cell as (0, 1).
    EXPECT_EQ(sheet->GetCellText(0, 1), "next row");
    // A row at RowCount is stored, though no scan of the sheet reaches it.
    sheet->SetCellText(1, 10, "below");
    EXPECT_EQ(sheet->GetCellText(1, 10), "below");
    // (1, 10) is index 101, so the store grows to (10 + 1) * 10 + 1 = 111.
    EXPECT_EQ(sheet->Cells().count, 111);
    // A column far past ColCount still gets a cell of its own, never cell 0.
    sheet->SetCellText(35, 10, "far");
    // 10 * 10 + 35 = 135 = 13 * 10 + 5, so the text reads back at (5, 13).
    EXPECT_EQ(sheet->GetCellText(5, 13), "far");
    EXPECT_EQ(sheet->GetCellText(0, 0), "");
    sheet->SetCellFormula(2, 3, "=1+1");
    EXPECT_EQ(sheet->GetCellFormula(2, 3), "=1+1");
    EXPECT_EQ(sheet->GetCellFormula(2, -1), "");
}

TEST(SheetModel, NegativeWritesAreIgnoredAndReadsGiveNothing) {
    auto sheet = makeSheet();
    sheet->SetCellText(0, 0, "origin");
    sheet->SetCellText(-1, 0, "left of it");
    sheet->SetCellText(3, -2, "above");
    sheet->SetCellFormula(-1, -1, "=bad");
    sheet->SetColWidth(-1, 99);
    sheet->ClearCell(-1, 1, 0);
    EXPECT_EQ(sheet->GetCellText(0, 0), "origin");
    EXPECT_EQ(sheet->GetCellFormula(0, 0), "");
    EXPECT_EQ(sheet->GetCellText(-1, 0), "");
    EXPECT_EQ(sheet->GetColWidth(0), 64);
    // Only the (0, 0) write grew the store, to 11 cells; the negative writes and the
    // negative-column clear touched neither the store nor the default width.
    EXPECT_EQ(sheet->Cells().count, 11);
}

TEST(SheetModel, AGrowthTheArenaCannotHoldRaisesAndChangesNothing) {
    auto sheet = makeSheet();
    sheet->SetCellText(1, 1, "kept");
    const int before = sheet->Cells().count;
    // 16 bytes for each of 2^31 cells: far past what the arena can hold.
    EXPECT_THROW(sheet->SetCellText(1, 200000000, "huge"), platform::ArenaExhausted);
    // Row 2147483647 is the largest int32, so (row + 1) * 10 does not fit in 32 bits; the write
    // must still raise instead of landing on a small index.
    EXPECT_THROW(sheet->SetCellText(1, 2147483647, "wraps"), platform::ArenaExhausted);
    // A failed growth leaves the count, the stored text and cell 0 as they were.
    EXPECT_EQ(sheet->Cells().count, before);
    EXPECT_EQ(sheet->GetCellText(1, 1), "kept");
    EXPECT_EQ(sheet->GetCellText(0, 0), "");
}

TEST(SheetModel, ColumnAndRowCountsReLayTheStore) {
    auto sheet = makeSheet();
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) sheet->SetCellText(c, r, std::to_string(c) + ":" + std::to_string(r));
    // Shrinking to 5 columns keeps every cell of those columns at its (column, row) address, so
    // the store is laid out again with the shorter row length.
    sheet->SetColCount(5);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(sheet->GetCellText(c, r), std::to_string(c) + ":" + std::to_string(r));
    // Widening to 12 brings the 5 kept columns back with their texts and leaves new columns 5 to
    // 11 empty; what columns 5 to 9 held before is gone.
    sheet->SetColCount(12);
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 5; ++c) EXPECT_EQ(sheet->GetCellText(c, r), std::to_string(c) + ":" + std::to_string(r));
        for (int c = 5; c < 12; ++c) EXPECT_EQ(sheet->GetCellText(c, r), "");
    }
    const int stored = sheet->Cells().count;
    // Fewer rows keep the store's length, but a row at or past the count reads empty, and raising
    // the count again does not bring row 8 back.
    sheet->SetRowCount(4);
    EXPECT_EQ(sheet->Cells().count, stored);  // same layout: the store keeps its length
    EXPECT_EQ(sheet->GetCellText(2, 3), "2:3");
    EXPECT_EQ(sheet->GetCellText(2, 4), "");
    sheet->SetRowCount(10);
    EXPECT_EQ(sheet->GetCellText(2, 8), "");
}

TEST(SheetModel, ReLayingFreesTheCellsStoredPastRowCount) {
    auto sheet = makeSheet();
    const std::size_t empty = platform::arenaBytesInUse();
    sheet->SetCellText(1, 1, "in");
    // Row 12 lies past the 10-row count. After SetColCount lays the store out again and ClearSheet
    // empties it, the arena holds exactly what it held before any write, so no cell block is left
    // behind.
    sheet->SetCellText(1, 12, "stored past the last row");
    sheet->SetColCount(6);
    EXPECT_EQ(sheet->GetCellText(1, 1), "in");
    sheet->ClearSheet(true);
    EXPECT_EQ(platform::arenaBytesInUse(), empty);
}

TEST(SheetModel, WidthsAndHeightsUnderZoomAndPrinting) {
    auto sheet = makeSheet();
    sheet->SetColWidth(2, -1);
    sheet->SetColWidth(3, 100);
    sheet->SetColWidth(4, 0);
    sheet->SetRowHeight(0, 30);
    sheet->SetRowHeight(3, -1);
    struct Case {
        int col, width;
    } widths[] = {{-1, 64}, {1, 64}, {2, 0}, {3, 100}, {4, 64}, {40, 64}};
    // A width of -1 hides a column (it reads 0), while 0 or an unset width reads the default 64,
    // as do the negative and far-off columns.
    for (const Case& c : widths) EXPECT_EQ(sheet->GetColWidth(c.col), c.width) << c.col;
    EXPECT_EQ(sheet->GetRowHeight(0), 30);
    EXPECT_EQ(sheet->GetRowHeight(3), 0);
    EXPECT_EQ(sheet->GetRowHeight(50), 17);

    sheet->PrintWithoutHeaders = true;
    // Printing without headers makes the fixed column 0 wide.
    EXPECT_EQ(sheet->GetColWidth(0), 0);
    EXPECT_EQ(sheet->GetRowHeight(0), 0);  // a fixed row with a height of its own
    sheet->SetRowHeight(0, 0);
    EXPECT_EQ(sheet->GetRowHeight(0), 17);  // one without keeps the default
    sheet->PrintWithoutHeaders = false;

    sheet->SetZoomPercent(50);
    EXPECT_TRUE(sheet->ZoomActive);
    // At 50 percent, 64 halves to 32 and 100 halves to 50.
    EXPECT_EQ(sheet->GetColWidth(1), 32);
    EXPECT_EQ(sheet->GetColWidth(3), 50);
    EXPECT_EQ(sheet->GetRowHeight(1), 8);  // 8.5 rounds to the even 8
    EXPECT_DOUBLE_EQ(sheet->GetRowHeightExact(1), 8.5);
    sheet->SetZoomPercent(100);
    // 100 percent switches the zoom off, and widths read unscaled again.
    EXPECT_FALSE(sheet->ZoomActive);
    EXPECT_EQ(sheet->GetColWidth(1), 64);
}

// The dirty list holds at most eleven areas: a twelfth starts the list over with only itself,
// clamped to the last column and row, which is 9 on a 10 by 10 sheet.
TEST(SheetModel, TheRepaintQueueIsARingOfEleven) {
    TLGEX sheet(nullptr);
    for (int i = 0; i < 11; ++i) sheet.QueueCellRepaint({1, i % 10, 2, i % 10});
    EXPECT_EQ(sheet.DirtyAreas().count, 11);
    sheet.QueueCellRepaint({3, 4, 50, 60});
    ASSERT_EQ(sheet.DirtyAreas().count, 1);
    EXPECT_EQ(*sheet.DirtyAreas().Item<CellRange>(0), (CellRange{3, 4, 9, 9}));  // clamped to the sheet
    sheet.QueueCellRepaint({-1, 0, 0, 0});
    // An area with a negative column is not queued.
    EXPECT_EQ(sheet.DirtyAreas().count, 1);
    // The clip list restarts with the areas: the visible pixels of the last one.
    ASSERT_EQ(sheet.DirtyClips().count, 1);
    EXPECT_EQ(sheet.DirtyClips().Item<spreadsheet::ClipArea>(0)->Pixels, sheet.CellRangePixels({3, 4, 9, 9}, false, false));
    sheet.RepaintArea({2, 2, 3, 3});
    EXPECT_EQ(sheet.DirtyAreas().count, 0);
}

TEST(SheetModel, SelectionRanges) {
    auto sheet = makeSheet();
    sheet->Col = 3;
    sheet->Row = 4;
    // With no stored selection, entry 0 is the current cell alone.
    EXPECT_EQ(sheet->GetSelection(0), (CellRange{3, 4, 3, 4}));
    sheet->SetSelection(5, 6, 2, 3, 0);
    EXPECT_EQ(sheet->SelectionCount(), 1);
    // The corners are stored with the smaller column and row first.
    EXPECT_EQ(sheet->GetSelection(0), (CellRange{2, 3, 5, 6}));
    sheet->SetSelection(1, 1, 1, 2, 3);
    EXPECT_EQ(sheet->SelectionCount(), 4);
    EXPECT_EQ(sheet->SelectionIndexAt(1, 2), 1);  // the opened entries hold the same range
    // (4, 4) lies in entry 0, which spans columns 2 to 5 and rows 3 to 6, while (8, 8) lies in no
    // entry.
    EXPECT_EQ(sheet->SelectionIndexAt(4, 4), 0);
    EXPECT_EQ(sheet->SelectionIndexAt(8, 8), -1);
    sheet->SetSelection(0, 1, 2, 2, 0);  // reaches a fixed column: ignored
    EXPECT_EQ(sheet->GetSelection(0), (CellRange{2, 3, 5, 6}));
    sheet->SetSelection(2, 2, 2, 2, 0);
    // A one-cell selection in entry 0 clears the list to no entries.
    EXPECT_EQ(sheet->SelectionCount(), 0);
}

TEST(SheetModel, MergedAreasAndExpansionKeepOrientation) {
    auto sheet = makeSheet();
    sheet->AddMergedArea({2, 2, 3, 4});
    sheet->AddMergedArea({2, 2, 3, 4});
    sheet->AddMergedArea({6, 1, 7, 1});
    EXPECT_EQ(sheet->MergedAreas().count, 2);
    ASSERT_NE(sheet->MergedAreaAt(3, 3), nullptr);
    EXPECT_EQ(*sheet->MergedAreaAt(3, 3), (CellRange{2, 2, 3, 4}));
    // (4, 3) is just right of the area, whose columns are 2 to 3.
    EXPECT_EQ(sheet->MergedAreaAt(4, 3), nullptr);
    struct Case {
        CellRange given, expected;
    } cases[] = {
        {{3, 3, 3, 3}, {2, 2, 3, 4}},
        {{5, 3, 3, 3}, {5, 2, 2, 4}},   // right to left stays right to left
        {{4, 1, 4, 1}, {4, 1, 4, 1}},   // touches nothing
        {{7, 5, 3, 1}, {7, 5, 2, 1}},   // both areas, reversed both ways
    };
    // Each given range grows to cover every merged area it touches while keeping its corner order.
    // For example, {7, 5, 3, 1} spans columns 3 to 7 and rows 1 to 5, meets both areas, and
    // reaches column 2 in its second, smaller corner.
    for (const Case& c : cases) {
        CellRange r = c.given;
        sheet->ExpandToMergedAreas(r);
        EXPECT_EQ(r, c.expected);
    }
    sheet->RemoveMergedArea({2, 2, 3, 4});
    EXPECT_EQ(sheet->MergedAreas().count, 1);
}

TEST(SheetModel, NamedRanges) {
    auto sheet = makeSheet();
    const std::size_t empty = platform::arenaBytesInUse();
    // Names are stored trimmed and upper-cased, and a second SetCellName that differs only in case
    // replaces the first one's range instead of adding a name.
    sheet->SetCellName("  total ", 2, 3);
    ASSERT_EQ(sheet->NameCount(), 1);
    EXPECT_EQ(spreadsheet::TextAt(sheet->NameEntry(0)->Name), "TOTAL");
    sheet->SetCellName("Total", 4, 5);
    ASSERT_EQ(sheet->NameCount(), 1);
    EXPECT_EQ(*spreadsheet::RangesAt(sheet->NameEntry(0)->Ranges), (CellRange{4, 5, 4, 5}));

    // Range arrays come from AllocRanges and are handed to SetRangeName; the arena check at the
    // end shows that every one of them has been released by then.
    CellRange* two = TLGEX::AllocRanges(2);
    two[0] = {1, 1, 2, 2};
    two[1] = {5, 5, 6, 6};
    sheet->SetRangeName(two, 2, "", "block");
    const CellRange probe[2] = {{1, 1, 2, 2}, {5, 5, 6, 6}};
    EXPECT_EQ(sheet->GetRangeName(probe, 2), "BLOCK");
    EXPECT_EQ(sheet->GetRangeName(probe, 1), "");

    CellRange* moved = TLGEX::AllocRanges(1);
    *moved = {3, 3, 3, 3};
    sheet->SetRangeName(moved, 1, "block", " Renamed ");  // kept as every look-up finds it
    EXPECT_EQ(sheet->GetRangeName(moved, 1), "RENAMED");
    // The single cell at column 3, row 3 is written as C3.
    EXPECT_EQ(sheet->NameToReference("renamed"), "C3");
    sheet->SetRangeName(nullptr, 0, "renamed", "   ");  // a blank name deletes
    EXPECT_EQ(sheet->NameCount(), 1);
    CellRange* orphan = TLGEX::AllocRanges(1);
    sheet->SetRangeName(orphan, 1, "", "");  // nobody takes it: freed
    // The look-up ignores case, so total finds TOTAL.
    sheet->DeleteCellName("total");
    EXPECT_EQ(sheet->NameCount(), 0);
    sheet->ClearSheet(true);  // lets go of the empty list's storage
    EXPECT_EQ(platform::arenaBytesInUse(), empty);
    EXPECT_EQ(TLGEX::AllocRanges(0), nullptr);
}

// The scroll bar is shown for 100 rows in a 400 by 300 control, and its maximum is VertScrollMax.
TEST(SheetModel, CountSettersAndScrolling) {
    TLGEX sheet(nullptr);
    sheet.resize(400, 300);
    sheet.SetRowCount(100);
    sheet.SetColCount(20);
    EXPECT_TRUE(sheet.VertScrollBar()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.VertScrollBar()->minimum(), 1);
    EXPECT_EQ(sheet.VertScrollBar()->maximum(), sheet.VertScrollMax);
    // Rows of 17 pixels: the fixed row and as many as fit below it at the end.
    const int fit = (sheet.ClientHeight() - 17) / 17;
    EXPECT_EQ(sheet.VertScrollMax, 100 + 1 - fit + 2);
    sheet.SetTopRow(0);
    // Row 0 is fixed, so the top row clamps to the first scrolling row, 1, at scroll position 0.
    EXPECT_EQ(sheet.TopRow, 1);
    EXPECT_EQ(sheet.VertScrollPos, 0);
    sheet.SetLeftCol(7);
    EXPECT_EQ(sheet.LeftCol, 7);
    EXPECT_EQ(sheet.HorzScrollBar()->value(), 7);
    sheet.SetFixedCols(3);
    // Three fixed columns push the current column to 3, the first column that is not fixed, while
    // LeftCol stays 7.
    EXPECT_EQ(sheet.Col, 3);
    EXPECT_EQ(sheet.LeftCol, 7);
    sheet.MoveToRow(500);
    // Moves clamp: row 500 becomes the last row, 99, and column -4 becomes the first non-fixed
    // column, 3.
    EXPECT_EQ(sheet.Row, 99);
    sheet.MoveToCol(-4);
    EXPECT_EQ(sheet.Col, 3);
    int asked = 0;
    sheet.OnSelectCell = [&](platform::Component*, std::int32_t c, std::int32_t r, bool&) { asked = c * 1000 + r; };
    sheet.MoveToCol(5);
    // The handler gets the column and the row: 5 * 1000 + 99 = 5099.
    EXPECT_EQ(asked, 5099);
}
