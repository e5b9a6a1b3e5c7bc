#pragma once
// How much of its core the benchmark's thread is getting: the time of one
// step of a loop that the processor runs at one step a clock when the core
// is its own (a decrement and a taken branch). Where the core's other
// hardware thread is busy (on a virtual machine: another guest's work on the
// sibling of this virtual processor), the step takes up to twice as long,
// and so does any code bound by how many instructions a clock it can issue,
// while code bound by one chain of latencies keeps its speed. A benchmark
// that compares the two kinds reports this beside its figures, so that a
// process that ran on a shared core shows as one.
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace bench_support {

// Nanoseconds a step, the best of a few short runs.
inline double CoreStepNanoseconds() {
    constexpr std::uint64_t kSteps = 20000000;
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        std::uint64_t n = kSteps;
        const auto start = std::chrono::steady_clock::now();
        asm volatile("1:\n\tdec %0\n\tjnz 1b" : "+r"(n));
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, ns / static_cast<double>(kSteps));
    }
    return best;
}

}  // namespace bench_support
