/*
 * Ties the button's keyboard shortcut to the accelerator mark in its caption, and turns that
 * shortcut into acceleratorClick when the button is enabled.
 */
#include "controls/accelerated_button.h"

#include <QKeySequence>
#include <QShortcutEvent>

#include "controls/caption_accelerator.h"

namespace controls {

AcceleratedButton::AcceleratedButton(platform::Component* owner, QWidget* parent)
    : CanvasWidget(parent), Component(owner) {}

void AcceleratedButton::SetCaption(const std::string& caption) {
    caption_ = caption;
    // The old grab is released first, so at most one shortcut is held; an id of 0 means none is
    // held, which is also what a caption without a mark leaves.
    if (shortcutId_) releaseShortcut(shortcutId_);
    const QKeySequence key = captionAccelerator(caption);
    shortcutId_ = key.isEmpty() ? 0 : grabShortcut(key);
    Repaint();
}

bool AcceleratedButton::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut && static_cast<QShortcutEvent*>(event)->shortcutId() == shortcutId_) {
        if (isEnabled()) acceleratorClick();
        // A matching shortcut is consumed even on a disabled button, so it never falls through to
        // CanvasWidget::event.
        return true;
    }
    return CanvasWidget::event(event);
}

}  // namespace controls
