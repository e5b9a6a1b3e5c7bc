// What a whole-file save costs with and without the syncs that make it
// survive a power loss (the new file's data before its rename, the folder
// after it), and a table's close after writing (one sync, none per record).
//
//   Save/<bytes>           replaceFileWith: a new file beside, synced, renamed
//                          over the old one, the folder synced
//   SaveNoSync/<bytes>     the same with the sync call replaced by a no-op
//   SaveInPlace            the 4 KiB save of a file with a second name, which a
//                          rename would cut from it: written in place under a
//                          rollback journal and the file's change lock
//   SaveBesideOpenLeftover the 4 KiB save, beside a leftover of a killed save
//                          that a program keeps open (a viewer): it can never
//                          be proved abandoned, and is not proved at each save
//   TableWriteClose        1,000 records appended to a table, then Fecha
//   TableWriteCloseNoSync  the same without the sync at the close
#include <benchmark/benchmark.h>

#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "database/table_component.h"
#include "platform/files/durable_sync.h"
#include "platform/files/file_replace.h"
#include "platform/files/temp_files.h"

namespace {

std::string folder() {
    static const std::string dir = bench_support::workFolder("bench_file_saves");
    return dir;
}

int noSync(int) { return 0; }

// Sync replaced by a no-op while it lives.
struct WithoutSync {
    platform::SyncCall previous = platform::setSyncCall(&noSync);
    ~WithoutSync() { platform::setSyncCall(previous); }
};

void save(benchmark::State& state) {
    const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
    const std::string path = folder() + "SAVE.lgx";
    std::string reason;
    for (auto _ : state)
        if (!platform::replaceFileWith(path, bytes, reason)) state.SkipWithError("save failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void Save(benchmark::State& state) { save(state); }
void SaveNoSync(benchmark::State& state) {
    WithoutSync off;
    save(state);
}

void SaveInPlace(benchmark::State& state) {
    const std::string path = folder() + "TWO.lgx";
    const std::string second = folder() + "TWO_SECOND.lgx";
    const std::string bytes(4 << 10, 'x');
    std::string reason;
    platform::replaceFileWith(path, bytes, reason);
    std::filesystem::remove(second);
    std::filesystem::create_hard_link(path, second);
    for (auto _ : state)
        if (!platform::replaceFileWith(path, bytes, reason)) state.SkipWithError("save failed");
    std::filesystem::remove(second);
}

void SaveBesideOpenLeftover(benchmark::State& state) {
    const std::string path = folder() + "OPEN.lgx";
    const std::string bytes(4 << 10, 'x');
    std::string reason;
    platform::replaceFileWith(path, bytes, reason);
    // A temporary file this process lets go of is what a killed save leaves.
    const std::string leftover = platform::createUniqueFileBeside(path, ".tmp");
    platform::releaseTempFile(leftover);
    std::filesystem::last_write_time(leftover, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::ifstream viewer(leftover);
    for (auto _ : state)
        if (!platform::replaceFileWith(path, bytes, reason)) state.SkipWithError("save failed");
    viewer.close();
    std::filesystem::remove(leftover);
}

void tableWriteClose(benchmark::State& state) {
    const std::string path = folder() + "CLOSE.LBX";
    std::filesystem::remove(path);
    database::TLbancox t;
    t.SetNome(path);
    database::TStringList decl;
    decl.lines = {"CODIGO:LONGINT;", "NOME:STRING;[20]"};
    t.SetVariaveis(decl);
    t.FazLista();
    for (auto _ : state) {
        t.Abre();
        for (int i = 0; i < 1000; ++i) {
            std::memcpy(t.Ponteiro("CODIGO"), &i, 4);
            t.Posicao = t.Registros;
            t.Grava();
        }
        t.Fecha();
    }
}

void TableWriteClose(benchmark::State& state) { tableWriteClose(state); }
void TableWriteCloseNoSync(benchmark::State& state) {
    WithoutSync off;
    tableWriteClose(state);
}

}  // namespace

BENCHMARK(Save)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveNoSync)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveInPlace)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveBesideOpenLeftover)->Unit(benchmark::kMicrosecond);
BENCHMARK(TableWriteClose)->Unit(benchmark::kMicrosecond);
BENCHMARK(TableWriteCloseNoSync)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
