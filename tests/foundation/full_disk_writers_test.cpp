// Every foundation writer against a full disk and a missing folder: a file
// being replaced stays whole, an append leaves no half line, nothing is left
// beside the file, and each failure reaches the caller as its writer reports
// failures.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/dev_log.h"
#include "foundation/ini_file.h"
#include "foundation/record_file.h"
#include "foundation/zip_extract.h"
#include "tests/foundation/zip_test_support.h"
#include "tests/support/full_disk.h"

using testing_support::kOldFileBytes;
using testing_support::SaveObstacle;

namespace {

struct Row {
    const char* writer;
    SaveObstacle obstacle;
    std::function<std::string(const std::string& path)> save;
    const char* errorPart;  // in the reported error ("" for a writer that reports none)
};

TEST(FullDiskWriters, OldFileStaysWholeAndTheFailureIsReported) {
    const std::string archives = testing_support::makeTempFolder("full_disk_zip");
    zip_testing::python(archives, "zipfile.ZipFile('a.zip', 'w', zipfile.ZIP_DEFLATED).writestr('e.txt', os.urandom(3000))\n");
    const std::string longText(4000, 'v');

    auto ini = [&](const std::string& p) {
        try {
            foundation::IniFile(p).WriteString("Section", "Key", longText);
        } catch (const foundation::IniFileError& e) {
            return std::string("!") + e.what();
        }
        return std::string();
    };
    auto log = [&](const std::string& p) {
        foundation::AppendTextToFile(p, longText + "\r\n");
        return std::string();
    };
    auto records = [](const std::string& p) {
        foundation::TIArqMem file;
        file.recordSize = 16;
        file.Allocate(300);
        file.fileName = p;
        file.SaveToFile();
        return file.LastError().empty() ? std::string() : "!" + file.LastError();
    };
    auto unzip = [&](const std::string& p) {
        const int code = foundation::UnzipEntry(archives + "a.zip", p, 0, {}, 0);
        return code == foundation::kZipOk ? std::string() : "!" + std::to_string(code);
    };

    const std::string cannotWrite = "!" + std::to_string(foundation::kZipCannotWrite);
    const Row rows[] = {
        {"IniFile::WriteString", SaveObstacle::FullDisk, ini, "Unable to write to"},
        {"IniFile::WriteString", SaveObstacle::MissingFolder, ini, "Unable to write to"},
        // A log is skipped without a word: the line goes in whole or not at all.
        {"AppendTextToFile", SaveObstacle::FullDisk, log, ""},
        {"AppendTextToFile", SaveObstacle::MissingFolder, log, ""},
        {"TIArqMem::SaveToFile", SaveObstacle::FullDisk, records, "cannot write"},
        {"TIArqMem::SaveToFile", SaveObstacle::MissingFolder, records, "cannot create"},
        {"UnzipEntry", SaveObstacle::FullDisk, unzip, cannotWrite.c_str()},
        {"UnzipEntry", SaveObstacle::MissingFolder, unzip, cannotWrite.c_str()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing_support::obstructedSaveTrace(row.writer, row.obstacle));
        const auto r = testing_support::expectOldFileKept(row.obstacle, "target.dat", row.save);
        EXPECT_NE(r.error.find(row.errorPart), std::string::npos) << r.error;
        if (*row.errorPart == '\0') {
            EXPECT_EQ(r.error, "");
        }
    }
}

}  // namespace
