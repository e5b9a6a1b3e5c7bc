// The conversions between texts and numbers that assignments need: a text
// read into a number, a number expression written into a text, numbers
// joined into a text.
#include "script/script_name_queries.h"
#include "script/script_translate_steps.h"
#include "script/script_translate_text.h"
#include "script/script_translation.h"

namespace script {

namespace {

using Lines = std::vector<std::string>;

// Reads each text operand of the expression into a number cell "AUX§" + c.
std::string textsToNumbers(ScriptTranslation& t, std::string expression, Lines& before) {
    int c = 0;
    std::size_t from = 0;
    TextSpan s;
    while (NextIdentifier(expression, from, s)) {
        std::string op = expression.substr(s.pos, s.length);
        if (!IsStringOperand(t, op)) {
            from = s.end();
            continue;
        }
        std::string aux = "AUX" + kGen + std::to_string(++c);
        t.DeclareNumber(aux);
        before.insert(before.end(), {"PUSH ADDR " + op, EntryCallLine("zantStrFt"), "FSTP " + aux, "WAIT"});
        expression.replace(s.pos, s.length, aux);
        from = s.pos + aux.size();
    }
    return expression;
}

// Writes each number operand of a text concatenation into a text cell.
std::string numbersToTexts(ScriptTranslation& t, std::string expression, Lines& before) {
    std::size_t from = 0;
    TextSpan s;
    while (NextIdentifier(expression, from, s)) {
        std::string op = expression.substr(s.pos, s.length);
        if (IsStringOperand(t, op)) {
            from = s.end();
            continue;
        }
        std::string tmp = "SV.STRPRM" + std::to_string(t.NextTemp());
        t.DeclareStringCell(tmp, 512);
        before.insert(before.end(),
                      {"PUSH DWORD " + op + "&4", "PUSH DWORD " + op, "PUSH ADDR " + tmp, EntryCallLine("zantFtStr")});
        expression.replace(s.pos, s.length, tmp);
        from = s.pos + tmp.size();
    }
    return expression;
}

}  // namespace

void LowerConversions(ScriptTranslation& t) {
    Lines lowered;
    lowered.reserve(t.output.size());
    for (std::string& line : t.output) {
        std::size_t eq = FindOutsideQuotes(line, "=");
        if (eq == std::string::npos) {
            lowered.push_back(std::move(line));
            continue;
        }
        if (eq + 1 < line.size() && line[eq + 1] == '-') line.insert(eq + 1, t.DeclareConstant("0"));
        std::string target = TrimSpaces(line.substr(0, eq));
        std::string expression = line.substr(eq + 1);
        Lines before, after;
        if (!IsStringOperand(t, target)) {
            expression = textsToNumbers(t, expression, before);
            line = target + "=" + expression;
        } else if (expression.find_first_of("*-/") != std::string::npos) {
            // A number expression into a text: computed, then written as text.
            expression = textsToNumbers(t, expression, before);
            std::string aux = "AUX" + kGen + "S";
            t.DeclareNumber(aux);
            line = aux + "=" + expression;
            after = {"PUSH " + aux + "&4", "PUSH " + aux, "PUSH ADDR " + target, EntryCallLine("zantFtStr")};
        } else {
            // Concatenation; number operands are written as text first.
            expression = numbersToTexts(t, expression, before);
            line = target + "=" + expression;
        }
        for (auto& l : before) lowered.push_back(std::move(l));
        lowered.push_back(std::move(line));
        for (auto& l : after) lowered.push_back(std::move(l));
    }
    t.output = std::move(lowered);
}

}  // namespace script
