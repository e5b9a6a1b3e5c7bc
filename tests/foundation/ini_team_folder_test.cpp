// A settings file that a team shares in a sticky team folder (3775, root's,
// the team's group): the owner's file is saved in place by the others (a
// rename could not keep its owner), under a rollback journal. The users are
// real uids of a user database of the tests' own: the test (run as root)
// forks children that drop to them. A save reported done stays in the file
// whatever other programs read, lock or are killed: a read-only user's read
// lock on an empty journal another member may not remove, and readers at
// the moment the save syncs, undo nothing and refuse nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ini_file.h"
#include "platform/files/durable_sync.h"
#include "platform/files/file_change_lock.h"
#include "platform/files/rollback_journal.h"
#include "tests/support/bounded_child.h"
#include "tests/support/journal_forge.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

using testing_support::becomeUser;
using testing_support::readFileBytes;
using testing_support::runAsUser;
using testing_support::TestUser;
using testing_support::writeFileBytes;

namespace {

constexpr gid_t kTeam = 4310;
// A and B save the file, C owns it (all three of the team); E is in no
// group of theirs and may only read it.
const TestUser userA{4301, 4301, "team_a", std::vector<gid_t>{kTeam}};
const TestUser userB{4302, 4302, "team_b", std::vector<gid_t>{kTeam}};
const TestUser userC{4303, 4303, "team_c", std::vector<gid_t>{kTeam}};
const TestUser userE{4304, 4304, "reader_e", std::vector<gid_t>{}};

// A child run as `user` beside the test: `body(toTest, fromTest)` talks to
// the test through two pipes; its exit status is what it returns.
class Beside {
public:
    Beside(const TestUser& user, const std::function<int(int toTest, int fromTest)>& body) {
        // Words to the child go through a socket, so that one to a child
        // that ended raises no SIGPIPE.
        int up[2], down[2];
        if (::pipe2(up, O_CLOEXEC) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, down) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            ::_exit(becomeUser(user, 002) ? body(up[1], down[0]) : 120);
        }
        ::close(up[1]);
        ::close(down[0]);
        from_ = up[0];
        to_ = down[1];
    }
    ~Beside() {
        (void)finish();
    }
    // The next byte the child sent (0 when it ended without one).
    char heard() {
        char c = 0;
        return testing_support::readWithin(from_, &c, 1) == 1 ? c : 0;
    }
    // Everything the child sends until it ends.
    std::string rest() {
        std::string got;
        char block[4096];
        for (ssize_t n; (n = testing_support::readWithin(from_, block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
        return got;
    }
    void say(char c) { (void)!::send(to_, &c, 1, MSG_NOSIGNAL); }
    // Its exit status once it ended (-1: killed by a signal or never run).
    int finish() {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
        if (pid_ > 0) {
            int status = 0;
            status = testing_support::waitForChild(pid_);
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
        }
        if (from_ >= 0) ::close(from_);
        from_ = -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int from_ = -1, to_ = -1;
    int status_ = -1;
};

// The read-only user's lock: an OFD read lock on the empty journal, let go
// (its descriptor closed) as soon as the journal holds bytes; taken again
// once it is empty and free of a writer's lock again while `again`, until
// the test says stop. It says 'R' each time it holds the lock and 'L' each
// time it let go. Woken by the kernel (inotify), never by a clock.
int holdReadLockUntilFilled(const std::string& journal, bool again, int toTest, int fromTest) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, journal.c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE) < 0) return 2;
    // Empty, or emptied (its head zeros): no change in it.
    auto holdsNothing = [](int of) {
        char head[8];
        const ssize_t n = ::pread(of, head, sizeof head, 0);
        return n >= 0 && testing_support::journalHoldsNothing(std::string(head, static_cast<std::size_t>(n)));
    };
    pollfd waits[2] = {{watch, POLLIN, 0}, {fromTest, POLLIN, 0}};
    // The next change of the journal; false once the test says stop.
    auto nextChange = [&] {
        while (::poll(waits, 2, -1) < 0) {
        }
        if (waits[1].revents != 0) return false;
        char events[4096];
        (void)!::read(watch, events, sizeof events);
        return true;
    };
    for (bool first = true;; first = false) {
        const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock read {};
        read.l_type = F_RDLCK;
        read.l_whence = SEEK_SET;
        if (fd >= 0 && holdsNothing(fd) && ::fcntl(fd, F_OFD_SETLK, &read) == 0) {
            (void)!::write(toTest, "R", 1);
            bool going = true;
            while (going && holdsNothing(fd)) going = nextChange();
            ::close(fd);
            if (!going) return 0;
            (void)!::write(toTest, "L", 1);
            if (!again) return 0;
        } else {
            if (fd >= 0) ::close(fd);
            if (first) return 3;  // the test begins with the lock held
        }
        if (!nextChange()) return 0;
    }
}

class TeamSettingsFile : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the members of a team and a user who may only read";
        if (!listed_.available()) GTEST_SKIP() << listed_.why();
        const std::string root = testing_support::makeTempFolder("team_settings");
        ::chmod(root.c_str(), 0755);
        team_ = root + "team/";
        ASSERT_EQ(0, ::mkdir(team_.c_str(), 0755));
        ASSERT_EQ(0, ::chown(team_.c_str(), 0, kTeam));
        ASSERT_EQ(0, ::chmod(team_.c_str(), 03775));
        notes_ = team_ + "notes.ini";
        journal_ = platform::rollbackJournalPath(notes_);
        ASSERT_EQ("", runAsUser(userC, [&] {
            writeFileBytes(notes_, "[limits]\r\nlimit=10\r\n");
            return ::chmod(notes_.c_str(), 0664) == 0 ? std::string() : std::string("no chmod");
        }));
        struct stat st {};
        ASSERT_EQ(0, ::stat(notes_.c_str(), &st));
        ASSERT_EQ(kTeam, st.st_gid);
        notesInode() = st.st_ino;
        // B's save killed at its sync of the file, its journal whole.
        Beside killed(userB, [&](int, int) {
            platform::setSyncCall([](int fd) {
                struct stat of {};
                if (::fstat(fd, &of) == 0 && of.st_ino == notesInode()) ::_exit(9);
                return ::fsync(fd);
            });
            foundation::IniFile(notes_).WriteString("limits", "limit", "set by B");
            return 0;
        });
        ASSERT_EQ(9, killed.finish());
        ASSERT_FALSE(testing_support::journalHoldsNothing(testing_support::readFileBytes(journal_)));
        // A's next program puts it back; the emptied journal stays, B's, as
        // A may not remove it.
        EXPECT_EQ("10", runAsUser(userA, [&] { return foundation::IniFile(notes_).ReadString("limits", "limit", "?"); }));
        ASSERT_TRUE(journalEmptied(journal_));
        ASSERT_EQ(0, ::stat(journal_.c_str(), &st));
        ASSERT_EQ(userB.uid, st.st_uid);
    }

    static bool journalEmptied(const std::string& path) {
        return std::filesystem::exists(path) && testing_support::journalHoldsNothing(testing_support::readFileBytes(path));
    }
    static ino_t& notesInode() {
        static ino_t inode = 0;
        return inode;
    }
    // The limit as the file holds it, read by root without settling anything.
    std::string limitInFile() const {
        const std::string bytes = readFileBytes(notes_);
        const auto at = bytes.find("limit=");
        return at == std::string::npos ? "?" : bytes.substr(at + 6, bytes.find('\r', at) - at - 6);
    }

    testing_support::ListedUsers listed_{{userA, userB, userC, userE}};
    std::string team_, notes_, journal_;
};

// The fixed order: E holds a read lock on B's empty journal and lets go as
// soon as it holds bytes; A's program P saves, taking that journal over,
// and is held at its sync of the file while A's second program, C and E
// read the file (each giving up on the change lock at once). P reports
// done, and the file keeps P's value; a reader that waits for P's change
// lock reads it.
TEST_F(TeamSettingsFile, ASaveReportedDoneStaysWhileOthersReadAndLock) {
    Beside lockE(userE, [&](int toTest, int fromTest) {
        return holdReadLockUntilFilled(journal_, /*again=*/false, toTest, fromTest);
    });
    ASSERT_EQ('R', lockE.heard());
    static int heldAt = -1, goOn = -1;
    Beside saveP(userA, [&](int toTest, int fromTest) {
        heldAt = toTest;
        goOn = fromTest;
        platform::setSyncCall([](int fd) {
            struct stat of {};
            if (::fstat(fd, &of) == 0 && of.st_ino == notesInode()) {
                char c = 0;
                (void)!::write(heldAt, "S", 1);
                (void)!::read(goOn, &c, 1);
            }
            return ::fsync(fd);
        });
        try {
            foundation::IniFile(notes_).WriteString("limits", "limit", "new");
        } catch (const foundation::IniFileError& e) {
            std::fprintf(stderr, "P refused: %s\n", e.what());
            return 1;
        }
        return 0;
    });
    ASSERT_EQ('S', saveP.heard());
    ASSERT_EQ('L', lockE.heard());
    // Readers while P syncs: none of them applies P's journal.
    for (const TestUser& reader : {userA, userC, userE}) {
        SCOPED_TRACE(reader.name);
        const std::string read = runAsUser(reader, [&] {
            platform::setFileChangeLockWaitForTests(std::chrono::milliseconds(0));
            return foundation::IniFile(notes_).ReadString("limits", "limit", "?");
        });
        EXPECT_EQ("new", read);
        EXPECT_EQ("new", limitInFile());
    }
    // A reader that waits for P's change lock reads what P committed.
    Beside waiting(userC, [&](int toTest, int) {
        (void)!::write(toTest, "W", 1);
        const std::string read = foundation::IniFile(notes_).ReadString("limits", "limit", "?");
        return read == "new" ? 0 : 1;
    });
    ASSERT_EQ('W', waiting.heard());
    saveP.say('G');
    EXPECT_EQ(0, saveP.finish()) << "P's save was refused";
    EXPECT_EQ(0, waiting.finish()) << "the waiting reader did not read P's value";
    EXPECT_EQ(0, lockE.finish());
    EXPECT_EQ("new", limitInFile());
    EXPECT_TRUE(journalEmptied(journal_));
    EXPECT_EQ("new", runAsUser(userC, [&] { return foundation::IniFile(notes_).ReadString("limits", "limit", "?"); }));
}

// A refusal of a settings file's save names it as a settings file: A's
// program holds a group the user database does not list for her, through
// which alone she may write a file of C's; the other programs would not
// believe a journal of hers, so no save in place is made.
TEST_F(TeamSettingsFile, ARefusedSaveNamesTheSettingsFile) {
    constexpr gid_t kUnlisted = 4399;
    const std::string other = team_ + "other.ini";
    writeFileBytes(other, "[limits]\r\nlimit=10\r\n");
    ASSERT_EQ(0, ::chown(other.c_str(), userC.uid, kUnlisted));
    ASSERT_EQ(0, ::chmod(other.c_str(), 0664));
    const TestUser aWithUnlistedGroup{userA.uid, userA.gid, userA.name, std::vector<gid_t>{kTeam, kUnlisted}};
    const std::string said = runAsUser(aWithUnlistedGroup, [&] {
        try {
            foundation::IniFile(other).WriteString("limits", "limit", "new");
        } catch (const foundation::IniFileError& e) {
            return std::string(e.what());
        }
        return std::string("saved");
    });
    EXPECT_NE(std::string::npos, said.find("the settings file \"")) << said;
    EXPECT_EQ(std::string::npos, said.find(" table")) << said;
    EXPECT_EQ("[limits]\r\nlimit=10\r\n", readFileBytes(other));
}

// Saves in a loop beside readers in a loop (A's second program, C) and E's
// read lock taken on the journal each time it is empty: no save reported
// done is undone, before the next save or at the end. How many saves were
// refused is reported (each with its text).
TEST_F(TeamSettingsFile, SavesBesideReadersAndAReadLockAreNeverUndone) {
    constexpr int kSaves = 300;
    Beside lockE(userE, [&](int toTest, int fromTest) {
        return holdReadLockUntilFilled(journal_, /*again=*/true, toTest, fromTest);
    });
    ASSERT_EQ('R', lockE.heard());
    auto reader = [&](const TestUser& user) {
        return std::make_unique<Beside>(user, [&](int toTest, int fromTest) {
            (void)!::write(toTest, "W", 1);
            pollfd stop{fromTest, POLLIN, 0};
            int reads = 0;
            while (::poll(&stop, 1, 0) == 0) {
                (void)foundation::IniFile(notes_).ReadString("limits", "limit", "?");
                ++reads;
            }
            return reads > 0 ? 0 : 1;
        });
    };
    auto readerA = reader(userA), readerC = reader(userC);
    ASSERT_EQ('W', readerA->heard());
    ASSERT_EQ('W', readerC->heard());
    const std::string said = runAsUser(userA, [&] {
        int done = 0, refused = 0, undone = 0;
        std::string texts;
        foundation::IniFile ini(notes_);
        std::string last = "10", counted;
        for (int i = 1; i <= kSaves; ++i) {
            const std::string value = "v" + std::to_string(i);
            try {
                ini.WriteString("limits", "limit", value);
                ++done;
                last = value;
            } catch (const foundation::IniFileError& e) {
                ++refused;
                if (texts.size() < 2000) texts += std::string(e.what()) + "\n";
            }
            // What the file holds now, read without settling anything: a
            // save reported done and no longer there is counted once.
            const std::string bytes = readFileBytes(notes_);
            if (last != counted && bytes.find("limit=" + last + "\r\n") == std::string::npos) {
                ++undone;
                counted = last;
            }
        }
        return std::to_string(done) + " done, " + std::to_string(refused) + " refused, " + std::to_string(undone) +
               " undone\n" + texts;
    });
    readerA->say('s');
    readerC->say('s');
    lockE.say('s');
    EXPECT_EQ(0, readerA->finish());
    EXPECT_EQ(0, readerC->finish());
    // How often E's read lock stood when a save took the journal over.
    const std::string heardE = lockE.rest();
    const auto letGo = std::count(heardE.begin(), heardE.end(), 'L');
    EXPECT_EQ(0, lockE.finish());
    EXPECT_LT(0, letGo);
    std::printf("saves beside readers and a read lock (let go %d times): %s", static_cast<int>(letGo), said.c_str());
    RecordProperty("saves", said.substr(0, said.find('\n')));
    EXPECT_NE(std::string::npos, said.find(" 0 undone")) << said;
    EXPECT_NE(std::string::npos, said.find(" 0 refused")) << said;
}

}  // namespace
