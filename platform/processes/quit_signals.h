#pragma once
// The signals that ask a program to end, SIGTERM (a desktop's logout, a
// `kill`) and SIGHUP (a closed terminal, sent at a logout too), turned into a
// call on the event loop of the thread that listens for them, so that the
// program can end as its window's close ends it, saving what it must, instead
// of being ended where it stands. The signal's handler only writes the
// signal's number into a pipe of its own (the one thing a handler may do
// safely); the loop reads it from there.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

class QuitSignals {
public:
    // While the object lives, the first SIGTERM or SIGHUP calls `onQuit` (with
    // the signal) once, from the event loop of the thread that made the
    // object. A second one of the same signal ends the program at once, as a
    // program that does not answer is ended. Throws std::system_error when
    // the pipe cannot be made.
    explicit QuitSignals(std::function<void(int signal)> onQuit);
    // The two signals' actions are put back as they were.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void readSignals();

    std::function<void(int)> onQuit_;
    bool called_ = false;
    int readFd_ = -1, writeFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct Before;  // the signals' actions before
    std::unique_ptr<Before> before_;
};

}  // namespace platform
