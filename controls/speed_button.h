#pragma once
// TSBM: the framework's speed button. A face in its colour (or a rounded
// gradient), a glyph with a grey copy for the disabled look, a caption with
// its own alignment, groups with a latched down state, a flat look that shows
// the border only while the mouse is over it or it is pressed, and the hint
// balloon. Only the left mouse button acts on it.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/accelerated_button.h"
#include "platform/canvas/bitmap.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"
#include "platform/ui/translatable_control.h"

namespace controls {

enum TLayout { blGlyphLeft, blGlyphBottom, blGlyphTop, blGlyphRight };

class TSBM : public AcceleratedButton {
public:
    TSBM(platform::Component* owner, QWidget* parent);

    // 0 centred, 1 left with the glyph at Margin, 2 right, 3 centred below
    // the glyph; other values draw no caption.
    std::int32_t TextoAlinhamento = 0;
    bool AllowAllUp = false;
    platform::TBitmap Glyph;
    TLayout Layout = blGlyphLeft;   // stored only
    std::int32_t Margin = -1;
    std::int32_t NumGlyphs = 1;     // stored only
    std::int32_t Spacing = 4;       // stored only
    bool EstadoDuplo = false;       // after a click the drawn state shows Down
    bool W98 = false;               // flat look
    bool ExecutaEventoDown = false; // SetDown clicks when Down changes
    bool MostraHint = false;        // asks for the hint balloon
    bool Degrade = false;           // the rounded gradient look
    platform::TColor Color = platform::clBtnFace;
    platform::TFont Font;
    std::function<void(platform::Component* Sender)> OnClick;
    std::function<void(platform::Component* Sender)> OnMouseDown;
    std::function<void(platform::Component* Sender)> OnMouseUp;

    bool Down() const { return down_; }
    // Grouped: drawn as `value`, the rest of the group released, and a change
    // of Down clicks with ExecutaEventoDown; ungrouped: drawn up. Down ends as
    // `value`. No repaint.
    void SetDown(bool value);
    // Down := value, drawn as value when grouped (else up); nothing else.
    void FDownaux(bool value);
    std::int32_t GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(std::int32_t value);

    bool DrawnDown() const { return drawnDown_; }
    // The end of loading: silver glyph pixels become white, and light grey
    // (0xF0F0F0) ones the button face when that is another colour.
    void Loaded();
    // The glyph of the disabled look (made on first need).
    const platform::TBitmap& GreyGlyph();

    Kind translationKind() const override { return Kind::SpeedButton; }

protected:
    void Paint() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void acceleratorClick() override;

private:
    bool inside(const QPoint& at) const;
    void releaseGroup();
    void click();

    std::int32_t groupIndex_ = 0;
    bool down_ = false;
    bool drawnDown_ = false;
    bool pressed_ = false;
    bool over_ = false;
    bool greyMade_ = false;
    platform::TBitmap grey_;
};

}  // namespace controls
