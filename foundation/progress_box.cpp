#include "foundation/progress_box.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace foundation {
namespace {

// Places inside the box (the box's own coordinates).
constexpr int kTextX = 22, kTextY = 14;
constexpr int kGaugeLeft = 22, kGaugeTop = 38, kGaugeRight = 239, kGaugeBottom = 57;
// The field inside the 3D frame: a new text clears its line up to here.
constexpr int kInnerRight = 259;

}  // namespace

ProgressBox::ProgressBox(bool textOnly, const std::string& text, const platform::TFont& textFont)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      textOnly_(textOnly),
      text_(text),
      textFont_(textFont),
      picture_(kProgressBoxWidth, kProgressBoxHeight, QImage::Format_RGB32),
      canvas_(&picture_) {
    setObjectName("ProgressBox");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kProgressBoxWidth, kProgressBoxHeight);
    move(ScreenOrigin());
    picture_.fill(Qt::white);
    // A gauge of its own with the percentage in the framework's dialog font.
    gauge_ = std::make_unique<TMGauge>(nullptr, nullptr);
    gauge_->SetPerc(true);
}

ProgressBox::~ProgressBox() = default;

QPoint ProgressBox::ScreenOrigin() {
    QRect area(0, 0, 0, 0);
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->geometry();
    return QPoint(area.x() + area.width() / 2 - 131, area.y() + area.height() / 2 - 48);
}

void ProgressBox::PaintFull() {
    using namespace platform;
    TCanvas& c = canvas_;
    c.Pen = TPen{};
    c.Brush = TBrush{};
    // White field outlined in the button face, right edge x 260, bottom y 94.
    c.Pen.Color = clBtnFace;
    c.Rectangle(0, 0, kProgressBoxWidth - 1, kProgressBoxHeight - 2);
    // The raised frame: dark along the bottom and right, the shadow one pixel
    // inside them, light along the left and top.
    c.Pen.Color = clWindowText;
    c.MoveTo(0, 94);
    c.LineTo(260, 94);
    c.LineTo(260, -1);
    c.Pen.Color = clBtnShadow;
    c.MoveTo(1, 93);
    c.LineTo(259, 93);
    c.LineTo(259, 0);
    c.Pen.Color = clBtnHighlight;
    c.MoveTo(1, 92);
    c.LineTo(1, 1);
    c.LineTo(259, 1);
    paintText();
    if (!textOnly_) gauge_->PaintTo(c, kGaugeLeft, kGaugeBottom, kGaugeRight, kGaugeTop);
    showPicture();
}

void ProgressBox::PaintGauge(std::int32_t max, std::int32_t min, std::int32_t position) {
    gauge_->SetValues(max, min, position);
    gauge_->PaintTo(canvas_, kGaugeLeft, kGaugeBottom, kGaugeRight, kGaugeTop);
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
    using namespace platform;
    TCanvas& c = canvas_;
    c.Font = textFont_;
    if (textOnly_) {
        c.Font.Name = "Arial";
        c.Font.setSize(10);
        c.Font.Color = clBlack;
    }
    // A shorter text must not leave the end of a longer one behind.
    c.Brush = TBrush{};
    c.FillRect({kTextX, kTextY, kInnerRight, kTextY + c.TextHeight(text_ + "Wg")});
    c.TextOut(kTextX, kTextY, text_);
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
