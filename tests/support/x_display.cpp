/*
 * Reads the X screen and sends input through XTEST, each call on an Xlib connection of its own
 * that is opened and closed within that call, so no X state is kept between calls. Watch is the
 * exception: its thread keeps one connection for its whole run, and the thread's results reach
 * other threads through atomics and a mutex. KeyRepeatRate and WindowManager change the display
 * for as long as they live and undo the change in their destructors. Without BB_TEST_XLIB, every
 * call reports failure or gives a null image.
 */
#include "tests/support/x_display.h"
#include "tests/support/bounded_child.h"

#include <QGuiApplication>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp below, so openbox starts with this process's environment, DISPLAY
// included.
extern char** environ;

#ifdef BB_TEST_XLIB
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#endif

namespace x_display {

#ifdef BB_TEST_XLIB
namespace {

// A connection of this test's own, closed when it goes.
struct Connection {
    // XOpenDisplay(nullptr) takes the display from DISPLAY; a failed open leaves null, which
    // operator bool reports.
    Display* display = XOpenDisplay(nullptr);
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
    explicit operator bool() const { return display != nullptr; }
};

// The fixed shifts of 16, 8 and 0 fit masks of 0xFF0000, 0x00FF00 and 0x0000FF. For example, pixel
// 0x336699 gives red 0x33, green 0x66 and blue 0x99; available() asks for a depth of at least 24.
// A null image comes back when the server returns no XImage.
QImage read(Display* display, const QRect& area) {
    XImage* shot = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(),
                             static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), AllPlanes,
                             ZPixmap);
    if (!shot) return {};
    QImage image(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            row[x] = qRgb(static_cast<int>((pixel & shot->red_mask) >> 16), static_cast<int>((pixel & shot->green_mask) >> 8),
                          static_cast<int>(pixel & shot->blue_mask));
        }
    }
    XDestroyImage(shot);
    return image;
}

// XSync waits until the server has taken the faked events, so they are not lost when the
// connection closes and the caller sees their effect afterwards. The result is false when there is
// no connection or no XTEST.
bool withXTest(const std::function<void(Display*)>& send) {
    Connection c;
    if (!c) return false;
    int event, error, major, minor;
    if (!XTestQueryExtension(c.display, &event, &error, &major, &minor)) return false;
    send(c.display);
    XSync(c.display, False);
    return true;
}

}  // namespace

// Any platform other than xcb, such as offscreen, leaves the Qt window off this display, so false
// is returned without opening a connection.
bool available() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    Connection c;
    if (!c) return false;
    int event, error, major, minor;
    return XTestQueryExtension(c.display, &event, &error, &major, &minor) && DefaultDepth(c.display, 0) >= 24;
}

QImage grab(const QRect& area) {
    Connection c;
    return c ? read(c.display, area) : QImage();
}

// The time stamp is taken after the read finishes, so firstSeen() is never earlier than the pixels
// it describes. reads_ also counts reads that gave a null image.
void Watch::run() {
    Connection c;
    if (!c) return;
    while (!stop_.load()) {
        QImage now = read(c.display, area_);
        const auto at = Clock::now();
        reads_.fetch_add(1);
        if (!now.isNull()) {
            // The predicate runs before the lock is taken, so a slow `seen` never blocks
            // firstSeen() or lastImage(). first_ is set only once, by the first read that matches.
            const bool seen = seen_(now);
            std::lock_guard<std::mutex> guard(lock_);
            if (seen && !first_) {
                first_ = at;
                firstImage_ = now;
            }
            lastImage_ = std::move(now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool movePointer(QPoint at) {
    return withXTest([&](Display* d) { XTestFakeMotionEvent(d, -1, at.x(), at.y(), CurrentTime); });
}

// Modifiers go down in the given order and come up in reverse. Shift+Tab, for example, sends Shift
// down, Tab down, Tab up, Shift up.
bool pressKey(unsigned long keysym, std::initializer_list<unsigned long> modifierKeysyms) {
    return withXTest([&](Display* d) {
        std::vector<KeyCode> held;
        for (unsigned long m : modifierKeysyms) held.push_back(XKeysymToKeycode(d, m));
        for (KeyCode k : held) XTestFakeKeyEvent(d, k, True, CurrentTime);
        const KeyCode key = XKeysymToKeycode(d, keysym);
        XTestFakeKeyEvent(d, key, True, CurrentTime);
        XTestFakeKeyEvent(d, key, False, CurrentTime);
        for (auto k = held.rbegin(); k != held.rend(); ++k) XTestFakeKeyEvent(d, *k, False, CurrentTime);
    });
}

bool keyDown(unsigned long keysym) {
    return withXTest([&](Display* d) { XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), True, CurrentTime); });
}

bool keyUp(unsigned long keysym) {
    return withXTest([&](Display* d) { XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), False, CurrentTime); });
}

// The old autorepeat state and rate are saved first. If XKB cannot report the rate, nothing is
// changed and active_ stays false. Autorepeat is turned on before the new rate is set, because the
// rate has no effect while repeat is off.
KeyRepeatRate::KeyRepeatRate(unsigned delayMs, unsigned intervalMs) {
    Connection c;
    if (!c) return;
    XKeyboardState state;
    XGetKeyboardControl(c.display, &state);
    wasOn_ = state.global_auto_repeat == AutoRepeatModeOn;
    if (!XkbGetAutoRepeatRate(c.display, XkbUseCoreKbd, &delayMs_, &intervalMs_)) return;
    XAutoRepeatOn(c.display);
    active_ = XkbSetAutoRepeatRate(c.display, XkbUseCoreKbd, delayMs, intervalMs);
    XSync(c.display, False);
}

// Restores only what the constructor changed; when the constructor returned early, active_ is
// false and the server is left alone.
KeyRepeatRate::~KeyRepeatRate() {
    if (!active_) return;
    Connection c;
    if (!c) return;
    XkbSetAutoRepeatRate(c.display, XkbUseCoreKbd, delayMs_, intervalMs_);
    if (!wasOn_) XAutoRepeatOff(c.display);
    XSync(c.display, False);
}

namespace {

// Whether the root window names a window manager that is running: the
// property EWMH managers set once they have taken the display.
bool managerRunning(Display* d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A property holding exactly one item (the manager's check window) counts as named; any other
    // read gives false.
    const bool named = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format,
                                          &count, &after, &data) == Success &&
                       data && count == 1;
    if (data) XFree(data);
    return named;
}

}  // namespace

// openbox's output goes to /dev/null. The display is polled every 10 ms for up to 30 s for the
// check property.
WindowManager::WindowManager() {
    Connection c;
    if (!c) return;
    // A property left by a manager before this one would pass for this one's.
    XDeleteProperty(c.display, DefaultRootWindow(c.display), XInternAtom(c.display, "_NET_SUPPORTING_WM_CHECK", False));
    XSync(c.display, False);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    char name[] = "openbox", session[] = "--sm-disable";
    char* argv[] = {name, session, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "openbox", &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return;
    pid_ = pid;
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < limit) {
        if (managerRunning(c.display)) {
            active_ = true;
            return;
        }
        // Reaps an openbox that quit before taking the display, and clears pid_ so the destructor
        // sends no signal to a reused pid.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Also stops an openbox that never became active within the 30 s, since pid_ stays set then.
WindowManager::~WindowManager() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    testing_support::waitForChild(pid_);
}

unsigned long inputFocus() {
    Connection c;
    if (!c) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(c.display, &focus, &revert);
    return focus;
}

// Always true once connected; whether the server accepted the focus change is not checked.
bool giveFocus(unsigned long window) {
    Connection c;
    if (!c) return false;
    XRaiseWindow(c.display, window);
    XSetInputFocus(c.display, window, RevertToParent, CurrentTime);
    XSync(c.display, False);
    return true;
}

// Button 1 is pressed and released at the same point, after the pointer has moved there.
bool click(QPoint at) {
    return withXTest([&](Display* d) {
        XTestFakeMotionEvent(d, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
    });
}

bool pressButton(QPoint at) {
    return withXTest([&](Display* d) {
        XTestFakeMotionEvent(d, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
    });
}

bool releaseButton(QPoint at) {
    return withXTest([&](Display* d) {
        XTestFakeMotionEvent(d, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
    });
}

#else

// Without Xlib, every entry point fails, so available() is false and the tests that need the
// display skip.
bool available() { return false; }
QImage grab(const QRect&) { return {}; }
void Watch::run() {}
bool movePointer(QPoint) { return false; }
bool pressKey(unsigned long, std::initializer_list<unsigned long>) { return false; }
bool click(QPoint) { return false; }
bool keyDown(unsigned long) { return false; }
bool keyUp(unsigned long) { return false; }
KeyRepeatRate::KeyRepeatRate(unsigned, unsigned) {}
KeyRepeatRate::~KeyRepeatRate() = default;
WindowManager::WindowManager() {}
WindowManager::~WindowManager() = default;
unsigned long inputFocus() { return 0; }
bool giveFocus(unsigned long) { return false; }
bool pressButton(QPoint) { return false; }
bool releaseButton(QPoint) { return false; }

#endif

// The alpha byte is masked off before comparing. For example, 2,500 pixels of 0xFF0000 in a
// 100×100 image give 0.25.
double shareOf(const QImage& image, unsigned rgb) {
    if (image.isNull()) return 0;
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    long count = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) count += (row[x] & 0xFFFFFFu) == rgb;
    }
    return static_cast<double>(count) / (static_cast<double>(pixels.width()) * pixels.height());
}

// thread_ is declared last, so it starts only after area_, seen_ and the other members it uses are
// built.
Watch::Watch(const QRect& area, std::function<bool(const QImage&)> seen)
    : area_(area), seen_(std::move(seen)), thread_([this] { run(); }) {}

Watch::~Watch() { stop(); }

// Can be called again, as the destructor does: after the first join the thread is no longer
// joinable.
void Watch::stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

// These getters copy under lock_, because the watching thread writes first_ and both images while
// they are called.
std::optional<Clock::time_point> Watch::firstSeen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return first_;
}

QImage Watch::firstSeenImage() const {
    std::lock_guard<std::mutex> guard(lock_);
    return firstImage_;
}

QImage Watch::lastImage() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastImage_;
}

}  // namespace x_display
