/*
 * Draws and runs a row of tabs titled from pags_, each with its own visible and enabled flag,
 * scrolled so that it starts at tab first_. LayoutTabs places the visible tabs left to right until
 * the strip's width is used up. Paint draws the background, the unselected tabs, then the selected
 * one on top, then the base line and, when needed, the scroll arrows. Paint also sets overflow_
 * and step_, which mousePressEvent reads, so a press acts on the strip as it was last painted. A
 * press selects a tab or scrolls. With tearOff set, a drag reports phases 0, 1 and 2 through
 * OnTirandoForm, and OnTirouForm fires when the drag ends outside the strip. Every handler is
 * called through runGuarded.
 */
#include "controls/tab_strip.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "foundation/drawing_routines.h"
#include "platform/base/guard.h"

namespace controls {
namespace {

using namespace platform;

// Shadow colour for the right edge of tabs in the style without an outer border.
constexpr TColor kTabShadow = 0xCECECE;

void line(TCanvas& c, TColor color, int x1, int y1, int x2, int y2) {
    c.Pen.Color = color;
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
}

}  // namespace

// Only the part after the first '|' is shown: "key|Title" shows "Title" and "a|b|c" shows "b|c"; a
// title without '|' is shown whole.
std::string ShownTabTitle(const std::string& title) {
    const size_t bar = title.find('|');
    return bar == std::string::npos ? title : title.substr(bar + 1);
}

// With stripWidth 100, b3d 2 and widths of 40, tab 0 spans 2..43 and tab 1 spans 44..85. Tab 2
// spans 86..127 and brings s to 126, which is over 98, so it is kept and overflow is set.
TabLayout LayoutTabs(int count, int first, int stripWidth, int stripHeight, int b3d,
                     const std::function<bool(int)>& visible, const std::function<int(int)>& width) {
    TabLayout out;
    int s = 0;
    for (int i = std::max(first, 0); i < count; ++i) {
        if (!visible(i)) continue;
        const int w = width(i);
        TabPlace p;
        p.index = i;
        p.left = 2 + s;
        p.top = 2;
        p.right = p.left + w + b3d - 1;
        p.bottom = stripHeight;
        out.tabs.push_back(p);
        s += w + b3d;
        if (s > stripWidth - 2) {
            // The tab that crossed the edge is still drawn; none after it.
            out.overflow = true;
            break;
        }
    }
    return out;
}

TTabi::TTabi(Component* owner, QWidget* parent) : CanvasWidget(parent), Component(owner) {
    Font.Name = "Arial";
    Font.setSize(7);
    setFocusPolicy(Qt::StrongFocus);  // a tab stop
    setMouseTracking(true);
    resize(200, 150);
}

void TTabi::SetPags(const std::vector<std::string>& titles) {
    pags_ = titles;
    // The flag arrays only grow: existing flags keep their values and new tabs start visible and
    // enabled.
    if (visible_.size() < pags_.size()) visible_.resize(pags_.size(), true);
    if (enabled_.size() < pags_.size()) enabled_.resize(pags_.size(), true);
    Repaint();
}

void TTabi::SetPagina(std::int32_t i) {
    Pagina = i;
    Repaint();
}

bool TTabi::qualvisivel(std::int32_t i) const {
    if (i < 0) return false;
    // An index past the flag array counts as visible, so tabs added after the flags were sized
    // show by default.
    return static_cast<size_t>(i) >= visible_.size() || visible_[static_cast<size_t>(i)];
}

bool TTabi::qualenbled(std::int32_t i) const {
    if (i < 0) return false;
    return static_cast<size_t>(i) >= enabled_.size() || enabled_[static_cast<size_t>(i)];
}

void TTabi::fazvisivel(std::int32_t i, bool value) {
    if (i < 0) return;
    // Growing the array fills the new slots with true, so setting one tab's flag leaves the tabs
    // before it visible or enabled.
    if (visible_.size() <= static_cast<size_t>(i)) visible_.resize(static_cast<size_t>(i) + 1, true);
    visible_[static_cast<size_t>(i)] = value;
    Repaint();
}

void TTabi::fazenbled(std::int32_t i, bool value) {
    if (i < 0) return;
    if (enabled_.size() <= static_cast<size_t>(i)) enabled_.resize(static_cast<size_t>(i) + 1, true);
    enabled_[static_cast<size_t>(i)] = value;
    Repaint();
}

std::int32_t TTabi::LarguraAjustada(std::int32_t i) {
    // Paint sets AjustaLargura to true, so after the first paint widths are always measured from
    // the title.
    if (!AjustaLargura) return Largura;
    TCanvas& c = Canvas();
    c.Font = Font;
    const std::string title =
        i >= 0 && static_cast<size_t>(i) < pags_.size() ? ShownTabTitle(pags_[static_cast<size_t>(i)]) : std::string();
    if (BoldTitulo) {
        c.Font.Style |= fsBold;
        // A bold title is measured in bold with an extra "#"; a normal one gets an extra "W " as
        // padding.
        const int w = c.TextWidth(title + "#");
        c.Font = Font;
        return w;
    }
    return c.TextWidth(title + "W ");
}

TabLayout TTabi::layout(int w, int h) {
    return LayoutTabs(static_cast<int>(pags_.size()), first_, w, h, B3D, [this](int i) { return qualvisivel(i); },
                      [this](int i) { return LarguraAjustada(i); });
}

void TTabi::Paint() {
    TCanvas& c = Canvas();
    const int W = width(), H = height();
    overflow_ = false;
    c.CopyMode = cmSrcCopy;
    c.Pen = TPen{};
    c.Brush = TBrush{};
    c.Brush.Color = Color;
    if (!backgroundPicture || backgroundPicture->Empty()) {
        c.FillRect({0, 0, W, H - 1});
    } else {
        const int pw = backgroundPicture->Width(), ph = backgroundPicture->Height();
        // The picture is tiled from 0 to W / pw inclusive, so the remainder is covered: W 250 with
        // a 100-pixel picture draws columns 0, 1 and 2.
        for (int col = 0; col <= W / pw; ++col)
            for (int row = 0; row <= H / ph; ++row) c.Draw(col * pw, row * ph, *backgroundPicture);
        c.FillRect({0, 0, 2, H});
        c.FillRect({0, 0, W, 2});
    }
    c.Font = Font;
    AjustaLargura = true;

    const TabLayout places = layout(W, H);
    overflow_ = places.overflow;
    // step_ is set only while the strip is unscrolled: half the tabs shown, rounded up, and at
    // least 1. Five tabs give a step of 3.
    if (first_ == 0) step_ = std::max<int>(1, (static_cast<int>(places.tabs.size()) + 1) / 2);

    const TabPlace* selected = nullptr;
    for (const TabPlace& p : places.tabs) {
        if (p.index == Pagina) {
            selected = &p;
            continue;
        }
        paintUnselected(p, H);
    }
    // The selected tab is drawn last because it is wider than its slot and must cover the edges of
    // its neighbours.
    if (selected && !pags_.empty()) paintSelected(*selected, W, H);

    int R = 1;
    if (!places.tabs.empty()) {
        const TabPlace& last = places.tabs.back();
        // The selected tab reaches 2 pixels past its slot, so the base line starts further right
        // when it is last.
        R = last.right + (last.index == Pagina ? 2 : 0);
    }
    c.Brush.Style = bsSolid;
    c.Brush.Color = Color;
    if (!BordaExterna) {
        line(c, clWhite, R - 1, H - 1, W - 1, H - 1);
        c.FillRect({R + 1, 0, W, H - 1});
    } else {
        c.FillRect({R + 1, 0, W, H - 1});
        line(c, frameColor, R, H - 3, W - 1, H - 3);
        line(c, clWhite, R - 1, H - 2, W - 1, H - 2);
        line(c, clWhite, R - 1, H - 1, W - 1, H - 1);
    }
    if (overflow_ || first_ > 0) paintArrows(W, H);
}

void TTabi::paintUnselected(const TabPlace& p, int H) {
    TCanvas& c = Canvas();
    const int L = p.left, T = p.top, R = p.right;
    if (!BordaExterna) {
        for (int r = 0; r < B3D; ++r) {
            line(c, clWhite, L + r, H, L + r, T - r + 1);
            line(c, clWhite, L + 2, T + r, R - 1, T + r);
            line(c, kTabShadow, R - r, T - r + 2, R - r, H - 1);
        }
    } else {
        line(c, frameColor, L, H, L, T + 2);
        line(c, frameColor, L + 3, T, R - 1, T);
        line(c, frameColor, L, T + 3, L + 3, T);
        for (int r = 0; r < 2; ++r) {
            line(c, clWhite, L + r + 1, H, L + r + 1, T - r + 2);
            line(c, clWhite, L + 3, T + r + 1, R - 1, T + r + 1);
            line(c, frameColor, R - r, T - r + 2, R - r, H - 1);
        }
    }
    paintTitle(p, L, T, false);
    if (!BordaExterna) {
        line(c, clWhite, L - 1, H - 1, R, H - 1);
    } else {
        line(c, frameColor, L - 1, H - 3, R, H - 3);
        line(c, clWhite, L - 1, H - 2, R, H - 2);
        line(c, clWhite, L - 1, H - 1, R, H - 1);
    }
}

// The selected tab stands taller (top 0 instead of 2) and wider: with left 44 and width 40 it
// spans 42..87 instead of 44..85.
void TTabi::paintSelected(const TabPlace& p, int, int H) {
    TCanvas& c = Canvas();
    const int L = p.left - 2, T = 0, R = p.left + (p.right - p.left + 1 - B3D) + 3;
    if (!backgroundPicture || backgroundPicture->Empty()) {
        c.Brush.Style = bsSolid;
        c.Brush.Color = Color;
        c.FillRect({L + B3D, T + B3D, R - B3D + 1, H});
    }
    if (!BordaExterna) {
        for (int r = 0; r < B3D; ++r) {
            line(c, clWhite, L + r, H, L + r, T - r + 1);
            line(c, clWhite, L + 2, T + r, R - 1, T + r);
            line(c, kTabShadow, R - r, T - r + 2, R - r, H);
        }
    } else {
        // The left edge of the first tab runs to the bottom; for the others it stops above the
        // three base lines.
        line(c, frameColor, L, p.index == 0 ? H : H - 3, L, T + 2);
        line(c, frameColor, L + 3, T, R - 1, T);
        line(c, frameColor, L, T + 3, L + 3, T);
        for (int r = 0; r < 2; ++r) {
            line(c, clWhite, L + r + 1, H, L + r + 1, T - r + 2);
            line(c, clWhite, L + 3, T + r + 1, R - 1, T + r + 1);
        }
        for (int r = 0; r < 2; ++r) line(c, r == 0 ? frameColor : kTabShadow, R - r, T - r + 2, R - r, H - 2);
    }
    paintTitle(p, L, T, BoldTitulo);
}

void TTabi::paintTitle(const TabPlace& p, int L, int T, bool bold) {
    TCanvas& c = Canvas();
    c.Font = Font;
    if (bold) c.Font.Style |= fsBold;
    c.Brush.Style = bsClear;
    const std::string title = ShownTabTitle(pags_[static_cast<size_t>(p.index)]);
    if (BordaExterna) {
        c.Font.Color = clWindowText;
        c.TextOut(L + 6, T + 4, title);
    } else {
        c.TextOut(L + 5, T + 3, title);
    }
    // Font and brush style are restored for the next drawing call.
    c.Font = Font;
    c.Brush.Style = bsSolid;
}

void TTabi::paintArrows(int W, int H) {
    TCanvas& c = Canvas();
    auto box = [&](int x1, int x2, bool forward) {
        c.Pen = TPen{};
        c.Pen.Color = frameColor;
        c.Brush.Style = bsSolid;
        c.Brush.Color = Color;
        c.Rectangle(x1, 2, x2, H);
        foundation::DrawFrame3D(c, x1, 2, x2 - 2, H - 2, 0);
        c.Pen.Color = frameColor;
        c.Brush.Color = frameColor;
        const int l = x1 + 8, r = x2 - 8, t = 2 + 6, b = H - 6, mid = (2 + H) / 2;
        if (forward)
            c.Polygon({TPoint{l, t}, TPoint{l, b}, TPoint{r, mid}});
        else
            c.Polygon({TPoint{r, t}, TPoint{r, b}, TPoint{l, mid}});
    };
    // The forward box fills the last H pixels; the back box to its left is drawn only when the
    // strip is scrolled.
    box(W - H, W, true);
    if (first_ > 0) box(W - 2 * H, W - H, false);
}

std::int32_t TTabi::tabAt(int x) {
    int sum = 0;
    // Walks the tabs in the same order and widths as LayoutTabs, but counts from x = 0; each tab
    // covers [sum, sum + w).
    for (int i = std::max<int>(first_, 0); i < static_cast<int>(pags_.size()); ++i) {
        if (!qualvisivel(i)) continue;
        const int w = LarguraAjustada(i);
        if (x >= sum && x < sum + w) return i;
        sum += w + B3D;
    }
    return -1;
}

void TTabi::mousePressEvent(QMouseEvent* event) {
    const int X = event->position().toPoint().x(), Y = event->position().toPoint().y();
    const int W = width(), H = height();
    pressed_ = true;
    // The press hits an arrow when it falls in the last 2H pixels and arrows are shown: the
    // forward box always, and the back box only when first_ > 0.
    if (X > W - 2 * H && (overflow_ || first_ > 0) && (X >= W - H || first_ > 0)) {
        first_ += X >= W - H ? step_ : -step_;
        // With 10 tabs and step_ 3, first_ stays between 0 and 8. An arrow press returns before
        // OnMouseDown.
        first_ = std::clamp<int>(first_, 0, std::max<int>(0, static_cast<int>(pags_.size()) - step_ + 1));
        Repaint();
        return;
    }
    const std::int32_t tab = tabAt(X);
    if (tab >= 0) {
        Pagina = tab;
        // Focus goes to the parent widget, not to the strip.
        if (QWidget* p = parentWidget()) runGuarded("TTabi focus", [p] { p->setFocus(); });
        if (OnMuda) runGuarded("TTabi.OnMuda", [this] { OnMuda(this); });
        Repaint();
        if (tearOff) {
            dragged_ = tab;
            if (OnTirandoForm) runGuarded("TTabi.OnTirandoForm", [&] { OnTirandoForm(this, 0, tab, X, Y); });
        }
    }
    if (OnMouseDown) runGuarded("TTabi.OnMouseDown", [&] { OnMouseDown(this, event->button(), event->modifiers(), X, Y); });
}

void TTabi::mouseMoveEvent(QMouseEvent* event) {
    const int X = event->position().toPoint().x(), Y = event->position().toPoint().y();
    // Phase 1 is reported only while the pointer is outside the strip.
    if (dragged_ >= 0 && (X < 0 || X > width() || Y < 0 || Y > height()) && OnTirandoForm)
        runGuarded("TTabi.OnTirandoForm", [&] { OnTirandoForm(this, 1, dragged_, X, Y); });
    if (OnMouseMove) runGuarded("TTabi.OnMouseMove", [&] { OnMouseMove(this, event->modifiers(), X, Y); });
}

void TTabi::mouseReleaseEvent(QMouseEvent* event) {
    const int X = event->position().toPoint().x(), Y = event->position().toPoint().y();
    const bool outside = X < 0 || X > width() || Y < 0 || Y > height();
    if (dragged_ >= 0) {
        const int tab = dragged_;
        dragged_ = -1;
        // Phase 2 ends every tear-off drag; OnTirouForm follows only when the release is outside
        // the strip.
        if (OnTirandoForm) runGuarded("TTabi.OnTirandoForm", [&] { OnTirandoForm(this, 2, tab, X, Y); });
        if (outside && OnTirouForm) runGuarded("TTabi.OnTirouForm", [&] { OnTirouForm(this, tab, X, Y); });
    }
    if (OnMouseUp) runGuarded("TTabi.OnMouseUp", [&] { OnMouseUp(this, event->button(), event->modifiers(), X, Y); });
    // A click needs a press on this strip and a release inside it.
    if (pressed_ && !outside && OnClick) runGuarded("TTabi.OnClick", [this] { OnClick(this); });
    pressed_ = false;
}

void TTabi::mouseDoubleClickEvent(QMouseEvent* event) {
    if (OnDblClick) runGuarded("TTabi.OnDblClick", [this] { OnDblClick(this); });
    // The double-click event takes the place of the second press, so it is handled as a press
    // after OnDblClick.
    mousePressEvent(event);
}

void TTabi::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    if (OnKeyDown) runGuarded("TTabi.OnKeyDown", [&] { OnKeyDown(this, key, event->modifiers()); });
    // OnKeyDown runs first, then the base class handles the key.
    CanvasWidget::keyPressEvent(event);
}

}  // namespace controls
