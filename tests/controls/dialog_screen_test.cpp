// The controls' own forms on the screen: the colour and date dialogs, the
// command browser, the text editor's find dialog and the touch entry box,
// each shown at its own size, enlarged, clicked and typed into. After each
// step the screen shows what the form renders of itself, and the parts that
// paint through their own image (the palette, the calendar, the browser's
// lists) show that image.
#include <gtest/gtest.h>

#include <QTest>

#include "controls/colour_dialog.h"
#include "controls/command_browser.h"
#include "controls/command_browser_form.h"
#include "controls/date_dialog.h"
#include "controls/string_grid.h"
#include "controls/text_editor_find_dialog.h"
#include "controls/touch_entry_dialog.h"
#include "platform/ui_service.h"
#include "tests/support/screen_grab.h"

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
    // The lists with room on the screen (an empty browser leaves the items none).
    for (TGEX* list : {form.LGeral, form.LLista})
        if (!list->Surface().visibleRegion().isEmpty()) expectImageShown(list->Surface(), "lists");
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
