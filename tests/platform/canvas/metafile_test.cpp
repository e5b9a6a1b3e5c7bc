/*
 * Records drawing through a TMetafileCanvas, closes it to get a handle holding the
 * enhanced-metafile bytes and a rendered picture, and checks both. The fixture writes those bytes
 * into a fresh temporary folder and runs an outside checker through OutputCheck, whose text
 * summary the tests search for exact fragments, so spacing, key order and numbers in that summary
 * all matter. everything() builds one page that uses each canvas call and is shared by the record
 * walk and the SVG conversion. A canvas can be closed once; TMetafile wraps a handle for saving to
 * a file and copying to the clipboard.
 */
#include "platform/canvas/metafile.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/canvas/bitmap.h"
#include "platform/files/file_stream.h"
#include "platform/canvas/region.h"
#include "tests/support/output_check.h"
#include "tests/support/test_paths.h"

using namespace platform;
using testing_support::JsonNumber;
using testing_support::OutputCheck;

namespace {

// Plain substring search: a fragment matches only if its spacing and key order match the checker's
// output exactly.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Metafile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing_support::makeTempFolder("metafile"); }
    // Saves the metafile and walks it with Python's struct.
    std::string walk(const EnhMetaFile& file, const std::string& name) {
        testing_support::writeFileBytes(dir_ + name, file.bytes);
        return OutputCheck({"emf", dir_ + name});
    }
    std::string dir_;
};

// A page with every kind of call the canvas has.
HENHMETAFILE everything() {
    // Pen and brush settings change between calls so that several distinct pens and brushes are
    // recorded: a red dotted pen of width 1, then a solid one of width 3.
    TMetafileCanvas mc(400, 300, "DornWMF");
    TCanvas& c = mc.Canvas();
    c.Pen.Color = clRed;
    c.Pen.Style = psDot;
    c.Brush.Style = bsDiagCross;
    c.Brush.Color = clBlue;
    c.Rectangle(10, 10, 60, 40);
    c.Pen.Style = psSolid;
    c.Pen.Width = 3;
    c.Brush.Style = bsSolid;
    c.Brush.Color = clYellow;
    c.Ellipse(70, 10, 120, 40);
    c.RoundRect(130, 10, 180, 40, 10, 10);
    // Start and end points lie at the middle of the right and left edges, so the arc and the pie
    // each take half of their ellipse.
    c.Arc(190, 10, 240, 40, 240, 25, 190, 25);
    c.Pie(250, 10, 300, 40, 300, 25, 250, 25);
    c.Pen.Width = 1;
    const TPoint star[5] = {{20, 60}, {60, 60}, {25, 90}, {40, 50}, {55, 90}};
    c.PolyFillMode = WINDING;
    c.Polygon(star, 5);
    const TPoint zig[4] = {{70, 60}, {80, 90}, {90, 60}, {100, 90}};
    c.Polyline(zig, 4);
    // Switching to xor just for the two lines and back to copy gives the recorded raster ops the
    // order copy, xor, copy.
    c.Pen.Mode = pmXor;
    c.MoveTo(110, 60);
    c.LineTo(150, 90);
    c.LineTo(190, 60);
    c.Pen.Mode = pmCopy;
    c.SetPixel(5, 5, clGreen);
    c.Font.Name = "Arial";
    c.Font.setHeight(-14);
    c.Font.Color = clNavy;
    c.Brush.Style = bsClear;
    c.TextOut(10, 110, "Relat\xF3rio mensal");
    c.Brush.Style = bsSolid;
    c.Brush.Color = clSilver;
    // An opaque, clipped text, recorded with options 6 (ETO_OPAQUE with ETO_CLIPPED).
    c.TextRect({10, 130, 120, 150}, 12, 132, "Texto recortado bem longo");
    c.DrawText({130, 110, 330, 170}, "Linhas centradas quebradas entre as palavras", DT_CENTER | DT_WORDBREAK);
    c.Font.Style = fsBold | fsItalic;
    c.Font.Orientation = 900;
    c.Brush.Style = bsClear;
    c.TextOut(360, 200, "Vertical");
    c.Font.Orientation = 0;
    // An 8 by 4 fuchsia bitmap stretched into an 80 by 40 target, recorded as a bitmap of its own
    // size.
    TBitmap picture(8, 4);
    picture.Canvas().Brush.Color = clFuchsia;
    picture.Canvas().FillRect({0, 0, 8, 4});
    c.StretchDraw({10, 180, 90, 220}, picture);
    // Setting and then clearing the clip region gives the two EXTSELECTCLIPRGN records; the fill
    // is larger than the region so the clip has an effect.
    c.SetClipRegion(TRegion::rect(100, 180, 150, 230));
    c.Brush.Color = clLime;
    c.FillRect({90, 170, 200, 240});
    c.ClearClipRegion();
    c.Brush.Color = clMaroon;
    c.FrameRect({210, 180, 260, 230});
    // Pixels written straight into the image, as the anti-aliased routines do.
    PixelAccess px = c.pixels();
    // i/2 runs from 0 to 9 while x runs from 300 to 319, so the pixels' box is 20 wide by 10 high
    // at (300, 250).
    for (int i = 0; i < 20; ++i) px.set(300 + i, 250 + i / 2, clTeal);
    c.Pen.Color = clBlack;
    // The frame covers the whole page, which gives the inclusive bounds 0, 0, 399, 299.
    c.Rectangle(0, 0, 400, 300);
    return mc.Close();
}

}  // namespace

TEST_F(Metafile, RecordsEveryCallAsAWellFormedEnhancedMetafile) {
    const HENHMETAFILE file = everything();
    const std::string json = walk(*file, "all.emf");
    EXPECT_TRUE(has(json, "\"problems\": []")) << json;
    EXPECT_TRUE(has(json, "\"description\": \"DornWMF\"")) << json;
    // The size in the header must equal the total byte length.
    EXPECT_EQ(JsonNumber(json, "nBytes"), static_cast<long long>(file->bytes.size()));
    EXPECT_TRUE(has(json, "\"bounds\": [0, 0, 399, 299]")) << json;
    for (const char* type : {"\"RECTANGLE\"", "\"ELLIPSE\": 1", "\"ROUNDRECT\": 1", "\"ARC\": 1", "\"PIE\": 1",
                             "\"POLYGON\": 1", "\"POLYLINE\": 1", "\"LINETO\": 2", "\"MOVETOEX\": 1",
                             "\"SETPIXELV\": 1", "\"EXTSELECTCLIPRGN\": 2", "\"SETPOLYFILLMODE\": 1", "\"EOF\": 1",
                             "\"SETTEXTALIGN\"", "\"SETTEXTCOLOR\"", "\"SETBKMODE\"", "\"SETBKCOLOR\"",
                             "\"DELETEOBJECT\""})
        EXPECT_TRUE(has(json, type)) << type << "\n" << json;
    // Texts in UTF-16, each with its advances; the rotated font has escapement 900.
    EXPECT_TRUE(has(json, "\"text\": \"Relat\\u00f3rio mensal\", \"at\": [10, 110], \"options\": 0")) << json;
    EXPECT_TRUE(has(json, "\"text\": \"Texto recortado bem longo\", \"at\": [12, 132], \"options\": 6")) << json;
    EXPECT_TRUE(has(json, "\"text\": \"Vertical\", \"at\": [360, 200]")) << json;
    EXPECT_TRUE(has(json, "\"escapement\": 900, \"weight\": 700, \"italic\": 1")) << json;
    EXPECT_TRUE(has(json, "\"height\": -14, \"escapement\": 0, \"weight\": 400")) << json;
    EXPECT_TRUE(has(json, "\"face\": \"Arial\"")) << json;
    // The dotted pen, the hatched brush (HS_DIAGCROSS) and xor (R2_XORPEN).
    EXPECT_TRUE(has(json, "{\"style\": 2, \"width\": 1, \"color\": 255}")) << json;
    EXPECT_TRUE(has(json, "{\"style\": 0, \"width\": 3, \"color\": 255}")) << json;
    EXPECT_TRUE(has(json, "{\"style\": 2, \"color\": 16711680, \"hatch\": 5}")) << json;
    EXPECT_TRUE(has(json, "\"rops\": [13, 7, 13")) << json;
    // The picture as itself (8 by 4 stretched to 80 by 40), the direct pixels
    // as a 20 by 10 image of their box.
    EXPECT_TRUE(has(json, "{\"dest\": [10, 180, 80, 40], \"src\": [8, 4], \"bpp\": 24, \"rop\": 13369376")) << json;
    EXPECT_TRUE(has(json, "{\"dest\": [300, 250, 20, 10], \"src\": [20, 10], \"bpp\": 24")) << json;
    EXPECT_FALSE(has(json, "\"ok\": false")) << json;
}

TEST_F(Metafile, Emf2svgDrawsTheTexts) {
    const HENHMETAFILE file = everything();
    testing_support::writeFileBytes(dir_ + "all.emf", file->bytes);
    const std::string svg = OutputCheck({"emf2svg", dir_ + "all.emf", dir_ + "all.svg"});
    EXPECT_TRUE(has(svg, "exit=0\n")) << svg;
    EXPECT_TRUE(has(svg, "Relat\xC3\xB3rio mensal")) << svg;  // UTF-8 in the SVG
    EXPECT_TRUE(has(svg, "Texto recortado bem longo")) << svg;
    EXPECT_TRUE(has(svg, "Vertical")) << svg;
}

TEST_F(Metafile, TheCanvasAnswersPixelReadsAndTheHandleKeepsThePicture) {
    TMetafileCanvas mc(50, 40, "DornWMF");
    mc.Canvas().Brush.Color = clRed;
    mc.Canvas().Pen.Color = clBlue;
    mc.Canvas().Rectangle(5, 5, 20, 20);
    // While recording, pixel reads see the drawn picture: pen colour on the outline, brush colour
    // inside, white where nothing was drawn.
    EXPECT_EQ(mc.Canvas().Pixel(5, 5), clBlue);
    EXPECT_EQ(mc.Canvas().Pixel(10, 10), clRed);
    EXPECT_EQ(mc.Canvas().Pixel(30, 30), clWhite);
    const HENHMETAFILE file = mc.Close();
    ASSERT_EQ(file->picture.size(), QSize(50, 40));
    // The picture reads back as opaque red in Qt's ARGB form.
    EXPECT_EQ(file->picture.pixel(10, 10), 0xFFFF0000u);
    EXPECT_THROW(mc.Close(), Exception);
}

TEST_F(Metafile, AnEmptyPictureHasNoBoundsAndEndsWithEof) {
    TMetafileCanvas mc(10, 10, "DornWMF");
    const std::string json = walk(*mc.Close(), "empty.emf");
    EXPECT_TRUE(has(json, "\"problems\": []")) << json;
    EXPECT_TRUE(has(json, "\"bounds\": [0, 0, -1, -1]")) << json;
    // Even with nothing drawn, a header, a stretch-mode record and EOF are written.
    EXPECT_EQ(JsonNumber(json, "nRecords"), 3) << json;  // header, stretch mode, EOF
}

TEST_F(Metafile, ColoursKeepThePaletteFlagAndResolveSystemColours) {
    TMetafileCanvas mc(30, 30, "DornWMF");
    // The high byte 0x02 marks a palette-relative colour and must reach the brush unchanged, while
    // the system colour of the pen is resolved to its RGB value.
    mc.Canvas().Brush.Color = 0x02123456;
    mc.Canvas().Pen.Color = clBtnFace;
    mc.Canvas().Rectangle(1, 1, 20, 20);
    const std::string json = walk(*mc.Close(), "colours.emf");
    EXPECT_TRUE(has(json, "\"color\": " + std::to_string(0x02123456) + ", \"hatch\": 0")) << json;
    EXPECT_TRUE(has(json, "\"color\": " + std::to_string(ColorToRGB(clBtnFace) & 0xFFFFFF) + "}")) << json;
}

TEST_F(Metafile, TMetafileSavesItsBytesAndFailsWithoutThem) {
    // A metafile without a handle cannot be saved or copied.
    TMetafile empty;
    EXPECT_TRUE(empty.Empty());
    EXPECT_THROW(empty.SaveToFile(dir_ + "none.emf"), EStreamError);
    EXPECT_THROW(empty.CopyToClipboard(), Exception);

    TMetafile m;
    TMetafileCanvas mc(64, 32, "DornWMF");
    mc.Canvas().TextOut(2, 2, "x");
    // MMWidth, MMHeight and Inch are set, but only Width and Height are checked.
    m.Handle = mc.Close();
    m.setWidth(64);
    m.setHeight(32);
    m.MMWidth = 2800;
    m.MMHeight = 1400;
    m.Inch = 720;
    EXPECT_EQ(m.Width(), 64);
    EXPECT_EQ(m.Height(), 32);
    m.SaveToFile(dir_ + "page.emf");
    // The saved file holds exactly the handle's bytes.
    EXPECT_EQ(testing_support::readFileBytes(dir_ + "page.emf"), m.Handle->bytes);
    EXPECT_THROW(m.SaveToFile(dir_ + "no/such/folder/page.emf"), EFCreateError);

    // The clipboard gets the raw bytes as image/x-emf and a PNG rendering at the picture's 64 by
    // 32 size.
    m.CopyToClipboard();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QByteArray emf = data->data("image/x-emf");
    EXPECT_EQ(std::string(emf.constData(), static_cast<std::size_t>(emf.size())), m.Handle->bytes);
    QImage png;
    ASSERT_TRUE(png.loadFromData(data->data("image/png"), "PNG"));
    EXPECT_EQ(png.size(), QSize(64, 32));
}
