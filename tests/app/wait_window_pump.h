#pragma once
// Lets a refresh's wait window close: events are processed until it is gone
// (at most 30 seconds, for a busy machine), then its deferred deletion runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include "foundation/wait_window.h"

namespace testing_support {

inline void pumpUntilWaitWindowGone() {
    QElapsedTimer clock;
    clock.start();
    while (foundation::CurrentWaitWindow() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace testing_support
