/*
 * Implements TMGauge's drawing and its value setters. PaintTo builds the whole picture in the
 * private buffer_ bitmap and copies it to the target in one Draw. The percentage is rendered
 * separately into textBuffer_ as white on black, then combined by exclusive-or. Paint runs PaintTo
 * over the widget's own canvas with a picture the size of the control.
 */
#include "foundation/gauge_bar.h"

#include <QEvent>
#include <QKeyEvent>
#include <algorithm>
#include <string>

#include "foundation/drawing_routines.h"
#include "foundation/tolerant_number.h"
#include "platform/ui/arrow_keys.h"
#include "platform/base/guard.h"

namespace foundation {
namespace {

// Larger pictures than this are not painted: no gauge is that big, and a
// wild rectangle must not allocate gigabytes.
constexpr int kMaxGaugeSide = 16384;

// A position far outside the range gives a bar end far outside the picture;
// clamp before it becomes an int.
int clampedPixel(double value) {
    // The result lies between -16384 and 32768, so a bar end computed from an extreme position
    // still fits an int.
    return static_cast<int>(std::clamp<std::int64_t>(RoundHalfEven(value), -kMaxGaugeSide, 2 * kMaxGaugeSide));
}

}  // namespace

double TMGauge::LinearInterpolate(double x, double y1, double x1, double y2, double x2) {
    // The arguments are passed through in the library's parameter order; both describe the line
    // through (x1, y1) and (x2, y2). Only an empty range differs: it gives 0 here instead of y1.
    return x1 == x2 ? 0 : foundation::LinearInterpolate(x, y1, x1, y2, x2);
}

TMGauge::TMGauge(platform::Component* owner, QWidget* parent) : CanvasWidget(parent), Component(owner) {
    resize(200, 150);
}

void TMGauge::SetPosic(std::int32_t value) {
    posic_ = value;
    Repaint();
}

void TMGauge::SetMax(std::int32_t value) {
    max_ = value;
    Repaint();
}

void TMGauge::SetMin(std::int32_t value) {
    min_ = value;
    Repaint();
}

// SetValues followed by one Repaint, so changing all three values paints once rather than three
// times.
void TMGauge::MM(std::int32_t max, std::int32_t min, std::int32_t position) {
    SetValues(max, min, position);
    Repaint();
}

void TMGauge::SetValues(std::int32_t max, std::int32_t min, std::int32_t position) {
    max_ = max;
    min_ = min;
    posic_ = position;
}

void TMGauge::PaintTo(platform::TCanvas& target, int left, int bottom, int right, int top) {
    using namespace platform;
    const std::int64_t w = std::int64_t{right} - left;
    const std::int64_t h = std::int64_t{bottom} - top;
    // The width and height are computed in 64 bits, so extreme edges cannot overflow. Inverted or
    // oversized rectangles return before the buffer is touched.
    if (w < 0 || h < 0 || w >= kMaxGaugeSide || h >= kMaxGaugeSide) return;
    const int bw = static_cast<int>(w) + 1, bh = static_cast<int>(h) + 1;
    if (buffer_.Width() != bw || buffer_.Height() != bh) buffer_.SetSize(bw, bh);
    TCanvas& c = buffer_.Canvas();
    if (perc_) c.Font = Font;

    c.CopyMode = cmSrcCopy;
    // Pen and brush are reset on every paint, so settings left by an earlier paint never leak into
    // this one.
    c.Pen = TPen{};
    c.Brush = TBrush{};
    c.Brush.Color = clWhite;
    c.FillRect({0, 0, bw, bh});
    c.Pen.Color = kGaugeFrameColor;
    c.Brush.Style = bsClear;
    c.Rectangle(0, 0, bw, bh);

    c.Brush.Style = bsSolid;
    c.Brush.Color = clBlack;
    // Example: bw = 201 with a range of 0..100 and position 50 gives a bar end of 100. At the
    // maximum the bar reaches bw - 1.
    const int barEnd = clampedPixel(LinearInterpolate(posic_, bw - 1, max_, 0, min_));
    c.Rectangle(1, 1, barEnd, static_cast<int>(h) - 1);

    const std::int64_t range = std::int64_t{max_} - min_;
    // The percentage is rounded half to even; for example, position 1 in 0..3 gives 33.33, shown
    // as "33%". An empty or inverted range shows no text.
    if (perc_ && range > 0) {
        const std::int64_t percent =
            RoundHalfEven(static_cast<double>(std::int64_t{posic_} - min_) / static_cast<double>(range) * 100.0);
        const std::string text = std::to_string(percent) + "%";
        TCanvas& t = textBuffer_.Canvas();
        t.Font = c.Font;
        const TSize size = t.TextExtent(text + " ");
        if (size.cx > 0 && size.cy > 0) {
            textBuffer_.SetSize(size.cx, size.cy);
            t.Brush.Style = bsSolid;
            t.Brush.Color = clBlack;
            t.FillRect({0, 0, size.cx, size.cy});
            t.Font.Color = clWhite;
            t.TextOut(0, 0, text);
            // Black leaves the field as it is; white inverts it.
            const int x = (bw - size.cx) / 2, y = (bh - size.cy) / 2;
            // Copying with exclusive-or leaves the field unchanged under black pixels and inverts
            // it under white ones. The digits therefore come out black on the white field and
            // white on the black bar.
            c.CopyMode = cmSrcInvert;
            c.CopyRect({x, y, x + size.cx, y + size.cy}, t, {0, 0, size.cx, size.cy});
            c.CopyMode = cmSrcCopy;
        }
    }
    target.Draw(left, top, buffer_);
}

void TMGauge::Paint() {
    // Any failure during painting is handled inside runGuarded under this label. The width and
    // height are at least 1, so PaintTo never sees an inverted rectangle.
    platform::runGuarded("TMGauge paint", [this] {
        const int w = std::max(1, width()), h = std::max(1, height());
        PaintTo(Canvas(), 0, h - 1, w - 1, 0);
    });
}

bool TMGauge::event(QEvent* event) {
    // When claimArrowKey reports the event as handled, it is consumed here; every other event goes
    // to CanvasWidget.
    if (platform::claimArrowKey(event)) return true;
    return CanvasWidget::event(event);
}

}  // namespace foundation
