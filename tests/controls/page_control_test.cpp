/*
 * Tests TFT, a page control with a tab strip (TTabi) above pages that hold child widgets. The
 * tests cover page counts and geometry, change events that may refuse a change, hiding and
 * disabling pages, tearing pages off into windows by a call or by dragging a tab, insert and
 * delete with confirmation, the translation seam, freeing in either order, and the painted border.
 * makeControl gives every page one label named after its title, and labelsOf reads them back, so a
 * test can follow where a page's widgets went.
 */
#include "controls/page_control.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "foundation/translation.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

using namespace controls;
using Label = platform::Control<QLabel>;

namespace {

// Installs a scripted UI service for each test: confirmations are answered from confirmAnswers and
// the messages shown collect in shown. ui is declared first, so it outlives the scope that points
// to it.
class PageControlTest : public ::testing::Test {
protected:
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope{&ui};
};

// A page control of `titles`, each page holding one label named after its title.
std::unique_ptr<TFT> makeControl(const std::vector<std::string>& titles) {
    auto ft = std::make_unique<TFT>(nullptr, nullptr);
    ft->resize(400, 300);
    ft->SetPages(titles);
    for (int i = 0; i < ft->PageCount(); ++i) {
        // Each label has no owner and is parented to its page, so it moves whenever the page's
        // children move.
        auto* label = new Label(nullptr, ft->PonteiroJanela(i));
        label->setText(QString::fromStdString(titles[static_cast<size_t>(i)]));
        label->setGeometry(10, 10 + i, 80, 20);
    }
    return ft;
}

// The label texts a page holds.
std::vector<std::string> labelsOf(QWidget* page) {
    std::vector<std::string> out;
    // Only direct QLabel children are counted, so once the labels have moved into a torn-off
    // window, the page's list is empty.
    for (QObject* o : page->children())
        if (auto* l = qobject_cast<QLabel*>(o)) out.push_back(l->text().toStdString());
    return out;
}

// Returns the x of the middle of tab index. It adds the adjusted width plus B3D of each visible
// tab from the first one shown up to index, then half of the tab's own width. Hidden tabs take no
// room.
int tabCentre(TTabi& strip, int index) {
    int s = 0;
    for (int i = strip.firstShown(); i < index; ++i)
        if (strip.qualvisivel(i)) s += strip.LarguraAjustada(i) + strip.B3D;
    return s + strip.LarguraAjustada(index) / 2;
}

}  // namespace

TEST_F(PageControlTest, DefaultsAndPages) {
    TFT ft(nullptr, nullptr);
    EXPECT_EQ(ft.GetPages(), std::vector<std::string>{"Primeira"});
    EXPECT_EQ(ft.PageCount(), 1);
    EXPECT_EQ(ft.GetPageIndex(), 0);
    EXPECT_EQ(ft.Alturadaorelha(), 25);
    EXPECT_EQ(ft.Altura(), 8);
    // The strip is as tall as Alturadaorelha.
    EXPECT_EQ(ft.Strip().height(), 25);
    ft.resize(400, 300);
    ft.SetPages({"A", "B", "C"});
    EXPECT_EQ(ft.PageCount(), 3);
    EXPECT_EQ(ft.Strip().GetPags().size(), 3u);
    ft.SetPageIndex(2);
    EXPECT_EQ(ft.GetPageIndex(), 2);
    EXPECT_TRUE(ft.PonteiroJanela(2)->isVisibleTo(&ft));
    EXPECT_FALSE(ft.PonteiroJanela(0)->isVisibleTo(&ft));
    // The shown page fills the area under the strip inside the border.
    EXPECT_EQ(ft.PonteiroJanela(2)->geometry(), QRect(8, 33, 384, 259));
    // In 400 by 300 with a border of 8 and a strip of 25: x 8, y 25 + 8 = 33, width 400 - 16 =
    // 384, height 300 - 33 - 8 = 259. With a border of 4: 4, 29, 392 and 300 - 29 - 4 = 267.
    ft.SetAltura(4);
    EXPECT_EQ(ft.PonteiroJanela(2)->geometry(), QRect(4, 29, 392, 267));
    // Fewer titles release the surplus pages and go back to page 0.
    ft.SetPages({"A", "B"});
    EXPECT_EQ(ft.PageCount(), 2);
    EXPECT_EQ(ft.GetPageIndex(), 0);
    EXPECT_EQ(ft.Strip().Pagina, 0);
    ft.SetPages({});  // an empty list is ignored
    EXPECT_EQ(ft.PageCount(), 2);
    // Far more pages than the control's forms ever had room for.
    std::vector<std::string> many;
    for (int i = 0; i < 150; ++i) many.push_back("P" + std::to_string(i));
    ft.SetPages(many);
    EXPECT_EQ(ft.PageCount(), 150);
    ft.SetPageIndex(140);
    EXPECT_EQ(ft.GetPageIndex(), 140);
}

TEST_F(PageControlTest, OnChangeMayRefuse) {
    auto ft = makeControl({"A", "B", "C"});
    ft->show();
    int after = 0;
    bool allow = false;
    std::vector<int> asked;
    // OnChange is asked with the target tab and refuses by clearing ok. A refusal blocks both a
    // click and SetPageIndex, and OnChangeDepois runs only after a change is accepted.
    ft->OnChange = [&](platform::Component*, int tab, bool& ok) {
        asked.push_back(tab);
        ok = allow;
    };
    ft->OnChangeDepois = [&](platform::Component*) { ++after; };
    TTabi& strip = ft->Strip();
    // y 12 lies inside the 25-pixel strip.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(tabCentre(strip, 1), 12));
    EXPECT_EQ(asked, std::vector<int>{1});
    EXPECT_EQ(ft->GetPageIndex(), 0);
    EXPECT_EQ(strip.Pagina, 0);
    EXPECT_EQ(after, 0);
    ft->SetPageIndex(2);
    EXPECT_EQ(ft->GetPageIndex(), 0);
    EXPECT_EQ(strip.Pagina, 0);
    allow = true;
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(tabCentre(strip, 1), 12));
    EXPECT_EQ(ft->GetPageIndex(), 1);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(ft->PonteiroJanela(1)->isVisible());
    // The arrow keys walk the visible pages.
    ft->JanelaVisivel2(2, false);
    ft->setFocus();
    QTest::keyClick(ft.get(), Qt::Key_Right);
    EXPECT_EQ(ft->GetPageIndex(), 1);
    QTest::keyClick(ft.get(), Qt::Key_Left);
    EXPECT_EQ(ft->GetPageIndex(), 0);
}

TEST_F(PageControlTest, HidingOrDisablingTheCurrentPageMovesTheSelection) {
    auto ft = makeControl({"A", "B", "C", "D"});
    ft->SetPageIndex(1);
    // Page 0 is disabled first, so hiding page 1 has to pass over it and lands on page 2.
    ft->JanelaEnabled(0, false);
    EXPECT_EQ(ft->GetPageIndex(), 1);
    ft->JanelaVisivel(1, false);
    EXPECT_EQ(ft->GetPageIndex(), 2);  // the first page visible and enabled
    EXPECT_EQ(ft->PrimeiraJanelaVisivel(), 2);
    EXPECT_FALSE(ft->EhJanelaVisivel(1));
    EXPECT_FALSE(ft->JanelaVisivel2(2, false));
    EXPECT_EQ(ft->GetPageIndex(), 2);  // JanelaVisivel2 only reports
}

TEST_F(PageControlTest, TearOffAndRestore) {
    // The title "x|B" shows only "B" as the torn-off window's title, while the label keeps the
    // full title.
    auto ft = makeControl({"A", "x|B", "C"});
    ft->show();
    // Tearing off moves page 1's widgets into a separate form and hides the page.
    ft->TearOffPage(1, 100, 120);
    QWidget* form = ft->TornOffForm(1);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(platform::fromQString(form->windowTitle()), "B");
    EXPECT_EQ(labelsOf(form), std::vector<std::string>{"x|B"});
    EXPECT_TRUE(labelsOf(ft->PonteiroJanela(1)).empty());
    EXPECT_FALSE(ft->EhJanelaVisivel(1));
    ft->SetPageIndex(0);
    // The current page is torn off while page 1 is already out, so page 2 is the only page left
    // for the selection.
    ft->TearOffPage(0, -1000, -1000);
    ASSERT_NE(ft->TornOffForm(0), nullptr);
    EXPECT_EQ(ft->GetPageIndex(), 2);  // the selection moved to the page left
    // A third tear-off would leave no page: refused.
    ft->TearOffPage(2, 0, 0);
    EXPECT_EQ(ft->TornOffForm(2), nullptr);
    EXPECT_EQ(labelsOf(ft->PonteiroJanela(2)), std::vector<std::string>{"C"});
    // Tearing off a page again shows its window.
    ft->TearOffPage(1, 0, 0);
    EXPECT_EQ(ft->TornOffForm(1), form);
    // Closing the window gives the page its controls back.
    form->close();
    // Lets the close be handled before the checks.
    QApplication::processEvents();
    EXPECT_EQ(ft->TornOffForm(1), nullptr);
    EXPECT_TRUE(ft->EhJanelaVisivel(1));
    EXPECT_EQ(labelsOf(ft->PonteiroJanela(1)), std::vector<std::string>{"x|B"});
    ft->TearOffPage(2, 0, 0);  // one page is back: now allowed
    EXPECT_NE(ft->TornOffForm(2), nullptr);
}

TEST_F(PageControlTest, TearingOffByDraggingATab) {
    TFT ft(nullptr, nullptr);
    ft.resize(400, 300);
    // The pages are built through BeginLoad, AddLoadedPage and Loaded. Labels "0", "1" and "2"
    // mark which page went where, and SetArrastaeTira(true) turns on the strip's tearOff.
    ft.BeginLoad();
    ft.SetPages({"A", "B", "C"});
    for (int i = 0; i < 3; ++i) {
        auto* label = new Label(nullptr, ft.AddLoadedPage());
        label->setText(QString::number(i));
    }
    ft.SetArrastaeTira(true);
    ft.Loaded();
    ft.show();
    EXPECT_EQ(ft.PageCount(), 3);
    EXPECT_TRUE(ft.Strip().tearOff);
    TTabi& strip = ft.Strip();
    const QPoint start(tabCentre(strip, 1), 10);
    QTest::mousePress(&strip, Qt::LeftButton, {}, start);
    // A press on its own starts no outline.
    EXPECT_EQ(ft.DragOutline(), nullptr);
    const QPoint outside(start.x(), 200);
    // A move to y 200, well below the strip, with the left button held. This starts an outline the
    // size of page 1, centred across the cursor, with its top 5 pixels above it.
    QMouseEvent move(QEvent::MouseMove, outside, strip.mapToGlobal(outside), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&strip, &move);
    ASSERT_NE(ft.DragOutline(), nullptr);
    EXPECT_EQ(ft.DragOutline()->size(), ft.PonteiroJanela(1)->size());
    const QPoint global = strip.mapToGlobal(outside);
    EXPECT_EQ(ft.DragOutline()->pos(), QPoint(global.x() - ft.PonteiroJanela(1)->width() / 2, global.y() - 5));
    // Releasing outside the strip removes the outline and tears page 1 off together with its label
    // "1".
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, outside);
    EXPECT_EQ(ft.DragOutline(), nullptr);
    QWidget* form = ft.TornOffForm(1);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(labelsOf(form), std::vector<std::string>{"1"});
}

TEST_F(PageControlTest, InsertAndDeleteAskFirst) {
    auto ft = makeControl({"A", "B", "C"});
    ft->SetPageIndex(1);
    // The first insert is answered no and changes nothing, and the second is answered yes, so
    // shown[1] is the second confirmation.
    ui.confirmAnswers = {false, true};
    ft->SetInsereTabs(true);
    EXPECT_EQ(ft->PageCount(), 3);
    ft->SetInsereTabs(true);
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[1].kind, "confirm");
    EXPECT_EQ(ui.shown[1].caption, "CONFIRMA\xC7\xC3O");
    EXPECT_EQ(ui.shown[1].text, "Deseja mesmo inserir?");
    // The new page goes in at the current index 1, and the pages after it move up one.
    EXPECT_EQ(ft->GetPages(), (std::vector<std::string>{"A", "<Nova>", "B", "C"}));
    EXPECT_EQ(ft->PageCount(), 4);
    EXPECT_TRUE(labelsOf(ft->PonteiroJanela(1)).empty());  // the current page is left empty
    EXPECT_EQ(labelsOf(ft->PonteiroJanela(2)), std::vector<std::string>{"B"});
    EXPECT_EQ(labelsOf(ft->PonteiroJanela(3)), std::vector<std::string>{"C"});

    ft->SetPageIndex(2);
    // Delete acts on the current page, here index 2, which holds "B".
    ui.confirmAnswers = {true};
    ft->SetApagaTabs(true);
    EXPECT_EQ(ui.shown.back().text, "Deseja mesmo APAGAR?");
    EXPECT_EQ(ft->GetPages(), (std::vector<std::string>{"A", "<Nova>", "C"}));
    EXPECT_EQ(ft->PageCount(), 3);
    // The deleted page's controls go with it; the following pages move back.
    EXPECT_EQ(labelsOf(ft->PonteiroJanela(2)), std::vector<std::string>{"C"});
    EXPECT_EQ(labelsOf(ft->PonteiroJanela(0)), std::vector<std::string>{"A"});
    // A no answer leaves the page count at 3.
    ui.confirmAnswers = {false};
    ft->SetApagaTabs(true);
    EXPECT_EQ(ft->PageCount(), 3);
}

TEST_F(PageControlTest, PageNamesGoThroughTheTranslationSeam) {
    auto ft = makeControl({"Primeira", "Segunda"});
    // The control is used through its TranslatableControl base. Setting the page names renames
    // both the pages and the strip's tabs.
    platform::TranslatableControl& seam = *ft;
    EXPECT_EQ(seam.translationKind(), platform::TranslatableControl::Kind::Tabs);
    EXPECT_EQ(seam.pageNames(), (std::vector<std::string>{"Primeira", "Segunda"}));
    seam.setPageNames({"First", "Second"});
    EXPECT_EQ(ft->GetPages(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(ft->Strip().GetPags(), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(PageControlTest, TwoControlsFreedInEitherOrder) {
    // In each order, one control is freed while the other has a page torn off, and the survivor
    // must keep its pages and labels. Freeing one control therefore has to leave the other's pages
    // and forms alone.
    for (bool firstGoesFirst : {true, false}) {
        auto a = makeControl({"A", "B"});
        auto b = makeControl({"C", "D", "E"});
        b->TearOffPage(1, 0, 0);
        ASSERT_NE(b->TornOffForm(1), nullptr);
        if (firstGoesFirst) {
            a.reset();
            EXPECT_EQ(b->PageCount(), 3);
            EXPECT_EQ(labelsOf(b->PonteiroJanela(0)), std::vector<std::string>{"C"});
            b.reset();
        } else {
            b.reset();
            EXPECT_EQ(a->PageCount(), 2);
            EXPECT_EQ(labelsOf(a->PonteiroJanela(1)), std::vector<std::string>{"B"});
            a.reset();
        }
        // Runs any deferred deletions left by the freed controls and forms before the next round.
        QApplication::processEvents();
    }
}

TEST_F(PageControlTest, PaintsTheBorderAroundThePageArea) {
    using platform::ColorToRGB;
    TFT ft(nullptr, nullptr);
    ft.resize(200, 150);
    ft.Repaint();
    const QImage& plain = ft.image();
    // S is the strip height. Pixels at y 60 lie below the strip, on the left and right borders.
    const int S = 25, W = 200, H = 150;
    auto at = [&](const QImage& image, int x, int y) { return platform::fromQRgb(image.pixel(x, y)); };
    // Colours are compared on their low 24 bits. Without the outer border, the two outer columns
    // are highlight on the left and shadow on the right, and row H - 2 is shadow, giving a raised
    // edge two pixels wide.
    EXPECT_EQ(at(plain, 0, 60), ColorToRGB(platform::clBtnHighlight) & 0xFFFFFF);
    EXPECT_EQ(at(plain, 1, 60), ColorToRGB(platform::clBtnHighlight) & 0xFFFFFF);
    EXPECT_EQ(at(plain, W - 1, 60), ColorToRGB(platform::clBtnShadow) & 0xFFFFFF);
    EXPECT_EQ(at(plain, W - 2, 60), ColorToRGB(platform::clBtnShadow) & 0xFFFFFF);
    EXPECT_EQ(at(plain, 60, H - 2), ColorToRGB(platform::clBtnShadow) & 0xFFFFFF);
    EXPECT_EQ(at(plain, 4, S + 2), ColorToRGB(ft.Color) & 0xFFFFFF);  // the band around the page
    // SetBordaExterna adds an outer line of 0xDEDEDE and pushes the highlight and shadow inward,
    // and the strip takes the same colour for its frame.
    ft.SetBordaExterna(true);
    const QImage& framed = ft.image();
    EXPECT_EQ(at(framed, 0, 60), 0xDEDEDEu);
    EXPECT_EQ(at(framed, 60, H - 1), 0xDEDEDEu);
    EXPECT_EQ(at(framed, 2, 60), ColorToRGB(platform::clBtnHighlight) & 0xFFFFFF);
    EXPECT_EQ(at(framed, W - 3, 60), ColorToRGB(platform::clBtnShadow) & 0xFFFFFF);
    EXPECT_EQ(ft.Strip().frameColor, 0xDEDEDEu);
}
