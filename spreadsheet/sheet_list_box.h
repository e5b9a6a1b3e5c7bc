#pragma once
// TLGListBox: the drop-down list of a list cell. Items are "value" or
// "value|label" (optionally followed by a tab and more); the list shows the
// labels and a choice (mouse release or Enter) stores the value in the
// target cell.
#include <QListWidget>
#include <cstdint>
#include <string>

#include "platform/ui/component.h"

namespace spreadsheet {

class TLGEX;

class TLGListBox : public platform::Control<QListWidget> {
public:
    static constexpr int kItemHeight = 31;
    // The list of `grid`, owned and parented by it; its list type (0
    // "=COMBO(", 1 "@COMBO(", 7 "=COMBOX(", 17 the host's list) is the tag.
    TLGListBox(TLGEX* grid, std::int32_t type);

    TLGEX* Grid;
    std::int32_t TargetCol = -1, TargetRow = -1;
    std::int32_t ListType() const { return static_cast<std::int32_t>(tag); }

    // The value an item stands for: its text cut at the first tab, then at the first "|".
    static std::string ItemValue(const std::string& item);
    // The label it shows: the part after its first "|" (all of it without one).
    static std::string ItemLabel(const std::string& item);
    // Stores the selected item's value in the target cell and closes the
    // list; byMouse: the release of a click (type 1 repaints the cell, the
    // others store quietly), else Enter (repaints, gives the grid the focus).
    void Choose(bool byMouse);
    // Esc: closes the list and gives the grid the focus.
    void Cancel();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Another control taking the focus closes the list; a menu or another
    // window does not.
    void focusOutEvent(QFocusEvent* e) override;
};

}  // namespace spreadsheet
