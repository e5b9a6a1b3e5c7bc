// The one door for the changes a path names besides opens and saves: what
// each change takes and leaves at the last name (a link taken as itself),
// that it works in the folder it walked to, and, as users of one machine
// meet it, that a link another member put on the way stops every change,
// the framework's own removals, cuts and second names among them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/file_replace.h"
#include "platform/files/name_change.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

namespace name_change_test {

using platform::NameChange;
using platform::RemovedKind;
using testing_support::readFileBytes;
using testing_support::writeFileBytes;

bool there(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

class NameChanges : public testing::Test {
protected:
    void SetUp() override {
        dir_ = testing_support::makeTempFolder("name_change");
        writeFileBytes(dir_ + "file", "bytes");
        ASSERT_EQ(0, ::mkdir((dir_ + "folder").c_str(), 0755));
        ASSERT_EQ(0, ::mkfifo((dir_ + "pipe").c_str(), 0644));
        ASSERT_EQ(0, ::symlink((dir_ + "file").c_str(), (dir_ + "link").c_str()));
        ASSERT_EQ(0, ::symlink((dir_ + "folder").c_str(), (dir_ + "folderlink").c_str()));
    }
    std::string dir_;
};

// What a removal takes and what it leaves, by kind: a link at the name is
// removed as itself, never what it points to.
TEST_F(NameChanges, ARemovalTakesItsKindsAndTheLinkAsItself) {
    struct Case {
        const char* name;
        RemovedKind kind;
        int error;  // 0: removed
    };
    const std::vector<Case> cases = {
        {"file", RemovedKind::FilesAndLinks, 0},
        {"link", RemovedKind::FilesAndLinks, 0},
        {"folderlink", RemovedKind::FilesAndLinks, 0},
        {"folder", RemovedKind::FilesAndLinks, EISDIR},
        {"pipe", RemovedKind::FilesAndLinks, EPERM},
        {"missing", RemovedKind::FilesAndLinks, ENOENT},
        {"pipe", RemovedKind::AnyButFolder, 0},
        {"folder", RemovedKind::AnyButFolder, EISDIR},
        {"folder", RemovedKind::EmptyFolder, 0},
        {"file", RemovedKind::EmptyFolder, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(c.kind)));
        if (&c != &cases.front()) SetUp();
        const NameChange removed = platform::removeName(dir_ + c.name, c.kind);
        EXPECT_EQ(c.error == 0, removed.done) << removed.reason;
        EXPECT_EQ(c.error, removed.error);
        if (c.error != ENOENT) {
            EXPECT_EQ(c.error != 0, there(dir_ + c.name));
            EXPECT_TRUE(c.error == 0 || removed.reason.find(c.name) != std::string::npos) << removed.reason;
        }
        // What the links point to stays.
        if (std::string(c.name) != "file") {
            EXPECT_EQ("bytes", readFileBytes(dir_ + "file"));
        }
        if (std::string(c.name) != "folder") {
            EXPECT_TRUE(S_ISDIR(modeOf(dir_ + "folder")));
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

// A folder is never made through a link at its name; a path of folders is
// made level by level, and one already there (or a link to one) is done.
TEST_F(NameChanges, FoldersAreMadeInTheFolderWalkedToNeverThroughALink) {
    NameChange made = platform::makeFolder(dir_ + "new");
    EXPECT_TRUE(made.done) << made.reason;
    EXPECT_TRUE(S_ISDIR(modeOf(dir_ + "new")));
    made = platform::makeFolder(dir_ + "new");
    EXPECT_EQ(EEXIST, made.error);
    made = platform::makeFolder(dir_ + "folderlink");
    EXPECT_EQ(EEXIST, made.error);
    EXPECT_NE(std::string::npos, made.reason.find("symbolic link")) << made.reason;
    made = platform::makeFolder(dir_ + "a/b");
    EXPECT_EQ(ENOENT, made.error);
    EXPECT_FALSE(there(dir_ + "a"));

    made = platform::makeFolderPath(dir_ + "a/b/c/");
    EXPECT_TRUE(made.done) << made.reason;
    EXPECT_TRUE(S_ISDIR(modeOf(dir_ + "a/b/c")));
    EXPECT_TRUE(platform::makeFolderPath(dir_ + "a/b/c").done);
    EXPECT_TRUE(platform::makeFolderPath(dir_ + "folderlink/d").done);
    EXPECT_TRUE(S_ISDIR(modeOf(dir_ + "folder/d")));
    made = platform::makeFolderPath(dir_ + "file/e");
    EXPECT_FALSE(made.done);
    EXPECT_EQ(ENOTDIR, made.error) << made.reason;
}

// A second name and rights: a link at the name is given the name as
// itself, and has no rights set (what it points to keeps its own).
TEST_F(NameChanges, SecondNamesAndRightsTakeTheNameAsItself) {
    ASSERT_EQ(0, ::chmod((dir_ + "file").c_str(), 0644));
    NameChange changed = platform::giveSecondName(dir_ + "file", dir_ + "second");
    EXPECT_TRUE(changed.done) << changed.reason;
    struct stat a {}, b {};
    ASSERT_EQ(0, ::stat((dir_ + "file").c_str(), &a));
    ASSERT_EQ(0, ::stat((dir_ + "second").c_str(), &b));
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(EEXIST, platform::giveSecondName(dir_ + "file", dir_ + "second").error);
    EXPECT_TRUE(platform::giveSecondName(dir_ + "link", dir_ + "link2").done);
    EXPECT_TRUE(S_ISLNK(modeOf(dir_ + "link2")));

    changed = platform::setRights(dir_ + "file", 0600);
    EXPECT_TRUE(changed.done) << changed.reason;
    EXPECT_EQ(0600u, modeOf(dir_ + "file") & 07777);
    changed = platform::setRights(dir_ + "link", 0666);
    EXPECT_FALSE(changed.done);
    EXPECT_TRUE(changed.refused);
    EXPECT_EQ(0600u, modeOf(dir_ + "file") & 07777);
}

// A path into a folder held ("/proc/self/fd/N/name") works in that folder,
// wherever its name has gone meanwhile.
TEST_F(NameChanges, APathIntoAHeldFolderWorksInThatFolder) {
    const int held = ::open((dir_ + "folder").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    writeFileBytes(dir_ + "folder/inside", "x");
    ASSERT_EQ(0, ::rename((dir_ + "folder").c_str(), (dir_ + "moved").c_str()));
    ASSERT_EQ(0, ::mkdir((dir_ + "folder").c_str(), 0755));
    writeFileBytes(dir_ + "folder/inside", "y");
    const std::string through = "/proc/self/fd/" + std::to_string(held) + "/inside";
    EXPECT_TRUE(platform::removeFile(through));
    EXPECT_FALSE(there(dir_ + "moved/inside"));
    EXPECT_EQ("y", readFileBytes(dir_ + "folder/inside"));
    ::close(held);
}

}  // namespace name_change_test

namespace name_change_test {

using testing_support::runAsUser;
using testing_support::TestUser;

// A's private folder, and a team's folder (02770) where C, another member,
// puts her link to it on the way of A's changes. Every change through that
// link is refused naming it and C, and A's folder is as it was; through A's
// own link the same changes are made.
class NameChangesOfUsers : public testing::Test {
protected:
    static constexpr gid_t kTeam = 4410;
    const TestUser a{4411, 4411, "door_user_a", std::vector<gid_t>{kTeam}};
    const TestUser c{4412, 4412, "door_member_c", std::vector<gid_t>{kTeam}};

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the users of one machine (forked children)";
        if (!listed_.available()) GTEST_SKIP() << listed_.why();
        root_ = testing_support::makeTempFolder("door_users");
        ASSERT_EQ(0, ::chmod(root_.c_str(), 0755));
        priv_ = made("priv", a.uid, a.gid, 0700);
        team_ = made("team", 0, kTeam, 02770);
        for (const auto& [link, owner] : {std::pair{std::string("out"), c}, std::pair{std::string("mine"), a}})
            ASSERT_EQ("", runAsUser(owner, [&] {
                return ::symlink(priv_.c_str(), (team_ + link).c_str()) == 0 ? "" : "no link";
            }));
    }

    std::string made(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        const std::string folder = testing_support::folderGivenTo(root_ + name, uid, gid, mode);
        EXPECT_FALSE(folder.empty()) << name;
        return folder;
    }

    // A's private folder as she keeps it: her report (0600) and nothing else.
    void freshPrivate() {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(priv_, ec))
            std::filesystem::remove_all(entry.path(), ec);
        ASSERT_TRUE(testing_support::fileGivenTo(priv_ + "report.bak", "private", a.uid, a.gid, 0600));
    }
    bool privateAsKept() {
        const auto names = std::distance(std::filesystem::directory_iterator(priv_), std::filesystem::directory_iterator());
        return names == 1 && readFileBytes(priv_ + "report.bak") == "private" &&
               (modeOf(priv_ + "report.bak") & 07777) == 0600;
    }

    testing_support::ListedUsers listed_{{a, c}};
    std::string root_, priv_, team_;
};

TEST_F(NameChangesOfUsers, EveryChangeThroughAnotherMembersLinkIsRefusedAndHerOwnLinkIsFollowed) {
    // Each change, given the folder the path goes through ("<team>/out/" or
    // "<team>/mine/"): "" when made, else what it said.
    struct Change {
        const char* what;
        std::function<std::string(const std::string& via)> run;
    };
    auto said = [](const NameChange& change) { return change.done ? std::string() : "not done: " + change.reason; };
    auto flag = [](bool done) { return done ? std::string() : std::string("not done"); };
    const std::vector<Change> changes = {
        {"removeName", [&](const std::string& via) { return said(platform::removeName(via + "report.bak")); }},
        {"makeFolder", [&](const std::string& via) { return said(platform::makeFolder(via + "drafts")); }},
        {"makeFolderPath", [&](const std::string& via) { return said(platform::makeFolderPath(via + "x/y")); }},
        {"giveSecondName",
         [&](const std::string& via) { return said(platform::giveSecondName(via + "report.bak", via + "copy")); }},
        {"setRights", [&](const std::string& via) { return said(platform::setRights(via + "report.bak", 0644)); }},
        {"removeFile", [&](const std::string& via) { return flag(platform::removeFile(via + "report.bak")); }},
        {"truncateFile", [&](const std::string& via) { return flag(platform::truncateFile(via + "report.bak", 0)); }},
        {"linkOrCopyFile",
         [&](const std::string& via) { return flag(platform::linkOrCopyFile(via + "report.bak", via + "copy")); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        freshPrivate();
        const std::string refused = runAsUser(a, [&] { return change.run(team_ + "out/"); });
        EXPECT_FALSE(refused.empty());
        if (refused.rfind("not done: ", 0) == 0) {
            EXPECT_NE(std::string::npos, refused.find("\"" + team_ + "out\"")) << refused;
            EXPECT_NE(std::string::npos, refused.find(c.name)) << refused;
        }
        EXPECT_TRUE(privateAsKept()) << "her private folder was changed through the link";
        freshPrivate();
        EXPECT_EQ("", runAsUser(a, [&] { return change.run(team_ + "mine/"); }));
        EXPECT_FALSE(privateAsKept()) << "her own link was not followed";
    }
}

}  // namespace name_change_test
