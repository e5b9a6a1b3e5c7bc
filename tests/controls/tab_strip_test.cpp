#include "controls/tab_strip.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace controls;

namespace {

std::vector<std::string> titles(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("Tab" + std::to_string(i));
    return out;
}

// A press, moves and a release as a drag delivers them (the button held during the moves).
void drag(QWidget& w, QPoint from, std::initializer_list<QPoint> through, QPoint to) {
    QTest::mousePress(&w, Qt::LeftButton, {}, from);
    for (QPoint p : through) {
        QMouseEvent move(QEvent::MouseMove, p, w.mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&w, &move);
    }
    QTest::mouseRelease(&w, Qt::LeftButton, {}, to);
}

// The left edge of each tab the strip lays out now.
int tabLeft(TTabi& strip, int index) {
    int s = 0;
    for (int i = strip.firstShown(); i < index; ++i)
        if (strip.qualvisivel(i)) s += strip.LarguraAjustada(i) + strip.B3D;
    return s;
}

}  // namespace

TEST(TabLayout, TenFortyPixelTabsInATwoHundredPixelStrip) {
    const auto all = [](int) { return true; };
    const auto forty = [](int) { return 40; };
    TabLayout l = LayoutTabs(10, 0, 200, 25, 2, all, forty);
    ASSERT_EQ(l.tabs.size(), 5u);  // the fifth crosses the edge and is still drawn
    EXPECT_TRUE(l.overflow);
    EXPECT_EQ(l.tabs[0].left, 2);
    EXPECT_EQ(l.tabs[0].right, 43);
    EXPECT_EQ(l.tabs[4].left, 2 + 4 * 42);
    EXPECT_EQ(l.tabs[4].top, 2);
    EXPECT_EQ(l.tabs[4].bottom, 25);
    // From the fourth tab on (the arrow's step of 3), the rest fits but the last.
    l = LayoutTabs(10, 3, 200, 25, 2, all, forty);
    EXPECT_EQ(l.tabs.front().index, 3);
    EXPECT_EQ(l.tabs.back().index, 7);
    // Invisible tabs take no room.
    l = LayoutTabs(4, 0, 200, 25, 2, [](int i) { return i != 1; }, forty);
    ASSERT_EQ(l.tabs.size(), 3u);
    EXPECT_EQ(l.tabs[1].index, 2);
    EXPECT_EQ(l.tabs[1].left, 44);
    EXPECT_FALSE(l.overflow);
}

TEST(TabStrip, DefaultsTitlesAndFlags) {
    TTabi strip(nullptr, nullptr);
    EXPECT_EQ(strip.size(), QSize(200, 150));
    EXPECT_EQ(strip.Largura, 64);
    EXPECT_EQ(strip.B3D, 2);
    EXPECT_EQ(strip.Font.Name, "Arial");
    EXPECT_EQ(strip.LarguraAjustada(0), 64);  // fixed width until the first painting
    EXPECT_EQ(ShownTabTitle("key|Shown|x"), "Shown|x");
    EXPECT_EQ(ShownTabTitle("Plain"), "Plain");
    // The flags grow with the titles: far past a hundred tabs.
    strip.SetPags(titles(300));
    EXPECT_TRUE(strip.qualvisivel(250));
    strip.fazvisivel(250, false);
    strip.fazenbled(299, false);
    EXPECT_FALSE(strip.qualvisivel(250));
    EXPECT_FALSE(strip.qualenbled(299));
    EXPECT_TRUE(strip.qualvisivel(299));
    strip.fazvisivel(1000, false);  // beyond the titles: kept for when they come
    EXPECT_FALSE(strip.qualvisivel(1000));
    // Fitted widths: the shown title and "W ", or "#" in bold.
    strip.SetPags({"ab|Pump", "Valve"});
    strip.Repaint();
    EXPECT_TRUE(strip.AjustaLargura);
    strip.Canvas().Font = strip.Font;
    EXPECT_EQ(strip.LarguraAjustada(0), strip.Canvas().TextWidth("PumpW "));
    strip.BoldTitulo = true;
    platform::TFont bold = strip.Font;
    bold.Style |= platform::fsBold;
    strip.Canvas().Font = bold;
    const int boldWidth = strip.Canvas().TextWidth("Pump#");
    EXPECT_EQ(strip.LarguraAjustada(0), boldWidth);
}

TEST(TabStrip, ClicksSelectAndSetPaginaIsQuiet) {
    TTabi strip(nullptr, nullptr);
    strip.resize(400, 25);
    strip.show();
    strip.SetPags(titles(4));
    strip.Repaint();
    int changes = 0;
    strip.OnMuda = [&](platform::Component*) { ++changes; };
    strip.SetPagina(2);
    EXPECT_EQ(strip.Pagina, 2);
    EXPECT_EQ(changes, 0);
    strip.fazenbled(1, false);  // disabled tabs still select
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(tabLeft(strip, 1) + 3, 10));
    EXPECT_EQ(strip.Pagina, 1);
    EXPECT_EQ(changes, 1);
    // An invisible tab takes no room: its place belongs to the next one.
    strip.fazvisivel(1, false);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(tabLeft(strip, 2) + 3, 10));
    EXPECT_EQ(strip.Pagina, 2);
    EXPECT_EQ(tabLeft(strip, 2), strip.LarguraAjustada(0) + strip.B3D);
    // Nothing under the point: no selection, no OnMuda.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(390, 10));
    EXPECT_EQ(changes, 2);
}

TEST(TabStrip, ArrowsScrollByHalfTheLaidOutTabs) {
    TTabi strip(nullptr, nullptr);
    strip.resize(200, 25);
    strip.show();
    strip.SetPags(titles(20));
    strip.Repaint();
    ASSERT_TRUE(strip.overflow());
    const auto laidOut = LayoutTabs(20, 0, 200, 25, 2, [](int) { return true; },
                                    [&](int i) { return strip.LarguraAjustada(i); });
    const int step = std::max<int>(1, (static_cast<int>(laidOut.tabs.size()) + 1) / 2);
    EXPECT_EQ(strip.scrollStep(), step);
    int changes = 0, downs = 0;
    strip.OnMuda = [&](platform::Component*) { ++changes; };
    strip.OnMouseDown = [&](platform::Component*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
    // The forward arrow: the last H pixels.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(190, 12));
    EXPECT_EQ(strip.firstShown(), step);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(190, 12));
    EXPECT_EQ(strip.firstShown(), 2 * step);
    // The back arrow, shown once the first tab is past 0.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(165, 12));
    EXPECT_EQ(strip.firstShown(), step);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(downs, 0);  // an arrow press raises no mouse-down
    // Never past the titles.
    for (int i = 0; i < 20; ++i) QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(190, 12));
    EXPECT_EQ(strip.firstShown(), 20 - step + 1);
    for (int i = 0; i < 20; ++i) QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(165, 12));
    EXPECT_EQ(strip.firstShown(), 0);
    // Clicking a tab after scrolling selects the shown one.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(190, 12));
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(3, 12));
    EXPECT_EQ(strip.Pagina, step);
}

TEST(TabStrip, TearOffDragReportsItsPhases) {
    TTabi strip(nullptr, nullptr);
    strip.resize(300, 25);
    strip.show();
    strip.SetPags(titles(3));
    strip.Repaint();
    std::vector<std::array<int, 4>> phases;
    std::vector<std::array<int, 3>> released;
    strip.OnTirandoForm = [&](platform::Component*, int fase, int tab, int x, int y) { phases.push_back({fase, tab, x, y}); };
    strip.OnTirouForm = [&](platform::Component*, int tab, int x, int y) { released.push_back({tab, x, y}); };
    const int x1 = tabLeft(strip, 1) + 3;
    // Without the tear-off switch nothing is reported.
    drag(strip, {x1, 10}, {{x1, 60}}, {x1, 80});
    EXPECT_TRUE(phases.empty());
    strip.tearOff = true;
    drag(strip, {x1, 10}, {{x1, 20}, {x1, 60}, {x1 + 5, 70}}, {x1 + 5, 80});
    ASSERT_EQ(phases.size(), 4u);
    EXPECT_EQ(phases[0], (std::array<int, 4>{0, 1, x1, 10}));
    EXPECT_EQ(phases[1], (std::array<int, 4>{1, 1, x1, 60}));  // only moves outside the strip
    EXPECT_EQ(phases[2], (std::array<int, 4>{1, 1, x1 + 5, 70}));
    EXPECT_EQ(phases[3], (std::array<int, 4>{2, 1, x1 + 5, 80}));
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], (std::array<int, 3>{1, x1 + 5, 80}));
    EXPECT_EQ(strip.draggedTab(), -1);
    // Released inside the strip: phase 2 only.
    phases.clear();
    drag(strip, {x1, 10}, {{x1, 60}}, {x1, 12});
    EXPECT_EQ(phases.back()[0], 2);
    EXPECT_EQ(released.size(), 1u);
}

TEST(TabStrip, PaintsTheSelectedTabJoinedToThePage) {
    TTabi strip(nullptr, nullptr);
    strip.resize(300, 25);
    strip.SetPags(titles(3));
    strip.SetPagina(1);
    const QImage& image = strip.image();
    const int l0 = 2, l1 = 2 + strip.LarguraAjustada(0) + strip.B3D;
    // Unselected tab 0: white left edge and a white baseline.
    EXPECT_EQ(platform::fromQRgb(image.pixel(l0, 10)), 0xFFFFFFu);
    EXPECT_EQ(platform::fromQRgb(image.pixel(l0 + 4, 24)), 0xFFFFFFu);
    // Selected tab 1: drawn from its left - 2, no baseline under it.
    EXPECT_EQ(platform::fromQRgb(image.pixel(l1 - 2, 10)), 0xFFFFFFu);
    EXPECT_NE(platform::fromQRgb(image.pixel(l1 + 6, 24)), 0xFFFFFFu);
    // Right of the last tab: the white baseline runs on to the end.
    EXPECT_EQ(platform::fromQRgb(image.pixel(295, 24)), 0xFFFFFFu);
}

TEST(TabStrip, ArrowBoxesAndTheFramedLook) {
    TTabi strip(nullptr, nullptr);
    strip.resize(200, 25);
    strip.SetPags(titles(20));
    strip.BordaExterna = true;
    strip.frameColor = 0xDEDEDE;
    strip.SetPagina(19);  // selected but scrolled out of sight
    const QImage& image = strip.image();
    auto at = [&](int x, int y) { return platform::fromQRgb(image.pixel(x, y)); };
    // The forward arrow box (175..200 x 2..25): outlined, a raised edge inside
    // it, and a solid triangle in the frame colour.
    EXPECT_EQ(at(199, 12), 0xDEDEDEu);
    EXPECT_EQ(at(175, 12), platform::ColorToRGB(platform::clBtnHighlight) & 0xFFFFFF);
    EXPECT_EQ(at(184, 13), 0xDEDEDEu);
    // No back arrow while the first tab is shown.
    EXPECT_NE(at(160, 13), 0xDEDEDEu);
    // The first tab's framed edge: frame colour on its left, white inside it.
    EXPECT_EQ(at(2, 12), 0xDEDEDEu);
    EXPECT_EQ(at(3, 12), 0xFFFFFFu);
}
