/*
 * Builds the progress window, a borderless, always-on-top top-level widget. Its white panel Pn
 * fills the window and the outline Shape1 fills Pn, under the label, the gauge mg and the cancel
 * button Bt. The constructor lays it out for kind 0 and centres it, and LayOutForKind then changes
 * flags, frames, positions and height for kinds 1 to 3. Bt's click and Timer1's timeout run
 * through runGuarded. BtClick only forwards to the OnBtClick callback that the owner installs.
 */
#include "foundation/progress_form.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>

#include "platform/canvas/color.h"
#include "platform/canvas/graphics_objects.h"
#include "platform/base/guard.h"

namespace foundation {
namespace {

constexpr Qt::WindowFlags kBorderless = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
constexpr Qt::WindowFlags kDialogBorder = Qt::Dialog | Qt::WindowStaysOnTopHint;

void setColorRole(QWidget* w, QPalette::ColorRole role, const QColor& color) {
    QPalette pal = w->palette();
    pal.setColor(role, color);
    w->setPalette(pal);
}

// Centres on the primary screen's full geometry; without a primary screen the position is left as
// it is.
void centreOnScreen(QWidget* w) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
    }
}

}  // namespace

// With WA_QuitOnClose off, closing this window does not count towards quitting the application.
TFGAG1GG::TFGAG1GG(platform::Component* owner) : QWidget(nullptr, kBorderless), Component(owner) {
    setName("FGAG1GG");
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(kProgressFormWidth, kProgressFormHeight);

    Pn = new platform::Control<QFrame>(this, this);
    Pn->setName("Pn");
    Pn->setFrameStyle(QFrame::NoFrame);
    setColorRole(Pn, QPalette::Window, Qt::white);
    Pn->setAutoFillBackground(true);

    Shape1 = new platform::Control<QFrame>(this, Pn);
    Shape1->setName("Shape1");
    Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Shape1->setLineWidth(1);
    setColorRole(Shape1, QPalette::WindowText, platform::toQColor(kProgressFrameColor));

    LTexto = new platform::Control<QLabel>(this, Pn);
    LTexto->setName("LTexto");
    LTexto->setGeometry(22, 14, 217, 19);
    setColorRole(LTexto, QPalette::WindowText, platform::toQColor(kProgressTextColor));

    mg = new TMGauge(this, Pn);
    mg->setName("mg");
    mg->setGeometry(22, 38, 351, 19);
    mg->SetValues(100, 0, 0);
    mg->SetPerc(true);

    Bt = new platform::Control<QPushButton>(this, Pn);
    Bt->setName("Bt");
    // At top 120 the button lies below the 103-high window, out of sight until kind 2 moves it to
    // 56.
    Bt->setGeometry(149, 120, 95, 25);
    Bt->setText("ESC - Cancela");
    QObject::connect(Bt, &QPushButton::clicked, this, [this] { platform::runGuarded("TFGAG1GG.BtClick", [this] { BtClick(); }); });

    Timer1 = new platform::Control<QTimer>(this);
    Timer1->setName("Timer1");
    Timer1->setInterval(3000);
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { platform::runGuarded("TFGAG1GG.Timer1Timer", [this] { Timer1Timer(); }); });

    platform::TFont face;
    face.Name = "Arial";
    SetFormFont(face);

    // resize on a widget not yet shown delivers its resize event only at show, so the children are
    // placed here explicitly.
    Pn->setGeometry(rect());
    Shape1->setGeometry(Pn->contentsRect());
    centreOnScreen(this);
}

void TFGAG1GG::SetFormFont(const platform::TFont& font) {
    formFont_ = font;
    setFont(platform::toQFont(font));
    mg->Font = font;  // the bar takes its parent's font
    // Set after the copy, so the colour of the given font never reaches the bar.
    mg->Font.Color = platform::clWindowText;
}

void TFGAG1GG::BtClick() {
    if (OnBtClick) OnBtClick();
}

void TFGAG1GG::Timer1Timer() {
    // The timer repeats by default, so it is stopped before the hide.
    Timer1->stop();
    hide();
}

void TFGAG1GG::LayOutForKind(std::int32_t kind) {
    switch (kind) {
        case 1:
        case 3:
            // setWindowFlags hides a visible widget, so this layout belongs before the window is
            // shown, as TGAG does on a new window.
            setWindowFlags(kBorderless);
            Pn->setFrameStyle(QFrame::Panel | QFrame::Raised);
            Pn->setLineWidth(1);
            mg->move(23, 38);
            if (kind == 3) {
                Bt->hide();
                // Hiding Bt also stops Esc from clicking it, through keyPressEvent's isHidden
                // test.
                resize(width(), 96);
            }
            break;
        case 2:
            setWindowFlags(kDialogBorder);
            Pn->setFrameStyle(QFrame::NoFrame);
            LTexto->hide();
            mg->move(20, 20);
            Bt->move(Bt->x(), 56);
            // The button's bottom, 56 + 25 = 81, now falls inside the 123-high window.
            resize(width(), 123);
            break;
        default:
            break;
    }
    // A new frame style changes Pn's contentsRect even when no resize event follows.
    Shape1->setGeometry(Pn->contentsRect());
    centreOnScreen(this);
}

void TFGAG1GG::keyPressEvent(QKeyEvent* event) {
    // Bt is the window's cancel button: Esc clicks it while it is there.
    if (event->key() == Qt::Key_Escape && !Bt->isHidden() && Bt->isEnabled()) {
        // isHidden tests only an explicit hide, so for kinds 0 and 1 Esc clicks Bt even while it
        // lies below the visible area.
        Bt->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFGAG1GG::resizeEvent(QResizeEvent* event) {
    // The panel fills the window and the frame fills the panel.
    Pn->setGeometry(rect());
    Shape1->setGeometry(Pn->contentsRect());
    QWidget::resizeEvent(event);
}

}  // namespace foundation
