// Every platform writer against a full disk and a missing folder: the old
// file stays whole, nothing is left beside it, and the failure is reported.
#include <gtest/gtest.h>

#include <functional>

#include "platform/canvas/bitmap.h"
#include "platform/files/file_replace.h"
#include "platform/files/file_stream.h"
#include "platform/canvas/metafile.h"
#include "tests/support/full_disk.h"

using testing_support::kOldFileBytes;
using testing_support::SaveObstacle;

namespace {

// The same 4000 bytes go to every writer, so rows differ only in the writer and the obstacle.
const std::string kNewBytes(4000, 'n');

// The error text of a writer that throws.
std::string thrown(const std::function<void()>& write) {
    // Returns "!" plus the exception's text, or "" when the write returned normally; the leading
    // "!" keeps every reported failure non-empty, even one whose what() is empty.
    try {
        write();
    } catch (const std::exception& e) {
        return std::string("!") + e.what();
    }
    return {};
}

// One writer against one obstacle: save returns "" when it saved and a text starting with "!" when
// it failed.
struct Row {
    const char* writer;
    SaveObstacle obstacle;
    std::function<std::string(const std::string& path)> save;
    const char* errorPart;  // in the reported error
};

TEST(FullDiskWriters, OldFileStaysWholeAndTheFailureIsReported) {
    // The metafile is drawn and closed into a handle first, so SaveToFile has a real picture to
    // write.
    platform::TMetafile picture;
    platform::TMetafileCanvas mc(64, 32, "DornWMF");
    mc.Canvas().TextOut(2, 2, "a picture longer than the disk's room");
    picture.Handle = mc.Close();
    platform::TBitmap bitmap(64, 64);

    auto saveBytes = [](const std::string& p) { return thrown([&] { platform::SaveBytesToFile(p, kNewBytes); }); };
    // A false result becomes "!" plus the reason, so the "!" rows only check that some failure was
    // reported.
    auto replace = [](const std::string& p) {
        std::string reason;
        return platform::replaceFileWith(p, kNewBytes, reason) ? std::string() : "!" + reason;
    };
    auto append = [](const std::string& p) {
        std::string reason;
        return platform::appendWhole(p, kNewBytes, reason) ? std::string() : "!" + reason;
    };
    // This save gives only a bool, so "!false" is the whole error text.
    auto bitmapSave = [&](const std::string& p) { return bitmap.SaveToFile(p) ? std::string() : "!false"; };
    auto metafileSave = [&](const std::string& p) { return thrown([&] { picture.SaveToFile(p); }); };

    // Each writer appears twice, once per obstacle.
    const Row rows[] = {
        {"SaveBytesToFile", SaveObstacle::FullDisk, saveBytes, "Stream write error"},
        {"SaveBytesToFile", SaveObstacle::MissingFolder, saveBytes, "Cannot create file"},
        {"replaceFileWith", SaveObstacle::FullDisk, replace, "!"},
        {"replaceFileWith", SaveObstacle::MissingFolder, replace, "!"},
        {"appendWhole", SaveObstacle::FullDisk, append, "!"},
        {"appendWhole", SaveObstacle::MissingFolder, append, "!"},
        {"TBitmap::SaveToFile", SaveObstacle::FullDisk, bitmapSave, "!false"},
        {"TBitmap::SaveToFile", SaveObstacle::MissingFolder, bitmapSave, "!false"},
        {"TMetafile::SaveToFile", SaveObstacle::FullDisk, metafileSave, "Stream write error"},
        {"TMetafile::SaveToFile", SaveObstacle::MissingFolder, metafileSave, "Cannot create file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing_support::obstructedSaveTrace(row.writer, row.obstacle));
        const auto r = testing_support::expectOldFileKept(row.obstacle, "target.dat", row.save);
        // An empty error (the save claimed success) never contains errorPart, so a writer that
        // hides the failure fails here.
        EXPECT_NE(r.error.find(row.errorPart), std::string::npos) << r.error;
    }
}

}  // namespace
