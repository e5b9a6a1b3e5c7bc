#pragma once
// Enter on a focused push button clicks it, as Space does, in every window
// of the system: plain forms as well as dialogs. Qt itself does so only for a
// dialog's auto-default buttons. Enter elsewhere (an edit, a grid) is left to
// the widget and to the dialog's default button.
//
// A held key clicks once: Return, keypad Enter and Space each click once per
// press, however long the key is held. The window system repeats a held key
// as a release and a press; Qt marks such a press as a repeat only some of
// the time (on X only when the press is already queued behind its release),
// so a press is also taken for a repeat when it carries the same time stamp
// as the same key's release just before it, which is how X sends a repeat
// and no finger can. Repeated presses click neither the focused button (any
// button: push buttons, check boxes, radio buttons) nor a dialog's default
// button. Space on a button clicks on the key's last release, as after an
// unheld Space (Qt clicks on Space's release): a release while the key is
// still down on the display (the X server says so) is a repeat's and is kept
// from the button, which stays down. Where the display cannot be asked (no
// X), Space clicks on the first release after the press.
#include <QtGlobal>
#include <optional>

class QKeyEvent;

namespace platform {

// Installs the application-wide key filter once, from the UI thread; without
// a running application it does nothing (the next call tries again). Every
// component calls it when it is made, so every form of the system has it.
void installEnterClicksFocusedButton();

// Whether the key of `event` is down on the display now (asked of the X
// server by its key code); nullopt where the display cannot be asked.
std::optional<bool> keyStillDown(const QKeyEvent& event);

// Remembers the key releases the filter has seen, and tells a held key's
// repeated press from a new one. A press is a repeat when Qt marks it so, or
// when its time stamp (not 0: events made by a program carry none) equals
// that of the same key's release just before it.
class KeyRepeats {
public:
    void released(int key, quint64 timestamp);
    bool isRepeat(const QKeyEvent& press) const;

private:
    int lastKey_ = 0;
    quint64 lastTimestamp_ = 0;
};

}  // namespace platform
