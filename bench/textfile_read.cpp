// Reading a 20 MB text file of 200,000 lines the way a script does: open it
// with its text loaded into memory, then "TEXTFILE.EOF" and "TEXTFILE.READ"
// line after line through the text-file family; against glibc's getline over
// the same file. The goal: at most 0.8 times getline's time, side by side in
// one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/text_scan_param_block.h"
#include "script/textfile_builtins.h"
#include "script/textfile_records.h"

namespace {

constexpr int kLines = 200000;
constexpr int kLineBytes = 100;  // 98 characters and CR LF

const std::string& sampleFile() {
    static const std::string path = [] {
        auto folder = std::filesystem::temp_directory_path() / "bench_textfile_read";
        std::filesystem::create_directories(folder);
        std::string p = (folder / "lines.txt").string();
        if (std::filesystem::exists(p) && std::filesystem::file_size(p) == std::uintmax_t{kLines} * kLineBytes) return p;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::string line;
        for (int i = 0; i < kLines; ++i) {
            line = std::to_string(i) + ";";
            while (line.size() < kLineBytes - 2) line.push_back(static_cast<char>('a' + (line.size() * 7 + i) % 26));
            line += "\r\n";
            std::fwrite(line.data(), 1, line.size(), f);
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

struct Call {
    std::int32_t operacao = 0, tipo = 0;
    std::string entrada;
    double retorno = 0;
    bool perg = false, resp = false;
    bool run(const std::string& nome, std::int32_t np) {
        return script::CallTextFileBuiltin(nullptr, nome, operacao, tipo, np, entrada, retorno, nullptr, perg, resp);
    }
};

// Lines of the open, loaded, current file until its end; the bytes read.
std::size_t readAllLines(Call& c) {
    static const std::string eof = "TEXTFILE.EOF", read = "TEXTFILE.READ";
    std::size_t bytes = 0;
    for (;;) {
        c.entrada.clear();  // each call's argument 1: none
        c.run(eof, 0);
        if (c.retorno != 0) break;
        c.entrada.clear();
        c.run(read, 0);
        bytes += c.entrada.size();
    }
    return bytes;
}

void BM_TextFileReadLoaded(benchmark::State& state) {
    const std::string& path = sampleFile();
    Call c;
    for (auto _ : state) {
        state.PauseTiming();
        c.entrada = path;
        c.run("TEXTFILE.OPEN", 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(readAllLines(c));
        state.PauseTiming();
        c.run("TEXTFILE.CLOSE", 0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * kLines * kLineBytes);
    script::FreeTextFiles();
}

// The same with the load of the file counted; the counters split each
// iteration's time between the open (the load) and the read loop, in ms.
void BM_TextFileOpenAndReadLoaded(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& path = sampleFile();
    Call c;
    Clock::duration open{}, loop{};
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        c.entrada = path;
        c.run("TEXTFILE.OPEN", 1);
        Clock::time_point loaded = Clock::now();
        benchmark::DoNotOptimize(readAllLines(c));
        Clock::time_point read = Clock::now();
        c.run("TEXTFILE.CLOSE", 0);
        open += loaded - start;
        loop += read - loaded;
    }
    auto perIteration = [&](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["open_ms"] = perIteration(open);
    state.counters["loop_ms"] = perIteration(loop);
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * kLines * kLineBytes);
    script::FreeTextFiles();
}

void BM_GlibcGetline(benchmark::State& state) {
    const std::string& path = sampleFile();
    char* line = nullptr;
    std::size_t capacity = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::size_t bytes = 0;
        ssize_t n;
        while ((n = getline(&line, &capacity, f)) != -1) bytes += static_cast<std::size_t>(n);
        std::fclose(f);
        benchmark::DoNotOptimize(bytes);
    }
    std::free(line);
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * kLines * kLineBytes);
}

BENCHMARK(BM_TextFileReadLoaded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFileOpenAndReadLoaded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlibcGetline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
