#pragma once
// The general built-ins on files and names: the one process-wide file search
// ("FINDFIRST", "FINDNEXT" and what they found), "FILEEXISTS", "KILL",
// "MKDIR", "ADDCOMBOFILE" and the name functions "CHANGEFILEEXT",
// "EXTRACTFILEPATH" and "EXTRACTFILENAME" ("\" and "/" both separate folders).
// "KILL" and "MKDIR" change names through platform/files/name_change.h (a
// link another user could have planted on the way is refused); each tells
// why it failed in the named text "ERROTEXTO" (empty after a success).
#include <string>
#include <string_view>

#include "script/builtin_call.h"

namespace script {

bool CallFileBuiltin(BuiltinCall& call);

// The named text where "KILL" and "MKDIR" say why they failed.
inline constexpr char kFileErrorText[] = "ERROTEXTO";

// The search record as at start-up: its name "<ok>", nothing found.
void ResetFileSearch();

// The run time's name functions.
std::string ChangeFileExt(std::string_view fileName, std::string_view extension);
std::string ExtractFilePath(std::string_view fileName);
std::string ExtractFileName(std::string_view fileName);

}  // namespace script
