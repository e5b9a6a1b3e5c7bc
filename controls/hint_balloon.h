#pragma once
// The hint balloon: one process-wide boxed hint shown below the mouse 500 ms
// after a control asked for it, while the mouse is still over that control.
// It is a tool-tip window at the place the box would be drawn; hiding it
// gives back what lay under it.
#include <QPoint>
#include <QRect>
#include <string>

class QWidget;

namespace controls {

inline constexpr int kHintBalloonDelayMs = 500;

// Remembers the control's rectangle on the screen and the text, hides a
// shown balloon and starts the 500 ms timer (`delay` is not used). Nothing
// for no control.
void ShowHintBalloon(QWidget* control, const std::string& text, int delay);
// Stops the timer and takes a shown balloon away; errors swallowed.
void HideHintBalloon();
// What the timer does when it fires, with the mouse at `mouse` (screen
// coordinates): shows the balloon when the mouse lies strictly inside the
// remembered rectangle.
void HintBalloonTimerFired(QPoint mouse);

// For callers and tests: whether the timer runs, the balloon window (or
// nullptr when none is shown) and its place.
bool HintBalloonPending();
QWidget* HintBalloonWindow();
// The unit's shutdown: the timer, the window and the text go.
void FinalizeHintBalloon();

}  // namespace controls
