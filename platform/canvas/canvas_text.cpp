// TCanvas::DrawText: text laid out in a rectangle.
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "platform/canvas/canvas.h"
#include "platform/base/text1252.h"

namespace platform {

namespace {

// The text's lines as the format lays them out: at line breaks (CR LF, LF or
// CR), and with word breaking also between words, so that each line fits
// `width` unless one word alone is wider.
std::vector<QString> layoutLines(const QString& text, unsigned format, int width,
                                 const std::function<int(const QString&)>& advance) {
    std::vector<QString> lines;
    if (format & DT_SINGLELINE) {
        QString one = text;
        one.remove(QLatin1Char('\r'));
        one.remove(QLatin1Char('\n'));
        lines.push_back(one);
        return lines;
    }
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paragraphs = normal.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        if (!(format & DT_WORDBREAK)) {
            lines.push_back(paragraph);
            continue;
        }
        QString line;
        int i = 0;
        const int n = paragraph.size();
        while (i < n) {
            // The next word with the blanks before it.
            int j = i;
            while (j < n && paragraph[j] == QLatin1Char(' ')) ++j;
            while (j < n && paragraph[j] != QLatin1Char(' ')) ++j;
            const QString piece = paragraph.mid(i, j - i);
            if (!line.isEmpty() && advance(line + piece) > width) {
                lines.push_back(line);
                line = piece.trimmed();
            } else {
                line += piece;
            }
            i = j;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

int TCanvas::DrawText(const TRect& rect, std::string_view text, unsigned format) {
    const TextFont& tf = textFont();
    const QFontMetrics& m = tf.metrics;
    const TRect r = rect.normalized();
    // Sides in 64 bits: a rectangle may span the whole 32-bit range.
    const std::int64_t rw = std::int64_t{r.Right} - r.Left, rh = std::int64_t{r.Bottom} - r.Top;
    const int width = static_cast<int>(std::min<std::int64_t>(rw, INT_MAX));
    const std::vector<QString> lines =
        layoutLines(toQString(text), format, width, [&tf](const QString& s) { return tf.advance(s); });
    const int lineHeight = m.height();
    const int total = lineHeight * static_cast<int>(lines.size());
    if (!image_ || image_->isNull()) return total;

    std::optional<QPainter> single;
    QPainter* p = textPainter(single);
    if (clip_ && !clipForText_) clipForText_ = clip_->toQRegion();
    if (clip_) p->setClipRegion(*clipForText_);
    if (!(format & DT_NOCLIP))
        p->setClipRect(textClip(r), clip_ ? Qt::IntersectClip : Qt::ReplaceClip);

    // Placement in the rectangle's own (unrotated) frame.
    std::int64_t y = 0;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = (rh - lineHeight) / 2;
        else if (format & DT_BOTTOM) y = rh - lineHeight;
    }
    p->translate(r.Left, r.Top);
    if (Font.Orientation != 0) p->rotate(-Font.Orientation / 10.0);
    p->setFont(tf.font);
    p->setPen(toQColor(Font.Color));
    const bool opaque = Brush.Style == bsSolid;
    const QColor back = toQColor(Brush.Color);
    const double angle = Font.Orientation * M_PI / 1800.0;
    // The advance places a centred or right-aligned line and sizes an
    // opaque line's box; a left-aligned clear one needs none.
    const bool measured = opaque || (format & (DT_CENTER | DT_RIGHT));
    for (const QString& line : lines) {
        const int w = measured ? tf.advance(line) : 0;
        std::int64_t x = 0;
        if (format & DT_CENTER) x = (rw - w) / 2;
        else if (format & DT_RIGHT) x = rw - w;
        if (sink_ && !line.isEmpty()) {
            // Each line reaches the sink as a run anchored at its left, centre
            // or right, turned with the font about the rectangle's corner.
            beginCall();
            const std::string bytes = fromQString(line);
            const double ax = (format & DT_CENTER) ? static_cast<double>(rw / 2) : (format & DT_RIGHT) ? rw : 0;
            const double yd = static_cast<double>(y);
            auto saturated = [](double v) { return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0)); };
            CanvasCall call;
            call.kind = CanvasCall::Text;
            call.at = {saturated(r.Left + std::round(ax * std::cos(angle) + yd * std::sin(angle))),
                       saturated(r.Top + std::round(-ax * std::sin(angle) + yd * std::cos(angle)))};
            call.align = TA_TOP | ((format & DT_CENTER) ? TA_CENTER : (format & DT_RIGHT) ? TA_RIGHT : TA_LEFT);
            call.text = bytes;
            call.clipped = !(format & DT_NOCLIP);
            call.rect = r;
            if (opaque && w > 0) p->fillRect(QRectF(x, y, w, lineHeight), back);
            p->drawText(QPointF(x, y + m.ascent()), line);
            record(call);
            y += lineHeight;
            continue;
        }
        if (opaque && w > 0) p->fillRect(QRectF(x, y, w, lineHeight), back);
        p->drawText(QPointF(x, y + m.ascent()), line);
        y += lineHeight;
    }
    return total;
}

}  // namespace platform
