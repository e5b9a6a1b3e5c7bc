#include "script/clock_builtins.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "foundation/tick_count.h"
#include "script/value_store.h"

namespace script {
namespace {

std::uint32_t timerMark = 0;
foundation::TDateTime clockMark = 0;

double ticksNow() { return static_cast<double>(foundation::GetSystemTickCount()); }

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

enum class Use { Read, SetStart, Restart };

// A named timer or clock under `key`. A read of a timer that never ran
// starts it (and gives 0); a read of a clock never starts it, unless
// `startOnRead`.
void named(BuiltinCall& c, const std::string& key, bool isTimer, Use use, bool startOnRead) {
    double now = isTimer ? ticksNow() : foundation::Now();
    switch (use) {
        case Use::Restart: StoreNumber(key, now); break;
        case Use::SetStart: StoreNumber(key, isTimer ? static_cast<double>(c.intArg(1, 0)) : c.numberArg(1)); break;
        case Use::Read:
            if (!startOnRead || StoredValueExists(key)) {
                c.retorno = now - RestoreNumber(key);
            } else {
                c.retorno = 0;
                StoreNumber(key, now);
            }
            break;
    }
}

// "TIMER." / "CLOCK." + name, with or without ".RESET": one argument sets
// the start, the reset form restarts, anything else reads.
bool namedForm(BuiltinCall& c, const std::string& prefix, bool isTimer) {
    const std::string& nome = c.nome;
    if (nome.size() <= prefix.size() || nome.compare(0, prefix.size(), prefix) != 0) return false;
    bool reset = endsWith(nome, ".RESET");
    if (c.declare(0, c.np == 1 || reset ? 0 : 1)) return true;
    std::string key = reset ? nome.substr(0, nome.size() - 6) : nome;
    named(c, key, isTimer, reset ? Use::Restart : c.np == 1 ? Use::SetStart : Use::Read, isTimer);
    return true;
}

// "TIMERNAME" / "CLOCKNAME": the name is argument 1; one argument reads (a
// first read gives 0 and starts it), any other count restarts.
void byName(BuiltinCall& c, const std::string& prefix, bool isTimer) {
    std::string key = prefix + foundation::FoldUpper(c.arg(1));
    named(c, key, isTimer, c.np == 1 ? Use::Read : Use::Restart, true);
}

void delay(BuiltinCall& c) {
    double wait = c.numberArg(1);
    c.retorno = 0;
    // NaN, nothing or a negative wait: at once.
    if (!(wait > 0)) return;
    const std::uint32_t start = foundation::GetSystemTickCount();
    while (static_cast<double>(foundation::GetSystemTickCount() - start) < wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

void ResetClockMarks() {
    timerMark = 0;
    clockMark = 0;
}

bool CallClockBuiltin(BuiltinCall& c) {
    const std::string& nome = c.nome;
    if (nome == "TIMER" || nome == "FASTTIMER") {
        if (c.declare(0, 1)) return true;
        c.retorno = static_cast<double>(static_cast<std::int64_t>(foundation::GetSystemTickCount()) -
                                        static_cast<std::int64_t>(timerMark));
        return true;
    }
    if (nome == "TIMER.RESET") {
        if (c.declare(0, 0)) return true;
        timerMark = foundation::GetSystemTickCount();
        return true;
    }
    if (nome == "CLOCK") {
        if (c.declare(0, 1)) return true;
        c.retorno = foundation::Now() - clockMark;
        return true;
    }
    if (nome == "CLOCK.RESET") {
        if (c.declare(0, 0)) return true;
        clockMark = foundation::Now();
        return true;
    }
    if (nome == "TIMERNAME" || nome == "CLOCKNAME") {
        if (c.declare(0, c.np == 1 ? 1 : 0)) return true;
        byName(c, nome == "TIMERNAME" ? "TIMER." : "CLOCK.", nome == "TIMERNAME");
        return true;
    }
    if (nome == "WINDOWSTIMER") {
        if (c.declare(0, 1)) return true;
        c.retorno = ticksNow();
        return true;
    }
    if (nome == "DELAY") {
        // The caller's tipo stands.
        c.operacao = 0;
        if (c.perg) {
            c.resp = true;
            return true;
        }
        delay(c);
        return true;
    }
    return namedForm(c, "TIMER.", true) || namedForm(c, "CLOCK.", false);
}

}  // namespace script
