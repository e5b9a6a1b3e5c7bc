// How a file beside another (a rollback journal, a stamp) is made, against
// the kernel itself and real users of a user database of the tests' own:
// for random ACLs of a table (its own group named again among them), default
// ACLs and set-group-id bits of its folder and makers of every kind, every
// user may read and write each side file, from the moment it has its name,
// exactly when the kernel lets him read and write the table, and the rule of
// side_file_trust believes what was made; a user who may not read the table,
// watching the folder, opens no side file the moment it appears; and the rule
// judges a group by every entry naming it; and a stamp keeps the mark of the
// last sync of the file beside it, made with it or said since, until a write
// in place or a change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/files/posix_acl.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/shared_stamp.h"
#include "platform/files/side_file_trust.h"
#include "platform/files/user_rights.h"
#include "tests/support/bounded_child.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

using platform::AclEntry;
using platform::AclTag;
using testing_support::runAsUser;
using testing_support::TestUser;
using testing_support::writeFileBytes;

namespace side_file_make_cases {

constexpr gid_t kTeam = 4280;     // a team's group
constexpr gid_t kFriends = 4281;  // a group named in ACLs
constexpr gid_t kShared = 4282;   // the primary group of two users

// Users given by number, listed in the tests' own user database.
const TestUser owner{4161, kShared, "make_owner", std::vector<gid_t>{kTeam}};
const TestUser mate{4162, kShared, "make_mate", std::vector<gid_t>{}};  // shares the owner's primary group
const TestUser member{4163, 4163, "make_member", std::vector<gid_t>{kTeam}};
const TestUser primary{4164, kTeam, "make_primary", std::vector<gid_t>{}};
const TestUser friendly{4165, 4165, "make_friend", std::vector<gid_t>{kFriends}};
const TestUser rootMate{4166, 4166, "make_rootmate", std::vector<gid_t>{0, kFriends}};  // in the group root
const TestUser outsider{4167, 4167, "make_outsider", std::vector<gid_t>{}};
const std::vector<TestUser> kUsers = {owner, mate, member, primary, friendly, rootMate, outsider};
const TestUser kRoot{0, 0, "root", std::nullopt};

// The rights a file has, as a text: owner, group, mode and access ACL bytes.
std::string rightsText(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    char acl[512];
    const ssize_t n = ::lgetxattr(path.c_str(), platform::kAccessAclAttribute, acl, sizeof acl);
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777) +
           " " + (n > 0 ? std::string(acl, static_cast<std::size_t>(n)) : std::string());
}

// "rw " per path: what the kernel lets the user running this read and write.
std::string kernelAccess(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths) {
        out += ::faccessat(AT_FDCWD, p.c_str(), R_OK, 0) == 0 ? 'r' : '-';
        out += ::faccessat(AT_FDCWD, p.c_str(), W_OK, 0) == 0 ? 'w' : '-';
        out += ' ';
    }
    return out;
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

std::string aclText(const std::vector<AclEntry>& acl) {
    std::string out;
    for (const AclEntry& e : acl) {
        switch (e.tag) {
            case AclTag::Owner: out += "u::"; break;
            case AclTag::User: out += "u:" + std::to_string(e.id) + ":"; break;
            case AclTag::OwningGroup: out += "g::"; break;
            case AclTag::Group: out += "g:" + std::to_string(e.id) + ":"; break;
            case AclTag::Mask: out += "m::"; break;
            case AclTag::Others: out += "o::"; break;
        }
        out += std::to_string(e.perm) + ",";
    }
    return out;
}

// A random ACL: named users among `users`, named groups among `groups` (the
// file's own group among them: an owning group named again), the owner's
// entry `ownerPerm`.
std::vector<AclEntry> randomAcl(std::mt19937& gen, unsigned ownerPerm, const std::vector<uid_t>& users,
                                const std::vector<gid_t>& groups) {
    auto perm = [&] { return static_cast<unsigned>(gen() % 8); };
    std::vector<AclEntry> named, namedGroups;
    for (uid_t u : users)
        if (gen() % 3 == 0) named.push_back({AclTag::User, perm(), u});
    for (gid_t g : groups)
        if (gen() % 2 == 0) namedGroups.push_back({AclTag::Group, perm(), g});
    std::vector<AclEntry> acl{{AclTag::Owner, ownerPerm, 0}};
    acl.insert(acl.end(), named.begin(), named.end());
    acl.push_back({AclTag::OwningGroup, perm(), 0});
    acl.insert(acl.end(), namedGroups.begin(), namedGroups.end());
    if (!named.empty() || !namedGroups.empty()) acl.push_back({AclTag::Mask, perm(), 0});
    acl.push_back({AclTag::Others, perm(), 0});
    return acl;
}

// What a journal looked like the moment it got its name, recorded by the
// maker (a child).
std::map<std::string, std::string>& atNaming() {
    static std::map<std::string, std::string> seen;
    return seen;
}

// For random tables, folders and makers: every side file made has, from the
// moment it has its name, exactly the table's rights for every user as the
// kernel decides (faccessat run as each user), or none is made and the change
// is refused saying why; and the rule believes what was made.
TEST(SideFileMaking, ASideFileHasExactlyTheTablesRightsForRandomAclsFoldersAndMakers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the users whose rights are compared";
    if (::access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl (apt package acl) is not installed";
    testing_support::ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    std::vector<TestUser> makers = kUsers;
    makers.push_back(kRoot);
    const std::vector<gid_t> groups = {kTeam, kFriends, kShared, 0};
    std::vector<uid_t> uids;
    for (const TestUser& u : kUsers) uids.push_back(u.uid);
    std::mt19937 gen(112);
    int made = 0, refused = 0;
    for (int round = 0; round < 60; ++round) {
        // The folder: open to all, maybe sticky, maybe set-group-id to a
        // random group, maybe with a random default ACL.
        const std::string folder = testing_support::makeTempFolder("side_make_fuzz");
        const mode_t folderMode = static_cast<mode_t>(0777 | (gen() % 2 ? 01000 : 0) | (gen() % 2 ? 02000 : 0));
        const gid_t folderGroup = groups[gen() % groups.size()];
        ASSERT_EQ(0, ::chown(folder.c_str(), 0, folderGroup));
        ASSERT_EQ(0, ::chmod(folder.c_str(), folderMode));
        std::string defaults = "none";
        if (gen() % 2) {
            std::vector<AclEntry> d = randomAcl(gen, 7, uids, groups);
            for (AclEntry& e : d)
                if (e.tag == AclTag::Mask) e.perm |= gen() % 2 ? 6 : 0;
            const std::vector<unsigned char> bytes = platform::accessAclBytes(d);
            ASSERT_EQ(0, ::setxattr(folder.c_str(), "system.posix_acl_default", bytes.data(), bytes.size(), 0));
            defaults = aclText(d);
        }
        // The table's rights: a random owner, group, mode and ACL.
        const uid_t tableOwner = gen() % 4 ? owner.uid : 0;
        const gid_t tableGroup = groups[gen() % groups.size()];
        const mode_t tableMode = static_cast<mode_t>((gen() % 01000) & 0666) | (gen() % 4 ? 0600 : 0400);
        std::vector<AclEntry> acl;
        if (gen() % 4) acl = randomAcl(gen, (tableMode >> 6) & 7, uids, groups);
        const std::string config = "round " + std::to_string(round) + ": folder " + std::to_string(folderMode) +
                                   " group " + std::to_string(folderGroup) + " default " + defaults + "; table " +
                                   std::to_string(tableOwner) + ":" + std::to_string(tableGroup) + " " +
                                   std::to_string(tableMode) + " acl " + aclText(acl);
        SCOPED_TRACE(config);
        // One table per maker, all with the same rights.
        auto table = [&](std::size_t m) { return folder + "T" + std::to_string(m) + ".LBX"; };
        for (std::size_t m = 0; m < makers.size(); ++m) {
            const std::string path = table(m);
            writeFileBytes(path, std::string(4096, 't'));
            ASSERT_EQ(0, ::chown(path.c_str(), tableOwner, tableGroup));
            ASSERT_EQ(0, ::chmod(path.c_str(), tableMode));
            if (acl.empty()) {
                ::removexattr(path.c_str(), platform::kAccessAclAttribute);
                ASSERT_EQ(0, ::chmod(path.c_str(), tableMode));
            } else {
                const std::vector<unsigned char> bytes = platform::accessAclBytes(acl);
                ASSERT_EQ(0, ::setxattr(path.c_str(), platform::kAccessAclAttribute, bytes.data(), bytes.size(), 0));
            }
        }
        // Every user who may open the table for reading and writing (as a
        // change in place does) makes a journal (left as a killed change
        // leaves it) and a stamp beside his own copy.
        std::vector<bool> hasFiles(makers.size(), false);
        for (std::size_t m = 0; m < makers.size(); ++m) {
            const std::string path = table(m);
            const std::string said = runAsUser(makers[m], [&]() -> std::string {
                atNaming().clear();
                platform::setJournalMadeCall([](const std::string& named) { atNaming()[named] = rightsText(named); });
                const int writable = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                if (writable < 0) return "no writer";
                ::close(writable);
                auto* j = new platform::RollbackJournal;  // never destroyed: the journal stays
                if (!j->begin(path, {{100, 10}})) {
                    if (j->failure().find("exactly the rights of the table") != std::string::npos) return "refused";
                    return "no journal: " + j->failure();
                }
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                platform::FileRights beside;
                if (fd < 0 || !platform::readFileRights(fd, beside)) return "the table cannot be examined";
                ::close(fd);
                auto* s = new platform::SharedStamp;
                if (!s->attach(path + ".stamp", true, beside)) return "no stamp: " + s->refusal();
                // What the journal had when it got its name, it has still.
                const std::string journal = platform::rollbackJournalPath(path);
                if (atNaming()[journal] != rightsText(journal))
                    return journal + " had other rights when it got its name: " + atNaming()[journal] + " / " +
                           rightsText(journal);
                return "made";
            });
            if (said == "no writer") continue;
            if (said == "refused") {
                ++refused;
                EXPECT_FALSE(std::filesystem::exists(platform::rollbackJournalPath(path)));
                continue;
            }
            ASSERT_EQ("made", said) << "made by " << makers[m].name;
            hasFiles[m] = true;
            ++made;
        }
        // Each user's access to the table and every side file, in one child
        // per user.
        std::vector<std::string> sides;
        for (std::size_t m = 0; m < makers.size(); ++m)
            if (hasFiles[m]) {
                sides.push_back(platform::rollbackJournalPath(table(m)));
                sides.push_back(table(m) + ".stamp");
            }
        for (const TestUser& u : kUsers) {
            std::vector<std::string> paths{table(0)};
            paths.insert(paths.end(), sides.begin(), sides.end());
            const std::string all = runAsUser(u, [&] { return kernelAccess(paths); });
            const std::string tableAccess = all.substr(0, 3), got = all.substr(3);
            std::string want;
            for (std::size_t k = 0; k < sides.size(); ++k) want += tableAccess;
            EXPECT_EQ(want, got) << u.name << " (the table: " << tableAccess << ")";
        }
        // The rule believes what each maker made.
        EXPECT_EQ("", testing_support::runListed([&] {
            std::string out;
            for (std::size_t m = 0; m < makers.size(); ++m)
                if (hasFiles[m])
                    for (const std::string& side : {platform::rollbackJournalPath(table(m)), table(m) + ".stamp"})
                        if (std::string why = distrustOf(side, table(m)); !why.empty())
                            out += side + " (made by " + makers[m].name + "): " + why + "\n";
            return out;
        }));
        std::filesystem::remove_all(folder);
    }
    EXPECT_GT(made, 100);
    std::printf("side files made by %d makers; %d refused to make them\n", made, refused);
}

// ---- The moment a side file appears ------------------------------------------------------------

// The pipes between the watcher and the maker: the watcher says it looked
// at each new name (one byte), the maker waits for that before it goes on.
int g_seen = -1;

// Waits (at most two seconds) for the watcher to have looked at a new name.
void awaitWatcher() {
    struct pollfd p {g_seen, POLLIN, 0};
    char byte;
    if (::poll(&p, 1, 2000) == 1) (void)!::read(g_seen, &byte, 1);
}

struct Window {
    const char* what;
    mode_t folderMode;
    gid_t folderGroup;
    const char* defaultAcl;  // setfacl -d -m entries, or ""
    gid_t tableGroup;
    mode_t tableMode;
    TestUser watcher;  // may not read the table
};

// A user who may not read the table watches its folder (inotify) and opens
// every file that appears there, for reading and for reading and writing,
// the moment it appears, while the table's owner makes journals and stamps
// beside it: in a set-group-id team folder, under a default ACL that lets
// the team read and write new files, and in a folder open to all where he
// shares the owner's primary group. He opens none of them.
TEST(SideFileMaking, AUserWhoMayNotReadTheTableOpensNoSideFileTheMomentItAppears) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and another user";
    if (::access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl (apt package acl) is not installed";
    testing_support::ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::vector<Window> windows = {
        {"a set-group-id team folder", 02770, kTeam, "", kShared, 0640, member},
        {"a team folder whose default ACL lets the team read and write", 0770, kTeam,
         "g:4280:rw-", kShared, 0660, member},
        {"a folder open to all, the watcher in the owner's primary group", 01777, 0, "", kTeam, 0640, mate},
    };
    constexpr int kRounds = 20;
    for (const Window& w : windows) {
        SCOPED_TRACE(w.what);
        const std::string folder = testing_support::makeTempFolder("side_make_window");
        ASSERT_EQ(0, ::chown(folder.c_str(), 0, w.folderGroup));
        ASSERT_EQ(0, ::chmod(folder.c_str(), w.folderMode));
        if (*w.defaultAcl) {
            ASSERT_EQ("", testing_support::outputOf("setfacl -d -m '" + std::string(w.defaultAcl) + "' " + folder +
                                                    " 2>&1"));
        }
        const std::string table = folder + "T.LBX";
        writeFileBytes(table, std::string(4096, 't'));
        ::removexattr(table.c_str(), platform::kAccessAclAttribute);
        ASSERT_EQ(0, ::chown(table.c_str(), owner.uid, w.tableGroup));
        ASSERT_EQ(0, ::chmod(table.c_str(), w.tableMode));
        int ready[2], seen[2], stop[2], out[2];
        ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
        ASSERT_EQ(0, ::pipe2(seen, O_CLOEXEC));
        ASSERT_EQ(0, ::pipe2(stop, O_CLOEXEC));
        ASSERT_EQ(0, ::pipe2(out, O_CLOEXEC));
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            std::string said;
            int events = 0;
            const int watch = ::inotify_init1(IN_CLOEXEC);
            if (!testing_support::becomeUser(w.watcher)) said = "could not become the watcher";
            else if (::open(table.c_str(), O_RDONLY | O_CLOEXEC) >= 0) said = "the watcher may read the table";
            else if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
                said = "no watch";
            (void)!::write(ready[1], "r", 1);
            for (bool going = said.empty(); going;) {
                struct pollfd p[2] = {{watch, POLLIN, 0}, {stop[0], POLLIN, 0}};
                if (::poll(p, 2, -1) < 0) break;
                if (p[0].revents & POLLIN) {
                    alignas(struct inotify_event) char buffer[4096];
                    const ssize_t n = ::read(watch, buffer, sizeof buffer);
                    for (ssize_t at = 0; at < n;) {
                        const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
                        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
                        if (e->len == 0 || std::string(e->name) == "T.LBX") continue;
                        ++events;
                        const std::string name = folder + e->name;
                        for (int flags : {O_RDONLY, O_RDWR}) {
                            const int fd = ::open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                            if (fd >= 0) {
                                said += std::string("opened ") + e->name + (flags == O_RDWR ? " to write it\n" : " to read it\n");
                                ::close(fd);
                            }
                        }
                        (void)!::write(seen[1], "s", 1);
                    }
                }
                if (p[1].revents) going = false;
            }
            said += "events " + std::to_string(events);
            (void)!::write(out[1], said.data(), said.size());
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(out[1]);
        char byte;
        ASSERT_EQ(1, testing_support::readWithin(ready[0], &byte, 1));
        g_seen = seen[0];
        // The owner makes a journal and a stamp, waiting each time for the
        // watcher to have tried the new name, then retires both.
        const std::string made = runAsUser(owner, [&]() -> std::string {
            platform::setJournalMadeCall([](const std::string&) { awaitWatcher(); });
            const int fd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
            platform::FileRights beside;
            if (fd < 0 || !platform::readFileRights(fd, beside)) return "the table cannot be examined";
            ::close(fd);
            for (int round = 0; round < kRounds; ++round) {
                platform::RollbackJournal j;
                if (!j.begin(table, {{100, 10}})) return "no journal: " + j.failure();
                platform::SharedStamp s;
                const bool stamped = s.attach(table + ".stamp", true, beside);
                awaitWatcher();
                if (!stamped) return "no stamp: " + s.refusal();
                if (!j.commit()) return "not committed: " + j.failure();
                s.detach();
                ::unlink((table + ".stamp").c_str());
            }
            return std::string();
        });
        EXPECT_EQ("", made);
        (void)!::write(stop[1], "x", 1);
        std::string said;
        char block[4096];
        for (ssize_t n; (n = testing_support::readWithin(out[0], block, sizeof block)) > 0;) said.append(block, static_cast<std::size_t>(n));
        testing_support::waitForChild(watcher);
        for (int fd : {ready[0], seen[0], seen[1], stop[0], stop[1], out[0]}) ::close(fd);
        // Every journal and stamp was seen, under its maker's temporary name
        // and then its own, and none opened.
        EXPECT_EQ("events " + std::to_string(4 * kRounds), said);
    }
}

// The rule judges a group as the kernel does, by every entry naming it: a
// table root:root 0660 whose ACL gives the owning group read and names the
// group root again with writing (as `setfacl -m g:root:rw-` leaves it), and
// a side file with the same rights beside it, made by root or by a member
// of the group root, are believed; a side file the group root may write
// beside a table it may only read is not, and the text says what is true.
TEST(SideFileMaking, TheRuleCountsEveryEntryNamingAGroup) {
    platform::FileRights table;
    table.uid = 0;
    table.gid = 0;
    table.mode = 0660;
    table.acl = {{AclTag::Owner, 6, 0}, {AclTag::OwningGroup, 4, 0}, {AclTag::Group, 6, 0},
                 {AclTag::Mask, 6, 0}, {AclTag::Others, 0, 0}};
    EXPECT_EQ("", platform::writersBeyond(table, table));
    platform::FileRights byMember = table;
    byMember.uid = rootMate.uid;
    byMember.acl = {{AclTag::Owner, 6, 0}, {AclTag::User, 6, 0}, {AclTag::OwningGroup, 4, 0},
                    {AclTag::Group, 6, 0}, {AclTag::Mask, 6, 0}, {AclTag::Others, 0, 0}};
    if (::geteuid() == 0) {
        testing_support::ListedUsers listed(kUsers);
        if (listed.available()) {
            EXPECT_EQ("", testing_support::runListed([&] { return platform::writersBeyond(byMember, table); }));
        }
    }
    platform::FileRights readOnly = table;
    readOnly.acl[2].perm = 4;  // the group root may only read the table
    const std::string why = platform::writersBeyond(table, readOnly);
    EXPECT_NE(std::string::npos, why.find("it lets the group")) << why;
    EXPECT_NE(std::string::npos, why.find("not every member of that group may write the file it stands beside")) << why;
    EXPECT_EQ(std::string::npos, why.find("may not write")) << why;
}

// The mark of a sync a stamp keeps: made with a new stamp from the size its
// maker's call says the file beside was synced at (and only when it makes
// one), said again by noteSynced, kept across appends (which move the size
// alone), and undone by a write in place or a change.
TEST(SideFileMaking, AStampsSyncMarkSaysTheSyncedSizeUntilAWriteOrAChange) {
    const std::string dir = testing_support::makeTempFolder("stamp_sync_mark");
    const std::string table = dir + "T.LBX";
    writeFileBytes(table, std::string(100, 'r'));
    const int fd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
    platform::FileRights beside;
    ASSERT_TRUE(fd >= 0 && platform::readFileRights(fd, beside));
    ::close(fd);
    int calls = 0;
    const platform::SharedStamp::SyncedAt syncedAt = [&] {
        ++calls;
        return std::int64_t{100};
    };
    platform::SharedStamp s;
    ASSERT_TRUE(s.attach(table + ".stamp", true, beside, syncedAt));
    EXPECT_EQ(1, calls);
    EXPECT_EQ(100, s.syncedSize());
    EXPECT_TRUE(s.syncedAsIs(100));
    EXPECT_FALSE(s.syncedAsIs(110)) << "appends since the sync";
    // Attached again, the stamp is not made: nothing is synced for it.
    ASSERT_TRUE(s.attach(table + ".stamp", true, beside, syncedAt));
    EXPECT_EQ(1, calls);
    EXPECT_EQ(100, s.syncedSize());

    struct Case {
        const char* what;
        std::function<void()> after;
    };
    const Case cases[] = {
        {"a write in place", [&] {
             ASSERT_TRUE(s.beginWrite(10, 10));
             s.endWrite();
         }},
        {"a change", [&] { ASSERT_TRUE(s.countChange()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(s.noteSynced(120));
        EXPECT_EQ(120, s.syncedSize());
        c.after();
        EXPECT_EQ(-1, s.syncedSize());
        EXPECT_FALSE(s.syncedAsIs(120));
    }
    s.detach();
    ::unlink((table + ".stamp").c_str());
    // A maker whose sync failed makes the stamp without a mark.
    ASSERT_TRUE(s.attach(table + ".stamp", true, beside, [] { return std::int64_t{-1}; }));
    EXPECT_EQ(-1, s.syncedSize());
}

}  // namespace side_file_make_cases
