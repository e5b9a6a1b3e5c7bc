/*
 * Turns each double-quoted text of a formula line into the number it holds, parsed tolerantly and
 * written with a dot, so the number-only engine can read it.
 */
#include "script/formula_quoted_numbers.h"

#include "foundation/tolerant_number.h"

namespace script {

namespace {
// Caps all loop turns, characters skipped and replacements alike.
constexpr int kCharacterStepsMax = 9999;
}

std::string QuotedTextsToNumbers(std::string_view line) {
    std::string text(line);
    std::size_t pos = 0;
    for (int steps = 0; pos < text.size() && steps < kCharacterStepsMax; ++steps) {
        if (text[pos] != '"') {
            ++pos;
            continue;
        }
        std::size_t close = text.find('"', pos + 1);
        if (close == std::string::npos) break;
        double value = foundation::ParseTolerantFloat(std::string_view(text).substr(pos + 1, close - pos - 1));
        // The engine reads "." only, whatever the process's decimal separator.
        std::string number = foundation::FormatFloatDot(value);
        text.replace(pos, close - pos + 1, number);
        // Scanning resumes after the inserted number, so it is never rescanned.
        pos += number.size();
    }
    return text;
}

}  // namespace script
