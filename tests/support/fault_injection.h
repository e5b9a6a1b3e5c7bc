#pragma once
// Fault injection for tests: a child program (a trial server, see
// fault_child_server.h) started once under the write-failure shim
// (faultshim.so in the tests' program folder, from fault_shim.c), which runs
// each trial in a child of its own: the shim fails the k-th write, rename,
// truncate or sync on files under a folder, or kills the trial there; or the
// trial is killed at a given moment.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/paths.h"
#include "tests/support/bounded_child.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

namespace testing_support {

// How the shim fails the chosen call (BB_FAULT_MODE).
inline const std::vector<std::string> kFaultModes = {"enospc", "eio", "short", "kill"};

// A fresh folder on a memory file system when there is one (syncs cost
// nothing there, which keeps hundreds of trials fast), else under the
// system's temporary folder; with a trailing "/".
inline std::string makeFaultFolder(const std::string& tag) {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) {
        std::string pattern = "/dev/shm/bb_" + tag + "_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data())) {
            removeWhenTestsEnd(name.data());
            return std::string(name.data()) + "/";
        }
    }
    return makeTempFolder(tag);
}

// Every file of the folder `from` copied into the folder `to` (made when missing).
inline void copyFolderFiles(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(to);
    for (const auto& e : std::filesystem::directory_iterator(from))
        if (e.is_regular_file())
            std::filesystem::copy_file(e.path(), to + e.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
}

// What the shim is told for one trial: calls on paths containing `path`,
// call number `call` (0: none fails) failed by `mode`.
struct FaultPlan {
    std::string path;
    long call = 0;
    std::string mode = "enospc";
};

struct TrialResult {
    int exitCode = -1;    // the trial's exit status; -1 when a signal ended it
    bool killed = false;  // ended by SIGKILL
    long micros = 0;      // from the start of its operation to its end
};

// Kill trials per operation: a few by default, 50 in the long mode
// (BB_FUZZ_SCALE set above 1).
inline int killTrials() {
    const char* text = std::getenv("BB_FUZZ_SCALE");
    return text && std::atoi(text) > 1 ? 50 : 3;
}

// The trial server `program` (in the tests' program folder), running while
// this object lives.
class FaultTrialServer {
public:
    // `as`: the user the program runs as (with its groups and a umask of
    // 022); null: this process's.
    explicit FaultTrialServer(const std::string& program, const TestUser* as = nullptr) {
        // Another user may not reach the build folder (a checkout in a
        // private folder): it runs copies from a folder every user reaches.
        const std::string folder = as ? reachableCopies({program, "faultshim.so"}) : platform::programFolder();
        const std::string path = folder + program;
        const std::string shim = folder + "faultshim.so";
        // A server that could not start must fail its trials, not end the
        // test program by a write to its closed pipe.
        ::signal(SIGPIPE, SIG_IGN);
        ForkSection section;
        Pipe in, out;
        if (!in.made() || !out.made()) throw std::runtime_error("no pipe");
        pid_ = section.fork();
        if (pid_ == 0) {
            // A group of its own, so that a server that hangs is killed with
            // the trial it runs.
            ::setpgid(0, 0);
            if (as && !becomeUser(*as)) ::_exit(126);
            ::dup2(in.read, 0);
            ::dup2(out.write, 1);
            ::setenv("LD_PRELOAD", shim.c_str(), 1);
            // A sanitized server takes the shim ahead of its runtime.
            const char* asan = std::getenv("ASAN_OPTIONS");
            std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        toServer_ = ::fdopen(in.write, "w");
        in.write = -1;
        fromServer_ = out.read;
        out.read = -1;
    }
    ~FaultTrialServer() {
        // Its input's end ends the server.
        if (toServer_) std::fclose(toServer_);
        if (fromServer_ >= 0) ::close(fromServer_);
        if (pid_ > 0) waitForChild(pid_);
    }
    FaultTrialServer(const FaultTrialServer&) = delete;
    // Copies of the tests' programs `names` in a new folder that every user
    // may enter and run them from; the folder, with "/".
    static std::string reachableCopies(const std::vector<std::string>& names) {
        const std::string folder = makeTempFolder("programs");
        ::chmod(folder.c_str(), 0755);
        for (const std::string& name : names) {
            std::filesystem::copy_file(platform::programFolder() + name, folder + name);
            ::chmod((folder + name).c_str(), 0755);
        }
        return folder;
    }
    FaultTrialServer& operator=(const FaultTrialServer&) = delete;

    // Runs one trial of the operation `args`, under `plan`, killed
    // `killAfterMicros` after its operation started (-1: not killed).
    TrialResult run(const std::vector<std::string>& args, const FaultPlan& plan = {}, long killAfterMicros = -1,
                    const std::string& report = {}) {
        std::string line = plan.path + "\t" + std::to_string(plan.call) + "\t" + plan.mode + "\t" + report + "\t" +
                           std::to_string(killAfterMicros);
        for (const std::string& a : args) line += "\t" + a;
        TrialResult r;
        if (!toServer_ || fromServer_ < 0) return r;
        std::fputs((line + "\n").c_str(), toServer_);
        std::fflush(toServer_);
        std::string answer;
        if (!answerLine(answer)) return r;
        std::istringstream said(answer);
        std::string word;
        int killed = 0;
        said >> word >> r.exitCode >> killed >> r.micros;
        r.killed = killed != 0;
        return r;
    }
    // How many calls on paths containing `path` the operation makes when
    // nothing fails (-1 when it failed or the count could not be read).
    long countCalls(const std::vector<std::string>& args, const std::string& path) {
        const std::string report = makeTempFolder("fault_count") + "count";
        TrialResult r = run(args, FaultPlan{path, 0, "enospc"}, -1, report);
        if (r.exitCode != 0) return -1;
        std::string text = readFileBytes(report);
        return text.empty() ? -1 : std::atol(text.c_str());
    }

private:
    // The server's next line, waited for at most kChildWaitSeconds: a server
    // silent that long hangs, and is killed with its trial (the test fails).
    bool answerLine(std::string& answer) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildWaitSeconds);
        for (std::size_t lf; (lf = received_.find('\n')) == std::string::npos;) {
            if (!readableBy(fromServer_, deadline)) {
                ADD_FAILURE() << "the trial server said nothing for " << kChildWaitSeconds << " s: killed";
                killChild(pid_);
                return false;
            }
            char block[256];
            const ssize_t n = ::read(fromServer_, block, sizeof block);
            if (n == 0 || (n < 0 && errno != EINTR)) return false;
            if (n > 0) received_.append(block, static_cast<std::size_t>(n));
        }
        const std::size_t lf = received_.find('\n');
        answer = received_.substr(0, lf);
        received_.erase(0, lf + 1);
        return true;
    }

    pid_t pid_ = -1;
    std::FILE* toServer_ = nullptr;
    int fromServer_ = -1;
    std::string received_;
};

}  // namespace testing_support
