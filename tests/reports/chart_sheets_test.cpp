// Charts in sheet cells on a fake sheet: filling from chart formulas, the
// floating charts' hit codes, dragging, extents, painting, deleting, and the
// file's chart section read back by Python's struct.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "foundation/tool_runner.h"
#include "reports/chart_sheets.h"
#include "tests/reports/chart_sheet_fake.h"
#include "tests/support/test_paths.h"

using namespace reports;
using chart_tests::FakeSheet;

namespace {

class SheetCharts : public ::testing::Test {
protected:
    void SetUp() override { InitSheetChartsUnit(); }
    void TearDown() override { FreeAllSheetCharts(); }

    // The chart of a cell chart at (col, row), built from text.
    TLGraf* cellChart(FakeSheet& s, std::int32_t col, std::int32_t row, const std::string& text) {
        s.texts[{col, row}] = text;
        s.merged.push_back({col, row, col + 3, row + 8});
        BuildCellChart(s, col, row);
        SheetChartEntry* e = SheetChartAt(FindSheetChart(s, "(" + std::to_string(col) + "," + std::to_string(row) + ")"));
        return e ? e->chart : nullptr;
    }
    TLGraf* floating(FakeSheet& s, const std::string& key) {
        CreateFloatingChart(s, key);
        SheetChartEntry* e = SheetChartAt(FindSheetChart(s, key));
        return e ? e->chart : nullptr;
    }
    // A1..A6 = t, 1..5 (A7 empty); B1..B6 = P, 10..50; C1..C7 = T, 1..6.
    void series(FakeSheet& s) {
        s.set("A1", "t");
        s.set("B1", "P");
        s.set("C1", "T");
        for (int r = 2; r <= 6; ++r) {
            s.set("A" + std::to_string(r), std::to_string(r - 1));
            s.set("B" + std::to_string(r), std::to_string((r - 1) * 10));
            s.set("C" + std::to_string(r), std::to_string(r - 1));
        }
        s.set("C7", "6");
    }
};

TEST_F(SheetCharts, FormulaWithRangeAndScannedSeries) {
    FakeSheet s;
    series(s);
    TLGraf* g = cellChart(s, 8, 10, "@GRAFICO(A1;B1:B5;C1)");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->ModoMouse, 34);
    ASSERT_EQ(g->NumCurvas(), 2);
    // Series 0: B2..B5; series 1: C2 down to the row before the first empty A cell.
    ASSERT_EQ(g->NumPonto(0), 4);
    EXPECT_EQ(g->LePontoX(0, 3), 4);
    EXPECT_EQ(g->LePontoY(0, 3), 40);
    ASSERT_EQ(g->NumPonto(1), 5);
    EXPECT_EQ(g->LePontoY(1, 4), 5);
    EXPECT_EQ(g->Legenda().lines, (std::vector<std::string>{"P", "T"}));
    // Refilling keeps the chart and replaces its points; "%N" titles take the header texts.
    g->Config().tituloX = "%N";
    g->Config().tituloY = "%N\xA7old";
    s.set("B3", ".");
    s.set("A4", ".");
    s.set("B5", "ERRO");
    UpdateSheetCharts(s);
    EXPECT_EQ(SheetChartAt(FindSheetChart(s, "(8,10)"))->chart, g);
    EXPECT_EQ(g->NumPonto(0), 2);  // rows 2 and 3 ("." as a y reads 0); A4 "." and B5 "ERRO" skip their rows
    EXPECT_EQ(g->Config().tituloX, "%N\xA7t");
    EXPECT_EQ(g->Config().tituloY, "%N\xA7P");
}

TEST_F(SheetCharts, DotRowsErrorsAndUncertaintyByKind) {
    FakeSheet s;
    s.set("A1", "x");
    s.set("B1", "y");
    const char* xs[] = {"1", ".", "3", "4"};
    const char* ys[] = {"12 \xB1 0.5", "7", "ERRO", ""};
    for (int i = 0; i < 4; ++i) {
        s.set("A" + std::to_string(i + 2), xs[i]);
        s.set("B" + std::to_string(i + 2), ys[i]);
    }
    TLGraf* cell = cellChart(s, 8, 10, "@GRAFICO(A1;B1:B5)");
    TLGraf* free = floating(s, "@GRAFICO(A1;B1:B5)|10,10,200,150|");
    ASSERT_TRUE(cell && free);
    ASSERT_EQ(cell->NumPonto(0), 1);
    ASSERT_EQ(free->NumPonto(0), 1);
    EXPECT_EQ(cell->LePontoY(0, 0), 12);
    EXPECT_EQ(cell->LePontoErr1(0, 0), 0);
    EXPECT_EQ(free->LePontoY(0, 0), 12);
    EXPECT_EQ(free->LePontoErr1(0, 0), 0.5);
    // The same key again makes no second chart.
    CreateFloatingChart(s, "@GRAFICO(A1;B1:B5)|10,10,200,150|");
    EXPECT_EQ(SheetChartList()->count, 2);
}

TEST_F(SheetCharts, AutomaticFormTakesTheCellsToTheRight) {
    FakeSheet s;
    for (const char* c : {"B", "C", "D"}) s.set(std::string(c) + "1", std::string("h") + c);
    for (int r = 2; r <= 4; ++r)
        for (const char* c : {"B", "C", "D"}) s.set(c + std::to_string(r), std::to_string(r));
    s.set("F1", "after the gap");
    TLGraf* g = cellChart(s, 8, 10, "@GRAFICO(A1;B1)");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Legenda().lines, (std::vector<std::string>{"hC", "hD"}));
    ASSERT_EQ(g->NumPonto(1), 3);
    EXPECT_EQ(g->LePontoX(1, 0), 2);  // X from column B
    // A header with nothing to its right gives no series.
    TLGraf* none = cellChart(s, 8, 20, "@GRAFICO(A1;F1)");
    EXPECT_EQ(none->NumCurvas(), 0);
    // Names that cannot be read and ranges far past the sheet give no points.
    TLGraf* odd = cellChart(s, 8, 24, "@GRAFICO(B1;C1:C999999999;ZZZZZZ1:C2;;B)");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->NumPonto(0), 3);
    EXPECT_EQ(odd->NumPonto(1), 0);
    // A text that is no chart formula makes no chart.
    s.texts[{8, 30}] = "@GRAPHIC(A1;B1)";
    BuildCellChart(s, 8, 30);
    EXPECT_EQ(FindSheetChart(s, "(8,30)"), -1);
}

TEST_F(SheetCharts, DateFormatSwitchesTheTimeAxisAndDropsTempo) {
    FakeSheet s;
    series(s);
    s.formats[{1, 2}] = "dd/mm/yyyy";
    s.formulas[{8, 10}] = "=GRAFICO(A1;B1:B5)";
    s.merged.push_back({8, 10, 10, 18});
    BuildCellChart(s, 8, 10);
    TLGraf* g = SheetChartAt(FindSheetChart(s, "(8,10)"))->chart;
    EXPECT_TRUE(g->UsaTempoX);
    EXPECT_EQ(g->FormatoTempo, "dd/mm/yyyy");
    g->Config().tituloX = "Tempo";
    UpdateSheetCharts(s);
    EXPECT_EQ(g->Config().tituloX, "");
    // A plain number format switches it off again and keeps the title.
    s.formats[{1, 2}] = "0.00";
    g->Config().tituloX = "Tempo";
    UpdateSheetCharts(s);
    EXPECT_FALSE(g->UsaTempoX);
    EXPECT_EQ(g->Config().tituloX, "Tempo");
}

TEST_F(SheetCharts, CurvesPastTheThirdStayHiddenAndEmpty) {
    FakeSheet s;
    const char* cols[] = {"B", "C", "D", "E", "F"};
    s.set("A1", "x");
    for (const char* c : cols) s.set(std::string(c) + "1", c);
    for (int r = 2; r <= 3; ++r) {
        s.set("A" + std::to_string(r), std::to_string(r));
        for (const char* c : cols) s.set(c + std::to_string(r), "1");
    }
    TLGraf* g = cellChart(s, 9, 10, "@GRAFICO(A1;B1;C1;D1;E1)");
    ASSERT_EQ(g->NumCurvas(), 4);
    EXPECT_TRUE(g->LeCurvaAtributo(3)->oculta);
    EXPECT_EQ(g->NumPonto(3), 0);
    EXPECT_EQ(g->NumPonto(2), 2);
    g->LeCurvaAtributo(0)->oculta = 1;
    UpdateSheetCharts(s);
    EXPECT_EQ(g->NumPonto(0), 2);  // curve 0 is filled even when hidden
}

TEST_F(SheetCharts, HitCodesOfTheHandles) {
    FakeSheet s;
    floating(s, "@GRAFICO(A1;B1)|100,100,200,180|");
    struct Case {
        int x, y, index, handle;
    } cases[] = {{150, 140, 0, 0}, {101, 101, 0, 1}, {150, 102, 0, 2}, {152, 102, 0, 2}, {153, 102, 0, 0},
                 {198, 100, 0, 3}, {100, 140, 0, 4}, {105, 145, 0, 4}, {196, 136, 0, 5}, {104, 179, 0, 6},
                 {149, 176, 0, 7}, {200, 180, 0, 8}, {99, 140, -1, 0},  {201, 140, -1, 0}, {150, 181, -1, 0}};
    for (const Case& c : cases) {
        std::int32_t handle = -9;
        EXPECT_EQ(FindSheetChartAt(s, c.x, c.y, handle), c.index) << c.x << "," << c.y;
        EXPECT_EQ(handle, c.handle) << c.x << "," << c.y;
    }
    // Scrolled by two columns in edit view: the screen rectangle moves by
    // their widths less the header column's.
    s.leftCol = 3;
    s.topRow = 3;
    s.editView = true;
    EXPECT_EQ(GetFloatingChartRect(s, 0).Left, 100 - 2 * 64 + 64);
    EXPECT_EQ(GetFloatingChartRect(s, 0).Top, 100 - 2 * 17 + 17);
    // Zoomed, the key's pixels are scaled first.
    s.leftCol = s.topRow = 1;
    s.editView = false;
    s.zoom = 1.5;
    EXPECT_EQ(GetFloatingChartRect(s, 0).Right, 300);
}

TEST_F(SheetCharts, DraggingHandlesAndTheBody) {
    FakeSheet s;
    const std::string formula = "@GRAFICO(A1;B1)";
    floating(s, formula + "|100,100,200,180|");
    // The top-middle handle moves y1 only.
    ASSERT_TRUE(SheetChartMouseDown(s, 150, 101));
    EXPECT_EQ(SelectedSheetChart(), 0);
    EXPECT_EQ(s.focusFrames, 1);
    ASSERT_TRUE(SheetChartMouseMove(s, 160, 91));
    ASSERT_TRUE(SheetChartMouseUp(s, 170, 81));
    EXPECT_EQ(SheetChartKey(*SheetChartAt(0)), formula + "|100,80,200,180|");
    EXPECT_EQ(HeldSheetChart(), -1);
    // The body moves all four edges. The outline is inverted: a move by
    // nothing erases and redraws it, leaving the screen as it was.
    ASSERT_TRUE(SheetChartMouseDown(s, 150, 140));
    const QImage outlined = s.screen.copy();
    SheetChartMouseMove(s, 150, 140);
    EXPECT_EQ(s.screen, outlined);
    SheetChartMouseMove(s, 160, 150);
    EXPECT_NE(s.screen, outlined);
    SheetChartMouseUp(s, 165, 160);
    EXPECT_EQ(SheetChartKey(*SheetChartAt(0)), formula + "|115,100,215,200|");
    EXPECT_GT(s.shows, 0);
    // Under a zoom of 2 the screen delta is halved in the key.
    s.zoom = 2;
    ASSERT_TRUE(SheetChartMouseDown(s, 240, 210));
    SheetChartMouseUp(s, 260, 230);
    EXPECT_EQ(SheetChartKey(*SheetChartAt(0)), formula + "|125,110,225,210|");
    s.zoom = 1;
    // Run view: the press selects, moves change nothing, the release lets go.
    s.runMode = true;
    ASSERT_TRUE(SheetChartMouseDown(s, 126, 111));
    EXPECT_TRUE(SheetChartMouseMove(s, 180, 180));
    EXPECT_TRUE(SheetChartMouseUp(s, 180, 180));
    EXPECT_EQ(SheetChartKey(*SheetChartAt(0)), formula + "|125,110,225,210|");
    EXPECT_FALSE(SheetChartMouseMove(s, 190, 190));
    // A press beside every chart ends the selection with a full repaint.
    const int repaints = s.repaints;
    EXPECT_FALSE(SheetChartMouseDown(s, 500, 500));
    EXPECT_EQ(SelectedSheetChart(), -1);
    EXPECT_EQ(s.repaints, repaints + 1);
}

TEST_F(SheetCharts, LongFormulaKeepsItsRectangle) {
    FakeSheet s;
    const std::string formula = "@GRAFICO(A1;B1:B20;C1:C20;D1:D20;E1:E20;F1:F20)";
    ASSERT_GT(formula.size() + std::string("|100,100,200,180|").size(), 63u);
    floating(s, formula + "|100,100,200,180|");
    ASSERT_TRUE(SheetChartMouseDown(s, 150, 140));
    SheetChartMouseUp(s, 160, 150);
    EXPECT_EQ(SheetChartKey(*SheetChartAt(0)), formula + "|110,110,210,190|");
    EXPECT_EQ(GetFloatingChartRect(s, 0).Right, 210);
    // Keys are kept up to the 255 characters the file's field holds.
    CreateFloatingChart(s, std::string(300, 'x') + "|1,1,2,2|");
    EXPECT_EQ(SheetChartKey(*SheetChartAt(1)).size(), 255u);
}

TEST_F(SheetCharts, ExtentIsTheLargestColumnAndRow) {
    FakeSheet s;
    std::int32_t col = -1, row = -1;
    GetSheetChartsExtent(s, col, row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    // Columns from 1 are 64 wide, rows from 1 are 17 high.
    floating(s, "@GRAFICO(A1;B1)|0,0,300,100|");  // 300 < 5 * 64: column 5
    floating(s, "@GRAFICO(A1;C1)|0,0,520,60|");   // 520 < 9 * 64: column 9
    floating(s, "@GRAFICO(A1;D1)|0,0,10,10|");
    GetSheetChartsExtent(s, col, row);
    EXPECT_EQ(col, 9);
    EXPECT_EQ(row, 6);  // 100 < 6 * 17
    // Another sheet's charts do not count.
    FakeSheet other;
    GetSheetChartsExtent(other, col, row);
    EXPECT_EQ(col, 0);
}

TEST_F(SheetCharts, PaintingCellAndFloatingCharts) {
    FakeSheet s;
    series(s);
    TLGraf* g = cellChart(s, 8, 10, "@GRAFICO(A1;B1:B5)");
    std::string text = "@GRAFICO(A1;B1:B5)";
    PaintCellChart(s, 9, 12, text, {100, 100, 356, 253}, s.canvas);
    EXPECT_EQ(text, "");
    EXPECT_EQ(g->width(), 4 * 64);  // the area's unzoomed size
    EXPECT_EQ(g->plot.Left, 100 + 50);
    EXPECT_EQ(g->plot.Top, 100 + 7);
    EXPECT_EQ(g->margemTopo, 25);  // the chart's own margins come back
    // Outside a merged area the text stays.
    text = "@GRAFICO(A1;B1:B5)";
    PaintCellChart(s, 1, 30, text, {0, 0, 10, 10}, s.canvas);
    EXPECT_EQ(text, "@GRAFICO(A1;B1:B5)");
    // The selected floating chart shows inverted handles; zoomed, none.
    TLGraf* f = floating(s, "@GRAFICO(A1;B1:B5)|300,300,500,450|");
    ASSERT_TRUE(SheetChartMouseDown(s, 400, 380));
    SheetChartMouseUp(s, 400, 380);
    s.screen.fill(Qt::white);
    PaintSheetCharts(s, s.canvas, {-1, -1, -1, -1});
    EXPECT_EQ(f->width(), 200);
    EXPECT_EQ(f->plot.Left, 50);  // drawn at 0, 0 of its own image, copied to the rectangle
    EXPECT_EQ(QColor(s.screen.pixel(301, 301)), QColor(Qt::black));  // white corner, inverted
    s.screen.fill(Qt::white);
    s.zoom = 1.25;
    PaintSheetCharts(s, s.canvas, {-1, -1, -1, -1});
    EXPECT_NE(QColor(s.screen.pixel(376, 376)), QColor(Qt::black));
    s.zoom = 1;
    // A clip rectangle away from the chart draws nothing.
    s.screen.fill(Qt::white);
    PaintSheetCharts(s, s.canvas, {0, 0, 50, 50});
    EXPECT_EQ(QColor(s.screen.pixel(301, 301)), QColor(Qt::white));
}

TEST_F(SheetCharts, DeleteDeselectAndFreeBySheet) {
    FakeSheet s, other;
    floating(s, "@GRAFICO(A1;B1)|0,0,100,100|");
    floating(other, "@GRAFICO(A1;B1)|0,0,100,100|");
    floating(s, "@GRAFICO(A1;C1)|200,0,300,100|");
    EXPECT_FALSE(DeleteSelectedSheetChart(s));
    ASSERT_TRUE(SheetChartMouseDown(s, 250, 50));
    SheetChartMouseUp(s, 250, 50);
    EXPECT_EQ(SelectedSheetChart(), 2);
    EXPECT_TRUE(DeleteSelectedSheetChart(s));
    EXPECT_EQ(SelectedSheetChart(), -1);
    EXPECT_EQ(SheetChartList()->count, 2);
    ASSERT_TRUE(SheetChartMouseDown(s, 50, 50));
    const int repaints = s.repaints;
    EXPECT_TRUE(DeselectSheetChart(s));
    EXPECT_FALSE(DeselectSheetChart(s));
    EXPECT_EQ(s.repaints, repaints + 1);
    // Freeing one sheet's charts keeps the list for the other's.
    FreeSheetCharts(s);
    ASSERT_NE(SheetChartList(), nullptr);
    EXPECT_EQ(SheetChartAt(0)->chart, nullptr);
    EXPECT_NE(SheetChartAt(1)->chart, nullptr);
    FreeSheetCharts(other);
    EXPECT_EQ(SheetChartList(), nullptr);
}

TEST_F(SheetCharts, EditingOpensTheDialogUnlessLockedInRunView) {
    FakeSheet s;
    series(s);
    TLGraf* g = cellChart(s, 8, 10, "@GRAFICO(A1;B1:B5)");
    int opened = 0;
    TLGraf::SettingsDialogSeam() = [&](TLGraf& chart) { opened += &chart == g; };
    s.col = 9;
    s.row = 12;
    EXPECT_TRUE(IsChartCell(s, 9, 12));
    EXPECT_TRUE(EditSelectedSheetChart(s));
    g->Config().flags |= kFlagTravado;
    s.runMode = true;
    EXPECT_FALSE(EditSelectedSheetChart(s));
    s.col = 1;
    s.runMode = false;
    EXPECT_FALSE(IsChartCell(s, 1, 12));
    EXPECT_FALSE(EditSelectedSheetChart(s));
    TLGraf::SettingsDialogSeam() = nullptr;
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(s.invalidates, 1);
}

TEST_F(SheetCharts, FileSectionAsPythonReadsIt) {
    FakeSheet s;
    series(s);
    TLGraf* cell = cellChart(s, 8, 10, "@GRAFICO(A1;B1:B5;C1)");
    TLGraf* free = floating(s, "@GRAFICO(A1;B1:B5)|10,20,300,200|");
    cell->Config().titulo = "cell title";
    free->Config().titulo = "floating title";
    std::vector<std::uint8_t> bytes;
    SaveSheetCharts(s, bytes);
    const std::string dir = testing_support::makeTempFolder("sheet_charts");
    testing_support::writeFileBytes(dir + "section.bin", std::string(bytes.begin(), bytes.end()));
    const std::string program =
        "import struct, sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "n, = struct.unpack_from('<I', d, 0)\n"
        "pos = 4\n"
        "out = [str(n)]\n"
        "for i in range(n):\n"
        "    key = d[pos:pos + 256].split(b'\\0')[0].decode('cp1252')\n"
        "    length, = struct.unpack_from('<I', d, pos + 256)\n"
        "    curves = (length - 1600) // 379\n"
        "    out.append('%s %d %d %d' % (key, length, curves, (length - 1600) % 379))\n"
        "    pos += 260 + length\n"
        "out.append(str(pos == len(d)))\n"
        "print(';'.join(out))\n";
    testing_support::writeFileBytes(dir + "read.py", program);
    EXPECT_EQ(foundation::RunAndCapture(testing_support::pythonCommand() + " " + dir + "read.py " + dir + "section.bin"),
              "2;(8,10) 2358 2 0;@GRAFICO(A1;B1:B5)|10,20,300,200| 1979 1 0;True\n");
    std::filesystem::remove_all(dir);

    // Loading re-creates both charts from the cells and the key, with the settings of the records.
    FreeSheetCharts(s);
    std::int64_t pos = 0;
    EXPECT_TRUE(LoadSheetCharts(s, pos, bytes.data(), static_cast<std::int64_t>(bytes.size())));
    EXPECT_EQ(pos, static_cast<std::int64_t>(bytes.size()));
    const SheetChartEntry* c = SheetChartAt(FindSheetChart(s, "(8,10)"));
    const SheetChartEntry* f = SheetChartAt(FindSheetChart(s, "@GRAFICO(A1;B1:B5)|10,20,300,200|"));
    ASSERT_TRUE(c && f);
    EXPECT_EQ(c->kind, kCellChart);
    EXPECT_EQ(f->kind, kFloatingChart);
    EXPECT_EQ(c->chart->Config().titulo, "cell title");
    EXPECT_EQ(f->chart->Config().titulo, "floating title");
    EXPECT_EQ(f->chart->NumPonto(0), 4);

    // A record for a cell chart the sheet no longer has is skipped.
    FakeSheet other;
    series(other);
    pos = 0;
    EXPECT_TRUE(LoadSheetCharts(other, pos, bytes.data(), static_cast<std::int64_t>(bytes.size())));
    EXPECT_EQ(pos, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(FindSheetChart(other, "(8,10)"), -1);
    EXPECT_GE(FindSheetChart(other, "@GRAFICO(A1;B1:B5)|10,20,300,200|"), 0);

    // A cut section, a lying length and a huge count end the reading without a crash.
    for (std::size_t cut : {std::size_t{2}, std::size_t{100}, std::size_t{262}, bytes.size() - 1}) {
        FakeSheet t;
        series(t);
        pos = 0;
        EXPECT_FALSE(LoadSheetCharts(t, pos, bytes.data(), static_cast<std::int64_t>(cut))) << "cut short";
        EXPECT_EQ(pos, static_cast<std::int64_t>(cut));
    }
    std::vector<std::uint8_t> lying = bytes;
    lying[4 + 256 + 3] = 0x7F;  // the first length now runs past the data
    FakeSheet t;
    pos = 0;
    EXPECT_FALSE(LoadSheetCharts(t, pos, lying.data(), static_cast<std::int64_t>(lying.size())));
    EXPECT_EQ(pos, static_cast<std::int64_t>(lying.size()));
    EXPECT_EQ(FindSheetChart(t, "@GRAFICO(A1;B1:B5)|10,20,300,200|"), -1);
    std::vector<std::uint8_t> many = {0xFF, 0xFF, 0xFF, 0xFF};
    pos = 0;
    EXPECT_FALSE(LoadSheetCharts(t, pos, many.data(), 4));
    EXPECT_EQ(pos, 4);
    // Damaged bytes anywhere in the counts, keys and lengths: the reading
    // stays inside the data.
    std::mt19937 random(72);
    const std::size_t heads[] = {0, 1, 2, 3, 4, 5, 259, 260, 261, 262, 263};
    for (int round = 0; round < 60; ++round) {
        std::vector<std::uint8_t> damaged = bytes;
        for (int k = 0; k < 3; ++k) damaged[heads[random() % std::size(heads)]] = static_cast<std::uint8_t>(random());
        FakeSheet d;
        series(d);
        pos = 0;
        LoadSheetCharts(d, pos, damaged.data(), static_cast<std::int64_t>(damaged.size()));
        EXPECT_LE(pos, static_cast<std::int64_t>(damaged.size()));
        FreeSheetCharts(d);
    }
}

}  // namespace
