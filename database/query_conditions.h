#pragma once
// The query language of a table's SQL list, as evaluated record by record:
// operator codes, the typed comparison of a field text with a query value,
// the "*" pattern, the date granularity rule. The evaluation of a whole query
// against the current record is TLbancox::EvaluateQueryConditions.
#include <cstdint>
#include <string>
#include <string_view>

namespace database {

class TLbancox;

// Operator codes of the query language.
enum QueryOperator : int {
    kOpNone = 0,
    kOpEqual = 1,
    kOpGreater = 2,
    kOpLess = 3,
    kOpSimilar = 4,
    kOpContains = 5,
    kOpGreaterEqual = 6,
    kOpLessEqual = 7,
    kOpDifferent = 8,
    kOpBegins = 9,
    kOpNotBegins = 10,
    kOpNotSimilar = 11,
    kOpNotContains = 12,
    kOpBlank = 15,
    kOpNotBlank = 16,
    kOpEnds = 17,
    kOpNotEnds = 18,
    kOpMove = 19,
    kOpMoveBack = 20,
    kOpSwap = 21,
    kOpCopy = 22,
    kOpCopyBack = 23,
    kOpSet = 24,
    kOpPattern = 103,
};

// The code of an operator text compared exactly (the caller upper-cases it);
// 0 for any other text.
int QueryOperatorCode(std::string_view op);
inline bool IsAssignmentOperator(int code) { return code >= kOpMove && code <= kOpSet; }

// The field text (trimmed, a blank one becomes " ") against the query value
// (upper-cased here) by the field type's class. An operator that is no
// operator or that the class does not allow sets the table's error (20-25)
// and fails. DATADBF values compare as yyyymmdd numbers.
bool CompareQueryValue(TLbancox& table, std::string_view fieldValue, std::string_view op, int fieldType,
                       std::string_view value);
// The same with the operator already read by QueryOperatorCode.
bool CompareQueryValueByCode(TLbancox& table, std::string_view fieldValue, int code, int fieldType,
                             std::string_view value);

// "*" matches any run of characters; both sides upper-cased and trimmed; an
// empty pattern matches nothing.
bool MatchStarPattern(std::string_view pattern, std::string_view text);
// Both folded (FoldUpper); true when both are non-empty and the text begins
// with the prefix.
bool StartsWithFolded(std::string_view prefix, std::string_view text);
// Brings a field's date text and a query's date value to the value's
// granularity (a year, a month and year, or a whole date), each then turned
// into its date number's text.
void NormalizeDatePair(std::string& fieldText, std::string& value);
// The typed comparison of the generic field search: the field's bytes
// against a searched value given in the field's own binary form (a STRING
// value as a length-prefixed string), by mode: -1 identical, 0 equal, 1 the
// field begins with the value, 2 field < value, 3 >, 4 <=, 5 >=, 6 the field
// contains the value, 7 similar, 10 the value contains the field.
bool CompareSearchValue(int fieldType, std::int32_t fieldSize, const std::uint8_t* value, int mode,
                        const std::uint8_t* field);
// A date text's number: as a date and time, else as a date, else as a number.
double DateTextNumber(std::string_view text);

}  // namespace database
