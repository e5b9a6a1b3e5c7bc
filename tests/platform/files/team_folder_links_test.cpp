// Links in folders that others than their owner may write, other than the
// sticky folders open to all: a team's folder (02770, 01775) and a folder
// open to all without the sticky bit (0777). A member of the team (or any
// user) can plant a link there under the name another member is about to
// save, or as a folder on the way; her save, truncation or append must not
// go where the link leads (her private file). Her own links, root's, and
// any link in a folder only its owner may write are followed as before. Real users of a user database of the tests' own; the test runs
// as root and acts as them in forked children.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/user_rights.h"
#include "tests/support/link_protection.h"
#include "tests/support/name_writers.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

namespace team_folder_links_test {

using testing_support::readFileBytes;
using testing_support::runAsUser;
using testing_support::TestUser;
using testing_support::writeFileBytes;

constexpr gid_t kTeam = 4140;
const TestUser her{4141, 4141, "links_saver", std::vector<gid_t>{kTeam}};
const TestUser member{4142, 4142, "links_member", std::vector<gid_t>{kTeam}};
constexpr const char* kPrivate = "her private notes";

using Writer = testing_support::NameWriter;
using testing_support::appendTo;
using testing_support::kNameWriters;
using testing_support::saveWhole;
using testing_support::streamWrite;

// The folder `path` made (by root) and given to `uid` and `gid` with `mode`;
// its path with "/".
std::string folderGiven(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
    EXPECT_EQ(0, ::mkdir(path.c_str(), 0700));
    EXPECT_EQ(0, ::chown(path.c_str(), uid, gid));
    EXPECT_EQ(0, ::chmod(path.c_str(), mode));
    return path + "/";
}

class TeamFolderLinks : public testing::Test {
protected:
    // The kernel's own link setting stays as the machine has it meanwhile
    // (another test program may be trying each setting in turn).
    testing_support::LinkSettingLock steady_{false};
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the members of a team (forked children)";
        if (!listed_.available()) GTEST_SKIP() << listed_.why();
        root_ = testing_support::makeTempFolder("team_folder_links");
        ASSERT_EQ(0, ::chmod(root_.c_str(), 0755));
        priv_ = folder("priv", her.uid, her.gid, 0700);
    }

    std::string folder(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        return folderGiven(root_ + name, uid, gid, mode);
    }

    // Her private file, fresh.
    std::string mine() {
        const std::string path = priv_ + "mine.txt";
        writeFileBytes(path, kPrivate);
        EXPECT_EQ(0, ::chown(path.c_str(), her.uid, her.gid));
        EXPECT_EQ(0, ::chmod(path.c_str(), 0600));
        return path;
    }

    // `link` -> `target`, made by `owner` (a member planting it in a
    // folder he may write; else made by root and given to him).
    static std::string plant(const std::string& link, const std::string& target, const TestUser& owner) {
        ::unlink(link.c_str());
        if (::symlink(target.c_str(), link.c_str()) != 0) return "no link";
        return ::lchown(link.c_str(), owner.uid, owner.gid) == 0 ? "" : "the link was not given";
    }

    testing_support::ListedUsers listed_{{her, member}};
    std::string root_, priv_;
};

// Each folder kind, each link owner, each writer: the link is followed (her
// file gets the bytes) exactly when nobody but her or the folder's owner could
// have put it there; otherwise the write is refused naming the link, and her
// file is as it was. The same for a link standing as a folder on the way.
TEST_F(TeamFolderLinks, AWriteFollowsOnlyLinksNoOtherUserCouldHavePlanted) {
    const TestUser root{0, 0, "root", std::nullopt};
    struct Case {
        const char* what;
        std::string folder;
        const TestUser* linkOwner;
        bool followed;
    };
    const std::string team2770 = folder("team2770", 0, kTeam, 02770);
    const std::string team1775 = folder("team1775", 0, kTeam, 01775);
    const std::string open0777 = folder("open0777", 0, 0, 0777);
    const std::string shared1777 = folder("shared1777", 0, 0, 01777);
    const std::string hers0755 = folder("hers0755", her.uid, her.gid, 0755);
    const std::string teamHers = folder("teamhers", her.uid, kTeam, 02770);
    const std::vector<Case> cases = {
        {"a member's link in a team folder (02770)", team2770, &member, false},
        {"a member's link in a sticky team folder (01775)", team1775, &member, false},
        {"another user's link in a folder open to all, not sticky (0777)", open0777, &member, false},
        {"another user's link in a sticky folder open to all (01777)", shared1777, &member, false},
        {"a member's link in her own team folder (02770)", teamHers, &member, false},
        {"her own link in a team folder", team2770, &her, true},
        {"her own link in a folder open to all", open0777, &her, true},
        {"root's link in a team folder", team2770, &root, true},
        {"another user's link in a folder only she may write", hers0755, &member, true},
    };
    for (const Case& c : cases) {
        for (const Writer& w : kNameWriters) {
            SCOPED_TRACE(std::string(c.what) + ", " + w.what);
            const std::string file = mine();
            const std::string link = c.folder + "notes.txt";
            ASSERT_EQ("", plant(link, file, *c.linkOwner));
            const std::string said = runAsUser(her, [&] { return w.write(link, "meant for the folder"); });
            if (c.followed) {
                EXPECT_EQ("", said);
                EXPECT_NE(kPrivate, readFileBytes(file)) << "the link was not followed";
            } else {
                EXPECT_NE(std::string::npos, said.find("\"" + link + "\"")) << said;
                EXPECT_NE(std::string::npos, said.find(platform::userName(c.linkOwner->uid))) << said;
                EXPECT_EQ(kPrivate, readFileBytes(file));
            }
            // The link as a folder on the way: "<folder>/sub" -> her private folder.
            mine();
            const std::string sub = c.folder + "sub";
            ASSERT_EQ("", plant(sub, priv_, *c.linkOwner));
            const std::string through = runAsUser(her, [&] { return w.write(sub + "/mine.txt", "through sub"); });
            if (c.followed) {
                EXPECT_EQ("", through);
                EXPECT_EQ(w.write == appendTo ? std::string(kPrivate) + "through sub" : std::string("through sub"),
                          readFileBytes(file));
            } else {
                EXPECT_NE(std::string::npos, through.find("\"" + sub + "\"")) << through;
                EXPECT_EQ(kPrivate, readFileBytes(file));
            }
            ::unlink(sub.c_str());
            ::unlink(link.c_str());
        }
    }
}

// The refusal says what kind of folder let the link be planted and who may
// remove it: in a sticky folder, its owner, the folder's owner or root; in
// one without the sticky bit, whoever may write the folder.
TEST_F(TeamFolderLinks, TheRefusalDescribesTheLinksFolderAndWhoMayRemoveIt) {
    const std::string sticky = folder("sticky", her.uid, kTeam, 01775);
    const std::string plain = folder("plain", 0, kTeam, 02770);
    // The parts of each text, as her program names users and groups (it
    // sees the tests' user database).
    struct Case {
        std::string folder;
        std::vector<std::string> (*said)(const std::string& folder);
    };
    const std::vector<Case> cases = {
        {sticky,
         [](const std::string&) {
             return std::vector<std::string>{"another user", platform::groupName(kTeam), "sticky",
                                             "its owner " + platform::userName(member.uid) + ", the folder's owner " +
                                                 platform::userName(her.uid) + " or root"};
         }},
        {plain,
         [](const std::string& folder) {
             return std::vector<std::string>{"another user", platform::groupName(kTeam),
                                             "any user who may write the folder \"" +
                                                 folder.substr(0, folder.size() - 1) + "\""};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string link = c.folder + "notes.txt";
        ASSERT_EQ("", plant(link, mine(), member));
        EXPECT_EQ("", runAsUser(her, [&]() -> std::string {
            const platform::OpenedName opened = platform::openName(AT_FDCWD, link, O_WRONLY | O_CREAT | O_TRUNC,
                                                                   platform::NameKinds::FilesOnly, {}, true);
            if (opened.fd >= 0) return "opened";
            std::string missing;
            for (const std::string& part : c.said(c.folder))
                if (opened.reason.find(part) == std::string::npos) missing += "[" + part + "] ";
            return missing.empty() && opened.refused ? "" : "the text lacks " + missing + "in: " + opened.reason;
        }));
        EXPECT_EQ(kPrivate, readFileBytes(priv_ + "mine.txt"));
    }
}

}  // namespace team_folder_links_test

namespace team_folder_links_test {

// Links planted as users plant them: by a folder's owner who is neither root
// nor the writer (a member's own team folder, a folder a user opened to
// all), and the writer's own link given a second name by another user in
// root's team folder and in a folder open to all. Every one leads to her
// private file and is refused with a text naming the link, what it points
// to and why, under each value of the kernel's protected_symlinks and
// protected_hardlinks; links only she or root could have put there are
// followed under each of them too.
class PlantedLinks : public testing::Test {
protected:
    static constexpr gid_t kTeam = 4160;
    const TestUser a{4161, 4161, "links_owner_a", std::vector<gid_t>{kTeam}};
    const TestUser c{4162, 4162, "links_member_c", std::vector<gid_t>{kTeam}};
    const TestUser e{4163, 4163, "links_other_e", std::vector<gid_t>{}};

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the users of one machine (forked children)";
        if (!listed_.available()) GTEST_SKIP() << listed_.why();
        root_ = testing_support::makeTempFolder("planted_links");
        ASSERT_EQ(0, ::chmod(root_.c_str(), 0755));
        home_ = made("home", a.uid, a.gid, 0755);
        priv_ = made("home/priv", a.uid, a.gid, 0700);
        commons_ = made("commons", 0, 0, 01777);
        team_ = made("team", 0, kTeam, 02770);
        shared_ = made("shared", 0, 0, 01777);
        notes_ = priv_ + "notes.txt";
        ownLink_ = home_ + "notes.lnk";
        // Her own link to her notes, as she keeps it (by its whole path).
        ASSERT_EQ("", runAsUser(a, [&] { return ::symlink(notes_.c_str(), ownLink_.c_str()) == 0 ? "" : "no link"; }));
        // C makes the team's folder as users do; E opens one to all.
        teamOfC_ = commons_ + "team-c/";
        openOfE_ = commons_ + "open-e/";
        ASSERT_EQ("", runAsUser(c, [&]() -> std::string {
            const bool ok = ::mkdir(teamOfC_.c_str(), 0700) == 0 && ::chown(teamOfC_.c_str(), -1, kTeam) == 0 &&
                            ::chmod(teamOfC_.c_str(), 02770) == 0;
            return ok ? "" : "C could not make her team folder";
        }));
        ASSERT_EQ("", runAsUser(e, [&]() -> std::string {
            const bool ok = ::mkdir(openOfE_.c_str(), 0700) == 0 && ::chmod(openOfE_.c_str(), 01777) == 0;
            return ok ? "" : "E could not make his folder";
        }));
    }

    std::string made(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        return folderGiven(root_ + name, uid, gid, mode);
    }

    void freshNotes() {
        writeFileBytes(notes_, kPrivate);
        ASSERT_EQ(0, ::chown(notes_.c_str(), a.uid, a.gid));
        ASSERT_EQ(0, ::chmod(notes_.c_str(), 0600));
    }

    // `name` made by `who`: a symbolic link to her notes, or (`secondName`)
    // a second name of her own link. Where the kernel refuses the user the
    // hard link (protected_hardlinks 1), root makes it: the link is what it
    // would be had it been made while the setting was 0.
    std::string plant(const TestUser& who, const std::string& name, bool secondName) {
        ::unlink(name.c_str());
        const std::string said = runAsUser(who, [&]() -> std::string {
            const int r = secondName ? ::linkat(AT_FDCWD, ownLink_.c_str(), AT_FDCWD, name.c_str(), 0)
                                     : ::symlink(notes_.c_str(), name.c_str());
            return r == 0 ? "" : std::string("refused: ") + std::strerror(errno);
        });
        if (said.empty() || !secondName) return said;
        return ::linkat(AT_FDCWD, ownLink_.c_str(), AT_FDCWD, name.c_str(), 0) == 0 ? "" : "no second name";
    }

    testing_support::ListedUsers listed_{{a, c, e}};
    std::string root_, home_, priv_, commons_, team_, shared_, notes_, ownLink_, teamOfC_, openOfE_;
};

TEST_F(PlantedLinks, NoLinkAnotherUserMadeOrNamedIsFollowedUnderAnyKernelSetting) {
    struct Case {
        const char* what;
        const TestUser* planter;
        std::string name;               // the name her program writes
        bool secondName;                // a second name of her own link, else a symbolic link of the planter's
        std::vector<std::string> said;  // in the refusal (none: followed)
    };
    const std::vector<Case> cases = {
        {"C's link in the team folder C made (02770)", &c, teamOfC_ + "report.txt", false,
         {c.name, "the folder's owner", "others than its owner may write"}},
        {"E's link in the folder E opened to all (01777)", &e, openOfE_ + "report.txt", false,
         {e.name, "the folder's owner", "sticky", "its owner " + e.name}},
        {"her link given a second name by C in root's team folder (02770)", &c, team_ + "report.txt", true,
         {"2 names", "another user could have given it this name"}},
        {"her link given a second name by E in root's folder open to all (01777)", &e, shared_ + "report.txt", true,
         {"2 names", "sticky"}},
        {"her own link in C's team folder", &a, teamOfC_ + "mine.txt", false, {}},
        {"her link given a second name by herself in her own folder (0755)", &a, home_ + "again.lnk", true, {}},
    };
    testing_support::LinkSettings settings;
    for (const testing_support::LinkSettings::Values& v : settings.combinations()) {
        ASSERT_TRUE(settings.set(v));
        for (const Case& k : cases) {
            for (const Writer& w : kNameWriters) {
                SCOPED_TRACE(v.text() + "; " + k.what + "; " + w.what);
                freshNotes();
                ASSERT_EQ("", plant(*k.planter, k.name, k.secondName));
                const std::string said = runAsUser(a, [&] { return w.write(k.name, "meant for the folder"); });
                if (k.said.empty()) {
                    EXPECT_EQ("", said);
                    EXPECT_NE(kPrivate, readFileBytes(notes_)) << "the link was not followed";
                    continue;
                }
                EXPECT_EQ(kPrivate, readFileBytes(notes_)) << "written through " << k.name;
                for (const std::string& part : std::vector<std::string>{"\"" + k.name + "\"", "\"" + notes_ + "\"",
                                                                        "not followed for a write", "removed by"})
                    EXPECT_NE(std::string::npos, said.find(part)) << "[" << part << "] in: " << said;
                for (const std::string& part : k.said)
                    EXPECT_NE(std::string::npos, said.find(part)) << "[" << part << "] in: " << said;
            }
            ::unlink(k.name.c_str());
        }
    }
}

}  // namespace team_folder_links_test

namespace team_folder_links_test {

// A write through the user's own link that leads nowhere (its file missing,
// or a loop of links) fails naming the link and what it points to, never
// with the system's bare "Too many levels of symbolic links".
TEST(LinksLeadingNowhere, AreNamedWithWhatTheyPointTo) {
    const std::string dir = testing_support::makeTempFolder("links_nowhere");
    const std::string dangling = dir + "notes.lnk", loop = dir + "a.lnk";
    ASSERT_EQ(0, ::symlink("priv/missing.txt", dangling.c_str()));
    ASSERT_EQ(0, ::symlink("b.lnk", loop.c_str()));
    ASSERT_EQ(0, ::symlink("a.lnk", (dir + "b.lnk").c_str()));
    const std::string folderLink = dir + "sub.lnk";
    ASSERT_EQ(0, ::symlink("nowhere", folderLink.c_str()));
    struct Case {
        const char* what;
        std::string (*write)(const std::string& path, const std::string& text);
        std::string path, link, target, said;
    };
    const std::vector<Case> cases = {
        {"an append through a dangling link", appendTo, dangling, dangling, "priv/missing.txt", "nothing that exists"},
        {"a stream made through a dangling link", streamWrite, dangling, dangling, "priv/missing.txt", "does not exist"},
        {"an append through a loop", appendTo, loop, loop, "b.lnk", "(a loop)"},
        {"a stream made through a loop", streamWrite, loop, loop, "b.lnk", "(a loop)"},
        {"a save through a loop", saveWhole, loop, loop, "b.lnk", "(a loop)"},
        {"a save into a folder a dangling link names", saveWhole, folderLink + "/notes.txt", folderLink, "nowhere",
         "cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string said = c.write(c.path, "lines");
        EXPECT_EQ(std::string::npos, said.find("Too many levels")) << said;
        for (const std::string& part : {"\"" + c.link, "\"" + c.target + "\"", c.said})
            EXPECT_NE(std::string::npos, said.find(part)) << "[" << part << "] in: " << said;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "priv"));
}

}  // namespace team_folder_links_test
