/*
 * Answers the translator's questions about a name by looking up named entries on the x86 machine
 * singleton and the translation's own tables. FindScriptEntry tries three prefixed entry names in
 * order. RuntimeEntryAddress returns an entry's address or creates its slot, and EntryCallLine
 * writes a call line from that address. ClassifyCall combines the entry lookup, the sheet-command
 * answer and the function and DECLARE tables in a fixed order.
 */
#include "script/script_name_queries.h"

#include "platform/x86/x86_machine.h"
#include "script/assembler.h"
#include "script/script_translation.h"

namespace script {

ScriptEntry FindScriptEntry(const std::string& name) {
    if (name.empty()) return {};
    auto& machine = platform::X86Machine::instance();
    struct Family {
        const char* prefix;
        EntryFamily family;
    };
    static const Family kFamilies[] = {
        {"zantscript", EntryFamily::kNumber},
        {"zantscripts", EntryFamily::kText},
        {"zantscriptproc", EntryFamily::kProc},
    };
    for (const auto& f : kFamilies) {
        // TIMER is a text or procedure entry only; "zantscriptTIMER" is not asked.
        if (f.family == EntryFamily::kNumber && name == "TIMER") continue;
        std::string entry = f.prefix + name;
        // An address of 0 means the entry is not defined, so the next prefix is tried; the first
        // defined family wins.
        if (platform::GuestAddress a = machine.entryAddress(entry)) return {f.family, entry, a};
    }
    return {};
}

platform::GuestAddress RuntimeEntryAddress(const std::string& entryName) {
    auto& machine = platform::X86Machine::instance();
    if (platform::GuestAddress a = machine.entryAddress(entryName)) return a;
    // The placeholder routine throws only when the guest calls it, so translation goes on and the
    // error appears at run time.
    return machine.defineEntry(entryName, 0, [entryName](platform::X86Call&) {
        throw platform::X86Error("run-time entry " + entryName + " is not available");
    });
}

std::string EntryCallLine(const std::string& entryName) {
    return "CALL " + Hex8(RuntimeEntryAddress(entryName)) + "  '" + entryName;
}

bool IsScriptFunction(const ScriptTranslation& t, const std::string& name) {
    // The function being translated is excluded, so inside its own body its name is not treated as
    // a call to it.
    return name != t.currentFunction && t.FindFunction(name) != nullptr;
}

bool IsDeclaredFunction(const ScriptTranslation& t, const std::string& name) { return t.FindDeclared(name) != nullptr; }

CallKind ClassifyCall(ScriptTranslation& t, const std::string& name) {
    if (name.empty()) return CallKind::kNone;
    if (FindScriptEntry(name).family != EntryFamily::kNone)
        return IsScriptFunction(t, name) ? CallKind::kScriptFunction : CallKind::kEntry;
    if (t.SheetCommand(name).known) return CallKind::kSheetCommand;
    if (IsScriptFunction(t, name)) return CallKind::kScriptFunction;
    if (IsDeclaredFunction(t, name)) return CallKind::kDeclaredFunction;
    return CallKind::kNone;
}

}  // namespace script
