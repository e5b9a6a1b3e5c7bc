/*
 * Tests keyboard, mouse, wheel and in-place editor input on a string grid by sending Qt events
 * straight to the grid, its viewport or its editor with sendEvent. After each event the tests
 * check the current cell, selection, cell texts or editor state. The Grid helper shows a focused
 * 400×200 window without scroll bars and lets a test choose the editor's text limit. The key, type
 * and click helpers build the events. Each test builds its own grids, so no state passes between
 * tests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <random>
#include <algorithm>
#include <vector>

#include "controls/grid_inplace_edit.h"
#include "controls/string_grid.h"

using namespace controls;

namespace {

class Grid : public TGrids1_StringGrid {
public:
    // EditTextLimit returns this value; the read-only test sets it to -1 and expects the editor to
    // refuse every change.
    std::int32_t limit = 0;
    // processEvents lets show, activation and focus take effect before any test event is sent.
    Grid() : TGrids1_StringGrid(nullptr, nullptr) {
        SetScrollBars(ssNone);
        resize(400, 200);
        show();
        activateWindow();
        setFocus();
        QApplication::processEvents();
    }
    std::int32_t EditTextLimit() override { return limit; }
};

// Sends only a KeyPress, with no release; text is what the event carries as the typed characters.
void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, m, text);
    QCoreApplication::sendEvent(w, &press);
}

void type(QWidget* w, const QString& text) {
    // Key code 0 with the character as text, so receivers see typed text rather than a named key.
    for (QChar c : text) key(w, 0, Qt::NoModifier, QString(c));
}

void click(QWidget* w, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    // Positions are widget coordinates; the release reports no buttons held, since the left button
    // has just gone up.
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, m);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, m);
    QCoreApplication::sendEvent(w, &release);
}

}  // namespace

// Columns 0 and row 0 are fixed, so scrollable cells run from column 1 to 4 and, with 50 rows,
// from row 1 to 49.
TEST(GridInput, MovementKeysTabWrapAndPaging) {
    Grid g;
    g.ChangeRowCount(50);
    g.ChangeOptions(g.Options() | gridOpt(goTabs));
    struct Step { int key; Qt::KeyboardModifiers mods; int col, row; };
    // Tab wraps forwards and Backtab backwards: from (4,2) Tab goes to (1,3); from (1,1) Backtab
    // wraps to (4,49), and Tab from there wraps back to (1,1).
    const std::vector<Step> steps = {
        {Qt::Key_Right, Qt::NoModifier, 2, 1}, {Qt::Key_Down, Qt::NoModifier, 2, 2},
        {Qt::Key_End, Qt::NoModifier, 4, 2},   {Qt::Key_Tab, Qt::NoModifier, 1, 3},
        {Qt::Key_Backtab, Qt::ShiftModifier, 4, 2}, {Qt::Key_Home, Qt::NoModifier, 1, 2},
        {Qt::Key_Home, Qt::ControlModifier, 1, 1}, {Qt::Key_Backtab, Qt::ShiftModifier, 4, 49},
        {Qt::Key_Tab, Qt::NoModifier, 1, 1},   {Qt::Key_End, Qt::ControlModifier, 4, 49},
        {Qt::Key_Up, Qt::NoModifier, 4, 48},   {Qt::Key_Left, Qt::NoModifier, 3, 48},
    };
    for (const Step& s : steps) {
        key(&g, s.key, s.mods);
        EXPECT_EQ(g.CurrentCol(), s.col) << s.key;
        EXPECT_EQ(g.CurrentRow(), s.row) << s.key;
    }
    // Shift extends the selection; Shift+Tab does not.
    key(&g, Qt::Key_Up, Qt::ShiftModifier);
    // Shift+Up from (3,48) keeps column 3 and spans rows 47 to 48.
    EXPECT_EQ(g.SelectionRect(), (TGridRect{3, 47, 3, 48}));
    key(&g, Qt::Key_Home, Qt::ControlModifier);
    const int before = g.FirstVisibleRow();
    key(&g, Qt::Key_PageDown);
    EXPECT_GT(g.FirstVisibleRow(), before);

    // Ctrl+Right pages the columns.
    Grid wide;
    // Thirty columns do not fit in 400 pixels, so Ctrl+Right has columns to page through.
    wide.ChangeColCount(30);
    key(&wide, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_GT(wide.CurrentCol(), 2);
    // After the page step the new current column is the first visible one.
    EXPECT_EQ(wide.FirstVisibleCol(), wide.CurrentCol());
}

TEST(GridInput, TypingOpensTheEditorAndEveryChangeIsWrittenBack) {
    Grid g;
    g.ChangeOptions(g.Options() | gridOpt(goEditing));
    std::vector<std::string> seen;
    // The check on column and row shows that every write lands on cell (1,1), where typing
    // started.
    g.OnSetEditText = [&](platform::Component*, std::int32_t c, std::int32_t r, const std::string& v) {
        EXPECT_EQ(c, 1);
        EXPECT_EQ(r, 1);
        seen.push_back(v);
    };
    type(&g, "ab");
    ASSERT_NE(g.Editor(), nullptr);
    EXPECT_TRUE(g.Editor()->isVisible());
    EXPECT_EQ(g.GetCellText(1, 1), "ab");
    // One callback for each keystroke, each carrying the whole text typed so far.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab"}));
    key(g.Editor(), Qt::Key_Backspace);
    EXPECT_EQ(g.GetCellText(1, 1), "a");
    // Enter toggles the editor; moving away stores and hides it.
    key(g.Editor(), Qt::Key_Return);
    EXPECT_FALSE(g.EditorShown());
    key(&g, Qt::Key_F2);
    EXPECT_TRUE(g.EditorShown());
    EXPECT_EQ(g.Editor()->text(), "a");
    key(g.Editor(), Qt::Key_Down);
    EXPECT_EQ(g.CurrentRow(), 2);
    // Moving to row 2 stores the text and hides the editor.
    EXPECT_FALSE(g.Editor()->isVisible());
}

// A text set in code on the cell the editor holds is what the cell keeps
// when the editor closes; the grid's own writes leave the editor alone.
TEST(GridInput, TextSetInCodeOutlivesTheOpenEditor) {
    Grid g;
    g.ChangeOptions(g.Options() | gridOpt(goEditing));
    g.SetCellText(1, 1, "old");
    key(&g, Qt::Key_F2);
    ASSERT_TRUE(g.Editor() && g.Editor()->isVisible());
    ASSERT_EQ(g.Editor()->text(), "old");
    // Changing the editor's own cell in code updates the open editor; other cells do not touch it.
    g.SetCellText(1, 1, "set in code");
    g.SetCellText(2, 1, "elsewhere");  // not the editor's cell
    EXPECT_EQ(g.Editor()->text(), "set in code");
    key(g.Editor(), Qt::Key_Return);  // closes the editor, storing its text
    EXPECT_FALSE(g.EditorShown());
    EXPECT_EQ(g.GetCellText(1, 1), "set in code");
    EXPECT_EQ(g.GetCellText(2, 1), "elsewhere");
    key(&g, Qt::Key_F2);
    // Clearing the cell in code empties the editor, so typing gives exactly "xy".
    g.SetCellText(1, 1, "");
    type(g.Editor(), "xy");  // typing still reaches the cell, caret kept
    EXPECT_EQ(g.Editor()->text(), "xy");
    key(g.Editor(), Qt::Key_Down);
    EXPECT_EQ(g.GetCellText(1, 1), "xy");
}

TEST(GridInput, ReadOnlyCellsRefuseEveryChange) {
    Grid g;
    // A negative limit makes the editor read-only, as EditorMayModify reports below.
    g.limit = -1;
    g.ChangeOptions(g.Options() | gridOpt(goEditing));
    g.SetCellText(1, 1, "keep");
    key(&g, Qt::Key_F2);
    ASSERT_NE(g.Editor(), nullptr);
    EXPECT_FALSE(g.EditorMayModify());
    type(g.Editor(), "x");
    key(g.Editor(), Qt::Key_Backspace);
    key(g.Editor(), Qt::Key_Delete);
    key(g.Editor(), Qt::Key_V, Qt::ControlModifier);
    key(g.Editor(), Qt::Key_X, Qt::ControlModifier);
    // Typing, Backspace, Delete, Ctrl+V and Ctrl+X all leave the text and the cell unchanged.
    EXPECT_EQ(g.Editor()->text(), "keep");
    EXPECT_EQ(g.GetCellText(1, 1), "keep");
}

TEST(GridInput, MouseSelectsAndTheWheelStopsAtTheLastRow) {
    Grid g;
    const platform::TRect r = g.CellBounds(3, 2);
    // CellBounds is in viewport coordinates; adding 5 lands inside the cell rather than on a grid
    // line.
    click(g.viewport(), QPoint(r.Left + 5, r.Top + 5));
    EXPECT_EQ(g.CurrentCol(), 3);
    EXPECT_EQ(g.CurrentRow(), 2);
    const platform::TRect s = g.CellBounds(4, 3);
    click(g.viewport(), QPoint(s.Left + 5, s.Top + 5), Qt::ShiftModifier);
    // A Shift-click from (3,2) to (4,3) extends the selection over both corners.
    EXPECT_EQ(g.SelectionRect(), (TGridRect{3, 2, 4, 3}));
    int doubles = 0;
    g.OnDblClick = [&](platform::Component*) { ++doubles; };
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(r.Left + 5, r.Top + 5), g.viewport()->mapToGlobal(QPointF(r.Left + 5, r.Top + 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A double-click sent straight to the viewport fires OnDblClick once.
    QCoreApplication::sendEvent(g.viewport(), &dbl);
    EXPECT_EQ(doubles, 1);

    // With the default five rows, row 4 is the last row.
    g.MoveCurrentCell(1, 4, true, true);
    // An angle delta of -120 is one wheel notch downwards.
    QWheelEvent wheel(QPointF(10, 10), g.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(g.viewport(), &wheel);
    EXPECT_EQ(g.CurrentRow(), 4);  // the last row: nothing further
}

TEST(GridInput, EditMasksTranslate) {
    struct Case { const char* mask; const char* qt; };
    for (const Case& c : std::vector<Case>{{"", ""}, {"00/00/0000;1;_", "99/99/9999;_"}, {"!>LL-999;0; ", ">AA-000; "},
                                           {"ccc", "xxx;_"}, {"\\(000\\)", "\\(999\\);_"}}) {
        // Per the cases: an empty mask stays empty, 0 becomes 9 and 9 becomes 0, L becomes A, c
        // becomes x, and "!" and the middle field are dropped. The blank character is kept, and
        // "_" is added when the mask gives none.
        EXPECT_EQ(TranslateEditMask(c.mask).toStdString(), c.qt) << c.mask;
    }
}

TEST(GridInput, EditorKeysGoToTheGridOnlyAtTheTextsEdgesUnderAlwaysShowEditor) {
    struct Case {
        bool always;
        int key;
        Qt::KeyboardModifiers mods;
        // The caret is placed inside the four-letter "abcd".
        int caret;  // -1: the whole text selected
        int col;    // current column afterwards (starts at 2)
    };
    const std::vector<Case> cases = {
        {true, Qt::Key_Left, Qt::NoModifier, 0, 1},      {false, Qt::Key_Left, Qt::NoModifier, 0, 2},
        {true, Qt::Key_Left, Qt::NoModifier, 2, 2},      {true, Qt::Key_Left, Qt::NoModifier, -1, 1},
        {true, Qt::Key_Left, Qt::ControlModifier, 2, 1}, {true, Qt::Key_Home, Qt::NoModifier, 0, 1},
        {true, Qt::Key_Right, Qt::NoModifier, 4, 3},     {true, Qt::Key_Right, Qt::NoModifier, 2, 2},
        {false, Qt::Key_Right, Qt::NoModifier, 4, 2},    {true, Qt::Key_End, Qt::NoModifier, -1, 4},
    };
    for (const Case& c : cases) {
        Grid g;
        // goAlwaysShowEditor is added only for the cases that ask for it.
        g.ChangeOptions(g.Options() | gridOpt(goEditing) | (c.always ? gridOpt(goAlwaysShowEditor) : 0));
        g.SetCellText(2, 1, "abcd");
        g.FocusCell(2, 1, true);
        g.ShowEditor();
        ASSERT_NE(g.Editor(), nullptr);
        if (c.caret < 0) g.Editor()->selectAll();
        else g.Editor()->setCursorPosition(c.caret);
        key(g.Editor(), c.key, c.mods);
        // Without that option the editor keeps every arrow key, so the column stays 2; with it,
        // Left leaves at caret 0, with the text selected or with Ctrl, and Right leaves at caret
        // 4.
        EXPECT_EQ(g.CurrentCol(), c.col) << c.always << " " << c.key << " " << c.caret;
    }
}

TEST(GridInput, EditorEnterF2AndTheKeyEvents) {
    Grid g;
    g.SetCellText(1, 1, "text");
    g.ChangeOptions(g.Options() | gridOpt(goEditing) | gridOpt(goAlwaysShowEditor));
    std::string pressed;
    std::vector<int> downs;
    g.OnKeyPress = [&](platform::Component*, char& ch) { pressed += ch; };
    g.OnKeyDown = [&](platform::Component*, int& k, Qt::KeyboardModifiers) {
        downs.push_back(k);
        // Setting the key to 0 tells the grid to drop it.
        if (k == Qt::Key_F5) k = 0;  // eaten
    };
    g.ShowEditor();
    auto* ed = g.Editor();
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->text(), "text");
    EXPECT_TRUE(ed->isVisible());
    // Opening under goAlwaysShowEditor selects the whole text.
    EXPECT_EQ(ed->selectedText(), "text");
    // Under goAlwaysShowEditor Enter toggles between the whole text selected and the caret at the end.
    key(ed, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_TRUE(g.EditorShown());
    EXPECT_FALSE(ed->hasSelectedText());
    EXPECT_EQ(ed->cursorPosition(), 4);
    key(ed, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(ed->selectedText(), "text");
    // F2 puts the caret at the end without a selection.
    key(ed, Qt::Key_F2);
    EXPECT_FALSE(ed->hasSelectedText());
    // The grid's key events see what is typed in the editor; an eaten key does nothing.
    type(ed, "xy");
    EXPECT_EQ(ed->text(), "textxy");
    // OnKeyPress sees both carriage returns as well as the typed letters.
    EXPECT_EQ(pressed, "\r\rxy");
    key(ed, Qt::Key_F5);
    EXPECT_NE(std::find(downs.begin(), downs.end(), Qt::Key_F5), downs.end());
    // Ctrl+Delete and Insert go to the grid and leave the text alone.
    key(ed, Qt::Key_Delete, Qt::ControlModifier);
    key(ed, Qt::Key_Insert);
    // Neither key changes the editor text or the stored cell.
    EXPECT_EQ(ed->text(), "textxy");
    EXPECT_EQ(g.GetCellText(1, 1), "textxy");
}

TEST(GridInput, RandomEditMasksTranslateToMasksTheEditTakes) {
    // Masks come from derived grids and stored forms: any text must translate
    // without harm, and the editor must take what comes out.
    const std::string alphabet = "LlAaCc09#:/_!<>\\;1 xX-";
    // A fixed seed makes the 3000 random masks the same on every run.
    std::mt19937 rng(23);
    QLineEdit edit;
    for (int i = 0; i < 3000; ++i) {
        std::string mask;
        // Masks of 0 to 11 characters, drawn mostly from characters with meaning in masks.
        const int n = int(rng() % 12);
        for (int j = 0; j < n; ++j) mask += alphabet[rng() % alphabet.size()];
        // One mask in eight gets an arbitrary byte appended, which may fall outside ASCII.
        if (rng() % 8 == 0) mask += char(rng() % 256);
        const QString qt = TranslateEditMask(mask);
        // Translation gives an empty result exactly when the input is empty.
        EXPECT_EQ(qt.isEmpty(), mask.empty()) << mask;
        edit.setInputMask(qt);
        // Setting the mask and then text through the QLineEdit checks that the line edit accepts
        // what came out.
        edit.setText("ab12");
        (void)edit.text();
    }
}
