#pragma once
// The common ground of the buttons painted here: a caption whose accelerator
// mark ("&Salvar") is the button's shortcut, kept in step with the caption,
// and that shortcut clicking an enabled button.
#include <QWidget>
#include <string>

#include "platform/ui/canvas_widget.h"
#include "platform/ui/component.h"
#include "platform/ui/translatable_control.h"

namespace controls {

class AcceleratedButton : public platform::CanvasWidget,
                          public platform::Component,
                          public platform::TranslatableControl {
public:
    AcceleratedButton(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    const std::string& Caption() const { return caption_; }
    // The new caption, its accelerator grabbed in place of the old one; repaints.
    void SetCaption(const std::string& caption);

    std::string captionText() const override { return caption_; }
    void setCaptionText(const std::string& text) override { SetCaption(text); }

protected:
    // What the accelerator does: the button's click, guarded.
    virtual void acceleratorClick() = 0;
    bool event(QEvent* event) override;

private:
    std::string caption_;
    int shortcutId_ = 0;
};

}  // namespace controls
