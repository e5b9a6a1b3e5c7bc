/*
 * Prepares a formula program's line list and runs a range of it. PrepareProgram cuts lines at NUL,
 * expands INCLUDE lines and splits colon-separated statements. It then builds the label table,
 * where each closing word of FOR/WHILE/REPEAT/IF gets a label such as NEXT3 naming its opening
 * line, and the function table. These tables hold line indices into the final list, so they must
 * be built after every insertion. ExecuteRunRange rewrites the run lines in place, then steps
 * through them: runLine dispatches the control words by first word and hands other lines through
 * text-variable and call substitution to the engine. A returned line index is incremented by the
 * loop, so jumps aim at the line before the one to run.
 */
#include "script/formula_program.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/text_scan.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler.h"
#include "script/formula_arrays.h"
#include "script/formula_calls.h"
#include "script/formula_declared.h"
#include "script/formula_text_vars.h"

namespace script {

namespace {

// Openings nested deeper than this are not recorded, so their closing lines pair with the
// innermost recorded opening.
constexpr std::int32_t kOpenStatementsMax = 50;
// An IF line with no THEN among its first 300 words takes its whole remainder as the condition.
constexpr std::int32_t kConditionWordsMax = 300;
constexpr std::int32_t kForWordsMax = 40;
// INCLUDE lines taken in one run: a file that includes itself stops here.
constexpr std::int32_t kIncludesMax = 1000;
// Used when a formula's own Limite is not positive; the setter keeps it at least 1.
std::int32_t defaultLineLimit = 10000000;

// Registered as the program runner by InitFormulaProgramUnit.
FormulaProgramInterpreter theInterpreter;

std::string normalised(std::string_view line) {
    return foundation::StripComment(foundation::NormalizeExpression(line));
}

std::string upperWord(std::int32_t n, std::string_view line) {
    return foundation::FoldUpper(foundation::NthWord(n, line));
}

// Where word 1 of a line ends (0-based), npos when the line has no word.
std::size_t firstWordEnd(std::string_view line) {
    std::string w = foundation::NthWord(1, line);
    if (w.empty()) return std::string::npos;
    // Treats LastScanPosition, as left by NthWord, as the 1-based start of the word. For "  GOTO
    // X", the word starts at 3 and the end is 2 + 4 = 6, the space after GOTO.
    return static_cast<std::size_t>(foundation::LastScanPosition - 1) + w.size();
}

// A line whose first word is directly followed by ":".
bool isPlainLabelLine(std::string_view text, std::string* name) {
    std::size_t end = firstWordEnd(text);
    // "LOOP: X=1" counts as a label line, but "LOOP :" does not, because the character after the
    // word is a space.
    if (end == std::string::npos || end >= text.size() || text[end] != ':') return false;
    if (name) *name = foundation::NthWord(1, text);
    return true;
}

// A line ends at a NUL byte: what follows it is never read as part of the line.
void endLinesAtNul(std::vector<std::string>& lines) {
    for (auto& l : lines)
        if (std::size_t nul = l.find('\0'); nul != std::string::npos) l.erase(nul);
}

void addLabel(TFormula& f, std::string name, std::int32_t line) {
    if (f.labelCount >= kFormulaLabelsMax) {
        // A dropped label would send its GOTO, loop or IF elsewhere.
        StopFormulaProgram(f, "mais de " + std::to_string(kFormulaLabelsMax) + " r\xF3tulos: " + name);
        return;
    }
    // Labels occupy slots 1..labelCount and slot 0 stays unused, matching the 1-based searches
    // below.
    f.labels[static_cast<std::size_t>(++f.labelCount)] = TFLabel{std::move(name), line};
}

// ---- preparation

void includePass(TFormula& f) {
    std::int32_t includes = 0;
    // The size is read again on every pass, so lines inserted past i are themselves examined and
    // nested includes expand.
    for (std::size_t i = 0; i < f.workingList.size(); ++i) {
        std::string text = foundation::StripComment(f.workingList[i]);
        if (upperWord(1, text) != "INCLUDE") continue;
        // Skips the seven characters of INCLUDE and one separator. For "INCLUDE lib.txt" the name
        // becomes "LIB.TXT".
        std::size_t after = static_cast<std::size_t>(foundation::LastScanPosition - 1) + 7 + 1;
        std::string name = after < text.size() ? foundation::FoldUpper(text.substr(after)) : std::string();
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        // The INCLUDE line stays as a blank line; once the limit is passed, lines are still
        // cleared but nothing more is inserted.
        f.workingList[i].clear();
        if (++includes > kIncludesMax) continue;
        InsertIncludeFile(f, name, static_cast<std::int32_t>(i));
    }
}

void statementSplitPass(TFormula& f) {
    for (std::size_t i = 0; i < f.workingList.size(); ++i) {
        std::string text = normalised(f.workingList[i]);
        std::int32_t colon = foundation::CharPosOutsideQuotes(':', text);
        // CharPosOutsideQuotes gives a 1-based position, with 0 meaning no colon outside quotes.
        if (colon <= 0) continue;
        // A single colon that ends the line marks a label such as "L:", which stays whole for
        // labelScan.
        if (static_cast<std::size_t>(colon) == text.size() && text.find(':') == text.size() - 1) continue;
        std::vector<std::string> parts;
        while (colon > 0) {
            parts.push_back(text.substr(0, static_cast<std::size_t>(colon - 1)));
            text.erase(0, static_cast<std::size_t>(colon));
            colon = foundation::CharPosOutsideQuotes(':', text);
        }
        parts.push_back(text);
        f.workingList[i] = parts[0];
        f.workingList.insert(f.workingList.begin() + static_cast<std::ptrdiff_t>(i) + 1, parts.begin() + 1, parts.end());
        // "A=1:B=2:C=3" becomes three lines, and i skips the two new ones so they are not split
        // again.
        i += parts.size() - 1;
    }
}

void labelScan(TFormula& f) {
    f.labelCount = 0;
    std::vector<std::int32_t> fors, whiles, repeats, ifs;
    // Pushes past kOpenStatementsMax are dropped silently.
    auto push = [](std::vector<std::int32_t>& stack, std::int32_t line) {
        if (static_cast<std::int32_t>(stack.size()) < kOpenStatementsMax) stack.push_back(line);
    };
    auto structural = [&](std::vector<std::int32_t>& stack, const char* prefix, std::int32_t line, bool pop) {
        if (stack.empty()) return;  // no opening line: no label
        addLabel(f, prefix + std::to_string(stack.back()), line);
        if (pop) stack.pop_back();
    };
    for (std::size_t i = 0; i < f.workingList.size(); ++i) {
        const auto line = static_cast<std::int32_t>(i);
        std::string text = normalised(f.workingList[i]);
        std::string word = upperWord(1, text);
        if (word == "IF") { push(ifs, line); continue; }
        if (word == "WHILE") { push(whiles, line); continue; }
        if (word == "REPEAT") { push(repeats, line); continue; }
        if (word == "FOR") { push(fors, line); continue; }
        if (word == "NEXT") structural(fors, "NEXT", line, true);
        else if (word == "UNTIL") structural(repeats, "UNTIL", line, true);
        else if (word == "ELSE") structural(ifs, "ELSE", line, false);
        else if (word == "ELSEIF") structural(ifs, "ELSEIF", line, false);
        else if (word == "END" && upperWord(2, text) == "IF") structural(ifs, "ENDIF", line, true);
        else if (word == "WEND") structural(whiles, "WEND", line, true);
        std::string name;
        // Runs after the structural check, so a closing word followed by a colon adds both labels
        // in line order.
        if (isPlainLabelLine(text, &name)) addLabel(f, name, line);
    }
}

void functionScan(TFormula& f) {
    f.functionCount = 0;
    for (std::size_t i = 0; i < f.workingList.size(); ++i) {
        std::string text = normalised(f.workingList[i]);
        std::string word = upperWord(1, text);
        if (word == "FUNCTION") {
            // The excess function is recorded as a program fault and skipped while the scan goes
            // on.
            if (f.functionCount >= kFormulaFunctionsMax) {
                StopFormulaProgram(f, "mais de " + std::to_string(kFormulaFunctionsMax) + " fun\xE7\xF5" "es (FUNCTION " +
                                          upperWord(2, text) + ")");
                continue;
            }
            TFFunctions& fn = f.functions[static_cast<std::size_t>(++f.functionCount)];
            fn = TFFunctions{};
            fn.name = upperWord(2, text);
            fn.header = text;
            fn.firstLine = static_cast<std::int32_t>(i);
            fn.lastLine = static_cast<std::int32_t>(i);
        } else if (word == "END" && upperWord(2, text) == "FUNCTION" && f.functionCount > 0) {
            f.functions[static_cast<std::size_t>(f.functionCount)].lastLine = static_cast<std::int32_t>(i);
        }
    }
}

// ---- running

foundation::ScriptParamBlock& paramBlockOf(TFormula& f) {
    // Created on first use and kept on the formula for later calls.
    if (!f.paramBlock) f.paramBlock = std::make_unique<foundation::ScriptParamBlock>(kFormulaParamBlockSlots);
    return *f.paramBlock;
}

std::string transformed(TFormula& f, const std::string& line) {
    std::string text = ConvertRadixLiterals(foundation::StripComment(line));
    // A blank line skips the declare, DIM and call steps.
    if (foundation::IsBlank(text)) return text;
    std::string rest;
    ParseFormulaDeclare(f, text, rest);
    text = foundation::NormalizeExpression(rest);
    ParseFormulaDim(text, f, rest);
    text = MarkFormulaCalls(f, rest);
    // Truth values combine by addition and multiplication.
    text = foundation::ReplaceWordOutsideQuotes("OR", "+", text);
    return foundation::ReplaceWordOutsideQuotes("AND", "*", text);
}

void transformationPass(TFormula& f) {
    bool inAsm = false;
    for (std::int32_t i = f.runFirstLine; i <= f.runLastLine && i < static_cast<std::int32_t>(f.workingList.size()); ++i) {
        std::string& line = f.workingList[static_cast<std::size_t>(i)];
        std::string word = upperWord(1, foundation::StripComment(line));
        // Assembler lines are the assembler's: "AND EAX,EBX" is no truth value.
        if (inAsm) {
            if (word == "ENDASM") inAsm = false;
            continue;
        }
        // The ASM line itself is still transformed, but the lines up to and including ENDASM are
        // not.
        if (word == "ASM") inAsm = true;
        line = transformed(f, line);
    }
}

void formulaLine(TFormula& f, const std::string& line) {
    if (foundation::FoldUpper(line).empty()) return;
    foundation::TIArqMem* store = f.stringStore.get();
    std::string text = MarkTextAssignments(f, line);
    text = SubstituteTextVariables(text, store, false);
    text = AssignTextLiterals(text, store);
    text = SubstituteTextVariables(text, store, false);
    std::string outcome = EvaluateMarkedCalls(paramBlockOf(f), text, f);
    // An empty or blank outcome means nothing is left to run; kNothing keeps the marked text as it
    // stands.
    if (outcome.empty() || foundation::IsBlank(outcome)) return;
    if (outcome != kNothing) text = outcome;
    f.Executa(text);
}

// The text of a line from just after its first word.
std::string afterFirstWord(const std::string& line) {
    std::size_t end = firstWordEnd(line);
    return end == std::string::npos ? std::string() : line.substr(end);
}

// The condition of an IF or ELSEIF line: up to the word THEN.
std::string ifCondition(const std::string& line) {
    std::size_t from = firstWordEnd(line);
    if (from == std::string::npos) return {};
    // Word 1 is the IF or ELSEIF itself, so the scan for THEN starts at word 2.
    for (std::int32_t k = 2; k <= kConditionWordsMax; ++k) {
        std::string w = foundation::NthWord(k, line);
        if (w.empty()) break;
        if (foundation::FoldUpper(w) == "THEN") {
            auto then = static_cast<std::size_t>(foundation::LastScanPosition - 1);
            // For "IF A>1 THEN", the text between the end of IF and the start of THEN is returned.
            return then > from ? line.substr(from, then - from) : std::string();
        }
    }
    return line.substr(from);
}

// The line with the first occurrence of a keyword (any case) removed.
std::string withoutKeyword(const std::string& line, const std::string& keyword) {
    std::string upper = foundation::FoldUpper(line);
    std::size_t offset = line.find_first_not_of(' ');
    std::size_t at = upper.find(keyword);
    // The line comes back unchanged when the keyword is absent or the line holds only spaces.
    if (at == std::string::npos || offset == std::string::npos) return line;
    std::string out = line;
    out.erase(at + offset, keyword.size());
    return out;
}

std::int32_t jumpAfter(const TFormula& f, const std::string& label, std::int32_t line, std::int32_t otherwise) {
    std::int32_t target = FindLabelAfter(f, label, line);
    // The fallback is usually cur, so a missing label just moves on to the next line.
    return target == kFormulaLabelMissing ? otherwise : target;
}

// Runs an ASM block whose ASM line is `asmLine`; the line of its ENDASM, or -1
// when the run must end.
std::int32_t runAsmBlock(TFormula& f, std::int32_t asmLine) {
    std::int32_t last = asmLine + 1;
    const auto size = static_cast<std::int32_t>(f.workingList.size());
    // Without an ENDASM, last reaches the list size, and the run loop ends after the block.
    while (last < size && upperWord(1, foundation::StripComment(f.workingList[static_cast<std::size_t>(last)])) != "ENDASM")
        ++last;
    std::vector<std::string> lines(f.workingList.begin() + asmLine + 1, f.workingList.begin() + last);

    const bool wasPositionIndependent = AsmPositionIndependent();
    // The destructor frees the assembled code and restores the old mode on every return path,
    // including the exception path.
    struct Restore {
        bool mode;
        ~Restore() {
            AsmFreeCode();
            SetAsmPositionIndependent(mode);
        }
    } restore{wasPositionIndependent};
    AsmBegin();
    SetAsmPositionIndependent(false);
    // The first pass only collects labels; passes 2 and 3 then assemble with their addresses
    // known.
    for (const auto& l : lines) AsmCollectLabels(l);
    for (int pass = 2; pass <= 3; ++pass) {
        AsmRestartPass();
        for (const auto& l : lines) {
            // Variables and text variables are turned into addresses before each line is
            // assembled.
            std::string operands = ReplaceTextVariablesByAddresses(f, ReplaceVariablesByAddresses(f, l));
            AsmPlaceLabels(operands);
            bool ok = true;
            if (operands.find('=') != std::string::npos) AssembleAssignment(operands);
            else ok = AssembleLine(operands);
            if (!ok) {
                foundation::ShowWarning(kFormulaAsmSyntaxError);
                f.Erro = 1;
                return -1;
            }
        }
    }
    // Errors from either pass, or a failure to append the closing RET, stop the run before any
    // code executes.
    if (!AsmErrors().empty() || !AssembleLine("RET")) {
        foundation::ShowWarning(kFormulaAsmSyntaxError);
        f.Erro = 1;
        return -1;
    }
    try {
        platform::X86Machine::instance().run(asmState().code->DataAddress());
    } catch (const std::exception& e) {
        // Guest code past the machine's time limit, or a fault: the run ends.
        f.Erro = 1;
        f.ErroExpressao = e.what();
        return -1;
    }
    // Returning the ENDASM line makes the loop's increment continue after the block.
    return last;
}

// Runs line `cur`; the line the run goes on after (cur itself for the next
// line), or -1 when the run ends.
std::int32_t runLine(TFormula& f, std::int32_t cur) {
    const std::string line = f.workingList[static_cast<std::size_t>(cur)];
    // Outside programming mode, no line is a control word; each one goes to the engine.
    if (!f.Programacao) {
        formulaLine(f, line);
        return cur;
    }
    const std::string word = upperWord(1, line);
    if (word == "ASM") return runAsmBlock(f, cur);
    if (word == "GOTO") {
        std::int32_t target = FindLabel(f, foundation::FoldUpper(afterFirstWord(line)));
        // The target is the label line, so execution resumes on the line after it.
        return target == kFormulaLabelMissing ? cur : target;
    }
    if (word == "EXIT") {
        std::string what = upperWord(2, line);
        const char* prefix = what == "FOR" ? "NEXT" : what == "WHILE" ? "WEND" : what == "REPEAT" ? "UNTIL" : nullptr;
        if (!prefix) return cur;
        // Takes the first matching closing label after cur, and the increment resumes after that
        // NEXT, WEND or UNTIL.
        std::int32_t target = FindNextLabelByPrefix(f, cur, prefix);
        return target >= 0 ? target : cur;
    }
    // END IF only marks a place; any other END ends the run.
    if (word == "END") return upperWord(2, line) == "IF" ? cur : -1;
    if (word == "GOSUB") {
        // RETURN hands back this GOSUB line, so execution resumes after it.
        f.PushReturn(cur);
        std::int32_t target = FindLabel(f, foundation::FoldUpper(afterFirstWord(line)));
        return target == kFormulaLabelMissing ? cur : target;
    }
    if (word == "RETURN") return f.PopReturn();  // -1 with nothing pending: the run ends
    if (word == "UNTIL") {
        double v = EvaluateProgramCondition(f, withoutKeyword(line, "UNTIL"));
        // The 5 skips "UNTIL" in a label such as UNTIL4, giving the REPEAT line, after which the
        // loop resumes with the first body line.
        std::int32_t repeat = LabelNumberAtLine(f, 5, cur);
        return v == 0 && repeat != kFormulaLabelMissing ? repeat : cur;
    }
    if (word == "WEND") {
        std::int32_t loop = LabelNumberAtLine(f, 4, cur);
        return loop == kFormulaLabelMissing ? -1 : loop - 1;  // the WHILE line tests again
    }
    if (word == "WHILE") {
        if (EvaluateProgramCondition(f, withoutKeyword(line, "WHILE")) != 0) return cur;
        // A false test resumes after the matching WEND, which is searched from the start of the
        // table.
        return jumpAfter(f, "WEND" + std::to_string(cur), -1, cur);
    }
    if (word == "NEXT") {
        std::int32_t forLine = LabelNumberAtLine(f, 4, cur);
        if (forLine == kFormulaLabelMissing || forLine < 0 || forLine >= static_cast<std::int32_t>(f.workingList.size()))
            return cur;
        // The FOR line is parsed again through transformed so its end expression reads as it did
        // when the loop started. FOR I=1 TO 3 runs the body with I = 1, 2 and 3, then leaves with
        // I = 4.
        FormulaForLine loop = ParseForLine(transformed(f, f.workingList[static_cast<std::size_t>(forLine)]));
        if (loop.variable == kNothing) return cur;
        f.Executa(loop.variable + "=" + loop.variable + "+1");
        double value = f.LeVar(loop.variable);
        return value <= EvaluateProgramCondition(f, loop.end) ? forLine : cur;
    }
    if (word == "FOR") {
        FormulaForLine loop = ParseForLine(line);
        if (loop.variable == kNothing) return cur;
        double start = EvaluateProgramCondition(f, loop.start);
        f.PoeVar(loop.variable, start);
        // An end below the start skips the body entirely, resuming after the NEXT.
        if (EvaluateProgramCondition(f, loop.end) < start) return jumpAfter(f, "NEXT" + std::to_string(cur), -1, cur);
        return cur;
    }
    if (word == "ELSE" || (word == "ELSEIF" && !f.elseIfPending)) {
        // Reached after the branch before it ran: on past the END IF.
        std::int32_t ifLine = LabelNumberAtLine(f, static_cast<std::int32_t>(word.size()), cur);
        if (ifLine == kFormulaLabelMissing) return cur;
        return jumpAfter(f, "ENDIF" + std::to_string(ifLine), cur, cur);
    }
    if (word == "IF" || word == "ELSEIF") {
        f.elseIfPending = false;
        if (EvaluateProgramCondition(f, ifCondition(line)) != 0) return cur;
        std::int32_t ifLine = word == "IF" ? cur : LabelNumberAtLine(f, 6, cur);
        std::string n = std::to_string(ifLine);
        std::int32_t target = FindLabelAfter(f, "ELSEIF" + n, cur);
        if (target != kFormulaLabelMissing) {
            f.elseIfPending = true;  // that line tests its own condition
            // Returning the line before the ELSEIF makes that line run next; the pending flag
            // makes it test its condition instead of leaving the IF.
            return target - 1;
        }
        target = FindLabelAfter(f, "ELSE" + n, cur);
        // Resumes after the ELSE line, which begins the else branch.
        if (target != kFormulaLabelMissing) return target;
        return jumpAfter(f, "ENDIF" + n, cur, cur);
    }
    // A plain label line marks a place; given to the engine it would define
    // its name as an empty text.
    if (isPlainLabelLine(line, nullptr) && line.find(':') == line.size() - 1) return cur;
    formulaLine(f, line);
    return cur;
}

}  // namespace

std::int32_t FormulaDefaultLineLimit() { return defaultLineLimit; }
// Zero and negative limits become 1.
void SetFormulaDefaultLineLimit(std::int32_t lines) { defaultLineLimit = lines > 0 ? lines : 1; }

// ---------------------------------------------------------------- the runner

void FormulaProgramInterpreter::PrepareProgram(TFormula& f) {
    // Lines are cut at NUL before and after includes, since included files bring their own lines.
    endLinesAtNul(f.workingList);
    includePass(f);
    endLinesAtNul(f.workingList);
    statementSplitPass(f);
    f.runFirstLine = 0;
    f.runLastLine = static_cast<std::int32_t>(f.workingList.size()) - 1;
    // A body range, when set, narrows the run, and its end never passes the last line.
    if (f.bodyLastLine > 0) {
        f.runFirstLine = f.bodyFirstLine;
        f.runLastLine = std::min(f.bodyLastLine, f.runLastLine);
    }
    // Labels and functions are scanned after splitting so their line numbers match the final list.
    labelScan(f);
    functionScan(f);
}

void FormulaProgramInterpreter::ExecuteRunRange(TFormula& f) {
    // In this mode lines are cut at NUL here.
    if (!f.Programacao) endLinesAtNul(f.workingList);
    // A table past its capacity stops the run before its first line.
    auto stopped = [&f] {
        if (f.programFault.empty()) return false;
        f.Erro = 1;
        f.ErroExpressao = f.programFault;
        return true;
    };
    if (stopped()) return;
    transformationPass(f);
    if (stopped()) return;
    const std::int32_t limit = f.Limite > 0 ? f.Limite : defaultLineLimit;
    const auto size = static_cast<std::int32_t>(f.workingList.size());
    // A jump before runFirstLine or past runLastLine, or -1, ends the loop.
    for (std::int32_t cur = f.runFirstLine; cur >= f.runFirstLine && cur <= f.runLastLine && cur < size; ++cur) {
        if (foundation::IsBlank(f.workingList[static_cast<std::size_t>(cur)])) continue;
        // linesRun is not reset here, and only non-blank lines count toward the limit.
        if (++f.linesRun > limit) {
            // An endless loop (L: / GOTO L) stops here instead of freezing the program.
            LoopLimitWarning(f.linesRun, limit);
            f.Erro = 1;
            f.ErroExpressao = LoopLimitText(f.linesRun);
            return;
        }
        cur = runLine(f, cur);
        if (cur < 0) return;
    }
}

void FormulaProgramInterpreter::FreeDeclaredLibraries(TFormula& f, std::int32_t first) {
    FreeFormulaDeclaredLibraries(f, first);
}

void InitFormulaProgramUnit() { SetFormulaProgramRunner(&theInterpreter); }

void FinalizeFormulaProgramUnit() {
    // Unregisters only when this interpreter is still the current runner, so a runner set later
    // stays in place.
    if (CurrentFormulaProgramRunner() == &theInterpreter) SetFormulaProgramRunner(nullptr);
}

// ---------------------------------------------------------------- look-ups

std::int32_t FindLabel(const TFormula& f, std::string_view name) {
    // Takes the first match in table order. labelScan adds labels in ascending line order, so this
    // is the earliest line with the name.
    for (std::int32_t i = 1; i <= f.labelCount; ++i)
        if (f.labels[static_cast<std::size_t>(i)].name == name) return f.labels[static_cast<std::size_t>(i)].line;
    return kFormulaLabelMissing;
}

std::int32_t FindLabelAfter(const TFormula& f, std::string_view name, std::int32_t line) {
    for (std::int32_t i = 1; i <= f.labelCount; ++i) {
        const TFLabel& l = f.labels[static_cast<std::size_t>(i)];
        // The line must be strictly after the given one; -1 accepts any line.
        if (l.name == name && l.line > line) return l.line;
    }
    return kFormulaLabelMissing;
}

std::int32_t FindNextLabelByPrefix(const TFormula& f, std::int32_t line, std::string_view prefix) {
    for (std::int32_t i = 1; i <= f.labelCount; ++i) {
        const TFLabel& l = f.labels[static_cast<std::size_t>(i)];
        // Since labels are in line order, the first hit is the nearest later line whose name
        // starts with the prefix.
        if (l.line > line && l.name.compare(0, prefix.size(), prefix) == 0) return l.line;
    }
    return -1;
}

std::int32_t LabelNumberAtLine(const TFormula& f, std::int32_t k, std::int32_t line) {
    for (std::int32_t i = 1; i <= f.labelCount; ++i) {
        const TFLabel& l = f.labels[static_cast<std::size_t>(i)];
        if (l.line != line) continue;
        // Skips k characters and reads the rest as a number: NEXT12 with k = 4 gives 12, and a
        // non-numeric rest gives 0.
        std::string_view rest = std::string_view(l.name).substr(std::min<std::size_t>(static_cast<std::size_t>(std::max(k, 0)), l.name.size()));
        return foundation::StrToIntDef(rest, 0);
    }
    return kFormulaLabelMissing;
}

FormulaForLine ParseForLine(std::string_view line) {
    FormulaForLine out{kNothing, kNothing, kNothing};
    for (std::int32_t k = 2; k <= kForWordsMax; ++k) {
        std::string w = foundation::NthWord(k, line);
        if (w.empty()) break;
        if (foundation::FoldUpper(w) != "TO") continue;
        auto to = static_cast<std::size_t>(foundation::LastScanPosition - 1);
        std::size_t eq = line.find('=');
        // An '=' after TO, or none at all, means this is no FOR line, and every field stays
        // kNothing.
        if (eq == std::string_view::npos || eq > to) break;
        out.variable = foundation::FoldUpper(foundation::NthWord(2, line));
        out.start = foundation::TrimBlanks(line.substr(eq + 1, to - eq - 1));
        // The end expression starts after the two letters of TO.
        out.end = foundation::TrimBlanks(line.substr(to + 2));
        return out;
    }
    return out;
}

std::int32_t InsertIncludeFile(TFormula& f, std::string_view name, std::int32_t position) {
    std::string n = foundation::TrimBlanks(name);
    if (foundation::IsBlank(n)) return 0;
    std::string content;
    // A blank name or an unreadable file inserts nothing and returns 0.
    if (!platform::readWholeFile(platform::resolvePath(n), content)) return 0;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find_first_of("\r\n", start);
        if (end == std::string::npos) end = content.size();
        lines.push_back(content.substr(start, end - start));
        // CR, LF and CRLF each end a line, and a final line break adds no empty line. "A\r\n\r\nB"
        // gives "A", "" and "B".
        if (end + 1 < content.size() && content[end] == '\r' && content[end + 1] == '\n') ++end;
        start = end + 1;
    }
    // An out-of-range position is clamped to the start or end of the list.
    position = std::clamp<std::int32_t>(position, 0, static_cast<std::int32_t>(f.workingList.size()));
    f.workingList.insert(f.workingList.begin() + position, lines.begin(), lines.end());
    return static_cast<std::int32_t>(lines.size());
}

double EvaluateProgramCondition(TFormula& f, std::string_view text) {
    std::string s = SubstituteTextVariables(text, f.stringStore.get(), false);
    s = RewriteTextComparisons(s);
    s = "RSPTBLN=(" + foundation::NormalizeExpression(s) + ")";
    std::string outcome = EvaluateMarkedCalls(paramBlockOf(f), s, f);
    // An empty outcome counts as false without running anything.
    if (outcome.empty()) return 0;
    if (outcome != kNothing) s = outcome;
    f.Executa(s);
    // The engine assigns the wrapped condition, and its value is read back as the result.
    return f.LeVar(kFormulaResultVariable);
}

}  // namespace script
