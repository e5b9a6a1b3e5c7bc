// The statement level of the event-script translation: lines are split,
// framed and normalised, and each statement form is rewritten in place into
// assembler lines ("ASM " + text) or into lines the final pass compiles.
#include <cstdint>
#include <set>
#include <string_view>

#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "script/assembler.h"
#include "script/script_name_queries.h"
#include "script/script_translate.h"
#include "script/script_translate_steps.h"
#include "script/script_translate_text.h"
#include "script/script_translation.h"

namespace script {

namespace {

using Lines = std::vector<std::string>;

// Three kGen marks after END FUNCTION tag the return line that translateFunction writes, so
// statementLoop can tell where a translated function ends and clear currentFunction there.
const std::string kEndFunctionMark = "END FUNCTION" + kGen + kGen + kGen;

void insertAt(Lines& lines, std::size_t at, const Lines& more) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
}

// ---- line split

std::size_t wordCount(const std::string& s, std::size_t atMost) { return Identifiers(s, atMost).size(); }

// Each line is cut at its first colon outside quotes, and the rest goes onto a new line that the
// loop visits next and may cut again: "A=1:B=2:C=3" becomes "A=1", then "B=2:C=3", which becomes
// "B=2" and "C=3". ASM lines are never cut.
void splitLines(Lines& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string s = foundation::StripComment(lines[i]);
        if (foundation::FoldUpper(FirstWord(s)) != "ASM") {
            std::size_t colon = FindOutsideQuotes(s, ":");
            // The two-word test keeps a label line such as "LOOP:" whole, because it has only one
            // identifier before its colon.
            if (colon != std::string::npos && wordCount(s, 2) >= 2) {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, s.substr(colon + 1));
                s.erase(colon);
            }
        }
        lines[i] = s;
    }
}

// ---- &H and &B literals

std::string replaceRadixLiterals(const std::string& s) {
    // Outside double quotes, "&H" and "&B" literals become decimal text: "&H1F" gives "31" and
    // "&B101" gives "5".
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && c == '&' && i + 1 < s.size() && (s[i + 1] == 'H' || s[i + 1] == 'h' || s[i + 1] == 'B' || s[i + 1] == 'b')) {
            bool hex = s[i + 1] == 'H' || s[i + 1] == 'h';
            std::size_t j = i + 2;
            std::uint64_t v = 0;
            int digits = 0;
            // Digits are read until the first character that is not a digit of the radix, up to 64
            // of them.
            while (j < s.size() && digits < 64) {
                char d = s[j];
                int x = -1;
                if (d >= '0' && d <= '9') x = d - '0';
                else if (hex && d >= 'A' && d <= 'F') x = d - 'A' + 10;
                else if (hex && d >= 'a' && d <= 'f') x = d - 'a' + 10;
                // In binary only 0 and 1 count, so "&B12" reads "1" and copies the "2" after it,
                // which gives "12".
                if (x < 0 || (!hex && x > 1)) break;
                v = hex ? v * 16 + static_cast<std::uint64_t>(x) : v * 2 + static_cast<std::uint64_t>(x);
                ++digits;
                ++j;
            }
            // With no digit after the prefix, as in "&Hx", nothing is replaced: the "&" is copied
            // and the letter follows on the next pass.
            if (digits > 0) {
                out += std::to_string(v);
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// ---- matching block ends

// The index of the line that closes the block opened at `from`: lines whose
// first word is `open` nest, `isClose` ends one level. npos when none.
template <typename IsClose>
std::size_t findBlockEnd(const Lines& lines, std::size_t from, const std::string& open, IsClose isClose) {
    int depth = 0;
    for (std::size_t j = from + 1; j < lines.size(); ++j) {
        const std::string& l = lines[j];
        if (FirstWord(l) == open) {
            ++depth;
        } else if (isClose(l)) {
            // Only a close at depth 0 matches. For IF, IF, END IF, END IF starting at the first
            // IF, the last END IF is returned.
            if (depth == 0) return j;
            --depth;
        }
    }
    return std::string::npos;
}

// The whole line is compared, so a close with text after it does not end a block.
bool isEndFunction(const std::string& l) { return l == "END FUNCTION"; }
bool isEndIf(const std::string& l) { return l == "END IF"; }

// ---- the function table

void buildFunctionTable(ScriptTranslation& t, const Lines& lines) {
    // The table is built before any statement is translated, so a call written above its FUNCTION
    // is still classified as a script function. Each function gets a result cell, and each
    // parameter gets a cell.
    for (const auto& l : lines) {
        if (FirstWord(l) != "FUNCTION") continue;
        std::string name = foundation::NthWord(2, l);
        if (name.empty()) continue;
        // The first function past the limit fails the translation; the functions recorded before
        // it stay in the table.
        if (t.functions.size() >= static_cast<std::size_t>(kMaxScriptFunctions)) {
            t.Fail("mais de " + std::to_string(kMaxScriptFunctions) + " fun\xE7\xF5" "es (FUNCTION " + name + ")");
            return;
        }
        ScriptFunction f;
        f.name = name;
        std::size_t open = FindOutsideQuotes(l, "(");
        std::size_t close = open == std::string::npos ? open : FindOutsideQuotes(l, ")", open);
        if (open != std::string::npos && close != std::string::npos) {
            std::string list = l.substr(open + 1, close - open - 1);
            // After these replacements a text parameter ends in the \xB0 mark, which later steps
            // test with p.back().
            list = foundation::ReplaceWordOutsideQuotes("AS", "", list);
            list = foundation::ReplaceWordOutsideQuotes("STRING", "\xB0", list);
            list = foundation::NormalizeExpression(list);
            for (auto& p : SplitArguments(list, 100))
                if (!p.empty()) f.parameters.push_back(p);
        }
        // A function returns a text when its line ends in STRING. Parameter cells are named
        // without the function, so two functions with a parameter of the same name share one cell.
        f.isString = l.size() >= 6 && l.compare(l.size() - 6, 6, "STRING") == 0;
        if (f.isString) t.DeclareStringCell("SC.FNCV" + kGen + name, 512);
        else t.DeclareNumber("FNCV" + kGen + name);
        for (const auto& p : f.parameters) {
            if (p.back() == '\xB0') t.DeclareStringCell("SC.FNCV" + kGen + p.substr(0, p.size() - 1), 512);
            else t.DeclareNumber("FNCV" + kGen + p);
        }
        t.functions.push_back(std::move(f));
    }
}

// ---- FUNCTION

bool isKeyword(const std::string& w) {
    // The comparison is exact, so only upper-case words match; the lines have been normalised
    // before this.
    static const char* const kKeywords[] = {"FOR",  "GOTO", "GOSUB", "RETURN", "IF",       "THEN", "DIM",
                                            "RET",  "END",  "FUNCTION", "EXIT", "ASM",     "TO",   "NEXT",
                                            "ELSE", "ELSEIF", "WHILE", "WEND",  "AND",     "OR",   "SUPERDIM",
                                            "GLOBALWRITE", "GLOBALREAD"};
    for (const char* k : kKeywords)
        if (w == k) return true;
    return false;
}

// A function's own name, its parameters and its locals get their cell names.
std::string renameInFunction(ScriptTranslation& t, const ScriptFunction& f, const std::string& line) {
    std::string out = line;
    std::size_t from = 0;
    TextSpan s;
    // The scan resumes after each replacement so that an inserted name is not scanned again. The
    // guard stops a line after 1000 identifiers.
    for (int guard = 0; guard < 1000 && NextIdentifier(out, from, s); ++guard) {
        std::string id = out.substr(s.pos, s.length);
        std::string replacement;
        // Inside function F with parameter A, "X=A" becomes "FNC"+kGen+"F"+kGen+"X=FNCV"+kGen+"A".
        // Generated names, keywords and callable names are left as they are.
        if (id == f.name) {
            replacement = "FNCV" + kGen + id;
        } else if (id.find(kGenMark) != std::string::npos || isKeyword(id)) {
            replacement = id;
        } else {
            bool parameter = false;
            for (const auto& p : f.parameters) {
                std::string pn = p.back() == '\xB0' ? p.substr(0, p.size() - 1) : p;
                if (pn == id) parameter = true;
            }
            if (parameter) replacement = "FNCV" + kGen + id;
            else if (ClassifyCall(t, id) != CallKind::kNone) replacement = id;
            else replacement = "FNC" + kGen + f.name + kGen + id;
        }
        out.replace(s.pos, s.length, replacement);
        from = s.pos + replacement.size();
    }
    return out;
}

// Emits the entry code that copies each argument into its cell. The first parameter lies just
// above the return address, so the offset starts at 4. A text argument is a 4-byte pointer handed
// with its cell's address to zantPoeString. A number is 8 bytes, copied as two dwords.
Lines parameterCopy(const ScriptFunction& f, int& offset) {
    Lines out;
    // For the parameters (A\xB0, B), A is read at ESP+4 and B at ESP+8, and the offset ends at 16:
    // 12 argument bytes for the RET to remove.
    offset = 4;
    for (const auto& p : f.parameters) {
        if (p.back() == '\xB0') {
            std::string cell = "SC.FNCV" + kGen + p.substr(0, p.size() - 1);
            // Cell addresses are EBP plus the cell's ADDR, and EBP holds the base that the
            // prologue in TranslateStatements sets.
            out.insert(out.end(), {"ASM MOV EAX,ESP", "ASM ADD EAX," + Hex8(static_cast<std::uint32_t>(offset)),
                                   "ASM MOV EDX,[EAX]", "ASM PUSH EDX", "ASM MOV EAX,EBP",
                                   "ASM ADD EAX,ADDR " + cell, "ASM PUSH EAX", "ASM " + EntryCallLine("zantPoeString")});
            offset += 4;
        } else {
            std::string cell = "FNCV" + kGen + p;
            out.insert(out.end(), {"ASM MOV EAX,ESP", "ASM ADD EAX," + Hex8(static_cast<std::uint32_t>(offset)),
                                   "ASM MOV ECX,[EAX]", "ASM PUSH EAX", "ASM MOV EAX,EBP", "ASM ADD EAX,ADDR " + cell,
                                   "ASM MOV EDX,EAX", "ASM MOV [EDX],ECX", "ASM POP EAX",
                                   "ASM DB 8B,48,04 ' MOV ECX,[EAX+4]", "ASM DB 89,4A,04 ' MOV [EDX+4],ECX"});
            offset += 8;
        }
    }
    return out;
}

// Rewrites FUNCTION at line i through its END FUNCTION; returns the index of
// the function's entry label, npos when the block does not close.
std::size_t translateFunction(ScriptTranslation& t, Lines& lines, std::size_t i) {
    std::string name = foundation::NthWord(2, lines[i]);
    const ScriptFunction* fp = t.FindFunction(name);
    std::size_t end = findBlockEnd(lines, i, "FUNCTION", isEndFunction);
    // A name missing from the table fails nothing here; the caller then just goes on after the
    // FUNCTION line.
    if (!fp || end == std::string::npos) {
        if (end == std::string::npos) t.Fail("FUNCTION sem END FUNCTION: " + lines[i]);
        return std::string::npos;
    }
    ScriptFunction f = *fp;
    // The body, at depth 0: names renamed, EXIT FUNCTION marked.
    int depth = 0;
    Lines body;
    int offset = 4;
    Lines copy = parameterCopy(f, offset);
    int parameterBytes = offset - 4;
    // A number function loads its result cell onto the x87 stack before returning. A text function
    // leaves its result in its SC cell.
    std::string ret = parameterBytes ? "ASM RET " + Hex4(static_cast<unsigned>(parameterBytes)) : "ASM RET";
    Lines returnLines;
    if (!f.isString) returnLines.push_back("ASM FLD FNCV" + kGen + f.name);
    for (std::size_t k = i + 1; k < end; ++k) {
        std::string l = lines[k];
        std::string w = FirstWord(l);
        if (w == "FUNCTION") ++depth;
        else if (isEndFunction(l) && depth > 0) --depth;
        if (depth == 0 && w != "ASM") {
            if (l == "EXIT FUNCTION") {
                body.insert(body.end(), returnLines.begin(), returnLines.end());
                body.push_back(ret);
                continue;
            }
            l = renameInFunction(t, f, l);
        }
        body.push_back(l);
    }
    Lines block;
    // Main code that reaches the definition goes on after it.
    block.push_back("ASM JMP FNCEND" + kGen + f.name);
    block.push_back("ASM FNC" + kGen + f.name + ":");
    block.insert(block.end(), copy.begin(), copy.end());
    block.insert(block.end(), body.begin(), body.end());
    block.insert(block.end(), returnLines.begin(), returnLines.end());
    block.push_back(ret + " '" + kEndFunctionMark);
    block.push_back("ASM FNCEND" + kGen + f.name + ":");
    // Source lines i through END FUNCTION are replaced by the block. Returning i+1, the entry
    // label, makes statementLoop go on with the first line after it. currentFunction is set here
    // so that loop labels inside the body get the function's name as prefix.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(end) + 1);
    insertAt(lines, i, block);
    t.currentFunction = f.name;
    return i + 1;
}

// ---- WHILE, FOR, IF

void translateWhile(ScriptTranslation& t, Lines& lines, std::size_t& i) {
    std::string line = lines[i];
    std::size_t wend = findBlockEnd(lines, i, "WHILE", [](const std::string& l) { return FirstWord(l) == "WEND"; });
    if (wend == std::string::npos) {
        t.Fail("WHILE sem WEND: " + line);
        return;
    }
    // The loop's own labels are numbered by whileCount. The top label also carries the current
    // function's name.
    int n = t.whileCount++;
    const std::string& fn = t.currentFunction;
    std::string top = fn + "WHILE" + kGen + "LB" + std::to_string(n);
    std::string exit = "LB.WEND" + std::to_string(n);
    // WEND becomes a jump back to the top, followed by the exit label; the test lines at the top
    // are followed by a jump to that exit.
    lines[wend] = "ASM JMP " + top;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(wend) + 1, "ASM " + exit + ":");
    Lines pre = {"ASM " + top + ":"};
    Lines test = ConditionTest(t, line.size() > 5 ? line.substr(5) : std::string(), line);
    pre.insert(pre.end(), test.begin(), test.end());
    pre.push_back("ASM JMP " + exit);
    // The WHILE line is emptied and the prologue is put in front of it. Adding pre.size() to i
    // lands on the emptied line, so the loop next visits the body.
    lines[i].clear();
    insertAt(lines, i, pre);
    i += pre.size();
}

// The limit is evaluated once, before the start value, and the step is always +1. The test sits
// only at NEXT, so the body runs once before any test: "FOR I=5 TO 1" runs it with I=5.
void translateFor(ScriptTranslation& t, Lines& lines, std::size_t& i) {
    std::string line = lines[i];
    auto isNext = [](const std::string& l) { return FirstWord(l) == "NEXT"; };
    std::size_t next = findBlockEnd(lines, i, "FOR", isNext);
    // The loop variable, and "TO" among the first 40 identifiers.
    std::vector<TextSpan> ids = Identifiers(line, 41);
    std::size_t toPos = std::string::npos;
    // The search starts at the second identifier, so a loop variable named TO is not taken for the
    // keyword.
    for (std::size_t k = 1; k < ids.size(); ++k)
        if (line.compare(ids[k].pos, ids[k].length, "TO") == 0 && ids[k].length == 2) {
            toPos = ids[k].pos;
            break;
        }
    std::size_t eq = FindOutsideQuotes(line, "=");
    if (ids.size() < 2 || toPos == std::string::npos || eq == std::string::npos || eq > toPos) {
        // Left for the final pass, which reports it as a syntax error; its
        // NEXT goes with it.
        if (next != std::string::npos) lines[next].clear();
        return;
    }
    if (next == std::string::npos) {
        t.Fail("FOR sem NEXT: " + line);
        return;
    }
    std::string var = line.substr(ids[1].pos, ids[1].length);
    std::string start = TrimSpaces(line.substr(eq + 1, toPos - eq - 1));
    std::string limit = TrimSpaces(line.substr(toPos + 2));
    int n = t.forCount++;
    const std::string& fn = t.currentFunction;
    std::string startCell = fn + "FOR1" + kGen + "F" + std::to_string(n);
    std::string limitCell = fn + "FOR2" + kGen + "F" + std::to_string(n);
    std::string top = fn + "FOR" + kGen + "LB" + std::to_string(n);
    Lines tail = {var + "=" + var + "+1", "FN.OPERACAO=DBLCOMP2(" + var + "," + limitCell + ",1)"};
    Lines test = ConditionCheckLines(t);
    tail.insert(tail.end(), test.begin(), test.end());
    tail.push_back("ASM JMP " + top);
    // NEXT is rewritten first: it lies after i, so inserting there leaves i valid, while inserting
    // at i first would shift next.
    lines[next].clear();
    insertAt(lines, next, tail);
    Lines pre = {limitCell + "=" + limit, startCell + "=" + start, var + "=" + startCell, "ASM " + top + ":"};
    lines[i].clear();
    insertAt(lines, i, pre);
    i += pre.size();
}

void translateIf(ScriptTranslation& t, Lines& lines, std::size_t& i) {
    std::string line = lines[i];
    // The line must end in THEN and be at least 6 characters long; the condition is the text
    // between "IF" and "THEN".
    if (line.size() < 6 || line.compare(line.size() - 4, 4, "THEN") != 0) {
        t.Fail("IF sem THEN: " + line);
        return;
    }
    std::size_t endIf = findBlockEnd(lines, i, "IF", isEndIf);
    if (endIf == std::string::npos) {
        t.Fail("IF sem END IF: " + line);
        return;
    }
    // The pre-increment numbers IF blocks from 1. Nested IFs are skipped here and get their own
    // numbers when the loop reaches them.
    int n = ++t.ifCount;
    std::string ns = std::to_string(n);
    std::string condition = foundation::NormalizeExpression(line.substr(2, line.size() - 6));
    Lines pre = ConditionTest(t, condition, line);
    pre.push_back("ASM JMP LB.ENDIF" + ns);
    lines[i].clear();
    insertAt(lines, i, pre);
    i += pre.size();
    // falseJump is the index of the jump taken when the condition fails. Each ELSEIF or ELSE
    // retargets it.
    std::size_t falseJump = i - 1;
    bool hadElseIf = false, hadElse = false;
    int depth = 0;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
        const std::string l = lines[j];
        std::string w = FirstWord(l);
        if (w == "IF") {
            ++depth;
        } else if (isEndIf(l)) {
            if (depth > 0) {
                --depth;
                continue;
            }
            // With ELSEIF but no ELSE, the last jump would aim at an LB.ELSE label that is never
            // written, so it is retargeted to END IF.
            if (hadElseIf && !hadElse) lines[falseJump] = "ASM JMP LB.ENDIF" + ns;
            lines[j] = "ASM LB.ENDIF" + ns + ":";
            return;
        } else if (depth == 0 && w == "ELSEIF") {
            // The ELSEIF line stays between a new branch label and a jump to LB.ELSE.
            // translateElseIfConditions later turns it into its test, so a failed test falls onto
            // that jump, which becomes the next falseJump.
            std::string branch = "LB.ELSEIF" + ns + ".F" + std::to_string(t.elseIfCount++);
            lines[falseJump] = "ASM JMP " + branch;
            insertAt(lines, j, {"ASM JMP LB.ENDIF" + ns, "ASM " + branch + ":"});
            j += 2;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(j) + 1, "ASM JMP LB.ELSE" + ns);
            falseJump = ++j;
            hadElseIf = true;
        } else if (depth == 0 && l == "ELSE") {
            // "IF A THEN / X / ELSE / Y / END IF" becomes: test, JMP LB.ELSE1, X, JMP LB.ENDIF1,
            // LB.ELSE1:, Y, LB.ENDIF1:.
            lines[falseJump] = "ASM JMP LB.ELSE" + ns;
            lines[j] = "ASM JMP LB.ENDIF" + ns;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(j) + 1, "ASM LB.ELSE" + ns + ":");
            ++j;
            hadElse = true;
        }
    }
}

// GLOBALWRITE / GLOBALREAD: the listed cells into or out of the global area.
void translateGlobal(ScriptTranslation& t, Lines& lines, std::size_t& i, bool write) {
    std::string line = lines[i];
    // The entry is called once per statement. Then, for each identifier after the keyword (at most
    // 79), the address of its declared cell is pushed and the write or read entry is called.
    Lines out = {"ASM " + EntryCallLine("zantscriptprocINICIAGRAVAGLOBAL")};
    std::string entry = write ? "zantscriptprocGRAVAGLOBAL8" : "zantscriptprocLEGLOBAL8";
    std::vector<TextSpan> ids = Identifiers(line, 80);
    for (std::size_t k = 1; k < ids.size(); ++k) {
        std::string cell = DeclarationStep(t, line.substr(ids[k].pos, ids[k].length));
        out.push_back("ASM PUSH ADDR " + cell);
        out.push_back("ASM " + EntryCallLine(entry));
    }
    lines[i].clear();
    insertAt(lines, i, out);
    i += out.size();
}

// name=a=b: the name receives whether a equals b.
bool translateDoubleAssignment(Lines& lines, std::size_t i) {
    const std::string& l = lines[i];
    std::size_t eq1 = FindOutsideQuotes(l, "=");
    // The left side must be a single word, so "A(1)=B=C" stays unchanged.
    if (eq1 == std::string::npos || !IsPlainWord(l.substr(0, eq1))) return false;
    int depth = 0;
    bool quoted = false;
    std::size_t eq2 = std::string::npos;
    for (std::size_t k = eq1 + 1; k < l.size(); ++k) {
        char c = l[k];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == '=' && depth == 0) {
            eq2 = k;
            break;
        }
    }
    if (eq2 == std::string::npos) return false;
    std::string a = l.substr(eq1 + 1, eq2 - eq1 - 1);
    std::string b = l.substr(eq2 + 1);
    // A doubled "=" is read as one: "X=A==B" gives the same result as "X=A=B", namely
    // "X=DBLCOMP2(A,B,0)".
    if (!b.empty() && b[0] == '=') b.erase(0, 1);
    if (a.empty() || b.empty()) return false;
    lines[i] = l.substr(0, eq1) + "=DBLCOMP2(" + a + "," + b + ",0)";
    return true;
}

// The labels a GOTO or GOSUB may name: the script's own "NAME:" lines and
// labels written in its assembler lines.
std::set<std::string> jumpLabels(const Lines& lines) {
    // Labels are gathered from all lines before any is translated, so a jump may name a label that
    // appears further down.
    std::set<std::string> labels;
    for (const std::string& l : lines) {
        std::string text = l;
        const bool assembler = FirstWord(text) == "ASM";
        if (assembler) text = foundation::TrimBlanks(text.substr(3));
        const std::string w = FirstWord(text);
        if (w.empty()) continue;
        // The statement loop's own rule for a label line; an assembler line
        // may go on with an instruction after its label.
        if (text == w + ":" || (assembler && text.rfind(w + ":", 0) == 0)) labels.insert(w);
    }
    return labels;
}

// A jump to a name that is no label would run the bytes of whatever the
// assembler finds under that name (a variable's cell): it is an error.
// Generated names are the translation's own labels.
bool jumpTargetKnown(ScriptTranslation& t, const std::set<std::string>& labels, std::string_view target) {
    const std::string name = foundation::TrimBlanks(target);
    // An empty target is let through here. A name containing kGen counts as one of the
    // translation's own labels.
    if (name.empty() || labels.count(name) || name.find(kGen) != std::string::npos) return true;
    t.Fail("r\xF3tulo inexistente: " + name);
    return false;
}

void statementLoop(ScriptTranslation& t, Lines& lines) {
    // The set holds only the source's labels; labels written during translation carry kGen and
    // pass jumpTargetKnown that way.
    const std::set<std::string> labels = jumpLabels(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string& l = lines[i];
        // The marked return line ends a translated function; it must be checked before the ASM
        // skip below, because it is itself an ASM line.
        if (l.find(kEndFunctionMark) != std::string::npos) {
            t.currentFunction.clear();
            continue;
        }
        std::string w = FirstWord(l);
        if (w.empty() || w == "ASM") continue;
        if (l == "END FUNCTION") {
            l = "ASM RET";
            t.currentFunction.clear();
        } else if (l == "END") {
            l = "ASM JMP FIM" + kGen + "PROGRAMA";
        } else if (l == w + ":") {
            l = "ASM " + l;
        } else if (w == "GOSUB") {
            // Only the text after the keyword is the target. An unknown target ends the loop with
            // the error already recorded.
            if (!jumpTargetKnown(t, labels, std::string_view(l).substr(5))) return;
            l = "ASM CALLNEAR " + l.substr(5);
        } else if (w == "GOTO") {
            if (!jumpTargetKnown(t, labels, std::string_view(l).substr(4))) return;
            l = "ASM JMP " + l.substr(4);
        } else if (l == "RETURN") {
            l = "ASM RET";
        } else if (w == "GLOBALWRITE" || w == "GLOBALREAD") {
            translateGlobal(t, lines, i, w == "GLOBALWRITE");
        } else if (w == "WHILE") {
            translateWhile(t, lines, i);
        } else if (w == "FOR") {
            translateFor(t, lines, i);
        } else if (w == "IF") {
            translateIf(t, lines, i);
        } else if (w == "FUNCTION") {
            std::size_t label = translateFunction(t, lines, i);
            if (label != std::string::npos) i = label;
        } else if (w != "DIM" && w != "SUPERDIM" && w != "DECLARE") {
            translateDoubleAssignment(lines, i);
        }
        // The loop stops at the first error that any step records.
        if (!t.errors.empty()) return;
    }
}

// ELSEIF lines become their condition tests.
void translateElseIfConditions(ScriptTranslation& t, Lines& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string l = lines[i];
        if (FirstWord(l) != "ELSEIF") continue;
        // "ELSEIF" is six characters long; the text after it, without a trailing THEN, is the
        // condition.
        std::string c = l.substr(6);
        if (c.size() >= 4 && c.compare(c.size() - 4, 4, "THEN") == 0) c.erase(c.size() - 4);
        Lines test = ConditionTest(t, foundation::NormalizeExpression(c), l);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        insertAt(lines, i, test);
        // i moves to the last inserted test line, so the next pass of the loop looks at the line
        // after the test.
        i += test.size() - 1;
    }
}

}  // namespace

void TranslateStatements(ScriptTranslation& t, std::vector<std::string>& lines) {
    splitLines(lines);
    // The four lines put in front of the script save EBP and set it from EAX, the base that
    // parameterCopy adds cell addresses to.
    insertAt(lines, 0, {"ASM DB E8,0,0,0,0", "ASM POP EAX", "ASM PUSH EBP", "ASM MOV EBP,EAX"});
    for (auto& l : lines)
        l = foundation::NormalizeExpression(replaceRadixLiterals(foundation::StripComment(l)));
    // Functions are recorded after the lines are normalised and before any statement is rewritten,
    // and any error stops the steps that follow.
    buildFunctionTable(t, lines);
    if (!t.errors.empty()) return;
    statementLoop(t, lines);
    if (!t.errors.empty()) return;
    translateElseIfConditions(t, lines);
}

}  // namespace script
