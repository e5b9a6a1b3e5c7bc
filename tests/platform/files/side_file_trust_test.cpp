// Files kept beside a user's file (a rollback journal, a stamp), against the
// kernel itself: each is made with exactly the rights of the file it stands
// beside, for random modes and access ACLs of that file, as faccessat run as
// each user decides; and a journal given its name through a file of the
// owner's that another user may write is never applied by a save's settle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files/file_replace.h"
#include "platform/files/posix_acl.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/shared_stamp.h"
#include "platform/files/side_file_trust.h"
#include "platform/files/user_rights.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

using testing_support::readFileBytes;
using testing_support::runAsUser;
using testing_support::TestUser;
using testing_support::writeFileBytes;

namespace side_file_trust_cases {

constexpr gid_t kTeam = 4250;     // the table's group
constexpr gid_t kFriends = 4260;  // a group named in ACLs
constexpr gid_t kOthers = 4270;   // another group named in ACLs

// Users given by number, listed in the tests' own user database.
const TestUser owner{4151, 4151, "side_owner", std::vector<gid_t>{kTeam}};
const TestUser member{4152, 4152, "side_member", std::vector<gid_t>{kTeam}};
const TestUser named{4153, 4153, "side_named", std::vector<gid_t>{}};
const TestUser friendly{4154, 4154, "side_friend", std::vector<gid_t>{kFriends}};
const TestUser both{4155, 4155, "side_both", std::vector<gid_t>{kTeam, kFriends, kOthers}};
const TestUser outsider{4156, 4156, "side_outsider", std::vector<gid_t>{}};
const TestUser primary{4157, kTeam, "side_primary", std::vector<gid_t>{kOthers}};
// In the primary groups of users who make files beside the table without
// being in its group.
const TestUser mate{4158, 4158, "side_mate", std::vector<gid_t>{named.gid, outsider.gid, kFriends}};
const std::vector<TestUser> kUsers = {owner, member, named, friendly, both, outsider, primary, mate};

using platform::AclEntry;
using platform::AclTag;

// A random access ACL (or none) and mode for a file of `owner` and kTeam.
struct RandomRights {
    mode_t mode = 0644;
    std::vector<AclEntry> acl;  // empty: none
};

RandomRights randomRights(std::mt19937& gen) {
    RandomRights r;
    auto perm = [&] { return static_cast<unsigned>(gen() % 8); };
    r.mode = static_cast<mode_t>(gen() % 01000) & 0666;
    r.mode |= 0600 & (gen() % 4 ? 0600 : 0400);
    if (gen() % 4 == 0) return r;
    std::vector<AclEntry> users, groups;
    for (const TestUser& u : kUsers)
        if (u.uid != owner.uid && gen() % 3 == 0) users.push_back({AclTag::User, perm(), u.uid});
    for (gid_t g : {kFriends, kOthers})
        if (gen() % 2 == 0) groups.push_back({AclTag::Group, perm(), g});
    r.acl.push_back({AclTag::Owner, (r.mode >> 6) & 7u, 0});
    r.acl.insert(r.acl.end(), users.begin(), users.end());
    r.acl.push_back({AclTag::OwningGroup, perm(), 0});
    r.acl.insert(r.acl.end(), groups.begin(), groups.end());
    if (!users.empty() || !groups.empty()) r.acl.push_back({AclTag::Mask, perm(), 0});
    r.acl.push_back({AclTag::Others, perm(), 0});
    return r;
}

// Who may read and who may write `path`, as the kernel says for `u`.
std::string accessOf(const TestUser& u, const std::vector<std::string>& paths) {
    return runAsUser(u, [&]() -> std::string {
        std::string out;
        for (const std::string& p : paths) {
            out += ::faccessat(AT_FDCWD, p.c_str(), R_OK, 0) == 0 ? 'r' : '-';
            out += ::faccessat(AT_FDCWD, p.c_str(), W_OK, 0) == 0 ? 'w' : '-';
            out += ' ';
        }
        return out;
    });
}

// Why the rule does not believe `side` beside `file`; empty when it does.
std::string distrustOf(const std::string& side, const std::string& file) {
    const int fd = ::open(side.c_str(), O_RDONLY | O_CLOEXEC);
    const int tfd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    platform::FileRights guarded;
    std::string why = "cannot be examined";
    if (fd >= 0 && tfd >= 0 && ::fstat(fd, &st) == 0 && platform::readFileRights(tfd, guarded))
        why = platform::sideFileDistrust(fd, st, guarded);
    if (fd >= 0) ::close(fd);
    if (tfd >= 0) ::close(tfd);
    return why;
}

// Why `side` does not carry exactly the rights of `file`; empty when it does.
std::string differOf(const std::string& side, const std::string& file) {
    const int fd = ::open(side.c_str(), O_RDONLY | O_CLOEXEC);
    const int tfd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    platform::FileRights guarded;
    std::string why = "cannot be examined";
    if (fd >= 0 && tfd >= 0 && platform::readFileRights(tfd, guarded)) why = platform::sideFileRightsDiffer(fd, guarded);
    if (fd >= 0) ::close(fd);
    if (tfd >= 0) ::close(tfd);
    return why;
}

// For random modes and ACLs of a table, each user who may write it makes a
// journal and a stamp beside it (as a change in place and an open do); every
// other user may read and write each of them exactly when the kernel lets him
// read and write the table.
TEST(SideFileRights, AJournalAndAStampTakeExactlyTheTablesRightsForRandomAcls) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the users whose rights are compared";
    testing_support::ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string folder = testing_support::makeTempFolder("side_rights_fuzz");
    ASSERT_EQ(0, ::chmod(folder.c_str(), 01777));
    const std::string table = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(table);
    const std::string stamp = table + ".stamp";
    std::mt19937 gen(105);
    int compared = 0;
    for (int round = 0; round < 40; ++round) {
        const RandomRights rights = randomRights(gen);
        std::filesystem::remove(table);
        writeFileBytes(table, std::string(4096, 't'));
        ASSERT_EQ(0, ::chown(table.c_str(), owner.uid, kTeam));
        ASSERT_EQ(0, ::chmod(table.c_str(), rights.mode));
        if (!rights.acl.empty()) {
            const std::vector<unsigned char> bytes = platform::accessAclBytes(rights.acl);
            ASSERT_EQ(0, ::setxattr(table.c_str(), platform::kAccessAclAttribute, bytes.data(), bytes.size(), 0));
        }
        std::string tableAccess;
        for (const TestUser& u : kUsers) tableAccess += accessOf(u, {table});
        for (std::size_t m = 0; m < kUsers.size(); ++m) {
            const TestUser& maker = kUsers[m];
            SCOPED_TRACE("round " + std::to_string(round) + ", made by " + maker.name);
            if (tableAccess.substr(m * 3, 3).find('w') == std::string::npos) continue;
            std::filesystem::remove(journal);
            std::filesystem::remove(stamp);
            const std::string made = runAsUser(maker, [&]() -> std::string {
                platform::RollbackJournal j;
                if (!j.begin(table, {{100, 10}})) return "";  // a writer the user database does not see
                const int fd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
                platform::FileRights beside;
                if (fd < 0 || !platform::readFileRights(fd, beside)) return "the table cannot be examined";
                ::close(fd);
                platform::SharedStamp s;
                if (!s.attach(stamp, true, beside)) return "no stamp: " + s.refusal();
                ::_exit(0);  // the journal stays, as a killed change leaves it
            });
            ASSERT_EQ("", made);
            if (!std::filesystem::exists(journal)) continue;
            // The rule believes what a writer made.
            EXPECT_EQ("", testing_support::runListed([&] { return distrustOf(journal, table) + distrustOf(stamp, table); }));
            // A group the table does not name, made the files' own group
            // (a maker in none of the table's groups), holds at most what
            // each of its members holds of the table: what the others hold
            // or the groups the table names give them, whichever is less.
            struct stat madeStat {};
            ASSERT_EQ(0, ::stat(journal.c_str(), &madeStat));
            const bool tableNames = madeStat.st_gid == kTeam ||
                std::any_of(rights.acl.begin(), rights.acl.end(), [&](const AclEntry& e) {
                    return e.tag == AclTag::Group && e.id == madeStat.st_gid && (rights.mode & S_IRWXG);
                });
            for (std::size_t u = 0; u < kUsers.size(); ++u) {
                if (u == m) continue;  // its maker owns what it made
                const TestUser& user = kUsers[u];
                const bool inMadeGroup = user.gid == madeStat.st_gid ||
                    std::count(user.groups->begin(), user.groups->end(), madeStat.st_gid) > 0;
                const std::string want = tableAccess.substr(u * 3, 3);
                const std::string got = accessOf(user, {journal, stamp});
                if (tableNames || !inMadeGroup) {
                    EXPECT_EQ(want + want, got) << user.name << ": the table, then the journal and the stamp";
                } else {
                    for (std::size_t k = 0; k < got.size(); ++k)
                        EXPECT_TRUE(got[k] == '-' || got[k] == ' ' || got[k] == want[k % 3])
                            << user.name << " holds more of what was made than of the table: " << want << " " << got;
                }
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100);
}

// The rule against the kernel: for random owners, modes and ACLs of a file
// and of a file beside it, whenever the rule believes the side file, every
// user the kernel lets write it may write the file (or owns it); a side
// file with the file's own rights is believed; and whenever its rights are
// called exactly the file's, every user may read and write the one where
// he may the other.
TEST(SideFileRights, ASideFileIsBelievedOnlyWhenNobodyElseMayWriteIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the users whose rights are compared";
    testing_support::ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string folder = testing_support::makeTempFolder("side_rule_fuzz");
    ASSERT_EQ(0, ::chmod(folder.c_str(), 0755));
    const std::string file = folder + "file", side = folder + "side";
    std::mt19937 gen(1105);
    auto set = [&](const std::string& path, uid_t uid, gid_t gid, const RandomRights& r) {
        std::filesystem::remove(path);
        writeFileBytes(path, "bytes");
        ASSERT_EQ(0, ::chown(path.c_str(), uid, gid));
        ASSERT_EQ(0, ::chmod(path.c_str(), r.mode));
        if (!r.acl.empty()) {
            const std::vector<unsigned char> bytes = platform::accessAclBytes(r.acl);
            ASSERT_EQ(0, ::setxattr(path.c_str(), platform::kAccessAclAttribute, bytes.data(), bytes.size(), 0));
        }
    };
    const std::vector<gid_t> groups = {kTeam, kFriends, kOthers, named.gid};
    int believed = 0, equal = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const RandomRights fileRights = randomRights(gen);
        // Half the rounds the side file has the file's rights, the others its own.
        const bool same = round % 2 == 0;
        const RandomRights sideRights = same ? fileRights : randomRights(gen);
        const TestUser& sideOwner = same ? owner : kUsers[gen() % kUsers.size()];
        set(file, owner.uid, kTeam, fileRights);
        set(side, sideOwner.uid, same ? kTeam : groups[gen() % groups.size()], sideRights);
        // Judged with the tests' user database, as every program would.
        const std::string why = testing_support::runListed([&] { return distrustOf(side, file); });
        if (same) {
            EXPECT_EQ("", why);
        }
        // Rights called equal are equal for every user but the two owners
        // (who may give themselves any right), reading as writing.
        const std::string differ = testing_support::runListed([&] { return differOf(side, file); });
        if (same) {
            EXPECT_EQ("", differ);
        }
        if (differ.empty()) {
            ++equal;
            for (const TestUser& u : kUsers) {
                if (u.uid == owner.uid || u.uid == sideOwner.uid) continue;
                const std::string access = accessOf(u, {side, file});
                EXPECT_EQ(access.substr(0, 2), access.substr(3, 2)) << u.name << ": the side file, then the file";
            }
        }
        if (!why.empty()) continue;
        ++believed;
        for (const TestUser& u : kUsers) {
            if (u.uid == owner.uid) continue;  // owns the file
            const std::string access = accessOf(u, {side, file});
            EXPECT_FALSE(access[1] == 'w' && access[4] != 'w') << u.name << " writes the side file, not the file";
        }
    }
    EXPECT_GT(believed, 30);
    EXPECT_GE(equal, 30);
}

// A member who may only read the owner's 0640 settings file forges a journal
// of a save in place on a copy (his value in place of hers) and links it
// under the journal's name through the owner's 0660 file, which he may
// write. The owner's next read settles the save: the journal is passed over
// with a note, both files keep their bytes.
TEST(SideFileRights, AJournalLinkedThroughTheOwnersFileIsNotAppliedToASaveInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a file's owner and a member of its team";
    testing_support::ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string folder = testing_support::makeTempFolder("side_save_in_place");
    ASSERT_EQ(0, ::chown(folder.c_str(), 0, kTeam));
    ASSERT_EQ(0, ::chmod(folder.c_str(), 03770));
    const std::string ini = folder + "app.ini";
    const std::string words = folder + "W.txt";
    const std::string journal = platform::rollbackJournalPath(ini);
    const std::string hers = "[s]\nkey=owner1\n";
    for (const auto& [path, bytes, mode] : {std::tuple{ini, hers, 0640}, std::tuple{words, std::string("words"), 0660}}) {
        writeFileBytes(path, bytes);
        ASSERT_EQ(0, ::chown(path.c_str(), owner.uid, kTeam));
        ASSERT_EQ(0, ::chmod(path.c_str(), static_cast<mode_t>(mode)));
    }
    ASSERT_EQ("", runAsUser(member, [&]() -> std::string {
        // The copy holds his value; the journal says the save put hers there.
        const std::string copy = folder + "copy.ini";
        writeFileBytes(copy, "[s]\nkey=reader\n");
        platform::RollbackJournal j;
        const platform::JournalPlan plan{-1, 0, {{8, 6, -1, hers.data() + 8}}};
        if (!j.begin(copy, {{8, 6}}, {}, plan)) return "no journal: " + j.failure();
        const std::string forged = readFileBytes(platform::rollbackJournalPath(copy));
        j.commit();
        const int fd = ::open(words.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 || ::write(fd, forged.data(), forged.size()) != static_cast<ssize_t>(forged.size())) return "not written";
        ::close(fd);
        return ::link(words.c_str(), journal.c_str()) == 0 ? "" : "not linked";
    }));
    const std::string forged = readFileBytes(words);
    const std::string said = runAsUser(owner, [&]() -> std::string {
        std::string notes;
        platform::setFileNoteSink([&](const std::string& note) { notes += note; });
        std::string reason;
        if (!platform::settleInterruptedSave(ini, reason)) return "the read was refused: " + reason;
        if (notes.find("is not the file's rollback journal") == std::string::npos) return "no note: " + notes;
        return "";
    });
    EXPECT_EQ("", said);
    EXPECT_EQ(hers, readFileBytes(ini));
    EXPECT_EQ(forged, readFileBytes(words));
}

}  // namespace side_file_trust_cases
