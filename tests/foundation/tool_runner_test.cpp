#include "foundation/tool_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"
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

TEST(ExecuteWithTimeout, CapturesTheWholeOutputWithTheEnvironment) {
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
    std::string dir = testing_support::makeTempFolder("runner") + "My Tools/";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(platform::programFolder() + "bacepics", dir + "bacepics");
    std::string out = ExecuteWithTimeout(dir + "bacepics.exe", "42");
    EXPECT_NE(out.find("object-identifier: (device, 42)"), std::string::npos);
}

TEST(ExecuteWithTimeout, SilentToolReturnsAtOnce) {
    EnvGuard env;
    env.set("BACEPICS_STANDIN_SILENT", "1");
    std::string out;
    double s = secondsOf([&] { out = ExecuteWithTimeout(tool(), "1"); });
    EXPECT_EQ(out, "");
    EXPECT_LT(s, 2.0);
}

TEST(ExecuteWithTimeout, OverrunningAndMissingToolsGiveNothing) {
    // The overrun takes the full watchdog path (3 s, then its own tool is
    // ended); a tool that cannot start ends at once, saying why.
    ToolRun overrun, missing, refused;
    const std::string notExecutable = testing_support::makeTempFolder("runner_refused") + "bacepics";
    std::ofstream(notExecutable) << "#!/bin/sh\necho never\n";
    // Another program's run of a tool of the same name, started first.
    const std::string otherFolder = testing_support::makeTempFolder("runner_other");
    std::filesystem::copy_file("/bin/sleep", otherFolder + "bacepics");
    const pid_t othersTool = platform::spawnProcess({otherFolder + "bacepics", "30"}, platform::SpawnIo{});
    double sMissing = 0, sRefused = 0;
    double s = secondsOf([&] {
        std::thread other([&] {
            sMissing = secondsOf([&] { missing = RunToolWithTimeout(platform::programFolder() + "no-such-tool.exe", "1"); });
            sRefused = secondsOf([&] { refused = RunToolWithTimeout(notExecutable, "1"); });
        });
        EnvGuard env;
        env.set("BACEPICS_STANDIN_SLEEP_MS", "20000");
        overrun = RunToolWithTimeout(tool(), "7");
        other.join();
    });
    EXPECT_EQ(overrun.end, ToolEnd::TimedOut);
    EXPECT_EQ(overrun.output, "");  // printed its dump, still discarded
    EXPECT_EQ(missing.end, ToolEnd::NotStarted);
    EXPECT_EQ(missing.failure, "not found");
    EXPECT_EQ(missing.output, "");
    EXPECT_EQ(refused.end, ToolEnd::NotStarted);
    EXPECT_EQ(refused.failure, "not executable");
    EXPECT_LT(sMissing + sRefused, 1.0);
    EXPECT_GE(s, 2.9);
    EXPECT_LT(s, 8.0);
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
    // comes without waiting for it, with what was written before.
    double s = secondsOf([&] {
        EXPECT_EQ(RunAndCapture("/bin/sh -c \"echo early 1>&2; exec 1>&-; sleep 3\"", nullptr, &errors), "");
    });
    EXPECT_EQ(errors, "early\n");
    EXPECT_LT(s, 2.0);
}

TEST(TParallelExecute, TerminateStopsABlockedWorkerEvenIfTheToolIsNotFound) {
    // A tool whose own child keeps the pipe open: killing by name alone would
    // leave the read blocked; Terminate must still end the worker promptly.
    TParallelExecute worker;
    worker.command = "/bin/sh";
    worker.parameters = "-c \"sleep 30 & sleep 30\"";
    worker.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(worker.done.load());
    double s = secondsOf([&] { worker.Terminate(); });
    EXPECT_LT(s, 2.0);
}

TEST(KillProcessByName, KillsOnlyTheFirstMatch) {
    std::string dir = testing_support::makeTempFolder("kill");
    std::filesystem::copy_file("/bin/sleep", dir + "bbsleeper");
    pid_t a = platform::spawnProcess({dir + "bbsleeper", "30"}, platform::SpawnIo{});
    pid_t b = platform::spawnProcess({dir + "bbsleeper", "30"}, platform::SpawnIo{});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
TEST(ExecuteWithTimeout, OutputThatEndedIsTheResultWhileTheToolLingers) {
    EnvGuard env;
    env.set("BACEPICS_STANDIN_CLOSE_OUTPUT", "1");
    env.set("BACEPICS_STANDIN_SLEEP_MS", "4000");
    std::string out;
    double s = secondsOf([&] { out = ExecuteWithTimeout(tool(), "55"); });
    EXPECT_NE(out.find("object-identifier: (device, 55)"), std::string::npos);
    EXPECT_LT(s, kToolTimeLimitSeconds);
    EXPECT_EQ(RunAndCapture(tool() + " 56").find("End of BACnet"), out.find("End of BACnet"));
}
