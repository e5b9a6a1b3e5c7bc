// The controls made of plain Qt widgets, on the screen: each shown in a window
// at a normal size, clicked, typed into or given a value, and enlarged. After
// each step the screen shows what the window renders of itself. The hint
// balloon shows its text below the mouse.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/bound_controls.h"
#include "controls/file_list.h"
#include "controls/hint_balloon.h"
#include "controls/ini_edit.h"
#include "controls/owner_draw_combo.h"
#include "controls/spin.h"
#include "tests/support/fake_tick.h"
#include "tests/support/screen_grab.h"

using namespace controls;

namespace {

// One named action on the control. The name goes to SCOPED_TRACE, so a failed screen check reports
// which step it followed.
struct PlainStep {
    const char* what;
    std::function<void(QWidget&)> act;
};

// make creates the control as a child of the given parent. The steps run in order on the same
// widget, so each step sees the state the earlier ones left, as the spin release does after the
// held press.
struct PlainCase {
    const char* name;
    std::function<QWidget*(QWidget* parent)> make;
    std::vector<PlainStep> steps;
};

void clickMiddle(QWidget& w) { QTest::mouseClick(&w, Qt::LeftButton, {}, w.rect().center()); }

// A reference dynamic_cast throws std::bad_cast when the widget is not a T, instead of returning
// null.
template <typename T>
T& plainAs(QWidget& w) {
    return dynamic_cast<T&>(w);
}

// The spin steps again once the tick count is past its repeat delay: held
// with the tick count standing still it steps at the press alone, however long
// the screen checks between press and release take on a busy machine.
std::optional<testing_support::FakeTick> gSpinEditHeldTick;

// One entry per control. The steps of an entry are checked on the screen one after another.
const PlainCase kPlainControls[] = {
    {"spin edit",
     [](QWidget* parent) -> QWidget* {
         auto* s = new TLSpinEdit(nullptr, parent);
         s->Loaded();
         s->SetValue(40);
         return s;
     },
     {{"spin's upper half held",
       [](QWidget& w) {
           TLSpin& spin = *plainAs<TLSpinEdit>(w).Spin();
           // Engaged before the press, so the whole hold, up to the release, sees a tick count
           // that does not move.
           gSpinEditHeldTick.emplace();
           // Row 3 lies in the spin's upper half, the half the step name refers to.
           QTest::mousePress(&spin, Qt::LeftButton, {}, QPoint(spin.width() / 2, 3));
       }},
      {"released",
       [](QWidget& w) {
           TLSpin& spin = *plainAs<TLSpinEdit>(w).Spin();
           QTest::mouseRelease(&spin, Qt::LeftButton, {}, QPoint(spin.width() / 2, 3));
           gSpinEditHeldTick.reset();
           // From 40 to 41: one step at the press and no repeat, because the tick count stood
           // still until the release.
           EXPECT_EQ(plainAs<TLSpinEdit>(w).Value(), 41);
       }},
      {"typed into",
       [](QWidget& w) {
           // Clicking the edit first gives it focus, so the 7 key goes into it.
           clickMiddle(*plainAs<TLSpinEdit>(w).Edit());
           QTest::keyClick(plainAs<TLSpinEdit>(w).Edit(), Qt::Key_7);
       }},
      {"value set", [](QWidget& w) { plainAs<TLSpinEdit>(w).SetValue(12); }}}},
    {"file list",
     [](QWidget* parent) -> QWidget* {
         auto* l = new TFileListView(nullptr, parent);
         // Forty items, named arquivo0.txt to arquivo39.txt, give the click and the down key a
         // long list to act on.
         for (int i = 0; i < 40; ++i) l->AddFileItem("/tmp/arquivo" + std::to_string(i) + ".txt");
         return l;
     },
     {{"item clicked", [](QWidget& w) { QTest::mouseClick(plainAs<TFileListView>(w).viewport(), Qt::LeftButton, {}, {30, 30}); }},
      {"down key", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Down); }},
      {"report view", [](QWidget& w) { plainAs<TFileListView>(w).SetViewStyle(vsReport); }}}},
    {"edit",
     [](QWidget* parent) -> QWidget* {
         auto* e = new TAtlEdit(nullptr, parent);
         e->setText("texto");
         return e;
     },
     {{"clicked", clickMiddle}, {"typed into", [](QWidget& w) { QTest::keyClicks(&w, "abc"); }}}},
    {"combo box",
     [](QWidget* parent) -> QWidget* {
         auto* c = new TAtlComboBox(nullptr, parent);
         c->addItems({"um", "dois", "tres"});
         return c;
     },
     {{"clicked in its edit", [](QWidget& w) { QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(20, w.height() / 2)); }},
      {"typed into", [](QWidget& w) { QTest::keyClicks(&w, "xy"); }},
      {"item chosen", [](QWidget& w) { plainAs<TAtlComboBox>(w).setCurrentIndex(2); }}}},
    {"owner-drawn combo",
     [](QWidget* parent) -> QWidget* {
         auto* c = new TOwnerDrawCombo(nullptr, parent);
         c->addItems({"vermelho", "verde", "azul"});
         // Fills each item's rectangle by index: 0 red, 1 green, any other blue.
         c->OnDrawItem = [](platform::Component*, int index, const platform::TRect& rect, unsigned,
                            platform::TCanvas& canvas) {
             canvas.Brush.Style = platform::bsSolid;
             canvas.Brush.Color = index == 0 ? platform::clRed : index == 1 ? platform::clGreen : platform::clBlue;
             canvas.FillRect(rect);
         };
         return c;
     },
     {{"item chosen", [](QWidget& w) { plainAs<TOwnerDrawCombo>(w).setCurrentIndex(2); }},
      {"up key", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Up); }}}},
    {"bound edit",
     [](QWidget* parent) -> QWidget* {
         auto* e = new TLBEditx(nullptr, parent);
         e->setText("valor");
         return e;
     },
     {{"clicked", clickMiddle}, {"typed into", [](QWidget& w) { QTest::keyClicks(&w, "12"); }}}},
    {"bound memo",
     [](QWidget* parent) -> QWidget* {
         auto* m = new TLBMemox(nullptr, parent);
         std::string text;
         // Sixty lines, each ending in CRLF, give page down text to move through.
         for (int i = 0; i < 60; ++i) text += "linha " + std::to_string(i) + "\r\n";
         m->SetText(text);
         return m;
     },
     {{"clicked", clickMiddle},
      {"typed into", [](QWidget& w) { QTest::keyClicks(&w, "novo"); }},
      {"page down", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_PageDown); }}}},
    {"bound check box",
     [](QWidget* parent) -> QWidget* {
         auto* c = new TLBChecx(nullptr, parent);
         c->setText("Ativo");
         return c;
     },
     {{"clicked", [](QWidget& w) { QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(8, w.height() / 2)); }},
      {"space key", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Space); }}}},
    {"bound combo",
     [](QWidget* parent) -> QWidget* {
         auto* c = new TLBCombx(nullptr, parent);
         c->addItems({"A", "B", "C"});
         return c;
     },
     {{"clicked in its edit", [](QWidget& w) { QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(20, w.height() / 2)); }},
      {"down key", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Down); }}}},
};

// Points into the static array, which lives for the whole program, so the parameters ValuesIn
// copies stay valid.
std::vector<const PlainCase*> plainCases() {
    std::vector<const PlainCase*> cases;
    for (const PlainCase& c : kPlainControls) cases.push_back(&c);
    return cases;
}

void expectRendered(QWidget& top, const char* state) {
    SCOPED_TRACE(state);
    EXPECT_TRUE(screen_grab::screenShowsRendered(top));
}

}  // namespace

class PlainControlsScreen : public ::testing::TestWithParam<const PlainCase*> {};

// Puts the control in a layout in a top-level window and checks the screen after showing it, after
// each step, and after enlarging it by 200 x 150 beyond kNormalSize.
TEST_P(PlainControlsScreen, ShownUsedAndEnlarged) {
    const PlainCase& c = *GetParam();
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    QWidget* w = c.make(&top);
    layout->addWidget(w);
    screen_grab::showTopLevel(top);
    expectRendered(top, "shown");
    for (const PlainStep& s : c.steps) {
        s.act(*w);
        expectRendered(top, s.what);
    }
    screen_grab::resizeTopLevel(top, screen_grab::kNormalSize + QSize(200, 150));
    expectRendered(top, "enlarged");
}

// Each instance is named after its case name, passed through testName.
INSTANTIATE_TEST_SUITE_P(Each, PlainControlsScreen, ::testing::ValuesIn(plainCases()),
                         [](const auto& info) { return screen_grab::testName(info.param->name); });

TEST(HintBalloonScreen, ShownBelowTheMouse) {
    QWidget top;
    screen_grab::showTopLevel(top);
    ShowHintBalloon(&top, "Salva o arquivo", kHintBalloonDelayMs);
    // Calls the timer handler directly with the window's centre in global coordinates, instead of
    // waiting kHintBalloonDelayMs.
    HintBalloonTimerFired(top.mapToGlobal(top.rect().center()));
    QWidget* balloon = HintBalloonWindow();
    ASSERT_NE(balloon, nullptr);
    ASSERT_TRUE(balloon->isVisible());
    (void)QTest::qWaitForWindowExposed(balloon);
    EXPECT_TRUE(screen_grab::screenShowsRendered(*balloon));
    // Hides the balloon again after the check.
    HideHintBalloon();
}
