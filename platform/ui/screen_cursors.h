#pragma once
// The screen's table of cursors by number, as the framework's forms pick
// them: a unit puts its own cursors into free slots at its start and controls
// show a slot's cursor. An empty slot gives the arrow.
#include <QCursor>

namespace platform {

void SetScreenCursor(int slot, const QCursor& cursor);
QCursor ScreenCursor(int slot);
bool HasScreenCursor(int slot);

}  // namespace platform
