// The cell formats on a million values: "FORMAT" with "%0.2f" against glibc's
// snprintf("%.2f"), and the date-time pattern "dd/mm/yyyy hh:nn:ss" against
// gmtime_r + strftime. Goal: not slower than glibc on either.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "foundation/tolerant_number.h"
#include "script/cell_formats.h"

namespace {

// Each timed pass formats all kCount values, and SetItemsProcessed multiplies the iterations by
// it, so the reported rate is per value.
constexpr std::size_t kCount = 1000000;

// Values of every size a cell shows, from 1e-3 to 1e9 and both signs.
const std::vector<double>& numbers() {
    // The values are built once on first use and kept. They are fetched before each timed loop, so
    // generating them is never timed, and the fixed seed gives the same values on every run.
    static const std::vector<double> values = [] {
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> mantissa(-10, 10);
        std::uniform_int_distribution<int> exponent(-3, 8);
        std::vector<double> v(kCount);
        // A mantissa in [-10, 10) is multiplied by a power of ten from 1e-3 to 1e8. For example,
        // -2.5 with exponent -3 gives -0.0025, and 9.9 with exponent 8 gives 9.9e8.
        for (auto& x : v) x = mantissa(random) * std::pow(10.0, exponent(random));
        return v;
    }();
    return values;
}

// The same values as the texts that "FORMAT" receives.
const std::vector<std::string>& numberTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        t.reserve(kCount);
        // The texts are made here, outside the timed loop, so only FormatValueText is measured.
        for (double x : numbers()) t.push_back(foundation::FormatFloatDot(x));
        return t;
    }();
    return texts;
}

// Date-times from 1970 to 2100 with whole seconds.
const std::vector<double>& dateTimes() {
    static const std::vector<double> values = [] {
        std::mt19937_64 random(7);
        std::uniform_int_distribution<long long> seconds(0, 4102444800LL);
        std::vector<double> v(kCount);
        // Whole seconds become days after 25569.0, which is the day BM_Strftime_DateTime maps back
        // to second 0. For example, 86400 seconds gives 25570.0.
        for (auto& x : v) x = 25569.0 + static_cast<double>(seconds(random)) / 86400;
        return v;
    }();
    return values;
}

void BM_FormatValueText_Fixed2(benchmark::State& state) {
    const auto& texts = numberTexts();
    for (auto _ : state)
        for (const auto& t : texts) benchmark::DoNotOptimize(script::FormatValueText("%0.2f", t));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(kCount));
}
BENCHMARK(BM_FormatValueText_Fixed2)->Unit(benchmark::kMillisecond);

void BM_Snprintf_Fixed2(benchmark::State& state) {
    const auto& values = numbers();
    char buffer[400];
    for (auto _ : state)
        for (double x : values) {
            std::snprintf(buffer, sizeof buffer, "%.2f", x);
            benchmark::DoNotOptimize(std::string(buffer));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(kCount));
}
BENCHMARK(BM_Snprintf_Fixed2)->Unit(benchmark::kMillisecond);

void BM_FormatCellTime_DateTime(benchmark::State& state) {
    const auto& values = dateTimes();
    for (auto _ : state)
        for (double x : values) benchmark::DoNotOptimize(script::FormatCellTime("dd/mm/yyyy hh:nn:ss", x));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(kCount));
}
BENCHMARK(BM_FormatCellTime_DateTime)->Unit(benchmark::kMillisecond);

void BM_Strftime_DateTime(benchmark::State& state) {
    const auto& values = dateTimes();
    char buffer[64];
    for (auto _ : state)
        for (double x : values) {
            // Adding 0.5 before the cast rounds to the nearest second. The day fraction times
            // 86400 can land just below a whole number, and truncating would then drop a second.
            const auto seconds = static_cast<std::time_t>((x - 25569.0) * 86400 + 0.5);
            std::tm tm{};
            // gmtime_r reads the seconds as UTC, so no time zone shifts the text.
            gmtime_r(&seconds, &tm);
            std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &tm);
            benchmark::DoNotOptimize(std::string(buffer));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(kCount));
}
BENCHMARK(BM_Strftime_DateTime)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
