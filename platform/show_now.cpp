/*
 * Shows the window and repaints it immediately, taking no queued events.
 */
#include "platform/show_now.h"

#include <QWidget>

namespace platform {

void showAndPaintNow(QWidget* window) {
    window->show();
    window->repaint();
}

}  // namespace platform
