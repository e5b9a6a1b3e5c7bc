#pragma once
// Calls that leave a compiled script: sheet commands, answered at run time by
// the current script member callback through "zantscriptGeral", and functions
// of libraries declared with DECLARE. The translation hands these kinds of
// call here, and the DECLARE lines before it translates the statements.
#include <string>
#include <vector>

namespace script {

class ScriptTranslation;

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
