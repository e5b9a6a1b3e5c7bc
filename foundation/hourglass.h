#pragma once
// The wait cursor for the life of a scope, shown only when asked to and only
// when there is a GUI to show it on; long operations without a progress
// handler use it.
#include <QCursor>
#include <QGuiApplication>

namespace foundation {

class HourglassScope {
public:
    explicit HourglassScope(bool show)
        : active_(show && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (active_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~HourglassScope() {
        if (active_) QGuiApplication::restoreOverrideCursor();
    }
    HourglassScope(const HourglassScope&) = delete;
    HourglassScope& operator=(const HourglassScope&) = delete;

private:
    bool active_;
};

}  // namespace foundation
