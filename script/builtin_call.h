#pragma once
// One call of a built-in as the families see it: the `TOnScript` parameters
// gathered in one place, the arguments read as texts and integers the way
// every built-in reads them, and the declaration step that each name begins
// with (tipo and operacao first, then a query ends with resp true).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/integer_text.h"
#include "foundation/text_scan_param_block.h"
#include "foundation/tolerant_number.h"

namespace script {

// Positions computed from integer arguments, kept in the 32-bit range.
inline std::int32_t ClampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// The text that brings argument 1 in and takes a text result out. Argument 1
// stays readable after the result is written: the first write moves it
// aside (a change in place copies it), so a long text argument is neither
// copied to be read nor to be kept.
class CallText {
public:
    explicit CallText(std::string& text) : text_(text) {}
    CallText(const CallText&) = delete;
    CallText& operator=(const CallText&) = delete;

    // The current text (the result once written, else argument 1).
    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }
    operator std::string_view() const { return text_; }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    std::size_t rfind(char c) const { return text_.rfind(c); }
    std::size_t find(char c) const { return text_.find(c); }

    // Argument 1 as it came in.
    const std::string& argument() const { return moved_ ? argument_ : text_; }

    CallText& operator=(std::string value) {
        setAside();
        text_ = std::move(value);
        return *this;
    }
    CallText& operator=(const char* value) { return *this = std::string(value); }
    CallText& operator=(std::string_view value) { return *this = std::string(value); }
    void clear() {
        setAside();
        text_.clear();
    }
    void assign(const char* chars, std::size_t n) {
        setAside();
        text_.assign(chars, n);
    }
    void resize(std::size_t n) { writable().resize(n); }
    // The text to fill as an output once argument 1 is read for the last
    // time: argument 1 is not kept (it reads as empty afterwards).
    std::string& result() {
        argument_.clear();
        moved_ = true;
        return text_;
    }
    // The text to change in place or to fill as an output, argument 1 kept.
    std::string& writable() {
        if (!moved_) {
            argument_ = text_;
            moved_ = true;
        }
        return text_;
    }

private:
    // Argument 1 moved out before the text is overwritten whole.
    void setAside() {
        if (moved_) return;
        argument_ = std::move(text_);
        text_.clear();
        moved_ = true;
    }
    std::string& text_;
    std::string argument_;
    bool moved_ = false;
};

struct BuiltinCall {
    BuiltinCall(const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg, bool& resp)
        : nome(nome), operacao(operacao), tipo(tipo), np(np), entrada(entrada), retorno(retorno), p(p), perg(perg),
          resp(resp) {}
    BuiltinCall(const BuiltinCall&) = delete;
    BuiltinCall& operator=(const BuiltinCall&) = delete;

    const std::string& nome;
    std::int32_t& operacao;
    std::int32_t& tipo;
    std::int32_t np;
    // Argument 1 in, the text result out.
    CallText entrada;
    double& retorno;
    foundation::ScriptParamBlock* p;
    bool& perg;
    bool& resp;

    // Argument k as text: 1 is the first argument (as it came in, even once
    // the result is written), k >= 2 the slot k of the block; "" for a
    // missing argument.
    std::string arg(std::int32_t k) const { return std::string(argView(k)); }
    // The same where it lies: valid until the result or the block is written.
    std::string_view argView(std::int32_t k) const {
        if (k < 1 || k > np) return {};
        if (k == 1) return entrada.argument();
        return p ? foundation::ParamView(*p, k) : std::string_view();
    }
    // Argument k as a whole number; `fallback` for a missing or unreadable one.
    std::int32_t intArg(std::int32_t k, std::int32_t fallback) const {
        if (k < 1 || k > np) return fallback;
        return foundation::StrToIntDef(argView(k), fallback);
    }
    double numberArg(std::int32_t k) const { return foundation::ParseTolerantFloat(argView(k)); }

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
