#pragma once
// TCP peers on 127.0.0.1 for the socket and remote-table tests: the scripted
// peer (tests/fixtures/table_peer.py) and the test table server
// (tools/table_server.py), each logging every request it reads.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/processes/process.h"
#include "tests/support/test_host_process.h"
#include "tests/support/test_paths.h"

namespace table_tests {

struct LoggedRequest {
    bool packed = false;
    bool checkOk = false;
    std::string text;
};

// A Python program on 127.0.0.1 that prints "PORT <n>" first and logs every
// request it reads (packed flag, check flag, hexadecimal text per line).
class LoggingPeer {
public:
    LoggingPeer(const std::string& script, const std::vector<std::string>& arguments, const std::string& log)
        : log_(log) {
        platform::Pipe out = platform::makePipe();
        platform::SpawnIo io;
        io.stdinFd = -1;
        io.stdoutFd = out.writeFd;
        std::vector<std::string> command{testing_support::pythonCommand(), script};
        command.insert(command.end(), arguments.begin(), arguments.end());
        pid_ = platform::spawnProcess(command, io);
        platform::closeFd(out.writeFd);
        std::string said = testing_support::readChildOutputUntil(out.readFd, "\n");
        platform::closeFd(out.readFd);
        if (said.rfind("PORT ", 0) != 0 || said.find('\n') == std::string::npos) {
            stop();
            throw std::runtime_error("the peer did not start");
        }
        port_ = said.substr(5, said.find('\n') - 5);
    }
    ~LoggingPeer() { stop(); }
    LoggingPeer(const LoggingPeer&) = delete;
    LoggingPeer& operator=(const LoggingPeer&) = delete;

    const std::string& port() const { return port_; }

    void stop() {
        if (pid_ <= 0) return;
        platform::killProcess(pid_);
        platform::waitProcess(pid_);
        pid_ = 0;
    }

    // The requests once at least `n` were logged (or after 30 seconds: a
    // Python peer on a busy machine is slow).
    std::vector<LoggedRequest> waitForRequests(std::size_t n) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<LoggedRequest> r = requests();
        while (r.size() < n && std::chrono::steady_clock::now() < until) {
            ::poll(nullptr, 0, 10);
            r = requests();
        }
        return r;
    }

    std::vector<LoggedRequest> requests() const {
        std::vector<LoggedRequest> out;
        std::FILE* f = std::fopen(log_.c_str(), "rb");
        if (!f) return out;
        char p = 0, c = 0;
        while (std::fscanf(f, " %c %c ", &p, &c) == 2) {
            LoggedRequest r;
            r.packed = p == '1';
            r.checkOk = c == '1';
            int ch;
            std::string hex;
            while ((ch = std::fgetc(f)) != EOF && ch != '\n') hex.push_back(static_cast<char>(ch));
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                r.text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            out.push_back(std::move(r));
        }
        std::fclose(f);
        return out;
    }

private:
    std::string log_;
    std::string port_;
    pid_t pid_ = 0;
};

// The scripted peer: runs its steps (see the script's header).
class TablePeer : public LoggingPeer {
public:
    explicit TablePeer(const std::string& stepsJson, const std::string& log = newLog())
        : LoggingPeer(testing_support::fixturesFolder() + "table_peer.py", {stepsJson, log}, log) {}

    static std::string newLog() { return testing_support::makeTempFolder("peer") + "requests.log"; }
};

// The test table server of tools/ serving the table files of `folder`
// (options as its header lists them).
class TableServer : public LoggingPeer {
public:
    TableServer(const std::string& folder, const std::vector<std::string>& options,
                const std::string& log = TablePeer::newLog())
        : LoggingPeer(testing_support::fixturesFolder() + "../../tools/table_server.py", withFolder(folder, log, options),
                      log) {}

private:
    static std::vector<std::string> withFolder(const std::string& folder, const std::string& log,
                                               std::vector<std::string> options) {
        options.insert(options.begin(), {folder, log});
        return options;
    }
};

}  // namespace table_tests
