#pragma once
// TFCalen: the date picker component. executa opens the date dialog on
// DataHora and, when the user confirms, keeps the chosen date; the days the
// host marks (MarcaDia) are shown boxed in the dialog's calendar.
// TF_Calen: the dialog: a year calendar, a year spin edit, a date edit and
// OK / Cancel. Dates typed in the edit are completed by NormalizeDateText.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/calendar.h"
#include "controls/panel_button.h"
#include "controls/spin.h"
#include "foundation/memory_list.h"
#include "foundation/pascal_format.h"
#include "platform/ui/component.h"

namespace controls {

// One marked day in the marks list: 12 bytes.
#pragma pack(push, 1)
struct MarkedDay {
    double date;
    std::int32_t value;
};
#pragma pack(pop)
static_assert(sizeof(MarkedDay) == 12);

// Completes a typed date: a lone number is a day of the current month and
// year, "d/m" gets the current year; the result read as day/month/year and
// written back as "d/m/y", "???" when it reads as date 0, "??" when it
// cannot be read.
std::string NormalizeDateText(std::string_view text);
// The dialog's own date form ("d/m/y") and reading of it; 0 when unreadable.
std::string DialogDateText(foundation::TDateTime date);
foundation::TDateTime ReadDialogDate(std::string_view text);

class TFCalen : public platform::Component {
public:
    explicit TFCalen(platform::Component* owner);
    ~TFCalen() override;

    foundation::TDateTime DataHora = 0;
    platform::TColor CorFundo = platform::clWhite;
    std::int32_t Cols = 3, Lins = 4;  // stored only: the dialog keeps its own layout
    std::int32_t Tamanho = 12;
    bool UsaFigura = false;
    bool PorMes = false;
    std::string Titulo;

    void SetDataHora(foundation::TDateTime date) { DataHora = date; }
    // Opens the dialog; true when the user confirmed (the date then in DataHora).
    bool executa();
    // Stores `value` for the date (one element per date); returns the element.
    MarkedDay* MarcaDia(std::int32_t value, foundation::TDateTime date);
    // The value stored for exactly that date; 0 when none.
    std::int32_t DiaMarcado(foundation::TDateTime date) const;
    const foundation::TIMem32* Marks() const { return marks_.get(); }

private:
    std::unique_ptr<foundation::TIMem32> marks_;
};

class TF_Calen : public QDialog, public platform::Component {
public:
    explicit TF_Calen(platform::Component* owner, QWidget* parent = nullptr);
    QObject* qobject() override { return this; }

    TMPanel* Panel1;
    platform::Control<QLabel>* Label1;
    platform::Control<QLabel>* LMensagem1;
    TLSpinEdit* LAno;
    platform::Control<QLineEdit>* EData;
    platform::Control<QPushButton>* Button1;
    platform::Control<QPushButton>* Button2;
    TMPanel* MPanel1;
    TCalen* cal;

    foundation::TDateTime date = 0;  // the dialog's date
    TFCalen* source = nullptr;       // where the marked days come from
    bool confirmed = false;

    void FormShow();
    void Button1Click();
    void Button2Click();
    void calClick();
    void calDblClick();
    void calDia(std::uint16_t Dia, std::uint16_t Mes, std::uint16_t Ano, bool& marca);
    void EDataChange();
    void LAnoChangeUser();

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace controls
