/*
 * Holds the single TOnScript in a function-local static. ScopedMemberCallback swaps a callback in
 * and restores the old one on destruction, so nested scopes unwind in reverse order.
 */
#include "script/member_callback.h"

namespace script {

TOnScript& CompilerMemberCallback() {
    static TOnScript current;
    return current;
}

ScopedMemberCallback::ScopedMemberCallback(TOnScript callback) : saved_(std::move(CompilerMemberCallback())) {
    CompilerMemberCallback() = std::move(callback);
}

ScopedMemberCallback::~ScopedMemberCallback() { CompilerMemberCallback() = std::move(saved_); }

SheetCommandInfo QueryMemberCallback(const std::string& name) {
    TOnScript callback = CompilerMemberCallback();  // a copy: the callee may install another
    if (!callback) return {};
    std::int32_t operacao = 0, tipo = 0;
    std::string entrada;
    double retorno = 0;
    bool perg = true, resp = false;
    // The query passes np 1 with an empty entrada; the callback's answer comes back through resp
    // and tipo.
    callback(name, operacao, tipo, 1, entrada, retorno, nullptr, perg, resp);
    return {resp, tipo};
}

}  // namespace script
