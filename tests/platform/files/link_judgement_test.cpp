// Links as users of one machine plant them where another user writes: in a
// folder of their own (a member's folder where she made files for the team
// to write), in a folder they put in the writer's way (a name of the team's
// folder taken over, a link to the writer's private folder in the middle of
// the path), and under the name of the writer's own link, swapped in between
// the judgement of that link and its read. Real users of a user database of
// the tests' own: A the writer, C a member of her team, E outside it; the
// test runs as root and acts as them in forked children.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/path_walk.h"
#include "platform/files/user_rights.h"
#include "tests/support/hold_point.h"
#include "tests/support/link_protection.h"
#include "tests/support/name_writers.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

namespace link_judgement_test {

using testing_support::readFileBytes;
using testing_support::runAsUser;
using testing_support::TestUser;
using testing_support::writeFileBytes;

constexpr gid_t kTeam = 4190;
const TestUser userA{4191, 4191, "judged_owner_a", std::vector<gid_t>{kTeam}};
const TestUser userC{4192, 4192, "judged_member_c", std::vector<gid_t>{kTeam}};
const TestUser userE{4193, 4193, "judged_other_e", std::vector<gid_t>{}};
const TestUser rootUser{0, 0, "root", std::nullopt};
constexpr const char* kPrivate = "her private notes\n";

using Writer = testing_support::NameWriter;
using testing_support::appendTo;
using testing_support::kNameWriters;
using testing_support::saveWhole;
using testing_support::streamWrite;

class LinkJudgement : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the users of one machine (forked children)";
        if (!listed_.available()) GTEST_SKIP() << listed_.why();
        root_ = testing_support::makeTempFolder("link_judgement");
        ASSERT_EQ(0, ::chmod(root_.c_str(), 0755));
        home_ = made("home", userA.uid, userA.gid, 0755);
        priv_ = made("home/priv", userA.uid, userA.gid, 0700);
        team_ = made("team", 0, kTeam, 02770);
        notes_ = priv_ + "notes.txt";
    }

    std::string made(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        const std::string path = root_ + name;
        EXPECT_EQ(0, ::mkdir(path.c_str(), 0700));
        EXPECT_EQ(0, ::chown(path.c_str(), uid, gid));
        EXPECT_EQ(0, ::chmod(path.c_str(), mode));
        return path + "/";
    }

    void freshNotes() {
        writeFileBytes(notes_, kPrivate);
        ASSERT_EQ(0, ::chown(notes_.c_str(), userA.uid, userA.gid));
        ASSERT_EQ(0, ::chmod(notes_.c_str(), 0600));
    }

    // Runs `steps` as `who`: "" when each of them did.
    static std::string as(const TestUser& who, const std::function<bool()>& steps) {
        return runAsUser(who, [&]() -> std::string {
            return steps() ? "" : who.name + " could not: " + std::strerror(errno);
        });
    }

    testing_support::ListedUsers listed_{{userA, userC, userE}};
    std::string root_, home_, priv_, team_, notes_;
};

// A folder of another user counts as one that user may write, whatever its
// bits, at every step of the path: C's own folder (02755) holding her links
// to A's notes, and a folder C put in A's way in the team's folder (her own
// "reports", 0755, in place of A's) holding such links and a link to A's
// private folder in the middle of the path. Each write is refused naming the
// link, what it points to, whose it is and who may remove it, and A's notes
// stay as they were, under each value of the kernel's protected_symlinks and
// protected_hardlinks. Root's own save through C's link to root's private
// file is refused the same way.
TEST_F(LinkJudgement, AFolderOfAnotherUserCountsAsOneThatUserMayWrite) {
    const std::string carolshare = team_ + "carolshare/";
    const std::string reports = team_ + "reports/";
    const std::string rootsFile = root_ + "roots.txt";
    writeFileBytes(rootsFile, kPrivate);
    ASSERT_EQ(0, ::chmod(rootsFile.c_str(), 0600));
    // C makes her folder for A to write, with her links in it.
    ASSERT_EQ("", as(userC, [&] {
        return ::mkdir(carolshare.c_str(), 0755) == 0 && ::chmod(carolshare.c_str(), 02755) == 0 &&
               ::symlink(notes_.c_str(), (carolshare + "report.txt").c_str()) == 0 &&
               ::symlink(rootsFile.c_str(), (carolshare + "report-root.txt").c_str()) == 0;
    }));
    // A's "reports" in the team folder; C renames it aside and puts her own there.
    ASSERT_EQ("", as(userA, [&] { return ::mkdir(reports.c_str(), 0770) == 0; }));
    ASSERT_EQ("", as(userC, [&] {
        return ::rename(reports.c_str(), (team_ + "reports-of-a").c_str()) == 0 && ::mkdir(reports.c_str(), 0755) == 0 &&
               ::symlink(notes_.c_str(), (reports + "report.txt").c_str()) == 0 &&
               ::symlink(priv_.c_str(), (reports + "drafts").c_str()) == 0;
    }));
    struct Case {
        const char* what;
        const TestUser* writer;
        std::string name;                // the name written
        std::string link, target;        // the link refused and what it points to
        std::string victim;              // the file that must stay as it was
    };
    const std::vector<Case> cases = {
        {"A writes C's link in C's own folder", &userA, carolshare + "report.txt", carolshare + "report.txt", notes_,
         notes_},
        {"A writes C's link in the folder C put in her way", &userA, reports + "report.txt", reports + "report.txt",
         notes_, notes_},
        {"A writes through C's link to her private folder in the middle of the path", &userA,
         reports + "drafts/notes.txt", reports + "drafts", priv_, notes_},
        {"root writes C's link in C's own folder", &rootUser, carolshare + "report-root.txt",
         carolshare + "report-root.txt", rootsFile, rootsFile},
    };
    testing_support::LinkSettings settings;
    for (const testing_support::LinkSettings::Values& v : settings.combinations()) {
        ASSERT_TRUE(settings.set(v));
        for (const Case& k : cases) {
            for (const Writer& w : kNameWriters) {
                SCOPED_TRACE(v.text() + "; " + k.what + "; " + w.what);
                freshNotes();
                const std::string said = runAsUser(*k.writer, [&] { return w.write(k.name, "meant for C's folder"); });
                EXPECT_EQ(kPrivate, readFileBytes(k.victim)) << "written through " << k.link;
                for (const std::string& part :
                     {"\"" + k.link + "\"", "\"" + k.target + "\"", "another user, " + userC.name,
                      std::string("not followed for a write"), std::string("removed by")})
                    EXPECT_NE(std::string::npos, said.find(part)) << "[" << part << "] in: " << said;
            }
        }
    }
    // Her own links are followed still: one in the team folder, one in her own folder.
    ASSERT_EQ("", as(userA, [&] {
        return ::symlink(notes_.c_str(), (team_ + "mine.txt").c_str()) == 0 &&
               ::symlink(notes_.c_str(), (home_ + "mine.txt").c_str()) == 0;
    }));
    for (const std::string& own : {team_ + "mine.txt", home_ + "mine.txt"}) {
        for (const Writer& w : kNameWriters) {
            SCOPED_TRACE(own + "; " + w.what);
            freshNotes();
            EXPECT_EQ("", runAsUser(userA, [&] { return w.write(own, "hers\n"); }));
            EXPECT_NE(kPrivate, readFileBytes(notes_)) << "her own link was not followed";
        }
    }
}

}  // namespace link_judgement_test

namespace link_judgement_test {

// The hold at a link's read: the child waits at the HoldPoint g_holdBase the
// first time it reads a link whose name ends with g_heldLink.
std::string g_holdBase, g_heldLink;
bool g_held = false;

void holdAtLinkRead(const std::string& shown) {
    if (g_held || shown.size() < g_heldLink.size() ||
        shown.compare(shown.size() - g_heldLink.size(), g_heldLink.size(), g_heldLink) != 0)
        return;
    g_held = true;
    testing_support::holdAtPoint(g_holdBase);
}

// A keeps her own link team/out.txt -> team/alice-out.txt; C keeps her link
// team/.c -> A's notes. A's write is held once its link was opened and
// judged, before its text is read; C renames her link over A's there; A's
// write goes on. What A judged is what she reads and follows: her bytes go
// to team/alice-out.txt, and A's notes stay as they were.
TEST_F(LinkJudgement, ALinkRenamedOverTheJudgedOneBeforeItsReadIsNotWhatIsFollowed) {
    const std::string out = team_ + "out.txt", mineOut = team_ + "alice-out.txt", planted = team_ + ".c";
    const std::string holds = testing_support::makeTempFolder("link_judgement_holds");
    ASSERT_EQ(0, ::chmod(holds.c_str(), 0777));
    for (const Writer& w : kNameWriters) {
        SCOPED_TRACE(w.what);
        freshNotes();
        ::unlink(out.c_str());
        ::unlink(mineOut.c_str());
        ASSERT_EQ("", as(userA, [&] {
            return ::symlink(mineOut.c_str(), out.c_str()) == 0 && testing_support::fileWritten(mineOut, "");
        }));
        ASSERT_EQ("", as(userC, [&] { return ::symlink(notes_.c_str(), planted.c_str()) == 0; }));
        testing_support::HoldPoint hold(holds + "hold");
        ASSERT_TRUE(hold.made());
        std::string said = "never ran";
        std::thread writer([&] {
            said = runAsUser(userA, [&] {
                g_holdBase = hold.base();
                g_heldLink = "out.txt";
                platform::setLinkReadCall(holdAtLinkRead);
                return w.write(out, "meant for her own file\n");
            });
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        const auto late = [&] { return std::chrono::steady_clock::now() > until; };
        const bool held = hold.waitUntilHeld(late);
        EXPECT_TRUE(held) << "A's write never read her link";
        if (held) {
            EXPECT_EQ("", as(userC, [&] { return ::rename(planted.c_str(), out.c_str()) == 0; }));
        }
        hold.release(late);
        writer.join();
        EXPECT_EQ("", said);
        EXPECT_EQ(kPrivate, readFileBytes(notes_)) << "her write followed C's link";
        EXPECT_EQ("meant for her own file\n", readFileBytes(mineOut));
    }
}

// The same swap without a hold: C exchanges the two names in a loop
// (renameat2 with RENAME_EXCHANGE) while A appends 2,000 lines to her link's
// name. Each append goes to her own file or is refused naming C's link; no
// line reaches A's notes.
TEST_F(LinkJudgement, NoLineReachesHerNotesWhileAnotherUserSwapsTheLinksInALoop) {
    const std::string out = team_ + "out.txt", mineOut = team_ + "alice-out.txt", planted = team_ + ".c";
    freshNotes();
    ASSERT_EQ("", as(userA, [&] {
        return ::symlink(mineOut.c_str(), out.c_str()) == 0 && testing_support::fileWritten(mineOut, "");
    }));
    ASSERT_EQ("", as(userC, [&] { return ::symlink(notes_.c_str(), planted.c_str()) == 0; }));
    int stop[2];
    ASSERT_EQ(0, ::pipe2(stop, O_CLOEXEC));
    std::string swapped;
    std::thread swapper([&] {
        swapped = runAsUser(userC, [&]() -> std::string {
            ::close(stop[1]);
            long swaps = 0;
            for (pollfd done{stop[0], POLLIN, 0}; ::poll(&done, 1, 0) == 0;)
                for (int i = 0; i < 64; ++i)
                    if (::renameat2(AT_FDCWD, planted.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
            return swaps > 0 ? "" : "C swapped nothing";
        });
    });
    ::close(stop[0]);
    constexpr int kLines = 2000;
    const std::string appended = runAsUser(userA, [&] {
        int written = 0;
        for (int i = 0; i < kLines; ++i)
            if (appendTo(out, "line " + std::to_string(i) + "\n").empty()) ++written;
        return "appended " + std::to_string(written);
    });
    ::close(stop[1]);
    swapper.join();
    EXPECT_EQ("", swapped);
    const std::string notes = readFileBytes(notes_);
    int reached = 0;
    for (std::size_t at = notes.find("line "); at != std::string::npos; at = notes.find("line ", at + 1)) ++reached;
    std::cout << "[ swap loop ] " << appended << " of " << kLines << " lines; " << reached
              << " reached her private notes\n";
    RecordProperty("lines_in_her_notes", reached);
    EXPECT_EQ(0, reached) << "lines that reached her private notes";
    EXPECT_EQ(kPrivate, notes.substr(0, std::strlen(kPrivate)));
}

}  // namespace link_judgement_test
