#pragma once
// The chart settings dialogs: TF_ALGRAF_Conf ("Opções") holds a chart's whole
// setup on seven pages and works on copies of the chart's settings, which OK
// copies back (EditaConfigGrafico, what TLGraf::EditaConfig opens);
// TF_ALGRAF_ATR ("Atributos") edits one style record and a curve's kind
// (EditaEstilo). Fonts go through the UI service's font dialog (EditaFonte).
//
//   chart_settings.cpp         the copies, FormShow, OK, the copy back, the
//                              curves page, the style, font, output and file buttons
//   chart_settings_form.cpp    TF_ALGRAF_Conf's pages and controls
//   chart_settings_style.cpp   TF_ALGRAF_ATR, its owner-drawn combos and kind grid
//   chart_settings_icons.cpp   the curve-kind icons
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/d3_grid.h"
#include "controls/data_entry_grid.h"
#include "controls/owner_draw_combo.h"
#include "controls/page_control.h"
#include "controls/panel_button.h"
#include "foundation/memory_list.h"
#include "foundation/pascal_format.h"
#include "platform/ui/component.h"
#include "platform/ui/ui_service.h"
#include "reports/chart_model.h"

namespace reports {

using CheckBox = platform::Control<QCheckBox>;
using Edit = platform::Control<QLineEdit>;
using Button = platform::Control<QPushButton>;
using Label = platform::Control<QLabel>;
using GroupBox = platform::Control<QGroupBox>;

// A control of the dialogs, named and placed as the form resource has it.
template <class W>
W* placeControl(platform::Component* owner, QWidget* parent, const std::string& name, int x, int y, int w, int h) {
    auto* c = new W(owner, parent);
    c->setName(name);
    c->setGeometry(x, y, w, h);
    return c;
}

// Reads a date-time typed in the settings dialog: a text with ":" as a time
// of day, another as a date (the system's date pattern, time pattern
// "hh:nn:ss"); failing that as a date, then as a date and time; else 0. The
// process-wide patterns are not touched.
double LeTempo(const std::string& text);
// A unit or step: a text with "/" or ":" as a date-time (LeTempo), else a number.
double LeUnidade(const std::string& text);
// A unit shown on a time axis: the decimal text for at least a day or below a
// second, else "hh:nn:ss".
std::string TextoTempo(double value);

// Draws the icon of curve kind `kind` (0 line, 1 bars, 2 histogram) centred
// in `box`, `size` pixels square.
void DesenhaIconeTipo(platform::TCanvas& canvas, int kind, const platform::TRect& box, int size);

class TF_ALGRAF_ATR;

class TF_ALGRAF_Conf : public platform::Control<QDialog> {
public:
    TF_ALGRAF_Conf(platform::Component* owner, QWidget* parent = nullptr);
    ~TF_ALGRAF_Conf() override;

    // ---- the copies EditaConfigGrafico takes ----
    TFonteGrafico fonteLegenda{}, fonteTitulo{}, fonteTituloX{}, fonteTituloY{};
    bool usaLegenda = false;
    std::uint8_t posicaoLegenda = 0;
    TEstiloGrafico estilos[9]{};
    foundation::ShortString<kMaxTitulo> titulo;
    foundation::ShortString<kMaxTituloEixo> tituloX;
    foundation::ShortString<kMaxTituloEixo> tituloY;
    std::uint32_t flags = 0;
    std::uint8_t histInicio = 0, histFim = 0;
    foundation::TIMem32 curvas{"mem171"};  // the chart's curves; the point lists are the chart's
    TLGraf* grafico = nullptr;
    // Whole-day parts of X max and X min while a time-only format is edited.
    double diaMaxX = 0, diaMinX = 0;

    // Fills the copies from the chart.
    void TomaCopias(TLGraf& chart);
    // The curve i of the copy (nullptr when past the end).
    TAtributoCurva* Curva(std::int32_t i);

    // ---- controls ----
    controls::TFT* FT1 = nullptr;
    Button *Button8 = nullptr, *Button9 = nullptr, *Button21 = nullptr, *Button22 = nullptr;
    // Curvas
    controls::TGEX* gcurvas = nullptr;
    // EixoX / EixoY: per axis (0 X, 1 Y)
    struct Eixo {
        CheckBox *CMaximo, *CMinimo, *CUnidade, *CUnidadeSec, *CCruzamento, *CMarcas, *CMarcasSec;
        Edit *EMaximo, *EMinimo, *EUnidade, *EUnidadeSec, *ECruzamento, *EMarcas, *EMarcasSec;
        Button *BLinha, *BFonte;
        Label* LFonteLinha;
        CheckBox *CLogaritmico, *CInvertido;
        // The six automatic switches' boxes and edits, in the filed order.
        CheckBox* caixa(int i) const;
        Edit* campo(int i) const;
    };
    Eixo eixo[2]{};
    // Grade
    CheckBox *CMostrarLinhasX = nullptr, *CMostrarLinhasSecX = nullptr, *CMostrarLinhasY = nullptr,
             *CMostrarLinhasSecY = nullptr;
    Button *Button4 = nullptr, *Button5 = nullptr, *Button6 = nullptr, *Button7 = nullptr;
    // Títulos
    Edit *ETitulo = nullptr, *EEixoX = nullptr, *EEixoY = nullptr;
    Button *Button12 = nullptr, *Button16 = nullptr, *Button17 = nullptr;
    Label *LFonteTitulo = nullptr, *LFonteEixoX = nullptr, *LFonteEixoY = nullptr;
    // Geral
    CheckBox *CLegenda = nullptr, *CLegendaAbaixo1 = nullptr, *CHistograma = nullptr;
    Button *Button13 = nullptr, *Button14 = nullptr, *Button15 = nullptr, *Button3 = nullptr, *Button23 = nullptr;
    Label* LFonteLegenda = nullptr;
    Edit* ECurvas = nullptr;
    // Saídas
    Button *Button18 = nullptr, *Button19 = nullptr, *Button20 = nullptr;
    CheckBox* CBloquear = nullptr;
    // The dialogs: save metafile (sd), save and open format (sdc, odc).
    platform::FileDialogRequest sd, sdc, odc;

    // ---- handlers ----
    void FormShow();
    void Button9Click();
    void gcurvasDrawCell(platform::Component* Sender, std::int32_t ACol, std::int32_t ARow,
                         const platform::TRect& Rect, controls::TGrids1_GridDrawState State);
    void gcurvasMouseDown(platform::Component* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                          int Y);
    void gcurvasDblClick(platform::Component* Sender);
    void Button1Click() { EditaEstilo(this, &estilos[ecEixoX], nullptr, false, false, false); }
    void Button2Click() { EditaEstilo(this, &estilos[ecEixoY], nullptr, false, false, false); }
    void Button3Click() { EditaEstilo(this, &estilos[ecArea], nullptr, true, false, false); }
    void Button4Click() { EditaEstilo(this, &estilos[ecGradeX], nullptr, false, false, false); }
    void Button5Click() { EditaEstilo(this, &estilos[ecGradeX2], nullptr, false, false, false); }
    void Button6Click() { EditaEstilo(this, &estilos[ecGradeY], nullptr, false, false, false); }
    void Button7Click() { EditaEstilo(this, &estilos[ecGradeY2], nullptr, false, false, false); }
    void Button13Click() { EditaEstilo(this, &estilos[ecLegenda], nullptr, true, false, false); }
    void Button15Click() { EditaEstilo(this, &estilos[ecFundo], nullptr, true, false, false); }
    void Button10Click();
    void Button11Click();
    void Button12Click() { EditaFonte(this, fonteTitulo, LFonteTitulo); }
    void Button14Click() { EditaFonte(this, fonteLegenda, LFonteLegenda); }
    void Button16Click() { EditaFonte(this, fonteTituloX, LFonteEixoX); }
    void Button17Click() { EditaFonte(this, fonteTituloY, LFonteEixoY); }
    void Button18Click();
    void Button19Click();
    void Button20Click();
    void Button21Click();
    void Button22Click();
    void Button23Click();

    // Edits one style record with TF_ALGRAF_ATR; `kind` (nullable) the curve's
    // kind, written back in kind mode. True when confirmed.
    static bool EditaEstilo(TF_ALGRAF_Conf* form, TEstiloGrafico* style, std::int32_t* kind, bool areaMode,
                            bool markerMode, bool kindMode);
    static void EditaFonte(TF_ALGRAF_Conf* form, TFonteGrafico& font, QLabel* label);
    static void MostraFonte(TF_ALGRAF_Conf* form, const TFonteGrafico& font, QLabel* label);
    // The label text MostraFonte shows for a font.
    static std::string TextoFonte(const TFonteGrafico& font);

    // True when the dialog closed through Button21 (the chart took a format
    // file itself; nothing is copied back).
    bool carregouFormato = false;

private:
    void constroi();
    void mostraEixoX(const TAtributoCurva& c);
    void mostraEixoY(const TAtributoCurva& c);
    void leEixos();
    void fechaComoCancelar();
    int mouseX_ = -1, mouseY_ = -1;  // the last press on the curves grid
};

class TF_ALGRAF_ATR : public platform::Control<QDialog> {
public:
    TF_ALGRAF_ATR(platform::Component* owner, QWidget* parent = nullptr);

    GroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr, *GroupBox4 = nullptr;
    CheckBox *CLinha = nullptr, *CPreenchimento = nullptr, *CPonto = nullptr;
    controls::TMPanel *PCorLinha = nullptr, *PCorFundo = nullptr, *PCorPonto = nullptr, *Panel1 = nullptr;
    controls::TOwnerDrawCombo *CEspessura = nullptr, *CEstilo = nullptr, *CPadrao = nullptr, *CTipo = nullptr,
                              *CTamanho = nullptr;
    controls::Td3DrawGrid* gtipo = nullptr;
    Button *Button1 = nullptr, *Button2 = nullptr;  // "&OK", "&Cancelar"
    // The colour dialog's custom colours, "ColorA=CC9999" ... "ColorP=66CCCC".
    std::vector<std::string> CustomColors;

    void FormShow();
    void PCorLinhaClick(platform::Component* Sender);
    void CEspessuraDrawItem(platform::Component* Control, int Index, const platform::TRect& Rect, unsigned State,
                            platform::TCanvas& Canvas);
    void CEstiloDrawItem(platform::Component* Control, int Index, const platform::TRect& Rect, unsigned State,
                         platform::TCanvas& Canvas);
    void CPadraoDrawItem(platform::Component* Control, int Index, const platform::TRect& Rect, unsigned State,
                         platform::TCanvas& Canvas);
    void CTipoDrawItem(platform::Component* Control, int Index, const platform::TRect& Rect, unsigned State,
                       platform::TCanvas& Canvas);
    void CTamanhoDrawItem(platform::Component* Control, int Index, const platform::TRect& Rect, unsigned State,
                          platform::TCanvas& Canvas);
    void gtipoDrawCell(platform::Component* Sender, std::int32_t ACol, std::int32_t ARow, const platform::TRect& Rect,
                       controls::TGrids1_GridDrawState State);
    void gtipoSelectCell(platform::Component* Sender, std::int32_t ACol, std::int32_t ARow, bool& CanSelect);

    // The custom colours as colour values.
    std::vector<std::uint32_t> CoresPersonalizadas() const;
    // The number an item text stands for (0 when it is none).
    static std::int32_t NumeroDoItem(const controls::TOwnerDrawCombo* combo);
    // Selects the item whose text is the number (none when there is no such item).
    static void SelecionaNumero(controls::TOwnerDrawCombo* combo, std::int32_t value);
};

// TLGraf::EditaConfig's dialog: the copies, the form shown modally, the copy
// back on OK.
void EditaConfigGrafico(TLGraf& chart);
// Start-up of the dialogs' unit: EditaConfig opens EditaConfigGrafico; its
// shut-down takes the dialog away again.
void InitChartSettingsUnit();
void FinalizeChartSettingsUnit();

}  // namespace reports
