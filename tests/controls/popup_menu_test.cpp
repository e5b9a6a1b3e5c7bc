/*
 * Drives TLMenu without real input. Popup builds the form, and the tests then call HitTest, Hover,
 * Release and Key directly and read pixels of the form's image. Lista holds entry strings of the
 * form "reference;caption|hint", from which LMenuShownText keeps only the caption. Typing into
 * EInicie1 only starts TimerPesquisa, and SearchTimerFired applies the filter. Submenus come
 * through OnSubMenu, and each submenu points back to its parent through MenuPai. Closing and
 * freeing are deferred: the tests flush posted events or DeferredDelete before checking Form() or
 * QPointers.
 */
#include "controls/popup_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "controls/ini_edit.h"

using namespace controls;
using namespace platform;

namespace {

// Adds entries "entry 0" to "entry <count - 1>" to Lista.
void numbered(TLMenu& menu, int count) {
    for (int i = 0; i < count; ++i) menu.Lista.Add("entry " + std::to_string(i));
}

// The centre of entry `index` in the popup.
QPoint centreOf(TLMenu& menu, int index) {
    for (int y = 0; y < menu.Form()->height(); ++y)
        if (menu.HitTest(5, y) == index) return {10, y + menu.LargY / 2};
    return {-1, -1};
}

}  // namespace

TEST(PopupMenu, SeventeenEntriesShowAndTheSearchFilters) {
    TLMenu menu(nullptr);
    numbered(menu, 25);
    // Entry 20 lies past the 17 shown entries, so the search has to reach entries that are not yet
    // listed.
    menu.Lista[20] = "Gravar tabela";
    menu.ComPesquisa = true;
    menu.Popup(nullptr, 10, 10);
    ASSERT_NE(menu.Form(), nullptr);
    const std::vector<int> shown = menu.ShownEntries();
    // Of the 25 entries, the first 17 are shown, so the last shown one is 16.
    ASSERT_EQ(shown.size(), 17u);
    EXPECT_EQ(shown.back(), 16);
    // DY + search panel (2 x 7 + 43) + 17 entries of 20 with gaps of 1 + DY.
    EXPECT_EQ(menu.Form()->height(), 2 + 14 + 43 + 17 * 21 - 1 + 2);
    menu.Form()->EInicie1->setText("tab");
    // Typing only starts the search timer. The list changes when SearchTimerFired runs on the next
    // line.
    EXPECT_TRUE(menu.Form()->TimerPesquisa->isActive());
    menu.SearchTimerFired();
    // "tab" matches only "Gravar tabela".
    EXPECT_EQ(menu.ShownEntries(), std::vector<int>{20});
    menu.CloseNow();
    EXPECT_EQ(menu.Form(), nullptr);
}

TEST(PopupMenu, SearchMatchesCaptionsWithAcceleratorsAndHints) {
    EXPECT_TRUE(LMenuEntryMatches("3;&Salvar|grava o arquivo", "sal"));
    EXPECT_TRUE(LMenuEntryMatches("3;S&alvar|x", "sal"));
    EXPECT_TRUE(LMenuEntryMatches("4;Abrir|procura o ARQUIVO", "arq"));
    EXPECT_FALSE(LMenuEntryMatches("5;Fechar|sai", "arq"));
    EXPECT_FALSE(LMenuEntryMatches("55;x", "55"));  // the reference is not searched
    // A search of blanks matches any entry.
    EXPECT_TRUE(LMenuEntryMatches("anything", "  "));
    EXPECT_EQ(LMenuShownText("12;Abrir|hint"), "Abrir");
    EXPECT_EQ(LMenuShownText("plain"), "plain");
}

TEST(PopupMenu, PlacementStaysInsideTheScreen) {
    TLMenu menu(nullptr);
    menu.LargX = 200;
    menu.Lista.Add("a");
    const int screen = QGuiApplication::primaryScreen()->geometry().width();
    menu.Popup(nullptr, screen - 30, 10);
    EXPECT_EQ(menu.Form()->width(), 200);
    // Asked for x = screen - 30 with a width of 200, the menu moves left to screen - 205, so its
    // right edge ends 5 pixels inside the screen.
    EXPECT_EQ(menu.Form()->x(), screen - 205);
}

TEST(PopupMenu, ArrowKeysAndSeparators) {
    TLMenu menu(nullptr);
    menu.Lista.Add("a");
    menu.Lista.Add("-");
    menu.Lista.Add("b");
    menu.Popup(nullptr, 10, 10);
    // Starts on entry 2, the last one, so the next Down has nowhere to go.
    menu.SetValor(2);
    EXPECT_TRUE(menu.Key(Qt::Key_Down));
    EXPECT_EQ(menu.Valor(), 2);  // the last entry keeps the highlight
    EXPECT_TRUE(menu.Key(Qt::Key_Up));
    EXPECT_EQ(menu.Valor(), 1);  // an empty search lands on the separator
    // The test expects skipNextMove to be set after this keyboard move.
    EXPECT_TRUE(menu.Form()->skipNextMove);
    EXPECT_TRUE(menu.Key(Qt::Key_Up));
    EXPECT_EQ(menu.Valor(), 0);
    EXPECT_TRUE(menu.Key(Qt::Key_Down));
    EXPECT_EQ(menu.Valor(), 2);  // Down skips it
}

TEST(PopupMenu, PlainEntriesClickAndForeignReferencesDoNothing) {
    TLMenu menu(nullptr);
    menu.Lista.Add("one");
    menu.Lista.Add("12;x");
    int clicked = -1;
    menu.OnClick = [&](Component*, std::int32_t item) { clicked = item; };
    menu.Popup(nullptr, 10, 10);
    const QPoint second = centreOf(menu, 1);
    // The entry with reference 12 gives no OnClick, and the popup stays open.
    menu.Release(second.x(), second.y());
    EXPECT_EQ(clicked, -1);
    ASSERT_NE(menu.Form(), nullptr);  // still open
    const QPoint first = centreOf(menu, 0);
    menu.Release(first.x(), first.y());
    EXPECT_EQ(clicked, 0);
    // A plain entry calls OnClick with its index and closes the form before Release returns.
    EXPECT_EQ(menu.Form(), nullptr);
}

TEST(PopupMenu, ThirdLevelChoiceClosesEveryPopupFirst) {
    QMenu root;
    root.addAction("Top");
    QMenu* second = root.addMenu("Second");
    QAction* hiddenTag = root.addAction("Hidden by tag");
    hiddenTag->setProperty("Tag", 17);
    QAction* disabled = root.addAction("Disabled");
    disabled->setEnabled(false);
    QAction* checked = root.addAction("Checked");
    checked->setCheckable(true);
    checked->setChecked(true);
    QMenu* third = second->addMenu("Third");
    QAction* leaf = third->addAction("Leaf");
    leaf->setStatusTip("the deepest");

    TLMenu menu(nullptr);
    menu.LoadFromMenuItem(&root, false);
    // Three entries: Top, Second and Checked. The tagged action and the disabled one are left out
    // when not searching, and the checked one is entry 2, which Marca reports.
    ASSERT_EQ(menu.Lista.Count(), 3);
    EXPECT_EQ(LMenuShownText(menu.Lista[1]), "Second");
    EXPECT_TRUE(menu.Marca(2));
    EXPECT_EQ(menu.Font.Height(), 7 - menu.LargY);

    std::vector<QPointer<TF_LMenu>> forms;
    TLMenu* secondMenu = nullptr;
    // Keeps the first submenu reported and ignores any later one.
    menu.OnSubMenu = [&](TLMenu* sub) { secondMenu = secondMenu ? secondMenu : sub; };
    menu.Popup(nullptr, 10, 10);
    forms.emplace_back(menu.Form());
    QPoint at = centreOf(menu, 1);
    menu.Release(at.x(), at.y());
    ASSERT_NE(secondMenu, nullptr);
    // The parent stays busy while its submenu is open.
    EXPECT_TRUE(menu.Form()->busy);
    forms.emplace_back(secondMenu->Form());
    TLMenu* thirdMenu = nullptr;
    secondMenu->OnSubMenu = [&](TLMenu* sub) { thirdMenu = sub; };
    at = centreOf(*secondMenu, 0);
    secondMenu->Release(at.x(), at.y());
    ASSERT_NE(thirdMenu, nullptr);
    forms.emplace_back(thirdMenu->Form());
    EXPECT_EQ(thirdMenu->MenuPai, secondMenu);

    int openWhenTriggered = -1;
    // Counts the popups still visible when the leaf's action runs. The expected 0 means every
    // level is hidden before the action fires.
    QObject::connect(leaf, &QAction::triggered, [&] {
        openWhenTriggered = 0;
        for (auto& f : forms)
            if (f && f->isVisible()) ++openWhenTriggered;
    });
    at = centreOf(*thirdMenu, 0);
    thirdMenu->Release(at.x(), at.y());
    EXPECT_EQ(openWhenTriggered, 0);
    // The forms are released with deleteLater, so flushing DeferredDelete is what turns the
    // QPointers null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto& f : forms) EXPECT_TRUE(f.isNull());

    // Searching lists the whole tree, depth first, with the parents' captions.
    menu.LoadFromMenuItem(&root, true);
    std::vector<std::string> shown;
    for (const std::string& e : menu.Lista.lines) shown.push_back(LMenuShownText(e));
    // Searching lists the tagged action but still not the disabled one. Leaf carries its parent's
    // caption, and its status tip becomes searchable text.
    EXPECT_EQ(shown, (std::vector<std::string>{"Top", "Second", "Second - Third", "Third - Leaf", "Hidden by tag", "Checked"}));
    EXPECT_TRUE(LMenuEntryMatches(menu.Lista[3], "deep"));
}

TEST(PopupMenu, FreesItselfAfterTheChoiceWhenAsked) {
    // A QPointer on a heap menu shows when the menu deletes itself.
    QPointer<TLMenu> menu = new TLMenu(nullptr);
    menu->Lista.Add("one");
    menu->LiberaAoFechar = true;
    int freed = 0;
    menu->OnLiberar = [&](Component*) { ++freed; };
    menu->Popup(nullptr, 10, 10);
    const QPoint at = centreOf(*menu, 0);
    menu->Release(at.x(), at.y());
    EXPECT_EQ(freed, 1);
    ASSERT_FALSE(menu.isNull());  // not inside its own handler
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
}

TEST(PopupMenu, PaintsHighlightMarksAndImages) {
    TLMenu menu(nullptr);
    menu.Lista.Add("a");
    menu.Lista.Add("b");
    menu.SetMarca(1, true);
    menu.FiguraNum = 0;
    TBitmap picture(4, 4);
    picture.Canvas().Brush.Color = clSilver;
    picture.Canvas().FillRect({0, 0, 4, 4});
    menu.SetFigura(picture);
    menu.Popup(nullptr, 10, 10);
    // Hovering over entry 0 makes it the current value and draws its highlight.
    menu.Hover(20, centreOf(menu, 0).y());
    EXPECT_EQ(menu.Valor(), 0);
    const QImage& image = menu.Form()->image();
    const int top0 = centreOf(menu, 0).y() - menu.LargY / 2;
    // Highlighted entry background, the strip in the button face, the silver image recoloured.
    EXPECT_EQ(fromQRgb(image.pixel(menu.Form()->width() - 8, top0 + 3)), TColor(0xFFCC99));
    EXPECT_EQ(fromQRgb(image.pixel(menu.BordaX + 7 + 1, top0 + 9)), colorRGB(clBtnFace));
    const int top1 = centreOf(menu, 1).y() - menu.LargY / 2;
    EXPECT_EQ(fromQRgb(image.pixel(menu.BordaX + 9, top1 + 9)), clBlack);  // the check mark
}

TEST(PopupMenu, ReturnOnTheOneMatchTriggersAndClosesTheChain) {
    QMenu root;
    root.addAction("Abrir");
    QAction* save = root.addAction("Salvar");
    int triggered = 0;
    QObject::connect(save, &QAction::triggered, [&] { ++triggered; });
    TLMenu menu(nullptr);
    menu.ComPesquisa = true;
    menu.LoadFromMenuItem(&root, false);
    menu.Popup(nullptr, 10, 10);
    menu.Form()->EInicie1->setText("salv");
    EXPECT_TRUE(menu.Key(Qt::Key_Return));  // the pending search applies at once
    EXPECT_EQ(triggered, 1);
    // Return with one match left triggers that action directly.
    EXPECT_NE(menu.Form(), nullptr);  // asked to close, closes when the posted close arrives
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.Form(), nullptr);
}

TEST(PopupMenu, Ctl3DFrameAndGradient) {
    TLMenu menu(nullptr);
    menu.Lista.Add("a");
    menu.Ctl3D = true;
    menu.Degrade = true;
    menu.LargY = 30;
    menu.Popup(nullptr, 10, 10);
    const QImage& image = menu.Form()->image();
    const int w = menu.Form()->width(), h = menu.Form()->height();
    // Column 1 on the left is highlighted, and the last column and last row are shaded.
    EXPECT_EQ(fromQRgb(image.pixel(1, 5)), colorRGB(clBtnHighlight));
    EXPECT_EQ(fromQRgb(image.pixel(w - 1, 5)), colorRGB(clBtnShadow));
    EXPECT_EQ(fromQRgb(image.pixel(5, h - 1)), colorRGB(clBtnShadow));
    // The entry's bottom row is its colour darkened by 51 per channel.
    const int x = menu.Form()->width() - 10, bottom = menu.DY + 30 - 1;
    EXPECT_EQ(fromQRgb(image.pixel(x, menu.DY + 2)), TColor(0x99CCCC));
    // TColor 0x99CCCC holds red 204, green 204 and blue 153, since red is in the low byte. Taking
    // 51 from each gives 153, 153, 102.
    EXPECT_EQ(fromQRgb(image.pixel(x, bottom)), RGB(204 - 51, 204 - 51, 153 - 51));
}
