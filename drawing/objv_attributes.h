#pragma once
// TF_ObjvAtributos: the attribute dialog of one vector object ("Atributos"):
// line, fill, gradient, visibility and rotation on its main page, and the
// kind's own text of the extra data on the page the kind chooses (3D object,
// associated panel page, scale, text, 3D frame). One form is made on first
// use, reused, and freed by the unit's shut-down. EditaAtributosVetor fills it
// from a record, shows it modally through the UI service and writes an OK
// back into the record.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controls/data_entry_grid.h"
#include "controls/file_list.h"
#include "controls/owner_draw_combo.h"
#include "controls/panel_button.h"
#include "drawing/objv_records.h"
#include "platform/ui/canvas_widget.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"

namespace drawing {

class TObjv;

// A font kept in an extra-data field: "Name,Size[,BIUS]" (the style letters
// only when a style is set, in that order).
std::string TextoDaFonte(const platform::TFont& fonte);
// The font of such a field: an empty text is "Arial,8"; the size defaults to 8.
platform::TFont FonteDoTexto(std::string_view texto);

// The program that edits ".lobj3d" files, looked for in the program folder
// (a setting; empty: none).
std::string& NomeEditor3D();

// A panel the dialog's colours and samples use: a TMPanel that answers clicks
// and double-clicks.
class TPainelObjv : public controls::TMPanel {
public:
    using controls::TMPanel::TMPanel;
    std::function<void()> OnClick, OnDblClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// The geometry grid: column 7 cannot be selected.
class TGradeAtributos : public controls::TGEX {
public:
    using controls::TGEX::TGEX;
    bool MaySelectCell(std::int32_t col, std::int32_t row) override;
};

class TF_ObjvAtributos : public QDialog, public platform::Component {
public:
    explicit TF_ObjvAtributos(platform::Component* owner, QWidget* parent = nullptr);
    ~TF_ObjvAtributos() override;
    QObject* qobject() override { return this; }

    static constexpr int kLargura = 495, kAltura = 398, kAlturaBaixa = 205;

    // Filling before the dialog shows (steps 1 to 6), then FormShow for the
    // kind's page. `visao` gives the selection's rectangle of a grouped object.
    void Preenche(TObjv* visao, const TObjvVetorial& v);
    void FormShow();
    // Writes an OK back into the record (steps 1 to 10).
    void GravaNoRegistro(TObjv* visao, TObjvVetorial& v);
    bool Confirmado() const { return ok_; }

    // ---- handlers ----
    void Button2Click();  // OK: refused (the dialog stays) for a rotation other than "", "0", "90"
    void Button1Click();  // Cancel
    void PCorLinhaClick();
    void PCorFundoClick();
    void PCorFundoGradienteClick();
    void PCorBaseClick();
    void PCorPreencheTexto1Click();
    void PCorDeBotao1Click();
    void Panel1Paint(TPainelObjv& amostra);
    void Panel1Click(TPainelObjv& amostra);
    void CEspessuraDrawItem(platform::TCanvas& c, std::int32_t item, const platform::TRect& r, bool selecionado);
    void CEstiloDrawItem(platform::TCanvas& c, std::int32_t item, const platform::TRect& r, bool selecionado);
    void CPadraoDrawItem(platform::TCanvas& c, std::int32_t item, const platform::TRect& r, bool selecionado);
    void GEX1Texto(std::string& texto, std::int32_t col, std::int32_t row);
    void GEX1Atributo(platform::TColor& cor, const platform::TRect& r, platform::TCanvas& c, std::int32_t col,
                      std::int32_t row);
    void FileList1DblClick();
    void SBM1Click();
    void PaintBox1DblClick();
    void PaginaAssociada1Click();
    void EPagina1Change();
    void Button5Click();
    void Button7Click();

    // ---- components ----
    platform::Control<QStackedWidget>* pagina1;
    // Page 0 "Principal" and what every kind shows.
    platform::Control<QLineEdit>* ENome;
    TPainelObjv* PCorLinha;
    TPainelObjv* PCorFundo;
    TPainelObjv* PCorFundoGradiente;
    controls::TOwnerDrawCombo* CEspessura;
    controls::TOwnerDrawCombo* CEstilo;
    controls::TOwnerDrawCombo* CPadrao;
    platform::Control<QCheckBox>* CLinha;
    platform::Control<QCheckBox>* CPreenchimento;
    platform::Control<QCheckBox>* CPreenchimentoGradiente;
    platform::Control<QCheckBox>* CVisibilidade;
    platform::Control<QCheckBox>* CAtivado;
    platform::Control<QCheckBox>* CArredondado1;
    std::array<platform::Control<QRadioButton>*, 5> RGrad{};  // RGrad1..RGrad5
    std::array<TPainelObjv*, 5> PanelGrad{};                  // Panel1..Panel5, Tag 0..4
    platform::Control<QLabel>* Label35;
    platform::Control<QLineEdit>* ERote1;
    TGradeAtributos* GEX1;
    // Page 1: 3D object.
    platform::Control<QLineEdit>* EArquivo3D1;
    platform::Control<QCheckBox>* CCorBase1;
    TPainelObjv* PCorBase;
    platform::Control<QLineEdit>* ERotacao1;
    platform::Control<QLineEdit>* ETag;
    platform::Control<QLineEdit>* EPaginaEdicaoTag1;
    platform::Control<QCheckBox>* CDuploEstado1;
    platform::Control<QCheckBox>* CSomenteLeitura1;
    platform::Control<QLineEdit>* EEstados;
    platform::Control<QLineEdit>* EEstado1;
    platform::Control<QLineEdit>* ENomeRef1;
    controls::TFileList* FileList1;
    platform::Control<QPushButton>* SBM1;
    TPainelObjv* PaintBox1;
    // Page 2: associated page.
    platform::Control<QListWidget>* PaginaAssociada1;
    platform::Control<QLineEdit>* EPagina1;
    platform::Control<QLineEdit>* ETagForca1;
    platform::Control<QLineEdit>* ERotacaoPainel;
    // Page 3: scale.
    platform::Control<QLineEdit>* ENomeEscala1;
    platform::Control<QLineEdit>* EMaximo;
    platform::Control<QLineEdit>* EMinimo;
    platform::Control<QLineEdit>* EDivisoes;
    platform::Control<QLineEdit>* ESubDivisoes;
    platform::Control<QComboBox>* CAlinhamento;
    platform::Control<QLineEdit>* ELargura;
    platform::Control<QLabel>* LFonteEscala1;
    platform::Control<QPushButton>* Button5;
    platform::Control<QComboBox>* CDirecao1;
    // Page 4: text.
    platform::Control<QLineEdit>* ENomeTexto1;
    platform::Control<QLineEdit>* ETexto1;
    platform::Control<QComboBox>* CAlinhamentoTexto1;
    platform::Control<QComboBox>* EFormato;
    TPainelObjv* PCorPreencheTexto1;
    platform::Control<QCheckBox>* CPreencheTexto1;
    platform::Control<QLabel>* LFonteTexto1;
    platform::Control<QPushButton>* Button7;
    // Page 5: 3D frame.
    platform::Control<QLineEdit>* ENome3D1;
    platform::Control<QCheckBox>* CPreenchimento3D1;
    controls::TOwnerDrawCombo* CEspessura3D1;
    TPainelObjv* PCorDeBotao1;
    controls::TMPanel* Panel17;
    std::array<platform::Control<QRadioButton>*, 5> Frame3DTipo{};  // Frame3DTipo1..5
    // The bottom panel.
    controls::TMPanel* PanelBotoes;
    platform::Control<QLabel>* LAltura;
    platform::Control<QLineEdit>* EAltura;
    platform::Control<QPushButton>* Button2;  // OK
    platform::Control<QPushButton>* Button1;  // Cancel
    platform::Control<QPushButton>* Button8;  // "Evento...", hidden

    // The fonts the two font labels hold.
    platform::TFont FonteEscala, FonteTexto;

private:
    void MostraFonte(platform::Control<QLabel>* rotulo, platform::TFont& guardada, const platform::TFont& fonte);
    bool EscolheCor(TPainelObjv* painel);
    void RepintaAmostras();
    std::int32_t EstiloMoldura() const;
    bool ok_ = false;
    std::int32_t tipo_ = 0;
    std::int32_t estiloMoldura_ = 0;  // the record's frame style, kept aside
    bool roteVisivel_ = false;
};

// Fills the dialog from the record, shows it modally and, when it was closed
// with OK, writes it back and answers True; the record is untouched otherwise.
bool EditaAtributosVetor(TObjv* visao, std::int32_t indice, TObjvVetorial& registro);
// The reused form (nullptr before the first use).
TF_ObjvAtributos* FormAtributos();
// The unit's shut-down: frees the reused form.
void FinalizeObjvAttributesUnit();

}  // namespace drawing
