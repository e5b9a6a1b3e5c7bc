#pragma once
// The framework's own x86 assembler: lines of assembler text in, 32-bit
// machine code out, into a code buffer in the guest arena that the x86 machine
// runs in place. Its state is process-wide: one assembly at a time, on the UI
// thread. The encoding of each mnemonic is in assembler_encoding.h.
//
// A complete assembly: AsmBegin; AsmCollectLabels over every line (pass 1);
// AsmRestartPass and, for every line, AsmPlaceLabels then AssembleAssignment
// (lines with "=") or AssembleLine (pass 2, a false result is a syntax error);
// AsmRestartPass and the same once more (pass 3, the final bytes).
//
// The code buffer is a byte list (TIMem32, element size 1) whose count is the
// location counter. In absolute mode its storage must not move between
// assembly and execution.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memory_list.h"

namespace script {

// One entry of the label table.
struct AsmLabel {
    std::string name;
    std::int32_t value = 0;  // offset of the label in the code buffer
    int placedInPass = 0;    // the pass that last placed it (0: only made known)
};

// The assembler's process-wide state.
struct AsmState {
    foundation::TIMem32* code = nullptr;  // owned; nullptr while no assembly exists
    std::vector<AsmLabel> labels;   // entries 0 .. labelCount - 1 are valid
    int labelCount = 0;
    bool labelTableCreated = false;
    // Names of code labels ("NAME:" lines) seen by the label pass, so that a
    // jump to a name that is never defined is an error rather than a jump
    // to itself, while forward jumps still assemble in the second pass.
    std::vector<std::string> declaredCodeLabels;
    bool positionIndependent = true;
    std::vector<std::string>* captureList = nullptr;  // not owned
    bool assembling = false;
    // Operand size from the line's size word: 0 BYTE (or none), 1 WORD,
    // 2 DWORD/LONGINT, 3 QWORD.
    int operandSize = 0;
    // Errors found in lines whose result the caller may not check (the final
    // pass, the lines an assignment generates): cleared by AsmBegin,
    // AsmResetLabels and AsmRestartPass, so they speak of the last pass.
    std::vector<std::string> errors;

    // Pass bookkeeping, so that code laid out differently from the pass before
    // (labels that moved, a different end) is an error and not wrong code.
    // 1 after AsmBegin / AsmResetLabels; each AsmRestartPass adds one.
    int pass = 0;
    // The location counter at each AsmPlaceLabels call (one per line) of this
    // pass and of the pass before; the final counter of the pass before
    // (-1: none).
    std::vector<std::int32_t> lineStarts;
    std::vector<std::int32_t> previousLineStarts;
    std::int32_t previousEnd = -1;
    // 1-based number (in AsmPlaceLabels order) of the first line of this
    // pass that stands elsewhere than in the pass before; 0 when none.
    int movedLine = 0;
    bool endChecked = false;
    bool placedLineMoved = false;  // the line just placed moved: AssembleLine fails it
    bool emitFailed = false;       // the code buffer could not grow during this line
};

AsmState& asmState();
// Back to the start-up state (tests): frees the buffer and the label table.
void AsmResetState();

// Label count := 0 and a fresh "asm label" table; the code buffer "asm
// memory" is created when none exists (growth 8,192) and emptied; the
// assembling flag is turned on.
void AsmBegin();
// Frees the code buffer and forgets it.
void AsmFreeCode();
// Installs a code buffer made by a caller (the script compiler's own, element
// size 1); the state owns it from here on. The previous one is freed. Both
// are reported to the x86 machine as changed code.
void AsmInstallCodeBuffer(foundation::TIMem32* buffer);
// Hands the code buffer over to the caller (nullptr when none). Whoever frees
// or rewrites storage that held code that ran tells the x86 machine
// (platform::X86Machine::codeChanged).
foundation::TIMem32* AsmTakeCodeBuffer();
// Frees a code buffer taken with AsmTakeCodeBuffer, telling the x86 machine
// that its code is gone (stale translations would otherwise outlive it).
void AsmDiscardCode(foundation::TIMem32* buffer);
// Location counter := 0 for the next pass. The storage stays where it is
// (lowering the count through SetCount could shrink and move it, and with it
// every absolute address of the pass before). The bytes are rewritten, so the
// x86 machine drops translations of the old ones; the errors are cleared.
void AsmRestartPass();
// Label count := 0 (the table itself is kept) and the label pass forgotten.
void AsmResetLabels();
// Records an assembly error (see AsmState::errors).
void AsmNoteError(const std::string& message);
// The errors recorded since the assembly started. Once a pass has placed as
// many lines as the pass before, a final location counter different from that
// pass's is reported here too.
const std::vector<std::string>& AsmErrors();
// Releases every label name and frees the table.
void FreeLabelTable();

bool AsmPositionIndependent();
void SetAsmPositionIndependent(bool on);
void SetAsmCaptureList(std::vector<std::string>* list);
void SetAsmAssembling(bool on);

// Pass 1: makes the data label of a "NAME DB ..." line known (value 0).
void AsmCollectLabels(const std::string& line);
// Pass 2/3 label step: data labels and code labels get the location counter.
// A line that stands elsewhere than in the pass before, or a label whose value
// changes, is recorded as an error (AsmErrors, AsmState::movedLine) and the
// following AssembleLine of that line returns false.
void AsmPlaceLabels(const std::string& line);
// Assembles one line; false when it is not valid text of this dialect, when
// it names something that is no label where a number or address belongs, or
// when the code buffer cannot hold its bytes.
bool AssembleLine(const std::string& line);
// Assembles a line with "=": a text assignment or a numeric (x87) one.
// 0, or 5 for unbalanced parentheses (nothing emitted).
int AssembleAssignment(const std::string& line);

// The value of a label, -1 when there is none (exact, first match).
std::int32_t LookupLabel(const std::string& name);
// Appends count bytes (or highIndex + 1 bytes when count is 0).
void EmitBytes(const std::uint8_t* bytes, int highIndex, int count);
void EmitFill(std::uint8_t byte, int n);
// Offset of a code label minus the location counter; 0 for no label.
std::int32_t JumpDistance(const std::string& target);

// The label-reference step of line preparation (exposed for tests).
std::string SubstituteLabels(const std::string& line);
// Emits the x87 code of an expression whose operands are 10-character
// memory operands "[hhhhhhhh]", "§n" stack references and groups.
void CompileFpuExpression(const std::string& expression, const std::string& levels, int from, int to);

// Eight upper-case hexadecimal digits.
std::string Hex8(std::uint32_t value);

}  // namespace script
