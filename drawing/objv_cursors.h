#pragma once
// The object view's cursors in the screen's cursor table: the pencil while a
// figure is drawn ("LAPIS3"), the pencil over empty space ("LAPIS1") and the
// link over a block's pin ("LINK5").

namespace drawing {

inline constexpr int crLapis3 = 8;
inline constexpr int crLapis1 = 6;
inline constexpr int crLink5 = 7;

// Unit start-up: puts the three cursors into their slots (nothing without a
// GUI; a slot already filled is left alone).
void InitObjvCursorsUnit();

}  // namespace drawing
