#pragma once
// TJanif: the borderless drop-down list window whose lines its owner paints.
// It draws nothing of its own: every line comes from OnDesenhaLinha, a choice
// is told through OnClica (the list hidden, Valor set: the chosen line, or -1
// when the mouse was released beside the list) and a dismissal through
// OnClicaDesaparece (a click elsewhere, a close, the focus lost).
//
// Owners (the combo TCombarq, the data-entry grid's combo cells) keep one
// list hidden between uses: place it (setGeometry), show it, set Linhas and
// Valor, give it the focus, and read Valor in OnClica.
#include <QScrollBar>
#include <cstdint>
#include <functional>

#include "controls/spin.h"
#include "platform/ui/canvas_widget.h"
#include "platform/ui/component.h"
#include "platform/canvas/geometry.h"
#include "platform/canvas/graphics_objects.h"

namespace controls {

class TJanif;

// Paints line `Linha` into `rect` of the list's canvas; `selecionado` when it
// is the highlighted line.
using TOnDesenhaLinhaf =
    std::function<void(TJanif* Sender, std::int32_t Linha, const platform::TRect& rect, bool selecionado)>;

class TJanif : public platform::CanvasWidget, public platform::Component {
public:
    explicit TJanif(platform::Component* owner = nullptr, QWidget* parent = nullptr);
    QObject* qobject() override { return this; }

    // The scroll-bar requests, as the window system names them.
    enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack };

    TOnDesenhaLinhaf OnDesenhaLinha;
    TNotifyEvent OnClica;
    TNotifyEvent OnClicaDesaparece;
    // The window's font (canvas font while painting); its height sets the
    // line height.
    platform::TFont Font;
    bool ParentFont = true;

    // The hidden state a list is made in: no lines, no value, 100 x 100.
    void FormCreate();
    // Opens the list: placed at `screenRect` (screen coordinates), shown,
    // given `linhas` lines with `valor` highlighted, and focused.
    void OpenAt(const QRect& screenRect, std::int32_t linhas, std::int32_t valor);
    // Hides the list without telling anyone (an owner closing it).
    void Close();
    // Published for forms; they do nothing.
    void Aparece() {}
    void Desaparece() {}

    std::int32_t Linhas() const { return linhas_; }
    void SetLinhas(std::int32_t value);
    std::int32_t Valor() const { return valor_; }
    void SetValor(std::int32_t value);
    bool Escolhido() const { return escolhido_; }
    void SetEscolhido(bool value);
    std::int32_t Topo() const { return topo_; }
    void SetTopo(std::int32_t value);

    // 2 minus the font height (font heights are negative pixel sizes).
    std::int32_t LineHeight() const { return 2 - Font.Height(); }
    // Lines that fit in the client area.
    std::int32_t Page() const;
    std::int32_t TopLine() const { return topLine_; }
    std::int32_t LastTopLine() const { return lastTopLine_; }
    std::int32_t Highlighted() const { return highlighted_; }
    bool ScrollNeeded() const { return scrollNeeded_; }
    bool Tracking() const { return tracking_; }
    // The area the lines are drawn in: the window less the scroll bar.
    int ClientWidth() const;
    int ClientHeight() const { return height(); }
    // The line at a point's Y, -1 below the last line or beyond the area.
    std::int32_t LineAt(int y) const;
    // A scroll-bar request; `position` is the thumb's for the thumb codes.
    void Scroll(ScrollCode code, int position = 0);
    QScrollBar* ScrollBar() const { return scrollBar_; }

protected:
    void Paint() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The highlighted line for a pointer at (x, y) while tracking, scrolling
    // by one line when it is above or below the area.
    std::int32_t trackedLine(int x, int y);
    // The top line as painted: 0 while the list needs no scrolling.
    std::int32_t effectiveTop() const;
    std::int32_t lastVisibleLine() const { return topLine_ + Page() - 1; }
    // Paints now when shown; a hidden list paints when it is shown.
    void refresh();
    void setTopLine(std::int32_t line);
    void syncScrollBar();
    // Line height x top line, within the scroll bar's numbers.
    int scrollPositionOfTop() const;
    void layOutScrollBar();
    void scrollActionTriggered(int action);
    void fireClica();
    // Hides the list without a choice and tells the owner.
    void dismiss();

    QScrollBar* scrollBar_;
    bool scrollNeeded_ = false;
    std::int32_t linhas_ = 0;
    std::int32_t valor_ = -1;
    bool escolhido_ = false;
    bool tracking_ = false;
    bool paintingFromPress_ = false;
    std::int32_t topo_ = 0;
    std::int32_t highlighted_ = -1;
    std::int32_t topLine_ = 0;
    std::int32_t lastTopLine_ = 100;
    bool syncing_ = false;
    bool hidingQuietly_ = false;
};

}  // namespace controls
