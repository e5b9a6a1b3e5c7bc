// FastSort of a text column (NOME STRING[20] holding two letters and six
// digits, as the query benchmark's S) over 100,000 and 1,000,000 records,
// against SQLite's "SELECT rowid FROM t ORDER BY nome" (every row stepped) on
// the same rows. The goal: the sort grows no faster than n log n from one
// size to the next (about 12x), and stays ahead of SQLite.
//
//   FastSortText/N        sorts of all N records on NOME, one table kept open
//   SqliteOrderByText/N   the ORDER BY on the same rows
//   FirstFastSortText/N   the first sort of a table just opened, once. Run
//                         alone it is the process's first work: the table
//                         files are written by an earlier run of the program
//                         (the first run writes them), so nothing but the
//                         table's open runs before it. See bench/README.md.
//   FirstFastSortTextColumnSeen/N  the same, with the column's memory read
//                         once before the sort (outside the timing): what
//                         remains is the sort's own first use of memory, not
//                         the first touch of what the open read in.
//   FirstOpenAndSortText/N  the table's open, the query of all its records
//                         and the first sort, timed together, once, as the
//                         process's first work: work moved from the sort
//                         into the open shows here.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "bench/qt_bench_support.h"
#include "database/table_component.h"
#include "foundation/record_file.h"

namespace {

std::string folder() {
    static const std::string dir = bench_support::workFolder("bench_table_sort");
    return dir;
}

std::string tableFile(int n) { return "S" + std::to_string(n) + ".LBX"; }
std::string sqliteFile(int n) { return "s" + std::to_string(n) + ".sqlite"; }

// The two files of n records, written unless an earlier run left them whole
// (the table file's size tells; the SQLite file is written with it).
void ensureFiles(int n) {
    constexpr std::uintmax_t kHeader = 8 + 4 + 4 + 33, kRecord = 25;
    const std::string path = folder() + tableFile(n);
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == kHeader + kRecord * static_cast<std::uintmax_t>(n) &&
        std::filesystem::exists(folder() + sqliteFile(n)))
        return;
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> letter(0, 25), digits(0, 999999);
    bench_support::WriteNameCodeTable(
        folder(), tableFile(n), sqliteFile(n), n,
        [&](int) {
            char s[9];
            std::snprintf(s, sizeof s, "%c%c%06d", 'A' + letter(rng), 'A' + letter(rng), digits(rng));
            return std::string(s);
        },
        [](int i) { return i; });
}

database::TStringList lines(std::vector<std::string> l) {
    database::TStringList s;
    s.lines = std::move(l);
    return s;
}

// The table of n records opened with NOME's column in memory.
std::unique_ptr<database::TLbancox> openTable(int n) {
    ensureFiles(n);
    auto t = std::make_unique<database::TLbancox>();
    t->SetNome(folder() + tableFile(n));
    t->SetVariaveis(lines({"NOME:STRING;[20]", "CODIGO:LONGINT;"}));
    t->FazLista();
    t->SetCampocodigos(lines({"NOME"}));
    t->manterindiceporcodigo = true;
    t->Abre();
    return t;
}

void allRecords(database::TLbancox& t, int count) {
    t.query_inicia(count);
    for (std::int32_t i = 0; i < count; ++i) t.query_poe(i, i);
    t.query_fim(count);
    t.Ordenacao = lines({"NOME"});
}

// The first record's name after the sort: the same for every engine.
std::string firstName(database::TLbancox& t) {
    std::string name;
    t.lecampostring("NOME", foundation::GetTableInt(t.QueryIndex().data, 0, 0, 1), name);
    return name;
}

void FastSortText(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    static std::map<int, std::unique_ptr<database::TLbancox>> tables;
    auto& t = tables[n];
    if (!t) t = openTable(n);
    for (auto _ : state) {
        state.PauseTiming();
        allRecords(*t, n);
        state.ResumeTiming();
        t->FastSort(t->QueryIndex());
    }
    state.SetLabel(firstName(*t));
}

void firstFastSort(benchmark::State& state, bool columnSeen) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto t = openTable(n);
        allRecords(*t, n);
        if (columnSeen) {
            // One byte of every record: every page of the column once.
            unsigned sum = 0;
            for (int i = 0; i < n; ++i) sum += *t->ponteirodocodigo(0, i);
            benchmark::DoNotOptimize(sum);
        }
        state.ResumeTiming();
        t->FastSort(t->QueryIndex());
        state.PauseTiming();
        state.SetLabel(firstName(*t));
        t.reset();
        state.ResumeTiming();
    }
}

void FirstOpenAndSortText(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    ensureFiles(n);
    for (auto _ : state) {
        auto t = openTable(n);
        allRecords(*t, n);
        t->FastSort(t->QueryIndex());
        state.PauseTiming();
        state.SetLabel(firstName(*t));
        t.reset();
        state.ResumeTiming();
    }
}

void FirstFastSortText(benchmark::State& state) { firstFastSort(state, false); }
void FirstFastSortTextColumnSeen(benchmark::State& state) { firstFastSort(state, true); }

void SqliteOrderByText(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    ensureFiles(n);
    sqlite3* db = nullptr;
    sqlite3_open((folder() + sqliteFile(n)).c_str(), &db);
    std::string first;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid, nome FROM t ORDER BY nome", -1, &st, nullptr);
        bool top = true;
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
            if (top) first = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            top = false;
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    state.SetLabel(first);
}

}  // namespace

BENCHMARK(FastSortText)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteOrderByText)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstFastSortText)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstOpenAndSortText)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstFastSortTextColumnSeen)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
