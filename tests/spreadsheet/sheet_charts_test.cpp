// The sheet's charts on a real sheet: filled after recalculation, drawn by the
// grid painter in their merged area, kept through the sheet image, deselected
// when a cell is selected, and freed with the sheet.
#include <gtest/gtest.h>

#include <QImage>

#include "reports/chart_sheets.h"
#include "spreadsheet/sheet_chart_host.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"

using spreadsheet::ChartHost;
using spreadsheet::TLGEX;

namespace {

class SheetChartsOnASheet : public ::testing::Test {
protected:
    void SetUp() override { spreadsheet::InitSheetChartsUnit(); }
    void TearDown() override { spreadsheet::FinalizeSheetChartsUnit(); }

    // A1..A5 = x, 1..4; B1..B5 = y, 10..40; the chart formula in F2, merged F2:I12.
    std::unique_ptr<TLGEX> chartSheet() {
        auto sheet = dataSheet();
        sheet->SetCellText(6, 2, "@GRAFICO(A1;B1:B5)");
        return sheet;
    }
    // The same without the chart formula.
    std::unique_ptr<TLGEX> dataSheet() {
        auto sheet = sheet_tests::makeSheet();
        sheet->ScriptsEnabled = false;
        sheet->SetColCount(12);
        sheet->SetRowCount(20);
        sheet->SetCellText(1, 1, "x");
        sheet->SetCellText(2, 1, "y");
        for (int r = 2; r <= 5; ++r) {
            sheet->SetCellText(1, r, std::to_string(r - 1));
            sheet->SetCellText(2, r, std::to_string((r - 1) * 10));
        }
        sheet->AddMergedArea({6, 2, 9, 12});
        return sheet;
    }
    static reports::TLGraf* chartOf(TLGEX& sheet, const std::string& key) {
        const reports::SheetChartEntry* e = reports::SheetChartAt(reports::FindSheetChart(ChartHost(sheet), key));
        return e ? e->chart : nullptr;
    }
};

TEST_F(SheetChartsOnASheet, RecalculationFillsAndThePainterDrawsTheCellChart) {
    auto sheet = chartSheet();
    sheet->Recalculate();
    reports::TLGraf* g = chartOf(*sheet, "(6,2)");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->NumPonto(0), 4);
    EXPECT_EQ(g->LePontoY(0, 3), 40);
    EXPECT_TRUE(reports::IsChartCell(ChartHost(*sheet), 8, 7));
    // The grid paints the chart over its area, at the area's size.
    QImage image(900, 400, QImage::Format_RGB32);
    platform::TCanvas canvas;
    canvas.setTarget(&image);
    sheet->resize(900, 400);
    sheet->UsaDrawCell = true;
    sheet->PaintGrid(canvas, 0, 0, 899, 399, false, false);
    canvas.setTarget(nullptr);
    const platform::TRect area = sheet->CellRangePixels({6, 2, 9, 12}, true, false);
    EXPECT_EQ(g->width(), area.width());
    EXPECT_GE(g->plot.Left, area.Left);
    EXPECT_LE(g->plot.Right, area.Right);
    EXPECT_EQ(g->margemTopo, 25);
}

TEST_F(SheetChartsOnASheet, ChartsTravelInTheSheetImage) {
    auto sheet = chartSheet();
    sheet->Recalculate();
    const std::string key = "@GRAFICO(A1;B1:B5)|20,30,220,180|";
    reports::CreateFloatingChart(ChartHost(*sheet), key);
    chartOf(*sheet, key)->Config().titulo = "floating";
    chartOf(*sheet, "(6,2)")->Config().titulo = "in cells";
    const std::vector<std::uint8_t> image = sheet->WriteSheetImage(0);

    auto copy = sheet_tests::makeSheet();
    copy->ScriptsEnabled = false;
    copy->ReadSheetImage(image.data(), static_cast<std::int64_t>(image.size()), 0);
    ASSERT_NE(chartOf(*copy, "(6,2)"), nullptr);
    ASSERT_NE(chartOf(*copy, key), nullptr);
    EXPECT_EQ(chartOf(*copy, "(6,2)")->Config().titulo, "in cells");
    EXPECT_EQ(chartOf(*copy, key)->Config().titulo, "floating");
    EXPECT_EQ(chartOf(*copy, key)->NumPonto(0), 4);
    // Both sheets keep their own charts; the copy's image writes the same section.
    EXPECT_NE(chartOf(*copy, key), chartOf(*sheet, key));
    EXPECT_EQ(copy->WriteSheetImage(0), image);
    // The floating chart widens the used range to the column and row it reaches.
    std::int32_t col = 0, row = 0;
    copy->GetSheetChartsExtent(col, row);
    EXPECT_EQ(col, 1 + 220 / 64);
    EXPECT_EQ(row, 1 + 180 / sheet->DefaultRowHeight);
}

TEST_F(SheetChartsOnASheet, SelectingACellDeselectsAndTheSheetFreesItsCharts) {
    auto sheet = chartSheet();
    sheet->resize(900, 400);
    reports::ChartSheetHost& host = ChartHost(*sheet);
    reports::CreateFloatingChart(host, "@GRAFICO(A1;B1:B5)|100,100,300,250|");
    const platform::TRect r = reports::GetFloatingChartRect(host, 0);
    ASSERT_TRUE(reports::SheetChartMouseDown(host, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(reports::SheetChartMouseUp(host, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    EXPECT_EQ(reports::SelectedSheetChart(), 0);
    sheet->SelectCell(2, 2);
    EXPECT_EQ(reports::SelectedSheetChart(), -1);
    // Clearing the sheet frees its charts; a sheet destroyed later finds none.
    sheet->Recalculate();
    ASSERT_NE(reports::SheetChartList(), nullptr);
    sheet->ClearSheet(true);
    EXPECT_EQ(reports::SheetChartList(), nullptr);
    auto other = chartSheet();
    other->Recalculate();
    ASSERT_NE(reports::SheetChartList(), nullptr);
    other.reset();
    EXPECT_EQ(reports::SheetChartList(), nullptr);
}

// The update after a recalculation visits only the cells the sheet noted as
// possible chart cells, so every way a chart cell comes, changes, moves or
// goes must reach that list: each step below is followed by a recalculation
// and its chart read back (its points tell which formula filled it).
TEST_F(SheetChartsOnASheet, ChartsFollowTheirCellsThroughEveryChange) {
    auto sheet = dataSheet();
    auto points = [&](const std::string& key) {
        sheet->Recalculate();
        reports::TLGraf* g = chartOf(*sheet, key);
        return g ? g->NumPonto(0) : -1;
    };
    auto candidates = [&] {
        std::vector<platform::TPoint> cells;
        EXPECT_TRUE(sheet->ChartCandidateCells(cells));
        return cells;
    };
    // A sheet of data and formulas has nothing for the update to visit.
    sheet->SetCellFormula(3, 2, "=B2*2");
    EXPECT_EQ(points("(6,2)"), -1);
    EXPECT_TRUE(candidates().empty());

    // Added (in small letters), then changed to fewer points.
    sheet->SetCellText(6, 2, "@grafico(A1;B1:B5)");
    EXPECT_EQ(points("(6,2)"), 4);
    sheet->SetCellText(6, 2, "@GRAFICO(A1;B1:B3)");
    EXPECT_EQ(points("(6,2)"), 2);
    // The formula form, typed in another cell.
    sheet->SetCellFormula(6, 14, "=GRAFICO(A1;B1:B4)");
    EXPECT_EQ(points("(6,14)"), 3);
    EXPECT_EQ(candidates(), (std::vector<platform::TPoint>{{6, 2}, {6, 14}}));
    // Removed: the cell is no longer visited.
    sheet->SetCellFormula(6, 14, "");
    sheet->Recalculate();
    EXPECT_EQ(candidates(), (std::vector<platform::TPoint>{{6, 2}}));

    // Pasted as text over another cell.
    sheet->PasteText("@GRAFICO(A1;B1:B5)\r\n", 6, 16, 6, 16, 0);
    EXPECT_EQ(points("(6,16)"), 4);

    // Moved by a row inserted above it (below the data): found at its new
    // place.
    sheet->InsertRow(13);
    EXPECT_EQ(points("(6,17)"), 4);

    // Loaded from the sheet's file into a fresh sheet, then changed there.
    const std::vector<std::uint8_t> image = sheet->WriteSheetImage(0);
    sheet = sheet_tests::makeSheet();
    sheet->ScriptsEnabled = false;
    sheet->ReadSheetImage(image.data(), static_cast<std::int64_t>(image.size()), 0);
    EXPECT_EQ(points("(6,17)"), 4);
    sheet->SetCellText(6, 17, "@GRAFICO(A1;B1:B4)");
    EXPECT_EQ(points("(6,17)"), 3);
    EXPECT_EQ(points("(6,2)"), 2);
    EXPECT_EQ(candidates(), (std::vector<platform::TPoint>{{6, 2}, {6, 17}}));

    // Cleared with the whole sheet: nothing left to visit.
    sheet->ClearSheet(true);
    EXPECT_TRUE(candidates().empty());
}

}  // namespace
