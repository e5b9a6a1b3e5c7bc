// Whole-file saves on a machine shared by several users: a link planted by
// another user in a shared folder is not followed, and a save keeps what
// the file is (owner, group, mode, ACL, its other names), old or new after
// a kill. The users are real uids: the test (run as root) forks children that
// drop to a file's owner, a member of her team and another user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/files/durable_sync.h"
#include "platform/files/file_change_lock.h"
#include "platform/files/file_replace.h"
#include "platform/files/rollback_journal.h"
#include "tests/support/bounded_child.h"
#include "tests/support/link_protection.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

constexpr uid_t kOwner = 4101;   // owns the files
constexpr uid_t kMember = 4102;  // a member of the owner's team
constexpr uid_t kOther = 4103;   // another user of the machine
constexpr gid_t kTeam = 4200;

using testing_support::runAsUser;
using testing_support::TestUser;

// Users given by number with their groups, so that a team member's own
// group can differ from the team's on any machine.
const TestUser owner{kOwner, kOwner, "owner", std::vector<gid_t>{kTeam}};
const TestUser member{kMember, kMember, "member", std::vector<gid_t>{kTeam}};
const TestUser other{kOther, kOther, "other", std::vector<gid_t>{}};

std::string save(const std::string& path, const std::string& bytes) {
    std::string reason;
    return platform::replaceFileWith(path, bytes, reason) ? std::string() : "refused: " + reason;
}

// The file's bytes as `user` reads them ("" when that user may not).
std::string readAs(const TestUser& user, const std::string& path) {
    return runAsUser(user, [&] { return readFileBytes(path); });
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

using testing_support::namesIn;

using testing_support::outputOf;

class SharedMachine : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as three users (a file's owner, a team member, another user)";
        // Rights are judged by the user database: the three are listed in
        // one of the tests' own.
        if (!listed_.available()) GTEST_SKIP() << listed_.why();
        root_ = testing_support::makeTempFolder("shared_machine");
        ::chmod(root_.c_str(), 0755);
    }
    // A folder made under the test's own with this owner, group and mode.
    std::string folder(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        const std::string dir = root_ + name + "/";
        std::filesystem::create_directories(dir);
        EXPECT_EQ(0, ::chown(dir.c_str(), uid, gid));
        EXPECT_EQ(0, ::chmod(dir.c_str(), mode));
        return dir;
    }
    std::string file(const std::string& path, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
        writeFileBytes(path, bytes);
        EXPECT_EQ(0, ::chown(path.c_str(), uid, gid));
        EXPECT_EQ(0, ::chmod(path.c_str(), mode));
        return path;
    }
    std::string root_;
    testing_support::ListedUsers listed_{{owner, member, other}};
};

// A team folder that does not pass its group to new files: a member's save
// of the owner's file leaves it the owner's, of the team's group, readable
// by her; the owner's own save (her own group is not the team's) keeps the
// team's group too.
TEST_F(SharedMachine, SavesInATeamFolderKeepOwnerGroupAndMode) {
    const std::string team = folder("team", kOwner, kTeam, 0770);
    const std::string notes = file(team + "notes.txt", "the owner's notes", kOwner, kTeam, 0660);
    const ino_t before = statOf(notes).st_ino;

    EXPECT_EQ("", runAsUser(member, [&] { return save(notes, "the member's notes"); }));
    struct stat st = statOf(notes);
    EXPECT_EQ(kOwner, st.st_uid);
    EXPECT_EQ(kTeam, st.st_gid);
    EXPECT_EQ(0660u, st.st_mode & 07777);
    EXPECT_EQ(before, st.st_ino);  // written in place: a new file would be the member's
    EXPECT_EQ("the member's notes", readAs(owner, notes));
    EXPECT_EQ(std::set<std::string>{"notes.txt"}, namesIn(team));  // no journal, no temporary left

    EXPECT_EQ("", runAsUser(owner, [&] { return save(notes, "the owner's again"); }));
    st = statOf(notes);
    EXPECT_EQ(kOwner, st.st_uid);
    EXPECT_EQ(kTeam, st.st_gid);
    EXPECT_EQ(0660u, st.st_mode & 07777);
    EXPECT_EQ("the owner's again", readAs(member, notes));

    // Root's save of the owner's file gives her the new file.
    EXPECT_EQ("", save(notes, "root's"));
    st = statOf(notes);
    EXPECT_EQ(kOwner, st.st_uid);
    EXPECT_EQ(kTeam, st.st_gid);
    EXPECT_EQ("root's", readAs(owner, notes));
    EXPECT_EQ(std::set<std::string>{"notes.txt"}, namesIn(team));
}

// An access ACL that lets another user write the file survives the owner's
// save (read back by getfacl, which nobody here wrote), and that user can
// still write it.
TEST_F(SharedMachine, AccessAclSurvivesASave) {
    if (outputOf("command -v setfacl getfacl").empty()) GTEST_SKIP() << "setfacl/getfacl missing (Debian package acl)";
    const std::string home = folder("home", kOwner, kOwner, 0755);
    const std::string plan = file(home + "plan.txt", "v1", kOwner, kOwner, 0640);
    ASSERT_EQ(0, std::system(("setfacl -m u:" + std::to_string(kOther) + ":rw '" + plan + "'").c_str()));
    const std::string acl = outputOf("getfacl -n --omit-header '" + plan + "' 2>/dev/null");
    ASSERT_NE(std::string::npos, acl.find("user:4103:rw-")) << acl;

    EXPECT_EQ("", runAsUser(owner, [&] { return save(plan, "v2"); }));
    EXPECT_EQ(acl, outputOf("getfacl -n --omit-header '" + plan + "' 2>/dev/null"));
    EXPECT_EQ(kOwner, statOf(plan).st_uid);
    EXPECT_EQ("", runAsUser(other, [&] {
        const int fd = ::open(plan.c_str(), O_WRONLY | O_APPEND);
        const bool wrote = fd >= 0 && ::write(fd, "+", 1) == 1;
        if (fd >= 0) ::close(fd);
        return wrote ? std::string() : std::string("the other user may no longer write");
    }));
    EXPECT_EQ("v2+", readFileBytes(plan));
    // Root's save keeps it as well.
    EXPECT_EQ("", save(plan, "v3"));
    EXPECT_EQ(acl, outputOf("getfacl -n --omit-header '" + plan + "' 2>/dev/null"));
    // A file without an ACL takes none from its folder's default ACL.
    const std::string plain = file(home + "plain.txt", "v1", kOwner, kOwner, 0640);
    const std::string before = outputOf("getfacl -n --omit-header '" + plain + "' 2>/dev/null");
    ASSERT_EQ(0, std::system(("setfacl -d -m u:" + std::to_string(kOther) + ":rw '" + home + "'").c_str()));
    EXPECT_EQ("", runAsUser(owner, [&] { return save(plain, "v2"); }));
    EXPECT_EQ(before, outputOf("getfacl -n --omit-header '" + plain + "' 2>/dev/null"));
    EXPECT_EQ(0640u, statOf(plain).st_mode & 07777);
}

// Links in a folder everyone may write to: only those nobody but the saver
// could have put there are followed, the folder owner's refused like any
// other user's (sticky or not: a folder open to all without the sticky bit
// lets anyone plant one); a
// refused one names the link and leaves the file it points at as it was.
TEST_F(SharedMachine, LinksInSharedFoldersAreFollowedOnlyWhereNoOtherUserCouldHavePlantedThem) {
    const std::string privateDir = folder("private", kOwner, kOwner, 0700);
    const std::string shared = folder("shared", 0, 0, 01777);
    const std::string othersShared = folder("others_shared", kOther, kOther, 01777);
    const std::string open = folder("open", 0, 0, 0777);  // not sticky
    struct Case {
        const char* what;
        std::string link;  // made by `linkOwner`, pointing at the saver's private file
        uid_t linkOwner;
        bool followed;
    };
    const std::vector<Case> cases = {
        {"another user's link in a sticky shared folder", shared + "report.csv", kOther, false},
        {"the saver's own link there", shared + "mine.csv", kOwner, true},
        {"a link of the folder's owner, another user", othersShared + "theirs.csv", kOther, false},
        {"another user's link in a folder that is not sticky", open + "report.csv", kOther, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = file(privateDir + "notes.txt", "private notes", kOwner, kOwner, 0600);
        ASSERT_EQ(0, ::symlink(target.c_str(), c.link.c_str()));
        ASSERT_EQ(0, ::lchown(c.link.c_str(), c.linkOwner, c.linkOwner));
        const std::string said = runAsUser(owner, [&] { return save(c.link, "export"); });
        if (c.followed) {
            EXPECT_EQ("", said);
            EXPECT_EQ("export", readFileBytes(target));
            EXPECT_TRUE(S_ISLNK(statOf(c.link).st_mode));
        } else {
            EXPECT_NE(std::string::npos, said.find("\"" + c.link + "\"")) << said;
            EXPECT_NE(std::string::npos, said.find("another user")) << said;
            EXPECT_EQ("private notes", readFileBytes(target));
            EXPECT_EQ(0600u, statOf(target).st_mode & 07777);
            // Root is held to the same rule.
            EXPECT_NE("", save(c.link, "export"));
            EXPECT_EQ("private notes", readFileBytes(target));
        }
        EXPECT_EQ(std::set<std::string>{"notes.txt"}, namesIn(privateDir));
    }
    // A chain: the saver's own link to another user's planted one.
    const std::string planted = shared + "planted";
    ASSERT_EQ(0, ::symlink((privateDir + "notes.txt").c_str(), planted.c_str()));
    ASSERT_EQ(0, ::lchown(planted.c_str(), kOther, kOther));
    const std::string chain = privateDir + "chain";
    ASSERT_EQ(0, ::symlink(planted.c_str(), chain.c_str()));
    ASSERT_EQ(0, ::lchown(chain.c_str(), kOwner, kOwner));
    EXPECT_NE("", runAsUser(owner, [&] { return save(chain, "export"); }));
    EXPECT_EQ("private notes", readFileBytes(privateDir + "notes.txt"));  // from the case before, untouched
    // A dangling link of the saver's own is itself replaced by the file.
    const std::string dangling = shared + "dangling.csv";
    ASSERT_EQ(0, ::symlink((privateDir + "missing.txt").c_str(), dangling.c_str()));
    ASSERT_EQ(0, ::lchown(dangling.c_str(), kOwner, kOwner));
    EXPECT_EQ("", runAsUser(owner, [&] { return save(dangling, "export"); }));
    EXPECT_TRUE(S_ISREG(statOf(dangling).st_mode));
    EXPECT_FALSE(std::filesystem::exists(privateDir + "missing.txt"));
}

// A link planted as a folder's name in the middle of the path: in a shared
// sticky folder another user makes "shared/sub" a link to the saver's
// private folder. A save, an append and the probe for new files through
// "shared/sub/..." are refused, naming the link, and nothing changes in the
// private folder, whether the kernel itself protects such links or not; the
// same for a link in a folder open to all that is not sticky (which the
// kernel would follow); the saver's own link there is followed as before.
TEST_F(SharedMachine, ALinkInTheMiddleOfAPathIsHeldToTheSharedFolderRule) {
    const std::string privateDir = folder("private", kOwner, kOwner, 0700);
    const std::string shared = folder("shared", 0, 0, 01777);
    const std::string open = folder("open", 0, 0, 0777);
    testing_support::LinkProtection protection;
    for (const int setting : protection.settings()) {
        SCOPED_TRACE("fs.protected_symlinks " + std::to_string(setting));
        ASSERT_TRUE(protection.set(setting));
        const std::string notes = file(privateDir + "notes.txt", "private notes", kOwner, kOwner, 0600);
        for (const std::string& planted : {shared + "sub", open + "sub"}) {
            ::unlink(planted.c_str());
            ASSERT_EQ("", runAsUser(other, [&] {
                return ::symlink(privateDir.c_str(), planted.c_str()) == 0 ? "" : std::string("no link");
            }));
        }
        const std::string said = runAsUser(owner, [&] {
            std::string reason, out;
            if (platform::replaceFileWith(shared + "sub/notes.txt", "meant for the shared folder", reason))
                out += "the save went through;";
            else if (reason.find("\"" + shared + "sub\"") == std::string::npos ||
                     reason.find("another user") == std::string::npos)
                out += "the save's reason does not name the link: " + reason + ";";
            if (platform::appendWhole(shared + "sub/notes.txt", "appended", reason))
                out += "the append went through;";
            if (platform::appendWhole(shared + "sub/new.txt", "appended", reason))
                out += "the append made a file;";
            if (platform::folderTakesNewFiles(shared + "sub/notes.txt")) out += "the probe went through;";
            // Nor is another user's link in a folder open to all without the sticky bit.
            if (platform::replaceFileWith(open + "sub/notes.txt", "through the open folder", reason))
                out += "the open folder's link was followed;";
            else if (reason.find("\"" + open + "sub\"") == std::string::npos)
                out += "the open folder's refusal does not name the link: " + reason + ";";
            return out;
        });
        EXPECT_EQ("", said);
        EXPECT_EQ("private notes", readFileBytes(notes));
        EXPECT_EQ(std::set<std::string>{"notes.txt"}, namesIn(privateDir));
        // Root is held to the same rule.
        EXPECT_NE("", save(shared + "sub/notes.txt", "root's bytes"));
        EXPECT_EQ("private notes", readFileBytes(notes));

        // The saver's own link in the shared folder is followed.
        const std::string mine = shared + "mine";
        ::unlink(mine.c_str());
        ASSERT_EQ(0, ::symlink(privateDir.c_str(), mine.c_str()));
        ASSERT_EQ(0, ::lchown(mine.c_str(), kOwner, kOwner));
        EXPECT_EQ("", runAsUser(owner, [&] { return save(mine + "/notes.txt", "through her own link"); }));
        EXPECT_EQ("through her own link", readFileBytes(notes));
        EXPECT_EQ(std::set<std::string>{"notes.txt"}, namesIn(privateDir));
    }
}

// Another user's leftovers beside a file in a shared sticky folder, which
// the saver may not remove: its saves go on and leave them. Root does not
// write the owner's file there at all (it might be a name planted in root's
// way), and says who may remove it.
TEST_F(SharedMachine, AnotherUsersLeftoversInASharedFolderStayAndDoNotStopSaves) {
    const std::string shared = folder("shared", 0, 0, 01777);
    const std::string data = file(shared + "data.csv", "v1", kOwner, kOwner, 0666);
    const std::string made = runAsUser(other, [&] {
        std::string names;
        for (int i = 0; i < 3; ++i) names += platform::createUniqueFileBeside(data, ".tmp") + "\n";
        return names;  // ends without removing them, as a killed save
    });
    std::vector<std::string> leftovers;
    for (std::size_t at = 0, end; (end = made.find('\n', at)) != std::string::npos; at = end + 1)
        leftovers.push_back(made.substr(at, end - at));
    ASSERT_EQ(3u, leftovers.size()) << made;
    struct timespec old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    for (const std::string& path : leftovers) ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), old, 0));
    EXPECT_EQ("", runAsUser(owner, [&] {
        const std::string first = save(data, "v2");
        return first.empty() ? save(data, "v3") : first;
    }));
    EXPECT_EQ("v3", readFileBytes(data));
    EXPECT_EQ(4u, namesIn(shared).size());
    const std::string refused = save(data, "v4");
    EXPECT_NE(std::string::npos, refused.find("belongs to another user")) << refused;
    EXPECT_NE(std::string::npos, refused.find("removed by its owner")) << refused;
    EXPECT_EQ("v3", readFileBytes(data));
}

// Another user's process holding the read end of the pipe `fifo` open (a
// reader the save's bytes would reach) until release() is called; what it
// then finds in the pipe comes back.
class PipeReader {
public:
    PipeReader(const TestUser& as, const std::string& fifo) {
        if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(go_, O_CLOEXEC) != 0 || ::pipe2(said_, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::alarm(30);  // a guard against a test that hangs, not a measure
            if (!testing_support::becomeUser(as)) ::_exit(126);
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            (void)!::write(ready_[1], fd >= 0 ? "1" : "0", 1);
            char c;
            (void)!::read(go_[0], &c, 1);
            std::string got;
            char block[256];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
            (void)!::write(said_[1], got.data(), got.size());
            ::_exit(0);
        }
        ::close(ready_[1]);
        ::close(go_[0]);
        ::close(said_[1]);
        char c = '0';
        (void)!testing_support::readWithin(ready_[0], &c, 1);
        reading_ = c == '1';
    }
    bool reading() const { return reading_; }
    std::string release() {
        (void)!::write(go_[1], "g", 1);
        ::close(go_[1]);
        std::string got;
        char block[256];
        for (ssize_t n; (n = testing_support::readWithin(said_[0], block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
        testing_support::waitForChild(pid_);
        return got;
    }

private:
    int ready_[2] = {-1, -1}, go_[2] = {-1, -1}, said_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool reading_ = false;
};

// In a folder open to all (1777), another user puts a pipe or a file of his
// own under the name a user is about to save, append to or open: a pipe
// nobody reads, a pipe he reads, his 0666 file. None of them holds the
// user's program up, and none of the user's bytes reach him: each save and
// append fails at once with a text that says what is there and who may
// remove it. The user's runs carry an alarm only to end a hang.
TEST_F(SharedMachine, NamesPlantedInAFolderOpenToAllAreNeitherWaitedForNorWritten) {
    const std::string open = folder("open", 0, 0, 01777);
    const std::string lonely = open + "report.csv", read = open + "export.txt", his = open + "notes.txt";
    ASSERT_EQ("", runAsUser(other, [&] {
        std::string out;
        if (::mkfifo(lonely.c_str(), 0666) != 0 || ::mkfifo(read.c_str(), 0666) != 0) out += "no pipe;";
        writeFileBytes(his, "his own notes");
        for (const std::string& name : {lonely, read, his})
            if (::chmod(name.c_str(), 0666) != 0) out += "no chmod;";
        return out;
    }));
    PipeReader reader(other, read);
    ASSERT_TRUE(reader.reading());
    const std::string said = runAsUser(owner, [&] {
        ::alarm(30);
        std::string out;
        for (const std::string& name : {lonely, read, his}) {
            std::string reason;
            if (platform::replaceFileWith(name, "the owner's bytes", reason)) out += "saved " + name + ";";
            out += reason + "\n";
            reason.clear();
            if (platform::appendWhole(name, "the owner's line\n", reason)) out += "appended " + name + ";";
            out += reason + "\n";
        }
        return out;
    });
    EXPECT_EQ("", reader.release());
    EXPECT_EQ(std::string::npos, said.find("saved")) << said;
    EXPECT_EQ(std::string::npos, said.find("appended")) << said;
    EXPECT_NE(std::string::npos, said.find("\"" + lonely + "\" is a named pipe")) << said;
    EXPECT_NE(std::string::npos, said.find("\"" + read + "\" is a named pipe")) << said;
    EXPECT_NE(std::string::npos, said.find("\"" + his + "\" belongs to another user, other (uid 4103)")) << said;
    EXPECT_NE(std::string::npos, said.find("removed by its owner other (uid 4103) or root")) << said;
    EXPECT_EQ("his own notes", readFileBytes(his));
    EXPECT_EQ(std::set<std::string>({"report.csv", "export.txt", "notes.txt"}), namesIn(open));
    // In a folder of his own, the owner's save of a pipe he made himself is
    // refused as well (no save takes a pipe); his own file there is saved.
    const std::string mine = folder("mine", kOwner, kOwner, 0755);
    EXPECT_EQ("", runAsUser(owner, [&] {
        ::alarm(30);
        std::string out, reason;
        if (::mkfifo((mine + "pipe").c_str(), 0600) != 0) out += "no pipe;";
        if (platform::replaceFileWith(mine + "pipe", "bytes", reason)) out += "the pipe was saved;";
        if (!platform::replaceFileWith(mine + "file", "bytes", reason)) out += "the file was refused: " + reason;
        return out;
    }));
}

// A file with two names is written in place: both names see the new bytes,
// and they stay one file.
TEST(SaveIdentity, BothNamesOfAFileSeeTheSave) {
    const std::string dir = testing_support::makeTempFolder("two_names");
    writeFileBytes(dir + "a.txt", "old bytes, longer than the new");
    ASSERT_EQ(0, ::link((dir + "a.txt").c_str(), (dir + "b.txt").c_str()));
    std::string reason;
    ASSERT_TRUE(platform::replaceFileWith(dir + "a.txt", "new", reason)) << reason;
    EXPECT_EQ("new", readFileBytes(dir + "b.txt"));
    ASSERT_TRUE(platform::replaceFileWith(dir + "b.txt", "newer and longer than before", reason)) << reason;
    EXPECT_EQ("newer and longer than before", readFileBytes(dir + "a.txt"));
    EXPECT_EQ(2u, statOf(dir + "a.txt").st_nlink);
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), namesIn(dir));
}

// A save in place (the file has a second name) killed once its journal
// stands, whose journal a program that may only read it holds an OFD read
// lock on (any reader may take one; it keeps a write lock from being had):
// the next save puts the old bytes back and saves at once, under the file's
// change lock (a settings file's change holds it already, any other save
// takes it), which keeps writers and finders apart.
TEST(SaveIdentity, AReadersLockOnASavesJournalStopsNoChangeUnderTheFilesLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a user who may only read the file";
    std::string why;
    const auto users = testing_support::teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    const std::string dir = testing_support::makeTempFolder("in_place_reader_lock");
    ASSERT_EQ(0, ::chmod(dir.c_str(), 0755));
    const std::string path = dir + "a.txt";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string oldBytes(7000, 'o');
    writeFileBytes(path, oldBytes);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
    ASSERT_EQ(0, ::link(path.c_str(), (dir + "b.txt").c_str()));
    // Killed at the sync of the file, its journal whole.
    const pid_t saver = ::fork();
    if (saver == 0) {
        static int left = 3;
        platform::setSyncCall([](int fd) { return --left == 0 ? (::_exit(9), -1) : ::fsync(fd); });
        std::string reason;
        ::_exit(platform::replaceFileWith(path, std::string(5000, 'n'), reason) ? 0 : 1);
    }
    int status = 0;
    status = testing_support::waitForChild(saver);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    ASSERT_NE(0u, std::filesystem::file_size(journal));
    // The reader's lock, held until `done` closes.
    int ready[2], done[2];
    ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
    ASSERT_EQ(0, ::pipe2(done, O_CLOEXEC));
    const pid_t reader = ::fork();
    if (reader == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        char c = 0;
        if (::setgroups(0, nullptr) == 0 && ::setresgid(users->other.gid, users->other.gid, users->other.gid) == 0 &&
            ::setresuid(users->other.uid, users->other.uid, users->other.uid) == 0) {
            const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
            struct flock read {};
            read.l_type = F_RDLCK;
            read.l_whence = SEEK_SET;
            if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &read) == 0) c = 1;
        }
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char held = 0;
    ASSERT_EQ(1, testing_support::readWithin(ready[0], &held, 1));
    ::close(ready[0]);
    EXPECT_EQ(1, held);
    std::string reason;
    EXPECT_TRUE(platform::replaceFileWith(path, "without the lock", reason)) << reason;
    EXPECT_EQ("without the lock", readFileBytes(dir + "b.txt"));
    {
        platform::FileChangeLock lock;
        ASSERT_TRUE(lock.acquire(path, false, reason)) << reason;
        ASSERT_TRUE(lock.held());
        EXPECT_TRUE(platform::replaceFileWith(path, "under the lock", reason)) << reason;
    }
    EXPECT_EQ("under the lock", readFileBytes(dir + "b.txt"));
    EXPECT_TRUE(!std::filesystem::exists(journal) || std::filesystem::file_size(journal) == 0);
    ::close(done[1]);
    status = testing_support::waitForChild(reader);
}

// A save in place killed at each of its syncs in turn, or failing at one:
// afterwards (once the next open has settled it) the file is the old one or
// the whole new one, and nothing is left beside it but, after a kill, the
// temporary name its journal had before its own, which the next making of
// that journal removes.
TEST(SaveIdentity, InPlaceSaveIsOldOrNewUnderAKillAndAFailure) {
    const std::string dir = testing_support::makeTempFolder("in_place_kill");
    const std::string oldBytes(70000, 'o');
    const std::string newBytes(30000, 'n');
    for (int at = 1; at <= 6; ++at) {
        SCOPED_TRACE("sync " + std::to_string(at));
        writeFileBytes(dir + "a.txt", oldBytes);
        std::filesystem::remove(dir + "b.txt");
        ASSERT_EQ(0, ::link((dir + "a.txt").c_str(), (dir + "b.txt").c_str()));
        const pid_t child = ::fork();
        if (child == 0) {
            static int left;
            left = at;
            platform::setSyncCall([](int fd) { return --left == 0 ? (::_exit(9), -1) : ::fsync(fd); });
            std::string reason;
            ::_exit(platform::replaceFileWith(dir + "a.txt", newBytes, reason) ? 0 : 1);
        }
        int status = 0;
        status = testing_support::waitForChild(child);
        std::string reason;
        // The next open of the name that was saved settles it (a journal is
        // found by that name only).
        EXPECT_TRUE(platform::settleInterruptedSave(dir + "a.txt", reason)) << reason;
        const std::string now = readFileBytes(dir + "b.txt");
        EXPECT_TRUE(now == oldBytes || now == newBytes) << now.size();
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            EXPECT_EQ(newBytes, now);
        }
        for (const std::string& name : namesIn(dir))
            EXPECT_TRUE(name == "a.txt" || name == "b.txt" || name.rfind("a.txt.$$j~" + std::to_string(child) + "~", 0) == 0)
                << name;

        // The same sync failing instead: the old file, and the reason.
        writeFileBytes(dir + "a.txt", oldBytes);
        static int failAt;
        failAt = at;
        const platform::SyncCall previous = platform::setSyncCall([](int fd) {
            if (--failAt == 0) {
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        });
        const bool saved = platform::replaceFileWith(dir + "a.txt", newBytes, reason);
        platform::setSyncCall(previous);
        EXPECT_EQ(saved ? newBytes : oldBytes, readFileBytes(dir + "b.txt"));
        if (!saved) {
            EXPECT_FALSE(reason.empty());
        }
        EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), namesIn(dir));
    }
}


// A save in place after a killed one that shrank the file: the save puts
// the old file back first, then journals and writes the file as it was put
// back. Done, the file holds the new bytes alone (no tail of the old file
// past them); failed at its sync, the old file whole.
TEST(SaveIdentity, ASaveAfterAKilledInPlaceSaveWritesTheFileAsItWasPutBack) {
    const std::string dir = testing_support::makeTempFolder("in_place_after_kill");
    const std::string path = dir + "a.txt";
    const std::string oldBytes(8000, 'o');
    static ino_t inode;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the next save fails at its sync" : "the next save succeeds");
        writeFileBytes(path, oldBytes);
        std::filesystem::remove(dir + "b.txt");
        ASSERT_EQ(0, ::link(path.c_str(), (dir + "b.txt").c_str()));
        inode = statOf(path).st_ino;
        // Killed at its sync of the file: written and cut to 3,000 bytes,
        // its journal whole.
        const pid_t child = ::fork();
        if (child == 0) {
            platform::setSyncCall([](int fd) {
                struct stat st {};
                if (::fstat(fd, &st) == 0 && st.st_ino == inode) ::_exit(9);
                return ::fsync(fd);
            });
            std::string reason;
            ::_exit(platform::replaceFileWith(path, std::string(3000, 'n'), reason) ? 0 : 1);
        }
        int status = 0;
        status = testing_support::waitForChild(child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
        ASSERT_EQ(3000, statOf(path).st_size);
        // The next save; where `fails`, its sync of the file fails once the
        // new bytes are in (the file of their size).
        platform::SyncCall previous = nullptr;
        if (fails)
            previous = platform::setSyncCall([](int fd) {
                struct stat st {};
                if (::fstat(fd, &st) == 0 && st.st_ino == inode && st.st_size == 5000) {
                    errno = EIO;
                    return -1;
                }
                return ::fsync(fd);
            });
        std::string reason;
        const bool saved = platform::replaceFileWith(path, std::string(5000, 'm'), reason);
        if (fails) platform::setSyncCall(previous);
        EXPECT_EQ(!fails, saved) << reason;
        EXPECT_EQ(fails ? oldBytes : std::string(5000, 'm'), readFileBytes(dir + "b.txt"));
        EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), namesIn(dir));
    }
}

// A file opened through a link whose in-place save was killed is put back
// as when it is opened by its own name: the journal stands beside the file
// the link names.
TEST(SaveIdentity, AKilledInPlaceSaveIsSettledThroughALink) {
    const std::string dir = testing_support::makeTempFolder("in_place_link");
    const std::string oldBytes(70000, 'o');
    const std::string newBytes(30000, 'n');
    for (int at = 1; at <= 6; ++at) {
        SCOPED_TRACE("sync " + std::to_string(at));
        writeFileBytes(dir + "a.txt", oldBytes);
        std::filesystem::remove(dir + "b.txt");
        std::filesystem::remove(dir + "link.txt");
        ASSERT_EQ(0, ::link((dir + "a.txt").c_str(), (dir + "b.txt").c_str()));
        ASSERT_EQ(0, ::symlink("a.txt", (dir + "link.txt").c_str()));
        const pid_t child = ::fork();
        if (child == 0) {
            static int left;
            left = at;
            platform::setSyncCall([](int fd) { return --left == 0 ? (::_exit(9), -1) : ::fsync(fd); });
            std::string reason;
            ::_exit(platform::replaceFileWith(dir + "link.txt", newBytes, reason) ? 0 : 1);
        }
        testing_support::waitForChild(child);
        std::string reason;
        EXPECT_TRUE(platform::settleInterruptedSave(dir + "link.txt", reason)) << reason;
        const std::string now = readFileBytes(dir + "b.txt");
        EXPECT_TRUE(now == oldBytes || now == newBytes) << now.size();
        // Beside them at most the temporary name the killed save's journal
        // had before its own.
        for (const std::string& name : namesIn(dir))
            EXPECT_TRUE(name == "a.txt" || name == "b.txt" || name == "link.txt" ||
                        name.rfind("a.txt.$$j~" + std::to_string(child) + "~", 0) == 0)
                << name;
    }
}

}  // namespace
