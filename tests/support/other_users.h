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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct TestUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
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
        if (pw->pw_uid != 0) users.push_back({pw->pw_uid, pw->pw_gid, pw->pw_name});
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
                found = std::make_pair(TestUser{pw->pw_uid, pw->pw_gid, pw->pw_name}, g->gr_gid);
        }
        if (found) break;
    }
    ::endgrent();
    return found;
}

// The user running the tests.
inline TestUser currentUser() {
    struct passwd* pw = ::getpwuid(::geteuid());
    return {::geteuid(), ::getegid(), pw ? pw->pw_name : "root"};
}

// Makes this process (a child) `user`, with the umask `mask`: its
// supplementary groups, its primary group, its uid. True when it is.
inline bool becomeUser(const TestUser& user, mode_t mask = 022) {
    ::umask(mask);
    if (user.uid == ::geteuid()) return true;
    int count = 256;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) count = 0;
    return ::setgroups(static_cast<std::size_t>(count), groups.data()) == 0 && ::setgid(user.gid) == 0 &&
           ::setuid(user.uid) == 0;
}

// Runs `body` as `user` in a forked child with the umask `mask`; what it
// returns (empty: all went well) comes back, or why the child ended early.
inline std::string runAsUser(const TestUser& user, const std::function<std::string()>& body, mode_t mask = 022) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(out[0]);
        std::string result;
        if (!becomeUser(user, mask))
            result = "could not become " + user.name;
        else
            result = body();
        (void)!::write(out[1], result.data(), result.size());
        ::close(out[1]);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += "the child as " + user.name + " ended early (" +
                  (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                       : "status " + std::to_string(WEXITSTATUS(status))) + ")";
    return result;
}

}  // namespace testing_support
