#include "platform/x86/x86_watchdog.h"

#include <pthread.h>

#include <algorithm>
#include <new>

#include "platform/x86/x86_machine_impl.h"

namespace platform {
namespace {

// Every watchdog of the process, for the fork handlers. The lock and the list
// outlive static destruction: a fork may come while the process ends.
std::mutex& watchdogRegistryLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<Watchdog*>& watchdogRegistry() {
    static auto* list = new std::vector<Watchdog*>;
    return *list;
}

std::atomic<std::uint64_t> gWatchdogForksBegun{0};

std::atomic<bool> gWatchdogWakeHookSet{false};
std::mutex& watchdogWakeHookLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::function<void(bool)>& watchdogWakeHook() {
    static auto* hook = new std::function<void(bool)>;
    return *hook;
}

}  // namespace

void watchdogsBeforeFork() {
    watchdogRegistryLock().lock();
    gWatchdogForksBegun.fetch_add(1, std::memory_order_release);
    for (Watchdog* w : watchdogRegistry()) w->lock_.lock();
}

void watchdogsAfterForkInParent() {
    for (Watchdog* w : watchdogRegistry()) w->lock_.unlock();
    watchdogRegistryLock().unlock();
}

void watchdogsAfterForkInChild() {
    for (Watchdog* w : watchdogRegistry()) {
        // Made anew over the parent's: the lock unheld, the condition without
        // the parent's waiters, and no handle of a thread the child lacks
        // (whose destructor would end the process).
        new (&w->lock_) std::mutex;
        new (&w->wake_) std::condition_variable;
        new (&w->thread_) std::thread;
    }
    new (&watchdogRegistryLock()) std::mutex;
    new (&watchdogWakeHookLock()) std::mutex;
}

Watchdog::Watchdog() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::pthread_atfork(watchdogsBeforeFork, watchdogsAfterForkInParent, watchdogsAfterForkInChild);
    });
    std::lock_guard<std::mutex> l(watchdogRegistryLock());
    watchdogRegistry().push_back(this);
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> l(watchdogRegistryLock());
        auto& list = watchdogRegistry();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    {
        std::lock_guard<std::mutex> l(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Watchdog::enter(Engine* e, Clock::duration limit) {
    {
        std::lock_guard<std::mutex> l(lock_);
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        e->timedOut = false;
        Active a;
        a.engine = e;
        a.seenCalls = e->servedCalls.load(std::memory_order_relaxed);
        a.seenAt = now();
        a.deadline = a.seenAt + limit;
        active_.push_back(a);
    }
    wake_.notify_all();
}

void Watchdog::leave() {
    {
        std::lock_guard<std::mutex> l(lock_);
        active_.pop_back();
    }
    wake_.notify_all();
}

void Watchdog::setClock(std::function<Clock::time_point()> clock) {
    std::lock_guard<std::mutex> l(lock_);
    clock_ = std::move(clock);
}

void Watchdog::setWakeHook(std::function<void(bool)> hook) {
    std::lock_guard<std::mutex> l(watchdogWakeHookLock());
    gWatchdogWakeHookSet.store(static_cast<bool>(hook), std::memory_order_release);
    watchdogWakeHook() = std::move(hook);
}

std::uint64_t Watchdog::forksBegun() { return gWatchdogForksBegun.load(std::memory_order_acquire); }

void Watchdog::loop() {
    std::unique_lock<std::mutex> l(lock_);
    while (!quit_) {
        if (gWatchdogWakeHookSet.load(std::memory_order_acquire)) {
            std::function<void(bool)> hook;
            {
                std::lock_guard<std::mutex> h(watchdogWakeHookLock());
                hook = watchdogWakeHook();
            }
            if (hook) hook(!active_.empty());
        }
        if (active_.empty()) {
            wake_.wait(l);
            continue;
        }
        Clock::time_point now = this->now();
        Clock::time_point earliest = now + kLookInterval;
        bool expired = false;
        for (auto& a : active_) {
            std::uint64_t calls = a.engine->servedCalls.load(std::memory_order_relaxed);
            bool serving = (calls & 1) != 0;
            if (serving && calls == a.seenCalls) a.served += now - a.seenAt;
            a.seenCalls = calls;
            a.seenAt = now;
            Clock::time_point d = a.deadline + a.served;
            // A run inside a served call is not stopped; it is looked at
            // again a little later.
            if (serving) d = std::max(d, now + kRecheckInterval);
            else if (d <= now) expired = true;
            earliest = std::min(earliest, d);
        }
        // The waits are measured in real time, whatever the clock: a
        // clock a test sets moves only when the test moves it.
        if (!expired) {
            wake_.wait_for(l, earliest - now);
            continue;
        }
        // A run is past its deadline: stop the innermost engine. The stop
        // is repeated until the runs change, because the emulator drops a
        // stop that reaches an engine before its emulation has begun (a
        // nested run entered just now).
        Engine* innermost = active_.back().engine;
        innermost->timedOut = true;
        if (innermost->stopNative) innermost->stopNative();
        else uc_emu_stop(innermost->uc);
        wake_.wait_for(l, kRecheckInterval);
    }
}

}  // namespace platform
