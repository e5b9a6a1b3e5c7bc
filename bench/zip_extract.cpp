// ZIP extraction against Info-ZIP's "unzip -o -qq" (its process start
// included). Compare wall times: unzip's work is in a child process, which
// the CPU times leave out. Run pinned to one core ("taskset -c N"), which
// unzip inherits.
//
// - Large: about 64 MB in 300 mixed text and binary files in ten folders,
//   zipped by "zip -r -6", each run into a fresh folder. The extraction's
//   files are on the medium when it returns and unzip's are not, so unzip is
//   also measured with one "sync -f" of the folder after it.
// - FlatAgainstUnzip/<files>/<crowd>/<size>: against unzip and against unzip
//   followed by one "sync -f" of the folder, in turn; 300 files of about
//   64 MB in all, as above, or
//   3,000 small files (1 to 16 KB), all in one folder, extracted into an
//   empty folder (crowd 0) or into a folder that already holds 50,000 other
//   files (made once; the extracted files are removed after each run): the
//   extraction must grow with the archive, not with the folder; 1,000 and
//   10,000 small files into an empty folder as well, and 10,000 into folders
//   of 10,000 and of 50,000 other files; 10,000 files of 2 KiB (size 2048)
//   into an empty folder and into one of 50,000. The setup
//   (archive, crowd) is flushed before the timed rounds. Run with
//   --benchmark_repetitions to see the spread a busy disk gives, and with
//   ZIP_BENCH_ROUNDS=1 in the environment for each round's three times.
//   The disk's write requests and cache flushes while each of the three ran
//   are counted too (the counters of the disk that holds the folder, which
//   count every program's requests).
//
// ZIP_BENCH_FOLDER=<folder> in the environment keeps the archives and the
// crowded folders there from one run to the next (made by the first), so
// that several builds can take turns, a run each, on the same setup.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "foundation/tool_runner.h"
#include "foundation/zip_extract.h"

namespace fs = std::filesystem;

namespace {

// The benchmark's folder, removed when the program ends unless
// ZIP_BENCH_FOLDER names one to keep.
struct BenchFolder {
    const char* kept = std::getenv("ZIP_BENCH_FOLDER");
    std::string path = kept && *kept ? std::string(kept) + "/"
                                     : fs::temp_directory_path().string() + "/bb-bench-zip-" + std::to_string(std::random_device{}()) + "/";
    BenchFolder() { fs::create_directories(path); }
    ~BenchFolder() {
        std::error_code ec;
        if (!(kept && *kept)) fs::remove_all(path, ec);
    }
};

const std::string& root() {
    static const BenchFolder folder;
    return folder.path;
}

// The i-th file of the large archive: text and binary in turn.
std::string largeFileBytes(int i, std::mt19937& gen) {
    const std::size_t size = 64u * 1024 * 1024 / 300;
    std::string bytes;
    if (i % 2 == 0) {
        for (int line = 0; bytes.size() < size; ++line)
            bytes += "sensor " + std::to_string(gen() % 1000) + ";value " + std::to_string(gen() % 100000) +
                     ";state OK;line " + std::to_string(line) + "\r\n";
    } else {
        bytes.resize(size);
        // Half random, half a repeating pattern: binary data that packs somewhat.
        for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k < size / 2 ? gen() & 0xFF : (k * 7) & 0x3F);
    }
    bytes.resize(size);
    return bytes;
}

// A small file of 1 to 16 KB: text, or random bytes for every third.
std::string smallFileBytes(int i, std::mt19937& gen) {
    const std::size_t size = 1024 + gen() % (15 * 1024);
    std::string bytes;
    if (i % 3) {
        for (int line = 0; bytes.size() < size; ++line)
            bytes += "point " + std::to_string(gen() % 5000) + ";reading " + std::to_string(gen() % 100000) + "\n";
    } else {
        bytes.resize(size);
        for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    }
    bytes.resize(size);
    return bytes;
}

const std::string& archive() {
    static const std::string path = [] {
        const std::string& base = root();
        fs::create_directories(base + "src");
        std::mt19937 gen(42);
        for (int i = 0; i < 300; ++i) {
            std::string dir = base + "src/d" + std::to_string(i % 10) + "/";
            fs::create_directories(dir);
            std::ofstream(dir + "f" + std::to_string(i) + (i % 2 ? ".bin" : ".txt"), std::ios::binary)
                << largeFileBytes(i, gen);
        }
        foundation::RunAndCapture("/bin/sh -c \"cd '" + base + "src' && zip -q -r -6 ../bench.zip .\"");
        return base + "bench.zip";
    }();
    return path;
}

// The name of the i-th file of a flat archive.
std::string flatName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "entry%05d.%s", i, i % 3 ? "txt" : "bin");
    return name;
}

// A flat archive of `files` files, made once: 300 make about 64 MB as the
// large archive's files do, more are small files (of `size` bytes each, or
// when 0 of 1 to 16 KB).
const std::string& flatArchive(int files, int size) {
    static std::map<std::pair<int, int>, std::string> made;
    auto at = made.find({files, size});
    if (at != made.end()) return at->second;
    const std::string tag = std::to_string(files) + (size ? "x" + std::to_string(size) : std::string());
    const std::string zip = root() + "flat" + tag + ".zip";
    if (fs::exists(zip)) return made.emplace(std::make_pair(files, size), zip).first->second;  // a kept folder's
    const std::string src = root() + "flat" + tag + "/";
    fs::create_directories(src);
    std::mt19937 gen(files);
    for (int i = 0; i < files; ++i) {
        std::string bytes = files <= 300 ? largeFileBytes(i, gen) : smallFileBytes(i, gen);
        if (size) {
            while (bytes.size() < static_cast<std::size_t>(size)) bytes += bytes;
            bytes.resize(static_cast<std::size_t>(size));
        }
        std::ofstream(src + flatName(i), std::ios::binary) << bytes;
    }
    foundation::RunAndCapture("/bin/sh -c \"cd '" + src + "' && zip -q -6 '" + zip + ".part' * && mv '" + zip + ".part' '" + zip + "'\"");
    return made.emplace(std::make_pair(files, size), zip).first->second;
}

// A folder holding `count` other files, made once.
const std::string& crowdedFolder(int count) {
    static std::map<int, std::string> made;
    auto at = made.find(count);
    if (at != made.end()) return at->second;
    const std::string dir = root() + "crowd" + std::to_string(count) + "/";
    const std::string done = root() + "crowd" + std::to_string(count) + ".made";
    if (!fs::exists(done)) {  // a kept folder's, made whole before
        fs::create_directories(dir);
        for (int i = 0; i < count; ++i) std::ofstream(dir + "existing-" + std::to_string(i) + ".dat") << i;
        std::ofstream{done};
    }
    return made.emplace(count, dir).first->second;
}

std::string freshFolder(const char* tag) {
    static int n = 0;
    return root() + tag + std::to_string(++n) + "/";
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

// The write requests and cache flushes the disk holding the benchmark's
// folder completed so far (its /sys/dev/block/<major>:<minor>/stat: the
// fifth field and the sixteenth); zeros where the system does not tell.
struct DiskCounts {
    double writes = 0, flushes = 0;
};

DiskCounts diskCounts() {
    static const std::string statPath = [] {
        struct stat st {};
        if (::stat(root().c_str(), &st) != 0) return std::string();
        return "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + "/stat";
    }();
    std::ifstream in(statPath);
    double field[17] = {};
    for (double& f : field)
        if (!(in >> f)) break;
    return {field[4], field[15]};
}

double cpuSeconds(int who) {
    struct rusage u {};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A flat archive of range(0) files (of range(2) bytes each, or when 0 of
// the mixed sizes above) into an empty folder (range(1) 0) or a folder of
// range(1) other files, by ExtractZipFiles, by unzip and by unzip
// followed by one flush of the file system ("sync -f", as durable as the
// extraction) in turn (which one goes first rotates), so that all meet the
// same load of the disk. The time is ExtractZipFiles's; the counters give
// the peers' times, the ratios of the sums (ratio: to unzip, sync_ratio: to
// unzip and its flush) and the extraction's CPU time: cpu_ms the process's
// (the kernel's workers that flush its files count here, as threads of the
// process), thread_cpu_ms the extracting thread's alone; writes and flushes
// the disk's write requests and cache flushes while the extraction ran,
// unzip_sync_writes and unzip_sync_flushes while unzip and its flush did.
void BM_FlatAgainstUnzip(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const int crowd = static_cast<int>(state.range(1));
    const std::string zip = flatArchive(files, static_cast<int>(state.range(2)));
    const std::string crowded = crowd > 0 ? crowdedFolder(crowd) : std::string();
    // The archive and the crowd were just written: flushed now, they are not
    // written by the first timed extraction's flush (which would charge it
    // for the 50,000 files of the setup; unzip never flushes).
    foundation::RunAndCapture("sync -f '" + root() + "'");
    double cpu = 0, threadCpu = 0;
    DiskCounts disk[3];
    DiskCounts lastDisk[3];
    auto timed = [&](int who) {
        const std::string out = crowd > 0 ? crowded : freshFolder(who == 0 ? "flatours" : "flatunzip");
        const double cpu0 = cpuSeconds(RUSAGE_SELF), thread0 = cpuSeconds(RUSAGE_THREAD);
        const DiskCounts disk0 = diskCounts();
        const auto start = std::chrono::steady_clock::now();
        if (who == 0)
            benchmark::DoNotOptimize(foundation::ExtractZipFiles(zip, out, "*.*", {}));
        else if (who == 1)
            foundation::RunAndCapture("unzip -o -qq " + zip + " -d " + out);
        else
            foundation::RunAndCapture("/bin/sh -c \"unzip -o -qq '" + zip + "' -d '" + out + "' && sync -f '" + out + "'\"");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const DiskCounts disk1 = diskCounts();
        lastDisk[who] = {disk1.writes - disk0.writes, disk1.flushes - disk0.flushes};
        disk[who].writes += lastDisk[who].writes;
        disk[who].flushes += lastDisk[who].flushes;
        if (who == 0) {
            cpu += cpuSeconds(RUSAGE_SELF) - cpu0;
            threadCpu += cpuSeconds(RUSAGE_THREAD) - thread0;
        }
        if (crowd > 0) {
            for (int i = 0; i < files; ++i) fs::remove(out + flatName(i));
        } else {
            fs::remove_all(out);
        }
        return seconds;
    };
    double totals[3] = {0, 0, 0};
    int first = 0;
    for (auto _ : state) {
        double times[3];
        for (int k = 0; k < 3; ++k) {
            const int who = (first + k) % 3;
            times[who] = timed(who);
        }
        first = (first + 1) % 3;
        if (std::getenv("ZIP_BENCH_ROUNDS"))
            std::fprintf(stderr,
                         "  round: ours %.1f ms (%.0f writes, %.0f flushes), unzip %.1f ms, unzip and sync %.1f ms "
                         "(%.0f writes, %.0f flushes)\n",
                         times[0] * 1000, lastDisk[0].writes, lastDisk[0].flushes, times[1] * 1000, times[2] * 1000,
                         lastDisk[2].writes, lastDisk[2].flushes);
        for (int k = 0; k < 3; ++k) totals[k] += times[k];
        state.SetIterationTime(times[0]);
    }
    state.counters["unzip_ms"] = benchmark::Counter(totals[1] * 1000, benchmark::Counter::kAvgIterations);
    state.counters["unzip_sync_ms"] = benchmark::Counter(totals[2] * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = totals[1] > 0 ? totals[0] / totals[1] : 0;
    state.counters["sync_ratio"] = totals[2] > 0 ? totals[0] / totals[2] : 0;
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["thread_cpu_ms"] = benchmark::Counter(threadCpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["writes"] = benchmark::Counter(disk[0].writes, benchmark::Counter::kAvgIterations);
    state.counters["flushes"] = benchmark::Counter(disk[0].flushes, benchmark::Counter::kAvgIterations);
    state.counters["unzip_sync_writes"] = benchmark::Counter(disk[2].writes, benchmark::Counter::kAvgIterations);
    state.counters["unzip_sync_flushes"] = benchmark::Counter(disk[2].flushes, benchmark::Counter::kAvgIterations);
}

void flatArgs(benchmark::internal::Benchmark* b) {
    for (int files : {300, 3000})
        for (int crowd : {0, 50000}) b->Args({files, crowd, 0});
    // Many small files into one new folder and into folders of 10,000 and
    // 50,000 other files: the extraction's own syncs against unzip's none.
    for (int files : {1000, 10000}) b->Args({files, 0, 0});
    for (int crowd : {10000, 50000}) b->Args({10000, crowd, 0});
    // 10,000 files of 2 KiB, into an empty folder and into one of 50,000.
    for (int crowd : {0, 50000}) b->Args({10000, crowd, 2048});
}

}  // namespace

BENCHMARK(BM_ExtractZipFiles)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InfoZipUnzip)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InfoZipUnzipThenSync)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FlatAgainstUnzip)->Apply(flatArgs)->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();
BENCHMARK_MAIN();
