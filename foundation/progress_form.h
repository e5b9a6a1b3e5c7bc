#pragma once
// TFGAG1GG: the progress window that TGAG shows: a white borderless window
// with a text, a gauge bar and, below the visible area unless the kind moves
// it up, a button that cancels (Esc clicks it).
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "foundation/gauge_bar.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"

namespace foundation {

// Client size of the window as laid out.
inline constexpr int kProgressFormWidth = 402;
inline constexpr int kProgressFormHeight = 103;
// Frame colour of Shape1 and text colour of LTexto.
inline constexpr platform::TColor kProgressFrameColor = 15329769;
inline constexpr platform::TColor kProgressTextColor = 3355443;

class TFGAG1GG : public QWidget, public platform::Component {
public:
    explicit TFGAG1GG(platform::Component* owner);
    QObject* qobject() override { return this; }

    platform::Control<QFrame>* Pn;
    platform::Control<QFrame>* Shape1;
    platform::Control<QLabel>* LTexto;
    TMGauge* mg;
    platform::Control<QPushButton>* Bt;
    platform::Control<QTimer>* Timer1;

    // What a click on Bt does; TGAG installs it.
    std::function<void()> OnBtClick;

    void BtClick();
    // Stops the timer and hides the window (nothing starts the timer).
    void Timer1Timer();

    // Lays the window out for a display kind: 0 (and every kind without a
    // layout of its own) as designed; 1 raised bevel, bar at (23, 38); 2 a
    // dialog border, no label, bar at (20, 20), button at top 56, height 123;
    // 3 as 1 with the button hidden and height 96.
    void LayOutForKind(std::int32_t kind);

    // The form's font, which the label and the bar's percentage take too.
    const platform::TFont& FormFont() const { return formFont_; }
    void SetFormFont(const platform::TFont& font);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::TFont formFont_;
};

}  // namespace foundation
