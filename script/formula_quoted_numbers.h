#pragma once
// The formula engine reads numbers only: before a formula line reaches it,
// every double-quoted text of the line becomes the decimal text of the number
// it holds (ParseTolerantFloat; an empty or unreadable text gives 0), written
// in the run time's general form with the system's decimal separator.
#include <string>
#include <string_view>

namespace script {

// Replaces each quoted text by its number, scanning on after each
// replacement; stops after 9,999 character steps in all. An unclosed quote
// and what follows it are left as they are.
std::string QuotedTextsToNumbers(std::string_view line);

}  // namespace script
