#pragma once
// The sheet's own commands as the dispatcher finds them: one table from the
// upper-cased name to what the command answers (tipo, operacao) and the
// function that runs it. The table is built once, from one filler per group
// of commands; a new group adds its filler to SheetCommands().
#include <cstdint>
#include <string>
#include <string_view>
#include <initializer_list>
#include <unordered_map>

#include "foundation/integer_text.h"
#include "foundation/text_scan_param_block.h"

namespace spreadsheet {

class TLGEX;

// One call of an own command: the TOnScript parameters it reads and writes.
struct SheetCommandCall {
    TLGEX& sheet;
    std::int32_t np;
    std::string& entrada;
    double& retorno;
    foundation::ScriptParamBlock* p;

    // Argument n (1-based): 1 is entrada, 2.. the parameter block's slots;
    // "" past np or without a block.
    std::string arg(std::int32_t n) const { return std::string(argView(n)); }
    // The same without a copy, valid while the argument is not written.
    std::string_view argView(std::int32_t n) const {
        if (n < 1 || n > np) return {};
        if (n == 1) return entrada;
        return p ? foundation::ParamView(*p, n) : std::string_view();
    }
    // The argument as a whole number, or def when it is none or missing.
    std::int32_t intArg(std::int32_t n, std::int32_t def) const {
        return n < 1 || n > np ? def : foundation::StrToIntDef(argView(n), def);
    }
    // A column argument that may be letters ("B" is column FixedCols + 1);
    // -1 for letters past the last column.
    std::int32_t colArg(std::int32_t n) const {
        const std::string_view text = argView(n);
        // A column number (the usual form) needs no look at the letters.
        if (!text.empty() && text[0] >= '0' && text[0] <= '9') return foundation::StrToIntDef(text, 1);
        return colFromText(text);
    }

private:
    std::int32_t colFromText(std::string_view text) const;
};

// How operacao is answered: always 0 or 1, 0 only when np = k (a setting
// with k arguments), 1 only when np = k (a reading with k arguments), or
// left as the caller passed it.
enum class OperacaoRule : std::uint8_t { Statement, Reading, SetWhen, GetWhen, Unchanged };

// How an own command runs: the parts of the call handed over as they came.
using SheetCommandRunner = void (*)(TLGEX& sheet, std::int32_t np, std::string& entrada, double& retorno,
                                    foundation::ScriptParamBlock* p);

// The runner of a command written on a SheetCommandCall. The call is built
// inside, where the compiler keeps its parts in registers rather than
// storing them for the command to read back.
template <void (*Command)(SheetCommandCall&)>
void RunSheetCommand(TLGEX& sheet, std::int32_t np, std::string& entrada, double& retorno,
                     foundation::ScriptParamBlock* p) {
    SheetCommandCall call{sheet, np, entrada, retorno, p};
    Command(call);
}

struct SheetCommand {
    std::int8_t tipo;  // -1: left as the caller passed it
    OperacaoRule rule;
    std::int8_t k;
    SheetCommandRunner run;
    // Whether no built-in family takes the name (with any argument count),
    // as found for the families installed at familiesSeen (0: not asked yet).
    mutable std::uint32_t familiesSeen = 0;
    mutable bool familiesPass = false;
};

using SheetCommandTable = std::unordered_map<std::string, SheetCommand>;
// Enters one command under each of its names.
inline void AddSheetCommand(SheetCommandTable& table, std::initializer_list<const char*> names,
                            const SheetCommand& command) {
    for (const char* name : names) table.emplace(name, command);
}

// The commands on cells, cell names and the event context.
void AddCellCommands(SheetCommandTable& table);
// The layout, format and view commands (sheet_layout_commands).
void AddLayoutCommands(SheetCommandTable& table);
// Every own command of the sheet.
const SheetCommandTable& SheetCommands();

// The zero-terminated text at a guest address that a script hands back:
// read only inside a live arena block (a registered memory block within its
// registered size), up to its zero. False for 0, an address outside every
// block or a text that runs to the block's end without a zero.
bool ReadHandedOutText(std::uint32_t address, std::string& text);

}  // namespace spreadsheet
