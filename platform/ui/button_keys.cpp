#include "platform/ui/button_keys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <cstdlib>

#include "platform/ui/x_connection.h"

namespace platform {

std::optional<bool> keyStillDown(const QKeyEvent& event) {
#ifdef BB_ASK_X_DISPLAY
    xcb_connection_t* connection = xDisplay();
    const quint32 keycode = event.nativeScanCode();
    if (!connection || keycode == 0 || keycode > 255) return std::nullopt;
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!reply) return std::nullopt;
    const bool down = (reply->keys[keycode / 8] >> (keycode % 8)) & 1;
    free(reply);
    return down;
#else
    (void)event;
    return std::nullopt;
#endif
}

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
            // Space clicks a button on its release. A held Space's repeats
            // come as releases and presses, most not marked as repeats: a
            // release while the key is still down on the display is a
            // repeat's, and the button stays down until the key's last
            // release, where it clicks as after an unheld Space.
            if (key->key() != Qt::Key_Space || key->isAutoRepeat()) return false;
            auto* button = qobject_cast<QAbstractButton*>(watched);
            return button && button->hasFocus() && button->isDown() && keyStillDown(*key).value_or(false);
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
