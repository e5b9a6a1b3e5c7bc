#pragma once
// Splitting the inside of a call's parentheses into its arguments.
#include <string>
#include <string_view>
#include <vector>

namespace script {

// The comma-separated parts of `inner` (what stands between a call's
// parentheses), commas inside parentheses or double quotes not separating;
// none for an empty text.
std::vector<std::string> SplitArgumentList(std::string_view inner);

}  // namespace script
