#pragma once
// TLCombz: the lookup combo. Its drop-down list shows a field (CampoLista) of
// the records of a list table (LBancoLista): all of them, or with Query the
// records its last query found. Choosing a line puts that record's list
// field into the text and its CampoCodigo into the code value, which is what
// the form binding writes into the bound field (Variavel) of LBanco; reading
// the record into the form sets the code value and leaves the text alone.
#include <cstdint>
#include <string>

#include "controls/list_combo.h"
#include "database/form_binding.h"

namespace database {
class TLbancox;
}

namespace controls {

class TLCombz : public TCombarq, public database::TableBoundControl {
public:
    TLCombz(platform::Component* owner, QWidget* parent);
    ~TLCombz() override;

    database::TLbancox* LBanco = nullptr;
    database::TLbancox* LBancoLista = nullptr;
    bool Query = false;
    bool AchaDireto = false;
    bool AchapeloCodigo = false;  // stored only
    std::string CampoLista;
    std::string CampoCodigo;
    TNotifyEvent OnClica;  // after a choice

    // The chosen record's CampoCodigo (empty without CampoCodigo).
    const std::string& CodeValue() const { return code_; }
    void SetCodeValue(const std::string& code) { code_ = code; }
    // Published for forms; does nothing.
    void atualiza() {}

    // The combo's own list handlers (the constructor installs them; a form
    // may replace OnDropDown with its own).
    // Rows: the query's count or all records; with AchaDireto the first
    // record whose list field begins with the text becomes the first line.
    void ListaDropDown();
    // Paints row `linha` of the list: the list field of its record.
    void DesenhaLinha(TJanif* list, std::int32_t linha, const platform::TRect& rect, bool selecionado);
    // The list's choice: a row of the list becomes text and code value, then
    // OnClica. A release beside the list (no row) changes nothing.
    void Escolheu();

    database::TLbancox* BoundTable() const override { return LBanco; }
    void SetBoundTable(database::TLbancox* table) override { LBanco = table; }
    void WriteToRecord(database::TLbancox& table) override;
    void FillFromRecord(database::TLbancox& table) override;

private:
    // Makes row `linha` of the list the list table's current record.
    void positionOn(std::int32_t linha);

    std::string code_;
};

}  // namespace controls
