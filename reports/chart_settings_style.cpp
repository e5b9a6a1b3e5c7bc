// TF_ALGRAF_ATR, the attribute dialog of one style record (line, fill,
// markers) and of a curve's kind, and EditaEstilo, which runs it.
#include <algorithm>

#include "foundation/integer_text.h"
#include "foundation/translation.h"
#include "platform/canvas/graphics_objects.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "reports/chart_settings.h"
#include "reports/chart_style.h"

namespace reports {

using platform::toQString;

namespace {

// Labels in this file share a fixed 64 by 16 size.
Label* label(platform::Component* owner, QWidget* parent, const std::string& name, const char* caption, int x, int y) {
    auto* l = placeControl<Label>(owner, parent, name, x, y, 64, 16);
    l->setText(toQString(caption));
    return l;
}

// Each colour panel is 60 by 21 with a lowered bevel. Its Color is the value the dialog loads and
// reads back.
controls::TMPanel* panel(platform::Component* owner, QWidget* parent, const std::string& name, int x, int y,
                         platform::TColor color) {
    auto* p = placeControl<controls::TMPanel>(owner, parent, name, x, y, 60, 21);
    p->BevelOuter = controls::bvLowered;
    p->Color = color;
    return p;
}

// Items are numbers held as text, which numeroDoItem reads back. Index -1 starts the combo with no
// selection, and each owner-drawn item is 15 pixels high.
controls::TOwnerDrawCombo* combo(platform::Component* owner, QWidget* parent, const std::string& name, int x, int y,
                                 std::initializer_list<const char*> items) {
    auto* c = placeControl<controls::TOwnerDrawCombo>(owner, parent, name, x, y, 90, 21);
    for (const char* item : items) c->addItem(QString::fromLatin1(item));
    c->setCurrentIndex(-1);
    c->SetItemHeight(15);
    return c;
}

// The frame of an owner-drawn item: selected items get a highlight frame
// around a window-coloured inside.
void fundoDoItem(platform::TCanvas& cv, const platform::TRect& r, unsigned state) {
    cv.Pen.Style = platform::psSolid;
    cv.Pen.Mode = platform::pmCopy;
    cv.Brush.Style = platform::bsSolid;
    // A selected item gets a 2-pixel highlight frame around a window-coloured inside, so its
    // sample is drawn on the same background whether selected or not.
    if (state & controls::odSelected) {
        cv.Brush.Color = platform::clHighlight;
        cv.FillRect(r);
        cv.Brush.Color = platform::clWindow;
        cv.FillRect({r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2});
    } else {
        cv.Brush.Color = platform::clWindow;
        cv.FillRect(r);
    }
}

std::int32_t numeroDoItem(const QComboBox* c, int index) {
    // An index outside the list, such as -1 for no selection, gives 0, and so does item text that
    // is not a number.
    if (index < 0 || index >= c->count()) return 0;
    return foundation::StrToIntDef(platform::fromQString(c->itemText(index)), 0);
}

}  // namespace

TF_ALGRAF_ATR::TF_ALGRAF_ATR(platform::Component* owner, QWidget* parent) : Control<QDialog>(owner) {
    // Qt::Dialog is added to the flags so the reparented widget stays a dialog window.
    if (parent) setParent(parent, windowFlags() | Qt::Dialog);
    setName("F_ALGRAF_ATR");
    setWindowTitle(QStringLiteral("Atributos"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    // 359 is the full height; EditaEstilo resets it to hide the lower groups.
    setFixedSize(448, 359);
    setFont(platform::toQFont(platform::TFont()));

    // Line: colour, width, style.
    GroupBox1 = placeControl<GroupBox>(this, this, "GroupBox1", 8, 4, 337, 129);
    CLinha = placeControl<CheckBox>(this, GroupBox1, "CLinha", 10, 0, 80, 17);
    CLinha->setText(QStringLiteral("Linha"));
    label(this, GroupBox1, "Label1", "Cor:  ", 16, 30);
    PCorLinha = panel(this, GroupBox1, "PCorLinha", 90, 27, platform::clBlack);
    label(this, GroupBox1, "Label2", "Espessura:  ", 16, 62);
    CEspessura = combo(this, GroupBox1, "CEspessura", 90, 59, {"0", "1", "2", "3", "4"});
    label(this, GroupBox1, "Label3", "Estilo:  ", 16, 94);
    CEstilo = combo(this, GroupBox1, "CEstilo", 90, 91, {"0", "1", "2", "3", "4", "5"});

    // Fill: colour and pattern.
    GroupBox2 = placeControl<GroupBox>(this, this, "GroupBox2", 8, 137, 337, 60);
    CPreenchimento = placeControl<CheckBox>(this, GroupBox2, "CPreenchimento", 10, 0, 110, 17);
    CPreenchimento->setText(QStringLiteral("Preenchimento"));
    label(this, GroupBox2, "Label4", "Cor:  ", 16, 28);
    PCorFundo = panel(this, GroupBox2, "PCorFundo", 90, 25, platform::clWhite);
    label(this, GroupBox2, "Label5", "Padr\xE3o:   ", 170, 28);
    // The pattern list leaves out 1, which is the value EditaEstilo stores when fill is unchecked.
    CPadrao = combo(this, GroupBox2, "CPadrao", 230, 25, {"0", "2", "3", "4", "5", "6", "7"});

    // Markers: kind, fill, size, outline.
    GroupBox3 = placeControl<GroupBox>(this, this, "GroupBox3", 8, 201, 337, 70);
    CPonto = placeControl<CheckBox>(this, GroupBox3, "CPonto", 10, 0, 80, 17);
    CPonto->setText(QStringLiteral("Ponto"));
    label(this, GroupBox3, "Label6", "Tipo:  ", 16, 22);
    CTipo = combo(this, GroupBox3, "CTipo", 70, 19, {"0", "1", "2", "3", "4"});
    label(this, GroupBox3, "Label7", "Fundo: ", 170, 22);
    PCorPonto = panel(this, GroupBox3, "PCorPonto", 240, 19, platform::clWhite);
    label(this, GroupBox3, "Label8", "Tamanho:  ", 16, 46);
    CTamanho = combo(this, GroupBox3, "CTamanho", 70, 43, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    label(this, GroupBox3, "Label9", "Contorno:  ", 170, 46);
    Panel1 = panel(this, GroupBox3, "Panel1", 240, 43, platform::clBlack);

    // The curve's kind.
    GroupBox4 = placeControl<GroupBox>(this, this, "GroupBox4", 8, 275, 337, 78);
    GroupBox4->setTitle(QStringLiteral(" Tipo "));
    // Column 0 is a 24-pixel blank, and columns 1 to 3 show the pictures of kinds 0 to 2.
    gtipo = placeControl<controls::Td3DrawGrid>(this, GroupBox4, "gtipo", 10, 16, 222, 67);
    gtipo->ChangeFixedCols(0);
    gtipo->ChangeFixedRows(0);
    gtipo->ChangeColCount(4);
    gtipo->ChangeRowCount(1);
    gtipo->SetColumnWidth(0, 24);
    gtipo->SetColumnWidth(1, 62);
    gtipo->SetColumnWidth(2, 64);
    gtipo->SetColumnWidth(3, 64);
    gtipo->ChangeDefaultRowHeight(63);
    gtipo->SetScrollBars(controls::ssNone);
    gtipo->DefaultDrawing = false;
    gtipo->OnDrawCell = [this](platform::Component* s, std::int32_t c, std::int32_t r, const platform::TRect& rc,
                               controls::TGrids1_GridDrawState st) { gtipoDrawCell(s, c, r, rc, st); };
    gtipo->OnSelectCell = [this](platform::Component* s, std::int32_t c, std::int32_t r, bool& can) {
        gtipoSelectCell(s, c, r, can);
    };

    Button1 = placeControl<Button>(this, this, "Button1", 357, 10, 83, 25);
    Button1->setText(QStringLiteral("&OK"));
    Button1->setDefault(true);
    Button2 = placeControl<Button>(this, this, "Button2", 357, 42, 83, 25);
    Button2->setText(QStringLiteral("&Cancelar"));
    QObject::connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // All three sections start checked; EditaEstilo changes only the ones whose modes it loads.
    for (CheckBox* c : {CLinha, CPreenchimento, CPonto}) c->setChecked(true);
    // All four colour panels share one handler, which acts on whichever panel sent the click.
    for (controls::TMPanel* p : {PCorLinha, PCorFundo, PCorPonto, Panel1})
        p->OnClick = [this](platform::Component* s) { PCorLinhaClick(s); };
    CEspessura->OnDrawItem = [this](platform::Component* s, int i, const platform::TRect& r, unsigned st,
                                    platform::TCanvas& cv) { CEspessuraDrawItem(s, i, r, st, cv); };
    CEstilo->OnDrawItem = [this](platform::Component* s, int i, const platform::TRect& r, unsigned st,
                                 platform::TCanvas& cv) { CEstiloDrawItem(s, i, r, st, cv); };
    CPadrao->OnDrawItem = [this](platform::Component* s, int i, const platform::TRect& r, unsigned st,
                                 platform::TCanvas& cv) { CPadraoDrawItem(s, i, r, st, cv); };
    CTipo->OnDrawItem = [this](platform::Component* s, int i, const platform::TRect& r, unsigned st,
                               platform::TCanvas& cv) { CTipoDrawItem(s, i, r, st, cv); };
    CTamanho->OnDrawItem = [this](platform::Component* s, int i, const platform::TRect& r, unsigned st,
                                  platform::TCanvas& cv) { CTamanhoDrawItem(s, i, r, st, cv); };

    // Each entry is a name, '=' and a value that CoresPersonalizadas parses into a colour for the
    // colour chooser.
    CustomColors = {"ColorA=CC9999", "ColorB=99CC99", "ColorC=9999CC", "ColorD=CC9966",
                    "ColorE=CCCC99", "ColorF=99CCCC", "ColorG=669999", "ColorH=6699CC",
                    "ColorI=999966", "ColorJ=666699", "ColorK=996666", "ColorL=CC6666",
                    "ColorM=66CC66", "ColorN=6666CC", "ColorO=CCCC66", "ColorP=66CCCC"};
}

// Only the text after the first '=' is parsed, with "$" put in front. Entries without '=' or that
// fail to parse are skipped, so the result can be shorter than CustomColors.
std::vector<std::uint32_t> TF_ALGRAF_ATR::CoresPersonalizadas() const {
    std::vector<std::uint32_t> out;
    for (const std::string& s : CustomColors) {
        const auto eq = s.find('=');
        if (eq == std::string::npos) continue;
        std::int32_t v = 0;
        if (foundation::TryStrToInt("$" + s.substr(eq + 1), v)) out.push_back(static_cast<std::uint32_t>(v));
    }
    return out;
}

std::int32_t TF_ALGRAF_ATR::NumeroDoItem(const controls::TOwnerDrawCombo* combo) {
    // With no selection this gives 0.
    return numeroDoItem(combo, combo->currentIndex());
}

void TF_ALGRAF_ATR::SelecionaNumero(controls::TOwnerDrawCombo* combo, std::int32_t value) {
    // findText returns -1 when no item matches exactly, which clears the selection:
    // SelecionaNumero(CPadrao, 1) leaves the pattern combo empty.
    combo->setCurrentIndex(combo->findText(QString::number(value), Qt::MatchExactly));
}

// EditaEstilo calls this just before showing the form modally.
void TF_ALGRAF_ATR::FormShow() { foundation::TranslateFormByTable(*this, false); }

void TF_ALGRAF_ATR::PCorLinhaClick(platform::Component* Sender) {
    // Only panels react; any other sender is ignored. The chooser starts from the panel's colour
    // as RGB, and cancelling it leaves the colour unchanged.
    auto* p = dynamic_cast<controls::TMPanel*>(Sender);
    if (!p) return;
    std::uint32_t rgb = platform::colorRGB(p->Color);
    if (!platform::ui().chooseColor(rgb, CoresPersonalizadas())) return;
    p->Color = rgb;
    // The panel is invalidated and updated so it repaints at once in its new colour.
    p->Invalidate();
    p->update();
}

void TF_ALGRAF_ATR::CEspessuraDrawItem(platform::Component* Control, int Index, const platform::TRect& Rect,
                                       unsigned State, platform::TCanvas& cv) {
    fundoDoItem(cv, Rect, State);
    cv.Pen.Color = PCorLinha->Color;
    cv.Pen.Style = platform::psSolid;
    // The pen width is the item's own number, drawn in the current line colour. Afterwards the
    // width is reset to 1 so the next drawing starts from it.
    cv.Pen.Width = numeroDoItem(static_cast<controls::TOwnerDrawCombo*>(Control), Index);
    const int y = (Rect.Top + Rect.Bottom) / 2;
    cv.MoveTo(Rect.Left + 4, y);
    cv.LineTo(Rect.Right - 4, y);
    cv.Pen.Width = 1;
}

void TF_ALGRAF_ATR::CEstiloDrawItem(platform::Component* Control, int Index, const platform::TRect& Rect,
                                    unsigned State, platform::TCanvas& cv) {
    fundoDoItem(cv, Rect, State);
    cv.Pen.Color = PCorLinha->Color;
    cv.Pen.Width = 1;
    // penStyleOf turns the item's number into a pen style. The brush is cleared while the line is
    // drawn, and both styles are set back to solid afterwards.
    cv.Pen.Style = penStyleOf(numeroDoItem(static_cast<controls::TOwnerDrawCombo*>(Control), Index));
    const int y = (Rect.Top + Rect.Bottom) / 2;
    cv.Brush.Style = platform::bsClear;
    cv.MoveTo(Rect.Left + 4, y);
    cv.LineTo(Rect.Right - 4, y);
    cv.Pen.Style = platform::psSolid;
    cv.Brush.Style = platform::bsSolid;
}

void TF_ALGRAF_ATR::CPadraoDrawItem(platform::Component* Control, int Index, const platform::TRect& Rect,
                                    unsigned State, platform::TCanvas& cv) {
    fundoDoItem(cv, Rect, State);
    cv.Pen.Style = platform::psClear;
    cv.Brush.Color = platform::clBlack;
    // The sample fills the item inset by 1 pixel, in black, with the brush style brushStyleOf
    // gives for the item's number and with no outline.
    cv.Brush.Style = brushStyleOf(numeroDoItem(static_cast<controls::TOwnerDrawCombo*>(Control), Index));
    cv.Rectangle(Rect.Left + 1, Rect.Top + 1, Rect.Right - 1, Rect.Bottom - 1);
    cv.Pen.Style = platform::psSolid;
    cv.Brush.Style = platform::bsSolid;
}

void TF_ALGRAF_ATR::CTipoDrawItem(platform::Component* Control, int Index, const platform::TRect& Rect,
                                  unsigned State, platform::TCanvas& cv) {
    fundoDoItem(cv, Rect, State);
    TEstiloGrafico marca;
    // Each item previews its marker type in the current marker colour, centred in the item.
    marca.tipoMarca = numeroDoItem(static_cast<controls::TOwnerDrawCombo*>(Control), Index);
    marca.tamanhoMarca = 6;  // half-size 3
    marca.corMarca = PCorPonto->Color;
    marca.corLinhaMarca = PCorPonto->Color;
    DesenhaMarca(cv, marca, (Rect.Left + Rect.Right) / 2, (Rect.Top + Rect.Bottom) / 2);
    cv.Brush.Style = platform::bsSolid;
}

void TF_ALGRAF_ATR::CTamanhoDrawItem(platform::Component* Control, int Index, const platform::TRect& Rect,
                                     unsigned State, platform::TCanvas& cv) {
    fundoDoItem(cv, Rect, State);
    // Each item shows a circle whose diameter is its number, centred in the item: in a rect from 0
    // to 90 across, d = 10 gives x = 40 and a circle from 40 to 50.
    const int d = numeroDoItem(static_cast<controls::TOwnerDrawCombo*>(Control), Index);
    const int x = (Rect.Left + Rect.Right - d) / 2, y = (Rect.Top + Rect.Bottom - d) / 2;
    cv.Pen.Color = PCorPonto->Color;
    cv.Pen.Style = platform::psSolid;
    cv.Pen.Width = 1;
    cv.Brush.Color = PCorPonto->Color;
    cv.Ellipse(x, y, x + d, y + d);
}

void TF_ALGRAF_ATR::gtipoDrawCell(platform::Component*, std::int32_t ACol, std::int32_t,
                                  const platform::TRect& Rect, controls::TGrids1_GridDrawState) {
    platform::TCanvas& cv = gtipo->Canvas();
    cv.Brush.Style = platform::bsSolid;
    // Only the current picture column is highlighted, and column 0 always gets the face colour
    // with no picture. Icons are requested at size 52, smaller than the 62 to 64 pixel cells, so
    // DesenhaIconeTipo centres them with a margin.
    cv.Brush.Color = ACol >= 1 && ACol == gtipo->CurrentCol() ? platform::clHighlight : platform::clBtnFace;
    cv.FillRect(Rect);
    if (ACol >= 1) DesenhaIconeTipo(cv, ACol - 1, Rect, 52);
}

void TF_ALGRAF_ATR::gtipoSelectCell(platform::Component*, std::int32_t ACol, std::int32_t, bool& CanSelect) {
    // Column 0 is a spacer and can never be selected.
    if (ACol == 0) CanSelect = false;
    // The histogram belongs to the histogram builder: no curve is made one here.
    if (ACol == 3 && gtipo->isEnabled()) CanSelect = false;
}

// The attribute form is built on the stack, with this form as owner and parent, and is destroyed
// on return. If style is null, nothing is loaded or written back, yet OK still returns true; kind
// may also be null.
bool TF_ALGRAF_Conf::EditaEstilo(TF_ALGRAF_Conf* form, TEstiloGrafico* style, std::int32_t* kind, bool areaMode,
                                 bool markerMode, bool kindMode) {
    TF_ALGRAF_ATR atr(form, form);
    // Later checks override earlier ones, so the height set last wins. 385 shows all four groups,
    // 277 drops the kind grid, 203 keeps line and fill, and 141 keeps only the line. areaMode
    // false gives 141 whatever the other flags are.
    int altura = 385;
    if (kindMode) {
        atr.gtipo->ChangeColCount(4);
        for (int c = 1; c < 4; ++c) atr.gtipo->SetColumnWidth(c, 63);
        // A kind outside the three shows as a line; the histogram's own curve
        // is shown but cannot be changed.
        const std::int32_t k = kind ? *kind : 0;
        atr.gtipo->setEnabled(!kind || k != tcHistograma);
        // A kind from 0 to 2 selects column kind + 1, so 2 selects column 3; any other kind, or a
        // null kind, selects column 1.
        atr.gtipo->SetCurrentColumn(kind && k >= 0 && k <= 2 ? k + 1 : 1);
    } else {
        altura = 277;
    }
    if (style) {
        atr.PCorLinha->Color = style->corLinha;
        TF_ALGRAF_ATR::SelecionaNumero(atr.CEstilo, style->estiloLinha);
        // A negative width stands for no line, matching the -1 written back when this box is
        // unchecked.
        atr.CLinha->setChecked(style->larguraLinha >= 0);
        TF_ALGRAF_ATR::SelecionaNumero(atr.CEspessura, style->larguraLinha);
    }
    if (!markerMode) {
        altura = 203;
    } else if (style) {
        atr.PCorPonto->Color = style->corMarca;
        atr.Panel1->Color = style->corLinhaMarca;
        // A marker size of 0 means no markers.
        atr.CPonto->setChecked(style->tamanhoMarca > 0);
        TF_ALGRAF_ATR::SelecionaNumero(atr.CTamanho, style->tamanhoMarca);
        TF_ALGRAF_ATR::SelecionaNumero(atr.CTipo, style->tipoMarca);
    }
    if (!areaMode) {
        altura = 141;
    } else if (style) {
        atr.PCorFundo->Color = style->corFundo;
        // Pattern 1 means no fill.
        atr.CPreenchimento->setChecked(style->estiloPincel != 1);
        TF_ALGRAF_ATR::SelecionaNumero(atr.CPadrao, style->estiloPincel);
    }
    atr.setFixedSize(448, altura);
    atr.FormShow();
    // Any result other than Accepted returns false and leaves style and kind untouched.
    if (platform::ui().showModalForm(atr) != QDialog::Accepted) return false;
    if (style) {
        // The column is turned back into a kind, with columns 1 to 3 giving kinds 0 to 2.
        if (kindMode && kind) *kind = atr.gtipo->CurrentCol() - 1;
        // Every field is written back, including those of groups that the height hid. Those
        // controls still hold the constructor's state, so with markerMode false tamanhoMarca
        // becomes 0, because CTamanho has no selection.
        style->corFundo = atr.PCorFundo->Color;
        // When fill is unchecked the pattern becomes 1, a value not in CPadrao's list.
        style->estiloPincel = atr.CPreenchimento->isChecked() ? TF_ALGRAF_ATR::NumeroDoItem(atr.CPadrao) : 1;
        style->corLinha = atr.PCorLinha->Color;
        style->larguraLinha = atr.CLinha->isChecked() ? TF_ALGRAF_ATR::NumeroDoItem(atr.CEspessura) : -1;
        style->estiloLinha = TF_ALGRAF_ATR::NumeroDoItem(atr.CEstilo);
        style->corMarca = atr.PCorPonto->Color;
        style->corLinhaMarca = atr.Panel1->Color;
        style->tamanhoMarca = atr.CPonto->isChecked() ? TF_ALGRAF_ATR::NumeroDoItem(atr.CTamanho) : 0;
        style->tipoMarca = TF_ALGRAF_ATR::NumeroDoItem(atr.CTipo);
    }
    return true;
}

}  // namespace reports
