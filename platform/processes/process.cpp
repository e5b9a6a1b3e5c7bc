/*
 * Starts, finds, waits for, lists and ends processes through POSIX and /proc. splitCommandLine
 * turns a command line into an argument vector, findExecutable turns argv[0] into a runnable file,
 * and spawnProcess hands that file, the three standard descriptors, an optional folder and the
 * environment built by environmentWith to posix_spawn, throwing std::system_error when any step
 * fails. Detached children go to reapWhenEnded, which waits for them on a background thread so
 * they never linger as zombies.
 */
#include "platform/processes/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/files/paths.h"
#include "platform/base/text1252.h"

// The process's own environment: environmentWith filters it, and spawnProcess passes it unchanged
// when no additions are given.
extern char** environ;

namespace platform {
namespace {

// stat follows symbolic links, so a link to an executable regular file counts, while an executable
// directory does not.
bool isExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool endsWithExe(const std::string& name) {
    // The size must exceed 4, so the name ".exe" alone is not taken, and stripping the suffix
    // always leaves at least one character.
    return name.size() > 4 && sameTextNoCase(std::string_view(name).substr(name.size() - 4), ".exe");
}

// The path itself, or without ".exe" when only that one can run.
std::string withExeFallback(const std::string& path) {
    if (isExecutableFile(path)) return path;
    if (endsWithExe(path)) {
        // Example: "tool.exe" cannot run, so "tool" is tried instead.
        std::string bare = resolvePath(path.substr(0, path.size() - 4), "/");
        if (isExecutableFile(bare)) return bare;
    }
    return {};
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view s) {
    std::vector<std::string> args;
    size_t i = 0, n = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };

    // Program name: quotes group, backslashes are ordinary.
    {
        std::string prog;
        bool quoted = false;
        // Example: `"C:\My Tools\a.exe" -x` gives `C:\My Tools\a.exe`: the quotes only toggle, and
        // the blank inside them is kept.
        while (i < n && (quoted || !blank(s[i]))) {
            if (s[i] == '"')
                quoted = !quoted;
            else
                prog.push_back(s[i]);
            ++i;
        }
        // Any non-empty input yields an args[0], even an empty one: " x" gives {"", "x"}.
        if (!prog.empty() || n > 0) args.push_back(prog);
    }
    while (i < n) {
        while (i < n && blank(s[i])) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !blank(s[i]))) {
            if (s[i] == '\\') {
                size_t count = 0;
                while (i < n && s[i] == '\\') ++count, ++i;
                if (i < n && s[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
            } else if (s[i] == '"') {
                // Example: `"a""b"` opens a quoted run, turns `""` into a literal quote and closes
                // at the end, giving `a"b`.
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.push_back(s[i++]);
            }
        }
        args.push_back(arg);
    }
    if (args.size() == 1 && args[0].empty() && n == 0) args.clear();
    return args;
}

std::string findExecutable(const std::string& program) {
    if (program.empty()) return {};
    // A name with a slash, a backslash or '%' is resolved only as a path and is never looked up on
    // PATH.
    if (program.find_first_of("/\\") != std::string::npos || program.find("%") != std::string::npos)
        return withExeFallback(resolvePath(program));
    if (std::string local = withExeFallback(resolvePath(program)); !local.empty()) return local;
    std::string bare = endsWithExe(program) ? program.substr(0, program.size() - 4) : program;
    const char* pathEnv = std::getenv("PATH");
    // Without PATH, the search uses /usr/bin, then /bin.
    std::string path = pathEnv ? pathEnv : "/usr/bin:/bin";
    size_t start = 0;
    // The `<=` lets a trailing ':' yield a last empty entry, which means the current folder:
    // "/bin:" searches /bin, then ".".
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) dir = ".";
        // Each folder is tried with the name as given, then without ".exe", before the next folder
        // is tried.
        for (const std::string& name : {program, bare}) {
            std::string candidate = dir + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::vector<char*> environmentWith(const std::vector<std::string>& additions) {
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<char*> entries;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view name = nameOf(*e);
        // A variable is dropped when any addition has the same name (the text before the first
        // '=').
        const bool replaced = std::any_of(additions.begin(), additions.end(),
                                          [&](const std::string& a) { return nameOf(a) == name; });
        if (!replaced) entries.push_back(*e);
    }
    // These pointers point into `additions`, which must stay unchanged until posix_spawn has
    // returned.
    for (const std::string& a : additions) entries.push_back(const_cast<char*>(a.c_str()));
    entries.push_back(nullptr);
    return entries;
}

pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnIo& io) {
    return spawnProcess(argv, io, SpawnOptions{});
}

pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnIo& io, const SpawnOptions& options) {
    if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "empty command line");
    std::string file = findExecutable(argv[0]);
    if (file.empty()) throw std::system_error(ENOENT, std::generic_category(), argv[0]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor opens /dev/null at the target. A descriptor already at its target gets
    // no action, so the child inherits it as it is.
    auto bind = [&](int fd, int target, int flags) {
        if (fd < 0)
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags, 0);
        else if (fd != target)
            posix_spawn_file_actions_adddup2(&actions, fd, target);
    };
    bind(io.stdinFd, 0, O_RDONLY);
    bind(io.stdoutFd, 1, O_WRONLY);
    bind(io.stderrFd, 2, O_WRONLY);
    if (!options.workingFolder.empty()) {
        const std::string folder = resolvePath(options.workingFolder);
        struct stat st;
        // The folder is checked here, so a bad folder fails with ENOENT naming the folder instead
        // of the program.
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            posix_spawn_file_actions_destroy(&actions);
            throw std::system_error(ENOENT, std::generic_category(), options.workingFolder);
        }
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // detached takes precedence: setsid also gives the child a process group of its own, so
    // ownGroup adds nothing then.
    if (options.detached) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    } else if (options.ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }

    std::vector<char*> cargv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    char** envp = environ;
    std::vector<char*> cenv;
    if (!options.environmentAdditions.empty()) {
        cenv = environmentWith(options.environmentAdditions);
        envp = cenv.data();
    }

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, file.c_str(), &actions, &attributes, cargv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), argv[0]);
    if (options.detached) reapWhenEnded(pid);
    return pid;
}

bool openWithDefaultApplication(const std::string& path) {
    try {
        SpawnOptions options;
        options.detached = true;
        spawnProcess({"xdg-open", resolvePath(path)}, SpawnIo{-1, -1, -1}, options);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool setProcessPriority(PriorityClass priority) {
    // RealTime maps to nice -20, High to -10, and anything else to 0.
    const int nice = priority == PriorityClass::RealTime ? -20 : priority == PriorityClass::High ? -10 : 0;
    return ::setpriority(PRIO_PROCESS, 0, nice) == 0;
}

int processNiceValue() {
    // getpriority can return -1 as a valid nice value, so callers can only tell an error apart by
    // checking errno, which is cleared here first.
    errno = 0;
    return ::getpriority(PRIO_PROCESS, 0);
}

Pipe makePipe() {
    int fds[2];
    // Close-on-exec keeps both ends out of spawned children. A dup2 onto 0–2 in spawnProcess makes
    // a copy without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    return Pipe{fds[0], fds[1]};
}

// Resetting fd to -1 makes a second call do nothing.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int waitProcess(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Example: a child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool processEnded(pid_t pid, int* status) {
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    // A waitpid error, such as a pid that is not a child, counts as ended with status -1. So does
    // a death by a signal, unlike in waitProcess.
    if (r == 0) return false;
    if (status) *status = (r > 0 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    return true;
}

void reapWhenEnded(pid_t pid) {
    // A child that has already ended is reaped here, so no thread is started for it.
    if (pid <= 0 || processEnded(pid)) return;
    std::thread([pid] { waitProcess(pid); }).detach();
}

std::vector<ProcessEntry> listProcesses() {
    std::vector<ProcessEntry> out;
    pid_t self = ::getpid();
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Only names made wholly of digits and above zero are pids, so entries like "self" are
        // skipped.
        if (!end || *end != '\0' || pid <= 0 || pid == self) continue;
        std::string base = std::string("/proc/") + e->d_name;
        ProcessEntry entry;
        entry.pid = static_cast<pid_t>(pid);
        char buf[4096];
        // readlink does not null-terminate its buffer, so only len bytes are used. The kernel
        // appends " (deleted)" when the executable has been unlinked, and that suffix is stripped.
        ssize_t len = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
        if (len > 0) {
            entry.exePath.assign(buf, static_cast<size_t>(len));
            const std::string deleted = " (deleted)";
            if (entry.exePath.size() > deleted.size() &&
                entry.exePath.compare(entry.exePath.size() - deleted.size(), deleted.size(), deleted) == 0)
                entry.exePath.resize(entry.exePath.size() - deleted.size());
        } else {
            // When the exe link is unreadable, the first null-terminated field of cmdline is used
            // instead. An empty cmdline leaves the path empty, and the entry is dropped.
            int fd = ::open((base + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ssize_t n = ::read(fd, buf, sizeof buf - 1);
                ::close(fd);
                if (n > 0) entry.exePath.assign(buf, ::strnlen(buf, static_cast<size_t>(n)));
            }
        }
        if (!entry.exePath.empty()) out.push_back(std::move(entry));
    }
    ::closedir(dir);
    // readdir returns entries in no numeric order, hence the sort.
    std::sort(out.begin(), out.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return out;
}

// The pid > 0 guard matters because kill with 0 or a negative pid would signal a whole process
// group.
bool killProcess(pid_t pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

std::string systemErrorText(int code) { return std::generic_category().message(code); }

}  // namespace platform
