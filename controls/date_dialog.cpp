/*
 * Turns dialog date text into dates and back in a fixed day/month/year form, and runs the date
 * picker. TFCalen keeps the host's marked days in a list of 12-byte records. In executa it builds
 * a TF_Calen, copies its settings and start date into it, shows it modally and reads the date back
 * when the user confirms. The dialog's calendar asks calDia about each day it draws, and calDia
 * looks the day up in the TFCalen through source. The year spin, the date edit and the calendar
 * keep each other in step: a change in one writes into the others, and writing the edit text runs
 * EDataChange again.
 */
#include "controls/date_dialog.h"

#include <QApplication>
#include <QShowEvent>
#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "foundation/translation.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

namespace controls {

using namespace platform;
using foundation::TDateTime;

namespace {

// Used both for writing (DialogDateText) and, through DialogDateOrder, as the short date format
// while reading, so text the dialog writes reads back in the same field order.
constexpr const char* kDialogDateFormat = "d/m/y";

// The dialog reads dates in day/month/year order whatever the system's short
// date format says.
class DialogDateOrder {
public:
    // saved_ is built before this body runs, so whatever it holds of the settings is taken before
    // the format is changed.
    DialogDateOrder() { foundation::formatSettings().shortDateFormat = kDialogDateFormat; }

private:
    foundation::ScopedFormatSettings saved_;
};

// No padding: 5 gives "5", so completed text looks like "5/3/2024".
std::string yearMonthDayText(int n) { return std::to_string(n); }

}  // namespace

std::string DialogDateText(TDateTime date) { return foundation::FormatDateTime(kDialogDateFormat, date); }

// A failed read and a read of date 0 both give 0, so callers treat 0 as no date.
TDateTime ReadDialogDate(std::string_view text) {
    // Kept alive for the whole function so the day/month/year order is in force while TryStrToDate
    // reads.
    DialogDateOrder order;
    TDateTime d = 0;
    if (!foundation::TryStrToDate(text, d)) return 0;
    return d;
}

std::string NormalizeDateText(std::string_view text) {
    // Upper-cased and stripped of control characters before the slashes are counted.
    std::string t(foundation::TrimControls(upperText(text)));
    const foundation::CivilDate today = foundation::DecodeDate(foundation::Today());
    // The slash count picks the completion: none means a lone day, one means day and month, and
    // two or more are read as given.
    const size_t slashes = static_cast<size_t>(std::count(t.begin(), t.end(), '/'));
    if (slashes == 0) {
        int day = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), day);
        // A day that is empty or not wholly a number becomes 1: with today in March 2024, "15"
        // gives "15/3/2024", while "" or "1x" gives "1/3/2024".
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) day = 1;
        t = yearMonthDayText(day) + "/" + yearMonthDayText(today.month) + "/" + yearMonthDayText(today.year);
    } else if (slashes == 1) {
        // With the current year 2024, "15/3" becomes "15/3/2024".
        t += "/" + yearMonthDayText(today.year);
    }
    DialogDateOrder order;
    TDateTime d = 0;
    if (!foundation::TryStrToDate(t, d)) return "??";
    if (d == 0) return "???";
    return DialogDateText(d);
}

// ---- TFCalen -------------------------------------------------------------------

TFCalen::TFCalen(Component* owner) : Component(owner) {
    Titulo = foundation::TranslatePair("Calend\xE1rio", "Calendar");
}

TFCalen::~TFCalen() = default;

// Creates the list on first use, with each element sized to one MarkedDay. Dates match only by
// exact equality, so a date carrying a time of day is a different entry from the same day at
// midnight. An existing date keeps its place and only takes the new value; a new date is appended
// at the end.
MarkedDay* TFCalen::MarcaDia(std::int32_t value, TDateTime date) {
    if (!marks_) {
        marks_ = std::make_unique<foundation::TIMem32>("mem171");
        marks_->elementSize = static_cast<std::int32_t>(sizeof(MarkedDay));
    }
    for (std::int32_t i = 0; i < marks_->count; ++i) {
        auto* m = static_cast<MarkedDay*>(marks_->ItemAddress(i));
        if (m->date == date) {
            m->value = value;
            return m;
        }
    }
    marks_->SetCount(marks_->count + 1);
    if (marks_->count == 0) return nullptr;  // no room
    auto* m = static_cast<MarkedDay*>(marks_->ItemAddress(marks_->count - 1));
    m->date = date;
    m->value = value;
    return m;
}

// Linear search by exact date. A stored value of 0 cannot be told from an unmarked day, and calDia
// shows only nonzero values as marked.
std::int32_t TFCalen::DiaMarcado(TDateTime date) const {
    if (!marks_) return 0;
    for (std::int32_t i = 0; i < marks_->count; ++i) {
        const auto* m = static_cast<const MarkedDay*>(marks_->ItemAddress(i));
        if (m->date == date) return m->value;
    }
    return 0;
}

// Values below 10 count as no date: an unset DataHora opens on today, and a dialog date below 10
// comes back as today. The hourglass shows only while the dialog is built and ends before the
// modal loop. On cancel DataHora keeps its old value.
bool TFCalen::executa() {
    std::unique_ptr<TF_Calen> dialog;
    {
        foundation::HourglassScope hourglass(true);
        dialog = std::make_unique<TF_Calen>(nullptr);
        if (DataHora < 10) DataHora = foundation::Today();
        dialog->date = DataHora;
        dialog->source = this;
        dialog->cal->PorMes = PorMes;
        dialog->cal->SetTamanho(Tamanho);
        dialog->cal->CorFundo = CorFundo;
        dialog->cal->UsaFigura = UsaFigura;
        // The calendar shows the year of the start date; FormShow then sets the month and the
        // date.
        dialog->cal->SetAnoTela(foundation::DecodeDate(DataHora).year);
        dialog->cal->SemScrollBar = true;
        dialog->setWindowTitle(toQString(Titulo));
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    // Blocks until the dialog closes. FormShow resets confirmed when the dialog is shown, so only
    // Button1Click can leave it true.
    ui().showModalForm(*dialog);
    if (!dialog->confirmed) return false;
    DataHora = dialog->date < 10 ? foundation::Today() : dialog->date;
    return true;
}

// ---- TF_Calen ------------------------------------------------------------------

TF_Calen::TF_Calen(Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    setName("F_Calen");
    setWindowTitle(toQString("Calend\xE1rio"));
    QFont f("Arial");
    f.setPixelSize(16);
    setFont(f);
    // Fixed at 688 by 507: the bottom 55 pixels (y 452 to 507) hold Panel1, and MPanel1 fills the
    // 452 above it, where the calendar takes the panel's child area.
    setFixedSize(688, 507);

    Panel1 = new TMPanel(this, this);
    Panel1->setName("Panel1");
    Panel1->setGeometry(0, 507 - 55, 688, 55);
    Label1 = new Control<QLabel>(this, Panel1);
    Label1->setName("Label1");
    Label1->setGeometry(10, 17, 50, 22);
    LAno = new TLSpinEdit(this, Panel1);
    LAno->setName("LAno");
    LAno->setGeometry(60, 13, 90, 28);
    // Years 0 to 10000, enforced through ForcaMaxMin; Loaded is called only after the limits are
    // set.
    LAno->SetMaxValue(10000);
    LAno->SetMinValue(0);
    LAno->ForcaMaxMin = true;
    LAno->Loaded();
    EData = new Control<QLineEdit>(this, Panel1);
    EData->setName("EData");
    EData->setGeometry(165, 13, 140, 28);
    LMensagem1 = new Control<QLabel>(this, Panel1);
    LMensagem1->setName("LMensagem1");
    LMensagem1->setGeometry(315, 17, 170, 22);
    Button1 = new Control<QPushButton>(this, Panel1);
    Button1->setName("Button1");
    Button1->setText("&OK");
    Button1->setDefault(true);
    Button1->setGeometry(496, 11, 88, 32);
    Button2 = new Control<QPushButton>(this, Panel1);
    Button2->setName("Button2");
    Button2->setText("&Cancelar");
    Button2->setGeometry(592, 11, 88, 32);

    MPanel1 = new TMPanel(this, this);
    MPanel1->setName("MPanel1");
    MPanel1->BevelOuter = bvLowered;
    MPanel1->setGeometry(0, 0, 688, 507 - 55);
    cal = new TCalen(this, MPanel1);
    cal->setName("cal");
    const QRect area = MPanel1->ChildArea();
    cal->setGeometry(area);
    cal->SetCols(4);
    cal->SetLins(3);
    cal->SetTamanho(15);
    cal->SemScrollBar = true;
    cal->Color = clWhite;
    cal->Font.Name = "Arial";
    cal->Font.setHeight(-13);

    // Each handler runs inside runGuarded under its own name.
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { runGuarded("TF_Calen.Button1Click", [this] { Button1Click(); }); });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { runGuarded("TF_Calen.Button2Click", [this] { Button2Click(); }); });
    QObject::connect(EData, &QLineEdit::textChanged, this, [this] { runGuarded("TF_Calen.EDataChange", [this] { EDataChange(); }); });
    cal->OnClick = [this](Component*) { runGuarded("TF_Calen.calClick", [this] { calClick(); }); };
    cal->OnDblClick = [this](Component*) { runGuarded("TF_Calen.calDblClick", [this] { calDblClick(); }); };
    // When runGuarded reports false, the day is drawn unmarked rather than with whatever marca
    // held.
    cal->OnDia = [this](Component*, std::uint16_t d, std::uint16_t m, std::uint16_t y, int, int, int, int, bool& marca) {
        if (!runGuarded("TF_Calen.calDia", [&] { calDia(d, m, y, marca); })) marca = false;
    };
    LAno->OnChangeUser = [this](Component*) { runGuarded("TF_Calen.LAnoChangeUser", [this] { LAnoChangeUser(); }); };
}

void TF_Calen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows the program asks for run FormShow. A spontaneous show from the window system,
    // such as a restore, leaves confirmed and the edit text as they are.
    if (!event->spontaneous()) runGuarded("TF_Calen.FormShow", [this] { FormShow(); });
}

// SetMes(1) comes before the year and the date are set. Setting the edit text fires textChanged,
// so EDataChange parses it and sets the calendar again. With a translation table loaded, the title
// becomes "Select date", replacing the Titulo that executa set before showing.
void TF_Calen::FormShow() {
    confirmed = false;
    cal->SetMes(1);
    LAno->SetValue(foundation::DecodeDate(date).year);
    cal->SetDate(date);
    unsetCursor();
    EData->setText(toQString(DialogDateText(date)));
    EData->setFocus();
    Label1->setText(toQString(foundation::TranslatePair("Ano:", "Year:")));
    if (foundation::TranslationTableLoaded()) {
        setWindowTitle("Select date");
        Button2->setText("Cancel");
    }
}

void TF_Calen::calClick() {
    std::string text;
    // When the guarded call fails, text stays empty, and EDataChange then reads an empty edit as
    // the first of the current month.
    runGuarded("TF_Calen.calClick", [&] { text = DialogDateText(cal->GetDate()); });
    EData->setText(toQString(text));
}

void TF_Calen::calDblClick() { Button1Click(); }

// Text that cannot be completed into a date gives 0 and leaves the calendar and the year as they
// were, so half-typed text does not move the view.
void TF_Calen::EDataChange() {
    const TDateTime d = ReadDialogDate(NormalizeDateText(fromQString(EData->text())));
    if (d == 0) return;
    const int year = foundation::DecodeDate(d).year;
    cal->SetMes(1);
    LAno->SetValue(year);
    // The calendar shows the year of the typed date.
    cal->SetAnoTela(year);
    cal->SetDate(d);
}

void TF_Calen::LAnoChangeUser() {
    const int year = LAno->Value();
    if (!cal->SetAnoTela(year) || !cal->SetAno(year)) return;  // a year no date can hold
    const int month = std::clamp<int>(cal->Mes(), 1, 12);
    // The day is clamped to the month in the new year: 29/2/2024 moved to 2023 becomes 28/2/2023.
    const int day = std::clamp<int>(cal->Dia(), 1, foundation::DaysInMonth(year, month));
    cal->SetDate(foundation::EncodeDate(year, month, day));
    cal->Repaint();
    // This fires EDataChange, which reads the date back and sets the calendar to it again.
    EData->setText(toQString(DialogDateText(cal->GetDate())));
}

void TF_Calen::calDia(std::uint16_t Dia, std::uint16_t Mes, std::uint16_t Ano, bool& marca) {
    marca = false;
    // Day 0 is a calendar slot with no day, and without source nothing is marked. Invalid year,
    // month and day combinations are also left unmarked.
    if (Dia == 0 || !source) return;
    TDateTime d;
    if (!foundation::TryEncodeDate(Ano, Mes, Dia, d)) return;
    marca = source->DiaMarcado(d) != 0;
}

void TF_Calen::Button1Click() {
    confirmed = true;
    // The date comes from the calendar, not from the edit text. A double click on the calendar
    // also ends here.
    date = cal->GetDate();
    accept();
}

void TF_Calen::Button2Click() {
    confirmed = false;
    reject();
}

}  // namespace controls
