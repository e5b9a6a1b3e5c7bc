#pragma once
// Running command-line tools hidden and capturing what they print: the device
// browser's tool runner with its 3-second watchdog, and the general capture
// routine that the built-in functions and the table engine use.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/processes/child_run.h"

namespace foundation {

// Seconds the UI thread waits for the tool before killing it.
inline constexpr double kToolTimeLimitSeconds = 3.0;
// Read chunk of RunAndCapture and of RunToolWithTimeout: larger than a pipe
// holds (64 KiB by default), so that every read empties the pipe and a tool
// printing fast is read in as few wake-ups as the pipe allows.
inline constexpr size_t kRunReadChunk = 1u << 20;
// Read chunk of CaptureCommandOutput.
inline constexpr size_t kCaptureReadChunk = 2048;
// How long a read goes on, once the tool has ended or closed its standard
// output, while nothing more arrives: a helper the tool left behind holding an
// output open must not hold the result back. RunAndCapture waits this long
// for more standard error once the standard output has ended.
inline constexpr int kToolQuietMs = 100;
// The tool's standard output is kept up to this size: a listing larger than
// any device's (the largest have thousands of objects, a few MB) is a fault
// of the tool, and the run ends as TooMuchOutput.
inline constexpr size_t kToolOutputLimit = 64u << 20;
// Of its standard error only the last lines are kept: at most this many
// bytes, beginning at a line's start.
inline constexpr size_t kToolErrorTail = 64u << 10;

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
    std::string output;  // standard output (empty when it went over kToolOutputLimit)
    std::string errors;  // standard error: its last lines, at most kToolErrorTail bytes
    std::string failure; // why the tool did not start ("not found", "not executable", the system's text); empty when it ran
    bool tooMuchOutput = false;  // the standard output went over kToolOutputLimit
    int exitStatus = -1;         // the tool's exit status when it ended by itself (128 + signal), else -1
    std::atomic<bool> done{false};

    void Start();
    // The worker's body: runs the tool (command + " " + parameters) in a
    // process group of its own, reads its outputs within their limits, ends
    // whatever of the group is left, then sets done.
    void Execute();
    // Waits at most `ms` for done; true when it is set.
    bool WaitDone(int ms);
    // Stops a worker that overran: ends the tool and everything it started,
    // wakes its read and joins the thread. Safe to call when it already ended.
    void Terminate();

private:
    std::thread thread_;
    platform::RunCancel cancel_;
    std::mutex doneLock_;
    std::condition_variable doneSignal_;
};

// How a run of ExecuteWithTimeout ended, with what the tool printed.
enum class ToolEnd { Finished, NotStarted, TimedOut, TooMuchOutput };
struct ToolRun {
    ToolEnd end = ToolEnd::Finished;
    std::string output;   // standard output: complete when Finished, else empty
    std::string errors;   // standard error's last lines (kToolErrorTail); empty when TimedOut
    std::string failure;  // NotStarted: "not found", "not executable" or the system's text
    // Finished: the tool's exit status (128 + the signal that ended it), or
    // -1 when it was not seen ending by itself (it ran on after closing its
    // outputs and was ended with the run).
    int exitStatus = 0;
    // TimedOut: what it had printed on its standard output when it was
    // stopped (no listing: it says only how far the tool had got).
    std::string outputBeforeStop = {};
};

// Runs `command` with `parameters` under the time limit: ends when the tool
// has closed its outputs, or has ended and its outputs stayed quiet for
// kToolQuietMs; at once when it cannot start; and ends it, with everything
// it started, when it runs longer than kToolTimeLimitSeconds (time measured
// by the tick count) or prints more than kToolOutputLimit.
ToolRun RunToolWithTimeout(const std::string& command, const std::string& parameters);
// Its standard output alone: empty when the tool could not start or ran
// longer than the time limit.
std::string ExecuteWithTimeout(const std::string& command, const std::string& parameters);

// Runs a command line hidden and returns its standard output; its standard
// error goes to `errors` when given, else into the result with the output.
// Throws std::system_error when the pipe or the process fails.
std::string RunAndCapture(const std::string& commandLine, platform::RunCancel* cancel = nullptr,
                          std::string* errors = nullptr);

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
