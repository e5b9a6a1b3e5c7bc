#include "platform/x86/x86_machine.h"
#include "platform/x86/x86_machine_impl.h"
#include "platform/x86/x86_native.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/x86/arena_code_view.h"
#include "platform/ports/port_io.h"

namespace platform {

namespace {

// Layout of the trap page. A served call must not write EIP: the emulator
// answers that by leaving its translated code and starting again, which costs
// more than the call itself. So the code hook serves the call at the slot's
// first byte, sets ESP and EAX, and the slot's own code then jumps on through
// cells the hook has filled in.
//   slot n >= 1:  +0 90            NOP: the code hook serves the call here
//                 +1 FF 25 <cont>  JMP DWORD [continue cell]
//   slot 0:       +0 F4            the return-to-host sentinel
//                 +1 DD 05 <dbl>   FLD QWORD [double cell]   (double results)
//                 +7 FF 25 <ret>   JMP DWORD [return cell]
//                 +13 F4           where a stopped call goes (HLT)
//                 +16 double cell, +24 return cell, +28 continue cell
// The cells are shared by every slot: each call fills them after its handler
// has returned (nested runs included), just before its slot jumps on.
constexpr std::uint32_t kLoadDouble = 1;
constexpr std::uint32_t kStopped = 13;
constexpr std::uint32_t kDoubleCell = 16;
constexpr std::uint32_t kReturnCell = 24;
constexpr std::uint32_t kContinueCell = 28;
// Code is fetched this far above its address when the arena has a code view.
constexpr std::uint32_t kCodeViewOffset = 0x40000000u;
// Changed code ranges kept for the next run before they become one full drop.
constexpr std::size_t kMaxPendingChanges = 4096;
// How much code an engine may drop the translations of before it flushes
// them all, in bytes of guest code: a changed range counts its length within
// these bounds, a drop of everything a fixed amount. The emulator's code
// buffer (1 GB) holds the retranslation of far more than this much (random
// programs in 64 KB ranges filled it after some 5 GB counted).
constexpr std::uint64_t kRetranslationBudget = 256u << 20;
constexpr std::uint64_t kMinDropWeight = 1024;
constexpr std::uint64_t kMaxDropWeight = 64u << 10;
constexpr std::uint64_t kFullDropWeight = 1u << 20;

}  // namespace

void X86Call::outsideGuestMemory(bool stack) {
    throw X86Error(stack ? "guest stack outside guest memory" : "run-time entry argument outside guest memory");
}

namespace {

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw X86Error(std::string("x86 machine: ") + what + ": " + uc_strerror(err));
}

void stopWith(uc_engine* uc, Engine& e, std::exception_ptr p) {
    if (!e.pending) e.pending = std::move(p);
    uc_emu_stop(uc);
}

void onTrap(uc_engine* uc, std::uint64_t address, std::uint32_t, void* user) {
    auto* ctx = static_cast<HookContext*>(user);
    if (ctx->engine->stepping) return;
    ctx->impl->serve(*ctx->engine, address);
}

std::uint32_t onIn(uc_engine* uc, std::uint32_t port, int size, void* user) {
    auto* ctx = static_cast<HookContext*>(user);
    std::uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    PortIo* dev = portIo();
    if (!dev) return mask;
    try {
        return dev->in(static_cast<std::uint16_t>(port), size) & mask;
    } catch (...) {
        stopWith(uc, *ctx->engine, std::current_exception());
        return mask;
    }
}

void onOut(uc_engine* uc, std::uint32_t port, int size, std::uint32_t value, void* user) {
    auto* ctx = static_cast<HookContext*>(user);
    PortIo* dev = portIo();
    if (!dev) return;
    std::uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    try {
        dev->out(static_cast<std::uint16_t>(port), size, value & mask);
    } catch (...) {
        stopWith(uc, *ctx->engine, std::current_exception());
    }
}

void onInterrupt(uc_engine* uc, std::uint32_t number, void* user) {
    auto* ctx = static_cast<HookContext*>(user);
    std::uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    stopWith(uc, *ctx->engine,
             std::make_exception_ptr(X86Error("x86 machine: interrupt " + decimal(number) + " near " + hex8(eip))));
}

}  // namespace

// Code and data apart: with a code view of the arena, the code segment's base
// is codeOffset, so every instruction is fetched through the view while the
// data segments (base 0) reach the arena itself. The emulator checks every
// store against the code it translated from the stored-to page, and that check
// is several times dearer on a page that holds code (a compiled script keeps
// its variables right after its code); stores never reach the view's pages.
// The arena itself is not executable then, so a jump outside code faults as
// before.
void X86Machine::Impl::mapMemory(Engine& e) {
    uc_engine* uc = e.uc;
    if (codeOffset == 0) {
        check(uc_mem_map_ptr(uc, kArenaBase, kArenaSize, UC_PROT_ALL, reinterpret_cast<void*>(kArenaBase)),
              "map the arena");
        check(uc_mem_map_ptr(uc, kTrapPageBase, kTrapPageSize, UC_PROT_READ | UC_PROT_EXEC, trapPage),
              "map the trap page");
        return;
    }
    check(uc_mem_map_ptr(uc, kArenaBase, kArenaSize, UC_PROT_READ | UC_PROT_WRITE, reinterpret_cast<void*>(kArenaBase)),
          "map the arena");
    check(uc_mem_map_ptr(uc, kArenaBase + codeOffset, kArenaSize, UC_PROT_EXEC,
                         const_cast<void*>(arenaCodeView())),
          "map the arena's code view");
    check(uc_mem_map_ptr(uc, kTrapPageBase, kTrapPageSize, UC_PROT_READ, trapCells), "map the trap cells");
    check(uc_mem_map_ptr(uc, kTrapPageBase + codeOffset, kTrapPageSize, UC_PROT_EXEC, trapPage),
          "map the trap page");
    // Flat segments, but for the code segment's base; the data segments are
    // loaded too, since the emulator's defaults carry no descriptor sizes.
    uc_x86_mmr table{};
    table.base = descriptorTable;
    table.limit = 3 * 8 - 1;
    check(uc_reg_write(uc, UC_X86_REG_GDTR, &table), "set the descriptor table");
    std::uint32_t code = 8, data = 16;
    check(uc_reg_write(uc, UC_X86_REG_CS, &code), "load the code segment");
    for (int reg : {UC_X86_REG_SS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_FS, UC_X86_REG_GS})
        check(uc_reg_write(uc, reg, &data), "load a data segment");
}

Engine& X86Machine::Impl::engineAt(int depth) {
    while (static_cast<int>(engines.size()) <= depth) engines.push_back(nullptr);
    auto& slot = engines[static_cast<std::size_t>(depth)];
    if (slot) return *slot;
    auto e = std::make_unique<Engine>();
    check(uc_open(UC_ARCH_X86, UC_MODE_32, &e->uc), "open");
    try {
        mapMemory(*e);
        e->hookContext = std::make_unique<HookContext>(HookContext{this, e.get()});
        HookContext* ctx = e->hookContext.get();
        uc_hook h;
        check(uc_hook_add(e->uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(onTrap), ctx, kTrapPageBase + codeOffset,
                          kTrapPageBase + codeOffset + kTrapPageSize - 1),
              "trap hook");
        check(uc_hook_add(e->uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(onIn), ctx, 1, 0, UC_X86_INS_IN), "IN hook");
        check(uc_hook_add(e->uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(onOut), ctx, 1, 0, UC_X86_INS_OUT),
              "OUT hook");
        check(uc_hook_add(e->uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), ctx, 1, 0), "interrupt hook");
        // The stack gets pages of its own: the emulator watches every page
        // that holds translated code, and stores into such a page (a stack
        // sharing a page with code) take a slow path.
        constexpr std::uint32_t kPage = 4096;
        auto block = guestAddress(arenaAllocatePermanent(kStackBytes + 3 * kPage));  // survives arenaReset
        std::uint32_t low = ((block + kPage - 1) & ~(kPage - 1)) + kPage;
        e->stackTop = low + kStackBytes;
        check(uc_context_alloc(e->uc, &e->fresh), "allocate a context");
        check(uc_context_save(e->uc, e->fresh), "save the context");
    } catch (...) {
        if (e->fresh) uc_context_free(e->fresh);
        uc_close(e->uc);
        throw;
    }
    e->changesSeen = changes.size();
    e->epoch = epoch;
    slot = std::move(e);
    return *slot;
}

void X86Machine::Impl::serve(Engine& e, std::uint64_t address) {
    std::uint32_t offset = static_cast<std::uint32_t>(address - kTrapPageBase - codeOffset);
    if (offset % kTrapSlotSize != 0) return;  // inside a stub: runs as code
    std::uint32_t index = offset / kTrapSlotSize;
    uc_engine* uc = e.uc;
    if (index == 0) {
        e.finished = true;
        uc_emu_stop(uc);
        return;
    }
    // Where the slot's code goes on when the call stops the run: the rest of
    // the translated block still runs up to its jump.
    auto stopCall = [&](std::exception_ptr p) {
        setCell(kContinueCell, kTrapPageBase + kStopped);
        stopWith(uc, e, std::move(p));
    };
    if (index >= slots.size() || !slots[index].handler) {
        stopCall(std::make_exception_ptr(X86Error("x86 machine: call to the unassigned run-time slot " +
                                                  decimal(index) + " at " + hex8(static_cast<std::uint32_t>(address) - codeOffset))));
        return;
    }
    X86Registers r;
    int ids[] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                 UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
    std::uint32_t* out[] = {&r.eax, &r.ecx, &r.edx, &r.ebx, &r.esp, &r.ebp, &r.esi, &r.edi};
    void* vals[8];
    for (int i = 0; i < 8; ++i) vals[i] = out[i];
    uc_reg_read_batch(uc, ids, vals, 8);

    const Slot& slot = slots[index];
    X86Call call(r, slot.argumentBytes, owner->depth());
    std::uint32_t ret = 0;
    try {
        ret = call.returnAddress();
        // A handler that redefines its own entry keeps the old one alive
        // until the outermost run ends.
        const X86Entry& handler = *slot.handler;
        ServedCall served(e);
        handler(call);
    } catch (...) {
        stopCall(std::current_exception());
        return;
    }
    std::uint32_t esp = r.esp + 4 + call.argumentBytes();
    uc_reg_write(uc, UC_X86_REG_ESP, &esp);
    if (call.hasDoubleResult()) {
        double d = call.doubleResult();
        std::memcpy(trapCells + kDoubleCell, &d, 8);
        setCell(kReturnCell, ret);
        setCell(kContinueCell, kTrapPageBase + kLoadDouble);
    } else {
        std::uint32_t eax = call.result();
        uc_reg_write(uc, UC_X86_REG_EAX, &eax);
        setCell(kContinueCell, ret);
    }
}

void X86Machine::Impl::syncTranslations(Engine& e) {
    uc_engine* uc = e.uc;
    // The emulator never reuses the room of dropped translations until its
    // code buffer (1 GB) is full, and the flush it then makes by itself, in
    // the middle of a run, leaves it broken: faults are reported at the start
    // of their block, and later runs crash in its block chaining. So an
    // engine that has dropped enough translations flushes them all, between
    // runs (never under a run's clock), long before then. The first flush of
    // an engine costs seconds and touches the whole buffer; the next ones
    // cost some 50 ms. (Closing an emulator and opening another instead
    // upsets the emulators that remain and the new one.)
    std::uint64_t dropped = e.epoch != epoch ? kFullDropWeight : 0;
    for (std::size_t i = e.changesSeen; i < changes.size(); ++i)
        dropped += std::clamp<std::uint64_t>(changes[i].second, kMinDropWeight, kMaxDropWeight);
    e.retranslated += dropped;
    if (e.retranslated >= kRetranslationBudget) {
        // An engine that has not run since (the native engine's own, which
        // only lends its stack) has nothing to flush.
        if (e.ranSinceFlush) {
            check(uc_ctl_flush_tlb(uc), "flush the translations");  // (the flush of translated blocks)
            e.epoch = epoch;
            e.changesSeen = changes.size();
        }
        e.retranslated = 0;
        e.ranSinceFlush = false;
    }
    if (e.epoch != epoch) {
        // Drops every translation of arena code (the emulator's full cache
        // flush costs seconds).
        uc_ctl_remove_cache(uc, kArenaBase + codeOffset, std::uint64_t{kArenaBase} + codeOffset + kArenaSize);
        e.epoch = epoch;
        e.changesSeen = changes.size();
    }
    for (; e.changesSeen < changes.size(); ++e.changesSeen) {
        auto [b, n] = changes[e.changesSeen];
        uc_ctl_remove_cache(uc, b + codeOffset, std::uint64_t{b} + codeOffset + n);
    }
    compactChanges();
}

void X86Machine::Impl::throwStop(Engine& e, uc_err err, bool timeLimit) {
    e.failed = true;
    if (e.pending) {
        std::exception_ptr p = std::move(e.pending);
        e.pending = nullptr;
        std::rethrow_exception(p);
    }
    std::uint32_t eip = 0;
    uc_reg_read(e.uc, UC_X86_REG_EIP, &eip);
    eip = eipOf(eip);
    if (err != UC_ERR_OK) throw X86Error(std::string("x86 machine: ") + uc_strerror(err) + " at " + hex8(eip));
    if (!timeLimit) throw X86Error("x86 machine: code stopped unexpectedly at " + hex8(eip));
    throw X86TimeLimit("x86 machine: code stopped after the time limit of " + decimal(owner->timeLimit().count()) +
                       " ms at " + hex8(eip));
}

X86Machine& X86Machine::instance() {
    static X86Machine machine;
    return machine;
}

X86Machine::X86Machine() : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->trapPage = static_cast<unsigned char*>(std::aligned_alloc(4096, kTrapPageSize));
    if (!impl_->trapPage) throw std::bad_alloc();
    unsigned char* page = impl_->trapPage;
    std::memset(page, 0xF4, kTrapPageSize);
    for (std::uint32_t i = 1; i < kTrapSlotCount; ++i) {
        unsigned char* s = page + i * kTrapSlotSize;
        std::uint32_t cont = kTrapPageBase + kContinueCell;
        s[0] = 0x90;
        s[1] = 0xFF;
        s[2] = 0x25;
        std::memcpy(s + 3, &cont, 4);
    }
    std::uint32_t dcell = kTrapPageBase + kDoubleCell, rcell = kTrapPageBase + kReturnCell;
    page[kLoadDouble] = 0xDD;
    page[kLoadDouble + 1] = 0x05;
    std::memcpy(page + kLoadDouble + 2, &dcell, 4);
    page[kLoadDouble + 6] = 0xFF;
    page[kLoadDouble + 7] = 0x25;
    std::memcpy(page + kLoadDouble + 8, &rcell, 4);
    std::memset(page + kDoubleCell, 0, kTrapSlotSize - kDoubleCell);
    impl_->trapCells = page;
    if (arenaCodeView()) {
        impl_->trapCells = static_cast<unsigned char*>(std::aligned_alloc(4096, kTrapPageSize));
        if (!impl_->trapCells) throw std::bad_alloc();
        std::memset(impl_->trapCells, 0, kTrapPageSize);
        impl_->codeOffset = kCodeViewOffset;
        // Null, code (base codeOffset, execute/read), data (base 0, read/write):
        // 4 GB limits, 32-bit.
        auto descriptor = [](std::uint32_t base, std::uint8_t access) {
            return std::uint64_t{0xFFFF} | std::uint64_t{base & 0xFFFFFFu} << 16 | std::uint64_t{access} << 40 |
                   std::uint64_t{0xF} << 48 | std::uint64_t{0xC} << 52 | std::uint64_t{base >> 24} << 56;
        };
        auto* table = static_cast<std::uint64_t*>(arenaAllocatePermanent(3 * 8));
        table[0] = 0;
        table[1] = descriptor(kCodeViewOffset, 0x9A);
        table[2] = descriptor(0, 0x92);
        impl_->descriptorTable = guestAddress(table);
    }
    impl_->slots.resize(1);
    impl_->slots[0].name = "return to host";
    if (const char* chosen = std::getenv("BB_X86_ENGINE")) {
        std::string c = chosen;
        if (c == "native") engine_ = X86Engine::Native;
        else if (c == "emulated") engine_ = X86Engine::Emulated;
    }
}

X86Machine::~X86Machine() {
    for (auto& e : impl_->engines) {
        if (!e) continue;
        if (e->fresh) uc_context_free(e->fresh);
        uc_close(e->uc);  // the stacks are permanent arena blocks
    }
    if (impl_->trapCells != impl_->trapPage) std::free(impl_->trapCells);
    std::free(impl_->trapPage);
}

GuestAddress X86Machine::defineEntry(const std::string& name, std::uint32_t argumentBytes, X86Entry handler,
                                     X86Intrinsic intrinsic) {
    if (intrinsic == X86Intrinsic::CompareDoubles && argumentBytes != 24)
        throw std::invalid_argument("x86 machine: a comparison of doubles takes 24 bytes of arguments: " + name);
    auto it = impl_->slotByName.find(name);
    std::uint32_t index;
    if (it != impl_->slotByName.end()) {
        index = it->second;
    } else {
        if (impl_->slots.size() >= kTrapSlotCount) throw X86Error("x86 machine: no free run-time slot for " + name);
        index = static_cast<std::uint32_t>(impl_->slots.size());
        impl_->slots.emplace_back();
        impl_->slotByName.emplace(name, index);
    }
    Slot& s = impl_->slots[index];
    if (depth_ == 0) impl_->retired.clear();
    else if (s.handler) impl_->retired.push_back(std::move(s.handler));
    s.name = name;
    s.argumentBytes = argumentBytes;
    s.handler = handler ? std::make_shared<const X86Entry>(std::move(handler)) : nullptr;
    if (!s.handler) intrinsic = X86Intrinsic::None;
    if (s.intrinsic != intrinsic) {
        // Translated calls of the slot computed the old intrinsic in place.
        s.intrinsic = intrinsic;
        if (impl_->native) impl_->native->dropTranslations();
    }
    return kTrapPageBase + index * kTrapSlotSize;
}

GuestAddress X86Machine::entryAddress(const std::string& name) const {
    auto it = impl_->slotByName.find(name);
    return it == impl_->slotByName.end() ? 0 : kTrapPageBase + it->second * kTrapSlotSize;
}

std::string X86Machine::entryName(GuestAddress slot) const {
    if (slot < kTrapPageBase || slot >= kTrapPageBase + kTrapPageSize || (slot - kTrapPageBase) % kTrapSlotSize) return {};
    std::uint32_t index = (slot - kTrapPageBase) / kTrapSlotSize;
    return index < impl_->slots.size() ? impl_->slots[index].name : std::string();
}

void X86Machine::setTimeLimitClock(std::function<std::chrono::steady_clock::time_point()> clock) {
    impl_->watchdog.setClock(std::move(clock));
}

void X86Machine::codeChanged(GuestAddress begin, std::uint32_t length) {
    if (length == 0) return;
    if (impl_->native) impl_->native->codeChanged(begin, length);
    if (length > (16u << 20)) {
        ++impl_->epoch;  // a large range: every engine drops all its translations
        return;
    }
    if (impl_->changes.size() >= kMaxPendingChanges) {
        // Many ranges and no run to apply them: one full drop instead.
        impl_->changes.clear();
        for (auto& e : impl_->engines)
            if (e) e->changesSeen = 0;
        ++impl_->epoch;
        return;
    }
    impl_->changes.emplace_back(begin, length);
}

X86RunResult X86Machine::run(GuestAddress code, const X86Registers& registers, std::span<const std::uint32_t> arguments) {
    if (!arenaReady()) throw X86Error("x86 machine: the guest arena is not mapped");
    if (depth_ >= kMaxDepth) throw X86Error("x86 machine: runs nested deeper than " + decimal(kMaxDepth));
    // Optionally every top-level run starts from fresh translations (for code
    // memory reused without a codeChanged call).
    if (depth_ == 0 && flushEachRun_) {
        ++impl_->epoch;
        if (impl_->native) impl_->native->codeChanged(kArenaBase, kArenaSize);
    }
    if (depth_ == 0) impl_->retired.clear();
    Engine& e = impl_->engineAt(depth_);
    if (engine_ == X86Engine::Native && !impl_->native) {
        try {
            impl_->native = std::make_unique<NativeEngine>(*impl_);
        } catch (const X86Error&) {
            // No room for translated code out of the guest's reach: the
            // emulator runs everything.
            engine_ = X86Engine::Emulated;
        }
    }
    if (engine_ == X86Engine::Native) return impl_->native->run(e, code, registers, arguments);
    uc_engine* uc = e.uc;

    impl_->syncTranslations(e);
    e.restoreIfFailed();

    // The stack: arguments, then the sentinel return address.
    std::uint32_t esp = e.stackTop - 64;
    if (arguments.size() * 4 > kStackBytes / 2) throw X86Error("x86 machine: too many arguments");
    for (std::size_t i = arguments.size(); i-- > 0;) {
        esp -= 4;
        std::memcpy(hostPointer(esp), &arguments[i], 4);
    }
    esp -= 4;
    std::uint32_t sentinel = kTrapPageBase;
    std::memcpy(hostPointer(esp), &sentinel, 4);

    X86Registers r = registers;
    r.esp = esp;
    int ids[] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                 UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
    std::uint32_t* regs[] = {&r.eax, &r.ecx, &r.edx, &r.ebx, &r.esp, &r.ebp, &r.esi, &r.edi};
    void* vals[8];
    for (int i = 0; i < 8; ++i) vals[i] = regs[i];
    check(uc_reg_write_batch(uc, ids, vals, 8), "set registers");
    std::uint32_t eflags = 0x202;
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &eflags);
    // A fresh x87 unit: empty stack, no pending flags, our control word.
    std::uint32_t fpsw = 0, fptag = 0xFFFF, fpcw = fpuControlWord_;
    uc_reg_write(uc, UC_X86_REG_FPSW, &fpsw);
    uc_reg_write(uc, UC_X86_REG_FPTAG, &fptag);
    uc_reg_write(uc, UC_X86_REG_FPCW, &fpcw);

    e.finished = false;
    e.pending = nullptr;
    bool limited = timeLimit_.count() > 0;
    e.timedOut = false;
    if (limited) impl_->watchdog.enter(&e, timeLimit_);
    ++depth_;
    e.ranSinceFlush = true;
    uc_err err = uc_emu_start(uc, code, kTrapPageBase + impl_->codeOffset, 0, 0);
    --depth_;
    if (limited) impl_->watchdog.leave();

    std::uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    if (e.pending || err != UC_ERR_OK || (!e.finished && eip != kTrapPageBase)) impl_->throwStop(e, err, e.timedOut);
    X86RunResult result;
    uc_reg_read_batch(uc, ids, vals, 8);
    result.registers = r;
    unsigned char st0[16] = {};
    uc_reg_read(uc, UC_X86_REG_ST0, st0);
    result.st0 = extendedToDouble(st0);
    return result;
}

}  // namespace platform
