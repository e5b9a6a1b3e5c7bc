/*
 * Draws one year, anoTela_, as a grid of month blocks cols_ wide and lins_ tall, and turns mouse
 * and arrow input into a selected day (ano_, mes_, dia_) or a marked date (marcado2_). Painting,
 * hit-testing and day lookup all go through run with a Pass, so all three use the same layout,
 * computed from the current font. The scroll bars move the grid by whole month cells, and
 * settingBars_ keeps their signals quiet while code sets them. OnMuda is asked before a click or
 * drag changes anything, and its marca flag decides whether the change is made.
 */
#include "controls/calendar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "foundation/translation.h"
#include "platform/ui/arrow_keys.h"
#include "platform/base/guard.h"

namespace controls {

using namespace platform;
using foundation::TDateTime;

namespace {

// The Saturday colour is swapped for kSaturdayOnFace in drawMonth when CorFundo is the button
// face.
constexpr TColor kSaturday = 0xFF0000;
constexpr TColor kSaturdayOnFace = 0x800000;
constexpr TColor kSunday = 0x000080;
constexpr TColor kToday = 0x008000;
constexpr TColor kMarkFill = 0x02EEEEEE;
constexpr TColor kGrey = 0x808080;

// The constructor, the year setters, SetDate and drawing all accept only years 1 to 9999.
bool validYear(std::int32_t y) { return y >= 1 && y <= 9999; }

}  // namespace

std::string CalendarMonthName(int month) {
    static const char* const pt[12] = {"JANEIRO", "FEVEREIRO", "MAR\xC7O",  "ABRIL",    "MAIO",     "JUNHO",
                                       "JULHO",   "AGOSTO",    "SETEMBRO", "OUTUBRO", "NOVEMBRO", "DEZEMBRO"};
    static const char* const en[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                       "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    // Months outside 1 to 12 give an empty string instead of reading past the tables.
    if (month < 1 || month > 12) return {};
    return foundation::TranslatePair(pt[month - 1], en[month - 1]);
}

// Returns 0 when the date does not encode; drawMonth colours column 1 as Sunday and column 7 as
// Saturday.
int CalenWeekday(int year, int month) {
    foundation::TDateTime d;
    if (!foundation::TryEncodeDate(year, month, 1, d)) return 0;
    return foundation::DayOfWeek(d);
}

// An invalid year gives 0 days, so drawMonth draws no day numbers for it.
int CalenMonthDays(int year, int month) { return validYear(year) ? foundation::DaysInMonth(year, month) : 0; }

// One run over the month cells: drawing, finding the day under a point, or
// finding where a day is written.
struct TCalen::Pass {
    bool draw = false;
    std::optional<QPoint> point;
    // A header hit in month mode is recorded as day 1 of that month; day 0 means nothing was hit.
    Hit hit;
    int wantMonth = 0, wantDay = 0;
    // Set to the text position of day wantDay of month wantMonth when the pass reaches it.
    std::optional<QPoint> dayAt;
};

TCalen::TCalen(Component* owner, QWidget* parent) : CanvasWidget(parent), Component(owner) {
    Font.Name = "Arial";
    Font.setSize(8);
    setFocusPolicy(Qt::StrongFocus);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    for (QScrollBar* bar : {vbar_, hbar_}) {
        bar->setMinimum(1);
        bar->setMaximum(1);
        bar->setSingleStep(1);
        bar->setPageStep(1);
        // Changes made in code while settingBars_ is set are skipped, so placing the bars during
        // painting does not call the setters and repaint again.
        QObject::connect(bar, &QScrollBar::valueChanged, this, [this, bar](int v) {
            if (settingBars_) return;
            if (bar == vbar_)
                SetVerticalPosition(v);
            else
                SetHorizontalPosition(v);
        });
    }
    // Starts on today when today's year is valid; otherwise the fields keep their defaults.
    const foundation::CivilDate today = foundation::DecodeDate(foundation::Today());
    if (validYear(today.year)) {
        dia_ = static_cast<std::uint16_t>(today.day);
        mes_ = static_cast<std::uint16_t>(today.month);
        ano_ = anoTela_ = static_cast<std::uint16_t>(today.year);
    }
    resize(200, 150);
}

void TCalen::SetDia(std::int32_t value) {
    dia_ = static_cast<std::uint16_t>(value);
    Repaint();
}

void TCalen::SetMes(std::int32_t value) {
    mes_ = static_cast<std::uint16_t>(value);
    // Brings the month's row to the top: with 4 columns, month 6 is on row (6-1)/4+1 = 2. The next
    // paint clamps the result to the range.
    const int row = cols_ > 0 ? (static_cast<int>(mes_) - 1) / cols_ + 1 : 1;
    vpos_ = std::max(1, row);
    Repaint();
}

bool TCalen::SetAno(std::int32_t value) {
    // An invalid year is refused with false and nothing changes.
    if (!validYear(value)) return false;
    ano_ = static_cast<std::uint16_t>(value);
    Repaint();
    return true;
}

bool TCalen::SetAnoTela(std::int32_t value) {
    if (!validYear(value)) return false;
    anoTela_ = static_cast<std::uint16_t>(value);
    Repaint();
    return true;
}

void TCalen::SetCols(std::int32_t value) {
    cols_ = value;
    Repaint();
}
void TCalen::SetLins(std::int32_t value) {
    lins_ = value;
    Repaint();
}
void TCalen::SetTamanho(std::int32_t value) {
    tamanho_ = value;
    Repaint();
}
void TCalen::SetMarcado2(TDateTime value) {
    marcado2_ = value;
    Repaint();
}
void TCalen::SetMarcado3(TDateTime value) {
    marcado3_ = value;
    Repaint();
}
void TCalen::SetMarcado4(TDateTime value) {
    marcado4_ = value;
    Repaint();
}

TDateTime TCalen::GetDate() {
    TDateTime d;
    // A day that does not exist, such as 31 in month 4, returns Now() and leaves current_
    // unchanged.
    if (foundation::TryEncodeDate(ano_, mes_, dia_, d)) {
        current_ = d;
        return d;
    }
    return foundation::Now();
}

void TCalen::SetDate(TDateTime date) {
    current_ = date;
    const foundation::CivilDate c = foundation::DecodeDate(date);
    // current_ is set even when the decoded year is invalid; the day fields then keep their old
    // values.
    if (validYear(c.year)) {
        ano_ = static_cast<std::uint16_t>(c.year);
        mes_ = static_cast<std::uint16_t>(c.month);
        dia_ = static_cast<std::uint16_t>(c.day);
    }
    Repaint();
}

void TCalen::SetVerticalPosition(std::int32_t value) {
    // Before the first layout vrange_ can be -1; max makes the upper bound 1.
    vpos_ = std::clamp(value, 1, std::max(1, vrange_));
    Repaint();
}

void TCalen::SetHorizontalPosition(std::int32_t value) {
    hpos_ = std::clamp(value, 1, std::max(1, hrange_));
    Repaint();
}

int TCalen::clientWidth() const { return width() - (vbar_->isVisible() ? vbar_->width() : 0); }
int TCalen::clientHeight() const { return height() - (hbar_->isVisible() ? hbar_->height() : 0); }

void TCalen::updateScrollBars() {
    const int ch = CellHeight();
    // Positions = rows minus the rows that fit, plus one: 6 rows of 100 px cells in a 250 px
    // client give 6 - 2 + 1 = 5.
    int v = lins_ - (ch > 0 ? clientHeight() / ch : 0) + 1;
    v = std::clamp(v, 1, std::max(1, lins_));
    const int h = std::max(1, cols_);
    // The bars are rebuilt only when a range changed or their visibility disagrees with
    // SemScrollBar; resizeEvent forces a rebuild by setting vrange_ to -1.
    if (v != vrange_ || h != hrange_ || (SemScrollBar == vbar_->isVisible())) {
        vrange_ = v;
        hrange_ = h;
        settingBars_ = true;
        vbar_->setRange(1, vrange_);
        hbar_->setRange(1, hrange_);
        vbar_->setVisible(!SemScrollBar);
        hbar_->setVisible(!SemScrollBar);
        const int sw = vbar_->sizeHint().width(), sh = hbar_->sizeHint().height();
        vbar_->setGeometry(width() - sw, 0, sw, height() - sh);
        hbar_->setGeometry(0, height() - sh, width() - sw, sh);
        settingBars_ = false;
    }
    // Positions are clamped on every paint, so a range that shrank never leaves the view past its
    // end.
    vpos_ = std::clamp(vpos_, 1, std::max(1, vrange_));
    hpos_ = std::clamp(hpos_, 1, std::max(1, hrange_));
    settingBars_ = true;
    vbar_->setValue(vpos_);
    hbar_->setValue(hpos_);
    settingBars_ = false;
}

void TCalen::resizeEvent(QResizeEvent* event) {
    CanvasWidget::resizeEvent(event);
    vrange_ = -1;  // the bars are placed again at the next painting
}

void TCalen::run(Pass& pass) {
    // busy_ stops a nested pass, such as one started from a handler while drawing; the nested call
    // returns with its Pass untouched.
    if (busy_) return;
    busy_ = true;
    TCanvas& c = Canvas();
    c.Font = Font;
    c.Font.Name = "Arial";
    c.Pen = TPen{};
    c.Brush = TBrush{};
    // The metrics are recomputed from the font on every pass: a day cell is one and a half widths
    // of "88", and a row is the text height plus 3 plus a ninth of that. A tamanho_ set through
    // SetTamanho is overwritten here.
    w88_ = c.TextWidth("88");
    cw_ = w88_ + w88_ / 2;
    tamanho_ = c.TextHeight("Hj") + 3;
    rh_ = tamanho_ + tamanho_ / 9;
    const int cellW = CellWidth(), cellH = CellHeight();
    if (pass.draw) {
        updateScrollBars();
        c.Brush.Color = Color;
        c.FillRect({0, 0, clientWidth(), clientHeight()});
    }
    // Scrolling shifts the grid by whole cells: at vpos_ 3 the first row starts two cell heights
    // above the top.
    const int top = -(vpos_ - 1) * cellH;
    const int left = -(hpos_ - 1) * cellW;
    int k = 1;
    for (int r = 0; r < lins_; ++r) {
        for (int col = 0; col < cols_; ++col, ++k) {
            const int L = left + col * cellW, T = top + r * cellH;
            if (pass.draw) {
                c.Brush.Style = bsSolid;
                c.Brush.Color = Color;
                c.FillRect({L, T, L + cellW, T + cellH});
            }
            // Cells after the twelfth are only filled, never drawn as months.
            if (k <= 12) drawMonth(pass, k, L, T);
        }
    }
    if (pass.draw) {
        c.Brush.Style = bsSolid;
        c.Brush.Color = Color;
        // Clears the strip to the right of the last column.
        c.FillRect({left + cols_ * cellW, 0, clientWidth(), clientHeight()});
        // Sunken border.
        const int W = clientWidth(), H = clientHeight();
        c.Pen = TPen{};
        auto edge = [&](TColor color, int x1, int y1, int x2, int y2, int x3, int y3) {
            c.Pen.Color = color;
            c.MoveTo(x1, y1);
            c.LineTo(x2, y2);
            c.LineTo(x3, y3);
        };
        // Four edges, outer dark and light and then inner, make the sunken frame.
        edge(clBlack, 0, H - 1, 0, 0, W, 0);
        edge(clBtnHighlight, W - 1, 0, W - 1, H - 1, -1, H - 1);
        edge(clBtnShadow, 1, H - 2, 1, 1, W - 1, 1);
        edge(clBtnFace, W - 2, 1, W - 2, H - 2, 0, H - 2);
    }
    busy_ = false;
}

void TCalen::drawMonth(Pass& pass, int k, int L, int T) {
    TCanvas& c = Canvas();
    const int Y = anoTela_;
    if (!validYear(Y)) return;
    const int cellW = CellWidth(), cellH = CellHeight();
    const std::string name = CalendarMonthName(k);
    if (pass.draw) {
        c.Font.Color = clBlack;
        c.Brush.Style = bsClear;
        c.TextOut(L + (cellW - c.TextWidth(name)) / 2, T, name);
    }
    if (pass.point && PorMes) {
        const QPoint p = *pass.point;
        // In month mode a point in a month's header row picks that month.
        if (p.x() >= L && p.x() < L + cellW && p.y() >= T && p.y() < T + rh_) pass.hit = {1, k, Y};
    }
    const int days = CalenMonthDays(Y, k);
    int column = CalenWeekday(Y, k);
    int week = 1;
    const foundation::CivilDate today = foundation::DecodeDate(foundation::Today());
    for (int d = 1; d <= days; ++d) {
        // Days fill columns of width cw_, Sunday to Saturday, starting half a cell in; week 1 is
        // the row just under the header.
        const int x = L + cw_ / 2 + (column - 1) * cw_;
        const int y = T + rh_ * week;
        if (pass.wantMonth == k && pass.wantDay == d) pass.dayAt = QPoint(x, y);
        // Only the first hit is kept, so a header hit in month mode also stops later day hits.
        if (pass.point && !pass.hit.day) {
            const QPoint p = *pass.point;
            if (p.x() >= x && p.x() < x + cw_ && p.y() >= y && p.y() < y + rh_) pass.hit = {d, k, Y};
        }
        if (pass.draw) {
            bool marca = false;
            // OnDia can set marca to ask for the grey box behind the day.
            if (OnDia)
                runGuarded("TCalen.OnDia", [&] {
                    OnDia(this, static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(k),
                          static_cast<std::uint16_t>(Y), x, y, x + cw_, y + rh_, marca);
                });
            if (marca) {
                c.Pen = TPen{};
                c.Pen.Color = kGrey;
                c.Brush.Style = bsSolid;
                c.Brush.Color = kMarkFill;
                c.Rectangle(x - 2, y - 1, x + w88_ + 3, y + tamanho_);
            }
            TColor color = clBlack;
            if (column == 7) color = CorFundo == clBtnFace ? kSaturdayOnFace : kSaturday;
            if (column == 1) color = kSunday;
            // Today's colour overrides the weekend colours.
            if (today.year == Y && today.month == k && today.day == d) color = kToday;
            c.Font.Color = color;
            c.Brush.Style = bsClear;
            c.TextOut(x, y, std::to_string(d));
            c.Pen = TPen{};
            // The selected day is circled only in day mode; month mode frames the selected month
            // below.
            if (!PorMes && d == dia_ && k == mes_ && Y == ano_) {
                c.Pen.Color = clRed;
                c.Pen.Width = 2;
                c.Brush.Style = bsClear;
                c.Ellipse(x - 3, y - 2, x + w88_ + 5, y + tamanho_ - 1);
                c.Pen = TPen{};
            }
            // A marcado3_ of 0 or less draws no frame.
            if (marcado3_ > 0) {
                const foundation::CivilDate m3 = foundation::DecodeDate(marcado3_);
                if (m3.year == Y && m3.month == k && m3.day == d) {
                    const int x1 = x - 2, y1 = y - 2, x2 = x + w88_ + 2, y2 = y + tamanho_ - 1;
                    c.Pen.Color = clBlack;
                    c.MoveTo(x1, y1);
                    c.LineTo(x2, y1);
                    c.Pen.Color = kGrey;
                    c.LineTo(x2, y2);
                    c.LineTo(x1, y2);
                    c.Pen.Color = clBlack;
                    c.LineTo(x1, y1);
                }
            }
        }
        // After Saturday the next day starts a new week row.
        if (++column > 7) {
            column = 1;
            ++week;
        }
    }
    if (pass.draw && PorMes && k == mes_ && Y == ano_) {
        c.Pen = TPen{};
        c.Pen.Color = clBlack;
        c.MoveTo(L + 3, T);
        c.LineTo(L + cellW - 13, T);
        c.Pen.Color = clSilver;
        c.LineTo(L + cellW - 13, T + cellH - 1);
        c.LineTo(L + 3, T + cellH - 1);
        c.Pen.Color = clBlack;
        c.LineTo(L + 3, T);
    }
}

void TCalen::Paint() {
    Pass pass;
    pass.draw = true;
    run(pass);
}

std::optional<QPoint> TCalen::DayPosition(int month, int day) {
    Pass pass;
    pass.wantMonth = month;
    pass.wantDay = day;
    run(pass);
    return pass.dayAt;
}

TCalen::Hit TCalen::HitTest(const QPoint& at) {
    Pass pass;
    pass.point = at;
    run(pass);
    return pass.hit;
}

void TCalen::lookup(const QPoint& at) {
    const Hit hit = HitTest(at);
    // A point that hits no day gives day 0; OnMuda is still told, and nothing changes whatever it
    // answers.
    bool marca = hit.day != 0;
    if (OnMuda)
        runGuarded("TCalen.OnMuda", [&] {
            OnMuda(this, static_cast<std::uint16_t>(hit.day), static_cast<std::uint16_t>(hit.month),
                   static_cast<std::uint16_t>(hit.year), marca);
        });
    if (marca && hit.day != 0) {
        // A press moves the selection; a drag or a release moves only marcado2_.
        if (mouseState_ == 1) {
            ano_ = static_cast<std::uint16_t>(hit.year);
            mes_ = static_cast<std::uint16_t>(hit.month);
            dia_ = static_cast<std::uint16_t>(hit.day);
        } else {
            marcado2_ = foundation::EncodeDate(hit.year, hit.month, hit.day);
        }
    }
    Repaint();
}

void TCalen::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // State 1 means a press, 2 a drag or release, 0 no button held.
    mouseState_ = 1;
    lookup(at);
    runGuarded("TCalen focus", [this] { setFocus(); });
    if (OnMouseDown) runGuarded("TCalen.OnMouseDown", [&] { OnMouseDown(this, event->button(), event->modifiers(), at.x(), at.y()); });
}

void TCalen::mouseMoveEvent(QMouseEvent* event) {
    // Moves are ignored unless a press came first.
    if (mouseState_ == 0) return;
    mouseState_ = 2;
    lookup(event->position().toPoint());
}

void TCalen::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (mouseState_ != 0) {
        mouseState_ = 2;
        lookup(at);
        // The state resets before OnClick, which runs only when the release is inside the widget.
        mouseState_ = 0;
        if (rect().contains(at) && OnClick) runGuarded("TCalen.OnClick", [this] { OnClick(this); });
    }
    if (OnMouseUp) runGuarded("TCalen.OnMouseUp", [&] { OnMouseUp(this, event->button(), event->modifiers(), at.x(), at.y()); });
}

void TCalen::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click repeats the press handling, so it selects the day again before OnDblClick
    // runs.
    mousePressEvent(event);
    if (OnDblClick) runGuarded("TCalen.OnDblClick", [this] { OnDblClick(this); });
}

bool TCalen::event(QEvent* event) {
    if (claimArrowKey(event)) return true;
    return CanvasWidget::event(event);
}

void TCalen::moveBy(int key) {
    TDateTime date;
    if (PorMes) {
        // In month mode Left and Up go back a month and Right and Down go forward, clamped to
        // 1..12 and landing on day 1.
        int m = mes_ + ((key == Qt::Key_Left || key == Qt::Key_Up) ? -1 : 1);
        m = std::clamp(m, 1, 12);
        if (!foundation::TryEncodeDate(ano_, m, 1, date)) return;
    } else {
        TDateTime from;
        if (!foundation::TryEncodeDate(ano_, mes_, dia_, from)) return;
        // In day mode Left and Right step one day, and Up and Down step one week.
        const int step = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : key == Qt::Key_Up ? -7 : 7;
        date = from + step;
    }
    const foundation::CivilDate n = foundation::DecodeDate(date);
    // Left from 1 January lands in December of the year before, so the key is ignored.
    if (n.year != ano_) return;  // moves stay within the selected year
    ano_ = static_cast<std::uint16_t>(n.year);
    mes_ = static_cast<std::uint16_t>(n.month);
    dia_ = static_cast<std::uint16_t>(n.day);
    marcado2_ = date;
    anoTela_ = ano_;
    // Scrolls so the new month's row is on top.
    vpos_ = std::min(12, cols_ > 0 ? (n.month - 1) / cols_ + 1 : 1);
    Repaint();
    bool marca = false;
    // Here OnMuda is told after the move is made, and its marca answer is not used.
    if (OnMuda) runGuarded("TCalen.OnMuda", [&] { OnMuda(this, dia_, mes_, ano_, marca); });
    if (ChangeEvento && OnClick) runGuarded("TCalen.OnClick", [this] { OnClick(this); });
}

void TCalen::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    // Arrow keys move first; OnKeyDown then sees every key, arrows included.
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) moveBy(key);
    if (OnKeyDown) runGuarded("TCalen.OnKeyDown", [&] { OnKeyDown(this, key, event->modifiers()); });
}

}  // namespace controls
