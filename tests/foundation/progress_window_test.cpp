/*
 * Tests the progress component TGAG: its defaults, the throttle in mm that ignores any step less
 * than or exactly 300 ms after the last accepted one, how an Esc press anywhere or on the window
 * sets Cancelou, the owner form disabled while the display is up, the window's layout for each
 * Tipo, the screen box of kinds 4 and 7, and the shared progress object. FakeTick supplies the
 * clock, so tests cross the 300 ms limit with tick.advance. A test ends each display it starts
 * with the matching DesativaLeve, Desativa or PDesativa.
 */
#include "foundation/progress_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/canvas/color.h"
#include "platform/ui/esc_latch.h"
#include "tests/support/fake_tick.h"

using namespace foundation;
using testing_support::FakeTick;

namespace {

// A form that owns the progress component, as the framework's forms do.
class OwnerForm : public QWidget, public platform::Component {
public:
    // A real size, so the form can be shown and made the active window.
    OwnerForm() { resize(300, 200); }
    // The component framework reaches the form through this; it returns the widget itself.
    QObject* qobject() override { return this; }
};

// The key goes straight to the target widget, which need not be the progress window.
void pressEsc(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

class ProgressWindowTest : public ::testing::Test {
protected:
    // Querying here discards any Esc press an earlier test left behind.
    void SetUp() override { platform::escPressedSinceLastQuery(); }
    // The shared progress lives outside any test, so it is closed each time.
    void TearDown() override { CloseSharedProgress(); }
    FakeTick tick;
};

}  // namespace

TEST_F(ProgressWindowTest, DefaultsOfANewComponent) {
    TGAG g(nullptr);
    EXPECT_FALSE(g.Cancelou());
    EXPECT_EQ(g.Max, 100);
    EXPECT_EQ(g.Min, 0);
    EXPECT_EQ(g.Posicao(), 0);
    EXPECT_FALSE(g.Perc);
    EXPECT_EQ(g.Tipo, 0);
    EXPECT_EQ(g.Texto(), "");
    EXPECT_EQ(g.TextoBotao, "ESC - Cancela");
    EXPECT_EQ(g.Fonte().Name, "MS Sans Serif");
    EXPECT_EQ(g.Fonte().Size(), 8);
    EXPECT_FALSE(g.OnCancela);
    EXPECT_EQ(g.Window(), nullptr);
}

// Trace: step 10 is accepted at 0 ms; Esc at 50 ms; steps at 50 and 300 ms are ignored; step 30 at
// 350 ms is accepted and picks up that Esc; the step at 700 ms sees no new press and clears
// Cancelou.
TEST_F(ProgressWindowTest, StepsWithin300MsAreIgnoredEvenForEsc) {
    TGAG g(nullptr);
    g.AtivaLeve();
    ASSERT_NE(g.Window(), nullptr);
    TMGauge* bar = g.Window()->mg;

    // The first step after activation is accepted at once.
    g.mm(100, 0, 10);
    EXPECT_EQ(bar->Posic(), 10);
    tick.advance(50);
    platform::noteEscPressed();
    g.mm(100, 0, 20);
    EXPECT_EQ(bar->Posic(), 10);
    EXPECT_FALSE(g.Cancelou());
    tick.advance(250);  // 300 since the accepted step: still ignored
    g.mm(100, 0, 25);
    EXPECT_EQ(bar->Posic(), 10);
    tick.advance(50);  // 350
    g.mm(100, 0, 30);
    EXPECT_EQ(bar->Posic(), 30);
    EXPECT_EQ(bar->Max(), 100);
    EXPECT_TRUE(g.Cancelou());  // the press before the ignored step counts now
    tick.advance(350);
    g.mm(100, 0, 40);
    EXPECT_FALSE(g.Cancelou());  // pressed since the step before: no
    g.DesativaLeve();
}

// An Esc sent to an unrelated form is still seen at the next step accepted after the 300 ms limit.
TEST_F(ProgressWindowTest, EscKeyAnywhereCancelsAtTheNextAcceptedStep) {
    OwnerForm other;
    TGAG g(nullptr);
    g.AtivaLeve();
    g.mm(100, 0, 1);
    pressEsc(&other);
    EXPECT_FALSE(g.Cancelou());
    tick.advance(301);
    g.mm(100, 0, 2);
    EXPECT_TRUE(g.Cancelou());
    g.DesativaLeve();
}

// Activation discards earlier presses, so this Esc never counts.
TEST_F(ProgressWindowTest, AnEscPressedBeforeActivationDoesNotCount) {
    TGAG g(nullptr);
    platform::noteEscPressed();
    g.AtivaLeve();
    tick.advance(1000);
    g.mm(100, 0, 1);
    EXPECT_FALSE(g.Cancelou());
    g.DesativaLeve();
}

// A click cancels at once, and the next accepted step keeps the flag; only SetCancelou clears it.
TEST_F(ProgressWindowTest, ButtonClickCancelsAtOnceAndSurvivesTheNextStep) {
    TGAG g(nullptr);
    g.Tipo = 2;
    g.AtivaLeve();
    g.mm(100, 0, 1);
    g.Window()->Bt->click();
    EXPECT_TRUE(g.Cancelou());
    tick.advance(400);
    g.mm(100, 0, 2);
    EXPECT_TRUE(g.Cancelou());
    // The owner clears it; later steps without Esc leave it clear.
    g.SetCancelou(false);
    tick.advance(400);
    g.mm(100, 0, 3);
    EXPECT_FALSE(g.Cancelou());
    g.DesativaLeve();
}

// On kind 0, Esc on the window clicks its button and cancels; kind 3 hides the button, so Esc
// there does nothing.
TEST_F(ProgressWindowTest, EscOnTheWindowClicksItsButtonUnlessTheKindHidesIt) {
    for (int kind : {0, 3}) {
        TGAG g(nullptr);
        g.Tipo = kind;
        g.AtivaLeve();
        pressEsc(g.Window());
        EXPECT_EQ(g.Cancelou(), kind == 0) << kind;
        g.DesativaLeve();
    }
}

// PAtiva disables the owner but keeps the progress window itself enabled and visible; PDesativa
// re-enables the owner and frees the window.
TEST_F(ProgressWindowTest, OwnerIsDisabledWhileActive) {
    OwnerForm form;
    form.show();
    auto* g = new TGAG(&form);
    g->PAtiva();
    EXPECT_FALSE(form.isEnabled());
    EXPECT_TRUE(g->Window()->isVisible());
    EXPECT_TRUE(g->Window()->isEnabled());
    g->PDesativa();
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(g->Window(), nullptr);

    // Ativa disables the owner's window when an application window is active.
    QApplication::setActiveWindow(&form);
    ASSERT_EQ(QApplication::activeWindow(), &form);
    {
        g->Ativa();
        EXPECT_FALSE(form.isEnabled());
        g->Desativa();
        EXPECT_TRUE(form.isEnabled());
    }
    // A component freed while its display is up leaves no disabled form.
    g->PAtiva();
    EXPECT_FALSE(form.isEnabled());
    g->Ativa();
    delete g;
    EXPECT_TRUE(form.isEnabled());
    QApplication::setActiveWindow(nullptr);
}

// Each kind's window is 402 wide with a 351 by 19 bar showing a percentage; the kinds differ in
// height, bar position, button, where the text goes, frame and bevel.
TEST_F(ProgressWindowTest, WindowLayoutPerKind) {
    struct Case {
        int kind;
        int height;
        QPoint bar;
        bool buttonInside;
        bool labelShowsText;
        bool captionShowsText;
        bool bevel;
    } cases[] = {
        {0, 103, {22, 38}, false, true, false, false},
        {1, 103, {23, 38}, false, true, false, true},
        {2, 123, {20, 20}, true, false, true, false},
        {3, 96, {23, 38}, false, true, false, true},
        {5, 103, {22, 38}, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TGAG g(nullptr);
        g.Tipo = c.kind;
        // The byte \xE9 is passed as one 8-bit character and must show as é, so the text is
        // converted from an 8-bit code page, not read as UTF-8.
        g.SetTexto("Copiando c\xE9lulas");
        g.AtivaLeve();
        TFGAG1GG* w = g.Window();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(g.Shown());
        EXPECT_EQ(w->width(), 402);
        EXPECT_EQ(w->height(), c.height);
        EXPECT_EQ(w->mg->pos(), c.bar);
        EXPECT_EQ(w->mg->size(), QSize(351, 19));
        EXPECT_EQ(w->mg->Perc(), true);
        // The button counts as inside only when it is shown and its geometry meets the window's
        // area; only kind 2 does this.
        const bool inside = !w->Bt->isHidden() && w->rect().intersects(w->Bt->geometry());
        EXPECT_EQ(inside, c.buttonInside);
        EXPECT_EQ(w->Bt->text(), "ESC - Cancela");
        EXPECT_EQ(w->LTexto->text() == QString::fromUtf8("Copiando células"), c.labelShowsText);
        EXPECT_EQ(w->windowTitle() == QString::fromUtf8("Copiando células"), c.captionShowsText);
        EXPECT_EQ(w->windowFlags().testFlag(Qt::FramelessWindowHint), c.kind != 2);
        EXPECT_EQ(w->Pn->frameShadow() == QFrame::Raised, c.bevel);
        EXPECT_FALSE(w->Timer1->isActive());
        g.DesativaLeve();
        EXPECT_EQ(g.Window(), nullptr);
        EXPECT_FALSE(g.Shown());
    }
}

TEST_F(ProgressWindowTest, TextAndPositionWritesReachTheWindow) {
    TGAG g(nullptr);
    g.TextoBotao = "Parar";
    g.AtivaMM(50, 10);
    EXPECT_EQ(g.Posicao(), 10);
    TFGAG1GG* w = g.Window();
    EXPECT_EQ(w->mg->Max(), 50);
    EXPECT_EQ(w->mg->Min(), 10);
    EXPECT_EQ(w->mg->Posic(), 10);
    EXPECT_EQ(w->Bt->text(), "Parar");
    g.SetTexto("Ordenando");
    EXPECT_EQ(w->LTexto->text(), "Ordenando");
    // Advanced past 300 ms so the SetPosicao step is accepted, not ignored.
    tick.advance(1000);
    g.SetPosicao(30);  // active: a step
    EXPECT_EQ(w->mg->Posic(), 30);
    g.Desativa();

    TGAG caption(nullptr);
    caption.Tipo = 2;
    caption.AtivaLeve();
    caption.SetTexto("Exportando");
    EXPECT_EQ(caption.Window()->windowTitle(), "Exportando");
    caption.DesativaLeve();
}

TEST_F(ProgressWindowTest, ScreenBoxKindsShowACentredBoxAndTakeItAway) {
    for (int kind : {4, 7}) {
        SCOPED_TRACE(kind);
        TGAG g(nullptr);
        g.Tipo = kind;
        g.SetTexto("Instalando...");
        g.Ativa();
        ProgressBox* box = g.Box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(g.Window(), nullptr);
        EXPECT_TRUE(box->isVisible());
        // Centred on the primary screen: half of 262 is 131 and half of 97, rounded down, is 48.
        EXPECT_EQ(box->size(), QSize(262, 97));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_EQ(box->pos(), QPoint(screen.width() / 2 - 131, screen.height() / 2 - 48));
        EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

        tick.advance(1000);
        g.mm(100, 0, 100);
        // Kind 4 fills the bar; kind 7 has none.
        const QImage& picture = box->Picture();
        // OR-ing in 0xFF000000 forces full alpha, so only the colour is compared.
        EXPECT_EQ(picture.pixel(100, 47) | 0xFF000000, kind == 4 ? 0xFF000000u : 0xFFFFFFFFu);
        // The raised frame: dark along the bottom and right, light inside them.
        auto rgb = [&](int x, int y) { return picture.pixel(x, y) | 0xFF000000; };
        // Fixed points across the raised frame: window-text colour on the outer bottom and right
        // lines, shadow one pixel inside, highlight at row and column 1, button face at column 0.
        EXPECT_EQ(rgb(100, 94), platform::toQRgb(platform::clWindowText));
        EXPECT_EQ(rgb(260, 50), platform::toQRgb(platform::clWindowText));
        EXPECT_EQ(rgb(100, 93), platform::toQRgb(platform::clBtnShadow));
        EXPECT_EQ(rgb(259, 50), platform::toQRgb(platform::clBtnShadow));
        EXPECT_EQ(rgb(1, 50), platform::toQRgb(platform::clBtnHighlight));
        EXPECT_EQ(rgb(50, 1), platform::toQRgb(platform::clBtnHighlight));
        EXPECT_EQ(rgb(0, 50), platform::toQRgb(platform::clBtnFace));

        g.SetTexto("Finalizando...");  // repainted at once, no throw
        g.Desativa();
        EXPECT_EQ(g.Box(), nullptr);
        EXPECT_FALSE(g.Active());
    }
}

// Later updates reuse the one shared object; the third argument of the second update leaves Tipo
// at 0.
TEST_F(ProgressWindowTest, SharedProgressIsCreatedOnceAndFreed) {
    OwnerForm form;
    UpdateSharedProgress(&form, "Recalculando", 0, 100, 0, 5);
    TGAG* shared = SharedProgress();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->owner(), &form);
    EXPECT_EQ(shared->Texto(), "Recalculando");
    tick.advance(1000);
    UpdateSharedProgress(&form, "Exportando", 3, 100, 0, 50);
    EXPECT_EQ(SharedProgress(), shared);
    EXPECT_EQ(shared->Texto(), "Exportando");
    EXPECT_EQ(shared->Tipo, 0);
    EXPECT_EQ(shared->Window()->mg->Posic(), 50);
    CloseSharedProgress();
    EXPECT_EQ(SharedProgress(), nullptr);
    // Closing when nothing is left does nothing.
    CloseSharedProgress();  // nothing left: nothing happens
}

TEST_F(ProgressWindowTest, SharedProgressGoesWithItsOwner) {
    {
        OwnerForm form;
        UpdateSharedProgress(&form, "a", 0, 10, 0, 1);
        ASSERT_NE(SharedProgress(), nullptr);
    }
    // Destroying the owner form frees the shared progress too.
    EXPECT_EQ(SharedProgress(), nullptr);
    UpdateSharedProgress(nullptr, "b", 0, 10, 0, 1);
    // With no owner, the shared progress is freed by FinalizeProgressWindowUnit.
    FinalizeProgressWindowUnit();
    EXPECT_EQ(SharedProgress(), nullptr);
}
