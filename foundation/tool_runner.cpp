#include "foundation/tool_runner.h"

#include "foundation/general_utils.h"
#include "foundation/tick_count.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "platform/base/guard.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "platform/base/text1252.h"

namespace foundation {

namespace {

// A program folder with a blank in its path would split the executable's
// name into two arguments: quote it then, and only then.
std::string commandLineOf(const std::string& command, const std::string& parameters) {
    const bool needsQuotes = command.find_first_of(" \t") != std::string::npos && command.front() != '"';
    return (needsQuotes ? "\"" + command + "\"" : command) + " " + parameters;
}

}  // namespace

std::string RunAndCapture(const std::string& commandLine, platform::RunCancel* cancel, std::string* errors) {
    platform::ChildRunOptions options;
    options.errors = errors ? platform::ChildRunOptions::Errors::Apart : platform::ChildRunOptions::Errors::Merged;
    options.quietMs = kToolQuietMs;
    options.readChunk = kRunReadChunk;
    options.cancel = cancel;
    const std::vector<std::string> argv = platform::splitCommandLine(commandLine);
    platform::ChildRunResult run = platform::RunChild(argv, options);
    if (run.startFailure != 0) throw std::system_error(run.startFailure, std::generic_category(), commandLine);
    if (errors) *errors = std::move(run.errors);
    if (run.readFailure != 0) throw std::system_error(run.readFailure, std::generic_category(), "reading tool output");
    return std::move(run.output);
}

TParallelExecute::~TParallelExecute() { Terminate(); }

void TParallelExecute::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { platform::runGuarded("tool runner", [this] { Execute(); }); });
}

void TParallelExecute::Execute() {
    done.store(false, std::memory_order_release);
    platform::ChildRunOptions options;
    options.errors = platform::ChildRunOptions::Errors::Apart;
    options.ownGroup = true;
    options.outputLimit = kToolOutputLimit;
    options.errorTail = kToolErrorTail;
    options.quietAfterEndMs = kToolQuietMs;
    options.quietMs = kToolQuietMs;
    options.readChunk = kRunReadChunk;
    options.cancel = &cancel_;
    try {
        const std::vector<std::string> argv = platform::splitCommandLine(commandLineOf(command, parameters));
        platform::ChildRunResult run = platform::RunChild(argv, options);
        if (run.startFailure != 0) throw std::system_error(run.startFailure, std::generic_category(), command);
        if (run.readFailure != 0) throw std::system_error(run.readFailure, std::generic_category(), "reading tool output");
        tooMuchOutput = run.overflow;
        // A listing cut at the limit is no listing: nothing of it is kept.
        output = run.overflow ? std::string() : std::move(run.output);
        errors = std::move(run.errors);
        exitStatus = run.exitStatus;
    } catch (const std::system_error& e) {
        // Not started (or its output unreadable): the run is over, with nothing.
        output.clear();
        const int code = e.code().value();
        if (code == ENOENT)
            failure = platform::fileExists(command) ? "not executable" : "not found";
        else
            failure = platform::systemErrorText(code);
    }
    {
        std::lock_guard<std::mutex> guard(doneLock_);
        done.store(true, std::memory_order_release);
    }
    doneSignal_.notify_all();
}

bool TParallelExecute::WaitDone(int ms) {
    std::unique_lock<std::mutex> guard(doneLock_);
    return doneSignal_.wait_for(guard, std::chrono::milliseconds(ms),
                                [this] { return done.load(std::memory_order_acquire); });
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

    // The UI thread waits here without processing messages; it wakes as soon
    // as the worker is done, and every slice to look at the time.
    constexpr int kWaitSliceMs = 20;
    const int limitMs = static_cast<int>(kToolTimeLimitSeconds * 1000);
    const std::int32_t start = GetTickMilliseconds();
    bool finished = false;
    for (;;) {
        if (worker.WaitDone(kWaitSliceMs)) {
            finished = true;
            break;
        }
        if (ElapsedTicks(start) > limitMs) break;
    }
    if (finished) {
        run.end = !worker.failure.empty() ? ToolEnd::NotStarted
                  : worker.tooMuchOutput  ? ToolEnd::TooMuchOutput
                                          : ToolEnd::Finished;
        run.output = std::move(worker.output);
        run.errors = std::move(worker.errors);
        run.failure = std::move(worker.failure);
        run.exitStatus = worker.exitStatus;
    } else {
        run.end = ToolEnd::TimedOut;
        // The tool this run started is ended with its process group and
        // whatever came from it (the run's reaper), never by the
        // executable's name: a search by name would end the first process
        // of that name on the machine, which may be another program's run
        // of the same tool while this one kept running.
        worker.Terminate();
        // Kept apart from the output, which a stopped run never has.
        run.outputBeforeStop = std::move(worker.output);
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
    // The command's input is empty (end-of-file at once, rather than a
    // command reading its input waiting forever); its standard error is the
    // program's own. The read ends with the command: what its output holds
    // then is read, and nothing waits on an empty pipe.
    platform::ChildRunOptions options;
    options.stdinFd = -1;
    options.errors = platform::ChildRunOptions::Errors::Inherited;
    options.quietAfterEndMs = 0;
    options.quietMs = -1;
    options.waitForEnd = true;
    options.readChunk = kCaptureReadChunk;
    platform::ChildRunResult run;
    try {
        run = platform::RunChild(argv, options);
    } catch (const std::system_error& e) {
        throw std::runtime_error("Failed to create pipe for standard output. System error message: " +
                                 platform::systemErrorText(e.code().value()));
    }
    // A command that cannot start gives an empty output.
    output = std::move(run.output);
    return static_cast<int>(output.size());
}

}  // namespace foundation
