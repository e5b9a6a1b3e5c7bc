#include "foundation/wait_window.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/canvas/color.h"
#include "platform/base/guard.h"
#include "platform/ui/show_now.h"
#include "platform/base/text1252.h"

namespace foundation {
namespace {

// Unit state owned by the UI thread.
TFAWAIT* gWindow = nullptr;
WaitTask gTask;
std::string gResult;
bool gGuard = false;
int gDots = 0;

// The worker reference is shared with the worker thread, which clears it when
// it frees itself; every access goes through this lock. The lock and its
// condition outlive static destruction, since a task-less worker may still be
// waiting on them while the process ends.
TWait1* gWorker = nullptr;
std::mutex& workerLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::condition_variable& workerWake() {
    static auto* wake = new std::condition_variable;
    return *wake;
}

// Wakes the UI thread out of a wait for more events.
void wakeUiThread() {
    if (QCoreApplication* app = QCoreApplication::instance())
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            dispatcher->wakeUp();
}

// Takes every quit request out of the queue while a task runs, so that a quit
// posted meanwhile does not end the program's main loop.
class QuitDropper : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return event->type() == QEvent::Quit;
    }
};

}  // namespace

// The window only shows that work goes on: it never takes the keyboard focus,
// which stays with the window the user types into. Keys typed while it is up
// reach that window's field (once the UI thread is free again) instead of a
// window that has no use for them and drops them.
TFAWAIT::TFAWAIT()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      Component(nullptr) {
    setName("FAWAIT");
    setWindowTitle("FAWAIT");
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setFixedSize(277, 112);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    QFont face("Arial");
    face.setPixelSize(16);
    setFont(face);

    Shape1 = new platform::Control<QFrame>(this, this);
    Shape1->setName("Shape1");
    Shape1->setGeometry(0, 0, 277, 112);
    Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Shape1->setLineWidth(1);
    QPalette framePal = Shape1->palette();
    framePal.setColor(QPalette::WindowText, platform::toQColor(kWaitInkColor));
    Shape1->setPalette(framePal);

    Label1 = new platform::Control<QLabel>(this, this);
    Label1->setName("Label1");
    Label1->move(40, 24);
    QFont bold = face;
    bold.setBold(true);
    Label1->setFont(bold);
    QPalette labelPal = Label1->palette();
    labelPal.setColor(QPalette::WindowText, platform::toQColor(kWaitInkColor));
    Label1->setPalette(labelPal);
    Label1->setText("Wait...");
    Label1->resize(200, 24);

    ProgressBar1 = new platform::Control<QProgressBar>(this, this);
    ProgressBar1->setName("ProgressBar1");
    ProgressBar1->setGeometry(40, 57, 201, 21);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    Timer1 = new platform::Control<QTimer>(this);
    Timer1->setName("Timer1");
    Timer1->setInterval(kWaitTickMs);
    QObject::connect(Timer1, &QTimer::timeout, Timer1, [this] { platform::runGuarded("TFAWAIT.Timer1Timer", [this] { Timer1Timer(); }); });
    Timer1->start();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

TFAWAIT::~TFAWAIT() {
    if (!formDestroyed_) {
        formDestroyed_ = true;
        platform::runGuarded("TFAWAIT.FormDestroy", [this] { FormDestroy(); });
    }
    if (gWindow == this) gWindow = nullptr;
}

void TFAWAIT::FormDestroy() { gGuard = false; }

void TFAWAIT::Timer1Timer() {
    Timer1->stop();
    gDots = gDots % 3 + 1;
    Label1->setText(QString("Processing") + QString(gDots, QChar('.')));
    Label1->repaint();
    int value = ProgressBar1->value();
    if (value + 10 > 99) {
        ProgressBar1->setValue(0);
        value = 0;
    }
    ProgressBar1->setValue(value + 10);
    if (gTask || gResult.empty())
        Timer1->start();
    else
        DestroyWaitWindow(this, true);
}

void DestroyWaitWindow(TFAWAIT* window, bool deferred) {
    if (!window) return;
    if (!window->formDestroyed_) {
        window->formDestroyed_ = true;
        platform::runGuarded("TFAWAIT.FormDestroy", [window] { window->FormDestroy(); });
    }
    if (gWindow == window) gWindow = nullptr;
    if (deferred) {
        window->Timer1->stop();
        window->hide();
        window->deleteLater();
    } else {
        delete window;
    }
}

void TWait1::Execute() {
    // done was cleared before the thread started; clearing it again here
    // could lose an EndWait that came first.
    if (task_) {
        platform::runGuarded("TWait1.Execute", [this] { task_(); });
        done.store(1, std::memory_order_release);
        wakeUiThread();
        return;
    }
    std::unique_lock<std::mutex> lock(workerLock());
    while (done.load(std::memory_order_acquire) != 1)
        workerWake().wait_for(lock, std::chrono::milliseconds(kWaitWorkerStepMs));
    if (gWorker == this) gWorker = nullptr;
    lock.unlock();
    workerWake().notify_all();
    delete this;
}

void ShowWait(const WaitTask& task, std::string& result) {
    if (gGuard) return;
    gGuard = true;
    if (!gWindow) {
        gWindow = new TFAWAIT;
        gResult.clear();
    }
    gWindow->show();

    result.clear();
    bool workerRunning;
    {
        std::lock_guard<std::mutex> lock(workerLock());
        workerRunning = gWorker != nullptr;
    }
    if (workerRunning) {
        // The last task-less worker has not left yet: the window is up again,
        // and EndWait still closes it.
        platform::showAndPaintNow(gWindow);
        return;
    }
    gResult.clear();
    gTask = task;

    auto* worker = new TWait1(task);
    worker->done.store(0, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(workerLock());
        gWorker = worker;
    }
    if (!task) {
        // Frees itself once EndWait has ended the wait.
        std::thread([worker] { worker->Execute(); }).detach();
        platform::showAndPaintNow(gWindow);
        return;
    }

    worker->thread_ = std::thread([worker] { worker->Execute(); });
    QuitDropper dropper;
    QCoreApplication* app = QCoreApplication::instance();
    if (app) app->installEventFilter(&dropper);
    while (worker->done.load(std::memory_order_acquire) != 1) {
        if (app)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else
            std::this_thread::yield();
    }
    if (app) app->removeEventFilter(&dropper);
    worker->thread_.join();
    {
        std::lock_guard<std::mutex> lock(workerLock());
        gWorker = nullptr;
    }
    delete worker;
    gTask = nullptr;
    DestroyWaitWindow(gWindow, false);
    result = gResult;
}

void EndWait() {
    {
        std::lock_guard<std::mutex> lock(workerLock());
        if (gWorker) gWorker->done.store(1, std::memory_order_release);
    }
    workerWake().notify_all();
    if (gResult.empty()) gResult.assign(1, '1');
}

TFAWAIT* CurrentWaitWindow() { return gWindow; }
bool WaitGuardSet() { return gGuard; }
const std::string& WaitResultText() { return gResult; }

bool WaitWorkerExists() {
    std::lock_guard<std::mutex> lock(workerLock());
    return gWorker != nullptr;
}

void FinalizeWaitWindowUnit() {
    std::unique_lock<std::mutex> lock(workerLock());
    if (gWorker) {
        gWorker->done.store(1, std::memory_order_release);
        workerWake().notify_all();
        // A task-less worker leaves at once when woken; do not hang the exit if it cannot.
        workerWake().wait_for(lock, std::chrono::milliseconds(2 * kWaitWorkerStepMs), [] { return gWorker == nullptr; });
    }
    lock.unlock();
    std::string().swap(gResult);
}

}  // namespace foundation
