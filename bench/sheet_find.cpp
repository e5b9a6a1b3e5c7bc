// The find dialog's pattern match: TLGEX::MatchPattern over 1,000,000 cell
// texts for "AB" (contained), "A*C" and "*X*", against glibc's fnmatch with
// FNM_CASEFOLD on the same texts and patterns ("*AB*" for the contained
// search). Goal: ahead of fnmatch on all three.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <string>
#include <vector>

#include "spreadsheet/sheet_model.h"

namespace {

constexpr int kTexts = 1000000;

// Builds the texts once, from a fixed seed, so both benchmarks and every run see the same million
// inputs. Each text is 4 to 23 characters long ((seed >> 16) % 20 plus 4).
const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        out.reserve(kTexts);
        std::uint32_t seed = 12345;
        // Mixes lowercase letters with a few uppercase ones, so caseless matching finds hits in
        // both cases. sizeof letters - 1 leaves out the terminating NUL.
        const char letters[] = "abcdefghijklmnopqrstuvwxyzABCXYZ0123456789 ";
        for (int i = 0; i < kTexts; ++i) {
            seed = seed * 1103515245u + 12345u;
            const std::size_t length = 4 + (seed >> 16) % 20;
            std::string text;
            for (std::size_t k = 0; k < length; ++k) {
                seed = seed * 1103515245u + 12345u;
                text += letters[(seed >> 16) % (sizeof letters - 1)];
            }
            out.push_back(std::move(text));
        }
        return out;
    }();
    return all;
}

// sheet is the pattern given to MatchPattern and glob is its fnmatch equivalent. substring asks
// MatchPattern for a contained search, which fnmatch expresses as "*AB*" instead.
struct Pattern {
    const char* sheet;
    const char* glob;
    bool substring;
};
constexpr Pattern kPatterns[] = {{"AB", "*AB*", true}, {"A*C", "A*C", false}, {"*X*", "*X*", false}};

void BM_MatchPattern(benchmark::State& state) {
    // range(0) is 0, 1 or 2 from DenseRange and selects the pattern.
    const Pattern& p = kPatterns[state.range(0)];
    const auto& all = texts();
    for (auto _ : state) {
        std::int64_t hits = 0;
        std::int32_t position = 0;
        for (const std::string& t : all) hits += spreadsheet::TLGEX::MatchPattern(p.sheet, t, position, p.substring);
        benchmark::DoNotOptimize(hits);
        // The hit count of the last iteration is reported, so the two matchers can be checked
        // against each other per pattern.
        state.counters["hits"] = static_cast<double>(hits);
    }
    state.SetLabel(p.sheet);
}

void BM_Fnmatch(benchmark::State& state) {
    const Pattern& p = kPatterns[state.range(0)];
    const auto& all = texts();
    for (auto _ : state) {
        std::int64_t hits = 0;
        // FNM_CASEFOLD is the GNU flag that makes the match ignore case.
        for (const std::string& t : all) hits += fnmatch(p.glob, t.c_str(), FNM_CASEFOLD) == 0;
        benchmark::DoNotOptimize(hits);
        state.counters["hits"] = static_cast<double>(hits);
    }
    state.SetLabel(p.glob);
}

BENCHMARK(BM_MatchPattern)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fnmatch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
