#pragma once
// Controls that want the arrow keys for themselves (rather than letting them
// move the focus) claim them before shortcuts are looked up.
#include <QEvent>
#include <QKeyEvent>

namespace platform {

// True (and the event accepted) for the shortcut check of an arrow key.
inline bool claimArrowKey(QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride) return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
            event->accept();
            return true;
        default:
            return false;
    }
}

}  // namespace platform
