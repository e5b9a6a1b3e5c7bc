// What a removal costs through the one door for changes of names, against
// the plain unlink of the path it replaced: its time and its system calls
// (`calls`, counted over 2,000 removals in a traced child).
//
//   Unlink         ::unlink of the path (what the framework's removal was)
//   RemoveFile     platform::removeFile: the folder walked to (one openat2
//                  where no link is on the way), the name removed through
//                  it (unlinkat), the folder closed
//   ScriptKill     a script's "KILL": the path resolved, the name looked at
//                  (files and links only), removed through the folder held
//   MakeFolder     platform::makeFolder of a new folder (mkdirat through
//                  the folder held), against Mkdir, ::mkdir of the path
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "bench/bench_support.h"
#include "bench/call_count.h"
#include "platform/files/file_replace.h"
#include "platform/files/name_change.h"
#include "script/general_builtins.h"
#include "tests/script/builtin_test_support.h"

namespace {

constexpr int kCounted = 2000;

std::string folder() {
    static const std::string dir = bench_support::workFolder("bench_name_changes");
    return dir;
}

std::string nameOf(int i) { return folder() + "f" + std::to_string(i); }

void makeFiles(int from, int count) {
    for (int i = from; i < from + count; ++i) ::close(::creat(nameOf(i).c_str(), 0644));
}

// Times `remove` of fresh files (made outside the timing, a batch at a
// time) and counts its calls.
void removals(benchmark::State& state, const std::function<void(const std::string&)>& remove) {
    constexpr int kBatch = 1000;
    int next = 0;
    for (auto _ : state) {
        if (next % kBatch == 0) {
            state.PauseTiming();
            makeFiles(next, kBatch);
            state.ResumeTiming();
        }
        remove(nameOf(next++));
    }
    int i = 0;
    state.counters["calls"] = bench_support::systemCallsPerOperation(
        [&] { makeFiles(0, kCounted); }, [&] { remove(nameOf(i++)); }, kCounted);
    // What the last batch left.
    for (int k = next; k % kBatch != 0; ++k) ::unlink(nameOf(k).c_str());
}

void Unlink(benchmark::State& state) {
    removals(state, [](const std::string& path) { ::unlink(path.c_str()); });
}

void RemoveFile(benchmark::State& state) {
    removals(state, [](const std::string& path) { platform::removeFile(path); });
}

void ScriptKill(benchmark::State& state) {
    removals(state,
             [](const std::string& path) { builtin_test::callFamily(&script::CallGeneralBuiltin, "KILL", {path}); });
}

void folders(benchmark::State& state, const std::function<void(const std::string&)>& make) {
    int next = 0;
    for (auto _ : state) make(nameOf(next++) + ".d");
    for (int i = 0; i < next; ++i) ::rmdir((nameOf(i) + ".d").c_str());
    int i = 0;
    state.counters["calls"] =
        bench_support::systemCallsPerOperation([] {}, [&] { make(nameOf(next + i++) + ".d"); }, kCounted);
    for (int k = next; k < next + kCounted; ++k) ::rmdir((nameOf(k) + ".d").c_str());
}

void Mkdir(benchmark::State& state) {
    folders(state, [](const std::string& path) { ::mkdir(path.c_str(), 0777); });
}

void MakeFolder(benchmark::State& state) {
    folders(state, [](const std::string& path) { (void)platform::makeFolder(path); });
}

}  // namespace

BENCHMARK(Unlink);
BENCHMARK(RemoveFile);
BENCHMARK(ScriptKill);
BENCHMARK(Mkdir);
BENCHMARK(MakeFolder);

BENCHMARK_MAIN();
