// The controls' writers against a full disk and a missing folder: the old
// file stays whole, nothing is left beside it, and the failure is reported.
#include <gtest/gtest.h>

#include <functional>

#include "controls/command_browser_index.h"
#include "controls/lbox.h"
#include "tests/support/full_disk.h"

using testing_support::kOldFileBytes;
using testing_support::SaveObstacle;

namespace {

// One writer and obstacle per row. save writes the named file at the given path and returns an
// empty text on success, or a text starting with '!' on failure.
struct Row {
    const char* writer;
    SaveObstacle obstacle;
    const char* name;  // of the file written
    std::function<std::string(const std::string& path)> save;
};

// Keeps everything up to and including the last '/': "/t/x/combo.txt" gives "/t/x/". With no '/',
// rfind returns npos, npos + 1 wraps to 0, and the result is empty.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

TEST(FullDiskWriters, OldFileStaysWholeAndTheFailureIsReported) {
    const std::string longLine(4000, 'c');
    auto combo = [&](const std::string& p) {
        return controls::AddToComboFile(longLine, p) ? std::string() : std::string("!not written");
    };
    // Points the command browser at the file's folder and keeps one entry. It reads
    // CommandIndexSaved before resetting the index and clearing the folder, so each row starts
    // from the same state.
    auto index = [&](const std::string& p) {
        controls::SetCommandBrowserFolder(folderOf(p));
        database::TStringList entries;
        entries.Add(longLine);
        controls::KeepBuiltCommandIndex(entries);
        const bool saved = controls::CommandIndexSaved();
        controls::ResetCommandIndex();
        controls::SetCommandBrowserFolder("");
        return saved ? std::string() : std::string("!not saved");
    };
    const Row rows[] = {
        {"AddToComboFile", SaveObstacle::FullDisk, "combo.txt", combo},
        {"AddToComboFile", SaveObstacle::MissingFolder, "combo.txt", combo},
        {"KeepBuiltCommandIndex", SaveObstacle::FullDisk, "CMDBROWSER.DA5", index},
        {"KeepBuiltCommandIndex", SaveObstacle::MissingFolder, "CMDBROWSER.DA5", index},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing_support::obstructedSaveTrace(row.writer, row.obstacle));
        const auto r = testing_support::expectOldFileKept(row.obstacle, row.name, row.save);
        // Each row must fail, carrying the '!' marker its lambda returns.
        EXPECT_EQ(r.error.substr(0, 1), "!");
    }
}

}  // namespace
