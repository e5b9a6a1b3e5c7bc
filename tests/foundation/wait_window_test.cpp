#include "foundation/wait_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/base/guard.h"

using namespace foundation;

namespace {

// Processes events until `done()` holds or `ms` pass; true when it held.
template <class F>
bool pumpUntil(F done, int ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Leaves the unit with no window and no worker, whatever a failed test left.
void settle() {
    EndWait();
    if (TFAWAIT* w = CurrentWaitWindow()) DestroyWaitWindow(w, false);
    pumpUntil([] { return !WaitWorkerExists(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class WaitWindowTest : public ::testing::Test {
protected:
    void SetUp() override { settle(); }
    void TearDown() override { settle(); }
};

TEST_F(WaitWindowTest, WindowLayout) {
    std::string result = "x";
    ShowWait({}, result);
    TFAWAIT* w = CurrentWaitWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(277, 112));
    EXPECT_EQ(w->windowTitle(), "FAWAIT");
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_EQ(w->componentCount(), 4);
    const char* names[] = {"Shape1", "Label1", "ProgressBar1", "Timer1"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w->component(i)->name(), names[i]);
    EXPECT_EQ(w->Label1->text(), "Wait...");
    EXPECT_EQ(w->Label1->pos(), QPoint(40, 24));
    EXPECT_TRUE(w->Label1->font().bold());
    EXPECT_EQ(w->Label1->font().pixelSize(), 16);
    EXPECT_EQ(w->ProgressBar1->geometry(), QRect(40, 57, 201, 21));
    EXPECT_EQ(w->ProgressBar1->maximum(), 100);
    EXPECT_EQ(w->Shape1->geometry(), QRect(0, 0, 277, 112));
    EXPECT_EQ(w->Timer1->interval(), 100);
    EXPECT_TRUE(w->Timer1->isActive());
}

TEST_F(WaitWindowTest, TasklessWaitShowsAtOnceAndClosesAfterEndWait) {
    std::string result = "old";
    ShowWait({}, result);
    EXPECT_EQ(result, "");
    EXPECT_TRUE(WaitGuardSet());
    EXPECT_TRUE(WaitWorkerExists());
    TFAWAIT* w = CurrentWaitWindow();
    ASSERT_NE(w, nullptr);

    // A second ShowWait while the window is up changes nothing.
    std::string second = "unchanged";
    ShowWait({}, second);
    EXPECT_EQ(second, "unchanged");
    EXPECT_EQ(CurrentWaitWindow(), w);

    // Ticks before EndWait keep the window up.
    w->Timer1Timer();
    EXPECT_EQ(CurrentWaitWindow(), w);
    EXPECT_TRUE(w->Timer1->isActive());

    EndWait();
    EXPECT_EQ(WaitResultText(), "1");
    EXPECT_EQ(CurrentWaitWindow(), w) << "the window closes at its next tick, not at EndWait";
    // The real 100 ms timer closes it once messages are processed again.
    EXPECT_TRUE(pumpUntil([] { return CurrentWaitWindow() == nullptr; }));
    EXPECT_FALSE(WaitGuardSet());
    // The worker leaves and frees itself.
    EXPECT_TRUE(pumpUntil([] { return !WaitWorkerExists(); }));
}

TEST_F(WaitWindowTest, LabelCyclesDotsAndBarStepsByTen) {
    std::string result;
    ShowWait({}, result);
    TFAWAIT* w = CurrentWaitWindow();
    ASSERT_NE(w, nullptr);
    w->Timer1->stop();  // ticks are driven by hand here
    std::vector<QString> labels;
    std::vector<int> bars;
    for (int i = 0; i < 10; ++i) {
        w->Timer1Timer();
        labels.push_back(w->Label1->text());
        bars.push_back(w->ProgressBar1->value());
    }
    const QString dots[] = {"Processing.", "Processing..", "Processing..."};
    int start = -1;
    for (int k = 0; k < 3; ++k)
        if (labels[0] == dots[k]) start = k;
    ASSERT_GE(start, 0) << labels[0].toStdString();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(labels[i], dots[(start + i) % 3]) << i;
    EXPECT_EQ(bars, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 10}));
    EndWait();
    w->Timer1Timer();
    EXPECT_EQ(CurrentWaitWindow(), nullptr);
    EXPECT_FALSE(WaitGuardSet());
}

TEST_F(WaitWindowTest, TaskRunsOnWorkerWhileInterfaceStaysAlive) {
    std::atomic<bool> ran{false};
    std::thread::id taskThread;
    std::atomic<int> ticksSeen{0};
    QTimer uiTick;  // proves the UI thread keeps processing messages meanwhile
    uiTick.setInterval(10);
    QObject::connect(&uiTick, &QTimer::timeout, [&] { ++ticksSeen; });
    uiTick.start();
    std::string result = "x";
    ShowWait(
        [&] {
            taskThread = std::this_thread::get_id();
            // The task lasts until the UI thread has ticked a few times: as
            // long as a busy machine needs for it (a minute at most).
            for (int i = 0; i < 60000 && ticksSeen < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ran = true;
        },
        result);
    EXPECT_TRUE(ran);
    EXPECT_NE(taskThread, std::this_thread::get_id());
    EXPECT_GT(ticksSeen, 3);
    EXPECT_EQ(result, "");
    EXPECT_EQ(CurrentWaitWindow(), nullptr);
    EXPECT_FALSE(WaitGuardSet());
    EXPECT_FALSE(WaitWorkerExists());
}

TEST_F(WaitWindowTest, TaskThatThrowsStillEndsTheWait) {
    int before = platform::swallowedCount();
    std::string result = "x";
    ShowWait([] { throw std::runtime_error("task failed"); }, result);
    EXPECT_EQ(platform::swallowedCount(), before + 1);
    EXPECT_EQ(CurrentWaitWindow(), nullptr);
    EXPECT_FALSE(WaitGuardSet());
    // The next wait works normally.
    bool ran = false;
    ShowWait([&] { ran = true; }, result);
    EXPECT_TRUE(ran);
}

TEST_F(WaitWindowTest, QuitPostedDuringTaskIsDropped) {
    struct QuitCounter : QObject {
        int quits = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Quit) ++quits;
            return false;
        }
    } counter;
    qApp->installEventFilter(&counter);
    std::string result;
    ShowWait(
        [] {
            QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        },
        result);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.quits, 0);
}

TEST_F(WaitWindowTest, EndWaitBeforeWorkerStartsIsNotLost) {
    // EndWait right after ShowWait, before the worker thread may have run at all.
    for (int i = 0; i < 20; ++i) {
        std::string result;
        ShowWait({}, result);
        EndWait();
        ASSERT_TRUE(pumpUntil([] { return !WaitWorkerExists(); })) << "round " << i;
        if (TFAWAIT* w = CurrentWaitWindow()) w->Timer1Timer();
        ASSERT_EQ(CurrentWaitWindow(), nullptr);
    }
}

TEST_F(WaitWindowTest, FinalizationEndsWaitingWorkerAndReleasesResult) {
    std::string result;
    ShowWait({}, result);
    ASSERT_TRUE(WaitWorkerExists());
    FinalizeWaitWindowUnit();
    EXPECT_FALSE(WaitWorkerExists());
    EXPECT_EQ(WaitResultText(), "");
}

}  // namespace

namespace {

// A wait without a task returns to a caller that goes on with its own work:
// queued calls, timers and input meant for later must not run inside it.
TEST_F(WaitWindowTest, TasklessWaitRunsNoQueuedCallsOrTimers) {
    int queued = 0, timed = 0;
    QObject receiver;
    QMetaObject::invokeMethod(&receiver, [&] { ++queued; }, Qt::QueuedConnection);
    QTimer::singleShot(0, &receiver, [&] { ++timed; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the timer is due
    std::string result = "x";
    ShowWait({}, result);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(timed, 0);
    ASSERT_NE(CurrentWaitWindow(), nullptr);
    EXPECT_TRUE(CurrentWaitWindow()->isVisible());
    EndWait();
    EXPECT_TRUE(pumpUntil([&] { return queued == 1 && timed == 1; }));
}

}  // namespace
