#pragma once
// The in-place editor: a line edit laid over the grid's current cell. Every
// change is written back to the grid at once; keys that move between cells go
// to the grid; a read-only cell (edit limit -1) refuses every change.
#include <QLineEdit>

#include "platform/ui/component.h"

namespace controls {

class TGrids1_CustomGrid;

class TGrids1_InplaceEdit : public platform::Control<QLineEdit> {
public:
    TGrids1_InplaceEdit(TGrids1_CustomGrid* grid, QWidget* parent);
    // Text, mask and length limit of the grid's current cell.
    virtual void LoadEditorContents();
    void CaretToEnd() { setSelection(0, 0); deselect(); end(false); }
    // Time of the last left press on the grid (0 once used): a press on the
    // editor within the double-click time after it is a double click.
    quint64 ClickTime = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    // The caret at the start (or the whole text selected), at the end likewise.
    bool atLeftSide() const;
    bool atRightSide() const;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    TGrids1_CustomGrid* grid_;
};

// Translates an edit mask ("!>LL0;1;_") to a Qt input mask; empty when there is none.
QString TranslateEditMask(const std::string& mask);

}  // namespace controls
