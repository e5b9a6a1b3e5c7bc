#pragma once
// Whether the line under the lists shows all of its text. By the font's
// metrics, apart from the label's own layout: the text drawn word-wrapped in
// the label's width stays within that width (no word runs past the edge)
// and within the label's height (no line is cut). On the screen: what the
// screen shows there is what the label paints, and that is the top of a copy
// of the label as tall as its text needs, which has no ink below the
// label's height.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <string>

#include "tests/support/screen_grab.h"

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

// Whether the screen shows all of the label's text (see above).
inline ::testing::AssertionResult statusLineWholeOnScreen(QLabel& label) {
    if (const std::string over = statusLineOverflow(label); !over.empty())
        return ::testing::AssertionFailure() << "the text needs more than the label: " << over;
    if (auto shown = screen_grab::screenShowsRendered(label); !shown) return shown;
    QLabel copy;
    copy.setFont(label.font());
    copy.setPalette(label.palette());
    copy.setBackgroundRole(QPalette::Window);
    copy.setAutoFillBackground(true);
    copy.setWordWrap(true);
    copy.setTextFormat(Qt::PlainText);
    copy.setAlignment(label.alignment());
    copy.setText(label.text());
    copy.resize(label.width(), label.height() * 4);
    const QImage whole = copy.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb paper = whole.pixel(whole.width() - 1, whole.height() - 1);
    for (int y = label.height(); y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            if (whole.pixel(x, y) != paper)
                return ::testing::AssertionFailure() << "the text has ink " << y << " pixels down, below the label's "
                                                     << label.height();
    const QImage own = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return screen_grab::sameImage(own, whole.copy(0, 0, own.width(), own.height()));
}

}  // namespace testing_support
