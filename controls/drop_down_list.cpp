/*
 * A pop-up list of linhas_ lines, drawn line by line by the owner's OnDesenhaLinha and chosen by
 * mouse or keyboard. OpenAt places and shows it, then sets the line count, which sizes the scroll
 * bar and sets lastTopLine_, and then the chosen value. topLine_ is the first line shown, and the
 * scroll bar's value is topLine_ times the line height; syncing_ marks changes made from code so
 * that scrollActionTriggered ignores them. A choice ends with Close and then OnClica. Any other
 * hiding, by a close or a lost focus, goes through dismiss and OnClicaDesaparece, and
 * hidingQuietly_ keeps Close itself from counting as one.
 */
#include "controls/drop_down_list.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "platform/ui/arrow_keys.h"
#include "platform/canvas/color.h"
#include "platform/base/guard.h"

namespace controls {

TJanif::TJanif(platform::Component* owner, QWidget* parent)
    : platform::CanvasWidget(parent), platform::Component(owner), scrollBar_(new QScrollBar(Qt::Vertical, this)) {
    // A pop-up: it takes the keyboard while open, and a click anywhere else
    // closes it (closeEvent), as a lost focus does.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Janif"));
    // The form's own font, until an owner gives it another.
    Font.Name = "System";
    Font.setHeight(-13);
    resize(146, 132);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->hide();
    QObject::connect(scrollBar_, &QAbstractSlider::actionTriggered, this,
                     [this](int action) { scrollActionTriggered(action); });
    // FormCreate then resets the state and resizes the list to 100 by 100, so the 146 by 132 above
    // does not last.
    FormCreate();
}

// Any exception while resetting is swallowed. valor_ and highlighted_ start at -1, meaning no
// line.
void TJanif::FormCreate() {
    try {
        hide();
        tracking_ = false;
        paintingFromPress_ = false;
        valor_ = -1;
        highlighted_ = -1;
        linhas_ = 0;
        resize(100, 100);
        ParentFont = true;
    } catch (...) {
        // A list that could not take its first state still opens.
    }
}

// Counts whole lines that fit. The line height is floored at 1, so a zero height cannot divide by
// zero; a 132-pixel client with 16-pixel lines gives 8.
std::int32_t TJanif::Page() const { return ClientHeight() / std::max(1, LineHeight()); }

// Leaves out the scroll bar's width while the bar is set visible.
int TJanif::ClientWidth() const { return width() - (scrollBar_->isVisibleTo(this) ? scrollBar_->width() : 0); }

void TJanif::refresh() {
    // A hidden list is painted when it is shown: no owner's painter runs for
    // lines nobody sees.
    if (isVisible())
        Repaint();
    else
        Invalidate();
}

// lastTopLine_ is value - Page() + 1, at least 0, so 20 lines with a page of 8 give 13. The bar is
// needed only when lastTopLine_ is above 1: 8 lines give 1 and no bar, 9 give 2 and a bar. The
// bar's range is the lines times the line height less the client height, so 20 lines of 16 in 132
// pixels give 0 to 188. Zero lines hide the bar, and the view returns to the top in every case.
void TJanif::SetLinhas(std::int32_t value) {
    linhas_ = value;
    scrollNeeded_ = value > 0;
    if (value != 0) {
        lastTopLine_ = static_cast<std::int32_t>(std::max<long long>(0, static_cast<long long>(value) - Page() + 1));
        scrollNeeded_ = lastTopLine_ > 1;
        const int lh = std::max(1, LineHeight());
        const long long range = static_cast<long long>(lh) * std::max(0, value);
        // syncing_ keeps the bar's own setup from being taken as a user scroll.
        syncing_ = true;
        scrollBar_->setTracking(true);
        scrollBar_->setSingleStep(lh);
        scrollBar_->setPageStep(std::max(1, ClientHeight()));
        scrollBar_->setRange(0, static_cast<int>(std::clamp<long long>(range - ClientHeight(), 0, INT32_MAX)));
        scrollBar_->setValue(0);
        syncing_ = false;
        scrollBar_->setVisible(scrollNeeded_);
        layOutScrollBar();
    } else {
        scrollBar_->hide();
    }
    topLine_ = 0;
    refresh();
}

void TJanif::SetValor(std::int32_t value) {
    // A value of -1 (no line) keeps the view at the top, not above it.
    topLine_ = std::max(0, std::min(value, lastTopLine_));
    syncScrollBar();
    valor_ = value;
    highlighted_ = value;
    refresh();
}

void TJanif::SetEscolhido(bool value) {
    escolhido_ = value;
    refresh();
}

void TJanif::SetTopo(std::int32_t value) {
    topo_ = value;
    refresh();
}

// The geometry comes first, so Page and the bar range use the new size. The list is shown before
// the lines and value are set, so refresh repaints at once instead of invalidating.
void TJanif::OpenAt(const QRect& screenRect, std::int32_t linhas, std::int32_t valor) {
    setGeometry(screenRect);
    show();
    SetLinhas(linhas);
    SetValor(valor);
    setFocus(Qt::PopupFocusReason);
    Repaint();
}

// hidingQuietly_ makes dismiss ignore any close or focus event that arrives while hiding, so the
// owner's own Close fires no OnClicaDesaparece.
void TJanif::Close() {
    hidingQuietly_ = true;
    hide();
    hidingQuietly_ = false;
}

std::int32_t TJanif::effectiveTop() const { return scrollNeeded_ ? topLine_ : 0; }

std::int32_t TJanif::LineAt(int y) const {
    const int lh = std::max(1, LineHeight());
    if (y < 0 || y >= ClientHeight()) return -1;
    for (std::int32_t k = effectiveTop(); k < linhas_; ++k) {
        const long long top = static_cast<long long>(k - effectiveTop()) * lh;
        if (top >= ClientHeight()) break;
        if (y >= top && y <= top + lh) return k;
    }
    return -1;
}

// Each visible line gets a rect from x 1 to the client width less 1, cut at the client bottom.
// Each is drawn under runGuarded, so one failing line does not stop the rest. The frame is drawn
// last, over the lines' edges.
void TJanif::Paint() {
    platform::TCanvas& c = Canvas();
    c.Font = Font;
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    const int lh = std::max(1, LineHeight());
    // What no line covers shows the window colour (a list whose owner
    // paints nothing shows empty lines).
    c.Brush.Color = platform::clWindow;
    c.Brush.Style = platform::bsSolid;
    c.FillRect({0, 0, std::max(cw, 0), ch});
    const std::int32_t top = effectiveTop();
    long long y = 0;
    for (std::int32_t k = top; k < linhas_ && y < ch; ++k, y += lh) {
        if (OnDesenhaLinha) {
            const platform::TRect r{1, static_cast<std::int32_t>(y), cw - 1,
                                    static_cast<std::int32_t>(std::min<long long>(y + lh, ch))};
            platform::runGuarded("TJanif.OnDesenhaLinha", [&] { OnDesenhaLinha(this, k, r, k == highlighted_); });
        }
    }
    if (y < ch) {
        c.Brush.Color = platform::clWindow;
        c.Brush.Style = platform::bsSolid;
        c.FillRect({0, static_cast<std::int32_t>(y), cw, ch});
    }
    c.Brush.Color = platform::clWindowFrame;
    c.Brush.Style = platform::bsSolid;
    c.FrameRect({0, 0, cw, ch});
    paintingFromPress_ = false;
}

void TJanif::setTopLine(std::int32_t line) {
    topLine_ = line;
    syncScrollBar();
}

// Capped at INT32_MAX so a large line count times the height still fits the bar's int.
int TJanif::scrollPositionOfTop() const {
    return static_cast<int>(std::min<long long>(static_cast<long long>(topLine_) * std::max(1, LineHeight()), INT32_MAX));
}

void TJanif::syncScrollBar() {
    syncing_ = true;
    scrollBar_->setValue(scrollPositionOfTop());
    syncing_ = false;
}

// Dragging above the list scrolls up one line per call and picks the top line. Dragging below
// scrolls down one line and picks the last visible line, at most the last line. Inside, empty
// space below the lines picks the last line, and any x beside the list gives -1.
std::int32_t TJanif::trackedLine(int x, int y) {
    std::int32_t line;
    if (y < 0) {
        if (scrollNeeded_ && topLine_ > 0) setTopLine(topLine_ - 1);
        line = effectiveTop();
    } else if (y >= ClientHeight()) {
        if (scrollNeeded_ && topLine_ < lastTopLine_) setTopLine(topLine_ + 1);
        line = std::min(effectiveTop() + Page() - 1, linhas_ - 1);
    } else {
        line = LineAt(y);
        if (line < 0 && linhas_ > 0) line = linhas_ - 1;
    }
    if (x < 0 || x >= ClientWidth()) line = -1;
    return line;
}

void TJanif::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        tracking_ = true;
        highlighted_ = LineAt(static_cast<int>(event->position().y()));
        paintingFromPress_ = true;
        Repaint();
    }
    QWidget::mousePressEvent(event);
}

void TJanif::mouseMoveEvent(QMouseEvent* event) {
    // Every move takes the focus back to the list.
    setFocus(Qt::MouseFocusReason);
    if (tracking_) {
        highlighted_ = trackedLine(static_cast<int>(event->position().x()), static_cast<int>(event->position().y()));
        Repaint();
    }
    QWidget::mouseMoveEvent(event);
}

void TJanif::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (!tracking_) return;
    // Released beside the list, the line is -1 and OnClica still runs: the
    // owner checks Valor.
    const std::int32_t line =
        trackedLine(static_cast<int>(event->position().x()), static_cast<int>(event->position().y()));
    SetValor(line);
    Repaint();
    tracking_ = false;
    Close();
    fireClica();
}

void TJanif::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    std::int32_t h = highlighted_;
    const std::int32_t page = Page();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            SetValor(highlighted_);
            Close();
            fireClica();
            return;
        case Qt::Key_Up:
            if (h > 0) --h;
            break;
        case Qt::Key_Down:
            if (h < linhas_ - 1) ++h;
            break;
        case Qt::Key_PageUp:
            if (h > 0) {
                h -= page;
                if (h <= 0) h = 1;
            }
            break;
        case Qt::Key_PageDown:
            if (h < linhas_ - 1) h = static_cast<std::int32_t>(std::min<long long>(static_cast<long long>(h) + page, linhas_ - 1));
            break;
        default:
            return;
    }
    highlighted_ = h;
    // The view follows the highlighted line.
    if (h > lastVisibleLine() && topLine_ < lastTopLine_ - 1) {
        setTopLine(std::min(lastTopLine_, topLine_ + (key == Qt::Key_Down ? 1 : page)));
    } else if (h < topLine_ && topLine_ > 0) {
        setTopLine(std::max(0, topLine_ - (key == Qt::Key_Up ? 1 : page)));
    }
    Repaint();
    QWidget::keyPressEvent(event);
}

void TJanif::Scroll(ScrollCode code, int position) {
    const int lh = std::max(1, LineHeight());
    switch (code) {
        case ScrollCode::LineUp: topLine_ = std::max(0, topLine_ - 1); break;
        case ScrollCode::LineDown: topLine_ = std::min(lastTopLine_, topLine_ + 1); break;
        case ScrollCode::PageUp: topLine_ = std::max(0, topLine_ - Page()); break;
        case ScrollCode::PageDown: topLine_ = std::min(lastTopLine_, topLine_ + Page()); break;
        case ScrollCode::ThumbPosition:
        case ScrollCode::ThumbTrack: topLine_ = std::max(0, position / lh); break;
    }
    Repaint();
}

void TJanif::scrollActionTriggered(int action) {
    if (syncing_) return;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub: Scroll(ScrollCode::LineUp); break;
        case QAbstractSlider::SliderSingleStepAdd: Scroll(ScrollCode::LineDown); break;
        case QAbstractSlider::SliderPageStepSub: Scroll(ScrollCode::PageUp); break;
        case QAbstractSlider::SliderPageStepAdd: Scroll(ScrollCode::PageDown); break;
        // Returns before the bar is reset, so the thumb follows the drag instead of snapping to a
        // line.
        case QAbstractSlider::SliderMove: Scroll(ScrollCode::ThumbTrack, scrollBar_->sliderPosition()); return;
        case QAbstractSlider::SliderToMinimum: Scroll(ScrollCode::ThumbPosition, scrollBar_->minimum()); break;
        case QAbstractSlider::SliderToMaximum: Scroll(ScrollCode::ThumbPosition, scrollBar_->maximum()); break;
        default: return;
    }
    // The bar shows where the list went, not where its own step would.
    scrollBar_->setSliderPosition(scrollPositionOfTop());
}

void TJanif::fireClica() {
    if (OnClica) platform::runGuarded("TJanif.OnClica", [&] { OnClica(this); });
}

// Does nothing while the list is hidden or while Close is hiding it.
void TJanif::dismiss() {
    if (!isVisible() || hidingQuietly_) return;
    tracking_ = false;
    Close();
    if (OnClicaDesaparece) platform::runGuarded("TJanif.OnClicaDesaparece", [&] { OnClicaDesaparece(this); });
}

void TJanif::closeEvent(QCloseEvent* event) {
    // Closed by a click elsewhere (or by the window system): no choice.
    event->ignore();
    dismiss();
}

void TJanif::focusOutEvent(QFocusEvent* event) {
    CanvasWidget::focusOutEvent(event);
    // The focus going to the list's own scroll bar or to a pop-up of its
    // own is no dismissal.
    if (event->reason() == Qt::PopupFocusReason) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this && isAncestorOf(focus)) return;
    dismiss();
}

bool TJanif::event(QEvent* event) {
    // An event that platform::claimArrowKey accepts is reported handled here and never reaches
    // CanvasWidget::event.
    if (platform::claimArrowKey(event)) return true;
    return CanvasWidget::event(event);
}

// The bar sits on the right edge at full height and its hinted width; ClientWidth leaves that
// strip out while the bar is visible.
void TJanif::layOutScrollBar() {
    const int w = scrollBar_->sizeHint().width();
    scrollBar_->setGeometry(width() - w, 0, w, height());
}

void TJanif::resizeEvent(QResizeEvent* event) {
    // Lays the bar out before the base handles the resize.
    layOutScrollBar();
    CanvasWidget::resizeEvent(event);
}

}  // namespace controls
