// The formula component on the paths a sheet and a program take, 100,000
// evaluations each:
//   CellFormula/<n>     EvaluateCellFormula: "RSPTBLN=(" + formula + ")", Executa,
//                       the division-by-zero state and LeVar("RSPTBLN")
//   EngineOnly/<n>      the same wrapped text straight into smpl::ExecuteLine,
//                       to show what the component adds
//   TextLine            a program line with three text variables substituted
//                       and a literal text assignment taken out
#include <benchmark/benchmark.h>

#include <string>

#include "script/formula_component.h"
#include "script/formula_text_vars.h"

namespace {

const char* const kFormulas[] = {
    "A*2+SQR(B)",
    "(X+Y)*(X-Y)/2",
    "\"2,5\"*A+\"1\"",
    "EXP(A/10)+LN(B)+SEN(C)*COS(C)",
};
constexpr int kIterations = 100000;

void setVariables(script::TFormula& f) {
    f.PoeVar("A", 3);
    f.PoeVar("B", 16);
    f.PoeVar("C", 0.5);
    f.PoeVar("X", 7);
    f.PoeVar("Y", 2);
}

void CellFormula(benchmark::State& state) {
    script::TFormula f;
    setVariables(f);
    const char* formula = kFormulas[state.range(0)];
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kIterations; ++i) sum += script::EvaluateCellFormula(f, formula).value;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(CellFormula)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void EngineOnly(benchmark::State& state) {
    script::TFormula f;
    setVariables(f);
    std::string text = script::CellFormulaText(kFormulas[state.range(0)]);
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kIterations; ++i) {
            f.Engine().ExecuteLine(text);
            f.Engine().ClearValueStack();
            sum += f.Engine().result;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(EngineOnly)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void TextLine(benchmark::State& state) {
    foundation::TIArqMem store;
    script::InitTextVariableStore(store);
    for (int i = 0; i < 20; ++i) script::SetTextVariable("NAME" + std::to_string(i), "value", &store);
    script::SetTextVariable("S1", "abc", &store);
    script::SetTextVariable("S2", "def", &store);
    const std::string line = "R=LEN(S1)+LEN(S2)*2+LEN(S1);T=\"X\"+\"Y\"";
    std::size_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kIterations; ++i) {
            std::string out = script::SubstituteTextVariables(line, &store, false);
            total += script::AssignTextLiterals(out, &store).size();
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(TextLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
