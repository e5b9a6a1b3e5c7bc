#pragma once
// The general built-ins on the application, the screen and the keyboard: the
// "APP." names (folders, executable, title, window state, priority),
// "WINDOWSPATH"/"WINDIR", "SCREENWIDTH"/"SCREENHEIGHT", "AMPULHETA" (the
// screen cursor) and "ESCPRESSED".
#include <string>

#include "script/builtin_call.h"

namespace script {

bool CallAppBuiltin(BuiltinCall& call);

// The key and value "APP.PROGRAMFILESPATH" reads from the machine hive.
inline constexpr const char* kProgramFilesKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr const char* kProgramFilesValue = "ProgramFilesDir";

// The folder the program was started from ("APP.PATHORIGIN"), recorded by
// start-up; tests record it again.
void RecordOriginFolder();
// The application's title as the scripts see it ("" until one is set).
std::string& ApplicationTitle();

// The screen cursor: the hourglass or the default.
bool ScreenCursorIsHourglass();
void SetScreenCursorHourglass(bool hourglass);

}  // namespace script
