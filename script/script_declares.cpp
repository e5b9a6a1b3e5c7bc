// DECLARE in event scripts: the declaration read into the DECLARE table, the
// code that loads its library and binds its function where the line stood,
// and the calls of declared functions.
//
// The cells of a declaration are named after its script name and after the
// library's number in this compilation (library texts may hold blanks,
// colons and backslashes that no cell name can):
//   "SGP.LIB" + k     the library text            "DLLI§LIB" + k  its handle
//   "SGF." + name     the exported name           "DLLP§" + name  the bound slot
//   "SGS." + name     the signature (declared_functions.h)
#include <algorithm>

#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "script/declared_functions.h"
#include "script/script_calls_out.h"
#include "script/script_name_queries.h"
#include "script/script_translate_steps.h"
#include "script/script_translate_text.h"
#include "script/script_translation.h"

namespace script {

namespace {

constexpr std::size_t kMaxParameterWords = 100;
constexpr int kDeclaredTextCapacity = 1024;

int typeCode(const std::string& word) {
    static const char* const kTypes[] = {"DOUBLE", "STRING", "LONG", "INTEGER", "WORD", "DWORD", "BYTE"};
    for (int i = 0; i < 7; ++i)
        if (word == kTypes[i]) return i + 1;
    return 0;
}

// The next word by the identifier rules, double quotes being plain separators.
bool nextWord(const std::string& line, std::size_t& at, std::string& word, std::size_t* start = nullptr) {
    while (at < line.size() && !foundation::IsIdentStartChar(line[at])) ++at;
    if (at >= line.size()) return false;
    std::size_t b = at;
    while (at < line.size() && foundation::IsIdentChar(line[at])) ++at;
    word = line.substr(b, at - b);
    if (start) *start = b;
    return true;
}

std::string parameterCodes(const std::string& normalized) {
    std::size_t open = normalized.find('(');
    if (open == std::string::npos) return {};
    std::size_t close = normalized.find(')', open);
    std::string inside = normalized.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    std::string codes;
    bool atStart = true;
    std::size_t at = 0;
    std::string word;
    for (std::size_t k = 0; k < kMaxParameterWords && nextWord(inside, at, word); ++k) {
        if (atStart) {
            codes += word == "BYVAL" ? '2' : '1';
            atStart = false;
            if (word == "BYVAL") continue;
        }
        if (word == "AS") continue;
        if (int type = typeCode(word)) {
            codes += static_cast<char>('0' + type);
            atStart = true;
        }
    }
    if (!atStart) codes.pop_back();  // a parameter without a type passes nothing
    return codes;
}

int resultType(const std::string& normalized) {
    std::size_t as = normalized.find(")AS");
    if (as == std::string::npos) return kDeclaredNone;
    std::size_t at = as + 3;
    std::string word;
    if (!nextWord(normalized, at, word)) return kDeclaredDouble;
    int type = typeCode(word);
    return type ? type : kDeclaredDouble;
}

std::string libraryCell(std::size_t index) { return "LIB" + std::to_string(index); }

// The loading code of one declaration, in the place of its line.
std::vector<std::string> loadingLines(ScriptTranslation& t, DeclaredFunction& d) {
    std::vector<std::string> out;
    std::size_t library = 0;
    bool loaded = false;
    for (const auto& earlier : t.declares) {
        if (&earlier == &d) break;
        if (earlier.library == d.library) loaded = true;
    }
    // Libraries are numbered by their first declaration.
    std::vector<std::string> seen;
    for (const auto& e : t.declares) {
        if (std::find(seen.begin(), seen.end(), e.library) == seen.end()) seen.push_back(e.library);
        if (&e == &d) break;
    }
    library = static_cast<std::size_t>(std::find(seen.begin(), seen.end(), d.library) - seen.begin()) + 1;
    const std::string handleCell = "DLLI" + kGen + libraryCell(library);
    if (!loaded) {
        t.DeclareStringWithText("SGP." + libraryCell(library), d.library);
        t.DeclareBytes(handleCell, {0, 0, 0, 0});
        out.push_back("ASM PUSH ADDR SGP." + libraryCell(library) + "&4");
        out.push_back("ASM " + EntryCallLine("zantLOADLIBRARY"));
        out.push_back("ASM MOV " + handleCell + ",EAX");
    }
    d.loaded = true;
    DeclaredSignature signature{d.parameterCodes, d.resultType};
    t.DeclareStringWithText("SGF." + d.scriptName, d.exportName);
    t.DeclareStringWithText("SGS." + d.scriptName, signature.text());
    t.DeclareBytes("DLLP" + kGen + d.scriptName, {0, 0, 0, 0});
    out.push_back("ASM PUSH ADDR SGS." + d.scriptName + "&4");
    out.push_back("ASM PUSH ADDR SGF." + d.scriptName + "&4");
    out.push_back("ASM PUSH " + handleCell);
    out.push_back("ASM " + EntryCallLine("zantGETPROCADDRESS"));
    out.push_back("ASM MOV DLLP" + kGen + d.scriptName + ",EAX");
    return out;
}

}  // namespace

bool ParseDeclare(const std::string& line, DeclaredFunction& out) {
    std::size_t at = 0;
    std::string w1, w2, w3, w4;
    if (!nextWord(line, at, w1) || foundation::FoldUpper(w1) != "DECLARE") return false;
    if (!nextWord(line, at, w2)) return false;
    w2 = foundation::FoldUpper(w2);
    if (w2 != "FUNCTION" && w2 != "SUB") return false;
    if (!nextWord(line, at, w3) || !nextWord(line, at, w4) || foundation::FoldUpper(w4) != "LIB") return false;
    DeclaredFunction d;
    d.exportName = w3;
    d.scriptName = foundation::FoldUpper(w3);
    // The library: a quoted text whole, else one word.
    std::size_t p = at;
    while (p < line.size() && line[p] == ' ') ++p;
    if (p < line.size() && line[p] == '"') {
        std::size_t close = line.find('"', p + 1);
        if (close == std::string::npos) return false;
        d.library = line.substr(p + 1, close - p - 1);
        at = close + 1;
    } else if (!nextWord(line, at, d.library)) {
        return false;
    }
    if (d.library.empty()) return false;
    // ALIAS right after the library names the function for the script.
    std::size_t afterLibrary = at;
    std::string w;
    if (nextWord(line, at, w) && foundation::FoldUpper(w) == "ALIAS" && nextWord(line, at, w)) {
        d.scriptName = foundation::FoldUpper(w);
    } else {
        at = afterLibrary;
    }
    std::size_t open = line.find('(', afterLibrary);
    std::string normalized = open == std::string::npos ? std::string() : foundation::NormalizeExpression(line.substr(open));
    d.parameterCodes = parameterCodes(normalized);
    d.resultType = resultType(normalized);
    out = std::move(d);
    return true;
}

void ExpandDeclares(ScriptTranslation& t, std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        DeclaredFunction d;
        if (!ParseDeclare(foundation::StripComment(lines[i]), d)) continue;
        if (t.declares.size() >= kMaxDeclares) {
            t.Fail("mais de " + std::to_string(kMaxDeclares) + " DECLARE: " + d.scriptName);
            return;
        }
        t.declares.push_back(std::move(d));
        std::vector<std::string> code = loadingLines(t, t.declares.back());
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), code.begin(), code.end());
        i += code.size();
        --i;
    }
}

void EmitDeclaredCall(ScriptTranslation& t, const std::string& name, int n, const std::vector<std::string>& arguments) {
    const DeclaredFunction* d = t.FindDeclared(name);
    if (!d) return;
    DeclaredSignature signature{d->parameterCodes, d->resultType};
    // The bound slot removes exactly the declared arguments.
    if (static_cast<int>(arguments.size()) != signature.parameterCount()) {
        t.Fail("DECLARE " + name + ": " + std::to_string(signature.parameterCount()) + " par\xE2metro(s), " +
               std::to_string(arguments.size()) + " argumento(s)");
        return;
    }
    for (std::size_t k = arguments.size(); k-- > 0;) {
        const std::string& arg = arguments[k];
        int type = signature.parameterType(static_cast<int>(k));
        if (type == kDeclaredString) {
            std::string cell = arg;
            if (!IsStringExpression(t, arg) || arg.find('+') != std::string::npos) {
                cell = "SV.STRPRM" + std::to_string(t.NextTemp());
                t.DeclareStringCell(cell, kDeclaredTextCapacity);
                t.Emit(cell + "=" + arg);
            }
            t.Emit("PUSH ADDR " + cell + "&4");
            continue;
        }
        PushArgument(t, arg, 0);
        if (type != kDeclaredDouble) {
            t.Emit(EntryCallLine("zantDblInt"));
            t.Emit("PUSH EAX");
        }
    }
    t.Emit("CALL DLLP" + kGen + name);
    const std::string result = name + ".F" + std::to_string(n);
    // Only the bits of the declared width count: the rest of EAX is whatever
    // the function left there.
    switch (d->resultType) {
        case kDeclaredNone: return;
        case kDeclaredString:
            t.DeclareStringCell(result, kDeclaredTextCapacity);
            t.Emit("PUSH EAX");
            t.Emit("PUSH ADDR " + result);
            t.Emit(EntryCallLine("zantPoeStringZ"));
            return;
        case kDeclaredDouble: break;
        case kDeclaredInteger: t.Emit("CWDE"); [[fallthrough]];
        case kDeclaredLong:
        case kDeclaredDWord:
            t.Emit("PUSH EAX");
            t.Emit(EntryCallLine("zantIntDbl"));
            break;
        case kDeclaredWord:
        case kDeclaredByte:
            t.Emit(d->resultType == kDeclaredWord ? "AND EAX,0000FFFF" : "AND EAX,000000FF");
            t.Emit("PUSH EAX");
            t.Emit(EntryCallLine("zantIntDbl"));
            break;
    }
    t.DeclareNumber(result);
    t.Emit("FSTP " + result);
    t.Emit("WAIT");
}

}  // namespace script
