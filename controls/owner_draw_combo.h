#pragma once
// TOwnerDrawCombo: a drop-down list whose items (and its closed face) the
// form draws itself, each on a canvas of the item's rectangle, at one fixed
// item height.
#include <QComboBox>
#include <QImage>
#include <cstdint>
#include <functional>

#include "platform/canvas/canvas.h"
#include "platform/ui/component.h"

namespace controls {

// The state of a drawn item: selected in the list, focused, or the closed
// combo's face.
enum TOwnerDrawState : unsigned { odSelected = 1, odFocus = 16, odComboBoxEdit = 0x1000 };

class TOwnerDrawCombo : public platform::Control<QComboBox> {
public:
    TOwnerDrawCombo(platform::Component* owner, QWidget* parent);

    using DrawItemEvent = std::function<void(platform::Component* Sender, int Index, const platform::TRect& Rect,
                                             unsigned State, platform::TCanvas& Canvas)>;
    DrawItemEvent OnDrawItem;
    // Height of the list's items.
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

    // Item `index` as OnDrawItem draws it on a fresh image of width by
    // ItemHeight pixels, filled with the window colour first.
    QImage RenderItem(int index, unsigned state, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Delegate;
    int itemHeight_ = 15;
};

}  // namespace controls
