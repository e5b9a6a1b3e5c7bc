/*
 * Converts colours between RGB and HSL, builds the palette cells that the paint box draws and
 * hit-tests, and runs the colour form. The palette is rebuilt by PaletteScan from the paint box's
 * size and the two sliders on every paint and mouse event, so drawing and lookup use the same
 * computation. One shared pointer, gForm, holds the open form; the constructor sets it, the
 * destructor clears it, and Execute refuses while it is set. A palette click or the advanced
 * dialog clears the radio buttons, because the colour then matches no system colour.
 */
#include "controls/colour_dialog.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "foundation/integer_text.h"
#include "foundation/translation.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

namespace controls {

using namespace platform;

namespace {

// The flag byte that palette colours, advanced-dialog colours and typed field text receive;
// ColourFieldText shows flagged colours with six digits.
constexpr TColor kFlag = 0x02000000;
// The open form; set by the constructor and cleared by the destructor or FinalizeColourDialogUnit.
TF_CorSeleciona* gForm = nullptr;

// Writes the low digits*4 bits, zero-padded, with the most significant digit first; higher bits
// are dropped. For example, hexDigits(0x1A3, 2) gives "A3".
std::string hexDigits(std::uint32_t value, int digits) {
    std::string out(static_cast<size_t>(digits), '0');
    for (int i = 0; i < digits; ++i) out[static_cast<size_t>(digits - 1 - i)] = "0123456789ABCDEF"[(value >> (4 * i)) & 0xF];
    return out;
}

int channelByte(double value) { return static_cast<int>(std::nearbyint(value * 255.0)); }

// One channel of HSLToRGB; t is brought into 0..1 first. The products are
// written in the order that gives reproducible halves at the rounding.
double channel(double p, double q, double t) {
    // A single shift is enough because callers pass H±1/3 with H in 0..1. For example, H = 0.9
    // gives t = 1.233 for red, which becomes 0.233 and lands on q.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6.0) return p + (q - p) * t * 6.0;
    if (t < 0.5) return q;
    if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

// The red, green and blue bytes of a colour's low three bytes, as text.
std::string rgbText(TColor c) { return hexDigits(c & 0xFF, 2) + hexDigits((c >> 8) & 0xFF, 2) + hexDigits((c >> 16) & 0xFF, 2); }

}  // namespace

// Reads red from the low byte, green from the next and blue from the third. A grey (max equal to
// min) returns with only L set and H = S = 0.
HSL RGBToHSL(TColor color) {
    const double r = (color & 0xFF) / 255.0, g = ((color >> 8) & 0xFF) / 255.0, b = ((color >> 16) & 0xFF) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    HSL out;
    out.L = (mx + mn) / 2;
    if (mx == mn) return out;
    const double d = mx - mn;
    // At L = 0.5 both forms of S are equal; the first is the exact one.
    out.S = out.L <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    // The hue from each channel's distance to the maximum: the same values
    // as (green - blue) / d and its kin, without their rounding at sector edges.
    const double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
    // Ties between channels go to red first, then green. For pure green (0,1,0), rc = bc = 1, so H
    // = 2 + 1 - 1 = 2, which is 1/3 after the division by 6.
    if (r == mx)
        out.H = bc - gc;
    else if (g == mx)
        out.H = 2.0 + rc - bc;
    else
        out.H = 4.0 + gc - rc;
    out.H /= 6;
    // When red is the maximum and blue exceeds green, bc - gc is negative; one turn brings it into
    // 0..1.
    if (out.H < 0) out.H += 1;
    return out;
}

TColor HSLToRGB(double H, double S, double L) {
    if (S == 0) {
        const int v = channelByte(L);
        return RGB(v, v, v);
    }
    const double q = L <= 0.5 ? L * (1 + S) : L + S - L * S;
    const double p = 2 * L - q;
    return RGB(channelByte(channel(p, q, H + 1.0 / 3.0)), channelByte(channel(p, q, H)),
               channelByte(channel(p, q, H - 1.0 / 3.0)));
}

// Six greys (0 to 255 in steps of 51), then six pure colours left unadjusted, then the 6x6x6 cube:
// 6 + 6 + 216 = 228 cells.
std::vector<PaletteCell> PaletteScan(int boxWidth, int boxHeight, int saturation, int luminosity) {
    std::vector<TColor> base;
    std::vector<bool> adjusted;
    for (int v = 0; v <= 255; v += 51) {
        base.push_back(RGB(v, v, v));
        adjusted.push_back(true);
    }
    for (TColor c : {clBlue, clLime, clAqua, clRed, clFuchsia, clYellow}) {
        base.push_back(c);
        adjusted.push_back(false);
    }
    for (int r = 0; r <= 255; r += 51)
        for (int g = 0; g <= 255; g += 51)
            for (int b = 0; b <= 255; b += 51) {
                base.push_back(RGB(r, g, b));
                adjusted.push_back(true);
            }
    // Sizes are doubles so the 12 columns and 19 rows span the whole box; a 151x205 box gives
    // cells about 12.58 by 10.79.
    const double w = boxWidth / 12.0, h = boxHeight / 19.0;
    std::vector<PaletteCell> cells;
    cells.reserve(base.size());
    for (size_t i = 0; i < base.size(); ++i) {
        PaletteCell cell;
        // Cell i sits at column i % 12 of row i / 12, so the greys and pure colours fill row 0 and
        // cell 13 is column 1 of row 1.
        cell.x = static_cast<double>(i % 12) * w;
        cell.y = static_cast<double>(i / 12) * h;
        cell.width = w;
        cell.height = h;
        TColor c = base[i];
        if (adjusted[i]) {
            HSL hsl = RGBToHSL(c);
            // Saturation scales by slider/100, so the default 30 keeps 30% of it. Lightness scales
            // by slider/50, capped at 1, so 50 leaves it unchanged and 55 turns 0.6 into 0.66;
            // black stays black.
            hsl.S = hsl.S * saturation / 100.0;
            if (hsl.L > 0) hsl.L = std::min(1.0, hsl.L * luminosity / 50.0);
            c = HSLToRGB(hsl.H, hsl.S, hsl.L);
        }
        // Every cell is flagged, the unadjusted pure colours included.
        cell.color = c | kFlag;
        cells.push_back(cell);
    }
    return cells;
}

// A linear scan, so an edge shared by two neighbours belongs to the earlier cell.
TColor PaletteLookup(const std::vector<PaletteCell>& cells, double x, double y) {
    for (const PaletteCell& c : cells)
        if (x >= c.x && x <= c.x + c.width && y >= c.y && y <= c.y + c.height) return c.color;
    return clBtnFace;
}

std::string ColourFieldText(TColor color) {
    if ((color >> 24) == 0x02) return hexDigits(color & 0xFFFFFF, 6);
    return hexDigits(color, 8);
}

TColor ColourFromFieldText(const std::string& text) {
    // The "$" prefix makes the text read as hexadecimal.
    std::int32_t v = foundation::StrToIntDef("$" + text, 0);
    // Compared as signed, so "FF0000" becomes 0x02FF0000, while "03000000" is kept as typed.
    if (v <= static_cast<std::int32_t>(kFlag)) v += static_cast<std::int32_t>(kFlag);
    return static_cast<TColor>(v);
}

// ---- TCorSeleciona ---------------------------------------------------------------

TCorSeleciona::TCorSeleciona(Component* owner) : Component(owner) {}

// The form has no owner and is destroyed when this returns, which clears gForm. Checking the radio
// that matches Color fires its toggled handler, which sets the same colour again.
bool TCorSeleciona::Execute() {
    if (gForm) return false;
    auto form = std::make_unique<TF_CorSeleciona>(nullptr);
    form->SetFormColor(Color);
    const TColor system[5] = {clWindow, clBtnFace, clBtnShadow, clBtnHighlight, clWindowText};
    const auto radios = form->RadioButtons();
    for (int i = 0; i < 5; ++i)
        if (Color == system[i]) radios[static_cast<size_t>(i)]->setChecked(true);
    ui().showModalForm(*form);
    // Only the OK button sets confirmed; any other way of closing leaves it false.
    const bool ok = form->confirmed;
    if (ok) Color = form->PreviewColor();
    return ok;
}

// ---- TF_CorSeleciona -------------------------------------------------------------

TF_CorSeleciona::PaintBox::PaintBox(TF_CorSeleciona& form, QWidget* parent)
    : CanvasWidget(parent), Component(&form), form_(form) {
    // Without tracking, moves with no button held would not update the RGB readout.
    setMouseTracking(true);
}

// Fills the background with clBtnFace, then each cell with its double edges rounded to the nearest
// pixel.
void TF_CorSeleciona::PaintBox::Paint() {
    TCanvas& c = Canvas();
    c.Brush = TBrush{};
    c.Brush.Color = clBtnFace;
    c.FillRect({0, 0, width(), height()});
    for (const PaletteCell& cell : form_.Palette()) {
        c.Brush.Color = cell.color;
        c.FillRect({static_cast<int>(std::nearbyint(cell.x)), static_cast<int>(std::nearbyint(cell.y)),
                    static_cast<int>(std::nearbyint(cell.x + cell.width)),
                    static_cast<int>(std::nearbyint(cell.y + cell.height))});
    }
}

void TF_CorSeleciona::PaintBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    runGuarded("TF_CorSeleciona.pbMouseMove", [&] { form_.pbMouseMove(at.x(), at.y()); });
}

void TF_CorSeleciona::PaintBox::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    runGuarded("TF_CorSeleciona.pbMouseDown", [&] { form_.pbMouseDown(at.x(), at.y()); });
}

namespace {

// Creates the control under parent for owner, converts the caption with toQString and keeps the
// English text in hint.
template <class W>
Control<W>* captioned(Component* owner, QWidget* parent, const char* name, const char* caption, const char* english,
                      const QRect& where) {
    auto* w = new Control<W>(owner, parent);
    w->setName(name);
    w->setText(toQString(caption));
    w->hint = english;
    w->setGeometry(where);
    return w;
}

}  // namespace

// Registers itself as gForm first, so Execute sees it for the form's whole life.
TF_CorSeleciona::TF_CorSeleciona(Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    gForm = this;
    setName("F_CorSeleciona");
    setWindowTitle("Cor");
    hint = "Color";
    setFixedSize(392, 300);

    sb = new Control<QScrollArea>(this, this);
    sb->setName("sb");
    sb->setGeometry(8, 8, 157, 211);
    // Created without a parent; setWidget moves it into the scroll area.
    pb = new PaintBox(*this, nullptr);
    pb->setName("pb");
    pb->resize(151, 205);
    sb->setWidget(pb);

    Label1 = captioned<QLabel>(this, this, "Label1", "Cor: ", "Color: ", QRect(176, 10, 50, 18));
    PCor = new TMPanel(this, this);
    PCor->setName("PCor");
    PCor->BevelOuter = bvLowered;
    PCor->setGeometry(230, 8, 60, 24);
    LCor1 = new Control<QLineEdit>(this, this);
    LCor1->setName("LCor1");
    LCor1->setFrame(false);
    LCor1->setGeometry(296, 10, 88, 20);
    LMensagem = new Control<QLabel>(this, this);
    LMensagem->setName("LMensagem");
    LMensagem->setGeometry(176, 36, 208, 18);
    Label2 = captioned<QLabel>(this, this, "Label2", "Satura\xE7\xE3o", "Saturation", QRect(176, 58, 100, 18));
    Sat1 = new Control<QSlider>(this, this);
    Sat1->setName("Sat1");
    Sat1->setOrientation(Qt::Horizontal);
    Sat1->setRange(0, 100);
    Sat1->setValue(30);
    Sat1->setGeometry(176, 76, 208, 22);
    Label3 = captioned<QLabel>(this, this, "Label3", "Luminosidade", "Luminosity", QRect(176, 100, 100, 18));
    Lum1 = new Control<QSlider>(this, this);
    Lum1->setName("Lum1");
    Lum1->setOrientation(Qt::Horizontal);
    Lum1->setRange(0, 100);
    Lum1->setValue(55);
    Lum1->setGeometry(176, 118, 208, 22);

    GroupBox1 = new Control<QGroupBox>(this, this);
    GroupBox1->setName("GroupBox1");
    GroupBox1->setTitle(" Cores do windows ");
    GroupBox1->hint = " Windows colors ";
    GroupBox1->setGeometry(176, 144, 208, 112);
    RCorWindow = captioned<QRadioButton>(this, GroupBox1, "RCorWindow", "Janela", "Window", QRect(8, 18, 96, 18));
    RCorBtnFace = captioned<QRadioButton>(this, GroupBox1, "RCorBtnFace", "Face do bot\xE3o", "Button face", QRect(8, 40, 96, 18));
    RCorBtnShadow = captioned<QRadioButton>(this, GroupBox1, "RCorBtnShadow", "Sombra (bot\xE3o)", "Button shadow", QRect(8, 62, 120, 18));
    RCorBtnHighLight = captioned<QRadioButton>(this, GroupBox1, "RCorBtnHighLight", "Luz (bot\xE3o)", "Button HighLight", QRect(8, 84, 120, 18));
    RCorWindowText = captioned<QRadioButton>(this, GroupBox1, "RCorWindowText", "Texto", "Text", QRect(110, 18, 90, 18));

    Button1 = captioned<QPushButton>(this, this, "Button1", "&OK", "", QRect(8, 264, 88, 28));
    Button1->setDefault(true);
    Button2 = captioned<QPushButton>(this, this, "Button2", "&Cancelar", "Cancel", QRect(104, 264, 88, 28));
    Button3 = captioned<QPushButton>(this, this, "Button3", "Avan\xE7" "ado...", "Advanced...", QRect(296, 264, 88, 28));

    const TColor system[5] = {clWindow, clBtnFace, clBtnShadow, clBtnHighlight, clWindowText};
    const auto radios = RadioButtons();
    for (int i = 0; i < 5; ++i) {
        const TColor color = system[i];
        // Each radio captures its own colour. Only the toggle to on acts, so the button that turns
        // off overwrites nothing.
        QObject::connect(radios[static_cast<size_t>(i)], &QRadioButton::toggled, this, [this, color](bool on) {
            if (on) runGuarded("TF_CorSeleciona radio", [&] { SetFormColor(color); });
        });
    }
    // The palette depends on both sliders, so any change repaints it.
    QObject::connect(Sat1, &QSlider::valueChanged, this, [this] { pb->Repaint(); });
    QObject::connect(Lum1, &QSlider::valueChanged, this, [this] { pb->Repaint(); });
    // muteField_ skips this while SetFormColor writes the field, so only typed text is parsed
    // again.
    QObject::connect(LCor1, &QLineEdit::textChanged, this, [this] {
        if (!muteField_) runGuarded("TF_CorSeleciona.LCor1Change", [this] { LCor1Change(); });
    });
    // confirmed is set before accept, so Execute reads it after the modal loop ends.
    QObject::connect(Button1, &QPushButton::clicked, this, [this] {
        confirmed = true;
        accept();
    });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(Button3, &QPushButton::clicked, this, [this] { runGuarded("TF_CorSeleciona.Button3Click", [this] { Button3Click(); }); });

    foundation::TranslateForm(*this, false);
}

TF_CorSeleciona::~TF_CorSeleciona() {
    // Clears gForm only when it still points at this form.
    if (gForm == this) gForm = nullptr;
}

TF_CorSeleciona* TF_CorSeleciona::Current() { return gForm; }

std::array<QRadioButton*, 5> TF_CorSeleciona::RadioButtons() const {
    return {RCorWindow, RCorBtnFace, RCorBtnShadow, RCorBtnHighLight, RCorWindowText};
}

std::vector<PaletteCell> TF_CorSeleciona::Palette() const {
    return PaletteScan(pb->width(), pb->height(), Sat1->value(), Lum1->value());
}

void TF_CorSeleciona::SetFormColor(TColor color) {
    PCor->Color = color;
    PCor->Repaint();
    // Mutes the field's change handler so the written text is not parsed back into the preview.
    muteField_ = true;
    LCor1->setText(toQString(ColourFieldText(color)));
    muteField_ = false;
}

// Turns off exclusivity, unchecks each button with signals blocked so no toggled handler resets
// the colour, then restores exclusivity.
void TF_CorSeleciona::ClearRadioButtons() {
    // Radio buttons of one group cannot all be cleared while they exclude each other.
    for (QRadioButton* r : RadioButtons()) r->setAutoExclusive(false);
    for (QRadioButton* r : RadioButtons()) {
        // Keeps the earlier blocking state so it can be put back afterwards.
        const bool blocked = r->blockSignals(true);
        r->setChecked(false);
        r->blockSignals(blocked);
    }
    for (QRadioButton* r : RadioButtons()) r->setAutoExclusive(true);
}

void TF_CorSeleciona::pbMouseMove(int x, int y) {
    LMensagem->setText(toQString(rgbText(PaletteLookup(Palette(), x, y))));
}

// Shows the clicked cell's RGB, adopts its colour and clears the system-colour radios.
void TF_CorSeleciona::pbMouseDown(int x, int y) {
    const TColor c = PaletteLookup(Palette(), x, y);
    LMensagem->setText(toQString(rgbText(c)));
    SetFormColor(c);
    ClearRadioButtons();
}

void TF_CorSeleciona::LCor1Change() {
    TColor c = 0;
    // If the guarded parse does not complete, c stays 0 and the preview shows that.
    runGuarded("TF_CorSeleciona.LCor1Change", [&] { c = ColourFromFieldText(fromQString(LCor1->text())); });
    PCor->Color = c;
    PCor->Repaint();
}

// Opens the platform dialog on the preview's RGB; a cancel changes nothing, and a chosen colour is
// flagged and clears the radios.
void TF_CorSeleciona::Button3Click() {
    std::uint32_t rgb = colorRGB(PCor->Color);
    if (!ui().chooseColor(rgb)) return;
    SetFormColor((rgb & 0xFFFFFF) | kFlag);
    ClearRadioButtons();
}

void FinalizeColourDialogUnit() {
    delete gForm;  // its destructor forgets it
    gForm = nullptr;
}

}  // namespace controls
