/*
 * Checks the colour unit's arithmetic and its colour-choosing form. RGBToHSL, HSLToRGB and
 * PaletteScan are compared value by value with a Python script built on colorsys, whose output is
 * read back as whitespace-separated numbers. Edge cases pin down the slider limits, the 12-column
 * tiling of the palette box, PaletteLookup outside the box and the hexadecimal field text. The
 * form tests run TF_CorSeleciona and TCorSeleciona::Execute against a scripted UI service. Its
 * queued answers act on each dialog as it is shown, and its `shown` list records every dialog
 * opened.
 */
#include "controls/colour_dialog.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "foundation/tool_runner.h"
#include "foundation/translation.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "tests/support/test_paths.h"

using namespace controls;
using namespace platform;

namespace {

// Runs colour_check.py from the fixtures folder with the given arguments and returns its captured
// output.
std::string colourPython(const std::string& arguments) {
    return foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() +
                                     "colour_check.py " + arguments);
}

// Each test gets a fresh scripted UI service: queued formAnswers and colorAnswers are consumed one
// per dialog shown, and `shown` records each dialog.
class ColourDialogTest : public ::testing::Test {
protected:
    ScriptedUiService ui;
    // Declared after `ui`, so it is built after it and destroyed before it; it installs `ui` for
    // the test's lifetime.
    ScopedUiService scope{&ui};
};

}  // namespace

TEST(ColourArithmetic, PureRedBothWays) {
    // 0x0000FF is red here: the low byte holds red.
    const HSL red = RGBToHSL(0x0000FF);
    EXPECT_EQ(red.H, 0);
    EXPECT_EQ(red.S, 1);
    EXPECT_EQ(red.L, 0.5);
    EXPECT_EQ(HSLToRGB(0, 1, 0.5), 0x0000FFu);
    EXPECT_EQ(HSLToRGB(0.3, 0, 0.5), 0x808080u);  // 127.5 rounds to even: 128
}

// Python's colorsys and round() are the reference: the HSL values (in H, L,
// S order there) and the colour back through HSLToRGB.
TEST(ColourArithmetic, AgreesWithColorsysOnRandomColours) {
    // A fixed seed gives the same 10,000 colours on each run, masked to 24 bits.
    std::mt19937 random(4517);
    std::vector<TColor> colours;
    for (int i = 0; i < 10000; ++i) colours.push_back(random() & 0xFFFFFF);
    const std::string folder = testing_support::makeTempFolder("colours");
    std::string list;
    for (TColor c : colours) list += std::to_string(c) + "\n";
    testing_support::writeFileBytes(folder + "colours.txt", list);
    std::istringstream answer(colourPython("hls " + folder + "colours.txt"));
    for (TColor c : colours) {
        double h, l, s;
        long long back;
        // The script writes four numbers per colour: H, L, S and the colour back. Too few stop the
        // test at the first missing line.
        ASSERT_TRUE(answer >> h >> l >> s >> back) << "python gave too few lines";
        const HSL ours = RGBToHSL(c);
        EXPECT_NEAR(ours.H, h, 1e-12) << c;
        EXPECT_NEAR(ours.L, l, 1e-12) << c;
        EXPECT_NEAR(ours.S, s, 1e-12) << c;
        // The round trip through our own HSL must equal Python's result exactly.
        EXPECT_EQ(HSLToRGB(ours.H, ours.S, ours.L), static_cast<TColor>(back)) << c;
    }
}

TEST(ColourPalette, AgreesWithColorsysAtSeveralSliderSettings) {
    // Five slider settings, among them no saturation, full luminosity and zero luminosity.
    for (auto [sat, lum] : std::vector<std::pair<int, int>>{{30, 55}, {0, 50}, {100, 100}, {75, 20}, {100, 0}}) {
        const std::vector<PaletteCell> cells = PaletteScan(151, 205, sat, lum);
        // A 151 by 205 box holds 228 cells, 12 columns by 19 rows.
        ASSERT_EQ(cells.size(), 228u);
        std::istringstream answer(colourPython("palette " + std::to_string(sat) + " " + std::to_string(lum)));
        for (size_t i = 0; i < cells.size(); ++i) {
            long long expected;
            ASSERT_TRUE(answer >> expected);
            EXPECT_EQ(cells[i].color, static_cast<TColor>(expected)) << "cell " << i << " at " << sat << "/" << lum;
        }
    }
}

TEST(ColourPalette, SliderEdgeCases) {
    // Saturation 0: every adjusted cell is grey; the six pure colours keep theirs.
    const auto grey = PaletteScan(151, 205, 0, 50);
    for (size_t i = 0; i < grey.size(); ++i) {
        // The top byte is masked off before the channels are compared.
        const TColor c = grey[i].color & 0xFFFFFF;
        // Cells 6 to 11 are the six pure colours.
        if (i >= 6 && i < 12) {
            EXPECT_EQ(RGBToHSL(c).S, 1.0) << i;
        } else {
            EXPECT_EQ(redOf(c), greenOf(c)) << i;
            EXPECT_EQ(greenOf(c), blueOf(c)) << i;
        }
        // Every cell carries the 0x02 top byte.
        EXPECT_EQ(grey[i].color >> 24, 0x02u);
    }
    // Luminosity 100 doubles lightness, capped at 1: lightness 0.6 (153 grey) becomes white.
    const auto bright = PaletteScan(151, 205, 30, 100);
    EXPECT_EQ(bright[3].color, 0x02FFFFFFu);
    EXPECT_EQ(bright[0].color, 0x02000000u);  // black stays black
    // Cells tile the box row by row, 12 to a row.
    EXPECT_DOUBLE_EQ(bright[13].x, 151.0 / 12);
    EXPECT_DOUBLE_EQ(bright[13].y, 205.0 / 19);
    // A point inside the box gives its cell: (0, 0) is cell 0 and (150.9, 204.9) is cell 227. A
    // point left of or below the box gives clBtnFace.
    EXPECT_EQ(PaletteLookup(bright, 0, 0), bright[0].color);
    EXPECT_EQ(PaletteLookup(bright, 150.9, 204.9), bright[227].color);
    EXPECT_EQ(PaletteLookup(bright, -1, 5), clBtnFace);
    EXPECT_EQ(PaletteLookup(bright, 10, 206), clBtnFace);
}

TEST(ColourField, TextBothWays) {
    // With the 0x02 top byte six hex digits are shown; with another top byte all eight.
    EXPECT_EQ(ColourFieldText(0x020000FF), "0000FF");
    EXPECT_EQ(ColourFieldText(0x000000FF), "000000FF");
    EXPECT_EQ(ColourFieldText(clBtnFace), "8000000F");
    // Two digits read as 0xFF and gain the 0x02 top byte.
    EXPECT_EQ(ColourFromFieldText("FF"), 0x020000FFu);
    EXPECT_EQ(ColourFromFieldText("zz"), 0x02000000u);        // unreadable: 0
    EXPECT_EQ(ColourFromFieldText("03000000"), 0x03000000u);  // above the flag value: as typed
    EXPECT_EQ(ColourFromFieldText("80000005"), 0x82000005u);  // negative as a signed number
    EXPECT_EQ(ColourFromFieldText("123456789"), 0x02000000u); // more than 32 bits
}

TEST_F(ColourDialogTest, FormShowsThePaletteAndFollowsTheMouseAndTheField) {
    TF_CorSeleciona form(nullptr);
    EXPECT_EQ(fromQString(form.windowTitle()), "Cor");
    // The sliders start at 30 and 55, the first setting checked against Python above.
    EXPECT_EQ(form.Sat1->value(), 30);
    EXPECT_EQ(form.Lum1->value(), 55);
    form.show();
    // Repainted so the image holds the palette before its pixels are read.
    form.pb->Repaint();
    const auto cells = form.Palette();
    const QImage& image = form.pb->image();
    for (size_t i : {0u, 7u, 100u, 227u}) {
        const PaletteCell& c = cells[i];
        // The centre pixel of each sampled cell must show the cell's colour without its top byte.
        const QRgb pixel = image.pixel(int(c.x + c.width / 2), int(c.y + c.height / 2));
        EXPECT_EQ(fromQRgb(pixel), c.color & 0xFFFFFF) << "cell " << i;
    }
    form.Sat1->setValue(0);
    // Moving the saturation slider repaints at once, so cell 100 already reads grey.
    const QRgb grey = form.pb->image().pixel(int(cells[100].x + 3), int(cells[100].y + 3));
    EXPECT_EQ(qRed(grey), qGreen(grey));
    EXPECT_EQ(qGreen(grey), qBlue(grey));

    form.RCorBtnShadow->setChecked(true);
    EXPECT_EQ(form.PreviewColor(), clBtnShadow);
    // A system colour shows as all eight digits.
    EXPECT_EQ(fromQString(form.LCor1->text()), "80000010");
    const PaletteCell cell = form.Palette()[50];
    QTest::mouseClick(form.pb, Qt::LeftButton, {}, QPoint(int(cell.x + 2), int(cell.y + 2)));
    EXPECT_EQ(form.PreviewColor(), cell.color);
    EXPECT_EQ(fromQString(form.LCor1->text()), ColourFieldText(cell.color));
    // A palette click unchecks every system-colour radio button.
    for (QRadioButton* r : form.RadioButtons()) EXPECT_FALSE(r->isChecked());
    // Outside every cell: the button face, whose low three bytes are 0F 00 00.
    form.pbMouseDown(-5, -5);
    EXPECT_EQ(form.PreviewColor(), clBtnFace);
    EXPECT_EQ(fromQString(form.LMensagem->text()), "0F0000");

    form.LCor1->setText("FF");
    EXPECT_EQ(form.PreviewColor(), 0x020000FFu);
    // Setting the colour from the program does not come back as typing.
    form.SetFormColor(0x80000005);
    EXPECT_EQ(form.PreviewColor(), 0x80000005u);
}

TEST_F(ColourDialogTest, ExecuteSelectsTheSystemColourAndKeepsTheChoice) {
    TCorSeleciona selector(nullptr);
    selector.Color = clBtnShadow;
    bool secondAnswer = true;
    // The answer runs while the form is up: it checks the preselected button, tries a second
    // Execute, types a colour and confirms with Button1.
    ui.formAnswers.push_back([&](QDialog& dialog) {
        auto& form = dynamic_cast<TF_CorSeleciona&>(dialog);
        EXPECT_TRUE(form.RCorBtnShadow->isChecked());
        EXPECT_EQ(fromQString(form.RCorBtnShadow->text()), "Sombra (bot\xE3o)");
        TCorSeleciona other(nullptr);
        secondAnswer = other.Execute();  // one colour form at a time
        form.LCor1->setText("00FF00");
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    });
    EXPECT_TRUE(selector.Execute());
    // The second Execute was refused while the first form was open.
    EXPECT_FALSE(secondAnswer);
    EXPECT_EQ(selector.Color, 0x0200FF00u);
    // No form stays current after Execute returns.
    EXPECT_EQ(TF_CorSeleciona::Current(), nullptr);
    // Only one form was shown; the refused Execute opened none.
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, "form");

    // Cancelled: the colour stays.
    ui.formAnswers.push_back([](QDialog& dialog) {
        auto& form = dynamic_cast<TF_CorSeleciona&>(dialog);
        form.LCor1->setText("123456");
        // Button2 cancels, so the typed colour is dropped.
        QTest::mouseClick(form.Button2, Qt::LeftButton);
    });
    EXPECT_FALSE(selector.Execute());
    EXPECT_EQ(selector.Color, 0x0200FF00u);
}

TEST_F(ColourDialogTest, AdvancedOpensThePlatformDialog) {
    TCorSeleciona selector(nullptr);
    selector.Color = clBtnFace;
    // The platform colour dialog answers cancel first, then 0x123456.
    ui.colorAnswers.push_back(std::nullopt);
    ui.colorAnswers.push_back(0x123456);
    ui.formAnswers.push_back([](QDialog& dialog) {
        auto& form = dynamic_cast<TF_CorSeleciona&>(dialog);
        EXPECT_TRUE(form.RCorBtnFace->isChecked());
        QTest::mouseClick(form.Button3, Qt::LeftButton);  // cancelled: nothing changes
        EXPECT_EQ(form.PreviewColor(), clBtnFace);
        EXPECT_TRUE(form.RCorBtnFace->isChecked());
        // The second press takes 0x123456, which is no system colour, so the radio button
        // unchecks.
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        EXPECT_FALSE(form.RCorBtnFace->isChecked());
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    });
    EXPECT_TRUE(selector.Execute());
    EXPECT_EQ(selector.Color, 0x02123456u);
    // The platform dialog started from the button face resolved to its channels.
    ASSERT_GE(ui.shown.size(), 3u);
    EXPECT_EQ(ui.shown[1].kind, "color");
    // Its starting text is clBtnFace resolved to RGB, with the 0x02 top byte.
    EXPECT_EQ(ui.shown[1].text, ColourFieldText(colorRGB(clBtnFace) | 0x02000000));
}

TEST_F(ColourDialogTest, ShutDownReleasesAnOpenForm) {
    // The form is created and never deleted here; the unit's finalization must release it.
    new TF_CorSeleciona(nullptr);
    ASSERT_NE(TF_CorSeleciona::Current(), nullptr);
    FinalizeColourDialogUnit();
    EXPECT_EQ(TF_CorSeleciona::Current(), nullptr);
    TCorSeleciona selector(nullptr);
    // A null answer does nothing with the form: Execute returns false, yet the form is still
    // recorded as shown.
    ui.formAnswers.push_back(nullptr);
    EXPECT_FALSE(selector.Execute());  // cancelled, but it opened
    EXPECT_EQ(ui.shown.size(), 1u);
}

TEST_F(ColourDialogTest, CaptionsTakeTheirEnglishHintsWithATranslationTable) {
    ASSERT_TRUE(foundation::LoadTranslationFile(testing_support::fixturesFolder() + "translation/exact.dat"));
    {
        TF_CorSeleciona form(nullptr);
        EXPECT_EQ(fromQString(form.windowTitle()), "Color");
        EXPECT_EQ(fromQString(form.Button2->text()), "Cancel");
        EXPECT_EQ(fromQString(form.Button3->text()), "Advanced...");
        EXPECT_EQ(fromQString(form.RCorBtnHighLight->text()), "Button HighLight");
        EXPECT_EQ(fromQString(form.GroupBox1->title()), " Windows colors ");
        EXPECT_EQ(fromQString(form.Label2->text()), "Saturation");
    }
    foundation::FreeTranslationTable();
    TF_CorSeleciona form(nullptr);
    EXPECT_EQ(fromQString(form.Button3->text()), "Avan\xE7" "ado...");
}
