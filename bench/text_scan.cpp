// Throughput of the number parser and the scanners that every formula line,
// sheet cell and script line goes through.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

#include "foundation/text_scan.h"
#include "foundation/tolerant_number.h"

namespace {

// Seven inputs of mixed shapes, parsed once each per iteration, so the items counter below is one
// parse per string.
const std::vector<std::string> kNumbers = {"3,5", "-12.25", "1.5E-3", "  42  ", "10\xB0" "30'", "12.5\xB1" "0.1", "abc"};

void BM_ParseTolerantFloat(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& t : kNumbers) benchmark::DoNotOptimize(foundation::ParseTolerantFloat(t));
    // Items are iterations times seven; BM_FromCharsOnly also counts seven strings, so the two
    // rates compare per string.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(kNumbers.size()));
}
BENCHMARK(BM_ParseTolerantFloat);

// The bare conversion underneath, for comparison.
void BM_FromCharsOnly(benchmark::State& state) {
    // Seven plain forms that std::from_chars accepts directly, so the gap to BM_ParseTolerantFloat
    // is the cost of the tolerant handling.
    const std::vector<std::string> plain = {"3.5", "-12.25", "1.5E-3", "42", "10.5", "12.5", "0"};
    for (auto _ : state)
        for (const auto& t : plain) {
            double v = 0;
            // The result code is ignored; on a failed conversion from_chars leaves v at the 0 set
            // above.
            std::from_chars(t.data(), t.data() + t.size(), v);
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(plain.size()));
}
BENCHMARK(BM_FromCharsOnly);

// One shared line, so the three scanners below are timed over the same text.
const std::string kLine = "IF TEMP.SALA > 21,5 AND \"modo (auto)\" = MODO THEN SETPOINT(2, VAL + 0.5) ' comment";

void BM_NthWordWalk(benchmark::State& state) {
    for (auto _ : state)
        for (int k = 1; !foundation::NthWord(k, kLine).empty(); ++k) benchmark::ClobberMemory();
}
BENCHMARK(BM_NthWordWalk);

void BM_ScanTokenWithKind(benchmark::State& state) {
    const auto last = static_cast<std::int32_t>(kLine.size());
    for (auto _ : state) {
        // p starts at 1 and last is the line's length. The loop depends on each call moving p
        // forward, and ends when p passes last or kind comes back as kTokenNone.
        std::int32_t p = 1, kind = 0;
        while (p <= last) {
            benchmark::DoNotOptimize(foundation::ScanTokenWithKind(kLine, p, last, kind));
            if (kind == foundation::kTokenNone) break;
        }
    }
}
BENCHMARK(BM_ScanTokenWithKind);

void BM_NormalizeExpression(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(foundation::NormalizeExpression(kLine));
}
BENCHMARK(BM_NormalizeExpression);

}  // namespace

BENCHMARK_MAIN();
