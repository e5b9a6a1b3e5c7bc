#pragma once
// TLSpin: a drawn up/down button pair that steps a floating-point value
// between bounds while a half is held, repeating after an initial delay.
// TLSpinEdit: an integer entry made of an INI-bound edit and a TLSpin, with
// bounds, maroon text for what cannot be taken, arrow keys and a veto event
// before each change.
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/ini_edit.h"
#include "platform/canvas/bitmap.h"
#include "platform/ui/canvas_widget.h"
#include "platform/ui/component.h"

namespace controls {

using TNotifyEvent = std::function<void(platform::Component* Sender)>;
// Before a change of a spin edit's value; setting `para` vetoes it.
using TOnChangeAntes = std::function<void(platform::Component* Sender, bool& para)>;
using TKeyEvent = std::function<void(platform::Component* Sender, int& key, Qt::KeyboardModifiers shift)>;

class TLSpin : public platform::CanvasWidget, public platform::Component {
public:
    TLSpin(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    TNotifyEvent OnCima;   // after each upward step
    TNotifyEvent OnBaixo;  // after each downward step
    TNotifyEvent OnMuda;   // after every step
    std::int32_t Tempo = 100;  // repeat period in ms
    double Passo = 1.0;
    double Valor = 0.0;
    double Max = 100.0;
    double Min = 0.0;
    // Ends the repetition of the current press at its next step.
    bool ParadeRodar = false;
    // Drawn with silver as the transparent colour.
    platform::TBitmap UpGlyph;
    platform::TBitmap DownGlyph;

    bool UpPressed() const { return up_; }
    bool DownPressed() const { return down_; }
    bool Held() const { return held_; }
    QTimer& RepeatTimer() { return timer_; }
    // One tick of the repeat timer: a step once more than two periods have
    // passed since the press (by the tick count).
    void RepeatTick();

protected:
    void Paint() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void hitTest(int x, int y);
    void step();

    std::int32_t pressTime_ = 0;
    bool up_ = false, down_ = false, held_ = false;
    QTimer timer_;
};

class TLSpinEdit : public QWidget, public platform::Component {
public:
    TLSpinEdit(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    enum class Source { Program, Spin, Edit };

    bool EditorEnabled = true;  // stored only
    bool ForcaMaxMin = false;   // out-of-range typing is corrected instead of flagged
    std::int32_t Increment = 1; // stored only
    std::int32_t Largura = 15;  // width of the spin part
    TNotifyEvent OnChange;
    TOnChangeAntes OnChangeAntes;
    TNotifyEvent OnChangeUser;  // after a change made with the spin
    TKeyEvent OnKeyDown;        // key-down of the edit, passed on
    // Gate of OnChangeAntes and OnChange; set by a key released in the edit.
    bool PermiteEvento = false;
    bool UsaTeclas = true;
    // Push Value to both parts when loading ends.
    bool EventoLogodeCara = true;
    // Copied to the edit when loading ends.
    std::string IniFile;
    std::string IniCampo = "CAMPOS";
    std::string IniVariavel;
    std::string IniDefault;
    bool IniAutoSave = false;
    bool IniAutoload = false;

    std::int32_t Value() const { return value_; }
    // While loading the value is kept for the end of loading; afterwards a
    // change from the program.
    void SetValue(std::int32_t value);
    std::int32_t MaxValue() const { return maxValue_; }
    std::int32_t MinValue() const { return minValue_; }
    void SetMaxValue(std::int32_t value);
    void SetMinValue(std::int32_t value);
    std::string Text() const { return edit_->Text(); }
    std::int32_t Tempo() const { return spin_->Tempo; }
    void SetTempo(std::int32_t value) { spin_->Tempo = value; }
    std::int32_t Passo() const;
    void SetPasso(std::int32_t value) { spin_->Passo = value; }

    TAtlEdit* Edit() const { return edit_; }
    TLSpin* Spin() const { return spin_; }
    platform::TColor EditFontColor() const { return fontColor_; }

    // Stops the current press of the spin from repeating.
    void ParadeRodarSpin();
    // The end of loading: copies the INI binding to the edit and restores
    // it; an integer it restores becomes Value (within the bounds); then the
    // parts are listened to and, with EventoLogodeCara, Value is pushed.
    void Loaded();
    bool Loading() const { return loading_; }

    void ChangeValue(std::int32_t value, Source source);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    void editChanged();
    void spinChanged();
    void setFontColor(platform::TColor color);
    void setEditTextQuietly(const std::string& text);
    void setSpinValueQuietly(double value);
    std::int32_t clampToBounds(std::int32_t value) const;

    TAtlEdit* edit_;
    TLSpin* spin_;
    std::int32_t value_ = 0;
    std::int32_t maxValue_ = 100;
    std::int32_t minValue_ = 0;
    bool editListening_ = false;
    bool spinListening_ = false;
    bool busy_ = false;
    bool forced_ = true;  // the first change always runs
    bool loading_ = true;
    platform::TColor fontColor_ = platform::clWindowText;
};

}  // namespace controls
