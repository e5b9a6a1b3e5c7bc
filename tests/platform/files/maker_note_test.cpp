// The maker's note: what each step leaves on the file, read back through the
// kernel's own attribute calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/files/maker_note.h"
#include "tests/support/test_paths.h"

namespace {

// The note as the kernel holds it: its length (-1: none) and its two words.
struct Held {
    ssize_t length = -1;
    std::uint64_t token = 0, stamp = 0;
};

// Reads the raw "user.table_maker" value into a 64-byte buffer and splits it only when it is
// exactly 16 bytes: the first 8 become the token and the next 8 the stamp, in host byte order. Any
// other length, or -1 from a failed fgetxattr, leaves both words at 0.
Held held(int fd) {
    unsigned char bytes[64];
    Held h;
    h.length = ::fgetxattr(fd, "user.table_maker", bytes, sizeof bytes);
    if (h.length == 16) {
        std::memcpy(&h.token, bytes, 8);
        std::memcpy(&h.stamp, bytes + 8, 8);
    }
    return h;
}

}  // namespace

TEST(MakerNote, EachStepLeavesTheNoteItsProtocolSays) {
    const std::string dir = testing_support::makeTempFolder("maker_note_steps");
    // Probes the temp folder itself, so a file system without user attributes skips the test
    // instead of failing every case.
    if (::setxattr(dir.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "this file system keeps no user attributes";
    enum class Before { Fresh, StampMade, Foreign, None };
    struct Case {
        const char* what;
        Before before;
        bool locked;
        std::uint64_t start;     // the stamp named after the making (0: none made)
        bool marked;             // the first half says a making under way
        ssize_t length;          // the note after the second half (-1: none)
        bool namesStart;
    };
    // Each row is checked against these expectations. For example, "a second stamp" starts from a
    // note already stamped 0x800, expects noteStampMaking to return 0, and expects no note at all
    // after noteStampMade.
    const Case cases[] = {
        {"the first stamp, made under the lock", Before::Fresh, true, 0x1000, true, 16, true},
        {"the first stamp, made without the lock", Before::Fresh, false, 0x1000, false, -1, false},
        {"a second stamp", Before::StampMade, true, 0x2000, false, -1, false},
        {"a making that made none", Before::Fresh, true, 0, true, 16, false},
        {"an odd start, never a stamp's", Before::Fresh, true, 0x1001, true, -1, false},
        {"a note of another length", Before::Foreign, true, 0x1000, false, -1, false},
        {"no note at all", Before::None, true, 0x1000, false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's index in the array (T0 to T6) gives each case its own file, so O_EXCL always
        // creates a new one.
        const std::string path = dir + "T" + std::to_string(&c - cases) + ".LBX";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::uint64_t token = platform::freshMakerToken();
        ASSERT_NE(0u, token);
        if (c.before != Before::None && c.before != Before::Foreign) ASSERT_TRUE(platform::leaveMakerNote(fd, token));
        // A full locked making runs first, so the note already names stamp 0x800 before the step
        // under test.
        if (c.before == Before::StampMade) {
            ASSERT_EQ(token, platform::noteStampMaking(fd, true));
            platform::noteStampMade(fd, token, 0x800);
            ASSERT_EQ(0x800u, held(fd).stamp);
        }
        if (c.before == Before::Foreign) ASSERT_EQ(0, ::fsetxattr(fd, "user.table_maker", "forged", 6, 0));
        platform::MakerNote read;
        // Neither the forged 6-byte value nor a missing note is expected to read as a note.
        EXPECT_EQ(c.before == Before::Fresh || c.before == Before::StampMade, platform::readMakerNote(fd, read));
        const std::uint64_t marked = platform::noteStampMaking(fd, c.locked);
        EXPECT_EQ(c.marked ? token : 0u, marked);
        // Between the two halves, a marked note holds kStampBeingMade as its stamp.
        if (c.marked) EXPECT_EQ(platform::kStampBeingMade, held(fd).stamp);
        // The return of noteStampMaking is passed on unchanged, 0 included, so unmarked cases run
        // the second half with a zero token.
        platform::noteStampMade(fd, marked, c.start);
        const Held after = held(fd);
        EXPECT_EQ(c.length, after.length);
        if (after.length == 16) {
            EXPECT_EQ(token, after.token);
            // In "a making that made none", start 0 leaves a 16-byte note whose stamp is 0.
            EXPECT_EQ(c.namesStart ? c.start : 0u, after.stamp);
        }
        ::close(fd);
    }
}

// A user who may only read the file can neither write nor take away its
// note: the kernel asks for the right to write the file.
TEST(MakerNote, OnlyAWriterOfTheFileChangesTheNote) {
    const std::string dir = testing_support::makeTempFolder("maker_note_rights");
    if (::setxattr(dir.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "this file system keeps no user attributes";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Mode 0755 lets user 65534 reach the file inside the temp folder.
    ASSERT_EQ(0, ::chmod(dir.c_str(), 0755));
    const std::string path = dir + "T.LBX";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::uint64_t token = platform::freshMakerToken();
    ASSERT_TRUE(platform::leaveMakerNote(fd, token));
    ::close(fd);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // nobody: may read the 0644 file, not write it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader < 0) ::_exit(11);
        platform::MakerNote note;
        if (!platform::readMakerNote(reader, note) || note.token != token) ::_exit(12);
        // Each success the child should not have gets its own exit code, 13 or 14, which the
        // parent's message decodes.
        if (::fsetxattr(reader, "user.table_maker", "0123456789abcdef", 16, 0) == 0) ::_exit(13);
        if (::fremovexattr(reader, "user.table_maker") == 0) ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    // A child killed by a signal fails here rather than being read as an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "10-12: set-up; 13: written; 14: taken away";
}
