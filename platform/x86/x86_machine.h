#pragma once
// The x86 machine: runs 32-bit machine code made by the assembler. Two
// engines: by default the code is translated block by block into host code
// that runs on the processor itself (x86_native.h); the emulator (Unicorn,
// 32-bit protected mode, flat memory) is the reference and the fallback where
// translation is not possible. The guest arena (platform/x86/arena.h) lies at the
// same addresses for both, so the code reads and writes the very memory the
// host sees.
//
// Run-time entries: C++ routines that generated code calls like functions.
// Each named entry owns a stable slot on the trap page below the arena; the
// slot's address is what the code calls. A call is served in C++ with the
// stdcall discipline: arguments on the guest stack (first argument nearest the
// return address), the callee removes them, integer results in EAX, double
// results on the x87 stack (the slot's stub loads them after the handler).
//
// Runs nest: a handler may run further code (each depth has its own engine
// and stack). A C++ exception thrown by a handler (or a port device) is caught
// at the trap, the run stops, and the exception is rethrown from run() once
// the engine has returned; nothing unwinds through generated code.
//
// Code is fetched through the arena's read-only second view (arena_code_view.h)
// where there is one: the code segment starts that far up, the data segments
// at 0, so addresses are the same numbers for code and data. The emulator
// then never sees a store into memory it translated code from; a store by the
// guest into its own instructions goes unnoticed too (announce rewritten code
// with codeChanged, as for code rewritten from C++).
//
// Speed, on the emulator: a double the code reads or writes at an address
// that is not a multiple of 8 takes its slow path (about 5 times slower); keep
// data cells aligned. Every store costs far more than a load.
//
// UI thread only, like every caller of generated code.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/x86/arena.h"

namespace platform {

// Where the trap page lies: just below the arena, outside it.
inline constexpr GuestAddress kTrapPageBase = 0x3FFF0000u;
inline constexpr std::uint32_t kTrapPageSize = 0x10000u;
inline constexpr std::uint32_t kTrapSlotSize = 32;
// Slot 0 is the return-to-host sentinel; entries take slots 1 ...
inline constexpr std::uint32_t kTrapSlotCount = kTrapPageSize / kTrapSlotSize;

// 53-bit precision, round to nearest, every x87 exception masked: the guest's
// doubles come out exactly as the same C++ arithmetic would.
inline constexpr std::uint16_t kDefaultFpuControlWord = 0x027F;

// The general registers handed to a run and read back after it.
struct X86Registers {
    std::uint32_t eax = 0, ecx = 0, edx = 0, ebx = 0;
    std::uint32_t esp = 0, ebp = 0, esi = 0, edi = 0;
};

struct X86RunResult {
    X86Registers registers;  // at the end of the run
    double st0 = 0.0;        // x87 top of stack (meaningful when the code left a value there)
};

// A failure of the machine itself: a memory fault, an invalid instruction, an
// interrupt, an unassigned slot, nesting too deep.
class X86Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The code ran longer than the time limit (an endless loop, as a rule).
class X86TimeLimit : public X86Error {
public:
    using X86Error::X86Error;
};

// What a served entry sees of its call.
class X86Call {
public:
    X86Call(const X86Registers& registers, std::uint32_t argumentBytes, int depth)
        : registers_(registers), argumentBytes_(argumentBytes), depth_(depth) {}

    // The i-th 32-bit argument (0 = the first, nearest the return address).
    // (Inline: every served call reads its arguments, and the call must cost
    // little.)
    std::uint32_t arg(int i) const { return word(registers_.esp + 4 + 4 * static_cast<std::uint32_t>(i), false); }
    std::int32_t argInt(int i) const { return static_cast<std::int32_t>(arg(i)); }
    // The double made of argument words i and i + 1.
    double argDouble(int i) const {
        std::uint32_t address = registers_.esp + 4 + 4 * static_cast<std::uint32_t>(i);
        if (!inArena(address, 8)) outsideGuestMemory(false);
        double d;
        std::memcpy(&d, hostPointer(address), 8);
        return d;
    }
    // Argument i as a host pointer into the arena (nullptr for 0).
    void* argPointer(int i) const { return arg(i) ? hostPointer(arg(i)) : nullptr; }
    std::uint32_t returnAddress() const { return word(registers_.esp, true); }
    const X86Registers& registers() const { return registers_; }
    int depth() const { return depth_; }

    void setResult(std::uint32_t value) { result_ = value; hasDouble_ = false; }
    void setDoubleResult(double value) { doubleResult_ = value; hasDouble_ = true; }
    // Bytes of arguments the callee removes; preset from the entry's definition.
    void setArgumentBytes(std::uint32_t bytes) { argumentBytes_ = bytes; }

    std::uint32_t result() const { return result_; }
    double doubleResult() const { return doubleResult_; }
    bool hasDoubleResult() const { return hasDouble_; }
    std::uint32_t argumentBytes() const { return argumentBytes_; }

private:
    static bool inArena(std::uint32_t address, std::uint32_t bytes) {
        return address >= kArenaBase && std::uint64_t{address} + bytes <= std::uint64_t{kArenaBase} + kArenaSize;
    }
    [[noreturn]] static void outsideGuestMemory(bool stack);
    static std::uint32_t word(std::uint32_t address, bool stack) {
        if (!inArena(address, 4)) outsideGuestMemory(stack);
        std::uint32_t v;
        std::memcpy(&v, hostPointer(address), 4);
        return v;
    }

    X86Registers registers_;
    std::uint32_t argumentBytes_;
    int depth_;
    std::uint32_t result_ = 0;
    double doubleResult_ = 0.0;
    bool hasDouble_ = false;
};

using X86Entry = std::function<void(X86Call&)>;

// What an entry's handler computes, for the few leaf entries whose work the
// native engine can do in the translated code itself instead of serving the
// call (which costs some ten nanoseconds). The handler stays the reference:
// the emulator always calls it, and so does the native engine for anything
// outside what the intrinsic covers. Whoever names an intrinsic for an entry
// promises that its handler gives the very same results.
//   CompareDoubles  arguments: left, right, code (three doubles; 24 bytes
//                   removed); result on the x87 stack: 1.0 when the
//                   comparison the code names holds, else 0.0. Codes: 0 equal,
//                   1 greater, 2 less, 3 greater or equal, 4 less or equal,
//                   5 different; a comparison with a NaN holds only for 5.
//                   Codes other than exactly 0 .. 5 (-0 counts as 0) are
//                   left to the handler, as is a stack outside the arena.
//                   Registers and flags are kept.
enum class X86Intrinsic { None, CompareDoubles };

// Which engine runs the code: the translator to host code, or the emulator
// (the reference, and the fallback where translation is not possible).
enum class X86Engine { Native, Emulated };

class X86Machine {
public:
    static X86Machine& instance();
    ~X86Machine();
    X86Machine(const X86Machine&) = delete;
    X86Machine& operator=(const X86Machine&) = delete;

    // Defines (or redefines) a named entry; the name keeps its slot for the
    // life of the process. argumentBytes: what the callee removes by default.
    // `intrinsic`: what the handler computes, when it is one of the kinds the
    // native engine can compute in place (its argument bytes must then be
    // the kind's). Returns the slot's address. Throws X86Error when every
    // slot is taken, std::invalid_argument for an intrinsic that does not fit.
    GuestAddress defineEntry(const std::string& name, std::uint32_t argumentBytes, X86Entry handler,
                             X86Intrinsic intrinsic = X86Intrinsic::None);
    // The address of a named entry, 0 when none is defined.
    GuestAddress entryAddress(const std::string& name) const;
    // The name behind a slot address ("" when none).
    std::string entryName(GuestAddress slot) const;

    // Runs the code at `code` until it returns to the host. The arguments are
    // pushed (last first) above a sentinel return address, so the code sees a
    // plain call. ESP in `registers` is ignored (each depth has its own stack).
    // Throws X86Error / X86TimeLimit, or rethrows a handler's exception.
    X86RunResult run(GuestAddress code, const X86Registers& registers = {},
                     std::span<const std::uint32_t> arguments = {});

    // Code bytes were rewritten in this range: translations of the old bytes
    // are dropped before the next run. Whoever writes code that may have run
    // before (the assembler's buffers) calls this; after arenaReset, call it
    // for the whole arena.
    void codeChanged(GuestAddress begin, std::uint32_t length);

    void setFpuControlWord(std::uint16_t word) { fpuControlWord_ = word; }
    std::uint16_t fpuControlWord() const { return fpuControlWord_; }
    // Wall-clock limit of the guest code of one run (0: none); the default is
    // 30 s. Time spent inside served calls does not count.
    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }
    std::chrono::milliseconds timeLimit() const { return timeLimit_; }
    // The clock the time limit is measured by; the steady clock when empty.
    // The watchdog's thread reads it once a look (every few milliseconds of
    // real time while a run is in progress) and each run reads it at its
    // start, so a test that sets one moves time by hand.
    void setTimeLimitClock(std::function<std::chrono::steady_clock::time_point()> clock);
    // Whether each top-level run drops every translation of arena code first
    // (for code memory reused without a codeChanged call; costs some
    // milliseconds a run). Off by default: only codeChanged ranges are dropped.
    void setFlushEachRun(bool on) { flushEachRun_ = on; }
    bool flushEachRun() const { return flushEachRun_; }
    // Chooses the engine of the runs to come (not while a run is in
    // progress). The environment variable BB_X86_ENGINE ("native" or
    // "emulated") sets the starting choice; the default is the native
    // engine, and the emulator where the native engine cannot start.
    void setEngine(X86Engine engine) { engine_ = engine; }
    X86Engine engine() const { return engine_; }
    // How many runs are in progress (0 outside any run).
    int depth() const { return depth_; }

    static constexpr int kMaxDepth = 16;
    static constexpr std::uint32_t kStackBytes = 1u << 20;

    struct Impl;

private:
    X86Machine();
    std::unique_ptr<Impl> impl_;
    std::uint16_t fpuControlWord_ = kDefaultFpuControlWord;
    std::chrono::milliseconds timeLimit_{30000};
    int depth_ = 0;
    bool flushEachRun_ = false;
    X86Engine engine_ = X86Engine::Native;
};

}  // namespace platform
