// The call step: the calls of a line (run-time entries, sheet commands,
// script functions, declared functions) are generated innermost first, each
// replaced in the line by the cell that holds its result.
#include "script/script_calls_out.h"
#include "script/script_name_queries.h"
#include "script/script_translate_steps.h"
#include "script/script_translate_text.h"
#include "script/script_translation.h"

namespace script {

namespace {

// At most this many identifiers of one line are examined for calls; kMaxArguments caps the
// arguments split from one call.
constexpr std::size_t kMaxCallNames = 200;
constexpr std::size_t kMaxArguments = 200;

// Names call n's result cell, e.g. "ABS" and 2 give "ABS.F2"; CallStep leaves exactly this text in
// the line because it replaces only the braces and keeps the name before them.
std::string resultCell(const std::string& name, int n) { return name + ".F" + std::to_string(n); }

// Marks the calls of the line: X=v becomes X{v}, X(a)=v becomes X{a, v},
// X(a) becomes X{a}, a lone X becomes X{}. False when there is none.
bool markCalls(ScriptTranslation& t, std::string& line) {
    bool found = false;
    std::size_t from = 0;
    TextSpan s;
    for (std::size_t k = 0; k < kMaxCallNames && NextIdentifier(line, from, s); ++k) {
        std::string id = line.substr(s.pos, s.length);
        from = s.end();
        if (ClassifyCall(t, id) == CallKind::kNone) continue;
        found = true;
        std::size_t after = s.end();
        // X=v: the "=" becomes "(" and a ")" closes the line, so the check below turns it into
        // X{v}.
        if (after < line.size() && line[after] == '=') {
            line[after] = '(';
            line += ')';
        } else if (after < line.size() && line[after] == '(') {
            // X(a)=v: the first ")=" outside quotes becomes ", " and a ")" is appended, giving
            // X(a, v), which then becomes X{a, v}.
            std::size_t set = FindOutsideQuotes(line, ")=", after);
            if (set != std::string::npos) {
                line.replace(set, 2, ", ");
                line += ')';
            }
        }
        // Not an else: a call rewritten above now has its "(" here too. Only braces mark calls, so
        // grouping parentheses never reach deepestBrace.
        if (after < line.size() && line[after] == '(') {
            std::size_t close = MatchingClose(line, after, '(', ')');
            if (close != std::string::npos) line[close] = '}';
            line[after] = '{';
        } else {
            line.insert(after, "{}");
        }
        // Scanning resumes just inside the call, so calls among its arguments are marked too;
        // after an inserted "{}" it resumes at the "}".
        from = after + 1;
    }
    return found;
}

// The first "{" of the deepest level, npos when none is left.
std::size_t deepestBrace(const std::string& line) {
    // Only a brace that goes deeper than any before is recorded, so among siblings the leftmost
    // wins: in A{B{1},C{2}} the brace after B is returned. Quoted text is skipped.
    int depth = 0, best = 0;
    std::size_t at = std::string::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '{') {
            if (++depth > best) best = depth, at = i;
        } else if (c == '}') {
            --depth;
        }
    }
    return at;
}

void emitEntryCall(ScriptTranslation& t, const std::string& name, int n, std::vector<std::string> args) {
    std::string called = name;
    std::vector<int> wanted(args.size(), -1);
    // The comparison entries take numbers (DBLCOMP2) or cells (DBLCOMP3):
    // a text on either side compares texts, the other side written as text.
    if (name == "DBLCOMP2" || name == "DBLCOMP3") {
        if (args.size() != 3) {
            t.Fail(InvalidComparisonText(t.currentLine));
            return;
        }
        // Either operand being text sends both as cells to DBLCOMP3; the third argument, the
        // operator code, is always pushed as a number.
        bool texts = IsStringExpression(t, args[0]) || IsStringExpression(t, args[1]);
        called = texts ? "DBLCOMP3" : "DBLCOMP2";
        wanted = {texts ? 1 : 0, texts ? 1 : 0, 0};
    }
    ScriptEntry entry = FindScriptEntry(called);
    // Arguments are pushed last first, so argument 1 ends on top of the stack.
    for (std::size_t k = args.size(); k-- > 0;) PushArgument(t, args[k], wanted[k]);
    t.Emit(EntryCallLine(entry.entryName));
    // The cell takes the name written in the line, not the entry called, so a DBLCOMP2 switched to
    // DBLCOMP3 still yields DBLCOMP2.Fn.
    std::string cell = resultCell(name, n);
    switch (entry.family) {
        case EntryFamily::kNumber:
            t.DeclareNumber(cell);
            // A number entry leaves its result on the x87 stack; FSTP pops it into the cell.
            t.Emit("FSTP " + cell);
            t.Emit("WAIT");
            break;
        case EntryFamily::kText:
            t.DeclareStringCell(cell, 512, " 'STRING$$$");
            // The text entry's EAX and the result cell's address go to zantPoeString, the cell on
            // top.
            t.Emit("PUSH EAX");
            t.Emit("PUSH ADDR " + cell);
            t.Emit(EntryCallLine("zantPoeString"));
            break;
        default:
            break;
    }
}

void emitFunctionCall(ScriptTranslation& t, const std::string& name, int n, const std::vector<std::string>& args) {
    const ScriptFunction* f = t.FindFunction(name);
    // An unknown name emits nothing and raises no error here.
    if (!f) return;
    // The function removes exactly the bytes of its parameters: the call must
    // push them, each as the parameter's kind.
    if (args.size() != f->parameters.size()) {
        t.Fail("FUNCTION " + name + ": " + std::to_string(f->parameters.size()) + " par\xE2metro(s), " +
               std::to_string(args.size()) + " argumento(s)");
        return;
    }
    for (std::size_t k = args.size(); k-- > 0;)
        PushArgument(t, args[k], f->parameters[k].back() == '\xB0' ? 1 : 0);
    t.Emit("CALLNEAR FNC" + kGen + name);
    std::string cell = resultCell(name, n);
    // A text function leaves its result in SC.FNCV + kGen + name, copied into a 512-capacity cell;
    // a number function leaves it on the x87 stack.
    if (f->isString) {
        t.DeclareStringCell(cell, 512);
        t.Emit(cell + " = SC.FNCV" + kGen + name);
    } else {
        t.DeclareNumber(cell);
        t.Emit("FSTP " + cell);
        t.Emit("WAIT");
    }
}

}  // namespace

bool IsStringOperand(ScriptTranslation& t, const std::string& operand) {
    // Any operand naming an SC. or SV. cell counts as text.
    if (Contains(operand, "SC.") || Contains(operand, "SV.")) return true;
    std::size_t f = operand.rfind(".F");
    // Otherwise only a result cell (a non-empty name, ".F" and digits only) can be text, decided
    // by its name: "MID.F3" by what MID is.
    if (f == std::string::npos || f == 0 || f + 2 >= operand.size()) return false;
    for (std::size_t k = f + 2; k < operand.size(); ++k)
        if (operand[k] < '0' || operand[k] > '9') return false;
    std::string name = operand.substr(0, f);
    switch (ClassifyCall(t, name)) {
        case CallKind::kEntry: return FindScriptEntry(name).family == EntryFamily::kText;
        case CallKind::kSheetCommand: return t.SheetCommand(name).resultType == 1;
        case CallKind::kScriptFunction: return t.FindFunction(name)->isString;
        case CallKind::kDeclaredFunction: return t.FindDeclared(name)->resultType == 2;
        case CallKind::kNone: break;
    }
    // The function being translated calls itself by its result cell's name.
    const ScriptFunction* fn = t.FindFunction(name);
    return fn && fn->isString;
}

bool IsStringExpression(ScriptTranslation& t, const std::string& expression) {
    // One text operand among the first 400 identifiers makes the whole expression text.
    for (const auto& s : Identifiers(expression, 400))
        if (IsStringOperand(t, expression.substr(s.pos, s.length))) return true;
    return false;
}

void PushArgument(ScriptTranslation& t, const std::string& argument, int wanted, int stringCapacity) {
    std::string arg = argument;
    if (arg.empty()) {
        t.Fail("argumento vazio");
        return;
    }
    bool isText = IsStringExpression(t, arg);
    // wanted -1 keeps the argument's own kind, 1 forces text and 0 forces a number.
    bool asText = wanted < 0 ? isText : wanted == 1;
    if (asText) {
        // A concatenation ("+") or a number is first assigned to a fresh SV.STRPRM cell of
        // stringCapacity; a lone text cell is pushed by address as it is.
        if (!isText || arg.find('+') != std::string::npos) {
            // Computed into a temporary first; a number is written as text.
            std::string tmp = "SV.STRPRM" + std::to_string(t.NextTemp());
            t.DeclareStringCell(tmp, stringCapacity);
            t.Emit(tmp + "=" + arg);
            arg = tmp;
        }
        t.Emit("PUSH ADDR " + arg);
        return;
    }
    // A text or any arithmetic is first assigned to a fresh Prm number cell, so one 8-byte cell is
    // pushed.
    if (isText || arg.find_first_of("+-*/") != std::string::npos) {
        std::string tmp = "Prm" + std::to_string(t.NextTemp());
        t.DeclareNumber(tmp);
        t.Emit(tmp + "=" + arg);
        arg = tmp;
    }
    // The dword at offset 4 goes first, so the 8-byte number lies on the stack in the cell's own
    // byte order.
    t.Emit("PUSH DWORD " + arg + "&4");
    t.Emit("PUSH DWORD " + arg);
}

bool CallStep(ScriptTranslation& t, const std::string& input) {
    std::string line = input;
    // False tells the caller that the line holds no call.
    if (!markCalls(t, line)) return false;
    int n = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        std::size_t open = deepestBrace(line);
        if (open == std::string::npos) break;
        std::size_t b = open;
        while (b > 0 && IsIdentifierChar(line[b - 1])) --b;
        std::string name = line.substr(b, open - b);
        // The deepest brace holds no other brace, so the first "}" after it closes it; without
        // one, the rest of the line is taken.
        std::size_t close = line.find('}', open);
        std::size_t stop = close == std::string::npos ? line.size() : close + 1;
        std::string inner = line.substr(open + 1, (close == std::string::npos ? line.size() : close) - open - 1);
        std::vector<std::string> args = SplitArguments(inner, kMaxArguments);
        // Calls are numbered from 1 for each line, innermost first.
        ++n;
        switch (ClassifyCall(t, name)) {
            case CallKind::kEntry: emitEntryCall(t, name, n, args); break;
            case CallKind::kScriptFunction: emitFunctionCall(t, name, n, args); break;
            case CallKind::kSheetCommand: EmitSheetCommandCall(t, name, n, args); break;
            case CallKind::kDeclaredFunction: EmitDeclaredCall(t, name, n, args); break;
            case CallKind::kNone: t.Fail("chamada inv\xE1lida: " + name); break;
        }
        // X=ABS{SQR{Y}} becomes X=ABS{SQR.F1}, then X=ABS.F2.
        line.replace(open, stop - open, ".F" + std::to_string(n));
        // After the first error the line is given up but still reported as handled.
        if (!t.errors.empty()) return true;
    }
    // Only an assignment is emitted; a bare call leaves no statement after its code.
    if (FindOutsideQuotes(line, "=") != std::string::npos) t.Emit(line);
    return true;
}

}  // namespace script
