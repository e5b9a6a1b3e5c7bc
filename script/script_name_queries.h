#pragma once
// The one set of questions the event-script translation asks about a name:
// is it a run-time entry (and of which family), a sheet command (and of which
// result type), a script function, a declared library function. The
// declaration step, the renaming of a function's locals and the call step all
// ask here, so a name is never a call to one of them and a variable to
// another. Names are asked upper case.
//
// Run-time entries are the named slots of the x86 machine's trap page: a name
// X is callable when an entry "zantscript" + X (number result),
// "zantscripts" + X (text result, a string cell's address in EAX) or
// "zantscriptproc" + X (no result) is defined, tried in that order.
//
// Sheet commands are answered by the current script member callback, asked
// query-only (member_callback.h); without one no name is a sheet command. A
// translation asks once per name (ScriptTranslation::SheetCommand).
#include <cstdint>
#include <string>

#include "platform/x86/arena.h"

namespace script {

class ScriptTranslation;

enum class EntryFamily {
    kNone,
    kNumber,  // "zantscript" + name: a number on the x87 stack
    kText,    // "zantscripts" + name: EAX holds a string cell's address
    kProc,    // "zantscriptproc" + name: nothing
};

struct ScriptEntry {
    EntryFamily family = EntryFamily::kNone;
    std::string entryName;             // the full entry name ("zantscriptDBLCOMP2")
    platform::GuestAddress address = 0;
};

// The run-time entry a script name calls. For TIMER the number family is not
// tried.
ScriptEntry FindScriptEntry(const std::string& name);

// The address of a named run-time entry for a call the compiler writes. An
// entry not defined yet gets its slot now, bound to a routine that ends the
// run with an error naming it; defining the entry later keeps the slot.
platform::GuestAddress RuntimeEntryAddress(const std::string& entryName);
// The line that calls a run-time entry: "CALL " + 8 hexadecimal digits of its
// address + "  '" + the entry's name.
std::string EntryCallLine(const std::string& entryName);

// The answer of the current script member callback, asked query-only, for a
// name: known, and the result type (1: a text; -1 when there is no callback).
struct SheetCommandInfo {
    bool known = false;
    std::int32_t resultType = -1;
};

// In the function table and not the function being translated.
bool IsScriptFunction(const ScriptTranslation& t, const std::string& name);
// In the DECLARE table.
bool IsDeclaredFunction(const ScriptTranslation& t, const std::string& name);

// What a callable name is, decided in this order: a run-time entry (a script
// function of the same name wins over it), a sheet command, a script
// function, a declared function.
enum class CallKind { kNone, kEntry, kSheetCommand, kScriptFunction, kDeclaredFunction };
CallKind ClassifyCall(ScriptTranslation& t, const std::string& name);

}  // namespace script
