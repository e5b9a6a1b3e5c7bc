/*
 * Keeps an off-screen RGB32 image the size of the widget and draws the control into it through
 * Paint() on canvas_; paintEvent only copies the image to the screen, flipped left to right when
 * mirrored_. Invalidate sets dirty_ so the next paintEvent redraws first, while Repaint redraws at
 * once and then shows the result. Each painting path calls ensureImage first, so the canvas always
 * targets an image of the current size.
 */
#include "platform/ui/canvas_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace platform {

CanvasWidget::CanvasWidget(QWidget* parent) : QWidget(parent) {
    // paintEvent covers every requested pixel from the image, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CanvasWidget::ensureImage() {
    // A 0x0 widget still gets a 1x1 image, so the canvas never targets a null image.
    const QSize size = this->size().expandedTo(QSize(1, 1));
    if (image_.size() == size) return false;
    canvas_.setTarget(nullptr);  // lets go of the old image before it is replaced
    QImage next(size, QImage::Format_RGB32);
    next.fill(Qt::white);
    // What was drawn before stays at the top left until Paint redraws it; any newly exposed area
    // starts white.
    if (!image_.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, image_);
    }
    image_ = std::move(next);
    canvas_.setTarget(&image_);
    return true;
}

void CanvasWidget::Invalidate() {
    dirty_ = true;
    update();
}

void CanvasWidget::Invalidate(const QRect& area) {
    dirty_ = true;
    // A mirrored area sits on the other side of the screen (image x 0..9 shows at the far right),
    // so the whole widget is updated instead.
    update(mirrored_ ? rect() : area);
}

void CanvasWidget::Repaint() {
    ensureImage();
    {
        PaintBatchScope batch(canvas_);
        Paint();
    }
    dirty_ = false;
    repaint();
}

void CanvasWidget::Repaint(const QRegion& shown) {
    const bool resized = ensureImage();
    {
        PaintBatchScope batch(canvas_);
        Paint();
    }
    dirty_ = false;
    // A new image size or a mirrored view makes any partial region wrong, so the whole control is
    // shown.
    if (resized || mirrored_)
        repaint();
    else if (!shown.isEmpty())
        repaint(shown);
}

void CanvasWidget::setMirrored(bool mirrored) {
    if (mirrored == mirrored_) return;
    mirrored_ = mirrored;
    update();
}

void CanvasWidget::Paint() { canvas_.FillRect({0, 0, image_.width(), image_.height()}); }

void CanvasWidget::paintEvent(QPaintEvent* event) {
    ensureImage();
    if (dirty_) {
        PaintBatchScope batch(canvas_);
        Paint();
        dirty_ = false;
    }
    QPainter p(this);
    if (mirrored_) {
        const QRect r = event->rect();
        // Example: an image 100 wide and r spanning x 10..19 give a source at x = 100 - 19 - 1 =
        // 80 with width 10, which is flipped into 10..19.
        const QRect source(image_.width() - r.right() - 1, r.top(), r.width(), r.height());
        p.drawImage(r, image_.copy(source).mirrored(true, false));
        return;
    }
    // Only what was asked for: after a scroll that is a strip, not the whole image.
    for (const QRect& r : event->region()) p.drawImage(r, image_, r);
}

void CanvasWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ensureImage();
    dirty_ = true;
}

}  // namespace platform
