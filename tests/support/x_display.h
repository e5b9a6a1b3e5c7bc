#pragma once
// The X display seen from outside the program under test: a connection of
// its own reads the screen (what any other client would see, also while the
// program's UI thread is blocked) and sends real input through the XTEST
// extension (the X server delivers it as it delivers a user's keys and
// clicks). On the offscreen platform, or where Xlib or XTEST are missing,
// available() is false and the screen tests that need it skip.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace x_display {

using Clock = std::chrono::steady_clock;

// Whether the tests run on an X display that can be read and driven from outside.
bool available();

// One read of `area` (root-window coordinates) of the screen; null when it cannot be read.
QImage grab(const QRect& area);

// Share of the pixels of `image` that are exactly `rgb` (0xRRGGBB), 0..1.
double shareOf(const QImage& image, unsigned rgb);

// Reads `area` of the screen again and again on a thread and connection of
// its own, from construction until stop(), and keeps the time of the first
// read for which `seen` holds.
class Watch {
public:
    Watch(const QRect& area, std::function<bool(const QImage&)> seen);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void stop();
    // When `seen` first held, if it did.
    std::optional<Clock::time_point> firstSeen() const;
    // The first image for which `seen` held (null when none) and the last read.
    QImage firstSeenImage() const;
    QImage lastImage() const;
    int reads() const { return reads_.load(); }

private:
    void run();

    QRect area_;
    std::function<bool(const QImage&)> seen_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reads_{0};
    mutable std::mutex lock_;
    std::optional<Clock::time_point> first_;
    QImage firstImage_, lastImage_;
    std::thread thread_;
};

// X keysyms of the keys the tests press.
inline constexpr unsigned long kTab = 0xff09;
inline constexpr unsigned long kReturn = 0xff0d;
inline constexpr unsigned long kKeypadEnter = 0xff8d;
inline constexpr unsigned long kShift = 0xffe1;
inline constexpr unsigned long kDigit5 = 0x0035;
inline constexpr unsigned long kSpace = 0x0020;

// Real input through XTEST; false when it could not be sent.
// Moves the pointer to `at` (root coordinates).
bool movePointer(QPoint at);
// Presses and releases the key of `keysym` (an X keysym, e.g. XK_Tab),
// holding the keys of `modifierKeysyms` (e.g. XK_Shift_L) meanwhile.
bool pressKey(unsigned long keysym, std::initializer_list<unsigned long> modifierKeysyms = {});
// Presses (or releases) the key of `keysym` alone and leaves it so: held
// down, the X server repeats it as it repeats a user's held key.
bool keyDown(unsigned long keysym);
bool keyUp(unsigned long keysym);

// The X server's key repeat for as long as the object lives: autorepeat on,
// the first repeat `delayMs` after the press, then one every `intervalMs`;
// the server's own settings are put back when it goes. active() is false
// when the server could not be asked (no XKB).
class KeyRepeatRate {
public:
    KeyRepeatRate(unsigned delayMs, unsigned intervalMs);
    ~KeyRepeatRate();
    KeyRepeatRate(const KeyRepeatRate&) = delete;
    KeyRepeatRate& operator=(const KeyRepeatRate&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    bool wasOn_ = true;
    unsigned delayMs_ = 0, intervalMs_ = 0;
};

// A real window manager on the display for as long as the object lives, as a
// user's desktop has one: openbox, which gives the keyboard focus to each
// window it maps that takes it (ICCCM's input hint; EWMH's user time 0 says
// "not now"). active() is false when openbox is missing or did not take the
// display within half a minute; the tests that need it skip then.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    int pid_ = -1;
};

// The X window that holds the keyboard focus (0 when it cannot be read).
unsigned long inputFocus();
// Raises `window` and gives it the keyboard focus, as a window manager does
// for a user's click on it; false when the display cannot be reached.
bool giveFocus(unsigned long window);

// Clicks the first pointer button at `at`.
bool click(QPoint at);
// Moves the pointer to `at` and presses (or releases) the first button
// there, for drags: motions between the two carry the held button.
bool pressButton(QPoint at);
bool releaseButton(QPoint at);

}  // namespace x_display
