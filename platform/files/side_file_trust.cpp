#include "platform/files/side_file_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files/path_walk.h"

namespace platform {

namespace {

constexpr unsigned kWrite = 2;

// What a file grants to users it does not name, as the kernel reads it: the
// groups it names (the owning group's entry, the named groups', each under
// the mask; without an ACL, or with one the kernel does not read, the
// group's bits) and the others'.
struct UnnamedGrants {
    std::vector<std::pair<unsigned, unsigned>> groups;  // gid, permission bits
    unsigned others = 0;
};

// True when the kernel reads the file's access ACL (some group bit, its mask, set).
bool aclRead(const FileRights& f) { return !f.acl.empty() && (f.mode & S_IRWXG) != 0; }

UnnamedGrants unnamedGrants(const FileRights& f) {
    UnnamedGrants g;
    if (f.aclUnreadable) return g;  // as its writers are judged: its owner and root alone
    if (!aclRead(f)) {
        g.groups.push_back({f.gid, (f.mode >> 3) & 7u});
        g.others = f.mode & 7u;
        return g;
    }
    unsigned mask = 7;
    for (const AclEntry& e : f.acl)
        if (e.tag == AclTag::Mask) mask = e.perm;
    // A member of a group holds what any entry naming it grants (the
    // owning group's and a named entry of the same group alike), as the
    // kernel grants what any matching entry does: one grant per group.
    auto add = [&](unsigned gid, unsigned perm) {
        for (auto& [id, held] : g.groups)
            if (id == gid) {
                held |= perm;
                return;
            }
        g.groups.push_back({gid, perm});
    };
    for (const AclEntry& e : f.acl) {
        if (e.tag == AclTag::OwningGroup) add(f.gid, e.perm & mask);
        if (e.tag == AclTag::Group) add(e.id, e.perm & mask);
        if (e.tag == AclTag::Others) g.others = e.perm;
    }
    return g;
}

// The users a file names: its owner and its ACL's named users.
void addNamedUsers(const FileRights& f, std::vector<unsigned>& users) {
    users.push_back(f.uid);
    if (!aclRead(f)) return;
    for (const AclEntry& e : f.acl)
        if (e.tag == AclTag::User) users.push_back(e.id);
}

constexpr unsigned kRead = 4;

// Why `side` lets someone read (`bit` 4) or write (2) it who may not do so
// with `guarded`; empty when it lets nobody. The owner of `guarded` counts
// as holding it whole (she may give herself any right at any time), root
// likewise; so does the owner of `side` for `side`. Said of the side file
// as "it" and of `guarded` as "the file it stands beside", or, `reversed`
// ("the file beside it")
// (the side file's rights passed as `guarded`), the other way round; the
// rule by which each user is judged is the README's, not the text's.
std::string accessBeyond(const FileRights& side, const FileRights& guarded, unsigned bit, bool reversed = false) {
    if (side.aclUnreadable) return reversed ? "the ACL of the file beside it cannot be read"
                                            : "its access ACL cannot be read";
    const std::string verb = bit == kRead ? "read" : "write";
    const std::string self = reversed ? "the file beside it" : "it";
    const std::string selfAgain = reversed ? "that file" : "it";
    const std::string other = reversed ? "it" : "the file it stands beside";
    auto grants = [bit](unsigned perm) { return (perm & bit) != 0; };
    auto holds = [bit](unsigned uid, const FileRights& f) {
        return uid == 0 || uid == f.uid || (bit == kRead ? userMayRead(uid, f) : userMayWrite(uid, f));
    };
    // Every user either file names, one by one.
    std::vector<unsigned> users;
    addNamedUsers(side, users);
    addNamedUsers(guarded, users);
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    for (unsigned uid : users) {
        if (uid == 0) continue;
        if (holds(uid, side) && !holds(uid, guarded))
            return (uid == side.uid ? self + " belongs to " + userName(uid) + ","
                                    : self + " lets " + userName(uid) + " " + verb + " " + selfAgain + ",") +
                   " who may not " + verb + " " + other;
    }
    // Every other user, whatever groups he holds.
    const UnnamedGrants s = unnamedGrants(side), g = unnamedGrants(guarded);
    auto sideNames = [&](unsigned gid) {
        return std::any_of(s.groups.begin(), s.groups.end(), [&](const auto& e) { return e.first == gid; });
    };
    const bool everyGroupMay =
        std::all_of(g.groups.begin(), g.groups.end(), [&](const auto& e) { return grants(e.second); });
    if (grants(s.others)) {
        if (!grants(g.others))
            return self + " lets every user " + verb + " " + selfAgain + ", and not every user may " + verb + " " +
                   other;
        for (const auto& [gid, perm] : g.groups)
            if (!grants(perm) && !sideNames(gid))
                return self + " lets every user " + verb + " " + selfAgain + ", and the members of the group " +
                       groupName(gid) + " may not " + verb + " " + other;
    }
    for (const auto& [gid, perm] : s.groups) {
        if (!grants(perm)) continue;
        const auto named =
            std::find_if(g.groups.begin(), g.groups.end(), [&](const auto& e) { return e.first == gid; });
        if (named != g.groups.end() ? grants(named->second) : grants(g.others) && everyGroupMay) continue;
        return self + " lets the group " + groupName(gid) + " " + verb + " " + selfAgain +
               ", and not every member of that group may " + verb + " " + other;
    }
    return {};
}

}  // namespace

std::string writersBeyond(const FileRights& side, const FileRights& guarded) {
    return accessBeyond(side, guarded, kWrite);
}

std::string rightsDiffer(const FileRights& side, const FileRights& guarded) {
    for (const unsigned bit : {kRead, kWrite}) {
        if (std::string why = accessBeyond(side, guarded, bit); !why.empty()) return why;
        // The other way round: a user who holds the file but not the side
        // file (a finder that could not read or write it).
        if (std::string why = accessBeyond(guarded, side, bit, true); !why.empty()) return why;
    }
    return {};
}

std::string sideFileRightsDiffer(int fd, const FileRights& guarded) {
    FileRights side;
    if (!readFileRights(fd, side)) return "it cannot be examined";
    return rightsDiffer(side, guarded);
}

namespace {

std::string distrust(const struct stat& st, const FileRights& guarded, int fd, const char* path) {
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    // Another name grants its holder nothing the rights do not: he may
    // write the file through it only where they let him.
    FileRights side = modeRights(st);
    // Only its owner may write a file whose group class and others may not,
    // whatever its ACL says.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) readAccessAcl(fd, path, side);
    return writersBeyond(side, guarded);
}

}  // namespace

std::string sideFileDistrust(int fd, const struct stat& st, const FileRights& guarded) {
    return distrust(st, guarded, fd, nullptr);
}

std::string sideFileDistrustAt(const std::string& path, const struct stat& st, const FileRights& guarded) {
    return distrust(st, guarded, -1, path.c_str());
}

namespace {

// `why` with whose file it is, unless it says so.
std::string ofOwner(const std::string& why, const struct stat& st) {
    const std::string owner = userName(st.st_uid);
    return why.find(owner) == std::string::npos ? why + "; it is a file of " + owner : why;
}

}  // namespace

SideFileFound openBelievedSideFile(const std::string& path, const FileRights& guarded, bool forWriting) {
    SideFileFound out;
    const int flags = (forWriting ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = openRetrying(AT_FDCWD, path.c_str(), flags);
    struct stat st {};
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || ::lstat(path.c_str(), &st) != 0) {
            out.missing = error == ENOENT || errno == ENOENT;
            if (!out.missing) out.why = std::string("it cannot be looked at: ") + std::strerror(errno);
            return out;
        }
        out.why = ofOwner(S_ISLNK(st.st_mode) ? std::string("it is a symbolic link")
                                              : std::string("it cannot be opened: ") + std::strerror(error),
                          st);
        out.removers = whoMayRemove(path, st);
        return out;
    }
    std::string why;
    if (::fstat(fd, &st) != 0) {
        out.why = std::string("it cannot be looked at: ") + std::strerror(errno);
        ::close(fd);
        return out;
    }
    if (S_ISREG(st.st_mode) && st.st_nlink != 1)
        why = "it has " + std::to_string(st.st_nlink) + " names: another file given the name";
    else
        why = sideFileDistrust(fd, st, guarded);
    if (why.empty()) {
        out.file = ::fdopen(fd, forWriting ? "r+b" : "rb");
        if (out.file) return out;
        why = std::string("it cannot be read: ") + std::strerror(errno);
    }
    ::close(fd);
    out.why = ofOwner(why, st);
    out.removers = whoMayRemove(path, st);
    return out;
}

}  // namespace platform
