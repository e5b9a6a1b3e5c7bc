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
#include "script/script_name_queries.h"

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

// The compiler's question about a name, asked of the callback in force as a
// query (operacao 0, tipo 0, np 1, empty entrada, retorno 0, no parameter
// block, perg true, resp false): known is resp, the result type the tipo the
// query returns (1 for a text). Without a callback: unknown, type -1.
SheetCommandInfo QueryMemberCallback(const std::string& name);

}  // namespace script
