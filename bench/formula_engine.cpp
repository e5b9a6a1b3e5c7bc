// The infix formula engine against muparser on the same expressions and the
// same variables, 1,000,000 evaluations each.
//
//   Smpl/<n>           smpl::EvaluateStatements of the formula text (the engine
//                      runs the compiled form it keeps with the text)
//   SmplText/<n>       the same with compiled forms off: the text interpreter
//   MuParserText/<n>   muparser given the same formula as text every time
//                      (SetExpr + Eval)
//   MuParserBytecode/<n>  muparser parsed once, Eval only (its compiled bytecode)
#include <benchmark/benchmark.h>

#include <muParser.h>

#include <string>

#include "script/formula_engine.h"

namespace {

struct Formula {
    const char* smplText;
    const char* muText;
};

// Same variables in both: A=3, B=16, C=0.5, X=7, Y=2.
const Formula kFormulas[] = {
    {"A*2+SQR(B)", "A*2+sqrt(B)"},
    {"(X+Y)*(X-Y)/2", "(X+Y)*(X-Y)/2"},
    {"EXP(A/10)+LN(B)+SEN(C)*COS(C)", "exp(A/10)+ln(B)+sin(C)*cos(C)"},
    {"RSPTBLN=(A*X-B/Y+C^2)", "RSPTBLN=(A*X-B/Y+C^2)"},
    {"ABS(X-A*B)+ARR(C*10)/3", "abs(X-A*B)+rint(C*10)/3"},
};
constexpr int kIterations = 1000000;

struct Variables {
    double a = 3, b = 16, c = 0.5, x = 7, y = 2, r = 0;
};

void setSmplVariables(script::smpl& engine) {
    Variables v;
    engine.SetVariable("A", v.a);
    engine.SetVariable("B", v.b);
    engine.SetVariable("C", v.c);
    engine.SetVariable("X", v.x);
    engine.SetVariable("Y", v.y);
    engine.SetVariable("RSPTBLN", 0);
}

void defineMuVariables(mu::Parser& parser, Variables& v) {
    parser.DefineVar("A", &v.a);
    parser.DefineVar("B", &v.b);
    parser.DefineVar("C", &v.c);
    parser.DefineVar("X", &v.x);
    parser.DefineVar("Y", &v.y);
    parser.DefineVar("RSPTBLN", &v.r);
}

void Smpl(benchmark::State& state) {
    const Formula& f = kFormulas[state.range(0)];
    script::smpl engine;
    setSmplVariables(engine);
    const std::string text = f.smplText;
    for (auto _ : state) {
        engine.EvaluateStatements(text);
        benchmark::DoNotOptimize(engine.result);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(f.smplText);
}

void SmplText(benchmark::State& state) {
    script::FormulaCompiledForms = false;
    Smpl(state);
    script::FormulaCompiledForms = true;
}

void MuParserText(benchmark::State& state) {
    const Formula& f = kFormulas[state.range(0)];
    Variables v;
    mu::Parser parser;
    defineMuVariables(parser, v);
    const std::string text = f.muText;
    for (auto _ : state) {
        parser.SetExpr(text);
        double r = parser.Eval();
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(f.muText);
}

void MuParserBytecode(benchmark::State& state) {
    const Formula& f = kFormulas[state.range(0)];
    Variables v;
    mu::Parser parser;
    defineMuVariables(parser, v);
    parser.SetExpr(f.muText);
    parser.Eval();
    for (auto _ : state) {
        double r = parser.Eval();
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(f.muText);
}

// Both engines must agree before their speed is compared.
void CheckSameResults(benchmark::State& state) {
    script::smpl engine;
    setSmplVariables(engine);
    Variables v;
    mu::Parser parser;
    defineMuVariables(parser, v);
    for (const Formula& f : kFormulas) {
        engine.EvaluateStatements(f.smplText);
        parser.SetExpr(f.muText);
        double mu = parser.Eval();
        if (script::FormulaSyntaxError || std::abs(engine.result - mu) > 1e-9 * (1 + std::abs(mu))) {
            state.SkipWithError((std::string("results differ: ") + f.smplText).c_str());
            return;
        }
    }
    for (auto _ : state) {
    }
}

}  // namespace

BENCHMARK(CheckSameResults)->Iterations(1);
BENCHMARK(Smpl)->DenseRange(0, 4)->Iterations(kIterations);
BENCHMARK(SmplText)->DenseRange(0, 4)->Iterations(kIterations);
BENCHMARK(MuParserText)->DenseRange(0, 4)->Iterations(kIterations);
BENCHMARK(MuParserBytecode)->DenseRange(0, 4)->Iterations(kIterations);

BENCHMARK_MAIN();
