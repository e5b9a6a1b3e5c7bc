#include "platform/files/save_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/files/paths.h"
#include "platform/files/user_rights.h"

namespace platform {

namespace {

bool memberOf(gid_t group) {
    if (group == ::getegid()) return true;
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    if (n < 0) {
        // More groups than that: asked again with room for all of them.
        const int all = ::getgroups(0, nullptr);
        if (all <= 0) return false;
        std::vector<gid_t> many(static_cast<std::size_t>(all));
        const int got = ::getgroups(all, many.data());
        for (int i = 0; i < got; ++i)
            if (many[static_cast<std::size_t>(i)] == group) return true;
        return false;
    }
    for (int i = 0; i < n; ++i)
        if (groups[i] == group) return true;
    return false;
}

// The attributes a new file takes over: the access ACL and the user's own.
// Security and trusted attributes belong to the system and are left to it.
bool keptAttribute(std::string_view name) {
    return name == "system.posix_acl_access" || name.substr(0, 5) == "user.";
}

void readAttributes(const std::string& path, FileIdentity& identity) {
    char names[4096];
    ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
    std::vector<char> more;
    if (n < 0 && errno == ERANGE) {
        const ssize_t need = ::llistxattr(path.c_str(), nullptr, 0);
        if (need <= 0) return;
        more.resize(static_cast<std::size_t>(need));
        n = ::llistxattr(path.c_str(), more.data(), more.size());
    }
    if (n <= 0) return;
    const char* list = more.empty() ? names : more.data();
    for (ssize_t at = 0; at < n;) {
        const std::string name(list + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        if (!keptAttribute(name)) continue;
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) continue;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0) continue;
        value.resize(static_cast<std::size_t>(got));
        identity.attributes.emplace_back(name, std::move(value));
    }
}

FileIdentity identityFrom(const std::string& path, const struct stat& st) {
    FileIdentity identity;
    if (!S_ISREG(st.st_mode)) {
        identity.special = !S_ISDIR(st.st_mode);
        return identity;
    }
    identity.exists = true;
    identity.mode = st.st_mode & 07777;
    identity.owner = st.st_uid;
    identity.group = st.st_gid;
    identity.names = st.st_nlink;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    readAttributes(path, identity);
    return identity;
}

// How many links a chain may have before it counts as a loop (the kernel's
// own limit).

}  // namespace

bool resolveSaveTarget(const std::string& named, SaveTarget& target, std::string& reason) {
    HeldFolder folder;
    std::string why;
    if (walkToFolder(linuxFolderPart(named), folder, why) != WalkEnd::Reached) {
        reason = why;
        return false;
    }
    std::string name = linuxNamePart(named);
    // The name as given, kept for a chain whose end does not exist.
    HeldFolder first;
    const std::string firstName = name;
    for (int links = 0, looks = 0;; ++links) {
        struct stat entry {};
        const bool found = ::fstatat(folder.fd(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
        // A link is looked at as itself, once: what is judged below is that
        // entry and its text read through it, never the name looked up again.
        LookedAtName looked;
        if (found && S_ISLNK(entry.st_mode)) {
            looked = lookAtName(folder.fd(), name.c_str());
            if (looked.error == ENOENT || (looked.error == 0 && !looked.link())) {
                // Removed or replaced by a file meanwhile: looked at again.
                if (++looks > kMaxLinks) {
                    reason = "the name \"" + folder.shown() + name + "\" keeps changing";
                    return false;
                }
                --links;
                continue;
            }
            if (looked.error != 0) {
                reason = "the symbolic link \"" + folder.shown() + name + "\" cannot be read: " +
                         std::strerror(looked.error);
                return false;
            }
            entry = looked.st;
        }
        if (!found || !S_ISLNK(entry.st_mode)) {
            if (!found && links > 0) {
                // A dangling link: that link itself is saved.
                target.folder = std::move(first);
                target.name = firstName;
                target.identity = FileIdentity{};
                return true;
            }
            target.folder = std::move(folder);
            target.name = std::move(name);
            target.identity = found ? identityFrom(target.at(), entry) : FileIdentity{};
            return true;
        }
        const std::string& next = looked.target;
        // The folder is looked at only for a link not followed anywhere.
        struct stat holder {};
        if (!followedAnywhere(entry) && (::fstat(folder.fd(), &holder) != 0 || !mayFollowLink(holder, entry))) {
            reason = folder.readable(refusedLinkText(folder.shown() + name, next, entry, holder));
            return false;
        }
        if (links == kMaxLinks) {
            reason = namedLink(named, next) + " leads through too many links (a loop)";
            return false;
        }
        const std::string nextName = linuxNamePart(next);
        HeldFolder nextFolder;
        switch (walkToFolderFrom(folder, linuxFolderPart(next), nextFolder, why)) {
            case WalkEnd::Reached: break;
            case WalkEnd::Missing:
                // A dangling link: that link itself is saved.
                target.folder = links == 0 ? std::move(folder) : std::move(first);
                target.name = firstName;
                target.identity = FileIdentity{};
                return true;
            default: reason = why; return false;
        }
        if (links == 0) first = std::move(folder);
        folder = std::move(nextFolder);
        name = nextName;
    }
}

bool resolveSaveTarget(const std::string& named, std::string& target, std::string& reason, FileIdentity* identity) {
    SaveTarget resolved;
    if (!resolveSaveTarget(named, resolved, reason)) return false;
    target = resolved.path();
    if (identity) *identity = std::move(resolved.identity);
    return true;
}

FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? identityFrom(path, st) : FileIdentity{};
}

std::string whyRenameCannotKeep(const FileIdentity& identity) {
    if (!identity.exists) return {};
    if (identity.names > 1)
        return "the file has " + std::to_string(identity.names) + " names, which a new file would not keep";
    if (::geteuid() == 0) return {};
    if (identity.owner != ::geteuid())
        return "the file belongs to another user, " + userName(identity.owner) + ", which a new file would not";
    if (!memberOf(identity.group))
        return "the file's group, " + groupName(identity.group) + ", is not one this user may give";
    return {};
}

bool giveIdentity(int fd, const FileIdentity& identity) {
    if (!identity.exists) return true;
    // The owner can only be given by root; the group by a member of it (a
    // new file has the saver's own, or a set-group folder's: given either
    // way). A change of either clears the set-id bits, so the mode comes
    // after.
    const bool root = ::geteuid() == 0;
    if (::fchown(fd, root ? identity.owner : static_cast<uid_t>(-1), identity.group) != 0) return false;
    // A file with no ACL gets none from its folder's default ACL either.
    bool hasAcl = false;
    for (const auto& attribute : identity.attributes) hasAcl = hasAcl || attribute.first == "system.posix_acl_access";
    if (!hasAcl && ::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP &&
        errno != EOPNOTSUPP)
        return false;
    if (::fchmod(fd, identity.mode) != 0) return false;
    // The ACL last: it carries the group bits as its mask, as the old file did.
    for (const auto& [name, value] : identity.attributes)
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    return true;
}

}  // namespace platform
