#pragma once
// Whether the line under the lists shows all of its text: measured with the
// label's font metrics, apart from the label's own layout, the text drawn
// word-wrapped in the label's width must stay within that width (no word
// runs past the edge) and within the label's height (no line is cut).
#include <QFontMetrics>
#include <QLabel>
#include <string>

namespace testing_support {

// "" when the label's text fits it; else what runs over.
inline std::string statusLineOverflow(const QLabel& label) {
    const QRect room = label.contentsRect();
    const QFontMetrics metrics(label.font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label.text());
    std::string over;
    if (needed.width() > room.width())
        over += "width " + std::to_string(needed.width()) + " of " + std::to_string(room.width()) + " ";
    if (needed.height() > room.height())
        over += "height " + std::to_string(needed.height()) + " of " + std::to_string(room.height());
    return over;
}

}  // namespace testing_support
