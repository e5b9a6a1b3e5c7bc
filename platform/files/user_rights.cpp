#include "platform/files/user_rights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/files/paths.h"

namespace platform {

namespace {

// The groups of `uid` as the user database lists them: its primary group
// and the groups naming it; none for a user it does not know.
std::vector<gid_t> listedGroups(uid_t uid) {
    struct passwd pw {}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(std::max(count, 1)));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return {found->pw_gid};
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    if (std::find(groups.begin(), groups.end(), found->pw_gid) == groups.end()) groups.push_back(found->pw_gid);
    return groups;
}

// The user's groups, looked up once and only when a group decides.
class Groups {
public:
    explicit Groups(uid_t uid) : uid_(uid) {}
    bool has(gid_t gid) {
        if (!groups_) groups_ = listedGroups(uid_);
        return std::find(groups_->begin(), groups_->end(), gid) != groups_->end();
    }

private:
    uid_t uid_;
    std::optional<std::vector<gid_t>> groups_;
};

// The kernel's reading of an access ACL for a user other than the owner:
// whether it grants `bit` (read 4, write 2).
bool aclGrants(uid_t uid, const FileRights& file, Groups& groups, unsigned bit) {
    const std::vector<AclEntry>& acl = file.acl;
    // An entry that matched, under the mask when there is one after it.
    auto underMask = [&](std::size_t matched) {
        for (std::size_t k = matched + 1; k < acl.size(); ++k)
            if (acl[k].tag == AclTag::Mask) return (acl[matched].perm & acl[k].perm & bit) != 0;
        return (acl[matched].perm & bit) != 0;
    };
    bool groupMatched = false;
    for (std::size_t i = 0; i < acl.size(); ++i) {
        const AclEntry& e = acl[i];
        switch (e.tag) {
            case AclTag::Owner:
            case AclTag::Mask:
                break;
            case AclTag::User:
                if (e.id == uid) return underMask(i);
                break;
            case AclTag::OwningGroup:
            case AclTag::Group:
                if (groups.has(e.tag == AclTag::OwningGroup ? file.gid : e.id)) {
                    groupMatched = true;
                    if (e.perm & bit) return underMask(i);
                }
                break;
            case AclTag::Others:
                return !groupMatched && (e.perm & bit) != 0;
        }
    }
    return false;
}

// Whether `uid` may read (4) or write (2) the file, as the kernel judges.
bool userMay(unsigned uid, const FileRights& file, unsigned bit) {
    if (uid == 0) return true;
    if (uid == file.uid) return ((file.mode >> 6) & bit) != 0;
    if (file.aclUnreadable) return false;
    Groups groups(uid);
    // The kernel reads the ACL only while some group bit (its mask) is set.
    if (!file.acl.empty() && (file.mode & S_IRWXG)) return aclGrants(uid, file, groups, bit);
    if (((file.mode >> 3) ^ file.mode) & bit)
        if (groups.has(file.gid)) return ((file.mode >> 3) & bit) != 0;
    return (file.mode & bit) != 0;
}

}  // namespace

bool readFileRights(int fd, FileRights& rights) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    rights = modeRights(st);
    readAccessAcl(fd, nullptr, rights);
    return true;
}

void readAccessAcl(int fd, const char* path, FileRights& rights) {
    rights.acl.clear();
    rights.aclUnreadable = false;
    auto get = [&](void* into, std::size_t size) {
        return fd >= 0 ? ::fgetxattr(fd, kAccessAclAttribute, into, size)
                       : ::lgetxattr(path, kAccessAclAttribute, into, size);
    };
    // Most files have no ACL: one call that finds none.
    std::vector<unsigned char> bytes(132);
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t n = get(bytes.data(), bytes.size());
        if (n >= 0) {
            rights.aclUnreadable = !parseAccessAcl(bytes.data(), static_cast<std::size_t>(n), rights.acl);
            return;
        }
        if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return;
        if (errno != ERANGE) break;
        const ssize_t need = get(nullptr, 0);
        if (need < 0) break;
        bytes.resize(static_cast<std::size_t>(need) + 64);
    }
    rights.aclUnreadable = true;
}

FileRights modeRights(const struct stat& file) {
    FileRights r;
    r.uid = file.st_uid;
    r.gid = file.st_gid;
    r.mode = file.st_mode & 07777;
    return r;
}

bool userMayWrite(unsigned uid, const FileRights& file) { return userMay(uid, file, 2); }

bool userMayRead(unsigned uid, const FileRights& file) { return userMay(uid, file, 4); }

bool mayHaveWritten(unsigned uid, const FileRights& file) {
    return uid == 0 || uid == file.uid || userMayWrite(uid, file);
}


std::string giveRightsOf(int fd, const FileRights& beside, bool giveOwner) {
    auto failed = [](const char* what) { return std::string(what) + ": " + std::strerror(errno); };
    struct stat made {};
    const uid_t newOwner = giveOwner ? static_cast<uid_t>(beside.uid) : static_cast<uid_t>(-1);
    if (::fchown(fd, newOwner, beside.gid) == 0) {
        made.st_uid = giveOwner ? beside.uid : ::geteuid();
        made.st_gid = beside.gid;
    } else {
        // Else a group the file's ACL names that this program holds: its
        // members then hold the same on both files.
        if (beside.mode & S_IRWXG)
            for (const AclEntry& e : beside.acl)
                if (e.tag == AclTag::Group && ::fchown(fd, newOwner, e.id) == 0) break;
        if (::fstat(fd, &made) != 0) return failed("it cannot be looked at");
    }
    const unsigned bits = beside.mode & 0666;
    const bool sameGroup = made.st_gid == beside.gid;
    const bool sameOwner = made.st_uid == beside.uid;
    if (beside.acl.empty() && sameGroup && sameOwner) {
        // Nothing but the file's bits: an ACL the folder's default ACL gave
        // the new file goes first (its mask would otherwise be what the
        // group bits set).
        if (::fremovexattr(fd, kAccessAclAttribute) != 0 && errno != ENODATA && errno != ENOTSUP &&
            errno != EOPNOTSUPP)
            return failed("the ACL its folder gave it cannot be removed");
        return ::fchmod(fd, bits) == 0 ? std::string() : failed("its permission bits cannot be set");
    }
    // What each holds of the file beside, as entries of the new file.
    constexpr unsigned kReadWrite = 6;
    unsigned mask = 7;
    unsigned groupPerm = (bits >> 3) & 7;
    unsigned othersPerm = bits & 7;
    std::vector<AclEntry> users, groups;
    // The kernel reads no ACL of a file whose group bits (its mask) are all clear.
    const std::vector<AclEntry> none;
    const std::vector<AclEntry>& read = (beside.mode & S_IRWXG) ? beside.acl : none;
    for (const AclEntry& e : read) {
        if (e.tag == AclTag::Mask) mask = e.perm;
        if (e.tag == AclTag::Others) othersPerm = e.perm & kReadWrite;
    }
    for (const AclEntry& e : read) {
        if (e.tag == AclTag::OwningGroup) groupPerm = e.perm & mask & kReadWrite;
        if (e.tag == AclTag::User && e.id != made.st_uid) users.push_back({e.tag, e.perm & mask & kReadWrite, e.id});
        if (e.tag == AclTag::Group) groups.push_back({e.tag, e.perm & mask & kReadWrite, e.id});
    }
    auto merge = [](std::vector<AclEntry>& list, AclEntry entry) {
        for (AclEntry& e : list)
            if (e.id == entry.id) {
                e.perm |= entry.perm;
                return;
            }
        list.push_back(entry);
    };
    // The owner of the file beside, when the maker is someone else, keeps
    // her owner's rights by name.
    if (!sameOwner) merge(users, {AclTag::User, (bits >> 6) & 7, beside.uid});
    // The file's group, when the new file has another, keeps its rights by
    // name. The new file's own group holds what the file's ACL gives it by
    // name; a group the file does not name (the maker's) can hold the same
    // as on the file only where the others hold no more than every group
    // the file names: its members hold there the others' rights, or what
    // the groups the file names give them. Where the others hold more, no
    // entry gives those members exactly what they hold of the file, and
    // nothing is made.
    unsigned ownGroupPerm = groupPerm;
    if (!sameGroup) {
        const auto named = std::find_if(groups.begin(), groups.end(),
                                        [&](const AclEntry& e) { return e.id == made.st_gid; });
        if (named != groups.end()) {
            ownGroupPerm = named->perm;
            groups.erase(named);
        } else {
            ownGroupPerm = othersPerm & groupPerm;
            for (const AclEntry& e : groups) ownGroupPerm &= e.perm;
            if (ownGroupPerm != othersPerm)
                return "its maker may give it neither the group " + groupName(beside.gid) +
                       " nor a group the ACL of the file beside it names, and its own group " +
                       groupName(made.st_gid) + " cannot be given what each of its members holds of that file "
                       "(the others' rights, which some group the file names does not hold)";
        }
        merge(groups, {AclTag::Group, groupPerm, beside.gid});
    }
    auto byId = [](const AclEntry& a, const AclEntry& b) { return a.id < b.id; };
    std::sort(users.begin(), users.end(), byId);
    std::sort(groups.begin(), groups.end(), byId);
    // The maker, when it owns the file beside, holds what its owner's bits
    // give; a maker that does not holds what writing the file took.
    std::vector<AclEntry> acl{{AclTag::Owner, sameOwner ? (bits >> 6) & kReadWrite : kReadWrite, 0}};
    acl.insert(acl.end(), users.begin(), users.end());
    acl.push_back({AclTag::OwningGroup, ownGroupPerm, 0});
    acl.insert(acl.end(), groups.begin(), groups.end());
    unsigned newMask = ownGroupPerm;
    for (const AclEntry& e : users) newMask |= e.perm;
    for (const AclEntry& e : groups) newMask |= e.perm;
    // A mask of nothing would make the kernel pass the ACL over, and the
    // users it names would get the others' rights: execute alone, which no
    // entry holds, keeps it read and grants nobody anything.
    if (!users.empty() || !groups.empty()) acl.push_back({AclTag::Mask, newMask != 0 ? newMask : 1u, 0});
    acl.push_back({AclTag::Others, othersPerm, 0});
    // The whole access ACL at once: whatever the folder's default ACL gave
    // the new file is replaced, and the kernel sets the mode from it.
    const std::vector<unsigned char> bytes = accessAclBytes(acl);
    if (::fsetxattr(fd, kAccessAclAttribute, bytes.data(), bytes.size(), 0) == 0) return {};
    // No ACL here: only where none was needed (the new file's owner and
    // group the file's, or holding nothing more by them) are its bits exact.
    if (errno != ENOTSUP && errno != EOPNOTSUPP) return failed("its access ACL cannot be set");
    if (!users.empty() || !groups.empty())
        return "the file system keeps no ACL, and its maker may give it neither the owner nor the group of the "
               "file beside it";
    return ::fchmod(fd, (bits & ~0070u) | (ownGroupPerm << 3)) == 0 ? std::string()
                                                                     : failed("its permission bits cannot be set");
}

std::string userName(unsigned uid) {
    struct passwd pw {}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string groupName(unsigned gid) {
    struct group gr {}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found)
        return std::string(found->gr_name) + " (gid " + std::to_string(gid) + ")";
    return "gid " + std::to_string(gid);
}

std::string whoMayRemove(const std::string& path, const struct stat& st) {
    const std::string folder = linuxFolderToOpen(path);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX)) {
        std::string who = "its owner " + userName(st.st_uid);
        if (dir.st_uid != st.st_uid && dir.st_uid != 0) who += ", the folder's owner " + userName(dir.st_uid);
        return who + " or root";
    }
    return "any user who may write the folder \"" + folder + "\"";
}

}  // namespace platform
