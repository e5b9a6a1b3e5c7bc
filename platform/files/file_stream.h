#pragma once
// Whole-file writes and reads that raise the component library's stream
// exceptions, and a private temporary folder that goes away with its owner.
#include <string>

#include "platform/base/exception.h"

namespace platform {

// A file could not be created, opened, written or read.
class EStreamError : public Exception {
public:
    explicit EStreamError(const std::string& message) : Exception(message) {}
};
class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(const std::string& message) : EStreamError(message) {}
};
class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(const std::string& message) : EStreamError(message) {}
};
class EWriteError : public EStreamError {
public:
    explicit EWriteError(const std::string& message) : EStreamError(message) {}
};
class EReadError : public EStreamError {
public:
    explicit EReadError(const std::string& message) : EStreamError(message) {}
};

// Creates or replaces the file with the bytes: a regular file is written
// beside and renamed over the old one, so a full disk never costs the old
// file. EFCreateError when it cannot be created, EWriteError when the bytes
// do not all reach it (the old file then stays whole). A device or pipe is
// written in place. `path` is a Linux path (resolve Windows-style names first).
void SaveBytesToFile(const std::string& path, const char* data, std::size_t size);
inline void SaveBytesToFile(const std::string& path, const std::string& bytes) {
    SaveBytesToFile(path, bytes.data(), bytes.size());
}
// Appends the whole file to `bytes`; EFOpenError or EReadError on failure.
void AppendFileBytes(const std::string& path, std::string& bytes);

// A fresh folder of its own under the system's temporary folder (TMPDIR or
// /tmp), removed with the files in it by Remove() and by the destructor.
// Its name is the tag and its maker's mark (process_place.h): one a power
// loss or a kill left is removed, files and all, by the first Create of the
// same tag in a later process of the same user once its maker is known to
// run no more (another boot's, or its process gone from this namespace).
class TempFolder {
public:
    TempFolder() = default;
    ~TempFolder() { Remove(); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Makes the folder (a new one after Remove), mode 0700; EFCreateError
    // when it cannot. `tag` starts its name.
    void Create(const std::string& tag);
    // Deletes the files in the folder, then the folder; nothing when none.
    void Remove();
    bool exists() const { return !path_.empty(); }
    // Writes the new file `name` in the folder with `bytes`, not synced: a
    // scratch file the program reads back and removes itself, in a folder
    // no other user may enter (a power loss ends the work that would read
    // it). EFCreateError when it cannot be made, EWriteError when the bytes
    // do not all reach it.
    void WriteScratch(const std::string& name, const std::string& bytes) const;
    // The folder with a trailing "/"; "" when there is none.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace platform
