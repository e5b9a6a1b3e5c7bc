// The maker's note; its protocol is stated in maker_note.h.
#include "platform/files/maker_note.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace platform {
namespace {

constexpr const char* kNoteName = "user.table_maker";

bool writeNote(int fd, const MakerNote& note, int flags) {
    unsigned char bytes[16];
    std::memcpy(bytes, &note.token, 8);
    std::memcpy(bytes + 8, &note.firstStamp, 8);
    return ::fsetxattr(fd, kNoteName, bytes, sizeof bytes, flags) == 0;
}

}  // namespace

void takeMakerNoteAway(int fd) {
    if (fd >= 0) (void)::fremovexattr(fd, kNoteName);
}

std::uint64_t freshMakerToken() {
    std::random_device device;
    std::uint64_t token = 0;
    while (token == 0) token = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    return token;
}

bool leaveMakerNote(int fd, std::uint64_t token) {
    if (fd < 0 || token == 0) return false;
    // Replaces a note a file of this name never had: the file is new.
    return writeNote(fd, MakerNote{token, 0}, 0);
}

bool readMakerNote(int fd, MakerNote& out) {
    unsigned char bytes[16];
    const ssize_t got = fd < 0 ? -1 : ::fgetxattr(fd, kNoteName, bytes, sizeof bytes);
    if (got != static_cast<ssize_t>(sizeof bytes)) {
        // A note of another length (errno ERANGE too) is none of this system's.
        if (got >= 0 || errno == ERANGE) errno = EINVAL;
        return false;
    }
    std::memcpy(&out.token, bytes, 8);
    std::memcpy(&out.firstStamp, bytes + 8, 8);
    if (out.token == 0) errno = EINVAL;
    return out.token != 0;
}

std::uint64_t noteStampMaking(int fd, bool locked) {
    if (fd < 0) return 0;
    MakerNote note;
    if (!readMakerNote(fd, note)) {
        // None (the usual case: its maker is gone or never wrote one), or one
        // that could not be read: taken away, so that no maker trusts it.
        if (errno != ENODATA && errno != ENOTSUP) takeMakerNoteAway(fd);
        return 0;
    }
    if (locked && note.firstStamp == 0 && writeNote(fd, MakerNote{note.token, kStampBeingMade}, XATTR_REPLACE))
        return note.token;
    takeMakerNoteAway(fd);
    return 0;
}

void noteStampMade(int fd, std::uint64_t token, std::uint64_t start) {
    // Under the lock since the first half: the note is still the one it wrote.
    if (fd < 0 || token == 0) return;
    if ((start & 1) != 0 || !writeNote(fd, MakerNote{token, start}, XATTR_REPLACE)) takeMakerNoteAway(fd);
}

}  // namespace platform
