/*
 * Tests Windows-style command-line splitting, then starting a program without a shell: it reads
 * the child's stdout through a pipe, waits for its exit code, and checks the process list and the
 * error for a missing program.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/processes/process.h"

using namespace platform;
using V = std::vector<std::string>;

TEST(Process, SplitsLikeWindows) {
    struct Case { const char* line; V args; };
    const Case cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" 1", {"C:\\Program Files\\x.exe", "1"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},
        {"p a\\b", {"p", "a\\b"}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},
        {"p  \t 1231  ", {"p", "1231"}},
        {"p \"\"", {"p", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.args) << c.line;
}

TEST(Process, SpawnsWithoutShellAndListsProcesses) {
    Pipe p = makePipe();
    SpawnIo io;
    io.stdoutFd = p.writeFd;
    // No shell runs, so $HOME and the semicolon reach echo unexpanded.
    pid_t pid = spawnProcess(splitCommandLine("echo \"$HOME;ls\""), io);
    // With the parent's write end closed, the read ends at end-of-file once the child exits.
    closeFd(p.writeFd);
    char buf[64] = {};
    ssize_t n = ::read(p.readFd, buf, sizeof buf - 1);
    closeFd(p.readFd);
    EXPECT_EQ(waitProcess(pid), 0);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "$HOME;ls\n");

    // The calling process is never among the listed entries.
    for (const ProcessEntry& e : listProcesses()) EXPECT_NE(e.pid, ::getpid());
    EXPECT_THROW(spawnProcess({"/no/such/tool.exe"}, SpawnIo{}), std::system_error);
}
