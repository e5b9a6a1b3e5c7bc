// The sheet's command dispatcher: CELULA writes through ExecuteCommand (the
// application's handler unset, the six built-in families installed and
// asked first, as in the program) against StoreCellText called directly, and
// a compiled event handler writing 100,000 cells. Goal: the dispatch within
// 3x of the direct call.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/qt_bench_support.h"
#include "foundation/text_scan_param_block.h"
#include "platform/ui/ui_service.h"
#include "script/binfile_builtins.h"
#include "script/comm_builtins.h"
#include "script/general_builtins.h"
#include "script/ini_builtins.h"
#include "script/memory_builtins.h"
#include "script/textfile_builtins.h"
#include "spreadsheet/sheet_model.h"

namespace {

// The sheet is made one column and one row larger than these counts, so the 1-based indices up to
// kCols and kRows used below fall inside it.
constexpr int kCols = 10;
constexpr int kRows = 1000;

std::unique_ptr<spreadsheet::TLGEX> newSheet() {
    // The static initialiser installs the six built-in families once per process, whichever
    // benchmark runs first. Later sheets rely on them already being installed.
    static const bool families = [] {
        script::InitGeneralBuiltinsUnit();
        script::InitIniBuiltinsUnit();
        script::InitTextFileBuiltinsUnit();
        script::InitBinFileBuiltinsUnit();
        script::InitMemoryBuiltinsUnit();
        script::InitCommBuiltinsUnit();
        return true;
    }();
    (void)families;
    auto sheet = std::make_unique<spreadsheet::TLGEX>(nullptr);
    sheet->DesenhaSempre = false;
    sheet->SetColCount(kCols + 1);
    sheet->SetRowCount(kRows + 1);
    return sheet;
}

// The three texts of a cell's coordinates and value, as a compiled call
// hands them over.
struct Arguments {
    // The coordinate texts are built outside the timed loops, so the dispatch figure does not
    // include to_string.
    std::vector<std::string> cols, rows;
    Arguments() {
        for (int c = 1; c <= kCols; ++c) cols.push_back(std::to_string(c));
        for (int r = 1; r <= kRows; ++r) rows.push_back(std::to_string(r));
    }
};

// Writes 10,000 cells per iteration. The fixed 100 iterations match the dispatch benchmark, so
// their totals compare directly.
void BM_StoreCellTextDirect(benchmark::State& state) {
    auto sheet = newSheet();
    const Arguments args;
    for (auto _ : state) {
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) sheet->StoreCellText(c, r, "valor");
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_StoreCellTextDirect)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_CelulaThroughExecuteCommand(benchmark::State& state) {
    auto sheet = newSheet();
    const Arguments args;
    // Position 3 of the three parameters holds the value for every call. Position 2 is rewritten
    // once per row, and the column text travels in entrada.
    foundation::ScriptParamBlock block(3);
    foundation::SetParamText(block, 3, "valor");
    const std::string nome = "CELULA";
    for (auto _ : state) {
        for (int r = 1; r <= kRows; ++r) {
            foundation::SetParamText(block, 2, args.rows[static_cast<std::size_t>(r - 1)]);
            for (int c = 1; c <= kCols; ++c) {
                // The outputs are recreated for each call because ExecuteCommand takes them by
                // reference, so no call sees values an earlier one left in them.
                std::int32_t operacao = 0, tipo = 0;
                std::string entrada = args.cols[static_cast<std::size_t>(c - 1)];
                double retorno = 0;
                bool perg = false, resp = false;
                sheet->ExecuteCommand(nome, operacao, tipo, 3, entrada, retorno, &block, perg, resp);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_CelulaThroughExecuteCommand)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_CompiledHandlerWrites100000Cells(benchmark::State& state) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    auto sheet = newSheet();
    // 10,001 rows leave room for the script's 1-based rows up to 10,000.
    sheet->SetRowCount(10001);
    sheet->SetEventScript("OnEvento1", {"FOR R=1 TO 10000", "FOR C=1 TO 10", "CELULA(C, R, \"valor\")", "NEXT C",
                                        "NEXT R"});
    sheet->RunSheetEvent("OnEvento1");  // compiles
    for (auto _ : state) sheet->RunSheetEvent("OnEvento1");
    // 10,000 rows × 10 columns per run.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_CompiledHandlerWrites100000Cells)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
