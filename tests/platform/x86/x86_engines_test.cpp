// The x86 machine's two engines against each other: the translator to host
// code and the emulator run the same code and must end alike (registers,
// flags, memory, the x87 top, or the same error). Random programs use the
// encodings the assembler emits; BB_FUZZ_SCALE multiplies their number.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/x86/arena.h"
#include "platform/x86/x86_machine.h"
#include "platform/x86/x86_watchdog.h"
#include "tests/support/bounded_child.h"

using namespace platform;

namespace {

constexpr X86Engine kEngines[] = {X86Engine::Emulated, X86Engine::Native};

// Puts the machine back on the engine it started with.
class EngineScope {
public:
    EngineScope() : saved_(X86Machine::instance().engine()) {}
    ~EngineScope() {
        X86Machine& m = X86Machine::instance();
        m.setEngine(saved_);
        m.setTimeLimit(std::chrono::milliseconds(30000));
        m.setTimeLimitClock({});
        m.setFpuControlWord(kDefaultFpuControlWord);
    }

private:
    X86Engine saved_;
};

struct Block {
    explicit Block(std::size_t n) : size(n), p(static_cast<unsigned char*>(arenaAllocate(n))) {}
    ~Block() {
        X86Machine::instance().codeChanged(at(), static_cast<std::uint32_t>(size));
        arenaFree(p);
    }
    GuestAddress at() const { return guestAddress(p); }
    std::size_t size;
    unsigned char* p;
};

// What a run ended with: its result, or the error's kind and text.
struct Outcome {
    bool failed = false;
    bool timeLimit = false;
    std::string error;
    X86RunResult result;
};

Outcome runOn(X86Engine engine, GuestAddress code, const X86Registers& r = {}) {
    X86Machine& m = X86Machine::instance();
    m.setEngine(engine);
    Outcome o;
    try {
        o.result = m.run(code, r);
    } catch (const X86TimeLimit& e) {
        o.failed = o.timeLimit = true;
        o.error = e.what();
    } catch (const std::exception& e) {
        o.failed = true;
        o.error = e.what();
    }
    return o;
}

// ------------------------------------------------------------ faults
struct FaultCase {
    const char* what;
    std::vector<int> bytes;  // -1..-4: the four bytes of `address`
    std::uint32_t address;
};

std::vector<int> withAddress(std::vector<int> head, std::uint32_t a, std::vector<int> tail = {0xC3}) {
    for (int i = 0; i < 4; ++i) head.push_back(static_cast<int>((a >> (8 * i)) & 0xFF));
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// An error's text without the address it ends with.
std::string withoutPlace(const std::string& error) {
    std::size_t at = error.rfind(' ');
    return at == std::string::npos ? error : error.substr(0, at);
}

// Whether two engines' errors are the same: the very text, but that for a
// memory fault the emulator names the start of its own block of code as the
// place, where the native engine names the faulting instruction.
bool sameError(const std::string& a, const std::string& b) {
    if (a == b) return true;
    bool memoryFault = a.find("(UC_ERR_READ") != std::string::npos || a.find("(UC_ERR_WRITE") != std::string::npos;
    return memoryFault && withoutPlace(a) == withoutPlace(b);
}

TEST(X86Engines, FaultsEndBothEnginesWithTheSameError) {
    EngineScope scope;
    std::uint32_t pastArena = static_cast<std::uint32_t>(kArenaBase + kArenaSize);
    int hostLocal = 0;
    auto hostStack = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&hostLocal));
    // The cut address is random: when it falls on the trap page, the arena or
    // the emulator's code view of it, it is mapped guest memory and would not
    // fault, so it is moved above them, keeping its low bits.
    if (hostStack >= kTrapPageBase && hostStack < 0xC0000000u) hostStack = 0xC0000000u | (hostStack & 0x0FFFFFFFu);
    std::uint32_t emptySlot = kTrapPageBase + (kTrapSlotCount - 2) * kTrapSlotSize;
    std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"read at 0", withAddress({0xA1}, 0)},
        {"write at 0", withAddress({0xA3}, 0)},
        {"read at 10000000", withAddress({0x8B, 0x05}, 0x10000000)},
        {"write at 10000000", withAddress({0x89, 0x05}, 0x10000000)},
        {"read just past the arena", withAddress({0x8B, 0x05}, pastArena)},
        {"write just past the arena", withAddress({0x89, 0x05}, pastArena)},
        {"read through a register", withAddress({0xBB}, pastArena - 2, {0x8B, 0x03, 0xC3})},
        {"write at the host stack cut to 32 bits", withAddress({0xBB}, hostStack, {0x89, 0x03, 0xC3})},
        {"write to the trap page", withAddress({0xA3}, kTrapPageBase + 64)},
        {"call to an unused slot", withAddress({0xB9}, emptySlot, {0xFF, 0xD1, 0xC3})},
        {"jump to 0", withAddress({0xB9}, 0, {0xFF, 0xE1})},
        {"call to the host stack", withAddress({0xB9}, hostStack, {0xFF, 0xD1, 0xC3})},
        {"division by zero", {0x31, 0xC9, 0x31, 0xD2, 0xF7, 0xF1, 0xC3}},
        {"division overflow", {0xBA, 1, 0, 0, 0, 0xB9, 1, 0, 0, 0, 0xF7, 0xF1, 0xC3}},
        {"x87 load at 0", withAddress({0xDD, 0x05}, 0)},
        {"push with ESP at 0", {0x89, 0xE5, 0x31, 0xE4, 0x50, 0x89, 0xEC, 0xC3}},
        // The two halves of a cell pushed, the low one unreadable (below the
        // trap page) or the high one (past the arena); pushes before them.
        {"pushed pair with its low half unreadable",
         withAddress({0x50, 0x6A, 0x07, 0xFF, 0x35}, kTrapPageBase, withAddress({0xFF, 0x35}, kTrapPageBase - 4))},
        // A loop that would keep its double on the x87 stack, its store refused.
        {"kept double stored to the trap page",
         withAddress({0xDD, 0x05}, kTrapPageBase + 64, withAddress({0xDD, 0x1D}, kTrapPageBase + 64, {0x49, 0x75, 0xF1, 0xC3}))},
        {"pushed pair with its high half unreadable",
         withAddress({0x50, 0xFF, 0x35}, pastArena, withAddress({0xFF, 0x35}, pastArena - 4))},
        {"INT 3", {0xCC, 0xC3}},
        {"INTO with overflow", {0xB0, 0x7F, 0x04, 0x01, 0xCE, 0xC3}},
        {"HLT", {0xF4, 0xC3}},
        {"UD2", {0x0F, 0x0B, 0xC3}},
        {"IRET", {0xCF, 0xC3}},
    };
    Block code(4096);
    X86Machine::instance().setTimeLimit(std::chrono::milliseconds(2000));
    // Twice over: a fault leaves nothing behind that changes the next one (the
    // emulator once kept each divide error in flight, so the second became a
    // double fault and the third reset its processor, or hung it).
    for (int round = 0; round < 2; ++round)
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what + " in round " + std::to_string(round + 1));
        std::vector<Outcome> outcomes;
        for (X86Engine engine : kEngines) {
            for (std::size_t i = 0; i < bytes.size(); ++i) code.p[i] = static_cast<unsigned char>(bytes[i]);
            X86Machine::instance().codeChanged(code.at(), 4096);
            outcomes.push_back(runOn(engine, code.at()));
        }
        EXPECT_TRUE(outcomes[0].failed) << what;
        EXPECT_TRUE(outcomes[1].failed) << what;
        EXPECT_FALSE(outcomes[1].timeLimit);
        EXPECT_TRUE(sameError(outcomes[0].error, outcomes[1].error))
            << outcomes[0].error << " / " << outcomes[1].error;
        EXPECT_EQ(X86Machine::instance().depth(), 0);
    }
}

TEST(X86Engines, EndlessLoopStopsOnceTheLimitHasPassed) {
    EngineScope scope;
    Block code(64);
    code.p[0] = 0xEB;  // JMP $
    code.p[1] = 0xFE;
    X86Machine& m = X86Machine::instance();
    for (X86Engine engine : kEngines) {
        // The limit's clock moves 50 ms at each reading (the run's start,
        // then each of the watchdog's looks): the 200 ms pass at the fifth.
        std::atomic<int> readings{0};
        m.setTimeLimitClock([&readings] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(50 * ++readings));
        });
        m.setTimeLimit(std::chrono::milliseconds(200));
        Outcome o = runOn(engine, code.at());
        const int read = readings;
        m.setTimeLimitClock({});
        EXPECT_TRUE(o.timeLimit) << o.error;
        EXPECT_NE(o.error.find("time limit of 200 ms"), std::string::npos) << o.error;
        EXPECT_GE(read, 5) << "stopped before the limit had passed";
        // The machine runs on afterwards.
        code.p[0] = 0xC3;
        m.codeChanged(code.at(), 64);
        EXPECT_FALSE(runOn(engine, code.at()).failed);
        code.p[0] = 0xEB;
        m.codeChanged(code.at(), 64);
    }
}

// A loop that keeps its double on the x87 stack from round to round, stopped
// by the time limit at the poll of its jump back: the machine runs on with a
// clean stack, and the cell holds the rounds done.
TEST(X86Engines, AnEndlessLoopKeepingItsDoubleStopsAtTheLimit) {
    EngineScope scope;
    Block code(64);
    Block cells(16);  // x, 1.0
    GuestAddress x = cells.at(), one = x + 8;
    std::vector<unsigned char> p = {0x31, 0xC9};  // XOR ECX, ECX: 2^32 rounds
    auto op = [&](std::initializer_list<int> head, GuestAddress at) {
        for (int v : head) p.push_back(static_cast<unsigned char>(v));
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<unsigned char>(at >> (8 * i)));
    };
    op({0xDD, 0x05}, x);    // top: FLD QWORD [x]
    op({0xDC, 0x05}, one);  // FADD QWORD [one]
    op({0xDD, 0x1D}, x);    // FSTP QWORD [x]
    p.insert(p.end(), {0x49, 0x75, static_cast<unsigned char>(256 - 21), 0xC3});  // DEC ECX; JNZ top; RET
    X86Machine& m = X86Machine::instance();
    for (X86Engine engine : kEngines) {
        SCOPED_TRACE(engine == X86Engine::Native ? "native" : "emulated");
        const double start = 0, step = 1;
        std::memcpy(cells.p, &start, 8);
        std::memcpy(cells.p + 8, &step, 8);
        std::memcpy(code.p, p.data(), p.size());
        m.codeChanged(code.at(), 64);
        m.setTimeLimit(std::chrono::milliseconds(100));
        Outcome o = runOn(engine, code.at());
        EXPECT_TRUE(o.timeLimit) << o.error;
        double rounds;
        std::memcpy(&rounds, cells.p, 8);
        EXPECT_GE(rounds, 1.0);
        EXPECT_EQ(rounds, std::floor(rounds));
        code.p[0] = 0xD9;  // FLD1; RET
        code.p[1] = 0xE8;
        code.p[2] = 0xC3;
        m.codeChanged(code.at(), 64);
        Outcome after = runOn(engine, code.at());
        ASSERT_FALSE(after.failed) << after.error;
        EXPECT_EQ(after.result.st0, 1.0);
    }
}

TEST(X86Engines, HandlerThrowingAtDepthThreeAndNestingTooDeep) {
    EngineScope scope;
    X86Machine& m = X86Machine::instance();
    Block code(64);
    int throwAt = 3;
    GuestAddress nest = m.defineEntry("engines.nest", 0, [&](X86Call& call) {
        if (call.depth() == throwAt) throw std::runtime_error("thrown at depth " + std::to_string(call.depth()));
        call.setResult(m.run(code.at()).registers.eax + 1);
    });
    // MOV ECX,nest; CALL ECX; RET
    const unsigned char bytes[] = {0xB9, 0, 0, 0, 0, 0xFF, 0xD1, 0xC3};
    std::memcpy(code.p, bytes, sizeof bytes);
    std::memcpy(code.p + 1, &nest, 4);
    for (X86Engine engine : kEngines) {
        throwAt = 3;
        Outcome o = runOn(engine, code.at());
        EXPECT_EQ(o.error, "thrown at depth 3");
        EXPECT_EQ(m.depth(), 0);
        throwAt = -1;
        o = runOn(engine, code.at());
        EXPECT_EQ(o.error, "x86 machine: runs nested deeper than 16");
        EXPECT_EQ(m.depth(), 0);
        throwAt = 10;
        o = runOn(engine, code.at());
        EXPECT_EQ(o.error, "thrown at depth 10");
    }
}

// A child of fork (without exec) runs code on the machine it inherited, with
// its translations, on its own copy of the arena: code it rewrites runs as
// rewritten there (the emulator fetches code through the arena's second view,
// which must show the child's memory too), and nothing it writes reaches the
// parent.
TEST(X86Engines, ForkedChildRunsOnItsOwnArena) {
    EngineScope scope;
    X86Machine& m = X86Machine::instance();
    Block code(64);
    Block cell(16);
    // MOV DWORD [cell], v; MOV EAX, v; RET
    auto setCode = [&](std::uint32_t v) {
        code.p[0] = 0xC7;
        code.p[1] = 0x05;
        GuestAddress at = cell.at();
        std::memcpy(code.p + 2, &at, 4);
        std::memcpy(code.p + 6, &v, 4);
        code.p[10] = 0xB8;
        std::memcpy(code.p + 11, &v, 4);
        code.p[15] = 0xC3;
        m.codeChanged(code.at(), 16);
    };
    auto cellValue = [&] {
        std::uint32_t v = 0;
        std::memcpy(&v, cell.p, 4);
        return v;
    };
    for (X86Engine engine : kEngines) {
        SCOPED_TRACE(engine == X86Engine::Native ? "native" : "emulated");
        setCode(1);
        ASSERT_EQ(runOn(engine, code.at()).result.registers.eax, 1u);
        pid_t pid = ::fork();
        if (pid == 0) {
            bool ok = cellValue() == 1;
            std::memset(cell.p, 0, 4);
            ok = ok && runOn(engine, code.at()).result.registers.eax == 1 && cellValue() == 1;
            setCode(2);
            ok = ok && runOn(engine, code.at()).result.registers.eax == 2 && cellValue() == 2;
            ::_exit(ok ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        int status = -1;
        ASSERT_NE(-1, status = testing_support::waitForChild(pid));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(cellValue(), 1u) << "the child's store reached the parent";
        EXPECT_EQ(code.p[6], 1) << "the child's rewrite reached the parent";
        std::memset(cell.p, 0, 4);
        EXPECT_EQ(runOn(engine, code.at()).result.registers.eax, 1u);
        EXPECT_EQ(cellValue(), 1u);
    }
}

// A child of fork (without exec) runs the machine whatever the parent's
// threads held at the fork: here the watchdog's thread holds its lock, on
// purpose, from the wake-up that ends a run until a fork has begun. The child
// runs code, and its own watchdog stops an endless loop at its limit (the
// parent's watchdog thread is not in the child). The parent waits for the
// child a bounded time: a child that hangs on the lock is killed and fails.
TEST(X86Engines, ForkedChildRunsWhileTheWatchdogHeldItsLock) {
    EngineScope scope;
    X86Machine& m = X86Machine::instance();
    Block code(64);
    code.p[0] = 0xB8;  // MOV EAX, 7; RET
    const std::uint32_t seven = 7;
    std::memcpy(code.p + 1, &seven, 4);
    code.p[5] = 0xC3;
    Block loop(16);
    loop.p[0] = 0xEB;  // JMP $
    loop.p[1] = 0xFE;
    m.codeChanged(code.at(), 64);
    m.codeChanged(loop.at(), 16);
    for (X86Engine engine : kEngines) {
        SCOPED_TRACE(engine == X86Engine::Native ? "native" : "emulated");
        ASSERT_EQ(runOn(engine, code.at()).result.registers.eax, 7u);  // the watchdog's thread is made
        std::atomic<bool> armed{true}, holding{false};
        const std::uint64_t forks = Watchdog::forksBegun();
        Watchdog::setWakeHook([&](bool runsActive) {
            if (runsActive || !armed.exchange(false)) return;
            holding = true;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (Watchdog::forksBegun() == forks && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
        });
        // The run's end wakes the watchdog's thread, which then keeps its lock.
        ASSERT_EQ(runOn(engine, code.at()).result.registers.eax, 7u);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!holding && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        ASSERT_TRUE(holding) << "the watchdog's thread did not wake at the run's end";
        const pid_t pid = ::fork();
        if (pid == 0) {
            bool ok = runOn(engine, code.at()).result.registers.eax == 7;
            m.setTimeLimit(std::chrono::milliseconds(50));
            ok = ok && runOn(engine, loop.at()).timeLimit;
            ::_exit(ok ? 0 : 1);
        }
        Watchdog::setWakeHook({});
        ASSERT_GT(pid, 0);
        int status = -1;
        pid_t ended = 0;
        const auto childLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < childLimit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            status = testing_support::waitForChild(pid);
            ADD_FAILURE() << "the child hung for a minute";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(runOn(engine, code.at()).result.registers.eax, 7u);
    }
}

TEST(X86Engines, RewrittenCodeAnnouncedFromAHandlerRunsAnew) {
    EngineScope scope;
    X86Machine& m = X86Machine::instance();
    Block code(64);
    Block callee(64);
    // The callee returns 1; the entry rewrites it to return 2.
    auto setCallee = [&](std::uint32_t v) {
        callee.p[0] = 0xB8;
        std::memcpy(callee.p + 1, &v, 4);
        callee.p[5] = 0xC3;
        m.codeChanged(callee.at(), 6);
    };
    GuestAddress rewrite = m.defineEntry("engines.rewrite", 0, [&](X86Call&) { setCallee(2); });
    // CALL callee; MOV EBX,EAX; MOV ECX,rewrite; CALL ECX; CALL callee; ADD EAX,EBX; RET
    unsigned char* p = code.p;
    auto rel = [&](unsigned char* at, GuestAddress target) {
        std::uint32_t r = target - (guestAddress(at) + 4);
        std::memcpy(at, &r, 4);
    };
    p[0] = 0xE8;
    rel(p + 1, callee.at());
    p[5] = 0x89;
    p[6] = 0xC3;
    p[7] = 0xB9;
    std::memcpy(p + 8, &rewrite, 4);
    p[12] = 0xFF;
    p[13] = 0xD1;
    p[14] = 0xE8;
    rel(p + 15, callee.at());
    p[19] = 0x01;
    p[20] = 0xD8;
    p[21] = 0xC3;
    for (X86Engine engine : kEngines) {
        setCallee(1);
        m.codeChanged(code.at(), 64);
        Outcome o = runOn(engine, code.at());
        ASSERT_FALSE(o.failed) << o.error;
        // Both engines drop the old translation before the next run; within
        // the run the rewritten callee may still run as it was.
        std::uint32_t first = o.result.registers.eax;
        EXPECT_TRUE(first == 2 || first == 3) << first;
        EXPECT_EQ(runOn(engine, callee.at()).result.registers.eax, 2u);
    }
}

// ------------------------------------------------------------ random programs
// A generator of programs over the assembler's encodings. EBP holds the data
// block's address throughout; ESP moves only in balanced pairs.
class Generator {
public:
    // `entry`: a run-time entry that computes on the x87 unit itself and
    // returns a double (0: no served calls); `compare`: an entry of the
    // intrinsic comparison of doubles (0: none).
    Generator(std::uint32_t seed, GuestAddress data, GuestAddress entry = 0, GuestAddress compare = 0)
        : rng_(seed), data_(data), entry_(entry), compare_(compare) {}

    std::vector<unsigned char> program(int length) {
        code_.clear();
        depth_ = 0;
        for (int i = 0; i < length; ++i) instruction(true);
        // The flags (but AF, which logic operations leave undefined) into
        // EBP, last.
        byte(0x9C);
        byte(0x5D);
        byte(0x81);
        byte(0xE5);
        u32(0x8D5 & ~0x10u);
        byte(0xC3);
        return code_;
    }
    int x87Depth() const { return depth_; }

    static constexpr std::uint32_t kDoubles = 0;  // 32 doubles
    static constexpr std::uint32_t kInts = 256;   // 256 bytes of integers
    static constexpr std::uint32_t kDataSize = 1024;

private:
    std::mt19937 rng_;
    GuestAddress data_;
    GuestAddress entry_;
    GuestAddress compare_;
    std::vector<unsigned char> code_;
    int depth_ = 0;

    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    void byte(int b) { code_.push_back(static_cast<unsigned char>(b)); }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<int>((v >> (8 * i)) & 0xFF));
    }
    // A destination register: not ESP or EBP (in every width but the bytes,
    // where 4..7 are AH..BH).
    int dest(bool eightBit, bool keepEcx = false) {
        for (;;) {
            int r = pick(8);
            if (keepEcx && (r == 1 || (eightBit && r == 5))) continue;
            if (eightBit || (r != 4 && r != 5)) return r;
        }
    }
    std::uint32_t value() {
        switch (pick(6)) {
            case 0: return 0;
            case 1: return static_cast<std::uint32_t>(pick(16));
            case 2: return 0x80000000u;
            case 3: return 0xFFFFFFFFu;
            case 4: return 0x7FFFFFFFu;
            default: return rng_();
        }
    }
    // A memory operand in the integer area with register field `reg`:
    // [address] or [EBP+displacement].
    void memory(int reg, std::uint32_t size) {
        std::uint32_t off = kInts + static_cast<std::uint32_t>(pick(static_cast<int>(256 - size)));
        if (pick(2)) {
            byte(reg << 3 | 5);
            u32(data_ + off);
        } else {
            byte(0x80 | reg << 3 | 5);
            u32(off);
        }
    }
    // PUSH DWORD [cell+4]; PUSH DWORD [cell] of one of the doubles, by its
    // address or by EBP (the data block) and a displacement of 8 or 32 bits.
    void pushDouble() {
        std::uint32_t off = kDoubles + 8 * static_cast<std::uint32_t>(pick(32));
        int form = pick(3);
        for (std::uint32_t half : {off + 4, off}) {
            byte(0xFF);
            if (form == 0) {
                byte(0x35);
                u32(data_ + half);
            } else if (form == 1 && off + 4 < 128) {
                byte(0x75);
                byte(static_cast<int>(half));
            } else {
                byte(0xB5);
                u32(half);
            }
        }
    }
    void defineFlags() {
        byte(0x39);
        byte(0xC0 | pick(8) << 3 | pick(8));  // CMP r32,r32
    }
    void instruction(bool outer) {
        bool keepEcx = !outer;
        switch (pick(outer ? 27 : 14)) {
            case 0: byte(0xB8 + dest(false, keepEcx)); u32(value()); break;            // MOV r32,imm
            case 1: byte(0xB0 + dest(true, keepEcx)); byte(pick(256)); break;          // MOV r8,imm
            case 2: {  // ALU / MOV register forms of three widths
                int width = pick(3), op = pick(9);
                int opcode = op == 8 ? 0x89 : op * 8 + 1;
                if (width == 1) byte(0x66);
                if (width == 2) opcode -= 1;
                byte(opcode);
                byte(0xC0 | pick(8) << 3 | dest(width == 2, keepEcx));
                break;
            }
            case 3: {  // ALU / MOV with memory, both directions
                int width = pick(3), op = pick(9);
                int opcode = op == 8 ? 0x89 : op * 8 + 1;
                bool load = pick(2) == 0;
                if (load) opcode += 2;
                if (width == 1) byte(0x66);
                if (width == 2) opcode -= 1;
                int reg = load ? dest(width == 2, keepEcx) : pick(8);
                byte(opcode);
                memory(reg, width == 0 ? 4 : width == 1 ? 2 : 1);
                break;
            }
            case 4: {  // accumulator and 83 immediates
                int op = pick(8);
                if (pick(2)) {
                    byte(op * 8 + 5);
                    u32(value());
                } else {
                    byte(0x83);
                    byte(0xC0 | op << 3 | dest(false, keepEcx));
                    byte(pick(256));
                }
                break;
            }
            case 5:  // SHL/SHR by 1 or CL, then flags defined again
                if (pick(3) == 0) byte(0x66);
                byte(pick(2) ? 0xD1 : 0xD3);
                byte(0xC0 | (pick(2) ? 4 : 5) << 3 | dest(false, keepEcx));
                defineFlags();
                break;
            case 6: {  // INC/DEC of three widths
                int w = pick(3);
                if (w == 2) {
                    byte(0xFE);
                    byte(0xC0 | pick(2) << 3 | dest(true, keepEcx));
                } else {
                    if (w == 1) byte(0x66);
                    byte((pick(2) ? 0x40 : 0x48) + dest(false, keepEcx));
                }
                break;
            }
            case 7:  // PUSH something, POP into a register (of 16 bits after a 16-bit PUSH)
                if (pick(5) == 0) {
                    byte(0x66);
                    byte(0xFF);
                    if (pick(2)) memory(6, 2);
                    else byte(0xF0 | pick(8));
                    byte(0x66);
                    byte(0x58 + dest(false, keepEcx));
                    break;
                }
                {
                    // A run of pushes (a constant put in a register between
                    // them now and then), popped again.
                    int n = pick(2) ? 1 : pick(4) + 1, words = 0;
                    for (int i = 0; i < n; ++i) {
                        switch (pick(7)) {
                            case 0: byte(0x50 + pick(8)); break;
                            case 1: byte(0x68); u32(value()); break;
                            case 2: byte(0x6A); byte(pick(256)); break;
                            case 3: byte(0xFF); memory(6, 4); break;
                            case 4: pushDouble(); ++words; break;
                            case 5: byte(0xB8 + dest(false, keepEcx)); u32(value()); --words; break;
                            default: byte(0x55); break;
                        }
                        ++words;
                    }
                    for (int i = 0; i < words; ++i) byte(0x58 + dest(false, keepEcx));
                }
                break;
            case 8: byte(0x90 + dest(false, keepEcx)); break;                  // XCHG EAX,r
            case 9: {
                static const int k[] = {0x98, 0x99, 0xF8, 0xF9, 0xF5, 0x9F, 0x9E, 0x90, 0xFC};
                int b = k[pick(9)];
                if (keepEcx && b == 0x99) break;
                if ((b == 0x98 || b == 0x99) && pick(2)) byte(0x66);
                byte(b);
                break;
            }
            case 10: {  // Jcc or JMP over a few instructions
                std::vector<unsigned char> saved;
                saved.swap(code_);
                int n = pick(3) + 1;
                for (int i = 0; i < n; ++i) instruction(false);
                std::vector<unsigned char> skipped;
                skipped.swap(code_);
                code_.swap(saved);
                if (pick(4) == 0) {
                    byte(0xE9);
                    u32(static_cast<std::uint32_t>(skipped.size()));
                } else {
                    if (skipped.size() > 127) break;
                    byte(0x70 + pick(16));
                    byte(static_cast<int>(skipped.size()));
                }
                code_.insert(code_.end(), skipped.begin(), skipped.end());
                break;
            }
            case 11:  // x87
                x87(outer);
                break;
            case 12:  // MOV memory,immediate
                if (pick(2)) {
                    byte(0xC7);
                    memory(0, 4);
                    u32(value());
                } else {
                    byte(0xC6);
                    memory(0, 1);
                    byte(pick(256));
                }
                break;
            case 13: x87(outer); break;
            // Only at the outer level (they change ECX or the stack more).
            case 14: {  // a counted loop
                byte(0xB9);
                u32(static_cast<std::uint32_t>(pick(4) + 1));
                std::size_t top = code_.size();
                int n = pick(4) + 1;
                for (int i = 0; i < n; ++i) instruction(false);
                byte(0x49);  // DEC ECX
                std::size_t distance = code_.size() + 2 - top;
                if (distance > 128) {
                    code_.resize(top - 5);
                    break;
                }
                byte(0x75);  // JNZ top
                byte(static_cast<int>(256 - distance));
                break;
            }
            case 15: {  // DIV, mostly by a non-zero register with EDX cleared; flags defined after
                int r = dest(false);
                if (r == 2) r = 3;
                if (pick(4) != 0) {
                    byte(0x83);
                    byte(0xC8 | r);  // OR r,1
                    byte(1);
                    byte(0x31);
                    byte(0xD2);
                }
                // else: any divisor and any EDX, so it may fault
                byte(0xF7);
                byte((pick(4) == 0 ? 0xF8 : 0xF0) | r);  // IDIV or DIV
                defineFlags();
                break;
            }
            case 16:  // REP MOVSB / MOVSD within the integer area
                byte(0xBE);
                u32(data_ + kInts + static_cast<std::uint32_t>(pick(64)));
                byte(0xBF);
                u32(data_ + kInts + 128 + static_cast<std::uint32_t>(pick(64)));
                byte(0xB9);
                u32(static_cast<std::uint32_t>(pick(16)));
                byte(0xFC);
                byte(0xF3);
                byte(pick(2) ? 0xA4 : 0xA5);
                break;
            case 17:  // XLAT
                byte(0xBB);
                u32(data_ + kInts);
                byte(0xD7);
                break;
            case 18:  // PUSHA/POPA, PUSHF/POPF around a few instructions
                if (pick(2)) {
                    byte(0x60);
                    instruction(false);
                    byte(0x61);
                } else {
                    byte(0x9C);
                    instruction(false);
                    byte(0x9D);
                }
                break;
            case 19: {  // decimal adjustments, then flags defined
                static const int k[] = {0x27, 0x2F, 0x37, 0x3F};
                byte(k[pick(4)]);
                defineFlags();
                break;
            }
            case 20: {  // CALL $+5; POP r: the code's own address
                byte(0xE8);
                u32(0);
                byte(0x58 + dest(false));
                break;
            }
            case 21: {  // a subroutine jumped over, then called (RET or RET 4)
                std::vector<unsigned char> saved;
                saved.swap(code_);
                int n = pick(3) + 1;
                for (int i = 0; i < n; ++i) instruction(false);
                bool four = pick(2);
                if (four) {
                    byte(0xC2);
                    byte(4);
                    byte(0);
                } else {
                    byte(0xC3);
                }
                std::vector<unsigned char> sub;
                sub.swap(code_);
                code_.swap(saved);
                byte(0xE9);
                u32(static_cast<std::uint32_t>(sub.size()));
                std::size_t start = code_.size();
                code_.insert(code_.end(), sub.begin(), sub.end());
                if (four) {
                    byte(0x68);
                    u32(value());
                }
                byte(0xE8);
                u32(static_cast<std::uint32_t>(start - (code_.size() + 4)));
                break;
            }
            case 25: {  // a counted loop that keeps a double in memory (the x87 stack full in it, at times)
                if (depth_ >= 8) break;
                std::uint32_t off = kDoubles + 8 * static_cast<std::uint32_t>(pick(32));
                bool byEbp = pick(2);
                auto cell = [&](int reg) {  // [off] by EBP or by address
                    byte((byEbp ? 0x80 : 0) | reg << 3 | 5);
                    u32(byEbp ? off : data_ + off);
                };
                byte(0xB9);
                u32(static_cast<std::uint32_t>(pick(4) + 1));
                std::size_t top = code_.size();
                if (pick(3) == 0) byte(0x9B);
                byte(0xDD);  // FLD QWORD [cell]
                cell(0);
                ++depth_;
                for (int i = pick(4); i > 0; --i) {
                    switch (pick(4)) {
                        case 0: {  // FADD/FMUL/FCOM/FSUB/FSUBR/FDIV/FDIVR QWORD, of any double
                            static const int kOps[] = {0, 1, 2, 4, 5, 6, 7};
                            byte(0xDC);
                            byte(kOps[pick(7)] << 3 | 5);
                            u32(data_ + kDoubles + 8 * static_cast<std::uint32_t>(pick(32)));
                            break;
                        }
                        case 1:  // D8 forms with ST(i), no FCOMP
                            byte(0xD8);
                            byte(0xC0 | (pick(2) ? pick(3) : pick(3) + 4) << 3 | pick(depth_));
                            break;
                        case 2:  // ADD r, imm8 (not ECX)
                            byte(0x83);
                            byte(0xC0 | dest(false, true));
                            byte(pick(256));
                            break;
                        default: defineFlags(); break;
                    }
                }
                byte(0xDD);  // FSTP QWORD [cell]
                cell(3);
                --depth_;
                if (pick(2)) {  // flags written again before the jump back, or not
                    byte(0x83);
                    byte(0xC0 | dest(false, true));
                    byte(pick(256));
                }
                byte(0x49);  // DEC ECX; JNZ top
                std::size_t distance = code_.size() + 2 - top;
                byte(0x75);
                byte(static_cast<int>(256 - distance));
                break;
            }
            case 23:  // a served call with a double result, at whatever x87 depth
                if (!entry_ || depth_ >= 7) break;
                byte(0xB8);  // MOV EAX,entry; CALL EAX
                u32(entry_);
                byte(0xFF);
                byte(0xD0);
                ++depth_;
                break;
            case 24: {  // a comparison of two random doubles, by a code mostly whole 0 .. 5
                if (!compare_ || depth_ >= 7) break;
                static const double kCodes[] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, -0.0, 0.5, 2.5, 6, -1,
                                                std::numeric_limits<double>::quiet_NaN(), 1e10};
                std::uint64_t code;
                double c = kCodes[pick(19)];
                std::memcpy(&code, &c, 8);
                byte(0x68);  // PUSH imm32: the code's halves
                u32(static_cast<std::uint32_t>(code >> 32));
                byte(0x68);
                u32(static_cast<std::uint32_t>(code));
                for (int i = 0; i < 2; ++i) pushDouble();  // right, then left
                int r = dest(false);  // MOV r,compare; CALL r
                byte(0xB8 + r);
                u32(compare_);
                byte(0xFF);
                byte(0xD0 + r);
                ++depth_;
                break;
            }
            case 22:  // FSTSW AX with the condition bits kept, then SAHF
                if (depth_ == 0) break;
                byte(0xDC);
                byte(0x15);  // FCOM QWORD [double]
                u32(data_ + kDoubles + 8 * static_cast<std::uint32_t>(pick(32)));
                byte(0xDF);
                byte(0xE0);
                byte(0x25);
                u32(0x4500);  // AND EAX,4500h (C3 C2 C0)
                byte(0x9E);
                break;
            default:  // [EBX] and [EBX+ECX] forms
            {
                byte(0xBB);
                u32(data_ + kInts + static_cast<std::uint32_t>(pick(128)));
                bool load = pick(2);
                int reg = load ? dest(false) : pick(8);
                if (reg == 3 && load) reg = 0;
                if (pick(2)) {
                    byte(load ? 0x8B : 0x89);
                    byte(reg << 3 | 3);
                } else {
                    byte(0xB9);
                    u32(static_cast<std::uint32_t>(pick(64)));
                    if (reg == 1 && load) reg = 0;
                    byte(load ? 0x03 : 0x01);
                    byte(reg << 3 | 4);
                    byte(1 << 3 | 3);  // [EBX+ECX]
                }
                break;
            }
        }
    }
    // Code that may be jumped over keeps the x87 stack's depth (the
    // generator must know it).
    void x87(bool outer) {
        std::uint32_t cell = data_ + kDoubles + 8 * static_cast<std::uint32_t>(pick(32));
        // FWAIT before it now and then (the assembler's WAIT), once or twice.
        for (int waits = pick(4) == 0 ? pick(2) + 1 : 0; waits > 0; --waits) byte(0x9B);
        if (!outer) {
            if (depth_ == 0) return;
            static const int kKeeping[] = {0, 1, 2, 4, 5, 6, 7};
            byte(0xDC);
            byte(kKeeping[pick(7)] << 3 | 5);
            u32(cell);
            return;
        }
        int choice = pick(8);
        if (depth_ == 0 || (choice == 0 && depth_ < 7)) {
            byte(0xDD);  // FLD QWORD
            byte(0x05);
            u32(cell);
            ++depth_;
            return;
        }
        switch (choice) {
            case 1: case 2:  // FADD/FMUL/FCOM/FCOMP/FSUB/FSUBR/FDIV/FDIVR QWORD
            {
                int d = pick(8);
                if (d == 3 && depth_ == 1) d = 2;
                byte(0xDC);
                byte(d << 3 | 5);
                u32(cell);
                if (d == 3) --depth_;
                break;
            }
            case 3:  // FST / FSTP QWORD, the value stored loaded again now and then
            {
                bool pop = pick(2);
                std::uint32_t to = data_ + kDoubles + 128 + 8 * static_cast<std::uint32_t>(pick(16));
                byte(0xDD);
                byte((pop ? 3 : 2) << 3 | 5);
                u32(to);
                if (pop) --depth_;
                if (pop && pick(2)) {
                    if (pick(2)) byte(0x9B);
                    byte(0xDD);  // FLD QWORD
                    byte(0x05);
                    u32(to);
                    ++depth_;
                }
                break;
            }
            case 4:  // FLD ST(i)
                if (depth_ >= 7) break;
                byte(0xD9);
                byte(0xC0 + pick(depth_));
                ++depth_;
                break;
            case 5:  // FADDP/FMULP/FSUBP/FDIVP ST(1),ST(0)
                if (depth_ < 2) break;
                static const int kPopping[] = {0, 1, 5, 7};
                byte(0xDE);
                byte(0xC1 | kPopping[pick(4)] << 3);
                --depth_;
                break;
            case 6:  // D8 forms: ST(0),ST(i)
            {
                int d = pick(8);
                byte(0xD8);
                byte(0xC0 | d << 3 | pick(depth_));
                if (d == 3) --depth_;  // FCOMP
                break;
            }
            default:  // FSTP ST(i) / FST ST(i)
                if (depth_ < 2) break;
                byte(0xDD);
                byte(0xD8 + 1);
                --depth_;
                break;
        }
    }
};

double randomDouble(std::mt19937& rng) {
    switch (rng() % 10) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return std::numeric_limits<double>::denorm_min() * static_cast<double>(rng() % 1000 + 1);
        case 4: return -0.0;
        case 5: return 0.0;
        case 6: return static_cast<double>(static_cast<std::int32_t>(rng())) * 1e-300;
        default: return (static_cast<double>(rng()) - 2147483648.0) / (static_cast<double>(rng() % 1000) + 1.0);
    }
}

// How the ends of one program's runs on the two engines differ (empty when
// they are alike): both failed with the same error, or both ran to the end
// with the same registers (the flags among them, as the programs leave
// them), the same memory and, when the program leaves one, the same x87 top.
std::string differences(const Outcome (&out)[2], const std::vector<unsigned char> (&memory)[2], bool st0) {
    if (out[0].failed || out[1].failed) {
        if (out[0].failed && out[1].failed && out[0].timeLimit == out[1].timeLimit &&
            sameError(out[0].error, out[1].error))
            return {};
        return " errors: \"" + out[0].error + "\" / \"" + out[1].error + "\"";
    }
    std::string detail;
    const X86Registers& a = out[0].result.registers;
    const X86Registers& b = out[1].result.registers;
    const std::uint32_t ra[8] = {a.eax, a.ecx, a.edx, a.ebx, a.esp, a.ebp, a.esi, a.edi};
    const std::uint32_t rb[8] = {b.eax, b.ecx, b.edx, b.ebx, b.esp, b.ebp, b.esi, b.edi};
    for (int i = 0; i < 8; ++i)
        if (ra[i] != rb[i]) detail += " r" + std::to_string(i) + " " + std::to_string(ra[i]) + "/" + std::to_string(rb[i]);
    for (std::size_t i = 0; i < memory[0].size(); ++i)
        if (memory[0][i] != memory[1][i]) {
            detail += " memory at " + std::to_string(i);
            break;
        }
    double x = out[0].result.st0, y = out[1].result.st0;
    if (st0 && std::memcmp(&x, &y, 8) != 0 && !(std::isnan(x) && std::isnan(y)))
        detail += " st0 " + std::to_string(x) + "/" + std::to_string(y);
    return detail;
}

int fuzzScale() {
    const char* s = std::getenv("BB_FUZZ_SCALE");
    int v = s ? std::atoi(s) : 1;
    return v > 0 ? v : 1;
}

// The comparison the intrinsic CompareDoubles stands for, as its handler:
// whole codes 0 .. 5 by C++'s own operators (a NaN compares different and
// nothing else); any other code gives 7, which only the handler does.
void compareDoubles(X86Call& call) {
    double a = call.argDouble(0), b = call.argDouble(2), code = call.argDouble(4);
    double r = 7;
    if (code == 0) r = a == b;
    else if (code == 1) r = a > b;
    else if (code == 2) r = a < b;
    else if (code == 3) r = a >= b;
    else if (code == 4) r = a <= b;
    else if (code == 5) r = a != b;
    call.setDoubleResult(r);
}

GuestAddress defineCompareEntry() {
    return X86Machine::instance().defineEntry("engines.compare", 24, compareDoubles, X86Intrinsic::CompareDoubles);
}

TEST(X86Engines, RandomProgramsEndAlikeOnBothEngines) {
    EngineScope scope;
    X86Machine& m = X86Machine::instance();
    Block code(65536);
    Block data(Generator::kDataSize);
    std::vector<unsigned char> initial(Generator::kDataSize);
    int programs = 2000 * fuzzScale();
    GuestAddress entry = m.defineEntry("engines.random", 0, [](X86Call& call) {
        volatile long double a = 1.0L / 3.0L, b = 2.0L / 7.0L, c = 5.0L;
        long double r = (a * b + c) / (a + b) + (a - b) * (c + a);
        call.setDoubleResult(static_cast<double>(r));
    });
    GuestAddress compare = defineCompareEntry();
    m.setTimeLimit(std::chrono::milliseconds(1000));
    int compared = 0, failures = 0;
    for (int seed = 1; seed <= programs && failures < 5; ++seed) {
        Generator g(static_cast<std::uint32_t>(seed), data.at(), entry, compare);
        std::vector<unsigned char> program = g.program(20 + seed % 40);
        ASSERT_LE(program.size(), code.size);
        std::memcpy(code.p, program.data(), program.size());
        std::mt19937 rng(static_cast<std::uint32_t>(seed) * 7919u);
        for (std::uint32_t i = 0; i < 32; ++i) {
            double d = randomDouble(rng);
            std::memcpy(initial.data() + 8 * i, &d, 8);
        }
        for (std::size_t i = Generator::kInts; i < initial.size(); ++i) initial[i] = static_cast<unsigned char>(rng());
        X86Registers r;
        r.eax = rng();
        r.ecx = rng() % 40;
        r.edx = rng();
        r.ebx = rng();
        r.ebp = data.at();
        r.esi = rng();
        r.edi = rng();
        Outcome out[2];
        std::vector<unsigned char> memoryAfter[2];
        for (int e = 0; e < 2; ++e) {
            std::memcpy(data.p, initial.data(), initial.size());
            m.codeChanged(code.at(), static_cast<std::uint32_t>(code.size));
            out[e] = runOn(kEngines[e], code.at(), r);
            memoryAfter[e].assign(data.p, data.p + data.size);
        }
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A stop by the time limit depends on how busy the machine is as
        // well as on the code: when only one engine met it, that engine runs
        // the program again with ten times the time before they are compared.
        if (out[0].timeLimit != out[1].timeLimit) {
            const int e = out[0].timeLimit ? 0 : 1;
            m.setTimeLimit(std::chrono::milliseconds(10000));
            std::memcpy(data.p, initial.data(), initial.size());
            m.codeChanged(code.at(), static_cast<std::uint32_t>(code.size));
            out[e] = runOn(kEngines[e], code.at(), r);
            memoryAfter[e].assign(data.p, data.p + data.size);
            m.setTimeLimit(std::chrono::milliseconds(1000));
        }
        std::string detail = differences(out, memoryAfter, g.x87Depth() > 0);
        if (!out[0].failed && !out[1].failed) ++compared;
        if (!detail.empty()) {
            ++failures;
            ADD_FAILURE() << "engines differ:" << detail;
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(compared, programs / 2);
}

// A served call keeps what the guest holds: its flags (the direction flag
// among them), its x87 stack (however full) and control word, while the
// handler computes with the host's own x87 unit; a double result lands on top.
TEST(X86Engines, ServedCallsKeepTheGuestsFlagsAndX87Stack) {
    EngineScope scope;
    X86Machine& m = X86Machine::instance();
    GuestAddress entry = m.defineEntry("engines.x87", 0, [](X86Call& call) {
        // Long double arithmetic runs on the x87 unit, several values deep.
        volatile long double a = 1.0L / 3.0L, b = 2.0L / 7.0L, c = 5.0L;
        long double r = (a * b + c) / (a + b) + (a - b) * (c + a);
        call.setDoubleResult(static_cast<double>(r * 3.0L));
    });
    GuestAddress intEntry = m.defineEntry("engines.int", 0, [](X86Call& call) { call.setResult(41); });
    Block code(256);
    Block data(64);
    const double cells[] = {1.5, 0.25};
    for (int depth : {0, 1, 7}) {
        for (bool doubleResult : {true, false}) {
            SCOPED_TRACE("x87 depth " + std::to_string(depth) + (doubleResult ? ", double result" : ", integer result"));
            std::vector<unsigned char> p;
            auto u32 = [&](std::uint32_t v) {
                for (int i = 0; i < 4; ++i) p.push_back(static_cast<unsigned char>(v >> (8 * i)));
            };
            for (int i = 0; i < depth; ++i) {
                p.insert(p.end(), {0xDD, 0x05});  // FLD QWORD cell
                u32(data.at() + 8 * static_cast<std::uint32_t>(i % 2));
            }
            p.insert(p.end(), {0xB8, 0xFF, 0xFF, 0xFF, 0x7F, 0x83, 0xC0, 0x01});  // MOV EAX,7FFFFFFFh; ADD EAX,1: OF SF
            p.insert(p.end(), {0xF9, 0xFD});                                    // STC; STD
            p.push_back(0xB9);                                                  // MOV ECX,entry; CALL ECX
            u32(doubleResult ? entry : intEntry);
            p.insert(p.end(), {0xFF, 0xD1});
            p.insert(p.end(), {0x9C, 0x5B, 0xFC});  // PUSHFD; POP EBX; CLD
            // Sum the x87 stack into ST0 and store it.
            int values = depth + (doubleResult ? 1 : 0);
            for (int i = 1; i < values; ++i) p.insert(p.end(), {0xDE, 0xC1});  // FADDP
            if (values > 0) {
                p.insert(p.end(), {0xDD, 0x1D});  // FSTP QWORD [data+16]
                u32(data.at() + 16);
            }
            p.insert(p.end(), {0xD9, 0x3D});  // FNSTCW [data+24]
            u32(data.at() + 24);
            p.push_back(0xC3);
            Outcome out[2];
            std::vector<unsigned char> memoryAfter[2];
            for (int e = 0; e < 2; ++e) {
                std::memcpy(code.p, p.data(), p.size());
                std::memset(data.p, 0, data.size);
                std::memcpy(data.p, cells, sizeof cells);
                m.codeChanged(code.at(), 256);
                out[e] = runOn(kEngines[e], code.at());
                memoryAfter[e].assign(data.p, data.p + data.size);
            }
            EXPECT_EQ(differences(out, memoryAfter, false), "");
            ASSERT_FALSE(out[1].failed) << out[1].error;
            std::uint32_t flags = out[1].result.registers.ebx;
            EXPECT_EQ(flags & 0x0C81u, 0x0C81u) << std::hex << flags;  // OF DF SF CF
            EXPECT_EQ(out[1].result.registers.eax, doubleResult ? 0x80000000u : 41u);
            std::uint16_t cw;
            std::memcpy(&cw, data.p + 24, 2);
            EXPECT_EQ(cw, kDefaultFpuControlWord);
        }
    }
}

// A program's bytes, with the ways of calling an entry.
struct EngineCode {
    std::vector<unsigned char> p;
    GuestAddress base = 0;  // where it will run
    void b(std::initializer_list<int> l) {
        for (int v : l) p.push_back(static_cast<unsigned char>(v));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void pushDouble(double d) {  // PUSH imm32 twice, high half first
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        b({0x68});
        u32(static_cast<std::uint32_t>(bits >> 32));
        b({0x68});
        u32(static_cast<std::uint32_t>(bits));
    }
    // form 0: MOV ECX,slot; CALL ECX  1: MOV EDX,slot; CALL EDX  2: CALL rel32
    void call(GuestAddress slot, int form) {
        if (form == 2) {
            b({0xE8});
            u32(slot - (base + static_cast<std::uint32_t>(p.size()) + 4));
            return;
        }
        b({form == 0 ? 0xB9 : 0xBA});
        u32(slot);
        b({0xFF, form == 0 ? 0xD1 : 0xD2});
    }
};

// The intrinsic comparison gives what its handler gives, for whole codes 0 ..
// 5 over special doubles, in each form of call and at several x87 depths,
// keeping the registers, the flags (OF, SF, CF and DF set) and the x87 stack;
// other codes reach the handler on both engines (it answers 7).
TEST(X86Engines, IntrinsicComparisonMatchesItsHandlerAndKeepsTheGuestsState) {
    EngineScope scope;
    X86Machine& m = X86Machine::instance();
    GuestAddress slot = defineCompareEntry();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min(), big = std::numeric_limits<double>::max();
    const std::vector<double> values = {0.0, -0.0, 1.0, -1.0, std::nextafter(1.0, 2.0), tiny, -tiny, big, inf, -inf,
                                        nan, -nan, 1e6};
    const std::vector<double> codes = {0, 1, 2, 3, 4, 5, -0.0, 0.5, 4.999999, 6, -1, nan, inf, 1e10};
    Block data(values.size() * values.size() * codes.size() * 8 + 64);
    Block code(256 * 1024);
    for (int depth : {0, 1, 6}) {
        SCOPED_TRACE("x87 depth " + std::to_string(depth));
        EngineCode c;
        c.base = code.at();
        for (int i = 0; i < depth; ++i) c.b({0xD9, 0xE8});          // FLD1
        c.b({0xB8, 0xFF, 0xFF, 0xFF, 0x7F, 0x83, 0xC0, 0x01});     // MOV EAX,7FFFFFFFh; ADD EAX,1: OF SF
        c.b({0xF9, 0xFD, 0xBE, 0x11, 0, 0, 0, 0xBF, 0x22, 0, 0, 0});  // STC; STD; MOV ESI,11h; MOV EDI,22h
        std::uint32_t out = data.at() + 64;
        int form = 0;
        for (double left : values)
            for (double right : values)
                for (double k : codes) {
                    c.pushDouble(k);
                    c.pushDouble(right);
                    c.pushDouble(left);
                    c.call(slot, form);
                    form = (form + 1) % 3;
                    c.b({0xDD, 0x1D});  // FSTP QWORD [out]
                    c.u32(out);
                    out += 8;
                }
        c.b({0x9C, 0x5B, 0xFC});  // PUSHFD; POP EBX; CLD
        for (int i = 0; i < depth; ++i) {
            c.b({0xDD, 0x1D});  // FSTP QWORD [data + 8i]
            c.u32(data.at() + 8 * static_cast<std::uint32_t>(i));
        }
        c.b({0xC3});
        ASSERT_LE(c.p.size(), code.size);
        Outcome o[2];
        std::vector<unsigned char> memoryAfter[2];
        for (int e = 0; e < 2; ++e) {
            std::memcpy(code.p, c.p.data(), c.p.size());
            std::memset(data.p, 0, data.size);
            m.codeChanged(code.at(), static_cast<std::uint32_t>(code.size));
            o[e] = runOn(kEngines[e], code.at());
            memoryAfter[e].assign(data.p, data.p + data.size);
        }
        ASSERT_EQ(differences(o, memoryAfter, false), "");
        ASSERT_FALSE(o[1].failed) << o[1].error;
        const X86Registers& r = o[1].result.registers;
        EXPECT_EQ(r.eax, 0x80000000u);
        EXPECT_EQ(r.ecx, slot);
        EXPECT_EQ(r.esi, 0x11u);
        EXPECT_EQ(r.edi, 0x22u);
        EXPECT_EQ(r.ebx & 0x0C81u, 0x0C81u) << std::hex << r.ebx;  // OF DF SF CF
        for (int i = 0; i < depth; ++i) {
            double d;
            std::memcpy(&d, data.p + 8 * i, 8);
            EXPECT_EQ(d, 1.0);
        }
        const unsigned char* result = data.p + 64;
        for (double left : values)
            for (double right : values)
                for (double k : codes) {
                    double got;
                    std::memcpy(&got, result, 8);
                    result += 8;
                    double want = 7;
                    if (k == 0) want = left == right;
                    else if (k == 1) want = left > right;
                    else if (k == 2) want = left < right;
                    else if (k == 3) want = left >= right;
                    else if (k == 4) want = left <= right;
                    else if (k == 5) want = left != right;
                    EXPECT_EQ(got, want) << left << " " << right << " code " << k;
                }
    }
}

// An intrinsic call whose arguments lie outside the arena ends both runs with
// the handler's error, one whose stack lies outside with the same fault.
TEST(X86Engines, IntrinsicComparisonWithItsStackOutsideTheArenaFailsAlike) {
    EngineScope scope;
    GuestAddress slot = defineCompareEntry();
    Block code(64);
    const std::uint32_t pastArena = static_cast<std::uint32_t>(kArenaBase + kArenaSize);
    for (std::uint32_t esp : {pastArena - 8, pastArena, 0x10000000u, static_cast<std::uint32_t>(kArenaBase)}) {
        SCOPED_TRACE(esp);
        EngineCode c;
        c.b({0xBC});  // MOV ESP,esp; MOV ECX,slot; CALL ECX; RET
        c.u32(esp);
        c.call(slot, 0);
        c.b({0xC3});
        std::vector<Outcome> o;
        // A stack at the arena's end takes the return address into the
        // machine's own blocks there (its descriptor table, which an engine
        // made later loads its segments from): their bytes are put back.
        unsigned char* top = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(pastArena) - 64);
        std::vector<unsigned char> kept(top, top + 64);
        for (X86Engine engine : kEngines) {
            std::memcpy(code.p, c.p.data(), c.p.size());
            X86Machine::instance().codeChanged(code.at(), 64);
            o.push_back(runOn(engine, code.at()));
            std::memcpy(top, kept.data(), kept.size());
        }
        EXPECT_TRUE(o[0].failed);
        EXPECT_TRUE(sameError(o[0].error, o[1].error)) << o[0].error << " / " << o[1].error;
    }
}

// An entry redefined without its intrinsic is called from then on, also by
// code translated before.
TEST(X86Engines, EntryRedefinedWithoutItsIntrinsicIsCalled) {
    EngineScope scope;
    X86Machine& m = X86Machine::instance();
    Block code(64);
    EngineCode c;
    c.pushDouble(1);
    c.pushDouble(1);
    c.pushDouble(2);
    c.call(m.defineEntry("engines.compare.redefined", 24, compareDoubles, X86Intrinsic::CompareDoubles), 0);
    c.b({0xC3});
    std::memcpy(code.p, c.p.data(), c.p.size());
    m.codeChanged(code.at(), 64);
    for (X86Engine engine : kEngines) {
        m.defineEntry("engines.compare.redefined", 24, compareDoubles, X86Intrinsic::CompareDoubles);
        EXPECT_EQ(runOn(engine, code.at()).result.st0, 1.0);
        m.defineEntry("engines.compare.redefined", 24, [](X86Call& call) { call.setDoubleResult(42); });
        EXPECT_EQ(runOn(engine, code.at()).result.st0, 42.0);
    }
    EXPECT_THROW(m.defineEntry("engines.compare.wrong", 16, compareDoubles, X86Intrinsic::CompareDoubles),
                 std::invalid_argument);
}

// A handler that drops every translation and then runs code of its own,
// translated where the calling code's translation was, returns to the code
// after its call: the filler's host code (MOV EBX,90909090h over and over, so
// that any byte of it resumes as NOPs and the same MOV) would otherwise run
// on from where the call meant to come back.
TEST(X86Engines, HandlerThatDropsTheTranslationsReturnsIntoFreshCode) {
    EngineScope scope;
    X86Machine& m = X86Machine::instance();
    Block code(64);
    Block filler(2048);
    EngineCode f;
    for (int i = 0; i < 200; ++i) {
        f.b({0xBB});
        f.u32(0x90909090u);
    }
    f.b({0xB8, 7, 0, 0, 0, 0xC3});  // MOV EAX,7; RET
    std::memcpy(filler.p, f.p.data(), f.p.size());
    GuestAddress slot = m.defineEntry("engines.drop", 0, [&](X86Call& call) {
        m.codeChanged(code.at(), 64);
        m.codeChanged(filler.at(), static_cast<std::uint32_t>(filler.size));
        call.setResult(m.run(filler.at()).registers.eax);
    });
    EngineCode c;
    c.b({0xBB, 5, 0, 0, 0});  // MOV EBX,5; MOV ECX,slot; CALL ECX; ADD EAX,EBX; ADD EAX,EBX; RET
    c.call(slot, 0);
    c.b({0x01, 0xD8, 0x01, 0xD8, 0xC3});
    std::memcpy(code.p, c.p.data(), c.p.size());
    for (X86Engine engine : kEngines) {
        for (int round = 0; round < 2; ++round) {
            m.codeChanged(code.at(), 64);
            Outcome o = runOn(engine, code.at());
            ASSERT_FALSE(o.failed) << o.error;
            EXPECT_EQ(o.result.registers.eax, 17u);
        }
    }
}

// Programs the engines once ended differently, each with what it shows.
TEST(X86Engines, ProgramsThatOnceDivergedEndAlike) {
    EngineScope scope;
    Block code(256);
    Block data(64);
    struct Case {
        const char* what;
        std::vector<int> bytes;
        std::uint32_t eax;  // expected on both
    };
    const std::vector<Case> cases = {
        // A 16-bit PUSH moves ESP by 2 (it once pushed 4 bytes natively):
        // MOV EAX,ESP; PUSH WORD [EBP]; SUB EAX,ESP; POP BX; RET
        {"PUSH WORD [EBP]", {0x89, 0xE0, 0x66, 0xFF, 0x75, 0x00, 0x29, 0xE0, 0x66, 0x5B, 0xC3}, 2},
        // MOV EAX,ESP; PUSH CX; SUB EAX,ESP; POP CX; RET
        {"PUSH CX", {0x89, 0xE0, 0x66, 0xFF, 0xF1, 0x29, 0xE0, 0x66, 0x59, 0xC3}, 2},
        // the word pushed is the word read: PUSH WORD [EBP]; POP AX; MOVZX EAX,AX; RET
        {"PUSH WORD [EBP] reads a word", {0x66, 0xFF, 0x75, 0x00, 0x66, 0x58, 0x0F, 0xB7, 0xC0, 0xC3}, 0xBEEF},
        // A LOCK prefix the processor refuses runs as the emulator runs it
        // (the native engine once failed it): LOCK MOV EAX,5; RET
        {"LOCK MOV EAX,imm", {0xF0, 0xB8, 5, 0, 0, 0, 0xC3}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out[2];
        std::vector<unsigned char> memoryAfter[2];
        for (int e = 0; e < 2; ++e) {
            for (std::size_t i = 0; i < c.bytes.size(); ++i) code.p[i] = static_cast<unsigned char>(c.bytes[i]);
            for (std::size_t i = 0; i < data.size; ++i) data.p[i] = static_cast<unsigned char>(0xEF - i % 2 * 0x31);
            X86Machine::instance().codeChanged(code.at(), 256);
            X86Registers r;
            r.ebp = data.at();
            out[e] = runOn(kEngines[e], code.at(), r);
            memoryAfter[e].assign(data.p, data.p + data.size);
        }
        EXPECT_EQ(differences(out, memoryAfter, false), "");
        EXPECT_FALSE(out[1].failed) << out[1].error;
        EXPECT_EQ(out[1].result.registers.eax, c.eax);
    }
}

// A store from an empty x87 stack: the processor raises a masked invalid
// operation and stores the indefinite NaN, which the native engine follows;
// the emulator stores what the register held.
TEST(X86Engines, StoreFromAnEmptyX87StackIsTheIndefiniteOnlyNatively) {
    EngineScope scope;
    Block code(64);
    Block cell(8);
    const unsigned char bytes[] = {0xDD, 0x1D, 0, 0, 0, 0, 0xC3};  // FSTP QWORD [cell]; RET
    std::memcpy(code.p, bytes, sizeof bytes);
    GuestAddress out = cell.at();
    std::memcpy(code.p + 2, &out, 4);
    std::uint64_t result[2];
    for (int e = 0; e < 2; ++e) {
        std::memset(cell.p, 0x11, 8);
        X86Machine::instance().codeChanged(code.at(), 64);
        Outcome o = runOn(kEngines[e], code.at());
        ASSERT_FALSE(o.failed) << o.error;
        std::memcpy(&result[e], cell.p, 8);
    }
    EXPECT_NE(result[0], 0xFFF8000000000000ull);
    EXPECT_EQ(result[1], 0xFFF8000000000000ull);
}

// The emulator passes a signalling NaN through FLD/FSTP unchanged; the
// processor quiets it, and the native engine follows the processor.
TEST(X86Engines, SignallingNaNIsQuietedOnlyByTheNativeEngine) {
    EngineScope scope;
    Block code(64);
    Block cell(16);
    std::uint64_t signalling = 0x7FF0000000000001ull;
    const unsigned char bytes[] = {0xDD, 0x05, 0, 0, 0, 0, 0xDD, 0x1D, 0, 0, 0, 0, 0xC3};
    std::memcpy(code.p, bytes, sizeof bytes);
    GuestAddress in = cell.at(), out = cell.at() + 8;
    std::memcpy(code.p + 2, &in, 4);
    std::memcpy(code.p + 8, &out, 4);
    std::uint64_t result[2];
    for (int e = 0; e < 2; ++e) {
        std::memcpy(cell.p, &signalling, 8);
        X86Machine::instance().codeChanged(code.at(), 64);
        Outcome o = runOn(kEngines[e], code.at());
        ASSERT_FALSE(o.failed) << o.error;
        std::memcpy(&result[e], cell.p + 8, 8);
    }
    EXPECT_EQ(result[0], signalling);
    EXPECT_EQ(result[1], 0x7FF8000000000001ull);
}

}  // namespace

// A double stored and loaded again is the double, whatever the x87 unit
// held beyond its range before the store: a product past the largest double
// comes back as infinity, one below the least as zero (either divided
// again stays so). Both engines, and the value a plain C++ double
// takes the same way.
TEST(X86Engines, StoreAndReloadGivesTheDoubleStored) {
    EngineScope scope;
    Block code(64);
    Block cells(32);  // a, b, the cell stored and reloaded, the result
    struct Case {
        const char* what;
        double a, b;
        int second;  // the opcode extension of DC after the reload: 1 FMUL, 6 FDIV
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"product past the range, divided", 1e300, 1e300, 6, inf},
        {"product below the range, divided", 1e-300, 1e-300, 6, 0.0},
        {"product within the range", 3.0, 0.5, 1, 1.5 * 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuestAddress a = cells.at(), b = a + 8, x = a + 16, y = a + 24;
        std::vector<unsigned char> p;
        auto op = [&](std::initializer_list<int> head, GuestAddress at) {
            for (int v : head) p.push_back(static_cast<unsigned char>(v));
            for (int i = 0; i < 4; ++i) p.push_back(static_cast<unsigned char>(at >> (8 * i)));
        };
        op({0xDD, 0x05}, a);                // FLD QWORD [a]
        op({0xDC, 0x0D}, b);                // FMUL QWORD [b]
        op({0xDD, 0x1D}, x);                // FSTP QWORD [x]
        op({0x9B, 0xDD, 0x05}, x);          // FWAIT; FLD QWORD [x]
        op({0xDC, c.second << 3 | 5}, b);   // FMUL / FDIV QWORD [b]
        op({0xDD, 0x1D}, y);                // FSTP QWORD [y]
        p.push_back(0xC3);
        std::memcpy(code.p, p.data(), p.size());
        double product = c.a * c.b, want = c.second == 1 ? product * c.b : product / c.b;
        EXPECT_TRUE(std::memcmp(&want, &c.expected, 8) == 0 || (std::isnan(want) && std::isnan(c.expected)));
        for (X86Engine engine : kEngines) {
            std::memcpy(cells.p, &c.a, 8);
            std::memcpy(cells.p + 8, &c.b, 8);
            X86Machine::instance().codeChanged(code.at(), 64);
            Outcome o = runOn(engine, code.at());
            ASSERT_FALSE(o.failed) << o.error;
            double got;
            std::memcpy(&got, cells.p + 24, 8);
            if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << got;
            else EXPECT_EQ(got, want);
        }
    }
}
