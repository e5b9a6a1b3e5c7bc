/*
 * Returns Qt's own XCB connection, or null when no GUI application exists or Qt runs another
 * platform.
 */
#include "platform/ui/x_connection.h"

#ifdef BB_ASK_X_DISPLAY
#include <QGuiApplication>

namespace platform {

xcb_connection_t* xDisplay() {
    auto* app = qGuiApp;
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace platform
#endif
