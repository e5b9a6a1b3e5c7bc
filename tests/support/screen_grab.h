#pragma once
// Screen checks for visible components: a component is shown in a top-level
// window, events run until the platform has shown what it painted, and the
// pixels are read back from the screen (QScreen::grabWindow of the window:
// the X server's framebuffer under xcb, the flushed backing store under
// offscreen) and compared with the component's own image. A component that
// paints only into its image, or whose paint or resize events go astray,
// shows a different picture on the screen than in its image.
//
// Typical use:
//   QWidget top; auto* grid = new TGrids1_StringGrid(nullptr, &top); ...
//   screen_grab::showTopLevel(top);                  // 640 x 480
//   EXPECT_TRUE(screen_grab::screenShows(*grid->viewport(), grid->Surface().image()));
//   screen_grab::resizeTopLevel(top, {840, 630});    // and again
#include <gtest/gtest.h>

#include <QImage>
#include <QSize>
#include <functional>
#include <string>

class QWidget;

namespace screen_grab {

// The window size the screen tests show their components at.
inline constexpr QSize kNormalSize{640, 480};
// A per-channel difference that still counts as equal (as the other pixel tests).
inline constexpr int kTolerance = 24;

// Whether the tests run on a real display server (xcb: Xvfb or a desktop)
// rather than the offscreen platform.
bool onDisplayServer();

// Shows `top` (made a top-level, not maximized window) at `size`, waits until the platform
// exposed it and processes events until its paints reached the screen.
void showTopLevel(QWidget& top, QSize size = kNormalSize);
// Resizes the shown window and processes events as above.
void resizeTopLevel(QWidget& top, QSize size);
// Processes pending events, paints and their transfer to the screen.
void settle(QWidget& top);

// The area of `part` (any widget of a shown window) as the platform shows
// it, read back from the screen; a null image when it cannot be read.
QImage grabShown(const QWidget& part);

// Compares two images of the same size pixel by pixel; the message names the
// number of differing pixels, the first one with both colours, and the share
// of black pixels on the screen (an unpainted window).
::testing::AssertionResult sameImage(const QImage& screen, const QImage& own, int tolerance = kTolerance);

// Whether the screen shows `own` (the component's own image, the size of
// `part`) in `part`'s area.
::testing::AssertionResult screenShows(const QWidget& part, const QImage& own, int tolerance = kTolerance);

// Whether the screen shows the same in `part`'s area after `repaintAll` had
// the component paint everything anew (and the events ran): an area a resize
// uncovered and nothing painted, or a gesture's leftovers, differ.
::testing::AssertionResult sameAfterFullRepaint(QWidget& part, const std::function<void()>& repaintAll,
                                                int tolerance = kTolerance);

// As screenShows for a component whose child widgets (scroll bars, panes,
// an inner edit) stand over its image: the screen shows `own` with the
// visible children rendered over it where they stand (a child that fills no
// background of its own lets the image show through).
::testing::AssertionResult screenShowsWithChildren(QWidget& part, const QImage& own, int tolerance = kTolerance);

// As screenShows for the part of `part` that is visible in its window (a
// page larger than the scroll area that holds it); `own` is `part`'s size.
::testing::AssertionResult screenShowsVisible(const QWidget& part, const QImage& own, int tolerance = kTolerance);

// For a form of plain Qt widgets (a dialog), which has no image of its own:
// whether the screen shows in `part`'s area what `part` renders of itself
// (QWidget::grab), and that area is not mostly black (never painted).
::testing::AssertionResult screenShowsRendered(QWidget& part);

// A form (a dialog) shown at its own size, enlarged (as far as it may grow),
// clicked in the middle of `clicked` and sent `key` where the focus is;
// after each step the screen shows what the form renders of itself.
void expectFormOnScreen(QWidget& form, QWidget& clicked, int key);

// A table case's name ("list combo") as a test name ("listcombo"): its
// letters and digits, for one screen test per component of a table.
std::string testName(const char* caseName);

}  // namespace screen_grab
