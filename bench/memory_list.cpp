// TIMem32 against std::vector on the same work: appending 32-bit integers one
// at a time (the owners' pattern: raise the count, write the new last element)
// and reading them back by index through the checked access, in a loop over
// the count (the owners' pattern) and in a dependent random order.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/memory_list.h"

namespace {

// Times appending n items in the owners' pattern. Each round starts from a new, empty list, so
// every round measures growth from zero up to n items.
void BM_TIMem32_Append(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto step = static_cast<std::int32_t>(state.range(1));
    for (auto _ : state) {
        foundation::TIMem32 list("bench");
        // The step comes from the second argument, which is registered below as 10 or 100.
        list.growthStep = step;
        for (std::int32_t i = 0; i < n; ++i) {
            // SetCount must run before ItemAddress: the new last index, count - 1, only exists
            // once the count has been raised.
            list.SetCount(list.count + 1);
            *static_cast<std::int32_t*>(list.ItemAddress(list.count - 1)) = i;
        }
        // Publishing the data pointer and clobbering memory keeps the compiler from dropping the
        // stores as dead writes before the list goes out of scope.
        benchmark::DoNotOptimize(list.data);
        benchmark::ClobberMemory();
    }
    // Items are iterations times n, so the rate is comparable with BM_Vector_Append at the same n.
    state.SetItemsProcessed(state.iterations() * n);
}

// Same appends as above, but through one GetItemGrowing call per item. The index passed is always
// the next one past those already written.
void BM_TIMem32_AppendGrowing(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto step = static_cast<std::int32_t>(state.range(1));
    for (auto _ : state) {
        foundation::TIMem32 list("bench");
        list.growthStep = step;
        for (std::int32_t i = 0; i < n; ++i) *static_cast<std::int32_t*>(list.GetItemGrowing(i)) = i;
        benchmark::DoNotOptimize(list.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Vector_Append(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<std::int32_t> v;
        for (std::int32_t i = 0; i < n; ++i) v.push_back(i);
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The list is filled once, outside the timing. Only the reads through the checked GetItem are
// timed.
void BM_TIMem32_IndexedRead(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    foundation::TIMem32 list("bench");
    list.SetCount(n);
    for (std::int32_t i = 0; i < n; ++i) *list.Item<std::int32_t>(i) = i;
    for (auto _ : state) {
        // The sum is 64-bit because 0 + 1 + ... + 99999 = 4,999,950,000, which is past the int32
        // range.
        std::int64_t sum = 0;
        // The bound is list.count, read on every pass as the owners' loops do, rather than the
        // local n.
        for (std::int32_t i = 0; i < list.count; ++i) sum += *static_cast<const std::int32_t*>(list.GetItem(i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Vector_IndexedRead(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < v.size(); ++i) sum += v[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Random-order reads, where the bounds test is not hidden behind a stream.
void BM_TIMem32_ScatteredRead(benchmark::State& state) {
    // Each value stored is an index in 0..n-1, so every later GetItem stays in range. At n =
    // 100000 the largest product, 99999 * 7919 = 791,892,081, still fits in int32.
    const auto n = static_cast<std::int32_t>(state.range(0));
    foundation::TIMem32 list("bench");
    list.SetCount(n);
    for (std::int32_t i = 0; i < n; ++i) *list.Item<std::int32_t>(i) = (i * 7919) % n;
    for (auto _ : state) {
        std::int32_t at = 0;
        // Each index is the value just read, so every read has to wait for the one before it.
        for (std::int32_t i = 0; i < n; ++i) at = *static_cast<const std::int32_t*>(list.GetItem(at));
        benchmark::DoNotOptimize(at);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Same chain over std::vector with unchecked operator[], as the baseline for the checked reads.
void BM_Vector_ScatteredRead(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = (i * 7919) % n;
    for (auto _ : state) {
        std::int32_t at = 0;
        for (std::int32_t i = 0; i < n; ++i) at = v[static_cast<std::size_t>(at)];
        benchmark::DoNotOptimize(at);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

// Growth steps: the default 10, and the 100 that large tables use.
BENCHMARK(BM_TIMem32_Append)->Args({100000, 10})->Args({100000, 100})->Args({10000, 10})->Args({1000, 10});
BENCHMARK(BM_TIMem32_AppendGrowing)->Args({100000, 10})->Args({100000, 100});
// The vector sizes match the TIMem32 append sizes, so the rates pair up one to one.
BENCHMARK(BM_Vector_Append)->Arg(100000)->Arg(10000)->Arg(1000);
BENCHMARK(BM_TIMem32_IndexedRead)->Arg(100000);
BENCHMARK(BM_Vector_IndexedRead)->Arg(100000);
BENCHMARK(BM_TIMem32_ScatteredRead)->Arg(100000);
BENCHMARK(BM_Vector_ScatteredRead)->Arg(100000);

// Supplies main, which parses the library's flags and runs every registered benchmark.
BENCHMARK_MAIN();
