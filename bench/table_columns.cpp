// Columns of a table against SQLite reading the same column, on 1,000,000
// records of a 5-field declaration (the files are made once, untimed):
//
//   ColumnBuildOnePass  TLbancox::montaindiceporcodigototal of the CODIGO
//                       column (read, filled and written to its file)
//   ColumnBuildMapped   TLbancox::montaindiceporcodigosMap of the same column
//                       (read from the mapped table file into memory)
//   SqliteSelectColumn  "SELECT codigo FROM t" stepped into an array
//
// Each runs once over the whole million (Iterations(1)). Besides them:
//
//   OpenWithColumnFile  a table of 100,000 records declared and opened
//                       (Abre) with its CODIGO column kept
//                       (manterindiceporcodigo), the column loaded from the
//                       file its own writer made, then closed: what every
//                       open of such a table pays. A column file written
//                       again by an open (a rebuild) fails the run.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/table_component.h"
#include "bench/bench_support.h"

namespace {

constexpr int kRecords = 1000000;

std::string folder() {
    static const std::string dir = bench_support::workFolder("bench_table_columns");
    return dir;
}

void prepare(database::TLbancox& t) {
    database::TStringList l;
    l.lines = {"CODIGO:LONGINT;Codigo", "NOME:STRING;[20]Nome", "VALOR:DOUBLE;Valor", "QTD:WORD;Quantidade",
               "ATIVO:BOOLEAN;Ativo"};
    t.SetNome(folder() + "COLS.LBX");
    t.SetVariaveis(l);
    t.FazLista();
    database::TStringList codes;
    codes.lines = {"CODIGO"};
    t.SetCampocodigos(codes);
}

// The table file (header by the engine, records appended in one write) and
// the SQLite file with the same rows.
void makeFiles() {
    static bool made = false;
    if (made) return;
    made = true;
    std::filesystem::remove(folder() + "COLS.LBX");
    std::filesystem::remove(folder() + "COLS.I0");
    std::int32_t header = 0, size = 0;
    {
        database::TLbancox t;
        prepare(t);
        t.Abre();
        header = t.HeaderSize;
        size = t.TamReg;
        t.Fecha();
    }
    std::vector<char> records(static_cast<std::size_t>(kRecords) * static_cast<std::size_t>(size), 0);
    for (int i = 0; i < kRecords; ++i) {
        char* r = records.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
        std::memcpy(r, &i, 4);
        r[4] = 8;
        std::memcpy(r + 5, "cliente ", 8);
    }
    std::ofstream(folder() + "COLS.LBX", std::ios::binary | std::ios::app).write(records.data(),
                                                                                  static_cast<std::streamsize>(records.size()));
    (void)header;

    std::string path = folder() + "cols.sqlite";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE t(codigo INTEGER, nome TEXT, valor REAL, qtd INTEGER, ativo INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,'cliente ',0,0,0)", -1, &st, nullptr);
    for (int i = 0; i < kRecords; ++i) {
        sqlite3_bind_int(st, 1, i);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

std::int64_t columnSum(database::TLbancox& t) {
    std::int64_t sum = 0;
    const std::uint8_t* row = t.ponteirodocodigo(0, 0);
    if (!row) return -1;
    for (int i = 0; i < t.Registros; ++i) {
        std::int32_t v;
        std::memcpy(&v, row + static_cast<std::size_t>(i) * 4, 4);
        sum += v;
    }
    return sum;
}

constexpr std::int64_t kExpectedSum = static_cast<std::int64_t>(kRecords) * (kRecords - 1) / 2;

void ColumnBuildOnePass(benchmark::State& state) {
    makeFiles();
    for (auto _ : state) {
        database::TLbancox t;
        prepare(t);
        t.Abre();
        t.montaindiceporcodigototal();
        state.PauseTiming();
        if (columnSum(t) != kExpectedSum) state.SkipWithError("wrong column");
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
}

void ColumnBuildMapped(benchmark::State& state) {
    makeFiles();
    for (auto _ : state) {
        database::TLbancox t;
        prepare(t);
        t.Abre();
        t.montaindiceporcodigosMap();
        state.PauseTiming();
        if (columnSum(t) != kExpectedSum) state.SkipWithError("wrong column");
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
}

void SqliteSelectColumn(benchmark::State& state) {
    makeFiles();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open((folder() + "cols.sqlite").c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT codigo FROM t", -1, &st, nullptr);
        std::vector<std::int32_t> column;
        column.reserve(kRecords);
        while (sqlite3_step(st) == SQLITE_ROW) column.push_back(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        std::int64_t sum = 0;
        for (std::int32_t v : column) sum += v;
        if (sum != kExpectedSum) state.SkipWithError("wrong column");
    }
    state.counters["records"] = kRecords;
}

constexpr int kOpenRecords = 100000;

std::string openTable() { return folder() + "OPEN100K.LBX"; }

// The table of OpenWithColumnFile and its column file, made by the engine's
// first open (the records appended in one write before it).
void makeOpenTable() {
    static bool made = false;
    if (made) return;
    made = true;
    std::filesystem::remove(openTable());
    std::filesystem::remove(folder() + "OPEN100K.I0");
    std::filesystem::remove(openTable() + ".stamp");
    database::TLbancox t;
    prepare(t);
    t.SetNome(openTable());
    t.Abre();
    const std::int32_t size = t.TamReg;
    t.Fecha();
    std::vector<char> records(static_cast<std::size_t>(kOpenRecords) * static_cast<std::size_t>(size), 0);
    for (int i = 0; i < kOpenRecords; ++i) std::memcpy(records.data() + static_cast<std::size_t>(i) * size, &i, 4);
    std::ofstream(openTable(), std::ios::binary | std::ios::app)
        .write(records.data(), static_cast<std::streamsize>(records.size()));
    t.manterindiceporcodigo = true;
    t.Abre();
    t.Fecha();
}

// The column file's identity and last change, to tell a load from a rebuild.
std::string columnFileSeen() {
    struct stat st {};
    if (::stat((folder() + "OPEN100K.I0").c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
}

void OpenWithColumnFile(benchmark::State& state) {
    makeOpenTable();
    const std::string before = columnFileSeen();
    for (auto _ : state) {
        database::TLbancox t;
        prepare(t);
        t.SetNome(openTable());
        t.manterindiceporcodigo = true;
        t.Abre();
        const std::uint8_t* last = t.ponteirodocodigo(0, kOpenRecords - 1);
        std::int32_t code = -1;
        if (last) std::memcpy(&code, last, 4);
        if (code != kOpenRecords - 1) state.SkipWithError("wrong column");
        t.Fecha();
    }
    if (columnFileSeen() != before) state.SkipWithError("the column file was written again: a rebuild, not a load");
    state.counters["records"] = kOpenRecords;
}

}  // namespace

BENCHMARK(OpenWithColumnFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(ColumnBuildOnePass)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ColumnBuildMapped)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteSelectColumn)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
