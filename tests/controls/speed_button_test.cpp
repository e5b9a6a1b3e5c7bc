/*
 * Exercises the TSBM speed button: latching and releasing within groups, the down state of
 * ungrouped buttons, which mouse actions count as a click, the replacement of black by the button
 * face, and the greyed glyph. It also covers the hint balloon's delayed display and its placement.
 * The helpers deliver synthetic mouse events straight to a widget with sendEvent, so none of the
 * buttons needs to be shown.
 */
#include "controls/speed_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "controls/hint_balloon.h"

using namespace controls;

namespace {

void speedMouse(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
    // A release carries no held buttons in its button state, since the button has just come up.
    QMouseEvent event(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A click is a press and a release at (5, 5), which lies inside every 30 x 20 button used here.
void click(QWidget* w) {
    speedMouse(w, QEvent::MouseButtonPress, 5, 5);
    speedMouse(w, QEvent::MouseButtonRelease, 5, 5);
}

// Makes a 30 x 20 child of parent with a name and a group index. Buttons with the same index under
// one parent latch against each other.
TSBM* grouped(QWidget* parent, const char* name, int group) {
    auto* b = new TSBM(nullptr, parent);
    b->setName(name);
    b->resize(30, 20);
    b->SetGroupIndex(group);
    return b;
}

}  // namespace

TEST(SpeedButton, GroupsLatchAndReleaseEachOther) {
    QWidget bar;
    TSBM* a = grouped(&bar, "a", 1);
    TSBM* b = grouped(&bar, "b", 1);
    TSBM* other = grouped(&bar, "c", 2);
    // Pressing c first shows that a latch in group 1 leaves group 2 alone.
    other->SetDown(true);
    click(a);
    EXPECT_TRUE(a->Down());
    click(b);
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    EXPECT_FALSE(a->DrawnDown());
    EXPECT_TRUE(other->Down());  // another group
    click(b);
    EXPECT_TRUE(b->Down());  // AllowAllUp off: stays down
    b->AllowAllUp = true;
    click(b);
    EXPECT_FALSE(b->Down());
}

TEST(SpeedButton, UngroupedStatesAndTheRightButton) {
    TSBM button(nullptr, nullptr);
    button.resize(30, 20);
    int clicks = 0, downs = 0;
    button.OnClick = [&](platform::Component*) { ++clicks; };
    button.OnMouseDown = [&](platform::Component*) { ++downs; };
    // SetDown on an ungrouped button sets Down but does not draw it down. Once EstadoDuplo is on,
    // a click draws the button in its set state.
    button.SetDown(true);
    EXPECT_TRUE(button.Down());
    EXPECT_FALSE(button.DrawnDown());
    button.EstadoDuplo = true;
    click(&button);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button.DrawnDown());  // shows what Down was set to
    // A right-button press and release raise OnMouseDown but no OnClick.
    speedMouse(&button, QEvent::MouseButtonPress, 5, 5, Qt::RightButton);
    speedMouse(&button, QEvent::MouseButtonRelease, 5, 5, Qt::RightButton);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(clicks, 1);
    // Released outside: no click.
    speedMouse(&button, QEvent::MouseButtonPress, 5, 5);
    // x = 50 is past the 30-pixel width, so the press ends outside the button.
    speedMouse(&button, QEvent::MouseButtonRelease, 50, 5);
    EXPECT_EQ(clicks, 1);
    // SetDown of a grouped button with ExecutaEventoDown clicks on a change only.
    QWidget bar;
    TSBM* g = grouped(&bar, "g", 3);
    g->ExecutaEventoDown = true;
    int gClicks = 0;
    g->OnClick = [&](platform::Component*) { ++gClicks; };
    g->SetDown(true);
    // The second SetDown(true) changes nothing, so it raises no further click.
    g->SetDown(true);
    EXPECT_EQ(gClicks, 1);
    EXPECT_TRUE(g->DrawnDown());
}

TEST(SpeedButton, BlackBecomesTheFaceAndTheGreyGlyph) {
    TSBM button(nullptr, nullptr);
    button.resize(40, 40);
    // Black is swapped for clBtnFace when the button paints. The bottom row, y = 39, is drawn in
    // the shadow colour.
    button.Color = platform::clBlack;
    button.Repaint();
    EXPECT_EQ(button.Color, platform::clBtnFace);
    EXPECT_EQ(button.image().pixel(20, 20) | 0xFF000000, platform::toQRgb(platform::clBtnFace));
    EXPECT_EQ(button.image().pixel(20, 39) | 0xFF000000, platform::toQRgb(platform::clBtnShadow));

    // A 16 x 32 glyph: every pixel but the face colour turns grey by the formula.
    button.Glyph.SetSize(16, 32);
    QImage& g = button.Glyph.image();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) g.setPixel(x, y, (x + y) % 5 == 0 ? platform::toQRgb(platform::clBtnFace) : qRgb(x * 16, y * 8, 200));
    const QImage& grey = button.GreyGlyph().image();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb p = grey.pixel(x, y) | 0xFF000000;
            if ((x + y) % 5 == 0) {
                EXPECT_EQ(p, platform::toQRgb(platform::clBtnFace));
                continue;
            }
            // For example, at x = 1, y = 0: (16 + 0 + 200) / 3 = 72, halved to 36, plus 96 gives
            // grey 132.
            const int v = ((x * 16 + y * 8 + 200) / 3) / 2 + 96;
            ASSERT_EQ(p, qRgb(v, v, v)) << x << "," << y;
        }
    // Silver glyph pixels become white when loading ends.
    g.setPixel(0, 0, qRgb(0xC0, 0xC0, 0xC0));
    // Loaded changes the glyph image in place, so g, a reference to it, shows the white.
    button.Loaded();
    EXPECT_EQ(g.pixel(0, 0) | 0xFF000000, 0xFFFFFFFFu);
}

TEST(HintBalloon, ShownBelowTheMouseOnlyOverTheControl) {
    // A null control queues no balloon.
    ShowHintBalloon(nullptr, "nada", 0);
    EXPECT_FALSE(HintBalloonPending());

    QWidget control;
    control.setGeometry(100, 100, 50, 30);
    ShowHintBalloon(&control, "Salvar", 0);
    EXPECT_TRUE(HintBalloonPending());
    const QPoint origin = control.mapToGlobal(QPoint(0, 0));
    // The timer firing at a point 10, 10 inside the control puts the balloon at that x and at the
    // control's bottom edge (30) in y.
    HintBalloonTimerFired(origin + QPoint(10, 10));
    EXPECT_FALSE(HintBalloonPending());
    ASSERT_NE(HintBalloonWindow(), nullptr);
    EXPECT_EQ(HintBalloonWindow()->pos(), origin + QPoint(10, 30));
    EXPECT_TRUE(HintBalloonWindow()->isVisible());
    HideHintBalloon();
    EXPECT_EQ(HintBalloonWindow(), nullptr);

    // On the control's edge: no balloon.
    ShowHintBalloon(&control, "Salvar", 0);
    // A point on the control's origin counts as outside it, so no window is made.
    HintBalloonTimerFired(origin);
    EXPECT_EQ(HintBalloonWindow(), nullptr);
    FinalizeHintBalloon();
}
