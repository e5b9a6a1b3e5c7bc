/*
 * Holds two controls. TLSpin splits itself into an upper and a lower half: a press steps Valor
 * once straight away and starts a timer whose ticks step again only after twice the period has
 * passed, and every step is clamped to Min..Max and reported through OnCima/OnBaixo and OnMuda.
 * TLSpinEdit joins an edit and a TLSpin, and sends program, spin and edit changes through the
 * single ChangeValue. That call updates the parts that did not cause the change, with their
 * listening flags turned off so the update does not come back as a new change. busy_ blocks nested
 * changes, and loading_ holds the value back until Loaded.
 */
#include "controls/spin.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <charconv>
#include <cmath>

#include "foundation/tick_count.h"
#include "foundation/tolerant_number.h"
#include "platform/ui/arrow_keys.h"
#include "platform/canvas/color.h"
#include "platform/base/guard.h"

namespace controls {
namespace {

// Set as the edit's tag in the TLSpinEdit constructor.
constexpr std::intptr_t kSpinEditTag = 1777;

// Silver pixels of the glyph are not drawn.
void glyphSetUp(platform::TBitmap& glyph) {
    glyph.Transparent = true;
    glyph.TransparentMode = platform::tmFixed;
    glyph.FixedTransparentColor = platform::clSilver;
}

// The whole text must be one decimal integer that fits in 32 bits. "", " 12", "12a", "+5" and
// values past the int32 range all fail, and on failure `value` keeps what it had.
bool parseInteger(const std::string& text, std::int32_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    auto r = std::from_chars(first, last, value);
    return r.ec == std::errc() && r.ptr == last;
}

}  // namespace

// ---- TLSpin --------------------------------------------------------------------

TLSpin::TLSpin(platform::Component* owner, QWidget* parent) : CanvasWidget(parent), Component(owner) {
    resize(200, 150);
    glyphSetUp(UpGlyph);
    glyphSetUp(DownGlyph);
    // Every timeout goes through RepeatTick, which decides whether it steps.
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { RepeatTick(); });
}

// With height 21, rows 0..9 are the upper half and rows 10..20 the lower. Outside the control
// neither half is pressed, so timer ticks step nothing.
void TLSpin::hitTest(int x, int y) {
    up_ = down_ = false;
    if (y >= 0 && y < height() && x >= 0 && x < width()) {
        if (y < height() / 2)
            up_ = true;
        else
            down_ = true;
    }
    Repaint();
}

// ParadeRodar is read after the step, so the step that sees it still moves Valor. Clearing the
// flags then makes later ticks step nothing.
void TLSpin::step() {
    auto clamp = [this] {
        if (Valor < Min) Valor = Min;  // the minimum first: with Min > Max the result is Max
        if (Valor > Max) Valor = Max;
    };
    if (up_) {
        Valor += Passo;
        clamp();
        if (OnCima) OnCima(this);
        if (OnMuda) OnMuda(this);
    }
    if (down_) {
        Valor -= Passo;
        clamp();
        if (OnBaixo) OnBaixo(this);
        if (OnMuda) OnMuda(this);
    }
    if (ParadeRodar) {
        held_ = up_ = down_ = false;
        Repaint();
        ParadeRodar = false;
    }
}

// With Tempo 100, the ticks near 100 and 200 ms do nothing, and from about 300 ms each tick steps.
void TLSpin::RepeatTick() {
    // The press time is not renewed: after the initial delay a step follows
    // every period until the release.
    if (foundation::ElapsedTicks(pressTime_) > 2 * Tempo) step();
}

// Any mouse button presses. The step on press comes before the timer starts, and the timer takes
// Tempo afresh at each press.
void TLSpin::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    hitTest(at.x(), at.y());
    held_ = true;
    pressTime_ = foundation::GetTickMilliseconds();
    step();
    timer_.setInterval(Tempo);
    timer_.start();
    CanvasWidget::mousePressEvent(event);
}

// While held, sliding onto the other half reverses the direction of the repeat.
void TLSpin::mouseMoveEvent(QMouseEvent* event) {
    if (held_) {
        const QPoint at = event->position().toPoint();
        hitTest(at.x(), at.y());
    }
    CanvasWidget::mouseMoveEvent(event);
}

void TLSpin::mouseReleaseEvent(QMouseEvent* event) {
    timer_.stop();
    held_ = up_ = down_ = false;
    Repaint();
    CanvasWidget::mouseReleaseEvent(event);
}

bool TLSpin::event(QEvent* event) {
    // An event that claimArrowKey takes is consumed here and not passed to CanvasWidget.
    if (platform::claimArrowKey(event)) return true;
    return CanvasWidget::event(event);
}

void TLSpin::Paint() {
    using namespace platform;
    TCanvas& c = Canvas();
    const int w = width(), h = height();
    c.CopyMode = cmSrcCopy;
    c.Brush = TBrush{};
    c.Brush.Color = clBtnFace;
    c.FillRect({0, 0, w, h});
    if (!UpGlyph.Empty()) {
        // A pressed half draws its glyph one pixel right and down, and its outline in the window
        // text colour.
        const int p = up_ ? 1 : 0;
        c.Draw(w / 2 + p - UpGlyph.Width() / 2, h / 4 + p - UpGlyph.Height() / 2, UpGlyph);
    }
    if (!DownGlyph.Empty()) {
        const int p = down_ ? 1 : 0;
        c.Draw(w / 2 + p - DownGlyph.Width() / 2, h / 2 + h / 4 + p - DownGlyph.Height() / 2, DownGlyph);
    }
    c.Pen = TPen{};
    c.Brush.Style = bsClear;
    c.Pen.Color = up_ ? clWindowText : clBtnShadow;
    c.Rectangle(0, 0, w, h / 2);
    c.Pen.Color = down_ ? clWindowText : clBtnShadow;
    c.Rectangle(0, h / 2, w, h - 1);
    c.Pen.Color = clBtnShadow;
    c.MoveTo(w - 1, 0);
    c.LineTo(w - 1, h / 2);
    c.MoveTo(w - 1, h / 2);
    c.LineTo(w - 1, h - 1);
}

// ---- TLSpinEdit ------------------------------------------------------------------

TLSpinEdit::TLSpinEdit(platform::Component* owner, QWidget* parent) : QWidget(parent), Component(owner) {
    // The event filter lets eventFilter see the edit's keys before the edit does.
    edit_ = new TAtlEdit(this, this);
    edit_->tag = kSpinEditTag;
    edit_->setFocusPolicy(Qt::StrongFocus);
    edit_->installEventFilter(this);
    spin_ = new TLSpin(this, this);
    // The spin takes no focus, so the keyboard stays with the edit.
    spin_->setFocusPolicy(Qt::NoFocus);
    // The bounds start as copies of the spin's own defaults, 100 and 0.
    maxValue_ = static_cast<std::int32_t>(spin_->Max);
    minValue_ = static_cast<std::int32_t>(spin_->Min);
    // Both listening flags stay off until Loaded, so text and spin changes made during loading are
    // not reported.
    QObject::connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (editListening_) editChanged();
    });
    // This replaces any OnMuda handler set on the spin.
    spin_->OnMuda = [this](platform::Component*) {
        if (spinListening_) spinChanged();
    };
    setFocusPolicy(Qt::NoFocus);
    resize(80, 40);
    layOut();
}

// Halves round to even: 2.5 gives 2, 3.5 gives 4.
std::int32_t TLSpinEdit::Passo() const { return static_cast<std::int32_t>(foundation::RoundHalfEven(spin_->Passo)); }

// With width 80 and Largura 15, the edit is 63 wide and the spin spans x 63..77.
void TLSpinEdit::layOut() {
    edit_->setGeometry(0, 1, width() - Largura - 2, height() - 4);
    spin_->setGeometry(width() - Largura - 2, 0, Largura, height() - 1);
}

void TLSpinEdit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

// Max is applied first, so with Min > Max every value ends at Min. For example Min 10, Max 5,
// value 7 gives 5, then 10.
std::int32_t TLSpinEdit::clampToBounds(std::int32_t value) const {
    if (value > maxValue_) value = maxValue_;
    if (value < minValue_) value = minValue_;
    return value;
}

void TLSpinEdit::SetValue(std::int32_t value) {
    if (loading_) {
        // Kept, and pushed to the parts when loading ends.
        value_ = value;
        return;
    }
    // A Program change rewrites both the spin and the edit text.
    platform::runGuarded("TLSpinEdit.Value", [&] { ChangeValue(value, Source::Program); });
}

void TLSpinEdit::setSpinValueQuietly(double value) {
    // The previous flag is restored rather than set to true, so updates during loading stay
    // unheard.
    const bool was = spinListening_;
    spinListening_ = false;
    spin_->Valor = value;
    spinListening_ = was;
}

void TLSpinEdit::setEditTextQuietly(const std::string& text) {
    const bool was = editListening_;
    editListening_ = false;
    edit_->SetText(text);
    editListening_ = was;
}

// Only the spin's Valor is pulled into range, and only when Min <= Max. value_ and the edit text
// stay as they are.
void TLSpinEdit::SetMaxValue(std::int32_t value) {
    spin_->Max = value;
    maxValue_ = value;
    if (maxValue_ < minValue_) return;
    if (value_ < minValue_) setSpinValueQuietly(minValue_);
    if (value_ > maxValue_) setSpinValueQuietly(maxValue_);
}

void TLSpinEdit::SetMinValue(std::int32_t value) {
    spin_->Min = value;
    minValue_ = value;
    if (maxValue_ < minValue_) return;
    if (value_ < minValue_) setSpinValueQuietly(minValue_);
    if (value_ > maxValue_) setSpinValueQuietly(maxValue_);
}

// The flag takes effect at the spin's next step. Until the next press sets the timer from Tempo,
// its interval stays 0.
void TLSpinEdit::ParadeRodarSpin() {
    spin_->ParadeRodar = true;
    spin_->RepeatTimer().stop();
    spin_->RepeatTimer().setInterval(0);
}

void TLSpinEdit::Loaded() {
    // Change events stay silent until a key is released in the edit.
    PermiteEvento = false;
    edit_->IniFile = IniFile;
    edit_->IniCampo = IniCampo;
    edit_->IniVariavel = IniVariavel;
    edit_->IniDefault = IniDefault;
    edit_->IniAutoSave = IniAutoSave;
    edit_->IniAutoload = IniAutoload;
    if (IniAutoload) {
        edit_->RecupINI();  // the edit is not listened to yet
        // A restored number is the value to start from; a later save then
        // writes it back instead of the design value.
        std::int32_t restored = 0;
        if (parseInteger(edit_->Text(), restored)) value_ = clampToBounds(restored);
    }
    editListening_ = spinListening_ = true;
    loading_ = false;
    // forced_ starts true, so this first call runs even when the value equals value_.
    if (EventoLogodeCara) platform::runGuarded("TLSpinEdit.Loaded", [this] { ChangeValue(value_, Source::Program); });
}

void TLSpinEdit::ChangeValue(std::int32_t value, Source source) {
    // A repeated value returns early, before forced_ is cleared.
    if (!forced_ && value == value_) return;
    forced_ = false;
    // A change asked for from inside OnChangeAntes or OnChange is dropped. The guard clears busy_
    // on every return.
    if (busy_) return;
    busy_ = true;
    struct BusyGuard {
        bool& flag;
        ~BusyGuard() { flag = false; }
    } guard{busy_};

    if (OnChangeAntes && PermiteEvento) {
        const double step = spin_->Passo;
        spin_->Passo = 0;  // repeat ticks during the handler do not move the spin
        bool para = false;
        OnChangeAntes(this, para);
        spin_->Passo = step;
        // On a veto value_ is kept, both parts are put back to it, and the spin's repetition is
        // stopped.
        if (para) {
            spin_->RepeatTimer().stop();
            spin_->RepeatTimer().setInterval(0);
            setEditTextQuietly(std::to_string(value_));
            setSpinValueQuietly(value_);
            ParadeRodarSpin();
            return;
        }
    }
    value_ = clampToBounds(value);
    // The part that caused the change keeps its own content: a typed "05" is taken as 5 but not
    // rewritten to "5".
    if (source != Source::Spin) setSpinValueQuietly(value_);
    if (source != Source::Edit) setEditTextQuietly(std::to_string(value_));
    if (OnChange && PermiteEvento) platform::runGuarded("TLSpinEdit.OnChange", [this] { OnChange(this); });
}

void TLSpinEdit::setFontColor(platform::TColor color) {
    fontColor_ = color;
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Text, platform::toQColor(color));
    edit_->setPalette(pal);
}

// An empty field changes nothing, and a lone "-" only turns the text maroon.
void TLSpinEdit::editChanged() {
    const std::string text = edit_->Text();
    if (text.empty()) return;
    std::int32_t number = 0;
    if (!parseInteger(text, number)) {
        setFontColor(platform::clMaroon);
        return;
    }
    // With Max 100, typing 150 sets the text to "100", which comes back here as an in-range
    // number.
    if (ForcaMaxMin) {
        // The corrected text comes back through this handler.
        if (number > spin_->Max) {
            edit_->SetText(std::to_string(foundation::RoundHalfEven(spin_->Max)));
            return;
        }
        if (number < spin_->Min) {
            edit_->SetText(std::to_string(foundation::RoundHalfEven(spin_->Min)));
            return;
        }
    } else if (number > spin_->Max || number < spin_->Min) {
        setFontColor(platform::clMaroon);
        return;
    }
    if (fontColor_ != platform::clWindowText) setFontColor(platform::clWindowText);
    ChangeValue(number, Source::Edit);
}

// OnChangeUser fires even when ChangeValue returned early (repeated value, busy or vetoed).
void TLSpinEdit::spinChanged() {
    ChangeValue(static_cast<std::int32_t>(foundation::RoundHalfEven(spin_->Valor)), Source::Spin);
    if (OnChangeUser) OnChangeUser(this);
}

bool TLSpinEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyRelease) {
        // PermiteEvento is never cleared here, so events stay enabled after the first key release.
        PermiteEvento = true;
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        int code = key->key();
        // The handler may change `code`. Setting it to 0 disables the arrow handling below.
        if (OnKeyDown) OnKeyDown(this, code, key->modifiers());
        if (code != 0 && UsaTeclas) {
            // The arrow keys step by 1, whatever Passo is, and go through SetValue as a change
            // from the program. The key still reaches the edit afterwards.
            if (code == Qt::Key_Up && value_ < maxValue_) {
                SetValue(value_ + 1);
                update();
            } else if (code == Qt::Key_Down && minValue_ < value_) {
                SetValue(value_ - 1);
                update();
            }
        }
        // Only "-", digits and backspace are typed; other characters are dropped.
        const QString text = key->text();
        if (text.size() == 1 && text[0].isPrint()) {
            const QChar ch = text[0];
            if (ch != QLatin1Char('-') && !(ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))) return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace controls
