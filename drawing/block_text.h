#pragma once
// The small text functions of block programs: pin lists ("[a,b;c]": input
// pins before ";", output pins after it), call texts ("name(a,b)"), the
// variables a formula block reads and assigns, and rectangle corners.
// Positions are 1-based, as the block texts count them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drawing {

// Characters first..last inclusive (1-based); last is lowered to the text's
// length and first raised to 1; "" when last < first or the text is empty.
std::string CopyTextFromTo(std::string_view text, std::int64_t first, std::int64_t last);

// 0 when the list has no ";"; else the number of comma-separated items
// before (after) the first ";" (an empty half counts as one item).
std::int32_t CountPinInputs(std::string_view list);
std::int32_t CountPinOutputs(std::string_view list);

// Item `index` (0-based) of the inputs (outputs) of a pin list whose first
// and last characters are the brackets; "" when the list is empty or the
// index is past the last item.
std::string GetPinName(bool outputs, std::int32_t index, std::string_view list);

// 0 without "("; else 1 plus the number of "," after the first "(" (also
// those after the closing bracket).
std::int32_t CountCallArguments(std::string_view text);

// The variables of a formula text, upper-cased, each once in order of first
// appearance: identifiers left of "=" are outputs, right of it inputs (";"
// starts a new statement). Both empty for a text beginning with "SCRIPT:"
// (any case): a script has no automatic pins.
void SplitFormulaVariables(std::string_view text, std::vector<std::string>& inputs,
                           std::vector<std::string>& outputs);

// The driver variable of a pin: block + ".e" + pin for an input, block +
// ".s" + pin for an output ("3.e1", "3.s0").
std::string BlockPinVariable(std::int32_t block, bool output, std::int32_t pin);

// Swaps so that left <= right and top <= bottom.
void OrderRectCorners(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom);

}  // namespace drawing
