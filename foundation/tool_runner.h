#pragma once
// Running command-line tools hidden and capturing what they print: the device
// browser's tool runner with its 3-second watchdog, and the general capture
// routine that the built-in functions and the table engine use.
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace foundation {

// Seconds the UI thread waits for the tool before killing it.
inline constexpr double kToolTimeLimitSeconds = 3.0;
// Read chunk of RunAndCapture and of CaptureCommandOutput.
inline constexpr size_t kRunReadChunk = 4096;
inline constexpr size_t kCaptureReadChunk = 2048;
// How long RunAndCapture waits for more standard error once the standard
// output has ended.
inline constexpr int kErrorDrainMs = 100;
// Poll period of CaptureCommandOutput while the command runs.
inline constexpr int kCapturePollMs = 50;

// Lets another thread stop a RunAndCapture that is blocked reading: it kills
// the child it started and wakes the read.
class CaptureCancel {
public:
    CaptureCancel();
    ~CaptureCancel();
    CaptureCancel(const CaptureCancel&) = delete;
    CaptureCancel& operator=(const CaptureCancel&) = delete;

    void cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    int wakeFd() const { return wake_[0]; }
    // The running child, recorded by RunAndCapture (0 when none).
    void setChild(pid_t pid);

private:
    std::mutex lock_;
    pid_t child_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> cancelled_{false};
};

// The worker of ExecuteWithTimeout. Created idle; Start() runs Execute() on its
// own thread. The output is complete whenever `done` reads true (acquire).
class TParallelExecute {
public:
    TParallelExecute() = default;
    ~TParallelExecute();
    TParallelExecute(const TParallelExecute&) = delete;
    TParallelExecute& operator=(const TParallelExecute&) = delete;

    std::string command;
    std::string parameters;
    std::string output;  // standard output
    std::string errors;  // standard error
    std::string failure; // why the tool did not start ("not found", "not executable", the system's text); empty when it ran
    std::atomic<bool> done{false};

    void Start();
    // The worker's body: output and errors := RunAndCapture(command + " " +
    // parameters) (or failure, when it cannot start), then done.
    void Execute();
    // Stops a worker that overran: kills the tool it started, wakes its read
    // and joins the thread. Safe to call when it already ended.
    void Terminate();

private:
    std::thread thread_;
    CaptureCancel cancel_;
};

// How a run of ExecuteWithTimeout ended, with what the tool printed.
enum class ToolEnd { Finished, NotStarted, TimedOut };
struct ToolRun {
    ToolEnd end = ToolEnd::Finished;
    std::string output;   // standard output: complete when Finished, else empty
    std::string errors;   // standard error: complete when Finished, else empty
    std::string failure;  // NotStarted: "not found", "not executable" or the system's text
};

// Runs `command` with `parameters` under the time limit: ends when the tool
// has closed its outputs, at once when it cannot start, and kills it when it
// runs longer than kToolTimeLimitSeconds.
ToolRun RunToolWithTimeout(const std::string& command, const std::string& parameters);
// Its standard output alone: empty when the tool could not start or ran
// longer than the time limit.
std::string ExecuteWithTimeout(const std::string& command, const std::string& parameters);

// Runs a command line hidden and returns its standard output; its standard
// error goes to `errors` when given, else into the result with the output.
// Throws std::system_error when the pipe or the process fails.
std::string RunAndCapture(const std::string& commandLine, CaptureCancel* cancel = nullptr, std::string* errors = nullptr);

// Finds the first running process (pid order, never this program) whose
// executable name matches `name`; kills it when `terminate` is set.
bool KillProcessByName(const std::string& name, bool terminate);

// The value part of a tool output line: what follows `prefix`, trimmed, without
// its first and last character, without its first comma. Empty when the line
// does not contain the prefix.
std::string ValueAfterPrefix(std::string_view prefix, std::string_view line);

// Runs a command line hidden, waits for its end and returns the number of bytes
// of its standard output, which `output` receives. Throws std::runtime_error
// only when a pipe cannot be created; a command that cannot start gives 0.
int CaptureCommandOutput(const std::string& commandLine, std::string& output);
// The same for a program and its arguments given one by one (argv[0] the
// program): each value reaches the program as exactly one argument, whatever
// blanks or quotes it holds.
int CaptureCommandOutput(const std::vector<std::string>& argv, std::string& output);

}  // namespace foundation
