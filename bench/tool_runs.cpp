// What one run of a command-line tool in a process group of its own costs
// (the device browser's tool runs: spawn, read, end of the group, reap), and
// the part of it that ends and reaps the run's orphans (a walk over /proc,
// the program a child subreaper for the run).
//
//   GroupRun      RunChild of /bin/true with ownGroup, to its end
//   OrphanSearch  EndOrphansOfRun alone, finding none, after a child started
//                 a moment before
#include <benchmark/benchmark.h>

#include "platform/child_run.h"
#include "platform/process.h"

namespace {

void GroupRun(benchmark::State& state) {
    platform::ChildRunOptions options;
    options.ownGroup = true;
    options.errors = platform::ChildRunOptions::Errors::Apart;
    options.quietAfterEndMs = 100;
    options.quietMs = 100;
    for (auto _ : state) benchmark::DoNotOptimize(platform::RunChild({"/bin/true"}, options));
}

void OrphanSearch(benchmark::State& state) {
    // As at the end of a run: a child started a moment ago.
    const pid_t child = platform::spawnProcess({"/bin/true"}, platform::SpawnIo{});
    platform::waitProcess(child);
    for (auto _ : state) benchmark::DoNotOptimize(platform::EndOrphansOfRun(child, 0));
}

}  // namespace

BENCHMARK(GroupRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(OrphanSearch)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
