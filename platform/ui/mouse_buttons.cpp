#include "platform/ui/mouse_buttons.h"

#include <QGuiApplication>

namespace platform {

// Qt reports logical buttons: LeftButton is the primary one even when the
// system swaps them.
bool primaryMouseButtonDown() {
    if (!QGuiApplication::instance()) return false;
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

bool secondaryMouseButtonDown() {
    if (!QGuiApplication::instance()) return false;
    return QGuiApplication::mouseButtons().testFlag(Qt::RightButton);
}

}  // namespace platform
