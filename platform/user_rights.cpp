/*
 * Decides whether a user could write a file the way the kernel would, from a snapshot of its
 * owner, group, mode and access ACL taken by readFileRights or modeRights. userMayWrite goes in
 * the kernel's order (root, owner bits, ACL entries under their mask, group bits, others), and
 * asks the user database for groups through Groups only when a group really decides.
 * mayHaveWritten widens this to the file's owner; userName and whoMayRemove build texts naming
 * users.
 */
#include "platform/user_rights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/paths.h"

namespace platform {

namespace {

// The groups of `uid` as the user database lists them: its primary group
// and the groups naming it; none for a user it does not know.
std::vector<gid_t> listedGroups(uid_t uid) {
    struct passwd pw {}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    // getgrouplist fails when the list is too small and then sets `count` to the number needed, so
    // the second call gets a list that is large enough; if that also fails, only the primary group
    // is kept.
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(std::max(count, 1)));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return {found->pw_gid};
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    // The primary group is always listed, even when getgrouplist left it out.
    if (std::find(groups.begin(), groups.end(), found->pw_gid) == groups.end()) groups.push_back(found->pw_gid);
    return groups;
}

// The user's groups, looked up once and only when a group decides.
class Groups {
public:
    explicit Groups(uid_t uid) : uid_(uid) {}
    bool has(gid_t gid) {
        // The lookup runs on the first has() call and is cached, so a user decided by owner or
        // others bits never reaches the user database.
        if (!groups_) groups_ = listedGroups(uid_);
        return std::find(groups_->begin(), groups_->end(), gid) != groups_->end();
    }

private:
    uid_t uid_;
    std::optional<std::vector<gid_t>> groups_;
};

constexpr unsigned kWrite = 2;

// The kernel's reading of an access ACL for a user other than the owner:
// whether it grants writing.
bool aclGrantsWrite(uid_t uid, const FileRights& file, Groups& groups) {
    const std::vector<AclEntry>& acl = file.acl;
    // An entry that matched, under the mask when there is one after it.
    auto underMask = [&](std::size_t matched) {
        for (std::size_t k = matched + 1; k < acl.size(); ++k)
            if (acl[k].tag == AclTag::Mask) return (acl[matched].perm & acl[k].perm & kWrite) != 0;
        return (acl[matched].perm & kWrite) != 0;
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
                    if (e.perm & kWrite) return underMask(i);
                }
                break;
            case AclTag::Others:
                // Others counts only when no group entry matched; a matched group without write
                // denies, as the kernel does.
                return !groupMatched && (e.perm & kWrite) != 0;
        }
    }
    return false;
}

}  // namespace

const char* const kWriteRuleText =
    "judged as the kernel judges who may write a file (its owner, the ACL's entries under its mask, its group, "
    "the others), with each user's groups as the user database lists them, not as a program's process holds them";

bool readFileRights(int fd, FileRights& rights) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    rights = modeRights(st);
    // Most files have no ACL: one call that finds none.
    std::vector<unsigned char> bytes(132);
    // On ERANGE the size is asked for, with 64 bytes of room in case the ACL grows before the next
    // read; after four tries the ACL counts as unreadable.
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t n = ::fgetxattr(fd, kAccessAclAttribute, bytes.data(), bytes.size());
        if (n >= 0) {
            rights.aclUnreadable = !parseAccessAcl(bytes.data(), static_cast<std::size_t>(n), rights.acl);
            return true;
        }
        if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return true;
        if (errno != ERANGE) break;
        const ssize_t need = ::fgetxattr(fd, kAccessAclAttribute, nullptr, 0);
        if (need < 0) break;
        bytes.resize(static_cast<std::size_t>(need) + 64);
    }
    // An unreadable ACL makes userMayWrite refuse everyone but root and the owner.
    rights.aclUnreadable = true;
    return true;
}

FileRights modeRights(const struct stat& file) {
    FileRights r;
    r.uid = file.st_uid;
    r.gid = file.st_gid;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
    r.mode = file.st_mode & 07777;
    return r;
}

bool userMayWrite(unsigned uid, const FileRights& file) {
    if (uid == 0) return true;
    // The owner is judged by the owner bits alone; ACL and group never apply.
    if (uid == file.uid) return (file.mode & S_IWUSR) != 0;
    if (file.aclUnreadable) return false;
    Groups groups(uid);
    // The kernel reads the ACL only while some group bit (its mask) is set.
    if (!file.acl.empty() && (file.mode & S_IRWXG)) return aclGrantsWrite(uid, file, groups);
    // Group membership is looked up only when the group and others write bits differ: for 0664 it
    // decides, for 0666 or 0644 the others bit gives the same answer.
    if (((file.mode >> 3) ^ file.mode) & kWrite)
        if (groups.has(file.gid)) return (file.mode & S_IWGRP) != 0;
    return (file.mode & S_IWOTH) != 0;
}

bool mayHaveWritten(unsigned uid, const FileRights& file) {
    // The owner counts even without a write bit.
    return uid == 0 || uid == file.uid || userMayWrite(uid, file);
}

std::string userName(unsigned uid) {
    struct passwd pw {}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string whoMayRemove(const std::string& path, const struct stat& st) {
    const std::string folder = linuxFolderToOpen(path);
    struct stat dir {};
    // With the sticky bit only the file's owner, the folder's owner or root may remove it; root is
    // named once, and the folder's owner only when it is another user.
    if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX)) {
        std::string who = "its owner " + userName(st.st_uid);
        if (dir.st_uid != st.st_uid && dir.st_uid != 0) who += ", the folder's owner " + userName(dir.st_uid);
        return who + " or root";
    }
    return "any user who may write the folder \"" + folder + "\"";
}

}  // namespace platform
