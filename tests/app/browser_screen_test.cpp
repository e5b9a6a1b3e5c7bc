// The device browser driven as a user drives it on an X display: real keys
// and clicks through XTEST, and the screen read by another client while the
// program works. Each test is bounded: whatever the program does, a helper
// thread answers a modal box and the waits end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QTest>
#include <QSignalBlocker>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/bacnet_main_window.h"
#include "app/status_texts.h"
#include "foundation/host_channel.h"
#include "foundation/ini_file.h"
#include "foundation/saved_fields.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "tests/app/status_line_fit.h"
#include "tests/app/wait_window_pump.h"
#include "tests/support/fake_tick.h"
#include "tests/support/screen_grab.h"
#include "tests/support/test_host_process.h"
#include "tests/support/test_paths.h"
#include "tests/support/thread_without_file_overrides.h"
#include "tests/support/x_display.h"

using namespace app;
using x_display::Clock;

namespace {

const char* const kTwoObjects =
    "{\n  {\n    object-identifier: (device, 1231)\n    object-name: \"Main\"\n    object-type: device\n  },\n"
    "  {\n    object-identifier: (analog-input, 1)\n    object-name: \"Supply\"\n    present-value: 21.5\n  }\n}\n";

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count() / 1000.0;
}

// Processes events until `done()` holds or `ms` pass; true when it held.
template <class F>
bool pumpUntil(F done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The browser shown on the display, its timer stopped, its fields saved in a
// file of the test's own.
class BrowserScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x_display::available()) GTEST_SKIP() << "needs an X display read and driven from outside the program";
        folder_ = testing_support::makeTempFolder("browser_screen");
        foundation::SetSavedValuesFile(folder_ + "fields.ini");
        form_ = std::make_unique<TFBacneti1>();
        form_->Timer1->stop();
        screen_grab::showTopLevel(*form_, form_->size());
        activate();
    }
    virtual void activate() {
        form_->activateWindow();
        (void)QTest::qWaitForWindowActive(form_.get(), 30000);
    }
    void TearDown() override {
        form_.reset();
        testing_support::pumpUntilWaitWindowGone();
        foundation::SetSavedValuesFile("");
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    QPoint globalCentre(QWidget* w) const { return w->mapToGlobal(w->rect().center()); }
    // Gives `w` the focus as a user does, with a real click.
    void clickInto(QWidget* w) {
        ASSERT_TRUE(x_display::click(globalCentre(w)));
        ASSERT_TRUE(pumpUntil([&] { return w->hasFocus(); }, 30000)) << "the click did not reach the field";
    }

    // The stand-in's device at 127.0.0.1 listed, as the refresh button lists it.
    void listTheDevice() {
        form_->ip1->setText("127.0.0.1");
        form_->Button1Click();
        testing_support::pumpUntilWaitWindowGone();
    }

    std::string folder_;
    std::unique_ptr<TFBacneti1> form_;
};

// A refused field makes "Apply" warn in a modal box. The box must be painted
// as soon as it is up, also when the refresh's delay, started by the last key
// in a field, runs out in the box's own event loop and the refresh then
// blocks the UI thread while the tool runs (here a stand-in that stays for
// a second). The box is read from outside until it differs from the window
// under it and is not a black rectangle; Return (a real key) then closes it.
TEST_F(BrowserScreen, ApplyWarningIsPaintedAtOnce) {
    testing_support::FakeTick frozen;  // the refresh's tool stays as long as it must, never cut short
    for (const bool refreshFollows : {false, true}) {
        SCOPED_TRACE(refreshFollows ? "a refresh follows in the box's loop" : "nothing else runs");
        form_->ShowToolOutput(kTwoObjects);
        form_->port1->setText("47808;x");  // refused by "Apply"
        // The box opens over the active window: the browser, as when a user clicks "Apply".
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get(), 30000));
        screen_grab::settle(*form_);
        const QPoint centre = globalCentre(form_.get());
        const QRect area(centre - QPoint(100, 30), QSize(200, 60));
        const QImage before = x_display::grab(area);
        auto boxPainted = [before](const QImage& shot) {
            long differing = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) differing += shot.pixel(x, y) != before.pixel(x, y);
            return differing > shot.width() * shot.height() / 3 && x_display::shareOf(shot, 0x000000) < 0.2;
        };
        // The refresh's tool stays until the box has been seen painted: a box
        // painted only after the refresh would keep it there a minute.
        const std::string seen = folder_ + "box-seen";
        std::filesystem::remove(seen);
        x_display::Watch watch(area, [&, seen](const QImage& shot) {
            const bool painted = boxPainted(shot);
            if (painted) std::ofstream(seen).put('x');
            return painted;
        });
        while (watch.reads() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::atomic<bool> closed{false};
        std::thread answer([&] {
            const auto limit = Clock::now() + std::chrono::seconds(30);
            while (!watch.firstSeen() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Answered like a user: Return, again until the box has gone.
            while (!closed.load()) {
                x_display::movePointer(centre);
                x_display::pressKey(x_display::kReturn);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
        // When the refresh has ended: this connection runs after the form's own.
        std::optional<Clock::time_point> refreshEnded;
        QMetaObject::Connection afterRefresh =
            QObject::connect(form_->Timer1, &QTimer::timeout, form_.get(), [&] { refreshEnded = Clock::now(); });
        if (refreshFollows) {
            qputenv("BACEPICS_STANDIN_STAY_UNTIL", QByteArray::fromStdString(seen));
            // First in the box's loop the port becomes one the refresh takes
            // (with the refused one the refresh would not run the tool), as
            // no key of the user's: then the delay, already run out, ends.
            QTimer::singleShot(0, form_.get(), [this] {
                const QSignalBlocker quiet(form_->port1);
                form_->port1->setText("47808");
            });
            form_->Timer1->start(1);
        }
        const auto clicked = Clock::now();
        form_->apply1Click();
        const auto ended = Clock::now();
        closed.store(true);
        answer.join();
        watch.stop();
        form_->Timer1->stop();
        QObject::disconnect(afterRefresh);
        qunsetenv("BACEPICS_STANDIN_STAY_UNTIL");
        testing_support::pumpUntilWaitWindowGone();
        const auto first = watch.firstSeen();
        ASSERT_TRUE(first.has_value()) << "the warning never showed painted; black share of the last read "
                                       << x_display::shareOf(watch.lastImage(), 0x000000);
        std::cout << "[ measured ] " << (refreshFollows ? "with a refresh in its loop, " : "")
                  << "Apply's warning painted " << msBetween(clicked, *first) << " ms after Apply; closed by Return "
                  << msBetween(clicked, ended) << " ms after Apply\n";
        // Painted while the UI thread could still paint it: before the
        // refresh blocked it (a box painted only afterwards shows black for
        // the tool's whole run), or, without a refresh, before it closed.
        // Compared with the events, not with a time: a busy machine is slow.
        if (refreshFollows) {
            ASSERT_TRUE(refreshEnded.has_value()) << "the refresh did not run in the box's loop";
            EXPECT_LT(*first, *refreshEnded) << "the box was painted only after the refresh";
        }
        EXPECT_LT(*first, ended);
    }
}

// Tab and Shift+Tab, real keys, move through the three fields: the focus
// moves and the refresh's delay does not start. A digit typed there does.
TEST_F(BrowserScreen, TabMovesThroughTheFieldsWithoutStartingTheRefresh) {
    clickInto(form_->di);
    ASSERT_FALSE(form_->Timer1->isActive());
    ASSERT_TRUE(x_display::pressKey(x_display::kTab));
    EXPECT_TRUE(pumpUntil([&] { return form_->port1->hasFocus(); }, 30000)) << "Tab did not move the focus";
    ASSERT_TRUE(x_display::pressKey(x_display::kTab));
    EXPECT_TRUE(pumpUntil([&] { return form_->ip1->hasFocus(); }, 30000)) << "Tab did not move the focus";
    ASSERT_TRUE(x_display::pressKey(x_display::kTab, {x_display::kShift}));
    EXPECT_TRUE(pumpUntil([&] { return form_->port1->hasFocus(); }, 30000)) << "Shift+Tab did not move the focus back";
    QTest::qWait(50);  // any key event still on its way
    EXPECT_FALSE(form_->Timer1->isActive()) << "a focus move started the refresh's delay";
    EXPECT_EQ(form_->port1->text(), "47808");

    ASSERT_TRUE(x_display::pressKey(x_display::kDigit5));
    EXPECT_TRUE(pumpUntil([&] { return form_->Timer1->isActive(); }, 30000)) << "a typed digit did not start the delay";
    EXPECT_EQ(form_->port1->text(), "5") << "the digit replaces the text Shift+Tab selected";
    form_->Timer1->stop();
}

// Enter, a real key, on the focused "Apply" button clicks it, as Space does;
// Enter in a field does not.
TEST_F(BrowserScreen, EnterClicksTheFocusedButton) {
    int clicks = 0;
    QObject::connect(form_->apply1, &QPushButton::clicked, form_.get(), [&] { ++clicks; });
    clickInto(form_->di);
    ASSERT_TRUE(x_display::pressKey(x_display::kReturn));
    QTest::qWait(50);
    EXPECT_EQ(clicks, 0) << "Enter in a field clicked the button";

    form_->apply1->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return form_->apply1->hasFocus(); }, 30000));
    ASSERT_TRUE(x_display::pressKey(x_display::kReturn));
    EXPECT_TRUE(pumpUntil([&] { return clicks == 1; }, 30000)) << "Enter on the focused button did not click it";
    ASSERT_TRUE(x_display::pressKey(x_display::kKeypadEnter));
    EXPECT_TRUE(pumpUntil([&] { return clicks == 2; }, 30000)) << "keypad Enter on the focused button did not click it";
    QTest::qWait(50);
    EXPECT_EQ(clicks, 2);
}

namespace {

// The key events of one key as the program receives them: each counted once,
// where it enters the program (its window), with how many Qt marked as
// repeats.
class KeyCounter : public QObject {
public:
    explicit KeyCounter(int key) : key_(key) { QCoreApplication::instance()->installEventFilter(this); }
    ~KeyCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int presses = 0, releases = 0, marked = 0;
    quint32 keycode = 0;  // the X key code of the last press
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool press = event->type() == QEvent::KeyPress;
        if ((press || event->type() == QEvent::KeyRelease) && watched->isWindowType() &&
            static_cast<QKeyEvent*>(event)->key() == key_) {
            press ? ++presses : ++releases;
            marked += press && static_cast<QKeyEvent*>(event)->isAutoRepeat();
            if (press) keycode = static_cast<QKeyEvent*>(event)->nativeScanCode();
        }
        return false;
    }

private:
    int key_;
};

// A key held down through XTEST until the program has seen `repeats` of the
// presses the X server repeats it with, then let go. The hold is counted in
// repeats, not in time, so that a slow machine holds it as long as a fast
// one. It runs from a timer, so it goes on inside a modal box's own event
// loop; Shift pressed after it marks its end (X delivers a device's events in
// order). Once over, a modal box left open is closed, so that no test waits
// on it.
class KeyHold : public QObject {
public:
    KeyHold(unsigned long keysym, int key, int repeats) : keysym_(keysym), counter_(key), repeats_(repeats) {}
    ~KeyHold() override {
        if (down_ && !up_) x_display::keyUp(keysym_);  // never left held for the tests after
    }
    void start() {
        down_ = x_display::keyDown(keysym_);
        connect(&tick_, &QTimer::timeout, this, [this] { step(); });
        tick_.start(2);
    }
    bool over() const { return over_ || !down_; }
    bool sent() const { return down_; }
    int presses() const { return counter_.presses; }
    int marked() const { return counter_.marked; }
    bool boxOpenAtEnd() const { return boxOpenAtEnd_; }
    // Called once the repeats have come, with the key still down.
    std::function<void()> whileHeld;

private:
    void step() {
        if (!up_ && counter_.presses >= 1 + repeats_) {
            if (whileHeld) whileHeld();
            up_ = x_display::keyUp(keysym_);
            x_display::pressKey(x_display::kShift);
        }
        if (up_ && !ended_ && shift_.releases > 0) {
            ended_ = true;
            boxOpenAtEnd_ = QApplication::activeModalWidget() != nullptr;
        }
        if (!ended_) return;
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            box->reject();
            return;
        }
        over_ = true;
        tick_.stop();
    }

    unsigned long keysym_;
    KeyCounter counter_;
    KeyCounter shift_{Qt::Key_Shift};
    int repeats_;
    QTimer tick_;
    bool down_ = false, up_ = false, ended_ = false, over_ = false, boxOpenAtEnd_ = false;
};

}  // namespace

// A held key clicks the focused button once, as the X server sends it: a
// press, then for each repeat a release and a press with the same time stamp,
// most of them not marked as repeats by Qt, then the last release. Return,
// keypad Enter and Space on "Apply"; and Return held on "Apply" when it opens
// its warning box: the repeats neither close the box nor click "Apply" again.
// Return and Enter click at the press; Space, as when it is not held, at the
// key's last release: not while it is held.
TEST_F(BrowserScreen, HeldKeyClicksOncePerPress) {
    // A short delay and interval: the hold below lasts a few hundred ms.
    x_display::KeyRepeatRate rate(40, 15);
    ASSERT_TRUE(rate.active()) << "the X server's key repeat could not be set";
    constexpr int kRepeats = 12;
    int clicks = 0;
    QObject::connect(form_->apply1, &QPushButton::clicked, form_.get(), [&] { ++clicks; });
    const struct {
        const char* name;
        unsigned long keysym;
        Qt::Key key;
        bool warns;
        int clicksWhileHeld;
    } cases[] = {
        {"Return", x_display::kReturn, Qt::Key_Return, false, 1},
        {"keypad Enter", x_display::kKeypadEnter, Qt::Key_Enter, false, 1},
        {"Space", x_display::kSpace, Qt::Key_Space, false, 0},
        // Its click is counted once the box it opens has closed.
        {"Return opening the warning box", x_display::kReturn, Qt::Key_Return, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.warns) {
            form_->ShowToolOutput(kTwoObjects);
            form_->port1->setText("47808;x");  // refused by "Apply", with a warning box
        }
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get(), 30000));
        form_->apply1->setFocus();
        ASSERT_TRUE(pumpUntil([&] { return form_->apply1->hasFocus(); }, 30000));
        clicks = 0;
        KeyHold hold(c.keysym, c.key, kRepeats);
        int clicksWhileHeld = -1;
        hold.whileHeld = [&] { clicksWhileHeld = clicks; };
        hold.start();
        ASSERT_TRUE(hold.sent());
        // Bounded only against a program that never gets the key: the hold
        // itself ends after its repeats, however fast they are handled.
        EXPECT_TRUE(pumpUntil([&] { return hold.over(); }, 30000)) << "the held key's events did not all arrive";
        std::cout << "[ measured ] " << c.name << " held for " << hold.presses() - 1 << " repeats, " << hold.marked()
                  << " of them marked as repeats by Qt\n";
        EXPECT_GE(hold.presses(), 1 + kRepeats);
        EXPECT_EQ(clicksWhileHeld, c.clicksWhileHeld) << "clicks while the key was held";
        EXPECT_EQ(clicks, 1) << "one press, one click";
        if (c.warns) {
            EXPECT_TRUE(hold.boxOpenAtEnd()) << "a repeat closed the warning box";
        }
        form_->port1->setText("47808");
    }
}

// Space held on "Apply": a repeat's release that Qt did not mark (as it
// often does not) comes while the key is still down on the display, and
// clicks nothing; the key's last release clicks, as after an unheld Space.
// The key is held through XTEST with no repeat of the server's own, and the
// repeat's unmarked release and press are given to the button as X sends
// them (one time stamp, the key's own code), so that no machine's speed
// decides whether Qt marks them.
TEST_F(BrowserScreen, HeldSpaceClicksAtItsLastRelease) {
    x_display::KeyRepeatRate rate(600000, 1000);  // no repeat of the server's during the test
    ASSERT_TRUE(rate.active()) << "the X server's key repeat could not be set";
    int clicks = 0;
    QObject::connect(form_->apply1, &QPushButton::clicked, form_.get(), [&] { ++clicks; });
    form_->apply1->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return form_->apply1->hasFocus(); }, 30000));
    KeyCounter space(Qt::Key_Space);
    ASSERT_TRUE(x_display::keyDown(x_display::kSpace));
    ASSERT_TRUE(pumpUntil([&] { return space.presses == 1; }, 30000)) << "the press did not arrive";
    ASSERT_NE(space.keycode, 0u);
    EXPECT_TRUE(form_->apply1->isDown());
    for (quint64 time : {5000u, 5040u}) {
        for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
            QKeyEvent repeat(type, Qt::Key_Space, Qt::NoModifier, space.keycode, 0x20, 0, " ", false);
            repeat.setTimestamp(time);
            QApplication::sendEvent(form_->apply1, &repeat);
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 0) << "a repeat's release clicked while the key was held";
    EXPECT_TRUE(form_->apply1->isDown());
    ASSERT_TRUE(x_display::keyUp(x_display::kSpace));
    EXPECT_TRUE(pumpUntil([&] { return space.releases == 1; }, 30000)) << "the release did not arrive";
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1) << "the last release clicks";
    EXPECT_FALSE(form_->apply1->isDown());
}

// A refresh puts the wait window up and then blocks the UI thread while the
// tool runs (here a stand-in that answers and stays until the window has been
// seen painted, a minute at most): the window is on the screen, painted,
// before the tool has finished.
TEST_F(BrowserScreen, WaitWindowIsPaintedWhileTheToolRuns) {
    testing_support::FakeTick frozen;  // the tool stays as long as it must, never cut short
    ASSERT_TRUE(platform::fileExists(platform::programFolder() + kBacnetToolName));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect area(screen.center() - QPoint(277 / 2, 112 / 2), QSize(277, 112));
    auto painted = [](const QImage& shot) { return x_display::shareOf(shot, 0xFFFFFF) > 0.6; };
    form_->move(screen.right() - form_->width(), 0);  // clear of the screen's centre
    screen_grab::settle(*form_);
    ASSERT_FALSE(painted(x_display::grab(area))) << "the area already looks painted";

    qputenv("BACEPICS_STANDIN_OBJECTS", "9");
    const std::string seen = folder_ + "window-seen";
    qputenv("BACEPICS_STANDIN_STAY_UNTIL", QByteArray::fromStdString(seen));
    x_display::Watch watch(area, [&, seen](const QImage& shot) {
        const bool shown = painted(shot);
        if (shown) std::ofstream(seen).put('x');
        return shown;
    });
    while (watch.reads() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto started = Clock::now();
    form_->Button1Click();
    const auto ended = Clock::now();
    watch.stop();
    qunsetenv("BACEPICS_STANDIN_STAY_UNTIL");
    qunsetenv("BACEPICS_STANDIN_OBJECTS");

    EXPECT_EQ(form_->Listi1->count(), 10);
    const auto first = watch.firstSeen();
    ASSERT_TRUE(first.has_value()) << "the wait window never showed painted during the refresh; black share "
                                   << x_display::shareOf(watch.lastImage(), 0x000000);
    std::cout << "[ measured ] refresh: wait window painted on the screen " << msBetween(started, *first)
              << " ms after the refresh began; the refresh took " << msBetween(started, ended) << " ms\n";
    // Painted while the UI thread was blocked by the tool's run (compared with
    // the refresh's end, not with a time: a busy machine is slow).
    EXPECT_LT(*first, ended);
}

namespace browser_screen_more {

// X keysyms of the letters and the modifier these tests press.
constexpr unsigned long kControl = 0xffe3;
constexpr unsigned long kLetterA = 0x61;
constexpr unsigned long kLetterV = 0x76;
constexpr unsigned long kLetterZ = 0x7a;

// What the stand-in tool recorded of its last start: "name=value" lines.
std::map<std::string, std::string> recordedStart(const std::string& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

}  // namespace browser_screen_more

// Values pasted into the three fields with blanks around them, as a user
// pastes them: Ctrl+A and Ctrl+V, real keys. The pasted key starts the
// refresh's delay; the refresh then hands the tool the values without their
// blanks and lists the device, and "Apply" writes them so into the host's row.
TEST_F(BrowserScreen, PastedValuesLoseTheBlanksAroundThem) {
    using namespace browser_screen_more;
    testing_support::FakeTick frozen;  // the tool is never cut short by a busy machine
    testing_support::useFreshRuntimeFolder();
    testing_support::TestHostProcess host({"--row", "5", "--cell", "DRIVER,5,BACNET"});
    const std::string record = folder_ + "record.txt";
    qputenv("BACEPICS_STANDIN_RECORD", QByteArray::fromStdString(record));
    const struct {
        QLineEdit* field;
        const char* pasted;
        const char* value;
    } pastes[] = {{form_->di, " 1234 ", "1234"}, {form_->port1, "\t47808  ", "47808"}, {form_->ip1, "  127.0.0.1 ", "127.0.0.1"}};
    for (const auto& p : pastes) {
        SCOPED_TRACE(p.value);
        QGuiApplication::clipboard()->setText(p.pasted);
        clickInto(p.field);
        ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
        ASSERT_TRUE(x_display::pressKey(kLetterV, {kControl}));
        EXPECT_TRUE(pumpUntil([&] { return p.field->text() == p.pasted; }, 30000))
            << "the paste did not arrive: " << p.field->text().toStdString();
    }
    ASSERT_TRUE(form_->Timer1->isActive()) << "the pasting keys did not start the refresh's delay";
    form_->Timer1Timer();
    testing_support::pumpUntilWaitWindowGone();
    qunsetenv("BACEPICS_STANDIN_RECORD");
    auto recorded = recordedStart(record);
    EXPECT_EQ(recorded["argc"], "1");
    EXPECT_EQ(recorded["arg1"], "1234");
    EXPECT_EQ(recorded["BACNET_BBMD_PORT"], "47808");
    EXPECT_EQ(recorded["BACNET_IP_PORT"], "47809");
    EXPECT_EQ(recorded["BACNET_BBMD_ADDRESS"], "127.0.0.1");
    EXPECT_EQ(form_->Listi1->count(), 6);
    EXPECT_EQ(form_->Status1->text(), "6 objects of device 1234 listed.");

    ASSERT_TRUE(x_display::click(globalCentre(form_->apply1)));
    EXPECT_TRUE(pumpUntil([&] { return host.requests().size() >= 6; }, 30000))
        << "Apply wrote nothing: " << platform::fromQString(form_->Status1->text());
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(CONFIG,5)"), "47808:127.0.0.1");
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM2,5)"), "1234");
}

// What "Apply" writes is what the lists show selected, as README says: right
// after a listing, the first object (the device) and its first property; a
// search that no object matches leaves the object chosen by a click, and
// "Apply" writes that one. Real clicks and keys.
TEST_F(BrowserScreen, ApplyWritesWhatTheListsShowSelected) {
    using namespace browser_screen_more;
    testing_support::FakeTick frozen;
    testing_support::useFreshRuntimeFolder();
    testing_support::TestHostProcess host({"--row", "5", "--cell", "DRIVER,5,BACNET"});
    listTheDevice();
    ASSERT_EQ(form_->Listi1->count(), 6);
    EXPECT_EQ(form_->Listi1->currentRow(), 0);
    EXPECT_EQ(form_->Propi1->currentItem()->text(), "object-name");
    ASSERT_TRUE(x_display::click(globalCentre(form_->apply1)));
    EXPECT_TRUE(pumpUntil([&] { return host.requests().size() >= 6; }, 30000)) << "Apply wrote nothing";
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM1,5)"), "device 1231 object-name");

    // A click on the third object and on its third property.
    QListWidget* objects = form_->Listi1;
    ASSERT_TRUE(x_display::click(objects->viewport()->mapToGlobal(objects->visualItemRect(objects->item(2)).center())));
    ASSERT_TRUE(pumpUntil([&] { return objects->currentRow() == 2; }, 30000)) << "the click did not choose the object";
    QListWidget* properties = form_->Propi1;
    ASSERT_GE(properties->count(), 3);
    ASSERT_TRUE(x_display::click(properties->viewport()->mapToGlobal(properties->visualItemRect(properties->item(2)).center())));
    ASSERT_TRUE(pumpUntil([&] { return properties->currentRow() == 2; }, 30000)) << "the click did not choose the property";
    const std::string chosen = "analog-output 1 " + platform::fromQString(properties->item(2)->text());

    clickInto(form_->Searcher1);
    ASSERT_TRUE(x_display::pressKey(kLetterZ));
    ASSERT_TRUE(x_display::pressKey(kLetterZ));
    ASSERT_TRUE(pumpUntil([&] { return form_->Searcher1->text() == "zz"; }, 30000)) << "the keys did not arrive";
    EXPECT_EQ(objects->currentRow(), 2) << "a search matching nothing moved the selection";
    EXPECT_EQ(properties->currentRow(), 2);
    const size_t before = host.requests().size();
    ASSERT_TRUE(x_display::click(globalCentre(form_->apply1)));
    EXPECT_TRUE(pumpUntil([&] { return host.requests().size() >= before + 6; }, 30000)) << "Apply wrote nothing";
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM1,5)"), chosen);
}

// While the tool runs, the UI thread is blocked and paints nothing: the line
// under the lists must already say what is asked, not show the last run's
// red failure. Read from the screen during the run (the stand-in stays until
// the line has been seen), against the same line shown beforehand.
TEST_F(BrowserScreen, TheLineSaysWhatIsAskedWhileTheToolRuns) {
    testing_support::FakeTick frozen;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    form_->move(screen.right() - form_->width(), 0);  // clear of the wait window in the screen's centre
    form_->ip1->setText("127.0.0.1");
    const QRect area(form_->Status1->mapToGlobal(QPoint(0, 0)), form_->Status1->size());
    // The line as the screen shows it once `status` is painted: read until
    // it differs from what was there and two reads agree (a busy display
    // server may show the old line for longer than a settle waits).
    auto shownOnceChanged = [&](const StatusLine& status) {
        const QImage before = x_display::grab(area);
        form_->ShowStatus(status);
        QImage shown;
        const bool changed = pumpUntil([&] {
            screen_grab::settle(*form_);
            shown = x_display::grab(area);
            return !shown.isNull() && shown != before && shown == x_display::grab(area);
        }, 30000);
        return changed ? shown : QImage();
    };
    const QImage asking = shownOnceChanged(AskingStatus({"1231", "47808", "127.0.0.1", ""}));
    ASSERT_FALSE(asking.isNull()) << "the asking line was never shown";
    ASSERT_FALSE(shownOnceChanged({"The BACnet tool failed: an earlier run", true}).isNull())
        << "the failure line was never shown in place of the asking one";

    const std::string seen = folder_ + "line-seen";
    qputenv("BACEPICS_STANDIN_STAY_UNTIL", QByteArray::fromStdString(seen));
    x_display::Watch watch(area, [&, seen](const QImage& shot) {
        const bool shown = shot == asking;
        if (shown) std::ofstream(seen).put('x');
        return shown;
    });
    while (watch.reads() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    form_->Button1Click();
    const auto ended = Clock::now();
    watch.stop();
    qunsetenv("BACEPICS_STANDIN_STAY_UNTIL");
    const auto first = watch.firstSeen();
    if (!first) {
        // What the screen showed instead, beside what was looked for.
        watch.lastImage().save(QString::fromStdString(folder_ + "line-last-read.png"));
        asking.save(QString::fromStdString(folder_ + "line-asking.png"));
    }
    ASSERT_TRUE(first.has_value()) << "the line never said what was asked during the run (the last read and the "
                                      "line looked for are in " << folder_ << ")";
    EXPECT_LT(*first, ended);
    EXPECT_EQ(form_->Status1->text(), "6 objects of device 1231 listed.");
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// X keysyms of digits are their ASCII codes.
constexpr unsigned long digitKey(char digit) { return static_cast<unsigned long>(digit); }

// Types `digits` as real keys.
bool typeDigits(const char* digits) {
    for (const char* d = digits; *d; ++d)
        if (!x_display::pressKey(digitKey(*d))) return false;
    return true;
}

}  // namespace

// A row of the host describes one device. "Apply" clicked at once after a
// new instance is typed (real keys and click) writes nothing while the lists
// still show the device listed before: the line says to wait for the listing
// of the device typed. Once that listing has come, "Apply" writes it.
TEST_F(BrowserScreen, ApplyAtOnceAfterAFieldChangeWaitsForTheListingOfTheDeviceTyped) {
    using namespace browser_screen_more;
    testing_support::FakeTick frozen;
    testing_support::useFreshRuntimeFolder();
    testing_support::TestHostProcess host({"--row", "5", "--cell", "DRIVER,5,BACNET"});
    listTheDevice();
    ASSERT_EQ(form_->Listi1->count(), 6);

    clickInto(form_->di);
    ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
    ASSERT_TRUE(typeDigits("4321"));
    ASSERT_TRUE(pumpUntil([&] { return form_->di->text() == "4321"; }, 30000)) << "the keys did not arrive";
    ASSERT_TRUE(x_display::click(globalCentre(form_->apply1)));
    const std::string waitLine = StatusText(Status::ApplyListingPending, {"4321", "127.0.0.1", "47808"});
    EXPECT_TRUE(pumpUntil([&] { return platform::fromQString(form_->Status1->text()) == waitLine; }, 30000))
        << "the line says: " << platform::fromQString(form_->Status1->text());
    EXPECT_TRUE(host.requests().empty()) << "Apply asked the host: " << host.requests().front();
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM2,5)"), "");

    ASSERT_TRUE(form_->Timer1->isActive()) << "the typed instance did not start the refresh's delay";
    form_->Timer1Timer();
    testing_support::pumpUntilWaitWindowGone();
    ASSERT_GT(form_->Listi1->count(), 0);
    const size_t before = host.requests().size();
    ASSERT_TRUE(x_display::click(globalCentre(form_->apply1)));
    EXPECT_TRUE(pumpUntil([&] { return host.requests().size() >= before + 6; }, 30000))
        << "Apply wrote nothing: " << platform::fromQString(form_->Status1->text());
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM1,5)"), "device 4321 object-name");
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(CONFIG,5)"), "47808:127.0.0.1");
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM2,5)"), "4321");
}

// The browser on a desktop: a window manager that gives the keyboard focus to
// each window it maps that takes it, as a user's desktop does.
class BrowserOnADesktopScreen : public BrowserScreen {
protected:
    void SetUp() override {
        if (!x_display::available()) GTEST_SKIP() << "needs an X display read and driven from outside the program";
        manager_ = std::make_unique<x_display::WindowManager>();
        if (!manager_->active()) GTEST_SKIP() << "needs the window manager openbox (apt package openbox)";
        BrowserScreen::SetUp();
    }
    // A manager may keep a new window from taking the focus while the user
    // works elsewhere: the focus is given as a user's click on the window
    // would give it.
    void activate() override {
        ASSERT_TRUE(x_display::giveFocus(form_->winId()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get(), 30000)) << "the window did not get the focus";
    }
    void TearDown() override {
        BrowserScreen::TearDown();
        manager_.reset();
    }
    std::unique_ptr<x_display::WindowManager> manager_;
};

// Keys typed at any moment of a refresh reach the field and start the next
// refresh: before it (during its delay), as the "Wait..." box appears, while
// the tool runs (the UI thread is blocked then: the keys wait in the display's
// queue) and right after it. The box must never take the focus from the
// field, or the keys typed while it has it are gone. The run's tool stays
// until the keys of the box's time have been sent.
TEST_F(BrowserOnADesktopScreen, KeysTypedAtEveryMomentOfARefreshReachTheField) {
    using namespace browser_screen_more;
    testing_support::FakeTick frozen;  // the tool stays as long as it must, never cut short
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    form_->move(screen.right() - form_->width(), 0);  // clear of the box in the screen's centre
    form_->ip1->setText("127.0.0.1");
    screen_grab::settle(*form_);
    const QRect box(screen.center() - QPoint(277 / 2, 112 / 2), QSize(277, 112));
    auto boxShown = [](const QImage& shot) { return x_display::shareOf(shot, 0xFFFFFF) > 0.6; };
    ASSERT_FALSE(boxShown(x_display::grab(box))) << "the area already looks like the box";
    const std::string record = folder_ + "record.txt";
    qputenv("BACEPICS_STANDIN_RECORD", QByteArray::fromStdString(record));

    clickInto(form_->di);
    ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
    ASSERT_TRUE(typeDigits("56"));  // before
    ASSERT_TRUE(pumpUntil([&] { return form_->di->text() == "56"; }, 30000)) << "the keys did not arrive";
    ASSERT_TRUE(form_->Timer1->isActive());

    const std::string typed = folder_ + "typed";
    qputenv("BACEPICS_STANDIN_STAY_UNTIL", QByteArray::fromStdString(typed));
    x_display::Watch watch(box, boxShown);
    while (watch.reads() < 1) std::this_thread::sleep_for(1ms);
    const unsigned long formWindow = form_->winId();
    unsigned long focusWhileUp = 0;
    std::thread typist([&] {
        const auto limit = Clock::now() + 30s;
        while (!watch.firstSeen() && Clock::now() < limit) std::this_thread::sleep_for(1ms);
        typeDigits("7");  // as the box appears
        // A while later, the box still up: a window manager has long given
        // the focus to whichever window it gives it.
        std::this_thread::sleep_for(300ms);
        focusWhileUp = x_display::inputFocus();
        typeDigits("8");  // while the tool runs
        std::ofstream(typed).put('x');
    });
    const auto started = Clock::now();
    form_->Timer1Timer();  // the delay has passed: the refresh runs
    const auto ended = Clock::now();
    ASSERT_TRUE(typeDigits("9"));  // right after
    typist.join();
    watch.stop();
    qunsetenv("BACEPICS_STANDIN_STAY_UNTIL");
    ASSERT_TRUE(watch.firstSeen().has_value()) << "the box never showed";
    std::cout << "[ measured ] the box showed " << msBetween(started, *watch.firstSeen())
              << " ms after the refresh began; the refresh took " << msBetween(started, ended) << " ms\n";
    EXPECT_EQ(focusWhileUp, formWindow) << "the focus left the browser's window while the box was up";
    EXPECT_TRUE(pumpUntil([&] { return form_->di->text() == "56789"; }, 30000))
        << "the field holds \"" << platform::fromQString(form_->di->text()) << "\"";
    EXPECT_TRUE(form_->Timer1->isActive()) << "the keys did not start the next refresh's delay";
    // The next refresh, when the delay has passed, asks the device typed.
    EXPECT_TRUE(pumpUntil([&] { return recordedStart(record)["arg1"] == "56789"; }, 30000))
        << "the next refresh asked \"" << recordedStart(record)["arg1"] << "\"";
    testing_support::pumpUntilWaitWindowGone();
    qunsetenv("BACEPICS_STANDIN_RECORD");
}

namespace {

// X keysyms of the editing keys these tests press.
constexpr unsigned long kEnd = 0xff57;
constexpr unsigned long kLeft = 0xff51;
constexpr unsigned long kBackSpace = 0xff08;
constexpr unsigned long kLetterC = 0x63;

// The centre of a list's item `row` on the screen.
QPoint itemCentre(QListWidget* list, int row) {
    return list->viewport()->mapToGlobal(list->visualItemRect(list->item(row)).center());
}

// True when every pixel of `shot` is the colour of its first: an empty list's
// inside, with no item's text or highlight.
bool uniform(const QImage& shot) {
    if (shot.isNull()) return false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != shot.pixel(0, 0)) return false;
    return true;
}

// Every event the display sent before now has been handled: a Shift pressed
// now arrives after them (X delivers one device's events in order).
bool displayEventsHandled() {
    KeyCounter shift(Qt::Key_Shift);
    return x_display::pressKey(x_display::kShift) && pumpUntil([&] { return shift.releases > 0; }, 30000);
}

}  // namespace

// Keys that leave the three fields as they were (End and Left in the
// instance, Ctrl+A and Ctrl+C in the port, Return in the address) start no
// refresh: "Apply" at once writes the object and property chosen by real
// clicks. A key that changes the text and one that changes it back start the
// refresh's delay; that refresh lists the same device and keeps the choice,
// which "Apply" then writes again.
TEST_F(BrowserScreen, AKeyThatChangesNothingKeepsTheChoiceForApply) {
    using namespace browser_screen_more;
    testing_support::FakeTick frozen;
    testing_support::useFreshRuntimeFolder();
    testing_support::TestHostProcess host({"--row", "5", "--cell", "DRIVER,5,BACNET"});
    listTheDevice();
    ASSERT_EQ(form_->Listi1->count(), 6);
    ASSERT_TRUE(x_display::click(itemCentre(form_->Listi1, 1)));
    ASSERT_TRUE(pumpUntil([&] { return form_->Listi1->currentRow() == 1; }, 30000)) << "the click did not choose";
    ASSERT_GE(form_->Propi1->count(), 4);
    ASSERT_TRUE(x_display::click(itemCentre(form_->Propi1, 3)));
    ASSERT_TRUE(pumpUntil([&] { return form_->Propi1->currentRow() == 3; }, 30000)) << "the click did not choose";
    const std::string chosen = "analog-input 1 " + platform::fromQString(form_->Propi1->item(3)->text());

    clickInto(form_->di);
    ASSERT_TRUE(x_display::pressKey(kEnd));
    ASSERT_TRUE(x_display::pressKey(kLeft));
    clickInto(form_->port1);
    ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
    ASSERT_TRUE(x_display::pressKey(kLetterC, {kControl}));
    clickInto(form_->ip1);
    ASSERT_TRUE(x_display::pressKey(x_display::kReturn));
    ASSERT_TRUE(displayEventsHandled());
    EXPECT_FALSE(form_->Timer1->isActive()) << "a key that changed nothing started the refresh's delay";
    ASSERT_TRUE(x_display::click(globalCentre(form_->apply1)));
    EXPECT_TRUE(pumpUntil([&] { return host.requests().size() >= 6; }, 30000))
        << "Apply wrote nothing: " << platform::fromQString(form_->Status1->text());
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM1,5)"), chosen);

    clickInto(form_->di);
    ASSERT_TRUE(x_display::pressKey(kEnd));
    ASSERT_TRUE(x_display::pressKey(x_display::kDigit5));
    ASSERT_TRUE(x_display::pressKey(kBackSpace));
    ASSERT_TRUE(displayEventsHandled());
    EXPECT_EQ(form_->di->text(), "1231");
    ASSERT_TRUE(form_->Timer1->isActive()) << "the edits did not start the refresh's delay";
    form_->Timer1Timer();
    testing_support::pumpUntilWaitWindowGone();
    EXPECT_EQ(form_->Status1->text(), "6 objects of device 1231 listed.");
    EXPECT_EQ(form_->Listi1->currentRow(), 1);
    EXPECT_EQ(form_->Propi1->currentRow(), 3);
    foundation::AskHost("PLANILHA.TEXTO(PARAM1,5,cleared)");
    const size_t before = host.requests().size();
    ASSERT_TRUE(x_display::click(globalCentre(form_->apply1)));
    EXPECT_TRUE(pumpUntil([&] { return host.requests().size() >= before + 6; }, 30000))
        << "Apply wrote nothing: " << platform::fromQString(form_->Status1->text());
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM1,5)"), chosen);
}

// The tool holds the UI thread while it runs (here a device that answers only
// once the test has clicked): a click on "Apply" and one on the old object
// list made then wait in the queue. Delivered after the new listing is in
// place, they choose nothing and write nothing, then or later; the line says
// "Apply" was pressed during the run. For the device listed, the choice made
// before is kept; for a new device typed, the line says to choose again, and
// "Apply" writes nothing until an object and a property are chosen.
TEST_F(BrowserScreen, ClicksDuringASlowRunAreNotAppliedToTheNewListing) {
    using namespace browser_screen_more;
    testing_support::FakeTick frozen;  // the tool stays as long as it must, never cut short
    testing_support::useFreshRuntimeFolder();
    testing_support::TestHostProcess host({"--row", "5", "--cell", "DRIVER,5,BACNET"});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    form_->move(screen.right() - form_->width(), 0);  // clear of the wait window in the screen's centre
    screen_grab::settle(*form_);
    listTheDevice();
    ASSERT_EQ(form_->Listi1->count(), 6);
    ASSERT_TRUE(x_display::click(itemCentre(form_->Listi1, 1)));
    ASSERT_TRUE(pumpUntil([&] { return form_->Listi1->currentRow() == 1; }, 30000)) << "the click did not choose";
    ASSERT_TRUE(x_display::click(itemCentre(form_->Propi1, 3)));
    ASSERT_TRUE(pumpUntil([&] { return form_->Propi1->currentRow() == 3; }, 30000)) << "the click did not choose";
    const std::string property = platform::fromQString(form_->Propi1->item(3)->text());
    const QPoint apply = globalCentre(form_->apply1), thirdObject = itemCentre(form_->Listi1, 2);
    const std::string pressed = StatusText(Status::ApplyDuringRefresh);
    // The inside of the object list on the screen: while the tool runs it must
    // show the list emptied, not the old device's objects.
    const QRect listInside(form_->Listi1->viewport()->mapToGlobal(QPoint(2, 2)),
                           form_->Listi1->viewport()->size() - QSize(4, 4));

    for (const bool newDevice : {false, true}) {
        SCOPED_TRACE(newDevice ? "a new device typed" : "the device listed");
        if (newDevice) {
            clickInto(form_->di);
            ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
            ASSERT_TRUE(typeDigits("5681"));
            ASSERT_TRUE(pumpUntil([&] { return form_->di->text() == "5681"; }, 30000)) << "the keys did not arrive";
        }
        const std::string started = folder_ + (newDevice ? "started-new" : "started-same");
        const std::string clicked = folder_ + (newDevice ? "clicked-new" : "clicked-same");
        qputenv("BACEPICS_STANDIN_RECORD", QByteArray::fromStdString(started));
        qputenv("BACEPICS_STANDIN_STAY_UNTIL", QByteArray::fromStdString(clicked));
        screen_grab::settle(*form_);
        ASSERT_FALSE(uniform(x_display::grab(listInside))) << "the list does not show the listing";
        std::atomic<bool> clicks{false}, emptied{false};
        std::thread user([&] {
            const auto limit = Clock::now() + std::chrono::seconds(30);
            while (!std::filesystem::exists(started) && Clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            while (!(emptied = uniform(x_display::grab(listInside))) && Clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            clicks = x_display::click(apply) && x_display::click(thirdObject);
            std::ofstream(clicked).put('x');  // the device answers now
        });
        form_->Timer1Timer();
        user.join();
        qunsetenv("BACEPICS_STANDIN_RECORD");
        qunsetenv("BACEPICS_STANDIN_STAY_UNTIL");
        ASSERT_TRUE(clicks) << "the clicks could not be sent";
        EXPECT_TRUE(emptied) << "while the tool ran, the list still showed the old listing";
        testing_support::pumpUntilWaitWindowGone();
        ASSERT_TRUE(displayEventsHandled());
        EXPECT_TRUE(host.requests().empty()) << "a click made during the run wrote: " << host.requests().front();
        EXPECT_NE(form_->Listi1->currentRow(), 2) << "a click on the old list chose in the new one";
        const std::string line = platform::fromQString(form_->Status1->text());
        if (newDevice) {
            EXPECT_EQ(line, "6 objects of device 5681 listed.\n" +
                                StatusText(Status::ChoiceOfAnotherDevice, {"analog-input 1", property, "1231"}) +
                                "\n" + pressed);
            EXPECT_EQ(form_->Listi1->currentRow(), 0);
        } else {
            EXPECT_EQ(line, "6 objects of device 1231 listed.\n" + pressed);
            EXPECT_EQ(form_->Listi1->currentRow(), 1) << "the refresh of the device listed dropped the choice";
            EXPECT_EQ(form_->Propi1->currentRow(), 3);
        }
    }

    // After the line said to choose again, "Apply" refuses what the lists
    // select, the listing's own first choice, and an object chosen alone:
    // the property is the listing's too. Its property chosen as well (a
    // click on the one already selected), "Apply" writes them.
    const std::string chooseAgain = StatusText(Status::ApplyChooseAgain);
    const auto refused = [&] {
        form_->ShowStatus({"", false});
        if (!x_display::click(apply)) return false;
        return pumpUntil([&] { return platform::fromQString(form_->Status1->text()) == chooseAgain; }, 30000);
    };
    EXPECT_TRUE(refused()) << "the line says: " << platform::fromQString(form_->Status1->text());
    ASSERT_TRUE(x_display::click(itemCentre(form_->Listi1, 1)));
    ASSERT_TRUE(pumpUntil([&] { return form_->Listi1->currentRow() == 1; }, 30000)) << "the click did not choose";
    EXPECT_TRUE(refused()) << "the line says: " << platform::fromQString(form_->Status1->text());
    EXPECT_TRUE(host.requests().empty()) << "Apply wrote what the user did not choose: " << host.requests().front();
    ASSERT_EQ(form_->Propi1->currentRow(), 0);
    ASSERT_TRUE(x_display::click(itemCentre(form_->Propi1, 0)));
    ASSERT_TRUE(x_display::click(apply));
    EXPECT_TRUE(pumpUntil([&] { return host.requests().size() >= 6; }, 30000))
        << "Apply wrote nothing: " << platform::fromQString(form_->Status1->text());
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM1,5)"), "analog-input 1 object-name");
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM2,5)"), "5681");
}

namespace {

// X keysym of the full stop.
constexpr unsigned long kPeriod = 0x2e;

// Types `text` (digits and full stops) as real keys.
bool typeAddress(const char* text) {
    for (const char* c = text; *c; ++c)
        if (!x_display::pressKey(*c == '.' ? kPeriod : digitKey(*c))) return false;
    return true;
}

}  // namespace

// A fresh install in a program folder the user may not write: at the first
// start the sample device 1231 does not answer, and its refusal (the
// browser's words and the tool's two lines) shares the line under the lists
// with the note that the fields are not saved. The note is whole on the
// screen, before the tool's lines, which are cut instead; and it is said
// again at the next refresh, which lists the device the user typed with
// real keys, still unsaved.
TEST_F(BrowserScreen, AProgramFolderThatCannotBeWrittenIsSaidWholeAtEveryRefresh) {
    using namespace browser_screen_more;
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root, to take root's rights over a read-only folder from this thread";
    testing_support::FakeTick frozen;  // the tool is never cut short by a busy machine
    const std::string program = testing_support::makeTempFolder("readonly_program");
    ASSERT_EQ(::chmod(program.c_str(), 0555), 0);
    struct Writable {
        std::string folder;
        ~Writable() {
            ::chmod(folder.c_str(), 0755);
            std::filesystem::remove_all(folder);
        }
    } cleanUp{program};
    testing_support::ThreadWithoutFileOverrides readOnly;
    ASSERT_TRUE(readOnly.active()) << "root's rights over the folder could not be taken from this thread";
    const std::string file = program + "bacnetlist.ini";

    // The first start of the program installed there.
    form_.reset();
    foundation::SetSavedValuesFile(file);
    foundation::ResetFieldValuesState();
    form_ = std::make_unique<TFBacneti1>();
    screen_grab::showTopLevel(*form_, form_->size());
    activate();
    qputenv("BACEPICS_STANDIN_ERROR", "Error: Unable to bind to 1231 after waiting 1 seconds.\nError: APDU Timeout! (2s)");
    // The window's own refresh, two seconds after it opened.
    EXPECT_TRUE(pumpUntil([&] { return form_->Status1->text().startsWith("No device 1231 answered"); }, 30000))
        << "the line says: " << platform::fromQString(form_->Status1->text());
    testing_support::pumpUntilWaitWindowGone();
    qunsetenv("BACEPICS_STANDIN_ERROR");
    // Why, as a full disk's failure says why.
    ASSERT_EQ(form_->FieldsSaveFailure(), "Unable to write to " + file + ": its folder is read-only for this user");
    EXPECT_FALSE(std::filesystem::exists(file));
    const std::string note = StatusText(Status::FieldsNotSaved, {form_->FieldsSaveFailure()});
    std::string line = platform::fromQString(form_->Status1->text());
    EXPECT_NE(line.find("\n" + note + "\nThe tool: Error: APDU Timeout! (2s)"), std::string::npos)
        << "the note is not whole before the tool's lines: " << line;
    EXPECT_TRUE(testing_support::statusLineWholeOnScreen(*form_->Status1)) << line;
    EXPECT_EQ(form_->Status1->font().pixelSize(), kStatusPixels);

    // The user's device typed: the next refresh lists it, and says it again.
    clickInto(form_->di);
    ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
    ASSERT_TRUE(typeDigits("1234"));
    clickInto(form_->ip1);
    ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
    ASSERT_TRUE(typeAddress("127.0.0.1"));
    EXPECT_TRUE(pumpUntil([&] { return form_->Status1->text().startsWith("6 objects of device 1234 listed."); }, 30000))
        << "the line says: " << platform::fromQString(form_->Status1->text());
    testing_support::pumpUntilWaitWindowGone();
    line = platform::fromQString(form_->Status1->text());
    EXPECT_EQ(line, "6 objects of device 1234 listed.\n" + note);
    EXPECT_TRUE(testing_support::statusLineWholeOnScreen(*form_->Status1)) << line;
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A value pasted with an invisible character inside (a soft hyphen, as a
// hyphenated document brings one): the character is dropped, as the field
// shows the value without it, so the device lists and is saved as the
// digits typed. Then the port typed and the instance pasted as full-width
// digits (real keys): refused, and nothing of it saved, so the next start
// shows the device listed, never the pair of an old instance and the new
// port. Fields typed and the window closed within the refresh's delay are
// saved as well, all three.
TEST_F(BrowserScreen, TheNextStartShowsADeviceTheUserTyped) {
    using namespace browser_screen_more;
    testing_support::FakeTick frozen;
    const std::string file = folder_ + "fields.ini";
    const auto saved = [&] { return foundation::IniFile(file).ReadSectionValues("DATABASE"); };
    const auto paste = [&](QLineEdit* field, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        clickInto(field);
        ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
        ASSERT_TRUE(x_display::pressKey(kLetterV, {kControl}));
        ASSERT_TRUE(pumpUntil([&] { return field->text() == text; }, 30000)) << "the paste did not arrive";
    };
    const auto restart = [&] {
        form_.reset();
        foundation::ResetFieldValuesState();
        form_ = std::make_unique<TFBacneti1>();
        form_->Timer1->stop();
        screen_grab::showTopLevel(*form_, form_->size());
        activate();
    };
    const std::string record = folder_ + "record.txt";
    qputenv("BACEPICS_STANDIN_RECORD", QByteArray::fromStdString(record));

    paste(form_->di, QString::fromUtf16(u"2600\u00AD01"));
    clickInto(form_->ip1);
    ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
    ASSERT_TRUE(typeAddress("127.0.0.1"));
    ASSERT_TRUE(pumpUntil([&] { return form_->ip1->text() == "127.0.0.1"; }, 30000)) << "the keys did not arrive";
    ASSERT_TRUE(form_->Timer1->isActive());
    form_->Timer1Timer();
    testing_support::pumpUntilWaitWindowGone();
    EXPECT_EQ(recordedStart(record)["arg1"], "260001");
    EXPECT_EQ(platform::fromQString(form_->Status1->text()), "6 objects of device 260001 listed.");
    const std::vector<std::string> listed{"di=260001", "port1=47808", "ip1=127.0.0.1"};
    EXPECT_EQ(saved(), listed);
    EXPECT_EQ(testing_support::readFileBytes(file).find('\xAD'), std::string::npos) << "saved with the soft hyphen";

    clickInto(form_->port1);
    ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
    ASSERT_TRUE(typeDigits("47820"));
    paste(form_->di, QString::fromUtf16(u"\uFF12\uFF16\uFF10\uFF10\uFF10\uFF11"));
    ASSERT_EQ(form_->port1->text(), "47820");
    form_->Timer1Timer();
    testing_support::pumpUntilWaitWindowGone();
    EXPECT_EQ(platform::fromQString(form_->Status1->text()),
              StatusText(Status::RefreshFieldRefused,
                         {StatusText(Status::NotAnInstance, {"<U+FF12><U+FF16><U+FF10><U+FF10><U+FF10><U+FF11>"})}));
    EXPECT_EQ(saved(), listed) << "a field saved without the others";
    restart();
    EXPECT_EQ(form_->di->text(), "260001");
    EXPECT_EQ(form_->port1->text(), "47808");
    EXPECT_EQ(form_->ip1->text(), "127.0.0.1");

    clickInto(form_->di);
    ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
    ASSERT_TRUE(typeDigits("4321"));
    clickInto(form_->port1);
    ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
    ASSERT_TRUE(typeDigits("47820"));
    ASSERT_TRUE(pumpUntil([&] { return form_->port1->text() == "47820"; }, 30000)) << "the keys did not arrive";
    ASSERT_TRUE(form_->Timer1->isActive()) << "closed within the refresh's delay";
    form_->close();
    EXPECT_EQ(saved(), (std::vector<std::string>{"di=4321", "port1=47820", "ip1=127.0.0.1"}));
    restart();
    EXPECT_EQ(form_->di->text(), "4321");
    EXPECT_EQ(form_->port1->text(), "47820");
    qunsetenv("BACEPICS_STANDIN_RECORD");
}

// "Apply" pressed while the tool runs (the UI thread is blocked: the press
// waits in the queue) and let go only after the run: the button never saw
// its press, so the release clicks nothing, and the line says it was
// pressed during the run, as for a whole click then. Nothing is written.
TEST_F(BrowserScreen, APressDuringTheRunLetGoAfterItIsSaid) {
    using namespace browser_screen_more;
    testing_support::FakeTick frozen;
    testing_support::useFreshRuntimeFolder();
    testing_support::TestHostProcess host({"--row", "5", "--cell", "DRIVER,5,BACNET"});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    form_->move(screen.right() - form_->width(), 0);  // clear of the wait window in the screen's centre
    screen_grab::settle(*form_);
    listTheDevice();
    ASSERT_EQ(form_->Listi1->count(), 6);
    const QPoint apply = globalCentre(form_->apply1);
    const std::string started = folder_ + "started", pressed = folder_ + "pressed";
    qputenv("BACEPICS_STANDIN_RECORD", QByteArray::fromStdString(started));
    qputenv("BACEPICS_STANDIN_STAY_UNTIL", QByteArray::fromStdString(pressed));
    std::atomic<bool> down{false};
    std::thread user([&] {
        const auto limit = Clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(started) && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        down = x_display::pressButton(apply);
        std::ofstream(pressed).put('x');  // the device answers now
    });
    form_->Timer1Timer();
    user.join();
    qunsetenv("BACEPICS_STANDIN_RECORD");
    qunsetenv("BACEPICS_STANDIN_STAY_UNTIL");
    ASSERT_TRUE(down) << "the press could not be sent";
    testing_support::pumpUntilWaitWindowGone();
    ASSERT_TRUE(x_display::releaseButton(apply));
    ASSERT_TRUE(displayEventsHandled());
    EXPECT_EQ(platform::fromQString(form_->Status1->text()),
              "6 objects of device 1231 listed.\n" + StatusText(Status::ApplyDuringRefresh));
    EXPECT_TRUE(host.requests().empty()) << "the press written: " << host.requests().front();
}

namespace browser_screen_long_texts {

// `length` characters of a line copied from a commissioning sheet.
QString sheetText(int length) {
    const QString line = "AHU-3 supply fan VFD, BACnet/IP 192.168.10.25 port 47808 instance 1231, panel LP-2 room 114, ";
    QString text;
    while (text.size() < length) text += line;
    return text.left(length);
}

// The window as the screen shows it, saved as "<BB_SCREEN_DUMP><name>.png"
// when that variable is set (to look at the line's pixels).
void dumpWindow(const QWidget& form, const char* name) {
    const char* dump = std::getenv("BB_SCREEN_DUMP");
    if (!dump) return;
    const QRect area(form.mapToGlobal(QPoint(0, 0)), form.size());
    x_display::grab(area).save(QString::fromLocal8Bit(dump) + name + ".png");
}

}  // namespace browser_screen_long_texts

// Three lines with more than the line under the lists holds, made as a user
// makes them: a 374-character paste into the address field in a read-only
// install whose folder's path has 99 characters (the refusal quotes the
// field, the note says the fields are not saved), a 642-character paste in a
// writable one, and a 300-byte tool line without a blank with "Apply"
// pressed during the run. Each time the screen shows the whole label (its
// last line too), the browser's words and notes whole, what was pasted or
// printed shortened with "…" after it, and the tool tip holds everything.
TEST_F(BrowserScreen, LongPastesAndToolLinesLeaveTheBrowsersWordsWhole) {
    using namespace browser_screen_more;
    using namespace browser_screen_long_texts;
    testing_support::FakeTick frozen;  // the tool is never cut short by a busy machine
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto placed = [&] {
        form_->move(screen.right() - form_->width(), 0);  // clear of the wait window in the screen's centre
        screen_grab::settle(*form_);
    };
    // `words` shown whole, after each of them in `quotedAfter` the start of
    // `quoted` and "…", on a line whole on the screen.
    const auto expectWhole = [&](const char* name, const std::vector<std::string>& words, const std::string& quoted) {
        SCOPED_TRACE(name);
        screen_grab::settle(*form_);
        const QString shown = form_->Status1->text();
        const std::string joined = platform::fromQString(QString(shown).remove('\n'));
        EXPECT_TRUE(testing_support::statusLineWholeOnScreen(*form_->Status1)) << joined;
        for (const std::string& w : words) EXPECT_NE(joined.find(w), std::string::npos) << w << "\nshown: " << joined;
        const size_t at = joined.find(words.front()) + words.front().size();
        const size_t mark = joined.find('\x85', at);
        EXPECT_TRUE(mark != std::string::npos && mark > at + 20 &&
                    joined.substr(at, mark - at) == quoted.substr(0, mark - at))
            << "the quoted part is not its start and a mark: " << joined;
        for (const QString& line : shown.split('\n')) EXPECT_FALSE(line.startsWith(QChar(0x2026))) << joined;
        EXPECT_EQ(form_->Status1->toolTip().size() > shown.size(), true);
        std::cout << "[ shown ] " << name << " at " << form_->Status1->font().pixelSize() << " px:\n"
                  << shown.toStdString() << "\n";
        dumpWindow(*form_, name);
    };
    const auto paste = [&](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        clickInto(form_->ip1);
        ASSERT_TRUE(x_display::pressKey(kLetterA, {kControl}));
        ASSERT_TRUE(x_display::pressKey(kLetterV, {kControl}));
        ASSERT_TRUE(pumpUntil([&] { return form_->ip1->text() == text; }, 30000)) << "the paste did not arrive";
        ASSERT_TRUE(form_->Timer1->isActive()) << "the paste did not start the refresh's delay";
        form_->Timer1Timer();
        testing_support::pumpUntilWaitWindowGone();
    };
    const std::string addressWords =
        "\" is not an IPv4 address (four numbers from 0 to 255 without leading zeros, separated by dots, as "
        "192.168.0.10). The BACnet tool was not run.";

    // A writable install: the 642-character paste.
    placed();
    paste(sheetText(642));
    expectWhole("paste-642-writable", {"The address \"", addressWords}, platform::fromQString(sheetText(642)));

    // The tool's 300-byte line without a blank, "Apply" clicked while it runs.
    form_->ip1->setText("127.0.0.1");
    const std::string started = folder_ + "started", pressed = folder_ + "pressed";
    qputenv("BACEPICS_STANDIN_RECORD", QByteArray::fromStdString(started));
    qputenv("BACEPICS_STANDIN_STAY_UNTIL", QByteArray::fromStdString(pressed));
    qputenv("BACEPICS_STANDIN_ERROR", QByteArray(300, 'x'));
    std::atomic<bool> clicked{false};
    std::thread user([&] {
        const auto limit = Clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(started) && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        clicked = x_display::click(globalCentre(form_->apply1));
        std::ofstream(pressed).put('x');  // the tool ends now
    });
    form_->Timer1Timer();
    user.join();
    for (const char* name : {"BACEPICS_STANDIN_RECORD", "BACEPICS_STANDIN_STAY_UNTIL", "BACEPICS_STANDIN_ERROR"})
        qunsetenv(name);
    ASSERT_TRUE(clicked) << "the click could not be sent";
    testing_support::pumpUntilWaitWindowGone();
    ASSERT_TRUE(displayEventsHandled());
    expectWhole("tool-line-300-apply-pressed", {"The BACnet tool failed: ", StatusText(Status::ApplyDuringRefresh)},
                std::string(200, 'x'));

    // A read-only install whose folder's path has 99 characters.
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root, to take root's rights over a read-only folder from this thread";
    std::string program = testing_support::makeTempFolder("readonly_program");
    program += std::string(98 - program.size(), 'p') + "/";
    ASSERT_EQ(program.size(), 99u);
    ASSERT_EQ(::mkdir(program.c_str(), 0555), 0);
    struct Writable {
        std::string folder;
        ~Writable() {
            ::chmod(folder.c_str(), 0755);
            std::filesystem::remove_all(std::filesystem::path(folder).parent_path().parent_path());
        }
    } cleanUp{program};
    testing_support::ThreadWithoutFileOverrides readOnly;
    ASSERT_TRUE(readOnly.active()) << "root's rights over the folder could not be taken from this thread";
    form_.reset();
    foundation::SetSavedValuesFile(program + "bacnetlist.ini");
    foundation::ResetFieldValuesState();
    form_ = std::make_unique<TFBacneti1>();
    form_->Timer1->stop();
    screen_grab::showTopLevel(*form_, form_->size());
    activate();
    placed();
    // The first refresh (the window's own, of the sample device) could not
    // save the fields: said at every refresh from then on.
    form_->Button1Click();
    testing_support::pumpUntilWaitWindowGone();
    paste(sheetText(374));
    ASSERT_FALSE(form_->FieldsSaveFailure().empty());
    expectWhole("paste-374-read-only-99",
                {"The address \"", addressWords, StatusText(Status::FieldsNotSaved, {form_->FieldsSaveFailure()})},
                platform::fromQString(sheetText(374)));
}
