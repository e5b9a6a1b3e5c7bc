#include "platform/x86/x86_native.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "platform/x86/arena_code_view.h"

namespace platform {

namespace {

// ------------------------------------------------------------------ layout
// What the stubs and blocks reach RIP-relative: the guest registers while the
// dispatcher (C++) works, and what an exit tells it.
struct Context {
    std::uint32_t regs[8];  // EAX ECX EDX EBX ESP EBP ESI EDI
    std::uint64_t eflags;
    std::uint32_t nextEip;  // the guest address the code went on to
    std::uint32_t pad;
    std::uint64_t hostRsp;  // the dispatcher's stack while translated code runs
    std::uint64_t patch;    // the exit's patchable jump (0: an indirect exit)
    std::uint64_t target;   // the host code to enter
    // A call served straight from translated code: its double result (loaded
    // by the serve stub when hasDouble), the guest's and the host's x87
    // control words while the handler runs.
    double doubleResult;
    std::uint8_t hasDouble;
    std::uint8_t pad2;
    std::uint16_t guestCw;
    std::uint16_t hostCw;
    // The guest's x87 stack depth as the translated code keeps it in R12D
    // (R13 holds the context's address): 0..8, or kX87Unknown after an
    // instruction that moves the stack otherwise than by pushes and pops.
    // The next depth after a push, a pop and two pops, by the depth before.
    std::uint32_t x87Depth;
    std::uint32_t afterPush[16];
    std::uint32_t afterPop[16];
    std::uint32_t afterPop2[16];
    // What an intrinsic comparison loads as its result, by its code and the
    // class of the comparison: truth[code * 4 + class] (see
    // emitCompareDoubles).
    double truth[24];
    alignas(16) unsigned char fpu[512];  // the guest's x87 unit (FXSAVE image)
    // The guest's x87 unit while a handler runs, when it holds values.
    alignas(16) unsigned char serveFpu[512];
};

constexpr std::size_t kPage = 4096;
constexpr std::size_t kContextAt = 0;
static_assert(sizeof(Context) <= 4096, "the context fits its page");
constexpr std::size_t kPollAt = kPage;
constexpr std::size_t kLookupEntries = 65536;  // by the low 16 bits of the guest address
constexpr std::size_t kNegGuestAt = 2 * kPage;
constexpr std::size_t kHostAt = kNegGuestAt + kLookupEntries * 8;
constexpr std::size_t kStubsAt = kHostAt + kLookupEntries * 8;
// The composed moves of the x87 depth (DepthMoves): 16 bytes each.
constexpr std::size_t kDepthTablesAt = kStubsAt + kPage;
constexpr std::size_t kDepthTablesSize = 4 * kPage;
constexpr std::size_t kCodeAt = kDepthTablesAt + kDepthTablesSize;
constexpr std::size_t kRegionSize = 64u << 20;
constexpr std::size_t kBlockRoom = 8192;  // the most one block may take
constexpr int kMaxBlockInstructions = 256;
constexpr std::uint64_t kNoGuest = 1;  // a negated guest address no lookup matches
constexpr std::uint32_t kX87Unknown = 15;

enum class X87Effect { None, Push, Pop, Pop2, Reset, Unknown };

// What an effect makes of a depth (0..8, or kX87Unknown): pushes and pops
// saturate at 8 and 0.
std::uint32_t depthAfter(X87Effect effect, std::uint32_t d) {
    bool known = d <= 8;
    switch (effect) {
        case X87Effect::None: return d;
        case X87Effect::Push: return known ? std::min<std::uint32_t>(d + 1, 8) : kX87Unknown;
        case X87Effect::Pop: return known ? (d > 0 ? d - 1 : 0) : kX87Unknown;
        case X87Effect::Pop2: return known ? (d > 1 ? d - 2 : 0) : kX87Unknown;
        case X87Effect::Reset: return 0;
        case X87Effect::Unknown: return kX87Unknown;
    }
    return kX87Unknown;
}

// The moves of the x87 depth since R12D was last brought up to date, composed
// while a block is translated: R12D follows them by one table load where
// something reads it (a served call, the block's exits), instead of a load
// at every push and pop, which would chain every x87 instruction of a loop
// to the one before it.
struct DepthMoves {
    std::array<std::uint8_t, 16> to{};
    bool pending = false;
    DepthMoves() { clear(); }
    void clear() {
        for (std::uint32_t d = 0; d < 16; ++d) to[d] = static_cast<std::uint8_t>(d);
        pending = false;
    }
    void add(X87Effect effect) {
        if (effect == X87Effect::None) return;
        for (auto& d : to) d = static_cast<std::uint8_t>(depthAfter(effect, d));
        pending = true;
    }
};

// Only these flags go from the guest to the host processor (no trap, no
// alignment check).
constexpr std::uint32_t kArithmeticFlags = 0x0CD5;

// ------------------------------------------------------------------ emitter
struct Emitter {
    unsigned char* p;
    void b(int v) { *p++ = static_cast<unsigned char>(v); }
    void bytes(std::initializer_list<int> l) {
        for (int v : l) b(v);
    }
    void d32(std::uint32_t v) {
        std::memcpy(p, &v, 4);
        p += 4;
    }
    void d64(std::uint64_t v) {
        std::memcpy(p, &v, 8);
        p += 8;
    }
    // A RIP-relative displacement to `target`; `trailing` bytes of the
    // instruction follow it.
    void rip(const void* target, int trailing = 0) {
        auto t = reinterpret_cast<std::intptr_t>(target);
        auto next = reinterpret_cast<std::intptr_t>(p) + 4 + trailing;
        d32(static_cast<std::uint32_t>(static_cast<std::int32_t>(t - next)));
    }
    void rel32(const void* target) { rip(target, 0); }
};

void setRel32(unsigned char* at, const void* target) {
    auto rel = reinterpret_cast<std::intptr_t>(target) - reinterpret_cast<std::intptr_t>(at + 4);
    std::int32_t v = static_cast<std::int32_t>(rel);
    std::memcpy(at, &v, 4);
}

// An 8-bit displacement's byte.
int disp8(std::int32_t v) { return static_cast<int>(static_cast<std::uint8_t>(v)); }

// LEA ESP, [ESP + delta] (flags kept; 32-bit, as the guest's ESP).
void emitMoveEsp(Emitter& a, std::int32_t delta) {
    if (delta) a.bytes({0x67, 0x8D, 0x64, 0x24, disp8(delta)});
}

// FSTP ST(0): the top of the x87 stack let go.
void emitPopX87(Emitter& a) { a.bytes({0xDD, 0xD8}); }

// Guest code bytes, read as the guest memory they are: wild code may run
// into an arena block the host has freed, which the address sanitizer keeps
// poisoned (the emulator reads it unchecked too).
__attribute__((no_sanitize("address"))) void readGuestCode(unsigned char* out, const unsigned char* from,
                                                           std::size_t n) {
    const volatile unsigned char* v = from;
    for (std::size_t i = 0; i < n; ++i) out[i] = v[i];
}

// ------------------------------------------------------------------ decoder
// One guest instruction as far as translation needs it.
struct Insn {
    std::uint32_t eip = 0;
    int length = 0;
    bool opsize = false;  // 66
    int rep = 0;          // F2 / F3
    bool lock = false;    // F0
    int op = 0;           // the opcode; 0x0F00 + byte for two-byte opcodes
    bool hasModrm = false;
    int mod = 0, reg = 0, rm = 0;
    const unsigned char* modrmAt = nullptr;  // ModRM, SIB and displacement as written
    int modrmBytes = 0;
    const unsigned char* immAt = nullptr;
    int immBytes = 0;
    bool memory() const { return hasModrm && mod != 3; }
};

enum class Form { Unknown, Plain, Modrm, ModrmImm8, ModrmImmV, Imm8, ImmV, Imm16 };

// What each one-byte opcode is, for the forms copied as they stand; the
// opcodes handled one by one are Unknown here.
Form oneByteForm(int op) {
    if (op < 0x40 && (op & 7) < 4) return Form::Modrm;  // ALU r/m forms
    if (op < 0x40 && (op & 7) == 4) return Form::Imm8;
    if (op < 0x40 && (op & 7) == 5) return Form::ImmV;
    switch (op) {
        case 0x69: return Form::ModrmImmV;
        case 0x6B: return Form::ModrmImm8;
        case 0x80: case 0x83: return Form::ModrmImm8;
        case 0x81: return Form::ModrmImmV;
        case 0x84: case 0x85: case 0x86: case 0x87: case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8D:
            return Form::Modrm;
        case 0x90: case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
        case 0x98: case 0x99: case 0x9B: case 0x9E: case 0x9F:
        case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:
        case 0xD7: case 0xF5: case 0xF8: case 0xF9: case 0xFC: case 0xFD:
            return Form::Plain;
        case 0xA8: return Form::Imm8;
        case 0xA9: return Form::ImmV;
        case 0xC0: case 0xC1: case 0xC6: return Form::ModrmImm8;
        case 0xC7: return Form::ModrmImmV;
        case 0xD0: case 0xD1: case 0xD2: case 0xD3: return Form::Modrm;
        case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return Form::Modrm;
        case 0xF6: case 0xF7: case 0xFE: case 0xFF: return Form::Modrm;  // immediates of /0 /1 below
        default: break;
    }
    if (op >= 0xB0 && op <= 0xB7) return Form::Imm8;
    if (op >= 0xB8 && op <= 0xBF) return Form::ImmV;
    return Form::Unknown;
}

Form twoByteForm(int op) {
    if (op >= 0x40 && op <= 0x4F) return Form::Modrm;  // CMOVcc
    if (op >= 0x90 && op <= 0x9F) return Form::Modrm;  // SETcc
    if (op >= 0xC8 && op <= 0xCF) return Form::Plain;  // BSWAP
    switch (op) {
        case 0xA3: case 0xAB: case 0xB3: case 0xBB: case 0xA5: case 0xAD: case 0xAF: case 0xB0: case 0xB1:
        case 0xB6: case 0xB7: case 0xBC: case 0xBD: case 0xBE: case 0xBF: case 0xC0: case 0xC1:
            return Form::Modrm;
        case 0xA4: case 0xAC: case 0xBA: return Form::ModrmImm8;
        default: return Form::Unknown;
    }
}

// Reads the ModRM with what follows it; false when it runs past `end`.
bool readModrm(Insn& in, const unsigned char*& p, const unsigned char* end) {
    if (p >= end) return false;
    in.hasModrm = true;
    in.modrmAt = p;
    int m = *p++;
    in.mod = m >> 6;
    in.reg = (m >> 3) & 7;
    in.rm = m & 7;
    int disp = 0;
    if (in.mod != 3) {
        int base = in.rm;
        if (in.rm == 4) {
            if (p >= end) return false;
            base = *p++ & 7;
        }
        if (in.mod == 1) disp = 1;
        else if (in.mod == 2) disp = 4;
        else if (base == 5) disp = 4;
    }
    p += disp;
    if (p > end) return false;
    in.modrmBytes = static_cast<int>(p - in.modrmAt);
    return true;
}

// Decodes what translation knows; false for anything else (run by the emulator).
bool decode(const unsigned char* at, const unsigned char* end, std::uint32_t eip, Insn& in) {
    in = Insn{};
    in.eip = eip;
    const unsigned char* p = at;
    for (;;) {
        if (p >= end) return false;
        int c = *p;
        if (c == 0x66) in.opsize = true;
        else if (c == 0xF2 || c == 0xF3) in.rep = c;
        else if (c == 0xF0) in.lock = true;
        else break;
        ++p;
        if (p - at > 4) return false;
    }
    int op = *p++;
    Form form;
    if (op == 0x0F) {
        if (p >= end) return false;
        op = 0x0F00 | *p++;
        if (op >= 0x0F80 && op <= 0x0F8F) form = Form::Unknown;  // handled as a jump below
        else form = twoByteForm(op & 0xFF);
    } else {
        form = oneByteForm(op);
    }
    in.op = op;
    int imm = 0;
    switch (op) {
        // Handled one by one.
        case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
        case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
        case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
        case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
        case 0xC3: case 0xC9:
            form = Form::Plain;
            break;
        case 0x68: form = Form::ImmV; break;
        case 0x6A: case 0xEB: form = Form::Imm8; break;
        case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
        case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F:
            form = Form::Imm8;
            break;
        case 0xC2: form = Form::Imm16; break;
        case 0xE8: case 0xE9: form = Form::ImmV; break;
        default:
            if (op >= 0x0F80 && op <= 0x0F8F) form = Form::ImmV;
            break;
    }
    switch (form) {
        case Form::Unknown: return false;
        case Form::Plain: break;
        case Form::Modrm:
        case Form::ModrmImm8:
        case Form::ModrmImmV:
            if (!readModrm(in, p, end)) return false;
            if (form == Form::ModrmImm8) imm = 1;
            if (form == Form::ModrmImmV) imm = in.opsize ? 2 : 4;
            break;
        case Form::Imm8: imm = 1; break;
        case Form::ImmV: imm = in.opsize ? 2 : 4; break;
        case Form::Imm16: imm = 2; break;
    }
    // The groups: which members are known, and the TEST immediates.
    if (op == 0xF6 || op == 0xF7) {
        if (in.reg <= 1) imm = op == 0xF6 ? 1 : (in.opsize ? 2 : 4);
    } else if (op == 0xFE) {
        if (in.reg > 1) return false;
    } else if (op == 0xFF) {
        if (in.reg != 0 && in.reg != 1 && in.reg != 2 && in.reg != 4 && in.reg != 6) return false;
        if ((in.reg == 2 || in.reg == 4) && in.opsize) return false;
    } else if (op == 0x8D && in.mod == 3) {
        return false;
    }
    // Control transfers and pushes of 16-bit sizes, and REP prefixes outside the
    // string instructions (F3 0F BC is another instruction on the host), are
    // left to the emulator.
    bool stringOp = (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF) || op == 0x90;
    if (in.rep && !stringOp) return false;
    // LOCK: the processor refuses it on most instructions the emulator runs
    // with it; the emulator's way is kept.
    if (in.lock) return false;
    bool transfer = op == 0xC2 || op == 0xC3 || op == 0xE8 || op == 0xE9 || op == 0xEB || op == 0x68 || op == 0x6A ||
                    op == 0xC9 || (op >= 0x70 && op <= 0x7F) || (op >= 0x0F80 && op <= 0x0F8F);
    if (in.opsize && transfer) return false;
    if (in.opsize && (op == 0x5C || op == 0x54)) return false;  // PUSH SP / POP SP
    in.immAt = p;
    in.immBytes = imm;
    p += imm;
    if (p > end) return false;
    in.length = static_cast<int>(p - at);
    return true;
}

std::int32_t immediate(const Insn& in) {
    switch (in.immBytes) {
        case 1: return static_cast<std::int8_t>(in.immAt[0]);
        case 2: {
            std::int16_t v;
            std::memcpy(&v, in.immAt, 2);
            return v;
        }
        default: {
            std::int32_t v;
            std::memcpy(&v, in.immAt, 4);
            return v;
        }
    }
}

// The guest instruction at `from` (in the arena), decoded from a copy of
// its bytes (at most 16) in `window`: decoding and emitting read the copy.
bool fetchGuest(std::uint32_t from, Insn& into, unsigned char (&window)[16]) {
    std::uint64_t arenaEnd = std::uint64_t{kArenaBase} + kArenaSize;
    if (from < kArenaBase || from >= arenaEnd) return false;
    std::size_t available = std::min<std::uint64_t>(sizeof window, arenaEnd - from);
    readGuestCode(window, static_cast<const unsigned char*>(hostPointer(from)), available);
    return decode(window, window + available, from, into);
}

// The arithmetic flags, as EFLAGS holds them.
constexpr std::uint32_t kCF = 0x1, kPF = 0x4, kAF = 0x10, kZF = 0x40, kSF = 0x80, kOF = 0x800;
constexpr std::uint32_t kStatusFlags = kCF | kPF | kAF | kZF | kSF | kOF;

// The flags a condition code reads.
std::uint32_t flagsOfCondition(int cc) {
    static const std::uint32_t k[8] = {kOF, kCF, kZF, kCF | kZF, kSF, kPF, kSF | kOF, kZF | kSF | kOF};
    return k[(cc >> 1) & 7];
}

// Which of the arithmetic flags the guest code from `from` on may read before
// writing them: the instructions in a straight line are looked at (a few
// dozen at most); whatever they leave unwritten is taken as read where the
// line ends (a jump, an instruction not known here).
std::uint32_t flagsReadFrom(std::uint32_t from) {
    std::uint32_t read = 0, written = 0;
    for (int n = 0; n < 32 && written != kStatusFlags; ++n) {
        Insn in;
        unsigned char window[16];
        if (!fetchGuest(from, in, window)) break;
        int op = in.op;
        std::uint32_t reads = 0, writes = 0;
        bool goesOn = true;
        if (op == 0x9B || (op >= 0x50 && op <= 0x5F) || op == 0x68 || op == 0x6A || (op >= 0x88 && op <= 0x8B) ||
            op == 0x8D || (op >= 0xB0 && op <= 0xBF) || op == 0xC6 || op == 0xC7 || (op == 0xFF && in.reg == 6)) {
        } else if (op >= 0xD8 && op <= 0xDF) {
            int m = in.modrmAt[0];
            if (!in.memory() && (op == 0xDB || op == 0xDF) && m >= 0xE8 && m <= 0xF7) writes = kStatusFlags;  // FCOMI forms
            else if (!in.memory() && (op == 0xDA || op == 0xDB) && m < 0xE0) reads = kCF | kZF | kPF;      // FCMOVcc
        } else if (op == 0x9E) {
            writes = kStatusFlags & ~kOF;  // SAHF
        } else if (op == 0x9F) {
            reads = kStatusFlags & ~kOF;  // LAHF
        } else if ((op < 0x40 && (op & 7) < 6) || (op >= 0x80 && op <= 0x83)) {
            int alu = op < 0x40 ? op >> 3 : in.reg;
            writes = kStatusFlags;
            if (alu == 2 || alu == 3) reads = kCF;  // ADC, SBB
        } else if (op == 0x84 || op == 0x85 || op == 0xA8 || op == 0xA9) {
            writes = kStatusFlags;  // TEST
        } else if (op >= 0x40 && op <= 0x4F) {
            writes = kStatusFlags & ~kCF;  // INC, DEC
        } else if ((op >= 0x70 && op <= 0x7F) || (op >= 0x0F80 && op <= 0x0F8F)) {
            reads = flagsOfCondition(op & 0xF);
            goesOn = false;
        } else {
            break;
        }
        read |= reads & ~written;
        written |= writes;
        if (!goesOn) break;
        from += static_cast<std::uint32_t>(in.length);
    }
    return read | (kStatusFlags & ~written);
}

// Whether two instructions name the same memory operand.
bool sameOperand(const Insn& a, const Insn& b) {
    return a.memory() && b.memory() && !a.opsize && !b.opsize && a.modrmBytes == b.modrmBytes &&
           (a.modrmAt[0] & 0xC7) == (b.modrmAt[0] & 0xC7) &&
           std::memcmp(a.modrmAt + 1, b.modrmAt + 1, static_cast<std::size_t>(a.modrmBytes - 1)) == 0;
}

// Where the guest code goes on when the FSTP QWORD `store` (ending at
// `from`) is followed, after FWAITs at most, by an FLD QWORD of the very
// same operand; 0 when it is not.
std::uint32_t reloadAfter(const Insn& store, std::uint32_t from) {
    for (int n = 0; n < 4; ++n) {
        Insn in;
        unsigned char window[16];
        if (!fetchGuest(from, in, window)) return 0;
        from += static_cast<std::uint32_t>(in.length);
        if (in.op == 0x9B) continue;
        return in.op == 0xDD && in.reg == 0 && sameOperand(in, store) ? from : 0;
    }
    return 0;
}

// The registers a memory operand's address is made of (bits by number).
unsigned addressRegisters(const Insn& in) {
    if (in.rm != 4) return in.mod == 0 && in.rm == 5 ? 0u : 1u << in.rm;
    int sib = in.modrmAt[1], base = sib & 7, index = (sib >> 3) & 7;
    unsigned r = index == 4 ? 0u : 1u << index;
    if (!(in.mod == 0 && base == 5)) r |= 1u << base;
    return r;
}

// An integer instruction on registers alone that cannot fault: the register
// it may write (bits by number) in `writes`; false for anything else.
bool registerOnly(const Insn& in, unsigned& writes) {
    int op = in.op;
    writes = 0;
    if (in.opsize) return false;
    if (op >= 0x40 && op <= 0x4F) return writes = 1u << (op & 7), true;  // INC, DEC
    if (op >= 0xB8 && op <= 0xBF) return writes = 1u << (op & 7), true;  // MOV r, imm
    if (!in.hasModrm || in.mod != 3) return false;
    if (op < 0x40 && (op & 7) < 4 && (op & 1)) {  // ALU r/m32, r32 and r32, r/m32
        bool toRm = (op & 2) == 0;
        if ((op >> 3) != 7) writes = 1u << (toRm ? in.rm : in.reg);  // not CMP
        return true;
    }
    if (op == 0x81 || op == 0x83) return writes = in.reg == 7 ? 0u : 1u << in.rm, true;
    if (op == 0x85) return true;                                      // TEST
    if (op == 0x89 || op == 0x8B) return writes = 1u << (op == 0x89 ? in.rm : in.reg), true;
    return false;
}

// An x87 instruction that only works on the stack and reads memory at most:
// loads, arithmetic and comparisons (no stores, no status, control or
// environment).
bool x87StackOnly(const Insn& in) {
    int op = in.op;
    if (op < 0xD8 || op > 0xDF) return false;
    if (in.memory()) {
        if (op == 0xD8 || op == 0xDA || op == 0xDC || op == 0xDE) return true;  // arithmetic, FCOM(P) with memory
        return (op == 0xD9 || op == 0xDD) && in.reg == 0;                        // FLD m32, m64
    }
    int m = in.modrmAt[0];
    if (op == 0xD8 || op == 0xDC || op == 0xDE) return true;
    if (op == 0xD9) return m < 0xD0 || (m >= 0xE0 && m <= 0xE1) || (m >= 0xE8 && m <= 0xEE);  // FLD/FXCH ST(i), FCHS, FABS, constants
    return false;
}

// A loop of one block that keeps a double in memory: at `start`, FLD QWORD
// [x] (after FWAITs), x87 work that only reads memory and integer work on
// registers, FSTP QWORD [x], integer work on registers, and a conditional
// jump back to `start`. Translated, the value stays on the x87 stack from
// one round to the next (FST instead of FSTP, and no FLD at the top), for as
// long as it is the double stored: each round compares it with what it
// stored and goes the plain way once they differ (a value beyond a double's
// range, a NaN). Where the address of x is made of registers, the loop
// must not change them.
struct CarriedLoop {
    std::uint32_t load = 0;   // the FLD at the top
    std::uint32_t store = 0;  // the FSTP
    std::uint32_t jump = 0;   // the conditional jump back
};

std::optional<CarriedLoop> carriedLoopAt(std::uint32_t start) {
    CarriedLoop loop;
    Insn top;
    unsigned char topWindow[16];
    std::uint32_t at = start;
    for (int n = 0;; ++n) {
        if (n > 2 || !fetchGuest(at, top, topWindow)) return std::nullopt;
        if (top.op != 0x9B) break;
        at += static_cast<std::uint32_t>(top.length);
    }
    if (top.op != 0xDD || !top.memory() || top.reg != 0 || top.opsize) return std::nullopt;
    loop.load = at;
    at += static_cast<std::uint32_t>(top.length);
    const unsigned address = addressRegisters(top);
    bool stored = false;
    for (int n = 0; n < 48; ++n) {
        Insn in;
        unsigned char window[16];
        if (!fetchGuest(at, in, window)) return std::nullopt;
        unsigned writes = 0;
        if (!stored && in.op == 0xDD && in.reg == 3 && sameOperand(in, top)) {
            stored = true;
            loop.store = at;
        } else if (stored && ((in.op >= 0x70 && in.op <= 0x7F) || (in.op >= 0x0F80 && in.op <= 0x0F8F))) {
            if (at + static_cast<std::uint32_t>(in.length) + static_cast<std::uint32_t>(immediate(in)) != start)
                return std::nullopt;
            loop.jump = at;
            return loop;
        } else if (registerOnly(in, writes)) {
            if (writes & (address | 1u << 4)) return std::nullopt;  // the address's registers, ESP
        } else if (stored || !(in.op == 0x9B || x87StackOnly(in))) {
            return std::nullopt;
        }
        at += static_cast<std::uint32_t>(in.length);
    }
    return std::nullopt;
}

// Whether a memory or register operand names ESP (as base: SIB has no ESP index).
bool namesEsp(const Insn& in) {
    if (!in.hasModrm) return false;
    if (in.mod == 3) return in.rm == 4;
    return in.rm == 4 && (in.modrmAt[1] & 7) == 4;
}

// A 32-bit push that a push run may carry (see PushRun).
bool isRunPush(const Insn& in) {
    if (in.opsize) return false;
    int op = in.op;
    if (op >= 0x50 && op <= 0x57) return op != 0x54;
    if (op == 0x68 || op == 0x6A) return true;
    return op == 0xFF && in.reg == 6 && in.memory() && !namesEsp(in);
}

// A constant put in a register other than ESP: a push run goes on across it.
bool isConstantMove(const Insn& in) { return !in.opsize && in.op >= 0xB8 && in.op <= 0xBF && in.op != 0xBC; }

// The displacement of a memory operand.
std::int32_t displacement(const Insn& in) {
    int sib = in.rm == 4 ? 1 : 0;
    int n = in.modrmBytes - 1 - sib;
    const unsigned char* d = in.modrmAt + 1 + sib;
    if (n == 1) return static_cast<std::int8_t>(d[0]);
    if (n == 4) {
        std::int32_t v;
        std::memcpy(&v, d, 4);
        return v;
    }
    return 0;
}

// PUSH DWORD [cell+4] then PUSH DWORD [cell]: the two halves of one 64-bit
// cell, written alike but for the displacement.
bool isPushPair(const Insn& high, const Insn& low) {
    if (!isRunPush(high) || !isRunPush(low) || high.op != 0xFF || low.op != 0xFF) return false;
    if (high.modrmBytes != low.modrmBytes || high.modrmAt[0] != low.modrmAt[0]) return false;
    if (high.rm == 4 && high.modrmAt[1] != low.modrmAt[1]) return false;
    return static_cast<std::uint32_t>(displacement(high)) == static_cast<std::uint32_t>(displacement(low)) + 4u;
}

// An x87 instruction that waits for pending exceptions as FWAIT does (all
// but the FN forms that don't).
bool isWaitingX87(const Insn& in) {
    int op = in.op;
    if (op < 0xD8 || op > 0xDF) return false;
    int m = in.modrmAt[0];
    // Not the FN forms (FNSTENV FNSTCW FNSAVE FNSTSW), nor what loads the
    // unit's control or state (FLDENV FLDCW FRSTOR).
    if (in.memory()) return !((op == 0xD9 || op == 0xDD) && in.reg >= 4);
    if (op == 0xDB && m >= 0xE0 && m <= 0xE4) return false;  // FNENI FNDISI FNCLEX FNINIT FNSETPM
    return !(op == 0xDF && m == 0xE0);                       // FNSTSW AX
}

// ------------------------------------------------------------------ signals
struct Fault {
    int signal = 0;
    std::uintptr_t address = 0;  // the data address of a memory fault
    std::uintptr_t pc = 0;
    std::uint32_t regs[8] = {};
    std::uint64_t eflags = 0;
    std::uint32_t x87Depth = 0;
    alignas(16) unsigned char fpu[512] = {};
};

struct Frame {
    sigjmp_buf jump;
    volatile bool inCode = false;
    Fault fault;
    Frame* outer = nullptr;
};

thread_local Frame* tlFrame = nullptr;
std::uintptr_t gRegionBegin = 0, gRegionEnd = 0;
struct sigaction gOldActions[32];
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void onSignal(int sig, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    auto pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    Frame* f = tlFrame;
    if (f && f->inCode && pc >= gRegionBegin && pc < gRegionEnd) {
        Fault& t = f->fault;
        t.signal = sig;
        t.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        t.pc = pc;
        const int order[8] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI};
        for (int i = 0; i < 8; ++i) t.regs[i] = static_cast<std::uint32_t>(uc->uc_mcontext.gregs[order[i]]);
        t.eflags = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_EFL]);
        t.x87Depth = static_cast<std::uint32_t>(uc->uc_mcontext.gregs[REG_R12]);
        if (uc->uc_mcontext.fpregs) std::memcpy(t.fpu, uc->uc_mcontext.fpregs, sizeof t.fpu);
        siglongjmp(f->jump, 1);
    }
    // Not ours: whatever handled the signal before.
    const struct sigaction& old = gOldActions[sig];
    if (old.sa_flags & SA_SIGINFO) {
        if (old.sa_sigaction) old.sa_sigaction(sig, info, context);
        return;
    }
    if (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN) {
        // Back to the default, so the instruction faults again and ends the process.
        sigaction(sig, &old, nullptr);
        return;
    }
    old.sa_handler(sig);
}

void installSignalHandlers() {
    static bool done = false;
    if (done) return;
    done = true;
    struct sigaction sa {};
    sa.sa_sigaction = onSignal;
    // No mask to restore on the way out: the jump back skips saving it,
    // which would cost a system call at every entry.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaction(s, &sa, &gOldActions[s]);
}

// The translated code runs on the guest stack: a signal is taken on a stack
// of its own.
void ensureSignalStack() {
    thread_local bool done = false;
    if (done) return;
    done = true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= 65536) return;
    constexpr std::size_t kSize = 256 * 1024;
    void* mem = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) throw X86Error("x86 machine: no memory for the signal stack");
    stack_t st{};
    st.ss_sp = mem;
    st.ss_size = kSize;
    sigaltstack(&st, nullptr);
}

// Everything of the low 4 GB that nothing holds yet is taken without access:
// guest addresses reach nothing but the arena, its code view and the trap page.
void reserveLowMemory() {
    static bool done = false;
    if (done) return;
    done = true;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::uint64_t cursor = 0x10000;  // below: never mapped (mmap_min_addr)
    constexpr std::uint64_t kLimit = 0x100000000ull;
    auto reserve = [](std::uint64_t from, std::uint64_t to) {
        if (to <= from) return;
        mmap(reinterpret_cast<void*>(from), to - from, PROT_NONE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    };
    while (std::getline(maps, line) && cursor < kLimit) {
        std::uint64_t b = 0, e = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &b, &e) != 2) continue;
        if (b >= kLimit) break;
        if (b > cursor) reserve(cursor, b);
        cursor = std::max(cursor, e);
    }
    if (cursor < kLimit) reserve(cursor, kLimit);
}

}  // namespace

// ------------------------------------------------------------------ state
struct Block {
    std::uint32_t guest = 0;     // its first guest address
    std::uint32_t guestEnd = 0;  // past its last guest byte
    unsigned char* host = nullptr;
    unsigned char* hostEnd = nullptr;
    bool emulated = false;  // runs as one emulator step
    // Where each guest instruction's host code begins, and how far the
    // host's ESP is above the guest's there (pushes whose move of ESP waits).
    struct Start {
        std::uint32_t hostOffset;
        std::uint32_t guest;
        std::uint32_t espLag;
        // The x87 stack holds one value more than the guest's here (a loop
        // that keeps its double on it: see CarriedLoop).
        bool carried = false;
    };
    std::vector<Start> starts;
};

// Consecutive pushes store at once and move ESP once, at the end of the
// run (or not at all, where a call that removes its arguments ends it).
// Meanwhile the host's ESP is `lag` bytes above the guest's; only pushes
// whose operand does not name ESP, and constants put in registers, extend
// a run. A pair of pushes of the two halves of one 64-bit cell, high half
// first (how compiled scripts pass doubles), is one 64-bit load into one
// of XMM4..XMM7 and one store; a call of the comparison of doubles that
// ends the run takes its arguments from those registers. (The one load
// sees the cell before the first half is stored, so a pair that reads the
// word it has just pushed would differ; no code reads below its stack.)
struct PushRun {
    // The stores' displacements stay 8-bit, and the words stored (the
    // comparison's return address among them) stay within the 128 bytes
    // below the host's stack pointer that a signal frame leaves alone: a
    // handler of the program that runs on the interrupted stack would write
    // its frame over them otherwise.
    static constexpr std::uint32_t kMaxLag = 120;
    std::uint32_t lag = 0;
    // Of each of XMM4..XMM7, the lag after the pair it holds was pushed
    // (0: none): that pair lies at guest ESP + lag - lagAfter.
    std::uint32_t pairLag[4] = {};
    int nextXmm = 0;
    void clear() {
        lag = 0;
        for (auto& l : pairLag) l = 0;
        nextXmm = 0;
    }
    // The XMM register holding the 8 bytes at guest ESP + offset, or -1.
    int pairAt(std::uint32_t offset) const {
        for (int k = 0; k < 4; ++k)
            if (pairLag[k] != 0 && pairLag[k] + offset == lag) return 4 + k;
        return -1;
    }
};

struct NativeEngine::State {
    X86Machine::Impl& impl;
    unsigned char* region = nullptr;
    Context* ctx = nullptr;
    unsigned char* poll = nullptr;
    std::uint64_t* negGuest = nullptr;
    std::uint64_t* hostTable = nullptr;
    unsigned char* enterStub = nullptr;
    unsigned char* exitStub = nullptr;
    unsigned char* lookupStub = nullptr;
    unsigned char* serveStub = nullptr;
    unsigned char* cursor = nullptr;
    // What a call served from translated code stopped the run with (an
    // error, a handler's exception); empty when it ended the run at the
    // sentinel slot.
    std::exception_ptr servePending;
    // The engine of the run in progress (its served time is counted there).
    Engine* engine = nullptr;
    std::vector<std::unique_ptr<Block>> blocks;
    std::unordered_map<std::uint32_t, Block*> byGuest;
    std::map<std::uintptr_t, Block*> byHost;
    std::uint32_t lowestGuest = 0xFFFFFFFFu, highestGuest = 0;
    std::uint64_t flushes = 0;

    explicit State(X86Machine::Impl& i) : impl(i) {}
    void buildStubs();
    void flush();
    Block* blockAt(std::uint32_t eip);
    Block* translate(std::uint32_t eip);
    Block* blockByHost(std::uintptr_t pc);
    // An exit to `target`, the push run ended and R12D brought up to date
    // first; emitExitJump is the jump alone.
    void emitExit(Emitter& a, std::uint32_t target);
    void emitExitJump(Emitter& a, std::uint32_t target);
    // ESP moved by the pushes of the run so far.
    void emitEndPushes(Emitter& a);
    // A push of the run in progress (isRunPush).
    void emitRunPush(Emitter& a, const Insn& in);
    // The two pushes of a 64-bit cell's halves as one (isPushPair).
    void emitRunPushPair(Emitter& a, const Insn& low);
    PushRun pushes;
    // What the block being translated places after its straight-line code,
    // in order: the taken side of its conditional jumps, and slow ways out
    // of instructions whose usual way stays inline.
    std::vector<std::function<void(Emitter&)>> coldParts;
    // The block being translated (for the starts of its cold parts).
    Block* building = nullptr;
    void emitPush(Emitter& a, std::uint32_t value);
    // MOV R11D, poll: faults once the time is up (at a block's start, and
    // where a loop goes back to it past that start).
    void emitPoll(Emitter& a) {
        a.bytes({0x44, 0x8B, 0x1D});
        a.rip(poll);
    }
    void emitMemoryWithReg(Emitter& a, const Insn& in, int reg);
    // A call of the trap-page address in R11D, its return address pushed:
    // served by the handler, then on with the code emitted after it.
    void emitServe(Emitter& a);
    // A call of the slot at `slot` (returning to `next`), whose entry is the
    // intrinsic comparison of doubles: computed here, or served by the
    // handler where the intrinsic does not cover the call.
    void emitCompareDoubles(Emitter& a, std::uint32_t slot, std::uint32_t next);
    // The intrinsic of the entry at a trap-page address (None for another address).
    X86Intrinsic intrinsicAt(std::uint32_t address) const;
    void emitServeStub(Emitter& a);
    void emitX87Depth(Emitter& a, X87Effect effect);
    // R12D brought up to date with the moves composed so far (flags kept).
    void emitDepthMoves(Emitter& a, DepthMoves& moves);
    // The composed tables, each written once (offset from the context).
    std::map<std::array<std::uint8_t, 16>, std::uint32_t> depthTables;
    // The moves of the block being translated.
    DepthMoves moves;
    // Serves the call of the trap-page address `eip` (the return address on
    // the guest stack in the context's registers): the handler runs, the
    // context gets its result and the guest ESP after the callee's removal.
    // A double result goes onto the x87 stack image in the context (`direct`
    // false) or into the context's result cell. False when the address is
    // the sentinel that ends the run.
    bool serve(std::uint32_t eip, bool direct);
    // Set by the watchdog's thread, cleared by the run's.
    std::atomic<bool> pollStopped{false};
    void protectPoll(bool readable, bool force = false) {
        if (readable && !pollStopped.exchange(false) && !force) return;
        if (!readable) pollStopped = true;
        mprotect(poll, kPage, readable ? PROT_READ : PROT_NONE);
    }
};

void NativeEngine::State::buildStubs() {
    Context* c = ctx;
    for (std::uint32_t d = 0; d < 16; ++d) {
        c->afterPush[d] = depthAfter(X87Effect::Push, d);
        c->afterPop[d] = depthAfter(X87Effect::Pop, d);
        c->afterPop2[d] = depthAfter(X87Effect::Pop2, d);
    }
    Emitter a{enterStub};
    // Enter: the host's callee-saved registers, its stack pointer and the
    // guest's state; then the block at ctx->target.
    a.bytes({0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57});
    a.bytes({0x48, 0x83, 0xEC, 0x08});
    a.bytes({0x48, 0x89, 0x25});
    a.rip(&c->hostRsp);
    a.bytes({0x0F, 0xAE, 0x0D});  // FXRSTOR
    a.rip(c->fpu);
    a.bytes({0xFF, 0x35});  // PUSH QWORD eflags; POPFQ
    a.rip(&c->eflags);
    a.b(0x9D);
    a.bytes({0x49, 0xBD});  // MOV R13, context
    a.d64(reinterpret_cast<std::uint64_t>(c));
    a.bytes({0x44, 0x8B, 0x25});  // MOV R12D, x87Depth
    a.rip(&c->x87Depth);
    for (int r = 0; r < 8; ++r) {
        a.bytes({0x8B, (r << 3) | 5});
        a.rip(&c->regs[r]);
    }
    a.bytes({0xFF, 0x25});
    a.rip(&c->target);

    exitStub = a.p;
    for (int r = 0; r < 8; ++r) {
        a.bytes({0x89, (r << 3) | 5});
        a.rip(&c->regs[r]);
    }
    a.bytes({0x44, 0x89, 0x25});  // MOV x87Depth, R12D
    a.rip(&c->x87Depth);
    a.bytes({0x48, 0x8B, 0x25});
    a.rip(&c->hostRsp);
    a.b(0x9C);
    a.bytes({0x8F, 0x05});
    a.rip(&c->eflags);
    a.b(0xFC);                    // CLD
    a.bytes({0x0F, 0xAE, 0x05});  // FXSAVE
    a.rip(c->fpu);
    a.bytes({0xDB, 0xE3});  // FNINIT: the host's x87 unit as the ABI wants it
    a.bytes({0x48, 0x83, 0xC4, 0x08});
    a.bytes({0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5D, 0x5B, 0xC3});

    // Lookup: R11D holds the guest target. Flags stay as they are: the
    // comparison is a sum tested with JRCXZ.
    lookupStub = a.p;
    a.bytes({0x44, 0x89, 0x1D});
    a.rip(&c->nextEip);
    a.bytes({0x45, 0x0F, 0xB7, 0xD3});  // MOVZX R10D, R11W
    a.bytes({0x49, 0x89, 0xC9});        // MOV R9, RCX
    a.bytes({0x49, 0xB8});              // MOV R8, negGuest
    a.d64(reinterpret_cast<std::uint64_t>(negGuest));
    a.bytes({0x4B, 0x8B, 0x0C, 0xD0});  // MOV RCX, [R8+R10*8]
    a.bytes({0x4A, 0x8D, 0x0C, 0x19});  // LEA RCX, [RCX+R11]
    a.bytes({0xE3, 0});                 // JRCXZ hit
    unsigned char* jr = a.p - 1;
    a.bytes({0x4C, 0x89, 0xC9});  // MOV RCX, R9
    a.bytes({0x48, 0xC7, 0x05});  // MOV QWORD patch, 0
    a.rip(&c->patch, 4);
    a.d32(0);
    a.b(0xE9);
    a.rel32(exitStub);
    *jr = static_cast<unsigned char>(a.p - (jr + 1));
    a.bytes({0x4C, 0x89, 0xC9});  // MOV RCX, R9
    a.bytes({0x43, 0xFF, 0xA4, 0xD0});  // JMP [R8+R10*8+hostTable-negGuest]
    a.d32(static_cast<std::uint32_t>(reinterpret_cast<unsigned char*>(hostTable) -
                                     reinterpret_cast<unsigned char*>(negGuest)));
    emitServeStub(a);
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    c->hostCw = cw;
    // Classes by code: equal {2}, greater {0}, less {1}, greater or equal
    // {0, 2}, less or equal {1, 2}, different {0, 1, 3}.
    constexpr unsigned kTruth[6] = {0x4, 0x1, 0x2, 0x5, 0x6, 0xB};
    for (int code = 0; code < 6; ++code)
        for (int cls = 0; cls < 4; ++cls) c->truth[code * 4 + cls] = (kTruth[code] >> cls) & 1 ? 1.0 : 0.0;
}

namespace {

// The serve stub's call into C++: 0 to go on, 1 to leave the translated code
// (the run ends, or stops with servePending). Nothing unwinds through the
// translated code.
int serveDirect(NativeEngine::State* s, std::uint32_t eip) noexcept {
    try {
        std::uint64_t flushes = s->flushes;
        if (!s->serve(eip, true)) return 1;
        // The handler dropped the translations (code rewritten, an entry
        // redefined, a nested run that filled the cache): the translated
        // code the call came from may be gone, so the dispatcher goes on
        // at the return address.
        return s->flushes != flushes ? 1 : 0;
    } catch (...) {
        s->servePending = std::current_exception();
        return 1;
    }
}

}  // namespace

namespace {

// What an x87 instruction does to the depth of the stack.
X87Effect x87Effect(const Insn& in) {
    int op = in.op, reg = in.reg;
    if (in.mod != 3) {
        switch (op) {
            case 0xD8: case 0xDA: case 0xDC: case 0xDE:  // arithmetic with memory; FCOMP/FICOMP pop
                return reg == 3 ? X87Effect::Pop : X87Effect::None;
            case 0xD9:
                if (reg == 0) return X87Effect::Push;     // FLD m32
                if (reg == 3) return X87Effect::Pop;      // FSTP m32
                if (reg == 4) return X87Effect::Unknown;  // FLDENV
                return X87Effect::None;
            case 0xDB:
                if (reg == 0 || reg == 5) return X87Effect::Push;             // FILD m32, FLD m80
                if (reg == 1 || reg == 3 || reg == 7) return X87Effect::Pop;  // FISTTP, FISTP, FSTP m80
                return X87Effect::None;
            case 0xDD:
                if (reg == 0) return X87Effect::Push;                // FLD m64
                if (reg == 1 || reg == 3) return X87Effect::Pop;     // FISTTP, FSTP m64
                if (reg == 4) return X87Effect::Unknown;             // FRSTOR
                if (reg == 6) return X87Effect::Reset;               // FNSAVE (then FNINIT)
                return X87Effect::None;
            default:  // 0xDF
                if (reg == 0 || reg == 4 || reg == 5) return X87Effect::Push;                        // FILD, FBLD
                if (reg == 1 || reg == 3 || reg == 6 || reg == 7) return X87Effect::Pop;             // FISTTP, FISTP, FBSTP
                return X87Effect::None;
        }
    }
    int m = in.modrmAt[0];
    switch (op) {
        case 0xD8: return reg == 3 ? X87Effect::Pop : X87Effect::None;  // FCOMP ST(i)
        case 0xD9:
            if (reg == 0) return X87Effect::Push;  // FLD ST(i)
            if (reg == 3) return X87Effect::Pop;   // FSTP ST(i) (alias)
            if (m >= 0xE8 && m <= 0xEE) return X87Effect::Push;  // FLD1 .. FLDZ
            if (m == 0xF1 || m == 0xF3 || m == 0xF9) return X87Effect::Pop;  // FYL2X, FPATAN, FYL2XP1
            // FPTAN, FXTRACT and FSINCOS push, but not when out of range;
            // FDECSTP and FINCSTP move the top alone.
            if (m == 0xF2 || m == 0xF4 || m == 0xFB || m == 0xF6 || m == 0xF7) return X87Effect::Unknown;
            return X87Effect::None;
        case 0xDA: return m == 0xE9 ? X87Effect::Pop2 : X87Effect::None;  // FUCOMPP
        case 0xDB: return m == 0xE3 ? X87Effect::Reset : X87Effect::None;  // FNINIT
        case 0xDC: return reg == 3 ? X87Effect::Pop : X87Effect::None;     // FCOMP ST(i) (alias)
        case 0xDD:
            if (reg == 0) return X87Effect::Unknown;           // FFREE
            if (reg == 3 || reg == 5) return X87Effect::Pop;  // FSTP ST(i), FUCOMP
            return X87Effect::None;
        case 0xDE: return m == 0xD9 ? X87Effect::Pop2 : X87Effect::Pop;  // FCOMPP; the popping forms
        default:  // 0xDF
            if (reg == 0) return X87Effect::Unknown;                            // FFREEP
            if (reg == 2 || reg == 3 || reg == 5 || reg == 6) return X87Effect::Pop;  // FSTP aliases, FUCOMIP, FCOMIP
            return X87Effect::None;                                             // FXCH alias, FNSTSW AX
    }
}

}  // namespace

// R12D, the depth, after the effect: a load from the context's tables (no
// flags change).
void NativeEngine::State::emitX87Depth(Emitter& a, X87Effect effect) {
    const auto* base = reinterpret_cast<const unsigned char*>(ctx);
    const std::uint32_t* table = nullptr;
    switch (effect) {
        case X87Effect::None: return;
        case X87Effect::Push: table = ctx->afterPush; break;
        case X87Effect::Pop: table = ctx->afterPop; break;
        case X87Effect::Pop2: table = ctx->afterPop2; break;
        case X87Effect::Reset:
        case X87Effect::Unknown:
            a.bytes({0x41, 0xBC});  // MOV R12D, imm32
            a.d32(effect == X87Effect::Reset ? 0 : kX87Unknown);
            return;
    }
    a.bytes({0x47, 0x8B, 0xA4, 0xA5});  // MOV R12D, [R13 + R12*4 + table]
    a.d32(static_cast<std::uint32_t>(reinterpret_cast<const unsigned char*>(table) - base));
}

void NativeEngine::State::emitDepthMoves(Emitter& a, DepthMoves& moves) {
    if (!moves.pending) return;
    moves.pending = false;
    auto it = depthTables.find(moves.to);
    if (it == depthTables.end()) {
        std::size_t n = depthTables.size();
        // Compositions of the effects make 223 different tables.
        if ((n + 1) * 16 > kDepthTablesSize) throw std::logic_error("x86 machine: too many x87 depth tables");
        auto offset = static_cast<std::uint32_t>(kDepthTablesAt + n * 16);
        std::memcpy(region + offset, moves.to.data(), 16);
        it = depthTables.emplace(moves.to, offset).first;
    }
    a.bytes({0x47, 0x0F, 0xB6, 0xA4, 0x25});  // MOVZX R12D, BYTE [R13 + R12 + table]
    a.d32(it->second);
    moves.clear();
}

// The serve stub: entered by a jump from translated code with the guest's
// registers live, the call's return address pushed on the guest stack, the
// called address in R11D and where to go on in R10. The handler runs on the
// host stack, with the host's x87 control word. Of the guest's x87 unit only
// what the call would disturb is kept: an empty stack (the usual case) needs
// nothing but the control word put back; a stack holding values is saved
// whole and the handler gets an empty one. Whether it holds values, the
// translated code keeps count of (reading the status word would cost more
// than the rest of the call): every push and pop moves the count, saturating
// at 0 and 8, and what moves the stack otherwise makes it unknown (a saved
// call) until FNINIT.
void NativeEngine::State::emitServeStub(Emitter& a) {
    Context* c = ctx;
    serveStub = a.p;
    for (int r = 0; r < 8; ++r) {
        a.bytes({0x89, (r << 3) | 5});  // MOV [regs+r], r32
        a.rip(&c->regs[r]);
    }
    a.bytes({0x48, 0x8B, 0x25});  // MOV RSP, hostRsp
    a.rip(&c->hostRsp);
    a.b(0x9C);                    // PUSHFQ: the guest's flags
    a.bytes({0x41, 0x52});        // PUSH R10: where to go on
    a.b(0xFC);                    // CLD, as the host's code expects
    // The depth the code keeps: reading the status word costs more than
    // the rest of the call.
    a.bytes({0x45, 0x85, 0xE4});  // TEST R12D, R12D
    a.bytes({0x0F, 0x85});
    unsigned char* toSlow = a.p;
    a.d32(0);
    a.bytes({0xD9, 0x3D});  // FNSTCW guestCw
    a.rip(&c->guestCw);
    a.bytes({0xD9, 0x2D});  // FLDCW hostCw
    a.rip(&c->hostCw);
    a.bytes({0x31, 0xDB});  // XOR EBX, EBX: the fast way
    a.b(0xE9);
    unsigned char* toCall = a.p;
    a.d32(0);
    setRel32(toSlow, a.p);
    a.bytes({0x0F, 0xAE, 0x05});  // FXSAVE serveFpu
    a.rip(c->serveFpu);
    a.bytes({0xDB, 0xE3});  // FNINIT
    a.bytes({0xD9, 0x2D});  // FLDCW hostCw
    a.rip(&c->hostCw);
    a.bytes({0xBB, 1, 0, 0, 0});  // MOV EBX, 1: the saving way
    setRel32(toCall, a.p);
    a.bytes({0x48, 0xBF});  // MOV RDI, this
    a.d64(reinterpret_cast<std::uint64_t>(this));
    a.bytes({0x44, 0x89, 0xDE});  // MOV ESI, R11D
    a.bytes({0x48, 0xB8});        // MOV RAX, serveDirect
    a.d64(reinterpret_cast<std::uint64_t>(&serveDirect));
    a.bytes({0xFF, 0xD0});  // CALL RAX
    a.bytes({0x85, 0xDB});  // TEST EBX, EBX
    a.bytes({0x75, 8});     // JNZ restore the saved unit
    a.bytes({0xD9, 0x2D});  // FLDCW guestCw (6 bytes)
    a.rip(&c->guestCw);
    a.bytes({0xEB, 7});           // JMP over (2 bytes)
    a.bytes({0x0F, 0xAE, 0x0D});  // FXRSTOR serveFpu (7 bytes)
    a.rip(c->serveFpu);
    a.bytes({0x80, 0x3D});  // CMP BYTE hasDouble, 0
    a.rip(&c->hasDouble, 1);
    a.b(0);
    a.bytes({0x74, 14});    // JE no double
    a.bytes({0xDD, 0x05});  // FLD QWORD doubleResult (6 bytes)
    a.rip(&c->doubleResult);
    emitX87Depth(a, X87Effect::Push);  // (8 bytes)
    a.bytes({0x41, 0x89, 0xC3});  // MOV R11D, EAX: leave the translated code?
    a.bytes({0x41, 0x5A});        // POP R10
    a.b(0x58);                    // POP RAX: the guest's flags
    // The flags back without POPFQ (dear): DF, then OF by an addition that
    // overflows exactly when it was set, then the rest by SAHF.
    auto restoreFlags = [&] {
        a.bytes({0xA9, 0x00, 0x04, 0x00, 0x00});  // TEST EAX, 400h (DF)
        a.bytes({0x74, 1});                       // JZ over the STD
        a.b(0xFD);                                // STD
        a.bytes({0x89, 0xC1});                    // MOV ECX, EAX
        a.bytes({0xC1, 0xE9, 11});                // SHR ECX, 11
        a.bytes({0x80, 0xE1, 1});                 // AND CL, 1
        a.bytes({0x80, 0xC1, 0x7F});              // ADD CL, 7Fh: OF
        a.bytes({0x88, 0xC4});                    // MOV AH, AL
        a.b(0x9E);                                // SAHF
        for (int r = 0; r < 8; ++r) {
            a.bytes({0x8B, (r << 3) | 5});  // MOV r32, [regs+r] (ESP's zero-extends RSP)
            a.rip(&c->regs[r]);
        }
    };
    a.bytes({0x45, 0x85, 0xDB});  // TEST R11D, R11D
    a.bytes({0x0F, 0x85});        // JNZ leave
    unsigned char* toLeave = a.p;
    a.d32(0);
    restoreFlags();
    a.bytes({0x41, 0xFF, 0xE2});  // JMP R10
    setRel32(toLeave, a.p);
    restoreFlags();
    a.b(0xE9);
    a.rel32(exitStub);
}

X86Intrinsic NativeEngine::State::intrinsicAt(std::uint32_t address) const {
    if (address < kTrapPageBase || address - kTrapPageBase >= kTrapPageSize) return X86Intrinsic::None;
    std::uint32_t offset = address - kTrapPageBase;
    std::uint32_t index = offset / kTrapSlotSize;
    if (offset % kTrapSlotSize != 0 || index == 0 || index >= impl.slots.size()) return X86Intrinsic::None;
    const Slot& slot = impl.slots[index];
    return slot.handler ? slot.intrinsic : X86Intrinsic::None;
}

// The comparison on the host's SSE unit, its result pushed as FLD QWORD of
// 0.0 or 1.0 (what the serve stub loads, so a full x87 stack overflows
// alike). The arguments are taken from the registers of a push run that
// ends here, or read from the stack as 32-bit halves, as they were pushed
// (a 64-bit load of two 32-bit stores waits for them to land). Of the
// guest's flags, those the code after the call may read are kept
// meanwhile; DF is untouched. The class of the comparison is two bits,
// (less or unordered) + 2 (equal or unordered): 0 greater, 1 less, 2 equal,
// 3 unordered; the result is the context's truth[code * 4 + class]. Where
// the intrinsic does not cover the call, the handler serves it, from code
// placed after the block's own.
void NativeEngine::State::emitCompareDoubles(Emitter& a, std::uint32_t slot, std::uint32_t next) {
    // The guest's ESP is the host's less `lag`.
    const std::uint32_t lag = pushes.lag;
    const int regA = pushes.pairAt(0), regB = pushes.pairAt(8), regCode = pushes.pairAt(16);
    // With every argument in a register, the only memory the comparison
    // touches is the return address's cell: written first, while the
    // guest's state is as before the call (a fault there is the call's), it
    // needs no look at where the stack is.
    const bool fromRegisters = regA >= 0 && regB >= 0 && regCode >= 0;
    auto storeReturnAddress = [&] {
        // MOV DWORD [ESP - lag - 4], next
        a.bytes({0x67, 0xC7, 0x44, 0x24, disp8(-static_cast<std::int32_t>(lag) - 4)});
        a.d32(next);
    };
    if (fromRegisters) storeReturnAddress();
    // The guest's flags kept where the code after the call may read them:
    // all (by AH and AL, EAX in R9D), OF alone (in R9B), or none.
    const std::uint32_t live = flagsReadFrom(next);
    const int keep = (live & ~kOF) ? 2 : live ? 1 : 0;
    if (keep == 2) {
        a.bytes({0x41, 0x89, 0xC1});  // MOV R9D, EAX
        a.b(0x9F);                    // LAHF
        a.bytes({0x0F, 0x90, 0xC0});  // SETO AL
    } else if (keep == 1) {
        a.bytes({0x41, 0x0F, 0x90, 0xC1});  // SETO R9B
    }
    std::vector<unsigned char*> toServed;
    auto jumpServed = [&](int cc) {
        a.bytes({0x0F, 0x80 | cc});
        toServed.push_back(a.p);
        a.d32(0);
    };
    if (!fromRegisters) {
        // The return address's cell and the arguments in the arena, or served.
        a.bytes({0x44, 0x8D, 0x94, 0x24});  // LEA R10D, [RSP - kArenaBase - 4 - lag]
        a.d32(static_cast<std::uint32_t>(-static_cast<std::int64_t>(kArenaBase + 4 + lag)));
        a.bytes({0x41, 0x81, 0xFA});  // CMP R10D, kArenaSize - 28
        a.d32(static_cast<std::uint32_t>(kArenaSize - 28));
        jumpServed(0x7);  // JA served
    }
    // A double at guest [ESP + offset] into XMM `xmm`, by halves:
    // MOVD xmm, [ESP+offset-lag]; MOVD XMM3, [ESP+offset-lag+4]; PUNPCKLDQ xmm, XMM3
    auto loadDouble = [&](int xmm, std::int32_t offset) {
        std::int32_t at = offset - static_cast<std::int32_t>(lag);
        a.bytes({0x66, 0x67, 0x0F, 0x6E, 0x44 | (xmm << 3), 0x24, disp8(at)});
        a.bytes({0x66, 0x67, 0x0F, 0x6E, 0x5C, 0x24, disp8(at + 4)});
        a.bytes({0x66, 0x0F, 0x62, 0xC3 | (xmm << 3)});
        return xmm;
    };
    const int code = regCode >= 0 ? regCode : loadDouble(2, 16);
    // The code: exactly an integer 0 .. 5, or served (a NaN or a code out
    // of range truncates to 80000000h).
    a.bytes({0xF2, 0x44, 0x0F, 0x2C, 0xD0 | code});  // CVTTSD2SI R10D, code
    a.bytes({0x41, 0x83, 0xFA, 5});                   // CMP R10D, 5
    jumpServed(0x7);                                  // JA served
    a.bytes({0xF2, 0x41, 0x0F, 0x2A, 0xDA});         // CVTSI2SD XMM3, R10D
    a.bytes({0x66, 0x0F, 0x2E, 0xD8 | code});        // UCOMISD XMM3, code
    jumpServed(0x5);                                  // JNE served
    const int left = regA >= 0 ? regA : loadDouble(0, 0);
    const int right = regB >= 0 ? regB : loadDouble(1, 8);
    a.bytes({0x45, 0x31, 0xC0});                       // XOR R8D, R8D
    a.bytes({0x45, 0x31, 0xDB});                       // XOR R11D, R11D
    a.bytes({0x66, 0x0F, 0x2E, 0xC0 | left << 3 | right});  // UCOMISD left, right
    a.bytes({0x41, 0x0F, 0x92, 0xC0});  // SETB R8B
    a.bytes({0x41, 0x0F, 0x94, 0xC3});  // SETE R11B
    a.bytes({0x47, 0x8D, 0x04, 0x58});  // LEA R8D, [R8 + R11*2]
    a.bytes({0x47, 0x8D, 0x04, 0x90});  // LEA R8D, [R8 + R10*4]
    a.bytes({0x43, 0xDD, 0x84, 0xC5});  // FLD QWORD [R13 + R8*8 + truth]
    a.d32(static_cast<std::uint32_t>(reinterpret_cast<const unsigned char*>(ctx->truth) -
                                     reinterpret_cast<const unsigned char*>(ctx)));
    emitX87Depth(a, X87Effect::Push);
    if (!fromRegisters) storeReturnAddress();
    // The arguments removed: LEA ESP, [ESP - lag + 24]
    emitMoveEsp(a, 24 - static_cast<std::int32_t>(lag));
    auto restore = [keep](Emitter& a) {
        if (keep == 2) {
            a.bytes({0x04, 0x7F});        // ADD AL, 7Fh: OF as it was
            a.b(0x9E);                    // SAHF
            a.bytes({0x44, 0x89, 0xC8});  // MOV EAX, R9D
        } else if (keep == 1) {
            a.bytes({0x41, 0x80, 0xC1, 0x7F});  // ADD R9B, 7Fh: OF as it was
        }
    };
    restore(a);
    unsigned char* done = a.p;
    Block* block = building;
    unsigned char* blockStart = cursor;
    std::uint32_t call = block->starts.back().guest;
    coldParts.push_back([this, toServed, restore, lag, next, slot, done, block, blockStart, call](Emitter& a) {
        for (unsigned char* j : toServed) setRel32(j, a.p);
        restore(a);
        emitMoveEsp(a, -static_cast<std::int32_t>(lag));
        // From here the guest's state is as before the call: a fault of
        // the push names it.
        block->starts.push_back({static_cast<std::uint32_t>(a.p - blockStart), call, 0});
        emitPush(a, next);
        a.bytes({0x41, 0xBB});  // MOV R11D, slot
        a.d32(slot);
        a.bytes({0x4C, 0x8D, 0x15});  // LEA R10, [done]
        a.rip(done);
        a.b(0xE9);
        a.rel32(serveStub);
    });
    pushes.clear();
}

// A served call from translated code: R11D holds the called address.
void NativeEngine::State::emitServe(Emitter& a) {
    a.bytes({0x4C, 0x8D, 0x15});  // LEA R10, [after the jump]
    a.d32(5);
    a.b(0xE9);
    a.rel32(serveStub);
}

void NativeEngine::State::flush() {
    blocks.clear();
    byGuest.clear();
    byHost.clear();
    for (std::size_t i = 0; i < kLookupEntries; ++i) negGuest[i] = kNoGuest;
    cursor = region + kCodeAt;
    lowestGuest = 0xFFFFFFFFu;
    highestGuest = 0;
    ++flushes;
}

Block* NativeEngine::State::blockByHost(std::uintptr_t pc) {
    auto it = byHost.upper_bound(pc);
    if (it == byHost.begin()) return nullptr;
    --it;
    Block* b = it->second;
    return pc < reinterpret_cast<std::uintptr_t>(b->hostEnd) ? b : nullptr;
}

Block* NativeEngine::State::blockAt(std::uint32_t eip) {
    auto it = byGuest.find(eip);
    if (it != byGuest.end()) return it->second;
    return translate(eip);
}

// An exit to a known guest address: a jump that is patched to the target's
// host code once that is known, and until then tells the dispatcher where
// the code went and which jump to patch.
void NativeEngine::State::emitExit(Emitter& a, std::uint32_t target) {
    emitEndPushes(a);
    emitDepthMoves(a, moves);
    emitExitJump(a, target);
}

void NativeEngine::State::emitExitJump(Emitter& a, std::uint32_t target) {
    unsigned char* e = a.p;
    a.b(0xE9);
    a.d32(0);
    a.bytes({0xC7, 0x05});
    a.rip(&ctx->nextEip, 4);
    a.d32(target);
    a.bytes({0x4C, 0x8D, 0x1D});  // LEA R11, [e]
    a.rip(e);
    a.bytes({0x4C, 0x89, 0x1D});  // MOV patch, R11
    a.rip(&ctx->patch);
    a.b(0xE9);
    a.rel32(exitStub);
}

void NativeEngine::State::emitEndPushes(Emitter& a) {
    emitMoveEsp(a, -static_cast<std::int32_t>(pushes.lag));
    pushes.clear();
}

void NativeEngine::State::emitRunPush(Emitter& a, const Insn& in) {
    std::uint32_t lag = pushes.lag + 4;
    int at = disp8(-static_cast<std::int32_t>(lag));
    int op = in.op;
    if (op >= 0x50 && op <= 0x57) {
        a.bytes({0x67, 0x89, 0x44 | ((op & 7) << 3), 0x24, at});  // MOV [ESP-lag], r
    } else if (op == 0x68 || op == 0x6A) {
        a.bytes({0x67, 0xC7, 0x44, 0x24, at});  // MOV DWORD [ESP-lag], imm
        a.d32(static_cast<std::uint32_t>(immediate(in)));
    } else {
        a.bytes({0x67, 0x44, 0x8B});  // MOV R11D, m32
        emitMemoryWithReg(a, in, 3);
        a.bytes({0x67, 0x44, 0x89, 0x5C, 0x24, at});  // MOV [ESP-lag], R11D
    }
    pushes.lag = lag;
}

void NativeEngine::State::emitRunPushPair(Emitter& a, const Insn& low) {
    std::uint32_t lag = pushes.lag + 8;
    int k = pushes.nextXmm;
    pushes.nextXmm = (k + 1) & 3;
    int xmm = 4 + k;
    a.bytes({0x67, 0xF3, 0x0F, 0x7E});  // MOVQ xmm, m64
    emitMemoryWithReg(a, low, xmm);
    a.bytes({0x67, 0x66, 0x0F, 0xD6, 0x44 | (xmm << 3), 0x24,  // MOVQ [ESP-lag], xmm
             disp8(-static_cast<std::int32_t>(lag))});
    pushes.lag = lag;
    pushes.pairLag[k] = lag;
}

// PUSH of a constant: the store first (a fault leaves ESP as it was).
void NativeEngine::State::emitPush(Emitter& a, std::uint32_t value) {
    a.bytes({0x67, 0xC7, 0x44, 0x24, 0xFC});
    a.d32(value);
    a.bytes({0x67, 0x8D, 0x64, 0x24, 0xFC});
}

// The instruction's memory operand with another register field (R11 when
// reg is 3 and REX.R is given by the caller).
void NativeEngine::State::emitMemoryWithReg(Emitter& a, const Insn& in, int reg) {
    const unsigned char* m = in.modrmAt;
    if (in.mod == 0 && in.rm == 5) {
        // disp32 alone: RIP-relative in 64-bit code, so the SIB form instead.
        a.b((reg << 3) | 4);
        a.b(0x25);
        for (int i = 1; i < 5; ++i) a.b(m[i]);
        return;
    }
    a.b((m[0] & 0xC7) | (reg << 3));
    for (int i = 1; i < in.modrmBytes; ++i) a.b(m[i]);
}

Block* NativeEngine::State::translate(std::uint32_t eip) {
    if (static_cast<std::size_t>(region + kRegionSize - cursor) < kBlockRoom) flush();
    auto block = std::make_unique<Block>();
    Block* b = block.get();
    b->guest = eip;
    b->guestEnd = eip;
    std::uint64_t arenaEnd = std::uint64_t{kArenaBase} + kArenaSize;
    bool inArena = eip >= kArenaBase && eip < arenaEnd;
    Emitter a{cursor};
    moves.clear();
    pushes.clear();
    coldParts.clear();
    building = b;
    if (inArena) {
        emitPoll(a);
        std::uint32_t at = eip;
        bool ended = false;
        struct {
            int reg = -1;
            std::uint32_t value = 0;
        } constant;
        // The guest instruction at `from` decoded from a copy of its bytes
        // (at most 16) in `window`: decoding and emitting read the copy.
        // Whether ST(0) holds a double as it stands (loaded from one, or
        // stored as one and kept): then FSTP QWORD [x] followed by FLD QWORD
        // [x] is FST QWORD [x], which spares the trip through memory.
        bool st0Double = false;
        // A loop of this one block that keeps its double on the x87 stack
        // (CarriedLoop): where the loop's body begins after the FLD, and
        // whether the stack holds the kept value beyond the guest's.
        std::optional<CarriedLoop> carry = carriedLoopAt(eip);
        if (carry) {
            Insn store;
            unsigned char storeWindow[16];
            fetchGuest(carry->store, store, storeWindow);
            // The round's comparison changes the flags: only CF may be read
            // after the store, and it is kept.
            if (flagsReadFrom(carry->store + static_cast<std::uint32_t>(store.length)) & ~kCF) carry.reset();
        }
        unsigned char* loopBody = nullptr;
        bool carrying = false;
        constexpr std::size_t kColdRoom = 96;  // the most one cold part takes
        constexpr std::size_t kMaxColdParts = 16;
        for (int n = 0; n < kMaxBlockInstructions && !ended; ++n) {
            Insn in;
            unsigned char window[16];
            if (!fetchGuest(at, in, window) ||
                static_cast<std::size_t>(a.p - cursor) > kBlockRoom - 256 - coldParts.size() * kColdRoom) {
                if (n == 0) break;  // the block is this one instruction, emulated
                if (carrying) emitPopX87(a);  // the kept value let go
                emitExit(a, at);
                ended = true;
                break;
            }
            std::uint32_t next = at + static_cast<std::uint32_t>(in.length);
            int op = in.op;
            bool lastOfBlock = n + 1 == kMaxBlockInstructions;
            // The instruction after this one, where it matters.
            Insn after;
            unsigned char afterWindow[16];
            bool hasAfter = false;
            if (!lastOfBlock && ((op == 0xFF && isRunPush(in)) || op == 0x9B))
                hasAfter = fetchGuest(next, after, afterWindow);
            bool compareCall =
                (op == 0xE8 && intrinsicAt(next + static_cast<std::uint32_t>(immediate(in))) == X86Intrinsic::CompareDoubles) ||
                (op == 0xFF && in.reg == 2 && in.mod == 3 && !in.opsize && constant.reg == in.rm &&
                 intrinsicAt(constant.value) == X86Intrinsic::CompareDoubles);
            bool pair = hasAfter && isPushPair(in, after);
            bool runPush = isRunPush(in) && !lastOfBlock;
            if (runPush && pushes.lag + (pair ? 8 : 4) > PushRun::kMaxLag) emitEndPushes(a);
            if (!runPush && !compareCall && !isConstantMove(in)) emitEndPushes(a);
            b->starts.push_back({static_cast<std::uint32_t>(a.p - cursor), at, pushes.lag, carrying});
            // Where the code may go on elsewhere (or to a handler), R12D is
            // brought up to date first (both exits of a conditional jump
            // after it).
            bool transfer = op == 0xC3 || op == 0xC2 || op == 0xE8 || op == 0xE9 || op == 0xEB ||
                            (op >= 0x70 && op <= 0x7F) || (op >= 0x0F80 && op <= 0x0F8F) ||
                            (op == 0xFF && (in.reg == 2 || in.reg == 4));
            if (transfer) emitDepthMoves(a, moves);
            bool keepsDouble = op == 0x9B || (op == 0xDD && in.memory() && in.reg == 2) || compareCall;
            std::uint32_t reloadEnd = 0;
            if (op == 0xDD && in.memory() && in.reg == 3 && st0Double && !lastOfBlock) reloadEnd = reloadAfter(in, next);
            if (op == 0x9B && hasAfter && (after.op == 0x9B || isWaitingX87(after))) {
                // FWAIT before an instruction that waits as it does: nothing
                // (a pending exception is raised by that instruction).
            } else if (carry && at == carry->store) {
                // FST QWORD [x]; then the value kept only while it is the
                // double stored and the stack has room for the comparison.
                bool keepCf = flagsReadFrom(next) & kCF;
                a.bytes({0x67, 0xDD});  // FST QWORD [x]
                emitMemoryWithReg(a, in, 2);
                moves.add(X87Effect::Pop);  // the guest's FSTP
                if (keepCf) a.bytes({0x41, 0x0F, 0x92, 0xC1});  // SETC R9B
                emitDepthMoves(a, moves);
                std::vector<unsigned char*> toPlain;
                auto jumpPlain = [&](int cc) {
                    a.bytes({0x0F, 0x80 | cc});
                    toPlain.push_back(a.p);
                    a.d32(0);
                };
                a.bytes({0x41, 0x83, 0xFC, 6});  // CMP R12D, 6: room for the comparison's FLD
                jumpPlain(0x7);                  // JA plain
                a.bytes({0x67, 0xDD});           // FLD QWORD [x]
                emitMemoryWithReg(a, in, 0);
                a.bytes({0xDF, 0xE9});  // FUCOMIP ST, ST(1)
                jumpPlain(0x5);         // JNE plain
                jumpPlain(0xA);         // JP plain
                if (keepCf) a.bytes({0x41, 0x80, 0xC1, 0xFF});  // ADD R9B, 0FFh: CF as it was
                // The plain way: the kept value let go, on with the guest's
                // next instruction in a block of its own.
                coldParts.push_back([this, toPlain, keepCf, next](Emitter& a) {
                    for (unsigned char* j : toPlain) setRel32(j, a.p);
                    if (keepCf) a.bytes({0x41, 0x80, 0xC1, 0xFF});
                    emitPopX87(a);
                    emitExitJump(a, next);
                });
                carrying = true;
            } else if (carry && carrying && at == carry->jump) {
                // Back to the top with the value kept (a poll first, as at a
                // block's start); out of the loop, the value let go.
                int cc = op & 0xF;
                a.bytes({0x0F, 0x80 | cc});
                unsigned char* rel = a.p;
                a.d32(0);
                Block* block = b;
                unsigned char* blockStart = cursor;
                coldParts.push_back([this, rel, block, blockStart, loopBody, eip](Emitter& a) {
                    setRel32(rel, a.p);
                    block->starts.push_back({static_cast<std::uint32_t>(a.p - blockStart), eip, 0, true});
                    emitPoll(a);
                    a.b(0xE9);
                    a.rel32(loopBody);
                });
                emitPopX87(a);
                carrying = false;
                carry.reset();
            } else if (reloadEnd) {
                a.bytes({0x67, 0xDD});  // FST QWORD, the same operand
                emitMemoryWithReg(a, in, 2);
                next = reloadEnd;
                keepsDouble = true;
            } else if (runPush && pair) {
                emitRunPushPair(a, after);
                next += static_cast<std::uint32_t>(after.length);
            } else if (runPush) {
                emitRunPush(a, in);
            } else if (op >= 0x40 && op <= 0x4F) {  // INC/DEC r32 (REX in 64-bit code)
                if (in.opsize) a.b(0x66);
                a.bytes({0xFF, 0xC0 | (op >= 0x48 ? 8 : 0) | (op & 7)});
            } else if (op >= 0x50 && op <= 0x57) {  // PUSH r
                int r = op & 7, size = in.opsize ? 2 : 4;
                if (in.opsize) a.b(0x66);
                a.bytes({0x67, 0x89, 0x44 | (r << 3), 0x24, -size & 0xFF});
                a.bytes({0x67, 0x8D, 0x64, 0x24, -size & 0xFF});
            } else if (op >= 0x58 && op <= 0x5F) {  // POP r
                int r = op & 7, size = in.opsize ? 2 : 4;
                if (in.opsize) a.b(0x66);
                a.bytes({0x67, 0x8B, 0x04 | (r << 3), 0x24});
                if (r != 4) a.bytes({0x67, 0x8D, 0x64, 0x24, size});
            } else if (op == 0x68 || op == 0x6A) {
                emitPush(a, static_cast<std::uint32_t>(immediate(in)));
            } else if (op == 0xC9) {  // LEAVE: the load first
                a.bytes({0x67, 0x44, 0x8B, 0x5D, 0x00});  // MOV R11D, [EBP]
                a.bytes({0x67, 0x8D, 0x65, 0x04});        // LEA ESP, [EBP+4]
                a.bytes({0x44, 0x89, 0xDD});              // MOV EBP, R11D
            } else if (op == 0xC3 || op == 0xC2) {  // RET [n]
                std::uint32_t pop = 4 + (op == 0xC2 ? static_cast<std::uint16_t>(immediate(in)) : 0u);
                a.bytes({0x67, 0x44, 0x8B, 0x1C, 0x24});  // MOV R11D, [ESP]
                a.bytes({0x67, 0x8D, 0xA4, 0x24});         // LEA ESP, [ESP+pop]
                a.d32(pop);
                a.b(0xE9);
                a.rel32(lookupStub);
                ended = true;
            } else if (op == 0xE8) {  // CALL rel32
                std::uint32_t target = next + static_cast<std::uint32_t>(immediate(in));
                if (intrinsicAt(target) == X86Intrinsic::CompareDoubles) {
                    emitCompareDoubles(a, target, next);
                } else if (target >= kTrapPageBase && target - kTrapPageBase < kTrapPageSize) {
                    emitPush(a, next);
                    // A served call: the handler runs, the code goes on here.
                    a.bytes({0x41, 0xBB});  // MOV R11D, target
                    a.d32(target);
                    emitServe(a);
                } else {
                    emitPush(a, next);
                    emitExit(a, target);
                    ended = true;
                }
            } else if (op == 0xE9 || op == 0xEB) {
                emitExit(a, next + static_cast<std::uint32_t>(immediate(in)));
                ended = true;
            } else if ((op >= 0x70 && op <= 0x7F) || (op >= 0x0F80 && op <= 0x0F8F)) {
                int cc = op & 0xF;
                std::uint32_t target = next + static_cast<std::uint32_t>(immediate(in));
                a.bytes({0x0F, 0x80 | cc});
                unsigned char* rel = a.p;
                a.d32(0);
                if (coldParts.size() < kMaxColdParts && !lastOfBlock) {
                    // The taken side leaves from after the block; the
                    // block goes on with the instruction after the jump.
                    coldParts.push_back([this, rel, target](Emitter& a) {
                        setRel32(rel, a.p);
                        emitExitJump(a, target);
                    });
                } else {
                    emitExit(a, next);
                    setRel32(rel, a.p);
                    emitExit(a, target);
                    ended = true;
                }
            } else if (op == 0xFF && compareCall) {
                // MOV r, slot / CALL r (the calls of position-independent code).
                emitCompareDoubles(a, constant.value, next);
            } else if (op == 0xFF && (in.reg == 2 || in.reg == 4 || in.reg == 6)) {
                // CALL / JMP / PUSH of a register or memory operand: the
                // operand into R11D first (R11W for the 16-bit PUSH, which
                // moves ESP by 2).
                if (in.opsize) a.b(0x66);
                if (in.mod == 3) {
                    a.bytes({0x41, 0x89, 0xC3 | (in.rm << 3)});  // MOV R11D, r
                } else {
                    a.bytes({0x67, 0x44, 0x8B});
                    emitMemoryWithReg(a, in, 3);
                }
                if (in.reg == 6) {
                    int size = in.opsize ? 2 : 4;
                    if (in.opsize) a.b(0x66);
                    a.bytes({0x67, 0x44, 0x89, 0x5C, 0x24, -size & 0xFF});  // MOV [ESP-size], R11
                    a.bytes({0x67, 0x8D, 0x64, 0x24, -size & 0xFF});
                } else if (in.reg == 2) {
                    // A call of the trap page is served here and the code
                    // goes on after it; any other target is looked up. The
                    // test keeps the guest's flags: ECX = R11D - page base,
                    // less its low 16 bits, is 0 on the page.
                    emitPush(a, next);
                    a.bytes({0x49, 0x89, 0xC9});  // MOV R9, RCX
                    a.bytes({0x41, 0x8D, 0x8B});  // LEA ECX, [R11 - kTrapPageBase]
                    a.d32(static_cast<std::uint32_t>(-static_cast<std::int64_t>(kTrapPageBase)));
                    a.bytes({0x44, 0x0F, 0xB7, 0xD1});  // MOVZX R10D, CX
                    a.bytes({0x49, 0xF7, 0xD2});        // NOT R10
                    a.bytes({0x4A, 0x8D, 0x4C, 0x11, 0x01});  // LEA RCX, [RCX + R10 + 1]
                    a.bytes({0xE3, 8});                 // JRCXZ served
                    a.bytes({0x4C, 0x89, 0xC9});        // MOV RCX, R9 (3 bytes)
                    a.b(0xE9);                          // JMP lookup (5 bytes)
                    a.rel32(lookupStub);
                    a.bytes({0x4C, 0x89, 0xC9});  // served: MOV RCX, R9
                    emitServe(a);
                } else {
                    a.b(0xE9);
                    a.rel32(lookupStub);
                    ended = true;
                }
            } else {
                // As it stands, with 32-bit addresses.
                if (in.opsize) a.b(0x66);
                if (in.rep) a.b(in.rep);
                if (in.lock) a.b(0xF0);
                bool implicitMemory = (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF) || op == 0xD7;
                if (in.memory() || implicitMemory) a.b(0x67);
                if (op > 0xFF) a.b(0x0F);
                a.b(op & 0xFF);
                if (in.hasModrm) {
                    if (in.memory()) emitMemoryWithReg(a, in, in.reg);
                    else a.b(in.modrmAt[0]);
                }
                for (int i = 0; i < in.immBytes; ++i) a.b(in.immAt[i]);
                if (op >= 0xD8 && op <= 0xDF) moves.add(x87Effect(in));
            }
            if (carry && at == carry->load) loopBody = a.p;
            bool loadsDouble = (op == 0xDD || op == 0xD9) && in.memory() && in.reg == 0;  // FLD QWORD, DWORD
            if (op == 0xD9 && !in.memory() && (in.modrmAt[0] == 0xE8 || in.modrmAt[0] == 0xEE)) loadsDouble = true;  // FLD1, FLDZ
            st0Double = loadsDouble || (keepsDouble && (st0Double || compareCall));
            // A register the instruction just set to a constant.
            if (op >= 0xB8 && op <= 0xBF && !in.opsize) constant = {op & 7, static_cast<std::uint32_t>(immediate(in))};
            else constant = {};
            at = next;
            b->guestEnd = at;
            if (lastOfBlock && !ended) {
                if (carrying) emitPopX87(a);
                emitExit(a, at);
            }
        }
        for (auto& part : coldParts) part(a);
        coldParts.clear();
        if (b->starts.empty()) {
            a.p = cursor;  // nothing translated: one emulator step
        }
    }
    if (b->starts.empty()) {
        b->emulated = true;
        b->guestEnd = eip + 1;
    } else {
        b->host = cursor;
        b->hostEnd = a.p;
        cursor = a.p;
        std::size_t slot = eip & (kLookupEntries - 1);
        negGuest[slot] = static_cast<std::uint64_t>(-static_cast<std::int64_t>(eip));
        hostTable[slot] = reinterpret_cast<std::uint64_t>(b->host);
        byHost[reinterpret_cast<std::uintptr_t>(b->host)] = b;
    }
    lowestGuest = std::min(lowestGuest, b->guest);
    highestGuest = std::max(highestGuest, b->guestEnd);
    byGuest[eip] = b;
    blocks.push_back(std::move(block));
    return b;
}

// ------------------------------------------------------------------ engine
NativeEngine::NativeEngine(X86Machine::Impl& impl) : s_(std::make_unique<State>(impl)) {
    if (!arenaReady()) throw X86Error("x86 machine: the guest arena is not mapped");
    arenaCodeView();
    // The trap page: readable, as the emulator shows it (the slots are never
    // run here: a call to one is served by the dispatcher).
    mmap(hostPointer(kTrapPageBase), kTrapPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1,
         0);
    reserveLowMemory();
    void* mem = mmap(nullptr, kRegionSize, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) throw X86Error("x86 machine: no memory for translated code");
    auto* region = static_cast<unsigned char*>(mem);
    if (reinterpret_cast<std::uintptr_t>(region) < 0x100000000ull) {
        munmap(mem, kRegionSize);
        throw X86Error("x86 machine: translated code would lie within the guest's reach");
    }
    State& s = *s_;
    s.region = region;
    s.ctx = reinterpret_cast<Context*>(region + kContextAt);
    s.poll = region + kPollAt;
    s.negGuest = reinterpret_cast<std::uint64_t*>(region + kNegGuestAt);
    s.hostTable = reinterpret_cast<std::uint64_t*>(region + kHostAt);
    s.enterStub = region + kStubsAt;
    s.buildStubs();
    s.flush();
    gRegionBegin = reinterpret_cast<std::uintptr_t>(region);
    gRegionEnd = gRegionBegin + kRegionSize;
    installSignalHandlers();
}

NativeEngine::~NativeEngine() {
    if (s_->region) munmap(s_->region, kRegionSize);
    gRegionBegin = gRegionEnd = 0;
}

void NativeEngine::dropTranslations() {
    if (!s_->blocks.empty()) s_->flush();
}

void NativeEngine::codeChanged(GuestAddress begin, std::uint32_t length) {
    State& s = *s_;
    std::uint64_t end = std::uint64_t{begin} + length;
    if (s.blocks.empty() || end <= s.lowestGuest || begin >= s.highestGuest) return;
    for (const auto& b : s.blocks) {
        if (b->guest < end && b->guestEnd > begin) {
            s.flush();
            return;
        }
    }
}

namespace {

// Enters translated code; false when it faulted (the fault is in the frame).
__attribute__((noinline)) bool enterTranslated(Frame& f, void (*enter)()) {
    if (sigsetjmp(f.jump, 0) != 0) {
        f.inCode = false;
        return false;
    }
    f.inCode = true;
    enter();
    f.inCode = false;
    return true;
}

// Pushes a double on the x87 stack of an FXSAVE image, as FLD QWORD does.
void pushDouble(unsigned char* fx, double d) {
    std::uint16_t fsw;
    std::memcpy(&fsw, fx + 2, 2);
    unsigned top = (fsw >> 11) & 7, newTop = (top - 1) & 7;
    unsigned char tags = fx[4];
    std::memmove(fx + 32 + 16, fx + 32, 16 * 7);
    std::memset(fx + 32, 0, 16);
    if (tags & (1u << newTop)) {
        // Stack overflow, masked: the indefinite value.
        const unsigned char indefinite[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF};
        std::memcpy(fx + 32, indefinite, 10);
        fsw |= 0x0241;
    } else {
        long double ld = d;
        std::memcpy(fx + 32, &ld, 10);
    }
    fx[4] = static_cast<unsigned char>(tags | (1u << newTop));
    fsw = static_cast<std::uint16_t>((fsw & ~0x3800) | (newTop << 11));
    std::memcpy(fx + 2, &fsw, 2);
}

// Pops the x87 stack of an FXSAVE image (its top is a value), as FSTP ST(0)
// does.
void popX87(unsigned char* fx) {
    std::uint16_t fsw;
    std::memcpy(&fsw, fx + 2, 2);
    unsigned top = (fsw >> 11) & 7;
    fx[4] = static_cast<unsigned char>(fx[4] & ~(1u << top));
    std::memmove(fx + 32, fx + 48, 16 * 7);
    std::memset(fx + 32 + 16 * 7, 0, 16);
    fsw = static_cast<std::uint16_t>((fsw & ~0x3800) | (((top + 1) & 7) << 11));
    std::memcpy(fx + 2, &fsw, 2);
}

void freshFpu(unsigned char* image, std::uint16_t controlWord) {
    asm volatile("fninit\n\tfldcw %1\n\tfxsave %0\n\tfninit" : "=m"(*reinterpret_cast<unsigned char(*)[512]>(image))
                 : "m"(controlWord));
}

}  // namespace

bool NativeEngine::State::serve(std::uint32_t eip, bool direct) {
    Context* c = ctx;
    c->hasDouble = 0;
    std::uint32_t offset = eip - kTrapPageBase;
    if (offset == 0) {
        c->nextEip = eip;
        c->patch = 0;
        return false;
    }
    std::uint32_t index = offset / kTrapSlotSize;
    if (offset % kTrapSlotSize != 0 || index >= impl.slots.size() || !impl.slots[index].handler) {
        if (offset % kTrapSlotSize != 0) throw X86Error("x86 machine: jump into the run-time slot code at " + hex8(eip));
        throw X86Error("x86 machine: call to the unassigned run-time slot " + decimal(index) + " at " + hex8(eip));
    }
    // One load a register: the serve stub has just stored them one by one,
    // and a wider load of several (what the compiler makes of a plain copy)
    // cannot take them from the store buffer and waits for them to land.
    auto reg = [c](int i) { return __atomic_load_n(&c->regs[i], __ATOMIC_RELAXED); };
    X86Registers r{reg(0), reg(1), reg(2), reg(3), reg(4), reg(5), reg(6), reg(7)};
    const Slot& slot = impl.slots[index];
    X86Call call(r, slot.argumentBytes, impl.owner->depth());
    std::uint32_t ret = call.returnAddress();
    {
        // The handler as it stands: one that redefines its own entry keeps
        // the old one alive until the outermost run ends.
        const X86Entry& handler = *slot.handler;
        Engine& e = *engine;
        ServedCall served(e);
        handler(call);
    }
    c->regs[4] = r.esp + 4 + call.argumentBytes();
    if (!call.hasDoubleResult()) {
        c->regs[0] = call.result();
    } else if (direct) {
        c->doubleResult = call.doubleResult();
        c->hasDouble = 1;
    } else {
        pushDouble(c->fpu, call.doubleResult());
        c->x87Depth = c->afterPush[c->x87Depth & 15];
    }
    c->nextEip = ret;
    c->patch = 0;
    return true;
}

X86RunResult NativeEngine::run(Engine& e, GuestAddress code, const X86Registers& registers,
                               std::span<const std::uint32_t> arguments) {
    State& s = *s_;
    X86Machine::Impl& impl = s.impl;
    X86Machine& machine = *impl.owner;
    Context* c = s.ctx;
    ensureSignalStack();
    impl.syncTranslations(e);
    // One guest instruction at a time goes through an emulator of its own
    // (see step below); brought up to date here, before the run's clock
    // starts, since that may flush its translations.
    Engine& e1 = impl.engineAt(machine.depth() + X86Machine::kMaxDepth + 1);
    impl.syncTranslations(e1);

    std::uint32_t esp = e.stackTop - 64;
    if (arguments.size() * 4 > X86Machine::kStackBytes / 2) throw X86Error("x86 machine: too many arguments");
    for (std::size_t i = arguments.size(); i-- > 0;) {
        esp -= 4;
        std::memcpy(hostPointer(esp), &arguments[i], 4);
    }
    esp -= 4;
    std::uint32_t sentinel = kTrapPageBase;
    std::memcpy(hostPointer(esp), &sentinel, 4);

    // An outer run's state waits in the context while this one runs.
    Context saved = *c;
    Engine* savedEngine = s.engine;
    s.engine = &e;
    Frame frame;
    frame.outer = tlFrame;
    tlFrame = &frame;
    bool limited = machine.timeLimit().count() > 0;
    e.timedOut = false;
    e.stopNative = [&s] { s.protectPoll(false); };
    if (limited) impl.watchdog.enter(&e, machine.timeLimit());
    // X86Machine counts the depth of the runs it does; this one too.
    struct Leave {
        State& s;
        Engine& e;
        Frame& frame;
        Context& saved;
        Engine* savedEngine;
        bool limited;
        ~Leave() {
            s.engine = savedEngine;
            if (limited) s.impl.watchdog.leave();
            e.stopNative = nullptr;
            s.protectPoll(true);
            tlFrame = frame.outer;
            *s.ctx = saved;
        }
    } leave{s, e, frame, saved, savedEngine, limited};
    struct Depth {
        int& d;
        explicit Depth(int& v) : d(v) { ++d; }
        ~Depth() { --d; }
    } depth{impl.depthCounter()};

    const std::uint32_t r0[8] = {registers.eax, registers.ecx, registers.edx, registers.ebx,
                                 esp,           registers.ebp, registers.esi, registers.edi};
    std::memcpy(c->regs, r0, sizeof r0);
    c->eflags = 0x202;
    freshFpu(c->fpu, machine.fpuControlWord());
    c->x87Depth = 0;
    auto enter = reinterpret_cast<void (*)()>(s.enterStub);

    // One guest instruction through the emulator, on the registers in the
    // context: an engine of its own (stepping by a count leaves an engine in
    // a state that upsets whole runs after it).
    auto step = [&](std::uint32_t eip) -> std::uint32_t {
        Engine& e = e1;
        const int ids[] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                           UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
        void* vals[8];
        for (int i = 0; i < 8; ++i) vals[i] = &c->regs[i];
        e.restoreIfFailed();
        uc_reg_write_batch(e.uc, const_cast<int*>(ids), vals, 8);
        std::uint32_t fl = static_cast<std::uint32_t>(c->eflags);
        uc_reg_write(e.uc, UC_X86_REG_EFLAGS, &fl);
        e.pending = nullptr;
        e.stepping = true;
        e.ranSinceFlush = true;
        uc_err err = uc_emu_start(e.uc, eip, kTrapPageBase + impl.codeOffset, 0, 1);
        e.stepping = false;
        std::uint32_t after = 0;
        uc_reg_read(e.uc, UC_X86_REG_EIP, &after);
        if (e.pending || err != UC_ERR_OK) impl.throwStop(e, err, false);
        after = impl.eipOf(after);
        if (eip >= kArenaBase && eip < kArenaBase + kArenaSize) {
            // HLT ends the emulator's run where it stands.
            unsigned char op = 0;
            readGuestCode(&op, static_cast<const unsigned char*>(hostPointer(eip)), 1);
            if (op == 0xF4) throw X86Error("x86 machine: code stopped unexpectedly at " + hex8(after));
        }
        uc_reg_read_batch(e.uc, const_cast<int*>(ids), vals, 8);
        uc_reg_read(e.uc, UC_X86_REG_EFLAGS, &fl);
        c->eflags = fl;
        return after;
    };

    std::uint32_t eip = code;
    std::uint64_t flushesSeen = s.flushes;
    unsigned char* patch = nullptr;
    for (;;) {
        if (eip >= kTrapPageBase && eip < kTrapPageBase + kTrapPageSize) {
            patch = nullptr;
            if (!s.serve(eip, false)) break;
            eip = c->nextEip;
            continue;
        }
        Block* b = s.blockAt(eip);
        if (s.flushes != flushesSeen) {
            flushesSeen = s.flushes;
            patch = nullptr;
        }
        if (b->emulated) {
            patch = nullptr;
            eip = step(eip);
            continue;
        }
        if (patch) setRel32(patch + 1, b->host);
        c->target = reinterpret_cast<std::uint64_t>(b->host);
        c->eflags = (c->eflags & kArithmeticFlags) | 0x202;
        if (enterTranslated(frame, enter)) {
            if (s.servePending) {
                std::exception_ptr p = std::move(s.servePending);
                s.servePending = nullptr;
                std::rethrow_exception(p);
            }
            eip = c->nextEip;
            patch = reinterpret_cast<unsigned char*>(c->patch);
            continue;
        }
        // A fault of translated code: the guest's state as it stood.
        patch = nullptr;
        const Fault& f = frame.fault;
        std::memcpy(c->regs, f.regs, sizeof c->regs);
        c->eflags = f.eflags;
        std::memcpy(c->fpu, f.fpu, sizeof c->fpu);
        c->x87Depth = f.x87Depth;
        Block* at = s.blockByHost(f.pc);
        if (!at) throw X86Error("x86 machine: fault in the translator's own code");
        std::uint32_t offset = static_cast<std::uint32_t>(f.pc - reinterpret_cast<std::uintptr_t>(at->host));
        std::uint32_t guest = at->guest, espLag = 0;
        bool carried = false;
        for (const auto& start : at->starts) {
            if (start.hostOffset > offset) break;
            guest = start.guest;
            espLag = start.espLag;
            carried = start.carried;
        }
        c->regs[4] -= espLag;
        if (carried) popX87(c->fpu);
        if (f.address >= reinterpret_cast<std::uintptr_t>(s.poll) &&
            f.address < reinterpret_cast<std::uintptr_t>(s.poll) + kPage) {
            // The poll at a block's start: nothing of the block has run.
            if (e.timedOut)
                throw X86TimeLimit("x86 machine: code stopped after the time limit of " +
                                   decimal(machine.timeLimit().count()) + " ms at " + hex8(at->guest));
            s.protectPoll(true, true);  // a stop meant for another run
            eip = at->guest;
            continue;
        }
        // A divide error, as the emulator names it.
        if (f.signal == SIGFPE) throw X86Error("x86 machine: interrupt 0 near " + hex8(guest));
        // Run again in the emulator: it fails the same way, with its own
        // error. A push that went on as half of a pair may not: the pair's
        // one load reaches the other half's cell too; then the code goes on.
        std::uint32_t resumed = step(guest);
        Insn faulted;
        unsigned char bytes[16];
        if (fetchGuest(guest, faulted, bytes) && isRunPush(faulted)) {
            eip = resumed;
            continue;
        }
        throw X86Error(std::string("x86 machine: ") + (f.signal == SIGFPE ? "arithmetic fault" : "fault") + " at " +
                       hex8(guest));
    }
    X86RunResult result;
    result.registers = {c->regs[0], c->regs[1], c->regs[2], c->regs[3],
                        c->regs[4], c->regs[5], c->regs[6], c->regs[7]};
    result.st0 = extendedToDouble(c->fpu + 32);
    return result;
}

}  // namespace platform
