// The declaration step: the cells one line needs (string literals, string
// variables, numeric variables, number constants), and the line rewritten to
// name them.
#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "script/script_name_queries.h"
#include "script/script_translate_steps.h"
#include "script/script_translate_text.h"
#include "script/script_translation.h"

namespace script {

namespace {

constexpr std::size_t kMaxLiterals = 200;
constexpr std::size_t kMaxPrefixed = 200;
constexpr std::size_t kMaxDeclared = 300;
constexpr int kDimCapacity = 512;
constexpr int kSuperDimCapacity = 32000;

// Each double-quoted text becomes the name of its literal cell.
std::string replaceLiterals(ScriptTranslation& t, const std::string& line) {
    std::string out;
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '"' || count >= kMaxLiterals) {
            out += line[i++];
            continue;
        }
        std::size_t close = line.find('"', i + 1);
        if (close == std::string::npos) {  // an unclosed quote stays as written
            out += line.substr(i);
            break;
        }
        out += t.DeclareLiteral(line.substr(i + 1, close - i - 1));
        ++count;
        i = close + 1;
    }
    return out;
}

// Names of string variables get their cell prefix "SC.".
std::string prefixStringVariables(ScriptTranslation& t, std::string line) {
    std::size_t from = 0;
    TextSpan s;
    for (std::size_t k = 0; k < kMaxPrefixed && NextIdentifier(line, from, s); ++k) {
        std::string id = line.substr(s.pos, s.length);
        if (t.IsStringCell("SC." + id)) {
            line.insert(s.pos, "SC.");
            from = s.end() + 3;
        } else {
            from = s.end();
        }
    }
    return line;
}

// Every other name that is not a call is a numeric variable.
void declareVariables(ScriptTranslation& t, const std::string& line) {
    for (const auto& s : Identifiers(line, kMaxDeclared)) {
        std::string id = line.substr(s.pos, s.length);
        if (t.IsDefined(id)) continue;
        if (ClassifyCall(t, id) != CallKind::kNone) continue;
        t.DeclareNumber(id);
    }
}

// Each number becomes the name of its constant cell; a "-" belongs to the
// number only right after "=".
std::string replaceNumbers(ScriptTranslation& t, const std::string& line) {
    std::string out;
    std::size_t count = 0;
    bool quoted = false;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        if (quoted) {
            out += c;
            ++i;
            continue;
        }
        if (IsIdentifierChar(c) && !(c >= '0' && c <= '9')) {
            // A word, digits and all.
            while (i < line.size() && IsIdentifierChar(line[i])) out += line[i++];
            continue;
        }
        if (c >= '0' && c <= '9' && count < kMaxDeclared) {
            std::size_t b = i;
            while (i < line.size() && foundation::IsNumberChar(line[i])) ++i;
            std::string number = line.substr(b, i - b);
            if (!out.empty() && out.back() == '-' && out.size() >= 2 && out[out.size() - 2] == '=') {
                out.pop_back();
                number.insert(number.begin(), '-');
            }
            out += t.DeclareConstant(number);
            ++count;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace

std::string DeclarationStep(ScriptTranslation& t, const std::string& line) {
    std::string first = FirstWord(line);
    if (first == "DIM" || first == "SUPERDIM") {
        int capacity = first == "DIM" ? kDimCapacity : kSuperDimCapacity;
        auto ids = Identifiers(line, kMaxDeclared + 1);
        for (std::size_t k = 1; k < ids.size(); ++k)
            t.DeclareStringCell("SC." + foundation::FoldUpper(line.substr(ids[k].pos, ids[k].length)), capacity);
        return {};
    }
    std::string out = replaceLiterals(t, line);
    out = prefixStringVariables(t, out);
    declareVariables(t, out);
    return replaceNumbers(t, out);
}

}  // namespace script
