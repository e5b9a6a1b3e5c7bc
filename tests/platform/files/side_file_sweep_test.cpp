// The sweep of the temporary names side-file makers give their files until
// they are named: a name is removed only when its maker is known to
// run no more (this namespace's process id ending, an earlier boot), never
// for a maker of another process-id namespace, whose id means nothing to the
// sweeper; and what a kill or a power loss left under such a name (a whole
// journal, filled before its name was to be given) goes whatever its size,
// but only when it could be a side file of the table: nobody but the table's
// writers may write it and one of them owns it. Runs as root (a process-id
// namespace of its own, files given to other users).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/process_place.h"
#include "platform/files/side_file_make.h"
#include "platform/files/user_rights.h"
#include "tests/support/bounded_child.h"
#include "tests/support/test_paths.h"

namespace side_file_sweep_test {

using testing_support::writeFileBytes;

// A process id that names no process now: a child that ended.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    testing_support::waitForChild(child);
    return child;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class SideFileSweep : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root (a process-id namespace of its own, files of other users)";
        dir_ = testing_support::makeTempFolder("side_file_sweep");
        table_ = dir_ + "T.LBX";
        writeFileBytes(table_, std::string(512, 't'));
        ASSERT_EQ(0, ::chmod(table_.c_str(), 0644));
        journal_ = table_ + ".$$j";
        const int fd = ::open(table_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(fd >= 0 && platform::readFileRights(fd, rights_));
        ::close(fd);
    }

    void sweep() { platform::sweepSideFileTemporaries(journal_, 0, rights_, INT64_MAX); }

    // The sweep run by a program in a process-id namespace of its own; false
    // when no such namespace could be made.
    bool sweepInAnotherNamespace() {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::unshare(CLONE_NEWPID) != 0) ::_exit(2);
            const pid_t inner = ::fork();  // the first process of the new namespace
            if (inner == 0) {
                sweep();
                ::_exit(::getpid() == 1 ? 0 : 3);
            }
            int status = 0;
            status = testing_support::waitForChild(inner);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
        }
        int status = 0;
        status = testing_support::waitForChild(child);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string dir_, table_, journal_;
    platform::FileRights rights_;
};

// A maker (a child of this namespace) holds its temporary name: a sweeper
// of this namespace keeps it while the maker runs, one of another namespace
// keeps it whether the maker runs or not; once it ended, this namespace's
// sweep removes it.
TEST_F(SideFileSweep, AMakersNameIsTakenForLeftOnlyWhereItsEndCanBeTold) {
    int named[2], release[2];
    ASSERT_EQ(0, ::pipe2(named, O_CLOEXEC));
    ASSERT_EQ(0, ::pipe2(release, O_CLOEXEC));
    const pid_t maker = ::fork();
    if (maker == 0) {
        // As a maker makes it: mode 0, under the name this version gives.
        const std::string name = platform::temporarySideFileName(journal_);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0);
        const std::string said = fd >= 0 ? name : std::string();
        (void)!::write(named[1], said.c_str(), said.size() + 1);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char text[4096] = {};
    ASSERT_GT(testing_support::readWithin(named[0], text, sizeof text - 1), 0);
    const std::string name = text;
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(0u, name.find(journal_ + "~" + std::to_string(maker) + "~"));

    sweep();
    EXPECT_TRUE(exists(name)) << "this namespace's sweep took a running maker's name";
    if (!sweepInAnotherNamespace()) {
        (void)!::write(release[1], "x", 1);
        testing_support::waitForChild(maker);
        GTEST_SKIP() << "no process-id namespace could be made here";
    }
    EXPECT_TRUE(exists(name)) << "a sweep in another namespace took a running maker's name";

    ASSERT_EQ(1, ::write(release[1], "x", 1));
    testing_support::waitForChild(maker);
    ASSERT_TRUE(sweepInAnotherNamespace());
    EXPECT_TRUE(exists(name)) << "a sweep in another namespace judged a maker it cannot see";
    sweep();
    EXPECT_FALSE(exists(name)) << "the ended maker's name stayed";
    for (int fd : {named[0], named[1], release[0], release[1]}) ::close(fd);
}

// This process's pid namespace and boot as a maker's name gives them.
std::string placeOfThisProcess(bool otherBoot, bool otherNamespace) {
    struct stat ns {};
    ::stat("/proc/self/ns/pid", &ns);
    std::string boot;
    if (std::FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "r")) {
        for (int c; (c = std::fgetc(f)) != EOF && boot.size() < 16;)
            if (std::isxdigit(c)) boot += static_cast<char>(std::tolower(c));
        std::fclose(f);
    }
    if (otherBoot) boot[0] = boot[0] == '0' ? '1' : '0';
    return std::to_string(static_cast<std::uint64_t>(ns.st_ino) + (otherNamespace ? 1 : 0)) + "-" + boot;
}

// Leftovers of every kind beside a table: each is removed exactly when its
// maker is known to have ended and it could be a side file of the table.
TEST_F(SideFileSweep, WhatAKillOrAPowerLossLeftGoesOnlyWhenProvablyALeftSideFile) {
    const std::string ended = std::to_string(endedProcess());
    const std::string running = "1";  // this namespace's first process
    const std::string journal(64 << 10, 'j');  // a whole journal, filled before it was to be named
    struct Case {
        const char* what;
        std::string suffix;  // after the journal's name
        std::string bytes;
        uid_t owner;
        mode_t mode;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"an earlier version's name, its maker ended, a whole journal", "~" + ended + "~11", journal, 0, 0644, true},
        {"an earlier version's name, its maker ended, empty", "~" + ended + "~12", "", 0, 0, true},
        {"an earlier version's name, its maker running", "~" + running + "~13", journal, 0, 0644, false},
        {"a name of another boot made since this boot began (another machine's maker)",
         "~" + running + "~14~" + placeOfThisProcess(true, false), journal, 0, 0644, false},
        {"a name of this namespace, its maker ended", "~" + ended + "~15~" + placeOfThisProcess(false, false),
         journal, 0, 0644, true},
        {"a name of this namespace, its maker running", "~" + running + "~16~" + placeOfThisProcess(false, false),
         journal, 0, 0644, false},
        {"a name of another namespace, its id names no process here",
         "~" + ended + "~17~" + placeOfThisProcess(false, true), journal, 0, 0644, false},
        {"a name everyone may write, its maker ended", "~" + ended + "~18", journal, 0, 0666, false},
        {"a name of a user who may not write the table, its maker ended", "~" + ended + "~19", journal, 4151, 0600,
         false},
        {"not a maker's name", "~" + ended + "~x", journal, 0, 0644, false},
    };
    for (const Case& c : cases) {
        const std::string name = journal_ + c.suffix;
        writeFileBytes(name, c.bytes);
        ASSERT_EQ(0, ::chown(name.c_str(), c.owner, c.owner));
        ASSERT_EQ(0, ::chmod(name.c_str(), c.mode));
    }
    sweep();
    for (const Case& c : cases) EXPECT_EQ(!c.removed, exists(journal_ + c.suffix)) << c.what;
}

// After a power loss (the machine booted since the names were made, as the
// sweep is told here): every name of the earlier boot goes whatever its size,
// an earlier version's too, and whatever its maker's process id names now;
// a name of this boot is still judged by its namespace.
TEST_F(SideFileSweep, AfterAPowerLossTheEarlierBootsNamesGoWhateverTheirSize) {
    const std::string journal(256 << 10, 'j');
    struct Case {
        const char* what;
        std::string suffix;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"a whole journal of the earlier boot", "~1~21~" + placeOfThisProcess(true, false), true},
        {"a whole journal of the earlier boot, in another namespace", "~1~22~" + placeOfThisProcess(true, true), true},
        {"a whole journal under an earlier version's name", "~1~23", true},
        {"a name of this boot, another namespace", "~1~24~" + placeOfThisProcess(false, true), false},
        {"a name of this boot, its maker running", "~1~25~" + placeOfThisProcess(false, false), false},
    };
    for (const Case& c : cases) {
        writeFileBytes(journal_ + c.suffix, journal);
        ASSERT_EQ(0, ::chmod((journal_ + c.suffix).c_str(), 0644));
    }
    struct stat made {};
    ASSERT_EQ(0, ::stat((journal_ + cases.back().suffix).c_str(), &made));
    const std::int64_t before = platform::setBootSecond(static_cast<std::int64_t>(made.st_ctim.tv_sec) + 60);
    sweep();
    platform::setBootSecond(before);
    for (const Case& c : cases) EXPECT_EQ(!c.removed, exists(journal_ + c.suffix)) << c.what;
}

}  // namespace side_file_sweep_test
