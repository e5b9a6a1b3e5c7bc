#pragma once
// TF_WizDriverByte (unit wizdriver3): the small modal dialog "Byte" of the
// driver wizard that composes the code of one telegram byte from a variable,
// a type and a byte number. WizardByteCode holds the code rules, so the form
// and its callers agree on them.
#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace spreadsheet {

// What the wizard's dialogs end with (their modal results).
constexpr int kModalOk = 1, kModalCancel = 2;

// The code of one byte. variable: 0 Canal ("C"), 1 Parametro ("P"), 2..6
// Valor1..Valor5 ("V", "X", "Y", "Z", "W"), 7 the CRC ("crc"); type: 0
// binary, 1 hexadecimal ("#" before), 2 text ("$" before); byteNumber 1..4,
// appended to a variable's letter, and to "crc" only from 2 on.
std::string WizardByteCode(std::int32_t variable, std::int32_t type, std::int32_t byteNumber);

// A titled group of radio buttons laid out in columns, one of them chosen
// (ItemIndex, -1 for none).
class TWizRadioGroup : public platform::Control<QGroupBox> {
public:
    TWizRadioGroup(platform::Component* owner, QWidget* parent, const std::string& caption,
                   const std::vector<std::string>& items, std::int32_t columns);
    std::int32_t ItemIndex() const;
    void SetItemIndex(std::int32_t index);
    std::int32_t Count() const { return static_cast<std::int32_t>(buttons_.size()); }
    QRadioButton* Button(std::int32_t index) const { return buttons_.at(static_cast<std::size_t>(index)); }

private:
    QButtonGroup group_;
    std::vector<QRadioButton*> buttons_;
};

class TF_WizDriverByte : public QDialog, public platform::Component {
public:
    explicit TF_WizDriverByte(platform::Component* owner = nullptr, QWidget* parent = nullptr);
    QObject* qobject() override { return this; }

    TWizRadioGroup* GVar;   // " Variável "
    TWizRadioGroup* GTipo;  // " Tipo "
    TWizRadioGroup* GByte;  // " Byte "
    platform::Control<QPushButton>* Button1;  // "OK", modal result 1, default
    platform::Control<QPushButton>* Button2;  // "Cancelar", modal result 2, Cancel

    // The code of the choices made.
    std::string Code() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace spreadsheet
