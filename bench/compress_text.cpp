// Round trips of 200-byte record-like texts through CompressText and
// UncompressText, against zlib's compress and uncompress called directly
// into reused buffers.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "foundation/compressed_text.h"

namespace {

std::vector<std::string> recordTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < 64; ++i) {
        std::string t = "REG" + std::to_string(1000 + i) + ";Sala " + std::to_string(i % 7) + ";" +
                        std::to_string(20 + i % 5) + ".5;\xB0" "C;OK;";
        while (t.size() < 200) t += "campo" + std::to_string(t.size()) + ";";
        t.resize(200);
        texts.push_back(t);
    }
    return texts;
}

void BM_CompressTextRoundTrip(benchmark::State& state) {
    const auto texts = recordTexts();
    std::string packed, back;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& t = texts[i++ % texts.size()];
        foundation::CompressText(t, static_cast<std::int32_t>(compressBound(t.size())), packed);
        foundation::UncompressText(packed, static_cast<std::int32_t>(t.size()), back);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainZlibRoundTrip(benchmark::State& state) {
    const auto texts = recordTexts();
    std::vector<Bytef> packed(compressBound(200)), back(200);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& t = texts[i++ % texts.size()];
        uLongf packedLen = packed.size();
        compress(packed.data(), &packedLen, reinterpret_cast<const Bytef*>(t.data()), t.size());
        uLongf backLen = back.size();
        uncompress(back.data(), &backLen, packed.data(), packedLen);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_CompressTextRoundTrip);
BENCHMARK(BM_PlainZlibRoundTrip);
BENCHMARK_MAIN();
