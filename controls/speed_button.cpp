/*
 * Draws and drives the speed button. A left press sets a passing "drawn down" look and the pressed
 * flag, a move keeps that look in step with the pointer, and the release settles the latched Down
 * state of a grouped button, releases the other members of its group and fires OnClick. Paint
 * reads only the drawn-down, hover, glyph, caption and look settings, so every state change above
 * is followed by a repaint. The grey glyph is cached until Loaded recolours the glyph.
 */
#include "controls/speed_button.h"

#include <QEnterEvent>
#include <QMouseEvent>

#include "controls/hint_balloon.h"
#include "foundation/anti_alias_draw.h"
#include "controls/caption_accelerator.h"
#include "foundation/drawing_routines.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {
namespace {

using namespace platform;

// Every pixel of exactly `from` becomes `to`.
void replaceColor(TBitmap& bitmap, TColor from, TColor to) {
    QImage& image = bitmap.image();
    const QRgb f = toQRgb(from), t = toQRgb(to);
    // The pixel's alpha bits are forced to full before the compare, so only the colour has to
    // match.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) | 0xFF000000) == f) image.setPixel(x, y, t);
}

}  // namespace

// Sets only the default size, 200 by 150.
TSBM::TSBM(Component* owner, QWidget* parent) : AcceleratedButton(owner, parent) { resize(200, 150); }

// An ungrouped button (0 or less) is always drawn up, even when Down is set.
void TSBM::SetGroupIndex(std::int32_t value) {
    groupIndex_ = value;
    drawnDown_ = value > 0 ? down_ : false;
}

// Group members are released even when `value` is false. Down is set before the click, so OnClick
// already reads the new state.
void TSBM::SetDown(bool value) {
    if (groupIndex_ > 0) {
        drawnDown_ = value;
        releaseGroup();
        if (value != down_) {
            down_ = value;
            if (ExecutaEventoDown) click();
        }
    } else {
        drawnDown_ = false;
    }
    down_ = value;
}

// Used by releaseGroup on the other buttons: no release of their own group, no click and no
// repaint.
void TSBM::FDownaux(bool value) {
    down_ = value;
    drawnDown_ = groupIndex_ > 0 ? value : false;
}

// The scan covers only sibling widgets of the same parent. A sibling with the same name() as this
// one is skipped even when it shares the group.
void TSBM::releaseGroup() {
    if (groupIndex_ == 0 || !parentWidget()) return;
    for (QObject* child : parentWidget()->children()) {
        auto* other = dynamic_cast<TSBM*>(child);
        if (!other || other == this || other->groupIndex_ != groupIndex_ || other->name() == name()) continue;
        other->FDownaux(false);
        other->Repaint();
    }
}

void TSBM::click() {
    if (OnClick) OnClick(this);
}

// Clearing greyMade_ makes GreyGlyph rebuild its copy from the recoloured glyph.
void TSBM::Loaded() {
    if (Glyph.Empty()) return;
    replaceColor(Glyph, clSilver, clWhite);
    if (colorRGB(clBtnFace) != 0xF0F0F0) replaceColor(Glyph, 0xF0F0F0, clBtnFace);
    greyMade_ = false;
}

// Face-coloured pixels stay as they are, which keeps them as background. Each other pixel becomes
// grey (average / 2 + 96), so it lies in 96..223. For example pure red: 255 / 3 = 85, 85 / 2 = 42,
// 42 + 96 = 138.
const TBitmap& TSBM::GreyGlyph() {
    if (!greyMade_) {
        grey_.Assign(Glyph);
        QImage& image = grey_.image();
        const QRgb face = toQRgb(clBtnFace);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y) | 0xFF000000;
                if (p == face) continue;
                const int g = ((qRed(p) + qGreen(p) + qBlue(p)) / 3) / 2 + 96;
                image.setPixel(x, y, qRgb(g, g, g));
            }
        greyMade_ = true;
    }
    return grey_;
}

void TSBM::Paint() {
    TCanvas& c = Canvas();
    const int w = width(), h = height();
    // A Color whose RGB value is 0 is replaced by clBtnFace, and the property keeps the new value.
    if (colorRGB(Color) == 0) Color = clBtnFace;
    c.CopyMode = cmSrcCopy;
    c.Pen = TPen{};
    c.Brush = TBrush{};
    c.Brush.Color = Color;
    if (Degrade) {
        runGuarded("TSBM face", [&] {
            // Drawn down, the gradient shifts +17 and -97 instead of ±37, which gives a darker
            // edge.
            const TColor lighter = foundation::ShiftColor(Color, drawnDown_ ? 17 : 37, drawnDown_ ? 17 : 37, drawnDown_ ? 17 : 37);
            const TColor darker = foundation::ShiftColor(Color, drawnDown_ ? -97 : -37, drawnDown_ ? -97 : -37, drawnDown_ ? -97 : -37);
            c.Pen.Color = darker;
            foundation::DrawAntiAliasedRoundRect(c, 0, 0, w - 1, h - 1, 8, 8, darker, lighter, 3, true);
        });
    } else {
        c.FillRect({0, 0, w, h});
    }

    c.Font = Font;
    // The height of "Wg" covers both ascenders and descenders. With h 150 and th 16 the text band
    // runs from 67 to 83.
    const int th = c.TextHeight("Wg");
    TRect text{3, (h - th) / 2, w, (h - th) / 2 + th};
    // Pressed, the caption shifts one pixel down and one (gradient) or two (flat) pixels right.
    if (drawnDown_) {
        text.Top += 1;
        text.Left += Degrade ? 1 : 2;
    }
    if (!Glyph.Empty()) {
        const TBitmap& glyph = isEnabled() ? Glyph : GreyGlyph();
        TBitmap drawn;
        const TBitmap* picture = &glyph;
        // In the gradient look a copy is drawn with clBtnFace transparent, so the gradient shows
        // around the glyph.
        if (Degrade) {
            drawn.Assign(glyph);
            drawn.Transparent = true;
            drawn.TransparentMode = tmFixed;
            drawn.FixedTransparentColor = clBtnFace;
            picture = &drawn;
        }
        const int d = drawnDown_ ? 1 : 0;
        const int gw = glyph.Width(), gh = glyph.Height();
        c.CopyMode = cmSrcCopy;
        // Take text.Left 3, gw 16 and Margin -1: the glyph is drawn at x 3, and the caption then
        // starts at 2·3 + 16 + 0 = 22.
        if (TextoAlinhamento == 1) {
            c.Draw(text.Left + d + Margin + 1, h / 2 - gh / 2 + d, *picture);
            text.Left = 2 * text.Left + gw + Margin + 1;
        } else if (TextoAlinhamento == 3) {
            c.Draw(w / 2 - gw / 2 + d, h / 2 - gh / 2 + d - th / 2, *picture);
            text.Top = (text.Top + text.Bottom) / 2;
            text.Bottom = text.Top + th + 1;
        } else {
            c.Draw(w / 2 - gw / 2 + d, h / 2 - gh / 2 + d, *picture);
        }
    }

    if (!Caption().empty() && TextoAlinhamento >= 0 && TextoAlinhamento <= 3) {
        // With Arial the band moves down 3 and 4 pixels, which puts its middle 4 pixels lower (83
        // to 87).
        if (TextoAlinhamento == 3 && sameTextNoCase(c.Font.Name, "Arial") && !Glyph.Empty()) {
            text.Top += 3;
            text.Bottom += 4;
        }
        // Accelerator marks are stripped and tabs become spaces before measuring, so the measured
        // width matches the drawn text.
        std::string shown = withoutAcceleratorMarks(Caption());
        for (char& ch : shown)
            if (ch == '\t') ch = ' ';
        const int tw = c.TextWidth(shown);
        int x = text.Left + (text.Right - text.Left) / 2 - tw / 2;
        if (TextoAlinhamento == 1) x = text.Left;
        if (TextoAlinhamento == 2) x = text.Right - tw;
        // A clear brush keeps the text from painting a box over the gradient or the glyph.
        c.Brush.Style = bsClear;
        c.TextOut(x, (text.Top + text.Bottom) / 2 - th / 2, shown);
        c.Brush.Style = bsSolid;
    }

    // The bevel is raised (shadow at the bottom and right) or sunken when drawn down. In the flat
    // look it appears only while hovered or drawn down.
    if (!Degrade && (!W98 || over_ || drawnDown_)) {
        const TColor first = drawnDown_ ? clBtnHighlight : clBtnShadow;
        const TColor second = drawnDown_ ? clBtnShadow : clBtnHighlight;
        c.Pen = TPen{};
        c.Pen.Color = first;
        c.MoveTo(0, h - 1);
        c.LineTo(w - 1, h - 1);
        c.LineTo(w - 1, 0);
        c.Pen.Color = second;
        c.MoveTo(0, h - 1);
        c.LineTo(0, 0);
        c.LineTo(w - 1, 0);
    }
}

// Both edges are inclusive: x equal to width() still counts as inside.
bool TSBM::inside(const QPoint& at) const {
    return at.x() >= 0 && at.x() <= width() && at.y() >= 0 && at.y() <= height();
}

void TSBM::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;  // other buttons do nothing at all
    if (MostraHint) HideHintBalloon();
    // The repaint comes before OnMouseDown, so the pressed look is already shown when the handler
    // runs.
    drawnDown_ = pressed_ = true;
    Repaint();
    if (OnMouseDown) OnMouseDown(this);
    CanvasWidget::mousePressEvent(event);
}

void TSBM::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    // Dragging out of the button draws it up again, and dragging back in draws it down.
    drawnDown_ = inside(event->position().toPoint());
    Repaint();
    CanvasWidget::mouseMoveEvent(event);
}

void TSBM::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    const QPoint at = event->position().toPoint();
    const bool in = inside(at);
    // Released outside: a grouped button goes back to its latched Down state. Released inside a
    // grouped button: Down toggles with AllowAllUp, otherwise it latches down, and the rest of the
    // group is released.
    if (!in) {
        drawnDown_ = groupIndex_ > 0 ? down_ : false;
    } else if (groupIndex_ <= 0) {
        drawnDown_ = false;
    } else {
        down_ = AllowAllUp ? !down_ : true;
        drawnDown_ = down_;
        releaseGroup();
    }
    // For an ungrouped button Down is not changed here, so the drawn state shows whatever SetDown
    // last set.
    if (in && EstadoDuplo) drawnDown_ = down_;
    pressed_ = false;
    Repaint();
    if (in) runGuarded("TSBM click", [this] { click(); });
    // Strictly inside: the balloon is asked for, the button naming itself.
    if (MostraHint && at.x() > 0 && at.x() < width() && at.y() > 0 && at.y() < height())
        ShowHintBalloon(this, hint, kHintBalloonDelayMs);
    if (OnMouseUp) OnMouseUp(this);
    CanvasWidget::mouseReleaseEvent(event);
}

// Only the flat look depends on over_, so only it repaints on enter and leave.
void TSBM::enterEvent(QEnterEvent* event) {
    over_ = true;
    if (W98) Repaint();
    if (MostraHint) ShowHintBalloon(this, hint, kHintBalloonDelayMs);
    CanvasWidget::enterEvent(event);
}

void TSBM::leaveEvent(QEvent* event) {
    over_ = false;
    if (W98) Repaint();
    if (MostraHint) HideHintBalloon();
    CanvasWidget::leaveEvent(event);
}

// Clicks without any change to Down or the group.
void TSBM::acceleratorClick() {
    runGuarded("TSBM accelerator", [this] { click(); });
}

}  // namespace controls
