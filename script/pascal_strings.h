#pragma once
// The run time's Copy, Delete and Insert on 1-based positions, which the text
// built-ins take their start-and-count arguments by (the from..to range rule
// is foundation::CopyRange):
//   Copy:   a start below 1 counts as 1; the count is cut at the text's end;
//           a start past the end or a count below 1 gives "".
//   Delete: nothing for a start outside 1..length or a count below 1; the
//           count is cut at the text's end.
//   Insert: a position below 1 counts as 1, one past the end appends.
#include <cstdint>
#include <string>
#include <string_view>

namespace script {

std::string PascalCopy(std::string_view text, std::int32_t start, std::int32_t count);
std::string PascalDelete(std::string_view text, std::int32_t start, std::int32_t count);
std::string PascalInsert(std::string_view piece, std::string_view text, std::int32_t position);

}  // namespace script
