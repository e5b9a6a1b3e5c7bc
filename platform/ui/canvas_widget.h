#pragma once
// A widget that paints into its own image through a TCanvas; paintEvent only
// shows the image. Painting "now" (Repaint) therefore works outside Qt's paint
// cycle, and pixels drawn on the canvas can be read back.
#include "platform/canvas/canvas.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

namespace platform {

class CanvasWidget : public QWidget {
public:
    explicit CanvasWidget(QWidget* parent = nullptr);

    TCanvas& Canvas() { return canvas_; }
    const QImage& image() const { return image_; }

    // Marks the image for painting; it is painted before it is next shown.
    void Invalidate();
    // The same, where only `area` needs to be shown again (a control that
    // paints only what changed).
    void Invalidate(const QRect& area);
    // Paints the image at once and shows it.
    void Repaint();
    // Paints the image at once and shows `shown` of it (the whole control
    // when the image was just resized or is shown mirrored).
    void Repaint(const QRegion& shown);
    // Shows the image mirrored left to right (right-to-left controls paint
    // left to right and are seen mirrored).
    void setMirrored(bool mirrored);
    bool mirrored() const { return mirrored_; }

protected:
    // Draws the whole control on Canvas(); the default fills it with the brush.
    virtual void Paint();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // True when the image was made anew at another size.
    bool ensureImage();
    QImage image_;
    TCanvas canvas_;
    bool dirty_ = true;
    bool mirrored_ = false;
};

}  // namespace platform
