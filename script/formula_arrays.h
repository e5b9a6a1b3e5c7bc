#pragma once
// The arrays of a formula program: declared with DIM, used as NAME(index),
// numeric (a double per element) or text (up to 254 characters per element).
// The formula component keeps them in its array table, a memory list of
// 29-byte entries:
//   0   name      21 bytes: a length byte and up to 20 characters, upper case
//   21  elements  32-bit guest address of the array's element list (a TIMem32
//                 tagged "stscript array 1", itself placed in the arena)
//   25  kind      32-bit: 0 numeric, 1 text
// Numeric element lists have 8-byte elements and grow by 10; text element
// lists have 255-byte elements (a length byte and up to 254 characters) and
// grow by 3. Element indexes start at 0. Elements an array grows by start as
// 0 or as an empty text.
//
// Names are compared upper-cased with the code-page tables; the first entry
// of a name wins. A name longer than 20 characters is cut to 20 both when it
// is stored and when it is looked up.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/memory_list.h"
#include "foundation/text_scan_param_block.h"

namespace script {

class TFormula;

inline constexpr std::int32_t kFormulaArrayEntrySize = 29;
inline constexpr std::int32_t kFormulaArrayTableGrowth = 4;
inline constexpr std::int32_t kFormulaArrayNameMax = 20;
inline constexpr std::int32_t kFormulaArrayElementsOffset = 21;
inline constexpr std::int32_t kFormulaArrayKindOffset = 25;
inline constexpr std::int32_t kNumericElementSize = 8;
inline constexpr std::int32_t kNumericElementGrowth = 10;
inline constexpr std::int32_t kTextElementSize = 255;
inline constexpr std::int32_t kTextElementGrowth = 3;
inline constexpr std::int32_t kTextElementMax = 254;
inline constexpr const char* kFormulaArrayTableTag = "formula mem array";
inline constexpr const char* kFormulaArrayElementsTag = "stscript array 1";

// Makes `table` an empty array table (29-byte entries, growth step 4).
void InitFormulaArrayTable(foundation::TIMem32& table);

// What entry i of the table holds (for listings and tests).
struct FormulaArrayInfo {
    std::string name;
    foundation::TIMem32* elements = nullptr;
    bool isText = false;
};
FormulaArrayInfo FormulaArrayAt(TFormula& formula, std::int32_t i);
// The element list of entry i, nullptr outside the table.
foundation::TIMem32* FormulaArrayElements(TFormula& formula, std::int32_t i);

// Index of the entry of that name, -1 when none (the table's current index
// moves there). isText gets the entry's kind when found.
std::int32_t FindFormulaArray(std::string_view name, std::int32_t& isText, TFormula& formula);
// Creates the array when needed and stores one element. A negative index does
// nothing; an existing array of the other kind is left alone.
void DimArrayElement(std::string_view name, std::string_view value, std::int32_t index, TFormula& formula,
                     bool isText);
// Stores element `element` of entry `array`, growing the list to element + 1:
// numeric elements take ParseTolerantFloat of the text, text elements the text
// cut to 254 characters. A negative element index does nothing.
void SetArrayElement(std::int32_t array, std::string_view value, std::int32_t element, TFormula& formula,
                     bool isText);
// Element `element` of entry `array` into `text`: a text element as it is, a
// numeric one as its decimal text. An index outside the list leaves `text`
// unchanged.
void GetArrayElement(std::int32_t array, std::int32_t element, bool isText, std::string& text, TFormula& formula);

// The call handler of the arrays, in the shape every formula call handler
// shares (see FormulaCallHandler in formula_component.h). NAME(i) reads,
// NAME(i, value) writes, NAME.FREE empties, NAME.UBOUND gives the highest
// index and NAME.REDIM(n) sets n + 1 elements. True when the call concerned an
// array; false for an unknown name, another suffix, or a plain call with
// neither one nor two arguments, so that the next handler is asked.
bool FormulaArrayAccess(TFormula& formula, const std::string& name, std::int32_t& hasResult, bool& known,
                        bool queryOnly, foundation::ScriptParamBlock* p, double& numericResult,
                        std::string& textResult, std::int32_t argumentCount, std::int32_t& resultIsText);

// A line whose first word is DIM declares arrays (NAME()AS DOUBLE numeric,
// NAME() text) and empty text variables (any other name) and is consumed:
// `remaining` becomes empty. Any other line is handed back in `remaining`.
// The line is expected normalised (NormalizeExpression).
void ParseFormulaDim(std::string_view line, TFormula& formula, std::string& remaining);

// Frees the element list of every array; then the table's storage is released
// (freeTable, the component's end) or the table is emptied (end of a run).
void FreeFormulaArrays(TFormula& formula, bool freeTable);

}  // namespace script
