#pragma once
// TF_LBoxLista1: the touch-screen list-choice dialog that TLBox shows: a
// search field (a prefix search one second after the last key), a large
// owner-drawn list, OK and Cancel, and the on-screen keyboard under the search
// field when "TOUCHSCREEN.INI" [KeyBoard] Use is anything but "0" (the dialog
// then opens maximized).
#include <QDialog>
#include <string>

#include "controls/speed_button.h"
#include "controls/touch_keyboard.h"
#include "platform/ui/component.h"
#include "platform/files/paths.h"
#include "platform/ui/ui_service.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;

namespace controls {

// The first item whose beginning, upper-cased, equals `text` trimmed and
// upper-cased; an empty key matches the first item; -1 when none matches.
int ListPrefixSearch(const std::vector<std::string>& items, const std::string& text);

class TF_LBoxLista1 : public platform::Control<QDialog> {
public:
    // Lista1's item height; the list shows whole items only.
    static constexpr int kItemHeight = 41;

    // `iniFolder` holds "TOUCHSCREEN.INI" (the program folder).
    explicit TF_LBoxLista1(const std::string& iniFolder = platform::programFolder());

    platform::Control<QTimer>* Timer1;  // search delay
    platform::Control<QWidget>* Panel1;
    platform::Control<QLabel>* LTitulo;
    platform::Control<QLineEdit>* ETexto;
    platform::Control<QWidget>* Panel2;
    platform::Control<QWidget>* Panel3;
    TSBM* B1;
    TSBM* B2;
    platform::Control<QWidget>* Panel4;
    platform::Control<QListWidget>* Lista1;
    platform::Control<QWidget>* PTeclado;
    TouchKeyboard* Teclado;
    bool closed = false;
    bool confirmed = false;

    void setUp(const platform::EntryBoxRequest& request);
    platform::EntryBoxAnswer answer() const;
    bool keyboardWanted() const { return keyboardWanted_; }

    // The handlers.
    void FormShow();
    void ETextoKeyPress();
    void Timer1Timer();
    void PrefixSearch(const std::string& text);
    void B1Click();
    void B2Click();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Lista1 inside Panel4, its height a whole number of items.
    void PlaceList();
    std::vector<std::string> items_;
    bool keyboardWanted_ = false;
};

}  // namespace controls
