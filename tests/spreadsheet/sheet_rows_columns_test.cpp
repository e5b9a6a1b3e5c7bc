// Inserting and deleting rows and columns, clearing cells and the sheet,
// page breaks; and a seeded run of moves checked against a small model.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/x86/arena.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"

using spreadsheet::CellRange;
using spreadsheet::TLGEX;
using sheet_tests::makeSheet;

namespace {

// Copying the list into a vector lets it be compared with == against expected areas.
std::vector<CellRange> mergedAreas(TLGEX& sheet) {
    std::vector<CellRange> out;
    for (int i = 0; i < sheet.MergedAreas().count; ++i) out.push_back(*sheet.MergedAreas().Item<CellRange>(i));
    return out;
}

}  // namespace

TEST(SheetRowsColumns, InsertingAndDeletingColumns) {
    auto sheet = makeSheet();
    for (int c = 0; c < 10; ++c) sheet->SetCellText(c, 2, "c" + std::to_string(c));
    sheet->SetColWidth(3, 90);
    sheet->SetCellBackground(3, 2, 3, 2, platform::clRed);
    // The insert affects the whole store, not only row 2. Row 3 column 0 is checked to be still
    // empty afterwards.
    sheet->InsertColumn(3);
    EXPECT_EQ(sheet->GetCellText(3, 2), "");
    EXPECT_EQ(sheet->GetCellText(4, 2), "c3");
    EXPECT_EQ(sheet->GetCellText(9, 2), "c8");  // the last column's text is lost
    EXPECT_EQ(sheet->GetCellText(0, 3), "");
    // The red background moves with its cell from column 3 to column 4.
    EXPECT_EQ(+sheet->CellAttribute(4, 2)->CorFundo, platform::clRed);
    EXPECT_EQ(sheet->GetColWidth(3), 90);  // widths stay with their positions
    sheet->DeleteColumn(3);
    // Deleting column 3 brings c3..c8 back into their columns. The text lost off the end is not
    // restored, so column 9 stays empty.
    for (int c = 0; c < 9; ++c) EXPECT_EQ(sheet->GetCellText(c, 2), "c" + std::to_string(c));
    EXPECT_EQ(sheet->GetCellText(9, 2), "");
    EXPECT_EQ(+sheet->CellAttribute(3, 2)->CorFundo, platform::clRed);
    // Only one attribute record is left after the round trip.
    EXPECT_EQ(sheet->Attributes().count, 1);

    auto empty = makeSheet();
    empty->AddMergedArea({2, 2, 4, 4});
    // With no stored cells, the insert does not even shift merged areas.
    empty->InsertColumn(1);  // an empty store: nothing at all
    EXPECT_EQ(mergedAreas(*empty), (std::vector<CellRange>{{2, 2, 4, 4}}));
}

TEST(SheetRowsColumns, MergedAreasShrinkWithTheDeletedLine) {
    struct Case {
        bool rows;
        int deleted;
        CellRange before;
        std::vector<CellRange> after;
    } cases[] = {
        {true, 3, {1, 2, 3, 5}, {{1, 2, 3, 4}}},
        {true, 2, {1, 2, 3, 5}, {{1, 2, 3, 4}}},
        {true, 5, {1, 2, 3, 5}, {{1, 2, 3, 4}}},
        {true, 6, {1, 2, 3, 5}, {{1, 2, 3, 5}}},
        {true, 1, {1, 2, 3, 5}, {{1, 1, 3, 4}}},
        {true, 4, {1, 4, 3, 4}, {}},
        {false, 2, {1, 2, 3, 5}, {{1, 2, 2, 5}}},
        {false, 3, {3, 2, 3, 5}, {}},
        {false, 1, {1, 2, 3, 5}, {{1, 2, 2, 5}}},
    };
    for (const Case& c : cases) {
        auto sheet = makeSheet();
        // The stored cell at row 8 keeps the store from being empty, unlike the empty sheet above
        // where an insert does nothing.
        sheet->SetCellText(1, 8, "x");
        sheet->AddMergedArea(c.before);
        if (c.rows)
            sheet->DeleteRow(c.deleted);
        else
            sheet->DeleteColumn(c.deleted);
        EXPECT_EQ(mergedAreas(*sheet), c.after) << (c.rows ? "row " : "column ") << c.deleted;
    }
    auto sheet = makeSheet();
    sheet->SetCellText(1, 1, "x");
    sheet->AddMergedArea({1, 2, 3, 5});
    sheet->InsertRow(3);
    // Inserting row 3 inside rows 2..5 stretches the bottom to 6.
    EXPECT_EQ(mergedAreas(*sheet), (std::vector<CellRange>{{1, 2, 3, 6}}));
    sheet->InsertRow(2);
    // Inserting at the top row 2 moves the whole area down by one, from 2..6 to 3..7.
    EXPECT_EQ(mergedAreas(*sheet), (std::vector<CellRange>{{1, 3, 3, 7}}));
}

TEST(SheetRowsColumns, InsertingAndDeletingRowsMovesHeightsNamesAndBreaks) {
    auto sheet = makeSheet();
    for (int r = 0; r < 10; ++r) sheet->SetCellText(1, r, "r" + std::to_string(r));
    sheet->SetRowHeight(4, 40);
    sheet->SetRowHeight(5, 50);
    sheet->SetCellName("here", 2, 5);
    sheet->TogglePageBreak(4, false);
    sheet->InsertRow(4);
    EXPECT_EQ(sheet->GetCellText(1, 4), "");
    EXPECT_EQ(sheet->GetCellText(1, 5), "r4");
    EXPECT_EQ(sheet->GetCellText(1, 9), "r8");  // the last row's text is lost
    // The inserted row 4 takes row 4's old height of 40. The old 40 and 50 each move down one row,
    // to rows 5 and 6.
    EXPECT_EQ(sheet->GetRowHeight(4), 40);      // the new row keeps the old height
    EXPECT_EQ(sheet->GetRowHeight(5), 40);
    EXPECT_EQ(sheet->GetRowHeight(6), 50);
    // The one-cell name at row 5 moves to row 6, and the break at row 4 moves to row 5.
    EXPECT_EQ(*spreadsheet::RangesAt(sheet->NameEntry(0)->Ranges), (CellRange{2, 6, 2, 6}));
    EXPECT_FALSE(sheet->HasPageBreak(4));
    EXPECT_TRUE(sheet->HasPageBreak(5));
    sheet->DeleteRow(4);
    for (int r = 0; r < 9; ++r) EXPECT_EQ(sheet->GetCellText(1, r), "r" + std::to_string(r));
    EXPECT_EQ(sheet->GetRowHeight(4), 40);
    EXPECT_EQ(sheet->GetRowHeight(5), 50);
    EXPECT_TRUE(sheet->HasPageBreak(4));
    // Deleting row 4 moves the heights, the break and the name back up by one.
    EXPECT_EQ(*spreadsheet::RangesAt(sheet->NameEntry(0)->Ranges), (CellRange{2, 5, 2, 5}));
}

TEST(SheetRowsColumns, PageBreaksToggle) {
    auto sheet = makeSheet();
    sheet->TogglePageBreak(3, false);
    EXPECT_TRUE(sheet->HasPageBreak(3));
    EXPECT_EQ(sheet->PageBreaks().Item<spreadsheet::PageBreak>(0)->Col, 9);
    sheet->TogglePageBreak(3, true);
    // Toggling with true keeps an existing break. A second toggle with false removes it and leaves
    // the list empty.
    EXPECT_TRUE(sheet->HasPageBreak(3));
    sheet->TogglePageBreak(3, false);
    EXPECT_FALSE(sheet->HasPageBreak(3));
    EXPECT_EQ(sheet->PageBreaks().count, 0);
}

TEST(SheetRowsColumns, ClearingCellsRangesAndTheSheet) {
    auto sheet = makeSheet();
    // This baseline lets the last check prove that ClearSheet gives back every byte allocated
    // since.
    const std::size_t empty = platform::arenaBytesInUse();
    sheet->SetCellText(2, 2, "a");
    sheet->SetCellFormula(2, 2, "=1");
    sheet->SetCellBackground(2, 2, 3, 3, platform::clRed);
    sheet->SetCellLocked(3, 3, 3, 3, true);
    sheet->SetCellText(3, 3, "locked");
    sheet->AddMergedArea({2, 2, 3, 3});
    // Mode 4 clears text and formula in unlocked cells only, so the locked C3-style cell (3,3)
    // keeps "locked".
    sheet->ClearRange(1, 1, 4, 4, 4);  // texts of unlocked cells
    EXPECT_EQ(sheet->GetCellText(2, 2), "");
    EXPECT_EQ(sheet->GetCellFormula(2, 2), "");
    EXPECT_EQ(sheet->GetCellText(3, 3), "locked");
    // Mode 3 on (2,2) resets its attribute to 0 and removes the merged area that covers it, but
    // leaves texts.
    sheet->ClearRange(2, 2, 2, 2, 3);  // attribute and merge, texts stay
    EXPECT_EQ(sheet->StoredCell(2, 2)->Attribute, 0);
    EXPECT_EQ(sheet->MergedAreas().count, 0);
    EXPECT_EQ(sheet->GetCellText(3, 3), "locked");
    // Mode 0 over the widest int32 range also clears the locked cell's text.
    sheet->ClearRange(0, 0, 2147483647, 2147483647, 0);
    EXPECT_EQ(sheet->GetCellText(3, 3), "");
    sheet->SetCellName("n", 1, 1);
    sheet->TogglePageBreak(2, false);
    sheet->SetColWidth(2, 5);
    sheet->Col = 5;
    // ClearSheet(true) empties cells, names, page breaks and column widths, and sets Col back to
    // 1.
    sheet->ClearSheet(true);
    EXPECT_EQ(sheet->Cells().count, 0);
    EXPECT_EQ(sheet->NameCount(), 0);
    EXPECT_EQ(sheet->PageBreaks().count, 0);
    EXPECT_EQ(sheet->ColWidths().count, 0);
    EXPECT_EQ(sheet->Col, 1);
    EXPECT_EQ(platform::arenaBytesInUse(), empty);
}

// ---- A seeded run against a model --------------------------------------------------

namespace {

// The same moves on plain containers: texts and backgrounds by cell, merged
// areas, one-cell names and page breaks.
struct Model {
    // The model has 8 columns and 9 rows, matching the sheet that the seeded test builds.
    static constexpr int cc = 8, rc = 9;
    // storeCount mirrors sheet.Cells().count. Cell (c,r) sits at index c+r*cc in that store.
    std::int64_t storeCount = 0;
    std::map<std::pair<int, int>, std::string> text;
    std::map<std::pair<int, int>, platform::TColor> background;
    std::vector<CellRange> merges;
    std::vector<std::pair<std::string, CellRange>> names;
    std::vector<int> breaks;

    // The last row the store fully reaches is (storeCount-1)/cc-1, capped at rc-1. Example: 25
    // cells give 24/8-1=2. An empty store gives 0-1=-1, since -1/8 truncates to 0.
    int lastStoredRow() const { return static_cast<int>(std::min<std::int64_t>((storeCount - 1) / cc - 1, rc - 1)); }
    void cover(int c, int r, std::int64_t need) {
        // The store only grows when the cell's index lies past its end. Example: with 25 cells,
        // (0,3) is index 24 and is already covered.
        if (c + std::int64_t{r} * cc >= storeCount) storeCount = need;
    }
    // Only the first area found is removed. The test skips overlapping merges, so at most one area
    // holds any cell.
    void dropMergeAt(int c, int r) {
        for (auto it = merges.begin(); it != merges.end(); ++it)
            if (it->Left <= c && c <= it->Right && it->Top <= r && r <= it->Bottom) {
                merges.erase(it);
                return;
            }
    }
    // Shifts a span [a,b] for an insert (delta>0) or a delete (delta<0) at line at, and reports
    // whether a delete removes it entirely. For an insert, every endpoint at or past at moves by
    // one. For a delete, wholly means a==b==at. A bottom equal to at drops by one only when the
    // span starts above it. Example: Top 2 and Bottom 5 with row 2 deleted keep Top at 2, and
    // Bottom becomes 4.
    static bool shift(std::int32_t& a, std::int32_t& b, int at, int delta) {
        if (delta > 0) {
            if (a >= at) ++a;
            if (b >= at) ++b;
            return false;
        }
        const bool wholly = a >= at && b <= at;
        if (a > at) --a;
        if (b > at || (b == at && a < at)) --b;
        return wholly;
    }
    void shiftAll(bool cols, int at, int delta) {
        std::vector<CellRange> kept;
        for (CellRange m : merges) {
            const bool gone = cols ? shift(m.Left, m.Right, at, delta) : shift(m.Top, m.Bottom, at, delta);
            // Spans that are wholly deleted are dropped, and any that become equal to one already
            // kept are merged into it.
            if (!gone && std::find(kept.begin(), kept.end(), m) == kept.end()) kept.push_back(m);
        }
        merges = kept;
        for (auto& n : names)
            cols ? shift(n.second.Left, n.second.Right, at, delta) : shift(n.second.Top, n.second.Bottom, at, delta);
        if (!cols) {
            std::vector<int> b;
            for (int r : breaks) {
                // A break at or below the line moves with it. On a delete, the break on the
                // deleted row moves up one, and one on row 0 falls to -1 and is dropped.
                if (r >= at) r += delta;
                if (r >= 0 && std::find(b.begin(), b.end(), r) == b.end()) b.push_back(r);
            }
            breaks = b;
        }
    }
    // Moves the cells of one line map by `move` (old -> new position, -1 drops).
    template <class F>
    void remap(F move) {
        // Texts and backgrounds are rebuilt into new maps, because moving keys in place could
        // overwrite cells not yet moved.
        std::map<std::pair<int, int>, std::string> t;
        for (auto& [k, v] : text)
            if (auto n = move(k); n.first >= 0) t[n] = v;
        text = t;
        std::map<std::pair<int, int>, platform::TColor> b;
        for (auto& [k, v] : background)
            if (auto n = move(k); n.first >= 0) b[n] = v;
        background = b;
    }
    void insertColumn(int c) {
        if (storeCount == 0) return;
        const int last = lastStoredRow();
        // Merges touching the last column in stored rows are removed, as those cells fall off the
        // sheet.
        for (int r = 0; r <= last; ++r) dropMergeAt(cc - 1, r);
        remap([&](std::pair<int, int> k) -> std::pair<int, int> {
            if (k.first == cc - 1 && k.second <= last) return {-1, -1};
            // Only rows the store reaches shift right. Cells below the last stored row stay where
            // they are.
            if (k.first >= c && k.second <= last) return {k.first + 1, k.second};
            return k;
        });
        shiftAll(true, c, +1);
    }
    void deleteColumn(int c) {
        const int last = lastStoredRow();
        remap([&](std::pair<int, int> k) -> std::pair<int, int> {
            // Rows past the last stored row are left in place, and the store size does not change.
            if (k.second > last) return k;
            if (k.first == c) return {-1, -1};
            if (k.first > c) return {k.first - 1, k.second};
            return k;
        });
        shiftAll(true, c, -1);
    }
    void insertRow(int r) {
        int last = lastStoredRow();
        if (last < rc - 1) {
            // When rows are still unstored, the store grows by one row. Example: last 2 gives
            // (2+2)*8+1=33 cells, and the new last row is 32/8-1=3. An empty store gives 9 cells,
            // with last row 0.
            storeCount = (std::int64_t{last} + 2) * cc + 1;
            last = lastStoredRow();
        } else {
            // When every row is already stored, merges on the last row are removed, because that
            // row falls off.
            for (int c = 0; c < cc; ++c) dropMergeAt(c, last);
        }
        remap([&](std::pair<int, int> k) -> std::pair<int, int> {
            // The last stored row falls off, and rows from r down to it move one lower.
            if (k.second == last) return {-1, -1};
            if (k.second >= r && k.second < last) return {k.first, k.second + 1};
            return k;
        });
        shiftAll(false, r, +1);
    }
    void deleteRow(int r) {
        const int last = lastStoredRow();
        remap([&](std::pair<int, int> k) -> std::pair<int, int> {
            // A row past the stored ones moves no cells. The merges, names and breaks are shifted
            // anyway below.
            if (r > last) return k;
            if (k.second == r) return {-1, -1};
            if (k.second > r && k.second <= last) return {k.first, k.second - 1};
            return k;
        });
        shiftAll(false, r, -1);
    }
};

}  // namespace

TEST(SheetRowsColumns, SeededMovesAgreeWithAModel) {
    // The fixed seed makes the same 500 steps repeat on every run, so a failing step number can be
    // replayed.
    std::mt19937 random(20261214);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    TLGEX sheet(nullptr);
    sheet.DesenhaSempre = false;
    sheet.SetColCount(Model::cc);
    sheet.SetRowCount(Model::rc);
    Model model;
    const platform::TColor colours[] = {platform::clRed, platform::clLime, platform::clBlue};
    // ops 0-2 write text (30%), then background, merge, name, insert column and delete column. op
    // 8 inserts or deletes a row, and op 9 toggles a page break.
    for (int step = 0; step < 500; ++step) {
        const int op = pick(0, 9);
        const int c = pick(0, Model::cc - 1), r = pick(0, Model::rc - 1);
        std::string what;
        switch (op) {
        case 0:
        case 1:
        case 2: {
            const std::string t = "t" + std::to_string(step);
            sheet.SetCellText(c, r, t);
            // Writing a text extends the store, in the model, down to the written row.
            model.cover(c, r, (std::int64_t{r} + 1) * Model::cc + 1);
            model.text[{c, r}] = t;
            what = "write";
            break;
        }
        case 3: {
            const platform::TColor colour = colours[pick(0, 2)];
            sheet.SetCellBackground(c, r, c, r, colour);
            // A background covers the model's store over all rc*cc cells plus one.
            model.cover(c, r, std::int64_t{Model::rc} * Model::cc + 1);
            model.background[{c, r}] = colour;
            what = "background";
            break;
        }
        case 4: {
            // The new area spans up to 3 columns and 4 rows, clipped to the sheet.
            const CellRange m{c, r, std::min(c + pick(0, 2), Model::cc - 1), std::min(r + pick(0, 3), Model::rc - 1)};
            const bool overlaps = std::any_of(model.merges.begin(), model.merges.end(), [&](const CellRange& o) {
                return !(o.Left > m.Right || o.Right < m.Left || o.Top > m.Bottom || o.Bottom < m.Top);
            });
            // An overlapping merge is skipped before any check runs, so the sheet and model never
            // hold overlapping areas.
            if (overlaps) continue;
            sheet.AddMergedArea(m);
            model.merges.push_back(m);
            what = "merge";
            break;
        }
        case 5: {
            const std::string name = "N" + std::to_string(pick(0, 3));
            sheet.SetCellName(name, c, r);
            auto it = std::find_if(model.names.begin(), model.names.end(), [&](auto& n) { return n.first == name; });
            if (it != model.names.end())
                it->second = {c, r, c, r};
            else
                model.names.push_back({name, {c, r, c, r}});
            what = "name";
            break;
        }
        case 6:
            sheet.InsertColumn(c);
            model.insertColumn(c);
            what = "insert column";
            break;
        case 7:
            sheet.DeleteColumn(c);
            model.deleteColumn(c);
            what = "delete column";
            break;
        case 8:
            if (pick(0, 1)) {
                sheet.InsertRow(r);
                model.insertRow(r);
                what = "insert row";
            } else {
                sheet.DeleteRow(r);
                model.deleteRow(r);
                what = "delete row";
            }
            break;
        default: {
            sheet.TogglePageBreak(r, false);
            auto it = std::find(model.breaks.begin(), model.breaks.end(), r);
            if (it != model.breaks.end())
                model.breaks.erase(it);
            else
                model.breaks.push_back(r);
            what = "page break";
            break;
        }
        }
        // Every failing assertion below reports the step, the operation and its cell.
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what + " at " + std::to_string(c) + "," +
                     std::to_string(r));
        // The store size must match exactly, which checks the model's cover and grow rules as well
        // as the cell contents.
        ASSERT_EQ(sheet.Cells().count, model.storeCount);
        for (int rr = 0; rr < Model::rc; ++rr)
            for (int cc = 0; cc < Model::cc; ++cc) {
                auto t = model.text.find({cc, rr});
                ASSERT_EQ(sheet.GetCellText(cc, rr), t == model.text.end() ? "" : t->second) << cc << "," << rr;
                auto b = model.background.find({cc, rr});
                // A cell with no background set is expected to show clWindow.
                ASSERT_EQ(+sheet.CellAttribute(cc, rr)->CorFundo, b == model.background.end() ? platform::clWindow : b->second)
                    << cc << "," << rr;
            }
        ASSERT_EQ(mergedAreas(sheet), model.merges);
        ASSERT_EQ(sheet.NameCount(), static_cast<int>(model.names.size()));
        for (int i = 0; i < sheet.NameCount(); ++i) {
            // Names are compared by index, so the sheet must keep them in the order they were
            // first set.
            ASSERT_EQ(spreadsheet::TextAt(sheet.NameEntry(i)->Name), model.names[static_cast<size_t>(i)].first);
            ASSERT_EQ(*spreadsheet::RangesAt(sheet.NameEntry(i)->Ranges), model.names[static_cast<size_t>(i)].second);
        }
        ASSERT_EQ(sheet.PageBreaks().count, static_cast<int>(model.breaks.size()));
        for (int row : model.breaks) ASSERT_TRUE(sheet.HasPageBreak(row)) << row;
        ASSERT_LE(sheet.Attributes().count, 3);  // one record per distinct look after each compaction
    }
}
