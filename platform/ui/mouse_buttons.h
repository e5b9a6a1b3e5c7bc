#pragma once
// The mouse-button state as the window system reports it. The primary button
// is the one the user set as primary (left unless the buttons are swapped).

namespace platform {

bool primaryMouseButtonDown();
bool secondaryMouseButtonDown();

}  // namespace platform
