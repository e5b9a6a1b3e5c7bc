#pragma once
// Showing a window and painting it before returning, as a caller that blocks
// right afterwards (a long operation, a worker's wait) needs.
class QWidget;

namespace platform {

// Shows `window` and paints it. The window system maps a new window
// asynchronously, so only the window-system events that make it visible are
// taken (no input, no timers, no sockets), for at most `exposeLimitMs`.
void showAndPaintNow(QWidget* window, int exposeLimitMs);

}  // namespace platform
