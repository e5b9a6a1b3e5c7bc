#pragma once
// The recalculation fixture that the Gnumeric comparison and the benchmark
// share: tests/fixtures/sheet_recalc_fixture.py writes the cells, this puts
// them into a sheet (A1 is the first cell after the fixed row and column).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "spreadsheet/sheet_model.h"

namespace sheet_tests {

inline constexpr std::int32_t kRecalcFixtureRows = 10000;
inline constexpr std::int32_t kRecalcFixtureCols = 11;  // the values, then ten formula columns

// Fills the sheet from formulas.txt: formulas as formulas, the rest as texts.
// False when the file cannot be read.
inline bool loadRecalcFixture(spreadsheet::TLGEX& sheet, const std::string& textFile) {
    std::string bytes;
    if (!platform::readWholeFile(textFile, bytes)) return false;
    std::int32_t rows = 0;
    for (char c : bytes) rows += c == '\n';
    sheet.SetColCount(kRecalcFixtureCols + 1);
    sheet.SetRowCount(rows + 1);
    std::string_view rest = bytes;
    for (std::int32_t row = 1; !rest.empty(); ++row) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::int32_t col = 1;
        while (!line.empty()) {
            const std::size_t tab = line.find('\t');
            const std::string_view piece = line.substr(0, tab);
            if (!piece.empty() && piece.front() == '=')
                sheet.SetCellFormula(col, row, piece);
            else
                sheet.StoreCellText(col, row, piece);
            ++col;
            line = tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
        }
    }
    return true;
}

}  // namespace sheet_tests
