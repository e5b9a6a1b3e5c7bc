/*
 * Tests TMulfig, a grid of buttons whose captions come from Lista. The tests cover where each
 * button box lies, hit testing, press and release with the before and after events, SemEvento,
 * images kept per numbered slot and their insertion and deletion, and hints. Box positions are
 * read through OnDesenhaMulfig, which a repaint calls with each box's index and bounds. drawnBoxes
 * installs a recorder for a single Repaint. Layout is compared with a Python script that steps
 * through the same pass, rounding halves to even, and with cases worked by hand.
 */
#include "controls/mulfig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <sstream>

#include "controls/hint_balloon.h"
#include "foundation/tool_runner.h"
#include "platform/ui/ui_service.h"
#include "tests/support/test_paths.h"

using namespace controls;
using namespace platform;

namespace {

// Sends a left-button mouse event straight to the widget. The left button counts as held for a
// press or a move and as no longer held for a release.
void mulfigMouse(QWidget* w, QEvent::Type type, int x, int y) {
    QMouseEvent event(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A box as OnDesenhaMulfig reports it. The defaulted == lets two whole vectors of boxes be
// compared in one EXPECT_EQ.
struct Box {
    int index, x1, y1, x2, y2;
    bool operator==(const Box&) const = default;
};

// The boxes OnDesenhaMulfig reports during a whole redraw.
std::vector<Box> drawnBoxes(TMulfig& grid) {
    std::vector<Box> boxes;
    grid.OnDesenhaMulfig = [&](Component*, std::int32_t i, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                               std::int32_t y2, TCanvas&) { boxes.push_back({i, x1, y1, x2, y2}); };
    grid.Repaint();
    // Cleared because the lambda refers to the local vector, which must not be used after this
    // function returns.
    grid.OnDesenhaMulfig = nullptr;
    return boxes;
}

// Replaces the captions with count entries "b0", "b1" and so on. None of them is "-", so no
// separators are made.
void fill(TMulfig& grid, int count) {
    grid.Lista.Clear();
    for (int i = 0; i < count; ++i) grid.Lista.Add("b" + std::to_string(i));
}

}  // namespace

// Python's round() halves to even as the grid's pass does; seeded random
// settings, separators included, against a re-step of the pass.
TEST(Mulfig, LayoutAgreesWithPythonReStep) {
    // The script prints records in the order the loop reads them: "case", ten numbers for size and
    // settings, n lines of caption and box, then a word followed by the right and bottom that
    // MeasureButtons should give.
    std::istringstream in(foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                    testing_support::fixturesFolder() + "mulfig_layout.py 49 60"));
    std::string word;
    int cases = 0;
    while (in >> word) {
        ASSERT_EQ(word, "case");
        int width, height, largX, largY, bordaX, bordaY, dx, dy, individual, n;
        in >> width >> height >> largX >> largY >> bordaX >> bordaY >> dx >> dy >> individual >> n;
        TMulfig grid(nullptr, nullptr);
        grid.resize(width, height);
        grid.LargX = largX;
        grid.LargY = largY;
        grid.BordaX = bordaX;
        grid.BordaY = bordaY;
        grid.DX = dx;
        grid.DY = dy;
        grid.Individual = individual != 0;
        std::vector<Box> expected;
        for (int i = 0; i < n; ++i) {
            std::string caption;
            Box b{i, 0, 0, 0, 0};
            in >> caption >> b.x1 >> b.y1 >> b.x2 >> b.y2;
            grid.Lista.Add(caption);
            // The script gives each button's outer box. The grid reports the box one pixel inside
            // on every side, so 1 is added to the top-left corner and taken from the bottom-right
            // one.
            expected.push_back({i, b.x1 + 1, b.y1 + 1, b.x2 - 1, b.y2 - 1});
        }
        int right, bottom;
        in >> word >> right >> bottom;
        EXPECT_EQ(drawnBoxes(grid), expected) << "case " << cases;
        TRect measured;
        grid.MeasureButtons(measured);
        EXPECT_EQ(measured, (TRect{0, 0, right, bottom})) << "case " << cases;
        // A box's centre hits the first button whose box (bounds inclusive) holds it.
        for (const Box& b : expected) {
            // The centre uses integer division. Each candidate's bounds are widened by 1 back to
            // the outer box before the inclusive test, so a point on an edge shared by two buttons
            // goes to the lower index.
            const int x = (b.x1 + b.x2) / 2, y = (b.y1 + b.y2) / 2;
            int first = -1;
            for (const Box& o : expected)
                if (x >= o.x1 - 1 && x <= o.x2 + 1 && y >= o.y1 - 1 && y <= o.y2 + 1) {
                    first = o.index;
                    break;
                }
            EXPECT_EQ(grid.HitTest(x, y), first) << "case " << cases;
        }
        ++cases;
    }
    // Fails if the script printed fewer records, which would otherwise pass unnoticed.
    EXPECT_EQ(cases, 60);
}

TEST(Mulfig, TheKeyboardAndTheSharedWidthCases) {
    TMulfig keys(nullptr, nullptr);
    keys.resize(602, 163);
    // Square buttons of 45 pixels in a 602 by 163 area: 13 fit in a row, so 52 buttons make four
    // rows. Rows step by 40 and columns by 46, so the last column's right edge is 1 + 12 * 46 + 45
    // = 598.
    keys.LargX = keys.LargY = 45;
    fill(keys, 52);
    const std::vector<Box> boxes = drawnBoxes(keys);
    ASSERT_EQ(boxes.size(), 52u);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(boxes[row * 13].y1 - 1, 1 + 40 * row);  // rows at 1, 41, 81, 121
        EXPECT_EQ(boxes[row * 13].x1 - 1, 1);
        EXPECT_EQ(boxes[row * 13 + 12].x2 + 1, 1 + 12 * 46 + 45);
        EXPECT_EQ(boxes[row * 13].y2 + 1 - (boxes[row * 13].y1 - 1), 39);
    }

    TMulfig shared(nullptr, nullptr);
    shared.resize(200, 40);
    shared.Individual = false;
    shared.LargX = 0;
    fill(shared, 4);
    // (200 - 1 - 2) / 4 - 1 = 48.25 wide: x runs 1, 50.25, 99.5, 148.75.
    const std::vector<Box> four = drawnBoxes(shared);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0].x2 + 1, 49);   // round(49.25)
    EXPECT_EQ(four[1].x1 - 1, 50);   // round(50.25)
    EXPECT_EQ(four[2].x1 - 1, 100);  // round(99.5), halves to even
    EXPECT_EQ(four[3].x2 + 1, 197);  // round(197)

    TMulfig three(nullptr, nullptr);
    three.resize(200, 150);
    three.LargX = 45;
    fill(three, 3);
    // Three buttons 45 wide: MeasureButtons gives the extent that the buttons use, not the full
    // width of 200.
    TRect r;
    three.MeasureButtons(r);
    EXPECT_EQ(r.Right, 139);
}

TEST(Mulfig, MomentaryButtonDraggedOffIsReleasedWithoutEvent) {
    TMulfig grid(nullptr, nullptr);
    grid.resize(200, 40);
    grid.LargX = 40;
    grid.LargY = 30;
    fill(grid, 3);
    // Repaint first, so the image holds the raised look before the press changes it.
    grid.Repaint();
    int after = 0;
    grid.OnDepoisSeleciona = [&](Component*) { ++after; };
    mulfigMouse(&grid, QEvent::MouseButtonPress, 10, 10);
    EXPECT_EQ(grid.Valor(), 0);
    EXPECT_TRUE(grid.Held());
    // Pixel (1, 1) lies on the top-left of the first button's frame.
    const QRgb pressedFrame = grid.image().pixel(1, 1);
    // The press set Valor to 0 and Held. Moving away and releasing at x 150, off the pressed
    // button, clears both and fires no after-event.
    mulfigMouse(&grid, QEvent::MouseMove, 150, 10);
    mulfigMouse(&grid, QEvent::MouseButtonRelease, 150, 10);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(grid.Valor(), -1);
    EXPECT_FALSE(grid.Held());
    // Drawn raised again: a white frame where the pressed one was grey.
    EXPECT_EQ(pressedFrame & 0xFFFFFF, 0x777777u);
    EXPECT_EQ(grid.image().pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu);

    // Released over the button: the after-event runs.
    mulfigMouse(&grid, QEvent::MouseButtonPress, 50, 10);
    mulfigMouse(&grid, QEvent::MouseButtonRelease, 50, 10);
    EXPECT_EQ(after, 1);
}

TEST(Mulfig, VetoAndSemEvento) {
    TMulfig grid(nullptr, nullptr);
    grid.resize(200, 40);
    // Three buttons with Valor 2 set beforehand. The press at (5, 5) falls on button 0.
    grid.Tipo = 0;
    fill(grid, 3);
    grid.SetValor(2);
    int downs = 0, afters = 0;
    grid.OnMouseDown = [&](Component*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
    grid.OnDepoisSeleciona = [&](Component*) { ++afters; };
    // The before-event vetoes by clearing ok. The value stays 2, and neither OnMouseDown nor the
    // after-event runs, so a veto cancels the whole click.
    grid.OnAntesSeleciona = [](Component*, bool& ok, std::int32_t&) { ok = false; };
    mulfigMouse(&grid, QEvent::MouseButtonPress, 5, 5);
    EXPECT_EQ(grid.Valor(), 2);
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(afters, 0);

    // The before-event may change the index.
    grid.OnAntesSeleciona = [](Component*, bool&, std::int32_t& v) { v = 1; };
    mulfigMouse(&grid, QEvent::MouseButtonPress, 5, 5);
    // Setting v to 1 sends the click on button 0 to button 1, after which the mouse-down event and
    // the after-event each run once.
    EXPECT_EQ(grid.Valor(), 1);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(afters, 1);

    // SemEvento: no events and no repaint when set in code.
    grid.SemEvento = true;
    grid.Repaint();
    const QImage before = grid.image();
    int antes = 0;
    grid.OnAntesSeleciona = [&](Component*, bool&, std::int32_t&) { ++antes; };
    grid.SetValor(0);
    EXPECT_EQ(grid.Valor(), 0);
    EXPECT_EQ(antes, 0);
    // afters is still 1 from the earlier click: SetValor fired neither event.
    EXPECT_EQ(afters, 1);
    EXPECT_EQ(grid.image(), before);
}

TEST(Mulfig, LoadedRecoloursGreysAndSlotsGrowWithCaptions) {
    // The face colour is global, so it is set back to clBtnFace once this part is done.
    SetMulfigFaceColor(RGB(10, 20, 30));
    TMulfig grid(nullptr, nullptr);
    fill(grid, 150);
    grid.FiguraNum = 140;  // beyond the 101 slots a fixed table would have
    TBitmap picture(3, 1);
    // Two greys and one other colour. After loading, both greys take the face colour and RGB(1, 2,
    // 3) is kept.
    picture.Canvas().SetPixel(0, 0, 0xC8D0D4);
    picture.Canvas().SetPixel(1, 0, clSilver);
    picture.Canvas().SetPixel(2, 0, RGB(1, 2, 3));
    grid.SetFigura(picture);
    // Streamed out and back as the form would.
    const auto streamed = grid.WriteImages();
    ASSERT_EQ(streamed.size(), 1u);
    EXPECT_EQ(streamed[0].first, "BBitmap140");
    TMulfig loaded(nullptr, nullptr);
    fill(loaded, 150);
    ASSERT_TRUE(loaded.ReadImage(streamed[0].first, streamed[0].second));
    EXPECT_FALSE(loaded.ReadImage("BBitmapX", streamed[0].second));
    EXPECT_FALSE(loaded.ReadImage("BBitmap3", QByteArray("not an image")));
    // Loaded does the recolouring, so the pixels are read after it.
    loaded.Loaded();
    loaded.FiguraNum = 140;
    TCanvas& c = loaded.Figura().Canvas();
    EXPECT_EQ(c.Pixel(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(c.Pixel(1, 0), RGB(10, 20, 30));
    EXPECT_EQ(c.Pixel(2, 0), RGB(1, 2, 3));
    SetMulfigFaceColor(clBtnFace);

    // Insert and delete after the confirmation.
    ScriptedUiService answers;
    ScopedUiService scoped(&answers);
    // The answers in order: yes to the insert, no to the first delete, yes to the second.
    answers.confirmAnswers = {true, false, true};
    loaded.FiguraNum = 100;
    loaded.SetFiguraInsere(true);  // 140 moves to 141
    EXPECT_EQ(answers.shown.back().text, "Deseja inserir?");
    EXPECT_EQ(answers.shown.back().caption, "MULFIG");
    EXPECT_EQ(loaded.Images().at(140), nullptr);
    ASSERT_NE(loaded.Images().at(141), nullptr);
    loaded.FiguraNum = 141;
    loaded.SetFiguraApaga(true);  // answered No
    EXPECT_NE(loaded.Images().at(141), nullptr);
    loaded.SetFiguraApaga(true);
    EXPECT_EQ(answers.shown.back().text, "Deseja apagar?");
    EXPECT_EQ(loaded.Images().at(141), nullptr);
    // The delete property reads back false once the delete is done, so setting it acts as a
    // one-shot command.
    EXPECT_FALSE(loaded.FiguraApaga());
}

TEST(Mulfig, HintsNameTheGridSoTheBalloonShows) {
    TMulfig grid(nullptr, nullptr);
    grid.resize(200, 40);
    grid.MostraHints = true;
    grid.Lista.Add("Gravar");
    grid.Lista.Add("-");
    grid.Repaint();
    // A move over "Gravar" queues the balloon, and a move onto the "-" separator drops it again.
    mulfigMouse(&grid, QEvent::MouseMove, 5, 5);
    EXPECT_TRUE(HintBalloonPending());
    mulfigMouse(&grid, QEvent::MouseMove, 30, 5);  // over the separator
    EXPECT_FALSE(HintBalloonPending());
    // Ends the balloon state that this test left behind.
    FinalizeHintBalloon();
}

TEST(Mulfig, SharedWidthStripSizesItsHeight) {
    TMulfig grid(nullptr, nullptr);
    grid.resize(200, 100);
    grid.Individual = false;
    grid.LargX = 0;
    grid.LargY = 30;  // H = 30 - 1 - 4 - 1 = 24, one row from y = 1
    fill(grid, 4);
    grid.Repaint();
    // The shared widths fill the row, so the pass starts another after the
    // last button: the running bottom is 25 + 25.
    EXPECT_EQ(grid.height(), 2 * 2 + 50);
    // A second repaint must not grow the height again: the size settles after one pass.
    grid.Repaint();
    EXPECT_EQ(grid.height(), 54);  // stable
}
