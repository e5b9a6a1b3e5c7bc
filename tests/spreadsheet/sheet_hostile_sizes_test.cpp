// Sheets whose stored sizes are huge (a damaged file): painting is bounded by
// the grid on screen, no position overflows, and the sizes stay as stored.
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas/color.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"
#include "tests/support/test_paths.h"

using spreadsheet::TLGEX;

namespace {

std::unique_ptr<TLGEX> shownSheet() {
    auto sheet = sheet_tests::makeSheet();
    sheet->resize(400, 300);
    sheet->GraphPaperLook = false;
    sheet->DesenhaSempre = true;
    sheet->DoubleBuffered = true;
    return sheet;
}

void paintAll(TLGEX& sheet) {
    sheet.ClearDirtyAreas();
    sheet.Repaint();
}

}  // namespace

TEST(SheetHostileSizes, HugeDefaultColumnWidthFromAFilePaintsAtOnce) {
    const std::string bytes = testing_support::hostileFixtureBytes("sheet-image-huge-default-column-width.bin");
    ASSERT_EQ(bytes.size(), 52u) << "fixture missing";
    auto sheet = shownSheet();
    sheet->ReadSheetImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::int64_t(bytes.size()), 0);
    ASSERT_EQ(sheet->ColCount(), 5);
    ASSERT_EQ(sheet->RowCount(), 6);
    EXPECT_EQ(sheet->DefaultColWidth, 1000000000);
    paintAll(*sheet);
    // One column fills the grid: its right line lies far beyond it.
    EXPECT_EQ(sheet->VisibleColCount, 0);
    // Written back, the sizes are those read.
    const std::vector<std::uint8_t> again = sheet->WriteSheetImage(0);
    auto copy = shownSheet();
    copy->ReadSheetImage(again.data(), std::int64_t(again.size()), 0);
    EXPECT_EQ(copy->DefaultColWidth, 1000000000);
    EXPECT_EQ(copy->GetColWidth(3), 1000000000);
}

TEST(SheetHostileSizes, WidthsAndHeightsNearTheTopOfTheRangePaintWithoutOverflow) {
    // Each size on its own, then merged areas that sum several of them.
    for (const std::int32_t size : {INT_MAX, INT_MAX - 1, 2000000000, 1 << 30}) {
        auto sheet = shownSheet();
        sheet->SetColCount(6);
        sheet->SetRowCount(6);
        sheet->SetColWidth(1, size);
        sheet->SetColWidth(2, size);
        sheet->SetRowHeight(1, size);
        sheet->SetCellText(1, 1, "far");
        sheet->SetCellText(0, 2, std::string(200, 'x'));
        paintAll(*sheet);
        sheet->AddMergedArea({1, 1, 3, 3});
        paintAll(*sheet);
        sheet->SetLeftCol(2);
        paintAll(*sheet);
        EXPECT_EQ(sheet->GetColWidth(1), size);
        EXPECT_EQ(sheet->GetRowHeight(1), size);
        const platform::TRect cell = sheet->CellPixelRect(1, 1);
        EXPECT_LE(cell.Right, (1 << 30) + 1);  // kept far beyond any canvas
    }
}
