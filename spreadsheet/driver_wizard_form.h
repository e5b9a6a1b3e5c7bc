#pragma once
// TF_DriverWiz (unit wizdriver1): the driver wizard's form. Its sheet
// `glinhas` holds a wizard driver's telegrams one byte code per cell (row 2
// the send telegram, row 3 the receive telegram, column 2 their labels
// "ENVIA" and "RECEBE"), its field grid `gcampos` the command's variables,
// and the sheet's event "OnEvento1" the checksum script, which reaches the
// checksum input and result through `glinhasScript`.
//
// The wizard-driver runtime (script/) keeps one hidden instance, made with
// no owner on its first command through the provider this unit registers
// (InstallDriverWizardUnit) and freed by the unit's shut-down
// (FinalizeDriverWizardUnit); the form is its WizardDefinitionForm.
//
// UI thread only.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/canvas/canvas.h"
#include "platform/ui/component.h"
#include "platform/canvas/geometry.h"
#include "script/wizard_form.h"
#include "spreadsheet/sheet_records.h"

namespace controls {
class TGEX;
}
namespace foundation {
class ScriptParamBlock;
}

namespace spreadsheet {

// The telegram grid's label column and its first byte column.
constexpr std::int32_t kLabelCol = 2, kFirstByteCol = 3;

class TLGEX;

// What a telegram-sheet cell shows (the stored text is not changed).
struct WizardCellLook {
    std::string shown;
    bool coloured = false;
    platform::TColor colour = 0;  // 0x00BBGGRR, when coloured
    bool bold = false;
    // Column 2's labels: +1 an arrow pointing right ("ENVIA"), -1 left ("RECEBE").
    std::int32_t arrow = 0;
};
WizardCellLook WizardCellLookOf(std::int32_t col, std::int32_t row, const std::string& text);

// The text a byte cell keeps when it is left: longer than one character it
// is upper-cased, and lower-cased again when it then begins with "CRC".
std::string WizardCellOnLeaving(const std::string& text);

// A line of the telegram test: the title, the bytes in hexadecimal in
// parentheses, three blanks, the bytes themselves (control characters as ".").
std::string WizardTestLine(const std::string& title, const std::string& bytes);

// The eight comment lines a new checksum script begins with.
const std::vector<std::string>& WizardChecksumTemplate();

class TF_DriverWiz : public QDialog, public platform::Component, public script::WizardDefinitionForm {
public:
    explicit TF_DriverWiz(platform::Component* owner = nullptr, QWidget* parent = nullptr);
    ~TF_DriverWiz() override;
    QObject* qobject() override { return this; }

    // ---- components ----
    platform::Control<QWidget>* Panel1;  // bottom
    platform::Control<QLabel>* Label1;   // "Número máximo de tentativas:  "
    platform::Control<QLineEdit>* ETentativas;
    platform::Control<QPushButton>* Button6;  // "Imprimir..."
    platform::Control<QPushButton>* Button4;  // "CRC..."
    platform::Control<QPushButton>* Button5;  // "Byte..."
    platform::Control<QWidget>* Panel3;       // right of Panel1
    platform::Control<QPushButton>* Button1;  // "OK", modal result 1
    platform::Control<QPushButton>* Button2;  // "Cancelar", modal result 2
    platform::Control<QWidget>* Panel5;       // the client area
    TLGEX* glinhas;
    platform::Control<QWidget>* Panel2;  // left, hidden
    controls::TGEX* gcampos;
    platform::Control<QWidget>* Panel4;  // top, hidden, empty
    platform::Control<QWidget>* Panel6;  // above Panel1, hidden
    platform::Control<QPlainTextEdit>* Memo1;
    platform::Control<QPushButton>* Button3;  // "<< Testar"

    // ---- form state ----
    std::string LoadedDefinition;  // the definition sheet loaded last
    std::string ChecksumInput;     // the checksum script's input bytes
    std::int32_t CrcValue = 0;     // what the checksum script left in CRC

    // ---- handlers ----
    void FormCreate();
    void FormShow();
    void glinhasDrawCell(std::int32_t col, std::int32_t row, platform::TRect* rect, platform::TCanvas* cnv,
                         PAtributo atributo, std::string& texto);
    void glinhasOffCell(std::int32_t col, std::int32_t row, bool& ok);
    void glinhasMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Button5Click();
    void Button4Click();
    void Button6Click();
    void Button2Click();
    void Panel1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Button3Click();
    void glinhasScript(const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                       std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg,
                       bool& resp);

    // ---- WizardDefinitionForm ----
    const std::string& DefinitionName() const override { return LoadedDefinition; }
    void SetDefinitionName(const std::string& name) override { LoadedDefinition = name; }
    bool LoadDefinition(const std::string& path) override;
    std::int32_t TelegramColumnCount() const override;
    std::string TelegramCell(std::int32_t col, std::int32_t row) const override;
    void SetTelegramCell(std::int32_t col, std::int32_t row, const std::string& text) override;
    void SetTelegramUpdating(bool updating) override;
    std::string Field(const std::string& name) const override;
    void SetField(const std::string& name, const std::string& value) override;
    std::int32_t RunChecksum(const std::string& bytes) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    void drawLook(const WizardCellLook& look, const platform::TRect& rect, platform::TCanvas& canvas);
    std::int32_t updatingDepth_ = 0;
    bool drawingBeforeUpdate_ = true;
};

// The hidden form of the wizard-driver runtime: made with no owner on the
// first call, kept until FinalizeDriverWizardUnit.
TF_DriverWiz* DriverWizardHiddenForm();
// Start-up: registers the hidden form as the runtime's definition form.
void InstallDriverWizardUnit();
// Shut-down: the runtime's provider is emptied and the hidden form freed.
void FinalizeDriverWizardUnit();

}  // namespace spreadsheet
