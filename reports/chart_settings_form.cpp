// TF_ALGRAF_Conf's pages and controls, as its form resource places them.
#include "platform/canvas/graphics_objects.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "reports/chart_settings.h"

namespace reports {

using platform::toQString;

namespace {

// Each of these placement helpers fixes the control's height (17 for check boxes, 21 for edits, 25
// for buttons, 16 for labels), so callers give only the position and width. Captions go through
// toQString before they reach the widget.
CheckBox* check(platform::Component* owner, QWidget* parent, const std::string& name, const char* caption, int x,
                int y, int w) {
    auto* c = placeControl<CheckBox>(owner, parent, name, x, y, w, 17);
    c->setText(toQString(caption));
    return c;
}

Edit* edit(platform::Component* owner, QWidget* parent, const std::string& name, int x, int y, int w) {
    return placeControl<Edit>(owner, parent, name, x, y, w, 21);
}

// setAutoDefault(false) stops a focused button from taking the Enter key, so only Button9, which
// constroi makes the default, answers it. The width falls back to 80 when none is given.
Button* button(platform::Component* owner, QWidget* parent, const std::string& name, const char* caption, int x,
               int y, int w = 80) {
    auto* b = placeControl<Button>(owner, parent, name, x, y, w, 25);
    b->setText(toQString(caption));
    b->setAutoDefault(false);
    return b;
}

Label* label(platform::Component* owner, QWidget* parent, const std::string& name, const char* caption, int x, int y,
             int w) {
    auto* l = placeControl<Label>(owner, parent, name, x, y, w, 16);
    l->setText(toQString(caption));
    return l;
}

// Group boxes are the only helper that takes a height from the caller, because they are containers
// sized to fit their children.
GroupBox* group(platform::Component* owner, QWidget* parent, const std::string& name, const char* caption, int x,
                int y, int w, int h) {
    auto* g = placeControl<GroupBox>(owner, parent, name, x, y, w, h);
    g->setTitle(toQString(caption));
    return g;
}

// Runs a handler of the form under the guard every event handler has.
template <class F>
void on(Button* b, F&& handler) {
    // The handler is moved into the lambda, and the button is the connection's context, so the
    // connection ends when the button is destroyed. Every click runs the handler through
    // runGuarded under the name "TF_ALGRAF_Conf".
    QObject::connect(b, &QPushButton::clicked, b, [handler = std::forward<F>(handler)] {
        platform::runGuarded("TF_ALGRAF_Conf", handler);
    });
}

}  // namespace

// caixa and campo share one index order (Maximo, Minimo, Unidade, UnidadeSec, Marcas, MarcasSec),
// so index i names a check box and its edit as a pair: caixa(4) is CMarcas and campo(4) is
// EMarcas. i must lie in 0..5, and the arrays are rebuilt from the current fields on each call.
CheckBox* TF_ALGRAF_Conf::Eixo::caixa(int i) const {
    CheckBox* const all[6] = {CMaximo, CMinimo, CUnidade, CUnidadeSec, CMarcas, CMarcasSec};
    return all[i];
}

Edit* TF_ALGRAF_Conf::Eixo::campo(int i) const {
    Edit* const all[6] = {EMaximo, EMinimo, EUnidade, EUnidadeSec, EMarcas, EMarcasSec};
    return all[i];
}

// The parent is set with the dialog's current window flags, so after reparenting it stays a
// top-level window. The curve array gets TAtributoCurva-sized elements, a growth of 3 and
// zero-filled new slots before constroi creates any control.
TF_ALGRAF_Conf::TF_ALGRAF_Conf(platform::Component* owner, QWidget* parent) : Control<QDialog>(owner) {
    if (parent) setParent(parent, windowFlags());
    curvas.elementSize = sizeof(TAtributoCurva);
    curvas.growthStep = 3;
    curvas.zeroFill = true;
    constroi();
}

TF_ALGRAF_Conf::~TF_ALGRAF_Conf() = default;

void TF_ALGRAF_Conf::constroi() {
    setName("F_ALGRAF_Conf");
    setWindowTitle(toQString("Op\xE7\xF5" "es"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    // The fixed 392 by 338 size fits the 384 by 292 page control at 4,4 and the bottom button row
    // at y 305.
    setFixedSize(392, 338);
    platform::TFont font;  // "MS Sans Serif" -11
    setFont(platform::toQFont(font));

    FT1 = placeControl<controls::TFT>(this, this, "FT1", 4, 4, 384, 292);
    // Pages must be added between BeginLoad and Loaded. AddLoadedPage returns them in the order of
    // the seven SetPages names, so the calls below must keep that order: curves, the two axes,
    // grid, titles, general, outputs. The braced eixoPage list is evaluated left to right, so
    // eixoPage[0] is the X page.
    FT1->BeginLoad();
    FT1->SetPages({"Curvas", "EixoX", "EixoY", "Grade", "T\xEDtulos", "Geral", "Sa\xED" "das"});
    QWidget* curvasPage = FT1->AddLoadedPage();
    QWidget* eixoPage[2] = {FT1->AddLoadedPage(), FT1->AddLoadedPage()};
    QWidget* gradePage = FT1->AddLoadedPage();
    QWidget* titulosPage = FT1->AddLoadedPage();
    QWidget* geralPage = FT1->AddLoadedPage();
    QWidget* saidasPage = FT1->AddLoadedPage();

    // Curvas
    gcurvas = placeControl<controls::TGEX>(this, curvasPage, "gcurvas", 8, 8, 364, 250);
    // The grid has no fixed rows or columns, three columns of 247, 31 and 26 pixels (304 in all
    // inside the 364-wide grid) and a fixed 100 rows. goRowSelect makes a click select the whole
    // row.
    gcurvas->ChangeFixedCols(0);
    gcurvas->ChangeFixedRows(0);
    gcurvas->ChangeColCount(3);
    gcurvas->ChangeRowCount(100);
    gcurvas->SetColumnWidth(0, 247);
    gcurvas->SetColumnWidth(1, 31);
    gcurvas->SetColumnWidth(2, 26);
    gcurvas->ChangeOptions(controls::gridOpt(controls::goFixedVertLine) | controls::gridOpt(controls::goFixedHorzLine) |
                           controls::gridOpt(controls::goVertLine) | controls::gridOpt(controls::goHorzLine) |
                           controls::gridOpt(controls::goRowSelect));
    // With default drawing off, gcurvasDrawCell paints every cell.
    gcurvas->DefaultDrawing = false;
    gcurvas->OnDrawCell = [this](platform::Component* s, std::int32_t c, std::int32_t r, const platform::TRect& rc,
                                 controls::TGrids1_GridDrawState st) { gcurvasDrawCell(s, c, r, rc, st); };
    gcurvas->OnMouseDown = [this](platform::Component* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        gcurvasMouseDown(s, b, m, x, y);
    };
    gcurvas->OnDblClick = [this](platform::Component* s) { gcurvasDblClick(s); };

    // EixoX and EixoY
    for (int a = 0; a < 2; ++a) {
        // s is added to every control name on the page, e.g. "CMaximoX" and "CMaximoY". The line
        // and font buttons instead take the fixed names Button1/Button2 and Button10/Button11,
        // which match the per-axis handlers wired after the loop.
        const std::string s = a == 0 ? "X" : "Y";
        QWidget* page = eixoPage[a];
        // eixo[0] holds the X page's control pointers and eixo[1] the Y page's.
        Eixo& e = eixo[a];
        GroupBox* escala = group(this, page, "GEscala" + s, " Escala ", 8, 8, 180, 150);
        e.CMaximo = check(this, escala, "CMaximo" + s, "M\xE1ximo:", 8, 22, 88);
        e.EMaximo = edit(this, escala, "EMaximo" + s, 98, 20, 74);
        e.CMinimo = check(this, escala, "CMinimo" + s, "M\xEDnimo:", 8, 52, 88);
        e.EMinimo = edit(this, escala, "EMinimo" + s, 98, 50, 74);
        e.CUnidade = check(this, escala, "CUnidade" + s, "Unidade:", 8, 82, 88);
        e.EUnidade = edit(this, escala, "EUnidade" + s, 98, 80, 74);
        e.CUnidadeSec = check(this, escala, "CUnidadeSec" + s, "Unidade sec.:", 8, 112, 88);
        e.EUnidadeSec = edit(this, escala, "EUnidadeSec" + s, 98, 110, 74);
        GroupBox* linha = group(this, page, "GLinha" + s, " Linha do Eixo ", 196, 8, 180, 150);
        e.BLinha = button(this, linha, a == 0 ? "Button1" : "Button2", "Configurar...", 8, 18);
        e.BFonte = button(this, linha, a == 0 ? "Button10" : "Button11", "Fonte...", 92, 18);
        e.LFonteLinha = label(this, linha, "LFonteLinhaEixo" + s, "", 8, 46, 166);
        e.CCruzamento = check(this, linha, "CCruzamento" + s, " Cruza em: ", 8, 70, 86);
        e.ECruzamento = edit(this, linha, "ECruzamento" + s, 98, 68, 74);
        e.CMarcas = check(this, linha, "CMarcas" + s, "Marcas:", 8, 96, 86);
        e.EMarcas = edit(this, linha, "EMarcas" + s, 98, 94, 74);
        e.CMarcasSec = check(this, linha, "CMarcasSec" + s, "Marcas sec:", 8, 122, 86);
        e.EMarcasSec = edit(this, linha, "EMarcasSec" + s, 98, 120, 74);
        e.CLogaritmico = check(this, page, "CLogaritmico" + s, " Logar\xEDtmico", 16, 168, 100);
        e.CInvertido = check(this, page, "CInvertido" + s, " Invertido", 124, 168, 100);
        // The logarithmic and inverted boxes are created but stay hidden and disabled, so they
        // cannot be set from this dialog.
        for (CheckBox* hidden : {e.CLogaritmico, e.CInvertido}) {
            hidden->setVisible(false);
            hidden->setEnabled(false);
        }
    }
    on(eixo[0].BLinha, [this] { Button1Click(); });
    on(eixo[1].BLinha, [this] { Button2Click(); });
    on(eixo[0].BFonte, [this] { Button10Click(); });
    on(eixo[1].BFonte, [this] { Button11Click(); });

    // Grade
    GroupBox* grade = group(this, gradePage, "GGrade", " Grade ", 8, 8, 368, 140);
    CMostrarLinhasX = check(this, grade, "CMostrarLinhasX", " Mostrar linhas X", 8, 22, 250);
    Button4 = button(this, grade, "Button4", "Configurar...", 270, 18, 85);
    CMostrarLinhasSecX = check(this, grade, "CMostrarLinhasSecX", " Mostrar linhas secund\xE1rias X", 8, 52, 250);
    Button5 = button(this, grade, "Button5", "Configurar...", 270, 48, 85);
    CMostrarLinhasY = check(this, grade, "CMostrarLinhasY", " Mostrar linhas Y", 8, 82, 250);
    Button6 = button(this, grade, "Button6", "Configurar...", 270, 78, 85);
    CMostrarLinhasSecY = check(this, grade, "CMostrarLinhasSecY", " Mostrar linhas secund\xE1rias Y", 8, 112, 250);
    Button7 = button(this, grade, "Button7", "Configurar...", 270, 108, 85);
    on(Button4, [this] { Button4Click(); });
    on(Button5, [this] { Button5Click(); });
    on(Button6, [this] { Button6Click(); });
    on(Button7, [this] { Button7Click(); });

    // Títulos
    struct TituloRow {
        const char* group;
        const char* edit;
        const char* button;
        const char* label;
        Edit** e;
        Button** b;
        Label** l;
    };
    // Each row holds the addresses of form fields, so the loop stores the new edit, button and
    // label straight into ETitulo, Button12, LFonteTitulo and their counterparts.
    const TituloRow rows[3] = {
        {" T\xEDtulo ", "ETitulo", "Button12", "LFonteTitulo", &ETitulo, &Button12, &LFonteTitulo},
        {" Eixo X ", "EEixoX", "Button16", "LFonteEixoX", &EEixoX, &Button16, &LFonteEixoX},
        {" Eixo Y ", "EEixoY", "Button17", "LFonteEixoY", &EEixoY, &Button17, &LFonteEixoY},
    };
    for (int i = 0; i < 3; ++i) {
        // Group names run GTitulo1 to GTitulo3 through char('1' + i). Tops at 8 + 76 * i give 8,
        // 84 and 160, and the height of 68 leaves an 8-pixel gap between boxes.
        GroupBox* g = group(this, titulosPage, std::string("GTitulo") + char('1' + i), rows[i].group, 8, 8 + 76 * i,
                            368, 68);
        *rows[i].e = edit(this, g, rows[i].edit, 8, 20, 260);
        *rows[i].b = button(this, g, rows[i].button, "Fonte...", 276, 18);
        *rows[i].l = label(this, g, rows[i].label, "", 8, 46, 350);
    }
    on(Button12, [this] { Button12Click(); });
    on(Button16, [this] { Button16Click(); });
    on(Button17, [this] { Button17Click(); });

    // Geral
    CLegenda = check(this, geralPage, "CLegenda", " Legenda", 16, 12, 90);
    Button14 = button(this, geralPage, "Button14", "Fonte...", 110, 8);
    Button13 = button(this, geralPage, "Button13", "Configurar...", 196, 8);
    LFonteLegenda = label(this, geralPage, "LFonteLegenda", "", 16, 38, 350);
    CLegendaAbaixo1 = check(this, geralPage, "CLegendaAbaixo1", "Posicionar abaixo do gr\xE1" "fico", 16, 58, 250);
    GroupBox* fundo = group(this, geralPage, "GFundo", " Fundo ", 8, 82, 180, 56);
    Button15 = button(this, fundo, "Button15", "Configurar...", 8, 20);
    GroupBox* area = group(this, geralPage, "GArea", " \xC1rea de plotagem ", 196, 82, 180, 56);
    Button3 = button(this, area, "Button3", "Configurar...", 8, 20);
    GroupBox* especiais = group(this, geralPage, "GEspeciais", " Especiais ", 8, 146, 368, 60);
    label(this, especiais, "LCurvas", "Curva(s):", 8, 26, 56);
    ECurvas = edit(this, especiais, "ECurvas", 66, 22, 44);
    // The curve count field starts at "0".
    ECurvas->setText("0");
    CHistograma = check(this, especiais, "CHistograma", " Histograma", 124, 24, 110);
    Button23 = button(this, especiais, "Button23", "Histograma", 250, 20);
    // Button23 is hidden but still connected below, so its handler runs only if something shows
    // the button.
    Button23->setVisible(false);
    on(Button14, [this] { Button14Click(); });
    on(Button13, [this] { Button13Click(); });
    on(Button15, [this] { Button15Click(); });
    on(Button3, [this] { Button3Click(); });
    on(Button23, [this] { Button23Click(); });

    // Saídas
    GroupBox* exporta = group(this, saidasPage, "GExportar", " Exportar para metafile ", 8, 8, 368, 84);
    label(this, exporta, "LExportar", "Exporta\xE7\xE3o para o formato EMF (metafile avan\xE7" "ado).", 8, 22, 350);
    Button18 = button(this, exporta, "Button18", "&Salvar...", 8, 48);
    Button19 = button(this, exporta, "Button19", "&Copiar", 96, 48);
    GroupBox* impressao = group(this, saidasPage, "GImpressao", " Impress\xE3o ", 8, 100, 368, 84);
    label(this, impressao, "LImpressao", "Impress\xE3o do gr\xE1" "fico atrav\xE9s do formato definido no Dorn.", 8, 22,
          350);
    Button20 = button(this, impressao, "Button20", "&Impress\xE3o...", 8, 48, 90);
    CBloquear = check(this, saidasPage, "CBloquear", "Bloquear", 16, 196, 120);
    on(Button18, [this] { Button18Click(); });
    on(Button19, [this] { Button19Click(); });
    on(Button20, [this] { Button20Click(); });
    // Loaded closes the load that BeginLoad opened, after every page has its controls.
    FT1->Loaded();

    // The bottom row sits on the dialog itself, outside FT1, so it shows on every page.
    Button21 = button(this, this, "Button21", "&Abrir...", 8, 305, 75);
    Button22 = button(this, this, "Button22", "&Salvar...", 88, 305, 75);
    Button8 = button(this, this, "Button8", "&Cancelar", 228, 305, 75);
    Button9 = button(this, this, "Button9", "&OK", 308, 305, 75);
    // Button9 is the only button marked default, so Enter confirms the dialog.
    Button9->setDefault(true);
    Button9->setAutoDefault(true);
    on(Button21, [this] { Button21Click(); });
    on(Button22, [this] { Button22Click(); });
    // Cancel rejects the dialog directly, and no click handler runs.
    QObject::connect(Button8, &QPushButton::clicked, this, &QDialog::reject);
    // OK: the handler first, then the dialog closes confirmed.
    QObject::connect(Button9, &QPushButton::clicked, this, [this] {
        // This guard uses the handler's own name, not the form-wide name that the on() helper
        // passes.
        platform::runGuarded("TF_ALGRAF_Conf::Button9Click", [this] { Button9Click(); });
        accept();
    });

    // These are three file dialog settings: sd saves metafiles, sdc saves formats and odc opens
    // them. Filters are description|pattern pairs, and odc reuses sdc's filter so both list the
    // same file types.
    sd.save = true;
    sd.title = "Salvar metafile";
    sd.filter = "Metafile (*.emf)|*.emf|Todos os Arquivos (*.*)|*.*";
    sd.defaultExt = "EMF";
    sdc.save = true;
    sdc.title = "Salvar formato";
    sdc.filter = "Formato (*.lgf)|*.lgf|Todos os Arquivos (*.*)|*.*";
    sdc.defaultExt = "LGF";
    odc.save = false;
    odc.title = "Abrir formato";
    odc.filter = sdc.filter;
    odc.defaultExt = "LGF";
}

}  // namespace reports
