#include "foundation/tool_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/tick_count.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "tests/support/fake_tick.h"
#include "tests/support/test_paths.h"

using namespace foundation;

namespace {

// The stand-in tool is built into the tests' folder, the test program's own folder.
std::string tool() { return platform::programFolder() + "bacepics.exe"; }

struct EnvGuard {
    std::vector<std::string> names;
    void set(const std::string& name, const std::string& value) {
        names.push_back(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~EnvGuard() {
        for (auto& n : names) ::unsetenv(n.c_str());
    }
};

// The processes whose command line is exactly `words` (zombies have none).
std::vector<pid_t> processesRunning(const std::vector<std::string>& words) {
    std::string wanted;
    for (const std::string& w : words) wanted += w + '\0';
    std::vector<pid_t> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Read without exceptions: a process that ends meanwhile makes the read fail.
        const std::string text = testing_support::readFileBytes((e.path() / "cmdline").string());
        if (text == wanted) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// The parent of process `pid`; -1 once it is gone (reaped).
pid_t parentOf(pid_t pid) {
    const std::string text = testing_support::readFileBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    long parent = -1;
    rest >> state >> parent;
    return static_cast<pid_t>(parent);
}

// Ends a child that a run left lingering (its output was over, so the run
// returned and left the child to be reaped in the background) and waits up
// to a minute until it was reaped, so that no later test finds it among
// this program's children.
void endLingeringChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (parentOf(pid) == ::getpid() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

double secondsOf(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(ValueAfterPrefix, Cases) {
    struct Case { const char* prefix; const char* line; const char* value; };
    const Case cases[] = {
        {"object-identifier: ", "    object-identifier: (analog-input, 1)", "analog-input 1"},
        {"object-identifier: ", "    object-identifier: (device, 1234)\r", "device 1234"},
        {"object-name: ", "    object-name: \"A,B\"", "AB"},
        {"object-name: ", "    object-name: \"x,y,z\"", "xy,z"},
        {"object-name: ", "    object-type: device", ""},
        {"object-name: ", "    object-name: \"\"", ""},
        {"object-name: ", "object-name: x", ""},
        {"object-name: ", "object-name: xy", ""},
        {"object-name: ", "object-name: \t xyz \t", "y"},
    };
    for (const Case& c : cases) EXPECT_EQ(ValueAfterPrefix(c.prefix, c.line), c.value) << c.line;
}

// A run that must finish holds the tick count still: the time limit never
// comes first, however long a busy machine takes to start and read the tool.
TEST(ExecuteWithTimeout, CapturesTheWholeOutputWithTheEnvironment) {
    testing_support::FakeTick frozen;
    std::string dir = testing_support::makeTempFolder("runner");
    EnvGuard env;
    env.set("BACEPICS_STANDIN_RECORD", dir + "record.txt");
    env.set("BACEPICS_STANDIN_OBJECTS", "300");
    env.set("BACNET_IP_PORT", "47809");
    std::string out = ExecuteWithTimeout(tool(), "1231");
    EXPECT_GT(out.size(), 4096u * 4);
    EXPECT_NE(out.find("object-identifier: (device, 1231)"), std::string::npos);
    const std::string tail = "End of BACnet Protocol Implementation Conformance Statement\n\n";
    EXPECT_EQ(out.rfind(tail), out.size() - tail.size());
    std::string all = testing_support::readFileBytes(dir + "record.txt");
    EXPECT_NE(all.find("arg1=1231\n"), std::string::npos);
    EXPECT_NE(all.find("BACNET_IP_PORT=47809\n"), std::string::npos);
}

TEST(ExecuteWithTimeout, ProgramFolderWithABlank) {
    testing_support::FakeTick frozen;
    std::string dir = testing_support::makeTempFolder("runner") + "My Tools/";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(platform::programFolder() + "bacepics", dir + "bacepics");
    std::string out = ExecuteWithTimeout(dir + "bacepics.exe", "42");
    EXPECT_NE(out.find("object-identifier: (device, 42)"), std::string::npos);
}

// The run ends with the tool, not at the time limit: with the tick count
// standing still it would never end otherwise.
TEST(ExecuteWithTimeout, SilentToolReturnsAtOnce) {
    testing_support::FakeTick frozen;
    EnvGuard env;
    env.set("BACEPICS_STANDIN_SILENT", "1");
    EXPECT_EQ(ExecuteWithTimeout(tool(), "1"), "");
    const ToolRun run = RunToolWithTimeout(tool(), "1");
    EXPECT_EQ(run.end, ToolEnd::Finished);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(ExecuteWithTimeout, OverrunningAndMissingToolsGiveNothing) {
    // The overrun takes the full watchdog path (the time limit, then its own
    // tool is ended); a tool that cannot start ends at once, saying why. The
    // tick count stands still until the tool has started and the other runs
    // are over, then passes the limit: the two that cannot start end with no
    // time limit to end them, and the overrun is late on any machine.
    ToolRun overrun, missing, refused;
    const std::string record = testing_support::makeTempFolder("runner_overrun_record") + "record.txt";
    std::atomic<bool> othersDone{false};
    foundation::setTickHook([&] { return othersDone && platform::fileExists(record) ? 100000 + 60000 : 100000; });
    const std::string notExecutable = testing_support::makeTempFolder("runner_refused") + "bacepics";
    std::ofstream(notExecutable) << "#!/bin/sh\necho never\n";
    // Another program's run of a tool of the same name, started first.
    const std::string otherFolder = testing_support::makeTempFolder("runner_other");
    std::filesystem::copy_file("/bin/sleep", otherFolder + "bacepics");
    const pid_t othersTool = platform::spawnProcess({otherFolder + "bacepics", "30"}, platform::SpawnIo{});
    {
        std::thread other([&] {
            missing = RunToolWithTimeout(platform::programFolder() + "no-such-tool.exe", "1");
            refused = RunToolWithTimeout(notExecutable, "1");
            othersDone = true;
        });
        EnvGuard env;
        env.set("BACEPICS_STANDIN_SLEEP_MS", "600000");
        env.set("BACEPICS_STANDIN_RECORD", record);
        overrun = RunToolWithTimeout(tool(), "7");
        other.join();
    }
    foundation::setTickHook({});
    EXPECT_EQ(overrun.end, ToolEnd::TimedOut);
    EXPECT_EQ(overrun.output, "");  // printed its dump, still discarded
    EXPECT_EQ(missing.end, ToolEnd::NotStarted);
    EXPECT_EQ(missing.failure, "not found");
    EXPECT_EQ(missing.output, "");
    EXPECT_EQ(refused.end, ToolEnd::NotStarted);
    EXPECT_EQ(refused.failure, "not executable");
    // The watchdog ended its own tool (the time-out returned) and left the
    // other program's alone.
    int status = 0;
    EXPECT_FALSE(platform::processEnded(othersTool, &status));
    platform::killProcess(othersTool);
    platform::waitProcess(othersTool);
    EXPECT_EQ(ExecuteWithTimeout(platform::programFolder() + "no-such-tool.exe", "1"), "");
}

// What the tool prints on standard error is kept apart from the output the
// browser parses, and a tool that fails says so there.
TEST(ExecuteWithTimeout, StandardErrorIsKeptApart) {
    testing_support::FakeTick frozen;
    EnvGuard env;
    env.set("BACEPICS_STANDIN_ERROR", "BIP: Failed to get an IP address from enp3s0!");
    ToolRun failed = RunToolWithTimeout(tool(), "3");
    EXPECT_EQ(failed.end, ToolEnd::Finished);
    EXPECT_EQ(failed.output, "");
    EXPECT_EQ(failed.errors, "BIP: Failed to get an IP address from enp3s0!\n");
    std::string errors;
    EXPECT_EQ(RunAndCapture("/bin/sh -c \"echo out; echo err 1>&2; echo more\"", nullptr, &errors), "out\nmore\n");
    EXPECT_EQ(errors, "err\n");
    // Much of both at once: neither pipe fills and stops the other.
    EXPECT_EQ(RunAndCapture("/bin/sh -c \"head -c 200000 /dev/zero 1>&2; head -c 300000 /dev/zero\"", nullptr, &errors).size(),
              300000u);
    EXPECT_EQ(errors.size(), 200000u);
    // Output ended, standard error held open by a lingering child: the result
    // comes without waiting for it (the child still runs), with what was
    // written before.
    const std::string pidFile = testing_support::makeTempFolder("runner_linger") + "pid";
    EXPECT_EQ(RunAndCapture("/bin/sh -c \"echo $$ > " + pidFile + "; echo early 1>&2; exec 1>&-; exec sleep 600\"",
                            nullptr, &errors),
              "");
    EXPECT_EQ(errors, "early\n");
    const std::string pid = testing_support::readFileBytes(pidFile);
    ASSERT_FALSE(pid.empty());
    const pid_t lingering = static_cast<pid_t>(std::stol(pid));
    EXPECT_EQ(::kill(lingering, 0), 0) << "the result waited for the lingering child";
    endLingeringChild(lingering);
}

TEST(TParallelExecute, TerminateStopsABlockedWorkerEvenIfTheToolIsNotFound) {
    // A tool whose own child keeps the pipe open: killing by name alone would
    // leave the read blocked; Terminate must still end the worker promptly.
    // The tool notes that it runs once its child has started.
    const std::string started = testing_support::makeTempFolder("parallel_blocked") + "started";
    TParallelExecute worker;
    worker.command = "/bin/sh";
    worker.parameters = "-c \"sleep 600 & touch " + started + "; sleep 600\"";
    worker.Start();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!platform::fileExists(started) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(platform::fileExists(started)) << "the tool did not start";
    EXPECT_FALSE(worker.done.load());
    // Waiting for the tool's child would take ten minutes; the bound is far
    // from both, so no machine's speed decides it.
    double s = secondsOf([&] { worker.Terminate(); });
    EXPECT_LT(s, 300.0);
}

TEST(KillProcessByName, KillsOnlyTheFirstMatch) {
    std::string dir = testing_support::makeTempFolder("kill");
    std::filesystem::copy_file("/bin/sleep", dir + "bbsleeper");
    pid_t a = platform::spawnProcess({dir + "bbsleeper", "30"}, platform::SpawnIo{});
    pid_t b = platform::spawnProcess({dir + "bbsleeper", "30"}, platform::SpawnIo{});
    // Found by name only once each runs the program (a busy machine may take a while).
    for (pid_t pid : {a, b})
        while (testing_support::readFileBytes("/proc/" + std::to_string(pid) + "/comm") != "bbsleeper\n")
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(KillProcessByName("C:\\somewhere\\BBSLEEPER.EXE", true));
    EXPECT_EQ(platform::waitProcess(a), 128 + 9);
    int status = 0;
    EXPECT_FALSE(platform::processEnded(b, &status));
    EXPECT_TRUE(KillProcessByName("bbsleeper", false));
    platform::killProcess(b);
    platform::waitProcess(b);
    EXPECT_FALSE(KillProcessByName("bbsleeper", true));
}

TEST(CaptureCommandOutput, CountsTheBytesAndSurvivesMissingCommands) {
    std::string out;
    EXPECT_EQ(CaptureCommandOutput(testing_support::pythonCommand() + " -c \"import sys; sys.stdout.write('x' * 10000)\"", out), 10000);
    EXPECT_TRUE(out == std::string(10000, 'x'));
    EXPECT_EQ(CaptureCommandOutput("/bin/sh -c \"head -c 300000 /dev/zero\"", out), 300000);
    EXPECT_EQ(CaptureCommandOutput("/no/such/command arg", out), 0);
    EXPECT_EQ(out, "");
    std::string in;
    EXPECT_EQ(CaptureCommandOutput("/bin/cat", in), 0);  // standard input is an empty pipe
}

TEST(CaptureCommandOutput, ArgumentVectorKeepsEachValueWhole) {
    std::string out;
    const std::vector<std::string> argv{testing_support::pythonCommand(), "-c", "import sys; print(repr(sys.argv[1:]))",
                                        "a b", "say \"hi\"", "", "x\\\"y", "$(touch /tmp/never)"};
    CaptureCommandOutput(argv, out);
    EXPECT_EQ(out, "['a b', 'say \"hi\"', '', 'x\\\\\"y', '$(touch /tmp/never)']\n");
    EXPECT_EQ(CaptureCommandOutput(std::vector<std::string>{}, out), 0);
    EXPECT_EQ(CaptureCommandOutput(std::vector<std::string>{"/no/such/command"}, out), 0);
}

TEST(RunAndCapture, MergesStandardErrorAndRaisesForMissingCommands) {
    EXPECT_EQ(RunAndCapture("/bin/sh -c \"echo out; echo err 1>&2\""), "out\nerr\n");
    EXPECT_THROW(RunAndCapture("/no/such/command"), std::system_error);
}

// The tool prints, closes its output and stays on past the time limit: the
// printed text is the result, at once, and the watchdog does not discard it.
// The tick count stands still: the run ends as the outputs end, not at the
// time limit, and the run ended the tool (no exit status of its own).
TEST(ExecuteWithTimeout, OutputThatEndedIsTheResultWhileTheToolLingers) {
    testing_support::FakeTick frozen;
    EnvGuard env;
    env.set("BACEPICS_STANDIN_CLOSE_OUTPUT", "1");
    env.set("BACEPICS_STANDIN_SLEEP_MS", "600000");
    const std::string out = ExecuteWithTimeout(tool(), "55");
    EXPECT_NE(out.find("object-identifier: (device, 55)"), std::string::npos);
    const ToolRun run = RunToolWithTimeout(tool(), "55");
    EXPECT_EQ(run.end, ToolEnd::Finished);
    EXPECT_EQ(run.exitStatus, -1) << "the run waited for the tool to end";
    EXPECT_EQ(run.output, out);
    EXPECT_EQ(RunAndCapture(tool() + " 56").find("End of BACnet"), out.find("End of BACnet"));
    // That plain run returned at the end of the output, its tool still staying on.
    for (pid_t pid : processesRunning({tool(), "56"}))
        if (parentOf(pid) == ::getpid()) endLingeringChild(pid);
}

namespace {

// A tool written by the test: a shell script in a folder of its own.
std::string writeScriptTool(const std::string& folder, const std::string& body) {
    const std::string path = folder + "bacepics";
    testing_support::writeFileBytes(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// True once the process is gone (or a zombie nobody reaped yet); waits up to
// a minute for a SIGKILL already sent to take effect on a busy machine.
bool processGone(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        const std::string text = testing_support::readFileBytes("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = text.rfind(')');
        if (close == std::string::npos || text.substr(close + 2, 1) == "Z") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<pid_t> readPids(const std::string& file) {
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

const char* const kSmallListing =
    "printf '    object-identifier: (device, 5)\\n    object-name: \"Main\"\\n"
    "End of BACnet Protocol Implementation Conformance Statement\\n'\n";

// A tick count that stands still until `file` exists, then jumps past the
// time limit: the time-out comes as soon as the tool is ready for it.
struct TimeLimitWhenReady {
    explicit TimeLimitWhenReady(std::string file) {
        foundation::setTickHook([file = std::move(file)] {
            return platform::fileExists(file) ? 100000 + 60000 : 100000;
        });
    }
    ~TimeLimitWhenReady() { foundation::setTickHook({}); }
};

}  // namespace

// A wrapper that prints the listing and ends while a helper it started still
// holds its standard output: the listing is the result, and the helper is
// ended with the run.
TEST(RunToolWithTimeout, ToolThatEndedWhileAHelperHoldsItsOutput) {
    testing_support::FakeTick frozen;
    const std::string dir = testing_support::makeTempFolder("runner_helper");
    const std::string tool = writeScriptTool(dir, std::string(kSmallListing) +
                                                      "sleep 30 &\n"
                                                      "echo $! > '" + dir + "helper'\n"
                                                      "echo 'helper started' 1>&2\n");
    const ToolRun run = RunToolWithTimeout(tool, "5");
    EXPECT_EQ(run.end, ToolEnd::Finished);
    EXPECT_NE(run.output.find("object-identifier: (device, 5)"), std::string::npos);
    EXPECT_NE(run.output.find("End of BACnet"), std::string::npos);
    EXPECT_EQ(run.errors, "helper started\n");
    const std::vector<pid_t> helper = readPids(dir + "helper");
    ASSERT_EQ(helper.size(), 1u);
    EXPECT_TRUE(processGone(helper[0])) << "the helper outlived the run";
}

// At the time limit the tool is ended with its children, their children, and
// the grandchildren that started sessions of their own. The two children that
// note their own child's id in the background each say so through a pipe, and
// the tool says "ready" (the time limit starts) only once both have.
TEST(RunToolWithTimeout, OverrunEndsChildrenAndDetachedGrandchildren) {
    const std::string dir = testing_support::makeTempFolder("runner_overrun");
    const std::string pids = dir + "pids";
    const std::string noted = dir + "noted";
    const std::string tool = writeScriptTool(
        dir, std::string(kSmallListing) +
                 "mkfifo '" + noted + "'; exec 3<> '" + noted + "'\n"                            // read and written here
                 "sleep 60 & echo $! >> '" + pids + "'\n"                                   // a child
                 "sh -c 'sleep 60 & echo $! >> " + pids + "; echo >&3; exec sleep 61' & echo $! >> '" + pids + "'\n"  // and its child
                 "setsid sleep 62 < /dev/null > /dev/null 2>&1 & echo $! >> '" + pids + "'\n"  // left the group
                 "sh -c 'setsid sleep 63 < /dev/null > /dev/null 2>&1 & echo $! >> " + pids + "; exit 0' \n"  // orphaned too
                 "setsid sh -c 'sleep 64 & echo $! >> " + pids + "; echo >&3; exec sleep 65' & echo $! >> '" + pids + "'\n"
                 "read a <&3; read b <&3; echo $$ >> '" + pids + "'; : > '" + dir + "ready'\n"
                 "sleep 60\n");
    TimeLimitWhenReady clock(dir + "ready");
    const ToolRun run = RunToolWithTimeout(tool, "5");
    EXPECT_EQ(run.end, ToolEnd::TimedOut);
    EXPECT_EQ(run.output, "");
    const std::vector<pid_t> started = readPids(pids);
    ASSERT_EQ(started.size(), 8u) << testing_support::readFileBytes(pids);
    for (pid_t pid : started) EXPECT_TRUE(processGone(pid)) << "process " << pid << " outlived the time-out";
}

// 100 MB on standard error: only its last lines are kept, and the memory
// they take stays bounded while it is read.
TEST(RunToolWithTimeout, HugeStandardErrorKeepsItsLastLines) {
    testing_support::FakeTick frozen;  // reading 100 MB takes seconds on a busy core
    const std::string dir = testing_support::makeTempFolder("runner_errors");
    const std::string tool = writeScriptTool(dir, std::string(kSmallListing) +
                                                      "yes 'Error: a line the tool repeats' | head -c 100000000 1>&2\n"
                                                      "echo 'Error: Unable to bind to 46099 after waiting 1 seconds.' 1>&2\n"
                                                      "echo 'Error: APDU Timeout! (2s)' 1>&2\n");
    const ToolRun run = RunToolWithTimeout(tool, "5");
    ASSERT_EQ(run.end, ToolEnd::Finished);
    EXPECT_NE(run.output.find("End of BACnet"), std::string::npos);
    EXPECT_LE(run.errors.size(), kToolErrorTail);
    EXPECT_GT(run.errors.size(), kToolErrorTail / 2);
    EXPECT_LE(run.errors.capacity(), 4 * kToolErrorTail) << "the whole standard error was held at some point";
    EXPECT_EQ(run.errors.rfind("Error: a line the tool repeats\n", 0), 0u) << "the kept text starts at a line";
    const std::string end = "Error: Unable to bind to 46099 after waiting 1 seconds.\nError: APDU Timeout! (2s)\n";
    EXPECT_EQ(run.errors.substr(run.errors.size() - end.size()), end);
}

// A tool that never stops printing: the run ends at the output limit with
// nothing kept. The tick count stands still, so the time limit never comes
// first, however long a busy machine takes to move the 64 MiB.
TEST(RunToolWithTimeout, EndlessOutputIsAnErrorNotAGrowingBuffer) {
    testing_support::FakeTick frozen;
    const std::string dir = testing_support::makeTempFolder("runner_endless");
    const std::string tool = writeScriptTool(dir, "yes '    object-identifier: (analog-input, 1)'\n");
    const ToolRun run = RunToolWithTimeout(tool, "5");
    EXPECT_EQ(run.end, ToolEnd::TooMuchOutput);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.output.capacity() < kToolOutputLimit, true) << "the cut listing was handed on";
    // A listing just under the limit is a listing.
    const std::string big = writeScriptTool(testing_support::makeTempFolder("runner_big"),
                                            "head -c " + std::to_string(kToolOutputLimit) + " /dev/zero\n");
    const ToolRun full = RunToolWithTimeout(big, "5");
    EXPECT_EQ(full.end, ToolEnd::Finished);
    EXPECT_EQ(full.output.size(), kToolOutputLimit);
}

// The tool's exit status is kept when it ended by itself; a tool that
// closed its outputs and ran on was ended by the run: no status of its own.
TEST(RunToolWithTimeout, KeepsTheToolsOwnExitStatus) {
    testing_support::FakeTick frozen;
    const struct {
        const char* body;
        int status;
    } cases[] = {
        {"exit 0\n", 0},
        {"exit 1\n", 1},
        {"echo 'a line' 1>&2; exit 3\n", 3},
        {"kill -KILL $$\n", 128 + 9},
        {"exec 1>&- 2>&-; sleep 30\n", -1},
    };
    for (const auto& c : cases) {
        const std::string tool = writeScriptTool(testing_support::makeTempFolder("runner_status"), c.body);
        const ToolRun run = RunToolWithTimeout(tool, "5");
        EXPECT_EQ(run.end, ToolEnd::Finished) << c.body;
        EXPECT_EQ(run.exitStatus, c.status) << c.body;
    }
}

// The browser names its tool by its path: a tool of that name on PATH is
// never run in its place.
TEST(RunToolWithTimeout, ToolOnPathIsNotUsed) {
    const std::string onPath = testing_support::makeTempFolder("runner_path");
    writeScriptTool(onPath, kSmallListing);
    const std::string programFolder = testing_support::makeTempFolder("runner_folder");
    EnvGuard env;
    const char* path = std::getenv("PATH");
    const std::string oldPath = path ? path : "";
    env.set("PATH", onPath + ":" + oldPath);
    const ToolRun run = RunToolWithTimeout(programFolder + "bacepics", "5");
    ::setenv("PATH", oldPath.c_str(), 1);
    env.names.clear();
    EXPECT_EQ(run.end, ToolEnd::NotStarted);
    EXPECT_EQ(run.failure, "not found");
}

namespace {

// This program's children that ended and were never reaped.
std::set<pid_t> zombieChildren() {
    std::set<pid_t> zombies;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        if (e.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = testing_support::readFileBytes((e.path() / "stat").string());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (state == 'Z' && parent == ::getpid()) zombies.insert(static_cast<pid_t>(std::stol(e.path().filename().string())));
    }
    return zombies;
}

}  // namespace

// A helper that leaves the tool's process group and clears its environment
// outlives no run: it becomes the run's reaper's child when the tool ends,
// and is ended and reaped with the run; whether it let go of the tool's
// outputs or not, and also below a helper of its own that waits for it.
// Nothing of the run is left as a zombie, and the browser is never a
// subreaper.
TEST(RunToolWithTimeout, HelpersThatLeftTheGroupAndClearedTheirEnvironmentEndWithTheRun) {
    struct Case {
        const char* name;
        std::string start;  // how the script starts the helper "sleep SECONDS"
    };
    // The tool ends only once the helper is the sleep (it left the group
    // and its environment went), so that nothing but the helper's escape
    // can be tested.
    const std::vector<Case> cases = {
        {"outputs let go", "setsid env -i sleep SECONDS < /dev/null > /dev/null 2>&1 & escaped $!\n"},
        {"outputs held", "setsid env -i sleep SECONDS & escaped $!\n"},
        {"below a waiting helper",
         "setsid sh -c 'env -i sleep SECONDS < /dev/null > /dev/null 2>&1 & echo $! > helper; wait' "
         "< /dev/null > /dev/null 2>&1 &\n"
         "until [ -s helper ]; do :; done; escaped $(cat helper)\n"},
    };
    testing_support::FakeTick frozen;  // the tool's loops wait for the helper, which takes a busy machine a while
    const std::set<pid_t> zombiesBefore = zombieChildren();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A length nobody else sleeps for: the helper is found by it.
        const std::string seconds = "1000." + std::to_string(::getpid()) + std::to_string(++n);
        std::string start = c.start;
        start.replace(start.find("SECONDS"), 7, seconds);
        const std::string dir = testing_support::makeTempFolder("runner_escape");
        const std::string escaped = "escaped() { while [ \"$(tr '\\0' ' ' < /proc/$1/cmdline 2>/dev/null)\" != \"sleep " +
                                    seconds + " \" ]; do :; done; }\ncd '" + dir + "'\n";
        const std::string tool = writeScriptTool(dir, escaped + start + kSmallListing);
        const ToolRun run = RunToolWithTimeout(tool, "5");
        EXPECT_EQ(run.end, ToolEnd::Finished);
        EXPECT_NE(run.output.find("End of BACnet"), std::string::npos);
        const std::vector<pid_t> left = processesRunning({"sleep", seconds});
        EXPECT_TRUE(left.empty()) << "the helper outlived the run";
        for (pid_t pid : left) ::kill(pid, SIGKILL);
        int subreaper = -1;
        ::prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
        EXPECT_EQ(subreaper, 0);
    }
    EXPECT_EQ(zombieChildren(), zombiesBefore);
}
