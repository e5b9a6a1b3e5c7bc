#pragma once
// The stand-in host application ("testhost" in the tests' program folder) as a
// child process of a test, in a runtime folder of the test's own so that no
// real host of the user is ever reached.
#include <QThreadPool>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "tests/support/test_paths.h"

namespace testing_support {

// Points the channel at a fresh empty runtime folder and returns it.
inline std::string useFreshRuntimeFolder() {
    std::string folder = makeTempFolder("runtime");
    folder.pop_back();  // no trailing "/"
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return folder;
}

// The names in a folder (empty when it does not exist).
inline std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    return names;
}

// How many descriptors this process has open, once the threads of Qt's
// shared pool have ended. Work an earlier test gave that pool (an image
// converted in parts) leaves idle threads behind, each holding a descriptor
// of its event loop, which end by themselves half a minute later: at any
// moment of a later test, between two counts of its own.
inline int openDescriptorCount() {
    QThreadPool::globalInstance()->waitForDone();
    return static_cast<int>(folderEntries("/proc/self/fd").size());
}

// What a child writes to `fd` until it has written `marker`, closed its end
// or 10 seconds passed.
inline std::string readChildOutputUntil(int fd, const std::string& marker) {
    std::string said;
    // Generous: a Python peer can take seconds to start on a loaded machine.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (said.find(marker) == std::string::npos && std::chrono::steady_clock::now() <= until) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
        char buf[256];
        ssize_t n = (p.revents & (POLLIN | POLLHUP)) ? ::read(fd, buf, sizeof buf) : 0;
        if (n > 0) said.append(buf, static_cast<size_t>(n));
        if (n == 0 && (p.revents & POLLHUP)) break;
    }
    return said;
}

class TestHostProcess {
public:
    // Starts the host with `args` in the current runtime folder (call
    // useFreshRuntimeFolder first) and waits until it listens.
    explicit TestHostProcess(std::vector<std::string> args = {}) {
        runtimeFolder_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        logFile_ = makeTempFolder("hostlog") + "requests.log";
        std::vector<std::string> argv = {platform::programFolder() + "testhost", "--log", logFile_};
        argv.insert(argv.end(), args.begin(), args.end());
        input_ = platform::makePipe();
        platform::Pipe ready = platform::makePipe();
        platform::SpawnIo io;
        io.stdinFd = input_.readFd;
        io.stdoutFd = ready.writeFd;
        io.stderrFd = 2;
        pid_ = platform::spawnProcess(argv, io);
        platform::closeFd(input_.readFd);
        platform::closeFd(ready.writeFd);
        // The host prints "READY" once it listens; its socket file appears
        // already at bind time, when a connection would still be refused.
        std::string said = readChildOutputUntil(ready.readFd, "READY");
        platform::closeFd(ready.readFd);
        if (said.find("READY") == std::string::npos) {
            stop();
            throw std::runtime_error("the test host did not start");
        }
    }
    ~TestHostProcess() { stop(); }
    TestHostProcess(const TestHostProcess&) = delete;
    TestHostProcess& operator=(const TestHostProcess&) = delete;

    // Ends the host the way a user would (end of its input) and waits for it.
    void stop() {
        if (pid_ <= 0) return;
        platform::closeFd(input_.writeFd);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!platform::processEnded(pid_)) {
            if (std::chrono::steady_clock::now() > until) {
                platform::killProcess(pid_);
                platform::waitProcess(pid_);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = 0;
    }

    // Every request the host received so far, one per line, as it logs them.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::FILE* f = std::fopen(logFile_.c_str(), "rb");
        if (!f) return lines;
        std::string line;
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line.push_back(static_cast<char>(c));
            }
        }
        std::fclose(f);
        return lines;
    }

    void clearRequests() const { std::filesystem::remove(logFile_); }
    pid_t pid() const { return pid_; }

private:
    std::string runtimeFolder_;
    std::string logFile_;
    platform::Pipe input_;
    pid_t pid_ = 0;
};

}  // namespace testing_support
