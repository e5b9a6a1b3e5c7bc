/*
 * Places exactly two child widgets on either side of a bar that lies posic_ pixels along the split
 * axis, counted from the far end when Contrario is set. In percentual mode posic_ is worked out
 * from percent_. laidOut_ marks the layout as current: setters clear it and LayOut redoes the work
 * only when it is clear, with LayOut called from Paint, from a resize and from some setters. A
 * drag shows the line_ overlay and, on release, moves the bar, lays the panes out again and calls
 * Altera.
 */
#include "controls/splitter.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/ui/arrow_keys.h"
#include "platform/base/guard.h"

namespace controls {

using namespace platform;

TVSplit::TVSplit(Component* owner, QWidget* parent) : CanvasWidget(parent), Component(owner) {
    resize(300, 150);
    // Mouse tracking lets the cursor change over the bar with no button held.
    setMouseTracking(true);
    line_ = new QWidget(this);
    // The drag line lets the mouse through, so moves keep reaching the splitter.
    line_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line_->setAutoFillBackground(true);
    QPalette pal = line_->palette();
    pal.setColor(QPalette::Window, QColor(96, 96, 96));
    line_->setPalette(pal);
    line_->hide();
}

TVSplit::~TVSplit() = default;

// Percentages are of the split axis (the height when the panes are stacked),
// less the bar and one pixel.
std::int32_t TVSplit::percentPlace() const {
    // Contrario counts from the other end: 30 becomes 70. For example an axis of 300 with a bar of
    // 9 and 30% gives 290 · 30 / 100 = 87.
    const double p = Contrario ? 100.0 - percent_ : percent_;
    return static_cast<std::int32_t>(std::nearbyint((axisSize() - barWidth_ - 1) * p / 100.0));
}

void TVSplit::SetPosic(std::int32_t value) {
    // In percentual mode a pixel position is ignored; SetPosicPercentual is the setter that works
    // there.
    if (percentual_) return;
    posic_ = value;
    laidOut_ = false;
    LayOut();
    Repaint();
}

void TVSplit::SetPosicPercentual(double value) {
    if (!percentual_) return;
    percent_ = value;
    posic_ = percentPlace();
    laidOut_ = false;
    LayOut();
    Repaint();
}

void TVSplit::SetHorizontal(bool value) {
    horizontal_ = value;
    laidOut_ = false;
    Repaint();
    LayOut();
}

// There is no LayOut call here; the next Paint lays the panes out again.
void TVSplit::Setr3d(bool value) {
    r3d_ = value;
    laidOut_ = false;
    Repaint();
}

void TVSplit::SetLargura(std::int32_t value) {
    largura_ = value;
    // The bar and the smallest position both become Largura + 2.
    barWidth_ = value + 2;
    minimum_ = value + 2;
    laidOut_ = false;
}

void TVSplit::SetPercentual(bool value) {
    percentual_ = value;
    laidOut_ = false;
}

int TVSplit::barCoordinate(bool forMouse) const {
    const int size = axisSize();
    const int far = Contrario ? size : 0;
    // Contrario with posic_ past the far end puts the bar at barWidth_. Layout uses this only when
    // the panes are stacked.
    if (Contrario && posic_ > far && (forMouse || !horizontal_)) return barWidth_;
    // Size 300, Contrario and posic_ 100 give 200, the distance from the near edge.
    return std::abs(posic_ - far);
}

void TVSplit::LayOut() {
    if (laidOut_) return;
    posic_ = std::max(posic_, minimum_);
    if (percentual_) posic_ = percentPlace();
    std::vector<QWidget*> kids;
    for (QObject* o : children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w != line_ && !w->isWindow()) kids.push_back(w);
    auto tagOf = [](QWidget* w) -> std::intptr_t {
        auto* c = dynamic_cast<Component*>(w);
        return c ? c->tag : 0;
    };
    // A child tagged 2 counts toward the two but blocks the layout. A child tagged 1 listed first
    // is placed second.
    if (kids.size() == 2 && tagOf(kids[0]) != 2 && tagOf(kids[1]) != 2) {
        QWidget* first = kids[0];
        QWidget* second = kids[1];
        if (tagOf(kids[0]) == 1) std::swap(first, second);
        const int e = r3d_ ? 1 : 0;
        const int d = barCoordinate(false);
        const int half = barWidth_ / 2;
        const int W = width(), H = height();
        // Negative sizes become 0 when the widget is too small.
        auto place = [](QWidget* w, int x, int y, int cw, int ch) { w->setGeometry(x, y, std::max(0, cw), std::max(0, ch)); };
        if (horizontal_) {
            // W 300, d 100, bar 7 and e 1: the first pane spans x 1..97 and the second starts at
            // 103, 196 wide.
            place(first, e, e, d - e - 2, H - 2 * e);
            place(second, d + half, e, W - d - half - e, H - 2 * e);
        } else {
            place(first, e, e, W - 2 * e, d - half);
            place(second, e, d + half - e + 1, W - 2 * e, H - d - half - e);
        }
    }
    // Marked done even when no layout was done, until the next setter or resize.
    laidOut_ = true;
}

void TVSplit::Paint() {
    // Settings changed by setters that do not lay out themselves are applied here.
    LayOut();
    TCanvas& c = Canvas();
    c.Pen = TPen{};
    c.Brush = TBrush{};
    c.Brush.Color = Color;
    c.FillRect({0, 0, width(), height()});
    if (r3d_) {
        const int W = width(), H = height();
        c.Pen.Color = clBtnShadow;
        c.MoveTo(0, H - 1);
        c.LineTo(0, 0);
        c.LineTo(W, 0);
        c.Pen.Color = clBtnHighlight;
        c.MoveTo(W - 1, 0);
        c.LineTo(W - 1, H - 1);
        c.LineTo(-1, H - 1);
    }
}

void TVSplit::resizeEvent(QResizeEvent* event) {
    CanvasWidget::resizeEvent(event);
    // In percentual mode the position is worked out again from the new size; otherwise it stays in
    // pixels.
    laidOut_ = false;
    LayOut();
}

QWidget* TVSplit::DragLine() const { return dragging_ && line_->isVisible() ? line_ : nullptr; }

void TVSplit::showLine(int place) {
    // The line is at most 4 pixels on the far side of `place`, whatever the bar's width.
    const int h = barWidth_ / 2, k = std::min(h, 4);
    QRect r;
    if (horizontal_)
        r = QRect(QPoint(place - h - 1, 0), QPoint(place + k - 2, height() - 2));
    else
        r = QRect(QPoint(0, place - k - 2), QPoint(width() - 2, place + k - 2));
    line_->setGeometry(r);
    line_->show();
    line_->raise();
}

void TVSplit::stopDragging() {
    dragging_ = false;
    line_->hide();
}

void TVSplit::mousePressEvent(QMouseEvent* event) {
    // A locked splitter cancels any drag in progress.
    if (Bloqueado) {
        stopDragging();
        return;
    }
    const QPoint at = event->position().toPoint();
    const int c = horizontal_ ? at.x() : at.y();
    const int bar = barCoordinate(true);
    // The grab zone reaches barWidth_ to each side of the bar: with the bar at 100 and a width of
    // 7, from 93 to 107.
    if (c >= bar - barWidth_ && c <= bar + barWidth_) {
        dragging_ = true;
        dragPlace_ = c;
        showLine(c);
    }
}

void TVSplit::mouseMoveEvent(QMouseEvent* event) {
    if (Bloqueado) {
        stopDragging();
        return;
    }
    const QPoint at = event->position().toPoint();
    int c = horizontal_ ? at.x() : at.y();
    if (dragging_) {
        // The std::max keeps the clamp range valid when the axis is shorter than two bars.
        c = std::clamp(c, barWidth_, std::max(barWidth_, axisSize() - barWidth_));
        showLine(c);
        dragPlace_ = c;
        setCursor(Qt::SplitHCursor);
        return;
    }
    const int bar = barCoordinate(true);
    if (c >= bar - barWidth_ && c <= bar + barWidth_)
        setCursor(horizontal_ ? Qt::SplitHCursor : Qt::SplitVCursor);
    else
        unsetCursor();
}

void TVSplit::mouseReleaseEvent(QMouseEvent* event) {
    if (Bloqueado) {
        stopDragging();
        return;
    }
    unsetCursor();
    if (!dragging_) return;
    const QPoint at = event->position().toPoint();
    const int size = axisSize();
    // The bar goes where the button is released, clamped to the widget, not to the last drawn
    // line.
    const int c = std::clamp(horizontal_ ? at.x() : at.y(), 0, std::max(0, size));
    line_->hide();
    SetPosic(Contrario ? size - c : c);
    if (percentual_) {
        const int divisor = size - barWidth_ - 1;
        // With an axis of 300 and a bar of 9, the divisor is 290 and a release at 145 gives 50%.
        SetPosicPercentual(divisor > 0 ? c * 100.0 / divisor : 50.0);
    }
    Repaint();
    dragging_ = false;
    laidOut_ = false;
    LayOut();
    if (Altera) runGuarded("TVSplit.Altera", [this] { Altera(this); });
}

// A double click starts a drag just like a press.
void TVSplit::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// Key presses and releases are swallowed rather than passed to the base class.
void TVSplit::keyPressEvent(QKeyEvent*) {}

void TVSplit::keyReleaseEvent(QKeyEvent*) {}

bool TVSplit::event(QEvent* event) {
    if (claimArrowKey(event)) return true;
    return CanvasWidget::event(event);
}

}  // namespace controls
