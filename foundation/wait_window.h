#pragma once
// The "please wait" window: a small borderless window with an animated label
// and progress bar. With a task, ShowWait runs the task on a worker thread and
// keeps the interface alive until it has finished; without a task, ShowWait
// only puts the window up and EndWait later lets it close itself at its next
// timer tick.
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/ui/component.h"

namespace foundation {

// A procedure without arguments run by ShowWait on its worker.
using WaitTask = std::function<void()>;

// Period of the window's animation timer.
inline constexpr int kWaitTickMs = 100;
// A task-less worker checks for the end of the wait at least this often.
inline constexpr int kWaitWorkerStepMs = 1000;
// Frame and label colour of the window (0x00BBGGRR, a grey).
inline constexpr unsigned kWaitInkColor = 0x333333;

class TFAWAIT : public QWidget, public platform::Component {
public:
    TFAWAIT();
    ~TFAWAIT() override;
    QObject* qobject() override { return this; }

    platform::Control<QFrame>* Shape1;
    platform::Control<QLabel>* Label1;
    platform::Control<QProgressBar>* ProgressBar1;
    platform::Control<QTimer>* Timer1;

    // Every 100 ms while messages are processed: animates, and closes the
    // window once a task-less wait has ended.
    void Timer1Timer();
    // The window's end: clears the guard.
    void FormDestroy();

private:
    friend void DestroyWaitWindow(TFAWAIT* window, bool deferred);
    bool formDestroyed_ = false;
};

// The worker of a wait. `done` is 1 once the wait is over; it is written with
// release and read with acquire order on both sides.
class TWait1 {
public:
    explicit TWait1(WaitTask task) : task_(std::move(task)) {}
    TWait1(const TWait1&) = delete;
    TWait1& operator=(const TWait1&) = delete;

    std::atomic<int> done{0};

    // The worker's body. With a task: runs it (swallowing what it throws) and
    // sets done. Without: waits until EndWait sets done, then forgets itself
    // as the worker and frees itself.
    void Execute();

private:
    friend void ShowWait(const WaitTask& task, std::string& result);
    WaitTask task_;
    std::thread thread_;  // joinable only for a wait with a task
};

// Puts the wait window up. With a task, runs it and returns when it has
// finished, with the result text; without, returns at once (result empty).
// Does nothing while a wait window is already up.
void ShowWait(const WaitTask& task, std::string& result);
// Ends a task-less wait: the window closes at its next timer tick.
void EndWait();

// Destroys the wait window now, or (from inside its own handler) hides it now
// and frees it when control returns to the event loop.
void DestroyWaitWindow(TFAWAIT* window, bool deferred);

// Unit state, read by callers and tests.
TFAWAIT* CurrentWaitWindow();
bool WaitGuardSet();
const std::string& WaitResultText();
bool WaitWorkerExists();
// The unit's shutdown: ends a task-less worker that is still waiting and
// releases the last result text.
void FinalizeWaitWindowUnit();

}  // namespace foundation
