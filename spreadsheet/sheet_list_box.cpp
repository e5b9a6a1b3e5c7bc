// The drop-down list of list cells: drawing its labels and storing the
// chosen value.
#include "spreadsheet/sheet_list_box.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "platform/canvas/color.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// Each item as its label, centred, on the highlight colours when selected.
class LabelDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the label part of the item text is drawn, centred over a fill in the highlight or
    // window colour. save and restore keep the pen change confined to this item.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(option.rect, platform::toQColor(selected ? platform::clHighlight : platform::clWindow));
        painter->setPen(platform::toQColor(selected ? platform::clHighlightText : platform::clWindowText));
        const std::string item = platform::fromQString(index.data(Qt::DisplayRole).toString());
        painter->drawText(option.rect, Qt::AlignCenter, platform::toQString(TLGListBox::ItemLabel(item)));
        painter->restore();
    }
    // Every item is kItemHeight (31) pixels high whatever the font, which matches the uniform item
    // sizes set in the constructor.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), TLGListBox::kItemHeight};
    }
};

}  // namespace

TLGListBox::TLGListBox(TLGEX* grid, std::int32_t type) : platform::Control<QListWidget>(grid, grid), Grid(grid) {
    setName("LGListBox1");
    tag = type;
    setFrameShape(QFrame::NoFrame);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    setItemDelegate(new LabelDelegate(this));
    setUniformItemSizes(true);
}

// Example: "A|Apple\tmore" is cut at the tab to "A|Apple" and then at the bar to "A". ItemLabel of
// the same text gives "Apple\tmore", keeping the tail.
std::string TLGListBox::ItemValue(const std::string& item) {
    std::string value = item.substr(0, item.find('\t'));
    return value.substr(0, value.find('|'));
}

std::string TLGListBox::ItemLabel(const std::string& item) {
    const std::size_t bar = item.find('|');
    return bar == std::string::npos ? item : item.substr(bar + 1);
}

// Nothing happens without a current item. The edited cell is recorded before the host callback,
// and the list is hidden before recalculating. Type 7 skips the recalculation, and only the Enter
// path gives the grid the focus; the grid is repainted in every case.
void TLGListBox::Choose(bool byMouse) {
    const int index = currentRow();
    if (index < 0 || !currentItem()) return;
    TLGEX& g = *Grid;
    const std::string value = ItemValue(platform::fromQString(currentItem()->text()));
    const std::int32_t col = TargetCol, row = TargetRow, type = ListType();
    if (!byMouse || type == 1)
        g.SetCellText(col, row, value);
    else
        g.StoreCellText(col, row, value);
    g.LastEditedCol = col;
    g.LastEditedRow = row;
    // The host hears of keyboard choices as well as of clicks.
    if (g.OnComboChosen)
        platform::runGuarded("TLGEX: combo choice", [&] { g.OnComboChosen(&g, col, row, index, value); });
    hide();
    if (type != 7) platform::runGuarded("TLGEX: recalculating after a choice", [&] { g.Recalculate(); });
    g.RepaintAll();
    if (!byMouse && g.isEnabled() && g.isVisible()) g.setFocus(Qt::OtherFocusReason);
}

void TLGListBox::Cancel() {
    hide();
    Grid->RepaintAll();
    if (Grid->isEnabled() && Grid->isVisible()) Grid->setFocus(Qt::OtherFocusReason);
}

void TLGListBox::mouseReleaseEvent(QMouseEvent* e) {
    QListWidget::mouseReleaseEvent(e);
    // A release outside the viewport, such as the end of a drag out of the list, chooses nothing
    // and leaves the list open.
    if (viewport()->rect().contains(e->position().toPoint())) Choose(true);
}

void TLGListBox::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Choose(false);
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        Cancel();
        return;
    }
    QListWidget::keyPressEvent(e);
}

void TLGListBox::focusOutEvent(QFocusEvent* e) {
    QListWidget::focusOutEvent(e);
    // Losing the focus to window activation or a popup leaves the list shown.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    if (!isHidden()) hide();
}

}  // namespace spreadsheet
