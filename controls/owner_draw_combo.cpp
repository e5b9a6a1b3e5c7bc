/*
 * Draws every item of a combo box, and its closed face, through OnDrawItem onto an offscreen
 * image. The list's delegate asks RenderItem for each row, passing odSelected and odFocus taken
 * from Qt's item state. paintEvent asks RenderItem for the current item and passes odComboBoxEdit,
 * adding selected and focus while the combo has focus. RenderItem fills a fresh image with the
 * window colour before the handler draws, so each item starts on a blank background.
 */
#include "controls/owner_draw_combo.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "platform/canvas/color.h"
#include "platform/base/guard.h"

namespace controls {

class TOwnerDrawCombo::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(TOwnerDrawCombo* combo) : QStyledItemDelegate(combo), combo_(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        unsigned state = 0;
        if (option.state & QStyle::State_Selected) state |= odSelected;
        if (option.state & QStyle::State_HasFocus) state |= odFocus;
        painter->drawImage(option.rect.topLeft(), combo_->RenderItem(index.row(), state, option.rect.width()));
    }
    // Every row is ItemHeight tall, whatever the style would suggest.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), combo_->ItemHeight());
    }

private:
    TOwnerDrawCombo* combo_;
};

TOwnerDrawCombo::TOwnerDrawCombo(platform::Component* owner, QWidget* parent) : Control<QComboBox>(owner, parent) {
    setItemDelegate(new Delegate(this));
}

void TOwnerDrawCombo::SetItemHeight(int height) {
    // A zero or negative height becomes 1; doItemsLayout makes an open list take the new height at
    // once.
    itemHeight_ = height > 0 ? height : 1;
    if (view()) view()->doItemsLayout();
}

QImage TOwnerDrawCombo::RenderItem(int index, unsigned state, int width) {
    // Width is raised to at least 1 so that a zero-width rectangle still gives a valid image.
    QImage image(std::max(width, 1), itemHeight_, QImage::Format_RGB32);
    platform::TCanvas canvas(&image);
    canvas.Brush.Color = platform::clWindow;
    canvas.Brush.Style = platform::bsSolid;
    const platform::TRect rect{0, 0, image.width(), image.height()};
    canvas.FillRect(rect);
    if (OnDrawItem) platform::runGuarded("TOwnerDrawCombo::DrawItem", [&] { OnDrawItem(this, index, rect, state, canvas); });
    return image;
}

void TOwnerDrawCombo::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Text and icon are cleared so the style draws only the frame and the arrow; the item image is
    // then drawn over the edit field.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0) return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    unsigned state = odComboBoxEdit;
    if (hasFocus()) state |= odSelected | odFocus;
    const QImage face = RenderItem(currentIndex(), state, field.width());
    // The item is centred vertically in the field: a field 21 high with 15-pixel items is drawn 3
    // pixels down.
    painter.drawImage(QPoint(field.left(), field.top() + (field.height() - face.height()) / 2), face);
}

}  // namespace controls
