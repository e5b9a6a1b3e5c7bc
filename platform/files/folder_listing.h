#pragma once
// Lists what one folder holds, as the framework's file finder reports it: the
// name, the attribute bits, the size and three times of every entry ("." and
// ".." included). Linux has no attribute bits of its own, so they are read off
// what the file system does keep: a name beginning with "." is hidden, an entry
// without the owner's write bit is read-only (not access(): root passes that
// for every file), every regular file is archived, and nothing is a system or
// temporary file.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum : std::uint32_t {
    FILE_ATTRIBUTE_READONLY = 0x1,
    FILE_ATTRIBUTE_HIDDEN = 0x2,
    FILE_ATTRIBUTE_SYSTEM = 0x4,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_ARCHIVE = 0x20,
    FILE_ATTRIBUTE_TEMPORARY = 0x100,
};

// A moment as seconds since 1 January 1970 (UTC) and the nanoseconds past it.
struct TFileTime {
    std::int64_t Seconds = 0;
    std::int32_t Nanoseconds = 0;
    friend auto operator<=>(const TFileTime&, const TFileTime&) = default;
};

struct TFindData {
    std::uint32_t dwFileAttributes = 0;
    TFileTime ftCreationTime;    // the birth time where the file system keeps one, else the last write
    TFileTime ftLastAccessTime;
    TFileTime ftLastWriteTime;
    std::uint32_t nFileSizeHigh = 0;
    std::uint32_t nFileSizeLow = 0;
    std::string cFileName;           // the name as the file system spells it (bytes)
    std::string cAlternateFileName;  // no short names here: always empty
    std::uint64_t size() const { return (std::uint64_t(nFileSizeHigh) << 32) | nFileSizeLow; }
    bool isDirectory() const { return (dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// Every entry of `folder` (a Linux path), "." and ".." first, then in the
// order the file system gives them. An entry that vanishes while being read
// is left out. False (and nothing listed) when the folder cannot be opened.
bool ListFolder(const std::string& folder, std::vector<TFindData>& entries);
// The same for one path: false when it does not exist.
bool FindPath(const std::string& path, TFindData& data);

}  // namespace platform
