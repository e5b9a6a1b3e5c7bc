/*
 * Tests the TLSpin up/down control and the TLSpinEdit that pairs it with an edit box. For TLSpin:
 * the step at the press, timed repeat while the button is held, clamping, and the half the pointer
 * is over. For TLSpinEdit: typing, arrow keys, the change veto, and values taken from an ini file
 * at load. FakeTick drives the time the repeat logic reads, and RepeatTick is called by hand, so
 * no real timer has to fire.
 */
#include "controls/spin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "foundation/ini_file.h"
#include "platform/canvas/color.h"
#include "tests/support/fake_tick.h"
#include "tests/support/test_paths.h"

using namespace controls;
using testing_support::FakeTick;

namespace {

void spinMouse(QWidget* w, QEvent::Type type, int x, int y) {
    QMouseEvent event(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Lower-case letters map to Qt::Key_A onwards, and other characters use their own code as the key.
// Every press is followed by its release, because the spin edit's event gate opens on a key
// release.
void type(QWidget* w, const char* text) {
    for (const char* p = text; *p; ++p) {
        const int key = *p >= 'a' && *p <= 'z' ? Qt::Key_A + (*p - 'a') : *p;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QLatin1Char(*p)));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QLatin1Char(*p)));
        QApplication::sendEvent(w, &release);
    }
}

// Sends a press with no release, which is enough for the arrow keys to step the value.
void pressKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

}  // namespace

TEST(Spin, HoldingRepeatsAfterTwoPeriodsAndFollowsThePointer) {
    FakeTick tick;
    TLSpin spin(nullptr, nullptr);
    spin.resize(20, 40);
    int ups = 0, downs = 0, changes = 0;
    spin.OnCima = [&](platform::Component*) { ++ups; };
    spin.OnBaixo = [&](platform::Component*) { ++downs; };
    spin.OnMuda = [&](platform::Component*) { ++changes; };

    spinMouse(&spin, QEvent::MouseButtonPress, 5, 5);
    // The control is 40 high, so y = 5 is in the upper half and steps up.
    EXPECT_EQ(spin.Valor, 1);  // one step at the press
    EXPECT_TRUE(spin.RepeatTimer().isActive());
    EXPECT_EQ(spin.RepeatTimer().interval(), 100);
    // Repeating starts only once more than two 100 ms periods have passed since the press. Nothing
    // happens at 150 or 200 ms; steps come at 210 ms and then at 310 ms.
    tick.advance(150);
    spin.RepeatTick();
    EXPECT_EQ(spin.Valor, 1);
    tick.advance(50);  // 200: not yet more than two periods
    spin.RepeatTick();
    EXPECT_EQ(spin.Valor, 1);
    tick.advance(10);
    spin.RepeatTick();
    EXPECT_EQ(spin.Valor, 2);
    tick.advance(100);
    spin.RepeatTick();
    EXPECT_EQ(spin.Valor, 3);

    // Out of the control: no half pressed, the timer still runs.
    spinMouse(&spin, QEvent::MouseMove, -3, 5);
    spin.RepeatTick();
    EXPECT_EQ(spin.Valor, 3);
    EXPECT_TRUE(spin.RepeatTimer().isActive());
    // Back in, on the lower half: steps down.
    spinMouse(&spin, QEvent::MouseMove, 5, 30);
    EXPECT_TRUE(spin.DownPressed());
    spin.RepeatTick();
    EXPECT_EQ(spin.Valor, 2);
    spinMouse(&spin, QEvent::MouseButtonRelease, 5, 30);
    EXPECT_FALSE(spin.RepeatTimer().isActive());
    EXPECT_FALSE(spin.Held());
    // Three ups (the press, 210 ms and 310 ms) plus one down give four OnMuda calls.
    EXPECT_EQ(ups, 3);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(changes, 4);

    // The frame of a pressed half is dark; of a released one the shadow colour.
    spinMouse(&spin, QEvent::MouseButtonPress, 5, 30);
    // Column 0 is the frame. Row 30 is in the pressed lower half, and row 5 is in the released
    // upper half.
    EXPECT_EQ(spin.image().pixel(0, 30) | 0xFF000000, platform::toQRgb(platform::clWindowText));
    EXPECT_EQ(spin.image().pixel(0, 5) | 0xFF000000, platform::toQRgb(platform::clBtnShadow));
    spinMouse(&spin, QEvent::MouseButtonRelease, 5, 30);
}

TEST(Spin, StepsClampMinimumFirstThenMaximum) {
    struct Case {
        double min, max, step, value;
        int y;
        double expected;
    } cases[] = {
        {0, 10, 3, 9, 5, 10},
        {0, 10, 3, 1, 30, 0},
        {5, 3, 1, 0, 5, 3},  // Min above Max: Max wins
    };
    for (const Case& c : cases) {
        TLSpin spin(nullptr, nullptr);
        spin.resize(20, 40);
        spin.Min = c.min;
        spin.Max = c.max;
        spin.Passo = c.step;
        spin.Valor = c.value;
        spinMouse(&spin, QEvent::MouseButtonPress, 5, c.y);
        spinMouse(&spin, QEvent::MouseButtonRelease, 5, c.y);
        EXPECT_EQ(spin.Valor, c.expected);
    }
    // ParadeRodar ends the press at its next step.
    TLSpin spin(nullptr, nullptr);
    spin.resize(20, 40);
    spin.ParadeRodar = true;
    // The press still makes its one step. ParadeRodar then ends the hold and clears itself.
    spinMouse(&spin, QEvent::MouseButtonPress, 5, 5);
    EXPECT_FALSE(spin.Held());
    EXPECT_FALSE(spin.ParadeRodar);
}

class SpinEditTest : public ::testing::Test {
protected:
    // The maximum is set before the minimum, and Loaded ends the loading phase the spin edit
    // starts in.
    void SetUp() override {
        edit.SetMaxValue(10);
        edit.SetMinValue(0);
        edit.Loaded();
    }
    TLSpinEdit edit{nullptr, nullptr};
};

TEST_F(SpinEditTest, LayoutAndParts) {
    // Default 80 x 40 layout: the edit keeps a row of margin top and bottom, and the 15-wide spin
    // sits at x = 63, right after the edit.
    EXPECT_EQ(edit.size(), QSize(80, 40));
    EXPECT_EQ(edit.Edit()->tag, 1777);
    EXPECT_EQ(edit.Edit()->geometry(), QRect(0, 1, 63, 36));
    EXPECT_EQ(edit.Spin()->geometry(), QRect(63, 0, 15, 39));
    EXPECT_EQ(edit.Text(), "0");
}

TEST_F(SpinEditTest, TypingOutOfRangeIsMaroonOrCorrected) {
    edit.Edit()->clear();
    // "1" is in range and taken. "12" is out of range, so the text stays but turns maroon, and the
    // value remains 1.
    type(edit.Edit(), "12");
    EXPECT_EQ(edit.EditFontColor(), platform::clMaroon);
    EXPECT_EQ(edit.Value(), 1);  // "1" was taken on the way
    EXPECT_EQ(edit.Text(), "12");

    // With ForcaMaxMin set, an out-of-range text is replaced by the bound it passed, and the
    // colour returns to normal.
    edit.ForcaMaxMin = true;
    edit.Edit()->clear();
    type(edit.Edit(), "12");
    EXPECT_EQ(edit.Text(), "10");
    EXPECT_EQ(edit.Value(), 10);
    EXPECT_EQ(edit.EditFontColor(), platform::clWindowText);

    // Letters are dropped; a lone minus is maroon.
    edit.Edit()->clear();
    type(edit.Edit(), "a7b");
    EXPECT_EQ(edit.Text(), "7");
    EXPECT_EQ(edit.Value(), 7);
    edit.Edit()->clear();
    type(edit.Edit(), "-");
    EXPECT_EQ(edit.Text(), "-");
    EXPECT_EQ(edit.EditFontColor(), platform::clMaroon);
}

TEST_F(SpinEditTest, ArrowKeysAndTheSpinStepTheValue) {
    edit.SetValue(5);
    pressKey(edit.Edit(), Qt::Key_Up);
    EXPECT_EQ(edit.Value(), 6);
    pressKey(edit.Edit(), Qt::Key_Down);
    pressKey(edit.Edit(), Qt::Key_Down);
    EXPECT_EQ(edit.Value(), 4);
    edit.SetValue(10);
    // Up at the maximum 10 leaves the value unchanged.
    pressKey(edit.Edit(), Qt::Key_Up);
    EXPECT_EQ(edit.Value(), 10);

    int user = 0;
    edit.OnChangeUser = [&](platform::Component*) { ++user; };
    edit.SetValue(3);
    TLSpin* spin = edit.Spin();
    // y = 2 is the spin's upper half, so the click steps up. OnChangeUser fires once for the
    // change made through the spin.
    spinMouse(spin, QEvent::MouseButtonPress, 5, 2);
    spinMouse(spin, QEvent::MouseButtonRelease, 5, 2);
    EXPECT_EQ(edit.Value(), 4);
    EXPECT_EQ(edit.Text(), "4");
    EXPECT_EQ(user, 1);
}

TEST_F(SpinEditTest, ChangeAntesVetoRestoresBothParts) {
    edit.SetValue(3);
    int changes = 0;
    edit.OnChange = [&](platform::Component*) { ++changes; };
    bool veto = true;
    // The handler sets para to veto. While para is true, a change is refused and the edit text and
    // spin value both go back to the old value.
    edit.OnChangeAntes = [&](platform::Component*, bool& para) { para = veto; };
    // Events are gated until a key is released in the edit.
    edit.SetValue(4);
    // Before any key release in the edit, SetValue still changes the value, but OnChange stays
    // silent.
    EXPECT_EQ(edit.Value(), 4);
    EXPECT_EQ(changes, 0);
    edit.Edit()->clear();
    type(edit.Edit(), "x");  // dropped, but its release opens the gate
    EXPECT_TRUE(edit.PermiteEvento);
    type(edit.Edit(), "6");
    EXPECT_EQ(edit.Value(), 4);
    EXPECT_EQ(edit.Text(), "4");
    EXPECT_EQ(edit.Spin()->Valor, 4);
    veto = false;
    edit.SetValue(8);
    EXPECT_EQ(edit.Value(), 8);
    EXPECT_EQ(changes, 1);
}

TEST(SpinEdit, ValueSetWhileLoadingAndRestoredNumberSurviveTheLoad) {
    TLSpinEdit plain(nullptr, nullptr);
    plain.SetValue(3);
    // A new spin edit is loading until Loaded is called, and a value set during loading is shown
    // once loading ends.
    EXPECT_TRUE(plain.Loading());
    plain.Loaded();
    EXPECT_EQ(plain.Value(), 3);
    EXPECT_EQ(plain.Text(), "3");

    // makeTempFolder returns a folder path that ends in a separator, so the file name is appended
    // directly.
    const std::string file = testing_support::makeTempFolder("spin_ini") + "dados.ini";
    foundation::WriteIniString(file, "CAMPOS", "ano", "7");
    TLSpinEdit bound(nullptr, nullptr);
    bound.IniFile = file;
    bound.IniVariavel = "ano";
    bound.IniAutoload = true;
    bound.SetValue(3);
    bound.Loaded();
    // With IniAutoload, the stored 7 replaces the value 3 set before Loaded.
    EXPECT_EQ(bound.Value(), 7);
    EXPECT_EQ(bound.Text(), "7");
    // Saving writes the restored number back, not the design value.
    bound.Edit()->SalvaINI();
    EXPECT_EQ(foundation::ReadIniString(file, "CAMPOS", "ano", ""), "7");
    // A restored number outside the bounds is brought within them.
    foundation::WriteIniString(file, "CAMPOS", "ano", "250");
    // No bounds are set here, so the stored 250 is brought down to 100, the default maximum.
    TLSpinEdit clamped(nullptr, nullptr);
    clamped.IniFile = file;
    clamped.IniVariavel = "ano";
    clamped.IniAutoload = true;
    clamped.Loaded();
    EXPECT_EQ(clamped.Value(), 100);
}
