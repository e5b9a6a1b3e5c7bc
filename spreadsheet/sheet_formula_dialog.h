#pragma once
// TF_ALGEX_Formula: one formula for every selected cell and a name for the
// selected ranges. Each edit counts as changed once a key was pressed in it.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/component.h"

namespace spreadsheet {

class TF_ALGEX_Formula : public QDialog, public platform::Component {
public:
    explicit TF_ALGEX_Formula(platform::Component* owner, QWidget* parent = nullptr);
    QObject* qobject() override { return this; }

    platform::Control<QLineEdit>* EFormula;
    platform::Control<QLineEdit>* ENome;
    platform::Control<QPushButton>* Button1;  // OK
    platform::Control<QPushButton>* Button2;  // Cancel
    bool FormulaChanged = false, NameChanged = false;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace spreadsheet
