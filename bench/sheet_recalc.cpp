// Recalculating a sheet of 1,000, 10,000 and 100,000 rows x 10 formula
// columns (the fixture of tests/fixtures/sheet_recalc_fixture.py):
// Recalculate alone, and a sheet file loaded, recalculated and exported as
// CSV, against Gnumeric's `ssconvert --recalc` of the same sheet and its copy
// of values only (the difference is Gnumeric's share of computing). Goals:
// end to end at least twice as fast as ssconvert at every size; Recalculate
// ahead of Gnumeric's share. The sheet has no chart: the charts' update after
// each recalculation should cost nothing there.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/qt_bench_support.h"
#include "foundation/tool_runner.h"
#include "platform/processes/child_run.h"
#include "platform/processes/process.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/recalc_fixture.h"

namespace {

std::unique_ptr<spreadsheet::TLGEX> newSheet() {
    auto sheet = std::make_unique<spreadsheet::TLGEX>(nullptr);
    sheet->DesenhaSempre = false;
    return sheet;
}

// The fixture's folder for that many rows, written once: formulas.txt, the
// two Gnumeric files and the sheet file "sheet.lgx".
std::string fixtureFolder(std::int32_t rows) {
    const std::string f = bench_support::workFolder("bench_sheet_recalc_" + std::to_string(rows));
    if (std::filesystem::exists(f + "sheet.lgx")) return f;  // written by an earlier run
    // This file's name as the compiler was given it: relative to the build
    // folder (the benchmark's folder's parent) when it is not a whole path,
    // whatever folder the benchmark runs in.
    std::filesystem::path file = __FILE__;
    if (file.is_relative()) file = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / file;
    const std::string source = file.lexically_normal().parent_path().parent_path().string();
    // Waited for to its end, so that its processor time is not a tool's.
    std::string written;
    foundation::CaptureCommandOutput({"/usr/bin/python3", source + "/tests/fixtures/sheet_recalc_fixture.py", f,
                                      std::to_string(rows)},
                                     written);
    if (!std::filesystem::exists(f + "sheet.gnumeric")) {
        std::fprintf(stderr, "the fixture of %d rows could not be written into %s\n", rows, f.c_str());
        std::exit(1);
    }
    auto sheet = newSheet();
    sheet_tests::loadRecalcFixture(*sheet, f + "formulas.txt");
    sheet->SaveSheetFile(f + "sheet.lgx", 0);
    return f;
}

std::int32_t rowsOf(const benchmark::State& state) { return static_cast<std::int32_t>(state.range(0)); }

void sizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(10000)->Arg(100000); }

void BM_SheetRecalculate(benchmark::State& state) {
    auto sheet = newSheet();
    sheet_tests::loadRecalcFixture(*sheet, fixtureFolder(rowsOf(state)) + "formulas.txt");
    for (auto _ : state) benchmark::DoNotOptimize(sheet->Recalculate());
}
BENCHMARK(BM_SheetRecalculate)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_SheetLoadRecalculateExportCsv(benchmark::State& state) {
    const std::string folder = fixtureFolder(rowsOf(state));
    for (auto _ : state) {
        auto sheet = newSheet();
        sheet->LoadSheetFile(folder + "sheet.lgx", 0);  // recalculates once loaded
        sheet->ExportCSV(folder + "sheet.csv", 1, 1, sheet_tests::kRecalcFixtureCols, rowsOf(state), -1, false, ",");
    }
}
BENCHMARK(BM_SheetLoadRecalculateExportCsv)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The processor time of the tools run and waited for so far (user and
// system), in ms: the wall time of a tool depends on what else the machine
// runs.
double childCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Gnumeric computes a chain of formulas by recursion: the 100,000-row
// sheet's chains overflow its usual 8 MB stack (it crashes). The tools get
// the largest stack this process may give.
void raiseChildStack() {
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == stack.rlim_max) return;
    stack.rlim_cur = stack.rlim_max;
    setrlimit(RLIMIT_STACK, &stack);
}

// Each run of the tool is waited for to its end before the next begins (a
// run whose output ended may still be writing its file or exiting): its
// time and its processor time are counted for this case and this run alone.
// Nothing else of the benchmark leaves a child to be reaped later, which
// would count in a later case.
void runTool(benchmark::State& state, const std::string& command) {
    raiseChildStack();
    platform::ChildRunOptions options;
    options.stdinFd = -1;
    options.waitForEnd = true;
    options.readChunk = foundation::kRunReadChunk;
    const std::vector<std::string> argv = platform::splitCommandLine(command);
    double cpuMs = 0;
    for (auto _ : state) {
        const double before = childCpuMs();
        const platform::ChildRunResult run = platform::RunChild(argv, options);
        cpuMs += childCpuMs() - before;
        if (run.startFailure != 0 || run.exitStatus != 0) {
            state.SkipWithError((command + " failed: " + run.output).c_str());
            return;
        }
    }
    state.counters["tool_cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
}

void BM_SsconvertRecalc(benchmark::State& state) {
    const std::string folder = fixtureFolder(rowsOf(state));
    runTool(state, "/usr/bin/ssconvert --recalc " + folder + "sheet.gnumeric " + folder + "g.csv");
}
BENCHMARK(BM_SsconvertRecalc)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SsconvertValuesOnly(benchmark::State& state) {
    const std::string folder = fixtureFolder(rowsOf(state));
    runTool(state, "/usr/bin/ssconvert " + folder + "values.gnumeric " + folder + "v.csv");
}
BENCHMARK(BM_SsconvertValuesOnly)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
