// The object view and the block-program editor on the screen: shown in a
// window at a normal size, enlarged, clicked and typed into, objects added,
// moved and deleted, and the drawing gestures (rectangle, ellipse, link).
// After each step the screen shows the view's own image; once a gesture
// ended, a full repaint changes nothing on the screen either.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "database/string_list.h"
#include "drawing/block_editor.h"
#include "drawing/block_script_text.h"
#include "drawing/lvarobj.h"
#include "drawing/objv_attributes.h"
#include "drawing/objv.h"
#include "platform/ui/ui_service.h"
#include "tests/drawing/objv_test_support.h"
#include "tests/support/screen_grab.h"
#include "tests/support/test_paths.h"
#include "tests/support/x_display.h"

using drawing::TObjv;
using drawing::TObjvPonto;

namespace {

constexpr platform::TColor kObjectColour = 0x3080F0;

class ObjvScreen : public ::testing::Test {
protected:
    void SetUp() override {
        v = screen_grab::fill(top_, new TObjv(nullptr, &top_));
        v->Color = 0xFFFFFF;
        v->GradeXr = v->GradeYr = 1;
        v->OnDesenha = [](TObjv*, platform::TCanvas& c, std::int32_t, std::int32_t, platform::TColor,
                          platform::TColor fundo, std::int32_t, const std::string&, const std::string&, char*,
                          std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
            c.Brush.Style = platform::bsSolid;
            c.Brush.Color = fundo;
            c.FillRect({x1, y1, x2, y2});
        };
    }
    // A page object in the view's pixels, painted by its owner.
    int addObject(int x1, int y1, int x2, int y2) {
        v->oAdiciona(x1, y1, x2, y2)->corFundo = kObjectColour;
        v->ReDesenhaEste(v->NumObjs());
        return v->NumObjs();
    }
    QRgb shown(int x, int y) { return screen_grab::grabShown(*v->viewport()).pixel(x, y) & 0xFFFFFF; }
    // The screen shows the view's image; after a finished gesture it also
    // equals a fresh full render.
    void expectOnScreen(const std::string& state, bool finished = true) {
        SCOPED_TRACE(state);
        screen_grab::settle(top_);
        EXPECT_TRUE(screen_grab::screenShows(*v->viewport(), v->Surface().image()));
        if (finished) {
            EXPECT_TRUE(screen_grab::sameAfterFullRepaint(*v->viewport(), [&] { v->Surface().Invalidate(); }));
        }
    }
    void press(int x, int y, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(v->viewport(), b, {}, QPoint(x, y)); }
    void release(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(v->viewport(), b, {}, QPoint(x, y));
    }
    void move(int x, int y) { QTest::mouseMove(v->viewport(), QPoint(x, y)); }
    // On an X display a drag is made of real pointer events, sent through
    // the server as a user's mouse sends them; elsewhere Qt's own events.
    void dragPress(int x, int y) {
        if (!realPointer([&](QPoint at) { return x_display::pressButton(at); }, x, y, QEvent::MouseButtonPress))
            press(x, y);
    }
    void dragMove(int x, int y) {
        if (!realPointer([&](QPoint at) { return x_display::movePointer(at); }, x, y, QEvent::MouseMove)) move(x, y);
    }
    void dragRelease(int x, int y) {
        if (!realPointer([&](QPoint at) { return x_display::releaseButton(at); }, x, y, QEvent::MouseButtonRelease))
            release(x, y);
    }
    // Sends one real pointer event at the viewport's (x, y) and takes events
    // until the viewport has received it (bounded); false when there is no
    // X display to send it through.
    template <class Send>
    bool realPointer(Send send, int x, int y, QEvent::Type expected) {
        if (!x_display::available()) return false;
        struct Seen : QObject {
            QEvent::Type type;
            QPoint at;
            bool arrived = false;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == type && static_cast<QMouseEvent*>(e)->position().toPoint() == at) arrived = true;
                return false;
            }
        } seen;
        seen.type = expected;
        seen.at = QPoint(x, y);
        v->viewport()->installEventFilter(&seen);
        const bool sent = send(v->viewport()->mapToGlobal(QPoint(x, y)));
        QElapsedTimer waited;
        waited.start();
        while (sent && !seen.arrived && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        v->viewport()->removeEventFilter(&seen);
        EXPECT_TRUE(seen.arrived) << "the X server did not deliver the pointer event at " << x << "," << y;
        return sent;
    }
    void click(int x, int y) {
        press(x, y);
        release(x, y);
    }
    void startDrawing(int kind, int subKind) {
        v->ObjetoEmConstrucao.tipo = kind;
        v->ObjetoEmConstrucao.subTipo = subKind;
        v->Construindo = true;
    }

    QWidget top_;
    TObjv* v = nullptr;
};

}  // namespace

TEST_F(ObjvScreen, ShownEnlargedClickedAndTyped) {
    addObject(40, 40, 140, 90);
    // Beyond the first window, seen once it is enlarged.
    addObject(700, 100, 760, 160);
    screen_grab::showTopLevel(top_);
    ASSERT_EQ(v->Surface().image().size(), v->viewport()->size());
    expectOnScreen("shown");
    EXPECT_EQ(shown(90, 65), kObjectColour >> 16 | (kObjectColour & 0xFF00) | (kObjectColour & 0xFF) << 16);

    screen_grab::resizeTopLevel(top_, screen_grab::kNormalSize + QSize(200, 150));
    ASSERT_EQ(v->Surface().image().size(), v->viewport()->size());
    expectOnScreen("enlarged");
    EXPECT_EQ(shown(730, 130), shown(90, 65));

    click(300, 300);  // in empty space: a new object, marked
    ASSERT_EQ(v->NumObjs(), 3);
    EXPECT_EQ(v->Marcado(), 3);
    expectOnScreen("clicked");
    QTest::keyClick(v, Qt::Key_Right);  // the mark moves one grid step
    EXPECT_EQ(v->ObjetoPorIndice(3)->x1, 302);
    expectOnScreen("typed into");
}

TEST_F(ObjvScreen, ObjectsAddedMovedAndDeleted) {
    screen_grab::showTopLevel(top_);
    expectOnScreen("empty");
    addObject(50, 50, 150, 100);
    addObject(200, 60, 260, 200);
    expectOnScreen("added");
    // Dragged by the mouse: the outline follows, then the object is moved.
    press(100, 75);
    move(120, 90);
    move(140, 105);
    expectOnScreen("moving", false);
    release(140, 105);
    EXPECT_EQ(v->ObjetoPorIndice(1)->x1, 91);
    expectOnScreen("moved");
    v->SetMarcado(2);
    v->Apaga();
    v->ReDesenha();
    EXPECT_EQ(v->NumObjs(), 1);
    expectOnScreen("deleted");
}

TEST_F(ObjvScreen, DrawingGestures) {
    v->ModoVetorial = true;
    v->Adiciona = false;
    screen_grab::showTopLevel(top_);
    expectOnScreen("empty");

    startDrawing(27, 0);  // a rectangle: press, move, press
    click(40, 40);
    move(100, 80);
    expectOnScreen("rectangle under way", false);
    click(120, 90);
    ASSERT_EQ(v->ContaVetores(), 1);
    expectOnScreen("rectangle");

    startDrawing(2, 0);  // an ellipse
    click(200, 40);
    move(260, 100);
    expectOnScreen("ellipse under way", false);
    click(280, 120);
    ASSERT_EQ(v->ContaVetores(), 2);
    expectOnScreen("ellipse");

    // A link from the output of one block to the first input of another.
    objv_tests::addVector(*v, 7, 1, {TObjvPonto{41, 201}, TObjvPonto{91, 231}});
    objv_tests::addVector(*v, 7, 1, {TObjvPonto{301, 201}, TObjvPonto{351, 231}});
    v->ReDesenha();
    expectOnScreen("blocks");
    click(87, 215);
    ASSERT_TRUE(v->Construindo);
    move(200, 210);
    expectOnScreen("link under way", false);
    click(303, 207);
    ASSERT_EQ(v->ContaVetores(), 5);
    EXPECT_FALSE(v->Construindo);
    expectOnScreen("link");
    // The link is seen between the blocks: not the page's white.
    const QImage screen = screen_grab::grabShown(*v->viewport());
    int inked = 0;
    for (int x = 100; x < 290; ++x)
        for (int y = 195; y < 235; ++y) inked += (screen.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(inked, 150);
}

// ---------------------------------------------------------------- drag feedback

namespace {

// How many of the points differ on `during` from `before` (the same area
// grabbed before the drag began): inverted feedback changes every pixel it
// passes over, whatever colour lies there.
int changedAlong(const QImage& before, const QImage& during, const std::vector<QPoint>& points) {
    int changed = 0;
    for (const QPoint& p : points) changed += (before.pixel(p) & 0xFFFFFF) != (during.pixel(p) & 0xFFFFFF);
    return changed;
}

// The points of a rectangle's outline (corners (l, t) and (r, b)) one pixel
// inside its corners, `step` pixels apart, over the whole of each edge.
std::vector<QPoint> outline(int l, int t, int r, int b, int step = 3) {
    std::vector<QPoint> points;
    for (int x = l + 2; x <= r - 2; x += step) points.push_back({x, t}), points.push_back({x, b});
    for (int y = t + 2; y <= b - 2; y += step) points.push_back({l, y}), points.push_back({r, y});
    return points;
}

// Whether at least 95 % of the points changed (all but some anti-aliased or
// grid-snapped ends); the count is kept as a property of the test (in its
// XML report), and a failure says it.
::testing::AssertionResult shows(const char* what, int changed, std::size_t of) {
    ::testing::Test::RecordProperty(what, std::to_string(changed) + " of " + std::to_string(of) + " pixels changed");
    if (changed * 100 >= int(of) * 95) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": only " << changed << " of " << of << " pixels changed";
}

}  // namespace

// Inverted drag feedback shows on the screen mid-drag even when the last
// object painted left a clear pen on the canvas: the rubber band in the
// vector layer, the outlines of moved page objects, the line of a link being
// drawn and the line hosts draw with LinhaArraste. The canvas's own pen is
// the same after the feedback as before it, and once the drag ends the
// feedback is gone. Driven by real pointer events on an X display (Qt's
// mouse events sent to the view elsewhere); the pixels are read back from
// the screen.
TEST_F(ObjvScreen, DragFeedbackShowsWhileDragging) {
    // Page objects whose owner leaves a clear pen behind.
    v->OnDesenha = [paint = v->OnDesenha](TObjv* view, platform::TCanvas& c, auto&&... rest) {
        paint(view, c, rest...);
        c.Pen.Style = platform::psClear;
        c.Pen.Width = 0;
    };
    addObject(50, 50, 150, 100);
    screen_grab::showTopLevel(top_);
    expectOnScreen("shown");
    const auto penLeft = [&] { return v->Canvas().Pen.Style; };
    // The view redrawn with nothing chosen, its last painted object leaving a
    // clear pen; what the screen then shows.
    const auto redrawnLeavingAClearPen = [&](const std::string& state) {
        v->VetorAtual = -1;
        v->ReDesenha();
        expectOnScreen(state);
        EXPECT_EQ(penLeft(), platform::psClear);
        return screen_grab::grabShown(*v->viewport());
    };
    ASSERT_EQ(penLeft(), platform::psClear);

    // The outline of a page object moved by (40, 30), over white and over the object.
    QImage before = screen_grab::grabShown(*v->viewport());
    dragPress(100, 75);
    dragMove(120, 90);
    dragMove(140, 105);
    screen_grab::settle(top_);
    std::vector<QPoint> points = outline(90, 80, 189, 129);  // right and bottom outside
    // How many of `points` the screen now shows changed from `before`.
    const auto changed = [&](const QImage& grabbedBefore) {
        return changedAlong(grabbedBefore, screen_grab::grabShown(*v->viewport()), points);
    };
    EXPECT_TRUE(shows("move outline", changed(before), points.size()));
    EXPECT_EQ(penLeft(), platform::psClear);
    dragRelease(140, 105);
    EXPECT_EQ(v->ObjetoPorIndice(1)->x1, 91);
    expectOnScreen("moved");

    // The rubber band of the vector layer, after a rectangle with a clear
    // line (kind 27's default) was the last object painted.
    v->ModoVetorial = true;
    v->Adiciona = false;
    objv_tests::addVector(*v, 27, 0, {TObjvPonto{401, 301}, TObjvPonto{451, 341}});
    before = redrawnLeavingAClearPen("rectangle");
    dragPress(220, 20);
    dragMove(300, 100);
    dragMove(380, 180);
    screen_grab::settle(top_);
    points = outline(220, 20, 379, 179);  // right and bottom outside, as a rectangle is drawn
    EXPECT_TRUE(shows("rubber band", changed(before), points.size()));
    EXPECT_EQ(penLeft(), platform::psClear);
    dragRelease(380, 180);
    expectOnScreen("band released");

    // The line of a link being drawn from a block's output, and a host's line.
    objv_tests::addVector(*v, 7, 1, {TObjvPonto{41, 201}, TObjvPonto{91, 231}});
    objv_tests::addVector(*v, 27, 0, {TObjvPonto{401, 361}, TObjvPonto{451, 401}});
    before = redrawnLeavingAClearPen("block");
    dragPress(87, 215);
    dragRelease(87, 215);
    ASSERT_TRUE(v->Construindo);
    dragMove(300, 215);
    screen_grab::settle(top_);
    points.clear();
    for (int x = 110; x <= 290; x += 3) points.push_back({x, 215});
    EXPECT_TRUE(shows("link line", changed(before), points.size()));
    EXPECT_EQ(penLeft(), platform::psClear);
    QTest::keyClick(v, Qt::Key_Escape);
    v->Construindo = false;
    v->LiberaModelo();
    v->ReDesenha();
    expectOnScreen("link dropped");

    before = screen_grab::grabShown(*v->viewport());
    v->LinhaArraste(20, 440, 300, 440);
    screen_grab::settle(top_);
    points.clear();
    for (int x = 25; x <= 295; x += 3) points.push_back({x, 440});
    EXPECT_TRUE(shows("host's line", changed(before), points.size()));
    EXPECT_EQ(penLeft(), platform::psClear);
    v->TerminaArraste();
    screen_grab::settle(top_);
    EXPECT_TRUE(screen_grab::sameImage(screen_grab::grabShown(*v->viewport()), before));
}

// ---------------------------------------------------------------- block editor

TEST(BlockEditorScreen, ShownEnlargedClickedAndTyped) {
    drawing::InstallBlockEditor();
    platform::ScriptedUiService ui;
    platform::setUiService(&ui);
    {
        auto host = std::make_unique<drawing::TLVarObj>();
        host->ProgramFolder = testing_support::makeTempFolder("block_editor_screen");
        database::TStringList palette;
        palette.SetText("Principal,GERAL,3,\"N\xFAmero\"\r\nPrincipal,GERAL,0,\"Soma\"\r\n");
        host->SetLista(palette);
        auto* form = dynamic_cast<drawing::TF_LVarObj*>(host->OpenDocument("screen"));
        ASSERT_NE(form, nullptr);
        drawing::CreateBlockFromText(*form, 40, 40, -1, "X", 1);
        drawing::CreateBlockFromText(*form, 40, 120, -1, "Y", 1);
        TObjv& view = form->View();
        const auto expectOnScreen = [&](const std::string& state) {
            SCOPED_TRACE(state);
            screen_grab::settle(*form);
            EXPECT_TRUE(screen_grab::screenShows(*view.viewport(), view.Surface().image()));
            EXPECT_TRUE(screen_grab::sameAfterFullRepaint(*view.viewport(), [&] { view.Surface().Invalidate(); }));
        };
        screen_grab::showTopLevel(*form);
        ASSERT_EQ(view.Surface().image().size(), view.viewport()->size());
        expectOnScreen("shown");
        // The blocks are drawn: the screen is not all one colour.
        const QImage screen = screen_grab::grabShown(*view.viewport());
        int other = 0;
        for (int y = 0; y < screen.height(); y += 2)
            for (int x = 0; x < screen.width(); x += 2) other += screen.pixel(x, y) != screen.pixel(0, 0);
        EXPECT_GT(other, 100);
        screen_grab::resizeTopLevel(*form, form->size() + QSize(200, 150));
        expectOnScreen("enlarged");
        const int before = view.ContaVetores();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(60, 55));  // selects the first block
        EXPECT_EQ(view.ContaVetores(), before);
        expectOnScreen("clicked");
        QTest::keyClick(&view, Qt::Key_Right);
        expectOnScreen("typed into");
        form->close();
    }
    platform::setUiService(nullptr);
    drawing::UninstallBlockEditor();
}

// The attribute dialog of a drawn shape: shown at its own size, enlarged,
// clicked and typed into, it shows on the screen what it renders of itself,
// its owner-drawn line combos included.
TEST(ObjvAttributesScreen, ShownEnlargedClickedAndTyped) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    TObjv view(nullptr);
    const std::string extra = "elipse1|x";
    objv_tests::addVector(view, 2, 0, {{11, 21}, {61, 41}}, &extra);
    bool seen = false;
    ui.formAnswers.push_back([&](QDialog& dialog) {
        auto& form = dynamic_cast<drawing::TF_ObjvAtributos&>(dialog);
        seen = true;
        screen_grab::expectFormOnScreen(form, *form.ENome, Qt::Key_A);
    });
    drawing::EditaAtributosVetor(&view, view.ContaVetores() - 1, *view.VetorPorIndice(view.ContaVetores() - 1));
    EXPECT_TRUE(seen);
}
