// The controls' own forms on the screen: the colour and date dialogs, the
// command browser and its index search, the text editor's find dialog, the
// touch entry box and the touch list box with its on-screen keyboard,
// each shown at its own size, enlarged, clicked and typed into. After each
// step the screen shows what the form renders of itself, and the parts that
// paint through their own image (the palette, the calendar, the browser's
// lists) show that image.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/colour_dialog.h"
#include "controls/command_browser.h"
#include "controls/command_browser_form.h"
#include "controls/command_browser_index.h"
#include "controls/command_browser_search.h"
#include "controls/date_dialog.h"
#include "controls/string_grid.h"
#include "controls/text_editor_find_dialog.h"
#include "controls/touch_entry_dialog.h"
#include "controls/touch_keyboard.h"
#include "controls/touch_list_dialog.h"
#include "platform/ui/ui_service.h"
#include "tests/support/screen_grab.h"
#include "tests/support/test_paths.h"

using namespace controls;

namespace {

class DialogScreen : public ::testing::Test {
protected:
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope{&ui};
};

// A part that paints through its own image shows that image, also where the
// form around it scrolls it partly out of sight.
void expectImageShown(platform::CanvasWidget& part, const char* state) {
    SCOPED_TRACE(state);
    screen_grab::settle(*part.window());
    EXPECT_TRUE(screen_grab::screenShowsVisible(part, part.image()));
}

}  // namespace

TEST_F(DialogScreen, ColourDialog) {
    bool seen = false;
    ui.formAnswers.push_back([&](QDialog& dialog) {
        auto& form = dynamic_cast<TF_CorSeleciona&>(dialog);
        seen = true;
        screen_grab::expectFormOnScreen(form, *form.pb, Qt::Key_Tab);
        expectImageShown(*form.pb, "palette clicked");
    });
    TCorSeleciona picker(nullptr);
    picker.Execute();
    EXPECT_TRUE(seen);
}

TEST_F(DialogScreen, DateDialog) {
    bool seen = false;
    ui.formAnswers.push_back([&](QDialog& dialog) {
        auto& form = dynamic_cast<TF_Calen&>(dialog);
        seen = true;
        screen_grab::expectFormOnScreen(form, *form.cal, Qt::Key_Right);
        expectImageShown(*form.cal, "calendar clicked");
    });
    TFCalen picker(nullptr);
    picker.executa();
    EXPECT_TRUE(seen);
}

TEST_F(DialogScreen, CommandBrowser) {
    TLSBrowser browser(nullptr);
    TF_Browser form(&browser);
    form.browser = &browser;
    screen_grab::expectFormOnScreen(form, *form.LGeral->viewport(), Qt::Key_Down);
    for (TGEX* list : {form.LGeral, form.LLista}) expectImageShown(list->Surface(), "lists");
}

// The items list keeps a usable width whatever the lists hold, also once
// the window is enlarged: no groups, groups without items, items without
// members, items with members. The panes fill the enlarged window.
TEST_F(DialogScreen, CommandBrowserListsKeepTheirWidth) {
    struct Case {
        const char* what;
        std::vector<std::string> groups, items, members;
    } cases[] = {{"nothing", {}, {}, {}},
                 {"groups without items", {"Painel", "Planilha"}, {}, {}},
                 {"items without members", {"Painel"}, {"Botao", "Texto"}, {}},
                 {"items with members", {"Painel"}, {"Botao", "Texto"}, {"Valor", "Cor"}}};
    const std::string folder = testing_support::makeTempFolder("browser_screen");
    SetCommandBrowserFolder(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FinalizeCommandBrowserUnit();  // no index of the case before
        TLSBrowser browser(nullptr);
        TF_Browser form(&browser);
        form.browser = &browser;
        form.onCarrega = [&](platform::Component*, std::int32_t tipo, const std::string&, bool&) {
            database::TStringList& target = tipo == 1 ? browser.Geral() : tipo == 2 ? browser.Lista() : browser.Props();
            target.Clear();
            for (const std::string& line : tipo == 1 ? c.groups : tipo == 2 ? c.items : c.members) target.Add(line);
        };
        screen_grab::showTopLevel(form, form.size());
        screen_grab::resizeTopLevel(form, form.size() + QSize(200, 150));
        EXPECT_EQ(form.VSplit2->width(), form.width());
        EXPECT_EQ(form.Panel2->geometry().bottom(), form.height() - 1);
        EXPECT_EQ(form.LProps->isHidden(), c.members.empty());
        for (TGEX* list : {form.LGeral, form.LLista}) {
            SCOPED_TRACE(list->name());
            EXPECT_GE(list->width(), 120);
            EXPECT_FALSE(list->Surface().visibleRegion().isEmpty());
            expectImageShown(list->Surface(), "enlarged");
        }
    }
    FinalizeCommandBrowserUnit();
    SetCommandBrowserFolder({});
    std::filesystem::remove_all(folder);
}

TEST_F(DialogScreen, FindDialogAndTouchEntryBox) {
    TF_Acha find(nullptr);
    {
        SCOPED_TRACE("find dialog");
        screen_grab::expectFormOnScreen(find, *find.EL, Qt::Key_A);
    }
    TF_LBOX entry;
    {
        SCOPED_TRACE("touch entry box");
        screen_grab::expectFormOnScreen(entry, *entry.ETexto, Qt::Key_5);
    }
}

TEST_F(DialogScreen, IndexSearchForm) {
    TF_ListaBrowser search(nullptr);
    screen_grab::expectFormOnScreen(search, *search.ENome, Qt::Key_A);
}

// The list box for a finger, with its on-screen keyboard: a key held shows
// pressed, released shows raised, on the screen as in the keyboard's image.
TEST_F(DialogScreen, TouchListBoxWithKeyboard) {
    const std::string folder = testing_support::makeTempFolder("touch_list_screen");
    testing_support::writeFileBytes(folder + "TOUCHSCREEN.INI", "[KeyBoard]\r\nUse=1\r\n");
    TF_LBoxLista1 form(folder);
    platform::EntryBoxRequest r;
    r.listChoice = true;
    for (int i = 0; i < 30; ++i) r.items.push_back("Item " + std::to_string(i));
    r.selected = 2;
    form.setUp(r);
    screen_grab::expectFormOnScreen(form, *form.Lista1->viewport(), Qt::Key_Down);
    ASSERT_TRUE(form.Teclado->isVisible());
    expectImageShown(*form.Teclado, "keyboard");
    const QPoint key(form.Teclado->LargX / 2 + 2, form.Teclado->LargY / 2 + 2);
    QTest::mousePress(form.Teclado, Qt::LeftButton, {}, key);
    expectImageShown(*form.Teclado, "key held");
    QTest::mouseRelease(form.Teclado, Qt::LeftButton, {}, key);
    expectImageShown(*form.Teclado, "key released");
    EXPECT_TRUE(screen_grab::screenShowsRendered(form)) << "key released";
    std::filesystem::remove_all(folder);
}
