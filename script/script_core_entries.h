#pragma once
// The run-time entries that assignments and conditions of compiled scripts
// call, served on the x86 machine's trap page:
//   "zantPoeString"        (destination cell, source cell): copies the text
//   "zantAcrescentaString" (destination cell, source cell): appends the text
//   "zantFtStr"            (destination cell, number): the number as text
//                          (FloatToStr's general form, "." as separator)
//   "zantStrFt"            (cell): the text's value (ParseTolerantFloat) on
//                          the x87 stack
//   "zantscriptDBLCOMP2"   (left, right, code: numbers): 1 or 0
//   "zantscriptDBLCOMP3"   (left cell, right cell, code number): 1 or 0
// Arguments are listed from the top of the stack; each entry removes its own.
// Comparison codes: 0 equal, 1 greater, 2 less, 3 greater or equal, 4 less
// or equal, 5 different; texts compare byte by byte. Texts written into a
// cell are cut to its capacity (string_cell.h).
#include <string>

namespace script {

// Defines the entries (once per process; later calls do nothing).
void DefineCoreScriptEntries();

// A number as the entries write it into texts: FloatToStr's general form,
// always with "." whatever the settings say.
std::string EntryNumberText(double value);

// Whether comparison `code` holds for the ordering of a and b (<0, 0, >0);
// an unknown code never holds.
bool ComparisonHolds(int ordering, int code);

}  // namespace script
