// Full repaints of an 800 x 600 data-entry grid whose 40 visible code cells
// ("_" and a code) are shown by the names of their records in a 20,000-record
// table, each found by the grid's walk over the table's records; against
// SQLite answering the same 40 lookups ("SELECT nome ... WHERE codigo = ?")
// on an unindexed table. Arg 1: the table is open while the grid paints (as
// a form keeps it); arg 0: closed, so every lookup opens and closes it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

#include "bench/bench_support.h"
#include "bench/qt_bench_support.h"
#include "controls/data_entry_grid.h"
#include "database/table_component.h"

namespace {

constexpr int kRecords = 20000;
constexpr int kCodeCells = 40;

std::string folder() { return bench_support::workFolder("bench_data_entry_grid"); }
std::string nameOf(int i) { return "Local " + std::to_string(i); }
std::int32_t codeOf(int i) { return 1000 + i; }
// The records the code cells name, spread over the table.
int recordOfCell(int k) { return (k * 7919) % kRecords; }

void makeFiles() {
    static bool made = false;
    if (made) return;
    made = true;
    bench_support::WriteNameCodeTable(folder(), "LOCAIS.LBX", "locais.sqlite", kRecords, nameOf, codeOf);
}

void DataEntryGridRepaint(benchmark::State& state) {
    makeFiles();
    const bool keepOpen = state.range(0) == 1;
    database::TLbancox table;
    table.SetNome(folder() + "LOCAIS.LBX");
    table.FazLista();
    controls::TGEX grid(nullptr, nullptr);
    grid.resize(800, 600);
    grid.ChangeColCount(6);
    grid.ChangeRowCount(30);
    grid.show();
    // Code cells in columns 1 to 4 of rows 1 to 10; plain texts elsewhere.
    std::vector<std::string> expected;
    for (int k = 0; k < kCodeCells; ++k) {
        grid.SetCellText(1 + k % 4, 1 + k / 4, "_" + std::to_string(codeOf(recordOfCell(k))));
        expected.push_back(nameOf(recordOfCell(k)));
    }
    for (int r = 11; r < 30; ++r) grid.SetCellText(5, r, "texto " + std::to_string(r));
    grid.SoNumeros = false;
    grid.FocusCell(5, 20, true);
    grid.OnDropBanco = [&](platform::Component*, database::TLbancox*& t, std::int32_t col, std::int32_t, std::string& texto,
                           std::string& codigo, bool&, bool& porcodigo, bool& tem) {
        if (col < 1 || col > 4) return;
        t = &table;
        texto = "NOME";
        codigo = "CODIGO";
        porcodigo = true;
        tem = true;
    };
    std::vector<std::string> shown(kCodeCells);
    grid.OnTexto = [&](platform::Component*, std::string& text, std::int32_t col, std::int32_t row) {
        if (col >= 1 && col <= 4 && row >= 1 && row <= 10) shown[(row - 1) * 4 + (col - 1)] = text;
    };
    if (keepOpen) table.Abre();
    for (auto _ : state) {
        grid.InvalidateGrid();
        grid.RepaintNow();
    }
    if (shown != expected) state.SkipWithError("wrong names");
    if (keepOpen) table.Fecha();
    state.counters["lookups"] = kCodeCells;
}

void SqliteLookups(benchmark::State& state) {
    makeFiles();
    sqlite3* db = nullptr;
    sqlite3_open((folder() + "locais.sqlite").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT nome FROM t WHERE codigo = ? LIMIT 1", -1, &st, nullptr);
    std::vector<std::string> found(kCodeCells);
    for (auto _ : state) {
        for (int k = 0; k < kCodeCells; ++k) {
            sqlite3_bind_int(st, 1, codeOf(recordOfCell(k)));
            if (sqlite3_step(st) == SQLITE_ROW)
                found[size_t(k)].assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                        size_t(sqlite3_column_bytes(st, 0)));
            sqlite3_reset(st);
        }
    }
    for (int k = 0; k < kCodeCells; ++k)
        if (found[size_t(k)] != nameOf(recordOfCell(k))) state.SkipWithError("wrong names");
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["lookups"] = kCodeCells;
}

BENCHMARK(DataEntryGridRepaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteLookups)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
