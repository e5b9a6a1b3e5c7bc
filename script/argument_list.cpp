/*
 * Splits a call's argument text at top-level commas, tracking parenthesis depth and quote state in
 * one left-to-right scan.
 */
#include "script/argument_list.h"

namespace script {

std::vector<std::string> SplitArgumentList(std::string_view inner) {
    std::vector<std::string> out;
    if (inner.empty()) return out;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        // The toggle comes before the quoted check, so commas and parentheses inside quotes never
        // split or change depth.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == ',' && depth == 0) {
            out.emplace_back(inner.substr(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last separating comma is always added, so "a," gives "a" and an empty
    // argument.
    out.emplace_back(inner.substr(start));
    return out;
}

}  // namespace script
