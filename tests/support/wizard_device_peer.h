#pragma once
// A serial device on a pty for wizard-driver tests
// (tests/fixtures/wizard_device_peer.py): it prints its pty's path, checks
// each request's CRC-16/MODBUS with crcmod and answers the given replies in
// turn.
#include <string>
#include <vector>

#include "platform/processes/process.h"
#include "tests/support/test_host_process.h"
#include "tests/support/test_paths.h"

namespace testing_support {

class WizardDevicePeer {
public:
    WizardDevicePeer(int requestLength, const std::vector<std::string>& replies) {
        platform::Pipe in = platform::makePipe();
        platform::Pipe out = platform::makePipe();
        platform::SpawnIo io;
        io.stdinFd = in.readFd;
        io.stdoutFd = out.writeFd;
        std::vector<std::string> argv = {pythonCommand(),
                                         fixturesFolder() + "wizard_device_peer.py",
                                         std::to_string(requestLength)};
        argv.insert(argv.end(), replies.begin(), replies.end());
        pid_ = platform::spawnProcess(argv, io);
        platform::closeFd(in.readFd);
        platform::closeFd(out.writeFd);
        stdin_ = in.writeFd;
        stdout_ = out.readFd;
        std::string line = readChildOutputUntil(stdout_, "\n");
        if (line.find('\n') != std::string::npos) path_ = line.substr(0, line.find('\n'));
    }
    ~WizardDevicePeer() { finish(); }
    const std::string& path() const { return path_; }
    // Ends the peer: its lines "REQ <hex> ok|no" and "REQUESTS <n>".
    std::vector<std::string> finish() {
        if (pid_ <= 0) return {};
        platform::closeFd(stdin_);
        std::string said = readChildOutputUntil(stdout_, "REQUESTS");
        said += readChildOutputUntil(stdout_, "\n");
        platform::closeFd(stdout_);
        platform::waitProcess(pid_);
        pid_ = -1;
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = said.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(said.substr(start, end - start));
        return lines;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string path_;
};

}  // namespace testing_support
