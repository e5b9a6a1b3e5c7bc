/*
 * Shows one process-wide hint box below the mouse after a delay. ShowHintBalloon stores the
 * control's screen rectangle and the text in a singleton that is made on first use, removes any
 * box already shown and restarts a timer. When the timer fires, HintBalloonTimerFired checks that
 * the cursor is still inside that rectangle, paints the text into an image and shows it in a
 * frameless tool-tip window.
 */
#include "controls/hint_balloon.h"

#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "platform/canvas/canvas.h"
#include "platform/canvas/color.h"
#include "platform/base/guard.h"
#include "platform/base/unit_owned.h"

namespace controls {
namespace {

// The box's top-left corner sits 20 pixels below the mouse, at the same x.
constexpr QPoint kOffset(0, 20);

class BalloonWindow : public QWidget {
public:
    explicit BalloonWindow(QImage picture)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
          picture_(std::move(picture)) {
        // Together with the next two attributes, this keeps the balloon from taking focus, from
        // ending the application when it closes, and from catching clicks meant for the control
        // beneath it.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(picture_.size());
    }
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, picture_);
    }

private:
    QImage picture_;
};

struct Balloon {
    std::string text;
    QRect area;
    QPoint lastPosition{-100, -100};
    // Freed by the unit's shut-down, never by the exit handlers.
    platform::UnitOwned<QTimer> timer;
    platform::UnitOwned<BalloonWindow> window;
};

Balloon& balloon() {
    static Balloon b;
    return b;
}

QTimer& timer() {
    Balloon& b = balloon();
    // The timer is made on first need. Its handler reads the cursor when it fires, not when the
    // hint was asked for.
    if (!b.timer) {
        b.timer.reset(new QTimer);
        b.timer->setInterval(kHintBalloonDelayMs);
        QObject::connect(b.timer.get(), &QTimer::timeout, [] {
            platform::runGuarded("hint balloon", [] { HintBalloonTimerFired(QCursor::pos()); });
        });
    }
    return *b.timer;
}

}  // namespace

void ShowHintBalloon(QWidget* control, const std::string& text, int) {
    if (!control) return;
    Balloon& b = balloon();
    b.area = QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
    b.text = text;
    HideHintBalloon();
    // HideHintBalloon has already stopped the timer, so a second request within the delay restarts
    // the full countdown for the new control.
    timer().start();
}

void HideHintBalloon() {
    platform::runGuarded("HideHintBalloon", [] {
        Balloon& b = balloon();
        if (b.timer && b.timer->isActive()) b.timer->stop();
        if (b.window) b.window->hide();
        b.window.reset();
    });
}

void HintBalloonTimerFired(QPoint mouse) {
    using namespace platform;
    Balloon& b = balloon();
    if (b.timer) b.timer->stop();
    // Any earlier window is removed before the position test, so a fire with the mouse outside
    // leaves no balloon.
    if (b.window) b.window.reset();
    // Strictly inside the control.
    if (!(mouse.x() > b.area.left() && mouse.x() < b.area.right() + 1 && mouse.y() > b.area.top() &&
          mouse.y() < b.area.bottom() + 1))
        return;
    // For a control at x 100 with width 50, right() is 149, so the test above accepts x from 101
    // to 149. The left and top edge pixels do not count.
    b.lastPosition = mouse;
    const int x1 = mouse.x() + kOffset.x(), y1 = mouse.y() + kOffset.y();

    QImage measure(1, 1, QImage::Format_RGB32);
    TCanvas probe(&measure);
    // An empty text is measured as "W" so the box still has a height.
    const int tw = probe.TextWidth(b.text), th = probe.TextHeight(b.text.empty() ? "W" : b.text);
    const int w = tw + probe.TextWidth("W");
    // Worked example: text 60 wide and "W" 10 wide give w 70, so the box is 105 wide. Text 14 high
    // makes it 28 tall, so the image is 106 by 29.
    const int x2 = x1 + w / 2 + w, y2 = y1 + 2 * th;

    // The box in its own coordinates: (0, 0) is (x1, y1).
    const int bx = x2 - x1, by = y2 - y1;
    QImage picture(bx + 1, by + 1, QImage::Format_RGB32);
    picture.fill(Qt::white);
    TCanvas c(&picture);
    c.Brush.Color = 0x02FFFFFF;
    c.FillRect({1, 1, bx, by});
    c.Pen.Color = 0xEEEEEE;
    c.MoveTo(0, by);
    c.LineTo(0, 0);
    c.LineTo(bx, 0);
    c.MoveTo(bx - 1, 1);
    c.LineTo(bx - 1, by - 1);
    c.LineTo(1, by - 1);
    c.Pen.Color = 0x333333;
    c.MoveTo(bx, 0);
    c.LineTo(bx, by);
    c.LineTo(0, by);
    c.Brush.Style = bsClear;
    c.Font.Color = 0x999999;
    // With those numbers the text starts at x 17 (w / 4) and y 7, centred vertically.
    c.TextOut(w / 4, by / 2 - th / 2, b.text);

    b.window.reset(new BalloonWindow(std::move(picture)));
    b.window->move(x1, y1);
    b.window->show();
}

bool HintBalloonPending() { return balloon().timer && balloon().timer->isActive(); }

QWidget* HintBalloonWindow() { return balloon().window.get(); }

void FinalizeHintBalloon() {
    Balloon& b = balloon();
    b.window.reset();
    b.timer.reset();
    b.text.clear();
}

}  // namespace controls
