// Temporary files of saves: the leftovers of a killed save are removed by the
// next save or open of the same file, never a live program's file, a copy of
// one, or a name that only looks like one; saves sync the new file and its
// folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/files/durable_sync.h"
#include "platform/files/file_replace.h"
#include "platform/files/temp_files.h"
#include "tests/support/bounded_child.h"
#include "tests/support/child_output.h"
#include "tests/support/sync_recorder.h"
#include "tests/support/test_paths.h"

using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

// The file's last write moved back past the age at which a leftover is stale.
void makeStale(const std::string& path) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - (platform::kStaleTempAge.count() + 60);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
}

using testing_support::namesIn;

// A writer in another process holding `path` open and locked, as a save in
// progress does (or only open, as a program that takes no lock), until
// destroyed.
class LiveWriter {
public:
    explicit LiveWriter(const std::string& path, bool locks = true) {
        int ready[2];
        EXPECT_EQ(0, ::pipe2(ready, O_CLOEXEC));
        EXPECT_EQ(0, ::pipe2(stop_, O_CLOEXEC));
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
            if (locks) ::flock(fd, LOCK_EX);
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(stop_[0], &c, 1);
            ::_exit(0);
        }
        char c;
        EXPECT_EQ(1, testing_support::readWithin(ready[0], &c, 1));
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LiveWriter() {
        char c = 0;
        (void)!::write(stop_[1], &c, 1);
        testing_support::waitForChild(pid_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

private:
    pid_t pid_ = -1;
    int stop_[2] = {-1, -1};
};

// Temporary files beside `path`, one for each ending, made by a program that
// then ends without removing them (as a killed save leaves them); their names.
std::vector<std::string> leftoversOfAKilledSave(const std::string& path) {
    const std::string all = testing_support::runInChild([&] {
        std::string names;
        for (std::string_view ending : platform::kTempEndings) {
            const std::string temp = platform::createUniqueFileBeside(path, ending);
            writeFileBytes(temp, "half a save");
            names += temp + "\n";
        }
        return names;
    });
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(all.substr(at, end - at));
    return out;
}

// The same, long unwritten (as a killed save's are, found a day later).
std::vector<std::string> staleLeftoversOf(const std::string& path) {
    const std::vector<std::string> made = leftoversOfAKilledSave(path);
    for (const std::string& file : made) makeStale(file);
    return made;
}

std::string nameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

TEST(TempFilesMade, NextSaveRemovesOnlyTheStaleLeftoversOfThatFile) {
    const std::string dir = testing_support::makeTempFolder("temp_leftovers");
    const std::string file = dir + "T.LBX";
    writeFileBytes(file, "old table");
    // Removed: the leftovers of a killed save, of every ending, long unwritten.
    const std::vector<std::string> removed = staleLeftoversOf(file);
    ASSERT_EQ(std::size(platform::kTempEndings), removed.size());
    // Kept, however old: names that only look like ours, other files'
    // leftovers, and leftovers of ours that are still in use or were copied.
    std::vector<std::string> kept = {
        "T.LBX.newbackup", "T.LBX.tmp202401", "T.LBX.copyOfOld1", "T.LBX.unzLIVE01", "T.LBX.tmpaB3xYz",
        "T.LBX.tmp", "T.LBX.bak", "T.LBX.tmp~aB3xYz~0123456789abcdef", "T.LBX.$$y~aB3xYz~0123456789abcdef",
        "CLIENTES.LBX.tmpBackup", "CLIENTES.LBX.copy241215"};
    for (const std::string& name : kept) {
        writeFileBytes(dir + name, "not ours to remove");
        makeStale(dir + name);
    }
    const std::vector<std::string> others = staleLeftoversOf(dir + "CLIENTES.LBX");
    const std::vector<std::string> mine = leftoversOfAKilledSave(file);
    const std::string& locked = mine[0];    // a live program holds its lock
    const std::string& open = mine[1];      // a live program has it open, unlocked
    const std::string& fresh = mine[2];     // written moments ago
    const std::string& twoNames = mine[3];  // a backup gave it a second name
    const std::string& copied = mine[4];    // restored from a copy: another inode
    for (const std::string& path : others) kept.push_back(nameOf(path));
    for (const std::string& path : {locked, open, fresh, twoNames, copied}) kept.push_back(nameOf(path));
    std::filesystem::create_directory(dir + "backup");
    std::filesystem::create_hard_link(twoNames, dir + "backup/copy");
    std::filesystem::copy_file(copied, dir + "backup/restored");
    std::filesystem::rename(dir + "backup/restored", copied);
    for (const std::string& path : mine)
        if (path != fresh) makeStale(path);
    LiveWriter writer(locked);
    LiveWriter reader(open, /*locks=*/false);
    makeStale(locked);
    makeStale(open);

    std::string reason;
    ASSERT_TRUE(platform::replaceFileWith(file, "new table", reason)) << reason;
    EXPECT_EQ("new table", readFileBytes(file));
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert("T.LBX");
    expected.insert("backup");
    EXPECT_EQ(expected, namesIn(dir));
    // What the save made beside the file went with the rename.
    for (const std::string& name : namesIn(dir)) EXPECT_TRUE(expected.count(name)) << name;
}

// Whether `name` has the tagged form's tail: "~", six letters or digits,
// "~", 16 hex digits.
bool hasTaggedTail(const std::string& name) {
    if (name.size() < 24) return false;
    const std::string tail = name.substr(name.size() - 24);
    if (tail[0] != '~' || tail[7] != '~') return false;
    for (int i = 1; i < 7; ++i)
        if (!std::isalnum(static_cast<unsigned char>(tail[i]))) return false;
    for (int i = 8; i < 24; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(tail[i])) || std::isupper(static_cast<unsigned char>(tail[i])))
            return false;
    return true;
}

// Names near the 255-byte limit of a folder entry (ASCII, and UTF-8 whose
// characters straddle the cut): saved beside themselves, their temporary
// names within the limit, their leftovers still known as theirs, and only
// theirs (another long name with the same beginning keeps its own).
TEST(TempFilesMade, NamesNearTheLimitSaveBesideThemselves) {
    const std::string dir = testing_support::makeTempFolder("long_names");
    std::string accented;
    while (accented.size() < 244) accented += "\xC3\xA9";  // é, two bytes each
    for (const std::string& name : {std::string(251, 'L') + ".txt", accented + ".csv", std::string(255, 'M')}) {
        SCOPED_TRACE(name.size());
        const std::string file = dir + name;
        const std::string sibling = dir + name.substr(0, 200) + std::string(name.size() - 200, 'z');
        writeFileBytes(file, "old");
        writeFileBytes(sibling, "sibling");
        std::string reason;
        ASSERT_TRUE(platform::replaceFileWith(file, "new", reason)) << reason;
        EXPECT_EQ("new", readFileBytes(file));
        const std::string temp = platform::createUniqueFileBeside(file, ".$$$");
        ASSERT_FALSE(temp.empty());
        EXPECT_LE(nameOf(temp).size(), 255u);
        EXPECT_EQ(0u, nameOf(temp).rfind(name.substr(0, 150), 0));
        EXPECT_TRUE(hasTaggedTail(nameOf(temp)));
        EXPECT_TRUE(platform::removeFile(temp));

        const std::vector<std::string> mine = staleLeftoversOf(file);
        const std::vector<std::string> theirs = staleLeftoversOf(sibling);
        ASSERT_EQ(std::size(platform::kTempEndings), mine.size());
        ASSERT_TRUE(platform::replaceFileWith(file, "newer", reason)) << reason;
        std::set<std::string> expected = {name, nameOf(sibling)};
        for (const std::string& path : theirs) expected.insert(nameOf(path));
        EXPECT_EQ(expected, namesIn(dir));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
    }
}

// The new file of a save reaches the medium under its tagged name, before
// its rename: at its sync the folder holds the file and that name, and a
// save killed during that sync leaves the old file and, beside it, only a
// tagged name the next save removes once it is stale.
TEST(TempFiles, ASaveIsSyncedUnderItsTaggedNameBeforeItsRename) {
    static std::string dir;
    dir = testing_support::makeTempFolder("sync_then_name");
    const std::string file = dir + "O.obj";
    writeFileBytes(file, "old drawing");
    static std::vector<std::set<std::string>> seen;
    seen.clear();
    const platform::SyncCall previous = platform::setSyncCall([](int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        if (!S_ISDIR(st.st_mode)) seen.push_back(namesIn(dir));
        return ::fsync(fd);
    });
    std::string reason;
    EXPECT_TRUE(platform::replaceFileWith(file, "new drawing", reason)) << reason;
    platform::setSyncCall(previous);
    // (Where the file system keeps no journal, the old file's sync follows.)
    ASSERT_EQ(testing_support::oldFilesSyncedIn(dir) ? 2u : 1u, seen.size());
    ASSERT_EQ(2u, seen[0].size());
    EXPECT_TRUE(seen[0].count("O.obj"));
    EXPECT_TRUE(hasTaggedTail(*std::next(seen[0].begin())));

    const pid_t child = ::fork();
    if (child == 0) {
        platform::setSyncCall([](int) { return ::_exit(9), -1; });
        std::string why;
        platform::replaceFileWith(file, "killed drawing", why);
        ::_exit(0);
    }
    int status = 0;
    status = testing_support::waitForChild(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    EXPECT_EQ("new drawing", readFileBytes(file));
    const std::set<std::string> left = namesIn(dir);
    ASSERT_EQ(2u, left.size());
    const std::string leftover = *std::next(left.begin());
    EXPECT_TRUE(hasTaggedTail(leftover)) << leftover;
    makeStale(dir + leftover);
    EXPECT_TRUE(platform::replaceFileWith(file, "next drawing", reason)) << reason;
    EXPECT_EQ(std::set<std::string>{"O.obj"}, namesIn(dir));
}

// Every name a save makes has the tagged form from the start (seen through
// inotify); the one it has before it carries its inode's check is removed
// like any leftover when a kill left it empty, and kept when it holds bytes
// (no save of ours writes it).
TEST(TempFiles, OnlyTaggedNamesAreMade) {
    const std::string dir = testing_support::makeTempFolder("no_unnamed");
    const std::string file = dir + "T.LBX";
    writeFileBytes(file, "old");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    std::string reason;
    const bool saved = platform::replaceFileWith(file, "new", reason);
    const std::string temp = platform::createUniqueFileBeside(file, ".$$x");
    ASSERT_TRUE(saved) << reason;
    ASSERT_FALSE(temp.empty());
    std::vector<std::string> created;
    alignas(inotify_event) char events[8192];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (char* at = events; at < events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            if (e->len > 0 && (e->mask & IN_CREATE)) created.push_back(e->name);
            at += sizeof(inotify_event) + e->len;
        }
    ::close(watch);
    ASSERT_EQ(2u, created.size());
    for (const std::string& name : created) {
        EXPECT_TRUE(hasTaggedTail(name)) << name;
        EXPECT_NE(name, nameOf(temp));  // renamed to its inode's check
    }
    EXPECT_TRUE(platform::removeFile(temp));
    // What a kill between the two names leaves: that first name, empty.
    writeFileBytes(dir + created[0], "");
    writeFileBytes(dir + created[1], "bytes nobody of ours wrote there");
    makeStale(dir + created[0]);
    makeStale(dir + created[1]);
    EXPECT_EQ(1, platform::removeStaleTempsBeside(file));
    EXPECT_EQ((std::set<std::string>{"T.LBX", created[1]}), namesIn(dir));
}

// A leftover a live program has open is kept, and not proved again for the
// rest of this process's life (another walk of every process's open files
// at each save); a leftover that never failed is still removed, and one
// clean-up covers many files in one look at their folder.
TEST(TempFiles, WhatFailedItsProofIsNotProvedAgain) {
    const std::string dir = testing_support::makeTempFolder("proof_memory");
    const std::string file = dir + "S.lgx";
    writeFileBytes(file, "sheet");
    const std::vector<std::string> first = staleLeftoversOf(file);
    std::string reason;
    {
        LiveWriter viewer(first[0], /*locks=*/false);
        makeStale(first[0]);
        ASSERT_TRUE(platform::replaceFileWith(file, "sheet 2", reason)) << reason;
        EXPECT_EQ((std::set<std::string>{"S.lgx", nameOf(first[0])}), namesIn(dir));
    }
    ASSERT_EQ(std::size(platform::kTempEndings), staleLeftoversOf(file).size());
    ASSERT_TRUE(platform::replaceFileWith(file, "sheet 3", reason)) << reason;
    EXPECT_EQ((std::set<std::string>{"S.lgx", nameOf(first[0])}), namesIn(dir));

    // Many files of one folder at once, among the names of one listing of
    // it (as an extraction reads it), long names too; only theirs go.
    const std::string longName = std::string(250, 'Q') + ".txt";
    writeFileBytes(dir + "A.txt", "a");
    const std::vector<std::string> a = staleLeftoversOf(dir + "A.txt");
    const std::vector<std::string> b = staleLeftoversOf(dir + longName);
    const std::vector<std::string> c = staleLeftoversOf(dir + "C.txt");
    std::vector<std::string> listing;
    for (const std::string& name : namesIn(dir)) listing.push_back(name);  // sorted
    EXPECT_EQ(static_cast<int>(a.size() + b.size()),
              platform::removeStaleTempsAmong(dir, {"A.txt", longName}, listing));
    std::set<std::string> expected = {"S.lgx", "A.txt", nameOf(first[0])};
    for (const std::string& path : c) expected.insert(nameOf(path));
    EXPECT_EQ(expected, namesIn(dir));
}

TEST(TempFiles, OpenRemovesTheLeftoverOfAKilledSaveOnce) {
    const std::string dir = testing_support::makeTempFolder("temp_killed");
    const std::string file = dir + "O.obj";
    writeFileBytes(file, "drawing");
    // A save killed while writing its new file: its lock dies with it.
    int ready[2];
    ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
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
    ASSERT_GT(testing_support::readWithin(ready[0], name, sizeof name - 1), 0);
    ::close(ready[0]);
    const std::string temp = name;
    // While the writer lives its file stays, however old.
    makeStale(temp);
    EXPECT_EQ(0, platform::removeStaleTempsBeside(file));
    EXPECT_TRUE(std::filesystem::exists(temp));
    ::kill(child, SIGKILL);
    testing_support::waitForChild(child);
    platform::removeStaleTempsOnOpen(file);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(std::set<std::string>{"O.obj"}, namesIn(dir));
    // A second open of the same file in this process does not look again.
    writeFileBytes(temp, "another");
    makeStale(temp);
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
    EXPECT_EQ(testing_support::andOldFiles(dir, {"file", "folder"}), recorder.syncs);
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
    EXPECT_EQ(testing_support::andOldFiles(dir, {"file", "folder"}), recorder.syncs);
    // A save that replaces a file in a batch: the old file's sync, where
    // there is one, comes after the folder's.
    recorder.syncs.clear();
    {
        platform::FolderSyncBatch batch;
        EXPECT_TRUE(platform::replaceFileWith(dir + "c.txt", "C", reason));
        EXPECT_EQ((std::vector<std::string>{"file"}), recorder.syncs);
    }
    EXPECT_EQ(testing_support::andOldFiles(dir, {"file", "folder"}), recorder.syncs);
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

// A temporary file is written through its name only while the name leads to
// the file made: in a folder others may write, a link or another file put
// under the name in the moment between its making and its open would take
// the bytes (and the truncation) to whatever it leads to.
TEST(TempFiles, AMadeTemporaryIsOpenedOnlyWhileItsNameLeadsToIt) {
    const std::string dir = testing_support::makeTempFolder("temp_reopen");
    const std::string path = dir + "T.LBX", victim = dir + "victim";
    writeFileBytes(victim, "keep me");
    const struct {
        const char* what;
        void (*plant)(const std::string& temp, const std::string& victim);
    } cases[] = {
        {"left as made", [](const std::string&, const std::string&) {}},
        {"a link to another file",
         [](const std::string& temp, const std::string& victim) {
             ASSERT_EQ(0, ::unlink(temp.c_str()));
             ASSERT_EQ(0, ::symlink(victim.c_str(), temp.c_str()));
         }},
        {"another file given the name",
         [](const std::string& temp, const std::string& victim) {
             ASSERT_EQ(0, ::unlink(temp.c_str()));
             ASSERT_EQ(0, ::link(victim.c_str(), temp.c_str()));
         }},
        {"a pipe with no reader (never waited on)",
         [](const std::string& temp, const std::string&) {
             ASSERT_EQ(0, ::unlink(temp.c_str()));
             ASSERT_EQ(0, ::mkfifo(temp.c_str(), 0600));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string temp = platform::createUniqueFileBeside(path, ".tmp");
        ASSERT_FALSE(temp.empty());
        c.plant(temp, victim);
        const int fd = platform::openMadeTemp(temp, O_WRONLY | O_TRUNC);
        if (c.plant == cases[0].plant) {
            EXPECT_GE(fd, 0);
        } else {
            EXPECT_EQ(-1, fd);
        }
        if (fd >= 0) ::close(fd);
        EXPECT_EQ("keep me", readFileBytes(victim));
        platform::removeFile(temp);
    }
    errno = 0;
    EXPECT_EQ(-1, platform::openMadeTemp(dir + "never-made", O_WRONLY));
    EXPECT_EQ(ENOENT, errno);
}
