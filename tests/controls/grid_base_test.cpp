/*
 * Tests TGrids1_CustomGrid through ProbeGrid, which turns off scroll bars so the viewport is the
 * whole client area and records every PaintCell call. Cases cover defaults, count and option
 * changes, and invalid operations, which must throw with an exact message and leave a snapshot of
 * the grid unchanged. They also cover layout, hit testing, scroll bar ranges and thumb mapping,
 * and pixels read from the grid's offscreen surface. The last cases check that one-line scrolls
 * repaint only uncovered rows, and how moving, inserting and deleting lines affects the stored
 * widths and heights.
 */
#include "controls/grid_base.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <functional>
#include <string>
#include <vector>

using namespace controls;
using platform::TRect;

namespace {

// A grid that records its cell paints.
class ProbeGrid : public TGrids1_CustomGrid {
public:
    explicit ProbeGrid(int w = 320, int h = 120) : TGrids1_CustomGrid(nullptr, nullptr) {
        SetScrollBars(ssNone);  // the client area is then the whole control
        resize(w, h);
        show();  // lays out the viewport: its size is the client area
    }
    struct Call {
        std::int32_t col, row;
        TRect rect;
        TGrids1_GridDrawState state;
    };
    // PaintCell calls in the order they were painted.
    std::vector<Call> calls;
    void PaintCell(std::int32_t col, std::int32_t row, const TRect& rect, TGrids1_GridDrawState state) override {
        calls.push_back({col, row, rect, state});
    }
    const QImage& image() { return Surface().image(); }
    // Masks the surface pixel to its low 24 bits, so it compares equal to colors masked the same
    // way.
    platform::TColor px(int x, int y) {
        return platform::fromQRgb(image().pixel(x, y)) & 0xFFFFFF;
    }
};

// Everything a failing operation must leave unchanged; the defaulted == compares each field, the
// vectors included.
struct GridSnapshot {
    std::int32_t cols, rows, fixedCols, fixedRows, curCol, curRow, top, left;
    std::vector<std::int32_t> widths, heights;
    bool operator==(const GridSnapshot&) const = default;
};
GridSnapshot snapshot(const TGrids1_CustomGrid& g) {
    return {g.ColCount(), g.RowCount(), g.FixedCols(), g.FixedRows(), g.CurrentCol(), g.CurrentRow(),
            g.FirstVisibleRow(), g.FirstVisibleCol(), g.ColWidths(), g.RowHeights()};
}

}  // namespace

TEST(GridBase, NewGridDefaults) {
    ProbeGrid g;
    EXPECT_EQ(g.ColCount(), 5);
    EXPECT_EQ(g.RowCount(), 5);
    EXPECT_EQ(g.FixedCols(), 1);
    EXPECT_EQ(g.FixedRows(), 1);
    EXPECT_EQ(g.CurrentCol(), 1);
    EXPECT_EQ(g.CurrentRow(), 1);
    EXPECT_EQ(g.Options(), 31);
    EXPECT_EQ(g.DefaultColWidth(), 64);
    EXPECT_EQ(g.DefaultRowHeight(), 24);
    EXPECT_EQ(g.FixedColor(), platform::clBtnFace);
    EXPECT_EQ(g.Color, platform::clWindow);
    // Turning scroll bars on in a grid that is already shown leaves the widget at 320 x 120; only
    // the viewport gets smaller.
    TGrids1_CustomGrid* fresh = new ProbeGrid;
    fresh->SetScrollBars(ssBoth);
    EXPECT_EQ(fresh->size(), QSize(320, 120));
    delete fresh;
}

TEST(GridBase, CountChangesKeepFixedAndCurrentInside) {
    ProbeGrid g;
    // When the columns drop to 3, the current cell (4, 4) lies outside them and moves to the last
    // column, 2.
    g.MoveCurrentCell(4, 4, true, false);
    g.ChangeColCount(3);
    EXPECT_EQ(g.CurrentCol(), 2);
    // A count of 0 is raised to 1, and fixed columns fall to 0 so they stay below the count.
    g.ChangeColCount(0);
    EXPECT_EQ(g.ColCount(), 1);
    EXPECT_EQ(g.FixedCols(), 0);

    ProbeGrid h;
    h.ChangeFixedRows(3);
    h.ChangeRowCount(3);  // lowering the count to the fixed rows lowers them to count - 1
    EXPECT_EQ(h.RowCount(), 3);
    EXPECT_EQ(h.FixedRows(), 2);

    ProbeGrid w;
    // Changing the default width overrides the width set for column 2 and leaves no width table.
    w.SetColumnWidth(2, 10);
    w.ChangeDefaultColWidth(30);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(w.GetColumnWidth(c), 30);
    EXPECT_FALSE(w.HasColumnWidthTable());
    // Setting a width builds a table again; growing to 8 columns fills the new entries with the
    // default 30.
    w.SetColumnWidth(1, 7);
    EXPECT_EQ(w.GetColumnWidth(5), 30);  // outside the columns: the default
    EXPECT_EQ(w.GetColumnWidth(-1), 30);
    w.ChangeColCount(8);
    EXPECT_EQ(w.ColWidths(), (std::vector<std::int32_t>{30, 7, 30, 30, 30, 30, 30, 30}));

    ProbeGrid r;
    // Combined with goRowSelect, goAlwaysShowEditor is not kept. Row select pins the current
    // column to 1 and selects columns 1 to 4 of row 2.
    r.ChangeOptions(r.Options() | gridOpt(goRowSelect) | gridOpt(goAlwaysShowEditor));
    EXPECT_FALSE(r.HasOption(goAlwaysShowEditor));
    r.MoveCurrentCell(3, 2, true, false);
    EXPECT_EQ(r.CurrentCol(), 1);
    EXPECT_EQ(r.SelectionRect(), (TGridRect{1, 2, 4, 2}));
}

TEST(GridBase, FailuresCarryTheirMessageAndLeaveTheGridAlone) {
    struct Case {
        const char* what;
        std::function<void(TGrids1_CustomGrid&)> op;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"fixed cols = count", [](auto& g) { g.ChangeFixedCols(5); }, "Fixed column count must be less than column count"},
        {"fixed rows = count", [](auto& g) { g.ChangeFixedRows(9); }, "Fixed row count must be less than row count"},
        {"negative fixed", [](auto& g) { g.ChangeFixedCols(-1); }, "Grid index out of range"},
        {"width index", [](auto& g) { g.SetColumnWidth(5, 3); }, "Grid index out of range"},
        {"height index", [](auto& g) { g.SetRowHeight(-1, 3); }, "Grid index out of range"},
        {"current outside", [](auto& g) { g.MoveCurrentCell(1, 5, true, true); }, "Grid index out of range"},
        {"delete too many", [](auto& g) { g.InsertOrDeleteLines(3, -3, true); }, "Too many rows or columns deleted"},
        {"table too large", [](auto& g) { g.ChangeRowCount(TGrids1_CustomGrid::MaxTableEntries + 1); },
         "Grid too large for this operation"},
    };
    // Each case uses a fresh grid with one custom row height, so the snapshot also holds a height
    // table. The operation must throw E_Grids1_InvalidGridOperation with the exact message and
    // leave the snapshot equal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeGrid g;
        g.SetRowHeight(2, 30);
        const GridSnapshot before = snapshot(g);
        try {
            c.op(g);
            ADD_FAILURE() << "no error";
        } catch (const E_Grids1_InvalidGridOperation& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(snapshot(g), before);
    }
}

TEST(GridBase, LayoutHitTestsAndBounds) {
    ProbeGrid g;  // 320 x 120, 64 x 24 cells, 1-pixel lines
    TGridLayout l = g.MeasureLayout();
    // Each cell is 64 pixels plus a 1-pixel line, so the fixed column ends at 65. Three full
    // columns follow, ending at 65 + 3 * 65 = 260, and column 4 is cut at the client edge, 320.
    EXPECT_EQ(l.Horz.FixedBoundary, 65);
    EXPECT_EQ(l.Horz.LastFullCell, 3);
    EXPECT_EQ(l.Horz.FullBoundary, 260);
    EXPECT_EQ(l.Horz.GridBoundary, 320);
    EXPECT_EQ(l.Vert.LastFullCell, 3);  // 5 rows need 125 pixels
    EXPECT_EQ(l.Vert.GridBoundary, 120);
    EXPECT_EQ(g.VisibleColCount(), 3);

    struct Hit { int x, y, col, row; };
    // Pixels 64 and 24 are grid lines but still count as cell 0. At y 500, below the grid, both
    // column and row are -1.
    for (const Hit& h : std::vector<Hit>{{0, 0, 0, 0}, {63, 23, 0, 0}, {64, 24, 0, 0}, {65, 25, 1, 1},
                                          {319, 119, 4, 4}, {5, 500, -1, -1}}) {
        std::int32_t c, r;
        g.FindCellAtPoint(h.x, h.y, c, r);
        EXPECT_EQ(c, h.col) << h.x << "," << h.y;
        EXPECT_EQ(r, h.row) << h.x << "," << h.y;
    }
    // A hidden column is neither hit nor painted; the empty area right of the
    // last column answers no cell.
    ProbeGrid z(400, 200);
    z.SetColumnWidth(2, 0);
    std::int32_t c, r;
    // Once column 2 takes no width, x 140 falls in column 3.
    z.FindCellAtPoint(140, 30, c, r);
    EXPECT_EQ(c, 3);
    z.FindCellAtPoint(390, 30, c, r);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(r, -1);
    z.RepaintNow();
    for (const auto& call : z.calls) EXPECT_NE(call.col, 2);

    EXPECT_EQ(g.CellBounds(0, 0), (TRect{0, 0, 64, 24}));
    // Column 2 starts two 65-pixel steps in, at 130, and is 64 wide; row 1 starts at 25.
    EXPECT_EQ(g.CellBounds(2, 1), (TRect{130, 25, 194, 49}));
    EXPECT_EQ(g.CellBounds(4, 4), (TRect{260, 100, 320, 120}));  // partly shown: cut at the client edge
    // With column 2 as the first scrollable column, column 1 gives an empty rect, and column 2
    // takes column 1's former place at 65.
    g.ScrollToTopLeft(2, 1);
    EXPECT_EQ(g.CellBounds(1, 1), TRect{});  // scrolled away
    EXPECT_EQ(g.CellBounds(2, 1), (TRect{65, 25, 129, 49}));
}

TEST(GridBase, LargestTopLeftAndThumbPositions) {
    ProbeGrid g(320, 120);
    g.ChangeRowCount(101);
    TGridLayout l = g.MeasureLayout();
    // 120 + 1 - 25 = 96 pixels hold 3 rows of 25 under the fixed row.
    EXPECT_EQ(TGrids1_CustomGrid::LargestTopLeft(l.Vert, 100), 98);
    // With only 2 rows the largest top row is the first scrollable one, 1.
    EXPECT_EQ(TGrids1_CustomGrid::LargestTopLeft(l.Vert, 2), 1);
    g.SetScrollBars(ssVertical);
    const int clientW = g.viewport()->width();
    (void)clientW;
    EXPECT_EQ(g.verticalScrollBar()->maximum(), 127);
    g.ScrollIntoView({1, 100});
    EXPECT_EQ(g.FirstVisibleRow(), 98);
    EXPECT_EQ(g.verticalScrollBar()->value(), 127);
    g.ScrollToTopLeft(1, 49);  // MulDiv(48, 127, 97) = 62.85 -> 63
    EXPECT_EQ(g.verticalScrollBar()->value(), 63);
    // A thumb at the maximum maps back to the largest top row, 98.
    g.HandleScrollBar(Qt::Vertical, TGrids1_CustomGrid::sbThumbPosition, 127, false);
    EXPECT_EQ(g.FirstVisibleRow(), 98);
    g.HandleScrollBar(Qt::Vertical, TGrids1_CustomGrid::sbTop, 0, false);
    EXPECT_EQ(g.FirstVisibleRow(), 1);
    g.HandleScrollBar(Qt::Vertical, TGrids1_CustomGrid::sbPageDown, 0, false);
    EXPECT_EQ(g.FirstVisibleRow(), 3);
    g.HandleScrollBar(Qt::Vertical, TGrids1_CustomGrid::sbLineUp, 0, false);
    EXPECT_EQ(g.FirstVisibleRow(), 2);

    // Fitting cells: empty ranges.
    ProbeGrid fit(500, 200);
    fit.SetScrollBars(ssBoth);
    EXPECT_EQ(fit.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(fit.verticalScrollBar()->maximum(), 0);
    fit.ChangeColCount(12);
    EXPECT_EQ(fit.horizontalScrollBar()->maximum(), 127);

    // A zero divisor gives -1, and halves round up: 127 / 2 = 63.5 gives 64.
    EXPECT_EQ(GridMulDiv(1, 127, 0), -1);
    EXPECT_EQ(GridMulDiv(1, 127, 2), 64);
}

TEST(GridBase, OneColumnGridScrollsByPixels) {
    ProbeGrid g(200, 100);
    // A single column wider than the view scrolls by pixels, not by columns. The range is 500
    // minus the viewport width, a line step is the width of "0" in the canvas font, and bottom and
    // top go to that range and to 0.
    g.ChangeColCount(1);
    g.SetColumnWidth(0, 500);
    g.SetScrollBars(ssHorizontal);
    const int area = g.viewport()->width();
    EXPECT_EQ(g.horizontalScrollBar()->maximum(), 500 - area);
    g.HandleScrollBar(Qt::Horizontal, TGrids1_CustomGrid::sbLineDown, 0, true);
    EXPECT_EQ(g.ColumnOffset(), g.Surface().Canvas().TextWidth("0"));
    g.HandleScrollBar(Qt::Horizontal, TGrids1_CustomGrid::sbBottom, 0, true);
    EXPECT_EQ(g.ColumnOffset(), 500 - area);
    g.HandleScrollBar(Qt::Horizontal, TGrids1_CustomGrid::sbTop, 0, true);
    EXPECT_EQ(g.ColumnOffset(), 0);
}

TEST(GridBase, LinesAndFillsAtComputedPixels) {
    ProbeGrid g(400, 200);
    g.RepaintNow();
    const auto face = platform::ColorToRGB(platform::clBtnFace) & 0xFFFFFF;
    const auto window = platform::ColorToRGB(platform::clWindow) & 0xFFFFFF;
    // At 400 x 200, x 64 is the line after column 0 and y 24 the line under row 0; x 129 and y 49
    // are lines between scrollable cells.
    EXPECT_EQ(g.px(64, 10), platform::clBlack);    // fixed vertical line
    EXPECT_EQ(g.px(100, 24), platform::clBlack);   // fixed row's horizontal line
    EXPECT_EQ(g.px(129, 40), platform::clSilver);  // scrollable vertical line
    EXPECT_EQ(g.px(100, 49), platform::clSilver);  // scrollable horizontal line
    EXPECT_EQ(g.px(30, 12), face);
    EXPECT_EQ(g.px(200, 60), window);
    EXPECT_EQ(g.px(390, 60), window);  // right of the grid
    EXPECT_EQ(g.px(100, 190), window); // below it

    // With the grid color set to silver, the scrollable lines are drawn gray; the fixed lines stay
    // black.
    g.Color = platform::clSilver;
    g.InvalidateGrid();
    g.RepaintNow();
    EXPECT_EQ(g.px(129, 40), platform::clGray);
    EXPECT_EQ(g.px(64, 10), platform::clBlack);

    // A range selection: selected cells other than the focused one get the highlight.
    ProbeGrid s(400, 200);
    // The selection runs from (1, 1) to (3, 2): 3 columns by 2 rows, so 6 calls carry gdSelected.
    // Cell (4, 2), at x 270, stays unselected.
    s.MoveCurrentCell(1, 1, true, false);
    s.MoveSelectionAnchor({3, 2});
    s.RepaintNow();
    const auto hi = platform::ColorToRGB(platform::clHighlight) & 0xFFFFFF;
    EXPECT_EQ(s.px(210, 60), hi);   // cell (3, 2)
    EXPECT_EQ(s.px(270, 60), window);
    int selected = 0;
    for (const auto& c : s.calls) selected += (c.state & gdSelected) ? 1 : 0;
    EXPECT_EQ(selected, 6);
    // gdFixed must be set exactly for cells in row 0 or column 0.
    for (const auto& c : s.calls)
        EXPECT_EQ((c.state & gdFixed) != 0, c.col == 0 || c.row == 0);
}

TEST(GridBase, FocusedCellGetsAFocusRectangle) {
    ProbeGrid g(400, 200);
    g.show();
    g.activateWindow();
    g.setFocus();
    QApplication::processEvents();
    // Without real keyboard focus gdFocused is never set, so the check cannot run.
    if (!g.hasFocus()) GTEST_SKIP() << "no keyboard focus on this platform";
    g.RepaintNow();
    bool focused = false;
    for (const auto& c : g.calls) focused |= (c.col == 1 && c.row == 1 && (c.state & gdFocused));
    EXPECT_TRUE(focused);
    // The dotted rectangle inverts every other pixel of the cell's border.
    const TRect r = g.CellBounds(1, 1);
    const auto window = platform::ColorToRGB(platform::clWindow) & 0xFFFFFF;
    int inverted = 0;
    for (int x = r.Left; x < r.Right; ++x) inverted += g.px(x, r.Top) != window;
    // A 64-wide cell such as (1, 1) should show 32 inverted pixels on its top edge.
    EXPECT_EQ(inverted, r.width() / 2);
}

TEST(GridBase, OneLineScrollPaintsOnlyTheNewRowYetMatchesAFullRepaint) {
    ProbeGrid g(400, 200);  // 8 rows of 25 pixels
    g.ChangeRowCount(1000);
    g.RepaintNow();
    const size_t full = g.calls.size();
    g.calls.clear();
    // Moving the top row from 1 to 2 shifts the pixels already drawn, so only the rows newly
    // uncovered at the bottom are painted.
    g.ScrollToTopLeft(1, 2);
    g.RepaintNow();
    const size_t scrolled = g.calls.size();
    EXPECT_GT(scrolled, 0u);
    EXPECT_LE(scrolled, 2u * 5u);  // the uncovered row (and the partial one under it)
    EXPECT_LT(scrolled, full);
    for (const auto& c : g.calls) EXPECT_GE(c.row, g.MeasureLayout().Vert.LastFullCell);
    // A full repaint must then give the same image, which shows that the shifted pixels were
    // right.
    const QImage afterScroll = g.image().copy();
    g.InvalidateGrid();
    g.RepaintNow();
    EXPECT_EQ(afterScroll, g.image());

    // Further than the visible area: a full repaint.
    g.calls.clear();
    // A jump past the visible rows cannot reuse any pixels, so every visible cell is painted
    // again: the same count as the first full paint.
    g.ScrollToTopLeft(1, 500);
    g.RepaintNow();
    EXPECT_EQ(g.calls.size(), full);
}

// What a one-line scroll shows: the screen's pixels move with the image, and
// only the uncovered strips are drawn anew, yet the screen ends up showing
// exactly the image.
TEST(GridBase, OneLineScrollsShowOnlyTheUncoveredStrips) {
    ProbeGrid g(400, 200);
    g.ChangeRowCount(1000);
    QApplication::processEvents();
    g.RepaintNow();
    // Records the region of each paint event reaching the viewport; returning false lets the grid
    // still handle the event.
    struct PaintedArea : QObject {
        std::vector<QRegion> regions;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
            return false;
        }
    } painted;
    g.viewport()->installEventFilter(&painted);
    // Ten one-row scrolls; each paint must cover less than a quarter of the viewport.
    for (int top = 2; top < 12; ++top) {
        g.ScrollToTopLeft(1, top);
        g.RepaintNow();
    }
    g.viewport()->removeEventFilter(&painted);
    ASSERT_FALSE(painted.regions.empty());
    const QRect whole = g.viewport()->rect();
    for (const QRegion& r : painted.regions) {
        std::int64_t area = 0;
        for (const QRect& part : r) area += std::int64_t(part.width()) * part.height();
        EXPECT_LT(area, std::int64_t(whole.width()) * whole.height() / 4) << r.boundingRect().y();
    }
    // The screen shows what the image holds (the offscreen platform grabs a
    // window from its backing store).
    const QPoint at = g.viewport()->mapTo(g.window(), QPoint(0, 0));
    const QImage shown = g.screen()->grabWindow(g.window()->winId(), at.x(), at.y(), whole.width(), whole.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (shown.isNull()) GTEST_SKIP() << "this platform cannot grab a window";
    EXPECT_EQ(shown, g.image().convertToFormat(QImage::Format_RGB32));
}

TEST(GridBase, MovesInsertsAndStoredExtents) {
    ProbeGrid g;
    g.ReadColWidths({10, 20, 30, 40, 50});
    g.MoveCurrentCell(1, 1, true, false);
    // Width 20 leaves index 1 and is reinserted at 3, shifting 30 and 40 left. The current column
    // follows the moved column to 3.
    g.MoveColumn(1, 3);
    EXPECT_EQ(g.ColWidths(), (std::vector<std::int32_t>{10, 30, 40, 20, 50}));
    EXPECT_EQ(g.CurrentCol(), 3);
    // Moving column 4 to 1 pushes columns 1 to 3 right, so the current column goes from 3 to 4.
    g.MoveColumn(4, 1);
    EXPECT_EQ(g.ColWidths(), (std::vector<std::int32_t>{10, 50, 30, 40, 20}));
    EXPECT_EQ(g.CurrentCol(), 4);

    g.ReadRowHeights({5, 6, 7, 8, 9});
    g.MoveCurrentCell(1, 3, true, false);
    // Two rows of default height 24 are inserted at 1, pushing current row 3 to 5.
    g.InsertOrDeleteLines(1, 2, true);
    EXPECT_EQ(g.RowCount(), 7);
    EXPECT_EQ(g.RowHeights(), (std::vector<std::int32_t>{5, 24, 24, 6, 7, 8, 9}));
    EXPECT_EQ(g.CurrentRow(), 5);
    g.InsertOrDeleteLines(4, -2, true);  // deletes the current row: it moves to the index
    // Removing indexes 4 and 5 drops heights 7 and 8.
    EXPECT_EQ(g.RowHeights(), (std::vector<std::int32_t>{5, 24, 24, 6, 9}));
    EXPECT_EQ(g.CurrentRow(), 4);

    // Removing column 1 drops its width, 50, and closes the gap.
    g.RemoveColumn(1);
    EXPECT_EQ(g.ColWidths(), (std::vector<std::int32_t>{10, 30, 40, 20}));
}
