// What one run of a command-line tool in a process group of its own costs
// (the device browser's tool runs: the run's reaper, spawn, read, the end of
// the group and of what the tool left, reaps), with other processes alive on
// the machine: the cost must not grow with them.
//
//   GroupRun/N  RunChild of /bin/true with ownGroup, to its end, while N
//               unrelated processes (sleeping children of the benchmark)
//               are alive
//
// A run of a tool that prints without end, and the memory it takes at its
// peak, is measured by EndlessOutputPeak: the run goes on in a child process
// of its own so that the peak (VmHWM) is that run's, reported as peak_MiB
// over the child's size before the run (the output limit is 64 MiB).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/processes/child_run.h"
#include "platform/processes/process.h"

namespace {

void GroupRun(benchmark::State& state) {
    std::vector<pid_t> others;
    for (int i = 0; i < state.range(0); ++i)
        others.push_back(platform::spawnProcess({"/bin/sleep", "600"}, platform::SpawnIo{-1, -1, -1}));
    platform::ChildRunOptions options;
    options.ownGroup = true;
    options.errors = platform::ChildRunOptions::Errors::Apart;
    options.quietAfterEndMs = 100;
    options.quietMs = 100;
    for (auto _ : state) benchmark::DoNotOptimize(platform::RunChild({"/bin/true"}, options));
    for (pid_t pid : others) {
        platform::killProcess(pid);
        platform::waitProcess(pid);
    }
}

// The resident size of this process in KiB: now ("VmRSS") or at its peak ("VmHWM").
long residentKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, std::strlen(field)) == 0) kib = std::atol(line + std::strlen(field) + 1);
    std::fclose(status);
    return kib;
}

void EndlessOutputPeak(benchmark::State& state) {
    double peakMiB = 0;
    for (auto _ : state) {
        int report[2];
        if (::pipe(report) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            const long before = residentKiB("VmRSS:");
            platform::ChildRunOptions options;
            options.ownGroup = true;
            options.errors = platform::ChildRunOptions::Errors::Apart;
            options.outputLimit = 64u << 20;
            options.errorTail = 64u << 10;
            options.quietAfterEndMs = 100;
            options.readChunk = 1u << 20;
            const platform::ChildRunResult run = platform::RunChild({"/usr/bin/yes", "a line of the listing"}, options);
            const long peak = residentKiB("VmHWM:") - before;
            const long out[2] = {peak, run.overflow ? 1 : 0};
            [[maybe_unused]] ssize_t n = ::write(report[1], out, sizeof out);
            ::_exit(0);
        }
        ::close(report[1]);
        long got[2] = {-1, 0};
        [[maybe_unused]] ssize_t n = ::read(report[0], got, sizeof got);
        ::close(report[0]);
        ::waitpid(child, nullptr, 0);
        if (got[1] != 1) {
            state.SkipWithError(("the run did not end at the output limit: " + std::to_string(got[0]) + " " + std::to_string(got[1])).c_str());
            return;
        }
        peakMiB = static_cast<double>(got[0]) / 1024.0;
    }
    state.counters["peak_MiB"] = peakMiB;
}

}  // namespace

BENCHMARK(GroupRun)->Arg(0)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(EndlessOutputPeak)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
