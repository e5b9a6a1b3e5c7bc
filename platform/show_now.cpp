#include "platform/show_now.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWidget>
#include <QWindow>

namespace platform {

void showAndPaintNow(QWidget* window, int exposeLimitMs) {
    window->show();
    if (QWindow* handle = window->windowHandle()) {
        QElapsedTimer clock;
        clock.start();
        const auto flags = QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;
        while (!handle->isExposed() && clock.elapsed() < exposeLimitMs) QCoreApplication::processEvents(flags, 10);
    }
    window->repaint();
}

}  // namespace platform
