#pragma once
// TF_LBOX: the touch-screen entry dialog that TLBox shows for messages,
// questions and entries: a one-line text or a combo, up/down stepping within
// limits, a numeric keypad, the on-screen keyboard, OK and Cancel, and an
// inactivity time-out (31 s after showing or after the last change of the
// entry it closes itself as cancelled). Large fonts and buttons for fingers.
#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "controls/speed_button.h"
#include "controls/touch_keyboard.h"
#include "platform/ui/component.h"
#include "platform/ui/ui_service.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace controls {

inline constexpr int kEntryInactivityMs = 31000;

class TF_LBOX : public platform::Control<QDialog> {
public:
    TF_LBOX();
    // Height of the rows of ECombo's list.
    static constexpr int kComboItemHeight = 19;

    platform::Control<QLabel>* LTitulo;
    platform::Control<QLineEdit>* ETexto;
    platform::Control<QComboBox>* ECombo;
    TSBM* SBM1;  // up
    TSBM* SBM2;  // down
    platform::Control<QTimer>* Timer1;  // step repeat
    platform::Control<QWidget>* Panel1;  // keypad
    std::array<TSBM*, 12> Keypad{};     // SBM3 to SBM14: "7" "8" "9" "4" "5" "6" "1" "2" "3" "0" "." "Del"
    platform::Control<QTimer>* update1;  // inactivity
    platform::Control<QWidget>* Panel2;
    TSBM* B1;  // OK
    TSBM* B2;  // Cancel
    platform::Control<QWidget>* Panel3;
    TouchKeyboard* Teclado;

    bool confirmed = false;
    bool closed = false;
    bool ChecaLimites = false;
    double Maximo = 0, Minimo = 0, Passo = 1.0;
    std::int32_t direction = 0;  // 1 down, 0 up
    // The range check of OK; empty: EntryWithinLimits.
    std::function<bool(const std::string& entry)> acceptEntry;

    // Sets the form up for one request of TLBox (kind, texts, items, limits).
    void setUp(const platform::EntryBoxRequest& request);
    platform::EntryBoxAnswer answer() const;

    // The visible entry's text (the combo's when it shows, else the edit's).
    std::string entryText() const;
    void setEntryText(const std::string& text);

    // The handlers.
    void FormShow();
    void EntryChange();  // ETextoChange, EComboChange
    void update1Timer();
    void B1Click();
    void B2Click();
    void SBM1MouseDown();
    void SBM2MouseDown();
    void StepMouseUp();
    void Timer1Timer();
    void SBM3Click(TSBM* key);
    void SBM14Click();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void step(double delta);
    bool comboShown() const;
    bool editShown() const;
    bool dropDownList() const;
};

}  // namespace controls
