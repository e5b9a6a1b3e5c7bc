#pragma once
// TVSplit: a container that splits its area between its first two child
// controls with a draggable bar, side by side (Horizontal) or one above the
// other. The bar's place is held in pixels (Posic) or as a percentage of the
// split axis (PosicPercentual), from the near edge or, with Contrario, from
// the far one. A drag shows a line over the control and applies the new place
// when the button is released. The control raises none of its own mouse or
// key events.
#include <QWidget>
#include <cstdint>
#include <memory>

#include "controls/tab_strip.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"

namespace controls {

class TVSplit : public platform::CanvasWidget, public platform::Component {
public:
    TVSplit(platform::Component* owner, QWidget* parent);
    ~TVSplit() override;
    QObject* qobject() override { return this; }

    bool Bloqueado = false;   // the bar cannot be dragged
    TNotifyEvent Altera;      // after a drag ends
    TNotifyEvent Some;        // stored only: nothing raises it
    bool Contrario = false;   // places count from the right (or bottom) edge
    platform::TColor Color = platform::clBtnFace;
    platform::TFont Font;
    bool ParentFont = true;
    // Published for the forms; never raised.
    TNotifyEvent OnClick, OnDblClick;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TKeyEvent OnKeyDown, OnKeyPress, OnKeyUp;

    std::int32_t Posic() const { return posic_; }
    void SetPosic(std::int32_t value);
    double PosicPercentual() const { return percent_; }
    void SetPosicPercentual(double value);
    bool Horizontal() const { return horizontal_; }
    void SetHorizontal(bool value);
    bool r3d() const { return r3d_; }
    void Setr3d(bool value);
    std::int32_t Largura() const { return largura_; }
    void SetLargura(std::int32_t value);
    bool Percentual() const { return percentual_; }
    void SetPercentual(bool value);
    void metodo() {}

    std::int32_t BarWidth() const { return barWidth_; }
    bool Dragging() const { return dragging_; }
    bool LaidOut() const { return laidOut_; }
    // Lays the panes out (nothing while they are in place for the current settings).
    void LayOut();
    // The drag line while a drag is in progress (nullptr otherwise).
    QWidget* DragLine() const;

protected:
    void Paint() override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    int axisSize() const { return horizontal_ ? width() : height(); }
    int barCoordinate(bool forMouse) const;
    std::int32_t percentPlace() const;
    void showLine(int place);
    void stopDragging();

    std::int32_t posic_ = 150;
    bool horizontal_ = false;
    std::int32_t barWidth_ = 8;
    bool dragging_ = false;
    int dragPlace_ = 0;
    bool r3d_ = true;
    std::int32_t largura_ = 5;
    bool percentual_ = false;
    double percent_ = 50.0;
    std::int32_t minimum_ = 8;
    bool laidOut_ = false;
    QWidget* line_ = nullptr;
};

}  // namespace controls
