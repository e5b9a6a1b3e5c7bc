#pragma once
// The general built-ins on other programs and on named shared memory:
// "PROCESSEXISTS", "TASKKILL", "KEEPEXECUTE", "EXECUTECAPTURE",
// "SHELLEXECUTE", "MAPFILE" and "TAGFROMMAPFILE". Programs start through an
// argument vector, never through a shell; a document opens with the
// desktop's default application.
#include <string>

#include "script/builtin_call.h"

namespace script {

bool CallProcessBuiltin(BuiltinCall& call);

// The question asked once before the first external program runs.
inline constexpr const char* kExternalProgramQuestion = "AVISO: Deseja executar aplicativos externos?";
inline constexpr const char* kExternalProgramQuestionEnglish =
    "WARNING: External program was requested to execute. Do you want to allow external programs to run? ";

// Starts `file` (an executable with its Windows-style `parameters`, or a
// document opened with the default application) in `folder`, after the
// user allowed external programs once for the process. With `wait` it
// processes events until the program ends or the application closes. True
// when it was started.
bool RunExternalProgram(const std::string& file, const std::string& parameters, const std::string& folder, bool wait);
// Mode on: makes sure the program runs (started hidden in its own folder
// when it does not), true when it runs now. Mode off: stops it, true when
// none was running.
bool KeepProcessRunning(const std::string& executable, const std::string& parameters, bool mode);
// Whether the user allowed external programs; tests clear it.
bool& ExternalProgramsAllowed();

// The answer of "TAGFROMMAPFILE" on a tag-table text (see the built-in).
std::string TagFromTable(const std::string& table, const std::string& a1);

}  // namespace script
