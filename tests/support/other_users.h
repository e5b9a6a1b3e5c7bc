#pragma once
// Users of one machine for the tests of files shared between users: the
// tests run as root, find users in the user database (a team of two that
// share a primary group, and two users outside it) and run code as one of
// them in a forked child, which drops to the user's uid, primary group and
// supplementary groups; the parent never changes its own. A child that uses
// the table engine must be a program of its own (a FaultTrialServer started
// as the user): a plain fork shares the parent's memory arena. Not root, or
// no such users: teamOfUsers() says why, for GTEST_SKIP().
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_output.h"
#include "tests/support/test_paths.h"

namespace testing_support {

struct TestUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    // The further groups, when given by number: a user the user database
    // need not list (else the database's groups of `name`).
    std::optional<std::vector<gid_t>> groups;
};

struct TeamOfUsers {
    gid_t team = 0;              // the team's group
    TestUser member1, member2;   // both in the team's group
    TestUser owner, other;       // neither in it
};

// True when `user`'s groups, as the user database lists them, hold `gid`.
inline bool userInGroup(const TestUser& user, gid_t gid) {
    int count = 256;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) return true;  // unsure: not outside
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    return false;
}

// The users, or why there are none to test with (`why`).
inline std::optional<TeamOfUsers> teamOfUsers(std::string& why) {
    if (::geteuid() != 0) {
        why = "the tests of files shared between users run as root (they act as other users in forked children)";
        return std::nullopt;
    }
    std::vector<TestUser> users;
    ::setpwent();
    while (struct passwd* pw = ::getpwent())
        if (pw->pw_uid != 0) users.push_back({pw->pw_uid, pw->pw_gid, pw->pw_name, std::nullopt});
    ::endpwent();
    std::map<gid_t, std::vector<TestUser>> byGroup;
    for (const TestUser& u : users)
        if (u.gid != 0) byGroup[u.gid].push_back(u);
    for (const auto& [gid, members] : byGroup) {
        if (members.size() < 2) continue;
        std::vector<TestUser> outside;
        for (const TestUser& u : users)
            if (!userInGroup(u, gid)) outside.push_back(u);
        if (outside.size() < 2) continue;
        return TeamOfUsers{gid, members[0], members[1], outside[0], outside[1]};
    }
    why = "the user database lists no two users sharing a primary group and two users outside it";
    return std::nullopt;
}

// A user whose supplementary groups (not the primary one) hold a group, and
// that group; none when the user database lists no such user.
inline std::optional<std::pair<TestUser, gid_t>> supplementaryMember() {
    std::optional<std::pair<TestUser, gid_t>> found;
    ::setgrent();
    while (struct group* g = ::getgrent()) {
        for (char** m = g->gr_mem; m && *m && !found; ++m) {
            struct passwd* pw = ::getpwnam(*m);
            if (pw && pw->pw_uid != 0 && pw->pw_gid != g->gr_gid)
                found = std::make_pair(TestUser{pw->pw_uid, pw->pw_gid, pw->pw_name, std::nullopt}, g->gr_gid);
        }
        if (found) break;
    }
    ::endgrent();
    return found;
}

// The user running the tests.
inline TestUser currentUser() {
    struct passwd* pw = ::getpwuid(::geteuid());
    return {::geteuid(), ::getegid(), pw ? pw->pw_name : "root", std::nullopt};
}

// Users given by number listed in a user database of the tests' own, so
// that code judging rights by the user database sees them and their groups
// as a machine that lists them would: a copy of the machine's /etc/passwd and
// /etc/group with the users added, which a child puts in place of the
// machine's files for itself alone (bind mounts in a mount namespace of its
// own); the machine's files are never changed. While a ListedUsers lives,
// every child that becomes a user (runAsUser, a FaultTrialServer's program)
// and every runListed body sees it. available() is false (and why() says
// why) where the test may not make a mount namespace: the tests skip then.
class ListedUsers {
public:
    explicit ListedUsers(const std::vector<TestUser>& users) {
        if (::geteuid() != 0) {
            why_ = "a user database of the tests' own needs root";
            return;
        }
        folder_ = makeTempFolder("user_database");
        ::chmod(folder_.c_str(), 0755);
        std::string passwd = fileText("/etc/passwd"), group = fileText("/etc/group");
        std::map<gid_t, std::vector<std::string>> members;
        std::map<gid_t, bool> known;
        for (const TestUser& u : users) {
            passwd += u.name + ":x:" + std::to_string(u.uid) + ":" + std::to_string(u.gid) + "::/nonexistent:/bin/false\n";
            known[u.gid];
            for (gid_t g : u.groups.value_or(std::vector<gid_t>{})) members[g].push_back(u.name);
        }
        for (const auto& [gid, _] : members) known[gid] = false;
        // Groups the machine lists keep their lines; the users join them in
        // lines of the same number added after (a group's members are the
        // union of its lines).
        for (const auto& [gid, _] : known) {
            std::string line = "g" + std::to_string(gid) + ":x:" + std::to_string(gid) + ":";
            const auto m = members.find(gid);
            for (std::size_t i = 0; m != members.end() && i < m->second.size(); ++i)
                line += (i ? "," : "") + m->second[i];
            group += line + "\n";
        }
        if (!writeText(folder_ + "passwd", passwd) || !writeText(folder_ + "group", group)) {
            why_ = "the user database of the tests' own could not be written";
            return;
        }
        current() = this;
        const std::string tried = runInChild([] { return current()->enter() ? std::string() : std::string("no"); });
        if (!tried.empty()) {
            current() = nullptr;
            why_ = "this test may not make a mount namespace of its own for a user database of the tests' own";
        }
    }
    ~ListedUsers() {
        if (current() == this) current() = nullptr;
    }
    ListedUsers(const ListedUsers&) = delete;
    ListedUsers& operator=(const ListedUsers&) = delete;
    bool available() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // In a child: the tests' user database in place of the machine's.
    bool enter() const {
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount((folder_ + "passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
               ::mount((folder_ + "group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
    }
    // The one in force (null: none).
    static const ListedUsers*& current() {
        static const ListedUsers* listed = nullptr;
        return listed;
    }

private:
    static std::string fileText(const char* path) {
        std::string text;
        if (std::FILE* f = std::fopen(path, "r")) {
            char block[4096];
            for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
            std::fclose(f);
        }
        if (!text.empty() && text.back() != '\n') text += '\n';
        return text;
    }
    static bool writeText(const std::string& path, const std::string& text) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return false;
        const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        return std::fclose(f) == 0 && ok && ::chmod(path.c_str(), 0644) == 0;
    }
    std::string folder_;
    std::string why_;
};

// Runs `body` in a forked child (as root) that sees the user database of
// the ListedUsers in force; what it returns (empty: all went well) comes back.
inline std::string runListed(const std::function<std::string()>& body) {
    return runInChild([&] {
        const ListedUsers* listed = ListedUsers::current();
        return !listed || listed->enter() ? body() : std::string("could not enter the tests' user database");
    }, "the child seeing the tests' user database");
}

// Makes this process (a child) `user`, with the umask `mask`: its
// supplementary groups, its primary group, its uid. True when it is.
inline bool becomeUser(const TestUser& user, mode_t mask = 022) {
    ::umask(mask);
    if (const ListedUsers* listed = ListedUsers::current(); listed && !listed->enter()) return false;
    if (user.uid == ::geteuid()) return true;
    std::vector<gid_t> groups;
    if (user.groups) {
        groups = *user.groups;
    } else {
        int count = 256;
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) count = 0;
        groups.resize(static_cast<std::size_t>(count));
    }
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

// The folder `path` made by root and given to `uid` and `gid` with `mode`:
// its path with "/", or "" when any step failed.
inline std::string folderGivenTo(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
    const bool given = ::mkdir(path.c_str(), 0700) == 0 && ::chown(path.c_str(), uid, gid) == 0 &&
                       ::chmod(path.c_str(), mode) == 0;
    return given ? path + "/" : std::string();
}

// The file `path` written with `text` by root and given to `uid` and `gid`
// with `mode`; false when any step failed.
inline bool fileGivenTo(const std::string& path, const std::string& text, uid_t uid, gid_t gid, mode_t mode) {
    writeFileBytes(path, text);
    return ::chown(path.c_str(), uid, gid) == 0 && ::chmod(path.c_str(), mode) == 0;
}

// Runs `body` as `user` in a forked child with the umask `mask`; what it
// returns (empty: all went well) comes back, or why the child ended early.
inline std::string runAsUser(const TestUser& user, const std::function<std::string()>& body, mode_t mask = 022) {
    return runInChild(
        [&] { return becomeUser(user, mask) ? body() : "could not become " + user.name; }, "the child as " + user.name);
}

}  // namespace testing_support
