// The grid on screen and on paper: fills and lines at the pixels the widths
// give, merged areas, overflowing text, the focus frame, the paint throttle,
// dirty repaints, the image map and printed pages.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "foundation/tool_runner.h"
#include "platform/canvas/color.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"
#include "tests/support/fake_tick.h"
#include "tests/support/test_paths.h"

using spreadsheet::CellRange;
using spreadsheet::TATRIBUTO;
using spreadsheet::TLGEX;

namespace {

constexpr platform::TColor kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

// A shown sheet 400 x 300 with solid grid lines (no graph-paper look).
std::unique_ptr<TLGEX> paintSheet() {
    auto sheet = sheet_tests::makeSheet();
    sheet->resize(400, 300);
    sheet->GraphPaperLook = false;
    sheet->DesenhaSempre = true;
    sheet->DoubleBuffered = true;
    sheet->Col = 9;  // the focus frame away from the cells looked at
    sheet->Row = 9;
    return sheet;
}

// A full paint: the cell changes of the test have queued dirty areas,
// which would make the paint a partial one.
void paintAll(TLGEX& sheet) {
    sheet.ClearDirtyAreas();
    sheet.Repaint();
}

platform::TColor px(TLGEX& sheet, int x, int y) { return sheet.Canvas().Pixel(x, y) & 0xFFFFFF; }

const platform::TColor kNeutral = platform::colorRGB(platform::clBtnFace);

}  // namespace

TEST(SheetPaint, FillsAndLinesLieWhereTheWidthsSay) {
    auto sheet = paintSheet();
    sheet->SetColWidth(1, 50);
    sheet->SetColWidth(2, 70);
    sheet->SetRowHeight(1, 20);
    sheet->SetCellBackground(2, 1, 2, 1, kRed);
    TATRIBUTO rec = *sheet->CellAttribute(2, 2);
    rec.CorEsquerda = kBlue;
    rec.EspessuraEsquerda = 0;
    sheet->SetCellAttribute(2, 2, rec);
    paintAll(*sheet);
    // Column 0 is 64 wide, column 1 50: column 2 starts at 1 + 64 + 50.
    const int x2 = 1 + 64 + 50, y1 = 1 + 17, y2 = y1 + 20;
    EXPECT_EQ(sheet->CellPixelRect(2, 1), (platform::TRect{x2, y1, x2 + 70, y2}));
    EXPECT_EQ(px(*sheet, x2 + 1, y1 + 1), kRed);
    EXPECT_EQ(px(*sheet, x2 + 69, y2 - 1), kRed);
    EXPECT_EQ(px(*sheet, x2, y1 + 5), kNeutral);   // its left line
    EXPECT_EQ(px(*sheet, x2 + 5, y1), kNeutral);   // its top line
    EXPECT_EQ(px(*sheet, x2 + 70, y1 + 5), kNeutral);  // the neighbour's left line
    EXPECT_EQ(px(*sheet, x2, y2 + 5), kBlue);       // the coloured line of (2, 2)
    EXPECT_EQ(px(*sheet, x2 - 20, y1 + 5), 0xFFFFFFu);
    // The fixed cells have the header look.
    EXPECT_EQ(px(*sheet, 10, 10), 0xF1F1F1u);

    // Grid lines hidden: neutral lines go, coloured ones stay.
    sheet->ShowGridLines = false;
    paintAll(*sheet);
    EXPECT_NE(px(*sheet, x2 + 5, y2 + 10), kNeutral);
    EXPECT_NE(px(*sheet, x2 + 70, y1 + 5), kNeutral);
    EXPECT_EQ(px(*sheet, x2, y2 + 5), kBlue);
}

TEST(SheetPaint, SelectedCellsMixTheHighlight) {
    auto sheet = paintSheet();
    sheet->SetSelection(2, 2, 3, 2, 0);
    paintAll(*sheet);
    const platform::TRect r = sheet->CellPixelRect(3, 2);
    EXPECT_EQ(px(*sheet, r.Left + 3, r.Top + 3), TLGEX::MixColors(platform::clHighlight, platform::clWindow));
}

TEST(SheetPaint, AMergedAreaIsFilledAndWrittenOnce) {
    auto sheet = paintSheet();
    sheet->UsaDrawCell = true;
    sheet->AddMergedArea({2, 2, 3, 3});
    sheet->SetCellBackground(2, 2, 2, 2, kGreen);
    sheet->SetCellText(2, 2, "Area");
    int calls = 0;
    CellRange seen{};
    sheet->OnDrawCell = [&](platform::Component*, std::int32_t c, std::int32_t r, platform::TRect* rect,
                            platform::TCanvas*, spreadsheet::PAtributo, std::string&, const std::string&, bool) {
        if (c == 2 && r == 2) {
            ++calls;
            seen = *rect;
        }
    };
    paintAll(*sheet);
    EXPECT_EQ(calls, 1);
    const platform::TRect area = sheet->CellRangePixels({2, 2, 3, 3}, true, false);
    EXPECT_EQ(area, sheet->CellPixelRect(3, 3));  // any cell gives the whole area
    EXPECT_EQ(seen, (platform::TRect{area.Left, area.Top + 1, area.Right, area.Bottom}));
    // No inner lines: the column and row lines inside the area are green.
    const int innerX = area.Left + 64, innerY = area.Top + 17;
    EXPECT_EQ(px(*sheet, innerX, area.Top + 3), kGreen);
    EXPECT_EQ(px(*sheet, area.Left + 3, innerY), kGreen);
    EXPECT_EQ(px(*sheet, area.Right - 2, area.Bottom - 2), kGreen);
}

TEST(SheetPaint, RoundedCellsAndRaisedCells) {
    auto sheet = paintSheet();
    sheet->SetRowHeight(2, 140);
    sheet->SetColWidth(2, 150);
    TATRIBUTO rec = *sheet->CellAttribute(2, 2);
    rec.Borda = 7;
    rec.CorFundo = kGreen;
    sheet->SetCellAttribute(2, 2, rec);
    rec.Borda = 1;
    rec.CorFundo = 0x808080;
    sheet->SetCellAttribute(3, 2, rec);
    paintAll(*sheet);
    const platform::TRect r = sheet->CellPixelRect(2, 2);
    // Corner size 140 * 3 / 4 = 105: a plain rounded rectangle, white outside its corners.
    EXPECT_EQ(px(*sheet, r.Left + 3, r.Top + 3), 0xFFFFFFu);
    EXPECT_EQ(px(*sheet, r.Left + 100, r.Top + 70), kGreen);
    EXPECT_EQ(px(*sheet, r.Left + 100, r.Top + 2), kGreen);  // straight top edge
    const platform::TRect b = sheet->CellPixelRect(3, 2);
    EXPECT_EQ(px(*sheet, b.Left + 5, b.Top + 1), 0xC0C0C0u);     // lighter top bevel
    EXPECT_EQ(px(*sheet, b.Right - 1, b.Top + 20), 0x404040u);  // darker right bevel
    EXPECT_EQ(px(*sheet, b.Left + 5, b.Top + 5), 0x808080u);
}

TEST(SheetPaint, TextRunsIntoEmptyNeighboursButNumbersDoNot) {
    auto sheet = paintSheet();
    const std::string longText = "A long text that needs three columns";
    sheet->SetCellText(1, 1, longText);
    sheet->SetCellText(1, 2, "123456789012345678901234567890");
    sheet->SetCellText(1, 3, longText);
    sheet->SetCellText(2, 3, "x");
    paintAll(*sheet);
    const platform::TRect r1 = sheet->CellPixelRect(2, 1), r2 = sheet->CellPixelRect(2, 2);
    const platform::TRect r3 = sheet->CellPixelRect(2, 3);
    // The line between columns 1 and 2 is painted over in row 1 only.
    auto lineColumn = [&](const platform::TRect& r) {
        int neutral = 0;
        for (int y = r.Top + 1; y < r.Bottom; ++y) neutral += px(*sheet, r.Left, y) == kNeutral;
        return neutral;
    };
    EXPECT_EQ(lineColumn(r1), 0);
    EXPECT_GT(lineColumn(r2), 10);
    EXPECT_GT(lineColumn(r3), 10);  // a non-empty neighbour stops it
}

// The off-screen image a full paint goes through leaves every pixel as a
// paint straight onto the control's image would: fills, lines, bold,
// centred, right-aligned and overflowing texts, a merged area and a rounded
// (smoothed) cell.
TEST(SheetPaint, AFullPaintOffScreenShowsThePixelsOfOneOnScreen) {
    QImage shown[2];
    for (const bool buffered : {true, false}) {
        auto sheet = paintSheet();
        sheet->UsaDrawCell = true;
        sheet->DoubleBuffered = buffered;
        for (int r = 1; r < 14; ++r)
            for (int c = 1; c < 6; ++c) sheet->SetCellText(c, r, "r" + std::to_string(r) + "c" + std::to_string(c));
        sheet->SetCellText(1, 14, "A long text that needs three columns");
        sheet->SetCellText(3, 2, "1234.5");
        sheet->SetCellBold(1, 1, 5, 1, true);
        sheet->SetCellAlignment(1, 1, 5, 1, 5);
        sheet->SetCellAlignment(2, 3, 2, 8, 2);
        sheet->SetCellBackground(4, 4, 5, 6, kGreen);
        sheet->AddMergedArea({2, 9, 3, 11});
        TATRIBUTO rec = *sheet->CellAttribute(4, 12);
        rec.Borda = 7;
        rec.CorFundo = kRed;
        sheet->SetCellAttribute(4, 12, rec);
        paintAll(*sheet);
        shown[buffered ? 0 : 1] = sheet->image().convertToFormat(QImage::Format_RGB32);
    }
    EXPECT_EQ(shown[0], shown[1]);
}

TEST(SheetPaint, TheFocusFrameDrawnTwiceLeavesTheImage) {
    for (const bool graphPaper : {true, false}) {
        auto sheet = paintSheet();
        sheet->GraphPaperLook = graphPaper;
        sheet->Col = 2;
        sheet->Row = 2;
        sheet->SetCellBackground(1, 1, 4, 4, kRed);
        paintAll(*sheet);
        const QImage before = sheet->Canvas().target()->copy();
        sheet->DrawFocusFrameOn(sheet->Canvas());
        const platform::TRect r = sheet->CellPixelRect(2, 2);
        EXPECT_NE(px(*sheet, r.Left, r.Top + 5), before.pixel(r.Left, r.Top + 5) & 0xFFFFFF);
        sheet->DrawFocusFrameOn(sheet->Canvas());
        EXPECT_EQ(*sheet->Canvas().target(), before) << graphPaper;
    }
}

TEST(SheetPaint, ASlowPaintSuppressesPaintsButOneRepaintFollows) {
    testing_support::FakeTick tick;
    auto sheet = paintSheet();
    paintAll(*sheet);
    sheet->LastPaintDuration = 3500;
    sheet->LastPaintEnd = tick.now;
    sheet->SetCellBackground(2, 2, 2, 2, kRed);
    const platform::TRect r = sheet->CellPixelRect(2, 2);
    tick.advance(1000);
    paintAll(*sheet);
    EXPECT_NE(px(*sheet, r.Left + 3, r.Top + 3), kRed);
    EXPECT_TRUE(sheet->DeferredRepaintPending);  // what was skipped is shown later
    tick.advance(2001);
    paintAll(*sheet);
    EXPECT_EQ(px(*sheet, r.Left + 3, r.Top + 3), kRed);
    EXPECT_FALSE(sheet->DeferredRepaintPending);
}

TEST(SheetPaint, AOneCellRepaintTouchesOnlyItsCell) {
    auto sheet = paintSheet();
    paintAll(*sheet);
    const QImage before = sheet->Canvas().target()->copy();
    sheet->DesenhaSempre = false;
    sheet->SetCellBackground(3, 3, 3, 3, kRed);
    sheet->SetCellBackground(5, 5, 5, 5, kRed);  // changed but not queued
    sheet->DesenhaSempre = true;
    sheet->InvalidateCell(3, 3);
    ASSERT_EQ(sheet->DirtyAreas().count, 1);
    sheet->Repaint();
    EXPECT_EQ(sheet->DirtyAreas().count, 0);
    const platform::TRect r = sheet->CellPixelRect(3, 3);
    const QImage& after = *sheet->Canvas().target();
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const bool inside = x > r.Left && x < r.Right && y > r.Top && y < r.Bottom;
            if (inside)
                ASSERT_EQ(after.pixel(x, y) & 0xFFFFFF, 0xFF0000u) << x << "," << y;  // red as a QRgb
            else
                ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
        }
}

// Cells edited and repainted alone leave the image a full paint of the
// edited sheet gives, pixel for pixel: formatted and bordered cells, header
// cells, the sheet scrolled, and merged areas whose dirty cell lies out of
// view or whose first cells do. The repaint visits only the cells near the
// dirty ones, so a cell it should paint and skips shows here. An edit is
// queued as InvalidateCell queues it (a merged area whole) or, as the
// selection repaints do, as the bare range: a merged area's first cells
// out of view, its look changed through them, is painted from its cells
// in view.
TEST(SheetPaint, AOneCellRepaintLeavesTheImageOfAFullPaint) {
    struct Case {
        const char* what;
        std::int32_t leftCol, topRow;
        CellRange edited;  // the texts of its corners change
        bool bareRange;    // the range queued as it is, else each corner through InvalidateCell
    };
    const Case cases[] = {
        {"a plain cell", 1, 1, {2, 4, 2, 4}, false},
        {"a bold, centred cell", 1, 1, {3, 1, 3, 1}, false},
        {"the last column's cell of a bordered block", 1, 1, {5, 6, 5, 6}, false},
        {"two cells far apart", 1, 1, {1, 2, 5, 13}, false},
        {"a cell of a scrolled sheet", 3, 4, {4, 7, 4, 7}, false},
        {"the fixed column's cell", 3, 4, {0, 6, 0, 6}, false},
        {"a merged area's last cell", 1, 1, {3, 11, 3, 11}, false},
        {"a merged area's first cell, out of view", 1, 10, {2, 9, 2, 9}, false},
        {"a merged area's first cell alone, out of view", 1, 10, {2, 9, 2, 9}, true},
        {"a merged area's first column alone, out of view", 3, 1, {2, 9, 2, 11}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto sheet = paintSheet();
        sheet->UsaDrawCell = true;
        sheet->DesenhaSempre = false;
        for (int r = 1; r < 16; ++r)
            for (int c = 1; c < 7; ++c) sheet->SetCellText(c, r, "r" + std::to_string(r) + "c" + std::to_string(c));
        sheet->SetCellBold(1, 1, 5, 1, true);
        sheet->SetCellAlignment(1, 1, 5, 1, 5);
        sheet->SetCellBackground(4, 4, 5, 6, kGreen);
        spreadsheet::AreaBorders borders;
        for (int i = 0; i < 6; ++i) {
            borders.widths[i] = 1;
            borders.colours[i] = kBlue;
        }
        sheet->SetAreaBorders(4, 4, 5, 6, borders, true, 0);
        sheet->AddMergedArea({2, 9, 3, 11});
        sheet->SetCellText(2, 9, "Area");
        sheet->SetCellBackground(2, 9, 2, 9, kRed);
        sheet->SetLeftCol(k.leftCol);
        sheet->SetTopRow(k.topRow);
        sheet->DesenhaSempre = true;
        paintAll(*sheet);

        sheet->DesenhaSempre = false;
        const std::pair<int, int> corners[] = {{k.edited.Left, k.edited.Top}, {k.edited.Right, k.edited.Bottom}};
        for (const auto& [c, r] : corners) sheet->SetCellText(c, r, "E" + std::to_string(c));
        // The area's look lives in its first cell: the edit of another of its
        // cells shows only through that cell.
        if (k.bareRange) sheet->SetCellBackground(2, 9, 2, 9, kBlue);
        sheet->DesenhaSempre = true;
        if (k.bareRange)
            sheet->QueueCellRepaint(k.edited);
        else
            for (const auto& [c, r] : corners) sheet->InvalidateCell(c, r);
        ASSERT_GT(sheet->DirtyAreas().count, 0);
        sheet->RepaintNow();
        ASSERT_EQ(sheet->DirtyAreas().count, 0);
        const QImage partial = sheet->Canvas().target()->copy();
        paintAll(*sheet);
        const QImage& whole = *sheet->Canvas().target();
        ASSERT_EQ(partial.size(), whole.size());
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) differing += partial.pixel(x, y) != whole.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(SheetPaint, TheHitTestFindsTheCellUnderThePoint) {
    auto sheet = paintSheet();
    sheet->SetColWidth(1, 50);
    const platform::TRect r = sheet->CellPixelRect(2, 3);
    sheet->HitPoint = {r.Left + 5, r.Top + 5};
    sheet->HitTestLayout();
    EXPECT_EQ(sheet->HitCol, 2);
    EXPECT_EQ(sheet->HitRow, 3);
    EXPECT_EQ(sheet->HitCellPixels, r);
    sheet->SetLeftCol(3);  // column 2 scrolled out: the point is in column 3 now
    sheet->HitTestLayout();
    EXPECT_EQ(sheet->HitCol, 3);
    EXPECT_EQ(sheet->CellPixelRect(2, 3).Left, -99);
    EXPECT_GT(sheet->VisibleColCount, 0);
}

TEST(SheetPaint, MovingTheCurrentCellSkipsHiddenColumnsAndScrolls) {
    auto sheet = paintSheet();
    sheet->SetColCount(30);
    sheet->SetRowCount(50);
    sheet->SetColWidth(3, -1);  // hidden
    sheet->Col = 2;
    sheet->MoveCurrentCell(3, 1);
    EXPECT_EQ(sheet->Col, 4);
    sheet->MoveCurrentCell(3, 1);
    EXPECT_EQ(sheet->Col, 2);
    sheet->MoveCurrentCell(-5, 99);
    EXPECT_EQ(sheet->Col, 1);
    EXPECT_EQ(sheet->Row, 49);
    sheet->ScrollToCurrentCell();
    EXPECT_GT(sheet->TopRow, 1);
    const platform::TRect r = sheet->CellPixelRect(sheet->Col, sheet->Row);
    EXPECT_GT(r.Top, 0);
    EXPECT_LE(r.Bottom, sheet->ClientHeight());
    sheet->MoveCurrentCell(1, 1);
    sheet->ScrollToCurrentCell();
    EXPECT_EQ(sheet->TopRow, 1);
}

TEST(SheetPaint, TheImageMapCarriesEncodedTextsAndTheLayout) {
    auto sheet = paintSheet();
    const std::string texts[] = {"100%", "a b", std::string("x\0y", 3), "caf\xE9"};
    for (int i = 0; i < 4; ++i) sheet->SetCellText(1, i + 1, texts[i]);
    sheet->SetCellLocked(2, 1, 2, 1, true);
    sheet->ClearDirtyAreas();
    sheet->ImageMapOn = true;
    QImage image(400, 300, QImage::Format_RGB32);
    platform::TCanvas canvas(&image);
    sheet->PaintGrid(canvas, 0, 0, 399, 299, false, false);
    EXPECT_FALSE(sheet->ImageMapOn);
    EXPECT_NE(sheet->ImageMapText.find("%2525"), std::string::npos);
    EXPECT_EQ(sheet->ImageMapText.find("col=2&row=1&"), std::string::npos);  // locked

    const std::string folder = testing_support::makeTempFolder("image_map");
    testing_support::writeFileBytes(folder + "map.html", sheet->ImageMapText);
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        std::string hex;
        for (const char ch : texts[i]) {
            static const char* digits = "0123456789abcdef";
            hex += digits[static_cast<unsigned char>(ch) >> 4];
            hex += digits[static_cast<unsigned char>(ch) & 15];
        }
        const platform::TRect r = sheet->CellPixelRect(1, i + 1);
        expected += "1\t" + std::to_string(i + 1) + "\t" + hex + "\t" + std::to_string(r.Left) + "," +
                    std::to_string(r.Top + 1) + "," + std::to_string(r.Right) + "," + std::to_string(r.Bottom) + "\n";
    }
    const platform::TRect e = sheet->CellPixelRect(3, 2);
    expected += "3\t2\t\t" + std::to_string(e.Left) + "," + std::to_string(e.Top + 1) + "," + std::to_string(e.Right) +
                "," + std::to_string(e.Bottom) + "\n";
    testing_support::writeFileBytes(folder + "expected.txt", expected);
    const std::string out = foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                      testing_support::fixturesFolder() + "image_map_check.py " +
                                                      folder + "map.html " + folder + "expected.txt");
    EXPECT_EQ(out, "OK\n");
}

TEST(SheetPaint, PagesSplitAtTheHeightAndAtPageBreaks) {
    auto sheet = sheet_tests::makeSheet();
    sheet->SetColCount(5);
    sheet->SetRowCount(101);
    for (int c = 0; c < 5; ++c) sheet->SetColWidth(c, 100);  // 500 px wide
    for (int r = 1; r < 101; ++r) sheet->SetCellText(1, r, std::to_string(r));
    sheet->TogglePageBreak(30, true);
    std::int32_t first = 0;
    // At 1000 px wide the scale is 2; a page 1000 high would show less than
    // 700 sheet pixels, so the scale becomes 1000 / 700.
    const std::int32_t pages = sheet->PrintPageLayout(0, 0, -1, 1000, 1000, 0, false, first);
    EXPECT_DOUBLE_EQ(sheet->PrintScale, 1000.0 / 700.0);
    std::int32_t next = 1, total = 0;
    for (std::int32_t p = 0; p < pages; ++p) {
        const std::int32_t count = sheet->PrintPageLayout(0, 0, p, 1000, 1000, 0, false, first);
        EXPECT_EQ(first, next) << p;
        EXPECT_LE(std::ceil(count * 17 * sheet->PrintScale), 1000);
        if (p == 0) {
            EXPECT_EQ(count - 1, 30);  // the page break after row 30
        }
        if (p == 1) {
            EXPECT_EQ(count - 1, 40);  // (1000 - 24.3) / 24.3 rows
        }
        next = first + count - 1;
        total += count - 1;
    }
    EXPECT_EQ(total, 100);
    EXPECT_EQ(next, 101);
    EXPECT_EQ(sheet->LastUsedRow(-1), 100);
    EXPECT_EQ(sheet->LastUsedRow(2), 0);
    // Fixed rows per page.
    EXPECT_EQ(sheet->PrintPageLayout(0, 0, -1, 1000, 1000, 11, false, first), 10);
    EXPECT_EQ(sheet->PrintPageLayout(0, 0, 9, 1000, 1000, 11, false, first), 11);
    EXPECT_EQ(first, 91);
}

TEST(SheetPaint, APagePaintsOntoAnyCanvasAndRestoresTheSheet) {
    auto sheet = paintSheet();
    sheet->SetColCount(5);
    sheet->SetCellBackground(3, 5, 3, 5, kRed);
    sheet->LeftCol = 2;
    QImage page(300, 300, QImage::Format_RGB32);
    page.fill(Qt::white);
    platform::TCanvas canvas(&page);
    // Three columns from 1 and one row from 5 (the counts hold the fixed
    // column and row), without headers: the red cell is the third column.
    sheet->ClearDirtyAreas();
    sheet->PrintPage(canvas, 0, 0, 300, 300, 1, 5, 4, 2, 1);
    EXPECT_EQ(sheet->LeftCol, 2);
    EXPECT_FALSE(sheet->PrintWithoutHeaders);
    EXPECT_EQ(sheet->DirtyAreas().count, 0);
    // Scale 300 / 256 (4 x 64, the header column 0 wide; the header row keeps
    // its default height).
    const double scale = 300.0 / 256.0;
    const int x = static_cast<int>(2 * 64 * scale) + 10, y = static_cast<int>(17 * scale) + 5;
    EXPECT_EQ(page.pixel(x, y) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(page.pixel(static_cast<int>(64 * scale) - 10, y) & 0xFFFFFF, 0xFFFFFFu);
    // Below the row and right of the third column nothing is painted.
    EXPECT_EQ(page.pixel(x, static_cast<int>(17 * 2 * scale) + 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(page.pixel(static_cast<int>(3 * 64 * scale) + 10, y) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(SheetPaint, AutoFitWidensToTheLongestText) {
    auto sheet = paintSheet();
    sheet->SetCellText(2, 3, "A rather long text for one column");
    sheet->AutoFitColumn(2, 0);
    const std::int32_t w = sheet->GetColWidth(2);
    EXPECT_EQ(w, sheet->CellTextWidth(2, 3));
    EXPECT_GT(w, 150);
    sheet->SetCellText(2, 3, "x");
    sheet->AutoFitColumn(2, 0);  // only widens
    EXPECT_EQ(sheet->GetColWidth(2), w);
    sheet->AutoFitColumn(2, 1);
    EXPECT_LT(sheet->GetColWidth(2), 40);
    sheet->AutoFitRow(3);
    EXPECT_EQ(sheet->GetRowHeight(3), sheet->CellTextHeight(2, 3));
}
