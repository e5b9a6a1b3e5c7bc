#pragma once
// Processes and pipes: the stand-in for CreateProcess, anonymous pipes and the
// toolhelp process snapshot. Processes start through posix_spawn with an
// argument vector; no shell ever sees a command line.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// Splits a command line the way Windows programs split theirs: blanks and tabs
// separate arguments, double quotes group, 2n backslashes before a quote give n
// backslashes and a quote toggle, 2n+1 give n backslashes and a literal quote,
// "" inside a quoted run is a literal quote; the program name takes quotes only.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The file to run for a program name: a Windows-style path is resolved as a
// path ("X.exe" falls back to "X" when only that exists); a bare name is looked
// up in the program folder first, then on PATH. Empty when nothing is found.
std::string findExecutable(const std::string& program);

struct SpawnIo {
    int stdinFd = 0;   // the child's standard input (-1: /dev/null)
    int stdoutFd = 1;  // its standard output
    int stderrFd = 2;  // its standard error
};

// Starts argv[0] (resolved with findExecutable) with these descriptors and the
// caller's environment and folder. Throws std::system_error on failure.
pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnIo& io);

struct SpawnOptions {
    std::string workingFolder;  // empty: the caller's folder
    // A child of its own session, left to run on: it outlives this program's
    // terminal and process group, and is reaped in the background.
    bool detached = false;
    // A process group of its own (its pid is the group's id), so that the
    // group can be ended with whatever the child started in it.
    bool ownGroup = false;
    // "NAME=value" entries added to the caller's environment for this child
    // only (an entry replaces the caller's variable of that name).
    std::vector<std::string> environmentAdditions;
};
// The same with a working folder and, when asked, detached.
pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnIo& io, const SpawnOptions& options);
// The caller's environment with `additions` ("NAME=value", each replacing the
// caller's variable of that name), ended by a null entry: pointers into
// environ and into `additions`, valid while both are unchanged.
std::vector<char*> environmentWith(const std::vector<std::string>& additions);

// Opens a document (or a folder) with the desktop's default application,
// without waiting for it. False when no opener could be started.
bool openWithDefaultApplication(const std::string& path);

// The priority classes of the program: normal, high and real-time, as nice
// values 0, -10 and -20. False (nothing changed) when the system refuses.
enum class PriorityClass { Normal, High, RealTime };
bool setProcessPriority(PriorityClass priority);
// The program's nice value now.
int processNiceValue();

// A pipe whose two ends are closed on exec; throws std::system_error.
struct Pipe {
    int readFd = -1;
    int writeFd = -1;
};
Pipe makePipe();
void closeFd(int& fd);

// Waits for a child; returns its exit status (128+signal when killed), or -1.
int waitProcess(pid_t pid);
// Non-blocking wait: true when the child has ended (status then filled).
bool processEnded(pid_t pid, int* status = nullptr);
// Leaves a child to run on: it is waited for in the background when it ends,
// so it never lingers as a zombie and nobody blocks on it.
void reapWhenEnded(pid_t pid);

struct ProcessEntry {
    pid_t pid = 0;
    std::string exePath;  // full executable path, or argv[0] when unreadable
};
// The running processes in ascending pid order, without the program itself.
std::vector<ProcessEntry> listProcesses();
// Ends a process at once (SIGKILL). True when the signal was delivered.
bool killProcess(pid_t pid);

// The system's text for an errno value.
std::string systemErrorText(int code);

}  // namespace platform
