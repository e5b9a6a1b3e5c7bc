#include "platform/button_keys.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QThread>

namespace platform {
namespace {

class EnterClicksButton : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // A held key repeats its press: one press is one click, so the
        // repeats are dropped where they would click a button again (the
        // focused button here, a dialog's default button otherwise).
        if (key->isAutoRepeat() && qobject_cast<QDialog*>(watched)) return true;
        // A key travels up the parents while nobody takes it: only the
        // button that has the focus itself counts.
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || button->menu()) return false;
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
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
