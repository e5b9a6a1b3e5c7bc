#pragma once
// Showing a window and painting it before returning, as a caller that blocks
// right afterwards (a long operation, a worker's wait) needs.
class QDialog;
class QWidget;

namespace platform {

// Longest showAndPaintNow waits for the window system to put a new window on
// the screen (a window manager maps it when it has framed it).
inline constexpr int kShowOnScreenLimitMs = 750;

// Shows `window` and paints it on the screen before returning, without taking
// a single event from the queue: the caller goes on with its own work and
// must not find that queued calls, timers or input ran meanwhile (every
// event-processing call of Qt also delivers posted events, so none is made).
// On an X display the window is mapped asynchronously and Qt paints only a
// window it has seen exposed, an event that would wait for the next pass of
// the event loop: the display is asked directly, for at most
// kShowOnScreenLimitMs, until the window is viewable, and it is then painted
// at once. Elsewhere (the offscreen platform) it is painted at once.
void showAndPaintNow(QWidget* window);

// Runs `dialog` modally (QDialog::exec) after putting it on the screen,
// painted, as above: a timer due in the dialog's own event loop may start
// blocking work (a refresh that waits for a tool), and the dialog must not
// stay an unpainted rectangle meanwhile. Modal to the application unless the
// dialog chose a modality of its own.
int execPainted(QDialog& dialog);

// Whether the window system shows `window` now (an X window that is
// viewable); true where the platform cannot be asked.
bool windowViewable(const QWidget* window);

}  // namespace platform
