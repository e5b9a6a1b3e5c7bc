#include "platform/ui/esc_latch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <atomic>

namespace platform {
namespace {

std::atomic<bool> gEscPressed{false};

class EscFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A key event travels up the parents while nobody takes it and is
        // seen here at each step; the latch does not mind.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            gEscPressed.store(true, std::memory_order_relaxed);
        return false;
    }
};

// The filter lives as a child of the application it watches, so a new
// application (tests create one per program) gets a new filter.
QPointer<EscFilter> gFilter;

}  // namespace

void installEscLatch() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || gFilter) return;
    gFilter = new EscFilter(app);
    app->installEventFilter(gFilter);
}

bool escPressedSinceLastQuery() {
    installEscLatch();
    return gEscPressed.exchange(false, std::memory_order_relaxed);
}

void noteEscPressed() { gEscPressed.store(true, std::memory_order_relaxed); }

}  // namespace platform
