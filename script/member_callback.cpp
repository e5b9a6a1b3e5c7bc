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

namespace {

// One query of the callback in force; false when there is none.
bool query(const std::string& name, std::int32_t& tipo, bool& resp) {
    TOnScript callback = CompilerMemberCallback();  // a copy: the callee may install another
    if (!callback) return false;
    std::int32_t operacao = 0;
    tipo = 0;
    std::string entrada;
    double retorno = 0;
    bool perg = true;
    resp = false;
    callback(name, operacao, tipo, 1, entrada, retorno, nullptr, perg, resp);
    return true;
}

}  // namespace

bool IsSheetCommand(const std::string& name) {
    std::int32_t tipo = 0;
    bool resp = false;
    return query(name, tipo, resp) && resp;
}

std::int32_t SheetCommandResultType(const std::string& name) {
    std::int32_t tipo = 0;
    bool resp = false;
    return query(name, tipo, resp) ? tipo : -1;
}

}  // namespace script
