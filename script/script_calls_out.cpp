#include "script/script_calls_out.h"

#include "script/script_translation.h"

namespace script {

// Sheet-command calls and declared library functions are not generated yet:
// a script that uses them fails to compile with a message naming the call.

void ExpandDeclares(ScriptTranslation&, std::vector<std::string>&) {}

void EmitSheetCommandCall(ScriptTranslation& t, const std::string& name, int, const std::vector<std::string>&) {
    t.Fail("chamada de comando " + name + " ainda n\xE3o suportada");
}

void EmitDeclaredCall(ScriptTranslation& t, const std::string& name, int, const std::vector<std::string>&) {
    t.Fail("chamada de fun\xE7\xE3o declarada " + name + " ainda n\xE3o suportada");
}

}  // namespace script
