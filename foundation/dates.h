#pragma once
// Tolerant reading of the dates users type: the system short date format
// (a setting, dd/mm/yyyy by default) with a fixed two-digit-year window
// (50-99 are 1950-1999, 00-49 are 2000-2049). None of these raises: a text
// that cannot be read gives the date 0.
#include <string_view>

#include "foundation/pascal_format.h"

namespace foundation {

// 50..99 -> 1950..1999, 0..49 -> 2000..2049, other years unchanged.
int WindowYear(int year);
// The same date-time with its year passed through WindowYear (time of day kept).
TDateTime ApplyYearWindow(TDateTime value);
// Now() through ApplyYearWindow.
TDateTime GetCurrentDateTime();

// A date in the short date format; 0 for a blank text, "0", or a text holding
// "00/" or "0000". A year not written in full in the text goes through the window.
TDateTime TextToDate(std::string_view text);
// A date and time; 0 for a blank text, "0", "0:0", "0:00", or a text holding
// "00/", "0000" or ";". Falls back to the date alone.
TDateTime TextToDateTime(std::string_view text);
// "day/month/year", "month/year" or "year", each with an optional time after
// a blank; missing parts come from the defaults. A default day of 29 with a
// default month of 2 counts as 28, and a filled-in day never exceeds the
// length of the month it lands in.
TDateTime ParsePartialDate(std::string_view text, int defaultDay, int defaultMonth);

}  // namespace foundation
