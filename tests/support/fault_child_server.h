#pragma once
// The main loop of a fault-injection child program (started once by a test,
// under the write-failure shim): it reads one trial per line of its input
// and runs it in a child of its own (so that a trial costs a fork, not a
// program start), or in this process when nothing kills it. A line holds, separated by tabs: the shim's path pattern,
// the number of the call to fail (0: none), the failure mode, the file for
// the count of calls ("" none), the microseconds after which the trial is
// killed (-1: never), then the operation's arguments. For each line one line
// is written back: "RESULT <exit code> <killed 0/1> <microseconds>", the
// exit code -1 when a signal ended the trial, the time from the start of the
// operation to the trial's end.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace testing_support {

// An operation: its arguments, and `started`, called right before the
// operation proper (after opening and loading); gives the exit code.
using FaultOperation = std::function<int(const std::vector<std::string>& args, const std::function<void()>& started)>;

// `inProcess`: a trial that nobody kills runs in this process (the table
// operations leave nothing behind); false for operations that leave state a
// later fork must not inherit (the Qt widgets of the saves).
inline int serveFaultTrials(const FaultOperation& operation, bool inProcess = true) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> fields;
        for (std::size_t at = 0;;) {
            std::size_t tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        if (fields.size() < 5) {
            std::printf("RESULT 2 0 0\n");
            std::fflush(stdout);
            continue;
        }
        const long killAfter = std::atol(fields[4].c_str());
        const std::vector<std::string> args(fields.begin() + 5, fields.end());
        auto configure = [&] {
            ::setenv("BB_FAULT_PATH", fields[0].c_str(), 1);
            ::setenv("BB_FAULT_CALL", fields[1].c_str(), 1);
            ::setenv("BB_FAULT_MODE", fields[2].c_str(), 1);
            if (fields[3].empty()) {
                ::unsetenv("BB_FAULT_REPORT");
            } else {
                ::setenv("BB_FAULT_REPORT", fields[3].c_str(), 1);
            }
            if (auto reset = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "bb_fault_reset"))) reset();
        };
        auto report = [] {
            if (auto write = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "bb_fault_report"))) write();
        };
        const bool dies = fields[2] == "kill" || fields[2].rfind("tear:", 0) == 0 || fields[2].rfind("hold:", 0) == 0;
        if (inProcess && killAfter < 0 && !dies) {
            // Nothing ends the trial early: it runs right here, without the
            // cost of a fork.
            configure();
            auto start = std::chrono::steady_clock::now();
            int code = operation(args, [&] { start = std::chrono::steady_clock::now(); });
            report();
            // Nothing fails between trials.
            fields[1] = "0";
            fields[3].clear();
            configure();
            const long micros = static_cast<long>(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
            std::printf("RESULT %d 0 %ld\n", code, micros);
            std::fflush(stdout);
            continue;
        }
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return 1;
        std::fflush(stdout);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            configure();
            int code = operation(args, [&] {
                ssize_t ignored = ::write(ready[1], "S", 1);
                (void)ignored;
            });
            report();
            ::_exit(code);
        }
        ::close(ready[1]);
        char c = 0;
        ssize_t got;
        while ((got = ::read(ready[0], &c, 1)) < 0 && errno == EINTR) {
        }
        const auto start = std::chrono::steady_clock::now();
        if (got == 1 && killAfter >= 0) {
            timespec wait{killAfter / 1000000, (killAfter % 1000000) * 1000};
            while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
            }
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        const long micros = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
        std::printf("RESULT %d %d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 1 : 0, micros);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace testing_support
