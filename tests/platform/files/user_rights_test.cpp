// Who may write a file, against the kernel itself: for a table of modes and
// access ACLs (set by setfacl, read back by getfacl), the rule's answer for a
// user equals faccessat(W_OK) made as that user in a child, with the groups
// the user database lists. The ACL reader takes any bytes: what it accepts
// is what the kernel accepts as an access ACL, checked by setting each case
// on a file. And a name another user planted where a file's journal would be
// does not stop her saves or opens; a save in place says who may remove it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files/file_replace.h"
#include "platform/files/posix_acl.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/user_rights.h"
#include "tests/support/other_users.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using testing_support::readFileBytes;
using testing_support::runAsUser;
using testing_support::TestUser;
using testing_support::writeFileBytes;

namespace {

constexpr gid_t kTeam = 4210;    // the files' group
constexpr gid_t kFriends = 4220; // a group named in ACLs

// Users given by number, listed in the tests' own user database.
const TestUser owner{4111, 4111, "rights_owner", std::vector<gid_t>{kTeam}};
const TestUser member{4112, 4112, "rights_member", std::vector<gid_t>{kTeam}};
const TestUser named{4113, 4113, "rights_named", std::vector<gid_t>{}};
const TestUser friendly{4114, 4114, "rights_friend", std::vector<gid_t>{kFriends}};
const TestUser both{4115, 4115, "rights_both", std::vector<gid_t>{kTeam, kFriends}};
const TestUser outsider{4116, 4116, "rights_outsider", std::vector<gid_t>{}};
const TestUser primary{4117, kTeam, "rights_primary", std::vector<gid_t>{}};
const std::vector<TestUser> kUsers = {owner, member, named, friendly, both, outsider, primary};

using testing_support::outputOf;

// The entries as getfacl lists them with numbers and without effective rights.
std::string getfaclText(const std::vector<platform::AclEntry>& entries) {
    std::string out;
    for (const platform::AclEntry& e : entries) {
        using platform::AclTag;
        switch (e.tag) {
            case AclTag::Owner: out += "user::"; break;
            case AclTag::User: out += "user:" + std::to_string(e.id) + ":"; break;
            case AclTag::OwningGroup: out += "group::"; break;
            case AclTag::Group: out += "group:" + std::to_string(e.id) + ":"; break;
            case AclTag::Mask: out += "mask::"; break;
            case AclTag::Others: out += "other::"; break;
        }
        out += (e.perm & 4) ? 'r' : '-';
        out += (e.perm & 2) ? 'w' : '-';
        out += (e.perm & 1) ? 'x' : '-';
        out += '\n';
    }
    return out + "\n";
}

bool haveSetfacl() { return ::access("/usr/bin/setfacl", X_OK) == 0 && ::access("/usr/bin/getfacl", X_OK) == 0; }

// For every case of modes and ACLs, every user: the rule and the kernel agree.
TEST(UserRights, TheRuleAgreesWithTheKernelForEveryModeAndAcl) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the users whose rights are compared";
    if (!haveSetfacl()) GTEST_SKIP() << "setfacl and getfacl (apt package acl) are not installed";
    testing_support::ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string folder = testing_support::makeTempFolder("rights_kernel");
    ASSERT_EQ(0, ::chmod(folder.c_str(), 01777));
    const std::string path = folder + "file";
    struct Case {
        const char* what;
        mode_t mode;
        const char* acl;  // setfacl --set; null: the mode alone
    };
    const std::vector<Case> cases = {
        {"mode 0644", 0644, nullptr},
        {"mode 0664", 0664, nullptr},
        {"mode 0646: others write, the group does not", 0646, nullptr},
        {"mode 0606", 0606, nullptr},
        {"mode 0466: the owner may not write", 0466, nullptr},
        {"mode 0620", 0620, nullptr},
        {"a named user writes, the group only reads under a mask rw-", 0644, "u::rw-,u:4113:rw-,g::r--,m::rw-,o::r--"},
        {"the mask takes writing from the named user", 0644, "u::rw-,u:4113:rw-,g::rw-,m::r--,o::r--"},
        {"a named group writes", 0644, "u::rw-,g::r--,g:4220:rw-,m::rw-,o::r--"},
        {"a named group under a mask r--, others write", 0644, "u::rw-,g::r--,g:4220:rw-,m::r--,o::rw-"},
        {"a mask of nothing: the ACL is not read", 0644, "u::rw-,u:4113:rw-,g::rw-,m::---,o::rw-"},
        {"the owner named, her own bits read-only", 0644, "u::r--,u:4111:rw-,g::r--,m::rw-,o::r--"},
        {"a named user who only reads where others write", 0644, "u::rw-,u:4113:r--,g::rw-,m::rw-,o::rw-"},
        {"the owning group writes, a named group of the same user does not", 0644,
         "u::rw-,g::rw-,g:4220:r--,m::rw-,o::r--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        writeFileBytes(path, "bytes");
        ASSERT_EQ(0, ::chown(path.c_str(), owner.uid, kTeam));
        ASSERT_EQ(0, ::chmod(path.c_str(), c.mode));
        if (c.acl) {
            ASSERT_EQ("", outputOf(std::string("setfacl --set '") + c.acl + "' " + path + " 2>&1"));
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        platform::FileRights rights;
        ASSERT_TRUE(platform::readFileRights(fd, rights));
        ::close(fd);
        EXPECT_FALSE(rights.aclUnreadable);
        EXPECT_EQ(c.acl != nullptr, !rights.acl.empty());
        // What the reader made of the attribute is what getfacl lists.
        if (c.acl) {
            EXPECT_EQ(outputOf("getfacl -n -E --omit-header " + path + " 2>/dev/null"), getfaclText(rights.acl));
        }
        for (const TestUser& u : kUsers) {
            const std::string said = runAsUser(u, [&]() -> std::string {
                const bool rule = platform::userMayWrite(u.uid, rights);
                const bool kernel = ::faccessat(AT_FDCWD, path.c_str(), W_OK, 0) == 0;
                if (rule == kernel) return "";
                return std::string("the rule says ") + (rule ? "writable" : "not writable") + ", the kernel " +
                       (kernel ? "writable" : "not writable");
            });
            EXPECT_EQ("", said) << u.name;
        }
        // A file any writer makes beside it (a journal, a stamp) is as
        // readable and writable as the file, for every user.
        for (const TestUser& maker : kUsers) {
            const std::string made = folder + "beside_" + maker.name;
            std::filesystem::remove(made);
            const std::string making = runAsUser(maker, [&]() -> std::string {
                if (::faccessat(AT_FDCWD, path.c_str(), W_OK, 0) != 0) return "no writer";
                const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0) return "not made";
                const std::string inexact = platform::giveRightsOf(fd, rights, false);
                ::close(fd);
                // A maker whose own group the file does not name, where the
                // others hold more than a group the file names, can give no
                // entry exactly what that group's members hold: it makes none.
                if (inexact.find("cannot be given what each of its members holds") != std::string::npos)
                    return "none made";
                return inexact.empty() ? "" : "its rights were not set: " + inexact;
            });
            if (making == "no writer" || making == "none made") continue;
            ASSERT_EQ("", making) << maker.name;
            for (const TestUser& u : kUsers) {
                if (u.uid == maker.uid) continue;  // its maker owns it
                const std::string said = runAsUser(u, [&]() -> std::string {
                    for (int how : {R_OK, W_OK})
                        if ((::faccessat(AT_FDCWD, path.c_str(), how, 0) == 0) !=
                            (::faccessat(AT_FDCWD, made.c_str(), how, 0) == 0))
                            return how == R_OK ? "reads one, not the other" : "writes one, not the other";
                    return "";
                });
                EXPECT_EQ("", said) << u.name << ", the file made by " << maker.name;
            }
        }
    }
}

// The reader against the kernel's own check of an ACL: each of many damaged
// and random attributes is set on a file; the kernel stores exactly those the
// reader accepts (and what it accepts reads back the same).
TEST(UserRights, TheAclReaderAcceptsWhatTheKernelAccepts) {
    const std::string folder = testing_support::makeTempFolder("rights_acl_fuzz");
    const std::string path = folder + "file";
    writeFileBytes(path, "bytes");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    using platform::AclEntry;
    using platform::AclTag;
    const std::vector<std::vector<AclEntry>> seeds = {
        {},
        {{AclTag::Owner, 6, 0}, {AclTag::OwningGroup, 4, 0}, {AclTag::Others, 4, 0}},
        {{AclTag::Owner, 6, 0}, {AclTag::User, 6, 4113}, {AclTag::OwningGroup, 4, 0}, {AclTag::Mask, 6, 0},
         {AclTag::Others, 4, 0}},
        {{AclTag::Owner, 7, 0}, {AclTag::User, 6, 4113}, {AclTag::User, 2, 4114}, {AclTag::OwningGroup, 4, 0},
         {AclTag::Group, 6, 4220}, {AclTag::Mask, 7, 0}, {AclTag::Others, 0, 0}},
    };
    std::mt19937 gen(20240611);
    const std::string steering("\x01\x02\x04\x08\x10\x20\x07\x06\xff\x00", 10);
    int kernelChecked = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::vector<unsigned char> seed = platform::accessAclBytes(seeds[gen() % seeds.size()]);
        std::string bytes(seed.begin(), seed.end());
        if (i % 10 == 0)
            bytes = testing_support::randomBytes(gen, gen() % 64);
        else if (i % 10 != 1)
            bytes = testing_support::damageBytes(gen, bytes, steering);
        std::vector<AclEntry> entries;
        const bool accepted = platform::parseAccessAcl(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                       bytes.size(), entries);
        if (accepted) {
            const std::vector<unsigned char> again = platform::accessAclBytes(entries);
            std::vector<AclEntry> reread;
            ASSERT_TRUE(platform::parseAccessAcl(again.data(), again.size(), reread));
            EXPECT_EQ(getfaclText(entries), getfaclText(reread));
        }
        // Only root may set any ACL on the file; an empty value asks the
        // kernel to remove the ACL, no ACL it stores.
        if (::geteuid() != 0 || bytes.empty()) continue;
        const int set = ::fsetxattr(fd, platform::kAccessAclAttribute, bytes.data(), bytes.size(), 0);
        if (set != 0 && errno != EINVAL && errno != EOPNOTSUPP) continue;  // refused for its size, not its form
        ++kernelChecked;
        EXPECT_EQ(set == 0, accepted) << "case " << i << ", " << bytes.size() << " bytes";
    }
    ::close(fd);
    if (::geteuid() == 0) {
        EXPECT_GT(kernelChecked, 1000);
    }
}

// Another user plants names where Alice's journal would be, in a folder
// open to all: her saves that replace the file go on (a note says why), a
// save in place is refused with a text saying who may remove the name.
TEST(UserRights, ANamePlantedWhereAJournalWouldBeStopsOnlySavesInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the file's owner and another user";
    testing_support::ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string folder = testing_support::makeTempFolder("rights_planted");
    ASSERT_EQ(0, ::chmod(folder.c_str(), 01777));
    const std::string notes = folder + "notes.txt";
    const std::string journal = platform::rollbackJournalPath(notes);
    struct Plant {
        const char* what;
        std::function<std::string()> make;  // run as the other user
    };
    const std::vector<Plant> plants = {
        {"100 junk bytes", [&] {
             writeFileBytes(journal, std::string(100, 'j'));
             return std::string();
         }},
        {"a file only its owner may read",
         [&] {
             writeFileBytes(journal, std::string(100, 'j'));
             return ::chmod(journal.c_str(), 0) == 0 ? std::string() : std::string("no chmod");
         }},
        {"a symbolic link", [&] {
             return ::symlink("/etc/hostname", journal.c_str()) == 0 ? std::string() : std::string("no link");
         }},
        {"a pipe", [&] { return ::mkfifo(journal.c_str(), 0644) == 0 ? std::string() : std::string("no pipe"); }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        std::filesystem::remove(notes);
        std::filesystem::remove(folder + "second");
        ASSERT_EQ("", runAsUser(owner, [&] {
            writeFileBytes(notes, "v1");
            return std::string();
        }));
        ASSERT_EQ("", runAsUser(outsider, plant.make));
        std::string said = runAsUser(owner, [&]() -> std::string {
            std::string notesSeen;
            platform::setFileNoteSink([&](const std::string& note) { notesSeen += note; });
            std::string reason;
            if (!platform::settleInterruptedSave(notes, reason)) return "an open was refused: " + reason;
            if (!platform::replaceFileWith(notes, "v2", reason)) return "a save was refused: " + reason;
            if (readFileBytes(notes) != "v2") return "the save did not land";
            if (notesSeen.find("is not the file's rollback journal") == std::string::npos)
                return "no note said why the name was passed over: " + notesSeen;
            // The note names the files by the path she gave, not through a
            // folder the save holds open.
            if (notesSeen.find("\"" + journal + "\"") == std::string::npos ||
                notesSeen.find("/proc/self/fd") != std::string::npos)
                return "the note does not name the path she gave: " + notesSeen;
            return std::string();
        });
        EXPECT_EQ("", said);
        // A group she may not give makes the next save one in place, which
        // needs the journal's name. (A second name would not do here: a file
        // of several names in a folder open to all is not written at all.)
        ASSERT_EQ(0, ::chown(notes.c_str(), static_cast<uid_t>(-1), kFriends));
        said = runAsUser(owner, [&]() -> std::string {
            std::string reason;
            if (platform::replaceFileWith(notes, "v3", reason)) return "a save in place went on";
            if (reason.find(std::string("its owner ") + outsider.name) == std::string::npos ||
                reason.find("removes it") == std::string::npos)
                return "the refusal does not say who may remove the name: " + reason;
            if (reason.find("\"" + journal + "\"") == std::string::npos ||
                reason.find("/proc/self/fd") != std::string::npos)
                return "the refusal does not name the path she gave: " + reason;
            if (readFileBytes(notes) != "v2") return "the refused save changed the file";
            return std::string();
        });
        EXPECT_EQ("", said);
        struct stat st {};
        EXPECT_EQ(0, ::lstat(journal.c_str(), &st)) << "the planted name stays";
        EXPECT_EQ(outsider.uid, st.st_uid);
        std::filesystem::remove(journal);
    }
}

}  // namespace
