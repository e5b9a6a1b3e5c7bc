#pragma once
// A stamp that the programs using one file share through a small file beside
// it: three 64-bit numbers, the value the stamp began with, its current
// value, and how many changes were counted (which never goes back, while the
// current value may), mapped shared by every program that attached it, so
// that reading the stamp costs no system call. Whoever changes it holds a lock that orders
// the changes (the caller's); readers load it at any time. A new stamp file
// begins at a value drawn at random, so that a stamp made again (after its
// file was removed) never repeats the values an older one had.
#include <cstdint>
#include <string>

#include "platform/user_rights.h"

namespace platform {

class SharedStamp {
public:
    SharedStamp() = default;
    ~SharedStamp() { detach(); }
    SharedStamp(const SharedStamp&) = delete;
    SharedStamp& operator=(const SharedStamp&) = delete;

    // Attaches the stamp file `path` when it exists (for writing when this
    // program may). `beside` is what the rule of platform/user_rights.h reads
    // of the file it stands beside. With `create`, a missing one is made
    // first, with that file's permission bits, its group (when this program
    // may give it) and, for a privileged program, its owner. False when
    // there is no stamp file (and none was made), it cannot be read, or it is
    // not to be trusted: a symbolic link, a file with more than one name, or
    // one whose owner could not have written the file it stands beside
    // (distrust() then says why and who may remove it).
    bool attach(const std::string& path, bool create, const FileRights& beside);
    // Why the last attach did not believe the stamp file it found, and who
    // may remove it; empty when it believed it or found none.
    const std::string& distrust() const { return distrust_; }
    void detach();
    bool attached() const { return words_ != nullptr; }
    // Whether the stamp file attached has lost its name (it was removed, or
    // another file was renamed over it) or none is attached.
    bool lost() const;
    bool writable() const { return writable_; }
    // The value the stamp began with and its current value; 0 when not attached.
    std::uint64_t base() const { return words_ ? __atomic_load_n(&words_[0], __ATOMIC_ACQUIRE) : 0; }
    std::uint64_t current() const { return words_ ? __atomic_load_n(&words_[1], __ATOMIC_ACQUIRE) : 0; }
    std::uint64_t changes() const { return words_ ? __atomic_load_n(&words_[2], __ATOMIC_ACQUIRE) : 0; }
    // Sets the current value (seen by every attached program at once); false
    // when the stamp is not attached for writing.
    bool set(std::uint64_t value);
    // Counts one more change (seen at once); false when not attached for writing.
    bool countChange();
    // Sets the value the stamp is taken to have begun with; false likewise.
    bool setBase(std::uint64_t value);

private:
    std::uint64_t* words_ = nullptr;
    bool writable_ = false;
    int fd_ = -1;
    std::string distrust_;
};

}  // namespace platform
