#include "foundation/gauge_bar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "foundation/tolerant_number.h"
#include "platform/color_value.h"
#include "platform/guard.h"

namespace foundation {
namespace {

// Larger pictures than this are not painted: no gauge is that big, and a
// wild rectangle must not allocate gigabytes.
constexpr int kMaxGaugeSide = 16384;

// A filled rectangle with a one-pixel outline, as the window system draws
// one: the right and bottom coordinates are excluded, corners in any order.
void outlinedRect(QPainter& p, int x1, int y1, int x2, int y2, const QColor& pen, const QColor& brush) {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    const int w = x2 - x1, h = y2 - y1;
    if (w <= 0 || h <= 0) return;
    p.fillRect(x1, y1, w, h, pen);
    if (w > 2 && h > 2) p.fillRect(x1 + 1, y1 + 1, w - 2, h - 2, brush);
}

// A position far outside the range gives a bar end far outside the picture;
// clamp before it becomes an int.
int clampedPixel(double value) {
    return static_cast<int>(std::clamp<std::int64_t>(RoundHalfEven(value), -kMaxGaugeSide, 2 * kMaxGaugeSide));
}

}  // namespace

double LinearInterpolate(double x, double y1, double x1, double y2, double x2) {
    if (x1 == x2) return 0;
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

TMGauge::TMGauge(platform::Component* owner, QWidget* parent) : QWidget(parent), Component(owner) {
    resize(200, 150);
    // The whole control is painted each time: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMGauge::SetPosic(std::int32_t value) {
    posic_ = value;
    paintNow();
}

void TMGauge::SetMax(std::int32_t value) {
    max_ = value;
    paintNow();
}

void TMGauge::SetMin(std::int32_t value) {
    min_ = value;
    paintNow();
}

void TMGauge::MM(std::int32_t max, std::int32_t min, std::int32_t position) {
    SetValues(max, min, position);
    paintNow();
}

void TMGauge::SetValues(std::int32_t max, std::int32_t min, std::int32_t position) {
    max_ = max;
    min_ = min;
    posic_ = position;
}

void TMGauge::PaintTo(QImage& target, int left, int bottom, int right, int top) {
    const std::int64_t w = std::int64_t{right} - left;
    const std::int64_t h = std::int64_t{bottom} - top;
    if (w < 0 || h < 0 || w >= kMaxGaugeSide || h >= kMaxGaugeSide || target.isNull()) return;
    const int bw = static_cast<int>(w) + 1, bh = static_cast<int>(h) + 1;
    if (buffer_.width() != bw || buffer_.height() != bh) buffer_ = QImage(bw, bh, QImage::Format_RGB32);
    if (buffer_.isNull()) return;

    const QColor frame = platform::colorFromRgbValue(kGaugeFrameColor);
    {
        QPainter p(&buffer_);
        p.fillRect(0, 0, bw, bh, Qt::white);
        p.fillRect(0, 0, bw, 1, frame);
        p.fillRect(0, bh - 1, bw, 1, frame);
        p.fillRect(0, 0, 1, bh, frame);
        p.fillRect(bw - 1, 0, 1, bh, frame);

        const int barEnd = clampedPixel(LinearInterpolate(posic_, bw - 1, max_, 0, min_));
        outlinedRect(p, 1, 1, barEnd, static_cast<int>(h) - 1, frame, Qt::black);

        const std::int64_t range = std::int64_t{max_} - min_;
        if (perc_ && range > 0) {
            const std::int64_t percent =
                RoundHalfEven(static_cast<double>(std::int64_t{posic_} - min_) / static_cast<double>(range) * 100.0);
            const QString text = QString::number(percent) + QLatin1Char('%');
            const QFont face = font();
            const QFontMetrics metrics(face);
            const int tw = std::max(1, metrics.horizontalAdvance(text + QLatin1Char(' ')));
            const int th = std::max(1, metrics.height());
            if (textBuffer_.width() != tw || textBuffer_.height() != th)
                textBuffer_ = QImage(tw, th, QImage::Format_RGB32);
            if (!textBuffer_.isNull()) {
                textBuffer_.fill(Qt::black);
                {
                    QPainter tp(&textBuffer_);
                    tp.setFont(face);
                    tp.setPen(Qt::white);
                    tp.drawText(QRect(0, 0, tw, th), Qt::AlignLeft | Qt::AlignTop, text);
                }
                // Black leaves the field as it is; white inverts it.
                p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                p.drawImage((bw - tw) / 2, (bh - th) / 2, textBuffer_);
            }
        }
    }
    QPainter out(&target);
    out.setCompositionMode(QPainter::CompositionMode_Source);
    out.drawImage(left, top, buffer_);
}

void TMGauge::renderSurface() {
    platform::runGuarded("TMGauge paint", [this] {
        const int w = std::max(1, width()), h = std::max(1, height());
        if (surface_.width() != w || surface_.height() != h) surface_ = QImage(w, h, QImage::Format_RGB32);
        PaintTo(surface_, 0, h - 1, w - 1, 0);
    });
}

void TMGauge::paintNow() {
    if (isVisible())
        repaint();  // paintEvent renders
    else
        renderSurface();
}

void TMGauge::paintEvent(QPaintEvent*) {
    renderSurface();
    QPainter p(this);
    p.drawImage(0, 0, surface_);
}

bool TMGauge::event(QEvent* event) {
    // The control wants the arrow keys rather than letting them move the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
                event->accept();
                return true;
            default: break;
        }
    }
    return QWidget::event(event);
}

}  // namespace foundation
