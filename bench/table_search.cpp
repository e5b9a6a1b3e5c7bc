// Searches and compaction of a table against SQLite doing the same on the
// same 1,000,000 rows (the files are made once, untimed):
//
//   ColumnSearchLongint  TLbancox::achacampogenerico on the CODIGO column
//                        (columns kept in memory), the value near the end
//   ColumnSearchString   the same on the NOME column (folded comparison)
//   SqliteWhereLongint   "SELECT rowid FROM t WHERE codigo = ? LIMIT 1", no
//                        index, the same value
//   SqliteWhereString    "... WHERE nome = ? COLLATE NOCASE LIMIT 1"
//   Compact10Percent     TLbancox::m100_compacta removing every tenth record
//                        (marked -100), the table file replaced whole
//   SqliteDeleteVacuum   "DELETE FROM t WHERE codigo = -100" then VACUUM,
//                        synchronous=OFF (SQLite at its fastest)
// The compactions each start from a fresh copy of the marked files (untimed).
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/table_component.h"
#include "bench/bench_support.h"

namespace {

constexpr int kRecords = 1000000;
// The CODIGO value that marks a record for removal. Every tenth record carries it in both files,
// so 100,000 of the 1,000,000 go, and the compaction checks expect 900,000 to remain.
constexpr std::int32_t kMark = -100;
// The searched record: near the end, so that every search scans nearly all.
constexpr int kTarget = kRecords - 2;

// Resolved once per process; every file of this benchmark lives under it.
std::string folder() {
    static const std::string dir = bench_support::workFolder("bench_table_search");
    return dir;
}

// Indexes 9, 19, 29 and so on: one in ten, 100,000 in all. The target 999,998 ends in 8, so it is
// unmarked and its CODIGO equals its index.
bool marked(int i) { return i % 10 == 9; }
// The target's name, "cliente 999998", is 14 characters, within NOME's 20.
std::string nameOf(int i) { return "cliente " + std::to_string(i); }

// Sets the layout before Abre. CODIGO and NOME are the code fields. columns sets
// manterindiceporcodigo, and only the searched table passes true; the writer and the compaction
// pass false.
void prepare(database::TLbancox& t, const std::string& file, bool columns) {
    database::TStringList l;
    l.lines = {"CODIGO:LONGINT;Codigo", "NOME:STRING;[20]Nome", "VALOR:DOUBLE;Valor"};
    t.SetNome(folder() + file);
    t.SetVariaveis(l);
    t.FazLista();
    database::TStringList codes;
    codes.lines = {"CODIGO", "NOME"};
    t.SetCampocodigos(codes);
    t.manterindiceporcodigo = columns;
}

// SEARCH.LBX (every tenth record's CODIGO is the deletion mark) and
// search.sqlite with the same rows; the compactions copy them.
void makeFiles() {
    // Several benchmarks call this, and only the first call builds the files.
    static bool made = false;
    if (made) return;
    made = true;
    // Old files are removed so that the open below starts a new, empty table and the append that
    // follows leaves no earlier records in it.
    for (const char* f : {"SEARCH.LBX", "SEARCH.I0", "SEARCH.I1"}) std::filesystem::remove(folder() + f);
    std::int32_t size = 0;
    {
        database::TLbancox t;
        prepare(t, "SEARCH.LBX", false);
        t.Abre();
        size = t.TamReg;
        t.Fecha();
    }
    // One zeroed buffer holds all the records, so the name bytes past each name's length stay
    // zero.
    std::vector<char> records(static_cast<std::size_t>(kRecords) * static_cast<std::size_t>(size), 0);
    for (int i = 0; i < kRecords; ++i) {
        // Each record is laid out as follows: CODIGO in 4 bytes at offset 0; NOME as a length byte
        // at 4, followed by its characters; VALOR in 8 bytes at 25, after NOME's 1 + 20 bytes.
        char* r = records.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
        std::int32_t code = marked(i) ? kMark : i;
        std::memcpy(r, &code, 4);
        std::string name = nameOf(i);
        r[4] = static_cast<char>(name.size());
        std::memcpy(r + 5, name.data(), name.size());
        double value = i * 0.5;
        std::memcpy(r + 25, &value, 8);
    }
    // The records are appended raw after whatever the open wrote, in one write rather than a Grava
    // per record. The temporary stream is closed, and so flushed, at the end of the statement.
    std::ofstream(folder() + "SEARCH.LBX", std::ios::binary | std::ios::app)
        .write(records.data(), static_cast<std::streamsize>(records.size()));

    sqlite3* db = bench_support::StartBulkLoad(folder() + "search.sqlite", "CREATE TABLE t(codigo INTEGER, nome TEXT, valor REAL)");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &st, nullptr);
    for (int i = 0; i < kRecords; ++i) {
        std::string name = nameOf(i);
        sqlite3_bind_int(st, 1, marked(i) ? kMark : i);
        // SQLITE_TRANSIENT makes SQLite copy the text. The copy is needed because name is
        // destroyed at the end of each pass.
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 3, i * 0.5);
        sqlite3_step(st);
        // Resetting lets the one prepared statement run again; the next pass replaces its
        // bindings.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    bench_support::FinishBulkLoad(db);
}

// Built once and never freed, so every search benchmark shares the open table and the columns its
// open built.
database::TLbancox& searchTable() {
    static database::TLbancox* t = [] {
        makeFiles();
        auto* table = new database::TLbancox;
        prepare(*table, "SEARCH.LBX", true);
        table->Abre();  // builds both columns
        return table;
    }();
    return *t;
}

void ColumnSearchLongint(benchmark::State& state) {
    database::TLbancox& t = searchTable();
    for (auto _ : state) {
        // Built each pass as the 4-byte value the search compares, in a 16-byte buffer. The
        // expected result is the record index 999,998.
        std::int32_t value[4] = {kTarget, 0, 0, 0};
        std::int32_t r = t.achacampogenerico(0, "CODIGO", reinterpret_cast<std::uint8_t*>(value), 0);
        if (r != kTarget) state.SkipWithError("wrong record");
        benchmark::DoNotOptimize(r);
    }
}

void ColumnSearchString(benchmark::State& state) {
    database::TLbancox& t = searchTable();
    const std::string name = nameOf(kTarget);
    for (auto _ : state) {
        // NOME's form: a length byte (14 here), then the characters, with the rest zero.
        std::uint8_t value[32] = {};
        value[0] = static_cast<std::uint8_t>(name.size());
        std::memcpy(value + 1, name.data(), name.size());
        std::int32_t r = t.achacampogenerico(0, "NOME", value, 0);
        if (r != kTarget) state.SkipWithError("wrong record");
        benchmark::DoNotOptimize(r);
    }
}

// Each SQLite benchmark opens its own connection and prepares its statement once, outside the
// timing.
void sqliteWhere(benchmark::State& state, const char* sql, bool text) {
    makeFiles();
    sqlite3* db = nullptr;
    sqlite3_open((folder() + "search.sqlite").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    const std::string name = nameOf(kTarget);
    for (auto _ : state) {
        // Binding again each pass mirrors the table search, which builds its value each pass.
        // SQLITE_STATIC is enough because name outlives every step.
        if (text)
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_STATIC);
        else
            sqlite3_bind_int(st, 1, kTarget);
        // A missing row gives -1, which the check below reports.
        std::int64_t r = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_reset(st);
        if (r != kTarget + 1) state.SkipWithError("wrong row");  // rowids count from 1
        benchmark::DoNotOptimize(r);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void SqliteWhereLongint(benchmark::State& state) {
    sqliteWhere(state, "SELECT rowid FROM t WHERE codigo = ? LIMIT 1", false);
}

void SqliteWhereString(benchmark::State& state) {
    sqliteWhere(state, "SELECT rowid FROM t WHERE nome = ? COLLATE NOCASE LIMIT 1", true);
}

// Only m100_compacta is timed; the copy, open, check and close are paused. Each pass copies the
// unchanged SEARCH.LBX, because the compaction rewrites WORK.LBX.
void Compact10Percent(benchmark::State& state) {
    makeFiles();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(folder() + "SEARCH.LBX", folder() + "WORK.LBX",
                                   std::filesystem::copy_options::overwrite_existing);
        database::TLbancox t;
        prepare(t, "WORK.LBX", false);
        t.Abre();
        state.ResumeTiming();
        t.m100_compacta(0);
        state.PauseTiming();
        // Of the 1,000,000 records, the 100,000 marked ones must be gone, leaving 900,000.
        if (t.Erro != 0 || t.Registros != kRecords - kRecords / 10) state.SkipWithError("wrong compaction");
        t.Fecha();
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
}

void SqliteDeleteVacuum(benchmark::State& state) {
    makeFiles();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(folder() + "search.sqlite", folder() + "work.sqlite",
                                   std::filesystem::copy_options::overwrite_existing);
        sqlite3* db = nullptr;
        sqlite3_open((folder() + "work.sqlite").c_str(), &db);
        // Set untimed, before the delete, so the timed work runs without syncs and with the
        // journal in memory.
        sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // DELETE removes the marked rows and VACUUM rewrites the file, together matching the
        // compaction's whole-file rewrite.
        sqlite3_exec(db, "DELETE FROM t WHERE codigo = -100", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr);
        std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        // Again, 900,000 rows must remain.
        if (n != kRecords - kRecords / 10) state.SkipWithError("wrong delete");
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
}

}  // namespace

BENCHMARK(ColumnSearchLongint)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteWhereLongint)->Unit(benchmark::kMillisecond);
BENCHMARK(ColumnSearchString)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteWhereString)->Unit(benchmark::kMillisecond);
// A fixed three iterations, since each one copies and rewrites the whole file.
BENCHMARK(Compact10Percent)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteDeleteVacuum)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
