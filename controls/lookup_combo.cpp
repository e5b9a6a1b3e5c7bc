#include "controls/lookup_combo.h"

#include "database/table_component.h"
#include "platform/base/guard.h"

namespace controls {

TLCombz::TLCombz(platform::Component* owner, QWidget* parent) : TCombarq(owner, parent) {
    OnDropDown = [this](platform::Component*) { ListaDropDown(); };
    List()->OnDesenhaLinha = [this](TJanif* list, std::int32_t linha, const platform::TRect& rect,
                                    bool selecionado) { DesenhaLinha(list, linha, rect, selecionado); };
    List()->OnClica = [this](platform::Component*) { Escolheu(); };
}

TLCombz::~TLCombz() {
    // The list outlives this part of the combo by a moment: its handlers
    // must not reach it.
    List()->OnDesenhaLinha = nullptr;
    List()->OnClica = nullptr;
}

void TLCombz::ListaDropDown() {
    if (!LBancoLista) return;
    database::TLbancox& list = *LBancoLista;
    // A list table not yet opened has not counted its records: it is opened
    // here, as the line painter would open it a moment later.
    if (!list.Aberto()) list.Abre();
    SetLinhas(Query ? list.Achados : list.Registros);
    if (AchaDireto) {
        const std::int32_t r = list.achacampo(CampoLista, Text(), 1);
        SetLinha(r >= 0 ? r : 0);
    }
}

void TLCombz::positionOn(std::int32_t linha) {
    database::TLbancox& list = *LBancoLista;
    if (Query)
        list.SetPosind(linha);
    else
        list.Posicao = linha;
    list.Le();
}

void TLCombz::DesenhaLinha(TJanif* listWindow, std::int32_t linha, const platform::TRect& rect, bool selecionado) {
    if (!LBancoLista) return;
    database::TLbancox& list = *LBancoLista;
    // The list table stays open while the list paints.
    if (!list.Aberto()) list.Abre();
    positionOn(linha);
    platform::TCanvas& c = listWindow->Canvas();
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = selecionado ? platform::clHighlight : platform::clWindow;
    c.Font.Color = selecionado ? platform::clHighlightText : platform::clWindowText;
    std::string text;
    list.GetFieldText(CampoLista, text);
    c.TextRect(rect, rect.Left + 2, rect.Top, text);
}

void TLCombz::Escolheu() {
    if (!LBancoLista || CampoLista.empty()) return;
    // Released beside the list, the list's value is -1: no record was
    // chosen, and none may be read in its place.
    const std::int32_t row = List()->Valor();
    if (row < 0 || row >= List()->Linhas()) return;
    database::TLbancox& list = *LBancoLista;
    const bool wasOpen = list.Aberto();
    if (!wasOpen) list.Abre();
    positionOn(row);
    std::string text;
    if (CampoCodigo.empty())
        code_.clear();
    else
        list.GetFieldText(CampoCodigo, code_);
    list.GetFieldText(CampoLista, text);
    TextoPoe(text);
    if (!wasOpen) list.Fecha();
    if (OnClica) platform::runGuarded("TLCombz.OnClica", [&] { OnClica(this); });
}

void TLCombz::WriteToRecord(database::TLbancox& table) { table.SetFieldText(Variavel(), code_); }

void TLCombz::FillFromRecord(database::TLbancox& table) { table.GetFieldText(Variavel(), code_); }

}  // namespace controls
