#pragma once
// What the formula tests share: cells addressed by their A1 names, and the
// outside reference script.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/tool_runner.h"
#include "spreadsheet/sheet_model.h"
#include "tests/support/test_paths.h"

namespace sheet_tests {

// Stores a formula ("=...") or a plain text in the named cell.
inline void put(spreadsheet::TLGEX& sheet, const std::string& name, const std::string& text) {
    std::int32_t col = -1, row = -1;
    sheet.CellNameToColRow(name, col, row);
    ASSERT_GE(col, 0) << name;
    ASSERT_GE(row, 0) << name;
    if (!text.empty() && text.front() == '=')
        sheet.SetCellFormula(col, row, text);
    else
        sheet.StoreCellText(col, row, text);
}

inline std::string shown(spreadsheet::TLGEX& sheet, const std::string& name) {
    std::int32_t col = -1, row = -1;
    sheet.CellNameToColRow(name, col, row);
    return sheet.GetCellText(col, row);
}

// The lines the reference script prints for these arguments.
inline std::vector<std::string> pythonLines(const std::string& arguments) {
    const std::string out = foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                      testing_support::fixturesFolder() +
                                                      "sheet_formula_check.py " + arguments);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace sheet_tests
