// The wait window as another client of the X display sees it: a refresh
// shows it and then blocks the UI thread in its work, so the window must be
// on the screen, painted, before ShowWait returns. The screen is read from a
// connection of the test's own while the UI thread sleeps and takes no event.
#include "foundation/wait_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <iostream>
#include <thread>

#include "tests/support/x_display.h"

using namespace foundation;

namespace {

void closeWaitWindow() {
    EndWait();
    QElapsedTimer clock;
    clock.start();
    while ((CurrentWaitWindow() || WaitWorkerExists()) && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Where the wait window opens: centred on the screen's available area.
QRect waitWindowArea() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    return QRect(screen.center() - QPoint(277 / 2, 112 / 2), QSize(277, 112));
}

// The window painted: its white face with the grey frame, label and bar
// (never painted, X shows it black).
bool paintedWaitWindow(const QImage& shot) { return x_display::shareOf(shot, 0xFFFFFF) > 0.6; }

}  // namespace

TEST(WaitWindowScreen, PaintedOnTheScreenBeforeShowWaitReturns) {
    if (!x_display::available()) GTEST_SKIP() << "needs an X display read from outside the program";
    closeWaitWindow();
    ASSERT_FALSE(paintedWaitWindow(x_display::grab(waitWindowArea()))) << "the area already looks painted";

    x_display::Watch watch(waitWindowArea(), paintedWaitWindow);
    while (watch.reads() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int queued = 0;
    QObject receiver;
    QMetaObject::invokeMethod(&receiver, [&] { ++queued; }, Qt::QueuedConnection);

    std::string result;
    const auto shown = x_display::Clock::now();
    ShowWait({}, result);
    const auto returned = x_display::Clock::now();
    EXPECT_EQ(queued, 0) << "ShowWait ran a queued call";
    // The caller's blocking work: the UI thread takes no event meanwhile. It
    // lasts until the window is seen on the screen, as long as a busy display
    // takes (half a minute at most), so the machine's speed decides nothing.
    const auto blockLimit = x_display::Clock::now() + std::chrono::seconds(30);
    while (!watch.firstSeen() && x_display::Clock::now() < blockLimit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto blockEnded = x_display::Clock::now();
    watch.stop();

    const auto first = watch.firstSeen();
    ASSERT_TRUE(first.has_value()) << "the wait window was not painted on the screen while the UI thread was busy ("
                                   << watch.reads() << " reads; white share of the last "
                                   << x_display::shareOf(watch.lastImage(), 0xFFFFFF) << ", black share "
                                   << x_display::shareOf(watch.lastImage(), 0x000000) << ")";
    const auto toPainted = std::chrono::duration_cast<std::chrono::microseconds>(*first - shown).count() / 1000.0;
    const auto toReturn = std::chrono::duration_cast<std::chrono::microseconds>(returned - shown).count() / 1000.0;
    std::cout << "[ measured ] ShowWait returned after " << toReturn << " ms; first painted frame on the screen "
              << toPainted << " ms after ShowWait (" << watch.reads() << " screen reads)\n";
    RecordProperty("show_wait_to_painted_ms", std::to_string(toPainted));
    // Painted while the UI thread took no event: compared with the end of its
    // block, not with a time (a busy machine paints late, and still paints).
    EXPECT_LT(*first, blockEnded);
    closeWaitWindow();
    EXPECT_EQ(queued, 1);
}
