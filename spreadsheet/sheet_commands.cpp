// The sheet's command dispatcher and its commands on cells, cell names and
// the event context. Cell texts are stored without repainting: scripts
// write many cells and repaint once on request.
#include "spreadsheet/sheet_commands.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cstring>

#include "foundation/integer_text.h"
#include "foundation/text_block.h"
#include "foundation/tolerant_number.h"
#include "platform/x86/arena.h"
#include "platform/base/text1252.h"
#include "script/builtin_families.h"
#include "script/memory_blocks.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

// A first character that is not a letter, empty text included, is read as a number, with 1 for
// text that is not one. Letters get "1" appended so that CellNameToColRow decodes a cell name such
// as "B1". Its row is dropped, and col keeps -1 if the call does not set it.
std::int32_t SheetCommandCall::colFromText(std::string_view text) const {
    const unsigned char first = text.empty() ? 0 : platform::upperChar(static_cast<unsigned char>(text[0]));
    if (first < 'A' || first > 'Z') return foundation::StrToIntDef(text, 1);
    std::int32_t col = -1, row = -1;
    sheet.CellNameToColRow(platform::upperText(text) + "1", col, row);
    return col;
}

// The text is searched for its zero only between the address and the end of the block that holds
// it. A size registered by the memory built-ins replaces the arena's block size. For example, with
// a block at 1000 of size 16 and the address 1004, 12 bytes are searched.
bool ReadHandedOutText(std::uint32_t address, std::string& text) {
    if (address == 0) return false;
    std::size_t size = 0;
    void* start = platform::arenaBlockContaining(address, size);
    if (!start) return false;
    const auto startAddress = platform::guestAddress(start);
    // A block the memory built-ins allocated ends where the script was told.
    if (const std::int32_t registered = script::BlockSize(startAddress); registered > 0)
        size = static_cast<std::size_t>(registered);
    const std::size_t offset = address - startAddress;
    if (offset >= size) return false;
    const auto* chars = static_cast<const char*>(platform::hostPointer(address));
    const void* zero = std::memchr(chars, 0, size - offset);
    if (!zero) return false;
    text.assign(chars, static_cast<std::size_t>(static_cast<const char*>(zero) - chars));
    return true;
}

namespace {

using Call = SheetCommandCall;

// ---- Cells ---------------------------------------------------------------------------

// The guest address of a text's characters, followed by a zero byte that the
// block makes room for; 0 for no text.
platform::GuestAddress handOutChars(platform::GuestAddress& text) {
    // When the block has no spare byte past the text, it is copied into a fresh block with
    // capacity length + 1 and the old one is freed. The caller's address is updated to the new
    // block, which is why text is a reference. With length 5 and capacity 5, the new capacity is 6
    // and chars[5] becomes the zero.
    foundation::TextBlock* block = TextBlockAt(text);
    if (!block || block->length <= 0) return 0;
    if (block->capacity <= block->length) {
        const std::int32_t length = block->length;
        auto* fresh = static_cast<foundation::TextBlock*>(
            platform::arenaAllocate(sizeof(foundation::TextBlock) + static_cast<std::size_t>(length) + 1, false));
        fresh->capacity = length + 1;
        fresh->length = length;
        std::memcpy(fresh->chars(), block->chars(), static_cast<std::size_t>(length));
        platform::arenaFree(block);
        text = TextBlockAddress(fresh);
        block = fresh;
    }
    block->chars()[block->length] = '\0';
    return platform::guestAddress(block->chars());
}

// CELULA with any arguments.
[[gnu::noinline]] void cellTextInFull(TLGEX& sheet, std::int32_t np, std::string& entrada, double& retorno,
                                      foundation::ScriptParamBlock* p) {
    // With two arguments this reads and with three it writes; other counts do nothing. A column of
    // letters past the last column, which colArg gives as -1, reads as empty text and skips the
    // write.
    const Call c{sheet, np, entrada, retorno, p};
    const std::int32_t col = c.colArg(1), row = c.intArg(2, 1);
    if (c.np == 2) {
        c.entrada = col < 0 ? std::string() : c.sheet.GetCellText(col, row);
    } else if (c.np == 3) {
        if (col >= 0) c.sheet.StoreCellText(col, row, c.argView(3));
    }
}

// CELULA's runner. The usual write, column and row as plain numbers (which
// colArg and intArg read alike), goes straight to the store.
void cellText(TLGEX& sheet, std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p) {
    // This short way runs only for three arguments, with the block holding at least three slots
    // and both column and row as short decimals. Everything else, such as letter columns, reads or
    // a missing block, goes to cellTextInFull.
    std::int32_t col, row;
    if (np == 3 && p && p->slotCount() >= 3 && foundation::TryShortDecimal(entrada, col) &&
        foundation::TryShortDecimal(foundation::ParamView(*p, 2), row)) {
        sheet.StoreCellText(col, row, foundation::ParamView(*p, 3));
        return;
    }
    cellTextInFull(sheet, np, entrada, retorno, p);
}

void cellNumber(Call& c) {
    const std::int32_t col = c.colArg(1), row = c.intArg(2, 1);
    if (c.np == 2) {
        // A column of -1 reads as 0 rather than as a parsed text.
        c.retorno = col < 0 ? 0.0 : foundation::ParseTolerantFloat(c.sheet.GetCellText(col, row));
    } else if (c.np == 3) {
        if (col >= 0) c.sheet.StoreCellText(col, row, c.argView(3));
    }
}

void cellFormula(Call& c) {
    // The column goes through intArg rather than colArg, so a letter column reads as 1, the
    // default of a failed number.
    const std::int32_t col = c.intArg(1, 1), row = c.intArg(2, 1);
    if (c.np == 2) {
        c.entrada = c.sheet.GetCellFormula(col, row);
    } else if (c.np == 3) {
        c.sheet.SetCellFormula(col, row, c.argView(3));
    }
}

// With two arguments the script gets the guest address of a stored cell's characters, or 0 when
// there is no stored cell or it is empty. With three, argument 3 is such an address, read back
// with ReadHandedOutText and stored.
template <bool Formula>
void cellChars(Call& c) {
    const std::int32_t col = c.colArg(1), row = c.intArg(2, 1);
    if (c.np == 2) {
        SheetCell* cell = col < 0 || row < 0 ? nullptr : c.sheet.StoredCell(col, row);
        c.retorno = cell ? handOutChars(Formula ? cell->Formula : cell->Text) : 0;
        // The script may write through the handed-out address, so the sheet is told its cell texts
        // can change without a store.
        if (cell) c.sheet.CellTextsMayChangeInPlace();  // the script may write the characters
    } else if (c.np == 3) {
        const auto address = static_cast<std::uint32_t>(c.intArg(3, 0));
        std::string text;
        // Address 0, an address outside every block, or text without a zero stores nothing.
        if (col < 0 || !ReadHandedOutText(address, text)) return;
        if (Formula)
            c.sheet.SetCellFormula(col, row, text);
        else
            c.sheet.StoreCellText(col, row, text);
    }
}

struct Rect {
    std::int32_t col1, row1, col2, row2;
};
// Four consecutive arguments from first are read as col1, row1, col2, row2, each 1 when missing or
// not a number.
Rect rectArgs(const Call& c, std::int32_t first) {
    return {c.intArg(first, 1), c.intArg(first + 1, 1), c.intArg(first + 2, 1), c.intArg(first + 3, 1)};
}

void countItem(Call& c) {
    const Rect r = rectArgs(c, 1);
    c.retorno = c.sheet.CountCellsContaining(r.col1, r.row1, r.col2, r.row2, c.arg(5));
}

void sortRows(Call& c) {
    // Arguments 1 and 2 go first to SortRows; the range comes from arguments 3 to 6.
    const Rect r = rectArgs(c, 3);
    c.sheet.SortRows(c.intArg(1, 1), c.intArg(2, 1), r.col1, r.row1, r.col2, r.row2);
}

template <std::int32_t Mode>
void clearRange(Call& c) {
    const Rect r = rectArgs(c, 1);
    c.sheet.ClearRange(r.col1, r.row1, r.col2, r.row2, Mode);
}

void merge(Call& c) {
    const Rect r = rectArgs(c, 1);
    c.sheet.AddMergedArea({r.col1, r.row1, r.col2, r.row2});
}

void unmerge(Call& c) {
    const Rect r = rectArgs(c, 1);
    c.sheet.RemoveMergedArea({r.col1, r.row1, r.col2, r.row2});
}

// The last area is copied before removal because RemoveMergedArea edits the list. If the count did
// not drop, the list is cut by one, so every pass shortens it and the loop ends.
void unmergeAll(Call& c) {
    foundation::TIMem32& merged = c.sheet.MergedAreas();
    while (merged.count > 0) {
        const CellRange area = *merged.Item<CellRange>(merged.count - 1);
        const std::int32_t before = merged.count;
        c.sheet.RemoveMergedArea(area);
        if (merged.count >= before) merged.SetCount(before - 1);
    }
}

void copyCells(Call& c) {
    const Rect r = rectArgs(c, 1);
    c.sheet.CopyRangeToClipboard(r.col1, r.row1, r.col2, r.row2, 0);
}

template <std::int32_t Flags>
void pasteCells(Call& c) {
    const Rect r = rectArgs(c, 1);
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    c.sheet.PasteText(platform::fromQString(clipboard->text()), r.col1, r.row1, r.col2, r.row2, Flags);
}

void pasteText(Call& c) {
    const Rect r = rectArgs(c, 2);
    c.sheet.PasteText(c.arg(1), r.col1, r.row1, r.col2, r.row2, 0);
}

void exportText(Call& c) {
    const Rect r = rectArgs(c, 2);
    c.sheet.ExportText(c.arg(1), r.col1, r.row1, r.col2, r.row2, -1, false);
}

void exportCsv(Call& c) {
    const Rect r = rectArgs(c, 2);
    // The separator is argument 6 only when exactly six arguments are given; otherwise it is ";".
    c.sheet.ExportCSV(c.arg(1), r.col1, r.row1, r.col2, r.row2, -1, false, c.np == 6 ? c.arg(6) : ";");
}

void importText(Call& c) { c.sheet.ImportText(c.arg(1), c.intArg(2, 1), c.intArg(3, 1)); }

// ---- Cell names ---------------------------------------------------------------------

void cellName(Call& c) { c.entrada = c.sheet.CellAreaName(c.intArg(1, 1), c.intArg(2, 1)); }

template <bool Number>
void cellByName(Call& c) {
    // Both arguments are copied before entrada, which is argument 1, is cleared. If the name is
    // not found, entrada stays empty and retorno unchanged.
    const std::string name = platform::upperText(c.arg(1));
    const std::string text = c.arg(2);
    c.entrada.clear();
    std::int32_t col = -1, row = -1;
    c.sheet.FindNamedCell(name, col, row);
    if (col < 0 || row < 0) return;
    if (c.np == 1) {
        if (Number)
            c.retorno = foundation::ParseTolerantFloat(c.sheet.GetCellText(col, row));
        else
            c.entrada = c.sheet.GetCellText(col, row);
    } else if (c.np == 2) {
        c.sheet.StoreCellText(col, row, text);
    }
}

void setCellName(Call& c) { c.sheet.SetCellName(c.arg(1), c.intArg(2, 0), c.intArg(3, 0)); }
void clearCellName(Call& c) { c.sheet.DeleteCellName(c.arg(1)); }

// ---- The event context ----------------------------------------------------------------

void textEventText(Call& c) {
    if (c.np == 0)
        c.entrada = c.sheet.TextEventText;
    else
        c.sheet.TextEventText = c.entrada;
}

void textEventField(Call& c) {
    if (c.np == 0)
        c.entrada = c.sheet.TextEventFieldName;
    else
        c.sheet.TextEventFieldName = c.entrada;
}

void textEventRecord(Call& c) { c.retorno = c.sheet.TextEventRecord; }
void textEventRow(Call& c) { c.retorno = c.sheet.TextEventRow; }
void textEventCol(Call& c) { c.retorno = c.sheet.TextEventCol; }
void eventCol(Call& c) { c.retorno = c.sheet.EventCol; }
void eventRow(Call& c) { c.retorno = c.sheet.EventRow; }

// "@BOTAO(caption;value)": the value.
void buttonValue(Call& c) {
    // The text must be longer than 8 characters, or the answer is empty. substr(7, size - 8) drops
    // the first 7 characters and the last one without checking them. For "@BOTAO(Ok;5)", 12
    // characters, this leaves "Ok;5", and the answer is "5". Text without ';' answers empty.
    const std::string text = c.sheet.GetCellText(c.sheet.EventCol, c.sheet.EventRow);
    std::string inner = text.size() > 8 ? text.substr(7, text.size() - 8) : std::string();
    const std::size_t semicolon = inner.find(';');
    c.entrada = semicolon == std::string::npos ? std::string() : inner.substr(semicolon + 1);
}

void acceptChange(Call& c) {
    if (c.np == 0)
        c.retorno = c.sheet.AcceptChange ? 1 : 0;
    else
        c.sheet.AcceptChange = c.intArg(1, 0) != 0;
}

void updatedCol(Call& c) {
    if (c.np == 0)
        c.retorno = c.sheet.LastEditedCol;
    else
        c.sheet.LastEditedCol = c.intArg(1, c.sheet.FixedCols());
}

void updatedRow(Call& c) {
    if (c.np == 0)
        c.retorno = c.sheet.LastEditedRow;
    else
        c.sheet.LastEditedRow = c.intArg(1, c.sheet.FixedRows());
}

}  // namespace

// Each entry is {tipo, rule, k, runner}. For CELULA, tipo becomes 1 and operacao is 0 with three
// arguments and 1 otherwise. CELULA registers cellText itself instead of RunSheetCommand so that
// its short way avoids building a call.
void AddCellCommands(SheetCommandTable& t) {
    using R = OperacaoRule;
    AddSheetCommand(t, {"CELULA", "CELLS"}, {1, R::SetWhen, 3, cellText});
    AddSheetCommand(t, {"CELULAN", "CELLSN"}, {0, R::SetWhen, 3, RunSheetCommand<cellNumber>});
    AddSheetCommand(t, {"FORMULA"}, {1, R::SetWhen, 3, RunSheetCommand<cellFormula>});
    AddSheetCommand(t, {"CELLSPCHAR"}, {0, R::SetWhen, 3, RunSheetCommand<cellChars<false>>});
    AddSheetCommand(t, {"FORMULAPCHAR"}, {0, R::SetWhen, 3, RunSheetCommand<cellChars<true>>});
    AddSheetCommand(t, {"COUNTITEM"}, {0, R::SetWhen, 3, RunSheetCommand<countItem>});
    AddSheetCommand(t, {"ORDENA", "SORT"}, {0, R::SetWhen, 1, RunSheetCommand<sortRows>});
    AddSheetCommand(t, {"LIMPARFORMATO", "CLEARFORMAT"}, {0, R::Statement, 0, RunSheetCommand<clearRange<3>>});
    AddSheetCommand(t, {"LIMPARPLANILHA", "CLEARSHEET"}, {0, R::Statement, 0, RunSheetCommand<clearRange<4>>});
    // Mode 2 keeps texts, formulas and attributes: the command is answered
    // and changes nothing, as sheets written for it expect.
    AddSheetCommand(t, {"APAGARPLANILHA", "ERASESHEET"}, {0, R::Statement, 0, RunSheetCommand<clearRange<2>>});
    AddSheetCommand(t, {"MESCLA", "MERGE"}, {0, R::Statement, 0, RunSheetCommand<merge>});
    AddSheetCommand(t, {"DESMESCLA", "UNMERGE"}, {0, R::Statement, 0, RunSheetCommand<unmerge>});
    AddSheetCommand(t, {"DESMESCLATUDO", "UNMERGEALL"}, {0, R::Statement, 0, RunSheetCommand<unmergeAll>});
    AddSheetCommand(t, {"COPIACELULAS", "COPYCELLS"}, {0, R::Statement, 0, RunSheetCommand<copyCells>});
    AddSheetCommand(t, {"COLACELULAS", "PASTECELLS"}, {0, R::Statement, 0, RunSheetCommand<pasteCells<0>>});
    AddSheetCommand(t, {"COLACELULASCOMFORMATO", "PASTECELLSWITHFORMAT"}, {0, R::Statement, 0, RunSheetCommand<pasteCells<2>>});
    AddSheetCommand(t, {"COLARTEXTO", "PASTETEXT"}, {0, R::Statement, 0, RunSheetCommand<pasteText>});
    AddSheetCommand(t, {"EXPORTARTXT", "EXPORTTXT"}, {0, R::Statement, 0, RunSheetCommand<exportText>});
    AddSheetCommand(t, {"EXPORTARCSV", "EXPORTCSV"}, {0, R::Statement, 0, RunSheetCommand<exportCsv>});
    AddSheetCommand(t, {"IMPORTARTXT", "IMPORTTXT"}, {0, R::Statement, 0, RunSheetCommand<importText>});

    AddSheetCommand(t, {"NOMEDACELULA", "GETCELLSNAME"}, {1, R::Reading, 0, RunSheetCommand<cellName>});
    AddSheetCommand(t, {"CELULAPELONOME", "CELLSNAME", "CELLSBYNAME"}, {1, R::SetWhen, 2, RunSheetCommand<cellByName<false>>});
    AddSheetCommand(t, {"CELULANPELONOME", "CELLSNNAME", "CELLSNBYNAME"}, {0, R::SetWhen, 2, RunSheetCommand<cellByName<true>>});
    // A tipo of -1 with Unchanged leaves both tipo and operacao as the caller passed them.
    AddSheetCommand(t, {"POENOMECELULA", "SETCELLSNAME"}, {-1, R::Unchanged, 0, RunSheetCommand<setCellName>});
    AddSheetCommand(t, {"APAGANOMECELULA", "CLEARCELLSNAME"}, {-1, R::Unchanged, 0, RunSheetCommand<clearCellName>});

    AddSheetCommand(t, {"CELULATEXTO", "CELLTEXT"}, {1, R::GetWhen, 0, RunSheetCommand<textEventText>});
    AddSheetCommand(t, {"NOMEDOCAMPO", "FIELDNAME"}, {1, R::GetWhen, 0, RunSheetCommand<textEventField>});
    AddSheetCommand(t, {"LINHABANCODEDADOS", "DATABASEREGISTER"}, {0, R::Reading, 0, RunSheetCommand<textEventRecord>});
    AddSheetCommand(t, {"LINHATEXTO", "ROWTEXT"}, {0, R::Reading, 0, RunSheetCommand<textEventRow>});
    AddSheetCommand(t, {"COLUNATEXTO", "COLTEXT"}, {0, R::Reading, 0, RunSheetCommand<textEventCol>});
    AddSheetCommand(t, {"COLUNACLICADA", "COLCLICKED"}, {0, R::Reading, 0, RunSheetCommand<eventCol>});
    AddSheetCommand(t, {"LINHACLICADA", "ROWCLICKED"}, {0, R::Reading, 0, RunSheetCommand<eventRow>});
    AddSheetCommand(t, {"BOTAO", "BUTTON"}, {1, R::Reading, 0, RunSheetCommand<buttonValue>});
    AddSheetCommand(t, {"ACEITARALTERACAO", "ACCEPTCHANGE"}, {0, R::SetWhen, 1, RunSheetCommand<acceptChange>});
    AddSheetCommand(t, {"COLUNAALTERADA", "UPDATEDCOL"}, {0, R::SetWhen, 1, RunSheetCommand<updatedCol>});
    AddSheetCommand(t, {"LINHAALTERADA", "UPDATEDROW"}, {0, R::SetWhen, 1, RunSheetCommand<updatedRow>});
}

const SheetCommandTable& SheetCommands() {
    // The table is built on the first call; C++ runs this static initialisation only once, even
    // with concurrent callers. Because emplace keeps the first entry under a name, a layout
    // command cannot replace a cell command of the same name.
    static const SheetCommandTable table = [] {
        SheetCommandTable t;
        AddCellCommands(t);
        AddLayoutCommands(t);
        return t;
    }();
    return table;
}

namespace {

// Writes tipo and operacao as the command answers them.
[[gnu::always_inline]] inline void declare(const SheetCommand& command, std::int32_t np, std::int32_t& operacao, std::int32_t& tipo) {
    // For SetWhen with k 3, np 3 gives operacao 0 and any other np gives 1. GetWhen is the
    // reverse.
    if (command.tipo >= 0) tipo = command.tipo;
    switch (command.rule) {
        case OperacaoRule::Statement: operacao = 0; break;
        case OperacaoRule::Reading: operacao = 1; break;
        case OperacaoRule::SetWhen: operacao = np == command.k ? 0 : 1; break;
        case OperacaoRule::GetWhen: operacao = np == command.k ? 1 : 0; break;
        case OperacaoRule::Unchanged: break;
    }
}

constexpr std::size_t kRememberedName = 32;

// Whether n (at most kRememberedName) bytes at a and b are the same: words
// that may overlap, compared without a library call.
[[gnu::always_inline]] inline bool sameShortText(const char* a, const char* b, std::size_t n) {
    auto word = [](const char* at, auto piece) {
        std::memcpy(&piece, at, sizeof piece);
        return piece;
    };
    if (n >= 8) {
        for (std::size_t k = 0; k + 8 < n; k += 8)
            if (word(a + k, std::uint64_t{}) != word(b + k, std::uint64_t{})) return false;
        return word(a + n - 8, std::uint64_t{}) == word(b + n - 8, std::uint64_t{});
    }
    if (n >= 4)
        return word(a, std::uint32_t{}) == word(b, std::uint32_t{}) &&
               word(a + n - 4, std::uint32_t{}) == word(b + n - 4, std::uint32_t{});
    for (std::size_t k = 0; k < n; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

// The last name looked up and the own command it found (nullptr for none):
// scripts call the same command over and over. Names are short; one longer
// than the buffer is never remembered.
struct LastCommandName {
    char text[kRememberedName];
    std::size_t length = kRememberedName + 1;  // none
    const SheetCommand* command = nullptr;
};
LastCommandName lastCommandName;

// A miss is remembered too, with command nullptr, so a name repeated without an own command skips
// the table. A name longer than the buffer leaves the remembered one in place.
[[gnu::noinline]] const SheetCommand* lookUpOwnCommand(const std::string& nome) {
    const SheetCommandTable& table = SheetCommands();
    const auto found = table.find(nome);
    const SheetCommand* command = found == table.end() ? nullptr : &found->second;
    if (nome.size() <= kRememberedName) {
        std::memcpy(lastCommandName.text, nome.data(), nome.size());
        lastCommandName.length = nome.size();
        lastCommandName.command = command;
    }
    return command;
}

// Whether nome is the name looked up last.
[[gnu::always_inline]] inline bool isLastCommandName(const std::string& nome) {
    return nome.size() == lastCommandName.length && sameShortText(nome.data(), lastCommandName.text, nome.size());
}

// The own command named nome; nullptr for none.
const SheetCommand* ownCommandNamed(const std::string& nome) {
    return isLastCommandName(nome) ? lastCommandName.command : lookUpOwnCommand(nome);
}

// Whether the families would pass the name on, whatever the argument count:
// asked once per set of families, as queries (which run nothing).
[[gnu::noinline]] bool askFamiliesPassOver(const std::string& nome, const SheetCommand& command) {
    // Every argument count from 0 to 18 is asked, stopping at the first family that takes the
    // name. The answer is stored with the current families version, through the mutable fields of
    // the const table entry, until that version changes.
    bool pass = true;
    for (std::int32_t np = 0; np <= 18 && pass; ++np) {
        std::int32_t operacao = 0, tipo = 0;
        std::string entrada;
        double retorno = 0;
        bool perg = true, resp = false;
        pass = !script::CallBuiltinFamilies(nullptr, nome, operacao, tipo, np, entrada, retorno, nullptr, perg, resp);
    }
    command.familiesSeen = script::BuiltinFamiliesVersion();
    command.familiesPass = pass;
    return pass;
}

bool familiesPassOver(const std::string& nome, const SheetCommand& command) {
    if (command.familiesSeen == script::BuiltinFamiliesVersion()) return command.familiesPass;
    return askFamiliesPassOver(nome, command);
}

// An own command's answer: tipo and operacao, then (unless a query) the run.
void answerOwnCommand(TLGEX& sheet, const SheetCommand& command, std::int32_t np, std::int32_t& operacao,
                      std::int32_t& tipo, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                      bool query) {
    // A query (perg) only sets tipo and operacao; the command does not run.
    declare(command, np, operacao, tipo);
    if (query) return;
    command.run(sheet, np, entrada, retorno, p);
}

// The whole dispatch: the application's handler, the families that may take
// the name, then the own command.
// The dispatcher's parameters, handed on as one: a call with all of them
// would make the short way keep them in registers it must save first.
struct DispatchedCall {
    const std::string& nome;
    std::int32_t& operacao;
    std::int32_t& tipo;
    std::int32_t np;
    std::string& entrada;
    double& retorno;
    foundation::ScriptParamBlock* p;
    bool& perg;
    bool& resp;
};

// When an own command exists and no family takes the name, the application's handler is asked
// first. If it sets resp the call ends there; otherwise the own command answers. Any other case
// goes through DispatchScriptCommand, with the own command as its last resort.
[[gnu::noinline]] void dispatchInFull(TLGEX& sheet, const DispatchedCall& call) {
    // Plain references rather than a structured binding: the lambda below
    // captures some of them, which clang accepts of a binding only from 16.
    const std::string& nome = call.nome;
    std::int32_t& operacao = call.operacao;
    std::int32_t& tipo = call.tipo;
    const std::int32_t np = call.np;
    std::string& entrada = call.entrada;
    double& retorno = call.retorno;
    foundation::ScriptParamBlock* const p = call.p;
    bool& perg = call.perg;
    bool& resp = call.resp;
    const SheetCommand* command = ownCommandNamed(nome);
    if (command && familiesPassOver(nome, *command)) {
        // The dispatch below with the families left out: none takes the name.
        resp = false;
        if (sheet.OnScript) {
            try {
                sheet.OnScript(nome, operacao, tipo, np, entrada, retorno, p, perg, resp);
            } catch (...) {
                // The application's handler must not end the script's call.
            }
            if (resp) return;
        }
        resp = true;
        answerOwnCommand(sheet, *command, np, operacao, tipo, entrada, retorno, p, perg);
        return;
    }
    // The lambda ignores the name, count and block it is handed and uses the dispatcher's own np
    // and p. It returns false when there is no own command, so the name can fall through.
    const auto own = [&](const std::string&, std::int32_t& op, std::int32_t& type, std::int32_t, std::string& in,
                         double& out, foundation::ScriptParamBlock*, bool query) {
        if (!command) return false;
        answerOwnCommand(sheet, *command, np, op, type, in, out, p, query);
        return true;
    };
    script::DispatchScriptCommand(&sheet, sheet.OnScript, own, nome, operacao, tipo, np, entrada, retorno, p, perg,
                                  resp);
}

}  // namespace

void TLGEX::ExecuteCommand(const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                           std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg,
                           bool& resp) {
    // The usual call, the same own command as last time with no application
    // handler and no family to take the name, ends as the whole dispatch
    // would: written without calls on the way, so it needs no frame of its own.
    const SheetCommand* command = lastCommandName.command;
    // A non-null remembered command that is stale for the installed families, or any application
    // handler, sends the call to the full dispatch.
    if (command && isLastCommandName(nome) && command->familiesSeen == script::BuiltinFamiliesVersion() &&
        command->familiesPass && !OnScript) {
        resp = true;
        declare(*command, np, operacao, tipo);
        // A query stops after tipo and operacao are set.
        if (perg) return;
        command->run(*this, np, entrada, retorno, p);
        return;
    }
    dispatchInFull(*this, {nome, operacao, tipo, np, entrada, retorno, p, perg, resp});
}

script::TOnScript TLGEX::CommandDispatcher() {
    // The dispatcher captures this, so it must not be called after the sheet is gone.
    return [this](const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                  std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg, bool& resp) {
        ExecuteCommand(nome, operacao, tipo, np, entrada, retorno, p, perg, resp);
    };
}

}  // namespace spreadsheet
