#pragma once
// The replacing scan of the text built-ins ("STRREPLACE", "STRING.REPLACE"):
// every occurrence of `old` in the text, from the left and without overlaps,
// becomes `replacement`; replaced text is not scanned again, and the scan
// reaches the text's last character. An empty `old` replaces nothing.
// (The range rule of the text built-ins, characters from..to with the end
// clamped and the start raised to 1, is foundation::CopyRange.)
#include <string>
#include <string_view>

namespace script {

std::string ReplaceEveryOccurrence(std::string_view text, std::string_view old, std::string_view replacement);

}  // namespace script
