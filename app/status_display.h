#pragma once
// The line under the lists as the screen shows it: a status's text as plain
// text, and the whole of it fitted into the label that shows it. Kept apart
// from the window so that what fits can be tested on its own.
#include <QString>
#include <string_view>

#include "app/bacnet_listing.h"

class QLabel;

namespace app {

// A status text as the status line shows it, as plain text (never as
// markup): terminal escape sequences (colours, cursor moves, titles) removed,
// a tab shown as a blank, CR LF and a lone CR as a line break, any other
// control character as U+FFFD.
QString StatusDisplayText(std::string_view text);

// The largest and the smallest font size (pixels) of the line under the
// lists: the smaller ones only when the browser's own words need them.
inline constexpr int kStatusPixels = 12;
inline constexpr int kSmallestStatusPixels = 9;

// Shows `status` in `label` (word-wrapped, fixed in size) such that all of it
// the label shows is whole, in this order: the status's first line (the
// browser's words), the browser's notes, then the tool's lines (the status's
// lines after the first). The browser's words and notes are shown whole, a
// word wider than the label broken where it must be (a "…" ending it stays
// on the line of the characters before it); the part of the first line that
// quotes a field or the tool (`status.quoted`) is shortened first, to what
// fits, and ended by "…"; each tool line is kept to one line, ended by "…"
// where it is longer; tool lines for which no room is left are left out,
// and the last one shown then ends in "…". When the browser's words and one
// tool line do not fit at kStatusPixels, the font is made smaller, down to
// kSmallestStatusPixels, and where they do not fit even there the tool's
// lines are all left out, "…" ending the browser's words; should even those
// need more lines than the label has, the lines that fit are shown, the last
// ended by "…". Whatever was left out or shortened is in the label's tool
// tip, the whole text. The time taken grows with the text's length, not with
// its square: a quoted part is measured once, and no more of it than could
// ever be shown is laid out.
void ShowFittedStatus(QLabel& label, const StatusLine& status);

}  // namespace app
