#pragma once
// SIGTERM and SIGHUP ignored for as long as the object lives, their actions
// before put back afterwards: a test that sends them to its own process
// ends no test program when the code under test fails to catch them.
#include <signal.h>

namespace testing_support {

class QuitSignalsIgnored {
public:
    QuitSignalsIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGTERM, &ignore, &before_[0]);
        ::sigaction(SIGHUP, &ignore, &before_[1]);
    }
    ~QuitSignalsIgnored() {
        ::sigaction(SIGTERM, &before_[0], nullptr);
        ::sigaction(SIGHUP, &before_[1], nullptr);
    }
    QuitSignalsIgnored(const QuitSignalsIgnored&) = delete;
    QuitSignalsIgnored& operator=(const QuitSignalsIgnored&) = delete;

    // The action a signal has now.
    static void (*actionOf(int signal))(int) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        return now.sa_handler;
    }

private:
    struct sigaction before_[2] = {};
};

}  // namespace testing_support
