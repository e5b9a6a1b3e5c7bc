#pragma once
// FormatDateTime's pattern writer, apart from the rest of the date code
// because it keeps a cache of read patterns.
#include <string>
#include <string_view>

#include "foundation/pascal_format.h"

namespace foundation {

// `format` (never empty: FormatDateTime puts "c" in its place) applied to
// `value` under `settings`. Throws FormatError for an "a" that starts no
// am/pm token.
std::string WriteDatePattern(std::string_view format, TDateTime value, const FormatSettings& settings);

}  // namespace foundation
