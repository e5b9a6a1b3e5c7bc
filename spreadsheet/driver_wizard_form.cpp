// The driver wizard's form: its controls, its handlers, what the wizard-driver
// runtime asks of it, and the hidden instance the runtime uses.
#include "spreadsheet/driver_wizard_form.h"

#include <QApplication>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "controls/data_entry_grid.h"
#include "database/string_list.h"
#include "platform/base/guard.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "platform/base/unit_owned.h"
#include "script/wizard_telegram.h"
#include "spreadsheet/driver_wizard_byte.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

using platform::Control;

namespace {

constexpr std::int32_t kSendRow = 2, kReceiveRow = 3;
constexpr std::int32_t kCentredBothWays = 5;  // the attribute's alignment: centred across and down
// The sheet event that holds the checksum script; Button4Click edits it under this name and
// RunChecksum runs it, so both go by the same event.
const char* const kChecksumEvent = "OnEvento1";

// Each control is created with the form as its component owner and the given widget as its Qt
// parent, and is named at once.
template <class W>
Control<W>* make(platform::Component* owner, QWidget* parent, const char* name) {
    auto* w = new Control<W>(owner, parent);
    w->setName(name);
    return w;
}

// Each click runs the handler inside platform::runGuarded, labelled with where; the connection
// lasts only as long as context does.
template <class F>
void connectClick(QPushButton* button, QObject* context, const char* where, F handler) {
    QObject::connect(button, &QPushButton::clicked, context, [where, handler] { platform::runGuarded(where, handler); });
}

// Builds the 14 entries that match the row count the constructor gives gcampos. There are two
// entries with no tab; each is followed by "name\tcaption" pairs: Canal, Parametro and Valor1 to
// Valor5 after the first, SaidaValor1 to SaidaValor5 after the second. The output captions repeat
// Valor1 to Valor5, so those fields are told apart only by name.
database::TStringList fieldList() {
    database::TStringList list;
    list.Add("&&Entrada");
    list.Add("Canal\tCanal");
    list.Add("Parametro\tPar\xE2metro");
    for (int i = 1; i <= 5; ++i) list.Add("Valor" + std::to_string(i) + "\tValor" + std::to_string(i));
    list.Add("&&Sa\xED"
             "da");
    for (int i = 1; i <= 5; ++i) list.Add("SaidaValor" + std::to_string(i) + "\tValor" + std::to_string(i));
    return list;
}

}  // namespace

// The controls are created first, then laid out; after that the sheet is told it is loaded and
// FormCreate sets its run flags. The window is centred last, by the size resize gave it above.
TF_DriverWiz::TF_DriverWiz(platform::Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    setName("F_DriverWiz");
    setWindowTitle("Assistente de driver");
    resize(700, 400);

    Panel1 = make<QWidget>(this, this, "Panel1");
    // Filtering Panel1's events is how a Shift-click on the bottom panel reaches Panel1MouseDown.
    Panel1->installEventFilter(this);
    Label1 = make<QLabel>(this, Panel1, "Label1");
    Label1->setText(platform::toQString("N\xFAmero m\xE1ximo de tentativas:  "));
    ETentativas = make<QLineEdit>(this, Panel1, "ETentativas");
    ETentativas->setText("1");
    Button6 = make<QPushButton>(this, Panel1, "Button6");
    Button6->setText("Imprimir...");
    connectClick(Button6, this, "TF_DriverWiz.Button6Click", [this] { Button6Click(); });
    Button4 = make<QPushButton>(this, Panel1, "Button4");
    Button4->setText("CRC...");
    connectClick(Button4, this, "TF_DriverWiz.Button4Click", [this] { Button4Click(); });
    Button5 = make<QPushButton>(this, Panel1, "Button5");
    Button5->setText("Byte...");
    connectClick(Button5, this, "TF_DriverWiz.Button5Click", [this] { Button5Click(); });
    Panel3 = make<QWidget>(this, Panel1, "Panel3");
    Button1 = make<QPushButton>(this, Panel3, "Button1");
    Button1->setText("OK");
    // OK closes with kModalOk directly, without the runGuarded wrapper the other buttons get.
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { done(kModalOk); });
    Button2 = make<QPushButton>(this, Panel3, "Button2");
    Button2->setText("Cancelar");
    connectClick(Button2, this, "TF_DriverWiz.Button2Click", [this] { Button2Click(); });

    Panel5 = make<QWidget>(this, this, "Panel5");
    // The telegram sheet has 300 columns and 55 rows, with one fixed row and one fixed column. Its
    // draw, leave-cell, mouse and script events are routed to this form's handlers below.
    glinhas = new TLGEX(this, Panel5);
    glinhas->setName("glinhas");
    glinhas->SetColCount(300);
    glinhas->SetRowCount(55);
    glinhas->SetFixedCols(1);
    glinhas->SetFixedRows(1);
    glinhas->DefaultColWidth = 35;
    glinhas->DefaultRowHeight = 34;
    glinhas->SetOptions(lgexOpt(goRangeSelect) | lgexOpt(goEditing) | lgexOpt(goThumbTracking));
    glinhas->UsaFormato = true;
    glinhas->DesenhaSempre = true;
    glinhas->UsaDrawCell = true;
    // UsaDrawCell makes the sheet draw through this callback; the last two arguments are dropped
    // before glinhasDrawCell.
    glinhas->OnDrawCell = [this](platform::Component*, std::int32_t col, std::int32_t row, platform::TRect* rect,
                                 platform::TCanvas* cnv, PAtributo atributo, std::string& texto, const std::string&,
                                 bool) { glinhasDrawCell(col, row, rect, cnv, atributo, texto); };
    glinhas->OnOffCell = [this](platform::Component*, std::int32_t col, std::int32_t row, bool& ok) {
        glinhasOffCell(col, row, ok);
    };
    glinhas->OnMouseDown = [this](platform::Component*, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                                  int y) { glinhasMouseDown(button, shift, x, y); };
    glinhas->OnScript = [this](const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                               std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg,
                               bool& resp) {
        glinhasScript(nome, operacao, tipo, np, entrada, retorno, p, perg, resp);
    };

    // Panel2 (the field grid), Panel4 and Panel6 (the test area) start hidden. layOut gives space
    // only to panels visible to the form, so showing one must be followed by layOut.
    Panel2 = make<QWidget>(this, this, "Panel2");
    Panel2->hide();
    gcampos = new controls::TGEX(this, Panel2);
    gcampos->setName("gcampos");
    gcampos->ChangeRowCount(14);
    gcampos->SetCampos(fieldList());

    Panel4 = make<QWidget>(this, this, "Panel4");
    Panel4->hide();
    Panel6 = make<QWidget>(this, this, "Panel6");
    Panel6->hide();
    Memo1 = make<QPlainTextEdit>(this, Panel6, "Memo1");
    Button3 = make<QPushButton>(this, Panel6, "Button3");
    Button3->setText("<< Testar");
    connectClick(Button3, this, "TF_DriverWiz.Button3Click", [this] { Button3Click(); });

    layOut();
    glinhas->Loaded();
    FormCreate();
    // Screen-centred: a window of its own, placed by the platform in the middle.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TF_DriverWiz::~TF_DriverWiz() = default;

// Stacks the panels. Panel1 takes the bottom 41 pixels, a visible Panel4 the top 41, a visible
// Panel6 the 120 above Panel1, a visible Panel2 a 210-wide strip on the left, and Panel5 with the
// sheet the rest. For a 700 by 400 form with Panel2 and Panel6 shown: Panel1 is at y 359, Panel6
// at y 239, Panel2 is 210 by 239, and Panel5 is at x 210, 490 by 239.
void TF_DriverWiz::layOut() {
    const int w = width(), h = height();
    constexpr int kBottom = 41, kTop = 41, kTest = 120, kLeft = 210, kRight = 170;
    int top = 0, bottom = h;
    Panel1->setGeometry(0, std::max(0, h - kBottom), w, kBottom);
    bottom -= kBottom;
    // The label is at least 160 wide. The edit and the three buttons sit at fixed offsets after
    // it, so a longer caption moves them right instead of overlapping them.
    const int labelWidth = std::max(160, Label1->sizeHint().width());
    Label1->setGeometry(8, 12, labelWidth, 17);
    ETentativas->setGeometry(10 + labelWidth, 9, 40, 22);
    Button6->setGeometry(60 + labelWidth, 8, 80, 25);
    Button4->setGeometry(144 + labelWidth, 8, 75, 25);
    Button5->setGeometry(223 + labelWidth, 8, 75, 25);
    // Panel3 holds OK and Cancel at the right end of the bottom panel; on a form narrower than
    // 170, std::max pins it at x 0.
    Panel3->setGeometry(std::max(0, w - kRight), 0, kRight, kBottom);
    Button1->setGeometry(8, 8, 75, 25);
    Button2->setGeometry(88, 8, 75, 25);
    if (Panel4->isVisibleTo(this)) {
        Panel4->setGeometry(0, 0, w, kTop);
        top += kTop;
    }
    if (Panel6->isVisibleTo(this)) {
        bottom -= kTest;
        Panel6->setGeometry(0, std::max(top, bottom), w, kTest);
        Button3->setGeometry(4, 4, 80, 25);
        Memo1->setGeometry(88, 4, std::max(0, w - 92), kTest - 8);
    }
    int left = 0;
    if (Panel2->isVisibleTo(this)) {
        Panel2->setGeometry(0, top, kLeft, std::max(0, bottom - top));
        gcampos->setGeometry(0, 0, kLeft, std::max(0, bottom - top));
        left = kLeft;
    } else {
        gcampos->setGeometry(0, 0, kLeft, std::max(0, bottom - top));
    }
    Panel5->setGeometry(left, top, std::max(0, w - left), std::max(0, bottom - top));
    glinhas->setGeometry(0, 0, Panel5->width(), Panel5->height());
}

void TF_DriverWiz::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layOut();
}

void TF_DriverWiz::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only show events raised by the program, not spontaneous ones from the window system, run
    // FormShow. So restoring a minimised window does not reset the fields and the caret.
    if (!event->spontaneous()) platform::runGuarded("TF_DriverWiz.FormShow", [this] { FormShow(); });
}

void TF_DriverWiz::keyPressEvent(QKeyEvent* event) {
    // Esc is the Cancel button: modal result 2.
    if (event->key() == Qt::Key_Escape) {
        done(kModalCancel);
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TF_DriverWiz::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1 && event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint at = e->position().toPoint();
        platform::runGuarded("TF_DriverWiz.Panel1MouseDown",
                             [&] { Panel1MouseDown(e->button(), e->modifiers(), at.x(), at.y()); });
    }
    // The press is always passed on, so Panel1 still receives it after Panel1MouseDown.
    return QDialog::eventFilter(watched, event);
}

// ---- Handlers --------------------------------------------------------------------------------

void TF_DriverWiz::FormCreate() {
    // An empty LoadedDefinition is what makes FormShow write the default row labels.
    LoadedDefinition.clear();
    ChecksumInput.clear();
    // The checksum is a sheet script: the sheet's scripts run, its formulas
    // are never computed, and it is shown as a finished form.
    glinhas->ScriptsEnabled = true;
    glinhas->CalculationDisabled = true;
    glinhas->SetRunMode(true);
    gcampos->LayoutFields();
}

// Each programmatic show resets the form. The label column is widened to 75, and "ENVIA" and
// "RECEBE" are written only when no definition is loaded. Every non-header row of the field grid
// gets "0" in column 2, and Canal gets "1". The caret goes to the first byte of the send row.
// Focus is taken only if the sheet is visible, enabled and focusable.
void TF_DriverWiz::FormShow() {
    glinhas->SetColWidth(1, -1);
    glinhas->SetColWidth(kLabelCol, 75);
    if (LoadedDefinition.empty()) {
        glinhas->SetCellText(kLabelCol, kSendRow, "ENVIA");
        glinhas->SetCellText(kLabelCol, kReceiveRow, "RECEBE");
    }
    glinhas->RepaintAll();
    for (std::int32_t row = 0; row < gcampos->RowCount(); ++row)
        if (!gcampos->IsHeaderRow(row)) gcampos->SetCellText(2, row, "0");
    gcampos->SetFieldValue("Canal", "1");
    gcampos->update();
    glinhas->MoveToCol(kFirstByteCol);
    glinhas->MoveToRow(kSendRow);
    if (glinhas->isVisible() && glinhas->isEnabled() && glinhas->focusPolicy() != Qt::NoFocus) glinhas->setFocus();
}

// The text is written back only when WizardCellOnLeaving changed it, so leaving an unchanged cell
// does not touch the sheet.
void TF_DriverWiz::glinhasOffCell(std::int32_t col, std::int32_t row, bool&) {
    const std::string text = glinhas->GetCellText(col, row);
    const std::string kept = WizardCellOnLeaving(text);
    if (kept != text) glinhas->SetCellText(col, row, kept);
}

void TF_DriverWiz::glinhasMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
    // A right-click on the sheet acts as the Byte button, for the sheet's current cell.
    if (button == Qt::RightButton) Button5Click();
}

// The byte dialog opens only on a row labelled "ENVIA" or "RECEBE", in a column past the label
// column, whose left neighbour is not empty. This keeps bytes entered left to right without gaps.
// At column 3 the neighbour is the label itself, so the first byte always passes. A cancelled
// dialog or an empty code leaves the cell as it was.
void TF_DriverWiz::Button5Click() {
    const std::int32_t col = glinhas->Col, row = glinhas->Row;
    const std::string label = glinhas->GetCellText(kLabelCol, row);
    if (label != "ENVIA" && label != "RECEBE") return;
    if (col <= kLabelCol || glinhas->GetCellText(col - 1, row).empty()) return;
    TF_WizDriverByte dialog(nullptr, this);
    if (platform::ui().showModalForm(dialog) != kModalOk) return;
    const std::string code = dialog.Code();
    if (!code.empty()) glinhas->SetCellText(col, row, code);
}

void TF_DriverWiz::Button4Click() {
    std::vector<std::string> lines;
    glinhas->GetEventScript(kChecksumEvent, lines);
    // all_of is true for a script with no lines as well as one whose lines hold only blanks and
    // tabs. Either way it is seeded with WizardChecksumTemplate before the editor opens; any other
    // script is edited as it stands.
    const bool empty = std::all_of(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; });
    if (empty) glinhas->SetEventScript(kChecksumEvent, WizardChecksumTemplate());
    glinhas->EditEventScript(kChecksumEvent);
}

void TF_DriverWiz::Button6Click() {
    std::string layoutUsed;
    // The sheet is printed with an empty layout name; the layout name it reports back is not used.
    glinhas->PrintSheet("", layoutUsed);
}

void TF_DriverWiz::Button2Click() { done(kModalCancel); }

// Shift-clicking the bottom panel reveals the field grid and the test panel, rebuilds the sheet's
// popup menu with AutoMenu 3, and lays the form out again to make room for them.
void TF_DriverWiz::Panel1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift, int, int) {
    if (!(shift & Qt::ShiftModifier)) return;
    Panel2->show();
    Panel6->show();
    glinhas->AutoMenu = 3;
    glinhas->BuildPopupMenu();
    layOut();
}

void TF_DriverWiz::glinhasDrawCell(std::int32_t col, std::int32_t row, platform::TRect* rect,
                                   platform::TCanvas* cnv, PAtributo atributo, std::string& texto) {
    // Every cell's alignment attribute is forced to centred both ways before its look is worked
    // out.
    if (atributo) atributo->Alinhamento = kCentredBothWays;
    const WizardCellLook look = WizardCellLookOf(col, row, texto);
    // Without a canvas or a rectangle only the text is wanted, so the look's text is handed back
    // undrawn.
    if (!cnv || !rect) {
        texto = look.shown;
        return;
    }
    // The grid would draw the text in the cell's own font, colour and
    // alignment; the look drawn here is the wizard's, so the grid draws nothing more.
    drawLook(look, *rect, *cnv);
    texto.clear();
}

// The font colour and style are saved first and restored at the end, so one cell's look does not
// carry into the next. The pen and brush set here are not restored.
void TF_DriverWiz::drawLook(const WizardCellLook& look, const platform::TRect& rect, platform::TCanvas& canvas) {
    const platform::TColor colour = canvas.Font.Color;
    const unsigned style = canvas.Font.Style;
    if (look.coloured) canvas.Font.Color = look.colour;
    if (look.bold) canvas.Font.Style = style | platform::fsBold;
    platform::TRect textRect = rect;
    if (look.arrow != 0) {
        // The arrow lies at the cell's right edge, at mid-height, in the text's colour.
        const int width = std::clamp((rect.Right - rect.Left) / 5, 6, 16);
        const int x1 = rect.Right - width, x2 = rect.Right - 3;
        const int y = (rect.Top + rect.Bottom) / 2;
        const int head = std::max(3, width / 3);
        canvas.Pen.Mode = platform::pmCopy;
        canvas.Pen.Style = platform::psSolid;
        canvas.Pen.Width = 1;
        canvas.Pen.Color = canvas.Font.Color;
        canvas.Brush.Style = platform::bsSolid;
        canvas.Brush.Color = canvas.Font.Color;
        canvas.MoveTo(x1, y);
        canvas.LineTo(x2, y);
        // A positive arrow puts its head at x2, pointing right; a negative one puts it at x1,
        // pointing left. The shaft is the same both ways.
        if (look.arrow > 0)
            canvas.Polygon({{x2, y}, {x2 - head, y - head}, {x2 - head, y + head}});
        else
            canvas.Polygon({{x1, y}, {x1 + head, y - head}, {x1 + head, y + head}});
        // The text is centred in the part of the cell left of the arrow.
        textRect.Right = x1 - 1;
    }
    // A clear brush keeps the text from painting over the cell's background and the arrow.
    canvas.Brush.Style = platform::bsClear;
    canvas.DrawText(textRect, look.shown, platform::DT_SINGLELINE | platform::DT_CENTER | platform::DT_VCENTER);
    canvas.Font.Color = colour;
    canvas.Font.Style = style;
}

// The test of the telegrams: the send row as it would go out, the receive
// row as the reply it expects with the current fields, and that reply taken
// as received and parsed back against the receive row (its checksum checked
// by the sheet's script): the result and Valor2 to Valor5 go to SaidaValor1
// to SaidaValor5. The runtime's value slots are not touched.
void TF_DriverWiz::Button3Click() {
    const std::string sent = script::BuildWizardTelegram(*this, script::kWizardSendRow);
    const std::string expected = script::BuildWizardTelegram(*this, script::kWizardReceiveRow);
    const std::string received = expected;
    for (const auto& [title, bytes] : {std::pair<const char*, const std::string&>{"Envio: ", sent},
                                       {"Compara com: ", expected},
                                       {"Recebe: ", received}})
        Memo1->appendPlainText(platform::toQString(WizardTestLine(title, bytes)));
    const script::WizardReply reply = script::ParseWizardReply(*this, script::kWizardReceiveRow, received);
    SetField("SaidaValor1", reply.result);
    // values[0] is not written. With five values, values[1] to values[4] go to SaidaValor2 to
    // SaidaValor5. With fewer values, the later output fields keep what they held.
    for (std::size_t n = 2; n <= reply.values.size(); ++n)
        SetField("SaidaValor" + std::to_string(n), reply.values[n - 1]);
    gcampos->update();
}

// ---- What the wizard-driver runtime asks of the form ---------------------------------------

bool TF_DriverWiz::LoadDefinition(const std::string& path) {
    // The file is read whole only to learn whether it can be read. A failure returns false before
    // the sheet is touched; on success the sheet loads the resolved path. LoadedDefinition is left
    // to SetDefinitionName.
    const std::string file = platform::resolvePath(path);
    std::string bytes;
    if (!platform::readWholeFile(file, bytes)) return false;
    glinhas->LoadSheetFile(file, 0);
    return true;
}

std::int32_t TF_DriverWiz::TelegramColumnCount() const { return glinhas->ColCount(); }

std::string TF_DriverWiz::TelegramCell(std::int32_t col, std::int32_t row) const {
    return glinhas->GetCellText(col, row);
}

void TF_DriverWiz::SetTelegramCell(std::int32_t col, std::int32_t row, const std::string& text) {
    glinhas->SetCellText(col, row, text);
    // Emptying the formula after the text leaves the cell holding only the literal text.
    glinhas->SetCellFormula(col, row, "");
}

// Begin and end calls nest. Only the outermost begin saves DesenhaSempre and turns drawing off,
// and only the matching last end restores it and repaints if it was on. For begin, begin, end, end
// the depth goes 1, 2, 1, 0, with the restore on the last call; an end at depth 0 is ignored.
void TF_DriverWiz::SetTelegramUpdating(bool updating) {
    if (updating) {
        if (updatingDepth_++ == 0) {
            drawingBeforeUpdate_ = glinhas->DesenhaSempre;
            glinhas->DesenhaSempre = false;
        }
        return;
    }
    if (updatingDepth_ == 0 || --updatingDepth_ > 0) return;
    glinhas->DesenhaSempre = drawingBeforeUpdate_;
    if (glinhas->DesenhaSempre) glinhas->RepaintAll();
}

std::string TF_DriverWiz::Field(const std::string& name) const {
    // The result is whatever GetFieldValue leaves in a string that starts empty.
    std::string value;
    gcampos->GetFieldValue(name, value);
    return value;
}

void TF_DriverWiz::SetField(const std::string& name, const std::string& value) { gcampos->SetFieldValue(name, value); }

// The input is stored and CrcValue zeroed before the event runs. The result is CrcValue as the
// event leaves it, so 0 when the script does not set it.
std::int32_t TF_DriverWiz::RunChecksum(const std::string& bytes) {
    ChecksumInput = bytes;
    CrcValue = 0;
    glinhas->RunSheetEvent(kChecksumEvent);
    return CrcValue;
}

// ---- The runtime's hidden form ---------------------------------------------------------------

namespace {

// A function-local static is built on first call, so it does not depend on the order in which
// statics are created; the form itself is made separately, on demand.
platform::UnitOwned<TF_DriverWiz>& hiddenForm() {
    static platform::UnitOwned<TF_DriverWiz> form;
    return form;
}

}  // namespace

// The form is created on the first request, with no owner and no parent widget. The same form is
// handed out until FinalizeDriverWizardUnit resets it; a request after that makes a new one.
TF_DriverWiz* DriverWizardHiddenForm() {
    if (!hiddenForm()) hiddenForm().reset(new TF_DriverWiz(nullptr, nullptr));
    return hiddenForm().get();
}

void InstallDriverWizardUnit() {
    // The provider calls DriverWizardHiddenForm lazily, so no form exists until the runtime first
    // asks for one.
    script::SetWizardFormProvider([]() -> script::WizardDefinitionForm* { return DriverWizardHiddenForm(); });
}

void FinalizeDriverWizardUnit() {
    // The provider is emptied before the form is freed, so the runtime cannot be handed a form
    // that is being or has been destroyed.
    script::SetWizardFormProvider(nullptr);
    hiddenForm().reset();
}

}  // namespace spreadsheet
