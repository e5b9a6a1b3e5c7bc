#pragma once
// Calls that leave a compiled script: sheet commands, answered at run time by
// the current script member callback through "zantscriptGeral", and functions
// of libraries declared with DECLARE. The translation hands these kinds of
// call here, and the DECLARE lines before it translates the statements.
#include <cstddef>
#include <string>
#include <vector>

namespace script {

class ScriptTranslation;

struct DeclaredFunction;

// Reads one DECLARE line: "DECLARE" FUNCTION|SUB name LIB library (in double
// quotes it may hold any characters) [ALIAS name] (parameters) [AS type],
// each parameter [BYVAL] name AS type. False (the line is no declaration)
// unless the second word is FUNCTION or SUB and the fourth LIB.
bool ParseDeclare(const std::string& line, DeclaredFunction& out);
// At most this many DECLAREs in one compilation; one more fails it.
inline constexpr std::size_t kMaxDeclares = 100;
// Replaces each well-formed DECLARE line by the code that loads its function
// and enters it in the DECLARE table; other lines stay.
void ExpandDeclares(ScriptTranslation& t, std::vector<std::string>& lines);
// Emits call n of sheet command `name` with its arguments; the line then
// refers to the result as name + ".F" + n.
void EmitSheetCommandCall(ScriptTranslation& t, const std::string& name, int n,
                          const std::vector<std::string>& arguments);
// Emits call n of declared function `name`.
void EmitDeclaredCall(ScriptTranslation& t, const std::string& name, int n, const std::vector<std::string>& arguments);

}  // namespace script
