/*
 * Tests the Tipln page printer by drawing onto a 600 by 400 image through a canvas whose sink
 * records every text and line. SetUp gives each test a fresh printer wired to that canvas. The
 * tests cover page estimates, the cell buffer, listings across page columns, page ranges, font
 * fitting, and the grid and event printers, all judged by what the recorder saw. The listing
 * geometry is compared with the same stepping written in Python.
 */
#include "reports/page_printer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "controls/string_grid.h"
#include "tests/support/test_paths.h"

namespace {

// Every text drawn on the page, with its place and boldness, and every line.
struct Recorder : platform::CanvasSink {
    struct Text {
        int x, y;
        std::string text;
        bool bold;
    };
    std::vector<Text> texts;
    std::vector<std::pair<platform::TPoint, platform::TPoint>> lines;
    std::vector<platform::TPenStyle> lineStyles;
    // Lines drawn from a point array take its first two points, others their two end points;
    // lineStyles gets one pen style per line, so it stays index-aligned with lines.
    void drawn(const platform::TCanvas& canvas, const platform::CanvasCall& call) override {
        if (call.kind == platform::CanvasCall::Text)
            texts.push_back({call.at.X, call.at.Y, std::string(call.text), (canvas.Font.Style & platform::fsBold) != 0});
        if (call.kind == platform::CanvasCall::Line) {
            lines.emplace_back(call.points ? call.points[0] : call.a, call.points ? call.points[1] : call.b);
            lineStyles.push_back(canvas.Pen.Style);
        }
    }
    bool hasText(const std::string& t) const {
        for (const Text& x : texts)
            if (x.text == t) return true;
        return false;
    }
};

class PagePrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ip = std::make_unique<reports::Tipln>(nullptr, nullptr);
        ip->resize(600, 400);
        page = QImage(600, 400, QImage::Format_RGB32);
        page.fill(Qt::white);
        canvas.setTarget(&page);
        canvas.setSink(&rec);
        ip->setPageCanvas(&canvas);
    }
    // rec is declared after canvas and so destroyed before it; detaching the sink leaves the
    // canvas no pointer to a destroyed recorder.
    void TearDown() override { canvas.setSink(nullptr); }
    std::unique_ptr<reports::Tipln> ip;
    QImage page;
    platform::TCanvas canvas;
    Recorder rec;
};

// rpaginasq gives lines divided by lines per page times page columns, plus one, and at least 1: 57
// / 10 + 1 = 6, 20 / (5 * 2) + 1 = 3, and exactly 10 lines already give 2 pages.
TEST_F(PagePrinterTest, PageCountEstimates) {
    struct Case {
        int numLinhas, linhas, colunas, pages;
    } cases[] = {{9, 10, 1, 1}, {10, 10, 1, 2}, {57, 10, 1, 6}, {0, 10, 1, 1}, {-3, 10, 1, 1}, {20, 5, 2, 3}};
    for (const Case& c : cases) {
        ip->NumLinhas = c.numLinhas;
        ip->setColunas(c.colunas);
        EXPECT_EQ(ip->rpaginasq(c.linhas), c.pages) << c.numLinhas << " lines";
    }
    // rpaginas2: 600 x 400, margins 7 %: 344 pixels of lines of 1.3 * 10.
    ip->setColunas(1);
    ip->TotalLargura = 100;
    ip->setAltura(100 * 10.0 / (600 - 84 - 16));  // u = 10 before spacing
    // One hundred lines at 26 a page need four pages; no lines still give one.
    ip->NumLinhas = 100;
    EXPECT_EQ(ip->rpaginas2(600, 400), 4);  // n = round(344 / 13) = 26
    ip->NumLinhas = 0;
    EXPECT_EQ(ip->rpaginas2(600, 400), 1);
    // No line fits: one line per page column; a width sum of 0 gives height 1.
    ip->NumLinhas = 7;
    // A forced height of 1000 exceeds the 344 usable pixels.
    ip->forcaltura = 1000;
    EXPECT_EQ(ip->rpaginas2(600, 400), 7);
    ip->forcaltura = 0;
    ip->TotalLargura = 0;
    EXPECT_EQ(ip->rpaginas2(600, 400), 1);
}

// The printer holds at most 100 cells for a line; once full, each further cell replaces the last
// one, so slot 98 keeps its text and slot 99 ends with the last of the 105.
TEST_F(PagePrinterTest, HundredthCellIsOverwritten) {
    for (int i = 0; i < 105; ++i) ip->pc(1, std::to_string(i));
    EXPECT_EQ(ip->NumCelulas(), 100);
    EXPECT_EQ(ip->TextoCelula(98), "98");
    EXPECT_EQ(ip->TextoCelula(99), "104");
}

// Runs `lines` lines of three cells through nl, as a listing with two page
// columns, and gives the last page number.
int runListing(reports::Tipln& ip, int lines) {
    ip.setColunas(2);
    ip.TotalLargura = 100;
    ip.setAltura(7.5);
    // Each #P in the footer becomes the page number, so page 3 shows "P3 de 3".
    ip.setRodape("P#P de #P");
    ip.inicio();
    for (int i = 0; i < lines; ++i) {
        ip.pc(20, "a" + std::to_string(i));
        ip.pc(30, "b");
        ip.pc(50, "c");
        // nl returns 2 once the page range is past; the negated line index tells the caller where
        // it stopped.
        if (ip.nl() == 2) return -i;
    }
    ip.fim(true);
    return ip.paginaatual;
}

TEST_F(PagePrinterTest, ListingGeometryMatchesAnIndependentStepping) {
    const int pages = runListing(*ip, 120);
    // The same stepping of nl's geometry, written again in Python.
    const std::string program =
        "W,H=600,400\n"
        "r=lambda v: int(round(v))\n"
        "left,right,top,bottom=r(W*.07),r(W*.07),r(H*.07),r(H*.07)\n"
        "P=W-left-right; inner=r(P*.03); C=2; y0=top\n"
        "w=lambda k: k*P//C-inner-(k-1)*P//C\n"
        "y=H*7/100; col=1; page=1; divs=set()\n"
        "for i in range(120):\n"
        "  u=max(w(col)*7.5/100,1) if r(w(col)*7.5/100)>0 else 1\n"
        "  u*=1.3; y+=u\n"
        "  if y+u>H-bottom:\n"
        "    col+=1; y=y0\n"
        "    if col>C: page+=1; col=1\n"
        "    else: divs.add(left+(col-1)*P//C-inner//2)\n"
        "print(page, *sorted(divs))\n";
    // The script prints the page count and then the divider x positions in order; only the first
    // divider is read.
    const std::string script = testing_support::makeTempFolder("tipln") + "step.py";
    testing_support::writeFileBytes(script, program);
    const std::string said = testing_support::outputOf(testing_support::pythonCommand() + " " + script);
    ASSERT_FALSE(said.empty());
    std::istringstream in(said);
    int expectedPages = 0, divider = 0;
    in >> expectedPages >> divider;
    EXPECT_GT(expectedPages, 2);
    EXPECT_EQ(pages, expectedPages);
    // A dotted dividing line at the Python's x, from the top margin down.
    bool found = false;
    // The divider starts at y 28, the top margin of 7 % of 400 pixels, and is drawn with a dotted
    // pen.
    for (std::size_t i = 0; i < rec.lines.size(); ++i)
        if (rec.lines[i].first.X == divider && rec.lines[i].second.X == divider && rec.lineStyles[i] == platform::psDot &&
            rec.lines[i].first.Y == 28)
            found = true;
    EXPECT_TRUE(found) << "divider at " << divider;
    // The footer shows the page number twice; the header line is the title.
    EXPECT_TRUE(rec.hasText("P1 de 1"));
    EXPECT_TRUE(rec.hasText("P" + std::to_string(pages) + " de " + std::to_string(pages)));
    EXPECT_TRUE(rec.hasText("Relat\xF3rio"));
    // The first line of a page is bold, the others not.
    for (const Recorder::Text& t : rec.texts) {
        if (t.text == " a0 ") {
            EXPECT_TRUE(t.bold);
        }
        if (t.text == " a1 ") {
            EXPECT_FALSE(t.bold);
        }
    }
}

// With only page 3 in range, nothing of pages 1 and 2 is drawn and nl returns 2 as soon as page 4
// begins; after that every nl returns 2 and the cells are discarded.
TEST_F(PagePrinterTest, RangeOfOnePageDrawsThatPageOnly) {
    const int all = runListing(*ip, 120);
    ASSERT_GE(all, 4);
    rec.texts.clear();
    ip->setPageRange(3, 3);
    const int stoppedAt = -runListing(*ip, 120);
    EXPECT_GT(stoppedAt, 0);  // nl returned 2 on page 4
    EXPECT_EQ(ip->paginaatual, 4);
    EXPECT_TRUE(rec.hasText("P3 de 3"));
    EXPECT_FALSE(rec.hasText("P2 de 2"));
    EXPECT_FALSE(rec.hasText("P4 de 4"));
    EXPECT_FALSE(rec.hasText(" a0 "));
    EXPECT_EQ(ip->nl(), 2);
    EXPECT_EQ(ip->NumCelulas(), 0);
}

// The first cell gets 1 of the 10 width units, far too narrow for 60 letters. With ajustapelomenor
// the font shrinks and the text moves down to sit centred in the line; without it the text is
// clipped and stays at the line's top.
TEST_F(PagePrinterTest, NarrowCellsShrinkTheFontOrClip) {
    ip->TotalLargura = 10;
    ip->setAltura(2);
    ip->inicio();
    ip->pc(1, std::string(60, 'W'));
    ip->pc(9, "x");
    ip->ajustapelomenor = true;
    ip->nl();
    ASSERT_FALSE(rec.texts.empty());
    const int shrunkTop = rec.texts[0].y;
    rec.texts.clear();
    ip->ajustapelomenor = false;
    ip->inicio();
    ip->pc(1, std::string(60, 'W'));
    ip->nl();
    // Centred vertically when shrunk, at the line's top when clipped.
    EXPECT_GT(shrunkTop, rec.texts[0].y);
}

// The header row is printed at the top of every page. A pending new page (NovaPagina) counts in
// paginaatual without having drawn a header, so it is taken off. imprimegrid also leaves the
// footer as "#P".
TEST_F(PagePrinterTest, StringGridPrintsHeaderOnEveryPage) {
    controls::TGrids1_StringGrid grid(nullptr, nullptr);
    grid.ChangeColCount(2);
    grid.ChangeRowCount(200);
    grid.SetCellText(0, 0, "Nome");
    grid.SetCellText(1, 0, "Valor");
    for (int r = 1; r < 200; ++r) {
        grid.SetCellText(0, r, "n" + std::to_string(r));
        grid.SetCellText(1, r, r == 150 ? "" : "v");
    }
    ip->imprimegrid(grid, 1, 1, false);
    int headers = 0;
    for (const auto& t : rec.texts) headers += t.text == " Nome ";
    EXPECT_EQ(headers, ip->paginaatual - (ip->NovaPagina() ? 1 : 0));
    EXPECT_GT(headers, 1);
    EXPECT_TRUE(rec.hasText(" n199 "));
    EXPECT_EQ(ip->Rodape(), "#P");
    rec.texts.clear();
    ip->imprimegrid(grid, 1, 1, true);  // stops at the empty cell of row 150
    EXPECT_TRUE(rec.hasText(" n149 "));
    EXPECT_FALSE(rec.hasText(" n150 "));
}

// Column 2 has width 0, so it is hidden and the host callback is never asked for it; the grid
// cells are empty, so every drawn text comes from the callback.
TEST_F(PagePrinterTest, EventTablesAskTheHostAndSkipHiddenColumns) {
    controls::TGrids1_StringGrid grid(nullptr, nullptr);
    grid.ChangeColCount(3);
    grid.ChangeRowCount(5);
    grid.SetColumnWidth(2, 0);
    std::vector<std::pair<int, int>> asked;
    ip->OnImprime = [&](reports::Tipln*, std::int32_t c, std::int32_t l, std::string& t) {
        asked.emplace_back(c, l);
        if (t == "...") return;  // the row goes on
        t = "c" + std::to_string(c) + "l" + std::to_string(l);
    };
    // With true as the last argument the final row, row 4, is printed bold, and LinhaFinal is
    // clear afterwards.
    ip->imprimeevento(grid, 1, 1, true);
    for (const auto& [c, l] : asked) EXPECT_NE(c, 2);
    EXPECT_TRUE(rec.hasText(" c0l0 "));
    bool lastBold = false, middleBold = true;
    for (const auto& t : rec.texts) {
        if (t.text == " c1l4 ") lastBold = t.bold;
        if (t.text == " c1l2 ") middleBold = t.bold;
    }
    EXPECT_TRUE(lastBold);
    EXPECT_FALSE(middleBold);
    EXPECT_FALSE(ip->LinhaFinal);
    // Without LinhaFinal the last row is plain.
    rec.texts.clear();
    ip->imprimeevento3(grid, 1, 1, false);
    for (const auto& t : rec.texts) {
        if (t.text == " c1l4 ") {
            EXPECT_FALSE(t.bold);
        }
    }
    // An empty answer to the "..." question ends the copy.
    ip->OnImprime = [](reports::Tipln*, std::int32_t, std::int32_t l, std::string& t) { t = l >= 3 ? "" : "x"; };
    rec.texts.clear();
    ip->imprimeevento(grid, 1, 1, true);
    // Only columns 0 and 1 are visible, so each of the three rows drawn gives two cells.
    int rows = 0;
    for (const auto& t : rec.texts) rows += t.text == " x ";
    EXPECT_EQ(rows, 2 * 3);  // header and rows 1, 2
}

}  // namespace
