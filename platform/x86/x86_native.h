#pragma once
// The x86 machine's native engine: the guest's 32-bit code translated, block
// by block on first execution, into x86-64 host code that runs on the host
// processor itself.
//
// The guest's general registers are the host's EAX..EDI, its ESP is the low
// half of RSP (the translated code runs on the guest stack), its flags are the
// host's flags and its x87 unit is the host's. Every guest memory access is
// made with 32-bit addresses (the address-size prefix), so it stays in the low
// 4 GB, where nothing but the arena and the trap page is reachable: the rest
// is reserved without access at start-up. The translations, their tables and
// the host stack lie above 4 GB. PUSH/POP/CALL/RET become 32-bit stores and
// loads on the guest stack; a block ends at a jump, call, return or trap, and
// leaves through an exit that is patched into a direct jump once its target is
// translated; returns and indirect jumps find their target through a
// guest-to-host table. Each block polls a page that the watchdog makes
// unreadable when the time limit passes.
//
// What translation cannot do the same way (port I/O, interrupts, HLT,
// PUSHA/POPA, the decimal adjustments, segment registers, anything unknown)
// runs as a single step of the emulator, on the same registers; a fault of
// translated code (SIGSEGV/SIGBUS/SIGFPE/SIGILL, caught only while translated
// code runs) is run again as one emulator step, so it ends the run with the
// very error the emulator gives.
#include <cstdint>
#include <memory>
#include <span>

#include "platform/x86/x86_machine_impl.h"

namespace platform {

class NativeEngine {
public:
    explicit NativeEngine(X86Machine::Impl& impl);
    ~NativeEngine();
    NativeEngine(const NativeEngine&) = delete;
    NativeEngine& operator=(const NativeEngine&) = delete;

    // Runs as X86Machine::run does, at the depth whose emulator engine (its
    // stack, its single steps) is `e`.
    X86RunResult run(Engine& e, GuestAddress code, const X86Registers& registers,
                     std::span<const std::uint32_t> arguments);
    // Drops the translations (all of them, when any overlaps the range).
    void codeChanged(GuestAddress begin, std::uint32_t length);
    // Drops every translation.
    void dropTranslations();

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace platform
