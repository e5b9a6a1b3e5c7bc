#pragma once
// Showing a window and painting it before returning, as a caller that blocks
// right afterwards (a long operation, a worker's wait) needs.
class QWidget;

namespace platform {

// Shows `window` and paints what can be painted now, without taking a single
// event from the queue: the caller goes on with its own work and must not
// find that queued calls, timers or input ran meanwhile. Every
// event-processing call of Qt also delivers posted events, so none is made;
// the window system shows the contents at the next pass of the event loop.
void showAndPaintNow(QWidget* window);

}  // namespace platform
