#include "platform/processes/child_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/processes/process.h"
#include "tests/support/bounded_child.h"
#include "tests/support/test_paths.h"

extern char** environ;

using namespace platform;

namespace {

// The process's state letter from /proc ('\0' when it is gone).
char stateOf(pid_t pid) {
    // Read without exceptions: a process that ends meanwhile makes the read fail.
    const std::string text = testing_support::readFileBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '\0' : text[close + 2];
}

bool running(pid_t pid) {
    const char state = stateOf(pid);
    return state != '\0' && state != 'Z' && state != 'X';
}

// True once the process is gone or a zombie; a SIGKILL already sent takes a
// moment to take effect, longer on a busy machine (up to a minute here).
bool ends(pid_t pid) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (running(pid) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !running(pid);
}

// The first number a run printed (a helper's pid).
pid_t printedPid(const std::string& output) { return static_cast<pid_t>(std::atol(output.c_str())); }

ChildRunOptions groupRun() {
    ChildRunOptions o;
    o.ownGroup = true;
    o.errors = ChildRunOptions::Errors::Apart;
    o.quietAfterEndMs = 100;
    o.quietMs = 100;
    return o;
}

}  // namespace

// A group run ends what came from its tool, and only that: a helper that a
// plain run left running (orphaned once its shell ended), a process started
// with posix_spawn in a session of its own, and what another group run
// left, all started while the group run lasts, outlive its end; the group
// run's own helper, gone from its group and environment, does not.
TEST(ChildRun, GroupRunEndsOnlyWhatCameFromItsTool) {
    // The first group run: starts its helper, prints its pid and waits for
    // its input to end.
    Pipe hold = makePipe();
    ChildRunResult first;
    std::thread firstRun([&] {
        ChildRunOptions o = groupRun();
        o.stdinFd = hold.readFd;
        first = RunChild({"/bin/sh", "-c", "setsid env -i sleep 600 < /dev/null > /dev/null 2>&1 & echo $!; cat > /dev/null"},
                         o);
    });

    // Beside it: a plain run whose shell leaves a helper of a session of its own.
    ChildRunOptions plain;
    plain.waitForEnd = true;
    const ChildRunResult fromPlain =
        RunChild({"/bin/sh", "-c", "setsid sleep 600 < /dev/null > /dev/null 2>&1 & echo $!"}, plain);
    const pid_t plainHelper = printedPid(fromPlain.output);
    ASSERT_GT(plainHelper, 0) << fromPlain.output;
    // A process this program starts itself with posix_spawn, in a session of its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char sleep[] = "sleep", seconds[] = "600";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t spawned = 0;
    ASSERT_EQ(posix_spawn(&spawned, "/bin/sleep", nullptr, &attributes, argv, environ), 0);
    posix_spawnattr_destroy(&attributes);
    // A second group run, ended while the first goes on, whose helper it ends.
    const ChildRunResult second =
        RunChild({"/bin/sh", "-c", "setsid env -i sleep 600 < /dev/null > /dev/null 2>&1 & echo $!"}, groupRun());
    const pid_t secondHelper = printedPid(second.output);
    ASSERT_GT(secondHelper, 0) << second.output;
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_TRUE(ends(secondHelper)) << "the second run's helper outlived it";

    closeFd(hold.writeFd);
    firstRun.join();
    closeFd(hold.readFd);
    const pid_t firstHelper = printedPid(first.output);
    ASSERT_GT(firstHelper, 0) << first.output;
    EXPECT_EQ(first.exitStatus, 0);
    EXPECT_TRUE(ends(firstHelper)) << "the group run's own helper outlived it";
    EXPECT_TRUE(running(plainHelper)) << "the plain run's helper was ended by a group run";
    EXPECT_TRUE(running(spawned)) << "a process of this program's own was ended by a group run";

    ::kill(plainHelper, SIGKILL);
    ::kill(spawned, SIGKILL);
    testing_support::waitForChild(spawned);
    int subreaper = -1;
    ::prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
    EXPECT_EQ(subreaper, 0) << "the program is never a subreaper itself";
}

// A tool that never stops printing: the kept output ends at the limit, and
// its buffer never grew past it (an odd limit, which no doubling meets).
TEST(ChildRun, EndlessOutputKeepsItsBufferWithinTheLimit) {
    for (const bool ownGroup : {false, true}) {
        ChildRunOptions o = groupRun();
        o.ownGroup = ownGroup;
        o.outputLimit = (3u << 20) + 1;
        o.readChunk = 1u << 20;
        const ChildRunResult run = RunChild({"/usr/bin/yes", "a line of the listing"}, o);
        EXPECT_TRUE(run.overflow) << ownGroup;
        EXPECT_EQ(run.output.size(), o.outputLimit) << ownGroup;
        EXPECT_LE(run.output.capacity(), o.outputLimit) << ownGroup;
    }
}

// A tool that cannot start: its errno, from below the reaper as from a plain start.
TEST(ChildRun, StartFailuresGiveTheirErrno) {
    const std::string broken = testing_support::makeTempFolder("child_run_broken") + "tool";
    testing_support::writeFileBytes(broken, "\x7f" "ELF, but nothing a system can start");
    ASSERT_EQ(::chmod(broken.c_str(), 0755), 0);
    for (const bool ownGroup : {false, true}) {
        ChildRunOptions o = groupRun();
        o.ownGroup = ownGroup;
        EXPECT_EQ(RunChild({"/no/such/tool"}, o).startFailure, ENOENT) << ownGroup;
        EXPECT_EQ(RunChild({broken}, o).startFailure, ENOEXEC) << ownGroup;
    }
}
