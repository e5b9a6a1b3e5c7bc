#pragma once
// TF_ALGEX_Localizar: the grid's find and replace form. "&Localizar" moves
// the current cell to the first cell from it whose shown text holds the
// pattern; "&Substituir todas" replaces whole matching cell contents.
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/component.h"

namespace spreadsheet {

class TLGEX;

// The warning of a search that found nothing.
inline constexpr const char* kNothingFoundText = "Nenhuma c\xE9lula foi encontrada";
inline constexpr const char* kNothingFoundCaption = "AVISO";

class TF_ALGEX_Localizar : public QDialog, public platform::Component {
public:
    explicit TF_ALGEX_Localizar(platform::Component* owner, QWidget* parent = nullptr);
    QObject* qobject() override { return this; }

    // The sheet the form works on (set by the opener).
    TLGEX* Sheet = nullptr;

    platform::Control<QGroupBox>* GroupBox1;
    platform::Control<QLineEdit>* ELocalizar;
    platform::Control<QGroupBox>* GroupBox2;
    platform::Control<QLineEdit>* ESubstituir;
    platform::Control<QPushButton>* Button1;
    platform::Control<QPushButton>* Button2;
    platform::Control<QPushButton>* Button3;

    void Button1Click();
    void Button2Click();
    void Button3Click();
};

}  // namespace spreadsheet
