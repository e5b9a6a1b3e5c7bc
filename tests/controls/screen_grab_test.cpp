// The screen checks themselves: they read what the platform shows, not the
// component's image. A scroll area whose canvas viewport never gets its
// paint events has a full image and an empty screen, and the check says so.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QEvent>
#include <QVBoxLayout>

#include "platform/ui/canvas_widget.h"
#include "tests/support/screen_grab.h"

namespace {

// A colour no other test paints, so that a window's leftovers are not it.
constexpr platform::TColor kColour = 0x3A7BC4;
constexpr QRgb kShown = 0xC47B3A;

class ColourCanvas : public platform::CanvasWidget {
protected:
    void Paint() override {
        Canvas().Brush.Style = platform::bsSolid;
        Canvas().Brush.Color = kColour;
        Canvas().FillRect({0, 0, image().width(), image().height()});
    }
};

// Routes the viewport's paint and resize events to the viewport, or, as a
// fault, lets the scroll area swallow them.
class Area : public QAbstractScrollArea {
public:
    explicit Area(bool routed) : routed_(routed) {
        canvas = new ColourCanvas;
        setViewport(canvas);
    }
    ColourCanvas* canvas;

protected:
    bool viewportEvent(QEvent* e) override {
        if (routed_ && (e->type() == QEvent::Paint || e->type() == QEvent::Resize)) {
            if (e->type() == QEvent::Resize) QAbstractScrollArea::viewportEvent(e);
            return false;
        }
        return QAbstractScrollArea::viewportEvent(e);
    }

private:
    bool routed_;
};

}  // namespace

TEST(SupportScreen, ReadsWhatThePlatformShowsNotTheImage) {
    for (const bool routed : {false, true}) {
        SCOPED_TRACE(routed ? "routed" : "swallowed");
        QWidget top;
        auto* layout = new QVBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* area = new Area(routed);
        layout->addWidget(area);
        screen_grab::showTopLevel(top);
        area->canvas->Repaint();  // the image is painted either way
        screen_grab::settle(top);
        ASSERT_EQ(area->canvas->image().pixel(5, 5) & 0xFFFFFF, kShown);
        EXPECT_EQ(bool(screen_grab::screenShows(*area->canvas, area->canvas->image())), routed);
        const QImage shown = screen_grab::grabShown(*area->canvas);
        ASSERT_EQ(shown.size(), area->canvas->size());
        EXPECT_EQ((shown.pixel(5, 5) & 0xFFFFFF) == kShown, routed);
    }
}

TEST(SupportScreen, ComparisonNamesTheDifference) {
    QImage a(4, 3, QImage::Format_RGB32), b(4, 3, QImage::Format_RGB32);
    a.fill(Qt::black);
    b.fill(Qt::black);
    EXPECT_TRUE(screen_grab::sameImage(a, b));
    b.setPixel(2, 1, qRgb(20, 20, 20));  // within the tolerance
    EXPECT_TRUE(screen_grab::sameImage(a, b));
    b.setPixel(3, 2, qRgb(200, 0, 0));
    const auto r = screen_grab::sameImage(a, b);
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("1 of 12 pixels differ (first at 3, 2"), std::string::npos) << r.message();
    EXPECT_NE(std::string(r.message()).find("100 % of the screen area is black"), std::string::npos);
    EXPECT_FALSE(screen_grab::sameImage(a, QImage(5, 3, QImage::Format_RGB32)));
    EXPECT_FALSE(screen_grab::sameImage(QImage(), b));
}
