// The reports' visible components on the screen: the chart control, the
// report preview with its page, and the chart settings dialogs, each shown in
// a window at a normal size, enlarged, clicked and typed into. After each
// step the screen shows the component's own image (the chart, the previewed
// page) or what the form renders of itself.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/registry_settings.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "reports/chart_model.h"
#include "reports/chart_settings.h"
#include "reports/report_preview.h"
#include "reports/report_renderer.h"
#include "tests/reports/layout_fixture.h"
#include "tests/support/screen_grab.h"
#include "tests/support/test_paths.h"

using namespace reports;

// Each visible step is followed by a check that the screen shows the chart's own image; the window
// is shown before the first check so the canvas has a real size.
TEST(ChartScreen, ShownEnlargedClickedAndTyped) {
    QWidget top;
    auto* g = screen_grab::fill(top, new TLGraf(nullptr, &top));
    g->SetExemplo(false);
    // Twenty-one points (i = 0 through 20) go into series 0 with y = (i * 37) % 100, so every
    // value lies in 0..99; for example i = 3 gives 111 % 100 = 11.
    for (int i = 0; i <= 20; ++i) g->PoeXY(0, i, (i * 37) % 100);
    g->ModoMouse = 2;
    screen_grab::showTopLevel(top);
    // The image size is checked first, since comparing the screen with an image of another size
    // would prove nothing.
    ASSERT_EQ(g->image().size(), g->size());
    screen_grab::expectCanvasShown(*g, "shown");
    // Enlarged to 200 by 150 pixels over kNormalSize; the image must follow the new widget size
    // before the screen is compared.
    screen_grab::resizeTopLevel(top, screen_grab::kNormalSize + QSize(200, 150));
    ASSERT_EQ(g->image().size(), g->size());
    screen_grab::expectCanvasShown(*g, "enlarged");
    QTest::mouseClick(g, Qt::LeftButton, {}, g->rect().center());
    screen_grab::expectCanvasShown(*g, "clicked");
    QTest::keyClick(g, Qt::Key_Right);
    screen_grab::expectCanvasShown(*g, "typed into");
}

// The ScriptedUiService is installed for the whole test by scope, which is declared after ui so it
// is built after it and destroyed before it.
class PreviewScreen : public ::testing::Test {
protected:
    void SetUp() override {
        InitReportRendererUnit();
        dir_ = testing_support::makeTempFolder("report_screen");
        // The layout holds a single item, from (100,100) to (2500,400), carrying the text "Screen
        // @P".
        reports_test::MakeLayout(dir_ + "page.rlv", 4000,
                                 {{{"type", 2}, {"x1", 100}, {"y1", 100}, {"x2", 2500}, {"y2", 400},
                                   {"fontHeight", 80}, {"text", "Screen @P"}}});
        // Registry hives go into the temporary folder; TearDown resets them with empty paths
        // before that folder is removed.
        foundation::SetRegistryHiveFolders(dir_ + "machine", dir_ + "user");
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, and the folder goes last since the hives live
        // inside it.
        foundation::SetRegistryHiveFolders("", "");
        FinalizeReportRendererUnit();
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope{&ui};
};

TEST_F(PreviewScreen, PageShownEnlargedClickedAndTyped) {
    TF_FImpRel f(nullptr);
    // The layout path is set before the form is driven, so the preview has a page to render.
    f.EDorn->setText(platform::toQString(dir_ + "page.rlv"));
    // Settles the form, then needs a non-null page image that the screen actually shows.
    auto pageShown = [&](const char* state) {
        SCOPED_TRACE(state);
        screen_grab::settle(f);
        ASSERT_FALSE(f.rn->image().isNull());
        EXPECT_TRUE(screen_grab::screenShowsVisible(*f.rn, f.rn->image()));
    };
    // The form is driven through its steps with PageDown as the typed key.
    screen_grab::expectFormOnScreen(f, *f.rn, Qt::Key_PageDown);
    pageShown("after the form's steps");
    // The page itself: its text is drawn, not left as an empty sheet.
    const QImage page = f.rn->image();
    // Counts pixels whose gray level is below 128; at least one means the page text was drawn.
    long dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 0);
    // Shrunk by 100 by 80 pixels from its current size.
    screen_grab::resizeTopLevel(f, f.size() - QSize(100, 80));
    pageShown("made smaller again");
}

TEST(ChartSettingsScreen, SettingsAndStyleDialogs) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    TLGraf g(nullptr);
    g.SetExemplo(false);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 5; ++i) g.PoeXY(c, i, i * (c + 1));
    bool seen = false;
    ui.formAnswers.push_back([&](QDialog& dialog) {
        auto* conf = dynamic_cast<TF_ALGRAF_Conf*>(&dialog);
        ASSERT_NE(conf, nullptr);
        seen = true;
        SCOPED_TRACE("settings");
        screen_grab::expectFormOnScreen(*conf, *conf->gcurvas->viewport(), Qt::Key_Down);
    });
    EditaConfigGrafico(g);
    EXPECT_TRUE(seen);

    TF_ALGRAF_ATR style(nullptr);
    style.FormShow();
    SCOPED_TRACE("style");
    screen_grab::expectFormOnScreen(style, *style.gtipo->viewport(), Qt::Key_Right);
}
