// The driver wizard's byte dialog and its code rules.
#include "spreadsheet/driver_wizard_byte.h"

#include <QGridLayout>
#include <QKeyEvent>

#include "platform/base/text1252.h"

namespace spreadsheet {

namespace {

// The index of "CRC (crc)" among GVar's items, right after the seven variable letters.
constexpr std::int32_t kCrcVariable = 7;
// In GVar's item order; Parametro's code is "P" plus the byte digit, so "P1" in its caption is
// byte 1.
constexpr const char* kVariableLetters[] = {"C", "P", "V", "X", "Y", "Z", "W"};

}  // namespace

std::string WizardByteCode(std::int32_t variable, std::int32_t type, std::int32_t byteNumber) {
    std::string code;
    // A byte number outside 1..4 becomes "1". For the CRC, byte 1 gives bare "crc", which takes
    // checksum bytes in turn, and 2..4 give "crc2" to "crc4".
    const std::string digit = byteNumber >= 1 && byteNumber <= 4 ? std::to_string(byteNumber) : "1";
    if (variable == kCrcVariable) {
        code = "crc";
        if (byteNumber >= 2 && byteNumber <= 4) code += digit;
    } else if (variable >= 0 && variable < kCrcVariable) {
        code = std::string(kVariableLetters[variable]) + digit;
    }
    // A variable outside 0..7, e.g. -1 when nothing is chosen, gives an empty code with no prefix.
    // Any type but 1 or 2 is binary: (2,0,1) gives "V1", (5,2,4) "$Z4", (7,1,3) "#crc3".
    if (code.empty()) return code;
    if (type == 1) return "#" + code;
    if (type == 2) return "$" + code;
    return code;
}

TWizRadioGroup::TWizRadioGroup(platform::Component* owner, QWidget* parent, const std::string& caption,
                               const std::vector<std::string>& items, std::int32_t columns)
    : Control<QGroupBox>(owner, parent) {
    setTitle(platform::toQString(caption));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setSpacing(2);
    const std::int32_t cols = columns > 0 ? columns : 1;
    const auto n = static_cast<std::int32_t>(items.size());
    // Rows per column rounded up: eight items in two columns make four rows, item 5 landing at row
    // 1, column 1; columns below 1 count as 1.
    const std::int32_t perColumn = (n + cols - 1) / cols;
    for (std::int32_t i = 0; i < n; ++i) {
        auto* button = new QRadioButton(platform::toQString(items[static_cast<std::size_t>(i)]), this);
        // The id is the item index, so checkedId gives it directly, and -1 when none is checked.
        group_.addButton(button, i);
        buttons_.push_back(button);
        // Filled column by column, as a radio group with columns lists its items.
        grid->addWidget(button, perColumn > 0 ? i % perColumn : i, perColumn > 0 ? i / perColumn : 0);
    }
}

std::int32_t TWizRadioGroup::ItemIndex() const { return group_.checkedId(); }

void TWizRadioGroup::SetItemIndex(std::int32_t index) {
    if (index >= 0 && index < Count()) {
        Button(index)->setChecked(true);
        return;
    }
    // An exclusive button group will not let its checked button be unchecked, so exclusivity is
    // lifted while every button is cleared.
    group_.setExclusive(false);
    for (QRadioButton* b : buttons_) b->setChecked(false);
    group_.setExclusive(true);
}

TF_WizDriverByte::TF_WizDriverByte(platform::Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    setName("F_WizDriverByte");
    setWindowTitle("Byte");
    setModal(true);
    resize(330, 250);
    GVar = new TWizRadioGroup(this, this, " Vari\xE1vel ",
                              {"Canal (C)", "Par\xE2metro (P1)", "Valor1 (V)", "Valor2 (X)", "Valor3 (Y)",
                               "Valor4 (Z)", "Valor5 (W)", "CRC (crc)"},
                              2);
    GVar->setName("GVar");
    GVar->setGeometry(8, 8, 314, 110);
    GTipo = new TWizRadioGroup(this, this, " Tipo ", {"Bin\xE1rio", "Hexa (#)", "Texto ($)"}, 1);
    GTipo->setName("GTipo");
    GTipo->setGeometry(8, 124, 150, 82);
    GByte = new TWizRadioGroup(this, this, " Byte ", {"1", "2", "3", "4"}, 1);
    GByte->setName("GByte");
    GByte->setGeometry(166, 124, 156, 82);
    // Each group starts at its first item, so an untouched dialog's code is "C1".
    for (TWizRadioGroup* g : {GVar, GTipo, GByte}) g->SetItemIndex(0);

    Button1 = new platform::Control<QPushButton>(this, this);
    Button1->setName("Button1");
    Button1->setText("OK");
    Button1->setDefault(true);
    Button1->setGeometry(166, 214, 75, 25);
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { done(kModalOk); });
    Button2 = new platform::Control<QPushButton>(this, this);
    Button2->setName("Button2");
    Button2->setText("Cancelar");
    Button2->setGeometry(247, 214, 75, 25);
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { done(kModalCancel); });
}

std::string TF_WizDriverByte::Code() const {
    // Index 0..3 becomes byte 1..4; with none chosen, -1 + 1 gives 0, which WizardByteCode turns
    // into "1".
    return WizardByteCode(GVar->ItemIndex(), GTipo->ItemIndex(), GByte->ItemIndex() + 1);
}

void TF_WizDriverByte::keyPressEvent(QKeyEvent* event) {
    // Esc is the Cancel button: modal result 2, not the dialog's own rejection.
    if (event->key() == Qt::Key_Escape) {
        done(kModalCancel);
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace spreadsheet
