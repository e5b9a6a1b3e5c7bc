#include "foundation/progress_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>

#include "platform/text1252.h"

namespace foundation {
namespace {

// Places inside the box (the box's own coordinates).
constexpr int kTextX = 22, kTextY = 14;
constexpr int kGaugeLeft = 22, kGaugeTop = 38, kGaugeRight = 239, kGaugeBottom = 57;
// Inside the 3D frame: the text line is cleared up to here before a new text.
constexpr int kInnerRight = 259;

QFont pixelFont(const char* family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

ProgressBox::ProgressBox(bool textOnly, const std::string& text, const QFont& textFont)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      textOnly_(textOnly),
      text_(text),
      textFont_(textFont),
      picture_(kProgressBoxWidth, kProgressBoxHeight, QImage::Format_RGB32) {
    setObjectName("ProgressBox");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kProgressBoxWidth, kProgressBoxHeight);
    move(ScreenOrigin());
    picture_.fill(Qt::white);
    gauge_ = std::make_unique<TMGauge>(nullptr, nullptr);
    gauge_->SetPerc(true);
    // The framework's small dialog font, 8 points.
    gauge_->setFont(pixelFont("Arial", 11));
}

ProgressBox::~ProgressBox() = default;

QPoint ProgressBox::ScreenOrigin() {
    QRect area(0, 0, 0, 0);
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->geometry();
    return QPoint(area.x() + area.width() / 2 - 131, area.y() + area.height() / 2 - 48);
}

void ProgressBox::PaintFull() {
    const QPalette pal = QApplication::palette();
    {
        QPainter p(&picture_);
        p.fillRect(picture_.rect(), Qt::white);
        // White field outlined in the button-face colour, then the raised frame:
        // dark along the bottom and right, light along the top and left.
        const int right = kProgressBoxWidth - 2, bottom = kProgressBoxHeight - 3;  // 260, 94
        p.fillRect(0, 0, right + 1, 1, pal.color(QPalette::Button));
        p.fillRect(0, 0, 1, bottom + 1, pal.color(QPalette::Button));
        p.fillRect(0, bottom, right + 1, 1, pal.color(QPalette::WindowText));
        p.fillRect(right, 0, 1, bottom + 1, pal.color(QPalette::WindowText));
        p.fillRect(1, bottom - 1, right - 1, 1, pal.color(QPalette::Dark));
        p.fillRect(right - 1, 1, 1, bottom - 1, pal.color(QPalette::Dark));
        p.fillRect(1, 1, 1, bottom - 2, pal.color(QPalette::Light));
        p.fillRect(1, 1, right - 2, 1, pal.color(QPalette::Light));
    }
    paintText();
    if (!textOnly_) gauge_->PaintTo(picture_, kGaugeLeft, kGaugeBottom, kGaugeRight, kGaugeTop);
    showPicture();
}

void ProgressBox::PaintGauge(std::int32_t max, std::int32_t min, std::int32_t position) {
    gauge_->SetValues(max, min, position);
    gauge_->PaintTo(picture_, kGaugeLeft, kGaugeBottom, kGaugeRight, kGaugeTop);
    showPicture();
}

void ProgressBox::SetText(const std::string& text) {
    text_ = text;
    if (textOnly_) {
        PaintFull();
        return;
    }
    paintText();
    showPicture();
}

void ProgressBox::paintText() {
    const QFont face = textOnly_ ? pixelFont("Arial", 13) : textFont_;
    const QFontMetrics metrics(face);
    QPainter p(&picture_);
    // A shorter text must not leave the end of the longer one behind.
    p.fillRect(kTextX, kTextY, kInnerRight - kTextX, metrics.height(), Qt::white);
    p.setFont(face);
    p.setPen(Qt::black);
    p.drawText(QRect(kTextX, kTextY, kInnerRight - kTextX, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
               platform::toQString(text_));
}

void ProgressBox::showPicture() {
    if (!isVisible()) show();
    repaint();
}

void ProgressBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, picture_);
}

}  // namespace foundation
