/*
 * Tests the TVSplit splitter: its defaults, the two pane rectangles for each orientation,
 * direction, percentage and frame setting, and the tag rules that pick or skip children. It also
 * covers the minimum position and dragging the bar. Split builds a splitter with two child panes
 * whose starting rectangles are distinctive, so a test can tell whether layout moved them. Drags
 * use QTest presses and releases plus plain moves sent through moveTo, on a splitter that has been
 * shown.
 */
#include "controls/splitter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace controls;
using Pane = platform::Control<QWidget>;

namespace {

struct Split {
    TVSplit split{nullptr, nullptr};
    Pane* a;
    Pane* b;
    // The odd starting rectangles (50, 60, 7, 8) and (70, 80, 9, 10) reveal whether layout touched
    // a pane.
    explicit Split(int w = 300, int h = 400) {
        split.resize(w, h);
        a = new Pane(nullptr, &split);
        b = new Pane(nullptr, &split);
        a->setGeometry(50, 60, 7, 8);
        b->setGeometry(70, 80, 9, 10);
    }
    // The panes are deleted in the destructor body, which runs before the split member is
    // destroyed. Qt removes a deleted widget from its parent, so the splitter never sees a
    // dangling child.
    ~Split() {
        delete a;
        delete b;
    }
};

// A mouse move as the window system delivers it.
void moveTo(QWidget& w, QPoint p) {
    // The move carries no buttons, as a hover does, so the cursor shape reflects only where the
    // pointer is.
    QMouseEvent move(QEvent::MouseMove, p, w.mapToGlobal(p), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&w, &move);
}

}  // namespace

TEST(Splitter, Defaults) {
    TVSplit s(nullptr, nullptr);
    EXPECT_EQ(s.size(), QSize(300, 150));
    EXPECT_EQ(s.Posic(), 150);
    EXPECT_EQ(s.PosicPercentual(), 50.0);
    EXPECT_EQ(s.Largura(), 5);
    EXPECT_EQ(s.BarWidth(), 8);
    EXPECT_TRUE(s.r3d());
    EXPECT_FALSE(s.Horizontal());
}

// Panes of a 300 x 400 splitter (bar width 8) for each setting.
TEST(Splitter, LayoutCases) {
    struct Case {
        const char* name;
        bool horizontal, contrario, percentual, r3d;
        int posic;
        double percent;
        QRect first, second;
    } cases[] = {
        {"stacked", false, false, false, true, 100, 0, {1, 1, 298, 96}, {1, 104, 298, 295}},
        {"stacked from the bottom", false, true, false, true, 100, 0, {1, 1, 298, 296}, {1, 304, 298, 95}},
        {"stacked, place past the bottom", false, true, false, true, 500, 0, {1, 1, 298, 4}, {1, 12, 298, 387}},
        {"side by side", true, false, false, true, 100, 0, {1, 1, 97, 398}, {104, 1, 195, 398}},
        {"side by side from the right", true, true, false, true, 100, 0, {1, 1, 197, 398}, {204, 1, 95, 398}},
        {"side by side, place past the right", true, true, false, true, 500, 0, {1, 1, 197, 398}, {204, 1, 95, 398}},
        // Percentages of the split axis: the height when stacked.
        {"stacked 25%", false, false, true, true, 0, 25, {1, 1, 298, 94}, {1, 102, 298, 297}},
        {"stacked 25% from the bottom", false, true, true, true, 0, 25, {1, 1, 298, 103}, {1, 111, 298, 288}},
        {"side by side 25%", true, false, true, true, 0, 25, {1, 1, 70, 398}, {77, 1, 222, 398}},
        {"stacked without the frame", false, false, false, false, 100, 0, {0, 0, 300, 96}, {0, 105, 300, 296}},
    };
    for (const Case& c : cases) {
        Split s;
        s.split.SetHorizontal(c.horizontal);
        s.split.Contrario = c.contrario;
        s.split.Setr3d(c.r3d);
        if (c.percentual) {
            s.split.SetPercentual(true);
            s.split.SetPosicPercentual(c.percent);
        } else {
            s.split.SetPosic(c.posic);
        }
        s.split.LayOut();
        EXPECT_EQ(s.a->geometry(), c.first) << c.name;
        EXPECT_EQ(s.b->geometry(), c.second) << c.name;
    }
}

TEST(Splitter, TagRulesAndMinimum) {
    {
        Split s;
        // Tag 1 on the first child swaps which pane each child fills.
        s.a->tag = 1;  // the first child goes to the second pane
        s.split.SetPosic(100);
        EXPECT_EQ(s.b->geometry(), QRect(1, 1, 298, 96));
        EXPECT_EQ(s.a->geometry(), QRect(1, 104, 298, 295));
    }
    for (int which : {0, 1}) {
        Split s;
        (which ? s.b : s.a)->tag = 2;  // leaves both where they are
        s.split.SetPosic(100);
        EXPECT_EQ(s.a->geometry(), QRect(50, 60, 7, 8));
        EXPECT_EQ(s.b->geometry(), QRect(70, 80, 9, 10));
    }
    {
        Split s;
        Pane third(nullptr, &s.split);
        s.split.SetPosic(100);
        EXPECT_EQ(s.a->geometry(), QRect(50, 60, 7, 8));
    }
    Split s;
    // A position below the bar width is raised to it: 8 by default, and 11 once Largura is 9.
    s.split.SetPosic(3);
    EXPECT_EQ(s.split.Posic(), 8);
    s.split.SetLargura(9);
    EXPECT_EQ(s.split.BarWidth(), 11);
    s.split.SetPosic(3);
    EXPECT_EQ(s.split.Posic(), 11);
    // With Percentual set, Posic is not assigned.
    s.split.SetPercentual(true);
    s.split.SetPosic(200);
    EXPECT_NE(s.split.Posic(), 200);
    // A percentage is only taken with Percentual set.
    Split p;
    // Without Percentual set, the percentage stays at its default of 50.
    p.split.SetPosicPercentual(10);
    EXPECT_EQ(p.split.PosicPercentual(), 50.0);
}

TEST(Splitter, DraggingTheBar) {
    Split s;
    s.split.show();
    s.split.SetPosic(100);
    int changes = 0, mouseEvents = 0;
    s.split.Altera = [&](platform::Component*) { ++changes; };
    s.split.OnMouseDown = [&](platform::Component*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++mouseEvents; };
    // y = 102 is within the bar around 100, so the hover cursor is SplitVCursor, while y = 300
    // gets the arrow. During a drag the cursor becomes SplitHCursor.
    moveTo(s.split, QPoint(150, 102));
    EXPECT_EQ(s.split.cursor().shape(), Qt::SplitVCursor);
    moveTo(s.split, QPoint(150, 300));
    EXPECT_EQ(s.split.cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(&s.split, Qt::LeftButton, {}, QPoint(150, 101));
    ASSERT_TRUE(s.split.Dragging());
    moveTo(s.split, QPoint(150, 200));
    EXPECT_EQ(s.split.cursor().shape(), Qt::SplitHCursor);
    ASSERT_NE(s.split.DragLine(), nullptr);
    // The drag line is a bar-thick band following the pointer at y = 200, spanning the width
    // inside the frame.
    EXPECT_EQ(s.split.DragLine()->geometry(), QRect(QPoint(0, 194), QPoint(298, 202)));
    QTest::mouseRelease(&s.split, Qt::LeftButton, {}, QPoint(150, 200));
    EXPECT_FALSE(s.split.Dragging());
    EXPECT_EQ(s.split.DragLine(), nullptr);
    EXPECT_EQ(s.split.Posic(), 200);
    // Release puts the bar at 200, so the first pane becomes 200 - 4 = 196 high. Altera fires
    // once, and OnMouseDown never fires.
    EXPECT_EQ(s.a->geometry(), QRect(1, 1, 298, 196));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(mouseEvents, 0);  // the control raises no mouse events of its own

    // Far from the bar nothing starts.
    QTest::mousePress(&s.split, Qt::LeftButton, {}, QPoint(150, 20));
    EXPECT_FALSE(s.split.Dragging());
    QTest::mouseRelease(&s.split, Qt::LeftButton, {}, QPoint(150, 20));
    EXPECT_EQ(changes, 1);

    // Locked: no drag, no Altera.
    s.split.Bloqueado = true;
    QTest::mousePress(&s.split, Qt::LeftButton, {}, QPoint(150, 200));
    moveTo(s.split, QPoint(150, 300));
    QTest::mouseRelease(&s.split, Qt::LeftButton, {}, QPoint(150, 300));
    EXPECT_EQ(s.split.Posic(), 200);
    EXPECT_EQ(changes, 1);
}

TEST(Splitter, DraggingSetsThePercentage) {
    Split s;
    s.split.show();
    s.split.SetPercentual(true);
    s.split.SetPosicPercentual(25);
    // 25 % of 391 is 97.75, held as position 98.
    ASSERT_EQ(s.split.Posic(), 98);
    QTest::mousePress(&s.split, Qt::LeftButton, {}, QPoint(150, 98));
    moveTo(s.split, QPoint(150, 200));
    QTest::mouseRelease(&s.split, Qt::LeftButton, {}, QPoint(150, 200));
    // Dragging to 200 stores the percentage as 200 of 391, not of the 400 height.
    EXPECT_NEAR(s.split.PosicPercentual(), 200 * 100.0 / 391, 1e-9);
    EXPECT_EQ(s.split.Posic(), 200);

    // Side by side, from the right edge.
    Split h;
    h.split.show();
    h.split.SetHorizontal(true);
    h.split.Contrario = true;
    // From the right edge of a 300-wide splitter, position 100 puts the bar at x = 200.
    h.split.SetPosic(100);  // bar at x = 200
    QTest::mousePress(&h.split, Qt::LeftButton, {}, QPoint(200, 50));
    ASSERT_TRUE(h.split.Dragging());
    moveTo(h.split, QPoint(250, 50));
    EXPECT_EQ(h.split.DragLine()->geometry(), QRect(QPoint(245, 0), QPoint(252, 398)));
    QTest::mouseRelease(&h.split, Qt::LeftButton, {}, QPoint(250, 50));
    // Releasing at x = 250 leaves 300 - 250 = 50 from the right edge. The second pane then starts
    // at 254 and is 45 wide, keeping a column for the frame.
    EXPECT_EQ(h.split.Posic(), 50);
    EXPECT_EQ(h.b->geometry(), QRect(254, 1, 45, 398));
}
