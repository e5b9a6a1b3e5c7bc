#pragma once
// TCombarq: a combo made of a table-bound edit (TLBEditx) and a drawn
// drop-down button that opens a TJanif under the control. The combo connects
// no list events itself: what the list shows and what a choice does come
// from a descendant (the lookup combo TLCombz) or the form. A bare combo's
// list shows empty lines and a choice changes nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/bound_controls.h"
#include "controls/drop_down_list.h"
#include "controls/tab_strip.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"

namespace controls {

class TCombarq : public platform::CanvasWidget, public platform::Component {
public:
    TCombarq(platform::Component* owner, QWidget* parent);
    ~TCombarq() override;
    QObject* qobject() override { return this; }

    TNotifyEvent OnDropDown;  // before the list opens
    TNotifyEvent OnClick, OnDblClick;
    TKeyEvent OnKeyDown, OnKeyUp;
    std::function<void(platform::Component* Sender, char& key)> OnKeyPress;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    platform::TFont Font;
    bool ParentFont = true;
    platform::TColor Color = platform::clWindow;
    std::int32_t Largura = 20;  // the button's width

    // The inner edit's text; writing keeps it as the last text set and
    // repaints.
    std::string Text() const;
    void SetText(const std::string& text);
    // Sets the inner edit's text only.
    void TextoPoe(const std::string& text);
    const std::string& LastText() const { return text_; }
    // The bound field's name is the inner edit's.
    const std::string& Variavel() const;
    void SetVariavel(const std::string& name);
    // The list's initial line and its number of lines; MaxLength is stored.
    std::int32_t Linha() const { return linha_; }
    void SetLinha(std::int32_t value);
    std::int32_t Linhas() const { return linhas_; }
    void SetLinhas(std::int32_t value);
    std::int32_t MaxLength() const { return maxLength_; }
    void SetMaxLength(std::int32_t value);

    // Opens the list under the control: OnDropDown, then the list, as high
    // as 50 - 10 x its font height and 4 pixels narrower than the combo,
    // with Linhas lines and Linha highlighted.
    void dn();

    TLBEditx* Edit() const { return edit_; }
    TJanif* List() const { return list_.get(); }
    bool ButtonHeld() const { return held_; }
    // Draws the button now, pressed or not.
    void DrawButton(bool pressed);

protected:
    void Paint() override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layOut();
    bool overButton(int x, int y) const;
    void paintButton(bool pressed);

    TLBEditx* edit_;
    std::unique_ptr<TJanif> list_;
    std::string text_;
    std::int32_t linha_ = 0;
    std::int32_t linhas_ = 0;
    std::int32_t maxLength_ = 0;
    bool held_ = false;
    bool buttonPressed_ = false;
};

}  // namespace controls
