#include "script/formula_operators.h"

namespace script {
namespace {

constexpr const FormulaOperatorInfo* kTable = kFormulaOperators;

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

int MatchFormulaOperator(std::string_view text) {
    if (text.empty()) return 0;
    auto first = static_cast<unsigned char>(text[0]);
    const auto& candidates = kIndex.codes[first];
    for (int i = 0; i < kIndex.count[first]; ++i) {
        int code = candidates[i];
        std::string_view name = kTable[code].name;
        // Names are one to three characters: compare them in place.
        if (text.size() < name.size()) continue;
        if (name.size() > 1 && text[1] != name[1]) continue;
        if (name.size() > 2 && text[2] != name[2]) continue;
        return code;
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
