#pragma once
// TLGEXInplaceEdit: the line edit the sheet lays over a cell while the user
// types its value or formula. Keys that leave the cell go back to the grid;
// losing the focus commits the text (DoExit): formulas, hexadecimal input
// under "%X", dates and times under date formats, then recalculation.
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdint>

#include "platform/canvas/color.h"
#include "platform/ui/component.h"

namespace spreadsheet {

class TLGEX;

class TLGEXInplaceEdit : public platform::Control<QLineEdit> {
public:
    explicit TLGEXInplaceEdit(TLGEX* grid);

    // Set when the user changes the text (typing, or the grid's keys that
    // replace it); loading the cell's text leaves it clear; Esc clears it.
    bool Modified = false;
    TLGEX* Grid;
    // Caret start and selection length after the last key or mouse press.
    std::int32_t CaretStart = 0, SelLength = 0;
    // The edited cell.
    std::int32_t EditCol = -1, EditRow = -1;

    // The editor's own handling of a key (a Qt key code) before the edit
    // control sees it; key 0 swallows it.
    void KeyDown(int& key, Qt::KeyboardModifiers shift);
    void KeyPress(char& key);
    void KeyUp(int& key, Qt::KeyboardModifiers shift);
    // Commits the text to the cell and hides the editor.
    void DoExit();
    // Loads a text without marking it as changed.
    void LoadText(const std::string& text);
    // Replaces the text as the user's change, caret at the end.
    void ReplaceText(const std::string& text);
    void TakeCaretSnapshot();
    std::string Text() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // Gives the focus back to the grid, committing the text.
    void leaveToGrid();
    bool exiting_ = false;
    bool loading_ = false;
};

// The character a key event types, as the platform hands it to KeyPress
// after the key down: Ctrl with a letter gives its control character,
// Enter gives CR; 0 for none.
char TypedChar(const QKeyEvent& e);

// A colour resolved to RGB (system colours looked up) with the
// palette-relative flag 0x02000000 set.
platform::TColor ColorToExplicitRGB(platform::TColor colour);

}  // namespace spreadsheet
