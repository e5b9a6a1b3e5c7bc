#include "script/formula_operators.h"

namespace script {
namespace {

// Index = code. Precedence classes, tightest first: 1 brackets and the mode
// words; 2 power, SWP, ARR, NOT, INT, comma, FRC; 3 functions and "!"; 4 the
// multiplicative operators and the postfix % and µ; 5 + and -; 6 comparisons
// and MAI/MEN/MAG/MEG; 7 KND, KXR, KNT; 8 KOR.
constexpr FormulaOperatorInfo kTable[kFormulaOperatorCount + 1] = {
    {"", 0, 0, false},
    {"(", 1, 0, false},    {")", 1, 0, false},    {"LOG", 3, 1, true},   {"LN", 3, 1, true},
    {"EXP", 3, 1, true},   {"EDZ", 3, 1, true},   {"SEN", 3, 1, true},   {"COS", 3, 1, true},
    {"TG", 3, 1, true},    {"SQR", 3, 1, true},   {"ACS", 3, 1, true},   {"ATG", 3, 1, true},
    {"^", 2, 2, true},     {"*", 4, 2, true},     {"/", 4, 2, true},     {"+", 5, 2, true},
    {"-", 5, 2, true},     {"ABS", 3, 1, false},  {"ASN", 3, 1, false},  {"SWP", 2, 2, true},
    {"ARR", 2, 1, false},  {"DEG", 1, 0, false},  {"RAD", 1, 0, false},  {">=", 6, 2, false},
    {"<=", 6, 2, false},   {"<>", 6, 2, false},   {"=", 6, 2, false},    {"NOT", 2, 1, false},
    {">", 6, 2, false},    {"<", 6, 2, false},    {"!", 3, 1, false},    {"?", 1, 0, false},
    {"INT", 2, 1, false},  {"GXY", 3, 0, false},  {"SBT", 3, 4, false},  {"D2H", 3, 1, false},
    {"FGE", 1, 0, false},  {",", 2, 0, false},    {"FRC", 2, 1, false},  {"TMV", 3, 1, false},
    {"MVT", 3, 1, false},  {"JMV", 3, 1, false},  {"MVJ", 3, 1, false},  {"KMV", 3, 1, false},
    {"MVK", 3, 0, false},  {"PMV", 3, 1, false},  {"MVP", 3, 1, false},  {"MAI", 6, 2, false},
    {"MEN", 6, 2, false},  {"MAG", 6, 2, false},  {"MEG", 6, 2, false},  {"KND", 7, 2, false},
    {"KOR", 8, 2, false},  {"KXR", 7, 2, false},  {"KNT", 7, 1, false},  {"W2S", 3, 1, false},
    {"S2W", 3, 1, false},  {"SMV", 3, 1, false},  {"MVS", 3, 1, false},  {"O2D", 3, 1, false},
    {"DST", 3, 1, false},  {"SDV", 3, 3, false},  {"%", 4, 1, false},    {"\xB5", 4, 1, false},
    {"CDA", 3, 1, false},  {"CDB", 3, 3, false},  {"CDE", 3, 3, false},  {"CDC", 3, 2, false},
    {"F1G", 3, 5, false},  {"RND", 3, 1, false},  {"BIT", 3, 3, false},  {"SDW", 3, 1, false},
};

// For each first byte, the codes whose name starts with it, in table order, so
// that a lookup tries only the candidates and still takes the first match.
struct FirstByteIndex {
    std::array<std::array<std::uint8_t, 12>, 256> codes{};
    std::array<std::uint8_t, 256> count{};
    constexpr FirstByteIndex() {
        for (int code = 1; code <= kFormulaOperatorCount; ++code) {
            auto first = static_cast<unsigned char>(kTable[code].name[0]);
            codes[first][count[first]++] = static_cast<std::uint8_t>(code);
        }
    }
};
constexpr FirstByteIndex kIndex{};

}  // namespace

const FormulaOperatorInfo& FormulaOperator(int code) {
    if (code < 1 || code > kFormulaOperatorCount) return kTable[0];
    return kTable[code];
}

int MatchFormulaOperator(std::string_view text) {
    if (text.empty()) return 0;
    auto first = static_cast<unsigned char>(text[0]);
    const auto& candidates = kIndex.codes[first];
    for (int i = 0; i < kIndex.count[first]; ++i) {
        int code = candidates[i];
        if (text.starts_with(kTable[code].name)) return code;
    }
    return 0;
}

FormulaLineCommand MatchFormulaLineCommand(std::string_view foldedLine) {
    for (size_t i = 0; i < kFormulaLineCommandWords.size(); ++i)
        if (foldedLine.starts_with(kFormulaLineCommandWords[i]))
            return static_cast<FormulaLineCommand>(i + 1);
    return FormulaLineCommand::None;
}

}  // namespace script
