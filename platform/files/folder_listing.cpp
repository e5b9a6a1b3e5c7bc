/*
 * Reads a folder's entries and fills TFindData for each by calling statx. ListFolder stats "." and
 * ".." itself, then skips them in the readdir loop so they appear once, at the front. FindPath
 * does the same for one path.
 */
#include "platform/files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace platform {

namespace {

TFileTime fromTimestamp(const struct statx_timestamp& t) { return {t.tv_sec, std::int32_t(t.tv_nsec)}; }

// `name` is the entry's name, `dirFd` the folder it was read from (AT_FDCWD
// with a whole path as name).
bool statEntry(int dirFd, const std::string& path, const std::string& name, TFindData& d) {
    struct statx sx {};
    // Flags 0 follow symbolic links. The birth time is requested, but the file system may not
    // return it.
    if (::statx(dirFd, path.c_str(), 0 /* links are followed: the entry stands for what it points to */, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    d = TFindData{};
    d.cFileName = name;
    const bool dir = S_ISDIR(sx.stx_mode);
    if (dir) d.dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISREG(sx.stx_mode)) d.dwFileAttributes |= FILE_ATTRIBUTE_ARCHIVE;
    // Only the owner's write bit counts, whoever is asking.
    if (!(sx.stx_mode & S_IWUSR)) d.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") d.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
    d.ftLastWriteTime = fromTimestamp(sx.stx_mtime);
    d.ftLastAccessTime = fromTimestamp(sx.stx_atime);
    // Without a birth time, the creation time repeats the last write.
    d.ftCreationTime = (sx.stx_mask & STATX_BTIME) ? fromTimestamp(sx.stx_btime) : d.ftLastWriteTime;
    if (!dir) {
        // Example: 5 GiB (0x140000000) gives a high word of 1 and a low word of 0x40000000.
        d.nFileSizeHigh = std::uint32_t(sx.stx_size >> 32);
        d.nFileSizeLow = std::uint32_t(sx.stx_size & 0xFFFFFFFFu);
    }
    return true;
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<TFindData>& entries) {
    entries.clear();
    // An empty name lists ".". The unique_ptr closes the folder on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir) return false;
    const int fd = ::dirfd(dir.get());
    TFindData d;
    for (const char* special : {".", ".."})
        if (statEntry(fd, special, special, d)) entries.push_back(d);
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (statEntry(fd, name, name, d)) entries.push_back(d);
    }
    return true;
}

bool FindPath(const std::string& path, TFindData& data) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    return statEntry(AT_FDCWD, p, name, data);
}

}  // namespace platform
