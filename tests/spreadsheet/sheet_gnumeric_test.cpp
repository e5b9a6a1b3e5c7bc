// A sheet of 10,000 rows of formulas computed by the sheet and by Gnumeric:
// every value the sheet shows matches Gnumeric's within 1e-9 relative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tolerant_number.h"
#include "foundation/tool_runner.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/recalc_fixture.h"
#include "tests/spreadsheet/sheet_test_support.h"
#include "tests/support/test_paths.h"

TEST(SheetAgainstGnumeric, TenThousandRowsOfFormulas) {
    // The test is skipped rather than failed where ssconvert is absent, since the reference values
    // come from it.
    if (!std::filesystem::exists("/usr/bin/ssconvert")) GTEST_SKIP() << "Gnumeric's ssconvert is not installed";
    const std::string folder = testing_support::makeTempFolder("sheet_gnumeric");
    // A Python script writes both sheet.gnumeric and formulas.txt into the folder. ssconvert then
    // recalculates the Gnumeric copy and writes its values as CSV.
    foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() +
                              "sheet_recalc_fixture.py " + folder + " " +
                              std::to_string(sheet_tests::kRecalcFixtureRows));
    foundation::RunAndCapture("/usr/bin/ssconvert --recalc " + folder + "sheet.gnumeric " + folder + "gnumeric.csv");
    std::ifstream csv(folder + "gnumeric.csv");
    ASSERT_TRUE(csv.good());

    auto sheet = sheet_tests::makeSheet();
    ASSERT_TRUE(sheet_tests::loadRecalcFixture(*sheet, folder + "formulas.txt"));
    EXPECT_TRUE(sheet->Recalculate());

    std::int32_t row = 1, compared = 0;
    // CSV line i is compared with sheet row i and field j with column j, both counting from 1.
    for (std::string line; std::getline(csv, line); ++row) {
        std::istringstream fields(line);
        std::int32_t col = 1;
        for (std::string field; std::getline(fields, field, ','); ++col) {
            const double want = std::stod(field);
            const std::string text = sheet->GetCellText(col, row);
            // The flag is set before each parse, so a failed read shows up as false.
            foundation::LastParseSucceeded = true;
            const double got = foundation::ParseTolerantFloat(text);
            ASSERT_TRUE(foundation::LastParseSucceeded) << text << " at " << col << "," << row;
            // The tolerance is relative 1e-9, with |want| floored at 1e-6, so a value near zero
            // must match within 1e-15.
            ASSERT_LE(std::fabs(got - want), 1e-9 * std::max(std::fabs(want), 1e-6))
                << sheet->GetCellFormula(col, row) << " at " << col << "," << row << ": " << text << " vs " << field;
            ++compared;
        }
    }
    // Every row and column must have been compared, so a short CSV fails here.
    EXPECT_EQ(compared, sheet_tests::kRecalcFixtureRows * sheet_tests::kRecalcFixtureCols);
    std::filesystem::remove_all(folder);
}
