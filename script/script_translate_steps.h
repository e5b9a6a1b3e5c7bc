#pragma once
// The steps of the event-script translation that work on one line, shared by
// the statement level, the final pass and the calls that leave the script
// (script_calls_out.h).
#include <functional>
#include <string>
#include <vector>

namespace script {

class ScriptTranslation;

// The declaration step: declares the cells a line needs and returns the line
// with literals, string variables and numbers replaced by their cell names
// ("" for a DIM or SUPERDIM line).
std::string DeclarationStep(ScriptTranslation& t, const std::string& line);

// The call step: generates the calls of the line, innermost first, and emits
// the rewritten line when it holds "=". False when the line holds no call.
bool CallStep(ScriptTranslation& t, const std::string& line);

// Whether an operand is a text: a string cell ("SC.", "SV."), or the result
// cell name + ".F" + n of a call with a text result. An expression is a text
// when any of its operands is.
bool IsStringOperand(ScriptTranslation& t, const std::string& operand);
bool IsStringExpression(ScriptTranslation& t, const std::string& expression);

// Pushes one argument of a call: a text as its cell's address ("PUSH ADDR"),
// a number as 8 bytes, high half first. An expression is first computed into
// a temporary ("SV.STRPRM" + c of `stringCapacity`, "Prm" + c). `wanted`
// converts: 1 pushes a text (a number written as text), 0 a number (a text
// read as number), -1 as the argument is.
void PushArgument(ScriptTranslation& t, const std::string& argument, int wanted = -1, int stringCapacity = 512);

// The comparisons of a condition become calls of DBLCOMP2 (numbers) and
// DBLCOMP3 (texts); "AND" and "OR" become "*" and "+".
std::string RewriteComparisons(const std::string& condition);
// The lines that test a condition and skip the jump after them when it holds.
// A comparison left without its two operands (a combined condition without
// parentheses) fails the translation, naming the script line.
std::vector<std::string> ConditionTest(ScriptTranslation& t, const std::string& condition, const std::string& line);
// The message of a comparison that is not complete, naming the script line.
std::string InvalidComparisonText(const std::string& line);
// The six lines after a condition's value is in "FN.OPERACAO": compare it
// with 0 and skip the 5-byte jump that follows when it is not 0.
std::vector<std::string> ConditionCheckLines(ScriptTranslation& t);

// The final pass over the statement lines (assembler lines pass, others
// become code); false when the user stopped at a syntax error.
bool FinalPass(ScriptTranslation& t, const std::vector<std::string>& lines,
               const std::function<void(int, int)>& progress);

// The conversions between texts and numbers that assignments need, over the
// emitted lines.
void LowerConversions(ScriptTranslation& t);

}  // namespace script
