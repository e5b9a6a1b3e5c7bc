// Round trips of record-like texts of 20, 200 and 4,096 bytes through
// CompressText and UncompressText, against zlib's own streaming loop (one
// deflate and one inflate stream reset for each text) and against zlib's
// one-call compress and uncompress, which make and free their state per text.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "foundation/compressed_text.h"

namespace {

// Times round trips of 64 record-like texts through CompressText and UncompressText, and through
// zlib's streaming and one-call interfaces, at 20, 200 and 4,096 bytes. recordTexts builds the
// texts once for each benchmark run. Each loop then cycles through them by a counter taken modulo
// 64, so consecutive iterations see different inputs of the same length.
std::vector<std::string> recordTexts(std::size_t size) {
    std::vector<std::string> texts;
    for (int i = 0; i < 64; ++i) {
        // "\xB0" and "C" are split into two literals because "\xB0C" would be read as one hex
        // escape. For i = 0 the prefix "REG1000;Sala 0;20.5;" plus the byte and "C;OK;" makes 26
        // bytes.
        std::string t = "REG" + std::to_string(1000 + i) + ";Sala " + std::to_string(i % 7) + ";" +
                        std::to_string(20 + i % 5) + ".5;\xB0" "C;OK;";
        while (t.size() < size) t += "campo" + std::to_string(t.size()) + ";";
        // Padding can overshoot, so the text is cut. At size 20 even the 26-byte prefix is cut,
        // ending after "20.5;".
        t.resize(size);
        texts.push_back(t);
    }
    return texts;
}

void BM_CompressTextRoundTrip(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto texts = recordTexts(size);
    std::string packed, back;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& t = texts[i++ % texts.size()];
        // compressBound gives the largest output zlib allows for this input length, so the output
        // capacity always suffices.
        foundation::CompressText(t, static_cast<std::int32_t>(compressBound(t.size())), packed);
        foundation::UncompressText(packed, static_cast<std::int32_t>(t.size()), back);
        benchmark::DoNotOptimize(back.data());
    }
    // After the loop, i is the iteration count, so (i - 1) % 64 picks the text of the last round
    // trip, the only one still held in back.
    if (back != texts[(i - 1) % texts.size()]) state.SkipWithError("the text did not come back");
    state.SetItemsProcessed(state.iterations());
}

// zlib's streaming interface as its documentation shows it for many small
// texts: the streams made once, reset for each text.
void BM_ZlibStreamRoundTrip(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto texts = recordTexts(size);
    // Every text has the same length, so these buffers are sized once.
    std::vector<Bytef> packed(compressBound(size)), back(size);
    z_stream pack{}, unpack{};
    deflateInit(&pack, Z_DEFAULT_COMPRESSION);
    inflateInit(&unpack);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& t = texts[i++ % texts.size()];
        // A reset keeps the stream's allocated state, which is what sets this run apart from
        // compress and uncompress.
        deflateReset(&pack);
        pack.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(t.data()));
        pack.avail_in = static_cast<uInt>(t.size());
        pack.next_out = packed.data();
        pack.avail_out = static_cast<uInt>(packed.size());
        deflate(&pack, Z_FINISH);
        inflateReset(&unpack);
        unpack.next_in = packed.data();
        // total_out restarts at each reset, so it counts only this text's compressed bytes.
        unpack.avail_in = static_cast<uInt>(pack.total_out);
        unpack.next_out = back.data();
        unpack.avail_out = static_cast<uInt>(back.size());
        inflate(&unpack, Z_FINISH);
        benchmark::DoNotOptimize(back.data());
    }
    deflateEnd(&pack);
    inflateEnd(&unpack);
    state.SetItemsProcessed(state.iterations());
}

void BM_ZlibOneCallRoundTrip(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto texts = recordTexts(size);
    std::vector<Bytef> packed(compressBound(size)), back(size);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& t = texts[i++ % texts.size()];
        // compress takes the capacity here and writes back the compressed length, so it is set
        // again on each iteration.
        uLongf packedLen = packed.size();
        compress(packed.data(), &packedLen, reinterpret_cast<const Bytef*>(t.data()), t.size());
        uLongf backLen = back.size();
        uncompress(back.data(), &backLen, packed.data(), packedLen);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_CompressTextRoundTrip)->Arg(20)->Arg(200)->Arg(4096);
BENCHMARK(BM_ZlibStreamRoundTrip)->Arg(20)->Arg(200)->Arg(4096);
BENCHMARK(BM_ZlibOneCallRoundTrip)->Arg(20)->Arg(200)->Arg(4096);
BENCHMARK_MAIN();
