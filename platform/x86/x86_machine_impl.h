#pragma once
// The x86 machine's insides shared by its two engines (x86_machine.cpp, the
// emulator; x86_native.cpp, the translator to host code): the entry slots,
// the per-depth emulator engines, the time-limit watchdog (x86_watchdog.h).
#include <unicorn/unicorn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/x86/x86_machine.h"
#include "platform/x86/x86_watchdog.h"

namespace platform {

class NativeEngine;

inline std::string hex8(std::uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 15];
    return s;
}

inline std::string decimal(long long v) { return std::to_string(v); }

inline double extendedToDouble(const unsigned char* ten) {
    long double ld = 0;
    std::memcpy(&ld, ten, 10);
    return static_cast<double>(ld);
}

struct Slot {
    std::string name;
    std::uint32_t argumentBytes = 0;
    // Shared so that a call keeps its handler while the handler redefines its
    // own entry.
    std::shared_ptr<const X86Entry> handler;
    // What the native engine may compute in place of a call (with a handler).
    X86Intrinsic intrinsic = X86Intrinsic::None;
};

struct Engine;
struct HookContext {
    X86Machine::Impl* impl;
    Engine* engine;
};

struct Engine {
    uc_engine* uc = nullptr;
    std::uint32_t stackTop = 0;  // a page boundary; the stack lies below
    std::size_t changesSeen = 0;
    std::uint64_t epoch = 0;
    // The state of the run in progress at this depth.
    bool finished = false;
    std::exception_ptr pending;
    std::atomic<bool> timedOut{false};
    // Served calls begun and ended at this depth: odd while one is in
    // progress. Only the run's own thread writes it (a plain store: a call
    // must cost little), the watchdog reads it.
    std::atomic<std::uint64_t> servedCalls{0};
    void servedCallEdge() { servedCalls.store(servedCalls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    // What the hooks get back as their user data; freed with the engine.
    std::unique_ptr<HookContext> hookContext;
    // While the translated code runs at this depth: stops it (the watchdog
    // calls it from its own thread); empty while the emulator runs.
    std::function<void()> stopNative;
    // The processor as it stood when the engine was made, and whether a run
    // failed since it was last put back. A fault the hooks end a run with is
    // never delivered, so the emulator keeps it as the exception in flight:
    // the next divide error would count as a double fault, the one after as a
    // triple fault that resets the processor. A failed run's successor starts
    // from the fresh processor.
    uc_context* fresh = nullptr;
    bool failed = false;
    // Guest code whose translations this emulator has dropped (weighted).
    std::uint64_t retranslated = 0;
    bool ranSinceFlush = false;
    void restoreIfFailed() {
        if (failed && fresh) uc_context_restore(uc, fresh);
        failed = false;
    }
    // While the translator steps single instructions through this engine:
    // the trap hook leaves calls to the translator's dispatcher.
    bool stepping = false;
};

// A served call in progress at an engine's depth, for the watchdog: the
// count goes odd when the call begins and even again when it ends, also when
// the handler throws.
struct ServedCall {
    explicit ServedCall(Engine& engine) : e(engine) { e.servedCallEdge(); }
    ~ServedCall() { e.servedCallEdge(); }
    ServedCall(const ServedCall&) = delete;
    ServedCall& operator=(const ServedCall&) = delete;
    Engine& e;
};

struct X86Machine::Impl {
    X86Machine* owner = nullptr;
    unsigned char* trapPage = nullptr;   // the slots' code
    unsigned char* trapCells = nullptr;  // what the guest reads at kTrapPageBase (trapPage without a code view)
    // Where code is fetched: its address plus this (0 without a code view).
    std::uint32_t codeOffset = 0;
    GuestAddress descriptorTable = 0;
    std::vector<Slot> slots;  // index = slot number; 0 is the sentinel
    std::map<std::string, std::uint32_t> slotByName;
    // Handlers replaced while runs were in progress: a call of one may still
    // be running it. Freed once no run is.
    std::vector<std::shared_ptr<const X86Entry>> retired;
    std::vector<std::unique_ptr<Engine>> engines;  // by depth
    // Code ranges rewritten since start-up (or since the last full flush).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> changes;
    std::uint64_t epoch = 0;
    Watchdog watchdog;

    Engine& engineAt(int depth);
    // Forgets the changes every engine has applied.
    void compactChanges() {
        std::size_t seen = changes.size();
        for (const auto& e : engines)
            if (e) seen = std::min(seen, e->changesSeen);
        if (seen == 0) return;
        changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(seen));
        for (auto& e : engines)
            if (e) e->changesSeen -= seen;
    }
    void serve(Engine& e, std::uint64_t address);
    // Brings the engine's translations up to date with the changed ranges.
    void syncTranslations(Engine& e);
    // Throws what a stop of the emulator with `err` at this depth means.
    [[noreturn]] void throwStop(Engine& e, uc_err err, bool timeLimit);
    std::unique_ptr<NativeEngine> native;
    // EIP as read from the emulator: a stop after a count of instructions
    // reports the linear address (the code segment's base added) instead.
    std::uint32_t eipOf(std::uint32_t read) const {
        std::uint32_t off = codeOffset;
        if (off && ((read >= kArenaBase + off && read - off - kArenaBase < kArenaSize) ||
                    (read >= kTrapPageBase + off && read - off - kTrapPageBase < kTrapPageSize)))
            return read - off;
        return read;
    }
    // The machine's count of runs in progress (the native engine counts its own).
    int& depthCounter() { return owner->depth_; }
    void setCell(std::uint32_t offset, std::uint32_t value) { std::memcpy(trapCells + offset, &value, 4); }
    void mapMemory(Engine& e);
};

}  // namespace platform
