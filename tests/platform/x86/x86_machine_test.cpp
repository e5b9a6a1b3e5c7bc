// The x86 machine run on hand-written machine code (the assembler's own tests
// run assembled programs); the bytes are spelled out next to their meaning.
#include "platform/x86/x86_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/x86/arena.h"
#include "platform/ports/port_io.h"

using namespace platform;

namespace {

// Code assembled into an arena block; freed (and forgotten by the machine) at
// the end of the test.
class Code {
public:
    Code() : block_(static_cast<unsigned char*>(arenaAllocate(4096))) {}
    ~Code() {
        X86Machine::instance().codeChanged(address(), 4096);
        arenaFree(block_);
    }
    Code& bytes(std::initializer_list<int> list) {
        for (int b : list) block_[size_++] = static_cast<unsigned char>(b);
        return *this;
    }
    Code& u32(std::uint32_t v) {
        std::memcpy(block_ + size_, &v, 4);
        size_ += 4;
        return *this;
    }
    GuestAddress address() const { return guestAddress(block_); }
    void rewrite() {
        X86Machine::instance().codeChanged(address(), static_cast<std::uint32_t>(size_));
        size_ = 0;
    }

private:
    unsigned char* block_;
    std::size_t size_ = 0;
};

template <typename T>
struct Cell {
    Cell() : p(static_cast<T*>(arenaAllocate(sizeof(T)))) {}
    explicit Cell(T v) : Cell() { *p = v; }
    ~Cell() { arenaFree(p); }
    GuestAddress at() const { return guestAddress(p); }
    T* p;
};

class X86MachineTest : public ::testing::Test {
protected:
    X86Machine& m = X86Machine::instance();
    void TearDown() override {
        m.setTimeLimit(std::chrono::milliseconds(30000));
        m.setTimeLimitClock({});
        m.setFpuControlWord(kDefaultFpuControlWord);
    }
};

TEST_F(X86MachineTest, X87ArithmeticOnDoubles) {
    Cell<double> a(1.5), b(2.25), c(-0.1), x(0), y(0);
    Code code;
    code.bytes({0xDD, 0x05}).u32(a.at())   // FLD [a]
        .bytes({0xDC, 0x0D}).u32(b.at())  // FMUL [b]
        .bytes({0xDC, 0x05}).u32(c.at())  // FADD [c]
        .bytes({0xDD, 0x1D}).u32(x.at())  // FSTP [x]
        .bytes({0xDD, 0x05}).u32(a.at())  // FLD [a]
        .bytes({0xDC, 0x35}).u32(c.at())  // FDIV [c]
        .bytes({0xDD, 0x15}).u32(y.at())  // FST [y] (leaves ST(0))
        .bytes({0xC3});                   // RET
    X86RunResult r = m.run(code.address());
    EXPECT_EQ(*x.p, 1.5 * 2.25 + -0.1);  // exact: the unit rounds to doubles
    EXPECT_EQ(*y.p, 1.5 / -0.1);
    EXPECT_EQ(r.st0, 1.5 / -0.1);
}

TEST_F(X86MachineTest, ControlWordIsSetAndZeroDivideIsMasked) {
    Cell<std::uint16_t> cw(0);
    Cell<double> one(1.0), zero(0.0), out(0);
    Code code;
    code.bytes({0xD9, 0x3D}).u32(cw.at())   // FNSTCW [cw]
        .bytes({0xDD, 0x05}).u32(one.at())  // FLD [one]
        .bytes({0xDC, 0x35}).u32(zero.at()) // FDIV [zero]
        .bytes({0xDD, 0x1D}).u32(out.at())  // FSTP [out]
        .bytes({0xC3});
    m.run(code.address());
    EXPECT_EQ(*cw.p, kDefaultFpuControlWord);
    EXPECT_TRUE(std::isinf(*out.p));
    m.setFpuControlWord(0x037F);
    m.run(code.address());
    EXPECT_EQ(*cw.p, 0x037F);
}

TEST_F(X86MachineTest, RegistersAndStackArguments) {
    Code code;
    code.bytes({0x8B, 0x44, 0x24, 0x04})   // MOV EAX,[ESP+4]
        .bytes({0x2B, 0x44, 0x24, 0x08})  // SUB EAX,[ESP+8]
        .bytes({0x01, 0xD8})              // ADD EAX,EBX
        .bytes({0xC2, 0x08, 0x00});       // RET 8
    X86Registers in;
    in.ebx = 1000;
    in.esi = 0x12345678;
    std::uint32_t args[] = {50, 8};
    X86RunResult r = m.run(code.address(), in, args);
    EXPECT_EQ(r.registers.eax, 1042u);
    EXPECT_EQ(r.registers.esi, 0x12345678u);
}

TEST_F(X86MachineTest, ServedCallTakesArgumentsRemovesThemAndReturnsDouble) {
    std::vector<std::uint32_t> seen;
    GuestAddress divide = m.defineEntry("test.divide", 8, [&](X86Call& call) {
        seen = {call.arg(0), call.arg(1)};
        call.setDoubleResult(static_cast<double>(call.argInt(0)) / call.argInt(1));
    });
    GuestAddress add = m.defineEntry("test.add3", 12, [](X86Call& call) {
        call.setResult(call.arg(0) + call.arg(1) + call.arg(2));
    });
    ASSERT_NE(divide, 0u);
    EXPECT_EQ(m.entryAddress("test.divide"), divide);
    EXPECT_EQ(m.entryName(add), "test.add3");
    // Slots are stable: redefining keeps the address.
    EXPECT_EQ(m.defineEntry("test.divide", 8, [&](X86Call& call) {
        seen = {call.arg(0), call.arg(1)};
        call.setDoubleResult(static_cast<double>(call.argInt(0)) / call.argInt(1));
    }), divide);

    Cell<double> out(0);
    Code code;
    code.bytes({0x89, 0xE6})               // MOV ESI,ESP
        .bytes({0x6A, 0x08})              // PUSH 8      (second argument)
        .bytes({0x6A, 0x03})              // PUSH 3      (first argument)
        .bytes({0xB9}).u32(divide)        // MOV ECX,divide
        .bytes({0xFF, 0xD1})              // CALL ECX
        .bytes({0xDD, 0x1D}).u32(out.at())// FSTP [out]
        .bytes({0x6A, 0x03, 0x6A, 0x02, 0x6A, 0x01})  // PUSH 3, 2, 1
        .bytes({0xE8}).u32(0);            // CALL add (relative, patched below)
    std::uint32_t callEnd = code.address() + 2 + 2 + 2 + 5 + 2 + 6 + 6 + 5;
    std::uint32_t rel = add - callEnd;
    std::memcpy(hostPointer(callEnd - 4), &rel, 4);
    code.bytes({0x29, 0xE6})               // SUB ESI,ESP  (0 when both calls cleaned up)
        .bytes({0xC3});
    X86RunResult r = m.run(code.address());
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{3, 8}));
    EXPECT_EQ(*out.p, 0.375);
    EXPECT_EQ(r.registers.eax, 6u);
    EXPECT_EQ(r.registers.esi, 0u);
}

TEST_F(X86MachineTest, NestedRunFromInsideAServedCall) {
    Code inner;
    inner.bytes({0x8B, 0x44, 0x24, 0x04, 0x01, 0xC0, 0xC3});  // MOV EAX,[ESP+4]; ADD EAX,EAX; RET
    int depthSeen = -1;
    GuestAddress twice = m.defineEntry("test.nested", 4, [&](X86Call& call) {
        depthSeen = m.depth();
        std::uint32_t a[] = {call.arg(0)};
        call.setResult(m.run(inner.address(), {}, a).registers.eax + 1);
    });
    Code outer;
    outer.bytes({0xBB}).u32(7)            // MOV EBX,7
        .bytes({0x6A, 0x15})             // PUSH 15h
        .bytes({0xB9}).u32(twice)        // MOV ECX,twice
        .bytes({0xFF, 0xD1})             // CALL ECX
        .bytes({0x01, 0xD8})             // ADD EAX,EBX  (EBX survives the call)
        .bytes({0xC3});
    EXPECT_EQ(m.run(outer.address()).registers.eax, 0x15u * 2 + 1 + 7);
    EXPECT_EQ(depthSeen, 1);
    EXPECT_EQ(m.depth(), 0);
}

// A served call returns through cells every slot shares; a handler that runs
// code calling the same entry again (and an integer entry) must still get
// its own result back to its own caller.
TEST_F(X86MachineTest, RecursiveServedCallsKeepTheirOwnResults) {
    GuestAddress one = m.defineEntry("test.one", 0, [](X86Call& call) { call.setResult(1); });
    Code code;  // f(n): calls the entry with n, adds test.one's 1, leaves the double in ST(0)
    Cell<std::uint32_t> sink(0);
    GuestAddress entry = m.defineEntry("test.recurse", 4, [&](X86Call& call) {
        std::uint32_t n = call.arg(0);
        if (n == 0) {
            call.setDoubleResult(1.0);
            return;
        }
        std::uint32_t a[] = {n - 1};
        call.setDoubleResult(m.run(code.address(), {}, a).st0 * 2 + n);
    });
    code.bytes({0xFF, 0x74, 0x24, 0x04})        // PUSH DWORD [ESP+4]
        .bytes({0xB9}).u32(entry)               // MOV ECX,entry
        .bytes({0xFF, 0xD1})                    // CALL ECX
        .bytes({0xB9}).u32(one)                 // MOV ECX,test.one
        .bytes({0xFF, 0xD1})                    // CALL ECX
        .bytes({0xA3}).u32(sink.at())           // MOV [sink],EAX
        .bytes({0xC2, 0x04, 0x00});             // RET 4
    std::uint32_t three[] = {3};
    // f(0) = 1, f(n) = 2 f(n-1) + n
    EXPECT_EQ(m.run(code.address(), {}, three).st0, 19.0);
    EXPECT_EQ(*sink.p, 1u);
    EXPECT_EQ(m.depth(), 0);
}

TEST_F(X86MachineTest, EndlessLoopIsStoppedByTheTimeLimit) {
    Code code;
    code.bytes({0xEB, 0xFE});  // JMP $
    m.setTimeLimit(std::chrono::milliseconds(100));
    try {
        m.run(code.address());
        FAIL() << "no time limit";
    } catch (const X86TimeLimit& e) {
        EXPECT_NE(std::string(e.what()).find("time limit"), std::string::npos);
    }
    Code fine;
    fine.bytes({0xB8}).u32(5).bytes({0xC3});
    EXPECT_EQ(m.run(fine.address()).registers.eax, 5u);
}

// The limit is for guest code: a served call may outlast it (a dialog waiting
// for the user) and the guest code after it still runs to its end; endless
// code that such a call starts is still stopped. The limit's clock is moved
// by hand, and the watchdog's looks are counted by its readings of it, so
// neither a fast nor a loaded machine decides the outcome.
TEST_F(X86MachineTest, TimeInServedCallsDoesNotCountAgainstTheLimit) {
    using Clock = std::chrono::steady_clock;
    std::atomic<std::int64_t> nowMs{1000};
    std::atomic<std::int64_t> stepMs{0};  // how far each reading moves the clock
    std::atomic<int> readings{0};
    // Guest cells: set by the code after the call once it runs, and by the
    // clock once the watchdog has looked at that code a whole look long.
    Cell<std::uint32_t> running(0), mayEnd(0);
    int runningSeenAt = 0;  // the reading that first saw it (all readings hold the watchdog's lock)
    m.setTimeLimitClock([&] {
        const int reading = ++readings;
        if (runningSeenAt == 0 && __atomic_load_n(running.p, __ATOMIC_SEQ_CST) != 0) runningSeenAt = reading;
        else if (runningSeenAt != 0 && reading > runningSeenAt) __atomic_store_n(mayEnd.p, 1u, __ATOMIC_SEQ_CST);
        return Clock::time_point(std::chrono::milliseconds(nowMs += stepMs));
    });
    // Until the watchdog has read the clock n more times; the one before the
    // last has then looked at the runs from start to end.
    auto looks = [&](int n) {
        const int until = readings + n;
        while (readings < until) std::this_thread::yield();
    };
    Code inner;
    inner.bytes({0xEB, 0xFE});  // JMP $
    bool endless = false;
    GuestAddress slow = m.defineEntry("test.slowcall", 0, [&](X86Call&) {
        if (endless) {
            m.run(inner.address());
            return;
        }
        looks(3);       // the watchdog has seen the call in progress, twice
        nowMs += 450;   // past the limit
        looks(2);       // and seen it still in progress at that time
    });
    Code outer;
    outer.bytes({0xB8}).u32(slow).bytes({0xFF, 0xD0})              // MOV EAX,slow; CALL EAX
        .bytes({0xC7, 0x05}).u32(running.at()).u32(1)              // MOV DWORD [running],1
        .bytes({0xA1}).u32(mayEnd.at())                            // again: MOV EAX,[mayEnd]
        .bytes({0x85, 0xC0, 0x74, 0xF7})                           // TEST EAX,EAX; JZ again
        .bytes({0xB8}).u32(7).bytes({0xC3});                       // MOV EAX,7; RET
    m.setTimeLimit(std::chrono::milliseconds(400));
    X86RunResult result;
    ASSERT_NO_THROW(result = m.run(outer.address())) << "the call's time was counted";
    EXPECT_EQ(result.registers.eax, 7u);
    EXPECT_EQ(*mayEnd.p, 1u);
    // Code that the call runs is limited: a clock that moves 100 ms a look.
    endless = true;
    stepMs = 100;
    EXPECT_THROW(m.run(outer.address()), X86TimeLimit);
    EXPECT_EQ(m.depth(), 0);
}

TEST_F(X86MachineTest, ExceptionCrossesAServedCallAndNestedRuns) {
    GuestAddress thrower = m.defineEntry("test.throw", 0, [](X86Call&) { throw std::runtime_error("boom in C++"); });
    Code inner;
    inner.bytes({0xB9}).u32(thrower).bytes({0xFF, 0xD1, 0xC3});  // MOV ECX,thrower; CALL ECX; RET
    GuestAddress runInner = m.defineEntry("test.runinner", 0, [&](X86Call&) { m.run(inner.address()); });
    Code outer;
    outer.bytes({0xB9}).u32(runInner).bytes({0xFF, 0xD1})  // CALL the nesting entry
        .bytes({0xB8}).u32(99).bytes({0xC3});              // never reached
    EXPECT_THROW(
        try { m.run(outer.address()); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "boom in C++");
            throw;
        },
        std::runtime_error);
    EXPECT_EQ(m.depth(), 0);
    Code fine;
    fine.bytes({0xB8}).u32(5).bytes({0xC3});
    EXPECT_EQ(m.run(fine.address()).registers.eax, 5u);
}

TEST_F(X86MachineTest, FaultsBecomeErrors) {
    Code read0, unassigned, interrupt;
    read0.bytes({0xA1}).u32(0).bytes({0xC3});                                       // MOV EAX,[0]
    unassigned.bytes({0xB9}).u32(kTrapPageBase + (kTrapSlotCount - 1) * kTrapSlotSize)
        .bytes({0xFF, 0xD1, 0xC3});                                              // CALL an empty slot
    interrupt.bytes({0xCC, 0xC3});                                                // INT 3
    EXPECT_THROW(m.run(read0.address()), X86Error);
    EXPECT_THROW(m.run(unassigned.address()), X86Error);
    EXPECT_THROW(m.run(interrupt.address()), X86Error);
}

TEST_F(X86MachineTest, RewrittenCodeIsRetranslated) {
    // Announced changes are dropped.
    Code code;
    code.bytes({0xB8}).u32(1).bytes({0xC3});
    EXPECT_EQ(m.run(code.address()).registers.eax, 1u);
    code.rewrite();
    code.bytes({0xB8}).u32(2).bytes({0xC3});
    EXPECT_EQ(m.run(code.address()).registers.eax, 2u);
    // Unannounced changes, with each top-level run starting afresh.
    m.setFlushEachRun(true);
    std::uint32_t three = 3;
    std::memcpy(hostPointer(code.address() + 1), &three, 4);
    EXPECT_EQ(m.run(code.address()).registers.eax, 3u);
    m.setFlushEachRun(false);
}

// A small simulated device: a register file of byte ports plus a log.
class FakePorts : public PortIo {
public:
    std::map<std::uint16_t, std::uint32_t> values;
    std::vector<std::string> log;
    std::uint32_t in(std::uint16_t port, int bytes) override {
        log.push_back("in " + std::to_string(port) + "/" + std::to_string(bytes));
        if (port == 0x666) throw std::runtime_error("device gone");
        return values[port];
    }
    void out(std::uint16_t port, int bytes, std::uint32_t value) override {
        log.push_back("out " + std::to_string(port) + "/" + std::to_string(bytes) + "=" + std::to_string(value));
        values[port] = value;
    }
};

TEST_F(X86MachineTest, InAndOutReachThePortDevice) {
    FakePorts dev;
    dev.values[0x3FD] = 0x60;
    ScopedPortIo scope(&dev);
    Code code;
    code.bytes({0x66, 0xBA, 0xFD, 0x03})   // MOV DX,3FDh
        .bytes({0xEC})                    // IN AL,DX
        .bytes({0x88, 0xC3})              // MOV BL,AL
        .bytes({0xB0, 0x41})              // MOV AL,41h
        .bytes({0x66, 0xBA, 0xF8, 0x03})  // MOV DX,3F8h
        .bytes({0xEE})                    // OUT DX,AL
        .bytes({0xE6, 0x80})              // OUT 80h,AL
        .bytes({0xE5, 0x80})              // IN EAX,80h
        .bytes({0xC3});
    X86RunResult r = m.run(code.address());
    EXPECT_EQ(r.registers.ebx & 0xFF, 0x60u);
    EXPECT_EQ(dev.values[0x3F8], 0x41u);
    EXPECT_EQ(r.registers.eax, 0x41u);
    EXPECT_EQ(dev.log, (std::vector<std::string>{"in 1021/1", "out 1016/1=65", "out 128/1=65", "in 128/4"}));

    Code broken;
    broken.bytes({0x66, 0xBA, 0x66, 0x06, 0xEC, 0xC3});  // MOV DX,666h; IN AL,DX
    EXPECT_THROW(m.run(broken.address()), std::runtime_error);
}

TEST_F(X86MachineTest, WithoutADevicePortsReadAllOnes) {
    ScopedPortIo none(nullptr);
    Code code;
    code.bytes({0xE4, 0x10, 0xC3});  // IN AL,10h
    X86Registers in;
    in.eax = 0x12345600;
    EXPECT_EQ(m.run(code.address(), in).registers.eax, 0x123456FFu);
}

}  // namespace
