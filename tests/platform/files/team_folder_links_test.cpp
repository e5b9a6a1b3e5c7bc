// Links in folders that others than their owner may write, other than the
// sticky folders open to all: a team's folder (02770, 01775) and a folder
// open to all without the sticky bit (0777). A member of the team (or any
// user) can plant a link there under the name another member is about to
// save, or as a folder on the way; her save, truncation or append must not
// go where the link leads (her private file). Her own links, the folder
// owner's, and any link in a folder only its owner may write are followed
// as before. Real users of a user database of the tests' own; the test runs
// as root and acts as them in forked children.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/user_rights.h"
#include "tests/support/link_protection.h"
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

// The ways a save reaches a name: truncating it through a stream, replacing
// it whole, appending to it. Each returns "" when it wrote `text`, else why not.
struct Writer {
    const char* what;
    std::string (*write)(const std::string& path, const std::string& text);
};

std::string streamWrite(const std::string& path, const std::string& text) {
    std::string why;
    std::FILE* f = platform::openNameStream(path, "wb", platform::NameKinds::FilesOnly, &why);
    if (!f) return why.empty() ? "not opened" : why;
    const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && wrote ? "" : "not written";
}

std::string saveWhole(const std::string& path, const std::string& text) {
    std::string why;
    return platform::replaceFileWith(path, text, why) ? "" : why.empty() ? "not saved" : why;
}

std::string appendTo(const std::string& path, const std::string& text) {
    std::string why;
    return platform::appendWhole(path, text, why) ? "" : why.empty() ? "not appended" : why;
}

const std::vector<Writer> kWriters = {
    {"a stream made or emptied", streamWrite},
    {"a save replacing the file", saveWhole},
    {"an append", appendTo},
};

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
        const std::string path = root_ + name + "/";
        EXPECT_EQ(0, ::mkdir(path.c_str(), 0700));
        EXPECT_EQ(0, ::chown(path.c_str(), uid, gid));
        EXPECT_EQ(0, ::chmod(path.c_str(), mode));
        return path;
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
        {"the team folder owner's link", team2770, &root, true},
        {"another user's link in a folder only she may write", hers0755, &member, true},
    };
    for (const Case& c : cases) {
        for (const Writer& w : kWriters) {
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
