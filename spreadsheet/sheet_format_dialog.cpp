// The cell format dialog: its form, the format names, the border picture,
// and its use by the grid.
#include "spreadsheet/sheet_format_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "controls/panel_button.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "foundation/translation.h"
#include "platform/canvas/graphics_objects.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

using platform::fromQString;
using platform::toQString;

namespace {

QColor qColour(platform::TColor colour) {
    const std::uint32_t rgb = platform::ColorToRGB(colour);
    // Red comes from the low byte of the RGB value and blue from the third byte.
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

// True only when text begins with prefix, because rfind starting at 0 can only find a match at 0.
bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The width list draws each width as a line of that width.
class WidthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Paints the background with an empty index so that no item text shows. The item's value
        // then becomes the height of a black bar, at least 1 pixel, inset 4 pixels on each side.
        QStyledItemDelegate::paint(painter, option, QModelIndex());
        const int width = std::max(index.data().toString().toInt(), 1);
        const QRect r = option.rect;
        painter->fillRect(QRect(r.left() + 4, r.center().y() - width / 2, r.width() - 8, width), Qt::black);
    }
};

}  // namespace

// Compares names upper-cased. Both spellings of general, percent and currency give "", "%f%%" and
// "%m". Text with '/' or ':' comes back upper-cased, so "dd/mm/yyyy" gives "DD/MM/YYYY". %CASE and
// %CASO formats keep their case as typed, so quoted texts survive. A bare number such as "0.2"
// gives "%0.2f".
std::string FormatNameToFormat(const std::string& name) {
    const std::string u = platform::upperText(name);
    if (u == "GERAL" || u == "GENERIC") return std::string();
    if (u == "PERCENTUAL" || u == "PERCENT") return "%f%%";
    if (u == "MOEDA" || u == "CURRENCY") return "%m";
    if (u.find('/') != std::string::npos || u.find(':') != std::string::npos) return u;
    if (startsWith(u, "%CASO") || startsWith(u, "%CASE")) return name;
    if (!startsWith(u, "%")) return "%" + u + "f";
    return u;
}

std::string FormatToFormatName(const std::string& format) {
    if (format.empty()) return foundation::TranslateText("GERAL");
    if (format == "%m") return foundation::TranslateText("MOEDA");
    if (format == "%f%%") return foundation::TranslateText("PERCENTUAL");
    if (format.find('/') != std::string::npos || format.find(':') != std::string::npos) return format;
    // Needs the first 'f' to be the last character, so "%0.2f" shows as "0.2". "%f%%" is caught
    // earlier.
    if (format.size() >= 2 && format[0] == '%' && format.find('f') == format.size() - 1)
        return format.substr(1, format.size() - 2);
    return format;
}

// For a 170-pixel square, midX = 84 and width / 3 = 56, so x < 28 gives 0 and x > 140 gives 2,
// with y handled the same way for 1 and 3. Inside, a point within 10 pixels of the middle row
// gives 4 before the middle column gives 5. The numbers index BorderWidths in the order that
// paintEvent draws them.
std::int32_t BorderHitZone(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    const std::int32_t midX = (width - 1) / 2, midY = (height - 1) / 2;
    if (x < midX - width / 3) return 0;
    if (x > midX + width / 3) return 2;
    if (y < midY - height / 3) return 1;
    if (y > midY + height / 3) return 3;
    if (std::abs(y - midY) <= 10) return 4;
    if (std::abs(x - midX) <= 10) return 5;
    return -1;
}

// ---- Colour panel ---------------------------------------------------------------

ColourPanel::ColourPanel(platform::Component* owner, QWidget* parent) : QWidget(parent), Component(owner) {}

void ColourPanel::SetColor(platform::TColor colour) {
    // Stores the colour and schedules a repaint.
    colour_ = colour;
    update();
}

void ColourPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), qColour(colour_));
    painter.setPen(Qt::gray);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ColourPanel::mousePressEvent(QMouseEvent*) {
    // A press of any mouse button fires OnClick when a handler is set.
    if (OnClick) OnClick();
}

// ---- Border picture -------------------------------------------------------------

BorderPicture::BorderPicture(TF_ALGEX_Formato& form, QWidget* parent)
    : QWidget(parent), Component(&form), form_(form) {}

void BorderPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int w = width(), h = height();
    // The six lines are left, top, right, bottom, middle horizontal and middle vertical, each 10
    // pixels in from the edges.
    const int lines[6][4] = {{10, 10, 10, h - 11},          {10, 10, w - 11, 10},
                             {w - 11, 10, w - 11, h - 11},  {10, h - 11, w - 11, h - 11},
                             {10, (h - 1) / 2, w - 11, (h - 1) / 2}, {(w - 1) / 2, 10, (w - 1) / 2, h - 11}};
    for (int i = 0; i < 6; ++i) {
        // A negative width means no border, and width 0 is drawn 1 pixel wide.
        if (form_.BorderWidths[i] < 0) continue;
        painter.setPen(QPen(qColour(form_.BorderColours[i]), std::max(form_.BorderWidths[i], 1)));
        painter.drawLine(lines[i][0], lines[i][1], lines[i][2], lines[i][3]);
    }
}

void BorderPicture::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const std::int32_t line = BorderHitZone(p.x(), p.y(), width(), height());
    // A point outside every zone changes nothing.
    if (line >= 0) form_.ToggleBorder(line);
}

// ---- The form ---------------------------------------------------------------------

TF_ALGEX_Formato::TF_ALGEX_Formato(platform::Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    setName("F_ALGEX_Formato");
    setWindowTitle(toQString("Formata\xE7\xE3o"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(420, 300);
    FT1 = new controls::TFT(this, this);
    FT1->setName("FT1");
    FT1->setGeometry(6, 6, 408, 246);
    FT1->SetPages({"N\xFAmero", "Alinhamento", "Fonte", "Borda", "Fundo", "Bloqueio"});
    // page(i) gives the widget of page i from FT1, and every control below is parented to one of
    // these pages.
    auto page = [this](int i) -> QWidget* { return FT1->PonteiroJanela(i); };
    // MarkChanged marks the group of whichever page is current, not the group of the control's own
    // page.
    auto mark = [this] { MarkChanged(); };
    auto label = [this](QWidget* parent, const char* name, const char* text, int x, int y, int w, int h) {
        auto* l = new platform::Control<QLabel>(this, parent);
        l->setName(name);
        l->setText(toQString(text));
        l->setGeometry(x, y, w, h);
        return l;
    };
    // Check boxes mark on clicked, which Qt emits for user clicks but not for setChecked.
    auto check = [this, &mark](QWidget* parent, const char* name, const char* text, int x, int y) {
        auto* c = new platform::Control<QCheckBox>(this, parent);
        c->setName(name);
        c->setText(toQString(text));
        c->setGeometry(x, y, 180, 21);
        QObject::connect(c, &QCheckBox::clicked, this, mark);
        return c;
    };
    auto combo = [this](QWidget* parent, const char* name, std::initializer_list<const char*> items, bool editable,
                        int x, int y, int w) {
        auto* c = new platform::Control<QComboBox>(this, parent);
        c->setName(name);
        c->setEditable(editable);
        for (const char* item : items) c->addItem(toQString(item));
        c->setGeometry(x, y, w, 23);
        return c;
    };
    // Número
    EFormato = combo(page(pgNumero), "EFormato",
                     {"Geral", "Moeda", "dd/mm/yyyy", "hh:nn:ss", "dd/mm/yyyy hh:nn:ss", "$hh:nn:ss", "0.0", "0.1",
                      "0.2", "0.3", "0.4", "Percentual", "%TAG(STATUS)", "%CASE(x;0;\"Off\";1;\"On\")", "mm/dd/yyyy",
                      "mm/dd/yyyy hh:nn:ss"},
                     true, 12, 16, 240);
    // Typing, picking an item and setEditText all change the edit text, so this handler refreshes
    // the sample each time.
    QObject::connect(EFormato, &QComboBox::editTextChanged, this, [this] {
        UpdateSample();
        MarkChanged();
    });
    LFormatoExemplo = label(page(pgNumero), "LFormatoExemplo", "", 12, 52, 380, 21);
    // Alinhamento
    CAH = combo(page(pgAlinhamento), "CAH", {"Esquerda", "Centro", "Direita"}, false, 12, 16, 150);
    CAV = combo(page(pgAlinhamento), "CAV", {"Superior", "Centro", "Inferior"}, false, 180, 16, 150);
    // activated fires only on a user choice, so the stored indices change only then. PageChanged
    // writes them back into the combos.
    QObject::connect(CAH, &QComboBox::activated, this, [this](int i) {
        HorizontalAlignment = i;
        MarkChanged();
    });
    QObject::connect(CAV, &QComboBox::activated, this, [this](int i) {
        VerticalAlignment = i;
        MarkChanged();
    });
    CPreencher = check(page(pgAlinhamento), "CPreencher", " Preencher", 12, 52);
    CAlVertical1 = check(page(pgAlinhamento), "CAlVertical1", " Al. Vertical", 12, 80);
    // Fonte
    LFonte = label(page(pgFonte), "LFonte", "", 12, 16, 280, 21);
    Button3 = new platform::Control<QPushButton>(this, page(pgFonte));
    Button3->setName("Button3");
    Button3->setText(toQString("Alterar..."));
    Button3->setGeometry(300, 14, 90, 25);
    QObject::connect(Button3, &QPushButton::clicked, this, [this] { FontButtonClick(); });
    LFonteExemplo = label(page(pgFonte), "LFonteExemplo", "", 12, 50, 380, 120);
    LFonteExemplo->setAutoFillBackground(true);
    // The filter lets a right click on the sample pick the font colour.
    LFonteExemplo->installEventFilter(this);
    // Borda
    CMesclar = new platform::Control<QCheckBox>(this, page(pgBorda));
    CMesclar->setName("CMesclar");
    CMesclar->setText(toQString(" Mesclar c\xE9lulas"));
    CMesclar->setGeometry(12, 8, 180, 21);
    // Merging has its own flag. This box is also a child of the border page, so the event filter
    // installed below sets BordersChanged when it is clicked.
    QObject::connect(CMesclar, &QCheckBox::clicked, this, [this] { MergeChanged = true; });
    auto radio = [this, &page](const char* name, const char* text, int y) {
        auto* r = new platform::Control<QRadioButton>(this, page(pgBorda));
        r->setName(name);
        r->setText(toQString(text));
        r->setGeometry(200, y, 200, 21);
        QObject::connect(r, &QRadioButton::clicked, this, [this, r] { FrameKindClick(r); });
        return r;
    };
    RNormal = radio("RNormal", "Borda normal", 8);
    RArredondada = radio("RArredondada", "Borda fundo arredondada", 30);
    CB3D = check(page(pgBorda), "CB3D", "3D", 200, 52);
    // The box stays hidden, but FormatCellsDialog still sets it and reads it to choose border kind
    // 1.
    CB3D->setVisible(false);
    PBordas = new platform::Control<QWidget>(this, page(pgBorda));
    PBordas->setName("PBordas");
    PBordas->setGeometry(12, 36, 170, 170);
    pb = new BorderPicture(*this, PBordas);
    pb->setName("pb");
    pb->setGeometry(0, 0, 170, 170);
    PCorBorda = new ColourPanel(this, page(pgBorda));
    PCorBorda->setName("PCorBorda");
    PCorBorda->setGeometry(200, 80, 60, 23);
    PCorBorda->SetColor(platform::clBlack);
    // cd is created further down, but this handler only runs after the constructor. The border
    // colour changes nothing until the next ToggleBorder uses it.
    PCorBorda->OnClick = [this] {
        cd->Color = PCorBorda->Color();
        if (cd->Execute()) PCorBorda->SetColor(cd->Color);
    };
    // The items are the widths 0 to 5, so the index equals the width, and WidthChoice keeps it for
    // new borders.
    CEspessura = combo(page(pgBorda), "CEspessura", {"0", "1", "2", "3", "4", "5"}, false, 200, 112, 100);
    CEspessura->setItemDelegate(new WidthDelegate(CEspessura));
    QObject::connect(CEspessura, &QComboBox::activated, this, [this](int i) { WidthChoice = i; });
    Button4 = new platform::Control<QPushButton>(this, page(pgBorda));
    Button4->setName("Button4");
    Button4->setText(toQString("<< Borda neutra"));
    Button4->setGeometry(200, 146, 130, 25);
    QObject::connect(Button4, &QPushButton::clicked, this, [this] { NeutralBorder(); });
    // Fundo
    PCorFundo = new ColourPanel(this, page(pgFundo));
    PCorFundo->setName("PCorFundo");
    PCorFundo->setGeometry(12, 16, 120, 60);
    PCorFundo->SetColor(platform::clWhite);
    PCorFundo->OnClick = [this] {
        cd->Color = PCorFundo->Color();
        // Cancelling leaves both the colour and BackgroundChanged as they were.
        if (!cd->Execute()) return;
        PCorFundo->SetColor(cd->Color);
        BackgroundChanged = true;
    };
    // Bloqueio
    CBloqueado = check(page(pgBloqueio), "CBloqueado", " Bloquear", 12, 16);
    // Buttons and the colour dialog.
    auto button = [this](const char* name, const char* caption, int left) {
        auto* b = new platform::Control<QPushButton>(this, this);
        b->setName(name);
        b->setText(toQString(caption));
        b->setGeometry(left, 262, 90, 27);
        return b;
    };
    Button1 = button("Button1", "&OK", 222);
    Button2 = button("Button2", "&Cancelar", 320);
    Button1->setDefault(true);
    // The dialog closes as Accepted or Rejected, which FormatCellsDialog tests before applying
    // anything.
    QObject::connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    cd = new controls::TCorSeleciona(this);
    cd->setName("cd");
    // Changes of any control of a page mark the page's group.
    for (int i = 0; i < FT1->PageCount(); ++i)
        for (QWidget* w : page(i)->findChildren<QWidget*>()) w->installEventFilter(this);
    // The page's controls are re-synced from the stored values whenever the page changes.
    FT1->OnChangeDepois = [this](platform::Component*) { PageChanged(); };
    // Shows the default Font in the label and the sample.
    UpdateFontLabel();
}

void TF_ALGEX_Formato::MarkChanged() {
    // Reached from every key press or mouse release on a page control, so even a click that
    // changes nothing marks the current page's group.
    switch (FT1->GetPageIndex()) {
    case pgNumero: FormatChanged = true; break;
    case pgAlinhamento: AlignmentChanged = true; break;
    case pgFonte: FontChanged = true; break;
    case pgBorda: BordersChanged = true; break;
    case pgFundo: BackgroundChanged = true; break;
    case pgBloqueio: LockChanged = true; break;
    default: break;
    }
}

void TF_ALGEX_Formato::ClearChanges() {
    FormatChanged = FontChanged = BordersChanged = MergeChanged = AlignmentChanged = BackgroundChanged = LockChanged =
        false;
}

bool TF_ALGEX_Formato::eventFilter(QObject* watched, QEvent* event) {
    // A right press on the sample is consumed. Every other event is passed on after possibly
    // marking a change.
    if (watched == LFonteExemplo && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        FontSampleRightClick();
        return true;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonRelease) MarkChanged();
    return QDialog::eventFilter(watched, event);
}

void TF_ALGEX_Formato::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs after the base show, so any flag raised while the controls were filled is dropped and
    // only changes made with the dialog open are applied.
    ClearChanges();
    foundation::TranslateForm(*this, true);
    controls::AddTextureBackground(this);
}

void TF_ALGEX_Formato::UpdateSample() {
    const std::string format = FormatNameToFormat(fromQString(EFormato->currentText()));
    std::string shown = SampleText;
    // An empty format shows the raw text. Otherwise it tries SampleText parsed as a float, then as
    // an integer (0 when it cannot be parsed), and falls back to the raw text if both throw.
    if (!format.empty()) {
        try {
            shown = foundation::Format(format, {foundation::FormatArg(foundation::ParseTolerantFloat(SampleText))});
        } catch (...) {
            try {
                shown = foundation::Format(
                    format, {foundation::FormatArg(std::int64_t{foundation::StrToIntDef(SampleText, 0)})});
            } catch (...) {
                shown = SampleText;
            }
        }
    }
    LFormatoExemplo->setText(toQString(shown));
}

void TF_ALGEX_Formato::UpdateFontLabel() {
    std::string text = Font.name + " " + std::to_string(Font.size) + " pts";
    if (Font.style & 1) text += " Negrito";
    if (Font.style & 2) text += " It\xE1lico";
    if (Font.style & 4) text += " Sublinhado";
    if (Font.style & 8) text += " Tachado";
    LFonte->setText(toQString(text));
    // Style bits 1, 2, 4 and 8 set bold, italic, underline and strike-out. A size of 0 or less
    // shows the sample at 8 points, while the label shows the stored size as it is.
    QFont font(toQString(Font.name), Font.size > 0 ? Font.size : 8);
    font.setBold(Font.style & 1);
    font.setItalic(Font.style & 2);
    font.setUnderline(Font.style & 4);
    font.setStrikeOut(Font.style & 8);
    LFonteExemplo->setFont(font);
    QPalette p = LFonteExemplo->palette();
    p.setColor(QPalette::WindowText, qColour(FontColor));
    LFonteExemplo->setPalette(p);
    LFonteExemplo->setText(toQString(SampleText));
}

void TF_ALGEX_Formato::FontButtonClick() {
    // The colour goes in and out through Font.color, so the chooser starts from the current
    // colour. Cancelling changes nothing.
    Font.color = platform::ColorToRGB(FontColor);
    if (!platform::ui().chooseFont(Font)) return;
    FontColor = Font.color;
    FontChanged = true;
    UpdateFontLabel();
}

void TF_ALGEX_Formato::FontSampleRightClick() {
    cd->Color = FontColor;
    if (!cd->Execute()) return;
    FontColor = cd->Color;
    FontChanged = true;
    UpdateFontLabel();
}

void TF_ALGEX_Formato::ToggleBorder(std::int32_t line) {
    // Lines outside 0 to 5 are ignored. An absent line is switched on with the current width
    // choice and border colour, and a present one becomes -1.
    if (line < 0 || line > 5) return;
    if (BorderWidths[line] < 0) {
        BorderWidths[line] = WidthChoice;
        BorderColours[line] = PCorBorda->Color();
    } else {
        BorderWidths[line] = -1;
    }
    BordersChanged = true;
    pb->update();
}

void TF_ALGEX_Formato::NeutralBorder() {
    // Only resets the tools used by later toggles. Existing borders and BordersChanged stay as
    // they are.
    PCorBorda->SetColor(platform::clBtnFace);
    CEspessura->setCurrentIndex(0);
    WidthChoice = 0;
}

void TF_ALGEX_Formato::FrameKindClick(QRadioButton*) {
    // Any click on a frame kind marks the borders, and choosing the rounded kind also resets the
    // border tools.
    BordersChanged = true;
    if (RArredondada->isChecked()) NeutralBorder();
}

void TF_ALGEX_Formato::PageChanged() {
    // The alignment combos show the stored indices and the width combo shows WidthChoice each time
    // their page opens.
    if (FT1->GetPageIndex() == pgAlinhamento) {
        CAH->setCurrentIndex(HorizontalAlignment);
        CAV->setCurrentIndex(VerticalAlignment);
    } else if (FT1->GetPageIndex() == pgBorda) {
        CEspessura->setCurrentIndex(WidthChoice);
    }
}

// ---- The grid's use ------------------------------------------------------------

void TLGEX::FormatCellsDialog() {
    // Without a selection the current cell stands for one while the dialog
    // runs (a one-cell selection is no selection in the grid's list).
    std::vector<CellRange> ranges;
    for (std::int32_t i = 0; i < SelectionCount(); ++i) ranges.push_back(GetSelection(i));
    const bool madeSelection = ranges.empty();
    if (madeSelection) ranges.push_back(CellRange{Col, Row, Col, Row});
    std::int32_t sampleCol = ranges[0].Left, sampleRow = ranges[0].Top;
    TF_ALGEX_Formato form(this, this);
    // If the sample cell lies in a merged area, the merge box starts checked and the sample moves
    // to the area's top-left. When there was no selection, the whole area becomes the range.
    if (CellRange* area = MergedAreaAt(sampleCol, sampleRow)) {
        form.CMesclar->setChecked(true);
        sampleCol = area->Left;
        sampleRow = area->Top;
        if (madeSelection) ranges[0] = *area;
    }
    const CellRange first = ranges[0];
    const TATRIBUTO attr = *CellAttribute(sampleCol, sampleRow);
    form.SampleText = GetCellText(sampleCol, sampleRow);
    {
        // The blocker keeps editTextChanged from calling UpdateSample and MarkChanged while the
        // stored format is shown. UpdateSample then runs once.
        const QSignalBlocker quiet(form.EFormato);
        form.EFormato->setEditText(toQString(FormatToFormatName(GetCellFormat(sampleCol, sampleRow))));
    }
    form.UpdateSample();
    // The alignment byte holds horizontal in bits 0 to 1 and vertical in bits 2 to 3, plus 64 and
    // 128 for the two boxes. For example, 70 gives horizontal 2, vertical 1 and the 64 box
    // checked.
    form.HorizontalAlignment = attr.Alinhamento & 3;
    form.VerticalAlignment = (attr.Alinhamento >> 2) & 3;
    form.CAH->setCurrentIndex(form.HorizontalAlignment);
    form.CAV->setCurrentIndex(form.VerticalAlignment);
    form.CPreencher->setChecked(attr.Alinhamento & 64);
    form.CAlVertical1->setChecked(attr.Alinhamento & 128);
    // A Fonte of 0, or a name that is empty, becomes Arial.
    form.Font.name = attr.Fonte ? TextAt(attr.Fonte) : std::string("Arial");
    if (form.Font.name.empty()) form.Font.name = "Arial";
    form.Font.size = attr.TamanhoFonte;
    form.Font.style = attr.EstiloFonte;
    form.FontColor = attr.CorFonte;
    form.UpdateFontLabel();
    form.PCorFundo->SetColor(attr.CorFundo);
    form.CBloqueado->setChecked(attr.Bloqueado != 0);
    // Normal is the default. Kind 1 checks the hidden 3D box and kind 7 selects the rounded frame.
    form.RNormal->setChecked(true);
    form.CB3D->setChecked(attr.Borda == 1);
    if (attr.Borda == 7) form.RArredondada->setChecked(true);
    // Borders are read from the first range only and are shown as the starting point for all
    // ranges.
    const AreaBorders borders = GetAreaBorders(first.Left, first.Top, first.Right, first.Bottom);
    for (int i = 0; i < 6; ++i) {
        form.BorderWidths[i] = borders.widths[i];
        form.BorderColours[i] = borders.colours[i];
    }
    if (platform::ui().showModalForm(form) != QDialog::Accepted) return;
    const std::string format = FormatNameToFormat(fromQString(form.EFormato->currentText()));
    // Rebuilds the byte read above: vertical 1, horizontal 2 and the 64 box give 4 + 2 + 64 = 70.
    const std::uint8_t alignment =
        static_cast<std::uint8_t>(form.VerticalAlignment * 4 + form.HorizontalAlignment +
                                  (form.CPreencher->isChecked() ? 64 : 0) + (form.CAlVertical1->isChecked() ? 128 : 0));
    AreaBorders chosen;
    for (int i = 0; i < 6; ++i) {
        chosen.widths[i] = form.BorderWidths[i];
        chosen.colours[i] = form.BorderColours[i];
    }
    // 3D wins over rounded, and anything else is kind 0.
    const std::int32_t kind = form.CB3D->isChecked() ? 1 : form.RArredondada->isChecked() ? 7 : 0;
    // Each changed group is applied to every range, while unchanged groups are left alone, so
    // cells keep their own values for those groups.
    for (const CellRange& r : ranges) {
        if (form.FormatChanged) SetCellFormat(r.Left, r.Top, r.Right, r.Bottom, format);
        if (form.FontChanged)
            SetCellFont(r.Left, r.Top, r.Right, r.Bottom, form.Font.name, form.Font.size,
                        static_cast<std::uint8_t>(form.Font.style), true, form.FontColor);
        if (form.BackgroundChanged) SetCellBackground(r.Left, r.Top, r.Right, r.Bottom, form.PCorFundo->Color());
        if (form.LockChanged) SetCellLocked(r.Left, r.Top, r.Right, r.Bottom, form.CBloqueado->isChecked());
        if (form.AlignmentChanged) SetCellAlignment(r.Left, r.Top, r.Right, r.Bottom, alignment);
        if (form.MergeChanged) {
            if (form.CMesclar->isChecked())
                AddMergedArea(r);
            else
                RemoveMergedArea(r);
        }
        if (form.BordersChanged) SetAreaBorders(r.Left, r.Top, r.Right, r.Bottom, chosen, true, kind);
    }
    // The grid is repainted even when no group changed.
    RepaintAll();
}

}  // namespace spreadsheet
