/*
 * Implements TGAG, which shows progress in a TFGAG1GG window for most kinds or in a ProgressBox
 * for kinds 4 and 7, and the one shared TGAG kept in gShared. Activation sets active_, creates the
 * display once, may disable an owner window recorded in disabled_, and then tells the activation
 * observer; DesativaH or hideBox undoes it. mm throttles the steps, and acceptStep repaints and
 * folds Esc and the button into cancelou_. window_ and disabled_ are QPointers, so a widget
 * deleted elsewhere reads as null.
 */
#include "foundation/progress_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <utility>

#include "platform/ui/esc_latch.h"
#include "platform/base/guard.h"
#include "platform/ui/show_now.h"
#include "platform/base/text1252.h"

namespace foundation {
namespace {

// The TGAG destructor clears this, so deleting the shared component by any path leaves no stale
// pointer.
TGAG* gShared = nullptr;

bool isBoxKind(std::int32_t kind) { return kind == 4 || kind == 7; }

std::function<void(const TGAG&)>& activationObserver() {
    static std::function<void(const TGAG&)> observer;
    return observer;
}

// An empty std::function tests false, so with no observer nothing is called.
void notifyActivation(const TGAG& g) {
    if (auto& observer = activationObserver()) observer(g);
}

}  // namespace

void SetProgressActivationObserver(std::function<void(const TGAG&)> observer) {
    activationObserver() = std::move(observer);
}

TGAG::TGAG(platform::Component* owner) : Component(owner) {}

TGAG::~TGAG() {
    if (gShared == this) gShared = nullptr;
    // A display still up when the component goes must not leave a window
    // behind, nor the form it disabled unusable.
    box_.reset();
    if (disabled_) disabled_->setEnabled(true);
    // A window already deleted leaves the QPointer null, and deleting null does nothing.
    delete window_.data();
}

void TGAG::SetCancelou(bool value) {
    cancelou_ = value;
    // Setting it leaves clicked_ alone, so the next accepted step recomputes cancelou_ from Esc
    // and clicked_ and may clear it.
    if (!value) clicked_ = false;
}

void TGAG::SetPosicao(std::int32_t value) {
    posicao_ = value;
    // Goes through mm, so a position set within 300 ms of the last accepted step is stored but not
    // painted.
    if (active_) mm(Max, Min, value);
}

void TGAG::SetTexto(const std::string& value) {
    texto_ = value;
    if (isBoxKind(Tipo)) {
        if (box_) box_->SetText(value);
        return;
    }
    if (!window_) return;
    const QString text = platform::toQString(value);
    if (Tipo == 0 || Tipo == 1 || Tipo == 3) {
        // Compared first so an unchanged text costs no repaint; repaint paints at once rather than
        // waiting for the event loop.
        if (window_->LTexto->text() != text) {
            window_->LTexto->setText(text);
            window_->LTexto->repaint();
        }
    } else if (Tipo == 2) {
        if (window_->windowTitle() != text) window_->setWindowTitle(text);
    }
}

QWidget* TGAG::ownerWindow() const {
    // The owner may be a form, a control on one, or a component without a
    // window of its own: the nearest owner with a window decides.
    for (platform::Component* c = owner(); c; c = c->owner())
        if (auto* w = c->as<QWidget>()) return w->window();
    return nullptr;
}

void TGAG::Ativa() {
    active_ = true;
    if (isBoxKind(Tipo)) {
        showBox();
    } else if (QWidget* activeForm = QApplication::activeWindow()) {
        QWidget* target = ownerWindow();
        if (!target) target = activeForm;
        // The progress window itself is active: nothing is disabled, and AtivaH returns at once.
        if (target == window_.data()) target = nullptr;  // already up
        AtivaH(target);
    } else {
        AtivaH(nullptr);
    }
    notifyActivation(*this);
}

void TGAG::PAtiva() {
    QWidget* target = ownerWindow();
    active_ = true;
    AtivaH(target);
    notifyActivation(*this);
}

void TGAG::AtivaLeve() {
    active_ = true;
    AtivaH(nullptr);
    notifyActivation(*this);
}

void TGAG::AtivaMM(std::int32_t max, std::int32_t min) {
    Max = max;
    Min = min;
    SetPosicao(min);
    Ativa();
}

void TGAG::AtivaH(QWidget* target) {
    // A second activation keeps the window as it is and disables no new target.
    if (window_) return;
    window_ = new TFGAG1GG(owner());
    cancelou_ = false;
    clicked_ = false;
    // The click sets cancelou_ at once; clicked_ keeps acceptStep from clearing it again.
    window_->OnBtClick = [this] {
        clicked_ = true;
        cancelou_ = true;
    };
    window_->LayOutForKind(Tipo);

    platform::TFont face = window_->FormFont();
    // The face name follows Fonte only when a window is disabled; the height always does.
    if (target) face.Name = fonte_.Name;
    face.setHeight(fonte_.Height());
    window_->SetFormFont(face);

    const QString text = platform::toQString(texto_);
    if (Tipo == 0 || Tipo == 1 || Tipo == 3)
        window_->LTexto->setText(text);
    else if (Tipo == 2)
        window_->setWindowTitle(text);
    window_->Bt->setText(platform::toQString(TextoBotao));

    if (target) {
        target->setEnabled(false);
        disabled_ = target;
    }
    platform::showAndPaintNow(window_);
    platform::escPressedSinceLastQuery();  // a press from before does not count
    // Painted with the stored position right after show, so the bar appears before the first
    // accepted step.
    window_->mg->MM(Max, Min, posicao_);
    window_->repaint();
    shown_ = true;
}

void TGAG::acceptStep(std::int32_t now, std::int32_t max, std::int32_t min, std::int32_t position) {
    lastStep_ = now;
    // Kind 4 only paints the box: it neither reads Esc nor changes cancelou_.
    if (Tipo == 4) {
        if (box_) box_->PaintGauge(max, min, position);
        return;
    }
    if (ElapsedTicks(lastRepaint_, now) > kProgressRepaintMs && shown_ && window_) {
        window_->mg->MM(max, min, position);
        // processEvents lets a click on the button and the repaint run inside the caller's long
        // loop.
        QCoreApplication::processEvents();
        lastRepaint_ = now;
    }
    // Read the latch even when the button was clicked, so that an older press
    // does not cancel a later run.
    const bool esc = platform::escPressedSinceLastQuery();
    cancelou_ = esc || clicked_;
}

void TGAG::Desativa() {
    if (isBoxKind(Tipo)) {
        hideBox();
        // Box kinds clear active_ here; DesativaH clears it for the window kinds.
        active_ = false;
        return;
    }
    DesativaH(disabled_.data());
}

void TGAG::PDesativa() {
    QWidget* target = ownerWindow();
    DesativaH(target);
    // DesativaH has already re-enabled target; this also activates it and gives it the focus.
    if (target) {
        platform::runGuarded("TGAG.PDesativa", [target] {
            target->setEnabled(true);
            target->activateWindow();
            target->setFocus();
        });
    }
}

void TGAG::DesativaLeve() { DesativaH(nullptr); }

void TGAG::DesativaH(QWidget* target) {
    active_ = false;
    if (target) target->setEnabled(true);
    // disabled_ is forgotten only when this target is that window, so after DesativaLeve the
    // destructor still re-enables a disabled owner.
    if (target == disabled_.data()) disabled_.clear();
    if (window_) {
        window_->hide();
        delete window_.data();
    }
    shown_ = false;
    if (target)
        if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

void TGAG::showBox() {
    if (box_) return;  // once per activation
    // Painted in full with the box gauge's own range 0..100 at 0.
    box_ = std::make_unique<ProgressBox>(Tipo == 7, texto_, fonte_);
    box_->PaintFull();
}

void TGAG::hideBox() {
    platform::runGuarded("TGAG.Desativa", [this] {
        if (box_) box_->hide();
        // Reset inside the same guard, so the next activation builds a new box.
        box_.reset();
    });
}

void UpdateSharedProgress(platform::Component* owner, const std::string& text, std::int32_t kind, std::int32_t max,
                          std::int32_t min, std::int32_t position) {
    // Kind and text are set before Ativa so the first display shows them; later calls ignore kind.
    if (!gShared) {
        gShared = new TGAG(owner);
        gShared->Tipo = kind;
        gShared->SetTexto(text);
        gShared->Ativa();
    } else if (gShared->Texto() != text) {
        gShared->SetTexto(text);
    }
    // Every call steps, subject to mm's 300 ms throttle.
    gShared->mm(max, min, position);
}

void CloseSharedProgress() {
    if (!gShared) return;
    gShared->Desativa();
    delete gShared;  // clears gShared
}

TGAG* SharedProgress() { return gShared; }

// No Desativa runs, but the destructor still frees the box, re-enables disabled_ and deletes the
// window.
void FinalizeProgressWindowUnit() { delete gShared; }

}  // namespace foundation
