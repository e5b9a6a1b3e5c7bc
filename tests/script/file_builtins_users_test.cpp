// A script's "KILL" and "MKDIR" as users of one machine run them: A keeps a
// private folder (0700) with her report, and works in folders others may
// write. C, another member of her team, puts her own link to A's private
// folder where A's script expects a folder of A's: in the team's folder
// (02770, after renaming A's folder aside), in a folder of C's own (02755),
// and in a folder open to all with the kernel's protection of links there
// switched off. A's script must neither remove her report nor make a folder
// in her private folder through that link: the built-in gives 0 and the
// named text "ERROTEXTO" names the link, what it points to, whose it is and
// who may remove it. Her own links, her own file in a folder open to all and
// a link at the last name (removed as itself) work as they always did.
// Real users of a user database of the tests' own; the test runs as root and
// acts as them in forked children.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "script/file_builtins.h"
#include "script/general_builtins.h"
#include "script/value_store.h"
#include "tests/script/builtin_test_support.h"
#include "tests/support/link_protection.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

namespace file_builtins_users_test {

using testing_support::readFileBytes;
using testing_support::runAsUser;
using testing_support::TestUser;
using testing_support::writeFileBytes;

constexpr gid_t kTeam = 4400;
const TestUser a{4401, 4401, "script_user_a", std::vector<gid_t>{kTeam}};
const TestUser c{4402, 4402, "script_member_c", std::vector<gid_t>{kTeam}};
constexpr const char* kReport = "her private report";

// One call of the general family as a script makes it: its result, and
// what "ERROTEXTO" says after it.
std::string scriptCall(const std::string& name, const std::string& path) {
    const builtin_test::Outcome out = builtin_test::callFamily(&script::CallGeneralBuiltin, name, {path});
    return std::to_string(static_cast<int>(out.retorno)) + "|" + script::GetStoredText(script::kFileErrorText);
}

class ScriptNameChangesOfUsers : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the users of one machine (forked children)";
        if (!listed_.available()) GTEST_SKIP() << listed_.why();
        root_ = testing_support::makeTempFolder("script_name_changes");
        ASSERT_EQ(0, ::chmod(root_.c_str(), 0755));
        made("home", a.uid, a.gid, 0755);
        priv_ = made("home/priv", a.uid, a.gid, 0700);
        team_ = made("team", 0, kTeam, 02770);
        ownOfC_ = made("c-own", c.uid, kTeam, 02755);
        open_ = made("open", 0, 0, 01777);
    }

    std::string made(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        const std::string folder = testing_support::folderGivenTo(root_ + name, uid, gid, mode);
        EXPECT_FALSE(folder.empty()) << name;
        return folder;
    }

    // A's private report, fresh.
    std::string report() {
        const std::string path = priv_ + "report.bak";
        EXPECT_TRUE(testing_support::fileGivenTo(path, kReport, a.uid, a.gid, 0600));
        return path;
    }

    // `link` -> A's private folder, made by `owner`.
    std::string linkToPrivate(const std::string& link, const TestUser& owner) {
        return runAsUser(owner, [&] { return ::symlink(priv_.c_str(), link.c_str()) == 0 ? "" : "no link"; });
    }

    testing_support::ListedUsers listed_{{a, c}};
    std::string root_, priv_, team_, ownOfC_, open_;
};

TEST_F(ScriptNameChangesOfUsers, KillAndMkdirFollowNoLinkAnotherUserPutOnTheWay) {
    // The kernel follows C's link in the folder open to all only when its
    // own protection is off: the case is that machine's. Each setting this
    // test may give is tried; the first is put back at the end.
    testing_support::LinkProtection protection;
    const std::vector<int> settings = protection.settings();
    if (std::find(settings.begin(), settings.end(), 0) == settings.end())
        GTEST_SKIP() << "fs.protected_symlinks cannot be set to 0 here";
    // A's folder in the team's folder, which C renames aside for her link.
    ASSERT_EQ("", runAsUser(a, [&] { return ::mkdir((team_ + "out").c_str(), 0755) == 0 ? "" : "no folder"; }));
    ASSERT_EQ("", runAsUser(c, [&] {
        return ::rename((team_ + "out").c_str(), (team_ + "out.aside").c_str()) == 0 ? "" : "not renamed";
    }));
    struct Case {
        const char* what;
        std::string link;
    };
    const std::vector<Case> cases = {
        {"C's link in the team's folder (02770)", team_ + "out"},
        {"C's link in her own folder (02755)", ownOfC_ + "out"},
        {"C's link in a folder open to all", open_ + "out"},
    };
    for (const int setting : settings) {
        ASSERT_TRUE(protection.set(setting));
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + ", protected_symlinks " + std::to_string(setting));
            ASSERT_EQ("", linkToPrivate(k.link, c));
            const std::string file = report();
            for (const auto& [call, path] : std::vector<std::pair<std::string, std::string>>{
                     {"KILL", k.link + "/report.bak"}, {"MKDIR", k.link + "/drafts"}}) {
                SCOPED_TRACE(call);
                const std::string said = runAsUser(a, [&] { return scriptCall(call, path); });
                EXPECT_EQ("0|", said.substr(0, 2)) << said;
                for (const std::string& part : {"\"" + k.link + "\"", "\"" + priv_ + "\"", std::string(c.name),
                                                std::string("may be removed by")})
                    EXPECT_NE(std::string::npos, said.find(part)) << "[" << part << "] lacking in: " << said;
            }
            EXPECT_EQ(kReport, readFileBytes(file)) << "her report was removed through the link";
            struct stat st {};
            EXPECT_NE(0, ::lstat((priv_ + "drafts").c_str(), &st)) << "a folder was made in her private folder";
            ::rmdir((priv_ + "drafts").c_str());
            ::unlink(k.link.c_str());
        }
    }
}

// What A's script did before, it does still: through her own link, in a
// folder open to all, and on a link at the last name, which is removed as
// itself whoever made it, leaving what it points to.
TEST_F(ScriptNameChangesOfUsers, KillAndMkdirOfHerOwnNamesWorkAsBefore) {
    ASSERT_EQ("", linkToPrivate(team_ + "mine", a));
    struct Case {
        const char* what;
        std::string call, path;
        std::string gone;  // the name the call removes ("" for MKDIR)
        std::string kept;  // a name that stays
    };
    const std::string lastName = team_ + "report.lnk";
    const std::string ownFile = open_ + "own.txt";
    const std::vector<Case> cases = {
        {"KILL through her own link in the team's folder", "KILL", team_ + "mine/report.bak", priv_ + "report.bak", ""},
        {"KILL of her own file in a folder open to all", "KILL", ownFile, ownFile, ""},
        {"KILL of C's link at the last name", "KILL", lastName, lastName, priv_ + "report.bak"},
        {"MKDIR through her own link", "MKDIR", team_ + "mine/drafts", "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        report();
        ASSERT_EQ("", runAsUser(a, [&] {
            testing_support::writeFileBytes(ownFile, "hers");
            return std::string();
        }));
        ::unlink(lastName.c_str());
        ASSERT_EQ(0, ::symlink((priv_ + "report.bak").c_str(), lastName.c_str()));
        ASSERT_EQ(0, ::lchown(lastName.c_str(), c.uid, c.gid));
        EXPECT_EQ("1|", runAsUser(a, [&] { return scriptCall(k.call, k.path); }));
        struct stat st {};
        EXPECT_TRUE(k.gone.empty() || ::lstat(k.gone.c_str(), &st) != 0) << k.gone << " is still there";
        EXPECT_TRUE(k.kept.empty() || readFileBytes(k.kept) == kReport) << k.kept << " was changed";
    }
    struct stat st {};
    EXPECT_EQ(0, ::stat((priv_ + "drafts").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace file_builtins_users_test
