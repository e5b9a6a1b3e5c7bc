// The flowchart form: its controls, the layout on request and the cell painter.
#include "spreadsheet/sheet_flowchart.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include "foundation/hourglass.h"
#include "foundation/memory_list.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

using platform::Control;

namespace {

// Creates a control owned by the component, parents it to the widget and gives it its component
// name.
template <class W>
Control<W>* make(platform::Component* owner, QWidget* parent, const char* name) {
    auto* w = new Control<W>(owner, parent);
    w->setName(name);
    return w;
}

}  // namespace

// A replaceable static function object. Button5Click calls it only when it holds a target. The
// default prints with an empty layout name and ignores the layout name reported back.
std::function<void(TLGEX&)>& TF_AutoFluxoGrama::PrintGridSeam() {
    // By default the flowchart prints as any sheet does, through the report
    // component with the program folder's sheet layout.
    static std::function<void(TLGEX&)> print = [](TLGEX& grid) {
        std::string layoutUsed;
        grid.PrintSheet("", layoutUsed);
    };
    return print;
}

TF_AutoFluxoGrama::TF_AutoFluxoGrama(platform::Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    setName("F_AutoFluxoGrama");
    setWindowTitle("Zant-Script Auto FluxoGrama");
    resize(481, 407);

    Panel1 = make<QWidget>(this, this, "Panel1");
    Button5 = make<QPushButton>(this, Panel1, "Button5");
    Button5->setText("&Imprimir...");
    // Each handler runs inside runGuarded under its own name, which keeps an exception from
    // escaping the Qt signal.
    QObject::connect(Button5, &QPushButton::clicked, this,
                     [this] { platform::runGuarded("TF_AutoFluxoGrama.Button5Click", [this] { Button5Click(); }); });
    Button1 = make<QPushButton>(this, Panel1, "Button1");
    Button1->setText("Atualizar");
    QObject::connect(Button1, &QPushButton::clicked, this,
                     [this] { platform::runGuarded("TF_AutoFluxoGrama.Button1Click", [this] { Button1Click(); }); });
    Label1 = make<QLabel>(this, Panel1, "Label1");
    Label1->setText("Escala:  ");
    CEscala = make<QComboBox>(this, Panel1, "CEscala");
    // The items are scale percentages, which Button1Click reads back as numbers.
    for (const char* s : {"25", "50", "75", "100", "125", "150", "200", "250", "300"}) CEscala->addItem(s);
    QObject::connect(CEscala, &QComboBox::activated, this,
                     [this](int) { platform::runGuarded("TF_AutoFluxoGrama.CEscalaClick", [this] { CEscalaClick(); }); });
    Compactado = make<QCheckBox>(this, Panel1, "Compactado");
    Compactado->setText(" Compactado");
    QObject::connect(Compactado, &QCheckBox::clicked, this, [this] {
        platform::runGuarded("TF_AutoFluxoGrama.CompactadoClick", [this] { CompactadoClick(); });
    });
    LMsg = make<QLabel>(this, Panel1, "LMsg");
    QFont bold = LMsg->font();
    bold.setBold(true);
    LMsg->setFont(bold);

    LGEX3 = new TLGEX(this, this);
    LGEX3->setName("LGEX3");
    LGEX3->SetOptions(lgexOpt(goRowSizing) | lgexOpt(goColSizing) | lgexOpt(goThumbTracking));
    LGEX3->UsaFormato = false;
    LGEX3->DesenhaSempre = true;
    LGEX3->UsaDrawCell = true;
    LGEX3->AutoMenu = 6;
    LGEX3->DefaultColWidth = 130;
    LGEX3->DefaultRowHeight = 53;
    LGEX3->SetFixedCols(0);
    LGEX3->SetFixedRows(0);
    LGEX3->SetColCount(70);
    LGEX3->SetRowCount(10);
    LGEX3->OnDrawCell = [this](platform::Component*, std::int32_t col, std::int32_t row, platform::TRect* rect,
                               platform::TCanvas* cnv, PAtributo, std::string& texto, const std::string&, bool) {
        LGEX3DrawCell(col, row, rect, cnv, texto);
    };
    LGEX3->OnSelectCell = [this](platform::Component*, std::int32_t col, std::int32_t row, bool& ok) {
        LGEX3SelectCell(col, row, ok);
    };

    Panel2 = make<QWidget>(this, this, "Panel2");
    Button3 = make<QPushButton>(this, Panel2, "Button3");
    Button3->setText("Fechar");
    QObject::connect(Button3, &QPushButton::clicked, this,
                     [this] { platform::runGuarded("TF_AutoFluxoGrama.Button3Click", [this] { Button3Click(); }); });
    // The controls are placed for the initial size. FormCreate then creates the offset stack that
    // every layout uses.
    layOut();
    FormCreate();
}

TF_AutoFluxoGrama::~TF_AutoFluxoGrama() = default;

void TF_AutoFluxoGrama::layOut() {
    const int w = width(), h = height();
    Panel1->setGeometry(0, 0, w, 33);
    Button5->setGeometry(4, 4, 80, 25);
    Button1->setGeometry(88, 4, 75, 25);
    Label1->setGeometry(170, 8, 45, 16);
    CEscala->setGeometry(215, 5, 60, 22);
    Compactado->setGeometry(282, 7, 95, 18);
    // The std::max guards keep widths and heights from going negative when the window is smaller
    // than the two fixed panels of 33 and 36.
    LMsg->setGeometry(380, 8, std::max(0, w - 384), 16);
    Panel2->setGeometry(0, std::max(33, h - 36), w, 36);
    Button3->setGeometry(w - 84, 6, 75, 25);
    LGEX3->setGeometry(0, 33, w, std::max(0, h - 33 - 36));
}

void TF_AutoFluxoGrama::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layOut();
}

void TF_AutoFluxoGrama::FormCreate() {
    offsets_ = std::make_unique<foundation::TIMem32>("mem171");
    offsets_->elementSize = 4;
    offsets_->growthStep = 5;
    LGEX3->LeftCol = 0;
    LGEX3->TopRow = 0;
}

void TF_AutoFluxoGrama::FormShow() {
    CEscala->setCurrentIndex(CEscala->findText("75"));
    Button1Click();
    // After the first layout the form takes the primary screen's height minus 113 and keeps its
    // width.
    if (QScreen* screen = QGuiApplication::primaryScreen()) resize(width(), screen->geometry().height() - 113);
}

void TF_AutoFluxoGrama::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows started by the application run FormShow, not ones the window system reports on
    // its own.
    if (!event->spontaneous()) platform::runGuarded("TF_AutoFluxoGrama.FormShow", [this] { FormShow(); });
}

void TF_AutoFluxoGrama::Button1Click() {
    foundation::HourglassScope hourglass(true);
    // The chart is rebuilt from Script on every refresh, scale change or compact toggle. If
    // nothing is left after the rewrite, the grid is hidden and left unchanged.
    Work = RewriteFlowchartLines(Script);
    if (Work.empty()) {
        LGEX3->hide();
        return;
    }
    // Painting is suspended during layout and sizing. Afterwards the scroll bars and painting are
    // brought up to date once.
    LGEX3->DesenhaSempre = false;
    LayOutFlowchart(*LGEX3, Work, *offsets_);
    bool ok = false;
    std::int32_t scale = CEscala->currentText().toInt(&ok);
    // A scale that does not parse falls back to 100 percent.
    if (!ok) scale = 100;
    SizeFlowchart(*LGEX3, scale, Compactado->isChecked());
    LGEX3->DesenhaSempre = true;
    LGEX3->UpdateScrollBars();
    LGEX3->RepaintAll();
}

void TF_AutoFluxoGrama::Button5Click() {
    if (auto& print = PrintGridSeam()) print(*LGEX3);
}

void TF_AutoFluxoGrama::Button3Click() { close(); }

void TF_AutoFluxoGrama::LGEX3SelectCell(std::int32_t col, std::int32_t row, bool&) {
    const std::string text = LGEX3->GetCellText(col, row);
    // Connector marker cells, whose text starts with '@', leave the message label empty. Statement
    // cells show their line.
    LMsg->setText(!text.empty() && text[0] == '@' ? QString() : platform::toQString(text));
}

void TF_AutoFluxoGrama::LGEX3DrawCell(std::int32_t, std::int32_t, platform::TRect* rect, platform::TCanvas* cnv,
                                      std::string& texto) {
    if (cnv && rect) DrawFlowchartCell(*cnv, *rect, texto, Compactado->isChecked());
    // The text is passed by reference and cleared here, so the grid gets back an empty text for
    // every cell this form draws.
    texto.clear();
}

void ShowFlowchartForm(const std::vector<std::string>& lines) {
    // The form is parented to the active window and deleted when the modal call returns.
    auto form = std::make_unique<TF_AutoFluxoGrama>(nullptr, QApplication::activeWindow());
    form->Script = lines;
    platform::ui().showModalForm(*form);
}

}  // namespace spreadsheet
