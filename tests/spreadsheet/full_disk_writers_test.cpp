// The sheet's writers against a full disk and a missing folder: a file being
// replaced stays whole, an append leaves no half block, nothing is left
// beside the file, and each failure reaches the caller.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/ui_service.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"
#include "tests/support/full_disk.h"

using testing_support::kOldFileBytes;
using testing_support::SaveObstacle;

namespace {

struct Row {
    const char* writer;
    SaveObstacle obstacle;
    std::function<std::string(const std::string& path)> save;
};

// "!" and the text of what a writer raised, "" when it raised nothing.
std::string raised(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::exception& e) {
        return std::string("!") + e.what();
    }
    return {};
}

TEST(FullDiskWriters, OldFileStaysWholeAndTheFailureIsReported) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scoped(&ui);
    auto sheet = sheet_tests::makeSheet();
    for (int r = 1; r <= 60; ++r) sheet->StoreCellText(1, r, "a cell text of row " + std::to_string(r));

    auto text = [&](const std::string& p) { return raised([&] { sheet->ExportText(p, 1, 1, 1, 60, -1, false); }); };
    auto appended = [&](const std::string& p) { return raised([&] { sheet->ExportText(p, 1, 1, 1, 60, -1, true); }); };
    auto csv = [&](const std::string& p) { return raised([&] { sheet->ExportCSV(p, 1, 1, 1, 60, -1, false, ";"); }); };
    auto file = [&](const std::string& p) { return sheet->SaveSheetFile(p, 0) ? std::string() : std::string("!false"); };
    auto html = [&](const std::string& p) { return sheet->ExportHTML(p, "t") ? std::string() : std::string("!false"); };

    const Row rows[] = {
        {"ExportText", SaveObstacle::FullDisk, text},
        {"ExportText", SaveObstacle::MissingFolder, text},
        {"ExportText appending", SaveObstacle::FullDisk, appended},
        {"ExportText appending", SaveObstacle::MissingFolder, appended},
        {"ExportCSV", SaveObstacle::FullDisk, csv},
        {"SaveSheetFile", SaveObstacle::FullDisk, file},
        {"SaveSheetFile", SaveObstacle::MissingFolder, file},
        {"ExportHTML", SaveObstacle::FullDisk, html},
        {"ExportHTML", SaveObstacle::MissingFolder, html},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing_support::obstructedSaveTrace(row.writer, row.obstacle));
        const auto r = testing_support::expectOldFileKept(row.obstacle, "target.out", row.save);
        EXPECT_EQ(r.error.substr(0, 1), "!");
    }
}

}  // namespace
