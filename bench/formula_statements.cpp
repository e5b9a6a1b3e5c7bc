// Long formula texts: the time of one evaluation grows with the number of
// statements, not with its square (each statement once rescanned all that
// followed it: 40,000 statements took seconds).
//
//   EngineStatements/<n>      smpl::EvaluateStatements of "X=0;X=X+1;..." (n statements)
//   EngineOperators/<n>       smpl::EvaluateStatements of "R=0+1+1..." (n operators)
//   ScriptLineStatements/<n>  TLScript::ExecuteLine of "X=0:X=X+1:..." (n statements)
//   ScriptLineOperators/<n>   TLScript::ExecuteLine of "R=0+1+1..." (n operators, one depth)
//
// The reported complexity (BigO) should read N, not N^2.
#include <benchmark/benchmark.h>

#include <string>

#include "script/formula_engine.h"
#include "script/script_line.h"

namespace {

std::string statements(const char* first, const char* separator, const char* each, int n) {
    std::string text = first;
    for (int i = 0; i < n; ++i) {
        text += separator;
        text += each;
    }
    return text;
}

// Evaluates the text with the engine or the script-line interpreter and
// checks the variable it leaves.
template <typename Evaluator>
void measure(benchmark::State& state, const std::string& text, const char* variable) {
    Evaluator evaluator;
    for (auto _ : state) evaluator.run(text);
    if (evaluator.value(variable) != static_cast<double>(state.range(0))) state.SkipWithError("wrong result");
    state.SetComplexityN(state.range(0));
}

struct Engine {
    script::smpl engine;
    void run(const std::string& text) {
        engine.EvaluateStatements(text);
        benchmark::DoNotOptimize(engine.result);
    }
    double value(const char* name) { return engine.GetVariable(name); }
};

struct ScriptLines {
    script::TLScript lines;
    void run(const std::string& text) { benchmark::DoNotOptimize(lines.ExecuteLine(text)); }
    double value(const char* name) { return lines.GetVariable(name); }
};

int count(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void EngineStatements(benchmark::State& state) {
    measure<Engine>(state, statements("X=0", ";", "X=X+1", count(state)), "X");
}
void EngineOperators(benchmark::State& state) { measure<Engine>(state, statements("R=0", "", "+1", count(state)), "R"); }
void ScriptLineStatements(benchmark::State& state) {
    measure<ScriptLines>(state, statements("X=0", ":", "X=X+1", count(state)), "X");
}
void ScriptLineOperators(benchmark::State& state) {
    measure<ScriptLines>(state, statements("R=0", "", "+1", count(state)), "R");
}

}  // namespace

BENCHMARK(EngineStatements)->RangeMultiplier(2)->Range(5000, 40000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(EngineOperators)->RangeMultiplier(2)->Range(1000, 8000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(ScriptLineStatements)->RangeMultiplier(2)->Range(5000, 40000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(ScriptLineOperators)->RangeMultiplier(2)->Range(1000, 8000)->Complexity()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
