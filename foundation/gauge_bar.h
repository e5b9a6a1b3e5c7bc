#pragma once
// TMGauge: the framework's own progress bar. It paints a white field framed
// in light grey, a black bar for the position's share of the range and,
// optionally, the percentage combined by exclusive-or so the digits stay
// readable over the bar and over the field. It can also paint itself into a
// rectangle of any canvas (the progress box does so).
#include <cstdint>

#include "platform/canvas/bitmap.h"
#include "platform/canvas/canvas.h"
#include "platform/ui/canvas_widget.h"
#include "platform/ui/component.h"

namespace foundation {

// Pen colour of the frame and of the bar's outline (a light grey).
inline constexpr platform::TColor kGaugeFrameColor = 0xEEEEEE;

class TMGauge : public platform::CanvasWidget, public platform::Component {
public:
    TMGauge(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    std::int32_t Posic() const { return posic_; }
    std::int32_t Max() const { return max_; }
    std::int32_t Min() const { return min_; }
    bool Perc() const { return perc_; }
    // Each setter stores the value and repaints at once.
    void SetPosic(std::int32_t value);
    void SetMax(std::int32_t value);
    void SetMin(std::int32_t value);
    // Stored only.
    void SetPerc(bool value) { perc_ = value; }
    std::int32_t T3D = 0;
    // The font of the percentage (the form's font when placed on one).
    platform::TFont Font;

    // Stores the three values and paints the whole control at once.
    void MM(std::int32_t max, std::int32_t min, std::int32_t position);
    // Stores the three values without painting.
    void SetValues(std::int32_t max, std::int32_t min, std::int32_t position);

    // Paints the gauge into the rectangle (left, top)-(right, bottom) of
    // `target`, both edges included: the picture is (right - left + 1) by
    // (bottom - top + 1) pixels, copied with the target's copy mode.
    // Nothing for an inverted rectangle.
    void PaintTo(platform::TCanvas& target, int left, int bottom, int right, int top);

    // y1 + (y2 - y1) * (x - x1) / (x2 - x1); 0 when x1 = x2.
    static double LinearInterpolate(double x, double y1, double x1, double y2, double x2);

protected:
    // The whole control, painted by PaintTo over its own canvas.
    void Paint() override;
    bool event(QEvent* event) override;

private:
    std::int32_t posic_ = 0;
    std::int32_t max_ = 100;
    std::int32_t min_ = 0;
    bool perc_ = false;
    platform::TBitmap buffer_;      // the drawing buffer
    platform::TBitmap textBuffer_;  // the percentage, white on black
};

}  // namespace foundation
