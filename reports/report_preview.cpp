/*
 * Runs the print preview dialog around a TDornnovo renderer: it builds its widgets in code, shows
 * the renderer inside a scroll area sized to the printer page's shape, and reacts to the
 * renderer's events. The page range and copies are read from the registry when the dialog is shown
 * and written back when it closes. Printing calls rn->Imprime; during it, rnRepeticao decides for
 * each pass whether to draw and whether to go on, while rnObjeto2 fills each text's placeholders
 * from PaginaAtual and TotalPaginas. PDF export steps the renderer one page at a time through
 * CNPag, and a double-click can start the layout editor.
 */
#include "reports/report_preview.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>

#include <filesystem>

#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/registry_settings.h"
#include "foundation/translation.h"
#include "platform/base/guard.h"
#include "platform/files/paths.h"
#include "platform/ui/printer.h"
#include "platform/processes/process.h"
#include "platform/ui/screen_cursors.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "reports/report_placeholders.h"
#include "reports/writable_folder.h"

namespace reports {

using platform::Control;
using platform::runGuarded;
using platform::toQString;
using platform::fromQString;

namespace {

// Registry location of the saved page range and copies.
constexpr const char* kRangeKey = "Software\\Tessaro";
constexpr const char* kRangeSection = "IMPRIMIR";
// The zoom item that fits the whole page; zoomIsPage compares the combo's current text with it.
constexpr const char* kPage = "P\xE1gina";

// The hand: an open palm drawn in black with a white outline, hot spot at the fingertips.
QCursor handCursor() {
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Each finger is filled black one pixel larger on every side, then white inside, leaving a
    // one-pixel outline; the thumb and palm follow the same pattern.
    const QRect fingers[] = {{9, 4, 3, 12}, {12, 2, 3, 14}, {15, 3, 3, 13}, {18, 5, 3, 11}};
    for (const QRect& f : fingers) {
        p.fillRect(f.adjusted(-1, -1, 1, 1), Qt::black);
        p.fillRect(f, Qt::white);
    }
    p.fillRect(QRect(5, 11, 4, 6), Qt::black);
    p.fillRect(QRect(6, 12, 3, 4), Qt::white);
    p.fillRect(QRect(7, 14, 16, 10), Qt::black);
    p.fillRect(QRect(9, 15, 12, 8), Qt::white);
    p.end();
    // The hot spot (13, 3) lies at the top of the fingers.
    return QCursor(pix, 13, 3);
}

// Text that is not a number gives fallback.
std::int32_t fieldInt(const QLineEdit* edit, std::int32_t fallback) {
    return foundation::StrToIntDef(fromQString(edit->text()), fallback);
}

bool blankText(const QLineEdit* edit) { return edit->text().trimmed().isEmpty(); }

template <class W>
Control<W>* make(platform::Component* owner, QWidget* parent, const char* name, QRect geometry,
                 const char* text = nullptr, const char* hint = nullptr) {
    auto* w = new Control<W>(owner, parent);
    w->setName(name);
    w->setGeometry(geometry);
    // The if constexpr checks apply setText or setTitle only to widgets that have them. Only push
    // buttons are set to NoFocus, so Tab skips them.
    if constexpr (requires { w->setText(QString()); })
        if (text) w->setText(toQString(text));
    if constexpr (requires { w->setTitle(QString()); })
        if (text) w->setTitle(toQString(text));
    if constexpr (requires { w->setFocusPolicy(Qt::NoFocus); })
        if constexpr (std::is_same_v<W, QPushButton>) w->setFocusPolicy(Qt::NoFocus);  // no tab stops
    // The hint is kept on the control and also shown as its tooltip.
    if (hint) {
        w->hint = hint;
        w->setToolTip(toQString(hint));
    }
    return w;
}

}  // namespace

void InitReportPreviewUnit() {
    // The hand is registered once, and only in a GUI application, since drawing a QPixmap needs
    // one.
    if (!platform::HasScreenCursor(crMao) && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        platform::SetScreenCursor(crMao, handCursor());
}

TF_FImpRel::TF_FImpRel(platform::Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    setName("F_FImpRel");
    setWindowTitle(toQString("Impress\xE3o de relat\xF3rio"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(522, 422);

    // These geometries are only the starting layout; resizeEvent recomputes the panels from the
    // dialog's size.
    Panel2 = make<QWidget>(this, this, "Panel2", {0, 0, 522, 33});
    Label1 = make<QLabel>(this, Panel2, "Label1", {8, 9, 160, 16}, "Arquivo do relat\xF3rio (DORN):", "Report file name:");
    EDorn = make<QLineEdit>(this, Panel2, "EDorn", {170, 5, 310, 22});
    EDorn->setReadOnly(true);
    Button3 = make<QPushButton>(this, Panel2, "Button3", {490, 5, 26, 22}, "...");

    Panel4 = make<QWidget>(this, this, "Panel4", {0, 33, 145, 359});
    GroupBox1 = make<QGroupBox>(this, Panel4, "GroupBox1", {4, 2, 137, 88}, " P\xE1ginas ");
    LDesde = make<QLabel>(this, GroupBox1, "LDesde", {8, 20, 50, 16}, "Desde: ", "From:");
    EDesde = make<QLineEdit>(this, GroupBox1, "EDesde", {60, 16, 60, 21});
    EDesde->setText("1");
    LAte = make<QLabel>(this, GroupBox1, "LAte", {8, 42, 50, 16}, "At\xE9:", "To:");
    EAte = make<QLineEdit>(this, GroupBox1, "EAte", {60, 38, 60, 21});
    Label2 = make<QLabel>(this, GroupBox1, "Label2", {8, 66, 50, 16}, "Total:");
    LPags = make<QLabel>(this, GroupBox1, "LPags", {60, 66, 60, 16}, "...");
    Label3 = make<QLabel>(this, Panel4, "Label3", {8, 96, 100, 16}, "N\xFAmero de c\xF3pias: ", "Copies:");
    ECopias = make<QLineEdit>(this, Panel4, "ECopias", {100, 93, 40, 21});
    ECopias->setText("1");
    Label6 = make<QLabel>(this, Panel4, "Label6", {8, 120, 60, 16}, "Colunas:  ", "Columns:");
    CColunas = make<QComboBox>(this, Panel4, "CColunas", {80, 117, 60, 21});
    for (int i = 1; i <= 10; ++i) CColunas->addItem(QString::number(i));
    // The columns choice is hidden, but CColunasChange and FormShow still apply its value to ip.
    Label6->setVisible(false);
    CColunas->setVisible(false);
    GroupBox2 = make<QGroupBox>(this, Panel4, "GroupBox2", {4, 142, 137, 110}, " Visualiza\xE7\xE3o ", "Visual");
    Label7 = make<QLabel>(this, GroupBox2, "Label7", {8, 20, 50, 16}, "Zoom %:  ");
    CZoom = make<QComboBox>(this, GroupBox2, "CZoom", {60, 16, 70, 21});
    for (const char* z : {"100", kPage, "125", "150", "175", "200", "250", "300", "350", "400", "500", "600", "700", "800"})
        CZoom->addItem(toQString(z));
    Button5 = make<QPushButton>(this, GroupBox2, "Button5", {8, 42, 122, 25}, "Tela cheia >>", "Full screen >>");
    Label8 = make<QLabel>(this, GroupBox2, "Label8", {8, 78, 50, 16}, "P\xE1gina:  ", "Page:");
    CNPag = make<QComboBox>(this, GroupBox2, "CNPag", {60, 74, 70, 21});
    CSoDados = make<QCheckBox>(this, Panel4, "CSoDados", {8, 258, 130, 17}, "Somente dados", "Only data");
    POrientacao1 = make<QWidget>(this, Panel4, "POrientacao1", {4, 280, 137, 75});
    ipaisagem1 = make<QLabel>(this, POrientacao1, "ipaisagem1", {8, 4, 48, 36});
    iretrato1 = make<QLabel>(this, POrientacao1, "iretrato1", {80, 0, 36, 44});
    RPaisagem1 = make<QRadioButton>(this, POrientacao1, "RPaisagem1", {8, 50, 20, 17});
    RRetrato1 = make<QRadioButton>(this, POrientacao1, "RRetrato1", {86, 50, 20, 17});
    RPaisagem1->setChecked(true);
    // The orientation pictures: a sheet lying and a sheet standing, with text lines.
    for (auto [label, w, h] : {std::tuple{ipaisagem1, 46, 32}, std::tuple{iretrato1, 32, 42}}) {
        QPixmap pix(w, h);
        pix.fill(Qt::white);
        QPainter p(&pix);
        p.setPen(Qt::black);
        p.drawRect(0, 0, w - 1, h - 1);
        for (int y = 6; y < h - 4; y += 5) p.drawLine(5, y, w - 6, y);
        p.end();
        label->setPixmap(pix);
    }

    Panel1 = make<QWidget>(this, this, "Panel1", {437, 33, 85, 359});
    Button1 = make<QPushButton>(this, Panel1, "Button1", {4, 4, 77, 25}, "&OK", "Print");
    Button2 = make<QPushButton>(this, Panel1, "Button2", {4, 34, 77, 25}, "&Fechar", "Close");
    Button4 = make<QPushButton>(this, Panel1, "Button4", {4, 64, 77, 25}, "Im&pressora...", "Printer...");
    Button7 = make<QPushButton>(this, Panel1, "Button7", {4, 94, 77, 25}, "&Exportar...", "Export...");
    Button6 = make<QPushButton>(this, Panel1, "Button6", {4, 124, 77, 25}, "PDF...");
    GBMargens = make<QGroupBox>(this, Panel1, "GBMargens", {2, 156, 81, 196}, " Margens ", "Margin");
    LMargemEsquerda = make<QLabel>(this, GBMargens, "LMargemEsquerda", {4, 16, 74, 14}, "Esquerda %:", "Left %:");
    EMargemEsquerda = make<QLineEdit>(this, GBMargens, "EMargemEsquerda", {4, 30, 72, 21});
    EMargemEsquerda->setText("0");
    LMargemTopo = make<QLabel>(this, GBMargens, "LMargemTopo", {4, 56, 74, 14}, "Topo %:", "Top %:");
    EMargemTopo = make<QLineEdit>(this, GBMargens, "EMargemTopo", {4, 70, 72, 21});
    EMargemTopo->setText("0");
    LLargura = make<QLabel>(this, GBMargens, "LLargura", {4, 96, 74, 14}, "Largura %:", "Width %:");
    ELargura = make<QLineEdit>(this, GBMargens, "ELargura", {4, 110, 72, 21});
    ELargura->setText("100");
    LAltura = make<QLabel>(this, GBMargens, "LAltura", {4, 136, 74, 14}, "Altura %:", "Height %:");
    EAltura = make<QLineEdit>(this, GBMargens, "EAltura", {4, 150, 72, 21});
    EAltura->setText("100");
    ip = new Tipln(this, Panel1);
    ip->setName("ip");
    ip->setVisible(false);
    ip->setLargura(1024);
    ip->setAltura(480);
    ip->setColunas(1);
    ip->setDivisao(true);

    Panel3 = make<QWidget>(this, this, "Panel3", {0, 392, 522, 30});
    LImp = make<QLabel>(this, Panel3, "LImp", {8, 7, 500, 16});

    // Panel5 is filtered so that its key presses can be caught while it is a separate full-screen
    // window.
    Panel5 = make<QScrollArea>(this, this, "Panel5", {145, 33, 292, 359});
    Panel5->setWidgetResizable(false);
    Panel5->installEventFilter(this);
    // rn has no parent here; setWidget hands it to the scroll area.
    rn = new TDornnovo(this, nullptr);
    rn->setName("rn");
    Panel5->setWidget(rn);

    // Button, combo and checkbox handlers run under runGuarded with the handler's name. Most of
    // rn's handlers set further down are called directly; only the double-click is guarded.
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { runGuarded("TF_FImpRel.Button1Click", [this] { Button1Click(); }); });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { runGuarded("TF_FImpRel.Button2Click", [this] { Button2Click(); }); });
    QObject::connect(Button3, &QPushButton::clicked, this, [this] { runGuarded("TF_FImpRel.Button3Click", [this] { Button3Click(); }); });
    QObject::connect(Button4, &QPushButton::clicked, this, [this] { runGuarded("TF_FImpRel.Button4Click", [this] { Button4Click(); }); });
    QObject::connect(Button5, &QPushButton::clicked, this, [this] { runGuarded("TF_FImpRel.Button5Click", [this] { Button5Click(); }); });
    QObject::connect(Button6, &QPushButton::clicked, this, [this] { runGuarded("TF_FImpRel.Button6Click", [this] { Button6Click(); }); });
    QObject::connect(Button7, &QPushButton::clicked, this, [this] { runGuarded("TF_FImpRel.Button7Click", [this] { Button7Click(); }); });
    QObject::connect(CColunas, &QComboBox::currentIndexChanged, this, [this] { runGuarded("TF_FImpRel.CColunasChange", [this] { CColunasChange(); }); });
    QObject::connect(CZoom, &QComboBox::currentIndexChanged, this, [this] { runGuarded("TF_FImpRel.CZoomChange", [this] { CZoomChange(); }); });
    QObject::connect(CNPag, &QComboBox::currentIndexChanged, this, [this] { runGuarded("TF_FImpRel.CNPagChange", [this] { CNPagChange(); }); });
    QObject::connect(CSoDados, &QCheckBox::clicked, this, [this] { runGuarded("TF_FImpRel.CSoDadosClick", [this] { CSoDadosClick(); }); });
    QObject::connect(RPaisagem1, &QRadioButton::clicked, this, [this] { runGuarded("TF_FImpRel.ipaisagem1Click", [this] { ipaisagem1Click(); }); });
    QObject::connect(RRetrato1, &QRadioButton::clicked, this, [this] { runGuarded("TF_FImpRel.iretrato1Click", [this] { iretrato1Click(); }); });
    // The orientation pictures act as buttons through eventFilter.
    ipaisagem1->installEventFilter(this);
    iretrato1->installEventFilter(this);

    rn->OnMouseDown = [this](platform::Component*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) { rnMouseDown(b, x, y); };
    rn->OnMouseMove = [this](platform::Component*, Qt::KeyboardModifiers, int x, int y) { rnMouseMove(x, y); };
    rn->OnMouseUp = [this](platform::Component*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { rnMouseUp(); };
    rn->OnDblClick = [this](platform::Component*) { runGuarded("TF_FImpRel.rnDblClick", [this] { rnDblClick(); }); };
    rn->OnAntesDesenha = [this](platform::Component*) { rnAntesDesenha(); };
    rn->OnDepoisDesenha = [this](platform::Component*) { rnDepoisDesenha(); };
    rn->OnRepeticao = [this](platform::Component*, std::int32_t vez, bool& repete, bool& pula, bool& v) {
        rnRepeticao(vez, repete, pula, v);
    };
    rn->OnObjeto2 = [this](platform::Component*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t tipo, std::string& texto, std::string& titulo, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, platform::TCanvas&) { rnObjeto2(tipo, texto, titulo); };
    // FormCreate runs last, once every widget it touches exists.
    FormCreate();
}

TF_FImpRel::~TF_FImpRel() {
    // Leaving full screen puts Panel5 back under the dialog, so it is destroyed together with it.
    if (EmTelaCheia) TelaCheia(false);
}

void TF_FImpRel::FormCreate() {
    // PerguntaImprimir starts true, so the OK button asks for confirmation.
    Impresso = EmImpressao = Cancelado = EmTelaCheia = ArrastandoPagina = CliqueDuplo = false;
    PerguntaImprimir = true;
    TotalPaginas = 1;
    InitReportPreviewUnit();
    rn->setCursor(platform::ScreenCursor(crMao));
    CColunas->setCurrentIndex(0);
    CZoom->setCurrentIndex(CZoom->findText(toQString(kPage)));
    ip->setPageRange(1, 1);
    foundation::TranslateForm(*this, false);
}

void TF_FImpRel::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows made by the program run FormShow, not those coming from the window system, such
    // as restoring a minimised window.
    if (!event->spontaneous()) runGuarded("TF_FImpRel.FormShow", [this] { FormShow(); });
}

void TF_FImpRel::closeEvent(QCloseEvent* event) {
    // Full screen is left before the range is saved.
    if (EmTelaCheia) TelaCheia(false);
    FormClose();
    QDialog::closeEvent(event);
}

void TF_FImpRel::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = width(), h = height();
    // The side panels keep fixed widths of 145 and 85 and the bars heights of 33 and 30, so the
    // preview gets width - 230 by height - 63. In full screen Panel5 is its own window and is left
    // alone.
    Panel2->setGeometry(0, 0, w, 33);
    Panel3->setGeometry(0, h - 30, w, 30);
    Panel4->setGeometry(0, 33, 145, h - 63);
    Panel1->setGeometry(w - 85, 33, 85, h - 63);
    if (!EmTelaCheia) Panel5->setGeometry(145, 33, std::max(1, w - 230), std::max(1, h - 63));
    runGuarded("TF_FImpRel.FormResize", [this] { FormResize(); });
}

void TF_FImpRel::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    // FormKeyDown sets key to 0 when it handled Escape. The event then never reaches QDialog, so
    // the dialog closes through Button2Click, which also sets Cancelado.
    FormKeyDown(key);
    if (key == 0) return;
    QDialog::keyPressEvent(event);
}

bool TF_FImpRel::eventFilter(QObject* watched, QEvent* event) {
    // In full screen, Escape pressed on Panel5 leaves full screen and the event is consumed; other
    // keys go on as usual.
    if (watched == Panel5 && event->type() == QEvent::KeyPress && EmTelaCheia) {
        int key = static_cast<QKeyEvent*>(event)->key();
        FormKeyDown(key);
        return key == 0;
    }
    // A mouse release on either picture counts as a click on its orientation.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ipaisagem1) runGuarded("TF_FImpRel.ipaisagem1Click", [this] { ipaisagem1Click(); });
        if (watched == iretrato1) runGuarded("TF_FImpRel.iretrato1Click", [this] { iretrato1Click(); });
    }
    return QDialog::eventFilter(watched, event);
}

std::string TF_FImpRel::layoutPath(const std::string& name) const {
    // A bare file name is taken from the program folder.
    if (platform::folderPart(name).empty()) return platform::programFolder() + name;
    return name;
}

bool TF_FImpRel::zoomIsPage() const { return fromQString(CZoom->currentText()) == kPage; }

void TF_FImpRel::FormShow() {
    foundation::HourglassScope busy(true);
    runGuarded("TF_FImpRel.LeFaixaImpressao", [this] { LeFaixaImpressao(); });
    CNPag->clear();
    CNPag->setVisible(true);
    ip->setDivisao(false);
    ip->setColunas(CColunas->currentIndex() + 1);
    LPags->setText("...");
    // The checkbox is applied before the layout is opened, so the first drawing honours it.
    rn->NaoDesenhaLinhas = CSoDados->isChecked();
    std::string name = fromQString(EDorn->text());
    if (!name.empty() && platform::folderPart(name).empty())
        name = foundation::FoldUpper(platform::programFolder()) + name;
    rn->setArquivo(name);
    MostraOrientacao(name);
    // Opening has its own guard, so a failure there is reported after the steps above have already
    // taken effect.
    runGuarded("TF_FImpRel.FormShow.Abre", [this] {
        rn->setAbre(true);
        rn->AjustaOrientacao();
    });
}

void TF_FImpRel::LeFaixaImpressao() {
    EDesde->setText(toQString(foundation::ReadRegistryString(kRangeKey, kRangeSection, "Desde", "1")));
    EAte->setText(toQString(foundation::ReadRegistryString(kRangeKey, kRangeSection, "At\xE9", "")));
    ECopias->setText(toQString(foundation::ReadRegistryString(kRangeKey, kRangeSection, "C\xF3pias", "1")));
}

void TF_FImpRel::GravaFaixaImpressao() {
    foundation::WriteRegistryString(kRangeKey, kRangeSection, "Desde", fromQString(EDesde->text()));
    foundation::WriteRegistryString(kRangeKey, kRangeSection, "At\xE9", fromQString(EAte->text()));
    foundation::WriteRegistryString(kRangeKey, kRangeSection, "C\xF3pias", fromQString(ECopias->text()));
}

void TF_FImpRel::FormClose() { runGuarded("TF_FImpRel.GravaFaixaImpressao", [this] { GravaFaixaImpressao(); }); }

void TF_FImpRel::FormResize() {
    Panel5->horizontalScrollBar()->setValue(0);
    Panel5->verticalScrollBar()->setValue(0);
    AjustaVisualizacao();
}

void TF_FImpRel::FormKeyDown(int& key) {
    if (key != Qt::Key_Escape) return;
    if (EmTelaCheia) {
        key = 0;
        TelaCheia(false);
    } else {
        key = 0;
        Button2Click();
    }
}

void TF_FImpRel::AbreFormato(const std::string& given) {
    LPags->setText("...");
    const std::string name = layoutPath(given);
    rn->setArquivo(name);
    MostraOrientacao(name);
    // Layouts in the program folder are shown by their bare uppercased name, others by full path;
    // layoutPath turns the bare name back into a path when EDorn is read.
    if (platform::sameFile(platform::folderPart(name).empty() ? platform::programFolder() : platform::folderPart(name),
                           platform::programFolder()))
        EDorn->setText(toQString(foundation::FoldUpper(platform::fileNamePart(name))));
    else
        EDorn->setText(toQString(name));
    rn->setAbre(true);
    rn->AjustaOrientacao();
    AjustaVisualizacao();
}

void TF_FImpRel::MostraOrientacao(const std::string& name) {
    const std::string file = foundation::FoldUpper(platform::fileNamePart(name));
    // The orientation choice exists only for these two layouts, and the radio button shows which
    // of them is open.
    const bool shown = file == "ALG.RLV" || file == "ALGVERTICAL.RLV";
    POrientacao1->setVisible(shown);
    if (!shown) return;
    if (file == "ALGVERTICAL.RLV")
        RRetrato1->setChecked(true);
    else
        RPaisagem1->setChecked(true);
}

void TF_FImpRel::ipaisagem1Click() {
    RPaisagem1->setChecked(true);
    AbreFormato("ALG.RLV");
}

void TF_FImpRel::iretrato1Click() {
    RRetrato1->setChecked(true);
    AbreFormato("ALGVERTICAL.RLV");
}

void TF_FImpRel::Button3Click() {
    platform::FileDialogRequest request;
    request.title = "Abrir formato de relat\xF3rio";
    request.filter = "Formatos de relat\xF3rio|*.rlv|Todos os arquivos|*.*";
    // The file dialog starts in the folder of the layout now shown.
    const std::string current = layoutPath(fromQString(EDorn->text()));
    request.initialFolder = platform::folderPart(current);
    request.fileName = platform::fileNamePart(current);
    request.options = platform::kOfFileMustExist | platform::kOfPathMustExist;
    if (auto chosen = platform::ui().fileDialog(request)) AbreFormato(*chosen);
}

void TF_FImpRel::AjustaVisualizacao() {
    // Button3 stays against the right edge, and EDorn fills up to 8 pixels before it.
    Button3->move(Panel2->width() - 4 - Button3->width(), Button3->y());
    EDorn->resize(std::max(10, Button3->x() - 8 - EDorn->x()), EDorn->height());
    platform::TPrinter& printer = platform::Printer();
    const int pw = printer.PageWidth(), ph = printer.PageHeight();
    // A page width of 0 leaves the preview size untouched.
    if (pw == 0) return;
    const double ratio = double(ph) / pw;
    const int bw = Panel5->width(), bh = Panel5->height();
    int w, h;
    if (zoomIsPage()) {
        // For the whole-page zoom, the width fills the panel less 18 pixels, the height follows
        // the page shape, and the page is centred vertically when it fits. E.g. a panel of 292 by
        // 359 and a ratio of about 1.4145 give w = 274 and h = 388 > 341, so y = 0 with top
        // alignment.
        w = std::max(1, bw - 18);
        h = std::max(1, int(std::lrint(w * ratio)));
        const int y = h <= bh - 18 ? (bh - 18 - h) / 2 : 0;
        rn->setGeometry(0, y, w, h);
        rn->resize(w, h);
        Panel5->setAlignment(Qt::AlignHCenter | (h <= bh - 18 ? Qt::AlignVCenter : Qt::AlignTop));
        return;
    }
    // A non-numeric zoom counts as 100, and at exactly 100 the size is reduced by 16 pixels.
    const int z = foundation::StrToIntDef(fromQString(CZoom->currentText()), 100);
    const int adjust = z == 100 ? 16 : 0;
    w = std::max(1, bw * z / 100 - adjust);
    h = std::max(1, int(std::lrint(w * ratio)));
    const int limit = std::max(1, bh * z / 100 - adjust);
    // The height is capped at the zoomed panel height and the width recomputed to keep the shape.
    // E.g. zoom 200, a panel of 292 by 359 and a ratio of about 1.4145 give w = 584 and h = 826 >
    // 718, so h = 718 and w = 508.
    if (h > limit) {
        h = limit;
        w = std::max(1, int(std::lrint(h / ratio)));
    }
    rn->resize(w, h);
    Panel5->setAlignment(Qt::AlignCenter);
}

void TF_FImpRel::CZoomChange() {
    // Scroll positions go back to 0, so the new size starts at the top left.
    Panel5->horizontalScrollBar()->setValue(0);
    Panel5->verticalScrollBar()->setValue(0);
    AjustaVisualizacao();
    rn->Repaint();
}

void TF_FImpRel::Button4Click() {
    // The printer setup may change the page shape, so the view is refitted.
    platform::ExecutePrinterSetupDialog();
    Panel5->horizontalScrollBar()->setValue(0);
    Panel5->verticalScrollBar()->setValue(0);
    AjustaVisualizacao();
}

void TF_FImpRel::CColunasChange() {
    ip->setDivisao(false);
    // Colunas counts from 1, while the combo index counts from 0.
    ip->setColunas(CColunas->currentIndex() + 1);
    rn->Repaint();
}

void TF_FImpRel::CSoDadosClick() {
    rn->NaoDesenhaLinhas = CSoDados->isChecked();
    rn->Repaint();
}

void TF_FImpRel::CNPagChange() { rn->Repaint(); }

void TF_FImpRel::rnMouseDown(Qt::MouseButton button, int, int) {
    // Dragging is only for zoomed views: no drag starts at zoom 100, or while AoPodeEditor is
    // being asked during a double-click.
    if (button != Qt::LeftButton || fromQString(CZoom->currentText()) == "100" || CliqueDuplo) return;
    ArrastandoPagina = true;
    // Screen coordinates are kept because rn itself moves as the panel scrolls.
    dragCursor_ = QCursor::pos();
    dragH_ = Panel5->horizontalScrollBar()->value();
    dragV_ = Panel5->verticalScrollBar()->value();
    // Both flags are put back in rnMouseUp.
    rn->CursorEspera = false;
    ParadaDesenho = true;
}

void TF_FImpRel::rnMouseMove(int, int) {
    if (!ArrastandoPagina) return;
    rn->Repaint();
    const QPoint now = QCursor::pos();
    // Scrolling by the opposite of the cursor's travel makes the page follow the hand: starting at
    // 100 and moving 30 pixels right gives 70.
    Panel5->horizontalScrollBar()->setValue(dragH_ + dragCursor_.x() - now.x());
    Panel5->verticalScrollBar()->setValue(dragV_ + dragCursor_.y() - now.y());
}

void TF_FImpRel::rnMouseUp() {
    // ParadaDesenho is cleared on every release, whether or not a drag was under way.
    ParadaDesenho = false;
    if (!ArrastandoPagina) return;
    ArrastandoPagina = false;
    rn->CursorEspera = true;
    rn->Repaint();
}

void TF_FImpRel::rnAntesDesenha() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void TF_FImpRel::rnDepoisDesenha() {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void TF_FImpRel::Button5Click() { TelaCheia(true); }

void TF_FImpRel::TelaCheia(bool on) {
    if (on == EmTelaCheia) return;
    EmTelaCheia = on;
    if (on) {
        // Panel5 becomes a frameless top-level window over the primary screen, and the dialog
        // stays behind it.
        Panel5->setParent(nullptr);
        Panel5->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        if (QScreen* screen = QGuiApplication::primaryScreen()) Panel5->setGeometry(screen->geometry());
        Panel5->show();
        AjustaVisualizacao();
        runGuarded("TF_FImpRel.TelaCheia.focus", [this] { rn->setFocus(); });
    } else {
        Panel5->hide();
        // Panel5 goes back inside the dialog, at the geometry resizeEvent would give it.
        Panel5->setParent(this);
        Panel5->setWindowFlags(Qt::Widget);
        Panel5->setGeometry(145, 33, std::max(1, width() - 230), std::max(1, height() - 63));
        Panel5->show();
        AjustaVisualizacao();
    }
}

void TF_FImpRel::rnRepeticao(std::int32_t vez, bool& repete, bool& pulapagina, bool& v) {
    // Called once per printing pass; vez is the page being produced.
    PaginaAtual = vez;
    // Blank fields are ignored, and non-numeric ones count as 1.
    const bool hasF = !blankText(EDesde), hasA = !blankText(EAte);
    const std::int32_t F = fieldInt(EDesde, 1), A = fieldInt(EAte, 1);
    // Cases in order: cancelled stops without drawing; pages before EDesde are skipped and passed
    // over without a page break; the page equal to EAte is drawn and ends the run; pages after
    // EAte end the run without drawing; otherwise the page is drawn, followed by a break and
    // another pass while vez < TotalPaginas. E.g. EDesde 2, EAte 3 and 5 pages: pass 1 is skipped,
    // pass 2 drawn with a break, pass 3 drawn and last.
    if (Cancelado) {
        repete = false, pulapagina = false, v = true;
    } else if (hasF && vez < F) {
        repete = true, pulapagina = false, v = true;
    } else if (hasA && vez == A) {
        repete = false, pulapagina = false, v = false;
        // ip is told the single page drawn.
        ip->setPageRange(vez, vez);
    } else if (hasA && vez > A) {
        repete = false, pulapagina = false, v = true;
    } else {
        repete = vez < TotalPaginas;
        pulapagina = repete;
        ip->setPageRange(vez, vez);
    }
}

void TF_FImpRel::rnObjeto2(std::int32_t tipo, std::string& texto, std::string& titulo) {
    if (!EmImpressao) {
        // On screen, CNPag is rebuilt when the page count changed, with signals blocked so
        // CNPagChange does not repaint from inside a drawing; otherwise the page shown is the one
        // chosen there. While printing, PaginaAtual comes from rnRepeticao instead.
        if (CNPag->count() != TotalPaginas) {
            QSignalBlocker block(CNPag);
            CNPag->clear();
            for (std::int32_t i = 1; i <= TotalPaginas; ++i) CNPag->addItem(QString::number(i));
            CNPag->setCurrentIndex(0);
            PaginaAtual = 1;
        } else {
            PaginaAtual = CNPag->currentIndex() + 1;
        }
        LPags->setText(QString::number(TotalPaginas));
    }
    PlaceholderPage page;
    page.paginaAtual = PaginaAtual;
    page.totalPaginas = TotalPaginas;
    page.tabela = TabelaDados;
    FillReportPlaceholders(page, tipo, texto, titulo);
}

bool TF_FImpRel::FormatoAbreOuAvisa() {
    // An empty error text means the layout opened.
    const std::string erro = rn->ErroAbertura();
    if (erro.empty()) return true;
    platform::ui().error("", erro);
    return false;
}

void TF_FImpRel::Button1Click() {
    // A layout that cannot be opened would print nothing: the user hears why,
    // is not asked to confirm and the dialog reports no printing.
    if (!FormatoAbreOuAvisa()) return;
    if (PerguntaImprimir && !foundation::AskConfirmation("Deseja mesmo imprimir agora?")) return;
    Impresso = true;
    Cancelado = false;
    // Both buttons stay disabled while printing, so no second print or printer change can start.
    Button4->setEnabled(false);
    Button1->setEnabled(false);
    EmImpressao = true;
    LImp->setText(toQString("Imprimindo..."));
    LImp->repaint();
    rn->Copias = fieldInt(ECopias, 1);
    // Restore re-enables the buttons and clears EmImpressao and the status text even when Imprime
    // throws.
    struct Restore {
        TF_FImpRel* d;
        ~Restore() {
            d->EmImpressao = false;
            d->LImp->setText(QString());
            d->Button4->setEnabled(true);
            d->Button1->setEnabled(true);
        }
    } restore{this};
    rn->Imprime();
    // Only a print that was not cancelled closes the dialog as accepted.
    if (!Cancelado) accept();
}

void TF_FImpRel::Button2Click() {
    // Cancelado makes rnRepeticao stop any pass still to come.
    Cancelado = true;
    reject();
}

void TF_FImpRel::Button7Click() {
    // A layout that cannot be opened would be exported as an empty page:
    // the user hears why before choosing a file, and nothing is written.
    if (!FormatoAbreOuAvisa()) return;
    platform::FileDialogRequest request;
    request.save = true;
    request.title = "Exportar";
    request.filter = "Metafile (*.emf)|*.emf";
    // The suggested name is the layout's name with its extension replaced.
    std::string base = platform::fileNamePart(rn->Arquivo());
    if (const auto dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
    request.initialFolder = platform::programFolder();
    request.fileName = base + ".EMF";
    auto chosen = platform::ui().fileDialog(request);
    if (!chosen) return;
    std::string name = *chosen;
    if (platform::fileNamePart(name).find('.') == std::string::npos) name += ".EMF";  // the default extension
    const std::string file = platform::fileNamePart(name);
    const std::string ext = file.rfind('.') == std::string::npos ? "" : foundation::FoldUpper(file.substr(file.rfind('.')));
    // Only an explicit .PDF extension gives a PDF. Any other name gets a metafile whose reference
    // size is rn's current on-screen size, so it keeps the preview's shape.
    if (ext != ".PDF") {
        rn->GeraMetaFile(name, rn->width(), rn->height());
        rn->Repaint();
    } else {
        GeraPDFRelatorio(name);
    }
}

void TF_FImpRel::GeraPDFRelatorio(const std::string& name) {
    foundation::HourglassScope busy(true);
    // No print confirmation is asked for during export; the flag is set to true again at the end.
    PerguntaImprimir = false;
    const int remembered = CNPag->currentIndex();
    rn->IniciaGeracaoPDF(name);
    // A filled EAte sets the page count, and TotalPaginas keeps that value afterwards.
    if (!blankText(EAte)) TotalPaginas = fieldInt(EAte, 1);
    for (std::int32_t k = 1; k <= TotalPaginas; ++k) {
        PaginaAtual = k;
        if (CNPag->count() != TotalPaginas) {
            QSignalBlocker block(CNPag);
            CNPag->clear();
            for (std::int32_t i = 1; i <= TotalPaginas; ++i) CNPag->addItem(QString::number(i));
        }
        {
            // Selecting page k in CNPag is what makes rnObjeto2 number this drawing k; the blocker
            // keeps CNPagChange from repainting on its own.
            QSignalBlocker block(CNPag);
            CNPag->setCurrentIndex(k - 1);
        }
        rn->Repaint();
        // rn's on-screen shape decides the PDF page's orientation.
        rn->GeraPDFPagina(rn->width(), rn->height());
        rn->Repaint();
    }
    {
        QSignalBlocker block(CNPag);
        CNPag->setCurrentIndex(CNPag->count() > 0 ? 0 : -1);
    }
    rn->FinalizaGeracaoPDF();
    {
        QSignalBlocker block(CNPag);
        // The page the user had selected comes back once the file is finished.
        CNPag->setCurrentIndex(remembered);
    }
    PerguntaImprimir = true;
}

void TF_FImpRel::Button6Click() {
    // No empty PDF for a layout that cannot be opened: the user hears why.
    if (!FormatoAbreOuAvisa()) return;
    const std::string folder = FindWritableFolder();
    // No folder to write into: a name of our own making (a root or a drive
    // letter) would land somewhere the user never looks, or nowhere.
    if (folder.empty()) {
        platform::ui().warning("", "N\xE3o foi permitido gravar o arquivo pdf");
        return;
    }
    // A time stamp to the second in the name keeps successive exports apart.
    const std::string file = platform::resolvePath(folder) + "tempdf" +
                             foundation::FormatDateTime("ddmmyyhhnnss", foundation::Now()) + ".pdf";
    UltimoPDF = file;
    GeraPDFRelatorio(file);
    // The file is opened only if it was actually written.
    if (platform::fileExists(file)) platform::openWithDefaultApplication(file);
}

void TF_FImpRel::rnDblClick() {
    // No editor is started from full screen, nor when PermiteEditor is off.
    if (EmTelaCheia || !PermiteEditor) return;
    ArrastandoPagina = false;
    ParadaDesenho = false;
    if (AoPodeEditor) {
        // CliqueDuplo keeps a mouse-down that arrives during the AoPodeEditor query from starting
        // a drag; the handler may veto the editor by clearing pode.
        CliqueDuplo = true;
        bool pode = true;
        AoPodeEditor(this, pode);
        CliqueDuplo = false;
        if (!pode) return;
    }
    const std::string field = fromQString(EDorn->text());
    if (field.empty()) return;
    const std::string layout = platform::resolvePath(layoutPath(field));
    // Both the layout and kLayoutEditor must exist, otherwise nothing happens.
    if (!platform::fileExists(layout)) return;
    const std::string editor = platform::resolvePath(platform::programFolder() + kLayoutEditor);
    if (!platform::fileExists(editor)) return;  // the editor is not installed
    platform::SpawnOptions options;
    // The editor runs detached, with the program folder as its working folder.
    options.workingFolder = platform::programFolder();
    options.detached = true;
    // The layout goes as one argument: no shell reads its name.
    platform::spawnProcess({editor, layout}, platform::SpawnIo{-1, 1, 2}, options);
}

}  // namespace reports
