/*
 * Tests the TLREdit text editor, its find dialog and its glyph cache. The fixture installs a
 * scripted UI service: formAnswers scripts each modal dialog in turn, and shown records each form
 * and message. It then sets up a 400x300 white Courier New editor and gives it focus, because key
 * events and the caret need real focus. The helpers turn (column, line) into client points using
 * the gutter edge LeftMargin() + 1, a top of 9 pixels, and the width and height of "H" as one
 * cell. Most tests drive the editor through key and mouse events and then read its caret,
 * selection, lines, scroll state or painted image.
 */
#include "controls/text_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <random>
#include <sstream>

#include "controls/text_editor_find_dialog.h"
#include "foundation/drawing_routines.h"
#include "foundation/tool_runner.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "tests/support/test_paths.h"

using namespace controls;
using platform::TColor;

namespace {

// Builds the line list that SetLines takes from C string literals.
database::TStringList listOf(std::initializer_list<const char*> lines) {
    database::TStringList l;
    for (const char* s : lines) l.Add(s);
    return l;
}

// Each 8-bit channel may differ by up to 90, because smoothed text seldom hits its exact colour:
// 0xFFFF00 and 0xE0E020 differ by 31, 31 and 32 and count as near.
bool nearColour(TColor a, TColor b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 90) return false;
    return true;
}

class TextEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor.Font.Name = "Courier New";
        editor.Font.setHeight(-12);
        editor.Color = platform::clWhite;
        // Color is set to white before Loaded(), so the adapted look, which applies to the
        // button-face default, stays off here.
        editor.Loaded();
        editor.resize(400, 300);
        editor.show();
        editor.activateWindow();
        // keyClick delivers to the focused widget, so the test stops unless the window really
        // became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        editor.setFocus();
        ASSERT_TRUE(editor.hasFocus());
    }
    void setText(std::initializer_list<const char*> lines) { editor.SetLines(listOf(lines)); }
    std::vector<std::string> text() const { return editor.GetLines().lines; }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&editor, Qt::Key(k), mods); }
    // Measured with the editor's own canvas font, so the cell size matches what the editor lays
    // out.
    int cellWidth() { return editor.Canvas().TextWidth("H"); }
    int lineHeight() { return editor.Canvas().TextHeight("H"); }
    // Client point inside cell (column, line) at a fraction of its width.
    QPoint cellPoint(int column, int line, double fraction) {
        // The y value is the vertical middle of the line. A fraction of 0.2 lands in the cell's
        // left half and gives that column; 0.8 lands in the right half and gives the next column.
        const int x0 = editor.LeftMargin() + 1;
        return QPoint(x0 + int(column * cellWidth() + fraction * cellWidth()), 9 + line * lineHeight() + lineHeight() / 2);
    }

    // Members are built in order, so the scripted service is installed before the editor exists
    // and removed only after the editor is destroyed.
    platform::ScriptedUiService ui;
    platform::ScopedUiService scopedUi{&ui};
    TLREdit editor{nullptr, nullptr};
};

TEST_F(TextEditorTest, CreationDefaultsAndTheAdaptedLook) {
    TLREdit fresh(nullptr, nullptr);
    EXPECT_TRUE(fresh.Grande());
    // While Grande() is true, the gutter uses the scaled margin.
    EXPECT_EQ(fresh.LeftMargin(), foundation::ScaleValue(43));
    EXPECT_EQ(fresh.width(), 200);
    EXPECT_EQ(fresh.height(), 150);
    EXPECT_TRUE(fresh.GetLines().Empty());
    EXPECT_EQ(fresh.Caret(), (TextPlace{0, 0}));
    EXPECT_FALSE(fresh.HasSelection());
    EXPECT_EQ(fresh.Color, platform::clBtnFace);
    fresh.Loaded();
    EXPECT_TRUE(fresh.AdaptedLook());
    // Loaded() on the button-face colour turns on the adapted look and shifts each channel by 21.
    EXPECT_EQ(fresh.Color, foundation::ShiftColor(platform::clBtnFace, 21, 21, 21));
    EXPECT_FALSE(editor.AdaptedLook());  // a white editor keeps its colour
    fresh.SetGrande(false);
    EXPECT_EQ(fresh.LeftMargin(), 8);
    fresh.SetGrande(true);
    EXPECT_EQ(fresh.LeftMargin(), 48);
    // Stored values only.
    fresh.SetSelStart(5);
    fresh.SetSelLength(7);
    // SetSelStart and SetSelLength leave the caret where it was.
    EXPECT_EQ(fresh.Caret(), (TextPlace{0, 0}));
}

TEST_F(TextEditorTest, SetCharColorsClampsAndTheCheckedReadAnswersPastTheEnd) {
    editor.CharColors.fill(0);
    // The range is clamped: -5..3 writes entries 0 to 3.
    editor.SetCharColors(-5, 3, 7);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(editor.CharColors[size_t(i)], 7u);
    EXPECT_EQ(editor.CharColors[4], 0u);
    // 998..2000 is cut at the last entry, 1000.
    editor.SetCharColors(998, 2000, 9);
    EXPECT_EQ(editor.CharColors[997], 0u);
    for (int i = 998; i <= 1000; ++i) EXPECT_EQ(editor.CharColors[size_t(i)], 9u);
    // A start past the end writes nothing.
    editor.SetCharColors(5, 4, 11);
    EXPECT_EQ(editor.CharColors[4], 0u);
    EXPECT_EQ(editor.CharColors[5], 0u);
    EXPECT_EQ(editor.CharColor(1000), 9u);
    // A checked read past the end answers the last entry, and a negative index answers entry 0.
    EXPECT_EQ(editor.CharColor(5000), 9u);
    EXPECT_EQ(editor.CharColor(-1), 7u);
}

TEST_F(TextEditorTest, IsSelectedInBothDirections) {
    setText({"abcdef", "ghijkl", "mnopqr", "stuvwx"});
    struct Case {
        TextPlace anchor, end;
        int index, line;
        bool selected;
    };
    // Across lines, the top line's selection starts after the start column, middle lines are fully
    // selected, and the bottom line's selection runs up to and including the end column, whichever
    // end is the anchor.
    const Case cases[] = {
        // one line, either way: columns start < index <= end
        {{1, 0}, {4, 0}, 1, 0, false}, {{1, 0}, {4, 0}, 2, 0, true},  {{1, 0}, {4, 0}, 4, 0, true},
        {{1, 0}, {4, 0}, 5, 0, false}, {{4, 0}, {1, 0}, 2, 0, true},  {{4, 0}, {1, 0}, 5, 0, false},
        {{1, 0}, {4, 0}, 2, 1, false},
        // anchor above the end
        {{2, 0}, {3, 2}, 2, 0, false}, {{2, 0}, {3, 2}, 3, 0, true},  {{2, 0}, {3, 2}, 6, 1, true},
        {{2, 0}, {3, 2}, 3, 2, true},  {{2, 0}, {3, 2}, 4, 2, false}, {{2, 0}, {3, 2}, 1, 3, false},
        // anchor below the end
        {{3, 2}, {2, 0}, 3, 0, true},  {{3, 2}, {2, 0}, 2, 0, false}, {{3, 2}, {2, 0}, 1, 1, true},
        {{3, 2}, {2, 0}, 3, 2, true},  {{3, 2}, {2, 0}, 4, 2, false},
    };
    for (const Case& c : cases) {
        editor.SetSelection(c.anchor, c.end);
        EXPECT_EQ(editor.IsSelected(c.index, c.line), c.selected)
            << c.anchor.column << "," << c.anchor.line << " -> " << c.end.column << "," << c.end.line << " @ " << c.index
            << "," << c.line;
    }
}

TEST_F(TextEditorTest, TheWalkCountsLinesAndColumnsAndSetsTheScrollMaxima) {
    database::TStringList many;
    for (int i = 0; i < 100; ++i) many.Add("line " + std::to_string(i));
    editor.SetLines(many);
    const int lh = lineHeight();
    // The visible line count is computed from the height left after the margins: with a line
    // height of 15 it is 255 / 15 + 1 = 18.
    EXPECT_EQ(editor.VisibleLineCount(), (300 - 8 - 8 - 29) / lh + 1);
    EXPECT_EQ(editor.ColumnCount(), 400 / lh);
    EXPECT_EQ(editor.HorizontalMax(), 80);
    // With 18 visible lines the top line can reach 100 - 18 + 1 = 83.
    EXPECT_EQ(editor.VerticalMax(), 100 - editor.VisibleLineCount() + 1);
    EXPECT_EQ(editor.verticalScrollBar()->maximum(), editor.VerticalMax());
    EXPECT_EQ(editor.horizontalScrollBar()->maximum(), 80);
    // A top line past the maximum is brought back by the next walk.
    editor.ScrollTo(1, 1000);
    editor.Redraw();
    EXPECT_EQ(editor.TopLine(), editor.VerticalMax());
    // Few lines: the vertical range shrinks to 1 ... 1.
    setText({"a", "b"});
    // Two lines give a maximum of zero or less, yet the scroll bar's maximum stays at 1.
    EXPECT_EQ(editor.VerticalMax(), 2 - editor.VisibleLineCount() + 1);
    EXPECT_EQ(editor.verticalScrollBar()->maximum(), 1);
}

TEST_F(TextEditorTest, ScrollCodesStepByOneAndByFour) {
    setText({"x"});
    const auto h = Qt::Horizontal;
    editor.ScrollTo(3, 1);
    // A page step is 4 columns: 3 - 4 would be -1, so it is clamped to the minimum of 1.
    editor.HandleScroll(h, TLREdit::sbPageUp, 0);
    EXPECT_EQ(editor.FirstColumn(), 1);
    editor.ScrollTo(78, 1);
    // 78 + 4 is clamped to the horizontal maximum of 80.
    editor.HandleScroll(h, TLREdit::sbPageDown, 0);
    EXPECT_EQ(editor.FirstColumn(), 80);
    editor.HandleScroll(h, TLREdit::sbLineDown, 0);
    EXPECT_EQ(editor.FirstColumn(), 80);
    editor.HandleScroll(h, TLREdit::sbLineUp, 0);
    EXPECT_EQ(editor.FirstColumn(), 79);
    // Thumb tracking sets the position and the scroll bar value; sbEndScroll below ignores its
    // position argument.
    editor.HandleScroll(h, TLREdit::sbThumbTrack, 12);
    EXPECT_EQ(editor.FirstColumn(), 12);
    EXPECT_EQ(editor.horizontalScrollBar()->value(), 12);
    editor.HandleScroll(h, TLREdit::sbEndScroll, 40);
    EXPECT_EQ(editor.FirstColumn(), 12);
}

TEST_F(TextEditorTest, HitTestAtCellHalvesAndLineEnds) {
    setText({"abcd", "", "xy"});
    const int x0 = editor.LeftMargin() + 1, cw = cellWidth(), lh = lineHeight();
    const int y1 = 9 + lh / 2;  // inside line 0
    struct Case {
        int x, y;
        TextPlace expected;
    };
    // In the left half of a cell the point gives that column, in the right half the next. Past the
    // line's end, or below the text, it gives the line's end; in the gutter it gives column 0.
    const Case cases[] = {
        {x0 + 1, y1, {0, 0}},                 // left half of "a"
        {x0 + cw - 1, y1, {1, 0}},            // right half of "a"
        {x0 + 2 * cw + 1, y1, {2, 0}},        // left half of "c"
        {x0 + 3 * cw + cw / 2 + 1, y1, {4, 0}},
        {x0 + 20 * cw, y1, {4, 0}},           // past the line's end
        {3, y1, {0, 0}},                      // in the gutter
        {3, y1 + 2 * lh, {0, 2}},
        {x0 + 10 * cw, y1 + lh, {0, 1}},      // the empty line
        {x0 + cw + 1, y1 + 2 * lh, {1, 2}},   // left half of "y"
        {x0 + cw + cw / 2 + 1, y1 + 2 * lh, {2, 2}},
        {x0 + 5, 9 + 10 * lh, {2, 2}},        // below the text: the last line's end
    };
    for (const Case& c : cases) {
        const TextPlace p = editor.TextPlaceAt(c.x, c.y);
        EXPECT_EQ(p, c.expected) << c.x << "," << c.y << " gave " << p.column << "," << p.line;
    }
    // A point on no line (the top margin) keeps the previous answer.
    EXPECT_EQ(editor.TextPlaceAt(x0 + 5, 2), (TextPlace{2, 2}));
}

TEST_F(TextEditorTest, ShiftRightTwiceSelectsTwoCharactersAndRepaintsOnlyTheCaretLineTheSecondTime) {
    setText({"abcdef", "ghi", "jkl"});
    int painted = 0;
    editor.OnEscreveLinha = [&](platform::Component*, const std::string&, platform::TCanvas&) { ++painted; };
    key(Qt::Key_Right, Qt::ShiftModifier);
    // The first shift-move starts a selection, which repaints all three lines; the second only
    // extends it on the caret's line.
    EXPECT_EQ(painted, 3);  // the whole text
    painted = 0;
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(painted, 1);
    EXPECT_TRUE(editor.HasSelection());
    EXPECT_EQ(editor.Anchor(), (TextPlace{0, 0}));
    EXPECT_EQ(editor.SelectionEnd(), (TextPlace{2, 0}));
    EXPECT_TRUE(editor.IsSelected(2, 0));
    EXPECT_FALSE(editor.IsSelected(3, 0));
    // A plain move drops the selection and repaints everything.
    painted = 0;
    key(Qt::Key_Left);
    EXPECT_FALSE(editor.HasSelection());
    EXPECT_EQ(painted, 3);
}

TEST_F(TextEditorTest, ArrowKeysStopAtLineEndsAndFireOnKeyDownThere) {
    setText({"ab", "c"});
    std::vector<int> fired;
    editor.OnKeyDown = [&](platform::Component*, int& k, Qt::KeyboardModifiers) { fired.push_back(k); };
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_TRUE(fired.empty());
    // OnKeyDown fires only when an arrow cannot move: Right at a line's end, Down on the last
    // line, Left at column 0.
    key(Qt::Key_Right);  // at the line's end: no move to the next line
    EXPECT_EQ(editor.Caret(), (TextPlace{2, 0}));
    EXPECT_EQ(fired, std::vector<int>{Qt::Key_Right});
    // Column 2 does not exist on "c", so the caret stops at that line's end, column 1.
    key(Qt::Key_Down);  // column limited to the shorter line
    EXPECT_EQ(editor.Caret(), (TextPlace{1, 1}));
    key(Qt::Key_Down);
    EXPECT_EQ(fired.back(), int(Qt::Key_Down));
    key(Qt::Key_Home);
    EXPECT_EQ(editor.Caret(), (TextPlace{0, 1}));
    key(Qt::Key_Left);
    EXPECT_EQ(fired.back(), int(Qt::Key_Left));
    key(Qt::Key_Up);
    key(Qt::Key_End);
    EXPECT_EQ(editor.Caret(), (TextPlace{2, 0}));
    EXPECT_EQ(fired.size(), 3u);  // End, Home and moves fire nothing
}

TEST_F(TextEditorTest, BackspaceJoinsLinesAndScrollsUpButDoesNothingAtTheStart) {
    database::TStringList many;
    for (int i = 0; i < 60; ++i) many.Add("L" + std::to_string(i));
    editor.SetLines(many);
    editor.ScrollTo(1, 3);
    editor.SetCaret(0, 3);
    int pressed = 0;
    editor.OnKeyPress = [&](platform::Component*, char&) { ++pressed; };
    key(Qt::Key_Backspace);
    EXPECT_EQ(editor.GetLines()[2], "L2L3");
    EXPECT_EQ(editor.GetLines().Count(), 59);
    EXPECT_EQ(editor.Caret(), (TextPlace{2, 2}));
    EXPECT_EQ(editor.TopLine(), 2);
    EXPECT_EQ(pressed, 1);
    editor.SetCaret(0, 0);
    key(Qt::Key_Backspace);
    EXPECT_EQ(editor.GetLines()[0], "L0");
    // Backspace at (0, 0) has nothing to join, changes nothing and raises no OnKeyPress.
    EXPECT_EQ(pressed, 1);  // no OnKeyPress at (0, 0)
    editor.SetCaret(2, 0);
    key(Qt::Key_Backspace);
    EXPECT_EQ(editor.GetLines()[0], "L");
    EXPECT_EQ(editor.Caret(), (TextPlace{1, 0}));
}

TEST_F(TextEditorTest, DeleteRemovesAnEmptyMiddleLineJoinsAndLeavesTheLastLineEnd) {
    setText({"ab", "", "cd"});
    editor.SetCaret(0, 1);
    // On an empty middle line, Delete removes the line itself.
    key(Qt::Key_Delete);
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "cd"}));
    editor.SetCaret(2, 1);
    key(Qt::Key_Delete);  // end of the last line
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "cd"}));
    editor.SetCaret(2, 0);
    key(Qt::Key_Delete);  // end of a line with a next one
    EXPECT_EQ(text(), (std::vector<std::string>{"abcd"}));
    editor.SetCaret(1, 0);
    key(Qt::Key_Delete);
    EXPECT_EQ(text(), (std::vector<std::string>{"acd"}));
    // The empty last line: removed, and the caret stays in the text.
    setText({"x", ""});
    editor.SetCaret(0, 1);
    key(Qt::Key_Delete);
    EXPECT_EQ(text(), (std::vector<std::string>{"x"}));
    EXPECT_EQ(editor.Caret(), (TextPlace{0, 0}));
    key(Qt::Key_End);
    EXPECT_EQ(editor.Caret(), (TextPlace{1, 0}));
}

TEST_F(TextEditorTest, EnterSplitsLinesAndInAnEmptyEditorGivesTwoLines) {
    // Enter in an empty editor gives two empty lines, with the caret on the second.
    key(Qt::Key_Return);
    EXPECT_EQ(text(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(editor.Caret(), (TextPlace{0, 1}));
    setText({"abcd", "z"});
    editor.SetCaret(2, 0);
    key(Qt::Key_Return);
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "cd", "z"}));
    EXPECT_EQ(editor.Caret(), (TextPlace{0, 1}));
    key(Qt::Key_Return);  // at column 0 the whole line moves down
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "", "cd", "z"}));
    editor.SetCaret(1, 3);
    key(Qt::Key_Return);  // at the end of the last line
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "", "cd", "z", ""}));
    EXPECT_EQ(editor.Caret(), (TextPlace{0, 4}));
}

TEST_F(TextEditorTest, TypingTabCtrlNAndIgnoredCharacters) {
    QTest::keyClicks(&editor, "ab");
    EXPECT_EQ(text(), (std::vector<std::string>{"ab"}));
    key(Qt::Key_N, Qt::ControlModifier);
    // Ctrl+N inserts its control character into the text.
    EXPECT_EQ(editor.GetLines()[0], std::string("ab\x0E"));
    key(Qt::Key_A, Qt::ControlModifier);  // character 1: ignored
    key(Qt::Key_Escape);
    EXPECT_EQ(editor.GetLines()[0], std::string("ab\x0E"));
    key(Qt::Key_Home);
    // Tab inserts three spaces at the caret and moves it three columns.
    key(Qt::Key_Tab);
    EXPECT_EQ(editor.GetLines()[0], std::string("   ab\x0E"));
    EXPECT_EQ(editor.Caret(), (TextPlace{3, 0}));
    // 1252 text arrives as its bytes.
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_Atilde, Qt::NoModifier, QString(QChar(0xE3)));
    QApplication::sendEvent(&editor, &accented);
    EXPECT_EQ(editor.GetLines()[0], std::string("   \xE3" "ab\x0E"));
    // After typing, Shift+Left selects from where the caret stands.
    key(Qt::Key_Left, Qt::ShiftModifier);
    // After the typed byte the caret is at column 4, so the selection anchors there and ends one
    // column left.
    EXPECT_EQ(editor.Anchor(), (TextPlace{4, 0}));
    EXPECT_EQ(editor.SelectionEnd(), (TextPlace{3, 0}));
}

TEST_F(TextEditorTest, UndoSwapsAndASecondUndoRedoes) {
    setText({"abc"});
    editor.SetCaret(3, 0);
    key(Qt::Key_Z, Qt::ControlModifier);  // nothing saved yet: nothing happens
    EXPECT_EQ(text(), (std::vector<std::string>{"abc"}));
    QTest::keyClicks(&editor, "d");
    EXPECT_EQ(text(), (std::vector<std::string>{"abcd"}));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(editor.Caret(), (TextPlace{3, 0}));
    // Undo swaps the saved text with the current one, so a second undo brings back "abcd" with its
    // caret.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), (std::vector<std::string>{"abcd"}));
    EXPECT_EQ(editor.Caret(), (TextPlace{4, 0}));
}

TEST_F(TextEditorTest, CopyCutAndPasteThroughTheClipboard) {
    setText({"abcd", "ef", "gh"});
    editor.SetSelection({2, 0}, {0, 2});
    key(Qt::Key_C, Qt::ControlModifier);
    // The copied lines are joined with CR LF, with the trailing break pairs exactly as asserted.
    EXPECT_EQ(platform::fromQString(QApplication::clipboard()->text()), "cd\r\nef\r\n\r\n");
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(text(), (std::vector<std::string>{"abgh"}));
    EXPECT_EQ(editor.Caret(), (TextPlace{2, 0}));
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(), (std::vector<std::string>{"abcd", "ef", "gh"}));
    // One line selected.
    editor.SetSelection({1, 0}, {3, 0});
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(platform::fromQString(QApplication::clipboard()->text()), "bc");
    // Two pasted lines.
    setText({"abcd"});
    editor.SetCaret(2, 0);
    QApplication::clipboard()->setText("x\r\ny");
    key(Qt::Key_V, Qt::ControlModifier);
    // Text before the caret ends the first pasted line and text after it follows the last one; the
    // caret lands after "y".
    EXPECT_EQ(text(), (std::vector<std::string>{"abx", "ycd"}));
    EXPECT_EQ(editor.Caret(), (TextPlace{1, 1}));
    // One pasted line, into an empty editor.
    setText({});
    QApplication::clipboard()->setText(platform::toQString("\xE9t\xE9"));
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(), (std::vector<std::string>{"\xE9t\xE9"}));
    EXPECT_EQ(editor.Caret(), (TextPlace{3, 0}));
}

TEST_F(TextEditorTest, MousePressPlacesTheCaretAndDraggingSelects) {
    setText({"abcdef", "ghijkl"});
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(2, 0, 0.2));
    EXPECT_EQ(editor.Caret(), (TextPlace{2, 0}));
    QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(1, 0, 0.2));
    QMouseEvent move(QEvent::MouseMove, QPointF(cellPoint(3, 1, 0.8)), editor.viewport()->mapToGlobal(QPointF(cellPoint(3, 1, 0.8))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &move);
    QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(3, 1, 0.8));
    EXPECT_TRUE(editor.HasSelection());
    EXPECT_EQ(editor.Anchor(), (TextPlace{1, 0}));
    EXPECT_EQ(editor.Caret(), (TextPlace{4, 1}));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(platform::fromQString(QApplication::clipboard()->text()), "bcdef\r\nghij");
}

TEST_F(TextEditorTest, TheCaretStaysInTheTextWhenLinesShrink) {
    setText({"one", "two", "three"});
    editor.SetCaret(5, 2);
    EXPECT_EQ(editor.Caret(), (TextPlace{5, 2}));
    setText({"x"});
    // Replacing the lines clamps the caret to the only line's end.
    EXPECT_EQ(editor.Caret(), (TextPlace{1, 0}));
    // A press below the text after lines went: typing lands in the text.
    setText({"a", "b", "c"});
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(0, 2, 0.8));
    EXPECT_EQ(editor.Caret(), (TextPlace{1, 2}));
    setText({"a"});
    // A click in the top margin keeps the caret, which the line change already clamped to (1, 0),
    // so "z" is appended.
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 2));  // the top margin
    QTest::keyClicks(&editor, "z");
    EXPECT_EQ(text(), (std::vector<std::string>{"az"}));
}

TEST_F(TextEditorTest, TheCaretIsPlacedShownAndBlinksOnlyWithTheFocus) {
    setText({"abc"});
    editor.SetCaret(2, 0);
    editor.RefreshCaret();
    const int x0 = editor.LeftMargin() + 1;
    ASSERT_TRUE(editor.CaretShown());
    // The caret is 2 pixels wide and one line tall, at column 2's left edge on the first line.
    EXPECT_EQ(editor.CaretRect(), QRect(x0 + 2 * cellWidth(), 9, 2, lineHeight()));
    EXPECT_TRUE(editor.BlinkTimer().isActive());
    // PlaceCaret outside a caret pass does nothing.
    editor.PlaceCaret(100, 100, 5);
    EXPECT_EQ(editor.CaretRect().topLeft(), QPoint(x0 + 2 * cellWidth(), 9));
    // The shown widget inverts the caret's pixels over the image.
    const QImage shown = editor.viewport()->grab().toImage();
    const QPoint c = editor.CaretRect().center();
    // The grab shows the widget as drawn, with the caret's pixels inverted, while Image() holds
    // the text without the caret.
    EXPECT_NE(shown.pixel(c) & 0xFFFFFF, editor.Image().pixel(c) & 0xFFFFFF);
    editor.clearFocus();
    // Losing focus removes the caret and stops blinking.
    EXPECT_FALSE(editor.CaretExists());
    EXPECT_FALSE(editor.BlinkTimer().isActive());
    // An empty text: the caret at the text area's top-left corner.
    editor.setFocus();
    setText({});
    // With no text, the caret sits at the gutter edge and the top margin.
    EXPECT_EQ(editor.CaretRect().topLeft(), QPoint(x0, 9));
}

TEST_F(TextEditorTest, PaintedSelectionGutterNumbersAndEndMark) {
    // The handler sets each character's colours, as the script editor's does.
    editor.OnEscreveChar = [&](platform::Component*, char, bool&, platform::TCanvas& cnv) {
        cnv.Brush.Color = editor.Color;
        cnv.Font.Color = platform::clBlack;
    };
    setText({"MMMM", "MMMM"});
    // Character indices are 1-based, so the selection from column 1 to 3 covers indices 2 and 3,
    // drawn in cells 1 and 2.
    editor.SetSelection({1, 0}, {3, 0});
    editor.Redraw();
    const QImage& img = editor.Image();
    const int x0 = editor.LeftMargin() + 1, cw = cellWidth(), lh = lineHeight();
    auto rgb = [&](int x, int y) { return TColor(platform::fromQRgb(img.pixel(x, y)) & 0xFFFFFF); };
    auto countColour = [&](int l, int t, int r, int b, TColor c) {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) n += rgb(x, y) == c;
        return n;
    };
    // Text is smoothed: its pixels come near its colour.
    auto countNear = [&](int l, int t, int r, int b, TColor c) {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) n += nearColour(rgb(x, y), c);
        return n;
    };
    // Selected cells: navy behind yellow; the others are not navy.
    for (int col = 0; col < 4; ++col) {
        const int l = x0 + col * cw;
        const bool selected = col == 1 || col == 2;
        // The selection colours win over those the handler set.
        EXPECT_EQ(countColour(l, 9, l + cw, 9 + lh, platform::clNavy) > 0, selected) << col;
        EXPECT_EQ(countNear(l, 9, l + cw, 9 + lh, platform::clYellow) > 0, selected) << col;
    }
    EXPECT_EQ(countColour(x0, 9 + lh, x0 + 4 * cw, 9 + 2 * lh, platform::clNavy), 0);
    // Line numbers in white in the gutter, on the editor's colour (white here:
    // the number shows against a dark colour).
    editor.Color = 0x573601;
    editor.Redraw();
    EXPECT_GT(countNear(4, 9, x0 - 1, 9 + lh, platform::clWhite), 0);
    EXPECT_GT(countColour(4, 9, x0 - 1, 9 + lh, 0x573601), 0);
    // The end-of-text mark below the last line: a white plus on the colour.
    const int h = lineHeight(), y = 9 + 2 * lh;
    // PaintLineY is where painting stopped, below the second line, and the end mark is drawn
    // there.
    EXPECT_EQ(editor.PaintLineY, y);
    // The centre and one point on each arm of the plus are white.
    EXPECT_EQ(rgb(h + h / 2, y + h / 2), platform::clWhite);
    EXPECT_EQ(rgb(h + h / 2, y + 4), platform::clWhite);
    EXPECT_EQ(rgb(h + 3, y + h / 2), platform::clWhite);
    // A point off both arms keeps the background colour.
    EXPECT_EQ(rgb(h + 2, y + h / 2 - 2), 0x573601u);
    // Silver frame at the top-left corner.
    EXPECT_EQ(rgb(0, 0), platform::clSilver);
    EXPECT_EQ(rgb(5, 0), platform::clSilver);
}

TEST_F(TextEditorTest, HandlersColourEveryCharacterInEveryPass) {
    setText({"ab", "c"});
    std::vector<std::int32_t> indices;
    editor.OnEscreveLinha = [&](platform::Component*, const std::string& line, platform::TCanvas&) {
        // Colours are reset for each line, and only index 2 of "ab" is red.
        editor.SetCharColors(0, 1000, platform::clBlack);
        if (line == "ab") editor.SetCharColors(2, 2, platform::clRed);
    };
    editor.OnEscreveChar = [&](platform::Component*, char, bool& escreve, platform::TCanvas& cnv) {
        EXPECT_FALSE(escreve);
        // A negative PaintX marks the start call before a line's characters; otherwise the 1-based
        // index is recorded.
        indices.push_back(editor.PaintX < 0 ? -1 : editor.PaintCharIndex);
        cnv.Brush.Color = editor.Color;
        if (editor.PaintCharIndex > 0) cnv.Font.Color = editor.CharColor(editor.PaintCharIndex);
    };
    editor.Redraw();
    // Drawing pass then caret pass: the start call and three characters each.
    EXPECT_EQ(indices, (std::vector<std::int32_t>{-1, 1, 2, 1, -1, 1, 2, 1}));
    const int x0 = editor.LeftMargin() + 1, cw = cellWidth(), lh = lineHeight();
    int red = 0;
    for (int y = 9; y < 9 + lh; ++y)
        for (int x = x0; x < x0 + 2 * cw; ++x)
            red += nearColour(platform::fromQRgb(editor.Image().pixel(x, y)) & 0xFFFFFF, platform::clRed);
    // Index 2 of the first line, "b", is drawn at least partly red.
    EXPECT_GT(red, 0);
}

TEST_F(TextEditorTest, FindSelectsMatchesOneAfterAnotherAndReportsTheEnd) {
    setText({"xxab ab"});
    ui.formAnswers.push_back([](QDialog& d) {
        auto& form = dynamic_cast<TF_Acha&>(d);
        EXPECT_EQ(form.windowTitle(), "Localizar / Substituir");
        EXPECT_EQ(F_Acha, &form);
        EXPECT_FALSE(form.CPalavraInteira->isChecked());
        form.EL->setText("AB");
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    });
    key(Qt::Key_F, Qt::ControlModifier);
    // "AB" matches "ab" in any letter case; the match is selected from column 2 to 4, with the
    // caret at its end.
    EXPECT_EQ(editor.Anchor(), (TextPlace{2, 0}));
    EXPECT_EQ(editor.Caret(), (TextPlace{4, 0}));
    EXPECT_TRUE(editor.HasSelection());
    // F3 repeats the search from the caret, so it finds the second "ab" without showing the form
    // again.
    key(Qt::Key_F3);
    EXPECT_EQ(editor.Anchor(), (TextPlace{5, 0}));
    EXPECT_EQ(editor.Caret(), (TextPlace{7, 0}));
    // Only the form itself has been shown so far.
    EXPECT_TRUE(ui.shown.size() == 1);
    key(Qt::Key_F3);
    // A failed repeat shows a warning, which is recorded after the form.
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[1].kind, "warning");
    EXPECT_EQ(ui.shown[1].caption, "AVISO");
    EXPECT_EQ(ui.shown[1].text, "Express\xE3o n\xE3o encontrada");
    // Adjacent matches are both found.
    setText({"abab"});
    editor.SetCaret(0, 0);
    key(Qt::Key_F3);
    EXPECT_EQ(editor.Anchor(), (TextPlace{0, 0}));
    // The search starts at the caret, which sits at column 2 after the first match, so adjacent
    // matches are both found.
    key(Qt::Key_F3);
    EXPECT_EQ(editor.Anchor(), (TextPlace{2, 0}));
    // Cancel changes nothing.
    ui.formAnswers.push_back([](QDialog& d) { QTest::mouseClick(dynamic_cast<TF_Acha&>(d).Button3, Qt::LeftButton); });
    key(Qt::Key_F, Qt::ControlModifier);
    // Cancel leaves the stored search text and action as the previous run set them.
    EXPECT_EQ(editor.FindText(), "AB");
    EXPECT_EQ(editor.FindAction(), 1);
}

TEST_F(TextEditorTest, WholeWordSearchKeepsDotsInWordsAndReplaceDoesOneAtATime) {
    setText({"obj.valor = 1", "x = obj + Obj"});
    ui.formAnswers.push_back([](QDialog& d) {
        auto& form = dynamic_cast<TF_Acha&>(d);
        form.EL->setText("obj");
        form.CPalavraInteira->setChecked(true);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    });
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(editor.FindWholeWord());
    EXPECT_EQ(editor.Anchor(), (TextPlace{4, 1}));
    key(Qt::Key_F3);
    // The capitalised "Obj" also matches whole-word.
    EXPECT_EQ(editor.Anchor(), (TextPlace{10, 1}));
    // Plain search matches inside obj.valor, in any letter case.
    editor.SetCaret(0, 0);
    ui.formAnswers.push_back([](QDialog& d) {
        auto& form = dynamic_cast<TF_Acha&>(d);
        EXPECT_FALSE(form.CPalavraInteira->isChecked());  // unchecked every time it opens
        EXPECT_EQ(form.EL->text(), "obj");
        form.ES->setText("it");
        // Button2 replaces only the first match, and with no whole-word check it finds "obj"
        // inside "obj.valor".
        QTest::mouseClick(form.Button2, Qt::LeftButton);
    });
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(text(), (std::vector<std::string>{"it.valor = 1", "x = obj + Obj"}));
    EXPECT_EQ(editor.Caret(), (TextPlace{2, 0}));
    // Each F3 replaces the next match only.
    key(Qt::Key_F3);
    EXPECT_EQ(text(), (std::vector<std::string>{"it.valor = 1", "x = it + Obj"}));
    key(Qt::Key_F3);
    EXPECT_EQ(text(), (std::vector<std::string>{"it.valor = 1", "x = it + it"}));
}

TEST_F(TextEditorTest, PageKeysAndEnterScrollTheCaretLineIntoView) {
    database::TStringList many;
    for (int i = 0; i < 100; ++i) many.Add("line" + std::to_string(i));
    editor.SetLines(many);
    const int visible = editor.VisibleLineCount();
    ASSERT_GT(visible, 3);
    key(Qt::Key_PageDown);
    EXPECT_EQ(editor.Caret().line, visible + 1);
    EXPECT_EQ(editor.TopLine(), visible + 1 - visible + 2);
    key(Qt::Key_PageUp);
    EXPECT_EQ(editor.Caret().line, 2);
    EXPECT_EQ(editor.TopLine(), 3);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    // The caret line moves above the top line, so the view scrolls back to 1 and the scroll bar
    // follows.
    EXPECT_EQ(editor.TopLine(), 1);
    EXPECT_EQ(editor.verticalScrollBar()->value(), 1);
    // Enter on the last shown line scrolls down by one.
    editor.SetCaret(0, visible - 2);
    key(Qt::Key_Return);
    EXPECT_EQ(editor.Caret().line, visible - 1);
    EXPECT_EQ(editor.TopLine(), 1);
    // The caret is now on the last shown line, so this Enter scrolls by one.
    key(Qt::Key_Return);
    EXPECT_EQ(editor.TopLine(), 2);
    EXPECT_EQ(editor.verticalScrollBar()->value(), 2);
}

TEST_F(TextEditorTest, EndScrollsALongLineAndHomeScrollsBack) {
    setText({std::string(200, 'w').c_str(), "short"});
    key(Qt::Key_End);
    EXPECT_EQ(editor.Caret(), (TextPlace{200, 0}));
    // End scrolls so the caret's column is the last shown one.
    EXPECT_EQ(editor.FirstColumn(), 200 - editor.ColumnCount());
    ASSERT_TRUE(editor.CaretShown());
    EXPECT_LT(editor.CaretRect().left(), editor.width());
    // The short line shows no characters at that column: the caret on it is hidden.
    key(Qt::Key_Down);
    EXPECT_EQ(editor.Caret(), (TextPlace{5, 1}));
    // The caret is hidden because the short line has no characters at the current first column.
    EXPECT_FALSE(editor.CaretShown());
    key(Qt::Key_Home);
    EXPECT_EQ(editor.FirstColumn(), 1);
    EXPECT_TRUE(editor.CaretShown());
}

TEST_F(TextEditorTest, LineHeightFollowsGrandeAndTheAdaptedLook) {
    const int base = lineHeight();
    setText({"a", "b"});
    EXPECT_EQ(editor.PaintLineY, 9 + 2 * base);  // not adapted: the text's height
    TLREdit adapted(nullptr, nullptr);
    adapted.Font = editor.Font;
    adapted.Loaded();  // the button-face colour: adapted
    adapted.resize(300, 200);
    adapted.SetLines(listOf({"a", "b"}));
    // An adapted editor in Grande mode uses a line height of at least one pixel more than the
    // text's, and at least the scaled 21.
    const int tall = std::max(base + 1, foundation::ScaleValue(21));
    EXPECT_EQ(adapted.PaintLineY, 9 + 2 * tall);
    adapted.SetGrande(false);
    // With Grande off, the adapted editor goes back to the text's own height.
    EXPECT_EQ(adapted.PaintLineY, 9 + 2 * base);
}

TEST_F(TextEditorTest, DoubleClickDropsTheSelectionAndEndsWithAReleaseAtTheOrigin) {
    setText({"abcdef"});
    std::vector<QPoint> ups;
    int doubles = 0;
    editor.OnMouseUp = [&](platform::Component*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { ups.push_back({x, y}); };
    editor.OnDblClick = [&](platform::Component*) { ++doubles; };
    editor.SetSelection({0, 0}, {3, 0});
    QTest::mouseDClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(2, 0, 0.2));
    EXPECT_EQ(doubles, 1);
    EXPECT_FALSE(editor.HasSelection());
    // The release at (0, 0) arrives as a posted event, so it must be delivered before the check.
    QCoreApplication::sendPostedEvents();
    ASSERT_FALSE(ups.empty());
    EXPECT_EQ(ups.back(), QPoint(0, 0));
}

TEST_F(TextEditorTest, ChangesAreReportedOnceTheFormHasLoaded) {
    TLREdit fresh(nullptr, nullptr);
    int changes = 0;
    fresh.OnChangeLines = [&](platform::Component*) { ++changes; };
    fresh.SetLines(listOf({"a"}));
    // Before Loaded(), line changes raise no OnChangeLines.
    EXPECT_EQ(changes, 0);
    fresh.Loaded();
    fresh.SetLines(listOf({"b"}));
    EXPECT_EQ(changes, 1);
    char c = 'x';
    fresh.KeyPress(c);
    // KeyPress inserts at the caret, at (0, 0), and counts as a change.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(fresh.GetLines()[0], "xb");
}

// Random keys, pastes, clicks and drags never leave the caret or the
// selection outside the text.
TEST_F(TextEditorTest, RandomEditingKeepsTheCaretInTheText) {
    std::mt19937 rng(4646);
    setText({"alpha", "", "gamma delta", "e"});
    const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End,
                        Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Return,
                        Qt::Key_Tab, Qt::Key_A, Qt::Key_C, Qt::Key_V, Qt::Key_X, Qt::Key_Z};
    // The pastes include empty text, bare LF and bare CR, so each line-break form is split.
    const char* pastes[] = {"", "x", "a\r\nb", "\r\n\r\n", "p\nq\nr\ns", "\r"};
    for (int step = 0; step < 3000; ++step) {
        // Of every 20 draws, 16 are keys, 2 are pastes and 2 are drags.
        const unsigned r = rng() % 20;
        if (r < 16) {
            Qt::KeyboardModifiers mods = Qt::NoModifier;
            if (rng() % 3 == 0) mods |= Qt::ShiftModifier;
            if (rng() % 4 == 0) mods |= Qt::ControlModifier;
            key(keys[rng() % std::size(keys)], mods);
        } else if (r < 18) {
            QApplication::clipboard()->setText(pastes[rng() % std::size(pastes)]);
            key(Qt::Key_V, Qt::ControlModifier);
        } else {
            const QPoint p(int(rng() % 400), int(rng() % 300));
            QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, p);
            QMouseEvent move(QEvent::MouseMove, QPointF(p + QPoint(30, 20)), editor.viewport()->mapToGlobal(QPointF(p)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(editor.viewport(), &move);
            QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, p + QPoint(30, 20));
        }
        const auto& lines = editor.GetLines();
        auto inside = [&](TextPlace t) {
            // An empty text allows only (0, 0); otherwise the column may equal the line's length.
            if (lines.Empty()) return t == TextPlace{0, 0};
            return t.line >= 0 && t.line < lines.Count() && t.column >= 0 && t.column <= int(lines[t.line].size());
        };
        ASSERT_TRUE(inside(editor.Caret())) << step;
        ASSERT_TRUE(inside(editor.Anchor())) << step;
        ASSERT_TRUE(inside(editor.SelectionEnd())) << step;
        // Repeated Return and paste can grow the text, so it is reset once it passes 200 lines.
        if (lines.Count() > 200) setText({"reset"});
    }
}

// Plain and whole-word search against Python over random lines and carets.
TEST_F(TextEditorTest, FindAgreesWithPythonOnRandomText) {
    std::mt19937 rng(46);
    // The alphabet mixes letter case, dots, a quote, an underscore, a digit and two bytes above
    // 0x7F, to test word edges and case folding.
    const std::string alphabet = "abAB. \"x_9\xE9\xC9";
    std::string cases;
    struct Run {
        std::vector<std::string> lines;
        std::string what;
        bool whole;
        TextPlace caret;
        TextPlace found;  // line -1: none
    };
    std::vector<Run> runs;
    for (int r = 0; r < 300; ++r) {
        Run run;
        const int n = 1 + int(rng() % 4);
        for (int i = 0; i < n; ++i) {
            std::string line;
            const int len = int(rng() % 14);
            for (int k = 0; k < len; ++k) line += alphabet[rng() % alphabet.size()];
            run.lines.push_back(line);
        }
        static const char* words[] = {"ab", "a", "AB", "b.a", "x", "\xE9", "ba"};
        run.what = words[rng() % 7];
        run.whole = rng() % 2;
        run.caret.line = int(rng() % n);
        // The caret column ranges from 0 up to the line's length.
        run.caret.column = int(rng() % (run.lines[size_t(run.caret.line)].size() + 1));
        database::TStringList l;
        l.lines = run.lines;
        editor.SetLines(l);
        editor.SetCaret(run.caret.column, run.caret.line);
        ui.formAnswers.push_back([&run](QDialog& d) {
            auto& form = dynamic_cast<TF_Acha&>(d);
            form.EL->setText(platform::toQString(run.what));
            form.CPalavraInteira->setChecked(run.whole);
            QTest::mouseClick(form.Button1, Qt::LeftButton);
        });
        const size_t before = ui.shown.size();
        editor.Find(true);
        // A miss shows the form and a warning, so more than one new entry means no match.
        const bool missing = ui.shown.size() > before + 1;
        // With no match, line -1 is recorded.
        run.found = missing ? TextPlace{0, -1} : editor.Anchor();
        std::string hex;
        // Each byte is written as two lowercase hex digits after a dash, so empty strings and
        // spaces survive the space-separated file; "ab" becomes "-6162".
        auto put = [&](const std::string& s) {
            static const char* digits = "0123456789abcdef";
            std::string h = "-";
            for (unsigned char c : s) h += std::string{digits[c >> 4], digits[c & 15]};
            return h;
        };
        // Each case line holds the search text, the whole-word flag, the caret column and line,
        // and then the lines.
        cases += put(run.what) + " " + std::to_string(run.whole) + " " + std::to_string(run.caret.column) + " " +
                 std::to_string(run.caret.line);
        for (const auto& line : run.lines) cases += " " + put(line);
        cases += "\n";
        runs.push_back(run);
    }
    const std::string folder = testing_support::makeTempFolder("text_editor_find");
    testing_support::writeFileBytes(folder + "cases.txt", cases);
    // The script answers one column and line pair per case, in the same order as runs.
    std::istringstream answer(foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                        testing_support::fixturesFolder() + "text_editor_find_check.py " +
                                                        folder + "cases.txt"));
    int checked = 0, matched = 0;
    for (const Run& run : runs) {
        int column = 0, line = 0;
        ASSERT_TRUE(answer >> column >> line);
        ++checked;
        if (line >= 0) ++matched;
        EXPECT_EQ(run.found, (TextPlace{column, line})) << platform::toQString(run.what).toStdString() << " whole "
                                                        << run.whole << " caret " << run.caret.column << ","
                                                        << run.caret.line;
    }
    EXPECT_EQ(checked, 300);
    // At least 30 runs must find a match, so agreement on misses alone cannot pass.
    EXPECT_GT(matched, 30);
}

}  // namespace

namespace {

// A kept character block gives the very pixels TextOut gives, also cut at the image's edges.
TEST(TextEditorGlyphsTest, CopiedCharactersEqualDrawnOnes) {
    QImage drawn(60, 30, QImage::Format_RGB32), copied(60, 30, QImage::Format_RGB32);
    drawn.fill(Qt::gray);
    copied.fill(Qt::gray);
    platform::TCanvas a(&drawn), b(&copied);
    TextEditorGlyphs glyphs;
    for (platform::TCanvas* c : {&a, &b}) {
        c->Font.Name = "Courier New";
        c->Font.setHeight(-12);
        c->Brush.Style = platform::bsSolid;
    }
    struct Step {
        int x, y;
        char c;
        TColor font, brush;
    };
    // The same character repeats with other colours, and the last two steps cross the right,
    // bottom, left and top edges of the image.
    const Step steps[] = {{2, 2, 'g', platform::clBlack, platform::clWhite}, {9, 2, 'W', platform::clBlue, platform::clWhite},
                          {16, 2, 'g', platform::clYellow, platform::clNavy}, {2, 16, 'g', platform::clBlack, platform::clWhite},
                          {55, 20, 'M', platform::clRed, platform::clWhite},  {-3, -4, 'Q', platform::clBlack, platform::clAqua}};
    // In the second round each character can come from the kept blocks, which must still match
    // TextOut.
    for (int round = 0; round < 2; ++round)
        for (const Step& s : steps) {
            for (platform::TCanvas* c : {&a, &b}) {
                c->Font.Color = s.font;
                c->Brush.Color = s.brush;
            }
            a.TextOut(s.x, s.y, std::string(1, s.c));
            glyphs.TextOut(b, s.x, s.y, s.c);
            // Both ways advance the pen by the same amount.
            EXPECT_EQ(a.PenPos.X, b.PenPos.X);
        }
    EXPECT_EQ(drawn, copied);
}

}  // namespace
