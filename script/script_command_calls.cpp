// Calls of sheet commands in compiled scripts: the arguments are written into
// the first-argument cell and the slots of the argument cell, and
// "zantscriptGeral" hands the call to the member callback in force when the
// code runs (script_call_entries.h).
#include "foundation/text_scan_param_block.h"
#include "script/assembler.h"
#include "script/script_call_entries.h"
#include "script/script_calls_out.h"
#include "script/script_name_queries.h"
#include "script/script_translate_steps.h"
#include "script/script_translate_text.h"
#include "script/script_translation.h"

namespace script {

namespace {

constexpr int kFirstArgumentCapacity = 512;
constexpr int kArgumentCellCapacity = 5200;
constexpr int kTemporaryTextCapacity = 512;

std::string hex2(unsigned v) { return Hex4(v).substr(2); }

// The emitted line of a number assignment, its cells declared.
void emitDeclared(ScriptTranslation& t, const std::string& line) { t.Emit(DeclarationStep(t, line)); }

}  // namespace

void EmitSheetCommandCall(ScriptTranslation& t, const std::string& name, int n,
                          const std::vector<std::string>& arguments) {
    // Arguments 2.. travel in the slots of "SV.PARAM", which hold up to the 18th.
    if (static_cast<int>(arguments.size()) > kCommandArgumentSlots) {
        t.Fail("comando " + name + ": mais de " + std::to_string(kCommandArgumentSlots) + " argumentos");
        return;
    }
    const std::string result = name + ".F" + std::to_string(n);
    t.DeclareStringCell("SV.ENTRADA", kFirstArgumentCapacity);
    t.DeclareStringCell("SV.PARAM", kArgumentCellCapacity);
    t.DeclareStringWithText("SG." + name, name);
    t.DeclareStringCell(result, kCommandResultCapacity);
    emitDeclared(t, "FN.OPERACAO=0");
    emitDeclared(t, "FN.TIPO=0");
    emitDeclared(t, "FN.RETORNO=0");
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string arg = arguments[i];
        if (IsStringExpression(t, arg)) {
            if (arg.find('+') != std::string::npos) {
                std::string tmp = "SV.STRPRM" + std::to_string(t.NextTemp());
                t.DeclareStringCell(tmp, kTemporaryTextCapacity);
                t.Emit(tmp + "=" + arg);
                arg = tmp;
            }
            if (i == 0) {
                t.Emit("SV.ENTRADA=" + arg);
            } else {
                t.Emit("PUSH ADDR " + arg + "&4");
                t.Emit("PUSH ADDR SV.PARAM");
                t.Emit("MOV ECX," + hex2(static_cast<unsigned>(i + 1)));
                t.Emit("PUSH ECX");
                t.Emit(EntryCallLine("zantPoeParametro"));
            }
            continue;
        }
        PushArgument(t, arg, 0);
        if (i == 0) {
            t.Emit("PUSH ADDR SV.ENTRADA");
            t.Emit(EntryCallLine("zantFtStr"));
        } else {
            t.Emit("MOV EAX,ADDR SV.PARAM");
            t.Emit("ADD EAX,EBP");
            t.Emit("ADD EAX," + Hex8(static_cast<std::uint32_t>(i * foundation::kParamSlotSize)));
            t.Emit("PUSH EAX");
            t.Emit(EntryCallLine("zantFtStrNormal"));
        }
    }
    emitDeclared(t, "FN.NP=" + std::to_string(arguments.size()));
    for (const char* cell : {"", "SV.PARAM", "FN.RETORNO", "SV.ENTRADA", "FN.NP", "FN.TIPO", "FN.OPERACAO"})
        t.Emit("PUSH ADDR " + (*cell ? std::string(cell) : result));
    t.Emit("PUSH ADDR SG." + name);
    t.Emit(EntryCallLine("zantscriptGeral"));
}

}  // namespace script
