// A compiled event-script loop against the same loop in the formula engine
// and in C++:  FOR I=1 TO 1000000 / S=S+I*0.5 / NEXT.
//   Compiled  the script translated, assembled (position-independent) and run
//             in the x86 machine; nothing but the generated instructions runs
//   Smpl      smpl evaluating "S=S+I*0.5" once a round, I set from C++
//   Native    the loop in C++
// Each reports items = rounds, so the per-item times compare directly, and
// core_step_ns, the time of one step of a one-clock loop measured after it
// (bench/core_probe.h): about twice its usual value when the core was shared
// with a busy hardware thread, which slows code bound by how many
// instructions it can issue by about half and leaves a chain of latencies as
// it is. Both loops here are chains: the C++ loop's addition through memory,
// the compiled loop's x87 trips through memory (about 45 host instructions
// a round), so a shared core moves their ratio by a few per cent.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench/core_probe.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler.h"
#include "script/formula_engine.h"
#include "script/script_translate.h"

namespace {

constexpr int kRounds = 1000000;

struct DiscardCode {
    void operator()(foundation::TIMem32* code) const { script::AsmDiscardCode(code); }
};
using CodePtr = std::unique_ptr<foundation::TIMem32, DiscardCode>;

CodePtr compile(const std::vector<std::string>& body) {
    script::TranslateResult r = script::TranslateScript(body);
    if (!r.ok) throw std::runtime_error("translation failed");
    script::AsmBegin();
    script::SetAsmPositionIndependent(true);
    for (const auto& l : r.lines) script::AsmCollectLabels(l);
    for (int pass = 2; pass <= 3; ++pass) {
        script::AsmRestartPass();
        for (const auto& l : r.lines) {
            script::AsmPlaceLabels(l);
            bool ok = l.find('=') != std::string::npos ? script::AssembleAssignment(l) == 0 : script::AssembleLine(l);
            if (!ok && pass == 2) throw std::runtime_error("bad line: " + l);
        }
    }
    return CodePtr(script::AsmTakeCodeBuffer());
}

void Compiled(benchmark::State& state) {
    CodePtr code = compile({"S=0", "FOR I=1 TO " + std::to_string(kRounds), "S=S+I*0.5", "NEXT"});
    auto& machine = platform::X86Machine::instance();
    for (auto _ : state) {
        platform::X86Registers r;
        r.eax = code->DataAddress();
        r.edx = static_cast<std::uint32_t>(code->count);
        auto result = machine.run(code->DataAddress(), r);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
    state.counters["core_step_ns"] = bench_support::CoreStepNanoseconds();
}

void Smpl(benchmark::State& state) {
    script::smpl engine;
    engine.SetVariable("S", 0);
    engine.SetVariable("I", 0);
    double* i = engine.VariableAddress("I");
    constexpr int kSmplRounds = 100000;
    for (auto _ : state) {
        for (int k = 1; k <= kSmplRounds; ++k) {
            *i = k;
            engine.EvaluateStatements("S=S+I*0.5");
        }
    }
    benchmark::DoNotOptimize(engine.GetVariable("S"));
    state.SetItemsProcessed(state.iterations() * kSmplRounds);
}

void Native(benchmark::State& state) {
    for (auto _ : state) {
        double s = 0;
        for (int k = 1; k <= kRounds; ++k) {
            s = s + k * 0.5;
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
    state.counters["core_step_ns"] = bench_support::CoreStepNanoseconds();
}

BENCHMARK(Compiled)->Unit(benchmark::kMillisecond);
BENCHMARK(Smpl)->Unit(benchmark::kMillisecond);
BENCHMARK(Native)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
