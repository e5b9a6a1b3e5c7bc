#pragma once
// TMulfig: a grid of flat buttons laid out from a list of captions, each
// optionally showing an image, reporting which one was pressed. Buttons flow
// left to right and wrap into rows; a caption "-" is a narrow separator.
// Tipo 0 latches the selection, Tipo 1 makes momentary buttons (pressed while
// held, back to no selection on release). Tool bars, palettes and the
// on-screen keyboard of the touch-screen dialogs are made of it.
#include <cstdint>
#include <functional>

#include "controls/image_slots.h"
#include "controls/tab_strip.h"
#include "database/string_list.h"
#include "platform/canvas/bitmap.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/geometry.h"
#include "platform/canvas/graphics_objects.h"

namespace controls {

// Called after each button is drawn: its index, its inside (one pixel in
// from its frame) and the control's canvas.
using TOnDesenhaMulfig = std::function<void(platform::Component* Sender, std::int32_t Valor, std::int32_t x1,
                                            std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                            platform::TCanvas& canvas1)>;

// The button colour of every grid whose UsaCorBotao is off (initially the
// button face colour).
platform::TColor MulfigFaceColor();
void SetMulfigFaceColor(platform::TColor color);

class TMulfig : public platform::Control<platform::CanvasWidget> {
public:
    // What one layout pass does besides walking the buttons.
    enum class Pass { HitTest, PaintAll, AutoSize, PaintSelected, Measure, Hover };

    TMulfig(platform::Component* owner, QWidget* parent);

    TOnDesenhaMulfig OnDesenhaMulfig;
    TOnAntesSeleciona OnAntesSeleciona;
    TNotifyEvent OnDepoisSeleciona;
    TNotifyEvent OnClick;  // the standard click of the control (press and release on it)
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    bool MostraHints = false;
    database::TStringList Lista;   // the captions
    database::TStringList Lista2;  // stored with the control, not shown
    bool Vertical = false;         // stored only
    // 0 latched, 1 momentary, other values: selection without redraw.
    std::int32_t Tipo = 1;
    std::int32_t DX = 1, DY = 1;
    bool W98 = true;
    bool SemEvento = false;
    bool Individual = true;
    std::int32_t LargX = 23, LargY = 26;
    std::int32_t BordaX = 1, BordaY = 2;
    std::int32_t FiguraNum = 0;
    bool Ctl3D = false;
    bool AutoMenu = false;  // stored only
    bool UsaCorBotao = false;
    platform::TColor CorBotao = platform::clBtnFace;
    platform::TFont Font;

    std::int32_t Valor() const { return valor_; }
    // Unless SemEvento: the before-event may veto or change; then Valor, and
    // unless SemEvento the after-event and a whole redraw.
    void SetValor(std::int32_t value);
    database::TStringList& GetLista() { return Lista; }
    database::TStringList& GetLista2() { return Lista2; }
    void SetLista(const database::TStringList& list) { Lista = list; }
    void SetLista2(const database::TStringList& list) { Lista2 = list; }
    void SetLargX(std::int32_t value) { LargX = value; }
    // (0, 0, measured right, measured bottom) of a measuring layout pass.
    void MeasureButtons(platform::TRect& rect);

    // The image of slot FiguraNum (an empty 24-bit one is made when missing),
    // and its replacement.
    platform::TBitmap& Figura() { return images_.figura(FiguraNum); }
    void SetFigura(const platform::TGraphic& picture) { images_.setFigura(FiguraNum, picture); }
    bool FiguraInsere() const { return false; }
    bool FiguraApaga() const { return false; }
    // The design-time commands: after the confirmation, an empty slot at
    // FiguraNum (the following images one slot up) or FiguraNum's image
    // deleted (the following ones one slot down). Both stay false.
    void SetFiguraInsere(bool value);
    void SetFiguraApaga(bool value);
    ImageSlots& Images() { return images_; }
    // The images as the form streams them ("BBitmap" + index) and back.
    std::vector<std::pair<std::string, QByteArray>> WriteImages() const;
    bool ReadImage(const std::string& name, const QByteArray& bytes);
    // The end of loading: the images' greys become the shared face colour.
    void Loaded();

    // One layout pass; the index hit in HitTest mode, else -1. `index` is the
    // selected button (PaintAll, PaintSelected) or the one under the pointer (Hover).
    std::int32_t Layout(Pass pass, std::int32_t index, int px = 0, int py = 0);
    std::int32_t HitTest(int x, int y) { return Layout(Pass::HitTest, -1, x, y); }
    // The whole redraw (what painting the control does).
    void Redraw();
    bool Held() const { return held_; }

protected:
    void Paint() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    enum class State { Raised, Pressed, Separator };
    platform::TColor buttonColour() const;
    void drawButton(int x1, int y1, int x2, int y2, State state, int index);
    void afterDraw(int index, int x1, int y1, int x2, int y2);
    void hintAt(int x, int y);
    void trackHeld(int x, int y);
    void invertFocus();
    // Draws straight on the control's image and shows it.
    void partial(const std::function<void()>& draw);

    std::int32_t valor_ = -1;
    std::int32_t lastHint_ = -100;
    double runningBottom_ = 0;
    bool autoSizing_ = false;
    bool held_ = false;
    bool pressedOnControl_ = false;
    platform::TRect measured_;
    ImageSlots images_;
    platform::TBitmap offscreen_;
};

}  // namespace controls
