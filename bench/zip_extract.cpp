// About 64 MB in 300 mixed text and binary files, zipped by Info-ZIP's
// "zip -r -6": ExtractZipFiles against "unzip -o -qq" (its process start
// included), each into a fresh folder. The extraction's files are on the
// medium when it returns and unzip's are not, so unzip is also measured with
// one "sync -f" of the folder after it. Compare wall times: unzip's work is
// in a child process, which the CPU times leave out.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/tool_runner.h"
#include "foundation/zip_extract.h"

namespace fs = std::filesystem;

namespace {

// The benchmark's folder, removed when the program ends.
struct BenchFolder {
    std::string path = fs::temp_directory_path().string() + "/bb-bench-zip-" + std::to_string(std::random_device{}()) + "/";
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const std::string& archive() {
    static const BenchFolder folder;
    static const std::string path = [] {
        const std::string& root = folder.path;
        fs::create_directories(root + "src");
        std::mt19937 gen(42);
        for (int i = 0; i < 300; ++i) {
            std::string bytes;
            std::size_t size = 64u * 1024 * 1024 / 300;
            if (i % 2 == 0) {
                for (int line = 0; bytes.size() < size; ++line)
                    bytes += "sensor " + std::to_string(gen() % 1000) + ";value " + std::to_string(gen() % 100000) +
                             ";state OK;line " + std::to_string(line) + "\r\n";
            } else {
                bytes.resize(size);
                // Half random, half a repeating pattern: binary data that packs somewhat.
                for (std::size_t k = 0; k < size; ++k)
                    bytes[k] = static_cast<char>(k < size / 2 ? gen() & 0xFF : (k * 7) & 0x3F);
            }
            bytes.resize(size);
            std::string dir = root + "src/d" + std::to_string(i % 10) + "/";
            fs::create_directories(dir);
            std::ofstream(dir + "f" + std::to_string(i) + (i % 2 ? ".bin" : ".txt"), std::ios::binary) << bytes;
        }
        foundation::RunAndCapture("/bin/sh -c \"cd '" + root + "src' && zip -q -r -6 ../bench.zip .\"");
        return root + "bench.zip";
    }();
    return path;
}

std::string freshFolder(const char* tag) {
    static int n = 0;
    std::string dir = fs::path(archive()).parent_path().string() + "/" + tag + std::to_string(++n) + "/";
    return dir;
}

void BM_ExtractZipFiles(benchmark::State& state) {
    const std::string zip = archive();
    for (auto _ : state) {
        state.PauseTiming();
        std::string out = freshFolder("ours");
        state.ResumeTiming();
        benchmark::DoNotOptimize(foundation::ExtractZipFiles(zip, out, "*.*", {}));
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
}

void BM_InfoZipUnzip(benchmark::State& state) {
    const std::string zip = archive();
    for (auto _ : state) {
        state.PauseTiming();
        std::string out = freshFolder("unzip");
        state.ResumeTiming();
        foundation::RunAndCapture("unzip -o -qq " + zip + " -d " + out);
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
}

// The same, then one flush of the file system that holds the folder ("sync
// -f"): what the extraction's own syncs are measured against.
void BM_InfoZipUnzipThenSync(benchmark::State& state) {
    const std::string zip = archive();
    for (auto _ : state) {
        state.PauseTiming();
        std::string out = freshFolder("unzipsync");
        state.ResumeTiming();
        foundation::RunAndCapture("/bin/sh -c \"unzip -o -qq '" + zip + "' -d '" + out + "' && sync -f '" + out + "'\"");
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_ExtractZipFiles)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InfoZipUnzip)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InfoZipUnzipThenSync)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
