#include "platform/user_rights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// True when the user `uid` belongs to the group `gid`: primary or
// supplementary, as the user database says; the running user's own groups
// as the process holds them.
bool inGroup(uid_t uid, gid_t gid) {
    if (uid == ::geteuid()) {
        if (::getegid() == gid) return true;
        std::vector<gid_t> own(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)) + 1);
        const int n = ::getgroups(static_cast<int>(own.size()), own.data());
        if (n > 0 && std::find(own.begin(), own.begin() + n, gid) != own.begin() + n) return true;
    }
    struct passwd pw {}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    if (found->pw_gid == gid) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(std::max(count, 1)));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

}  // namespace

bool userMayWrite(unsigned uid, const struct stat& file) {
    if (uid == 0 || uid == file.st_uid || (file.st_mode & S_IWOTH)) return true;
    return (file.st_mode & S_IWGRP) && inGroup(uid, file.st_gid);
}

std::string userName(unsigned uid) {
    struct passwd pw {}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

}  // namespace platform
