#pragma once
// TCorSeleciona: the colour selector. Execute opens TF_CorSeleciona (one at a
// time in the process): a palette of 228 cells whose saturation and lightness
// two track bars shift, radio buttons for five system colours, the colour as
// hexadecimal text, a preview, and "Avancado..." for the platform's full
// colour dialog. HSL values are doubles in 0..1 (hue a full turn).
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/panel_button.h"
#include "platform/canvas/bitmap.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"

namespace controls {

struct HSL {
    double H = 0, S = 0, L = 0;
};
HSL RGBToHSL(platform::TColor color);
// Channels rounded to the nearest byte, halves to even; no flag byte.
platform::TColor HSLToRGB(double H, double S, double L);

// The palette's 228 cells (19 rows of 12) for a paint box of the given size
// and the track bars' positions: colours carry the flag byte 0x02.
struct PaletteCell {
    double x = 0, y = 0, width = 0, height = 0;
    platform::TColor color = 0;
};
std::vector<PaletteCell> PaletteScan(int boxWidth, int boxHeight, int saturation, int luminosity);
// The colour of the first cell holding the point (edges included); clBtnFace for none.
platform::TColor PaletteLookup(const std::vector<PaletteCell>& cells, double x, double y);
// The colour as the hexadecimal field shows it: six digits when its flag
// byte is 0x02, else eight.
std::string ColourFieldText(platform::TColor color);
// What typed hexadecimal text previews: "$" + text as a 32-bit number (0 when
// unreadable), 0x02000000 added unless it is above that as a signed number.
platform::TColor ColourFromFieldText(const std::string& text);

enum TCorDialogOption : unsigned {
    cdFullOpen = 1,
    cdPreventFullOpen = 2,
    cdShowHelp = 4,
    cdSolidColor = 8,
    cdAnyColor = 16,
};

class TF_CorSeleciona;

class TCorSeleciona : public platform::Component {
public:
    explicit TCorSeleciona(platform::Component* owner);

    platform::TColor Color = platform::clBlack;
    unsigned Options = 0;  // TCorDialogOption bits; stored only
    std::vector<std::string> CustomColors;  // stored only
    std::int32_t Tipo = 0, Padrao = 0;      // stored only
    platform::TBitmap Textura;              // stored only

    // False at once while a colour form is open; otherwise shows the form
    // and, when the user confirmed, keeps the preview's colour.
    bool Execute();
};

class TF_CorSeleciona : public QDialog, public platform::Component {
public:
    TF_CorSeleciona(platform::Component* owner, QWidget* parent = nullptr);
    ~TF_CorSeleciona() override;
    QObject* qobject() override { return this; }

    // The open form, or nullptr.
    static TF_CorSeleciona* Current();

    // The palette's paint box.
    class PaintBox : public platform::CanvasWidget, public platform::Component {
    public:
        PaintBox(TF_CorSeleciona& form, QWidget* parent);
        QObject* qobject() override { return this; }

    protected:
        void Paint() override;
        void mouseMoveEvent(QMouseEvent* event) override;
        void mousePressEvent(QMouseEvent* event) override;

    private:
        TF_CorSeleciona& form_;
    };
    platform::Control<QScrollArea>* sb;
    PaintBox* pb;
    TMPanel* PCor;
    platform::Control<QLineEdit>* LCor1;
    platform::Control<QLabel>* LMensagem;
    platform::Control<QSlider>* Sat1;
    platform::Control<QSlider>* Lum1;
    platform::Control<QGroupBox>* GroupBox1;
    platform::Control<QRadioButton>* RCorWindow;
    platform::Control<QRadioButton>* RCorBtnFace;
    platform::Control<QRadioButton>* RCorBtnShadow;
    platform::Control<QRadioButton>* RCorBtnHighLight;
    platform::Control<QRadioButton>* RCorWindowText;
    platform::Control<QPushButton>* Button1;
    platform::Control<QPushButton>* Button2;
    platform::Control<QPushButton>* Button3;
    platform::Control<QLabel>* Label1;
    platform::Control<QLabel>* Label2;
    platform::Control<QLabel>* Label3;
    bool confirmed = false;

    void SetFormColor(platform::TColor color);
    platform::TColor PreviewColor() const { return PCor->Color; }
    // The palette as the paint box shows it now.
    std::vector<PaletteCell> Palette() const;
    void pbMouseMove(int x, int y);
    void pbMouseDown(int x, int y);
    void LCor1Change();
    void Button3Click();
    void ClearRadioButtons();
    // The radio buttons in the order of their system colours.
    std::array<QRadioButton*, 5> RadioButtons() const;

private:
    bool muteField_ = false;
};

// The unit's shut-down: a colour form still open is released.
void FinalizeColourDialogUnit();

}  // namespace controls
