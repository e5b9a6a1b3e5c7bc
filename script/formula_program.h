#pragma once
// The formula program interpreter: the FormulaProgramRunner every TFormula
// hands its program runs to (installed at start-up by InitFormulaProgramUnit).
//
// Program mode prepares the working list (INCLUDE files, ":"-separated
// statements as lines of their own, the run range), scans its labels (plain
// "NAME:" lines and the structural labels "NEXT"/"WEND"/"UNTIL"/"ELSE"/
// "ELSEIF"/"ENDIF" + the line of the opening statement) and its FUNCTION
// blocks, transforms each line of the run range (radix literals, DECLARE, DIM,
// call marks, OR and AND as "+" and "*") and runs it: GOTO, GOSUB/RETURN,
// FOR/NEXT, WHILE/WEND, REPEAT/UNTIL, IF/ELSEIF/ELSE/END IF, EXIT, END, ASM
// blocks, and formula lines through Executa. Line numbers are 0-based indexes
// into the working list.
//
// A run ends after the last line, at END, at RETURN with no GOSUB pending, or
// once it has run more lines than `Limite` (FormulaDefaultLineLimit when
// `Limite` is 0): that shows the loop-limit warning and sets `Erro`. A program
// past its tables' capacities (200 labels, 100 FUNCTION blocks, 100 DECLAREs)
// stops before its first line with a warning naming the first entry left out,
// and `Erro` set. A NUL byte ends its line.
#include <cstdint>
#include <string>
#include <string_view>

#include "script/formula_component.h"

namespace script {

// What a label look-up gives when the label is missing.
inline constexpr std::int32_t kFormulaLabelMissing = -100;
// The warning of an ASM line that does not assemble.
inline constexpr const char* kFormulaAsmSyntaxError = "ERRO de Sintaxe (asm)";

// Lines a run may execute when its `Limite` is 0 (process-wide setting).
std::int32_t FormulaDefaultLineLimit();
void SetFormulaDefaultLineLimit(std::int32_t lines);

class FormulaProgramInterpreter : public FormulaProgramRunner {
public:
    void PrepareProgram(TFormula& formula) override;
    void ExecuteRunRange(TFormula& formula) override;
    void FreeDeclaredLibraries(TFormula& formula, std::int32_t first) override;
};

// Installs the interpreter as every TFormula's runner; the finalisation takes
// it away again.
void InitFormulaProgramUnit();
void FinalizeFormulaProgramUnit();

// ---- Label look-ups (exact, case-sensitive names) ----
// The line of the first label of that name, or kFormulaLabelMissing.
std::int32_t FindLabel(const TFormula& formula, std::string_view name);
// The line of the first label of that name after `line`, or kFormulaLabelMissing.
std::int32_t FindLabelAfter(const TFormula& formula, std::string_view name, std::int32_t line);
// The line of the first label after `line` whose name begins with prefix; -1
// when none.
std::int32_t FindNextLabelByPrefix(const TFormula& formula, std::int32_t line, std::string_view prefix);
// For the first label at `line`: its name without its first k characters read
// as a whole number (0 when it is none); kFormulaLabelMissing when no label
// stands there.
std::int32_t LabelNumberAtLine(const TFormula& formula, std::int32_t k, std::int32_t line);

// "FOR variable = start TO end": the variable (folded), the start text and the
// end text; all three "<NADA>" when the word TO is not among words 2..40.
struct FormulaForLine {
    std::string variable, start, end;
};
FormulaForLine ParseForLine(std::string_view line);

// Inserts the lines of a text file at `position` of the working list; a name
// without a folder is taken in the program folder; a missing file inserts
// nothing. The number of lines inserted.
std::int32_t InsertIncludeFile(TFormula& formula, std::string_view name, std::int32_t position);

// The value of a condition (it overwrites the variable RSPTBLN).
double EvaluateProgramCondition(TFormula& formula, std::string_view text);

}  // namespace script
