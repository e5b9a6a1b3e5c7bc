/*
 * Builds the combo from a child edit, which fills the control less the button strip, and a
 * drop-down list window that only the combo holds; the button is painted on the combo's own
 * canvas. While the left button is held over the drawn button it shows pressed, and every release
 * opens the list through dn. dn calls OnDropDown before the list reads Linhas and Linha, so that
 * handler can set them first. Each user event is forwarded to its handler inside runGuarded.
 */
#include "controls/list_combo.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>

#include "platform/ui/arrow_keys.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {

using platform::runGuarded;

// The edit is created with the combo as both its owner and its parent widget, so it is freed with
// the combo's owned components; the list is held only by list_.
TCombarq::TCombarq(platform::Component* owner, QWidget* parent)
    : platform::CanvasWidget(parent), platform::Component(owner), edit_(new TLBEditx(this, this)),
      list_(std::make_unique<TJanif>()) {
    // The size is set before layOut, so the edit's first geometry follows from these 200 by 25
    // pixels.
    resize(200, 25);
    edit_->show();
    list_->Font.Name = "MS Sans Serif";
    list_->Font.setSize(8);
    layOut();
}

TCombarq::~TCombarq() {
    // The list has no owner: the combo frees it, with no handler of a
    // descendant (gone by now) left to call. The edit goes with the combo's
    // owned components.
    list_->OnDesenhaLinha = nullptr;
    list_->OnClica = nullptr;
    list_->OnClicaDesaparece = nullptr;
    list_->Close();
    list_.reset();
}

std::string TCombarq::Text() const { return edit_->Text(); }

void TCombarq::SetText(const std::string& text) {
    // text_ keeps the last text set by code, which LastText returns even after the user edits the
    // edit.
    text_ = text;
    TextoPoe(text);
    Invalidate();
}

void TCombarq::TextoPoe(const std::string& text) {
    // A text set by code is no user change of the edit.
    QSignalBlocker quiet(edit_);
    edit_->SetText(text);
}

const std::string& TCombarq::Variavel() const { return edit_->Variavel; }

void TCombarq::SetVariavel(const std::string& name) { edit_->Variavel = name; }

void TCombarq::SetLinha(std::int32_t value) {
    linha_ = value;
    Invalidate();
}

void TCombarq::SetLinhas(std::int32_t value) {
    linhas_ = value;
    Invalidate();
}

void TCombarq::SetMaxLength(std::int32_t value) {
    maxLength_ = value;
    Invalidate();
}

// The edit leaves the button strip free and keeps a one-pixel margin above and below: at 200 by 25
// with Largura 20 it sits at (0, 1), 178 wide and 23 high. std::max keeps a very small control
// from giving a negative size.
void TCombarq::layOut() { edit_->setGeometry(0, 1, std::max(0, width() - Largura - 2), std::max(0, height() - 2)); }

void TCombarq::paintButton(bool pressed) {
    platform::TCanvas& c = Canvas();
    const int w = width();
    const int h = height();
    const int left = w - Largura;
    auto line = [&c](platform::TColor color, int x0, int y0, int x1, int y1) {
        c.Pen.Color = color;
        c.MoveTo(x0, y0);
        c.LineTo(x1, y1);
    };
    c.Pen.Style = platform::psSolid;
    c.Pen.Width = 1;
    c.Pen.Mode = platform::pmCopy;
    // The well the button sits in.
    line(platform::clBtnShadow, left, 0, w, 0);
    line(platform::clWindowText, left, 1, w, 1);
    line(platform::clBtnFace, left, h - 2, w, h - 2);
    line(platform::clBtnHighlight, left, h - 1, w, h - 1);
    line(platform::clBtnHighlight, w - 1, 0, w - 1, h);
    line(platform::clBtnFace, w - 2, 0, w - 2, h);
    // The face with its bevel: raised, or flat in window text while pressed.
    const int right = w - 3;
    const int bottom = h - 3;
    c.Brush.Color = platform::clBtnFace;
    c.Brush.Style = platform::bsSolid;
    c.FillRect({left, 2, right, bottom});
    const platform::TColor lit = pressed ? platform::clWindowText : platform::clBtnHighlight;
    const platform::TColor dark = pressed ? platform::clWindowText : platform::clBtnShadow;
    c.Pen.Color = lit;
    c.MoveTo(left, bottom);
    c.LineTo(left, 2);
    c.LineTo(right, 2);
    c.Pen.Color = dark;
    c.LineTo(right, bottom);
    c.LineTo(left, bottom);
    // The arrow: rows of 6, 4 and 2 pixels, one pixel off the face's centre
    // (two while pressed).
    const int shift = pressed ? 2 : 1;
    // At 200 by 25 with Largura 20: left 180, right 197 and bottom 22, so x0 = 188 - 3 + 1 = 186
    // and y0 = 12 - 1 + 1 = 12. The arrow's rows then run from 186 to 192, 187 to 191 and 188 to
    // 190.
    const int x0 = (left + right) / 2 - 3 + shift;
    const int y0 = (2 + bottom) / 2 - 1 + shift;
    for (int row = 0; row < 3; ++row) line(platform::clWindowText, x0 + row, y0 + row, x0 + 6 - row, y0 + row);
}

void TCombarq::DrawButton(bool pressed) {
    // Kept for the next whole painting, which shows the button as last drawn.
    buttonPressed_ = pressed;
    paintButton(pressed);
    // Only the button strip is scheduled for repainting; the rest of the control keeps its image.
    update(QRect(width() - Largura, 0, Largura, height()));
}

void TCombarq::Paint() {
    platform::TCanvas& c = Canvas();
    c.Brush.Color = Color;
    c.Brush.Style = platform::bsSolid;
    // Paint clears the whole control in Color, then places the edit again before drawing the
    // button.
    c.FillRect({0, 0, width(), height()});
    layOut();
    paintButton(buttonPressed_);
}

void TCombarq::resizeEvent(QResizeEvent* event) {
    CanvasWidget::resizeEvent(event);
    layOut();
    Invalidate();
}

bool TCombarq::overButton(int x, int y) const {
    return x >= width() - Largura && x < width() && y >= 0 && y < height();
}

void TCombarq::mousePressEvent(QMouseEvent* event) {
    const int x = static_cast<int>(event->position().x());
    const int y = static_cast<int>(event->position().y());
    if (event->button() == Qt::LeftButton && overButton(x, y)) {
        held_ = true;
        // The button goes down only for a left press over it; a press elsewhere still reaches
        // OnMouseDown.
        DrawButton(true);
        edit_->setFocus(Qt::MouseFocusReason);
    }
    if (OnMouseDown) runGuarded("TCombarq.OnMouseDown", [&] { OnMouseDown(this, event->button(), event->modifiers(), x, y); });
}

void TCombarq::mouseMoveEvent(QMouseEvent* event) {
    const int x = static_cast<int>(event->position().x());
    const int y = static_cast<int>(event->position().y());
    // During a held press the button is drawn down only while the pointer is over it and up while
    // it is elsewhere.
    if (held_) DrawButton(overButton(x, y));
    if (OnMouseMove) runGuarded("TCombarq.OnMouseMove", [&] { OnMouseMove(this, event->modifiers(), x, y); });
}

void TCombarq::mouseReleaseEvent(QMouseEvent* event) {
    const int x = static_cast<int>(event->position().x());
    const int y = static_cast<int>(event->position().y());
    if (held_) {
        held_ = false;
        // Released off the button too, the button comes up.
        DrawButton(false);
        if (overButton(x, y)) edit_->setFocus(Qt::MouseFocusReason);
    }
    // OnClick fires for a release inside the control with any button, whether or not the button
    // was held.
    if (rect().contains(x, y) && OnClick) runGuarded("TCombarq.OnClick", [&] { OnClick(this); });
    if (OnMouseUp) runGuarded("TCombarq.OnMouseUp", [&] { OnMouseUp(this, event->button(), event->modifiers(), x, y); });
    // Released anywhere, even dragged off the button and the control, the
    // list opens.
    dn();
}

void TCombarq::mouseDoubleClickEvent(QMouseEvent* event) {
    if (OnDblClick) runGuarded("TCombarq.OnDblClick", [&] { OnDblClick(this); });
    // A double click also counts as a new press, so the button goes down again and the release
    // that follows opens the list.
    mousePressEvent(event);
}

void TCombarq::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    if (OnKeyDown) runGuarded("TCombarq.OnKeyDown", [&] { OnKeyDown(this, key, event->modifiers()); });
    const std::string typed = platform::fromQString(event->text());
    // OnKeyPress is called only when the key produced exactly one byte of text; keys with no text
    // or several bytes give OnKeyDown and OnKeyUp only.
    if (OnKeyPress && typed.size() == 1) {
        char ch = typed[0];
        runGuarded("TCombarq.OnKeyPress", [&] { OnKeyPress(this, ch); });
    }
}

void TCombarq::keyReleaseEvent(QKeyEvent* event) {
    int key = event->key();
    if (OnKeyUp) runGuarded("TCombarq.OnKeyUp", [&] { OnKeyUp(this, key, event->modifiers()); });
}

bool TCombarq::event(QEvent* event) {
    // When claimArrowKey takes an event, the combo reports it handled and the base class never
    // sees it.
    if (platform::claimArrowKey(event)) return true;
    return CanvasWidget::event(event);
}

void TCombarq::dn() {
    // Runs first: a handler such as the lookup combo's can set the line count and the highlighted
    // line that OpenAt reads below.
    if (OnDropDown) runGuarded("TCombarq.OnDropDown", [&] { OnDropDown(this); });
    list_->Canvas().Font = Font;
    // Under the combo, overlapping its last two rows.
    const QPoint at = mapToGlobal(QPoint(0, height() - 2));
    // The list's font comes from the combo's font set just above; with a font height of -11, for
    // example, the list is 50 + 110 = 160 pixels high.
    const int listHeight = 50 - 10 * list_->Font.Height();
    list_->OpenAt(QRect(at, QSize(std::max(0, width() - 4), listHeight)), linhas_, linha_);
    Canvas().Font = Font;
}

}  // namespace controls
