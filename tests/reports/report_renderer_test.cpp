/*
 * Tests the report renderer end to end. Each Renderer test writes a layout file with MakeLayout
 * into a temporary folder, points a TDornnovo view at it, and draws into a white QImage through a
 * TCanvas. It then checks pixels, or counts the events the view raised. SetUp and TearDown bracket
 * every test with InitReportRendererUnit and FinalizeReportRendererUnit, so the engine from
 * FormulaRelatorio and the globals it depends on live within one test. Layout coordinates are page
 * units scaled onto the rectangle given to DesenhaLayout; a draw width of 2667 makes the
 * horizontal scale one, so most probes use page units as pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tool_runner.h"
#include "platform/canvas/canvas.h"
#include "platform/ui/printer.h"
#include "platform/ui/ui_service.h"
#include "reports/report_renderer.h"
#include "script/formula_engine.h"
#include "tests/reports/layout_fixture.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using namespace reports;
using platform::TCanvas;
using platform::TColor;
using reports_test::FixtureObject;
using reports_test::MakeLayout;

namespace {

// Colours keep red in the low byte, matching how the JPEG test packs djpeg's RGB bytes (R | G << 8
// | B << 16).
constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kBlack = 0x000000;

// A page image and a renderer on a layout of the test's folder.
class Renderer : public ::testing::Test {
protected:
    // The unit is initialised before the view is built. File names are appended to dir_ directly,
    // so every layout of a test lands in its own folder.
    void SetUp() override {
        InitReportRendererUnit();
        dir_ = testing_support::makeTempFolder("report_renderer");
        view_ = std::make_unique<TDornnovo>(nullptr, nullptr);
    }
    // Undoes SetUp in reverse order: the view goes before the unit is finalised.
    void TearDown() override {
        view_.reset();
        FinalizeReportRendererUnit();
    }
    // Writes the layout and gives it to the renderer.
    void layout(std::int32_t height, const std::vector<FixtureObject>& objects, int tail = 0) {
        // Rewrites the same page.rlv each time, so a test can call layout again to swap pages
        // between draws.
        MakeLayout(dir_ + "page.rlv", height, objects, tail);
        view_->setArquivo(dir_ + "page.rlv");
    }
    // Draws into (0, 0, w, h) of a white w+2 by h+2 image, at print position 0.
    void draw(int w, int h, bool printer = false) {
        // The two spare pixels let tests see that drawing reaches column w and row h and stops
        // there, leaving column w+1 and row h+1 white.
        image_ = QImage(w + 2, h + 2, QImage::Format_RGB32);
        image_.fill(Qt::white);
        canvas_.setTarget(&image_);
        // Resetting the position makes every draw start at the page top, whatever scrolling
        // happened before.
        view_->PosicaoVertical = 0;
        view_->DesenhaLayout(canvas_, 0, 0, w, h, printer);
    }
    TColor px(int x, int y) const { return canvas_.Pixel(x, y); }

    std::string dir_;
    std::unique_ptr<TDornnovo> view_;
    QImage image_;
    TCanvas canvas_;
};

// Covers page units 100 to 199 on both axes, with a red border, green fill and empty text. At a
// draw width of 2667, probes at 100, 150 and 199 hit the left edge, the middle and the right edge.
FixtureObject frameObject(int type, int style) {
    return {{"type", type}, {"x1", 100}, {"y1", 100}, {"x2", 199}, {"y2", 199}, {"frame", style},
            {"border", static_cast<long long>(kRed)}, {"fill", static_cast<long long>(kGreen)},
            {"fontHeight", 20}, {"text", ""}};
}

}  // namespace

// A full-page type 4 object (2667 by 4000, style 2) is drawn on 400 by 600. Black at column 400
// and row 600, white one pixel further, shows that the far edges are included. wfnt must equal the
// vertical scale 600/4000 = 0.15.
TEST_F(Renderer, ScalesTheWholePageOntoTheRectangleIncludingItsEdges) {
    layout(4000, {{{"type", 4}, {"x1", 0}, {"y1", 0}, {"x2", 2667}, {"y2", 4000}, {"frame", 2}}});
    draw(400, 600);
    EXPECT_EQ(px(0, 300), kBlack);
    EXPECT_EQ(px(400, 300), kBlack) << "the rectangle (0, 0, 401, 601) ends at 400";
    EXPECT_EQ(px(401, 300), kWhite);
    EXPECT_EQ(px(200, 600), kBlack);
    EXPECT_EQ(px(200, 601), kWhite);
    EXPECT_DOUBLE_EQ(view_->wfnt(), 600.0 / 4000.0);
}

TEST_F(Renderer, ScalesAreIndependentAndRoundHalvesToEven) {
    // For this 2667 by 2000 page on 300 by 300, sx = 300/2667 and sy = 300/2000 = 0.15. The box at
    // y 1000..2000 maps to 150..300, and x 0..2667 maps to 0..300.
    layout(2000, {{{"type", 2}, {"x1", 0}, {"y1", 1000}, {"x2", 2667}, {"y2", 2000}}});
    std::vector<std::vector<int>> boxes;
    view_->OnObjeto = [&](platform::Component*, int x1, int y1, int x2, int y2, int, int, std::string&,
                          std::string&, int, int, int, int, TCanvas&) { boxes.push_back({x1, y1, x2, y2}); };
    draw(300, 300);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (std::vector<int>{0, 150, 300, 300}));
    // wfnt divided by sx equals 2667/2000, so wfnt is the vertical scale 0.15, not the horizontal
    // one.
    EXPECT_DOUBLE_EQ(view_->wfnt() / (300.0 / 2667), 2667.0 / 2000.0);

    // sy = 0.5: 0.5 rounds to 0 and 1.5 to 2; sx = 1 leaves x as it is.
    layout(2, {{{"type", 2}, {"x1", 3}, {"y1", 1}, {"x2", 5}, {"y2", 3}}});
    boxes.clear();
    draw(2667, 1);
    ASSERT_EQ(boxes.size(), 1u);
    // With page height 2 on one pixel, y1 = 1 gives 0.5, which rounds to 0, and y2 = 3 gives 1.5,
    // which rounds to 2.
    EXPECT_EQ(boxes[0], (std::vector<int>{3, 0, 5, 2}));
}

// Each case draws one text object in a frame style and probes pixels; column 200 and row 200 lie
// just outside the box. Styles 0, 1 and 200 draw nothing. Style 2 draws a red border around a
// green fill. In the 100-series each single style draws one red side with no fill: 101 the top,
// 102 the right at column 200, 104 the bottom at row 200, 108 the left. Style 115 draws all four.
TEST_F(Renderer, FrameStylesOfTexts) {
    struct Probe {
        int x, y;
        TColor color;
    };
    struct Case {
        int style;
        std::vector<Probe> probes;
    } cases[] = {
        {0, {{100, 150, kWhite}, {150, 150, kWhite}}},
        {1, {{100, 150, kWhite}, {150, 150, kWhite}}},
        {2, {{100, 150, kRed}, {150, 150, kGreen}, {199, 150, kRed}, {200, 150, kWhite}, {150, 199, kRed}}},
        {3, {{101, 150, kRed}, {104, 150, kGreen}, {198, 150, kRed}}},
        {4, {{100, 150, kRed}, {150, 100, kRed}, {150, 199, kRed}, {198, 150, kGreen}, {199, 150, kWhite}}},
        {5, {{199, 150, kRed}, {150, 100, kRed}, {150, 199, kRed}, {100, 150, kGreen}}},
        {6, {{150, 100, kRed}, {150, 199, kRed}, {100, 150, kGreen}}},
        {7, {{150, 100, kRed}, {100, 100, kWhite}, {150, 150, kWhite}}},
        {101, {{150, 100, kRed}, {100, 150, kWhite}, {200, 150, kWhite}, {150, 150, kWhite}}},
        {102, {{200, 150, kRed}, {150, 100, kWhite}}},
        {104, {{150, 200, kRed}, {100, 150, kWhite}}},
        {108, {{100, 150, kRed}, {150, 200, kWhite}}},
        {115, {{150, 100, kRed}, {200, 150, kRed}, {150, 200, kRed}, {100, 150, kRed}, {150, 150, kWhite}}},
        {200, {{100, 150, kWhite}, {150, 150, kWhite}}},
    };
    // layout and draw rewrite the file and refill the image for each case, so one style's pixels
    // never leak into the next case's probes.
    for (const Case& c : cases) {
        layout(400, {frameObject(2, c.style)});
        draw(2667, 400);
        for (const Probe& p : c.probes)
            EXPECT_EQ(px(p.x, p.y), p.color) << "style " << c.style << " at " << p.x << "," << p.y;
    }
}

// With NaoDesenhaLinhas set, no frame, fill, table grid or line may appear. OnLista must still run
// for each of the table's three rows, and OnObjeto once for each of the three objects.
TEST_F(Renderer, OnlyDataLeavesFramesCaptionsAndValuesOut) {
    FixtureObject text = frameObject(2, 2);
    text.push_back({"title", "Caption"});
    layout(400, {text});
    layout(500, {text, {{"type", 3}, {"x1", 300}, {"y1", 100}, {"x2", 599}, {"y2", 399}, {"text", "*3,2X"}},
                 {{"type", 5}, {"x1", 100}, {"y1", 450}, {"x2", 600}, {"y2", 450}, {"frame", 1}}});
    int rows = 0, objects = 0;
    // Giving each row a text makes sure the rows have content, so white pixels mean the grid was
    // suppressed, not that nothing was asked.
    view_->OnLista = [&](platform::Component*, const std::string&, int, std::string& texto, TColor&, TColor&) {
        ++rows;
        texto = "data";
    };
    view_->OnObjeto = [&](platform::Component*, int, int, int, int, int, int, std::string&, std::string&, int, int,
                          int, int, TCanvas&) { ++objects; };
    view_->NaoDesenhaLinhas = true;
    draw(2667, 500);
    EXPECT_EQ(px(100, 150), kWhite);
    EXPECT_EQ(px(150, 150), kWhite) << "no fill either";
    EXPECT_EQ(px(300, 250), kWhite) << "no table grid";
    EXPECT_EQ(px(450, 399), kWhite);
    EXPECT_EQ(px(300, 450), kWhite) << "no lines";
    EXPECT_EQ(rows, 3) << "the rows are still asked for and written";
    EXPECT_EQ(objects, 3);
}

// A type 4 area object in style 3 shows only its red frame on screen, with no fill. When
// DesenhaLayout is told it draws for the printer, the frame is left out.
TEST_F(Renderer, AreaFramesShowOnScreenButNotOnThePrinter) {
    layout(400, {frameObject(4, 3)});
    draw(2667, 400, false);
    EXPECT_EQ(px(100, 150), kRed);
    EXPECT_EQ(px(150, 150), kWhite) << "area frames are not filled";
    draw(2667, 400, true);
    EXPECT_EQ(px(100, 150), kWhite);
}

// Style 3 sets the line thickness, and the line takes the green fill colour, not the red border.
// Rows 150 and 151 are green, and row 154 is white.
TEST_F(Renderer, LinesTakeTheirWidthFromTheStyleAndTheFillColour) {
    FixtureObject line = {{"type", 5}, {"x1", 100}, {"y1", 150}, {"x2", 300}, {"y2", 150}, {"frame", 3},
                          {"fill", static_cast<long long>(kGreen)}, {"border", static_cast<long long>(kRed)}};
    layout(400, {line});
    draw(2667, 400);
    EXPECT_EQ(px(200, 150), kGreen);
    EXPECT_EQ(px(200, 151), kGreen) << "three pixels wide";
    EXPECT_EQ(px(200, 154), kWhite);
}

// With no OnLista handler, the table text *3,2 is expected to yield three rows and two columns.
// The 300-unit box from 100 to 399 splits at 200 and 300 vertically and at 250 horizontally.
TEST_F(Renderer, ATableWithoutListEventsDrawsItsGrid) {
    layout(500, {{{"type", 3}, {"x1", 100}, {"y1", 100}, {"x2", 399}, {"y2", 399}, {"text", "*3,2"}}});
    draw(2667, 500);
    // Down the middle of the first column: the frame's top, two row lines, the frame's bottom.
    std::vector<int> rows, columns;
    // Scanning from 90 to 409 also catches any black drawn just outside the box, which would break
    // the exact lists below.
    for (int y = 90; y < 410; ++y)
        if (px(175, y) == kBlack) rows.push_back(y);
    for (int x = 90; x < 410; ++x)
        if (px(x, 150) == kBlack) columns.push_back(x);
    EXPECT_EQ(rows, (std::vector<int>{100, 200, 300, 399}));
    EXPECT_EQ(columns, (std::vector<int>{100, 250, 399}));
}

// Three tables share one box. The named table (itens) asks for rows 1 to 10 between its start and
// end. The unnamed *2,3O reports an empty name and rows 1 and 2. *XS raises no list event at all.
TEST_F(Renderer, TablesAskTheirHostRowByRow) {
    layout(4000, {{{"type", 3}, {"x1", 100}, {"y1", 100}, {"x2", 2000}, {"y2", 3000}, {"text", "*10,3O(itens)"}},
                  {{"type", 3}, {"x1", 100}, {"y1", 100}, {"x2", 2000}, {"y2", 3000}, {"text", "*2,3O"}},
                  {{"type", 3}, {"x1", 100}, {"y1", 100}, {"x2", 2000}, {"y2", 3000}, {"text", "*XS"}}});
    std::vector<std::string> log;
    view_->OnListaInicio = [&](platform::Component* s, const std::string& name) {
        // The sender is expected to be null here, and the view was built with null arguments.
        EXPECT_EQ(s, nullptr);
        log.push_back("start " + name);
    };
    view_->OnLista = [&](platform::Component*, const std::string& name, int y, std::string& texto, TColor&,
                         TColor&) {
        log.push_back(name + " " + std::to_string(y));
        texto = "row";
    };
    view_->OnListaFim = [&](platform::Component*, const std::string& name) { log.push_back("end " + name); };
    draw(800, 1200);
    std::vector<std::string> expected = {"start itens"};
    for (int y = 1; y <= 10; ++y) expected.push_back("itens " + std::to_string(y));
    expected.insert(expected.end(), {"end itens", "start ", " 1", " 2", "end "});
    EXPECT_EQ(log, expected);
}

// A row count of one billion must lead to exactly kLayoutMaxTableRows OnLista calls, so drawing
// stays bounded instead of making one call per requested row.
TEST_F(Renderer, ATableOfABillionRowsAsksTenThousand) {
    layout(4000, {{{"type", 3}, {"x1", 0}, {"y1", 0}, {"x2", 2667}, {"y2", 4000}, {"text", "*1000000000,3"}}});
    int rows = 0;
    view_->OnLista = [&](platform::Component*, const std::string&, int, std::string&, TColor&, TColor&) { ++rows; };
    draw(100, 150);
    EXPECT_EQ(rows, kLayoutMaxTableRows);
}

// A title ending //NAME publishes its text's value under NAME: "12,5" reads as 12.5 and "abc" as
// 0. The type 1 object's title is a formula, TOT*2+ZERO = 25, whose result is read back as
// PQVR3A2G4.
TEST_F(Renderer, TextsPublishVariablesThatComputedValuesUse) {
    layout(4000, {{{"type", 2}, {"title", "Total//TOT"}, {"text", "12,5"}, {"x2", 500}, {"y2", 100}},
                  {{"type", 2}, {"title", "//ZERO"}, {"text", "abc"}, {"x2", 500}, {"y2", 100}},
                  {{"type", 1}, {"title", "TOT*2+ZERO"}, {"text", "ignored"}, {"x2", 500}, {"y1", 200}, {"y2", 300}}});
    std::vector<std::vector<int>> calls;
    view_->OnObjeto = [&](platform::Component*, int x1, int y1, int x2, int y2, int objeto, int tipo, std::string&,
                          std::string& titulo, int, int, int, int, TCanvas&) {
        // Each text is reported twice: first in a pre-pass with an all-zero box, then when drawn.
        // The type 1 object appears only in the drawing pass, as the expected calls list shows.
        const bool prePass = x1 + y1 + x2 + y2 == 0;
        calls.push_back({objeto, tipo, prePass ? 0 : 1});
        // Adding 60 dashes in the drawing pass shows the cap on titles reaching OnObjeto2. Both
        // text titles (10 + 60 and 6 + 60 characters) arrive as 50, while the formula's
        // 10-character title is untouched.
        if (!prePass && tipo == 2) titulo += std::string(60, '-');
    };
    std::vector<std::size_t> titleLengths;
    view_->OnObjeto2 = [&](platform::Component*, int, int, int, int, int, int, std::string&, std::string& titulo, int,
                           int, int, int, TCanvas&) { titleLengths.push_back(titulo.size()); };
    draw(800, 1200);
    EXPECT_EQ(calls, (std::vector<std::vector<int>>{{1, 2, 0}, {2, 2, 0}, {1, 2, 1}, {2, 2, 1}, {3, 1, 1}}));
    EXPECT_EQ(titleLengths, (std::vector<std::size_t>{50, 50, 10}));
    // The engine is global to the unit, so the variables published while drawing can be read after
    // DesenhaLayout returns.
    script::smpl* f = FormulaRelatorio();
    ASSERT_NE(f, nullptr);
    EXPECT_DOUBLE_EQ(f->GetVariable("TOT"), 12.5);
    EXPECT_DOUBLE_EQ(f->GetVariable("ZERO"), 0.0);
    EXPECT_DOUBLE_EQ(f->GetVariable("PQVR3A2G4"), 25.0);
}

TEST_F(Renderer, AStoppedDrawingRaisesNoEventAndComputesWithTheLastVariables) {
    layout(4000, {{{"type", 2}, {"title", "//V"}, {"text", "7"}, {"x2", 500}, {"y2", 100}},
                  {{"type", 1}, {"title", "V+1"}, {"x2", 500}, {"y1", 200}, {"y2", 300}},
                  {{"type", 3}, {"text", "*3,2(itens)"}, {"x2", 500}, {"y1", 400}, {"y2", 600}}});
    // Each row hooks one of the renderer's events to the counter; the page is
    // drawn into an image and on the view, running and stopped.
    int events = 0;
    // Pairs an event name, used in failure messages, with code that installs the counter on one
    // view.
    struct Hook {
        const char* name;
        std::function<void(TDornnovo&)> install;
    };
    auto count = [&](platform::Component*) { ++events; };
    auto countName = [&](platform::Component*, const std::string&) { ++events; };
    auto countObject = [&](platform::Component*, int, int, int, int, int, int, std::string&, std::string&, int, int,
                           int, int, TCanvas&) { ++events; };
    const Hook hooks[] = {
        {"OnObjeto", [&](TDornnovo& v) { v.OnObjeto = countObject; }},
        {"OnObjeto2", [&](TDornnovo& v) { v.OnObjeto2 = countObject; }},
        {"OnAntesDesenhaAuxiliar", [&](TDornnovo& v) { v.OnAntesDesenhaAuxiliar = count; }},
        {"OnAntesDesenha", [&](TDornnovo& v) { v.OnAntesDesenha = count; }},
        {"OnDepoisDesenha", [&](TDornnovo& v) { v.OnDepoisDesenha = count; }},
        {"OnListaInicio", [&](TDornnovo& v) { v.OnListaInicio = countName; }},
        {"OnLista",
         [&](TDornnovo& v) {
             v.OnLista = [&](platform::Component*, const std::string&, int, std::string& texto, TColor&, TColor&) {
                 ++events;
                 texto = "row";
             };
         }},
        {"OnListaFim", [&](TDornnovo& v) { v.OnListaFim = countName; }},
    };
    for (const Hook& hook : hooks) {
        // A fresh view per hook keeps earlier hooks from counting, so each row proves its own
        // event alone.
        view_ = std::make_unique<TDornnovo>(nullptr, nullptr);
        view_->setArquivo(dir_ + "page.rlv");
        view_->setAbre(true);
        view_->resize(300, 400);
        hook.install(*view_);
        for (const bool stopped : {false, true}) {
            // ParadaDesenho is global, so it is cleared right after each draw. Otherwise every
            // later draw in this test would also run stopped.
            ParadaDesenho = stopped;
            events = 0;
            // Repaint exercises the view's own painting, and draw the direct call, in both the
            // running and the stopped pass.
            view_->Repaint();
            draw(800, 1200);
            ParadaDesenho = false;
            if (stopped) EXPECT_EQ(events, 0) << hook.name;
            else EXPECT_GT(events, 0) << hook.name;
        }
    }

    // The values the texts published last time serve the stopped drawing.
    view_->OnObjeto = [&](platform::Component*, int, int, int, int, int, int, std::string& texto, std::string&, int,
                          int, int, int, TCanvas&) { texto = "3"; };
    // With every text set to 3, V is published as 3 and the formula V+1 gives 4.
    draw(800, 1200);
    EXPECT_DOUBLE_EQ(FormulaRelatorio()->GetVariable("PQVR3A2G4"), 4.0);
    FormulaRelatorio()->SetVariable("V", 10);
    // A stopped drawing raises no OnObjeto, so V is not republished. The formula then uses the 10
    // set by hand and gives 11.
    ParadaDesenho = true;
    draw(800, 1200);
    ParadaDesenho = false;
    EXPECT_DOUBLE_EQ(FormulaRelatorio()->GetVariable("PQVR3A2G4"), 11.0);
}

TEST_F(Renderer, PagesWithoutHeightAndDamagedFilesDrawNothing) {
    int events = 0;
    view_->OnObjeto = [&](platform::Component*, int, int, int, int, int, int, std::string&, std::string&, int, int,
                          int, int, TCanvas&) { ++events; };
    // Heights 0 and -5 must leave even the framed text undrawn.
    for (int height : {0, -5}) {
        layout(height, {frameObject(2, 2)});
        draw(400, 600);
        EXPECT_EQ(px(100, 100), kWhite) << height;
    }
    layout(4000, {});
    draw(400, 600);
    EXPECT_EQ(events, 0);

    // A 100-byte file is too short for a layout, so DesenhaLayout must throw LayoutIoError. The
    // view must still open it and repaint without throwing.
    testing_support::writeFileBytes(dir_ + "short.rlv", std::string(100, '\x01'));
    view_->setArquivo(dir_ + "short.rlv");
    EXPECT_THROW(draw(400, 600), LayoutIoError);
    view_->setAbre(true);
    EXPECT_TRUE(view_->Abre());
    view_->resize(200, 300);
    EXPECT_NO_THROW(view_->Repaint()) << "the view paints a blank page";

    // A missing file makes Abre false, and drawing then must not throw.
    view_->setArquivo(dir_ + "missing.rlv");
    view_->setAbre(true);
    EXPECT_FALSE(view_->Abre());
    EXPECT_NO_THROW(draw(400, 600));
}

// The picture's name is matched regardless of case (Pic.bmp found through pic.BMP). The 4 by 4 red
// image fills the whole 40 by 20 box from 100..139 by 100..119 and nothing beyond it.
TEST_F(Renderer, PicturesBesideTheLayoutAreStretchedIntoTheirBox) {
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(dir_ + "Pic.bmp")));
    layout(400, {{{"type", 3}, {"x1", 100}, {"y1", 100}, {"x2", 139}, {"y2", 119}, {"text", "pic.BMP"}},
                 {{"type", 3}, {"x1", 200}, {"y1", 100}, {"x2", 239}, {"y2", 119}, {"text", "none.bmp"}, {"frame", 2},
                  {"border", static_cast<long long>(kGreen)}}});
    draw(2667, 400);
    EXPECT_EQ(px(100, 100), kRed);
    EXPECT_EQ(px(139, 119), kRed);
    EXPECT_EQ(px(140, 120), kWhite);
    EXPECT_EQ(px(220, 110), kWhite) << "a missing picture draws none";
    EXPECT_EQ(px(200, 110), kGreen) << "but its frame";
}

TEST_F(Renderer, JpegPicturesDecodeAsDjpegDoes) {
    // A picture with colour detail, compressed by cjpeg and decoded by djpeg.
    const int w = 37, h = 23;
    // A binary PPM: a header, then one byte each of red, green and blue per pixel, row by row. The
    // char casts wrap values above 255.
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ppm += static_cast<char>(x * 7);
            ppm += static_cast<char>(y * 11);
            ppm += static_cast<char>((x * y) & 0xFF);
        }
    testing_support::writeFileBytes(dir_ + "src.ppm", ppm);
    // If either tool is absent, back.ppm stays empty and the assertion below stops the test with
    // its hint.
    foundation::RunAndCapture("cjpeg -quality 75 -outfile " + dir_ + "Photo.jpg " + dir_ + "src.ppm");
    foundation::RunAndCapture("djpeg -pnm -outfile " + dir_ + "back.ppm " + dir_ + "Photo.jpg");
    const std::string back = testing_support::readFileBytes(dir_ + "back.ppm");
    ASSERT_FALSE(back.empty()) << "cjpeg and djpeg (libjpeg-turbo-progs) are needed";
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    // The header check guarantees that pixel data starts at header.size(), which the offset
    // arithmetic below relies on.
    ASSERT_EQ(back.substr(0, header.size()), header);

    // The box is exactly w by h pixels at (10, 20), so the picture is drawn without scaling and
    // each pixel can be compared with djpeg's.
    layout(400, {{{"type", 3}, {"x1", 10}, {"y1", 20}, {"x2", 10 + w - 1}, {"y2", 20 + h - 1}, {"text", "photo.JPG"}}});
    draw(2667, 400);
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(back.data()) + header.size() + 3 * (y * w + x);
            // Packs R, G and B into a TColor with red in the low byte, the same layout as the
            // colour constants.
            const TColor expected = TColor(p[0]) | (TColor(p[1]) << 8) | (TColor(p[2]) << 16);
            if (px(10 + x, 20 + y) != expected) ++differing;
        }
    EXPECT_EQ(differing, 0);

    // A damaged JPEG leaves its object without a picture and the page goes on.
    testing_support::writeFileBytes(dir_ + "photo.jpg", back.substr(0, 40));
    layout(400, {{{"type", 3}, {"x1", 10}, {"y1", 20}, {"x2", 60}, {"y2", 60}, {"text", "photo.jpg"}},
                 frameObject(2, 2)});
    draw(2667, 400);
    EXPECT_EQ(px(30, 30), kWhite);
    EXPECT_EQ(px(150, 150), kGreen);
}

// Rolagem applies scroll-bar codes to PosicaoVertical. A line step moves 100 and a page step 500,
// and results are clamped to 1..3900. Thumb codes take the given position, while SB_ENDSCROLL and
// SB_TOP leave it unchanged.
TEST_F(Renderer, ScrollingStaysBetweenOneAnd3900) {
    view_->resize(200, 300);
    struct Case {
        int start, code, thumb, expected;
    } cases[] = {{1, SB_LINEUP, 0, 1},       {101, SB_LINEUP, 0, 1},     {1, SB_LINEDOWN, 0, 101},
                 {3900, SB_LINEDOWN, 0, 3900}, {300, SB_PAGEUP, 0, 1},   {1, SB_PAGEUP, 0, 1},
                 {3800, SB_PAGEDOWN, 0, 3900}, {1000, SB_PAGEDOWN, 0, 1500}, {5, SB_THUMBTRACK, 1234, 1234},
                 {5, SB_THUMBPOSITION, 77, 77}, {5, SB_ENDSCROLL, 0, 5},   {5, SB_TOP, 0, 5}};
    for (const Case& c : cases) {
        view_->PosicaoVertical = c.start;
        view_->Rolagem(c.code, c.thumb);
        EXPECT_EQ(view_->PosicaoVertical, c.expected) << c.start << " " << c.code;
    }
    view_->PosicaoVertical = 1;
    // The Qt slider from BarraVertical drives the same position: 1 becomes 101 after a single step
    // and 601 after a page step, and the bar's value follows.
    view_->BarraVertical().triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view_->PosicaoVertical, 101);
    view_->BarraVertical().triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(view_->PosicaoVertical, 601);
    EXPECT_EQ(view_->BarraVertical().value(), 601);
}

// A page height of 2666 selects landscape and 2667 portrait, so pages shorter than 2667 units
// print landscape.
TEST_F(Renderer, OrientationFollowsThePageHeight) {
    layout(2666, {});
    view_->setAbre(true);
    view_->AjustaOrientacao();
    EXPECT_EQ(platform::Printer().Orientation(), platform::poLandscape);
    layout(2667, {});
    view_->AjustaOrientacao();
    EXPECT_EQ(platform::Printer().Orientation(), platform::poPortrait);
}

// TPrinter must refuse NewPage before BeginDoc, a second BeginDoc, and an orientation change
// during a document, each with PrinterError. Two drawn pages give PageNumber 2.
TEST_F(Renderer, PrintsPagesIntoAPdfFile) {
    layout(4000, {{{"type", 4}, {"x1", 100}, {"y1", 100}, {"x2", 2567}, {"y2", 3900}, {"frame", 2}},
                  {{"type", 2}, {"x1", 100}, {"y1", 100}, {"x2", 2567}, {"y2", 400}, {"text", "Relat\xF3rio"}}});
    platform::TPrinter printer;
    printer.setOutputFile(dir_ + "out.pdf");
    EXPECT_THROW(printer.NewPage(), platform::PrinterError);
    printer.BeginDoc();
    EXPECT_THROW(printer.BeginDoc(), platform::PrinterError);
    EXPECT_THROW(printer.setOrientation(platform::poLandscape), platform::PrinterError);
    const int w = printer.PageWidth(), h = printer.PageHeight();
    EXPECT_GT(w, 1000);
    EXPECT_GT(h, w);
    view_->DesenhaLayout(printer.Canvas(), 0, 0, w, h, true);
    // w * 100 / 2667 maps page x 100, the area frame's left edge, onto the page width. White there
    // shows the frame is skipped on paper.
    EXPECT_EQ(printer.Canvas().Pixel(w * 100 / 2667, h / 2), kWhite) << "no area frame on paper";
    printer.NewPage();
    view_->DesenhaLayout(printer.Canvas(), 0, 0, w, h, true);
    printer.EndDoc();
    EXPECT_EQ(printer.PageNumber(), 2);
    const std::string pdf = testing_support::readFileBytes(dir_ + "out.pdf");
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
    int pages = 0;
    // Counts each /Type /Page object. The 12-character compare skips /Type /Pages, the page tree
    // node, which shares the prefix.
    for (std::size_t p = pdf.find("/Type /Page"); p != std::string::npos; p = pdf.find("/Type /Page", p + 1))
        if (pdf.compare(p, 12, "/Type /Pages") != 0) ++pages;
    EXPECT_EQ(pages, 2);
}

// While scoped is alive, the dialogs go to the scripted service. Its answers are used in order,
// and with none left a dialog reports cancel. All three dialogs are recorded in shown.
TEST(Printer, DialogsGoThroughTheUiService) {
    platform::ScriptedUiService service;
    platform::ScopedUiService scoped(&service);
    service.printAnswers = {true, false};
    EXPECT_TRUE(platform::ExecutePrintDialog());
    EXPECT_FALSE(platform::ExecutePrinterSetupDialog());
    EXPECT_FALSE(platform::ExecutePrintDialog()) << "no answer left: cancelled";
    ASSERT_EQ(service.shown.size(), 3u);
    EXPECT_EQ(service.shown[0].kind, "print");
    EXPECT_EQ(service.shown[1].kind, "printer setup");
}

// A second Init builds the engine again with its variables reset. Finalize clears both the engine
// pointer and UltimoArquivoRelatorio.
TEST(ReportUnit, TheEngineLivesFromUnitStartToUnitEnd) {
    InitReportRendererUnit();
    ASSERT_NE(FormulaRelatorio(), nullptr);
    FormulaRelatorio()->SetVariable("X", 3);
    UltimoArquivoRelatorio = "a.rlv";
    InitReportRendererUnit();
    EXPECT_DOUBLE_EQ(FormulaRelatorio()->GetVariable("X"), 0.0) << "made again and reset";
    FinalizeReportRendererUnit();
    EXPECT_EQ(FormulaRelatorio(), nullptr);
    EXPECT_EQ(UltimoArquivoRelatorio, "");
    // TextoParaNumero trims spaces and reads a comma as the decimal point. Non-numeric text,
    // including NAN, gives 0.
    EXPECT_DOUBLE_EQ(TextoParaNumero(" 2,5 "), 2.5);
    EXPECT_DOUBLE_EQ(TextoParaNumero("abc"), 0.0);
    EXPECT_DOUBLE_EQ(TextoParaNumero("NAN"), 0.0);
}

// Every type from 1 to 5 in styles 2, 3, 7 and 115 appears twice: once spanning ±2e9 units with
// font height 32767, once small with font height -32768, a 255-character text and a title dividing
// by zero. The test passes if both draws return.
TEST_F(Renderer, AbsurdCoordinatesAndSizesStillFinish) {
    const long long big = 2000000000;
    std::vector<FixtureObject> objects;
    for (int type = 1; type <= 5; ++type)
        for (int style : {2, 3, 7, 115}) {
            objects.push_back({{"type", type}, {"x1", -big}, {"y1", -big}, {"x2", big}, {"y2", big},
                               {"frame", style}, {"fontHeight", 32767}, {"text", "*3,2XO(t)"}, {"align", 4}});
            objects.push_back({{"type", type}, {"x1", 10}, {"y1", 10}, {"x2", 20}, {"y2", 20}, {"frame", style},
                               {"fontHeight", -32768}, {"text", std::string(255, 'W')}, {"title", "1/0"}});
        }
    // A page height of 1 on 400 pixels makes the scale 400, which pushes the huge coordinates even
    // further.
    layout(1, objects);
    draw(300, 400);
    layout(4000, objects);
    draw(300, 400);
    SUCCEED();
}

TEST_F(Renderer, DamagedLayoutsDrawWhatTheyCanAndNeverCrash) {
    layout(3000, {{{"type", 3}, {"x1", 100}, {"y1", 100}, {"x2", 2000}, {"y2", 2000}, {"text", "*4,3XO{t}"}},
                  {{"type", 2}, {"title", "a//B"}, {"text", "2"}, {"x2", 900}, {"y2", 300}, {"frame", 7},
                   {"fontHeight", -40}},
                  {{"type", 1}, {"title", "B*3"}, {"x2", 900}, {"y1", 400}, {"y2", 700}, {"frame", 115}},
                  {{"type", 3}, {"text", "pic.bmp"}, {"x2", 200}, {"y2", 200}, {"frame", 3}},
                  {{"type", 5}, {"x2", 2667}, {"y2", 3000}, {"frame", 2}}});
    // The intact bytes are kept so that each round damages a fresh copy instead of piling up
    // damage.
    const std::string valid = testing_support::readFileBytes(dir_ + "page.rlv");
    view_->OnLista = [](platform::Component*, const std::string&, int y, std::string& texto, TColor&, TColor&) {
        texto = std::to_string(y);
    };
    view_->OnObjeto = [](platform::Component*, int, int, int, int, int, int, std::string&, std::string&, int, int,
                         int, int, TCanvas&) {};
    // A fixed seed makes the sequence of damaged files the same in every run.
    std::mt19937 gen(69);
    int drawn = 0, refused = 0;
    for (int i = 0; i < 150; ++i) {
        testing_support::writeFileBytes(dir_ + "page.rlv", testing_support::damageBytes(gen, valid, "*,(){}[]OSXN/\\", 12));
        try {
            draw(200, 260);
            ++drawn;
        } catch (const LayoutIoError&) {
            ++refused;  // shorter than its header
        }
    }
    // Every round must either draw or be refused with LayoutIoError; any other exception fails the
    // test. More than 100 of the 150 damaged files must still draw.
    EXPECT_EQ(drawn + refused, 150);
    EXPECT_GT(drawn, 100);
}
