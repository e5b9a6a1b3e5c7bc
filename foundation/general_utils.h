#pragma once
// The small routines the whole framework shares: the blank-value convention
// (an empty text is " "), the upper-case folding used before every keyword
// comparison, padding and copying helpers, accent removal, list splitting,
// folders, message boxes and the mouse-button state. Fuzzy comparison lives in
// phonetic.h, the tolerant dates in dates.h.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/pascal_format.h"

namespace foundation {

// ---- Values recorded at start-up ---------------------------------------------

// What a blank text trims to.
inline constexpr const char* kBlankValue = " ";

struct StartupValues {
    std::string programFolder;   // with its trailing "/"
    std::string executableName;
    std::string windowsFolder;   // with its trailing "/"
    CivilDate today;             // year through WindowYear
};

// Records the program folder, the executable's name, the Windows folder and
// today's date (read from the clock, its year through WindowYear). Start-up
// calls it once; tests call it again after changing the clock.
void RecordStartupValues();
// The recorded values (recorded on first use when start-up has not run).
const StartupValues& Startup();
// 80 and 255 blanks.
const std::string& Filler80();
const std::string& Filler255();

// ---- Texts, blanks and case ---------------------------------------------------

// Without leading and trailing blanks (only ' ' counts); " " for an empty or
// all-blank text.
std::string TrimBlanks(std::string_view text);
// Without leading and trailing blanks and control characters (every byte up
// to 0x20), as the run time's Trim; an empty result stays empty.
std::string_view TrimControls(std::string_view text);
bool IsBlank(std::string_view text);
bool IsNotBlank(std::string_view text);
// Upper-cased with the 1252 tables, then trimmed of blanks ("" when all blank).
std::string FoldUpper(std::string_view text);
std::string RepeatChar(char c, int count);
// Right-aligned in `width` characters; the added blanks never make the result
// longer than 80; a longer text keeps its last `width` characters.
std::string PadLeft(std::string_view text, int width);
// The last n characters (n clamped to the length; empty for n <= 0).
std::string CopyLastChars(std::string_view text, int n);
// Characters `from` to `to` (1-based, inclusive); empty when to < from.
std::string CopyFromTo(std::string_view text, int from, int to);
// 1-based position of the first CR, 0 when none.
int FindCarriageReturn(std::string_view text);
// True for S, s, Y and y.
bool IsYesChar(char c);
// Accented 1252 letters to plain ones (the framework's fixed table).
std::string RemoveAccents(std::string_view text);
// The same, and every blank becomes "_".
std::string RemoveAccentsAndBlanks(std::string_view text);

// ---- List splitting -------------------------------------------------------------

// Takes the next item of a list whose items are separated by blanks or commas
// and may stand in double quotes; `list` loses what was taken. The end-of-list
// flag and the last item stay readable until the next call.
void TakeNextListItem(std::string& list, std::string& item);
// The lines of a text, split at CR LF, LF or CR; a final line break adds no
// empty line.
std::vector<std::string> SplitTextLines(std::string_view text);
bool ListEnded();
const std::string& LastListItem();

// ---- Environment and interaction ---------------------------------------------------

// The login name (at most 253 characters).
std::string GetWindowsUserName();
// The temporary folder with its trailing "/".
std::string GetTempFolder();
// The configured stand-in for the Windows folder, with its trailing "/".
std::string GetWindowsFolder();
// A box captioned "WARNING" with an OK button showing at most 255 characters.
// Never throws.
void ShowWarning(std::string_view text);
// A Yes/No box captioned "CONFIRMATION" (at most 255 characters); true for
// Yes, false also when no box could be shown.
bool AskConfirmation(std::string_view text);
// Whether the primary (secondary) mouse button is held down now.
bool IsPrimaryButtonDown();
bool IsSecondaryButtonDown();

}  // namespace foundation
