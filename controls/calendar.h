#pragma once
// TCalen: a custom-drawn year calendar. The months of the shown year sit in a
// grid of Cols x Lins month sheets; weekends and today are coloured, the
// selected day is ringed (or, in month mode, the selected month framed), and
// the host marks days through OnDia. The mouse and the arrow keys move the
// selection; keyboard moves stay within the selected year.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "controls/tab_strip.h"
#include "foundation/pascal_format.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"

class QScrollBar;

namespace controls {

// Asked for every day painted; marca = True gives the day a grey box.
using TOnDia = std::function<void(platform::Component* Sender, std::uint16_t Dia, std::uint16_t Mes,
                                  std::uint16_t Ano, int x1, int y1, int x2, int y2, bool& marca)>;
// A mouse lookup (marca enters True when a day lies under the point; clearing
// it refuses the day) or a keyboard move (marca enters False and is ignored).
using TOnMuda = std::function<void(platform::Component* Sender, std::uint16_t Dia, std::uint16_t Mes,
                                   std::uint16_t Ano, bool& marca)>;

// The calendar's month names, Portuguese with their English twins.
std::string CalendarMonthName(int month);
// The column of the month's first day, 1 = Sunday .. 7 = Saturday, and the
// month's length, by the Gregorian calendar; 0 for a year outside 1..9999.
int CalenWeekday(int year, int month);
int CalenMonthDays(int year, int month);

class TCalen : public platform::CanvasWidget, public platform::Component {
public:
    TCalen(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    bool PorMes = false;        // month mode: a click on a month title selects the month
    platform::TColor CorFundo = platform::clWhite;  // clBtnFace: Saturdays in navy
    bool SemScrollBar = false;  // hides both scroll bars
    bool UsaFigura = false;     // stored only
    bool MouseDireito = false;  // stored only
    bool ChangeEvento = true;   // a keyboard move performs a click
    std::int32_t Hora = 0, Minuto = 0, Segundo = 0;  // stored only
    platform::TColor Color = platform::clWhite;
    platform::TFont Font;
    TOnDia OnDia;
    TOnMuda OnMuda;
    TNotifyEvent OnClick, OnDblClick;
    TKeyEvent OnKeyDown;
    TMouseEvent OnMouseDown, OnMouseUp;

    std::uint16_t Dia() const { return dia_; }
    std::uint16_t Mes() const { return mes_; }
    std::uint16_t Ano() const { return ano_; }
    std::uint16_t AnoTela() const { return anoTela_; }
    void SetDia(std::int32_t value);
    // Also scrolls so that the month's row is at the top.
    void SetMes(std::int32_t value);
    // Leaves the shown year as it is. A year the date type cannot hold
    // (outside 1..9999) is refused: false, nothing changes.
    bool SetAno(std::int32_t value);
    bool SetAnoTela(std::int32_t value);
    std::int32_t Cols() const { return cols_; }
    void SetCols(std::int32_t value);
    std::int32_t Lins() const { return lins_; }
    void SetLins(std::int32_t value);
    std::int32_t Tamanho() const { return tamanho_; }
    void SetTamanho(std::int32_t value);
    foundation::TDateTime Marcado2() const { return marcado2_; }
    void SetMarcado2(foundation::TDateTime value);
    foundation::TDateTime Marcado3() const { return marcado3_; }
    void SetMarcado3(foundation::TDateTime value);
    foundation::TDateTime Marcado4() const { return marcado4_; }
    void SetMarcado4(foundation::TDateTime value);

    // The selected date; today (with the time) when Ano, Mes and Dia form none.
    foundation::TDateTime GetDate();
    void SetDate(foundation::TDateTime date);

    // Scroll positions (from 1) and ranges.
    std::int32_t VerticalPosition() const { return vpos_; }
    std::int32_t HorizontalPosition() const { return hpos_; }
    void SetVerticalPosition(std::int32_t value);
    void SetHorizontalPosition(std::int32_t value);
    std::int32_t VerticalRange() const { return vrange_; }

    // Metrics of the last painting.
    int ColumnWidth() const { return cw_; }
    int RowHeight() const { return rh_; }
    int CellWidth() const { return cw_ * 8; }
    int CellHeight() const { return rh_ * 7; }
    // Where day d of month m of the shown year is written (client
    // coordinates), after a painting; nullopt when the month has no cell.
    std::optional<QPoint> DayPosition(int month, int day);
    // The day under a client point (as the mouse finds it), 0 for none.
    struct Hit {
        int day = 0, month = 0, year = 0;
    };
    Hit HitTest(const QPoint& at);

protected:
    void Paint() override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Pass;
    void run(Pass& pass);
    void drawMonth(Pass& pass, int k, int L, int T);
    void lookup(const QPoint& at);
    void moveBy(int key);
    void updateScrollBars();
    int clientWidth() const;
    int clientHeight() const;

    std::uint16_t dia_ = 1, mes_ = 1, ano_ = 2000, anoTela_ = 2000;
    std::int32_t cols_ = 3, lins_ = 4, tamanho_ = 16;
    foundation::TDateTime marcado2_ = 0, marcado3_ = 0, marcado4_ = 0;
    foundation::TDateTime current_ = 0;
    int mouseState_ = 0;  // 0 idle, 1 pressed, 2 dragging
    bool busy_ = false;
    std::int32_t hpos_ = 1, vpos_ = 1, hrange_ = 0, vrange_ = 0;
    int w88_ = 0, cw_ = 0, rh_ = 0;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    bool settingBars_ = false;
};

}  // namespace controls
