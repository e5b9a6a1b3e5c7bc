// The x86 machine against native code: a loop of x87 arithmetic on doubles
// (x := x * a + b, in memory) assembled and run in the machine, and the same
// loop in C++. The ratio of the two is the cost of running generated code on
// the machine's engine (the native one by default; BB_X86_ENGINE=emulated for
// the emulator: run both to compare). A third benchmark measures a served
// run-time call. The x87 loops report core_step_ns (bench/core_probe.h): a
// ratio is the engine's where both ran with it as usual.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/core_probe.h"
#include "platform/x86/arena.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler.h"

namespace {

constexpr int kIterations = 100000;

struct DiscardCode {
    void operator()(foundation::TIMem32* code) const { script::AsmDiscardCode(code); }
};
using CodePtr = std::unique_ptr<foundation::TIMem32, DiscardCode>;

std::string doubleLine(const std::string& name, double v) {
    std::uint8_t b[8];
    std::memcpy(b, &v, 8);
    static const char d[] = "0123456789ABCDEF";
    std::string s = name + " DB ";
    for (int i = 0; i < 8; ++i) {
        if (i) s += ',';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// Assembles the lines (absolute addressing) and hands the buffer over.
foundation::TIMem32* assemble(const std::vector<std::string>& lines) {
    script::AsmBegin();
    script::SetAsmPositionIndependent(false);
    for (const auto& l : lines) script::AsmCollectLabels(l);
    for (int pass = 2; pass <= 3; ++pass) {
        script::AsmRestartPass();
        for (const auto& l : lines) {
            script::AsmPlaceLabels(l);
            if (!script::AssembleLine(l) && pass == 2) throw std::runtime_error("bad line: " + l);
        }
    }
    return script::AsmTakeCodeBuffer();
}

std::string hexNumber(std::uint32_t v) { return script::Hex8(v); }

// The data cells after the code, in the same buffer, as compiled scripts lay
// them out.
void X87LoopWithDataInCode(benchmark::State& state, bool aligned) {
    std::vector<std::string> lines = {
        "MOV ECX," + hexNumber(kIterations),
        "AGAIN:",
        "FLD X",
        "FMUL A",
        "FADD B",
        "FSTP X",
        "DEC ECX",
        "JNZ AGAIN",
        "RET",
    };
    // The code is 33 bytes long: the doubles that follow are misaligned, and
    // the emulator takes its slow path for every misaligned access. Seven
    // bytes of padding align them (the buffer's storage is 16-byte aligned).
    if (aligned) lines.push_back("DB SIZE 7");
    lines.push_back(doubleLine("X", 0.0));
    lines.push_back(doubleLine("A", 0.999));
    lines.push_back(doubleLine("B", 1.0));
    CodePtr code(assemble(lines));
    auto& machine = platform::X86Machine::instance();
    for (auto _ : state) {
        auto r = machine.run(code->DataAddress());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kIterations);
}

void BM_X87LoopInMachineDataInCode(benchmark::State& state) { X87LoopWithDataInCode(state, false); }
BENCHMARK(BM_X87LoopInMachineDataInCode)->Unit(benchmark::kMillisecond);

void BM_X87LoopInMachineDataInCodeAligned(benchmark::State& state) { X87LoopWithDataInCode(state, true); }
BENCHMARK(BM_X87LoopInMachineDataInCodeAligned)->Unit(benchmark::kMillisecond);

// The same loop with its doubles in a separate arena block.
void BM_X87LoopInMachine(benchmark::State& state) {
    auto* cells = static_cast<double*>(platform::arenaAllocate(4096));
    cells[0] = 0.0;
    cells[1] = 0.999;
    cells[2] = 1.0;
    std::uint32_t at = platform::guestAddress(cells);
    CodePtr code(assemble({
        "MOV ECX," + hexNumber(kIterations),
        "AGAIN:",
        "FLD [" + hexNumber(at) + "]",
        "FMUL [" + hexNumber(at + 8) + "]",
        "FADD [" + hexNumber(at + 16) + "]",
        "FSTP [" + hexNumber(at) + "]",
        "DEC ECX",
        "JNZ AGAIN",
        "RET",
    }));
    auto& machine = platform::X86Machine::instance();
    for (auto _ : state) {
        auto r = machine.run(code->DataAddress());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kIterations);
    state.counters["core_step_ns"] = bench_support::CoreStepNanoseconds();
    platform::X86Machine::instance().codeChanged(at, 4096);
    platform::arenaFree(cells);
}
BENCHMARK(BM_X87LoopInMachine)->Unit(benchmark::kMillisecond);

void BM_X87LoopInCpp(benchmark::State& state) {
    double a = 0.999, b = 1.0;
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    for (auto _ : state) {
        double x = 0.0;
        for (int i = 0; i < kIterations; ++i) {
            x = x * a + b;
            benchmark::DoNotOptimize(x);  // kept in memory, as the guest loop does
        }
    }
    state.SetItemsProcessed(state.iterations() * kIterations);
    state.counters["core_step_ns"] = bench_support::CoreStepNanoseconds();
}
BENCHMARK(BM_X87LoopInCpp)->Unit(benchmark::kMillisecond);

// Run-time calls: the guest pushes one argument and calls a C++ entry.
void BM_ServedCallsInMachine(benchmark::State& state) {
    auto& machine = platform::X86Machine::instance();
    std::uint32_t entry = machine.defineEntry("zantbenchAdd", 4, [](platform::X86Call& call) {
        call.setResult(call.arg(0) + 1);
    });
    constexpr int kCalls = 10000;
    CodePtr code(assemble({
        "PUSH EBX",
        "MOV EBX," + hexNumber(kCalls),
        "AGAIN:",
        "PUSH EBX",
        "CALL " + hexNumber(entry),
        "DEC EBX",
        "JNZ AGAIN",
        "POP EBX",
        "RET",
    }));
    for (auto _ : state) {
        auto r = machine.run(code->DataAddress());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_ServedCallsInMachine)->Unit(benchmark::kMillisecond);

// Many short runs (a script handler's shape): with every translation dropped
// at each run and with translations kept (the default).
void BM_ShortRuns(benchmark::State& state) {
    CodePtr code(assemble({
        "MOV ECX,10", "AGAIN:", "ADD EAX,ECX", "DEC ECX", "JNZ AGAIN", "RET",
    }));
    auto& machine = platform::X86Machine::instance();
    machine.setFlushEachRun(state.range(0) != 0);
    for (auto _ : state) {
        auto r = machine.run(code->DataAddress());
        benchmark::DoNotOptimize(r);
    }
    machine.setFlushEachRun(false);
}
BENCHMARK(BM_ShortRuns)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
