// The sheet on screen: the in-place editor, its commit, the drop-down list,
// and the grid's keys, mouse, scroll bars and wheel, driven through QTest on
// a shown 20 x 50 sheet with a merged area, locked cells and list cells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <memory>

#include "controls/date_dialog.h"
#include "foundation/pascal_format.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "spreadsheet/sheet_inplace_edit.h"
#include "spreadsheet/sheet_list_box.h"
#include "spreadsheet/sheet_model.h"

namespace {

using spreadsheet::CellRange;
using spreadsheet::TLGEX;
using spreadsheet::TLGEXInplaceEdit;

// Each test gets a shown 700 x 500 grid of 20 columns and 50 rows. B4:C5 is merged, E2 is locked,
// B2 holds "12", and the current cell is B2.
class SheetInput : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripted UI service is installed before the sheet exists and removed only after the
        // sheet is destroyed, so dialogs and warnings raised during a test reach it.
        platform::setUiService(&ui);
        sheet = std::make_unique<TLGEX>(nullptr);
        sheet->SetColCount(20);
        sheet->SetRowCount(50);
        sheet->resize(700, 500);
        sheet->AddMergedArea({2, 4, 3, 5});  // B4:C5
        sheet->SetCellLocked(5, 2, 5, 2, true);  // E2
        sheet->SetCellText(2, 2, "12");
        sheet->show();
        sheet->activateWindow();
        // Keys reach the grid only once its window is active, so the test stops here if activation
        // fails.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        sheet->setFocus();
        moveTo(2, 2);
    }
    void TearDown() override {
        // The seams are static: a test that sets one would otherwise leave it set for the next
        // test.
        TLGEX::ChartInputSeam() = {};
        TLGEX::FindSeam() = nullptr;
        TLGEX::GridMenuSeam() = nullptr;
        sheet.reset();
        platform::setUiService(nullptr);
    }

    void moveTo(std::int32_t col, std::int32_t row) {
        // MoveCurrentCell must land exactly on the cell asked for, even inside a merged area. The
        // key and click helpers rely on that starting point.
        sheet->MoveCurrentCell(col, row);
        ASSERT_EQ(sheet->Col, col);
        ASSERT_EQ(sheet->Row, row);
    }
    QPoint centre(std::int32_t col, std::int32_t row) {
        const platform::TRect r = sheet->CellPixelRect(col, row);
        // The integer centre of the cell's pixel rectangle, clear of its grid lines.
        return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(sheet.get(), Qt::Key(k), mods); }
    TLGEXInplaceEdit& editor() { return *sheet->Editor(); }
    std::string editorText() { return editor().Text(); }
    void typeInEditor(const char* text) { QTest::keyClicks(&editor(), text); }
    // Types into the current cell: the first key opens the editor, the rest go to it.
    void typeCell(const std::string& text) {
        // fromLatin1 maps each byte to one character, so the single-byte texts of the cases pass
        // through unchanged.
        QTest::keyClicks(sheet.get(), QString::fromLatin1(text.substr(0, 1).c_str()));
        if (text.size() > 1) QTest::keyClicks(&editor(), QString::fromLatin1(text.substr(1).c_str()));
    }
    void editorKey(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(&editor(), Qt::Key(k), mods);
    }
    CellRange selection(std::int32_t i = 0) {
        // With no selection an all -1 range is returned, which the tables use to expect that
        // nothing is selected.
        return sheet->SelectionCount() > i ? sheet->GetSelection(i) : CellRange{-1, -1, -1, -1};
    }

    platform::ScriptedUiService ui;
    std::unique_ptr<TLGEX> sheet;
};

// ---- Opening the editor ---------------------------------------------------------------

TEST_F(SheetInput, TypingReplacesTheTextWhileEnterAndF2EditIt) {
    // A printable key opens the editor holding just that character with the caret after it, so
    // typing replaces the cell's text.
    key(Qt::Key_X);
    ASSERT_TRUE(sheet->EditorShown());
    EXPECT_EQ(editorText(), "x");
    EXPECT_EQ(editor().cursorPosition(), 1);
    editorKey(Qt::Key_Escape);
    EXPECT_FALSE(sheet->EditorShown());
    EXPECT_EQ(sheet->GetCellText(2, 2), "12");  // Esc leaves the cell unchanged

    // Enter opens the editor on the cell's text with all of it selected, so typing would replace
    // it.
    key(Qt::Key_Return);
    ASSERT_TRUE(sheet->EditorShown());
    EXPECT_EQ(editorText(), "12");
    EXPECT_EQ(editor().selectedText(), "12");
    editorKey(Qt::Key_Escape);

    // F2 opens the editor with nothing selected and the caret at the end, for editing in place.
    key(Qt::Key_F2);
    ASSERT_TRUE(sheet->EditorShown());
    EXPECT_EQ(editorText(), "12");
    EXPECT_FALSE(editor().hasSelectedText());
    EXPECT_EQ(editor().cursorPosition(), 2);
    editorKey(Qt::Key_Escape);

    // Backspace empties; "=" starts a formula.
    key(Qt::Key_Backspace);
    EXPECT_EQ(editorText(), "");
    editorKey(Qt::Key_Escape);
    // Typing "=" sets TypingFormula; Esc clears it, and the cell keeps 12.
    QTest::keyClicks(sheet.get(), "=");
    EXPECT_EQ(editorText(), "=");
    EXPECT_TRUE(sheet->TypingFormula);
    editorKey(Qt::Key_Escape);
    EXPECT_FALSE(sheet->TypingFormula);
    EXPECT_EQ(sheet->GetCellText(2, 2), "12");
}

TEST_F(SheetInput, TheEditorCoversTheCellAndRefusesLockedCells) {
    key(Qt::Key_F2);
    const platform::TRect r = sheet->CellPixelRect(2, 2);
    // The editor sits one pixel inside the cell's left and top grid lines and is one pixel smaller
    // in each direction.
    EXPECT_EQ(editor().geometry(), QRect(r.Left + 1, r.Top + 1, r.Right - r.Left - 1, r.Bottom - r.Top - 1));
    editorKey(Qt::Key_Escape);
    // A merged area is edited as its top-left cell, over the whole area.
    moveTo(3, 5);
    sheet->Col = 3;
    sheet->Row = 5;
    // F2 on a cell of B4:C5 moves the current cell to the area's top-left B4 and sizes the editor
    // to the whole area.
    key(Qt::Key_F2);
    EXPECT_EQ(sheet->Col, 2);
    EXPECT_EQ(sheet->Row, 4);
    const platform::TRect area = sheet->CellRangePixels({2, 4, 3, 5}, true, false);
    EXPECT_EQ(editor().width(), area.Right - area.Left - 1);
    EXPECT_EQ(editor().height(), area.Bottom - area.Top - 1);
    editorKey(Qt::Key_Escape);
    // Locked cell, locked sheet, no goEditing: no editor.
    moveTo(5, 2);
    key(Qt::Key_X);
    EXPECT_FALSE(sheet->EditorShown());
    moveTo(6, 6);
    sheet->SheetLocked = true;
    key(Qt::Key_X);
    EXPECT_FALSE(sheet->EditorShown());
    sheet->SheetLocked = false;
    sheet->SetOptions(sheet->Options() & ~spreadsheet::lgexOpt(spreadsheet::goEditing));
    key(Qt::Key_X);
    EXPECT_FALSE(sheet->EditorShown());
}

TEST_F(SheetInput, EditorTextComesFromFormulaHookAndFormat) {
    // UsaFormato makes the editor show the cell's value through the cell's format.
    sheet->UsaFormato = true;
    sheet->SetCellFormula(3, 3, "=B2*2");
    moveTo(3, 3);
    key(Qt::Key_F2);
    // A formula cell is edited as its formula, not its result.
    EXPECT_EQ(editorText(), "=B2*2");
    editorKey(Qt::Key_Escape);
    // The hook receives the text about to be edited and may change it; here it appends "+1".
    sheet->OnGetEditTextLGEX = [](platform::Component*, std::int32_t, std::int32_t, std::string& v) { v += "+1"; };
    key(Qt::Key_F2);
    EXPECT_EQ(editorText(), "=B2*2+1");
    editorKey(Qt::Key_Escape);
    sheet->OnGetEditTextLGEX = nullptr;
    sheet->SetCellFormat(4, 3, 4, 3, "%X");
    sheet->SetCellText(4, 3, "255");
    moveTo(4, 3);
    key(Qt::Key_F2);
    // A %X cell opens with the same text FormatCellValue gives, so editing starts from what the
    // cell displays.
    EXPECT_EQ(editorText(), sheet->FormatCellValue("255", "%X"));
    editorKey(Qt::Key_Escape);
    // A button shows what its look shows: nothing.
    sheet->SetCellText(6, 3, "@BOTAO(\"Go\")");
    moveTo(6, 3);
    key(Qt::Key_F2);
    EXPECT_EQ(editorText(), "");
    editorKey(Qt::Key_Escape);
}

// ---- The commit ---------------------------------------------------------------------------

TEST_F(SheetInput, EnterCommitsAndMovesDownFormulasStayInRunViewOnly) {
    // Typing 3, then 4, then Enter stores "34", records the text and the edited cell, and moves
    // the current cell one row down to row 3.
    key(Qt::Key_3);
    typeInEditor("4");
    editorKey(Qt::Key_Return);
    EXPECT_FALSE(sheet->EditorShown());
    EXPECT_EQ(sheet->GetCellText(2, 2), "34");
    EXPECT_EQ(sheet->EditText, "34");
    EXPECT_EQ(sheet->LastEditedCol, 2);
    EXPECT_EQ(sheet->LastEditedRow, 2);
    EXPECT_EQ(sheet->Row, 3);
    EXPECT_EQ(sheet->Col, 2);

    // A formula typed is stored as the formula and computed.
    moveTo(3, 2);
    QTest::keyClicks(sheet.get(), "=");
    typeInEditor("B2+1");
    editorKey(Qt::Key_Return);
    EXPECT_EQ(sheet->GetCellFormula(3, 2), "=B2+1");
    // B2 now holds 34, so the stored formula "=B2+1" shows 34 + 1 = 35.
    EXPECT_EQ(sheet->GetCellText(3, 2), "35");

    // A plain value over a formula: edit view drops the formula ...
    moveTo(3, 2);
    key(Qt::Key_7);
    editorKey(Qt::Key_Return);
    EXPECT_EQ(sheet->GetCellFormula(3, 2), "");
    EXPECT_EQ(sheet->GetCellText(3, 2), "7");
    // ... run view keeps it.
    sheet->SetCellFormula(4, 2, "=B2+2");
    // D2 is computed first, so the run-view edit starts on a computed formula cell.
    sheet->Recalculate();
    sheet->RunMode = true;
    moveTo(4, 2);
    key(Qt::Key_9);
    editorKey(Qt::Key_Return);
    EXPECT_EQ(sheet->GetCellFormula(4, 2), "=B2+2");
}

TEST_F(SheetInput, CommitReadsHexadecimalDatesAndTimesUnderTheCellFormat) {
    // The typed text is read under the cell's format, and the stored text is the resulting number.
    // 07/03/2024 is day 45358 counting from 30/12/1899, and 10:30 is 10.5 / 24 = 0.4375 of a day,
    // so together they give 45358.4375. %X reads hex in either case; "zz", "$" and ten F's store
    // 0. A date that does not read stores an empty text, a date with junk in its time part keeps
    // the date, and under "0.00" the typed text is stored as it is.
    sheet->UsaFormato = true;
    struct Case {
        const char* format;
        const char* typed;
        const char* stored;
    } cases[] = {
        {"%X", "FF", "255"},
        {"%X", "ff", "255"},
        {"%X", "zz", "0"},
        {"dd/mm/yyyy hh:nn", "07/03/2024 10:30", "45358.4375"},
        {"dd/mm/yyyy", "07/03/2024", "45358"},
        {"mm/dd/yyyy", "03/07/2024", "45358"},
        {"dd/mm/yyyy", "no date", ""},
        {"hh:nn", "10:30", "0.4375"},
        {"0.00", "3,5", "3,5"},
        // What does not read becomes 0 (an empty date cell).
        {"%X", "FFFFFFFFFF", "0"},
        {"%X", "$", "0"},
        {"dd/mm/yyyy hh:nn", "31/02/2024 25:61", ""},
        {"dd/mm/yyyy hh:nn", "07/03/2024 x", "45358"},
        {"dd/mm/yyyy", "//////", ""},
    };
    // The commit must leave the process-wide short date and long time formats as they were,
    // whatever format it read under.
    const foundation::FormatSettings before = foundation::formatSettings();
    // Every case types into G7 after setting its format there, so each case starts from the same
    // cell.
    for (const Case& c : cases) {
        sheet->SetCellFormat(7, 7, 7, 7, c.format);
        moveTo(7, 7);
        typeCell(c.typed);
        editorKey(Qt::Key_Return);
        EXPECT_EQ(sheet->GetCellText(7, 7), c.stored) << c.format << " " << c.typed;
    }
    EXPECT_EQ(foundation::formatSettings().shortDateFormat, before.shortDateFormat);
    EXPECT_EQ(foundation::formatSettings().longTimeFormat, before.longTimeFormat);
}

TEST_F(SheetInput, ArrowsLeaveTheEditorOnlyAtTheTextsEdges) {
    // After typing "abc" the caret is at 3. Left inside the text only moves the caret, while Right
    // at the end commits and moves one column right.
    moveTo(6, 6);
    typeCell("abc");
    ASSERT_EQ(editor().cursorPosition(), 3);
    editorKey(Qt::Key_Left);  // caret 3: stays
    EXPECT_TRUE(sheet->EditorShown());
    EXPECT_EQ(editor().cursorPosition(), 2);
    editorKey(Qt::Key_Right);  // to the end
    editorKey(Qt::Key_Right);  // at the end: leaves
    EXPECT_FALSE(sheet->EditorShown());
    EXPECT_EQ(sheet->GetCellText(6, 6), "abc");
    EXPECT_EQ(sheet->Col, 7);

    moveTo(6, 6);
    key(Qt::Key_F2);
    editorKey(Qt::Key_Home);
    editorKey(Qt::Key_Left);  // caret 0: leaves to the left
    EXPECT_FALSE(sheet->EditorShown());
    EXPECT_EQ(sheet->Col, 5);
    // Up and Page Up always leave.
    moveTo(6, 6);
    key(Qt::Key_F2);
    editorKey(Qt::Key_Up);
    EXPECT_FALSE(sheet->EditorShown());
    EXPECT_EQ(sheet->Row, 5);
}

TEST_F(SheetInput, EnterRunsTheClickEventAndRunViewEnterAndTabGoToTheNextField) {
    // Everything is locked except B2, D2 and C10, which become the run view's fields in row-major
    // order.
    sheet->SetCellLocked(1, 1, 19, 49, true);
    sheet->SetCellLocked(2, 2, 2, 2, false);
    sheet->SetCellLocked(4, 2, 4, 2, false);
    sheet->SetCellLocked(3, 10, 3, 10, false);
    sheet->RunMode = true;
    moveTo(2, 2);
    key(Qt::Key_5);
    editorKey(Qt::Key_Return);  // F12 in run view
    EXPECT_EQ(sheet->GetCellText(2, 2), "5");
    // From B2 the next field is D2, because C2 is locked. Tab from D2 then passes the rest of row
    // 2 and rows 3 to 9 to reach C10.
    EXPECT_EQ(sheet->Col, 4);
    EXPECT_EQ(sheet->Row, 2);
    key(Qt::Key_6);
    editorKey(Qt::Key_Tab);
    EXPECT_EQ(sheet->GetCellText(4, 2), "6");
    EXPECT_EQ(sheet->Col, 3);
    EXPECT_EQ(sheet->Row, 10);
}

// ---- The key table ------------------------------------------------------------------------

TEST_F(SheetInput, KeyTableMovesTheCurrentCell) {
    // Each case starts from TopRow 1 with its own run-view setting, and no key in the table may
    // leave the editor open.
    struct Case {
        const char* name;
        std::int32_t col, row;
        int key;
        Qt::KeyboardModifiers mods;
        bool run;
        std::int32_t wantCol, wantRow;
    } cases[] = {
        {"Left", 5, 6, Qt::Key_Left, {}, false, 4, 6},
        {"Left at the edge", 1, 6, Qt::Key_Left, {}, false, 1, 6},
        {"Right", 5, 6, Qt::Key_Right, {}, false, 6, 6},
        {"Right at the edge", 19, 6, Qt::Key_Right, {}, false, 19, 6},
        {"Up", 5, 6, Qt::Key_Up, {}, false, 5, 5},
        {"Up at the edge", 5, 1, Qt::Key_Up, {}, false, 5, 1},
        {"Down", 5, 6, Qt::Key_Down, {}, false, 5, 7},
        {"Down at the edge", 5, 49, Qt::Key_Down, {}, false, 5, 49},
        {"Down out of a merged area", 2, 4, Qt::Key_Down, {}, false, 2, 6},
        {"Right out of a merged area", 2, 4, Qt::Key_Right, {}, false, 4, 4},
        {"Tab in edit view", 5, 6, Qt::Key_Tab, {}, false, 5, 6},
        {"Tab in run view", 5, 6, Qt::Key_Tab, {}, true, 6, 6},
        {"Tab skips the locked cell", 4, 2, Qt::Key_Tab, {}, true, 6, 2},
        {"Tab wraps to the next row", 19, 6, Qt::Key_Tab, {}, true, 1, 7},
        {"Alt+F12 goes back", 6, 2, Qt::Key_F12, Qt::AltModifier, true, 4, 2},
        {"Alt+F12 wraps up", 1, 7, Qt::Key_F12, Qt::AltModifier, true, 19, 6},
        {"Page Up at the top", 5, 3, Qt::Key_PageUp, {}, false, 5, 1},
        {"Page Down on the last page", 5, 45, Qt::Key_PageDown, {}, false, 5, 49},
    };
    // Leaving B4:C5 downward lands on row 6, below the area's last row 5; leaving it rightward
    // lands on column 4, past its last column 3. Tab moves only in run view, skips locked cells
    // such as E2, and wraps from the last column to column 1 of the next row. Alt+F12 follows the
    // same path backwards.
    for (const Case& c : cases) {
        sheet->RunMode = c.run;
        // Paging depends on the first shown row, so it is reset before every case.
        sheet->SetTopRow(1);
        moveTo(c.col, c.row);
        key(c.key, c.mods);
        EXPECT_EQ(sheet->Col, c.wantCol) << c.name;
        EXPECT_EQ(sheet->Row, c.wantRow) << c.name;
        EXPECT_FALSE(sheet->EditorShown()) << c.name;
    }
}

TEST_F(SheetInput, PagesMoveByTheVisibleRows) {
    // A shorter window leaves fewer visible rows, and the scroll bars are recomputed for it.
    sheet->resize(700, 200);
    sheet->UpdateScrollBars();
    const std::int32_t visible = sheet->VisibleRowCount;
    ASSERT_GT(visible, 5);
    ASSERT_LE(1 + visible, sheet->VertScrollMax);
    // One page moves by the visible rows less the fixed rows and one. For example, with 10 visible
    // rows and 1 fixed row, Page Down from row 5 goes to row 13 and TopRow goes from 1 to 9.
    const std::int32_t step = visible - sheet->FixedRows() - 1;
    moveTo(2, 5);
    key(Qt::Key_PageDown);
    EXPECT_EQ(sheet->Row, 5 + step);
    EXPECT_EQ(sheet->TopRow, 1 + step);
    for (int i = 0; i < 10; ++i) key(Qt::Key_PageDown);
    EXPECT_EQ(sheet->Row, 49);  // the last page ends on the last row
    // Page Down again on the last page keeps a page of rows in view.
    const std::int32_t lastTop = sheet->TopRow;
    key(Qt::Key_PageDown);
    EXPECT_EQ(sheet->TopRow, lastTop);
    // Most of a page stays shown: at least the earlier count of visible rows less 3.
    EXPECT_GE(sheet->VisibleRowCount, visible - 3);
    key(Qt::Key_PageUp);
    EXPECT_LT(sheet->Row, 49);
    // Ten Page Ups from anywhere reach row 1 with TopRow back at 1.
    for (int i = 0; i < 10; ++i) key(Qt::Key_PageUp);
    EXPECT_EQ(sheet->Row, 1);
    EXPECT_EQ(sheet->TopRow, 1);
}

TEST_F(SheetInput, ShiftWidensTheSelectionAndMergedAreasWidenItFurther) {
    moveTo(2, 2);
    // Shift is pressed and held, so each Shift+Down extends the range anchored at B2.
    QTest::keyPress(sheet.get(), Qt::Key_Shift);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selection(), (CellRange{2, 2, 2, 3}));
    key(Qt::Key_Down, Qt::ShiftModifier);  // into B4:C5
    // Touching B4:C5 pulls in its whole rectangle, so the range becomes B2:C5.
    EXPECT_EQ(selection(), (CellRange{2, 2, 3, 5}));
    key(Qt::Key_Down, Qt::ShiftModifier);  // out of the area below it
    EXPECT_EQ(sheet->Row, 6);
    // Leaving the area lands on row 6, and the range keeps the area's columns.
    EXPECT_EQ(selection(), (CellRange{2, 2, 3, 6}));
    QTest::keyRelease(sheet.get(), Qt::Key_Shift);
    // A key without Shift ends the selection.
    key(Qt::Key_Right);
    EXPECT_EQ(sheet->SelectionCount(), 0);
    EXPECT_FALSE(sheet->SelectingWithShift);

    // Shift+Down three times from B7 (no area on the way) selects B7:B10.
    moveTo(2, 7);
    QTest::keyPress(sheet.get(), Qt::Key_Shift);
    for (int i = 0; i < 3; ++i) key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selection(), (CellRange{2, 7, 2, 10}));
    QTest::keyRelease(sheet.get(), Qt::Key_Shift);
}

TEST_F(SheetInput, DeleteCopyCutPasteFindAndDateKeys) {
    sheet->SetCellText(2, 3, "x");
    sheet->SetSelection(2, 2, 2, 3, 0);
    key(Qt::Key_C, Qt::ControlModifier);
    // Ctrl+C copies B2:B3 as one line per row, joined by CR LF.
    EXPECT_EQ(platform::fromQString(QGuiApplication::clipboard()->text()), "12\r\nx");
    moveTo(7, 7);
    sheet->Selections().Clear();
    // Ctrl+V at G7 with no selection pastes the two lines downward from there, into G7 and G8.
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(sheet->GetCellText(7, 7), "12");
    EXPECT_EQ(sheet->GetCellText(7, 8), "x");
    EXPECT_FALSE(sheet->EditorShown());  // Ctrl+V types nothing

    sheet->SetSelection(7, 7, 7, 8, 0);
    // Delete empties every cell of the selection.
    key(Qt::Key_Delete);
    EXPECT_EQ(sheet->GetCellText(7, 7), "");
    EXPECT_EQ(sheet->GetCellText(7, 8), "");

    // Run view: no paste, no cut, no delete.
    sheet->RunMode = true;
    sheet->Selections().Clear();
    moveTo(2, 2);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(sheet->GetCellText(2, 2), "12");
    key(Qt::Key_Delete);
    EXPECT_EQ(sheet->GetCellText(2, 2), "12");
    sheet->RunMode = false;
    // Back in edit view, Ctrl+X with no selection cuts the current cell B2 and leaves it empty.
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(sheet->GetCellText(2, 2), "");

    std::vector<bool> finds;
    // Ctrl+F asks the find seam for a new search, and F3 asks it for the next match.
    TLGEX::FindSeam() = [&](TLGEX&, bool next) { finds.push_back(next); };
    key(Qt::Key_F, Qt::ControlModifier);
    key(Qt::Key_F3);
    EXPECT_EQ(finds, (std::vector<bool>{false, true}));

    // A deleted floating chart leaves the texts alone.
    bool deleted = false;
    TLGEX::ChartInputSeam().deleteSelected = [&](TLGEX&) { return deleted = true; };
    sheet->SetCellText(2, 2, "kept");
    key(Qt::Key_Delete);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(sheet->GetCellText(2, 2), "kept");

    // F5 opens the date picker of a date cell.
    sheet->SetCellFormat(8, 8, 8, 8, "dd/mm/yyyy");
    moveTo(8, 8);
    // The scripted UI answers the next dialog: the calendar reports 7 March 2024 as confirmed, and
    // the cell receives that date in its own dd/mm/yyyy format.
    ui.formAnswers.push_back([](QDialog& form) {
        auto& calendar = dynamic_cast<controls::TF_Calen&>(form);
        calendar.date = foundation::EncodeDate(2024, 3, 7);
        calendar.confirmed = true;
        calendar.accept();
    });
    key(Qt::Key_F5);
    EXPECT_EQ(sheet->GetCellText(8, 8), "07/03/2024");
}

// ---- The mouse ----------------------------------------------------------------------------

TEST_F(SheetInput, PointingAtACellWhileTypingAFormulaInsertsItsName) {
    // While a formula is being typed, a click on B3 inserts "B3" at the caret instead of moving
    // there. The editor stays open, the caret ends after the inserted name at 6, and the current
    // cell remains B2.
    QTest::keyClicks(sheet.get(), "=");
    typeInEditor("A1+");
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, centre(2, 3));
    EXPECT_TRUE(sheet->EditorShown());
    EXPECT_EQ(editorText(), "=A1+B3");
    EXPECT_EQ(editor().cursorPosition(), 6);
    EXPECT_EQ(sheet->Col, 2);
    EXPECT_EQ(sheet->Row, 2);
}

TEST_F(SheetInput, MouseDownStepsTable) {
    struct Case {
        const char* name;
        QPoint at;
        Qt::KeyboardModifiers mods;
        std::int32_t wantCol, wantRow;
        CellRange wantSelection;
        bool editor;
    };
    // The header rectangles of column C and row 6, used to click on a header away from any cell.
    const platform::TRect colC = sheet->CellPixelRect(3, 0);
    const platform::TRect row6 = sheet->CellPixelRect(0, 6);
    // A column header click selects that column from row 1 to 49 and moves to its row 1; a row
    // header click selects columns 1 to 19; the corner selects everything. A click on a merged
    // cell moves to the area's top-left B4, and a click on the current cell opens the editor.
    const Case cases[] = {
        {"a cell", centre(6, 7), {}, 6, 7, {-1, -1, -1, -1}, false},
        {"the current cell edits it", centre(2, 2), {}, 2, 2, {-1, -1, -1, -1}, true},
        {"a merged area's cell", centre(3, 5), {}, 2, 4, {-1, -1, -1, -1}, false},
        {"a column header", {(colC.Left + colC.Right) / 2, centre(3, 0).y()}, {}, 3, 1, {3, 1, 3, 49}, false},
        {"a row header", {centre(0, 6).x(), (row6.Top + row6.Bottom) / 2}, {}, 1, 6, {1, 6, 19, 6}, false},
        {"the corner", centre(0, 0), {}, 1, 1, {1, 1, 19, 49}, false},
    };
    for (const Case& c : cases) {
        moveTo(2, 2);
        sheet->Selections().Clear();
        QTest::mouseClick(sheet.get(), Qt::LeftButton, c.mods, c.at);
        EXPECT_EQ(sheet->Col, c.wantCol) << c.name;
        EXPECT_EQ(sheet->Row, c.wantRow) << c.name;
        EXPECT_EQ(selection(), c.wantSelection) << c.name;
        EXPECT_EQ(sheet->EditorShown(), c.editor) << c.name;
        // Closes any editor a case opened, so the next case starts on a plain grid.
        if (sheet->EditorShown()) editorKey(Qt::Key_Escape);
    }
    // Ctrl adds ranges: a column, then a cell.
    sheet->Selections().Clear();
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, {(colC.Left + colC.Right) / 2, centre(3, 0).y()});
    QTest::mouseClick(sheet.get(), Qt::LeftButton, Qt::ControlModifier, centre(8, 9));
    EXPECT_EQ(sheet->SelectionCount(), 2);
    EXPECT_EQ(selection(1), (CellRange{8, 9, 8, 9}));
    // A right click in edit view neither moves nor selects.
    moveTo(2, 2);
    QTest::mouseClick(sheet.get(), Qt::RightButton, {}, centre(9, 9));
    EXPECT_EQ(sheet->Col, 2);
}

TEST_F(SheetInput, DraggingSelectsARangeWidenedToMergedAreas) {
    // Dragging from A2 to B3 selects A2:B3. Moving on into B4 widens the range to cover all of
    // B4:C5, giving A2:C5.
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, centre(1, 2));
    QTest::mouseMove(sheet.get(), centre(2, 3));
    EXPECT_EQ(selection(), (CellRange{1, 2, 2, 3}));
    QTest::mouseMove(sheet.get(), centre(2, 4));  // reaches B4:C5
    EXPECT_EQ(selection(), (CellRange{1, 2, 3, 5}));
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, centre(2, 4));
    EXPECT_FALSE(sheet->MouseDragging);
    // The current cell stays where the press was, on A2.
    EXPECT_EQ(sheet->Col, 1);
    EXPECT_EQ(sheet->Row, 2);
    // Without goRangeSelect nothing is stored while dragging.
    sheet->SetOptions(sheet->Options() & ~spreadsheet::lgexOpt(spreadsheet::goRangeSelect));
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, centre(6, 8));
    QTest::mouseMove(sheet.get(), centre(8, 9));
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, centre(8, 9));
    EXPECT_EQ(sheet->SelectionCount(), 0);
}

TEST_F(SheetInput, ColumnAndRowEdgesResize) {
    const platform::TRect header = sheet->CellPixelRect(3, 0);  // column C
    const int y = (header.Top + header.Bottom) / 2;
    // Drag the right edge 30 px to the right: 94.
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, {header.Right - 2, y});
    EXPECT_EQ(sheet->ResizingCol, 3);
    QTest::mouseMove(sheet.get(), {header.Right + 30, y});
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, {header.Right + 30, y});
    EXPECT_EQ(sheet->GetColWidth(3), header.Right + 30 - header.Left);
    EXPECT_EQ(sheet->ResizingCol, -1);
    // Past the left edge: 5.
    const platform::TRect again = sheet->CellPixelRect(3, 0);
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, {again.Right - 1, y});
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, {again.Left - 20, y});
    EXPECT_EQ(sheet->GetColWidth(3), 5);
    // The left edge of D resizes C.
    const platform::TRect d = sheet->CellPixelRect(4, 0);
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, {d.Left + 2, y});
    EXPECT_EQ(sheet->ResizingCol, 3);
    // C is 5 wide now, so D's left edge is C's left edge plus 5. Releasing 40 pixels further gives
    // 5 + 40 = 45.
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, {d.Left + 40, y});
    EXPECT_EQ(sheet->GetColWidth(3), 45);
    // A hidden column passes the resize on to the one before it.
    sheet->SetColWidth(5, -1);
    const platform::TRect f = sheet->CellPixelRect(6, 0);
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, {f.Left + 1, y});
    EXPECT_EQ(sheet->ResizingCol, 4);
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, {f.Left + 1, y});

    // Rows: a height of 6 keeps the old one; 30 is taken.
    const platform::TRect rowHeader = sheet->CellPixelRect(0, 6);
    const int x = (rowHeader.Left + rowHeader.Right) / 2;
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, {x, rowHeader.Bottom - 1});
    EXPECT_EQ(sheet->ResizingRow, 6);
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, {x, rowHeader.Top + 6});
    EXPECT_EQ(sheet->GetRowHeight(6), 17);
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, {x, rowHeader.Bottom - 1});
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, {x, rowHeader.Top + 30});
    EXPECT_EQ(sheet->GetRowHeight(6), 30);

    // A double click on an edge fits the column to its texts.
    sheet->SetCellText(7, 3, "a rather long text for column G");
    const platform::TRect g = sheet->CellPixelRect(7, 0);
    const QPoint edge(g.Right - 1, y);
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, edge);
    QMouseEvent twice(QEvent::MouseButtonDblClick, edge, sheet->mapToGlobal(edge), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(sheet.get(), &twice);
    EXPECT_TRUE(sheet->DoubleClicked);
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, edge);
    // The fitted width is exactly the text width reported for G3, which is more than the default
    // 64.
    EXPECT_EQ(sheet->GetColWidth(7), sheet->CellTextWidth(7, 3));
    EXPECT_GT(sheet->GetColWidth(7), 64);
    // DoubleClicked is set by the double-click and cleared by the release that follows it.
    EXPECT_FALSE(sheet->DoubleClicked);
}

TEST_F(SheetInput, ResizingUnderZoomStoresTheUnzoomedWidth) {
    // At 50% zoom the header is drawn at half size.
    sheet->SetZoomPercent(50);
    sheet->UpdateScrollBars();
    const platform::TRect header = sheet->CellPixelRect(3, 0);
    const int y = (header.Top + header.Bottom) / 2;
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, {header.Right - 1, y});
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, {header.Left + 40, y});
    // GetColWidth reads 40 at 50% and 80 at 100%. The stored width is the dragged 40 pixels
    // divided by the factor 0.5.
    EXPECT_EQ(sheet->GetColWidth(3), 40);
    sheet->SetZoomPercent(100);
    EXPECT_EQ(sheet->GetColWidth(3), 80);
}

TEST_F(SheetInput, ButtonsAndListsInRunView) {
    // H2 holds a button text, and F8 holds a list formula whose items are value|label pairs.
    sheet->SetCellText(8, 2, "@BOTAO(\"Go\")");
    sheet->SetCellFormula(6, 8, "=COMBO(\"0|Off\";\"1|On\")");
    std::vector<std::pair<int, int>> clicks;
    sheet->OnClickLGEX = [&](platform::Component*, std::int32_t c, std::int32_t r) { clicks.emplace_back(c, r); };
    sheet->RunMode = true;
    // A button is pressed while the mouse is down and clicks on release.
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, centre(8, 2));
    // The button shows as pressed while the mouse button is held; the click event waits for the
    // release.
    EXPECT_TRUE(sheet->IsPressedCell(8, 2));
    EXPECT_TRUE(clicks.empty());
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, centre(8, 2));
    EXPECT_FALSE(sheet->IsPressedCell(8, 2));
    EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{8, 2}}));
    // EventCol goes back to -1 once the click handler has run.
    EXPECT_EQ(sheet->EventCol, -1);
    // The space bar does the same on the current cell.
    moveTo(8, 2);
    QTest::keyPress(sheet.get(), Qt::Key_Space);
    EXPECT_TRUE(sheet->IsPressedCell(8, 2));
    EXPECT_FALSE(sheet->EditorShown());  // the space types nothing into the button
    QTest::keyRelease(sheet.get(), Qt::Key_Space);
    EXPECT_EQ(clicks.size(), 2u);
    EXPECT_FALSE(sheet->IsPressedCell(8, 2));

    // A list's arrow opens the list; choosing 1|On by mouse stores 1.
    const platform::TRect cell = sheet->CellPixelRect(6, 8);
    // A click 3 pixels inside the list cell's right edge lands on its arrow.
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, {cell.Right - 3, (cell.Top + cell.Bottom) / 2});
    auto* list = dynamic_cast<spreadsheet::TLGListBox*>(sheet->DropDownList);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->name(), "LGListBox1");
    EXPECT_EQ(list->ListType(), 0);
    ASSERT_EQ(list->count(), 2);
    std::vector<std::string> chosen;
    sheet->OnComboChosen = [&](platform::Component*, std::int32_t, std::int32_t, std::int32_t index,
                               const std::string& value) { chosen.push_back(std::to_string(index) + value); };
    // Each item row has the list box's fixed item height.
    const QRect item = list->visualItemRect(list->item(1));
    EXPECT_EQ(item.height(), spreadsheet::TLGListBox::kItemHeight);
    // Clicking the second item stores its value, the part before "|", and closes the list. F8 is
    // marked as last edited, and OnComboChosen gets index 1 with value "1", recorded as "11".
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(sheet->GetCellText(6, 8), "1");
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(sheet->LastEditedCol, 6);
    EXPECT_EQ(sheet->LastEditedRow, 8);
    EXPECT_EQ(chosen, (std::vector<std::string>{"11"}));

    // By Enter: Down to 1|On, Enter.
    sheet->SetCellText(6, 8, "0");
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, {cell.Right - 3, (cell.Top + cell.Bottom) / 2});
    list = dynamic_cast<spreadsheet::TLGListBox*>(sheet->DropDownList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentRow(), 0);  // the cell's value is selected
    // Down from the selected item 0 reaches 1|On, and Enter stores its value.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(sheet->GetCellText(6, 8), "1");
    EXPECT_FALSE(list->isVisible());
    // Esc closes without a change.
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, {cell.Right - 3, (cell.Top + cell.Bottom) / 2});
    list = dynamic_cast<spreadsheet::TLGListBox*>(sheet->DropDownList);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_EQ(sheet->GetCellText(6, 8), "1");
    EXPECT_FALSE(list->isVisible());
    // Another control taking the focus closes it.
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, {cell.Right - 3, (cell.Top + cell.Bottom) / 2});
    list = dynamic_cast<spreadsheet::TLGListBox*>(sheet->DropDownList);
    ASSERT_TRUE(list->isVisible());
    ASSERT_TRUE(list->hasFocus());
    sheet->setFocus();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(sheet->GetCellText(6, 8), "1");
}

TEST_F(SheetInput, ListItemValuesAndLabels) {
    // ItemValue is the text before "|", or before a tab when there is no "|". ItemLabel is the
    // text after "|", or the whole text when there is none.
    EXPECT_EQ(spreadsheet::TLGListBox::ItemValue("1|On"), "1");
    EXPECT_EQ(spreadsheet::TLGListBox::ItemLabel("1|On"), "On");
    EXPECT_EQ(spreadsheet::TLGListBox::ItemValue("7|Seven\tmore|x"), "7");
    EXPECT_EQ(spreadsheet::TLGListBox::ItemValue("plain\tnote"), "plain");
    EXPECT_EQ(spreadsheet::TLGListBox::ItemLabel("plain"), "plain");
    // A colour without the 0x02 top byte gets it, and one that already has it stays as it is. A
    // system colour is first resolved to its RGB value and then marked.
    EXPECT_EQ(spreadsheet::ColorToExplicitRGB(0x00123456), 0x02123456u);
    EXPECT_EQ(spreadsheet::ColorToExplicitRGB(0x02123456), 0x02123456u);
    EXPECT_EQ(spreadsheet::ColorToExplicitRGB(platform::clWindow),
              (platform::ColorToRGB(platform::clWindow) & 0xFFFFFF) | 0x02000000u);
}

TEST_F(SheetInput, ChartsTakeThePressFirst) {
    int taken = 0;
    // A chart seam that returns true takes the press, so the grid neither selects nor moves from
    // B2.
    TLGEX::ChartInputSeam().mouseDown = [&](TLGEX&, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        ++taken;
        return true;
    };
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, centre(7, 7));
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(sheet->Col, 2);
}

// ---- Scroll bars and the wheel -------------------------------------------------------------

TEST_F(SheetInput, CtrlWheelZoomsBetween30And100) {
    auto wheel = [&](int notches, Qt::KeyboardModifiers mods) {
        // One notch is 120 units of angle delta; negative values scroll downward.
        QWheelEvent e(QPointF(50, 50), sheet->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(sheet.get(), &e);
    };
    // Each notch down with Ctrl takes 10 percent off. Three notches give 70, a factor of 0.7, and
    // zoom becomes active.
    for (int i = 0; i < 3; ++i) wheel(-1, Qt::ControlModifier);
    EXPECT_EQ(sheet->ZoomPercent, 70);
    EXPECT_TRUE(sheet->ZoomActive);
    EXPECT_DOUBLE_EQ(sheet->ZoomFactor, 0.7);
    wheel(-1, Qt::ControlModifier);
    EXPECT_EQ(sheet->ZoomPercent, 60);
    // From 60, five more notches would reach 10, but the zoom stops at 30. Ten notches up stop at
    // 100, where zoom is inactive again and the factor is 1.
    for (int i = 0; i < 5; ++i) wheel(-1, Qt::ControlModifier);
    EXPECT_EQ(sheet->ZoomPercent, 30);
    for (int i = 0; i < 10; ++i) wheel(1, Qt::ControlModifier);
    EXPECT_EQ(sheet->ZoomPercent, 100);
    EXPECT_FALSE(sheet->ZoomActive);
    EXPECT_EQ(sheet->ZoomFactor, 1.0);
    // Without Ctrl a notch scrolls one row, over hidden rows.
    sheet->SetRowHeight(3, -1);
    // Row 3 is hidden, so the second notch down goes from TopRow 2 straight to 4, and a notch up
    // from 4 returns to 2. At row 1, a notch up stays where it is.
    wheel(-1, {});
    EXPECT_EQ(sheet->TopRow, 2);
    wheel(-1, {});
    EXPECT_EQ(sheet->TopRow, 4);
    wheel(1, {});
    EXPECT_EQ(sheet->TopRow, 2);
    wheel(1, {});
    wheel(1, {});
    EXPECT_EQ(sheet->TopRow, 1);
}

TEST_F(SheetInput, ScrollBarsMoveTheFirstShownColumnAndRow) {
    sheet->UpdateScrollBars();
    // One line step adds a column; stepping back twice stops at column 1.
    sheet->HorzScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(sheet->LeftCol, 2);
    sheet->HorzScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    sheet->HorzScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(sheet->LeftCol, 1);
    // A page step moves by the visible columns less one.
    sheet->HorzScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(sheet->LeftCol, 1 + sheet->VisibleColCount - 1);
    // A thumb position far past the end leaves LeftCol at the last column, 19.
    sheet->HorzScroll(TLGEX::kSbThumbPosition, 500);
    EXPECT_EQ(sheet->LeftCol, 19);  // never past the last column
    // Dragging the thumb moves nothing until it is let go.
    sheet->HorzScrollBar()->setSliderDown(true);
    sheet->HorzScrollBar()->setSliderPosition(5);
    EXPECT_EQ(sheet->LeftCol, 19);
    EXPECT_EQ(sheet->HorzScrollBar()->sliderPosition(), 5);
    // Letting the thumb go applies the position it was dragged to, column 5.
    sheet->HorzScrollBar()->setSliderDown(false);
    EXPECT_EQ(sheet->LeftCol, 5);
    sheet->VertScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // A vertical page moves by the visible rows less two, capped at the scroll maximum.
    EXPECT_EQ(sheet->TopRow, std::min(1 + sheet->VisibleRowCount - 2, sheet->VertScrollMax));
    sheet->VertScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(sheet->TopRow, 1);
    // Scrolling commits an open editor.
    key(Qt::Key_4);
    // The 4 typed on B2 is committed by the horizontal line step; the vertical bar then does the
    // same with 5.
    sheet->HorzScroll(TLGEX::kSbLineDown, 0);
    EXPECT_FALSE(sheet->EditorShown());
    EXPECT_EQ(sheet->GetCellText(2, 2), "4");
    sheet->HorzScroll(TLGEX::kSbLineUp, 0);
    key(Qt::Key_5);
    sheet->VertScroll(TLGEX::kSbLineDown, 0);
    EXPECT_FALSE(sheet->EditorShown());
    EXPECT_EQ(sheet->GetCellText(2, 2), "5");
}

TEST_F(SheetInput, ResizeRecomputesTheScrollBars) {
    sheet->resize(300, 200);
    // processEvents lets the resize reach the grid, which recomputes its scroll range. A taller
    // window needs a smaller maximum to reach the last row.
    QApplication::processEvents();
    const std::int32_t small = sheet->VertScrollMax;
    sheet->resize(700, 900);
    QApplication::processEvents();
    EXPECT_LT(sheet->VertScrollMax, small);
}

}  // namespace

namespace {

TEST_F(SheetInput, HostListsOpenFromTheArrowInEditView) {
    // The host handler answers for cell I9 only: action 0 says it has a list, action 1 gives 3
    // items, and action 2 gives each item's text.
    sheet->OnTComboLGEX = [](platform::Component*, std::int32_t col, std::int32_t row, std::int32_t acao,
                             std::int32_t index, bool& has, std::string& text, std::int32_t& count) {
        if (col != 9 || row != 9) return;
        if (acao == 0) has = true;
        if (acao == 1) count = 3;
        if (acao == 2) text = "item" + std::to_string(index);
    };
    const platform::TRect cell = sheet->CellPixelRect(9, 9);
    // Left of the arrow: an ordinary click.
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, {cell.Left + 3, (cell.Top + cell.Bottom) / 2});
    EXPECT_EQ(sheet->Col, 9);
    EXPECT_EQ(sheet->DropDownList, nullptr);
    moveTo(2, 2);
    // Pressing on the arrow opens the host's list, of type 17, and shows the cell as pressed while
    // the button is held.
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, {cell.Right - 3, (cell.Top + cell.Bottom) / 2});
    EXPECT_TRUE(sheet->IsPressedCell(9, 9));
    auto* list = dynamic_cast<spreadsheet::TLGListBox*>(sheet->DropDownList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ListType(), 17);
    EXPECT_EQ(list->count(), 3);
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, {cell.Right - 3, (cell.Top + cell.Bottom) / 2});
    EXPECT_FALSE(sheet->IsPressedCell(9, 9));
    EXPECT_TRUE(list->isVisible());  // released on the cell: the list stays open
    EXPECT_EQ(sheet->Col, 2);        // and the current cell did not move
    // Down from the first item, then Enter, stores "item1".
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(sheet->GetCellText(9, 9), "item1");
}

TEST_F(SheetInput, ClicksAndEnterRunTheSheetsClickEvent) {
    std::vector<std::string> events;
    // The seam's own runner comes back afterwards, whatever happens here.
    struct Restore {
        TLGEX::BlockProgramEventRunner saved = TLGEX::BlockProgramEventSeam();
        ~Restore() { TLGEX::BlockProgramEventSeam() = saved; }
    } restore;
    // The seam records only @OnClick events, together with the cell the sheet reports in EventCol
    // and EventRow.
    TLGEX::BlockProgramEventSeam() = [&](TLGEX& g, const std::string& event) {
        if (event == "@OnClick")
            events.push_back(event + " " + std::to_string(g.EventCol) + "," + std::to_string(g.EventRow));
    };
    // Edit view: no click event.
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, centre(6, 6));
    EXPECT_TRUE(events.empty());
    sheet->RunMode = true;
    // In run view a plain click on G6 fires the sheet's click event for that cell.
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, centre(7, 6));
    EXPECT_EQ(events, (std::vector<std::string>{"@OnClick 7,6"}));
    // The host's click note: a button click.
    std::vector<std::pair<int, int>> clicks;
    // With ComboClicksAsEvents set, the host's OnClickLGEX gets the click on H6, and the sheet
    // records it as a button-cell click, not a list-cell one.
    sheet->ComboClicksAsEvents = true;
    sheet->OnClickLGEX = [&](platform::Component*, std::int32_t c, std::int32_t r) { clicks.emplace_back(c, r); };
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, centre(8, 6));
    EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{8, 6}}));
    EXPECT_TRUE(sheet->ClickedButtonCell);
    EXPECT_FALSE(sheet->ClickedListCell);
    // Enter in the editor runs the sheet's own "OnClick" handler for the current cell.
    sheet->RunMode = false;
    events.clear();
    moveTo(4, 4);
    key(Qt::Key_1);
    editorKey(Qt::Key_Return);
    EXPECT_TRUE(events.empty());  // no handler of its own
    // Once the sheet has an OnClick script, Enter commits 2 to D4, fires the event for D4, and
    // still moves down to row 5.
    sheet->SetEventScript("OnClick", {"x = 1"});
    moveTo(4, 4);
    key(Qt::Key_2);
    editorKey(Qt::Key_Return);
    EXPECT_EQ(events, (std::vector<std::string>{"@OnClick 4,4"}));
    EXPECT_EQ(sheet->GetCellText(4, 4), "2");
    EXPECT_EQ(sheet->Row, 5);
}

TEST_F(SheetInput, RightClickShowsTheGridMenuWithItsItemsEnabled) {
    std::vector<std::string> shown;
    // The seam is told whether Paste and the chart items would be enabled.
    TLGEX::GridMenuSeam() = [&](TLGEX&, int, int, bool paste, bool chart) {
        shown.push_back(std::string(paste ? "paste" : "-") + (chart ? " chart" : " -"));
    };
    QTest::mouseClick(sheet.get(), Qt::RightButton, {}, centre(5, 5));
    EXPECT_TRUE(shown.empty());  // no grid menu made yet
    QMenu menu;
    sheet->GridPopupMenu = &menu;
    // The current cell B2 is reported as a chart cell. A right click in edit view leaves the
    // current cell there.
    TLGEX::ChartInputSeam().isChartCell = [](TLGEX&, std::int32_t c, std::int32_t r) { return c == 2 && r == 2; };
    QTest::mouseClick(sheet.get(), Qt::RightButton, {}, centre(5, 5));
    // After a copy there is something to paste, so the second menu shows paste enabled.
    sheet->CopyRangeToClipboard(2, 2, 2, 2, 0);
    QTest::mouseClick(sheet.get(), Qt::RightButton, {}, centre(5, 5));
    // AutoMenu 0 stops the menu from showing at all, so only two menus are recorded.
    sheet->AutoMenu = 0;
    QTest::mouseClick(sheet.get(), Qt::RightButton, {}, centre(5, 5));
    EXPECT_EQ(shown, (std::vector<std::string>{"- chart", "paste chart"}));
    sheet->GridPopupMenu = nullptr;
}

TEST_F(SheetInput, TheGuideLineIsDrawnInvertedAndErased) {
    QApplication::processEvents();
    // A full paint comes first, so the grid's image holds cells to compare against.
    sheet->Repaint();
    const platform::TRect header = sheet->CellPixelRect(3, 0);
    const int y = (header.Top + header.Bottom) / 2;
    const int x = header.Right - 2;
    // Pixels are probed inside row 10, well below the header where the mouse is.
    const int probeY = sheet->CellPixelRect(3, 10).Top + 5;
    const QRgb before = sheet->image().pixel(x + 20, probeY);
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, {x, y});
    // Pressing on the edge draws the guide line by inverting pixels. The line's pixel is compared
    // with the complement of its left neighbour, which lies just outside the line; alpha is masked
    // off.
    EXPECT_EQ(sheet->image().pixel(x, probeY) & 0xFFFFFF, ~sheet->image().pixel(x - 1, probeY) & 0xFFFFFF);
    QTest::mouseMove(sheet.get(), {x + 20, y});
    EXPECT_EQ(sheet->image().pixel(x + 20, probeY) & 0xFFFFFF, ~before & 0xFFFFFF);
    // Moving on inverts the old line's pixels a second time, which restores their exact colour,
    // and draws the new line at x + 10.
    QTest::mouseMove(sheet.get(), {x + 10, y});
    EXPECT_EQ(sheet->image().pixel(x + 20, probeY), before);  // the old line is gone
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, {x + 10, y});
}

TEST_F(SheetInput, TheRunViewResizeLineResizesColumnsButNeverColumnZero) {
    // RunModeResizeLine 3 makes the cell edges of row 3 act as column edges in run view.
    sheet->SetRunMode(true);
    sheet->RunModeResizeLine = 3;
    const platform::TRect cell = sheet->CellPixelRect(2, 3);
    const int y = (cell.Top + cell.Bottom) / 2;
    QTest::mouseMove(sheet.get(), {cell.Right - 1, y});
    // The cursor takes the split shape only over such an edge; over row 8 it is the arrow.
    EXPECT_EQ(sheet->cursor().shape(), Qt::SplitHCursor);
    QTest::mouseMove(sheet.get(), centre(2, 8));
    EXPECT_EQ(sheet->cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(sheet.get(), Qt::LeftButton, {}, {cell.Right - 1, y});
    EXPECT_EQ(sheet->ResizingCol, 2);
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, {}, {cell.Right + 19, y});
    // The new width is the release x less the column's left edge, which is the old width plus 19.
    EXPECT_EQ(sheet->GetColWidth(2), cell.Right + 19 - cell.Left);
    // The left edge of column 1 would be column 0's: an ordinary click.
    const platform::TRect first = sheet->CellPixelRect(1, 3);
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, {first.Left + 1, y});
    EXPECT_EQ(sheet->ResizingCol, -1);
    EXPECT_EQ(sheet->Col, 1);
    EXPECT_EQ(sheet->Row, 3);
}

}  // namespace

namespace {

TEST_F(SheetInput, HostFilledListsStoreWithoutRecalculating) {
    // A COMBOX list is filled by the host. OnComboLGEX receives the cell's formula text and adds
    // value|label pairs to the list, which already exists when the handler is called.
    sheet->SetCellFormula(6, 8, "=COMBOX(UNITS)");
    std::vector<std::string> names;
    sheet->OnComboLGEX = [&](platform::Component* s, const std::string& nome) {
        names.push_back(nome);
        auto* list = dynamic_cast<QListWidget*>(static_cast<TLGEX*>(s)->DropDownList);
        list->addItem("kW|kilowatt");
        list->addItem("MW|megawatt");
    };
    int calculations = 0;
    sheet->OnAntesCalcula = [&](platform::Component*) { ++calculations; };
    sheet->RunMode = true;
    const platform::TRect cell = sheet->CellPixelRect(6, 8);
    QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, {cell.Right - 3, (cell.Top + cell.Bottom) / 2});
    auto* list = dynamic_cast<spreadsheet::TLGListBox*>(sheet->DropDownList);
    ASSERT_NE(list, nullptr);
    // Host-filled lists come up as type 7.
    EXPECT_EQ(list->ListType(), 7);
    EXPECT_EQ(names, (std::vector<std::string>{"=COMBOX(UNITS)"}));
    const int before = calculations;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(sheet->GetCellText(6, 8), "MW");
    // Choosing MW stores it without running a pass, so OnAntesCalcula fired no more times.
    EXPECT_EQ(calculations, before);
}

// ---- Entering and leaving the grid ---------------------------------------------------

// OnEnter and OnExit follow the focus into the grid and out of it, counting
// its editor and its lists as the grid; another window taking the focus for
// a while is no exit.
TEST(SheetFocus, EnterAndExitFollowTheFocusAcrossTheGridsEdge) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    QWidget window;
    window.resize(600, 460);
    // The grid is the first control of its window, with a line edit below it as the other control.
    auto* sheet = new TLGEX(nullptr, &window);
    sheet->setGeometry(0, 0, 600, 400);
    sheet->SetColCount(10);
    sheet->SetRowCount(20);
    // Only C3 gets a list, answered the same way as in HostListsOpenFromTheArrowInEditView.
    sheet->OnTComboLGEX = [](platform::Component*, std::int32_t col, std::int32_t row, std::int32_t acao,
                             std::int32_t index, bool& has, std::string& text, std::int32_t& count) {
        if (col != 3 || row != 3) return;
        if (acao == 0) has = true;
        if (acao == 1) count = 3;
        if (acao == 2) text = "item" + std::to_string(index);
    };
    auto* other = new QLineEdit(&window);
    other->setGeometry(0, 420, 200, 24);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();  // the window gave its first control, the grid, the focus
    // Having no parent, this line edit is a separate window.
    QLineEdit elsewhere;  // a control of another window
    std::vector<std::string> log;
    // Each event checks that its sender is the grid itself; any other sender is logged with a
    // question mark.
    sheet->OnEnter = [&](platform::Component* s) { log.push_back(s == sheet ? "enter" : "enter from?"); };
    sheet->OnExit = [&](platform::Component* s) { log.push_back(s == sheet ? "exit" : "exit from?"); };
    auto listArrow = [&] {
        const platform::TRect cell = sheet->CellPixelRect(3, 3);
        return QPoint(cell.Right - 3, (cell.Top + cell.Bottom) / 2);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> events;
    };
    // The editor and the drop-down list count as part of the grid, so focus moving between them
    // and the grid fires nothing. Only crossing to the line edit fires exit, and clicking the list
    // arrow from outside fires enter. Another window taking the focus and giving it back fires
    // neither.
    const Step steps[] = {
        {"the grid takes the focus", [&] { sheet->setFocus(); }, {"enter"}},
        {"typing opens the editor", [&] { QTest::keyClicks(sheet, "7"); }, {}},
        {"the editor hands the cell back", [&] { QTest::keyClick(sheet->Editor(), Qt::Key_Return); }, {}},
        {"the editor opens again", [&] { QTest::keyClick(sheet, Qt::Key_F2); }, {}},
        {"the other control takes it from the editor", [&] { other->setFocus(); }, {"exit"}},
        {"a list cell's list opens from the other control",
         [&] { QTest::mouseClick(sheet, Qt::LeftButton, {}, listArrow()); }, {"enter"}},
        {"the grid takes it back from its list",
         [&] {
             ASSERT_NE(sheet->DropDownList, nullptr);
             ASSERT_TRUE(sheet->DropDownList->hasFocus());
             sheet->setFocus();
         },
         {}},
        {"another window takes it",
         [&] {
             elsewhere.show();
             elsewhere.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
             elsewhere.setFocus();
         },
         {}},
        {"the grid's window comes back",
         [&] {
             window.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
             sheet->setFocus();
         },
         {}},
        {"the other control again", [&] { other->setFocus(); }, {"exit"}},
    };
    for (const Step& step : steps) {
        // The log is cleared before each step, so only that step's events are compared.
        log.clear();
        step.act();
        EXPECT_EQ(log, step.events) << step.what;
    }
    // The 7 typed in the second step was committed to A1 by the Enter of the third step.
    EXPECT_EQ(sheet->GetCellText(1, 1), "7");
}

}  // namespace
