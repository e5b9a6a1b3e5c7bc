#pragma once
// The current script member callback: the one process-wide `TOnScript` through
// which compiled scripts (the entry "zantscriptGeral") and the script compiler
// (its name queries) reach the object they run for, as a rule a sheet's
// command dispatcher. Empty at start-up. Whoever compiles or runs a sheet's
// scripts saves the callback in force, installs its own and restores the
// saved one afterwards, also when runs nest (ScopedMemberCallback).
//
// UI thread only.
#include <cstdint>
#include <string>

#include "script/on_script.h"

namespace script {

// The callback in force (empty when none).
TOnScript& CompilerMemberCallback();

// Installs a callback for its lifetime and then puts back the one it found.
class ScopedMemberCallback {
public:
    explicit ScopedMemberCallback(TOnScript callback);
    ~ScopedMemberCallback();
    ScopedMemberCallback(const ScopedMemberCallback&) = delete;
    ScopedMemberCallback& operator=(const ScopedMemberCallback&) = delete;

private:
    TOnScript saved_;
};

// The compiler's questions, asked of the callback in force as a query
// (operacao 0, tipo 0, np 1, empty entrada, retorno 0, no parameter block,
// perg true, resp false).
// Whether the name is a command of the object: resp (false without a callback).
bool IsSheetCommand(const std::string& name);
// The result kind of the command: the tipo the query returns, 1 for a text;
// -1 without a callback.
std::int32_t SheetCommandResultType(const std::string& name);

}  // namespace script
