// The progress displays on the screen: the progress bar shown in a window at
// a normal size, its position, range and percentage changed as a long task
// does, then enlarged (the screen shows the bar's own image, and a full
// repaint changes nothing on the screen); the progress window, the progress
// box and the wait window as a task puts them up and advances them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <vector>

#include "foundation/gauge_bar.h"
#include "foundation/progress_box.h"
#include "foundation/progress_form.h"
#include "foundation/progress_window.h"
#include "foundation/wait_window.h"
#include "tests/support/fake_tick.h"
#include "tests/support/screen_grab.h"

using foundation::TMGauge;

namespace {

void expectGaugeShown(TMGauge& g, const char* state) {
    SCOPED_TRACE(state);
    screen_grab::settle(*g.window());
    ASSERT_EQ(g.image().size(), g.size());
    EXPECT_TRUE(screen_grab::screenShows(g, g.image()));
    EXPECT_TRUE(screen_grab::sameAfterFullRepaint(g, [&] { g.Invalidate(); }));
}

}  // namespace

TEST(GaugeScreen, ShownAdvancedAndEnlarged) {
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* g = new TMGauge(nullptr, &top);
    layout->addWidget(g);
    g->Font.setHeight(-40);
    screen_grab::showTopLevel(top);
    expectGaugeShown(*g, "shown");
    const struct {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"position set with its percentage",
         [&] {
             g->SetPerc(true);
             g->SetPosic(55);
         }},
        {"range and position at once", [&] { g->MM(1000, 200, 900); }},
        {"values stored, then shown",
         [&] {
             g->SetValues(100, 0, 10);
             g->Invalidate();
         }},
    };
    for (const auto& step : steps) {
        step.act();
        expectGaugeShown(*g, step.what);
    }
    screen_grab::resizeTopLevel(top, screen_grab::kNormalSize + QSize(200, 150));
    expectGaugeShown(*g, "enlarged");
}

// The progress window of each layout, advanced by its task, and the progress
// box drawn by hand in the middle of the screen.
TEST(ProgressScreen, WindowAndBoxAdvanced) {
    testing_support::FakeTick tick;
    for (int kind : {0, 2}) {
        SCOPED_TRACE(kind);
        foundation::TGAG g(nullptr);
        g.Tipo = kind;
        g.SetTexto("Copiando");
        g.AtivaMM(100, 0);
        foundation::TFGAG1GG* w = g.Window();
        ASSERT_NE(w, nullptr);
        screen_grab::showTopLevel(*w, w->size());
        EXPECT_TRUE(screen_grab::screenShowsRendered(*w)) << "shown";
        EXPECT_TRUE(screen_grab::screenShows(*w->mg, w->mg->image())) << "its bar";
        tick.advance(1000);
        g.SetPosicao(60);
        g.SetTexto("Ordenando");
        EXPECT_TRUE(screen_grab::screenShowsRendered(*w)) << "advanced";
        EXPECT_TRUE(screen_grab::screenShows(*w->mg, w->mg->image())) << "its bar advanced";
        g.Desativa();
    }
    foundation::TGAG g(nullptr);
    g.Tipo = 4;
    g.SetTexto("Instalando...");
    g.Ativa();
    foundation::ProgressBox* box = g.Box();
    ASSERT_NE(box, nullptr);
    screen_grab::settle(*box);
    EXPECT_TRUE(screen_grab::screenShows(*box, box->Picture())) << "box shown";
    tick.advance(1000);
    g.mm(100, 0, 70);
    g.SetTexto("Quase pronto");
    screen_grab::settle(*box);
    EXPECT_TRUE(screen_grab::screenShows(*box, box->Picture())) << "box advanced";
    g.Desativa();
}

// The wait window a refresh of the device list puts up, still between two
// steps of its animation.
TEST(ProgressScreen, WaitWindow) {
    std::string result;
    foundation::ShowWait(nullptr, result);
    foundation::TFAWAIT* w = foundation::CurrentWaitWindow();
    ASSERT_NE(w, nullptr);
    w->Timer1->stop();
    screen_grab::showTopLevel(*w, w->size());
    EXPECT_TRUE(screen_grab::screenShowsRendered(*w)) << "shown";
    w->Timer1Timer();
    w->Timer1->stop();
    EXPECT_TRUE(screen_grab::screenShowsRendered(*w)) << "one step on";
    foundation::EndWait();
    w->Timer1Timer();  // the tick after the end closes it
    EXPECT_EQ(foundation::CurrentWaitWindow(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
