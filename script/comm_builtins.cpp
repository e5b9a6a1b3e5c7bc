/*
 * Gathers the three parts of the communication family behind the one entry the dispatcher calls,
 * and sets up or releases their shared state when the unit starts and ends.
 */
#include "script/comm_builtins.h"

#include "script/builtin_call.h"
#include "script/builtin_families.h"
#include "script/comm_conversions.h"
#include "script/comm_port_builtins.h"
#include "script/comm_telegram_builtins.h"

namespace script {

bool CallCommBuiltin(void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                     std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                     bool& perg, bool& resp) {
    BuiltinCall call{nome, operacao, tipo, np, entrada, retorno, p, perg, resp};
    // The first part that claims the name ends the search, in the order conversions, port,
    // telegram.
    return CallCommConversion(call) || CallCommPortBuiltin(call) || CallCommTelegramBuiltin(call);
}

void InitCommBuiltinsUnit() {
    ResetCommPorts();
    ResetCommTelegrams();
    SetBuiltinFamily(FamilyKind::Comm, &CallCommBuiltin);
}

void FinalizeCommBuiltinsUnit() {
    FinalizeCommTelegrams();
    CloseCommDevices();
}

}  // namespace script
