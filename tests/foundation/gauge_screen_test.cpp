// The progress bar on the screen: shown in a window at a normal size, its
// position, range and percentage changed as a long task does, then enlarged.
// After each step the screen shows the bar's own image, and a full repaint
// changes nothing on the screen.
#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "foundation/gauge_bar.h"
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
        {"position set", [&] { g->SetPosic(30); }},
        {"with its percentage",
         [&] {
             g->SetPerc(true);
             g->SetPosic(55);
         }},
        {"range and position at once", [&] { g->MM(1000, 200, 900); }},
        {"range narrowed", [&] { g->SetMax(950); }},
        {"values stored, then shown", [&] {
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
