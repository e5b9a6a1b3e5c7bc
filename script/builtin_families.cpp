/*
 * Keeps the built-in families in a fixed-order table and runs one script call through it.
 * SetBuiltinFamily fills a place and bumps the version counter. CallBuiltinFamilies asks the
 * filled places in FamilyKind order. DispatchScriptCommand puts the object's OnScript handler
 * before the families and its own commands after them.
 */
#include "script/builtin_families.h"

#include <array>

namespace script {
namespace {

std::array<BuiltinFamily, kFamilyCount>& families() {
    // A function-local static, value-initialised to null places, so installs from any unit's
    // start-up find it ready.
    static std::array<BuiltinFamily, kFamilyCount> f{};
    return f;
}

}  // namespace

std::uint32_t detail::builtinFamiliesVersion = 1;

void SetBuiltinFamily(FamilyKind kind, BuiltinFamily family) {
    families()[static_cast<std::size_t>(kind)] = family;
    // Bumped even when the same function is installed again.
    ++detail::builtinFamiliesVersion;
}

BuiltinFamily GetBuiltinFamily(FamilyKind kind) { return families()[static_cast<std::size_t>(kind)]; }

bool CallBuiltinFamilies(void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                         std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                         bool& perg, bool& resp) {
    // Null places are skipped; the first family returning true owns the name.
    for (BuiltinFamily family : families()) {
        if (family && family(caller, nome, operacao, tipo, np, entrada, retorno, p, perg, resp)) return true;
    }
    return false;
}

void DispatchScriptCommand(void* caller, const TOnScript& onScript, const OwnCommands& ownCommands,
                           const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                           std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg,
                           bool& resp) {
    resp = false;
    if (nome == "COMANDO" || nome == "CANAL") return;
    if (onScript) {
        try {
            onScript(nome, operacao, tipo, np, entrada, retorno, p, perg, resp);
        } catch (...) {
            // The application's handler must not end the script's call.
        }
        if (resp) return;
    }
    if (CallBuiltinFamilies(caller, nome, operacao, tipo, np, entrada, retorno, p, perg, resp)) return;
    // OwnCommands takes no resp, so it is set here and cleared when no own command matched.
    resp = true;
    if (!ownCommands || !ownCommands(nome, operacao, tipo, np, entrada, retorno, p, perg)) resp = false;
}

}  // namespace script
