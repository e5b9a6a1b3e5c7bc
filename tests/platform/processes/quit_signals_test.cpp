// SIGTERM and SIGHUP turned into one call on the event loop: the first
// signal reaches the loop, once; a second of the same kind finds the
// default action (it ends the program at once); the actions before are put
// back when the listener goes. The signals are ignored around the test, so
// that a listener that fails ends no test program.
#include "platform/processes/quit_signals.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <vector>

#include "tests/support/signals_ignored.h"

namespace {

using testing_support::QuitSignalsIgnored;

TEST(QuitSignals, TheFirstSignalReachesTheLoopOnceAndASecondFindsTheDefault) {
    QuitSignalsIgnored ignored;
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const int other = signal == SIGTERM ? SIGHUP : SIGTERM;
        std::vector<int> calls;
        {
            platform::QuitSignals listener([&](int got) { calls.push_back(got); });
            ::kill(::getpid(), signal);
            EXPECT_TRUE(calls.empty()) << "called from the handler, not from the loop";
            QElapsedTimer clock;
            clock.start();
            while (calls.empty() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_EQ(calls, std::vector<int>{signal});
            EXPECT_EQ(QuitSignalsIgnored::actionOf(signal), SIG_DFL) << "a second one would not end the program";
            // The other signal, after the first: heard, but no second call.
            ::kill(::getpid(), other);
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_EQ(calls, std::vector<int>{signal});
        }
        EXPECT_EQ(QuitSignalsIgnored::actionOf(SIGTERM), SIG_IGN);
        EXPECT_EQ(QuitSignalsIgnored::actionOf(SIGHUP), SIG_IGN);
    }
}

}  // namespace
