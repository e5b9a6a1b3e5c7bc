// The progress display's step on the path a long loop takes most of the time
// (within 300 ms of the last accepted step) against a bare tick-count read:
// the step is meant to cost that one read. 10 million calls each.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "foundation/progress_window.h"
#include "foundation/tick_count.h"

namespace {

constexpr std::int32_t kCalls = 10'000'000;

void BM_TickRead(benchmark::State& state) {
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(foundation::GetTickMilliseconds());
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ThrottledStep(benchmark::State& state) {
    foundation::TGAG progress(nullptr);
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kCalls; ++i) {
            progress.mm(kCalls, 0, i);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

}  // namespace

BENCHMARK(BM_TickRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThrottledStep)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
