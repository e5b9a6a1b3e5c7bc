// The vector object attribute dialog: building the form, filling it from a
// record, the handlers of its pages, and writing an OK back.
#include "drawing/objv_attributes.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>

#include "controls/colour_dialog.h"
#include "drawing/objv.h"
#include "drawing/objv_geometry.h"
#include "drawing/objv_vector_draw.h"
#include "foundation/drawing_routines.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "foundation/translation.h"
#include "platform/canvas/bitmap.h"
#include "platform/base/guard.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "platform/base/unit_owned.h"

namespace drawing {

using platform::Control;
using platform::TCanvas;
using platform::TColor;
using platform::TFont;
using platform::TRect;
using platform::fromQString;
using platform::toQString;

namespace {

// The one dialog instance, created on the first call of EditaAtributosVetor and reused for every
// later edit; FinalizeObjvAttributesUnit destroys it.
platform::UnitOwned<TF_ObjvAtributos> formulario;

// FormShow splits field 1 at the first occurrence only, and reads the text after it as three
// space-separated colour channels.
constexpr const char* kSecao = "\xA7";  // "§" between a 3D object's file and its base colour

std::string texto(const QLineEdit* e) { return fromQString(e->text()); }
void poe(QLineEdit* e, std::string_view s) { e->setText(toQString(s)); }
// Trimmed text decides whether a field counts as empty, as for the height appended in
// GravaNoRegistro.
std::string aparado(const QLineEdit* e) { return std::string(foundation::TrimControls(texto(e))); }
std::string textoCombo(const QComboBox* c) { return fromQString(c->currentText()); }

// The item whose text equals `valor` (letter case aside: the extra data is
// stored upper-cased), item 0 when none.
void escolheItem(QComboBox* c, std::string_view valor) {
    // Both sides are upper-cased, so the stored value "ESQUERDA" selects the item "Esquerda".
    const std::string v = platform::upperText(valor);
    for (int i = 0; i < c->count(); ++i)
        if (platform::upperText(fromQString(c->itemText(i))) == v) {
            c->setCurrentIndex(i);
            return;
        }
    // With no match the first item is chosen; an empty combo is left with no selection (-1).
    c->setCurrentIndex(c->count() > 0 ? 0 : -1);
}

// Gives the default when a field is missing from the extra text; for example, an empty field 2 on
// the scale page shows "100".
std::string ouPadrao(std::string s, std::string_view padrao) { return s.empty() ? std::string(padrao) : s; }

// The part of a list item before " - ".
std::string antesDoTraco(std::string s) {
    // For example, "12 - abc" gives "12"; text without " - " comes back whole.
    const auto p = s.find(" - ");
    if (p != std::string::npos) s.resize(p);
    return s;
}

// A colour channel 0..255 as the 3D editor reads it: Int(c / 255 * 1000) / 1000.
std::string canal(int c) { return foundation::FloatToStr(std::trunc(c / 255.0 * 1000.0) / 1000.0); }

// Inverse of canal: the text is parsed, scaled by 255, rounded half to even and clamped. For
// example, "0.498" gives 126.99, which rounds to 127, and canal(127) gives trunc(498.04) / 1000 =
// 0.498 again; "2" gives 510, which is clamped to 255.
int canalDoTexto(std::string_view s) {
    const double v = foundation::ParseTolerantFloat(s);
    return std::clamp(int(foundation::RoundHalfEven(v * 255.0)), 0, 255);
}

// The window colours of an owner-drawn item (the highlight round a window-coloured inside when selected).
void fundoDoItem(TCanvas& c, const TRect& r, bool selecionado) {
    // The whole rectangle is filled first, so no earlier drawing of the item shows through.
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = selecionado ? platform::clHighlight : platform::clWindow;
    c.FillRect(r);
    if (!selecionado) return;
    c.Brush.Color = platform::clWindow;
    // The 2-pixel inset leaves a highlight frame round the window-coloured middle.
    c.FillRect({r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2});
}

// List items carry the value they draw as their text, so the number comes from the text and not
// the index; text that is not a number gives 0.
std::int32_t numeroDoItem(QComboBox* c, std::int32_t item) {
    return foundation::StrToIntDef(fromQString(c->itemText(item)), 0);
}

template <class W>
W* cria(TF_ObjvAtributos* f, QWidget* pai, const char* nome, int x, int y, int w, int h) {
    // The form is the owning component and `pai` the Qt parent; the geometry is in pixels on that
    // parent.
    auto* c = new W(f, pai);
    c->setName(nome);
    c->setGeometry(x, y, w, h);
    return c;
}

// Labels are 20 pixels high; only the width varies.
Control<QLabel>* rotulo(TF_ObjvAtributos* f, QWidget* pai, const char* nome, const char* texto, int x, int y,
                        int w = 90) {
    auto* l = cria<Control<QLabel>>(f, pai, nome, x, y, w, 20);
    l->setText(toQString(texto));
    return l;
}

// Edit boxes are 22 pixels high.
Control<QLineEdit>* edicao(TF_ObjvAtributos* f, QWidget* pai, const char* nome, int x, int y, int w = 150) {
    return cria<Control<QLineEdit>>(f, pai, nome, x, y, w, 22);
}

// Check boxes are 20 pixels high, like labels.
Control<QCheckBox>* caixa(TF_ObjvAtributos* f, QWidget* pai, const char* nome, const char* texto, int x, int y,
                          int w = 150) {
    auto* c = cria<Control<QCheckBox>>(f, pai, nome, x, y, w, 20);
    c->setText(toQString(texto));
    return c;
}

TPainelObjv* painelCor(TF_ObjvAtributos* f, QWidget* pai, const char* nome, int x, int y, int w = 40, int h = 22) {
    auto* p = cria<TPainelObjv>(f, pai, nome, x, y, w, h);
    // The lowered bevel makes the panel read as a colour well; its Color is what the colour
    // handlers change.
    p->BevelOuter = controls::bvLowered;
    return p;
}

}  // namespace

// ---------------------------------------------------------------- fonts

std::string TextoDaFonte(const TFont& fonte) {
    // Writes "name,size[,styles]". For example, Arial 10 bold italic gives "Arial,10,BI", and a
    // font with no style gives "Arial,10" with no third field. The text uses commas so that it
    // stays one '|'-separated field of the extra text, and FonteDoTexto reads it back.
    std::string s = fonte.Name + "," + std::to_string(fonte.Size());
    std::string estilo;
    if (fonte.Style & platform::fsBold) estilo += 'B';
    if (fonte.Style & platform::fsItalic) estilo += 'I';
    if (fonte.Style & platform::fsUnderline) estilo += 'U';
    if (fonte.Style & platform::fsStrikeOut) estilo += 'S';
    if (!estilo.empty()) s += "," + estilo;
    return s;
}

TFont FonteDoTexto(std::string_view texto) {
    // An empty text falls back to Arial size 8. Commas become '|' so that CampoDoTexto returns
    // name, size and styles as fields 1 to 3.
    std::string t(texto.empty() ? std::string_view("Arial,8") : texto);
    for (char& ch : t)
        if (ch == ',') ch = '|';
    TFont f;
    f.Name = CampoDoTexto(t, 1);
    // A size that is not a number gives 8.
    f.setSize(foundation::StrToIntDef(CampoDoTexto(t, 2), 8));
    // The style is cleared so that only the letters in field 3 set flags.
    f.Style = 0;
    // Letter case is ignored and unknown letters are skipped; for example, "bu" gives bold plus
    // underline.
    for (char ch : platform::upperText(CampoDoTexto(t, 3))) {
        if (ch == 'B') f.Style |= platform::fsBold;
        if (ch == 'I') f.Style |= platform::fsItalic;
        if (ch == 'U') f.Style |= platform::fsUnderline;
        if (ch == 'S') f.Style |= platform::fsStrikeOut;
    }
    return f;
}

// Returns a reference to a static, so callers can change the editor's file name. PaintBox1DblClick
// looks for it in the program folder, and an empty name turns launching off.
std::string& NomeEditor3D() {
    static std::string nome = "objeto3d";
    return nome;
}

// ---------------------------------------------------------------- small controls

void TPainelObjv::mouseReleaseEvent(QMouseEvent* e) {
    // The base handler runs first. OnClick fires only when the left button is released inside the
    // panel, so dragging off the panel before releasing cancels the click.
    controls::TMPanel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick) OnClick();
}

void TPainelObjv::mouseDoubleClickEvent(QMouseEvent* e) {
    // The double click is forwarded whatever button was used.
    controls::TMPanel::mouseDoubleClickEvent(e);
    if (OnDblClick) OnDblClick();
}

bool TGradeAtributos::MaySelectCell(std::int32_t col, std::int32_t row) {
    // Column 7, drawn as a raised bevel by GEX1Atributo, can never be selected; other cells follow
    // the TGEX rules.
    return col != 7 && controls::TGEX::MaySelectCell(col, row);
}

// ---------------------------------------------------------------- the form

TF_ObjvAtributos::TF_ObjvAtributos(platform::Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    // The fixed size is restored on every fill, because Preenche makes it shorter for some pages.
    setName("F_ObjvAtributos");
    setWindowTitle("Atributos");
    setFixedSize(kLargura, kAltura);

    // The pages cover the form except the 45-pixel button panel at the bottom.
    pagina1 = cria<Control<QStackedWidget>>(this, this, "pagina1", 0, 0, kLargura, kAltura - 45);
    // These titles become object names only. The page order matters, because Preenche, FormShow
    // and Button2Click switch on the indexes 0 to 5.
    const char* titulos[6] = {"Principal", "2", "3", "4", "5", "17"};
    QWidget* pag[6];
    for (int i = 0; i < 6; ++i) {
        pag[i] = new QWidget(pagina1);
        pag[i]->setObjectName(titulos[i]);
        pagina1->addWidget(pag[i]);
    }

    // ---- page 0
    QWidget* p = pag[0];
    rotulo(this, p, "Label1", "Nome:", 8, 8);
    ENome = edicao(this, p, "ENome", 100, 6, 200);
    rotulo(this, p, "Label2", "Linha:", 8, 36);
    PCorLinha = painelCor(this, p, "PCorLinha", 100, 34);
    rotulo(this, p, "Label3", "Fundo:", 8, 62);
    PCorFundo = painelCor(this, p, "PCorFundo", 100, 60);
    rotulo(this, p, "Label4", "Gradiente:", 8, 88);
    PCorFundoGradiente = painelCor(this, p, "PCorFundoGradiente", 100, 86);
    CLinha = caixa(this, p, "CLinha", "Linha", 150, 36, 80);
    CPreenchimento = caixa(this, p, "CPreenchimento", "Preenchimento", 150, 62, 120);
    CPreenchimentoGradiente = caixa(this, p, "CPreenchimentoGradiente", "Gradiente", 150, 88, 100);
    rotulo(this, p, "Label5", "Espessura:", 280, 36, 70);
    CEspessura = cria<controls::TOwnerDrawCombo>(this, p, "CEspessura", 350, 34, 130, 22);
    // Items 0 to 10: the index equals the pen width drawn, and GravaNoRegistro stores the index as
    // larguraLinha.
    for (int i = 0; i <= 10; ++i) CEspessura->addItem(QString::number(i));
    // The odSelected bit of the item state is turned into the flag the drawing routine takes.
    CEspessura->OnDrawItem = [this](platform::Component*, int i, const TRect& r, unsigned estado, TCanvas& c) {
        CEspessuraDrawItem(c, i, r, (estado & controls::odSelected) != 0);
    };
    rotulo(this, p, "Label6", "Estilo:", 280, 62, 70);
    CEstilo = cria<controls::TOwnerDrawCombo>(this, p, "CEstilo", 350, 60, 130, 22);
    // Items 0 to 7 are the pen styles CEstiloDrawItem draws; index and text agree.
    for (int i = 0; i <= 7; ++i) CEstilo->addItem(QString::number(i));
    CEstilo->OnDrawItem = [this](platform::Component*, int i, const TRect& r, unsigned estado, TCanvas& c) {
        CEstiloDrawItem(c, i, r, (estado & controls::odSelected) != 0);
    };
    rotulo(this, p, "Label7", "Padr\xE3o:", 280, 88, 70);
    CPadrao = cria<controls::TOwnerDrawCombo>(this, p, "CPadrao", 350, 86, 130, 22);
    // The item "1" is left out. Preenche shows estiloPincel n > 0 at index n - 1 and
    // GravaNoRegistro writes index + 1, so 2 shows at index 1 (text "2") and goes back as 2.
    for (const char* t : {"0", "2", "3", "4", "5", "6", "7"}) CPadrao->addItem(t);
    CPadrao->OnDrawItem = [this](platform::Component*, int i, const TRect& r, unsigned estado, TCanvas& c) {
        CPadraoDrawItem(c, i, r, (estado & controls::odSelected) != 0);
    };
    // Five gradient kinds, each a radio button beside a sample panel 95 pixels apart.
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i + 1);
        RGrad[i] = cria<Control<QRadioButton>>(this, p, ("RGrad" + n).c_str(), 8 + i * 95, 116, 20, 20);
        PanelGrad[i] = cria<TPainelObjv>(this, p, ("Panel" + n).c_str(), 30 + i * 95, 114, 60, 30);
        TPainelObjv* amostra = PanelGrad[i];
        // The tag is both the gradient kind Panel1Paint draws and the radio index Panel1Click
        // checks.
        amostra->tag = i;
        // Each lambda captures its own panel pointer, so every sample paints and selects its own
        // index.
        amostra->OnPaint = [this, amostra](platform::Component*) { Panel1Paint(*amostra); };
        amostra->OnClick = [this, amostra] { Panel1Click(*amostra); };
    }
    CVisibilidade = caixa(this, p, "CVisibilidade", "Vis\xEDvel", 8, 152, 100);
    CAtivado = caixa(this, p, "CAtivado", "Ativado", 110, 152, 100);
    CArredondado1 = caixa(this, p, "CArredondado1", "Arredondado", 212, 152, 120);
    Label35 = rotulo(this, p, "Label35", "Rota\xE7\xE3o:", 340, 152, 60);
    ERote1 = edicao(this, p, "ERote1", 400, 150, 80);
    // The grid fills the rest of page 0 below the row of check boxes.
    GEX1 = cria<TGradeAtributos>(this, p, "GEX1", 8, 180, kLargura - 16, kAltura - 45 - 186);
    GEX1->ChangeColCount(8);
    // Row 0 is the header; rows 1 to 8 hold the geometry values Preenche writes in column 1.
    GEX1->ChangeRowCount(9);
    GEX1->OnTexto = [this](platform::Component*, std::string& t, std::int32_t c, std::int32_t r) { GEX1Texto(t, c, r); };
    // The extra grid arguments are ignored; only the column and row choose the drawing.
    GEX1->OnAtributo = [this](platform::Component*, TColor& cor, const TRect& r, TCanvas& c, double&, std::int32_t col,
                              std::int32_t lin, const std::string&) { GEX1Atributo(cor, r, c, col, lin); };

    // ---- page 1: 3D object
    p = pag[1];
    rotulo(this, p, "Label10", "Arquivo:", 8, 8);
    EArquivo3D1 = edicao(this, p, "EArquivo3D1", 100, 6, 250);
    CCorBase1 = caixa(this, p, "CCorBase1", "Cor base", 8, 34, 90);
    PCorBase = painelCor(this, p, "PCorBase", 100, 32);
    rotulo(this, p, "Label11", "Rota\xE7\xE3o:", 8, 60);
    ERotacao1 = edicao(this, p, "ERotacao1", 100, 58, 80);
    rotulo(this, p, "Label12", "Tag:", 8, 86);
    ETag = edicao(this, p, "ETag", 100, 84, 150);
    rotulo(this, p, "Label13", "P\xE1gina:", 8, 112);
    EPaginaEdicaoTag1 = edicao(this, p, "EPaginaEdicaoTag1", 100, 110, 80);
    // The page field cannot be edited, but it is still filled from field 4 and written back in the
    // same place.
    EPaginaEdicaoTag1->setEnabled(false);
    rotulo(this, p, "Label14", "Estados:", 8, 138);
    EEstados = edicao(this, p, "EEstados", 100, 136, 60);
    rotulo(this, p, "Label15", "Estado:", 170, 138, 50);
    EEstado1 = edicao(this, p, "EEstado1", 220, 136, 60);
    CDuploEstado1 = caixa(this, p, "CDuploEstado1", "Duplo estado", 8, 164, 120);
    CSomenteLeitura1 = caixa(this, p, "CSomenteLeitura1", "Somente leitura", 130, 164, 130);
    rotulo(this, p, "Label16", "Refer\xEAncia:", 8, 190);
    ENomeRef1 = edicao(this, p, "ENomeRef1", 100, 188, 150);
    FileList1 = cria<controls::TFileList>(this, p, "FileList1", 260, 32, 225, 200);
    // Only 3D object files are listed; double clicks on the list move between folders.
    FileList1->SetMask("*.lobj3d;*.objeto3d;*.x3d");
    FileList1->SetViewStyle(controls::vsList);
    FileList1->OnDblClick = [this](platform::Component*) { FileList1DblClick(); };
    // The ".." button goes up one folder in the file list.
    SBM1 = cria<Control<QPushButton>>(this, p, "SBM1", 360, 6, 24, 22);
    SBM1->setText("..");
    connect(SBM1, &QPushButton::clicked, this, [this] { SBM1Click(); });
    PaintBox1 = cria<TPainelObjv>(this, p, "PaintBox1", 8, 220, 240, 110);
    // A double click on this box opens the external 3D editor on the chosen file.
    PaintBox1->OnDblClick = [this] { PaintBox1DblClick(); };

    // ---- page 2: associated page
    p = pag[2];
    rotulo(this, p, "Label20", "P\xE1gina:", 8, 8);
    EPagina1 = edicao(this, p, "EPagina1", 100, 6, 100);
    // Typing a page number selects the matching row in the list.
    connect(EPagina1, &QLineEdit::textChanged, this, [this] { EPagina1Change(); });
    rotulo(this, p, "Label21", "Tag:", 8, 34);
    ETagForca1 = edicao(this, p, "ETagForca1", 100, 32, 150);
    rotulo(this, p, "Label22", "Rota\xE7\xE3o:", 8, 60);
    ERotacaoPainel = edicao(this, p, "ERotacaoPainel", 100, 58, 100);
    PaginaAssociada1 = cria<Control<QListWidget>>(this, p, "PaginaAssociada1", 260, 6, 225, 140);
    connect(PaginaAssociada1, &QListWidget::itemClicked, this, [this] { PaginaAssociada1Click(); });

    // ---- page 3: scale
    p = pag[3];
    rotulo(this, p, "Label30", "Nome:", 8, 8);
    ENomeEscala1 = edicao(this, p, "ENomeEscala1", 100, 6);
    rotulo(this, p, "Label31", "M\xE1ximo:", 8, 34);
    EMaximo = edicao(this, p, "EMaximo", 100, 32, 80);
    rotulo(this, p, "Label32", "M\xEDnimo:", 8, 60);
    EMinimo = edicao(this, p, "EMinimo", 100, 58, 80);
    rotulo(this, p, "Label33", "Divis\xF5" "es:", 8, 86);
    // The literal is split because the hex escape would otherwise swallow the following 'e', which
    // is a hex digit.
    EDivisoes = edicao(this, p, "EDivisoes", 100, 84, 80);
    rotulo(this, p, "Label34", "Subdivis\xF5" "es:", 8, 112);
    ESubDivisoes = edicao(this, p, "ESubDivisoes", 100, 110, 80);
    rotulo(this, p, "Label36", "Alinhamento:", 8, 138);
    CAlinhamento = cria<Control<QComboBox>>(this, p, "CAlinhamento", 100, 136, 150, 22);
    // The alignment is stored as item text, and escolheItem finds it again.
    for (const char* t : {"Esquerda", "Direita", "Topo", "Baixo"}) CAlinhamento->addItem(t);
    rotulo(this, p, "Label37", "Largura:", 8, 164);
    ELargura = edicao(this, p, "ELargura", 100, 162, 80);
    // MostraFonte shows the chosen font's description here, in that font.
    LFonteEscala1 = rotulo(this, p, "LFonteEscala1", "", 8, 192, 240);
    Button5 = cria<Control<QPushButton>>(this, p, "Button5", 260, 190, 90, 24);
    Button5->setText("Fonte...");
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    rotulo(this, p, "Label38", "Dire\xE7\xE3o:", 8, 222);
    CDirecao1 = cria<Control<QComboBox>>(this, p, "CDirecao1", 100, 220, 250, 22);
    // The direction is stored as its item text, like the alignment.
    for (const char* t : {"Baixo-Cima/Esquerda-Direita", "Cima-Baixo/Direita-Esquerda"}) CDirecao1->addItem(t);

    // ---- page 4: text
    p = pag[4];
    rotulo(this, p, "Label40", "Nome:", 8, 8);
    ENomeTexto1 = edicao(this, p, "ENomeTexto1", 100, 6);
    rotulo(this, p, "Label41", "Texto:", 8, 34);
    ETexto1 = edicao(this, p, "ETexto1", 100, 32, 300);
    rotulo(this, p, "Label42", "Alinhamento:", 8, 60);
    CAlinhamentoTexto1 = cria<Control<QComboBox>>(this, p, "CAlinhamentoTexto1", 100, 58, 150, 22);
    for (const char* t : {"Esquerda", "Centro", "Direita"}) CAlinhamentoTexto1->addItem(t);
    rotulo(this, p, "Label43", "Formato:", 8, 86);
    EFormato = cria<Control<QComboBox>>(this, p, "EFormato", 100, 84, 150, 22);
    // Editable, so any format can be typed; Button2Click writes the current text, not the item.
    EFormato->setEditable(true);
    for (const char* t : {"", "0", "0.0", "0.00", "dd/mm/yyyy", "hh:nn:ss"}) EFormato->addItem(t);
    CPreencheTexto1 = caixa(this, p, "CPreencheTexto1", "Preenchimento", 8, 112, 120);
    PCorPreencheTexto1 = painelCor(this, p, "PCorPreencheTexto1", 130, 110);
    LFonteTexto1 = rotulo(this, p, "LFonteTexto1", "", 8, 140, 240);
    Button7 = cria<Control<QPushButton>>(this, p, "Button7", 260, 138, 90, 24);
    Button7->setText("Fonte...");
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });

    // ---- page 5: 3D frame
    p = pag[5];
    rotulo(this, p, "Label50", "Nome:", 8, 8);
    ENome3D1 = edicao(this, p, "ENome3D1", 100, 6);
    CPreenchimento3D1 = caixa(this, p, "CPreenchimento3D1", "Preenchimento", 8, 34, 120);
    PCorDeBotao1 = painelCor(this, p, "PCorDeBotao1", 130, 32);
    rotulo(this, p, "Label51", "Espessura:", 8, 62, 70);
    CEspessura3D1 = cria<controls::TOwnerDrawCombo>(this, p, "CEspessura3D1", 100, 60, 130, 22);
    for (int i = 0; i <= 10; ++i) CEspessura3D1->addItem(QString::number(i));
    CEspessura3D1->OnDrawItem = [this](platform::Component*, int i, const TRect& r, unsigned estado, TCanvas& c) {
        CEspessuraDrawItem(c, i, r, (estado & controls::odSelected) != 0);
    };
    // The frame style radio buttons sit on this panel; Preenche hides it for type 18.
    Panel17 = cria<controls::TMPanel>(this, p, "Panel17", 250, 6, 230, 130);
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i + 1);
        // Radio buttons sharing the panel exclude each other; the index is the frame style.
        Frame3DTipo[i] = cria<Control<QRadioButton>>(this, Panel17, ("Frame3DTipo" + n).c_str(), 8, 6 + 24 * i, 200, 20);
        Frame3DTipo[i]->setText(toQString("Moldura " + n));
    }

    // ---- the bottom panel
    PanelBotoes = cria<controls::TMPanel>(this, this, "Panel10", 0, kAltura - 45, kLargura, 45);
    LAltura = rotulo(this, PanelBotoes, "LAltura", "Altura: ", 8, 12, 50);
    EAltura = edicao(this, PanelBotoes, "EAltura", 60, 10, 80);
    Button8 = cria<Control<QPushButton>>(this, PanelBotoes, "Button8", 160, 8, 90, 28);
    Button8->setText("Evento...");
    // Hidden and given no handler.
    Button8->hide();
    Button2 = cria<Control<QPushButton>>(this, PanelBotoes, "Button2", kLargura - 200, 8, 90, 28);
    Button2->setText("OK");
    // Default, so Enter acts as OK.
    Button2->setDefault(true);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    Button1 = cria<Control<QPushButton>>(this, PanelBotoes, "Button1", kLargura - 100, 8, 90, 28);
    Button1->setText("Cancelar");
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    // A click on a colour panel opens the colour dialog for that panel.
    PCorLinha->OnClick = [this] { PCorLinhaClick(); };
    PCorFundo->OnClick = [this] { PCorFundoClick(); };
    PCorFundoGradiente->OnClick = [this] { PCorFundoGradienteClick(); };
    PCorBase->OnClick = [this] { PCorBaseClick(); };
    PCorPreencheTexto1->OnClick = [this] { PCorPreencheTexto1Click(); };
    PCorDeBotao1->OnClick = [this] { PCorDeBotao1Click(); };
}

TF_ObjvAtributos::~TF_ObjvAtributos() = default;

// ---------------------------------------------------------------- filling

void TF_ObjvAtributos::Preenche(TObjv* visao, const TObjvVetorial& v) {
    // 1.
    ok_ = false;
    tipo_ = v.tipo;
    // ENome holds the raw extra text until FormShow splits it for the page shown; Button2Click
    // rebuilds it and GravaNoRegistro stores it.
    ENome->setText(toQString(ExtraDe(v)));
    // Kept so that EstiloMoldura has a value to return when no frame radio button is checked.
    estiloMoldura_ = v.estiloMoldura;
    // The fields only some pages fill start empty, so nothing of the object
    // shown before is written into this one.
    for (QLineEdit* e : {EPagina1, ETagForca1, ERotacaoPainel, EAltura}) e->clear();
    // 2.
    CEspessura->setCurrentIndex(std::clamp(std::int32_t{v.larguraLinha}, -1, CEspessura->count() - 1));
    PCorLinha->Color = v.corLinha;
    PCorFundo->Color = v.corFundo;
    PCorFundoGradiente->Color = v.corFundo2;
    // Any text but "0", including empty text, counts as visible.
    CVisibilidade->setChecked(v.visivel.str() != "0");
    // 3.
    TRect r = RetanguloVetor(PontosDe(v), v.tipo, v.numPontos);
    if (v.grupo > 0 && visao) r = visao->RetanguloDaSelecao();
    // For example, r = {10, 20, 110, 70} gives 10, 20, 100, 50, 110, 70, 60, 45; the midpoints are
    // truncated by integer division.
    const std::int32_t valores[8] = {r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, r.Right, r.Bottom,
                                     (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    // Rows 1 to 8 hold the values in the same order as the X1 to MY labels FormShow puts in column
    // 0.
    for (int i = 0; i < 8; ++i) GEX1->SetCellText(1, i + 1, std::to_string(valores[i]));
    // 4.
    setFixedSize(kLargura, kAltura);
    Panel17->show();
    pagina1->setCurrentIndex(0);
    Label35->hide();
    ERote1->hide();
    roteVisivel_ = false;
    // The rounded option is offered only for types 1 and 117, and not for subtype 5.
    CArredondado1->setVisible((v.tipo == 1 || v.tipo == 117) && v.subTipo != 5);
    // 5.
    switch (v.tipo) {
        case 9: pagina1->setCurrentIndex(4); break;
        case 8: pagina1->setCurrentIndex(3); break;
        case 102: pagina1->setCurrentIndex(1); break;
        case 101: case 105:
            pagina1->setCurrentIndex(2);
            setFixedSize(kLargura, kAlturaBaixa);
            break;
        case 17: case 18:
            pagina1->setCurrentIndex(5);
            setFixedSize(kLargura, kAlturaBaixa);
            if (v.tipo == 18) Panel17->hide();
            break;
        case 4:
            Label35->show();
            ERote1->show();
            roteVisivel_ = true;
            break;
        default: break;
    }
    // After any height change the page area shrinks to fit, and the button panel moves to the new
    // bottom edge.
    pagina1->setFixedHeight(height() - PanelBotoes->height());
    PanelBotoes->move(0, height() - PanelBotoes->height());
    // 6. An ellipse always shows the radial gradient (it leaves with it too).
    CAtivado->setChecked(v.inativo == 0);
    const int gradiente = v.tipo == 2 ? 4 : v.tipoGradiente;
    // Auto-exclusive buttons cannot be unchecked directly, so exclusivity is turned off to clear
    // them all when the kind is outside 0..4, then turned on again so the user's clicks stay
    // exclusive.
    for (int i = 0; i < 5; ++i) RGrad[i]->setAutoExclusive(false);
    for (int i = 0; i < 5; ++i) RGrad[i]->setChecked(i == gradiente);
    for (int i = 0; i < 5; ++i) RGrad[i]->setAutoExclusive(true);
    // Line style 7 stands for "no line"; GravaNoRegistro writes 7 back when the box is unchecked.
    CLinha->setChecked(v.estiloLinha != 7);
    // Brush style 1 stands for "no fill"; GravaNoRegistro writes 1 back when the box is unchecked.
    CPreenchimento->setChecked(v.estiloPincel != 1);
    CPreenchimentoGradiente->setChecked(v.gradiente != 0);
    CPadrao->setCurrentIndex(std::clamp<std::int32_t>(v.estiloPincel == 0 ? 0 : v.estiloPincel - 1, 0, CPadrao->count() - 1));
    CEstilo->setCurrentIndex(std::clamp(std::int32_t{v.estiloLinha}, 0, CEstilo->count() - 1));
    // Subtype 171 shows as rounded; GravaNoRegistro writes 171 or 1.
    if (v.tipo == 1 || v.tipo == 117) CArredondado1->setChecked(v.subTipo == 171);
    const double angulo = v.angulo;
    // Filled for every type, though the field is shown only for type 4.
    ERote1->setText(toQString(foundation::FloatToStr(angulo)));
}

// The font is stored in the member Button2Click writes; the label shows the description in that
// font and colour.
void TF_ObjvAtributos::MostraFonte(Control<QLabel>* rotulo, TFont& guardada, const TFont& fonte) {
    guardada = fonte;
    rotulo->setText(toQString(TextoDaFonte(fonte) + " "));
    rotulo->setFont(platform::toQFont(fonte));
    // QLabel draws its text in the palette's WindowText colour, so the font colour is set there.
    QPalette pal = rotulo->palette();
    pal.setColor(QPalette::WindowText, platform::toQColor(fonte.Color));
    rotulo->setPalette(pal);
}

void TF_ObjvAtributos::FormShow() {
    // Fields are read from the raw extra text Preenche put in ENome; CampoDoTexto counts them from
    // 1.
    const std::string extra = texto(ENome);
    auto campo = [&extra](int n) { return CampoDoTexto(extra, n); };
    switch (pagina1->currentIndex()) {
        // Text page fields: name, text, alignment, font, format, height. The fill colour and fill
        // box mirror page 0, and the font colour is the line colour.
        case 4: {
            poe(ENomeTexto1, campo(1));
            EFormato->setCurrentText(toQString(campo(5)));
            PCorPreencheTexto1->Color = PCorFundo->Color;
            CPreencheTexto1->setChecked(CPreenchimento->isChecked());
            poe(ETexto1, campo(2));
            escolheItem(CAlinhamentoTexto1, campo(3));
            TFont f = FonteDoTexto(campo(4));
            f.Color = PCorLinha->Color;
            MostraFonte(LFonteTexto1, FonteTexto, f);
            poe(EAltura, campo(6));
            break;
        }
        // The 3D frame page takes the whole extra text as its name, without splitting.
        case 5:
            poe(ENome3D1, extra);
            CPreenchimento3D1->setChecked(CPreenchimento->isChecked());
            CEspessura3D1->setCurrentIndex(CEspessura->currentIndex());
            PCorDeBotao1->Color = PCorFundo->Color;
            // A stored frame style outside 0..4 leaves every button unchecked.
            for (int i = 0; i < 5; ++i) Frame3DTipo[i]->setChecked(i == estiloMoldura_);
            break;
        // Scale page fields 1 to 9 with defaults for empty ones; field 10 is the height.
        case 3: {
            poe(ENomeEscala1, ouPadrao(campo(1), "escala1"));
            poe(EMaximo, ouPadrao(campo(2), "100"));
            poe(EMinimo, ouPadrao(campo(3), "0"));
            poe(EDivisoes, ouPadrao(campo(4), "10"));
            poe(ESubDivisoes, ouPadrao(campo(5), "10"));
            escolheItem(CAlinhamento, campo(6));
            poe(ELargura, ouPadrao(campo(7), "15"));
            TFont f = FonteDoTexto(campo(8));
            f.Color = PCorLinha->Color;
            MostraFonte(LFonteEscala1, FonteEscala, f);
            escolheItem(CDirecao1, campo(9));
            poe(EAltura, campo(10));
            break;
        }
        case 2:
            // The list starts again with "<Nenhuma>" at row 0, which PaginaAssociada1Click turns
            // into an empty page field.
            PaginaAssociada1->clear();
            PaginaAssociada1->addItem("<Nenhuma>");
            poe(EPagina1, campo(1));
            poe(ETagForca1, campo(2));
            poe(ERotacaoPainel, campo(3));
            poe(EAltura, campo(4));
            break;
        // 3D object fields: file with optional base colour, rotation, tag, page, states, state,
        // double state, reference, read-only, height.
        case 1: {
            const std::string c1 = campo(1);
            const auto s = c1.find(kSecao);
            poe(EArquivo3D1, c1.substr(0, s));
            CCorBase1->setChecked(s != std::string::npos);
            if (s != std::string::npos) {
                // For example, "0.5 0.25 1" becomes "0.5|0.25|1", whose channels are 128, 64 and
                // 255 (127.5 rounds half to even to 128); red goes in the low byte.
                std::string cores = c1.substr(s + 1);
                for (char& ch : cores)
                    if (ch == ' ') ch = '|';
                PCorBase->Color = TColor(canalDoTexto(CampoDoTexto(cores, 1))) |
                                  TColor(canalDoTexto(CampoDoTexto(cores, 2))) << 8 |
                                  TColor(canalDoTexto(CampoDoTexto(cores, 3))) << 16;
            }
            poe(ERotacao1, campo(2));
            poe(ETag, campo(3));
            poe(EPaginaEdicaoTag1, campo(4));
            // Any nonzero integer checks the box; text that is not a number leaves it unchecked.
            CDuploEstado1->setChecked(foundation::StrToIntDef(campo(7), 0) != 0);
            CSomenteLeitura1->setChecked(foundation::StrToIntDef(campo(9), 0) != 0);
            // An empty number of states shows 0, and an empty state shows 1.
            poe(EEstados, ouPadrao(campo(5), "0"));
            poe(EEstado1, ouPadrao(campo(6), "1"));
            poe(ENomeRef1, campo(8));
            poe(EAltura, campo(10));
            const std::string arquivo = texto(EArquivo3D1);
            std::string pasta = platform::folderPart(arquivo);
            // Without a file (or a folder in its name) the program's 3D folder.
            if (pasta.empty()) pasta = platform::programFolder() + "plan3d\\";
            FileList1->SetDirectory(pasta);
            // The file is matched by name without letter case, and every matching item is
            // selected.
            const std::string nome = platform::lowerText(platform::fileNamePart(arquivo));
            for (int i = 0; i < FileList1->ItemCount(); ++i)
                if (platform::lowerText(controls::TFileListView::Caption(FileList1->Item(i))) == nome)
                    FileList1->SetSelected(FileList1->Item(i));
            // Focus is given only when the list is shown.
            if (FileList1->isVisible()) FileList1->setFocus();
            FileList1->viewport()->update();
            break;
        }
        default:
            // On page 0 the name field keeps only field 1, and field 2 is the height.
            poe(ENome, campo(1));
            poe(EAltura, campo(2));
            break;
    }
    GEX1->SetCellText(0, 0, "Dim.");
    const char* cabecalho[8] = {"Dim.", "Valor atual", "Tag", "e.x1", "e.y1", "e.x2", "e.y2", "Escala"};
    // The header texts are set on every show so that GEX1Texto and TranslateForm can translate
    // them.
    for (int c = 0; c < 8; ++c) GEX1->SetCellText(c, 0, cabecalho[c]);
    const char* linhas[8] = {"X1", "Y1", "Largura", "Altura", "X2", "Y2", "MX", "MY"};
    for (int r = 0; r < 8; ++r) GEX1->SetCellText(0, r + 1, linhas[r]);
    // Translation runs after every text is set, so texts filled above are included.
    foundation::TranslateForm(*this, false);
    // Cleared again, so that only Button2Click marks the dialog as confirmed.
    ok_ = false;
}

// ---------------------------------------------------------------- OK and Cancel

void TF_ObjvAtributos::Button2Click() {
    // The page's fields are joined back into the '|'-separated extra text in ENome;
    // GravaNoRegistro upper-cases it and appends the height.
    switch (pagina1->currentIndex()) {
        case 0:
            // With the rotation field shown, only "", "0" or "90" is accepted; other text keeps
            // the dialog open.
            if (roteVisivel_) {
                const std::string r = texto(ERote1);
                if (r != "" && r != "90" && r != "0") return;
            }
            break;
        case 1: {
            // Builds "file[§r g b]|rotation|tag|page|states|state|double|reference|read-only", the
            // order FormShow reads, so the appended height lands in field 10.
            std::string s = texto(EArquivo3D1);
            if (CCorBase1->isChecked()) {
                // Converted to an RGB value first; the red channel is in the low byte, the order
                // FormShow rebuilds.
                const TColor c = platform::colorRGB(PCorBase->Color);
                s += std::string(kSecao) + canal(int(c & 0xFF)) + " " + canal(int((c >> 8) & 0xFF)) + " " +
                     canal(int((c >> 16) & 0xFF));
            }
            // The rotation passes through a number, so it is stored in the form FloatToStr gives.
            s += "|" + foundation::FloatToStr(foundation::ParseTolerantFloat(texto(ERotacao1)));
            s += "|" + texto(ETag) + "|" + texto(EPaginaEdicaoTag1) + "|" + texto(EEstados) + "|" + texto(EEstado1);
            s += std::string("|") + (CDuploEstado1->isChecked() ? "1" : "0") + "|" + texto(ENomeRef1) + "|" +
                 (CSomenteLeitura1->isChecked() ? "1" : "0");
            poe(ENome, s);
            break;
        }
        case 2: {
            std::string s = texto(EPagina1);
            // For example, page "12" with tag "7" and no rotation or height gives "12|7".
            if (!texto(ETagForca1).empty()) s += "|" + texto(ETagForca1);
            // With a rotation or a height every field is written, so that the
            // height appended on writing back is always field 4.
            if (!texto(ERotacaoPainel).empty() || !texto(EAltura).empty())
                s = texto(EPagina1) + "|" + texto(ETagForca1) + "|" + texto(ERotacaoPainel);
            poe(ENome, s);
            break;
        }
        case 3:
            // Nine fields, so the appended height is field 10, where FormShow reads it.
            poe(ENome, texto(ENomeEscala1) + "|" + texto(EMaximo) + "|" + texto(EMinimo) + "|" + texto(EDivisoes) +
                           "|" + texto(ESubDivisoes) + "|" + textoCombo(CAlinhamento) + "|" + texto(ELargura) + "|" +
                           TextoDaFonte(FonteEscala) + "|" + textoCombo(CDirecao1));
            // The font colour is stored as the line colour, which FormShow uses as the font colour
            // next time.
            PCorLinha->Color = FonteEscala.Color;
            break;
        case 4:
            // Five fields, so the appended height is field 6. The text page's colours and fill box
            // are copied to the page 0 controls that GravaNoRegistro reads.
            poe(ENome, texto(ENomeTexto1) + "|" + texto(ETexto1) + "|" + textoCombo(CAlinhamentoTexto1) + "|" +
                           TextoDaFonte(FonteTexto) + "|" + textoCombo(EFormato));
            PCorLinha->Color = FonteTexto.Color;
            PCorFundo->Color = PCorPreencheTexto1->Color;
            CPreenchimento->setChecked(CPreencheTexto1->isChecked());
            break;
        // The frame page's values go into the page 0 controls, because GravaNoRegistro reads only
        // those.
        case 5:
            poe(ENome, texto(ENome3D1));
            CPreenchimento->setChecked(CPreenchimento3D1->isChecked());
            CEspessura->setCurrentIndex(CEspessura3D1->currentIndex());
            PCorFundo->Color = PCorDeBotao1->Color;
            estiloMoldura_ = EstiloMoldura();
            break;
        default: break;
    }
    // Set only here; Cancel, closing the window or the editor launch leave it false.
    ok_ = true;
    accept();
}

void TF_ObjvAtributos::Button1Click() { reject(); }

// The first checked button wins; with none checked, the style stored by Preenche is kept.
std::int32_t TF_ObjvAtributos::EstiloMoldura() const {
    for (int i = 0; i < 5; ++i)
        if (Frame3DTipo[i]->isChecked()) return i;
    return estiloMoldura_;
}

void TF_ObjvAtributos::GravaNoRegistro(TObjv* visao, TObjvVetorial& v) {
    // 1.
    std::string extra = platform::upperText(texto(ENome));
    if (!aparado(EAltura).empty()) extra += "|" + texto(EAltura);
    PoeExtra(v, extra);
    // 2.
    v.estiloMoldura = estiloMoldura_;
    // 3. A panel page given a page number must not stand on a vertical line.
    if (v.tipo == 105 && foundation::StrToIntDef(aparado(EPagina1), 0) > 0) {
        // For example, points at x = 100 and x = 100 become 100 and 150; only the second point
        // moves.
        TObjvPonto* p = PontosDe(v);
        if (p && v.numPontos >= 2 && p[0].x == p[1].x) p[1].x += 50;
    }
    // 4.
    v.corLinha = PCorLinha->Color;
    v.corFundo = PCorFundo->Color;
    v.corFundo2 = PCorFundoGradiente->Color;
    v.inativo = CAtivado->isChecked() ? 0 : 1;
    // A type 102 object always gets block mark 171.
    if (v.tipo == 102) v.marcaBloco = 171;
    // 5.
    std::uint8_t gradiente = 2;
    for (int i = 0; i < 5; ++i)
        if (RGrad[i]->isChecked()) gradiente = std::uint8_t(i);
    v.tipoGradiente = v.tipo == 2 ? 4 : gradiente;
    // 6.
    if (CLinha->isChecked())
        v.estiloLinha = CEstilo->currentIndex() > 0 ? numeroDoItem(CEstilo, CEstilo->currentIndex()) : 0;
    else
        v.estiloLinha = 7;
    // 7.
    if ((v.tipo == 1 || v.tipo == 117) && !CArredondado1->isHidden()) v.subTipo = CArredondado1->isChecked() ? 171 : 1;
    // 8.
    v.larguraLinha = std::max(0, CEspessura->currentIndex());
    // Written for every type; Preenche filled the field from the record's angle.
    v.angulo = foundation::ParseTolerantFloat(texto(ERote1));
    // 9.
    if (CPreenchimento->isChecked())
        v.estiloPincel = CPadrao->currentIndex() > 0 ? CPadrao->currentIndex() + 1 : 0;
    else
        v.estiloPincel = 1;
    v.gradiente = CPreenchimentoGradiente->isChecked() ? 1 : 0;
    // 10.
    const char* visivel = CVisibilidade->isChecked() ? "1" : "0";
    // For a grouped object with a view, the visibility is set on the whole selection instead of on
    // the record.
    if (v.grupo == 0 || !visao) v.visivel.set(visivel);
    else visao->PoeVisivelSelecao(visivel);
}

// ---------------------------------------------------------------- colours

bool TF_ObjvAtributos::EscolheCor(TPainelObjv* painel) {
    // The dialog starts at the panel's colour. Cancel leaves the panel unchanged and returns
    // false.
    controls::TCorSeleciona cd(nullptr);
    cd.Color = painel->Color;
    if (!cd.Execute()) return false;
    painel->Color = cd.Color;
    painel->update();
    return true;
}

// The gradient samples are drawn from the fill and gradient colours, so they are repainted after a
// colour change.
void TF_ObjvAtributos::RepintaAmostras() {
    for (TPainelObjv* a : PanelGrad) a->Repaint();
}

void TF_ObjvAtributos::PCorLinhaClick() {
    EscolheCor(PCorLinha);
    RepintaAmostras();
}
void TF_ObjvAtributos::PCorFundoClick() {
    EscolheCor(PCorFundo);
    RepintaAmostras();
}
void TF_ObjvAtributos::PCorFundoGradienteClick() {
    EscolheCor(PCorFundoGradiente);
    RepintaAmostras();
}
void TF_ObjvAtributos::PCorBaseClick() { EscolheCor(PCorBase); }
void TF_ObjvAtributos::PCorPreencheTexto1Click() { EscolheCor(PCorPreencheTexto1); }
void TF_ObjvAtributos::PCorDeBotao1Click() {
    // A chosen button colour also becomes the page 0 fill colour.
    if (EscolheCor(PCorDeBotao1)) PCorFundo->Color = PCorDeBotao1->Color;
}

void TF_ObjvAtributos::Panel1Paint(TPainelObjv& amostra) {
    TCanvas& c = amostra.Canvas();
    // Nothing is drawn when the canvas has no target.
    if (!c.target()) return;
    const TRect r{0, 0, amostra.width(), amostra.height()};
    // The gradient is centred in the sample and runs from the gradient colour to the fill colour;
    // the tag chooses its kind.
    foundation::FillGradientRect(c, r.Right / 2, r.Bottom / 2, r, PCorFundoGradiente->Color, PCorFundo->Color,
                                 int(amostra.tag));
}

void TF_ObjvAtributos::Panel1Click(TPainelObjv& amostra) {
    const int i = int(amostra.tag);
    // Tags outside 0..4 select nothing.
    if (i >= 0 && i < 5) RGrad[i]->setChecked(true);
}

// ---------------------------------------------------------------- owner-drawn lists

void TF_ObjvAtributos::CEspessuraDrawItem(TCanvas& c, std::int32_t item, const TRect& r, bool selecionado) {
    fundoDoItem(c, r, selecionado);
    c.Pen.Mode = platform::pmCopy;
    c.Pen.Style = platform::psSolid;
    c.Pen.Color = PCorLinha->Color;
    // The width comes from the item text, so item "0" draws with a zero-width pen; the width is
    // reset to 1 afterwards for the next drawing on the shared canvas.
    c.Pen.Width = numeroDoItem(CEspessura, item);
    const int y = (r.Top + r.Bottom) / 2;
    c.MoveTo(r.Left + 4, y);
    c.LineTo(r.Right - 4, y);
    c.Pen.Width = 1;
}

void TF_ObjvAtributos::CEstiloDrawItem(TCanvas& c, std::int32_t item, const TRect& r, bool selecionado) {
    fundoDoItem(c, r, selecionado);
    c.Pen.Mode = platform::pmCopy;
    c.Pen.Width = 1;
    c.Pen.Color = PCorLinha->Color;
    // The item number is clamped into the pen styles 0..7, and the solid style is restored
    // afterwards.
    c.Pen.Style = platform::TPenStyle(std::clamp(numeroDoItem(CEstilo, item), 0, 7));
    const int y = (r.Top + r.Bottom) / 2;
    c.MoveTo(r.Left + 4, y);
    c.LineTo(r.Right - 4, y);
    c.Pen.Style = platform::psSolid;
}

void TF_ObjvAtributos::CPadraoDrawItem(TCanvas& c, std::int32_t item, const TRect& r, bool selecionado) {
    fundoDoItem(c, r, selecionado);
    c.Pen.Style = platform::psClear;
    c.Brush.Color = platform::clBlack;
    // Black hatching in the brush style named by the item, drawn over the window colour, with no
    // outline.
    c.Brush.Style = platform::TBrushStyle(std::clamp(numeroDoItem(CPadrao, item), 0, 7));
    c.Rectangle(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    c.Pen.Style = platform::psSolid;
    c.Brush.Style = platform::bsSolid;
}

// ---------------------------------------------------------------- geometry grid

void TF_ObjvAtributos::GEX1Texto(std::string& t, std::int32_t, std::int32_t) {
    // Only these Portuguese header and list texts are replaced with their translation; any other
    // cell text is left as it is.
    static const std::pair<const char*, const char*> pares[] = {
        {"Altura", "Height"}, {"Largura", "Width"}, {"Escala", "Scale"}, {"Valor atual", "Current Value"},
        {"<Nenhuma>", "<None>"}};
    for (const auto& [pt, en] : pares)
        if (t == pt) {
            t = foundation::TranslatePair(pt, en);
            return;
        }
}

void TF_ObjvAtributos::GEX1Atributo(TColor& cor, const TRect& r, TCanvas& c, std::int32_t col, std::int32_t row) {
    // Only column 7 below the header is drawn here; other cells keep the grid's own look.
    if (col != 7 || row == 0) return;
    cor = platform::clBtnFace;
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = platform::clBtnFace;
    c.FillRect(r);
    c.Pen.Mode = platform::pmCopy;
    c.Pen.Style = platform::psSolid;
    c.Pen.Width = 1;
    // Raised bevel: highlight on the left and top edges, shadow on the right and bottom.
    c.Pen.Color = platform::clBtnHighlight;
    c.MoveTo(r.Left, r.Bottom - 1);
    c.LineTo(r.Left, r.Top);
    c.LineTo(r.Right - 1, r.Top);
    c.Pen.Color = platform::clBtnShadow;
    c.LineTo(r.Right - 1, r.Bottom - 1);
    c.LineTo(r.Left, r.Bottom - 1);
}

// ---------------------------------------------------------------- 3D object page

void TF_ObjvAtributos::FileList1DblClick() {
    // The selected name is joined to the first listed folder; an empty name or an empty folder
    // list does nothing.
    const std::string nome = FileList1->SelectedCaption();
    if (nome.empty() || FileList1->Folders().empty()) return;
    const std::string pasta = FileList1->Folders().front() + nome + "\\";
    const std::string real = platform::resolvePath(pasta);
    // Names other than ".." must exist once resolved; ".." goes up through SBM1Click.
    if (nome != ".." && !platform::fileExists(real)) return;
    if (nome == "..") return SBM1Click();
    FileList1->SetDirectory(pasta);
}

void TF_ObjvAtributos::SBM1Click() {
    if (FileList1->Folders().empty()) return;
    std::string pasta = FileList1->Folders().front();
    // The separator is dropped first so that the folder part taken is the enclosing folder.
    pasta.pop_back();  // its trailing separator
    const std::string acima = platform::folderPart(pasta);
    // With no enclosing folder the list stays where it is.
    if (!acima.empty()) FileList1->SetDirectory(acima);
}

void TF_ObjvAtributos::PaintBox1DblClick() {
    const std::string arquivo = texto(EArquivo3D1);
    const std::string minusculo = platform::lowerText(arquivo);
    const std::string ext = ".lobj3d";
    // Only files ending in ".lobj3d" open the editor, compared in lower case; other files leave
    // the dialog open.
    if (minusculo.size() < ext.size() || minusculo.compare(minusculo.size() - ext.size(), ext.size(), ext) != 0) return;
    const std::string pasta = platform::programFolder();
    const std::string programa = pasta + NomeEditor3D();
    // A missing or failing editor is not reported.
    if (!NomeEditor3D().empty() && platform::fileExists(programa)) {
        try {
            platform::SpawnOptions opcoes;
            opcoes.workingFolder = pasta;
            opcoes.detached = true;
            platform::SpawnIo io;
            io.stdinFd = -1;
            // The editor runs detached, in the program folder, with the lower-cased file name as
            // its argument and no standard input.
            platform::spawnProcess({programa, minusculo}, io, opcoes);
        } catch (...) {
        }
    }
    // The dialog closes as cancelled after the launch attempt, so nothing is written back to the
    // record.
    reject();
}

// ---------------------------------------------------------------- associated page

void TF_ObjvAtributos::PaginaAssociada1Click() {
    // Row 0 ("<Nenhuma>") clears the page field; other rows give the text before " - ".
    const int i = PaginaAssociada1->currentRow();
    if (i < 0) return;
    poe(EPagina1, i == 0 ? std::string() : antesDoTraco(fromQString(PaginaAssociada1->item(i)->text())));
}

void TF_ObjvAtributos::EPagina1Change() {
    // Writing EPagina1 from PaginaAssociada1Click runs this too and selects the same row again;
    // text with no match selects row 0.
    const std::string alvo(foundation::TrimControls(texto(EPagina1)));
    for (int i = 0; i < PaginaAssociada1->count(); ++i)
        if (antesDoTraco(fromQString(PaginaAssociada1->item(i)->text())) == alvo) {
            PaginaAssociada1->setCurrentRow(i);
            return;
        }
    if (PaginaAssociada1->count() > 0) PaginaAssociada1->setCurrentRow(0);
}

// ---------------------------------------------------------------- fonts

namespace {

// The platform's font dialog on a framework font: name, size, style and colour.
bool EscolheFonte(TFont& font) {
    platform::FontChoice f;
    f.name = font.Name;
    f.size = font.Size();
    f.style = font.Style;
    // Only the low 24 bits of the colour go to the platform dialog.
    f.color = static_cast<std::uint32_t>(font.Color) & 0xFFFFFF;
    // On cancel the font is left unchanged.
    if (!platform::ui().chooseFont(f)) return false;
    font.Name = f.name;
    font.setSize(f.size);
    font.Style = f.style;
    font.Color = static_cast<TColor>(f.color);
    return true;
}

}  // namespace

void TF_ObjvAtributos::Button5Click() {
    // A copy is edited, so cancelling the dialog keeps the stored font.
    TFont f = FonteEscala;
    if (EscolheFonte(f)) MostraFonte(LFonteEscala1, FonteEscala, f);
}

void TF_ObjvAtributos::Button7Click() {
    // As with the scale font: a copy is edited, so cancelling keeps the stored text font.
    TFont f = FonteTexto;
    if (EscolheFonte(f)) MostraFonte(LFonteTexto1, FonteTexto, f);
}

// ---------------------------------------------------------------- entry

TF_ObjvAtributos* FormAtributos() { return formulario.get(); }

bool EditaAtributosVetor(TObjv* visao, std::int32_t, TObjvVetorial& registro) {
    // The form is created on the first call and reused afterwards; the second parameter is not
    // used.
    if (!formulario) formulario.reset(new TF_ObjvAtributos(nullptr));
    TF_ObjvAtributos& f = *formulario;
    // Preenche must run before FormShow, because FormShow splits the extra text Preenche put in
    // ENome and follows the page Preenche chose.
    f.Preenche(visao, registro);
    f.FormShow();
    platform::ui().showModalForm(f);
    // A form still visible after the modal call is rejected, so the next call starts from a closed
    // dialog.
    if (f.isVisible()) f.reject();
    // Returns false and leaves the record unchanged unless OK was pressed.
    if (!f.Confirmado()) return false;
    f.GravaNoRegistro(visao, registro);
    return true;
}

void FinalizeObjvAttributesUnit() {
    if (!formulario) return;
    // The form is destroyed inside runGuarded, under the name "object attribute dialog".
    platform::runGuarded("object attribute dialog", [] { formulario.reset(); });
}

}  // namespace drawing
