#include "platform/button_keys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QThread>

namespace platform {

void KeyRepeats::released(int key, quint64 timestamp) {
    lastKey_ = key;
    lastTimestamp_ = timestamp;
}

bool KeyRepeats::isRepeat(const QKeyEvent& press) const {
    if (press.isAutoRepeat()) return true;
    return press.timestamp() != 0 && press.key() == lastKey_ && press.timestamp() == lastTimestamp_;
}

namespace {

// The filter sees a key event once for every object it travels through (the
// window, the focus widget, its parents): what it decides depends only on the
// event and on the releases seen before it, so it decides alike each time.
class EnterClicksButton : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            repeats_.released(key->key(), key->timestamp());
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter && key->key() != Qt::Key_Space) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        const bool repeat = repeats_.isRepeat(*key);
        if (!enter) {
            // Space: the focused button presses itself and clicks on the
            // release; a repeat must not press it again.
            auto* button = qobject_cast<QAbstractButton*>(watched);
            return repeat && button && button->hasFocus();
        }
        // A held key repeats its press: one press is one click, so the
        // repeats are dropped where they would click a button again (the
        // focused button here, a dialog's default button otherwise).
        if (repeat && qobject_cast<QDialog*>(watched)) return true;
        // A key travels up the parents while nobody takes it: only the
        // button that has the focus itself counts.
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || button->menu()) return false;
        if (!repeat) button->click();
        return true;
    }

private:
    KeyRepeats repeats_;
};

// A child of the application it filters: a new application (tests create one
// per program) gets a new filter.
QPointer<EnterClicksButton> gEnterFilter;

}  // namespace

void installEnterClicksFocusedButton() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || gEnterFilter || QThread::currentThread() != app->thread()) return;
    gEnterFilter = new EnterClicksButton(app);
    app->installEventFilter(gEnterFilter);
}

}  // namespace platform
