#pragma once
// One run of a command-line child: started, its standard output and standard
// error read under limits, and at the end of the run ended together with
// whatever it started. The rules of a run, which every path follows:
//
// Start
//   - With `ownGroup`, the child runs below a reaper of the run's own (see
//     run_reaper.h) in a process group of its own (its pid is the group's
//     id), with only its three standard descriptors.
//
// Read (the run's states: reading, then quiet, then over)
//   - Reading: both outputs are read as they come, standard output up to
//     `outputLimit` bytes (one byte more ends the read: `overflow`), standard
//     error keeping only its last `errorTail` bytes (`errorsCut` when more
//     came), starting at a line's beginning. The kept output's buffer never
//     grows past `outputLimit`; the read buffer is `readChunk` bytes.
//   - Quiet: once the child has ended (`quietAfterEndMs` >= 0) or closed its
//     standard output, the read goes on only while something arrives: after
//     `quietMs` without a byte on either output it is over, even when a
//     helper the child left behind still holds an output open
//     (`outputsHeldOpen`).
//   - Over at once: both outputs closed, the run cancelled (RunCancel, from any
//     thread), or a read failure (`readFailure`, an errno).
//
// End (only for `ownGroup`; otherwise the child is waited for with
//   `waitForEnd`, else reaped in the background when it ends, and what it
//   left running is left alone)
//   - The run's reaper ends the group with SIGKILL while the child is not yet
//     reaped, so that its id cannot have passed to another process; then the
//     child (killed first when it still ran), and then every process that
//     came from it, whatever it did to its group, session or environment:
//     each became the reaper's when its parent ended. Nothing else is
//     reached: not what another run, a plain run or this program started,
//     so any number of runs, group runs or not, may go on at once.
//   - The run returns once all of them are reaped. Its cost grows with the
//     processes of the run, not with those of the machine.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Lets another thread stop a run: it ends the child (its group, for a group
// run) and wakes the read.
class RunCancel {
public:
    RunCancel();
    ~RunCancel();
    RunCancel(const RunCancel&) = delete;
    RunCancel& operator=(const RunCancel&) = delete;

    void cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    int wakeFd() const { return wake_[0]; }
    // The running child (0 when none) and whether its group is to be ended
    // with it; recorded by the run.
    void setChild(pid_t pid, bool group);

private:
    std::mutex lock_;
    pid_t child_ = 0;
    bool group_ = false;
    int wake_[2] = {-1, -1};
    std::atomic<bool> cancelled_{false};
};

struct ChildRunOptions {
    int stdinFd = 0;            // the child's standard input (-1: /dev/null)
    // Standard error: into the output, read apart into `errors`, or left to
    // the caller's own standard error.
    enum class Errors { Merged, Apart, Inherited } errors = Errors::Merged;
    bool ownGroup = false;      // a reaper, a process group (see the rules above)
    size_t outputLimit = static_cast<size_t>(-1);
    size_t errorTail = static_cast<size_t>(-1);
    int quietAfterEndMs = -1;   // -1: the child's end alone does not end the read
    int quietMs = 100;          // how long "quiet" lasts (-1: until the outputs close)
    bool waitForEnd = false;    // without ownGroup: the run waits for the child's end
    size_t readChunk = 4096;
    RunCancel* cancel = nullptr;
};

struct ChildRunResult {
    std::string output;
    std::string errors;            // with Errors::Apart
    bool overflow = false;         // more standard output than outputLimit
    bool errorsCut = false;        // standard error's beginning was dropped
    bool cancelled = false;
    bool outputsHeldOpen = false;  // an output was still open when the read ended
    bool childRanOn = false;       // the child had not ended when the read was over
    int startFailure = 0;          // errno of a child that could not start (spawnProcess), else 0
    int readFailure = 0;           // errno of a failed read or poll, else 0
    // The child's exit status (128 + the signal that ended it) when it ended
    // by itself and was waited for; -1 otherwise (still running when the run
    // ended it, cancelled, or reaped in the background).
    int exitStatus = -1;
};

// Runs argv under the options. Throws std::system_error when a pipe cannot
// be made; a child that cannot start gives `startFailure`.
ChildRunResult RunChild(const std::vector<std::string>& argv, const ChildRunOptions& options);

}  // namespace platform
