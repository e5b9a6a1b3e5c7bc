#pragma once
// One call of a built-in as the families see it: the `TOnScript` parameters
// gathered in one place, the arguments read as texts and integers the way
// every built-in reads them, and the declaration step that each name begins
// with (tipo and operacao first, then a query ends with resp true).
#include <cstdint>
#include <string>
#include <unordered_map>

#include "foundation/integer_text.h"
#include "foundation/text_scan_param_block.h"
#include "foundation/tolerant_number.h"

namespace script {

// Positions computed from integer arguments, kept in the 32-bit range.
inline std::int32_t ClampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

struct BuiltinCall {
    const std::string& nome;
    std::int32_t& operacao;
    std::int32_t& tipo;
    std::int32_t np;
    std::string& entrada;
    double& retorno;
    foundation::ScriptParamBlock* p;
    bool& perg;
    bool& resp;
    // Argument 1 as it came in (entrada changes once a built-in writes its result).
    std::string first = entrada;

    // Argument k as text: 1 is the first argument, k >= 2 the slot k of the
    // block; "" for a missing argument.
    std::string arg(std::int32_t k) const {
        if (k < 1 || k > np) return {};
        if (k == 1) return first;
        return p ? foundation::ParamText(*p, k) : std::string();
    }
    // Argument k as a whole number; `fallback` for a missing or unreadable one.
    std::int32_t intArg(std::int32_t k, std::int32_t fallback) const {
        if (k < 1 || k > np) return fallback;
        return foundation::StrToIntDef(arg(k), fallback);
    }
    double numberArg(std::int32_t k) const { return foundation::ParseTolerantFloat(arg(k)); }

    // The declaration of a name: tipo (1 text, 0 number) and operacao (1 the
    // reading or function form, 0 the setting form). True for a query, which
    // then ends here with resp set.
    bool declare(std::int32_t textResult, std::int32_t functionForm) {
        tipo = textResult;
        operacao = functionForm;
        if (perg) resp = true;
        return perg;
    }
};

// A family part's table of function-form names: each row tells the kind of
// result (text: tipo 1, else a number) and runs the call.
struct FunctionRow {
    bool text;
    void (*run)(BuiltinCall&);
};
using FunctionTable = std::unordered_map<std::string, FunctionRow>;

// Answers the call under `name` from the table (declared, and run unless it
// is a query); false when the table has no such name.
inline bool CallFromTable(const FunctionTable& table, const std::string& name, BuiltinCall& call) {
    auto it = table.find(name);
    if (it == table.end()) return false;
    if (call.declare(it->second.text ? 1 : 0, 1)) return true;
    it->second.run(call);
    return true;
}

}  // namespace script
