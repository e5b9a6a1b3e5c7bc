// Queries, sorting and distinct rows of the table engine against SQLite on the
// same 1,000,000 records (N LONGINT uniform in 0..999,999, S STRING[12] of
// two letters and six digits, V DOUBLE, K STRING[4] of 100 group keys), the
// table opened with in-memory columns of its code fields, SQLite without an
// index:
//
//   Query*         fazquery (the full query) and fazquery2 (the fast filter)
//                  with "N > 900000" and "S I AB", vs SELECT rowid ... WHERE
//                  n > 900000 / s LIKE 'AB%'
//   FastSort*      FastSort of all records on N and on S, vs SELECT rowid
//                  ORDER BY n / s, every row stepped
//   Distinct*      FastSort on K then DistinctRows with CONTA() and SOMA(V),
//                  vs SELECT k, COUNT(*), SUM(v) GROUP BY k
//   GeneralSort10k the general sort (the order of a stable insertion) on N of
//                  the first 10,000 records, vs ORDER BY over a 10,000-row
//                  table
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "database/table_component.h"
#include "bench/bench_support.h"
#include "bench/qt_bench_support.h"

namespace {

constexpr int kRecords = 1000000;
constexpr int kSmall = 10000;

std::string folder() {
    static const std::string dir = bench_support::workFolder("bench_table_queries");
    return dir;
}

database::TStringList lines(std::vector<std::string> l) {
    database::TStringList s;
    s.lines = std::move(l);
    return s;
}

struct Row {
    std::int32_t n;
    char s[9];
    double v;
    char k[3];
};

// The same rows for both engines, written once per run of the program.
const std::vector<Row>& rows() {
    static std::vector<Row> r = [] {
        std::vector<Row> out(kRecords);
        std::mt19937 rng(2026);
        std::uniform_int_distribution<int> n(0, kRecords - 1), letter(0, 25), digits(0, 999999), key(0, 99);
        for (Row& row : out) {
            row.n = n(rng);
            std::snprintf(row.s, sizeof row.s, "%c%c%06d", 'A' + letter(rng), 'A' + letter(rng), digits(rng));
            row.v = n(rng) / 8.0;
            std::snprintf(row.k, sizeof row.k, "%02d", key(rng));
        }
        return out;
    }();
    return r;
}

void putString(std::uint8_t* field, const char* text) {
    field[0] = static_cast<std::uint8_t>(std::strlen(text));
    std::memcpy(field + 1, text, field[0]);
}

void writeTable(const std::string& path, int count) {
    std::filesystem::remove(path);
    database::TLbancox t;
    t.SetNome(path);
    t.SetVariaveis(lines({"N:LONGINT;", "S:STRING;[12]", "V:DOUBLE;", "K:STRING;[4]"}));
    t.FazLista();
    t.Abre();
    std::uint8_t* n = t.Ponteiro("N");
    std::uint8_t* s = t.Ponteiro("S");
    std::uint8_t* v = t.Ponteiro("V");
    std::uint8_t* k = t.Ponteiro("K");
    for (int i = 0; i < count; ++i) {
        const Row& r = rows()[static_cast<std::size_t>(i)];
        std::memcpy(n, &r.n, 4);
        putString(s, r.s);
        std::memcpy(v, &r.v, 8);
        putString(k, r.k);
        t.Posicao = t.Registros;
        t.Grava();
    }
    t.Fecha();
}

void writeSqlite(const std::string& path, int count) {
    sqlite3* db = bench_support::StartBulkLoad(path, "CREATE TABLE t(n INTEGER, s TEXT, v REAL, k TEXT)");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &st, nullptr);
    for (int i = 0; i < count; ++i) {
        const Row& r = rows()[static_cast<std::size_t>(i)];
        sqlite3_bind_int(st, 1, r.n);
        sqlite3_bind_text(st, 2, r.s, -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 3, r.v);
        sqlite3_bind_text(st, 4, r.k, -1, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    bench_support::FinishBulkLoad(db);
}

// The table open with its code-field columns in memory, made on first use.
database::TLbancox& table() {
    static database::TLbancox* t = [] {
        writeTable(folder() + "Q.LBX", kRecords);
        auto* table = new database::TLbancox;
        table->SetNome(folder() + "Q.LBX");
        table->SetVariaveis(lines({"N:LONGINT;", "S:STRING;[12]", "V:DOUBLE;", "K:STRING;[4]"}));
        table->FazLista();
        table->SetCampocodigos(lines({"N", "S", "V", "K"}));
        table->manterindiceporcodigo = true;
        table->Abre();
        return table;
    }();
    return *t;
}

sqlite3* sqlite(bool small = false) {
    static sqlite3* big = [] {
        writeSqlite(folder() + "q.sqlite", kRecords);
        sqlite3* db = nullptr;
        sqlite3_open((folder() + "q.sqlite").c_str(), &db);
        return db;
    }();
    static sqlite3* few = [] {
        writeSqlite(folder() + "q10k.sqlite", kSmall);
        sqlite3* db = nullptr;
        sqlite3_open((folder() + "q10k.sqlite").c_str(), &db);
        return db;
    }();
    return small ? few : big;
}

void allRecords(database::TLbancox& t, int count) {
    t.query_inicia(count);
    for (std::int32_t i = 0; i < count; ++i) t.query_poe(i, i);
    t.query_fim(count);
}

// Rows of a statement, every row stepped and its first column read.
std::int64_t sqliteRows(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    std::int64_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
        ++n;
    }
    sqlite3_finalize(st);
    return n;
}

void tableQuery(benchmark::State& state, const char* condition, bool fast) {
    database::TLbancox& t = table();
    for (auto _ : state) {
        t.SQL = lines({condition});
        fast ? t.fazquery2() : t.fazquery();
    }
    state.counters["found"] = t.Achados;
}

void sqliteQuery(benchmark::State& state, const char* sql) {
    sqlite3* db = sqlite();
    std::int64_t n = 0;
    for (auto _ : state) n = sqliteRows(db, sql);
    state.counters["found"] = static_cast<double>(n);
}

void QueryNumeric(benchmark::State& s) { tableQuery(s, "N > 900000", false); }
void QueryText(benchmark::State& s) { tableQuery(s, "S I AB", false); }
void FastFilterNumeric(benchmark::State& s) { tableQuery(s, "N > 900000", true); }
void FastFilterText(benchmark::State& s) { tableQuery(s, "S I AB", true); }
void SqliteWhereNumeric(benchmark::State& s) { sqliteQuery(s, "SELECT rowid FROM t WHERE n > 900000"); }
void SqliteWhereText(benchmark::State& s) { sqliteQuery(s, "SELECT rowid FROM t WHERE s LIKE 'AB%'"); }

void tableSort(benchmark::State& state, const char* key) {
    database::TLbancox& t = table();
    for (auto _ : state) {
        state.PauseTiming();
        allRecords(t, kRecords);
        t.Ordenacao = lines({key});
        state.ResumeTiming();
        t.FastSort(t.QueryIndex());
    }
}

void FastSortLongint(benchmark::State& s) { tableSort(s, "N"); }
void FastSortString(benchmark::State& s) { tableSort(s, "S"); }
void SqliteOrderByInteger(benchmark::State& s) { sqliteQuery(s, "SELECT rowid FROM t ORDER BY n"); }
void SqliteOrderByText(benchmark::State& s) { sqliteQuery(s, "SELECT rowid FROM t ORDER BY s"); }

void DistinctCountAndSum(benchmark::State& state) {
    database::TLbancox& t = table();
    t.RegistraColunaExtra("CONTA()");
    t.RegistraColunaExtra("SOMA(V)");
    for (auto _ : state) {
        state.PauseTiming();
        allRecords(t, kRecords);
        t.Ordenacao = lines({"K"});
        state.ResumeTiming();
        t.FastSort(t.QueryIndex());
        t.DistinctRows(t.QueryIndex(), false, false, false, false);
    }
    state.counters["groups"] = t.Achados;
}

void SqliteGroupBy(benchmark::State& s) { sqliteQuery(s, "SELECT k, COUNT(*), SUM(v) FROM t GROUP BY k"); }

void GeneralSort10k(benchmark::State& state) {
    database::TLbancox& t = table();
    for (auto _ : state) {
        state.PauseTiming();
        allRecords(t, kSmall);
        t.Ordenacao = lines({"N"});
        state.ResumeTiming();
        t.GeneralSort(t.QueryIndex());
    }
}

void SqliteOrderBy10k(benchmark::State& s) {
    sqlite3* db = sqlite(true);
    for (auto _ : s) sqliteRows(db, "SELECT rowid FROM t ORDER BY n");
}

}  // namespace

BENCHMARK(QueryNumeric)->Unit(benchmark::kMillisecond);
BENCHMARK(FastFilterNumeric)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteWhereNumeric)->Unit(benchmark::kMillisecond);
BENCHMARK(QueryText)->Unit(benchmark::kMillisecond);
BENCHMARK(FastFilterText)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteWhereText)->Unit(benchmark::kMillisecond);
BENCHMARK(FastSortLongint)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteOrderByInteger)->Unit(benchmark::kMillisecond);
BENCHMARK(FastSortString)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteOrderByText)->Unit(benchmark::kMillisecond);
BENCHMARK(DistinctCountAndSum)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteGroupBy)->Unit(benchmark::kMillisecond);
BENCHMARK(GeneralSort10k)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteOrderBy10k)->Unit(benchmark::kMillisecond);

// The general sort opens its progress window when it runs for over a second.
int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
