// Sizing and moving rows and columns with the mouse, the drag timer, the
// editor's quick second click, leaving the grid and right-to-left grids,
// driven by mouse events on the widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "controls/grid_inplace_edit.h"
#include "controls/string_grid.h"

using namespace controls;

namespace {

class MouseGrid : public TGrids1_StringGrid {
public:
    bool refuseEnd = false;
    explicit MouseGrid(QWidget* parent = nullptr) : TGrids1_StringGrid(nullptr, parent) {
        SetScrollBars(ssNone);
        resize(400, 200);
        if (!parent) {
            show();
            activateWindow();
            setFocus();
            QApplication::processEvents();
        }
    }
    bool MayEndColumnDrag(std::int32_t&, std::int32_t&, platform::TPoint) override { return !refuseEnd; }
    bool MayEndRowDrag(std::int32_t&, std::int32_t&, platform::TPoint) override { return !refuseEnd; }
    const QImage& image() { return Surface().image(); }
    // Fills every cell with its coordinates ("c,r").
    void label() {
        for (int r = 0; r < RowCount(); ++r)
            for (int c = 0; c < ColCount(); ++c) SetCellText(c, r, std::to_string(c) + "," + std::to_string(r));
    }
};

void gridMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons held = Qt::LeftButton,
           Qt::KeyboardModifiers m = Qt::NoModifier, quint64 time = 0) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, m);
    if (time) e.setTimestamp(time);
    QCoreApplication::sendEvent(w, &e);
}
void press(TGrids1_CustomGrid& g, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    gridMouse(g.viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton, m);
}
void moveTo(TGrids1_CustomGrid& g, QPoint p) { gridMouse(g.viewport(), QEvent::MouseMove, p); }
void release(TGrids1_CustomGrid& g, QPoint p) {
    gridMouse(g.viewport(), QEvent::MouseButtonRelease, p, Qt::NoButton);
}
void drag(TGrids1_CustomGrid& g, QPoint from, QPoint to) {
    press(g, from);
    moveTo(g, to);
    release(g, to);
}

// Pixels of two same-sized images that differ.
std::vector<QPoint> changedPixels(const QImage& a, const QImage& b) {
    std::vector<QPoint> out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) out.emplace_back(x, y);
    return out;
}

}  // namespace

TEST(GridMouse, SizingBandsOnColumnAndRowBorders) {
    MouseGrid g;
    g.ChangeOptions(g.Options() | gridOpt(goColSizing) | gridOpt(goRowSizing));
    // Default layout: columns 64 wide and rows 24 high, lines 1 pixel; the
    // first scrollable column starts at 65, its border at 129; the first
    // scrollable row at 25, its border at 49.
    struct Case { int x, y; int state, index, position, offset; };
    const std::vector<Case> cases = {
        {125, 5, 0, -1, 0, 0},  {126, 5, 3, 1, 129, 3},   {129, 5, 3, 1, 129, 0},  {132, 5, 3, 1, 129, -3},
        {133, 5, 0, -1, 0, 0},  {191, 5, 3, 2, 194, 3},   {64, 5, 0, -1, 0, 0},    {129, 30, 0, -1, 0, 0},
        {5, 46, 2, 1, 49, 3},   {5, 52, 2, 1, 49, -3},   {5, 53, 0, -1, 0, 0},     {70, 49, 0, -1, 0, 0},
        // The grid overruns the client area (400 wide): its edge is the border of column 6.
        {397, 5, 3, 6, 400, 3},
    };
    g.ChangeColCount(8);
    for (const Case& c : cases) {
        std::uint8_t state = 9;
        std::int32_t index = 9, position = 0, offset = 0;
        g.FindSizingEdge(c.x, c.y, state, index, position, offset, g.MeasureLayout());
        EXPECT_EQ(state, c.state) << c.x << "," << c.y;
        EXPECT_EQ(index, c.index) << c.x << "," << c.y;
        if (c.state) {
            EXPECT_EQ(position, c.position) << c.x << "," << c.y;
            EXPECT_EQ(offset, c.offset) << c.x << "," << c.y;
        }
    }
    // Wide lines: the band is the line itself.
    g.SetGridLineWidth(8);
    std::uint8_t state = 0;
    std::int32_t index = 0, position = 0, offset = 0;
    const std::int32_t border = 64 + 8 + 64;  // end of column 1
    for (int x : {border - 1, border, border + 7, border + 8}) {
        g.FindSizingEdge(x, 5, state, index, position, offset, g.MeasureLayout());
        EXPECT_EQ(state, (x >= border && x < border + 8) ? 3 : 0) << x;
    }
    // Without the sizing options nothing is found.
    g.SetGridLineWidth(1);
    g.ChangeOptions(31);
    g.FindSizingEdge(129, 5, state, index, position, offset, g.MeasureLayout());
    EXPECT_EQ(state, 0);
}

TEST(GridMouse, TheCursorShowsTheSplitArrowsOverSizingBorders) {
    MouseGrid g;
    g.ChangeOptions(g.Options() | gridOpt(goColSizing) | gridOpt(goRowSizing));
    struct Case { QPoint at; Qt::CursorShape shape; };
    for (const Case& c : std::vector<Case>{{{129, 5}, Qt::SplitHCursor}, {{5, 49}, Qt::SplitVCursor},
                                           {{100, 40}, Qt::ArrowCursor}, {{129, 5}, Qt::SplitHCursor}}) {
        gridMouse(g.viewport(), QEvent::MouseMove, c.at, Qt::NoButton);
        EXPECT_EQ(g.viewport()->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
    }
}

TEST(GridMouse, DraggingBordersSizesLinesButNeverBelowTwoPixels) {
    struct Case { int to; int width; };
    // The mouse grabs column 1's border 2 pixels early, so the new width is
    // measured from where the line is, not from the mouse.
    for (const Case& c : std::vector<Case>{{147, 84}, {64, 64}, {65, 2}, {100, 37}}) {
        MouseGrid g;
        g.ChangeOptions(g.Options() | gridOpt(goColSizing));
        drag(g, QPoint(127, 5), QPoint(c.to, 5));
        EXPECT_EQ(g.GetColumnWidth(1), c.width) << c.to;
        EXPECT_EQ(g.GridState(), 0);
    }
    MouseGrid g;
    g.ChangeOptions(g.Options() | gridOpt(goRowSizing));
    drag(g, QPoint(5, 49), QPoint(5, 80));
    EXPECT_EQ(g.GetRowHeight(1), 55);
    drag(g, QPoint(5, 80), QPoint(5, 26));  // one pixel high: refused
    EXPECT_EQ(g.GetRowHeight(1), 55);
    // Scrolled: the size counts from the first visible line.
    g.ChangeRowCount(40);
    g.SetFirstVisibleRow(10);
    drag(g, QPoint(5, 49), QPoint(5, 59));
    EXPECT_EQ(g.GetRowHeight(10), 34);
}

TEST(GridMouse, SizingLineIsInvertedAndDrawingItTwiceRemovesIt) {
    MouseGrid g;
    g.ChangeOptions(g.Options() | gridOpt(goColSizing));
    g.RepaintNow();
    const QImage before = g.image().copy();
    press(g, QPoint(129, 5));
    EXPECT_EQ(g.GridState(), 3);
    std::vector<QPoint> changed = changedPixels(before, g.image());
    ASSERT_FALSE(changed.empty());
    for (const QPoint& p : changed) {
        EXPECT_EQ(p.x(), 129);
        EXPECT_EQ(g.image().pixel(p) & 0xFFFFFF, ~before.pixel(p) & 0xFFFFFF);
    }
    // Dotted: every other pixel of the column down to the grid's bottom edge.
    EXPECT_GE(changed.size(), size_t(g.MeasureLayout().Vert.GridBoundary / 2 - 1));
    EXPECT_LT(changed.size(), size_t(g.MeasureLayout().Vert.GridBoundary));
    moveTo(g, QPoint(150, 5));
    changed = changedPixels(before, g.image());
    ASSERT_FALSE(changed.empty());
    for (const QPoint& p : changed) EXPECT_EQ(p.x(), 150);
    // Cancelling erases the line and changes nothing.
    g.CancelMode();
    EXPECT_EQ(g.GridState(), 0);
    EXPECT_TRUE(changedPixels(before, g.image()).empty());
    EXPECT_EQ(g.GetColumnWidth(1), 64);
}

TEST(GridMouse, MovingRowsAndColumnsCarriesTheirTexts) {
    MouseGrid g;
    g.ChangeOptions(g.Options() | gridOpt(goRowMoving) | gridOpt(goColMoving));
    g.label();
    g.RepaintNow();
    const QImage before = g.image().copy();
    // Row 1 dragged by its fixed cell onto row 3: a thick line at row 3's bottom.
    const platform::TRect r1 = g.CellBounds(0, 1), r3 = g.CellBounds(0, 3);
    press(g, QPoint(10, r1.Top + 5));
    EXPECT_EQ(g.GridState(), 4);
    EXPECT_TRUE(g.DragTimerActive());
    moveTo(g, QPoint(10, r3.Top + 5));
    EXPECT_EQ(g.MovePosition(), 3);
    for (const QPoint& p : changedPixels(before, g.image())) EXPECT_LE(std::abs(p.y() - r3.Bottom), 2) << p.y();
    EXPECT_NE(g.image().pixel(200, r3.Bottom), before.pixel(200, r3.Bottom));
    release(g, QPoint(10, r3.Top + 5));
    EXPECT_FALSE(g.DragTimerActive());
    EXPECT_EQ(g.GetCellText(0, 3), "0,1");
    EXPECT_EQ(g.GetCellText(2, 1), "2,2");
    EXPECT_EQ(g.GetCellText(2, 2), "2,3");

    // Column 4 onto column 1; moving left puts the line at the target's left edge.
    const platform::TRect c4 = g.CellBounds(4, 0), c1 = g.CellBounds(1, 0);
    press(g, QPoint(c4.Left + 5, 5));
    EXPECT_EQ(g.GridState(), 5);
    moveTo(g, QPoint(c1.Left + 5, 5));
    EXPECT_EQ(g.MovePosition(), 1);
    release(g, QPoint(c1.Left + 5, 5));
    EXPECT_EQ(g.GetCellText(1, 0), "4,0");
    EXPECT_EQ(g.GetCellText(2, 0), "1,0");

    // A refused end moves nothing, and the line is gone.
    g.refuseEnd = true;
    g.RepaintNow();
    const QImage kept = g.image().copy();
    drag(g, QPoint(c4.Left + 5, 5), QPoint(c1.Left + 5, 5));
    EXPECT_EQ(g.GetCellText(1, 0), "4,0");
    EXPECT_TRUE(changedPixels(kept, g.image()).empty());
}

TEST(GridMouse, TheDragTimerScrollsWhileTheButtonIsHeldOutside) {
    MouseGrid g;
    g.ChangeRowCount(100);
    g.label();
    const platform::TRect r = g.CellBounds(2, 3);
    press(g, QPoint(r.Left + 5, r.Top + 5));
    EXPECT_EQ(g.GridState(), 1);
    EXPECT_TRUE(g.DragTimerActive());
    // Below the grid: each tick extends the selection one row and scrolls.
    moveTo(g, QPoint(r.Left + 5, 260));
    EXPECT_EQ(g.Anchor().Y, 3);
    for (int tick = 1; tick <= 10; ++tick) {
        g.DragTimerTick();
        EXPECT_EQ(g.Anchor().Y, 3 + tick);
        EXPECT_EQ(g.MeasureLayout().Vert.LastFullCell, std::max(7, 3 + tick));
    }
    EXPECT_EQ(g.SelectionRect().Top, 3);
    release(g, QPoint(r.Left + 5, 260));
    EXPECT_FALSE(g.DragTimerActive());
    const int anchor = g.Anchor().Y;
    g.DragTimerTick();  // a stray tick after release does nothing
    EXPECT_EQ(g.Anchor().Y, anchor);

    // Moving a row held below the grid scrolls and keeps the target on the last full row.
    MouseGrid m;
    m.ChangeRowCount(100);
    m.ChangeOptions(m.Options() | gridOpt(goRowMoving));
    m.label();
    press(m, QPoint(10, m.CellBounds(0, 2).Top + 5));
    moveTo(m, QPoint(10, 210));
    for (int tick = 0; tick < 5; ++tick) m.DragTimerTick();
    const int target = m.MovePosition();
    EXPECT_GT(m.FirstVisibleRow(), 1);
    EXPECT_EQ(target, m.MeasureLayout().Vert.LastFullCell);
    release(m, QPoint(10, 210));
    EXPECT_EQ(m.GetCellText(0, target), "0,2");
}

TEST(GridMouse, AQuickSecondClickOnTheNewEditorIsADoubleClick) {
    for (quint64 gap : {quint64(50), quint64(QApplication::doubleClickInterval() + 50)}) {
        MouseGrid g;
        g.ChangeOptions(g.Options() | gridOpt(goEditing));
        int doubles = 0;
        g.OnDblClick = [&](platform::Component*) { ++doubles; };
        const platform::TRect r = g.CellBounds(1, 1);
        const QPoint p(r.Left + 5, r.Top + 5);
        gridMouse(g.viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::NoModifier, 1000);
        gridMouse(g.viewport(), QEvent::MouseButtonRelease, p, Qt::NoButton, Qt::NoModifier, 1010);
        ASSERT_NE(g.Editor(), nullptr);
        ASSERT_TRUE(g.Editor()->isVisible());
        gridMouse(g.Editor(), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::NoModifier, 1000 + gap);
        gridMouse(g.Editor(), QEvent::MouseButtonRelease, QPoint(5, 5), Qt::NoButton, Qt::NoModifier, 1010 + gap);
        EXPECT_EQ(doubles, gap < quint64(QApplication::doubleClickInterval()) ? 1 : 0) << gap;
        EXPECT_EQ(g.Editor()->ClickTime, 0u);
    }
}

TEST(GridMouse, LeavingTheGridHidesTheEditorUnlessAlwaysShown) {
    for (bool always : {false, true}) {
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* g = new MouseGrid(&form);
        auto* other = new QLineEdit(&form);
        layout->addWidget(g);
        layout->addWidget(other);
        form.resize(400, 300);
        form.show();
        form.activateWindow();
        QApplication::processEvents();
        g->ChangeOptions(g->Options() | gridOpt(goEditing) | (always ? gridOpt(goAlwaysShowEditor) : 0));
        int exits = 0;
        g->OnExit = [&](platform::Component*) { ++exits; };
        g->setFocus();
        g->ShowEditor();
        ASSERT_TRUE(g->Editor() && g->Editor()->isVisible());
        ASSERT_TRUE(g->Editor()->hasFocus());
        g->Editor()->setText("typed");
        g->StoreEditorText();
        other->setFocus();
        EXPECT_EQ(exits, 1) << always;
        EXPECT_EQ(g->EditorShown(), always);
        EXPECT_EQ(g->GetCellText(1, 1), "typed");
        // Focus moving between the grid and its editor is no exit.
        g->setFocus();
        g->ShowEditor();
        g->setFocus();
        EXPECT_EQ(exits, 1);
    }
}

TEST(GridMouse, RightToLeftGridsShowTheirImageMirrored) {
    MouseGrid g;
    g.ChangeOptions(g.Options() | gridOpt(goColSizing));
    g.RepaintNow();
    // What the screen shows is the grid's image...
    const QImage ltr = g.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(changedPixels(ltr, g.image().convertToFormat(QImage::Format_RGB32)).empty());
    // ...and in right-to-left mode its mirror.
    g.setLayoutDirection(Qt::RightToLeft);
    g.RepaintNow();
    const QImage shown = g.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage logical = g.image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), logical.size());
    EXPECT_TRUE(changedPixels(shown, logical.mirrored(true, false)).empty());
    // A click on the mirrored place of cell (3, 2) selects it.
    const platform::TRect r = g.CellBounds(3, 2);
    const int w = g.viewport()->width();
    press(g, QPoint(w - 1 - (r.Left + 5), r.Top + 5));
    release(g, QPoint(w - 1 - (r.Left + 5), r.Top + 5));
    EXPECT_EQ(g.CurrentCol(), 3);
    EXPECT_EQ(g.CurrentRow(), 2);
    // Column borders are grabbed at their mirrored places too.
    drag(g, QPoint(w - 1 - 129, 5), QPoint(w - 1 - 149, 5));
    EXPECT_EQ(g.GetColumnWidth(1), 84);
    // Left and Right swap sides.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(&g, &left);
    EXPECT_EQ(g.CurrentCol(), 4);
}
