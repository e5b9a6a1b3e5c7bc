/*
 * Shows widgets in a top-level window and runs events until the screen stops changing. It then
 * reads the window's pixels back with QScreen::grabWindow and compares them with an image the
 * widget made itself. showTopLevel and resizeTopLevel end in settle, and grabShown cuts a widget's
 * area out of its window's picture. Every check goes through compareImages, which counts pixels
 * outside a per-channel tolerance and the share of black pixels.
 */
#include "tests/support/screen_grab.h"

#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/canvas_widget.h"

namespace screen_grab {

namespace {

// Three rounds are run because handling posted events can post new ones. Events posted during the
// last round wait for the next call.
void runPending() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

QImage grabWindowArea(const QWidget& top, const QRect& area) {
    QWindow* window = top.windowHandle();
    if (!window) return {};
    QScreen* screen = window->screen();
    if (!screen) return {};
    const QPixmap shot = screen->grabWindow(top.winId(), area.x(), area.y(), area.width(), area.height());
    if (shot.isNull()) return {};
    QImage image = shot.toImage();
    // A scaled screen gives device pixels: the component's image has logical ones.
    if (shot.devicePixelRatio() != 1.0)
        image = image.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

std::string colour(QRgb c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", unsigned(c & 0xFFFFFF));
    return text;
}

}  // namespace

bool onDisplayServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void settle(QWidget& top) {
    runPending();
    if (!onDisplayServer()) return;
    // The display server answers asynchronously (exposures, new sizes): wait
    // until two reads of the whole window agree.
    const QRect whole(QPoint(0, 0), top.size());
    // There are at most 40 rounds of a 5 ms wait, about 200 ms plus event handling. A window that
    // keeps changing past that is left as it is, with no failure.
    QImage before = grabWindowArea(top, whole);
    for (int round = 0; round < 40; ++round) {
        QTest::qWait(5);
        runPending();
        QImage now = grabWindowArea(top, whole);
        if (now == before) return;
        before = std::move(now);
    }
}

void showTopLevel(QWidget& top, QSize size) {
    // A child widget becomes a window of its own; a window (a dialog) keeps its flags.
    if (!top.isWindow()) top.setParent(nullptr, Qt::Window);
    // A window that opens maximized (the block editor) is shown at the size
    // asked for, so that it can be enlarged afterwards.
    top.setWindowState(Qt::WindowNoState);
    top.move(0, 0);
    top.resize(size);
    top.show();
    (void)QTest::qWaitForWindowExposed(&top);
    settle(top);
}

void resizeTopLevel(QWidget& top, QSize size) {
    top.resize(size);
    // The window system confirms the new size before the new area is exposed.
    (void)QTest::qWaitFor([&] { return top.windowHandle() && top.windowHandle()->size() == size; }, 2000);
    settle(top);
}

QImage grabShown(const QWidget& part) {
    const QWidget* top = part.window();
    if (!top->isVisible()) return {};
    // A hidden window gives a null image, which compareImages reports as nothing read from the
    // screen. The part's origin is mapped into window coordinates for grabWindowArea.
    const QPoint at = part.mapTo(top, QPoint(0, 0));
    return grabWindowArea(*top, QRect(at, part.size()));
}

namespace {

::testing::AssertionResult compareImages(const QImage& screenImage, const QImage& ownImage, int tolerance,
                                         long differingAllowed, double blackAllowed) {
    if (screenImage.isNull()) return ::testing::AssertionFailure() << "nothing could be read from the screen";
    if (screenImage.size() != ownImage.size())
        return ::testing::AssertionFailure() << "the screen area is " << screenImage.width() << " x "
                                             << screenImage.height() << ", the component's image "
                                             << ownImage.width() << " x " << ownImage.height();
    // Both images are converted to RGB32 so that each scan line can be read as an array of QRgb,
    // ignoring alpha.
    const QImage a = screenImage.convertToFormat(QImage::Format_RGB32);
    const QImage b = ownImage.convertToFormat(QImage::Format_RGB32);
    long differing = 0, black = 0;
    int fx = -1, fy = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if ((ra[x] & 0xFFFFFF) == 0) ++black;
            // A pixel passes when red, green and blue each differ by at most the tolerance. With
            // 24, (100, 100, 100) against (120, 90, 100) passes, but against (125, 100, 100) it
            // does not.
            if (std::abs(qRed(ra[x]) - qRed(rb[x])) <= tolerance && std::abs(qGreen(ra[x]) - qGreen(rb[x])) <= tolerance &&
                std::abs(qBlue(ra[x]) - qBlue(rb[x])) <= tolerance)
                continue;
            if (differing++ == 0) fx = x, fy = y;
        }
    }
    const long total = long(a.width()) * a.height();
    // blackAllowed is a share of all pixels. At 0.5, a 640 x 480 area allows 153600 black ones,
    // and at 1.0 black never fails.
    if (differing <= differingAllowed && black <= blackAllowed * total) return ::testing::AssertionSuccess();
    if (const char* dump = std::getenv("BB_SCREEN_DUMP")) {
        // For a look at a failure: both images as PNG files with this prefix.
        a.save(QString::fromLocal8Bit(dump) + QStringLiteral("screen.png"));
        b.save(QString::fromLocal8Bit(dump) + QStringLiteral("own.png"));
    }
    ::testing::AssertionResult failed = ::testing::AssertionFailure() << differing << " of " << total << " pixels differ";
    if (differing > 0)
        failed << " (first at " << fx << ", " << fy << ": screen " << colour(a.pixel(fx, fy)) << ", image "
               << colour(b.pixel(fx, fy)) << ")";
    return failed << "; " << (100 * black / total) << " % of the screen area is black";
}

}  // namespace

::testing::AssertionResult sameImage(const QImage& screenImage, const QImage& ownImage, int tolerance) {
    // A blackAllowed of 1.0 lets any amount of black pass, so only differing pixels can fail here.
    // The black share still appears in the message.
    return compareImages(screenImage, ownImage, tolerance, 0, 1.0);
}

::testing::AssertionResult screenShows(const QWidget& part, const QImage& own, int tolerance) {
    return sameImage(grabShown(part), own, tolerance);
}

::testing::AssertionResult screenShowsWithChildren(QWidget& part, const QImage& own, int tolerance) {
    // Works on a copy so the component's own image is left untouched. The painter ends at the
    // closing brace, before the copy is compared.
    QImage composed = own.convertToFormat(QImage::Format_RGB32);
    {
        QPainter p(&composed);
        // Only direct children that are visible and not windows of their own are drawn, each at
        // its position in `part` together with its own children.
        for (QWidget* child : part.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->isWindow()) child->render(&p, child->pos(), QRegion(), QWidget::DrawChildren);
    }
    return sameImage(grabShown(part), composed, tolerance);
}

::testing::AssertionResult sameAfterFullRepaint(QWidget& part, const std::function<void()>& repaintAll,
                                                int tolerance) {
    QWidget& top = *part.window();
    settle(top);
    const QImage before = grabShown(part);
    repaintAll();
    settle(top);
    ::testing::AssertionResult same = sameImage(before, grabShown(part), tolerance);
    if (!same) same << " (the screen before a full repaint against the screen after it)";
    return same;
}

::testing::AssertionResult screenShowsVisible(const QWidget& part, const QImage& own, int tolerance) {
    // The bounding rectangle of the visible region, in `part`'s coordinates, picks both the window
    // area to read and the matching piece of `own`.
    const QRect visible = part.visibleRegion().boundingRect();
    if (visible.isEmpty()) return ::testing::AssertionFailure() << "nothing of the part is visible";
    const QWidget* top = part.window();
    const QImage shown = grabWindowArea(*top, QRect(part.mapTo(top, visible.topLeft()), visible.size()));
    return sameImage(shown, own.copy(visible), tolerance);
}

::testing::AssertionResult screenShowsRendered(QWidget& part) {
    // A text cursor that blinks could be on in one picture and off in the other.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    settle(*part.window());
    // On a scaled screen, QWidget::grab can give device pixels, so the picture is scaled back to
    // the widget's logical size, as grabWindowArea does for the screen.
    const QImage rendered = part.grab().toImage().scaled(part.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // A form is mostly its background: more than half of it black means the
    // platform never showed its paint.
    return compareImages(grabShown(part), rendered, kTolerance, 0, 0.5);
}

void expectFormOnScreen(QWidget& form, QWidget& clicked, int key) {
    const QSize own = form.size();
    showTopLevel(form, own);
    EXPECT_TRUE(screenShowsRendered(form)) << "shown";
    // Grows by 200 x 150 but not past the maximum size. A 400 x 300 form becomes 600 x 450, while
    // a form whose maximum is its present size skips the enlarged step.
    const QSize larger = (own + QSize(200, 150)).boundedTo(form.maximumSize());
    if (larger != own) {
        resizeTopLevel(form, larger);
        EXPECT_EQ(form.size(), larger);
        EXPECT_TRUE(screenShowsRendered(form)) << "enlarged";
    }
    QTest::mouseClick(&clicked, Qt::LeftButton, {}, clicked.rect().center());
    EXPECT_TRUE(screenShowsRendered(form)) << "clicked";
    QWidget* focus = form.focusWidget();
    // The key goes to the focused widget when there is one, otherwise to the form itself.
    QTest::keyClick(focus ? focus : &form, Qt::Key(key));
    EXPECT_TRUE(screenShowsRendered(form)) << "typed into";
}

std::string testName(const char* caseName) {
    std::string name;
    for (const char* c = caseName; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

QWidget* fillWith(QWidget& top, QWidget* part) {
    // With zero margins, `part` fills `top` exactly.
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(part);
    return part;
}

void expectCanvasShown(platform::CanvasWidget& part, const char* state, bool fromWholePaint) {
    SCOPED_TRACE(state);
    settle(*part.window());
    // An image that is not the widget's size would fail every comparison, so the check stops here
    // with a single failure.
    ASSERT_EQ(part.image().size(), part.size());
    EXPECT_TRUE(screenShowsWithChildren(part, part.image()));
    if (fromWholePaint) {
        // Only for a canvas that repaints its whole image. After Invalidate the screen must look
        // as it did before, or some area was left unpainted or stale.
        EXPECT_TRUE(sameAfterFullRepaint(part, [&] { part.Invalidate(); }));
    }
}

}  // namespace screen_grab
