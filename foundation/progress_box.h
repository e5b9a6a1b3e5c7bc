#pragma once
// The progress box: a 262 x 97 box in the middle of the screen with a text
// and, for kind 4, a gauge bar. Painting straight onto the screen is not
// allowed under X11, Wayland or the offscreen platform, so the box is a
// frameless window that stays on top and never takes the focus; hiding it
// gives back what lay under it.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/gauge_bar.h"
#include "platform/canvas/canvas.h"
#include "platform/canvas/graphics_objects.h"

namespace foundation {

inline constexpr int kProgressBoxWidth = 262;
inline constexpr int kProgressBoxHeight = 97;

class ProgressBox : public QWidget {
public:
    // `textOnly`: kind 7 (text, no bar).
    ProgressBox(bool textOnly, const std::string& text, const platform::TFont& textFont);
    ~ProgressBox() override;

    // Where the box stands: left W/2 - 131, top H/2 - 48 of the screen.
    static QPoint ScreenOrigin();

    // Paints everything (background, frame, text, bar) and shows it.
    void PaintFull();
    // The bar only, with new values (kind 4).
    void PaintGauge(std::int32_t max, std::int32_t min, std::int32_t position);
    // A new text: kind 4 repaints the text line, kind 7 the whole box.
    void SetText(const std::string& text);

    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintText();
    void showPicture();

    bool textOnly_;
    std::string text_;
    platform::TFont textFont_;
    QImage picture_;
    platform::TCanvas canvas_;
    std::unique_ptr<TMGauge> gauge_;
};

}  // namespace foundation
