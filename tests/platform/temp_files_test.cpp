// Temporary files of saves: the leftovers of a killed save are removed by the
// next save or open of the same file, never a live writer's file and never a
// name outside the program's patterns; saves sync the new file and its folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/durable_sync.h"
#include "platform/file_replace.h"
#include "platform/temp_files.h"
#include "tests/support/sync_recorder.h"
#include "tests/support/test_paths.h"

using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

// The file's last write moved back by `seconds`.
void ageFile(const std::string& path, int seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
}

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// A writer in another process holding `path` open and locked, as a save in
// progress does, until destroyed.
class LiveWriter {
public:
    explicit LiveWriter(const std::string& path) {
        int ready[2];
        EXPECT_EQ(0, ::pipe(ready));
        EXPECT_EQ(0, ::pipe(stop_));
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
            ::flock(fd, LOCK_EX);
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(stop_[0], &c, 1);
            ::_exit(0);
        }
        char c;
        EXPECT_EQ(1, ::read(ready[0], &c, 1));
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LiveWriter() {
        char c = 0;
        (void)!::write(stop_[1], &c, 1);
        ::waitpid(pid_, nullptr, 0);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

private:
    pid_t pid_ = -1;
    int stop_[2] = {-1, -1};
};

TEST(TempFiles, NextSaveRemovesOnlyTheStaleLeftoversOfThatFile) {
    const std::string dir = testing_support::makeTempFolder("temp_leftovers");
    const std::string file = dir + "S.lgx";
    writeFileBytes(file, "old sheet");
    const int stale = static_cast<int>(platform::kStaleTempAge.count()) + 60;
    // A leftover of every pattern the program makes, written long ago by a
    // save that was killed (so nobody holds it).
    std::vector<std::string> leftovers;
    for (std::string_view ending : platform::kTempEndings) {
        leftovers.push_back("S.lgx" + std::string(ending) + "aB3xYz");
        writeFileBytes(dir + leftovers.back(), "half a save");
        ageFile(dir + leftovers.back(), stale);
    }
    // Kept: a temporary file written moments ago (its writer may be between
    // making and locking it), an old one a live writer holds, names outside
    // the patterns, and another file's leftovers.
    const std::vector<std::string> kept = {"S.lgx.tmpFresh1", "S.lgx.$$xLocked", "S.lgx.tmp",   "S.lgx.tmpAB12",
                                           "S.lgx.tmpAB12345", "S.lgx.tmp-ab12", "S.lgx.bak", "T.lgx.tmpOld123",
                                           "S.lgx.$$yOld123"};
    for (const std::string& name : kept) {
        writeFileBytes(dir + name, "not ours to remove");
        if (name != "S.lgx.tmpFresh1") ageFile(dir + name, stale);
    }
    LiveWriter writer(dir + "S.lgx.$$xLocked");
    ageFile(dir + "S.lgx.$$xLocked", stale);

    std::string reason;
    ASSERT_TRUE(platform::replaceFileWith(file, "new sheet", reason)) << reason;
    EXPECT_EQ("new sheet", readFileBytes(file));
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert("S.lgx");
    EXPECT_EQ(expected, namesIn(dir));
}

TEST(TempFiles, OpenRemovesTheLeftoverOfAKilledSaveOnce) {
    const std::string dir = testing_support::makeTempFolder("temp_killed");
    const std::string file = dir + "O.obj";
    writeFileBytes(file, "drawing");
    // A save killed while writing its new file: its lock dies with it.
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    pid_t child = ::fork();
    if (child == 0) {
        std::string temp = platform::createUniqueFileBeside(file, ".tmp");
        writeFileBytes(temp, "half a drawing");
        (void)!::write(ready[1], temp.data(), temp.size());
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char name[512] = {};
    ASSERT_GT(::read(ready[0], name, sizeof name - 1), 0);
    ::close(ready[0]);
    const std::string temp = name;
    // While the writer lives its file stays, however old.
    ageFile(temp, static_cast<int>(platform::kStaleTempAge.count()) + 60);
    EXPECT_EQ(0, platform::removeStaleTempsBeside(file));
    EXPECT_TRUE(std::filesystem::exists(temp));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    platform::removeStaleTempsOnOpen(file);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(std::set<std::string>{"O.obj"}, namesIn(dir));
    // A second open of the same file in this process does not look again.
    writeFileBytes(temp, "another");
    ageFile(temp, static_cast<int>(platform::kStaleTempAge.count()) + 60);
    platform::removeStaleTempsOnOpen(file);
    EXPECT_TRUE(std::filesystem::exists(temp));
}

TEST(TempFiles, SaveSyncsTheNewFileBeforeTheRenameAndTheFolderAfter) {
    const std::string dir = testing_support::makeTempFolder("temp_sync");
    const std::string file = dir + "T.txt";
    writeFileBytes(file, "old");
    testing_support::SyncRecorder recorder;
    std::string reason;
    EXPECT_TRUE(platform::replaceFileWith(file, "new", reason));
    EXPECT_EQ((std::vector<std::string>{"file", "folder"}), recorder.syncs);
    // A medium that refuses the new bytes: the old file stays, nothing is left beside it.
    recorder.syncs.clear();
    recorder.failNext = 1;
    EXPECT_FALSE(platform::replaceFileWith(file, "newer", reason));
    EXPECT_EQ((std::vector<std::string>{"file"}), recorder.syncs);
    EXPECT_EQ("new", readFileBytes(file));
    EXPECT_EQ(std::set<std::string>{"T.txt"}, namesIn(dir));
}

// Within a batch each new file is still synced before its rename, and each
// folder once, when the outermost batch ends; the files land as they go.
TEST(TempFiles, FolderSyncBatchFlushesEachFolderOnceAtItsEnd) {
    const std::string dir = testing_support::makeTempFolder("batch_sync");
    std::filesystem::create_directories(dir + "sub");
    testing_support::SyncRecorder recorder;
    std::string reason;
    {
        platform::FolderSyncBatch batch;
        {
            platform::FolderSyncBatch inner;
            EXPECT_TRUE(platform::replaceFileWith(dir + "a.txt", "a", reason));
        }
        EXPECT_TRUE(platform::replaceFileWith(dir + "sub/b.txt", "b", reason));
        EXPECT_TRUE(platform::replaceFileWith(dir + "c.txt", "c", reason));
        EXPECT_EQ((std::vector<std::string>{"file", "file", "file"}), recorder.syncs);
        EXPECT_EQ("b", readFileBytes(dir + "sub/b.txt"));
    }
    EXPECT_EQ((std::vector<std::string>{"file", "file", "file", "folder", "folder"}), recorder.syncs);
    // Outside a batch the folder follows each rename again.
    recorder.syncs.clear();
    EXPECT_TRUE(platform::replaceFileWith(dir + "a.txt", "A", reason));
    EXPECT_EQ((std::vector<std::string>{"file", "folder"}), recorder.syncs);
    std::filesystem::remove_all(dir);
}

// An append is a save: its bytes are synced before it counts as done (and
// the folder when the file is new), once per call; a diagnostic append is not.
TEST(TempFiles, AppendSyncsOnceAndTheFolderOfANewFile) {
    const std::string dir = testing_support::makeTempFolder("append_sync");
    const std::string file = dir + "A.txt";
    testing_support::SyncRecorder recorder;
    std::string reason;
    EXPECT_TRUE(platform::appendWhole(file, "one\r\n", reason));
    EXPECT_EQ((std::vector<std::string>{"file", "folder"}), recorder.syncs);
    recorder.syncs.clear();
    EXPECT_TRUE(platform::appendWhole(file, "two\r\nthree\r\n", reason));
    EXPECT_EQ((std::vector<std::string>{"file"}), recorder.syncs);
    recorder.syncs.clear();
    EXPECT_TRUE(platform::appendWhole(file, "log\r\n", reason, /*durable=*/false));
    EXPECT_TRUE(recorder.syncs.empty());
    // A medium that refuses the bytes: the append fails and is taken back.
    recorder.failNext = 1;
    EXPECT_FALSE(platform::appendWhole(file, "lost\r\n", reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ("one\r\ntwo\r\nthree\r\nlog\r\n", readFileBytes(file));
    std::filesystem::remove_all(dir);
}

}  // namespace
