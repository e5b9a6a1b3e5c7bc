#include "platform/files/refusal_text.h"

#include <cctype>

namespace platform {

std::string refusalText(const std::string& what, const std::string& why, const std::string& todo) {
    std::string text = what;
    if (!why.empty()) text += ": " + why;
    if (!todo.empty()) {
        std::string next = todo;
        next[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(next[0])));
        text += ". " + next;
    }
    return text;
}

std::string flatClause(const std::string& clause) {
    std::string flat;
    flat.reserve(clause.size());
    bool quoted = false;
    for (std::size_t i = 0; i < clause.size(); ++i) {
        const char c = clause[i];
        if (c == '"') quoted = !quoted;
        if (quoted || (c != '(' && c != ')')) {
            flat += c;
            continue;
        }
        if (c == '(') {
            // " (aside" -> ", aside"
            if (!flat.empty() && flat.back() == ' ') flat.pop_back();
            flat += ", ";
        } else {
            // "aside)" closes the aside: a comma only where the sentence goes on.
            const bool goesOn = i + 1 < clause.size() && clause[i + 1] == ' ';
            if (goesOn && !(i + 2 < clause.size() && (clause[i + 2] == ',' || clause[i + 2] == ';'))) flat += ',';
        }
    }
    return flat;
}

}  // namespace platform
