/*
 * Paints two controls drawn entirely on their own canvas and applies window transparency. TMPanel
 * either runs an assigned OnPaint in place of its own drawing, or paints a face with bevels and a
 * centred caption, or draws its picture at natural size, stretched or tiled; after painting it
 * applies TransparentValue whenever that value changed. TMButton keeps pressed, down, hover and
 * focus flags from mouse and focus events and repaints on every change; Paint reads those flags to
 * pick the face colour, the picture and the caption offset. SetWindowTransparency turns one
 * integer into a colour mask, a window opacity or a graphics-effect opacity, and
 * AddTextureBackground lays a translucent TMPanel over a form or control through it.
 */
#include "controls/panel_button.h"

#include <QBitmap>
#include <QEnterEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

#include "controls/caption_accelerator.h"
#include "foundation/drawing_routines.h"
#include "foundation/general_utils.h"
#include "foundation/picture_cache.h"
#include "platform/ui/arrow_keys.h"
#include "platform/base/guard.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"

namespace controls {
namespace {

using namespace platform;

// Draws a polyline in one colour: it moves to the first point and draws to each point after it.
// The list must hold at least one point, because its first element is read unconditionally.
void line(TCanvas& c, TColor color, std::initializer_list<QPoint> points) {
    c.Pen.Color = color;
    auto it = points.begin();
    c.MoveTo(it->x(), it->y());
    for (++it; it != points.end(); ++it) c.LineTo(it->x(), it->y());
}

// Raised: shadow along the bottom and right, highlight along the top and left.
void bevelFrame(TCanvas& c, bool raised, int x1, int y1, int x2, int y2) {
    // Copy mode and a solid copy pen are set so that canvas state left by earlier drawing cannot
    // alter the frame. Example, raised with (0,0,9,9): shadow runs (0,9) to (9,9) to (9,0), then
    // highlight runs (9,0) to (0,0) to (0,9).
    c.CopyMode = cmSrcCopy;
    c.Pen.Mode = pmCopy;
    c.Pen.Style = psSolid;
    const TColor first = raised ? clBtnShadow : clBtnHighlight;
    const TColor second = raised ? clBtnHighlight : clBtnShadow;
    line(c, first, {{x1, y2}, {x2, y2}, {x2, y1}});
    line(c, second, {{x2, y1}, {x1, y1}, {x1, y2}});
}

// Text lines of a caption (CR LF, LF or CR) with tabs expanded to 8 columns.
std::vector<std::string> captionLines(const std::string& caption) {
    // Each tab pads to the next multiple of 8 columns: in "ab\tc" the tab comes at size 2 and
    // appends 6 spaces, so "c" lands at column 8; a tab at column 0 appends 8.
    std::vector<std::string> lines = foundation::SplitTextLines(caption);
    for (std::string& l : lines) {
        std::string out;
        for (char ch : l) {
            if (ch == '\t')
                out.append(8 - out.size() % 8, ' ');
            else
                out.push_back(ch);
        }
        l = out;
    }
    return lines;
}

}  // namespace

// ---- TMPanel ---------------------------------------------------------------------

TMPanel::TMPanel(Component* owner, QWidget* parent) : CanvasWidget(parent), Component(owner) { resize(200, 150); }

void TMPanel::SetCaption(const std::string& caption) {
    // The panel repaints at once, so the new caption shows without waiting for another event.
    caption_ = caption;
    Repaint();
}

void TMPanel::Invalidate() {
    if (OnPaint) OnPaint(this);
}

void TMPanel::Transparenter() {
    if (TransparentValue != -1) SetWindowTransparency(this, TransparentValue);
}

void TMPanel::TimerTransparenter() {
    // The sixth call stops the timer but still applies the transparency once more.
    ++timerCalls_;
    if (timerCalls_ >= 6 && TransparencyTimer) TransparencyTimer->stop();
    Transparenter();
}

QRect TMPanel::ChildArea() const {
    // The inner bevel counts twice the BevelWidth. Example: BorderWidth 2, both bevels set,
    // BevelWidth 1 and TracoBtn give 2+1+2+1 = 6, so a 200x150 panel leaves (6,6) to (193,143).
    int inset = BorderWidth;
    if (BevelOuter != bvNone) inset += BevelWidth;
    if (BevelInner != bvNone) inset += 2 * BevelWidth;
    if (TracoBtn) inset += 1;
    return rect().adjusted(inset, inset, -inset, -inset);
}

void TMPanel::resizeEvent(QResizeEvent* event) {
    CanvasWidget::resizeEvent(event);
    const QRect area = ChildArea();
    // The layout margins follow ChildArea, so laid-out children stay inside the frame.
    // QRect::right() is left+width-1, so width-right-1 is the right inset: width 200 with inset 6
    // gives 200-193-1 = 6.
    setContentsMargins(area.left(), area.top(), width() - area.right() - 1, height() - area.bottom() - 1);
}

void TMPanel::mouseReleaseEvent(QMouseEvent* event) {
    CanvasWidget::mouseReleaseEvent(event);
    // A click needs the left button released inside the panel's rect; runGuarded wraps the
    // handler.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        platform::runGuarded("TMPanel::Click", [&] { OnClick(this); });
}

void TMPanel::Paint() {
    // drawPanel takes inclusive last-pixel coordinates, hence width()-1 and height()-1.
    drawPanel(0, 0, width() - 1, height() - 1);
    // After the drawing, so that a colour key sees the picture; only when the
    // value changed, as applying it may repaint.
    if (TransparentValue != appliedTransparency_) {
        // appliedTransparency_ starts at -1, the same as the default TransparentValue, so a panel
        // left at -1 never applies transparency from Paint.
        appliedTransparency_ = TransparentValue;
        Transparenter();
    }
}

void TMPanel::drawPanel(int x1, int y1, int x2, int y2) {
    // An assigned OnPaint does all the drawing; bevels, caption and picture are then skipped.
    if (OnPaint) {
        OnPaint(this);
        return;
    }
    TCanvas& c = Canvas();
    c.CopyMode = cmSrcCopy;
    if (Figura.Empty()) {
        c.Font = Font;
        c.Brush = TBrush{};
        c.Brush.Color = Color;
        // The +1 turns the inclusive corner into FillRect's exclusive one.
        c.FillRect({x1, y1, x2 + 1, y2 + 1});
        c.Pen = TPen{};
        if (BevelOuter == bvRaised || BevelOuter == bvLowered) bevelFrame(c, BevelOuter == bvRaised, x1, y1, x2, y2);
        if (BevelInner == bvRaised || BevelInner == bvLowered) {
            // The inner bevel sits BorderWidth+1 pixels inside the outer edge.
            const int d = BorderWidth + 1;
            bevelFrame(c, BevelInner == bvRaised, x1 + d, y1 + d, x2 - d, y2 - d);
        }
        if (TracoBtn) {
            // The black line runs along the top and left, one pixel in; the button-face line runs
            // along the bottom and right.
            line(c, clBlack, {{x1 + 1, y2 - 1}, {x1 + 1, y1 + 1}, {x2 - 1, y1 + 1}});
            line(c, clBtnFace, {{x1 + 1, y2 - 1}, {x2 - 1, y2 - 1}, {x2 - 1, y1 + 1}});
        }
        const TSize size = c.TextExtent(caption_);
        // The caption is centred on the rectangle's midpoint: with x1=0, x2=199 and a 40-pixel
        // text, x is 99-20 = 79.
        c.TextOut((x1 + x2) / 2 - size.cx / 2, (y1 + y2) / 2 - size.cy / 2, caption_);
        return;
    }
    // With a picture, neither bevels nor caption are drawn.
    const int pw = Figura.Width(), ph = Figura.Height();
    switch (Tipo) {
        case tpNormal:
            c.Draw(x1, y1, Figura);
            c.Brush = TBrush{};
            c.Brush.Color = Color;
            // The Color fill covers only the strips the picture leaves bare: with x2=199 and
            // pw=120 it fills x 120 to 200; the bottom strip works the same way with ph.
            if (pw < x2 - x1) c.FillRect({x1 + pw, y1, x2 + 1, y2 + 1});
            if (ph < y2 - y1) c.FillRect({x1, y1 + ph, x2 + 1, y2 + 1});
            break;
        case tpStretch:
            c.StretchDraw({x1, y1, x2 + 1, y2 + 1}, Figura);
            break;
        case tpLadoaLado:
            // Tiling starts at the control's origin, not at (x1,y1), and draws width()/pw+1
            // columns: width 200 with pw 64 gives columns 0 to 3, covering up to x 255.
            for (int col = 0; col <= width() / pw; ++col)
                for (int row = 0; row <= height() / ph; ++row) c.Draw(col * pw, row * ph, Figura);
            break;
    }
}

// ---- TMButton --------------------------------------------------------------------

TMButton::TMButton(Component* owner, QWidget* parent) : AcceleratedButton(owner, parent) {
    resize(200, 150);
    // Strong focus lets the button take focus by click or Tab, which sets focused_ and so selects
    // FiguraFoco.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
}

void TMButton::Click() {
    if (OnClick) OnClick(this);
    if (OnClickDepois) OnClickDepois(this);
}

bool TMButton::inside(const QPoint& at) const {
    // Column 0 and row 0 do not count, as the window system's own test has it.
    return at.x() > 0 && at.x() <= width() - 1 && at.y() > 0 && at.y() <= height() - 1;
}

void TMButton::mousePressEvent(QMouseEvent* event) {
    // pressed_ remains set until release, so moves keep updating down_ while the button is held.
    pressed_ = down_ = true;
    Repaint();
    runGuarded("TMButton focus", [this] { setFocus(Qt::MouseFocusReason); });
    CanvasWidget::mousePressEvent(event);
}

void TMButton::mouseMoveEvent(QMouseEvent* event) {
    CanvasWidget::mouseMoveEvent(event);
    // With mouse tracking off, move events arrive only while a button is held; down_ then follows
    // whether the pointer is still inside, so dragging out shows the up face.
    if (pressed_) {
        down_ = inside(event->position().toPoint());
        Repaint();
    }
}

void TMButton::mouseReleaseEvent(QMouseEvent* event) {
    // The state is cleared and repainted before Click, so a handler runs with the up face shown;
    // releasing outside clears the state without clicking.
    pressed_ = down_ = false;
    Repaint();
    if (inside(event->position().toPoint())) runGuarded("TMButton click", [this] { Click(); });
    CanvasWidget::mouseReleaseEvent(event);
}

void TMButton::enterEvent(QEnterEvent* event) {
    // Each of the enter, leave and focus handlers sets one flag and repaints; Paint derives
    // everything from these flags.
    over_ = true;
    Repaint();
    CanvasWidget::enterEvent(event);
}

void TMButton::leaveEvent(QEvent* event) {
    over_ = false;
    Repaint();
    CanvasWidget::leaveEvent(event);
}

void TMButton::focusInEvent(QFocusEvent* event) {
    focused_ = true;
    Repaint();
    CanvasWidget::focusInEvent(event);
}

void TMButton::focusOutEvent(QFocusEvent* event) {
    focused_ = false;
    Repaint();
    CanvasWidget::focusOutEvent(event);
}

void TMButton::acceleratorClick() {
    // A keyboard accelerator goes through the same guarded Click as a mouse click, so
    // OnClickDepois follows here too.
    runGuarded("TMButton accelerator", [this] { Click(); });
}

bool TMButton::event(QEvent* event) {
    // When claimArrowKey reports the event as taken, it goes no further than this.
    if (claimArrowKey(event)) return true;
    return AcceleratedButton::event(event);
}

void TMButton::Paint() {
    // Paint draws in layers: face, then picture, then border, then caption.
    TCanvas& c = Canvas();
    const int w = width(), h = height();
    c.CopyMode = cmSrcCopy;
    c.Pen = TPen{};
    c.Brush = TBrush{};
    if (Cores) {
        // Pressed wins over hover; focus does not change the colour.
        c.Brush.Color = down_ ? CorDown : over_ ? CorPassa : Cor;
        c.FillRect({0, 0, w, h});
    } else if (Fundo) {
        // The gradient runs from the button face darkened by 7 per channel to the face lightened
        // by 7.
        foundation::FillGradientRect(c, 0, 0, {0, 0, w, h}, foundation::ShiftColor(clBtnFace, -7, -7, -7),
                                     foundation::ShiftColor(clBtnFace, 7, 7, 7), 3);
    }

    const TBitmap* picture = &Figura;
    // Pressed ranks first, then focus (only with a FiguraFoco), then hover; a chosen state picture
    // that is empty falls back to Figura.
    if (down_)
        picture = &FiguraDown;
    else if (focused_ && !FiguraFoco.Empty())
        picture = &FiguraFoco;
    else if (over_)
        picture = &FiguraPassa;
    if (picture->Empty()) picture = &Figura;
    // Pressing shifts the centred picture 2 right and 1 down, and the caption's top 1 down.
    const int ox = down_ ? 2 : 0, oy = down_ ? 1 : 0;
    if (!picture->Empty()) {
        c.CopyMode = cmSrcCopy;
        if (Stretch)
            c.StretchDraw({0, 0, w - 1, h - 1}, *picture);
        else
            c.Draw(w / 2 - picture->Width() / 2 + ox, h / 2 - picture->Height() / 2 + oy, *picture);
    }

    if (Borda3D) {
        c.Pen = TPen{};
        // Pressed: black outer and button-shadow inner lines on all four sides; otherwise one
        // silver rectangle.
        if (down_) {
            line(c, clBlack, {{0, h - 1}, {0, 0}, {w - 1, 0}});
            line(c, clBtnShadow, {{1, h - 2}, {1, 1}, {w - 2, 1}});
            line(c, clBlack, {{w - 1, 0}, {w - 1, h - 1}, {0, h - 1}});
            line(c, clBtnShadow, {{w - 2, 1}, {w - 2, h - 2}, {1, h - 2}});
        } else {
            line(c, clSilver, {{0, h - 1}, {0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}});
        }
    }

    if (!Caption().empty()) {
        c.Font = Font;
        // The caption colour is the font colour raised by 17 per channel.
        c.Font.Color = foundation::ShiftColor(Font.Color, 17, 17, 17);
        c.Brush.Style = bsClear;
        // Accelerator marks are not drawn.
        const std::string shown = withoutAcceleratorMarks(Caption());
        const std::vector<std::string> lines = captionLines(shown);
        const int lineHeight = c.TextHeight("Wg");
        // At least one line height is used even if there are no lines. Example: h=40, line height
        // 13, two lines give textHeight 26 and top 20-13-1 = 6, or 7 when pressed.
        const int textHeight = lineHeight * static_cast<int>(std::max<std::size_t>(1, lines.size()));
        int left = ox;
        int top = h / 2 - textHeight / 2 + oy - 1;
        // The fixed column and row come from tx1/ty1 when up and tx2/ty2 when pressed, and each
        // counts only above 0. Otherwise each line is centred in w-left: with w=80 and a 30-pixel
        // line, x is 25 up and 2+39-15 = 26 pressed.
        const int fixedCentre = !down_ ? tx1 : tx2;
        const int fixedTop = !down_ ? ty1 : ty2;
        if (fixedTop > 0) top = fixedTop;
        for (const std::string& l : lines) {
            const int tw = c.TextWidth(l);
            const int x = fixedCentre > 0 ? fixedCentre - tw / 2 : left + (w - left) / 2 - tw / 2;
            c.TextOut(x, top, l);
            top += lineHeight;
        }
        // The brush style is set back, as later drawing on this canvas expects a solid brush.
        c.Brush.Style = bsSolid;
    }
}

// ---- Transparency and texture ------------------------------------------------------

void SetWindowTransparency(QWidget* window, std::int32_t value) {
    if (!window) return;
    // Only pixels exactly white become see-through; the mask is taken from what the window shows
    // at the time of this call.
    if (value == -7) {
        // White becomes see-through. A canvas control shows its own image;
        // other widgets are rendered for the purpose.
        auto* canvas = dynamic_cast<CanvasWidget*>(window);
        const QImage picture = canvas ? canvas->image() : window->grab().toImage();
        window->setMask(QBitmap::fromImage(picture.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskOutColor)));
        return;
    }
    // Example: -33 gives alpha 33, opacity about 0.13, and lets the mouse through; 300 is capped
    // to 255, fully opaque.
    const int alpha = std::min(std::abs(value), 255);
    // The attribute is set both ways, so a later non-negative value takes back the mouse
    // pass-through of an earlier negative one.
    window->setAttribute(Qt::WA_TransparentForMouseEvents, value < 0);
    const double opacity = alpha / 255.0;
    if (window->isWindow()) {
        window->setWindowOpacity(opacity);
        return;
    }
    // An existing opacity effect is reused. If none is set, or the effect is of another kind, a
    // new one owned by the widget replaces it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(window->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(window);
        window->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void AddTextureBackground(Component* control) {
    if (!control) return;
    auto* widget = control->as<QWidget>();
    if (!widget) return;
    const bool isForm = widget->isWindow();
    // The once-only check exists for forms alone; each call for a control adds another panel.
    if (isForm && control->findComponent("TextureOver")) return;
    const std::string picture = programFolder() + "backtexture1.png";
    // Without the picture file nothing changes, not even the form's font.
    if (!fileExists(picture)) return;
    if (isForm) {
        QFont face("Arial");
        face.setBold(true);
        widget->setFont(face);
    }
    // For a form the panel is its child; for a control it is a sibling, in the control's parent,
    // laid over the control's geometry.
    QWidget* parent = isForm ? widget : widget->parentWidget();
    auto* panel = new TMPanel(control, parent);
    panel->setName("TextureOver");
    foundation::CachedPictureToBitmap(picture, panel->Figura);
    // -33 makes the panel about 13% opaque and lets mouse events fall through to the controls
    // beneath.
    panel->TransparentValue = -33;
    if (!widget->parentWidget()) {
        QRect screen(0, 0, 800, 600);
        if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry();
        // A top-level form gets a panel twice the primary screen's size (800x600 when there is no
        // screen), so the panel still covers the form as it grows.
        panel->setGeometry(0, 0, 2 * screen.width(), 2 * screen.height());
    } else {
        panel->setGeometry(widget->x(), widget->y(), widget->width(), widget->height() - 1);
    }
    // Raised above its siblings so it lies over them; the transparency is applied now, and again
    // at the first Paint, since appliedTransparency_ is still -1.
    panel->raise();
    panel->show();
    panel->Transparenter();
}

}  // namespace controls
