#pragma once
// What the wizard-driver runtime needs of the hidden driver-wizard form: its
// telegram sheet (row 2 the send telegram, row 3 the receive telegram, one
// byte code per cell from column 3), its fields grid (Canal, Parametro,
// Valor1 to Valor5, SaidaValor1 to SaidaValor5) and the sheet's checksum
// event. The form is a spreadsheet and lives above this folder, so the
// spreadsheet registers a provider at start-up; the runtime asks it for the
// one hidden form on the first command and never frees it (the form's unit
// does, at shut-down).
//
// UI thread only.
#include <cstdint>
#include <functional>
#include <string>

namespace script {

class WizardDefinitionForm {
public:
    virtual ~WizardDefinitionForm() = default;

    // The definition sheet loaded last ("" when none): the runtime loads a
    // driver's sheet only when its name differs from this.
    virtual const std::string& DefinitionName() const = 0;
    virtual void SetDefinitionName(const std::string& name) = 0;
    // Loads a sheet file into the telegram sheet; false when it cannot be read
    // (the sheet is then left as it was).
    virtual bool LoadDefinition(const std::string& path) = 0;

    // The telegram sheet's cells. Setting a cell also clears its formula.
    virtual std::int32_t TelegramColumnCount() const = 0;
    virtual std::string TelegramCell(std::int32_t col, std::int32_t row) const = 0;
    virtual void SetTelegramCell(std::int32_t col, std::int32_t row, const std::string& text) = 0;
    // Holds repaints of the sheet while the runtime rewrites the telegram rows.
    virtual void SetTelegramUpdating(bool updating) = 0;

    // The fields grid's values by field name.
    virtual std::string Field(const std::string& name) const = 0;
    virtual void SetField(const std::string& name, const std::string& value) = 0;

    // Runs the sheet's checksum event "OnEvento1" with `bytes` as the
    // checksum input (the script reaches them as NBYTES, BYTE and TEXTOBYTES)
    // and the CRC value set to 0 first; gives what the script left in CRC.
    virtual std::int32_t RunChecksum(const std::string& bytes) = 0;
};

// Gives the hidden form, creating it on the first call; nullptr when none can
// be made. An empty provider (the default) makes every command fail.
using WizardFormProvider = std::function<WizardDefinitionForm*()>;
void SetWizardFormProvider(WizardFormProvider provider);

}  // namespace script
