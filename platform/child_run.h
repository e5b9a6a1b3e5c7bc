#pragma once
// One run of a command-line child: started, its standard output and standard
// error read under limits, and at the end of the run ended together with
// whatever it started. The rules of a run, which every path follows:
//
// Start
//   - With `ownGroup`, the child runs in a process group of its own (its pid
//     is the group's id) and carries a run mark, "BB_RUN_MARK=<our pid>-<n>",
//     in its environment, which its children and theirs inherit.
//
// Read (the run's states: reading, then quiet, then over)
//   - Reading: both outputs are read as they come, standard output up to
//     `outputLimit` bytes (one byte more ends the read: `overflow`), standard
//     error keeping only its last `errorTail` bytes (`errorsCut` when more
//     came), starting at a line's beginning.
//   - Quiet: once the child has ended (`quietAfterEndMs` >= 0) or closed its
//     standard output, the read goes on only while something arrives: after
//     `quietMs` without a byte on either output it is over, even when a
//     helper the child left behind still holds an output open
//     (`outputsHeldOpen`).
//   - Over at once: both outputs closed, the run cancelled (RunCancel, from any
//     thread), or a read failure (`readFailure`, an errno).
//
// End (only for `ownGroup`; otherwise the child is waited for with
// `waitForEnd`, else reaped in the background when it ends)
//   - The group is ended with SIGKILL while the child is not yet reaped, so
//     that its id cannot have passed to another process; then the child is
//     reaped (killed first when it still ran).
//   - When the run did not end cleanly (cancelled, overflow, an output still
//     held open, or the child still running when the read ended), the
//     processes that left the group (setsid, setpgid) are found by the run
//     mark in their environment and ended too.
//   - Orphans: from the run's start to its end this program is a child
//     subreaper (PR_SET_CHILD_SUBREAPER; the last group run at a time turns
//     it off again, unless it was on before), so a process of the run whose
//     parent ended (the child itself, or a helper between) becomes this
//     program's child, whatever it did to its group, session or
//     environment. At every end, clean or not, each such child is ended
//     with everything below it and reaped (EndOrphansOfRun): a child of
//     this program that spawnProcess did not start, in a group or session
//     other than the program's own, started no earlier than the run's
//     child. One that started earlier came from elsewhere and is only
//     reaped when it ends. Out of reach: a process of the run that joined
//     this program's own process group. Two group runs at once: the first
//     to end also ends what the other's processes left orphaned by then.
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
    bool ownGroup = false;      // process group and run mark (see the rules above)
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

// Ends and reaps the orphans of a group run (see the rules above) whose
// child `runChild` started at `runStart` (clock ticks after boot,
// /proc/<pid>/stat): one walk over /proc per round (a round more for each
// level of processes below an orphan), looking closely only at processes
// born since the run's child. Returns how many children of this program
// were ended.
int EndOrphansOfRun(pid_t runChild, unsigned long long runStart);

// Ends every process of this user other than this program whose environment
// holds the entry `mark` ("NAME=value"). Returns how many were ended.
int EndMarkedProcesses(const std::string& mark);

}  // namespace platform
