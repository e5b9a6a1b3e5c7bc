// The drop-down load of a table-bound combo (TLBCombx) over a 100,000-record
// table against SQLite filling a QComboBox by "SELECT nome, codigo". Both
// open their file, read every row and put it into the combo with its code as
// the item's data; SQLite's combo is filled in the same way the bound combo
// fills its own (one insertion of all items), and also item by item.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QComboBox>
#include <QStandardItemModel>

#include "bench/bench_support.h"
#include "bench/qt_bench_support.h"
#include "controls/bound_controls.h"
#include "database/table_component.h"

namespace {

constexpr int kRecords = 100000;

std::string folder() { return bench_support::workFolder("bench_bound_combo"); }

std::string nameOf(int i) { return "Cidade " + std::to_string(i); }

void makeFiles() {
    static bool made = false;
    if (made) return;
    made = true;
    bench_support::WriteNameCodeTable(folder(), "CIDADES.LBX", "cidades.sqlite", kRecords, nameOf,
                                      [](int i) { return std::int32_t(1000 + i); });
}

bool filledRight(const QComboBox& combo) {
    return combo.count() == kRecords && combo.itemText(kRecords - 1).toStdString() == nameOf(kRecords - 1) &&
           combo.itemData(kRecords - 1).toInt() == 1000 + kRecords - 1;
}

void BoundComboDropDownLoad(benchmark::State& state) {
    makeFiles();
    database::TLbancox cities;
    cities.SetNome(folder() + "CIDADES.LBX");
    cities.FazLista();
    for (auto _ : state) {
        controls::TLBCombx combo(nullptr, nullptr);
        combo.LBancoLista = &cities;
        combo.Lista = true;
        combo.VariavelLista = "NOME";
        combo.VariavelAux = "CODIGO";
        combo.CarregaLista();
        state.PauseTiming();
        if (!filledRight(combo)) state.SkipWithError("wrong items");
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
}

// SQLite's rows into the combo: all at once, as the bound combo puts its
// own, or one addItem per row.
void SqliteComboFill(benchmark::State& state) {
    makeFiles();
    const bool oneInsertion = state.range(0) == 1;
    for (auto _ : state) {
        QComboBox combo;
        sqlite3* db = nullptr;
        sqlite3_open((folder() + "cidades.sqlite").c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT nome, codigo FROM t", -1, &st, nullptr);
        QList<QStandardItem*> items;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const QString name = QString::fromLatin1(text, sqlite3_column_bytes(st, 0));
            const int code = sqlite3_column_int(st, 1);
            if (oneInsertion) {
                auto* item = new QStandardItem(name);
                item->setData(code, Qt::UserRole);
                items.append(item);
            } else {
                combo.addItem(name, code);
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (oneInsertion) {
            qobject_cast<QStandardItemModel*>(combo.model())->invisibleRootItem()->appendRows(items);
        }
        state.PauseTiming();
        if (!filledRight(combo)) state.SkipWithError("wrong items");
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
}

BENCHMARK(BoundComboDropDownLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteComboFill)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
