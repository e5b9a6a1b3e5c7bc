// The automatic flowchart: the rewritten lines, the laid-out grid as golden
// tables, the sizes, and the drawn cells' pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "foundation/memory_list.h"
#include "platform/canvas/canvas.h"
#include "spreadsheet/sheet_flowchart.h"
#include "tests/spreadsheet/sheet_test_support.h"

using spreadsheet::TF_AutoFluxoGrama;
using spreadsheet::TLGEX;

namespace {

using Lines = std::vector<std::string>;

// The used part of the grid, one string per row, cells joined by "|", empty cells "".
Lines dump(TLGEX& grid) {
    // dump first scans every cell for the rightmost non-empty column, then joins each row out to
    // that column, so all rows have the same number of fields. Rows are never trimmed, which is
    // why the golden tables end with rows like "||". lastCol starts at 0, so an empty grid still
    // gives one empty field per row.
    int lastCol = 0;
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            if (!grid.GetCellText(c, r).empty()) lastCol = std::max(lastCol, c);
    Lines rows;
    for (int r = 0; r < grid.RowCount(); ++r) {
        std::string row;
        // The separator goes before every cell except column 0. With lastCol 2 and only column 1
        // filled, a row reads "|X = 1|".
        for (int c = 0; c <= lastCol; ++c) row += (c ? "|" : "") + grid.GetCellText(c, r);
        rows.push_back(row);
    }
    return rows;
}

// Each Chart owns a fresh form. lay stores the script, runs the same handler as the layout button
// and returns the dumped LGEX3 grid.
struct Chart {
    std::unique_ptr<TF_AutoFluxoGrama> form = std::make_unique<TF_AutoFluxoGrama>();
    Lines lay(const Lines& script) {
        form->Script = script;
        form->Button1Click();
        return dump(*form->LGEX3);
    }
};

// The cases show the rewrite rules. Colons split statements only outside quotes, and apostrophe
// comments are dropped. A trailing colon line is left as is, and blank or comment-only lines
// vanish. FOR becomes an init, WHILEGOTO, WHILE condition, increment, WEND and WENDIF. A FOR
// without TO leaves "WHILE I <= " with nothing after it. ELSEIF becomes ELSE plus a nested IF with
// an extra END IF, but only when the block is closed.
TEST(Flowchart, RewritingIntoPrimitiveLines) {
    struct Case {
        Lines script, work;
    } cases[] = {
        {{"X = 1 : Y = \"a:b\" ' c:d"}, {"X=1", "Y=\"a:b\""}},
        {{"X = 1:"}, {"X = 1:"}},
        {{"' only a comment", "   ", "Z = 2 ' why"}, {"Z = 2 "}},
        {{"for i = 1 to n", "next"}, {"I =  1", "WHILEGOTO", "WHILE I <= n", "I = I + 1", "WEND", "WENDIF"}},
        {{"FOR I = 1 TO 2", "FOR J = 1 TO 3", "NEXT", "NEXT"},
         {"I =  1", "WHILEGOTO", "WHILE I <= 2", "J =  1", "WHILEGOTO", "WHILE J <= 3", "J = J + 1", "WEND", "WENDIF",
          "I = I + 1", "WEND", "WENDIF"}},
        {{"FOR I = 1"}, {"I =  1", "WHILEGOTO", "WHILE I <= "}},
        {{"IF A THEN", "ELSEIF B THEN", "X = 1", "END IF"},
         {"IF A THEN", "ELSE", "IF B THEN", "X = 1", "END IF", "END IF"}},
        {{"IF A THEN", "ELSEIF B THEN", "X = 1"}, {"IF A THEN", "ELSEIF B THEN", "X = 1"}},
    };
    // The first script line is streamed so a failing case can be told apart.
    for (const Case& c : cases) EXPECT_EQ(spreadsheet::RewriteFlowchartLines(c.script), c.work) << c.script[0];
}

// In every golden table column 0 is empty, statements sit in column 1 and connector markers
// starting with "@" fill the columns to their right.
TEST(Flowchart, GoldenLayouts) {
    struct Case {
        Lines script, grid;
    } cases[] = {
        {{"IF A THEN", "X = 1", "END IF"},
         {"|IF A THEN|@DOBRA", "|X = 1|@SETA", "|END IF|@DOBRAESQ", "||", "||", "||"}},
        {{"X = 1 : Y = 2"}, {"|X=1", "|Y=2", "|", "|", "|"}},
        {{"FOR I = 1 TO 10", "NEXT"},
         {"|I =  1||", "|WHILEGOTO|@RETAIDA|@DOBRAIDA", "|WHILE I <= 10|@DOBRA|@SETAIDA", "|I = I + 1|@SETA|@SETAIDA",
          "|WEND|@RETASETAIDA|@DOBRAESQIDA", "|WENDIF|@DOBRAESQ|", "|||", "|||", "|||"}},
        // The ELSE branch starts in the row below the decision; rows of only
        // vertical lines are gone.
        {{"IF A THEN", "X = 1", "ELSE", "Y = 2", "END IF"},
         {"|IF A THEN|@DOBRA", "|X = 1|Y = 2", "|END IF|@DOBRAESQ", "||", "||", "||"}},
        {{"WHILE A < 3", "IF B THEN", "C = 1", "END IF", "WEND"},
         {"|WHILEGOTO|@RETAIDA|@RETAIDA|@DOBRAIDA", "|WHILE A < 3|@RETA|@DOBRA|@SETAIDA",
          "|IF B THEN|@DOBRA|@SETA|@SETAIDA", "|C = 1|@SETA|@SETA|@SETAIDA", "|END IF|@DOBRAESQ|@SETA|@SETAIDA",
          "|WEND|@RETAIDA|@RETASETAIDA|@DOBRAESQIDA", "|WENDIF|@RETA|@DOBRAESQ|", "||||", "||||", "||||"}},
        {{"IF A THEN", "X = 1", "ELSEIF B THEN", "Y = 2", "END IF"},
         {"|IF A THEN|@DOBRA|", "|X = 1|IF B THEN|@DOBRA", "|@SETA|Y = 2|@SETA", "|@SETA|END IF|@DOBRAESQ",
          "|END IF|@DOBRAESQ|", "|||", "|||", "|||"}},
        // Without its END IF the IF and the lines after it in its span are not laid out.
        {{"X = 0", "IF A THEN", "X = 1"}, {"|X = 0", "|<ERRO>", "|", "|", "|"}},
        // A WHILE without WEND is only a statement.
        {{"WHILE A", "X = 1"}, {"|WHILEGOTO", "|WHILE A", "|X = 1", "|", "|", "|"}},
    };
    // A new Chart per case keeps one layout's cells out of the next.
    for (const Case& c : cases) {
        Chart chart;
        EXPECT_EQ(chart.lay(c.script), c.grid) << c.script[0];
    }
}

TEST(Flowchart, ForWithoutToDoesNotThrow) {
    Chart chart;
    const Lines grid = chart.lay({"FOR I = 1", "NEXT I"});
    // Row 2 is the WHILE built from the FOR. Its bound is empty because the line had no TO.
    EXPECT_EQ(grid[2], "|WHILE I <= |@DOBRA|@SETAIDA");
}

// The grid's 70 columns are not enough for 80 loops in a row or 24 nested
// ones: the grid grows and no statement or loop path is lost.
TEST(Flowchart, ManyLoopsKeepEveryStatement) {
    // row holds 80 FOR loops one after another, each with its own statement. nested holds 24 WHILE
    // loops around a single statement.
    Lines row, nested;
    for (int k = 0; k < 80; ++k) {
        row.push_back("FOR I = 1 TO " + std::to_string(k + 1));
        row.push_back("X" + std::to_string(k) + " = 1");
        row.push_back("NEXT");
    }
    for (int k = 0; k < 24; ++k) nested.push_back("WHILE A" + std::to_string(k));
    nested.push_back("Y = 1");
    for (int k = 0; k < 24; ++k) nested.push_back("WEND");
    // Each script is paired with the number of loops it contains.
    for (const auto& [script, loops] : {std::pair{row, 80}, std::pair{nested, 24}}) {
        Chart chart;
        chart.lay(script);
        TLGEX& grid = *chart.form->LGEX3;
        int statements = 0, loopBacks = 0, wendifs = 0;
        for (int r = 0; r < grid.RowCount(); ++r)
            for (int c = 0; c < grid.ColCount(); ++c) {
                const std::string t = grid.GetCellText(c, r);
                if (t == "@DOBRAIDA") ++loopBacks;
                if (t == "WENDIF") ++wendifs;
                // Only column-1 texts containing " = 1" count. "X0 = 1" matches, but the FOR init
                // "I =  1" has two spaces and "I = I + 1" has no " = 1", so the row script yields
                // 80 and the nested one only "Y = 1".
                if (!t.empty() && t[0] != '@' && t.find(" = 1") != std::string::npos && c == 1) ++statements;
            }
        EXPECT_EQ(loopBacks, loops);
        EXPECT_EQ(wendifs, loops);
        EXPECT_EQ(statements, loops == 80 ? 80 : 1);
        // Passing this shows the grid grew past its 70 columns instead of dropping cells.
        EXPECT_GT(grid.ColCount(), 70);
    }
}

TEST(Flowchart, SizesByScaleAndCompact) {
    Chart chart;
    TF_AutoFluxoGrama& f = *chart.form;
    f.Script = {"X = 1", "IF A THEN", "Y = 2", "END IF"};
    f.CEscala->setCurrentIndex(f.CEscala->findText("100"));
    f.Compactado->setChecked(true);
    // Both the scale and the compact box are set before the handler runs. The sizes checked next
    // are those for scale 100 with compact on.
    f.CompactadoClick();
    EXPECT_EQ(f.LGEX3->DefaultRowHeight, 81);
    EXPECT_EQ(f.LGEX3->GetRowHeight(0), 81);
    EXPECT_EQ(f.LGEX3->GetColWidth(1), 131);
    EXPECT_EQ(f.LGEX3->GetColWidth(0), 17);
    EXPECT_EQ(f.LGEX3->GetColWidth(2), 17);
    // With compact off at scale 200, rows are 54 high and connector columns 34 wide. The statement
    // column is only checked to be wider than a connector.
    f.Compactado->setChecked(false);
    f.CEscala->setCurrentIndex(f.CEscala->findText("200"));
    f.CEscalaClick();
    EXPECT_EQ(f.LGEX3->GetRowHeight(0), 54);
    EXPECT_GT(f.LGEX3->GetColWidth(1), 34);
    EXPECT_EQ(f.LGEX3->GetColWidth(0), 34);
}

// Selecting a statement cell copies its text to LMsg, while the connector cell (2,0) holding
// "@DOBRA" leaves it empty. The same chart is then relaid with only comments, so the grid goes
// from shown to hidden.
TEST(Flowchart, CommentsOnlyHideTheGridAndConnectorsShowNoMessage) {
    Chart chart;
    TF_AutoFluxoGrama& f = *chart.form;
    chart.lay({"IF A THEN", "X = 1", "END IF"});
    bool ok = true;
    f.LGEX3SelectCell(1, 1, ok);
    EXPECT_EQ(f.LMsg->text().toStdString(), "X = 1");
    f.LGEX3SelectCell(2, 0, ok);
    EXPECT_TRUE(f.LMsg->text().isEmpty());
    EXPECT_FALSE(f.LGEX3->isHidden());
    chart.lay({"' nothing but", "   ' comments"});
    EXPECT_TRUE(f.LGEX3->isHidden());
    EXPECT_TRUE(f.Work.empty());
}

TEST(Flowchart, PrintingGoesToThePrintSeam) {
    Chart chart;
    TLGEX* printed = nullptr;
    // The seam is reached by reference. The test saves the default, installs a capturing stub and
    // restores the default before checking, so later tests print normally whatever the outcome.
    auto sheetPrint = TF_AutoFluxoGrama::PrintGridSeam();
    ASSERT_TRUE(sheetPrint);  // by default the sheet's own print
    TF_AutoFluxoGrama::PrintGridSeam() = [&](TLGEX& g) { printed = &g; };
    chart.form->Button5Click();
    TF_AutoFluxoGrama::PrintGridSeam() = sheetPrint;
    EXPECT_EQ(printed, chart.form->LGEX3);
}

TEST(Flowchart, DrawnCells) {
    // The image is exactly one 130 by 54 cell, so (65,27) is its centre.
    QImage image(130, 54, QImage::Format_RGB32);
    platform::TCanvas canvas(&image);
    const platform::TRect rect{0, 0, 130, 54};
    const auto draw = [&](const std::string& text, bool compact) {
        image.fill(Qt::white);
        spreadsheet::DrawFlowchartCell(canvas, rect, text, compact);
    };
    const int cx = 65, cy = 27;
    draw("IF A THEN", true);
    EXPECT_EQ(canvas.Pixel(cx, cy), platform::RGB(232, 255, 232));
    EXPECT_EQ(canvas.Pixel(cx, 2), platform::RGB(0, 0, 128));    // line from the top edge
    EXPECT_EQ(canvas.Pixel(127, cy), platform::RGB(0, 0, 128));  // to the right edge
    draw("X = 1", true);
    // (120,44) lies inside the statement box's fill. An assignment and a plain command like BEEP
    // get different shades.
    EXPECT_EQ(canvas.Pixel(120, 44), platform::RGB(255, 255, 206));
    draw("BEEP", true);
    EXPECT_EQ(canvas.Pixel(120, 44), platform::RGB(255, 236, 206));
    struct Line {
        const char* marker;
        platform::TColor centre, off;
    } lines[] = {
        {"@SETA", platform::RGB(0, 0, 128), platform::RGB(255, 255, 255)},
        {"@SETAIDA", platform::RGB(255, 0, 0), platform::RGB(255, 255, 255)},
        {"@RETA", platform::RGB(0, 0, 128), platform::RGB(255, 255, 255)},
        {"@RETAIDA", platform::RGB(255, 0, 0), platform::RGB(255, 255, 255)},
    };
    // Each connector marker colours the centre, navy for the plain arrows and red for the "IDA"
    // ones. A point 20 pixels right and down stays white, so the line is thin.
    for (const Line& l : lines) {
        draw(l.marker, false);
        EXPECT_EQ(canvas.Pixel(cx, cy), l.centre) << l.marker;
        EXPECT_EQ(canvas.Pixel(cx + 20, cy + 20), l.off) << l.marker;
    }
    // Uncompact "@SETA" runs from y=1 to y=52, nearly the full 54-pixel height.
    draw("@SETA", false);
    EXPECT_EQ(canvas.Pixel(cx, 1), platform::RGB(0, 0, 128));
    EXPECT_EQ(canvas.Pixel(cx, 52), platform::RGB(0, 0, 128));
    // The rendered grid: the draw event paints the cell and leaves no text.
    Chart chart;
    chart.lay({"IF A THEN", "X = 1", "END IF"});
    std::string text = "@SETA";
    // The draw event takes a non-const rect pointer, hence the const_cast. It clears text so the
    // grid paints no marker string over the drawing.
    chart.form->LGEX3DrawCell(2, 1, const_cast<platform::TRect*>(&rect), &canvas, text);
    EXPECT_TRUE(text.empty());
}

}  // namespace

namespace {

// Scripts of control lines in any order and nesting, unclosed quotes and
// stray colons: the layout finishes and keeps its cells inside the grid.
TEST(Flowchart, ScrambledScriptsLayOutWithoutFault) {
    const char* vocabulary[] = {"IF A THEN", "ELSE", "ELSEIF B THEN", "END IF", "ENDIF", "WHILE C", "WEND",
                                "FOR I = 1 TO 3", "FOR J", "NEXT", "X = 1 : Y = \"a:b", ":", "\"", "' c",
                                "FUNCTION F", "END FUNCTION", "Z = \"q\" ' r:s", "if x then : y = 2 : end if"};
    const int words = int(sizeof vocabulary / sizeof *vocabulary);
    // A fixed seed makes the same 150 scripts every run. The shift drops the low bits, which
    // repeat quickly in a power-of-two linear congruential generator. Script lengths run from 1 to
    // 24 lines.
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    // One Chart is reused, so each layout starts from whatever the previous scrambled script left
    // behind.
    Chart chart;
    for (int k = 0; k < 150; ++k) {
        Lines script;
        const int n = 1 + int(next() % 24);
        for (int i = 0; i < n; ++i) script.push_back(vocabulary[next() % words]);
        chart.lay(script);
        TLGEX& grid = *chart.form->LGEX3;
        ASSERT_GE(grid.RowCount(), 1);
        // The column count never falls below its starting 70, even after a layout that grew it.
        ASSERT_GE(grid.ColCount(), 70);
    }
}

}  // namespace
