#pragma once
// The x86 machine's time limit: one watchdog thread stops the innermost
// running engine once a run in progress passes its deadline (the emulator's
// own time-out starts a thread per run, which costs milliseconds). The limit
// is for the guest code: while a served call works in C++ (a dialog may wait
// for the user) its run's clock is paused, and its deadline moves on by the
// time spent there. Served calls are many and short, and cost no clock
// reading: the thread looks at the runs every few milliseconds while any is
// in progress, and a call it finds in progress at two looks in a row has
// taken the time between them.
//
// The lock, and fork. `lock_` guards the runs in progress, the clock and the
// thread's handle; the watchdog's thread holds it whenever it is awake (it
// waits on `wake_` with it released), a run's thread for the moment of
// enter() and leave(). A child of fork() has only the thread that forked, so
// a lock another thread held at that moment would stay held in the child for
// ever, and the child's first run would wait on it. Hence every watchdog of
// the process goes through fork in one protocol, run by the fork handlers
// (pthread_atfork):
//   - before the fork, the forking thread takes every watchdog's lock (the
//     watchdog's thread is then asleep or waiting for it), so that no lock is
//     held by any other thread at the fork;
//   - in the parent, it lets go of them: nothing has changed;
//   - in the child, each lock and its condition are made anew, unheld and
//     without waiters, and the handle of the parent's thread, which does not
//     exist in the child, is dropped: the child's first run makes a thread
//     of its own. The runs in progress stay: they are the forking thread's,
//     which goes on in the child.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

struct Engine;

class Watchdog {
public:
    using Clock = std::chrono::steady_clock;
    Watchdog();
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // A run begins at `e` with `limit` of guest time; makes the thread when
    // there is none (the first run, the first run of a child of fork).
    void enter(Engine* e, Clock::duration limit);
    void leave();
    // The clock the limit is measured by (the steady clock when empty).
    void setClock(std::function<Clock::time_point()> clock);

    // For tests: called on the watchdog's thread each time it wakes, with its
    // lock held, with whether a run is in progress. Empty: nothing is called.
    static void setWakeHook(std::function<void(bool runsActive)> hook);
    // How many forks of this process have begun (their handler has run), for
    // a hook that holds the lock until a fork wants it.
    static std::uint64_t forksBegun();

private:
    struct Active {
        Engine* engine;
        Clock::time_point deadline;  // before the time spent in served calls
        std::uint64_t seenCalls;     // the engine's count of calls at the last look
        Clock::time_point seenAt;
        Clock::duration served{0};   // time in served calls seen so far
    };
    friend void watchdogsBeforeFork();
    friend void watchdogsAfterForkInParent();
    friend void watchdogsAfterForkInChild();

    // Called with lock_ held: once a look, and at each run's start.
    Clock::time_point now() { return clock_ ? clock_() : Clock::now(); }
    void loop();

    static constexpr std::chrono::milliseconds kRecheckInterval{10};
    static constexpr std::chrono::milliseconds kLookInterval{5};
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    bool quit_ = false;
    std::vector<Active> active_;
    std::function<Clock::time_point()> clock_;
};

}  // namespace platform
