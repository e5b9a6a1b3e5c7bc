#include "platform/ui/show_now.h"

#include <QDialog>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <thread>

#include "platform/ui/x_connection.h"

namespace platform {

bool windowViewable(const QWidget* window) {
#ifdef BB_ASK_X_DISPLAY
    xcb_connection_t* connection = xDisplay();
    if (!connection || !window->testAttribute(Qt::WA_WState_Created)) return true;
    // A request with a reply: Qt's reader of the display's events takes none
    // of it, and no event is taken from the queue here.
    auto cookie = xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window->internalWinId()));
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(connection, cookie, nullptr);
    if (!reply) return false;
    const bool viewable = reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return viewable;
#else
    (void)window;
    return true;
#endif
}

void showAndPaintNow(QWidget* window) {
    window->show();
    QWindow* handle = window->windowHandle();
    if (handle && !handle->isExposed()) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShowOnScreenLimitMs);
        bool viewable = windowViewable(window);
        while (!viewable && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            viewable = windowViewable(window);
        }
        // Qt would mark the window mapped when it takes the exposure from the
        // queue; it is on the screen already, so it may be painted now. The
        // exposure, when the event loop runs again, confirms the mark.
        if (viewable) window->setAttribute(Qt::WA_Mapped, true);
    }
    window->repaint();
}

int execPainted(QDialog& dialog) {
    // exec() makes the dialog modal as it shows it; shown here first, it must
    // be modal already, and afterwards as it was.
    const bool wasShowModal = dialog.testAttribute(Qt::WA_ShowModal);
    if (!dialog.isVisible()) {
        dialog.setAttribute(Qt::WA_ShowModal, true);
        showAndPaintNow(&dialog);
    }
    const int result = dialog.exec();
    dialog.setAttribute(Qt::WA_ShowModal, wasShowModal);
    return result;
}

}  // namespace platform
