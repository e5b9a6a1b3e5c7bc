#pragma once
// The state of one event-script translation (phase 1 of the script compiler):
// the counters that number generated labels, the function and DECLARE tables,
// the data cells the generated code keeps behind itself, and the assembler
// text produced so far. Every step of the translation works on one
// ScriptTranslation; nothing of it outlives the compilation.
//
// Data cells: a cell is defined once (the first definition wins) and cell
// names are upper case. The cells are written behind the code as data lines
// "NAME DB hh,hh,..." in this order: first every 8-byte number cell, after an
// alignment fill, so that each starts at a multiple of 8 from the code start
// (the x86 machine reads an unaligned double several times slower); then the
// other cells, each string cell again on a multiple of 8 (a command's result
// cell is read as a number at its start).
//
// String cell: a 16-bit capacity, a 16-bit length, then the text area of
// capacity bytes. In an operand, cell name + "&4" addresses the text.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/script_name_queries.h"

namespace script {

// The generated names carry the byte 0xA7 so that they never meet a script's
// own identifiers.
inline constexpr char kGenMark = '\xA7';
inline const std::string kGen(1, kGenMark);

// The cell of the number constant 0 (conditions compare against it).
std::string ConstantCellName(const std::string& numberText);

struct ScriptFunction {
    std::string name;        // upper case
    std::vector<std::string> parameters;  // in order; a string parameter ends with 0xB0 ("°")
    bool isString = false;   // declared "AS STRING"
};

// A function declared with DECLARE; filled by the DECLARE step.
struct DeclaredFunction {
    std::string scriptName;   // the name calls use, upper case
    std::string exportName;   // as written
    std::string library;
    std::string parameterCodes;  // two digits per parameter: passing, type
    int resultType = 0;       // 0 none, 1 DOUBLE, 2 STRING, 3 LONG, 4 INTEGER, 5 WORD, 6 DWORD, 7 BYTE
    bool loaded = false;
};

inline constexpr int kMaxScriptFunctions = 100;

class ScriptTranslation {
public:
    // ---- Counters, each from 0 per compilation.
    int ifCount = 0;      // incremented before its block uses it (blocks from 1)
    int elseIfCount = 0;  // used, then incremented
    int whileCount = 0;
    int forCount = 0;
    int tempCount = 0;    // "Prm" + c and "SV.STRPRM" + c, c from 1
    int literalCount = 0; // "SV.STR" + k, k from 0

    std::vector<ScriptFunction> functions;
    std::vector<DeclaredFunction> declares;
    // The function whose body is being translated ("" outside functions).
    std::string currentFunction;
    // The line the final pass is working on, as messages name it.
    std::string currentLine;

    // Assembler text emitted so far (the final pass appends to it).
    std::vector<std::string> output;
    void Emit(const std::string& line) { output.push_back(line); }

    // Errors that fail the compilation (unclosed blocks and the like); the
    // first one is shown to the user.
    std::vector<std::string> errors;
    void Fail(const std::string& message) { errors.push_back(message); }

    // ---- Data cells
    bool IsDefined(const std::string& name) const { return defined_.count(name) != 0; }
    // 8 zero bytes (a numeric variable or temporary).
    void DeclareNumber(const std::string& name);
    // A number constant; returns its cell name ("NM§NNN" + text with "-" as
    // "M" and the first "." as "p").
    std::string DeclareConstant(const std::string& numberText);
    // A string cell of the given capacity, empty; its text area is reserved
    // by a "DB SIZE" line after it. A comment (" 'STRING$$$") may follow
    // the header line.
    void DeclareStringCell(const std::string& name, int capacity, const std::string& comment = {});
    // A string literal "SV.STR" + k holding the text (capacity length + 1,
    // a 0 byte after the text); equal bytes share one cell. Returns its name.
    std::string DeclareLiteral(const std::string& text);
    // A string cell with an initial text (capacity length + 1).
    void DeclareStringWithText(const std::string& name, const std::string& text);
    // A cell of raw bytes (handles, addresses).
    void DeclareBytes(const std::string& name, const std::vector<std::uint8_t>& bytes);
    // Whether the cell is a string cell (of any of the kinds above).
    bool IsStringCell(const std::string& name) const { return stringCells_.count(name) != 0; }
    // The data lines in their final order, alignment fills included.
    std::vector<std::string> DataLines() const;

    // A new temporary number c (from 1).
    int NextTemp() { return ++tempCount; }

    // ---- Name queries of the translation (cached per compilation)
    const ScriptFunction* FindFunction(const std::string& name) const;
    const DeclaredFunction* FindDeclared(const std::string& name) const;
    // The sheet-command answer for a name, asked once per translation.
    const SheetCommandInfo& SheetCommand(const std::string& name);

private:
    struct Cell {
        std::string name;
        std::string line;           // header or data line
        std::string reserveLine;    // "SV.AUXLARGE DB SIZE n" or empty
        bool number8 = false;       // goes with the aligned 8-byte cells
    };
    void add(Cell cell, bool isString);

    std::vector<Cell> cells_;
    std::set<std::string> defined_;
    std::set<std::string> stringCells_;
    std::map<std::string, std::string> literals_;  // bytes from the capacity on (as a string) -> name
    std::unordered_map<std::string, SheetCommandInfo> commands_;
};

// "hh,hh,..." of the bytes, two upper-case hexadecimal digits each.
std::string HexByteList(const std::vector<std::uint8_t>& bytes);

}  // namespace script
