#pragma once
// TGAG: the progress display of long operations. It shows the progress window
// (TFGAG1GG) or the progress box, and its step `mm` keeps the interface alive
// at a bounded rate: a step within 300 ms of the last accepted one costs one
// tick-count read; an accepted step repaints the bar and processes pending
// messages (at most every 100 ms) and sets `Cancelou` when Esc was pressed
// since the step before or the window's button was clicked.
//
// Display kinds (`Tipo`): 0 the window as laid out; 1 with a raised bevel;
// 2 with a dialog border, the text as its caption and the button visible;
// 3 as 1 without the button; 4 the progress box with text and bar; 7 the
// progress box with the text only; any other kind the window as 0 without
// the text.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/progress_box.h"
#include "foundation/progress_form.h"
#include "foundation/tick_count.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"

namespace foundation {

// An accepted step is at least this far from the one before.
inline constexpr std::int32_t kProgressStepMs = 300;
// The window is repainted and messages processed at most this often.
inline constexpr std::int32_t kProgressRepaintMs = 100;

class TGAG : public platform::Component {
public:
    explicit TGAG(platform::Component* owner);
    ~TGAG() override;

    // ---- Properties ----
    // Set by every accepted step when Esc was pressed since the step before
    // or the window's button was clicked (a click sets it at once and keeps
    // it until the owner clears it).
    bool Cancelou() const { return cancelou_; }
    void SetCancelou(bool value);
    std::int32_t Max = 100;
    std::int32_t Min = 0;
    std::int32_t Posicao() const { return posicao_; }
    // While the display is active, runs mm(Max, Min, value).
    void SetPosicao(std::int32_t value);
    bool Perc = false;  // stored only
    std::int32_t Tipo = 0;
    const std::string& Texto() const { return texto_; }
    // Stores the text and shows it at once.
    void SetTexto(const std::string& value);
    std::string TextoBotao = "ESC - Cancela";
    // "MS Sans Serif", 8 points (drawn with its metric-compatible stand-in).
    const platform::TFont& Fonte() const { return fonte_; }
    void SetFonte(const platform::TFont& value) { fonte_ = value; }
    // Stored; never fired by the component itself.
    std::function<void(platform::Component* Sender)> OnCancela;

    // ---- Methods ----
    // Activates the display. Kinds 4 and 7 show the box; otherwise, when an
    // application window is active, the window is shown over the owner's
    // window (or the active one) and that window is disabled until Desativa.
    void Ativa();
    // Shows the window over the owner and disables the owner (AtivaLeve
    // without an owner).
    void PAtiva();
    // Shows the window without disabling anything.
    void AtivaLeve();
    // Max := max, Min := min, Posicao := min, then Ativa.
    void AtivaMM(std::int32_t max, std::int32_t min);
    // Creates and shows the window (once); `target`, when given, is disabled.
    void AtivaH(QWidget* target);
    // The step; see the header comment.
    void mm(std::int32_t max, std::int32_t min, std::int32_t position) {
        const std::int32_t now = GetTickMilliseconds();
        if (ElapsedTicks(lastStep_, now) <= kProgressStepMs) return;
        acceptStep(now, max, min, position);
    }
    // Ends the display; re-enables the window that the activation disabled.
    void Desativa();
    // Ends the display, re-enables the owner and gives it the focus.
    void PDesativa();
    void DesativaLeve();
    // Re-enables `target` (when given), hides and frees the window, and
    // releases the mouse when a target was given.
    void DesativaH(QWidget* target);

    // ---- State, for callers and tests ----
    bool Active() const { return active_; }
    bool Shown() const { return shown_; }
    TFGAG1GG* Window() const { return window_.data(); }
    ProgressBox* Box() const { return box_.get(); }

private:
    void acceptStep(std::int32_t now, std::int32_t max, std::int32_t min, std::int32_t position);
    QWidget* ownerWindow() const;
    void showBox();
    void hideBox();

    bool cancelou_ = false;
    bool clicked_ = false;  // the window's button was clicked
    std::int32_t posicao_ = 0;
    std::string texto_;
    platform::TFont fonte_;
    bool active_ = false;
    bool shown_ = false;
    std::int32_t lastStep_ = 0;
    std::int32_t lastRepaint_ = 0;
    QPointer<TFGAG1GG> window_;
    // The window the display disabled, re-enabled by Desativa (also after
    // PAtiva) and when the component goes.
    QPointer<QWidget> disabled_;
    std::unique_ptr<ProgressBox> box_;
};

// Called after every activation of any display (Ativa, PAtiva, AtivaLeve)
// with the component, whose Texto and Tipo are what was just shown: for tests
// and diagnostics that follow what the user saw. One observer at a time; an
// empty function removes it.
void SetProgressActivationObserver(std::function<void(const TGAG&)> observer);

// The one progress display that code without a component of its own (the
// spreadsheet) shares. The first call creates it for `owner`, sets the kind
// and the text and activates it; later calls change the text when it
// differs. Then mm(max, min, position).
void UpdateSharedProgress(platform::Component* owner, const std::string& text, std::int32_t kind, std::int32_t max,
                          std::int32_t min, std::int32_t position);
// Desativa, and frees the shared display.
void CloseSharedProgress();
// The shared display, or nullptr.
TGAG* SharedProgress();
// The unit's shutdown: frees a shared display that is still there.
void FinalizeProgressWindowUnit();

}  // namespace foundation
