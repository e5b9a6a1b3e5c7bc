#include "drawing/objv_cursors.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

#include "platform/ui/screen_cursors.h"

namespace drawing {

namespace {

// A pencil lying from the top right to its tip at the bottom left, outlined
// in black; `solido` fills the body (the drawing pencil) or leaves it white.
QCursor lapis(bool solido) {
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPolygon corpo({{4, 22}, {20, 6}, {25, 11}, {9, 27}});
    p.setPen(Qt::black);
    p.setBrush(solido ? QColor(Qt::black) : QColor(Qt::white));
    p.drawPolygon(corpo);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({{4, 22}, {9, 27}, {1, 30}}));  // the wood at the tip
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({{20, 6}, {23, 3}, {28, 8}, {25, 11}}));  // the eraser end
    p.drawPoint(1, 30);
    p.end();
    return QCursor(pix, 1, 30);
}

// An arrow with a small chain link beside it.
QCursor ligacao() {
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({{0, 0}, {0, 15}, {4, 11}, {7, 18}, {9, 17}, {6, 10}, {11, 10}}));
    p.setBrush(Qt::NoBrush);
    QPen pen(Qt::black, 2);
    p.setPen(pen);
    p.drawRoundedRect(QRect(12, 16, 10, 6), 3, 3);
    p.drawRoundedRect(QRect(19, 20, 10, 6), 3, 3);
    p.end();
    return QCursor(pix, 0, 0);
}

}  // namespace

void InitObjvCursorsUnit() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (!platform::HasScreenCursor(crLapis3)) platform::SetScreenCursor(crLapis3, lapis(true));
    if (!platform::HasScreenCursor(crLapis1)) platform::SetScreenCursor(crLapis1, lapis(false));
    if (!platform::HasScreenCursor(crLink5)) platform::SetScreenCursor(crLink5, ligacao());
}

}  // namespace drawing
