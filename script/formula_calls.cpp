/*
 * Prepares formula program lines for an engine that computes only numbers, by turning calls and
 * text operations into marked calls and replacing each one with its result. MarkFormulaCalls,
 * MarkTextAssignments and RewriteTextComparisons rewrite a line into calls prefixed with
 * kCallMarker. EvaluateMarkedCalls then finds those calls, innermost first, and has
 * EvaluateFormulaCall evaluate each one, splicing its number or quoted text back into the line. A
 * name is resolved by asking the array handler, the declared functions, the program's FUNCTION
 * blocks (CallFormulaFunction runs the block in a child component) and finally the host's
 * OnObjeto. The helpers at the end convert &H and &B literals, repeat a text replacement and
 * evaluate mixed text-and-number expressions.
 */
#include "script/formula_calls.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"
#include "script/argument_list.h"
#include "script/formula_arrays.h"
#include "script/formula_component.h"
#include "script/formula_declared.h"
#include "script/formula_text_vars.h"
#include "script/text_replace.h"

namespace script {

namespace {

// Caps, in order: words scanned per pass of a line, words passed over in total across all rescans
// of one line, markers examined per nesting level, header words read, and replacements made by
// ReplaceAllText.
constexpr std::int32_t kWordsPerScan = 300;
constexpr std::int32_t kWordsPerLine = 32000;
constexpr std::int32_t kStepsPerLevel = 255;
constexpr std::int32_t kHeaderWordsMax = 100;
constexpr std::int32_t kReplaceStepsMax = 100000;
// FUNCTION blocks calling one another through the host nest children; past
// this depth a call gives no result instead of exhausting the stack.
constexpr int kFunctionNestingMax = 50;
// Current depth of running FUNCTION blocks, one counter shared by every component.
// CallFormulaFunction raises it around a child run and lowers it again even when the run throws.
int functionNesting = 0;

constexpr std::string_view kMarker = kCallMarker;

bool isConditionKeyword(const std::string& w) {
    return w == "FOR" || w == "WHILE" || w == "REPEAT" || w == "IF" || w == "ELSEIF";
}

std::string upper(std::string_view s) { return platform::upperText(s); }

// 0-based position of the ")" closing the first "(" at or after `from`,
// outside quotes; npos when there is none.
std::size_t closingParen(std::string_view text, std::size_t from) {
    std::int32_t p = foundation::MatchingParenPos(static_cast<std::int32_t>(from) + 1, text);
    return p > 0 ? static_cast<std::size_t>(p - 1) : std::string::npos;
}

// 0-based position of `sub` outside double quotes at or after `from`.
std::size_t findOutsideQuotes(std::string_view text, std::string_view sub, std::size_t from) {
    std::int32_t p = foundation::PosOutsideQuotes(static_cast<std::int32_t>(from) + 1, sub, text);
    return p > 0 ? static_cast<std::size_t>(p - 1) : std::string::npos;
}

// Asks the handlers in order (arrays, declared functions, FUNCTION blocks,
// then the host) until one takes the name.
void callHandlers(TFormula& formula, const std::string& name, std::int32_t& hasResult, bool& known, bool queryOnly,
                  foundation::ScriptParamBlock* p, double& numericResult, std::string& textResult,
                  std::int32_t argumentCount, std::int32_t& resultIsText) {
    // The order matters: a name that a handler takes is never offered to the handlers after it,
    // and the host is asked only when all three decline.
    static constexpr FormulaCallHandler kHandlers[] = {&FormulaArrayAccess, &CallDeclaredFunction,
                                                       &CallFormulaFunction};
    for (FormulaCallHandler handler : kHandlers) {
        if (handler(formula, name, hasResult, known, queryOnly, p, numericResult, textResult, argumentCount,
                    resultIsText))
            return;
    }
    // With no host assigned, a name that no handler takes stays unknown and gives no result.
    if (!formula.OnObjeto) return;
    bool perg = queryOnly;
    // A query hands the host no parameter block, so nothing is read from or written to p.
    formula.OnObjeto(&formula, name, hasResult, resultIsText, argumentCount, textResult, numericResult,
                     queryOnly ? nullptr : p, perg, known);
}

// Asks every handler in query mode with no arguments. True when one of them reports the name as
// known.
bool knownName(TFormula& formula, const std::string& name) {
    std::int32_t hasResult = 0, resultIsText = 0;
    bool known = false;
    double numeric = 0;
    std::string text;
    callHandlers(formula, name, hasResult, known, true, nullptr, numeric, text, 0, resultIsText);
    return known;
}

}  // namespace

// ---------------------------------------------------------------- marking

std::string MarkFormulaCalls(TFormula& formula, std::string_view line) {
    std::string s(line);
    // Without a host nothing is marked, and the line is returned as it stands.
    if (!formula.OnObjeto) return s;
    // In a FOR, WHILE, REPEAT, IF or ELSEIF line, a "=" after a call compares values, so the
    // assignment form below is not used there.
    const bool condition = isConditionKeyword(foundation::FoldUpper(foundation::NthWord(1, s)));
    std::int32_t passed = 0;  // words examined and left as they were
    for (std::int32_t k = 1; k <= kWordsPerScan; ++k) {
        std::string word = foundation::NthWord(k, s);
        if (word.empty()) break;
        // NthWord leaves the 1-based start of the word it found in LastScanPosition; start is that
        // position made 0-based.
        std::size_t start = static_cast<std::size_t>(foundation::LastScanPosition - 1);
        std::string name = foundation::FoldUpper(word);
        // Words already carrying the marker are skipped, which keeps the rescans from marking the
        // same call twice. Each word passed over counts towards the kWordsPerLine limit, and
        // reaching that limit ends the scan.
        if (name.rfind(kMarker, 0) == 0 || !knownName(formula, name)) {
            if (LoopLimitWarning(++passed, kWordsPerLine)) break;
            continue;
        }
        std::size_t after = start + word.size();
        // A known name with no "(" after it gets an empty argument list, so it can be evaluated as
        // a call.
        if (after >= s.size() || s[after] != '(') s.insert(after, "()");
        std::size_t close = closingParen(s, after);
        // "NAME(args)=value" counts as an assignment only when the "=" directly follows the
        // closing parenthesis and is not the first character of "==".
        if (!condition && close != std::string::npos && close + 1 < s.size() && s[close + 1] == '=' &&
            (close + 2 >= s.size() || s[close + 2] != '=')) {
            // NAME(args)=value: the value becomes the last argument.
            s[close + 1] = close == after + 1 ? ' ' : ',';
            // Example: "X(3)=5" becomes "X(3 ,5)" and "X()=5" becomes "X(  5)". The result is then
            // passed through NormalizeExpression.
            s[close] = ' ';
            s += ')';
            s = foundation::NormalizeExpression(s);
        }
        // The marker is inserted at the word's start, so the name now reads as the marker followed
        // by NAME.
        s.insert(start, kMarker);
        // Each insertion shifts every later word, so the scan starts over from the first word.
        // Words marked earlier are passed over on the later passes.
        k = 0;  // from the first word again
    }
    return s;
}

std::string MarkTextAssignments(TFormula& formula, std::string_view line) {
    std::string s(line);
    foundation::TIArqMem* store = formula.stringStore.get();
    std::int32_t passed = 0;
    for (std::int32_t k = 1; k <= kWordsPerScan; ++k) {
        std::string word = foundation::NthWord(k, s);
        if (word.empty()) break;
        std::size_t start = static_cast<std::size_t>(foundation::LastScanPosition - 1);
        std::size_t after = start + word.size();
        // "S==T" compares; it assigns nothing.
        bool assigned = after < s.size() && s[after] == '=' && (after + 1 >= s.size() || s[after + 1] != '=');
        // Only a word that names an existing text variable and is directly followed by a single
        // "=" is rewritten. Every other word counts towards the kWordsPerLine limit.
        if (!assigned || !TextVariableExists(word, store)) {
            if (LoopLimitWarning(++passed, kWordsPerLine)) break;
            continue;
        }
        // The "=" becomes the argument separator, and the whole rest of the line becomes the
        // second argument. Example: S="A"+T becomes kTextAssignCall(S,"A"+T).
        s[after] = ',';
        s += ')';
        s.insert(start, std::string(kTextAssignCall) + "(");
        // The scan starts over. The rewritten word is now followed by "," and no longer matches.
        k = 0;
    }
    return s;
}

std::string RewriteTextComparisons(std::string_view line) {
    std::string s(line);
    // Each pass replaces the first "==" found outside quotes, so the loop ends once none is left.
    // A "==" inside an operand is handled by a later pass.
    for (std::size_t eq = findOutsideQuotes(s, "==", 0); eq != std::string::npos; eq = findOutsideQuotes(s, "==", 0)) {
        // Right operand.
        std::size_t end = s.size();
        int depth = 0;
        bool quoted = false;
        // The right operand ends after a ")" that closes a group the operand opened, or just
        // before a ")" it never opened; otherwise it runs to the end of the line. Quoted
        // characters are not counted.
        for (std::size_t j = eq + 2; j < s.size(); ++j) {
            char c = s[j];
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) {
                    end = j + 1;
                    break;
                }
                if (depth < 0) {
                    end = j;
                    break;
                }
            }
        }
        // Left operand.
        std::size_t begin = 0;
        depth = 0;
        quoted = false;
        // The left operand mirrors the right one. It starts at a "(" whose group the operand
        // closes, or just after a "(" that encloses the comparison; otherwise it starts at the
        // beginning of the line.
        for (std::size_t j = eq; j-- > 0;) {
            char c = s[j];
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            if (c == ')') {
                ++depth;
            } else if (c == '(') {
                if (--depth == 0) {
                    begin = j;
                    // A marked call's name belongs to the operand.
                    std::size_t nameStart = j;
                    while (nameStart > 0 && foundation::IsIdentChar(s[nameStart - 1])) --nameStart;
                    // When the identifier run just before that "(" begins with the marker, the
                    // operand starts there, so a marked call stays whole.
                    if (s.compare(nameStart, kMarker.size(), kMarker) == 0) begin = nameStart;
                    break;
                }
                if (depth < 0) {
                    begin = j + 1;
                    break;
                }
            }
        }
        // Example: for "(A==B)", end is 5 and begin is 1, so the line becomes "(APLXYZ.STRIGUAL(A
        // ,B))".
        std::string rewritten = s.substr(0, begin) + kTextEqualCall + "(" + s.substr(begin, eq - begin) + " ," +
                                s.substr(eq + 2, end - eq - 2) + ")" + s.substr(end);
        s = std::move(rewritten);
    }
    return s;
}

// ---------------------------------------------------------------- evaluation

std::string EvaluateMarkedCalls(foundation::ScriptParamBlock& block, std::string_view line, TFormula& formula) {
    // Cleared here, so the check after each call below sees only refusals that come from this
    // line.
    formula.callRefused = false;
    std::string s(line);
    // The working copy: each marker's parentheses as braces, and their levels.
    std::string braces = s;
    // Markers are searched in an upper-cased copy, so their case does not matter; the positions
    // found there are used on s.
    std::string up = upper(s);
    bool any = false;
    for (std::size_t m = findOutsideQuotes(up, kMarker, 0); m != std::string::npos;
         m = findOutsideQuotes(up, kMarker, m + 1)) {
        // Each marker's "(" and its matching ")" become "{" and "}" in braces, so call parentheses
        // can be told apart from grouping ones. A marker with no matching ")" is left out.
        std::size_t open = s.find('(', m);
        std::size_t close = open == std::string::npos ? std::string::npos : closingParen(s, open);
        if (close == std::string::npos) continue;
        braces[open] = '{';
        braces[close] = '}';
        any = true;
    }
    // A line holding no complete marked call gives kNothing.
    if (!any) return kNothing;
    // At each brace, levels holds its nesting depth among call braces (an opening brace and its
    // closing brace share one level); every other position holds 0xFF. Example:
    // "APLXYZ.F(APLXYZ.G(2))" gives F's braces level 1 and G's braces level 2.
    std::string levels(braces.size(), '\xFF');
    int depth = 0, deepest = 0;
    for (std::size_t i = 0; i < braces.size(); ++i) {
        if (braces[i] == '{') {
            levels[i] = static_cast<char>(++depth);
            deepest = std::max(deepest, depth);
        } else if (braces[i] == '}') {
            levels[i] = static_cast<char>(depth--);
        }
    }
    // Deepest calls are evaluated first, so by the time an outer call is evaluated, its arguments
    // hold plain results instead of marked calls.
    for (int level = deepest; level >= 1; --level) {
        std::int32_t steps = 0;
        std::size_t from = 0;
        for (;;) {
            // Searched again in the current s, because every replacement changes the positions.
            std::size_t m = findOutsideQuotes(upper(s), kMarker, from);
            if (m == std::string::npos) break;
            // Each marker examined, whether it is evaluated or passed over, counts towards the
            // kStepsPerLevel limit of this level.
            if (LoopLimitWarning(++steps, kStepsPerLevel)) break;
            std::size_t open = braces.find('{', m);
            // The first brace after the marker belongs to its call. Calls of other levels wait for
            // their own pass.
            if (open == std::string::npos || static_cast<unsigned char>(levels[open]) != level) {
                from = m + 1;
                continue;
            }
            std::size_t close = open + 1;
            while (close < braces.size() && !(braces[close] == '}' && levels[close] == levels[open])) ++close;
            if (close >= braces.size()) {
                from = m + 1;
                continue;
            }
            // The call text runs from the marker through its "}". EvaluateFormulaCall reads the
            // parentheses from s, where they are still "(" and ")".
            std::string result = EvaluateFormulaCall(block, std::string_view(s).substr(m, close - m + 1), formula);
            // A refused call leaves nothing to carry out: the line is passed over.
            if (formula.callRefused) return {};
            if (result == kNothing) result.clear();
            // A text result is put in quotes, so the outer call or the engine receives it as text.
            if (formula.lastCallKind == 1) result = "\"" + result + "\"";
            s.replace(m, close - m + 1, result);
            braces.replace(m, close - m + 1, result);
            // braces and levels are kept the same length as s so their positions keep lining up.
            // The spliced result gets level 0xFF and is never taken for a call brace.
            levels.replace(m, close - m + 1, std::string(result.size(), '\xFF'));
            // The search starts over from the beginning of the line.
            from = 0;
        }
    }
    return s;
}

std::string EvaluateFormulaCall(foundation::ScriptParamBlock& block, std::string_view call, TFormula& formula) {
    // kNothing is returned in three cases: the call text has no balanced parentheses, there is no
    // host for a call other than STRSTR or STRIGUAL, or a handler reports a result kind other than
    // 0 or 1.
    std::string result = kNothing;
    std::size_t open = call.find('(');
    std::size_t close = open == std::string::npos ? std::string::npos : closingParen(call, open);
    if (close == std::string::npos) return result;
    std::string name = foundation::FoldUpper(call.substr(0, open));
    const bool ownCall = name == kTextAssignCall || name == kTextEqualCall;
    if (!formula.OnObjeto && !ownCall) return result;

    // Each argument becomes block parameter k (1-based), holding the value
    // EvaluateConcatExpression gives for it.
    std::vector<std::string> arguments = SplitArgumentList(call.substr(open + 1, close - open - 1));
    const auto count = static_cast<std::int32_t>(arguments.size());
    std::string first;
    for (std::int32_t k = 1; k <= count; ++k) {
        const std::string& argument = arguments[static_cast<std::size_t>(k - 1)];
        // A text assignment's first argument names its target: no value.
        std::string value = k == 1 && name == kTextAssignCall ? argument : EvaluateConcatExpression(argument, formula);
        foundation::SetParamText(block, k, value);
        if (k == 1) first = value;
    }

    std::int32_t hasResult = 0, resultIsText = 0;
    double numeric = 0;
    // Handlers receive the first argument's value in text.
    std::string text = first;
    bool known = false;
    if (name == kTextEqualCall) {
        // STRIGUAL compares the two evaluated texts exactly and gives 1 or 0 as a number.
        numeric = foundation::ParamText(block, 1) == foundation::ParamText(block, 2) ? 1 : 0;
        hasResult = 1;
    } else {
        if (name == kTextAssignCall) {
            std::string target = count > 0 ? foundation::FoldUpper(arguments[0]) : std::string();
            // The assignment is made here, before any handler runs; an empty target assigns
            // nothing.
            if (!target.empty()) SetTextVariable(target, foundation::ParamText(block, 2), formula.stringStore.get());
        } else {
            // Other calls reach the handlers under their bare name, without the marker.
            name.erase(0, kMarker.size());
        }
        // Handlers see real quotes; they go back to the escape afterwards.
        for (std::int32_t k = 1; k <= count; ++k)
            foundation::SetParamText(block, k, ReplaceEveryOccurrence(foundation::ParamText(block, k), kQuoteEscape, "\""));
        text = ReplaceEveryOccurrence(text, kQuoteEscape, "\"");
        // STRSTR is passed to the handlers, under its marked name, only when a host exists.
        if (formula.OnObjeto || name != kTextAssignCall)
            callHandlers(formula, name, hasResult, known, false, &block, numeric, text, count, resultIsText);
        for (std::int32_t k = 1; k <= count; ++k)
            foundation::SetParamText(block, k, ReplaceEveryOccurrence(foundation::ParamText(block, k), "\"", kQuoteEscape));
        text = ReplaceEveryOccurrence(text, "\"", kQuoteEscape);
    }
    // EvaluateMarkedCalls reads this to decide whether the result needs quotes.
    formula.lastCallKind = resultIsText;
    // With no result, the call is dropped and only what followed its ")" is kept, so an assignment
    // leaves nothing behind in the line.
    if (!hasResult) return std::string(call.substr(close + 1));
    std::string value;
    if (resultIsText == 0) value = foundation::FormatFloatDot(numeric);
    else if (resultIsText == 1) value = text;
    else return result;
    return value + std::string(call.substr(close + 1));
}

bool CallFormulaFunction(TFormula& formula, const std::string& name, std::int32_t& hasResult, bool& known,
                         bool queryOnly, foundation::ScriptParamBlock* p, double& numericResult,
                         std::string& textResult, std::int32_t argumentCount, std::int32_t& resultIsText) {
    (void)argumentCount;
    const TFFunctions* fn = nullptr;
    // Blocks are kept at indexes 1 to functionCount, and the first one whose name matches wins.
    for (std::int32_t i = 1; i <= formula.functionCount && i <= kFormulaFunctionsMax; ++i) {
        const TFFunctions& f = formula.functions[static_cast<std::size_t>(i)];
        // Inside a block, its own name is its result variable, so the running block's name is
        // never matched; a block therefore cannot call itself.
        if (f.name == name && name != formula.runningFunctionName) {
            fn = &f;
            break;
        }
    }
    if (!fn) return false;
    if (queryOnly) {
        known = true;
        return true;
    }
    // Past kFunctionNestingMax, the call is taken but gives no result, because hasResult stays 0.
    if (functionNesting >= kFunctionNestingMax) return true;

    // The child is owned here and destroyed on return; only its variables are read back.
    auto child = std::make_unique<TFormula>();
    child->callerManaged = true;
    child->Programacao = true;
    child->Limite = kFormulaChildLineLimit;
    child->CreateStringStore();
    foundation::TIArqMem* store = child->stringStore.get();

    // The header: parameters from word 3 on; ")AS STRING" makes a text function.
    std::string header = foundation::NormalizeExpression(fn->header);
    std::size_t functionAs = header.find(")AS");
    bool textFunction = false;
    if (functionAs != std::string::npos)
        textFunction = foundation::FoldUpper(foundation::NthWord(1, header.substr(functionAs + 3))) == "STRING";
    if (textFunction) SetTextVariable(name, "", store);
    std::int32_t parameter = 0;
    // Parameters are numbered in order of appearance, and each takes the caller's parameter of the
    // same number. With no parameter block, they get an empty text.
    for (std::int32_t k = 3; k <= kHeaderWordsMax; ++k) {
        std::string word = foundation::NthWord(k, header);
        if (word.empty()) break;
        std::string w = foundation::FoldUpper(word);
        // The words AS and STRING belong to a type, not to a parameter.
        if (w == "AS" || w == "STRING") continue;
        ++parameter;
        std::string argument = p ? foundation::ParamText(*p, parameter) : std::string();
        // Its own "AS STRING": the AS stands after a blank, not after the ")".
        bool textParameter = foundation::FoldUpper(foundation::NthWord(k + 1, header)) == "AS" &&
                             foundation::LastScanPosition > 1 &&
                             header[static_cast<std::size_t>(foundation::LastScanPosition - 2)] != ')' &&
                             foundation::FoldUpper(foundation::NthWord(k + 2, header)) == "STRING";
        // A text parameter becomes a text variable. Any other parameter becomes a numeric variable
        // holding the argument read with ParseTolerantFloat.
        if (textParameter) SetTextVariable(w, argument, store);
        else child->PoeVar(w, foundation::ParseTolerantFloat(argument));
    }

    // The block's lines as written: the caller's working list has been
    // transformed for the caller (there the function's own name is a call).
    // Prepared again, the program gives the same line numbers.
    child->SetPrograma(formula.Programa());
    // The body runs without the FUNCTION line and without its closing line.
    child->bodyFirstLine = fn->firstLine + 1;
    child->bodyLastLine = fn->lastLine - 1;
    child->OnObjeto = formula.OnObjeto;
    // This keeps the block from matching its own name inside the body, as in the search above.
    child->runningFunctionName = name;
    // The body calls what the program declared.
    child->declarations = formula.declarations;
    child->declarationCount = formula.declarationCount;
    // The try block makes sure an exception from the body still lowers the depth before it
    // propagates.
    ++functionNesting;
    try {
        child->RunProgram();
    } catch (...) {
        --functionNesting;
        throw;
    }
    --functionNesting;
    // A refused call of the body was told about once for the whole run.
    for (std::int32_t i = 1; i <= formula.declarationCount && i <= kFormulaDllsMax; ++i)
        formula.declarations[static_cast<std::size_t>(i)].refusalShown |=
            child->declarations[static_cast<std::size_t>(i)].refusalShown;

    // The result is the variable named like the function: a text for ")AS STRING" functions, a
    // number otherwise. A body that never sets it gives no result, but the call still counts as
    // handled.
    if (textFunction) {
        if (TextVariableExists(name, store)) {
            textResult = GetTextVariable(name, store);
            hasResult = 1;
            resultIsText = 1;
        }
    } else if (child->ExisteVar(name)) {
        numericResult = child->LeVar(name);
        hasResult = 1;
    }
    child->FreeStringStore();
    return true;
}

// ---------------------------------------------------------------- literals and texts

std::string ConvertRadixLiterals(std::string_view line) {
    std::string s(line);
    // All &H literals are converted before any &B literal.
    for (const char* prefix : {"&H", "&B"}) {
        const bool hex = prefix[1] == 'H';
        for (std::size_t at = findOutsideQuotes(upper(s), prefix, 0); at != std::string::npos;
             at = findOutsideQuotes(upper(s), prefix, at)) {
            // The digits run from after the two-character prefix to the first non-word character,
            // or to the end of the line when there is none.
            std::int32_t stop = foundation::NonWordCharPos(static_cast<std::int32_t>(at) + 3, s);
            std::size_t end = stop > 0 ? static_cast<std::size_t>(stop - 1) : s.size();
            if (end < at + 2) end = s.size();
            std::string digits = upper(std::string_view(s).substr(at + 2, end - at - 2));
            std::int64_t value = 0;
            if (hex) {
                std::uint32_t v = 0;
                bool ok = !digits.empty() && digits.size() <= 8;
                for (char c : digits) {
                    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                    if (d < 0) ok = false;
                    else v = v * 16 + static_cast<std::uint32_t>(d);
                }
                // A hex literal needs one to eight digits. They are read as 32 bits and taken as
                // signed, so "&HFF" gives 255 and "&HFFFFFFFF" gives -1; any other digit string
                // gives 0.
                value = ok ? static_cast<std::int32_t>(v) : 0;
            } else {
                // Each "1" adds the power of two of its place from the right.
                std::size_t n = digits.size();
                // Example: "&B101" gives 4 + 1 = 5. Characters other than "1" add nothing but
                // still take a place, and places of 63 and above are skipped.
                for (std::size_t i = 0; i < n && n - 1 - i < 63; ++i)
                    if (digits[i] == '1') value += std::int64_t{1} << (n - 1 - i);
            }
            std::string number = std::to_string(value);
            s.replace(at, end - at, number);
            // The search goes on after the inserted number.
            at += number.size();
        }
    }
    return s;
}

std::string ReplaceAllText(std::string_view text, std::string_view old, std::string_view replacement) {
    std::string s(text);
    if (old.empty() || replacement.find(old) != std::string_view::npos) return s;
    // Each search starts at the beginning again, so text formed by a replacement can match.
    // Replacing "AA" with "A" turns "AAAA" into "A" in three steps. At most kReplaceStepsMax
    // replacements are made.
    for (std::int32_t steps = 0; steps < kReplaceStepsMax; ++steps) {
        std::size_t at = s.find(old);
        if (at == std::string::npos) break;
        s.replace(at, old.size(), replacement);
    }
    return s;
}

std::string EvaluateConcatExpression(std::string_view text, TFormula& formula) {
    std::string out;
    std::string pending;
    // flush evaluates the unquoted text gathered since the last quoted part; a blank part adds
    // nothing.
    auto flush = [&] {
        std::string part = pending;
        pending.clear();
        if (foundation::IsBlank(part)) return;
        std::string t = foundation::TrimBlanks(part);
        // One "+" on each side is the concatenation sign next to a quoted part, and it is removed
        // before evaluating.
        if (!t.empty() && t.front() == '+') t.erase(0, 1);
        if (!t.empty() && t.back() == '+') t.pop_back();
        if (foundation::IsBlank(t)) return;
        try {
            // Example: for "\"N=\"+X+1", the quote gives "N=". Then "+X+1" is trimmed to "X+1" and
            // evaluated as RSPTBLN=X+1, and the number read from kFormulaResultVariable is
            // appended.
            formula.Executa("RSPTBLN=" + t);
            out += foundation::FormatFloatDot(formula.LeVar(kFormulaResultVariable));
        } catch (...) {
            // A part the formula cannot evaluate contributes "0".
            out += "0";
        }
    };
    int depth = 0;
    bool quoted = false;
    std::string quotedText;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
                out += quotedText;
                quotedText.clear();
                pending.clear();
            } else {
                quotedText += c;
            }
            continue;
        }
        // Only a quote outside parentheses opens a quoted part. Quotes inside parentheses stay in
        // the pending text for the formula.
        if (c == '"' && depth == 0) {
            if (i > 0) flush();
            quoted = true;
            continue;
        }
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        pending += c;
    }
    if (quoted) out += quotedText;  // an unclosed quote keeps what it holds
    flush();
    return out;
}

}  // namespace script
