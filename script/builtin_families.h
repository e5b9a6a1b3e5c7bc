#pragma once
// The frame shared by every built-in family and by the sheet's command
// dispatcher: the family signature, the order in which the families are
// asked, and the dispatch of one call (what `TLGEX.ExecuteCommand` does before
// the grid's own commands).
//
// A family is a plain function with the `TOnScript` parameters behind the
// object it is called for (the grid; nullptr where there is none) that
// returns whether the name is one of its own; the name then belongs to it
// even when it cannot run the call. Each family sets `tipo` and `operacao`
// before it looks at `perg`, so a query and a real call declare alike.
//
// Families are installed into their place of the fixed order by the unit that
// builds them (SetBuiltinFamily); a place not filled yet takes no name.
#include <cstdint>
#include <functional>
#include <string>

#include "script/on_script.h"

namespace script {

using BuiltinFamily = bool (*)(void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                               std::int32_t np, std::string& entrada, double& retorno,
                               foundation::ScriptParamBlock* p, bool& perg, bool& resp);

// The places of the families, in the order the dispatcher asks them.
enum class FamilyKind { General, Ini, TextFile, BinFile, Memory, Comm };
inline constexpr int kFamilyCount = 6;

void SetBuiltinFamily(FamilyKind kind, BuiltinFamily family);
BuiltinFamily GetBuiltinFamily(FamilyKind kind);
// A number that changes whenever a family is installed or replaced: what a
// caller learned about the families holds while it stays the same. Read
// inline: the sheet's dispatcher looks at it on every call.
namespace detail {
extern std::uint32_t builtinFamiliesVersion;
}
inline std::uint32_t BuiltinFamiliesVersion() { return detail::builtinFamiliesVersion; }

// Asks the families in order; true when one took the name.
bool CallBuiltinFamilies(void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                         std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                         bool& perg, bool& resp);

// The object's own commands, asked last: true when one matched (it has then
// set tipo and operacao and, unless perg, run).
using OwnCommands = std::function<bool(const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                                       std::int32_t np, std::string& entrada, double& retorno,
                                       foundation::ScriptParamBlock* p, bool perg)>;

// One call through the dispatcher:
//   1. resp := false;
//   2. "COMANDO" and "CANAL" are never answered;
//   3. the object's OnScript handler when there is one (an exception it raises
//      is swallowed); done when it set resp;
//   4. the families in order, done at the first that takes the name;
//   5. resp := true and the object's own commands; resp := false when none
//      matched.
// So after a perform call resp is true only when an own command answered.
void DispatchScriptCommand(void* caller, const TOnScript& onScript, const OwnCommands& ownCommands,
                           const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                           std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg,
                           bool& resp);

}  // namespace script
