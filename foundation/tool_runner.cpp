#include "foundation/tool_runner.h"

#include "foundation/general_utils.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "platform/guard.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text1252.h"

namespace foundation {

using platform::closeFd;

CaptureCancel::CaptureCancel() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

CaptureCancel::~CaptureCancel() {
    closeFd(wake_[0]);
    closeFd(wake_[1]);
}

void CaptureCancel::setChild(pid_t pid) {
    std::lock_guard<std::mutex> guard(lock_);
    child_ = pid;
    if (pid > 0 && cancelled_.load(std::memory_order_acquire)) platform::killProcess(pid);
}

void CaptureCancel::cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_.store(true, std::memory_order_release);
    if (child_ > 0) platform::killProcess(child_);
    if (wake_[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
    }
}

std::string RunAndCapture(const std::string& commandLine, CaptureCancel* cancel, std::string* errors) {
    platform::Pipe pipe = platform::makePipe();
    platform::Pipe errorPipe;
    if (errors) errors->clear();
    pid_t pid = 0;
    try {
        if (errors) errorPipe = platform::makePipe();
        platform::SpawnIo io;
        io.stdinFd = 0;
        io.stdoutFd = pipe.writeFd;
        io.stderrFd = errors ? errorPipe.writeFd : pipe.writeFd;
        pid = platform::spawnProcess(platform::splitCommandLine(commandLine), io);
    } catch (...) {
        closeFd(pipe.readFd);
        closeFd(pipe.writeFd);
        closeFd(errorPipe.readFd);
        closeFd(errorPipe.writeFd);
        throw;
    }
    if (cancel) cancel->setChild(pid);
    closeFd(pipe.writeFd);
    closeFd(errorPipe.writeFd);

    std::string result;
    char chunk[kRunReadChunk];
    int failure = 0;
    // Standard output, then (when kept apart) standard error; -1 once closed.
    int sources[2] = {pipe.readFd, errors ? errorPipe.readFd : -1};
    std::string* sinks[2] = {&result, errors};
    while (sources[0] >= 0 || sources[1] >= 0) {
        pollfd fds[3] = {{sources[0], POLLIN, 0}, {sources[1], POLLIN, 0}, {cancel ? cancel->wakeFd() : -1, POLLIN, 0}};
        // Once the output has ended, standard error is only drained: a tool
        // (or a child of it) that keeps it open must not hold the result back.
        int ready = ::poll(fds, 3, sources[0] >= 0 ? -1 : kErrorDrainMs);
        if (ready == 0) break;
        if (ready < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        if (cancel && cancel->cancelled()) break;
        for (int i = 0; i < 2 && failure == 0; ++i) {
            if (sources[i] < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(sources[i], chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // 0: the tool closed this output, the normal end
                if (n < 0) failure = errno;
                closeFd(sources[i]);
                sources[i] = -1;
            }
        }
        if (failure != 0) break;
    }
    closeFd(sources[0]);
    closeFd(sources[1]);
    if (cancel) cancel->setChild(0);
    if (cancel && cancel->cancelled()) {
        platform::killProcess(pid);
        platform::waitProcess(pid);
    } else {
        // The output has ended: that is the result. A tool that lingers after
        // closing its output must not hold it back (nor run into the watchdog).
        platform::reapWhenEnded(pid);
    }
    if (failure != 0) throw std::system_error(failure, std::generic_category(), "reading tool output");
    return result;
}

TParallelExecute::~TParallelExecute() { Terminate(); }

void TParallelExecute::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { platform::runGuarded("tool runner", [this] { Execute(); }); });
}

void TParallelExecute::Execute() {
    done.store(false, std::memory_order_release);
    // A program folder with a blank in its path would split the executable's
    // name into two arguments: quote it then, and only then.
    const bool needsQuotes = command.find_first_of(" \t") != std::string::npos && command.front() != '"';
    try {
        output = RunAndCapture((needsQuotes ? "\"" + command + "\"" : command) + " " + parameters, &cancel_, &errors);
    } catch (const std::system_error& e) {
        // Not started (or its output unreadable): the run is over, with nothing.
        output.clear();
        const int code = e.code().value();
        if (code == ENOENT)
            failure = platform::fileExists(command) ? "not executable" : "not found";
        else
            failure = platform::systemErrorText(code);
    }
    done.store(true, std::memory_order_release);
}

void TParallelExecute::Terminate() {
    if (!thread_.joinable()) return;
    if (!done.load(std::memory_order_acquire)) cancel_.cancel();
    thread_.join();
}

ToolRun RunToolWithTimeout(const std::string& command, const std::string& parameters) {
    ToolRun run;
    TParallelExecute worker;
    worker.command = command;
    worker.parameters = parameters;
    worker.output.clear();
    worker.done.store(false, std::memory_order_release);
    worker.Start();

    const auto start = std::chrono::steady_clock::now();
    bool finished = false;
    for (;;) {
        // Give the rest of the time slice away; no messages are processed here.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (worker.done.load(std::memory_order_acquire)) {
            finished = true;
            break;
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() > kToolTimeLimitSeconds) break;
    }
    if (finished) {
        run.end = worker.failure.empty() ? ToolEnd::Finished : ToolEnd::NotStarted;
        run.output = std::move(worker.output);
        run.errors = std::move(worker.errors);
        run.failure = std::move(worker.failure);
    } else {
        run.end = ToolEnd::TimedOut;
        // The tool this run started is ended, by its process: a search by
        // the executable's name would end the first process of that name on
        // the machine, which may be another program's run of the same tool
        // (another browser, a script) while this one kept running.
        worker.Terminate();  // whatever it read so far is discarded
    }
    return run;
}

std::string ExecuteWithTimeout(const std::string& command, const std::string& parameters) {
    return RunToolWithTimeout(command, parameters).output;
}

namespace {
// Upper-cased, and without ".EXE": on this system "X.exe" runs as "X".
std::string processKey(std::string_view name) {
    std::string key = platform::upperText(name);
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".EXE") == 0) key.resize(key.size() - 4);
    return key;
}
}  // namespace

bool KillProcessByName(const std::string& name, bool terminate) {
    const std::string wanted = processKey(platform::fileNamePart(name));
    if (wanted.empty()) return false;
    for (const platform::ProcessEntry& p : platform::listProcesses()) {
        if (processKey(platform::fileNamePart(p.exePath)) == wanted || processKey(p.exePath) == wanted) {
            if (terminate) platform::killProcess(p.pid);
            return true;
        }
    }
    return false;
}

std::string ValueAfterPrefix(std::string_view prefix, std::string_view line) {
    size_t at = line.find(prefix);
    if (at == std::string_view::npos) return {};
    std::string_view rest = line.substr(at + prefix.size());
    rest = TrimControls(rest);
    std::string value = rest.size() <= 2 ? std::string() : std::string(rest.substr(1, rest.size() - 2));
    if (size_t comma = value.find(','); comma != std::string::npos) value.erase(comma, 1);
    return value;
}

int CaptureCommandOutput(const std::string& commandLine, std::string& output) {
    return CaptureCommandOutput(platform::splitCommandLine(commandLine), output);
}

int CaptureCommandOutput(const std::vector<std::string>& argv, std::string& output) {
    output.clear();
    if (argv.empty()) return 0;
    platform::Pipe in, out;
    try {
        in = platform::makePipe();
    } catch (const std::system_error& e) {
        throw std::runtime_error("Failed to create pipe for standard input. System error message: " +
                                 platform::systemErrorText(e.code().value()));
    }
    try {
        out = platform::makePipe();
    } catch (const std::system_error& e) {
        closeFd(in.readFd);
        closeFd(in.writeFd);
        throw std::runtime_error("Failed to create pipe for standard output. System error message: " +
                                 platform::systemErrorText(e.code().value()));
    }
    auto closeAll = [&] {
        closeFd(in.readFd);
        closeFd(in.writeFd);
        closeFd(out.readFd);
        closeFd(out.writeFd);
    };
    pid_t pid = 0;
    try {
        platform::SpawnIo io;
        io.stdinFd = in.readFd;
        io.stdoutFd = out.writeFd;
        io.stderrFd = 2;
        pid = platform::spawnProcess(argv, io);
    } catch (const std::system_error&) {
        closeAll();
        return 0;
    }
    closeFd(out.writeFd);
    // Nothing is ever written to the command's input: give it end-of-file at
    // once rather than leaving a command that reads its input waiting forever.
    closeFd(in.writeFd);
    closeFd(in.readFd);
    ::fcntl(out.readFd, F_SETFL, ::fcntl(out.readFd, F_GETFL) | O_NONBLOCK);

    char chunk[kCaptureReadChunk];
    bool closed = false;
    // Reads whatever the pipe holds now, never waiting on an empty pipe.
    auto drain = [&] {
        for (;;) {
            ssize_t n = ::read(out.readFd, chunk, sizeof chunk);
            if (n > 0) {
                output.append(chunk, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) closed = true;
            break;
        }
    };
    while (!platform::processEnded(pid)) {
        drain();
        if (closed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kCapturePollMs));
        } else {
            pollfd fd{out.readFd, POLLIN, 0};
            ::poll(&fd, 1, kCapturePollMs);
        }
    }
    drain();
    closeAll();
    return static_cast<int>(output.size());
}

}  // namespace foundation
