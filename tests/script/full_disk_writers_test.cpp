// The script's file-writing built-ins against a full disk and a missing
// folder: a file being replaced stays whole, an appended line goes in whole
// or not at all, and a built-in with a result reports the failure in it.
#include <gtest/gtest.h>

#include <functional>

#include "builtin_test_support.h"
#include "script/general_builtins.h"
#include "script/textfile_builtins.h"
#include "script/textfile_records.h"
#include "script/value_store.h"
#include "tests/support/full_disk.h"

using testing_support::kOldFileBytes;
using testing_support::SaveObstacle;

namespace {

struct Row {
    const char* writer;
    SaveObstacle obstacle;
    std::function<std::string(const std::string& path)> save;
    bool reportsFailure;  // the built-in has a result that tells
};

TEST(FullDiskWriters, OldFileStaysWholeAndTheFailureIsReported) {
    script::InitGeneralBuiltinsUnit();
    const std::string longText(4000, 't');
    script::SetStoredText(longText, "LONG");

    auto stored = [&](const std::string& p) {
        const auto o = builtin_test::callFamily(&script::CallGeneralBuiltin, "STRING.WRITETOFILE", {"LONG", p}, false);
        return o.entrada == longText ? std::string() : std::string("!not written");
    };
    auto append = [&](const std::string& p) {
        builtin_test::callFamily(&script::CallTextFileBuiltin, "TEXTFILE.APPEND", {p, longText}, false);
        script::FreeTextFiles();
        return std::string();
    };
    const Row rows[] = {
        {"STRING.WRITETOFILE", SaveObstacle::FullDisk, stored, true},
        {"STRING.WRITETOFILE", SaveObstacle::MissingFolder, stored, true},
        {"TEXTFILE.APPEND", SaveObstacle::FullDisk, append, false},
        {"TEXTFILE.APPEND", SaveObstacle::MissingFolder, append, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing_support::obstructedSaveTrace(row.writer, row.obstacle));
        const auto r = testing_support::expectOldFileKept(row.obstacle, "target.txt", row.save);
        EXPECT_EQ(r.error, row.reportsFailure ? "!not written" : "");
    }
    script::ResetValueStore();
}

}  // namespace
