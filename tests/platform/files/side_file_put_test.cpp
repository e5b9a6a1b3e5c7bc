// A side file written whole again and again (a table's code column) as its
// reader opens it and its writer puts it: opened only when it is a plain file
// of one name that the rule of side_file_trust believes beside the guarded
// file, judged through the descriptor it is read by; put with exactly the
// guarded file's rights in place of whatever had the name, or kept out where
// the folder lets the writer put nothing there. Files of other users are
// made by root here (chown); the writer kept out acts as a user of its own
// in a forked child. Skipped when not root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files/side_file_make.h"
#include "platform/files/side_file_trust.h"
#include "platform/files/user_rights.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

namespace side_file_put_cases {

using testing_support::makeTempFolder;
using testing_support::readFileBytes;
using testing_support::runAsUser;
using testing_support::TestUser;
using testing_support::writeFileBytes;

// Users by number only: none is in the user database, so none holds a group
// but the one a file names for him.
const TestUser kOwner{4351, 4350, "put_owner", std::vector<gid_t>{}};
constexpr uid_t kOther = 4352;

// The file `path` holding `bytes`, owned by `uid` and the owner's group, with `mode`.
void fileOf(const std::string& path, const std::string& bytes, uid_t uid, mode_t mode) {
    writeFileBytes(path, bytes);
    ASSERT_EQ(0, ::chown(path.c_str(), uid, kOwner.gid));
    ASSERT_EQ(0, ::chmod(path.c_str(), mode));
}

platform::FileRights rightsOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st));
    return platform::modeRights(st);
}

class SideFilePut : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
        dir_ = makeTempFolder("side_file_put");
        ASSERT_EQ(0, ::chmod(dir_.c_str(), 0755));
        table_ = dir_ + "T.LBX";
        fileOf(table_, "the table", kOwner.uid, 0644);
    }
    std::string dir_, table_;
};

TEST_F(SideFilePut, OnlyAPlainFileOfOneNameTheRuleBelievesIsOpened) {
    const std::string side = dir_ + "T.I0";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* said;  // in why; "" believed; nullptr missing
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, nullptr},
        {"the owner's own file", [&] { fileOf(side, "column", kOwner.uid, 0644); }, ""},
        {"another user's file", [&] { fileOf(side, "column", kOther, 0644); }, "4352"},
        {"the owner's file every user may write", [&] { fileOf(side, "column", kOwner.uid, 0666); },
         "every user"},
        {"a link to the owner's file",
         [&] {
             fileOf(dir_ + "own", "column", kOwner.uid, 0644);
             ASSERT_EQ(0, ::symlink((dir_ + "own").c_str(), side.c_str()));
         },
         "symbolic link"},
        {"a second name of the owner's file",
         [&] {
             fileOf(dir_ + "own", "column", kOwner.uid, 0644);
             ASSERT_EQ(0, ::link((dir_ + "own").c_str(), side.c_str()));
         },
         "2 names"},
        {"a pipe of the owner's (never waited on)",
         [&] {
             ASSERT_EQ(0, ::mkfifo(side.c_str(), 0644));
             ASSERT_EQ(0, ::chown(side.c_str(), kOwner.uid, kOwner.gid));
         },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(side);
        std::filesystem::remove(dir_ + "own");
        c.make();
        platform::SideFileFound found = platform::openBelievedSideFile(side, rightsOf(table_), false);
        if (found.file) {
            char bytes[16] = {};
            EXPECT_EQ(6u, std::fread(bytes, 1, sizeof bytes, found.file));
            std::fclose(found.file);
        }
        EXPECT_EQ(c.said && !*c.said, found.file != nullptr) << found.why;
        EXPECT_EQ(c.said == nullptr, found.missing);
        if (c.said && *c.said) {
            EXPECT_NE(std::string::npos, found.why.find(c.said)) << found.why;
            EXPECT_NE("", found.removers);
        }
    }
}

// Put over another user's file that every user may write: the new file has
// the table's owner (a privileged maker), group and bits, and the bytes put;
// the old file, still open elsewhere, keeps its own bytes.
TEST_F(SideFilePut, APutReplacesAFileNotBelievedWithOneOfTheTablesRights) {
    const std::string side = dir_ + "T.I0";
    fileOf(side, "planted", kOther, 0666);
    std::FILE* old = std::fopen(side.c_str(), "rb");
    ASSERT_NE(nullptr, old);
    std::string why;
    EXPECT_EQ(platform::SidePut::Put, platform::putSideFile(side, rightsOf(table_), "column", why)) << why;
    struct stat st {};
    ASSERT_EQ(0, ::lstat(side.c_str(), &st));
    EXPECT_EQ(kOwner.uid, st.st_uid);
    EXPECT_EQ(kOwner.gid, st.st_gid);
    EXPECT_EQ(0644u, st.st_mode & 07777);
    EXPECT_EQ("column", readFileBytes(side));
    char bytes[16] = {};
    EXPECT_EQ(7u, std::fread(bytes, 1, sizeof bytes, old));
    EXPECT_EQ("planted", std::string(bytes, 7));
    std::fclose(old);
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()))
        << "something was left beside the table";
}

// In a sticky folder open to all, the table's owner may not replace another
// user's file: the put is kept out, says who may remove that file, writes
// nothing into it and leaves nothing beside it.
TEST_F(SideFilePut, APutTheFolderKeepsOutChangesNothing) {
    const std::string open = makeTempFolder("side_file_put_sticky");
    ASSERT_EQ(0, ::chmod(open.c_str(), 01777));
    const std::string table = open + "T.LBX";
    const std::string side = open + "T.I0";
    fileOf(table, "the table", kOwner.uid, 0644);
    fileOf(side, "planted", kOther, 0666);
    EXPECT_EQ("", runAsUser(kOwner, [&]() -> std::string {
        std::string why;
        if (platform::putSideFile(side, rightsOf(table), "column", why) != platform::SidePut::KeptOut)
            return "not kept out: " + why;
        return why.find("can remove") == std::string::npos ? "who may remove it is not said: " + why : "";
    }));
    EXPECT_EQ("planted", readFileBytes(side));
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(open), std::filesystem::directory_iterator()))
        << "something was left beside the table";
}

}  // namespace side_file_put_cases
