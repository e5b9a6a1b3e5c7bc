#pragma once
// The data-bound edit controls: an edit (TLBEditx), a memo (TLBMemox), a check
// box (TLBChecx) and a combo box (TLBCombx) that name a table (LBancox) and a
// field (Variavel). Their values move when the table's form binding runs:
// banco2form fills them from the current record (Modificando raised
// meanwhile, so change handlers can tell the table's change from the user's)
// and form2banco writes them back into the record buffer.
//
// A TLBCombx can also load its items from a second table (LBancoLista) when
// its list drops down: the texts of VariavelLista, each with the record's
// VariavelAux as the item's data.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <cstdint>
#include <string>

#include "controls/ini_edit.h"
#include "controls/spin.h"
#include "database/form_binding.h"
#include "platform/ui/component.h"

namespace database {
class TLbancox;
}

namespace controls {

class TLBEditx : public TAtlCustomEdit, public database::TableBoundControl {
public:
    TLBEditx(platform::Component* owner, QWidget* parent);

    database::TLbancox* LBancox = nullptr;
    std::string Variavel;
    std::string Tipo;        // stored only
    TNotifyEvent OnMudou;    // stored only
    bool ParentFont = true;

    database::TLbancox* BoundTable() const override { return LBancox; }
    void SetBoundTable(database::TLbancox* table) override { LBancox = table; }
    bool TakesFormTable() const override { return true; }
    void WriteToRecord(database::TLbancox& table) override;
    void FillFromRecord(database::TLbancox& table) override;
};

class TLBMemox : public QPlainTextEdit, public platform::Component, public database::TableBoundControl {
public:
    TLBMemox(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    database::TLbancox* LBancox = nullptr;
    std::string Variavel;
    std::string Tipo;
    TNotifyEvent OnMudou;
    bool ParentFont = true;

    // The memo's lines as Windows-1252 bytes, joined by CR LF.
    std::string Text() const;
    void SetText(const std::string& text);

    database::TLbancox* BoundTable() const override { return LBancox; }
    void SetBoundTable(database::TLbancox* table) override { LBancox = table; }
    void WriteToRecord(database::TLbancox& table) override;
    void FillFromRecord(database::TLbancox& table) override;
};

class TLBChecx : public QCheckBox, public platform::Component, public database::TableBoundControl {
public:
    TLBChecx(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    database::TLbancox* LBancox = nullptr;
    std::string Variavel;
    std::string Tipo;
    TNotifyEvent OnMudou;
    bool ParentFont = true;

    database::TLbancox* BoundTable() const override { return LBancox; }
    void SetBoundTable(database::TLbancox* table) override { LBancox = table; }
    void WriteToRecord(database::TLbancox& table) override;
    void FillFromRecord(database::TLbancox& table) override;
};

class TLBCombx : public TAtlCustomComboBox, public database::TableBoundControl {
public:
    TLBCombx(platform::Component* owner, QWidget* parent);

    bool Lista = false;
    database::TLbancox* LBancox = nullptr;
    database::TLbancox* LBancoLista = nullptr;
    std::string Variavel;
    std::string VariavelLista;
    std::string VariavelAux;
    std::string Tipo;
    TNotifyEvent OnMudou;
    bool ParentFont = true;

    // The combo's text (the edit's, or the selected item's for a drop-down list).
    std::string Text() const;
    // Empty with no item selected; else field VariavelAux of the record of
    // LBancoLista numbered as the selected item.
    void AuxEscolhido(std::string& text);

    // The drop-down step: nothing at all without LBancoLista (not even
    // OnDropDown); else the items are loaded when Lista is on and there are
    // none, then OnDropDown and the list.
    void showPopup() override;
    // The item loading of the drop-down step: every record of LBancoLista
    // (opened meanwhile) in record order.
    void CarregaLista();

    database::TLbancox* BoundTable() const override { return LBancox; }
    void SetBoundTable(database::TLbancox* table) override { LBancox = table; }
    void WriteToRecord(database::TLbancox& table) override;
    void FillFromRecord(database::TLbancox& table) override;
};

}  // namespace controls
