#pragma once
// TMPanel: a container that paints a flat face with bevels and a centred
// caption, or a picture (natural size, stretched or tiled), and can be made
// translucent. TMButton: a push button painted entirely here: a colour or
// gradient face, a picture per state, a 3D border and a caption placed at
// fixed columns and rows per state if wanted. A click happens only when the
// mouse is released inside the button.
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/accelerated_button.h"
#include "controls/border_style.h"
#include "platform/canvas/bitmap.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"
#include "platform/ui/translatable_control.h"

namespace controls {

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TGBTipo { tpNormal, tpStretch, tpLadoaLado };

class TMPanel : public platform::CanvasWidget, public platform::Component, public platform::TranslatableControl {
public:
    TMPanel(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    std::int32_t TransparentValue = -1;  // -1: no transparency
    // When assigned it replaces the panel's own painting.
    std::function<void(platform::Component* Sender)> OnPaint;
    TBevelCut BevelInner = bvNone;
    TBevelCut BevelOuter = bvNone;
    std::int32_t BevelWidth = 1;
    std::int32_t BorderWidth = 0;
    bool TracoBtn = false;  // an extra inner button-like line pair
    TGBTipo Tipo = tpLadoaLado;
    platform::TBitmap Figura;
    platform::TColor Color = platform::clBtnFace;
    platform::TFont Font;
    // Stored only: no behaviour of the panel uses them.
    TBorderStyle BorderStyle = bsNone;
    bool FullRepaint = true;
    bool Locked = false;
    std::function<void(platform::Component* Sender)> OnResize;
    // A click: the primary button pressed and released over the panel.
    std::function<void(platform::Component* Sender)> OnClick;
    // A timer a form may attach to re-apply the transparency (the panel never
    // creates one); TimerTransparenter switches it off from its sixth call.
    QTimer* TransparencyTimer = nullptr;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    // Only calls OnPaint (when assigned); no repaint is requested.
    void Invalidate();
    // SetWindowTransparency(this, TransparentValue) unless it is -1.
    void Transparenter();
    // Counts its calls; from the sixth on switches TransparencyTimer off (when
    // one is attached); then Transparenter.
    void TimerTransparenter();
    std::int32_t TimerCalls() const { return timerCalls_; }
    // The area left to child controls: the client area inset by the border,
    // the bevels and the button line.
    QRect ChildArea() const;

    Kind translationKind() const override { return Kind::Captioned; }
    std::string captionText() const override { return caption_; }
    void setCaptionText(const std::string& text) override { SetCaption(text); }

protected:
    void Paint() override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void drawPanel(int x1, int y1, int x2, int y2);
    std::string caption_;
    std::int32_t appliedTransparency_ = -1;
    std::int32_t timerCalls_ = 0;
};

class TMButton : public AcceleratedButton {
public:
    TMButton(platform::Component* owner, QWidget* parent);

    bool Cores = false;  // faces in the state colours
    platform::TColor Cor = 0x02FFCC99;
    platform::TColor CorDown = 0x02FF9933;
    platform::TColor CorPassa = 0x02FFCC66;
    platform::TColor CorFoco = 0x02FFCC99;  // stored only
    bool Fundo = true;    // a gradient face when Cores is off
    bool Borda3D = true;
    bool Stretch = false;
    platform::TBitmap Figura, FiguraDown, FiguraPassa, FiguraFoco;
    // Caption centre column and top row, not pressed (1) and pressed (2); used above 0.
    std::int32_t tx1 = 0, ty1 = 0, tx2 = 0, ty2 = 0;
    platform::TFont Font;
    std::function<void(platform::Component* Sender)> OnClick;
    std::function<void(platform::Component* Sender)> OnClickDepois;
    // Stored only.
    bool Cancel = false;
    bool Default = false;
    std::int32_t ModalResult = 0;

    bool Down() const { return down_; }
    bool Over() const { return over_; }

    // The click event, then OnClickDepois.
    void Click();

    Kind translationKind() const override { return Kind::Captioned; }

protected:
    void Paint() override;
    void acceleratorClick() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool inside(const QPoint& at) const;
    bool pressed_ = false, down_ = false, over_ = false, focused_ = false;
};

// The window's opacity, colour key or mouse transparency: -7 makes white
// transparent; 0 and above is the opacity out of 255 (capped); any other
// negative value is the opacity |value| (capped) and lets the mouse through.
// A top-level window changes its opacity; a child control is painted with it.
void SetWindowTransparency(QWidget* window, std::int32_t value);

// Lays the picture "backtexture1.png" of the program folder over a form or a
// control as a translucent tiled panel named "TextureOver" (once per form).
void AddTextureBackground(platform::Component* control);

}  // namespace controls
