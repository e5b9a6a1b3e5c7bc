#pragma once
// TF_ALGEX_Formato: the cell format dialog (number format, alignment, font,
// borders, background, lock, merging, frame kind). Each page's controls mark
// their group as changed; the grid applies only the marked groups.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>
#include <string>

#include "controls/colour_dialog.h"
#include "controls/page_control.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/ui/ui_service.h"

namespace spreadsheet {

// A shown format name as the stored format ("0.2" gives "%0.2f") and back.
std::string FormatNameToFormat(const std::string& name);
std::string FormatToFormatName(const std::string& format);

// The border line a click at (x, y) of a width x height border picture picks:
// 0 left, 1 top, 2 right, 3 bottom, 4 inner horizontal, 5 inner vertical,
// -1 none.
std::int32_t BorderHitZone(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

// A panel showing a colour; a click raises its handler.
class ColourPanel : public QWidget, public platform::Component {
public:
    ColourPanel(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }
    platform::TColor Color() const { return colour_; }
    void SetColor(platform::TColor colour);
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    platform::TColor colour_ = platform::clBlack;
};

class TF_ALGEX_Formato;

// The border picture: the frame and the two inner lines; a click toggles one.
class BorderPicture : public QWidget, public platform::Component {
public:
    BorderPicture(TF_ALGEX_Formato& form, QWidget* parent);
    QObject* qobject() override { return this; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TF_ALGEX_Formato& form_;
};

class TF_ALGEX_Formato : public QDialog, public platform::Component {
public:
    enum Page { pgNumero, pgAlinhamento, pgFonte, pgBorda, pgFundo, pgBloqueio };
    explicit TF_ALGEX_Formato(platform::Component* owner, QWidget* parent = nullptr);
    QObject* qobject() override { return this; }

    controls::TFT* FT1;
    platform::Control<QComboBox>* EFormato;
    platform::Control<QLabel>* LFormatoExemplo;
    platform::Control<QComboBox>* CAH;
    platform::Control<QComboBox>* CAV;
    platform::Control<QCheckBox>* CPreencher;
    platform::Control<QCheckBox>* CAlVertical1;
    platform::Control<QLabel>* LFonte;
    platform::Control<QPushButton>* Button3;
    platform::Control<QLabel>* LFonteExemplo;
    platform::Control<QCheckBox>* CMesclar;
    platform::Control<QRadioButton>* RNormal;
    platform::Control<QRadioButton>* RArredondada;
    platform::Control<QCheckBox>* CB3D;
    platform::Control<QWidget>* PBordas;
    BorderPicture* pb;
    ColourPanel* PCorBorda;
    platform::Control<QComboBox>* CEspessura;
    platform::Control<QPushButton>* Button4;
    ColourPanel* PCorFundo;
    platform::Control<QCheckBox>* CBloqueado;
    platform::Control<QPushButton>* Button1;  // &OK
    platform::Control<QPushButton>* Button2;  // &Cancelar
    controls::TCorSeleciona* cd;

    // The font of the font dialog and its colour.
    platform::FontChoice Font{"Arial", 8, 0, 0};
    platform::TColor FontColor = platform::clBlack;

    // Form state.
    std::int32_t HorizontalAlignment = 0, VerticalAlignment = 0;
    std::int32_t WidthChoice = 1;
    std::string SampleText = "Exemplo";
    // Left, top, right, bottom, inner horizontal, inner vertical; -1: no line.
    std::int32_t BorderWidths[6] = {-1, -1, -1, -1, -1, -1};
    platform::TColor BorderColours[6] = {0, 0, 0, 0, 0, 0};
    bool FormatChanged = false, FontChanged = false, BordersChanged = false, MergeChanged = false,
         AlignmentChanged = false, BackgroundChanged = false, LockChanged = false;

    // Marks the group of the page showing as changed.
    void MarkChanged();
    void ClearChanges();
    void UpdateSample();
    void UpdateFontLabel();
    // Toggles one border line (BorderHitZone's numbering).
    void ToggleBorder(std::int32_t line);
    void NeutralBorder();
    void PageChanged();
    void FontButtonClick();
    void FontSampleRightClick();
    void FrameKindClick(QRadioButton* button);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace spreadsheet
