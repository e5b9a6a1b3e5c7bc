#pragma once
// TF_ListaBrowser: the command browser's search form. The user types part
// of a name; 530 ms after the last key the list shows every command index
// entry whose name contains it, and the chosen entry goes back to the
// browser form. The index must be loaded before (the browser loads it when
// it shows).
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "controls/data_entry_grid.h"
#include "controls/panel_button.h"
#include "platform/ui/component.h"

namespace controls {

class TF_ListaBrowser : public QDialog, public platform::Component {
public:
    explicit TF_ListaBrowser(platform::Component* owner, QWidget* parent = nullptr);
    ~TF_ListaBrowser() override;
    QObject* qobject() override { return this; }

    static constexpr int kRefillDelay = 530;

    platform::Control<QLabel>* Label1;
    platform::Control<QLineEdit>* ENome;
    TMPanel* PanelGrid1;
    TGEX* glistabrowser;
    platform::Control<QPushButton>* Button2;  // OK
    platform::Control<QPushButton>* Button1;  // Cancel
    platform::Control<QTimer>* Timer1;
    platform::Control<QMenu>* PopupMenu1;
    bool confirmed = false;

    void FillSearchList();
    void FormShow();
    void FormResize();
    void ENomeKeyPress();
    // True when the key was consumed.
    bool ENomeKeyDown(int key);
    void Timer1Timer();
    void glistabrowserAtributo(platform::TColor& cor, platform::TCanvas& canvas, std::int32_t row);
    void glistabrowserTexto(std::string& text);
    void Button2Click();
    void Button1Click();
    void Apagaitem1Click();
    // The menu items without an effect.
    void NovoComando1Click() {}
    void SelecionaComando1Click() {}
    void Modonormal1Click() {}

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restartTimer();
};

// Shows the search form, with `start` (0: none) already typed; the whole
// index entry of the confirmed row, or "" when nothing was chosen.
std::string ChooseFromIndex(char start);

}  // namespace controls
