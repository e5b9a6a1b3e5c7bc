#pragma once
// The image and canvas that the anti-aliased drawing tests paint on.
#include <QImage>
#include <algorithm>

#include "platform/canvas/canvas.h"

namespace aa_test {

using platform::TCanvas;
using platform::TRect;

struct Surface {
    QImage image;
    TCanvas canvas;
    explicit Surface(int w = 64, int h = 64) : image(w, h, QImage::Format_RGB32) {
        image.fill(Qt::white);
        canvas.setTarget(&image);
    }
    // The box of pixels that differ from `other`; empty when none.
    TRect changedBox(const QImage& other) const {
        TRect b{image.width(), image.height(), -1, -1};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != other.pixel(x, y)) {
                    b.Left = std::min(b.Left, x);
                    b.Top = std::min(b.Top, y);
                    b.Right = std::max(b.Right, x + 1);
                    b.Bottom = std::max(b.Bottom, y + 1);
                }
        return b.Right < 0 ? TRect{} : b;
    }
};

}  // namespace aa_test
