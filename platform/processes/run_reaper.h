#pragma once
// The reaper of one group run: a small process of the run's own that starts
// the tool below it and, at the run's end, ends and reaps exactly what came
// from the tool. The rules, which every path follows:
//
// Start (startReapedRun)
//   - This program starts the reaper (in its own memory, as posix_spawn
//     starts a child: nothing is copied), which makes itself a child subreaper
//     (PR_SET_CHILD_SUBREAPER), keeps only the tool's three standard
//     descriptors and the two pipes of the run, and starts the tool in a
//     process group of its own (the tool's pid is the group's id). The
//     reaper reports the tool's pid, or why it could not start; the start
//     returns only then.
//   - This program is never a subreaper itself: a process that any other
//     run, or anything else, left behind is none of its business.
// Running
//   - A process of the run whose parent ends (the tool itself, or a helper
//     between) becomes the reaper's child, whatever it did to its group,
//     session or environment: every process that came from the tool stays
//     below the reaper.
//   - The reaper reports the tool's end, with its status (128 + the signal
//     that ended it), leaving it unreaped, so that the tool's id (its
//     group's id) cannot pass to another process before the run's end.
// End (endReapedRun; also when this program ends or closes the run's pipe)
//   - The reaper ends the tool's group and the tool, reaps the tool, then
//     ends every child it has (the kernel's list of the reaper's children,
//     /proc/thread-self/children; only a kernel built without that list
//     makes it walk /proc) and reaps them, round after round as their own
//     children come to it, until it has none. Then it ends; the end
//     returns once it was reaped.
//   - The cost of a run grows with the processes of the run alone.
// Out of reach: only what the tool asked another program to start (a
// service, a scheduler): that never was below the tool.
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/processes/process.h"

namespace platform {

struct ReapedRun {
    pid_t reaper = -1;
    pid_t tool = -1;      // the tool's pid, its process group's id too
    int controlFd = -1;   // closed by the end: the reaper's signal to end the run
    int reportFd = -1;    // polls readable once the tool ended (or the reaper is gone)
    bool toolEnded = false;
    int toolStatus = -1;  // the tool's status when it ended by itself, else -1
    void* stacks = nullptr;  // the reaper's stacks, freed once it is reaped
};

// Starts argv (resolved with findExecutable) below a reaper of its own, with
// `io` as its standard descriptors and the caller's environment with
// `environmentAdditions`. Throws std::system_error with the errno of a pipe
// or process that could not be made, or of a tool that could not start.
ReapedRun startReapedRun(const std::vector<std::string>& argv, const SpawnIo& io,
                         const std::vector<std::string>& environmentAdditions);

// True once the tool has ended (waiting at most `waitMs` for the report).
bool reapedToolEnded(ReapedRun& run, int waitMs = 0);

// Ends the run (see the rules above) and returns the tool's status when it
// had ended by itself before, else -1.
int endReapedRun(ReapedRun& run);

}  // namespace platform
