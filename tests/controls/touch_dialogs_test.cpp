/*
 * Tests the touch-screen entry, list and message dialogs and the on-screen keyboard with
 * GoogleTest. Most tests build a TF_LBOX or TF_LBoxLista1, pass an EntryBoxRequest to setUp, call
 * its handler methods directly, and check confirmed, closed, the entry text and the timers. Tests
 * that go through LBoxNumber or LBoxMessage install a TouchUiService with ScopedUiService. They
 * answer the modal dialog from a zero-delay timer, because those calls do not return until the
 * dialog closes. Keyboard tests first make a real window active so that synthesized key events
 * reach the focus widget.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "controls/lbox.h"
#include "controls/touch_entry_dialog.h"
#include "controls/touch_keyboard.h"
#include "controls/touch_list_dialog.h"
#include "controls/touch_ui_service.h"
#include "platform/base/text1252.h"
#include "tests/support/test_paths.h"

using namespace controls;
using namespace platform;

namespace {

// Builds a numeric request with a fixed step of 1. acceptEntry is set only when check is true, and
// its lambda captures the limits by value so they outlive this call.
EntryBoxRequest numberRequest(const std::string& text, double maximum, double minimum, bool check) {
    EntryBoxRequest r;
    r.text = text;
    r.maximum = maximum;
    r.minimum = minimum;
    r.step = 1;
    if (check) r.acceptEntry = [=](const std::string& e) { return EntryWithinLimits(e, maximum, minimum); };
    return r;
}

// PressKeyboardKey takes a key index, so tests find keys by their caption text through
// KeyboardCaptions.
int captionIndex(const char* caption) { return KeyboardCaptions().IndexOf(caption); }

// The window must be active before setFocus, or QApplication::focusWidget would not report the
// target. Key events sent by the keyboard go to that focus widget.
void focusOn(QWidget& window, QWidget* target) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    target->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), target);
}

}  // namespace

// Stepping up from 9 with a maximum of 10 gives 10. The first tick of the repeat timer shortens
// its interval from 500 to 50, and later ticks stay clamped at 10. StepMouseUp stops the repeat,
// and one step down gives 9 again.
TEST(TouchEntryDialog, SteppingClampsAndRepeatsFaster) {
    TF_LBOX form;
    form.setUp(numberRequest("9", 10, 0, true));
    form.FormShow();
    EXPECT_TRUE(form.SBM1->isVisibleTo(&form));
    form.SBM1MouseDown();
    EXPECT_EQ(form.entryText(), "10");
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 500);
    form.Timer1Timer();
    EXPECT_EQ(form.Timer1->interval(), 50);
    EXPECT_EQ(form.entryText(), "10");
    form.Timer1Timer();
    EXPECT_EQ(form.entryText(), "10");
    form.StepMouseUp();
    EXPECT_FALSE(form.Timer1->isActive());
    form.SBM2MouseDown();
    EXPECT_EQ(form.entryText(), "9");

    // A comma decimal steps up and is written with the system separator.
    TF_LBOX comma;
    // Maximum and minimum are both 0 and there is no check, so nothing clamps and 1,5 plus 1 gives
    // 2.5.
    comma.setUp(numberRequest("1,5", 0, 0, false));
    comma.Passo = 1;
    comma.SBM1MouseDown();
    EXPECT_EQ(comma.entryText(), "2.5");
}

// With a maximum of 10, confirming 12 shows exactly one message through the scripted service and
// leaves the form neither confirmed nor closed. Changing the text to 7 then confirms and closes
// it.
TEST(TouchEntryDialog, RangeRefusalKeepsTheDialogOpen) {
    ScriptedUiService answers;
    ScopedUiService scoped(&answers);
    TF_LBOX form;
    form.setUp(numberRequest("12", 10, 0, true));
    form.FormShow();
    form.B1Click();
    EXPECT_FALSE(form.confirmed);
    EXPECT_FALSE(form.closed);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].text, "Valor 12 \xE9 maior que o permitido. (10)");
    form.ETexto->setText("7");
    form.B1Click();
    EXPECT_TRUE(form.confirmed);
    EXPECT_TRUE(form.closed);
    EXPECT_EQ(form.answer().text, "7");

    // Equal limits switch the check off.
    TF_LBOX free;
    // Limits of 5 and 5 clear ChecaLimites and hide SBM1, so 99 is accepted.
    free.setUp(numberRequest("99", 5, 5, true));
    free.FormShow();
    EXPECT_FALSE(free.ChecaLimites);
    EXPECT_FALSE(free.SBM1->isVisibleTo(&free));
    free.B1Click();
    EXPECT_TRUE(free.confirmed);
}

// update1 is the inactivity timer; it starts at kEntryInactivityMs when the form is shown.
TEST(TouchEntryDialog, EveryChangeRestartsTheInactivityCount) {
    TF_LBOX form;
    form.setUp(numberRequest("", 0, 0, false));
    form.FormShow();
    EXPECT_TRUE(form.update1->isActive());
    EXPECT_EQ(form.update1->interval(), kEntryInactivityMs);
    form.update1->stop();  // as if the count had run on
    QElapsedTimer sent;
    sent.start();
    form.ETexto->setText("x");
    // Reading remainingTime straight after setText shows that the text change restarted the
    // stopped timer with a full count.
    const int remaining = form.update1->remainingTime();
    EXPECT_TRUE(form.update1->isActive());
    // The whole count, less what a coarse timer rounds off (5 %) and the while
    // a busy machine took to read it.
    EXPECT_GE(remaining, kEntryInactivityMs * 95 / 100 - static_cast<int>(sent.elapsed()) - 1);
    // When the inactivity timer fires, the form closes without confirming.
    form.update1Timer();
    EXPECT_TRUE(form.closed);
    EXPECT_FALSE(form.confirmed);
}

TEST(TouchEntryDialog, KeypadAndDelete) {
    TF_LBOX form;
    form.setUp(numberRequest("4", 0, 0, false));
    focusOn(form, form.ETexto);
    // With the cursor after the 4, keypad presses insert behind it, giving 47. and not 7.4.
    form.ETexto->setCursorPosition(1);
    form.SBM3Click(form.Keypad[0]);   // "7"
    form.SBM3Click(form.Keypad[10]);  // "."
    EXPECT_EQ(form.entryText(), "47.");
    // SBM14Click empties the whole entry, not just one character.
    form.SBM14Click();
    EXPECT_EQ(form.entryText(), "");
    form.close();
}

// After a dead key, a letter composes into one character, and a dead key followed by a blank types
// the dead key itself. CAPS stays latched, Apaga removes the O, and the U comes out upper case.
TEST(TouchKeyboard, DeadKeysCapsAndBrazilianKeys) {
    TF_LBOX form;
    form.setUp(numberRequest("", 0, 0, false));
    form.Teclado->show();
    focusOn(form, form.ETexto);
    TouchKeyboard& keys = *form.Teclado;
    auto press = [&](const char* caption) { PressKeyboardKey(keys, captionIndex(caption)); };
    press("^");
    press("A");
    press("\xB4");
    press("E");
    press("~");
    press("A");
    press("\xC7");
    press("~");
    press(" ");  // a dead key followed by a blank types itself
    press("/");
    press("CAPS");
    press("O");
    press("Apaga");
    press("U");
    EXPECT_EQ(fromQString(form.ETexto->text()), "\xE2\xE9\xE3\xE7~/U");
    EXPECT_TRUE(keys.typing.caps);
    // Enter must confirm the form, so the key has to reach the form and not just the line edit.
    press("Enter");  // Return reaches the form's preview as OK
    EXPECT_TRUE(form.confirmed);

    // The stroke order of SendKey: Ctrl, Shift, Alt down, the key, then up in reverse.
    TypingState state;
    // Oem7 with shift sets a pending dead key and types nothing. An unshifted X that cannot
    // combine with it yields the dead key followed by lower-case x.
    EXPECT_EQ(KeyText(vk::Oem7, true, state), "");
    EXPECT_EQ(state.dead, '^');
    EXPECT_EQ(KeyText('X', false, state), "^x");
    // Pressing the same dead key twice types it twice, and the second press clears the pending
    // state.
    EXPECT_EQ(KeyText(vk::Oem4, false, state), "");
    EXPECT_EQ(KeyText(vk::Oem4, false, state), "\xB4\xB4");
}

TEST(TouchListDialog, PrefixSearchAndTheKeyboardSetting) {
    // Leading blanks in the search text are ignored and case does not matter. The first matching
    // row wins, so ABc at index 1 beats aBd. Empty text selects row 0 and no match gives -1.
    EXPECT_EQ(ListPrefixSearch({"xyz", "ABc", "aBd"}, " ab"), 1);
    EXPECT_EQ(ListPrefixSearch({"xyz", "ABc"}, ""), 0);
    EXPECT_EQ(ListPrefixSearch({"xyz"}, "q"), -1);
    EXPECT_EQ(ListPrefixSearch({"\xE1gua", "b"}, "\xC1G"), 0);

    const std::string folder = testing_support::makeTempFolder("touch_list");
    // An INI file in the form's folder with Use=1 under [KeyBoard] turns the keyboard on and opens
    // the form maximized.
    testing_support::writeFileBytes(folder + "TOUCHSCREEN.INI", "[KeyBoard]\r\nUse=1\r\n");
    TF_LBoxLista1 form(folder);
    EXPECT_TRUE(form.keyboardWanted());
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    EntryBoxRequest r;
    r.listChoice = true;
    r.items = {"xyz", "ABc", "aBd"};
    r.selected = 0;
    form.setUp(r);
    focusOn(form, form.ETexto);
    // The Baixo key moves the list selection down one row, from 0 to 1.
    PressKeyboardKey(*form.Teclado, captionIndex("Baixo"));
    EXPECT_EQ(form.Lista1->currentRow(), 1);
    // Typed text is searched when the timer fires.
    form.ETexto->clear();
    // A keyboard press only starts Timer1; the list is searched when Timer1Timer runs, here with
    // the text " aB".
    PressKeyboardKey(*form.Teclado, captionIndex("A"));
    EXPECT_TRUE(form.Timer1->isActive());
    form.ETexto->setText(" aB");
    form.Timer1Timer();
    EXPECT_EQ(form.Lista1->currentRow(), 1);
    form.B1Click();
    EXPECT_TRUE(form.confirmed);
    EXPECT_EQ(form.answer().text, "ABc");

    // An empty folder has no INI file, so the keyboard panel stays hidden.
    TF_LBoxLista1 plain(testing_support::makeTempFolder("touch_list_none"));
    EXPECT_FALSE(plain.keyboardWanted());
    EXPECT_TRUE(plain.PTeclado->isHidden());
    plain.setUp(r);
    plain.Lista1->clearSelection();
    plain.Lista1->setCurrentRow(-1);
    plain.B1Click();  // nothing chosen: stays open
    EXPECT_FALSE(plain.closed);
}

// The list shows whole items only: at any size its rows fill a whole number
// of 41-pixel items, as many as fit inside the panel's 12-pixel border. The
// entry dialog's combo lists 19-pixel rows.
TEST(TouchListDialog, WholeItemsOnlyAndTheComboRowHeight) {
    TF_LBoxLista1 form(testing_support::makeTempFolder("touch_list_rows"));
    EntryBoxRequest r;
    r.listChoice = true;
    for (int i = 0; i < 40; ++i) r.items.push_back("item " + std::to_string(i));
    form.setUp(r);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The sizes include heights that are not multiples of the item height, so the list must shrink
    // to whole rows each time.
    for (const QSize size : {QSize(800, 580), QSize(800, 600), QSize(640, 455), QSize(900, 700), QSize(500, 260)}) {
        form.resize(size);
        QCoreApplication::processEvents();
        QListWidget* list = form.Lista1;
        const int rows = list->viewport()->height();
        EXPECT_EQ(rows % TF_LBoxLista1::kItemHeight, 0) << size.width() << "x" << size.height();
        EXPECT_GE(rows, TF_LBoxLista1::kItemHeight);
        EXPECT_EQ(list->visualItemRect(list->item(0)).height(), TF_LBoxLista1::kItemHeight);
        // No room is left for one more whole item.
        const int room = form.Panel4->height() - 24;
        EXPECT_LE(list->height(), room) << size.height();
        EXPECT_LT(room - list->height(), TF_LBoxLista1::kItemHeight) << size.height();
        EXPECT_EQ(list->geometry().topLeft(), QPoint(12, 12));
        EXPECT_EQ(list->width(), form.Panel4->width() - 24);
    }

    TF_LBOX entry;
    entry.ECombo->addItems({"um", "dois", "tr\u00eas"});
    EXPECT_EQ(entry.ECombo->view()->sizeHintForRow(1), TF_LBOX::kComboItemHeight);
    EXPECT_EQ(TF_LBOX::kComboItemHeight, 19);
}

TEST(TouchUiService, TLBoxAsksThroughTheTouchDialogs) {
    TouchUiService service;
    ScopedUiService scoped(&service);
    // The lambda runs once LBoxNumber's dialog is visible and its event loop is running. It types
    // 8 and confirms, which lets the blocking call return.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<TF_LBOX*>(w); form && form->isVisible()) {
                EXPECT_FALSE(form->Teclado->isHidden());
                form->ETexto->setText("8");
                form->B1Click();
            }
    });
    std::string result;
    LBoxNumber(nullptr, "Caption", "Title", "3", 10, 0, 1, true, result);
    EXPECT_EQ(result, "8");
    // A confirmed dialog must not report a cancel.
    EXPECT_FALSE(LBoxCancelled());
}

namespace {

// Records the key events it receives.
class KeyRecorder : public QWidget {
public:
    // Each press and release as its event type and Qt key code, in arrival order.
    std::vector<std::pair<QEvent::Type, int>> seen;
    // Text from press events only, so modifier-only strokes add nothing.
    QString typed;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        seen.emplace_back(e->type(), e->key());
        typed += e->text();
    }
    void keyReleaseEvent(QKeyEvent* e) override { seen.emplace_back(e->type(), e->key()); }
};

}  // namespace

TEST(TouchKeyboard, SendKeyOrdersTheModifiersAndReachesOnlyTheFocusWidget) {
    KeyRecorder recorder;
    recorder.setFocusPolicy(Qt::StrongFocus);
    focusOn(recorder, &recorder);
    // With all three modifiers, A must arrive as eight events in this exact order.
    SendKey('A', ssCtrl | ssShift | ssAlt, false);
    using P = std::pair<QEvent::Type, int>;
    const std::vector<P> expected = {
        {QEvent::KeyPress, Qt::Key_Control}, {QEvent::KeyPress, Qt::Key_Shift},   {QEvent::KeyPress, Qt::Key_Alt},
        {QEvent::KeyPress, Qt::Key_A},       {QEvent::KeyRelease, Qt::Key_A},     {QEvent::KeyRelease, Qt::Key_Alt},
        {QEvent::KeyRelease, Qt::Key_Shift}, {QEvent::KeyRelease, Qt::Key_Control},
    };
    EXPECT_EQ(recorder.seen, expected);
    EXPECT_TRUE(recorder.typed.isEmpty());  // Ctrl and Alt type nothing
    recorder.seen.clear();
    // The shifted Oem1 key must type the character given here in UTF-8, showing that the shift
    // state reaches the typed text.
    SendKey(vk::Multiply, 0, false);
    SendKey(vk::Oem1, ssShift, false);
    EXPECT_EQ(recorder.typed, QString::fromUtf8("*\xC3\x87"));
    recorder.close();
}

// A message reuses TF_LBOX with the entry fields, the second button and the keyboard hidden. The
// second string is what LTitulo shows.
TEST(TouchUiService, MessagesShowOnlyACentredOk) {
    TouchUiService service;
    ScopedUiService scoped(&service);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<TF_LBOX*>(w); form && form->isVisible()) {
                seen = true;
                EXPECT_TRUE(form->ETexto->isHidden());
                EXPECT_TRUE(form->ECombo->isHidden());
                EXPECT_TRUE(form->B2->isHidden());
                EXPECT_TRUE(form->Teclado->isHidden());
                // The form has a fixed height of 313, and the single button is centred
                // horizontally.
                EXPECT_EQ(form->height(), 313);
                EXPECT_EQ(form->B1->x(), form->width() / 2 - form->B1->width() / 2);
                EXPECT_EQ(fromQString(form->LTitulo->text()), "Pronto");
                form->B1Click();
            }
    });
    LBoxMessage(nullptr, "Aviso", "Pronto");
    EXPECT_TRUE(seen);
}
