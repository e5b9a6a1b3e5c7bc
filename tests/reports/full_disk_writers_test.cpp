// The report writers against a full disk and a missing folder: the old file
// stays whole, nothing is left beside it, and the failure raises.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "reports/chart_model.h"
#include "reports/layout_format.h"
#include "reports/pdf_writer.h"
#include "tests/support/full_disk.h"

using testing_support::kOldFileBytes;
using testing_support::SaveObstacle;

namespace {

// One writer under one obstacle, with the text its failure must contain.
struct Row {
    const char* writer;
    SaveObstacle obstacle;
    std::function<void(const std::string& path)> save;
    const char* errorPart;  // in the exception's text
};

TEST(FullDiskWriters, OldFileStaysWholeAndTheFailureIsReported) {
    auto layout = [](const std::string& p) {
        reports::WriteLayout(p, 1234, std::vector<reports::LayoutRecord>(3, reports::NewLayoutRecord()));
    };
    auto pdf = [](const std::string& p) {
        reports::TPrintPDF writer;
        writer.FileName = p;
        writer.BeginDoc();
        writer.EndDoc();
    };
    // SalvaConfigArquivo reports failure only by returning false, so the lambda turns that into an
    // exception and all three writers are checked the same way.
    auto chartSettings = [](const std::string& p) {
        reports::TLGraf chart(nullptr);
        if (!chart.SalvaConfigArquivo(p)) throw std::runtime_error("chart settings not saved");
    };
    const Row rows[] = {
        {"SalvaConfigArquivo", SaveObstacle::FullDisk, chartSettings, "not saved"},
        {"SalvaConfigArquivo", SaveObstacle::MissingFolder, chartSettings, "not saved"},
        {"WriteLayout", SaveObstacle::FullDisk, layout, "Cannot write file"},
        {"WriteLayout", SaveObstacle::MissingFolder, layout, "Cannot create file"},
        {"TPrintPDF::EndDoc", SaveObstacle::FullDisk, pdf, "Stream write error"},
        {"TPrintPDF::EndDoc", SaveObstacle::MissingFolder, pdf, "Cannot create file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing_support::obstructedSaveTrace(row.writer, row.obstacle));
        // The callback turns a thrown exception into its message marked with a leading '!' and
        // returns an empty string on success.
        const auto r = testing_support::expectOldFileKept(row.obstacle, "target.out", [&](const std::string& p) {
            try {
                row.save(p);
            } catch (const std::exception& e) {
                return std::string("!") + e.what();
            }
            return std::string();
        });
        // The failure must have raised, and its message must name the kind of failure for that
        // writer and obstacle.
        EXPECT_NE(r.error.find(row.errorPart), std::string::npos) << r.error;
    }
}

}  // namespace
