#pragma once
// "Esc pressed since the last check": long operations poll it between steps.
// An application-wide event filter sets the latch on every Esc key press,
// whichever window has the focus; reading it clears it.
namespace platform {

// Installs the filter on the running application once; without one it does
// nothing (the next call tries again).
void installEscLatch();
// Whether Esc was pressed since the previous call; clears the latch. Installs
// the filter when it is not yet installed.
bool escPressedSinceLastQuery();
// Sets the latch as a key press would (tests, synthetic input).
void noteEscPressed();

}  // namespace platform
