/*
 * Draws a grid of buttons from the captions in Lista, with a caption of "-" drawn as a narrow
 * separator. A button shows its image when it has one and its caption otherwise. Layout walks the
 * buttons in one shared geometry and is called for each pass: measuring, auto-sizing, hit testing
 * and painting all, the selected button or the hovered one. Each button is drawn into an offscreen
 * bitmap and then copied onto the canvas. Mouse handling moves the selection in valor_ between the
 * OnAntesSeleciona and OnDepoisSeleciona handlers. With Tipo 0 a selection stays pressed; with
 * Tipo 1 a button acts as a push button while held_ is set, and valor_ returns to -1 on release.
 */
#include "controls/mulfig.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <algorithm>

#include "controls/hint_balloon.h"
#include "foundation/drawing_routines.h"
#include "foundation/tolerant_number.h"
#include "platform/base/guard.h"

namespace controls {

using namespace platform;

namespace {

// The face colour shared by every TMulfig that does not use its own CorBotao; Loaded also
// recolours the grey in its images to this colour.
TColor gFaceColor = clBtnFace;

// Rounds halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; every button edge goes
// through this function.
int rounded(double v) { return static_cast<int>(foundation::RoundHalfEven(v)); }

bool isSeparator(const std::string& caption) { return caption == "-"; }

}  // namespace

TColor MulfigFaceColor() { return gFaceColor; }
void SetMulfigFaceColor(TColor color) { gFaceColor = color; }

TMulfig::TMulfig(Component* owner, QWidget* parent) : Control(owner, parent) {
    Font.Name = "MS Sans Serif";
    Font.setSize(8);
    offscreen_.setPixelFormat(pf24bit);
    resize(200, 150);
    setMouseTracking(true);
    // Like the platform's custom controls, a click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
}

TColor TMulfig::buttonColour() const { return UsaCorBotao ? CorBotao : gFaceColor; }

void TMulfig::SetValor(std::int32_t value) {
    // Nothing more happens when ApplySelection returns false. With SemEvento there is no
    // OnDepoisSeleciona and no repaint either.
    if (!ApplySelection(this, SemEvento, OnAntesSeleciona, valor_, value)) return;
    if (SemEvento) return;
    if (OnDepoisSeleciona) runGuarded("TMulfig OnDepoisSeleciona", [this] { OnDepoisSeleciona(this); });
    Repaint();
}

void TMulfig::MeasureButtons(TRect& rect) {
    Layout(Pass::Measure, -1);
    // The rectangle starts at the origin and spans the widest row and the total height that the
    // Measure pass recorded.
    rect = {0, 0, measured_.Right, measured_.Bottom};
}

void TMulfig::SetFiguraInsere(bool value) {
    // Only a true value acts: the images are asked to insert at FiguraNum, bounded by the last
    // caption's index.
    if (value) images_.askInsert(FiguraNum, Lista.Count() - 1);
}

void TMulfig::SetFiguraApaga(bool value) {
    if (value) images_.askRemove(FiguraNum, Lista.Count() - 1);
}

std::vector<std::pair<std::string, QByteArray>> TMulfig::WriteImages() const {
    return images_.write(Lista.Count() - 1);
}

bool TMulfig::ReadImage(const std::string& name, const QByteArray& bytes) { return images_.read(name, bytes); }

void TMulfig::Loaded() { images_.recolourGreys(gFaceColor); }

std::int32_t TMulfig::Layout(Pass pass, std::int32_t index, int px, int py) {
    TCanvas& canvas = Canvas();
    canvas.Font = Font;
    const int n = Lista.Count();
    // H is the height of a button row. With LargY 0, a height of 150, BordaY 2 and DY 1, H = 150 -
    // 1 - 4 - 1 = 144.
    const double H = (LargY > 0 ? LargY : height()) - 1 - 2.0 * BordaY - DY;
    double shared = LargX;
    // Without Individual all buttons share the width: with a width of 200, BordaX 2, three
    // captions and DX 1, each is 195 / 3 - 1 = 64 pixels.
    if (!Individual && n > 0) shared = ((LargX > 0 ? LargX : width()) - 1 - 2.0 * BordaX) / n - DX;

    // runningBottom_ grows by one row for each wrap; AutoSize and the measured height are computed
    // from it.
    double x = BordaX, y = BordaY - 1;
    runningBottom_ = y + H;
    measured_ = {0, 0, rounded(x), rounded(y)};
    for (int i = 0; i < n; ++i) {
        const std::string& caption = Lista[i];
        double W = shared;
        if (isSeparator(caption))
            W = 12;
        else if (LargX == -1)
            W = canvas.TextWidth(caption + "    ") + DX;
        const int x1 = rounded(x), y1 = rounded(y), x2 = rounded(x + W), y2 = rounded(y + H);
        bool drawn = false;
        switch (pass) {
            case Pass::HitTest:
                // The bounds include both ends, so a point on the edge shared by two buttons hits
                // the earlier one.
                if (px >= x1 && px <= x2 && py >= y1 && py <= y2) return i;
                break;
            case Pass::PaintAll:
                drawButton(x1, y1, x2, y2, isSeparator(caption) ? State::Separator : i == index ? State::Pressed : State::Raised, i);
                drawn = true;
                break;
            case Pass::PaintSelected:
                if (i == index) {
                    // Only the selected button is drawn, pressed while held_ is set and raised
                    // otherwise; trackHeld and the release use this to redraw one button.
                    drawButton(x1, y1, x2, y2, isSeparator(caption) ? State::Separator : held_ ? State::Pressed : State::Raised, i);
                    drawn = true;
                }
                break;
            case Pass::Hover:
                drawButton(x1, y1, x2, y2,
                           isSeparator(caption)          ? State::Separator
                           : Tipo == 0 && i == index ? State::Pressed
                                                         : State::Raised,
                           i);
                drawn = true;
                break;
            case Pass::AutoSize:
            case Pass::Measure:
                break;
        }
        if (drawn) afterDraw(i, x1, y1, x2, y2);
        x += W + DX;
        // Wraps to a new row when the next button of this width would pass the right edge. In the
        // Measure pass the last button adds no empty row.
        if (x + W > width() - 1) {
            if (pass == Pass::Measure && i == n - 1) break;
            y += H + DY;
            x = BordaX;
            runningBottom_ += H + DY;
        }
        measured_.Right = std::max(measured_.Right, rounded(x));
    }
    if (pass == Pass::AutoSize && LargY > 0 && !Individual) {
        const int wanted = 2 * BordaY + rounded(runningBottom_);
        if (wanted != height()) {
            autoSizing_ = true;
            // While autoSizing_ is set Redraw returns at once, so a repaint reached during this
            // resize does not start a second layout.
            resize(width(), wanted);
            autoSizing_ = false;
        }
    }
    measured_.Bottom = std::max(measured_.Bottom, 2 * BordaY + rounded(runningBottom_));
    return -1;
}

void TMulfig::afterDraw(int index, int x1, int y1, int x2, int y2) {
    if (!OnDesenhaMulfig) return;
    // The handler gets the button's inside, one pixel in from each edge, and the control's own
    // canvas.
    runGuarded("TMulfig OnDesenhaMulfig", [&] { OnDesenhaMulfig(this, index, x1 + 1, y1 + 1, x2 - 1, y2 - 1, Canvas()); });
}

void TMulfig::drawButton(int x1, int y1, int x2, int y2, State state, int index) {
    // The bitmap takes the button's size, at least 1 by 1, so a degenerate rectangle still gives a
    // drawable canvas.
    offscreen_.SetSize(std::max(x2 - x1 + 1, 1), std::max(y2 - y1 + 1, 1));
    TCanvas& c = offscreen_.Canvas();
    c.Font = Font;
    c.Pen = TPen{};
    c.Brush = TBrush{};
    c.Brush.Color = buttonColour();
    const int w = offscreen_.Width() - 1, h = offscreen_.Height() - 1;
    if (state == State::Separator) {
        c.FillRect({0, 0, w + 1, h + 1});
        c.Pen.Color = clBtnShadow;
        // The separator is a shadow line with a highlight line beside it, down the middle of its
        // 12 pixels.
        c.MoveTo(w / 2, 1);
        c.LineTo(w / 2, h - 1);
        c.Pen.Color = clBtnHighlight;
        c.MoveTo(w / 2 + 1, 1);
        c.LineTo(w / 2 + 1, h - 1);
    } else {
        const bool pressed = state == State::Pressed;
        c.FillRect({1, 1, w + 1, h + 1});
        // FrameRect paints with the brush colour: dark grey around a pressed button, white around
        // a raised one.
        c.Brush.Color = pressed ? TColor(0x777777) : clWhite;
        c.FrameRect({0, 0, w + 1, h + 1});
        c.Brush.Color = buttonColour();
        // A pressed button's image or caption is drawn one pixel right and one pixel down.
        const int d = pressed ? 1 : 0;
        const TBitmap* image = images_.at(index);
        if (image && !image->Empty()) {
            c.Draw((w + 1 - image->Width()) / 2 + d, (h + 1 - image->Height()) / 2 + d, *image);
        } else if (index >= 0 && index < Lista.Count()) {
            const std::string& caption = Lista[index];
            const TSize size = c.TextExtent(caption);
            c.Brush.Style = bsClear;
            c.TextRect({1, 1, w - 1, h - 1}, (w + 1 - size.cx) / 2 + d, (h + 1 - size.cy) / 2 + d, caption);
            c.Brush.Style = bsSolid;
        }
    }
    Canvas().Draw(x1, y1, offscreen_);
}

void TMulfig::Paint() { Redraw(); }

void TMulfig::partial(const std::function<void()>& draw) {
    // A control not yet painted at its size is painted whole instead.
    if (image().size() != size()) {
        Repaint();
        return;
    }
    draw();
    update();
}

void TMulfig::Redraw() {
    // Returns while an AutoSize pass is resizing the control, so Layout is not entered twice.
    if (autoSizing_) return;
    TCanvas& c = Canvas();
    c.Font = Font;
    c.Pen = TPen{};
    c.Brush = TBrush{};
    c.Brush.Color = buttonColour();
    c.FillRect({0, 0, width(), height()});
    if (Lista.Count() > 0) {
        const int before = height();
        Layout(Pass::AutoSize, -1);
        // A grid that sized itself paints its new client whole.
        if (height() != before && image().size() == size()) c.FillRect({0, 0, width(), height()});
        Layout(Pass::PaintAll, valor_);
    }
    if (Ctl3D) {
        c.Pen = TPen{};
        c.Pen.Color = clBtnHighlight;
        c.MoveTo(0, height() - 1);
        c.LineTo(0, 0);
        c.LineTo(width() - 1, 0);
        c.Pen.Color = clBtnShadow;
        c.MoveTo(width() - 1, 0);
        c.LineTo(width() - 1, height() - 1);
        // The bottom line ends at -1 so that its last pixel at x = 0 is drawn too.
        c.LineTo(-1, height() - 1);
    }
}

void TMulfig::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The standard click needs a press and a release of the left button on
    // the control, whatever the grid does with the press.
    pressedOnControl_ = event->button() == Qt::LeftButton;
    std::int32_t i = HitTest(at.x(), at.y());
    if (i >= 0) {
        if (!SemEvento && OnAntesSeleciona) {
            bool ok = true;
            runGuarded("TMulfig OnAntesSeleciona", [&] { OnAntesSeleciona(this, ok, i); });
            // A vetoing OnAntesSeleciona leaves valor_ unchanged and also skips OnMouseDown.
            if (!ok) return;
        }
        valor_ = i;
        if (MostraHints) {
            HideHintBalloon();
            // -100 is a value HitTest never returns, so the next move shows the balloon again even
            // over this same button.
            lastHint_ = -100;
        }
        if (Tipo == 0) {
            Repaint();
        } else if (Tipo == 1) {
            held_ = true;
            partial([&] { Layout(Pass::PaintSelected, valor_); });
            // A Tipo 1 press returns here, without OnDepoisSeleciona or OnMouseDown; the selection
            // is reported on release.
            return;
        }
        if (!SemEvento && OnDepoisSeleciona) runGuarded("TMulfig OnDepoisSeleciona", [this] { OnDepoisSeleciona(this); });
    }
    if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), at.x(), at.y());
}

void TMulfig::hintAt(int x, int y) {
    const std::int32_t i = HitTest(x, y);
    if (i != lastHint_) {
        if (i >= 0 && i < Lista.Count() && !isSeparator(Lista[i]))
            ShowHintBalloon(this, Lista[i], kHintBalloonDelayMs);
        else
            HideHintBalloon();
    }
    lastHint_ = i;
}

void TMulfig::trackHeld(int x, int y) {
    // held_ is false only for this one redraw, so the selected button comes up while the pointer
    // is off it. It is then set true again so the drag stays tracked.
    held_ = HitTest(x, y) == valor_ && valor_ >= 0;
    partial([&] { Layout(Pass::PaintSelected, valor_); });
    held_ = true;
}

void TMulfig::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (MostraHints && (Tipo == 0 || (Tipo == 1 && !held_))) hintAt(at.x(), at.y());
    if (W98) {
        if (held_)
            trackHeld(at.x(), at.y());
        else
            partial([&] { Layout(Pass::Hover, HitTest(at.x(), at.y())); });
    } else if (Tipo == 1 && held_) {
        trackHeld(at.x(), at.y());
    }
    if (OnMouseMove) OnMouseMove(this, event->modifiers(), at.x(), at.y());
}

void TMulfig::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const bool click = pressedOnControl_ && event->button() == Qt::LeftButton && rect().contains(at);
    if (event->button() == Qt::LeftButton) pressedOnControl_ = false;
    if (Tipo == 0) {
        if (click && OnClick) runGuarded("TMulfig OnClick", [this] { OnClick(this); });
        return;
    }
    if (Tipo == 1 && held_) {
        // OnDepoisSeleciona fires only when the release lands on the button that was pressed.
        if (HitTest(at.x(), at.y()) == valor_ && !SemEvento && OnDepoisSeleciona)
            runGuarded("TMulfig OnDepoisSeleciona", [this] { OnDepoisSeleciona(this); });
        held_ = false;
        partial([&] { Layout(Pass::PaintSelected, valor_); });
        // The selection lasts only while the button is held: valor_ goes back to -1, so the next
        // repaint shows no button pressed.
        valor_ = -1;
    }
    if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), at.x(), at.y());
    if (click && OnClick) runGuarded("TMulfig OnClick", [this] { OnClick(this); });
}

void TMulfig::enterEvent(QEnterEvent* event) {
    if (MostraHints) {
        const QPoint at = event->position().toPoint();
        lastHint_ = HitTest(at.x(), at.y());
        if (lastHint_ >= 0 && lastHint_ < Lista.Count() && !isSeparator(Lista[lastHint_]))
            ShowHintBalloon(this, Lista[lastHint_], kHintBalloonDelayMs);
    }
    Control::enterEvent(event);
}

void TMulfig::leaveEvent(QEvent* event) {
    if (MostraHints) HideHintBalloon();
    // Hover with -1 redraws every button raised, so no hovered button stays pressed after the
    // pointer leaves.
    partial([&] { Layout(Pass::Hover, -1); });
    Control::leaveEvent(event);
}

void TMulfig::invertFocus() {
    // The same rectangle is drawn on focus in and on focus out.
    partial([&] { Canvas().DrawFocusRect({0, 0, width() - 1, height() - 1}); });
}

void TMulfig::focusInEvent(QFocusEvent* event) {
    invertFocus();
    Control::focusInEvent(event);
}

void TMulfig::focusOutEvent(QFocusEvent* event) {
    invertFocus();
    Control::focusOutEvent(event);
}

}  // namespace controls
