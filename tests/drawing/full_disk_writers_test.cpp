// The object file against a full disk and a missing folder: the old file
// stays whole, nothing is left beside it, and the save reports its failure.
#include <gtest/gtest.h>

#include <functional>

#include "drawing/objv.h"
#include "tests/drawing/objv_test_support.h"
#include "tests/support/full_disk.h"

using testing_support::kOldFileBytes;
using testing_support::SaveObstacle;

namespace {

struct Row {
    const char* writer;
    SaveObstacle obstacle;
    std::function<std::string(const std::string& path)> save;
};

TEST(FullDiskWriters, OldFileStaysWholeAndTheFailureIsReported) {
    drawing::TObjv view(nullptr);
    const std::string note(3000, 'x');
    objv_tests::addVector(view, 1, 1, {{10, 10}, {200, 120}}, &note);
    auto vectors = [&](const std::string& p) {
        return view.GravaArquivoVetores(p) ? std::string() : std::string("!not written");
    };
    const Row rows[] = {
        {"TObjv::GravaArquivoVetores", SaveObstacle::FullDisk, vectors},
        {"TObjv::GravaArquivoVetores", SaveObstacle::MissingFolder, vectors},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing_support::obstructedSaveTrace(row.writer, row.obstacle));
        const auto r = testing_support::expectOldFileKept(row.obstacle, "PROG.LVAROBJ", row.save);
        EXPECT_EQ(r.error, "!not written");
    }
}

}  // namespace
