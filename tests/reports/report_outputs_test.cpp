/*
 * Exercises the report renderer's outputs against a one-page fixture layout: printing through the
 * platform printer into PDF files, direct PDF generation, enhanced metafiles and BMP files. The
 * Outputs fixture writes the layout into a temporary folder and attaches it to a renderer. It
 * hooks the object callback to count drawings of object 1 and to record the global no-clip and
 * palette flags and the PDF state as they stand during drawing, so tests can compare them with the
 * values left afterwards. Results are judged by running external checkers through OutputCheck and
 * matching their text output. The last test calls the BMP byte writer directly, without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas/bitmap.h"
#include "platform/canvas/metafile.h"
#include "platform/ui/printer.h"
#include "platform/ui/ui_service.h"
#include "reports/pdf_writer.h"
#include "reports/report_bitmaps.h"
#include "reports/report_renderer.h"
#include "tests/reports/layout_fixture.h"
#include "tests/support/output_check.h"
#include "tests/support/test_paths.h"

using namespace reports;
using reports_test::FixtureObject;
using testing_support::InfoField;
using testing_support::JsonNumber;
using testing_support::OutputCheck;
using testing_support::OutputValue;

namespace {

// Tool outputs are matched as substrings rather than parsed, so each expectation names an exact
// fragment of the checker's text.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A page of 2667 by 4000 layout units: a framed text, a second text and a line.
const std::vector<FixtureObject> kOutputPage = {
    {{"type", 2}, {"x1", 100}, {"y1", 100}, {"x2", 2500}, {"y2", 400}, {"frame", 2}, {"fontHeight", 80},
     {"text", "Relat\xF3rio de pontos"}},
    {{"type", 2}, {"x1", 100}, {"y1", 600}, {"x2", 2500}, {"y2", 800}, {"fontHeight", 60}, {"text", "Sala 12"}},
    {{"type", 5}, {"x1", 100}, {"y1", 900}, {"x2", 2500}, {"y2", 900}, {"frame", 1}},
};

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        // The renderer unit is initialised before any renderer exists, and TearDown finalises it
        // only after the view has been destroyed.
        InitReportRendererUnit();
        dir_ = testing_support::makeTempFolder("report_outputs");
        reports_test::MakeLayout(dir_ + "page.rlv", 4000, kOutputPage);
        view_ = std::make_unique<TDornnovo>(nullptr, nullptr);
        view_->setArquivo(dir_ + "page.rlv");
        // The flags are overwritten at every object drawn, so after a call they hold the state
        // seen during the last drawing.
        view_->OnObjeto = [this](platform::Component*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                 std::int32_t objeto, std::int32_t, std::string&, std::string&, std::int32_t,
                                 std::int32_t, std::int32_t, std::int32_t, platform::TCanvas&) {
            // Only object 1 is counted, so each drawn pass over the layout adds exactly one,
            // whatever else the layout holds.
            if (objeto == 1) ++drawings_;
            noClipSeen_ = TextoSemRecorte;
            paletteSeen_ = CoresDePaleta;
            generatingSeen_ = view_->GerandoPDF();
        };
    }
    void TearDown() override {
        // Clearing the printer's output file keeps a later test from printing into this test's
        // folder, which is removed with it.
        platform::Printer().setOutputFile("");
        view_.reset();
        // The palette file name is global state; emptying it lets GeraBitmapNeedsItsPaletteFile
        // start with no palette, whatever ran before.
        ArquivoPaletaBitmap.clear();
        FinalizeReportRendererUnit();
    }
    // Prints into a PDF file through the printer; its page count.
    int printPages(const std::string& name) {
        platform::Printer().setOutputFile(dir_ + name);
        view_->Imprime();
        // The "0" prefix turns a missing Pages field into 0 instead of an exception; "3" becomes
        // "03", which still parses as 3.
        return std::stoi("0" + InfoField(OutputCheck({"pdfinfo", dir_ + name}), "Pages"));
    }

    std::string dir_;
    std::unique_ptr<TDornnovo> view_;
    int drawings_ = 0;
    bool noClipSeen_ = false, paletteSeen_ = false, generatingSeen_ = false;
};

}  // namespace

// ---- Printing -------------------------------------------------------------------------

TEST_F(Outputs, CopiesPrintOnePageEach) {
    // Three copies of a one-page layout give three pages, each from its own drawing.
    view_->Copias = 3;
    EXPECT_EQ(printPages("copies.pdf"), 3);
    EXPECT_EQ(drawings_, 3);
    // Both the renderer's own flag and the printer must show the document closed once Imprime
    // returns.
    EXPECT_FALSE(view_->imprimindo);
    EXPECT_FALSE(platform::Printer().Printing());
}

TEST_F(Outputs, CopiesBelowOnePrintAnEmptyDocument) {
    // With no copies nothing is drawn, and the printer still ends up closed.
    view_->Copias = 0;
    platform::Printer().setOutputFile(dir_ + "none.pdf");
    view_->Imprime();
    EXPECT_EQ(drawings_, 0);
    EXPECT_FALSE(platform::Printer().Printing());
}

TEST_F(Outputs, RepetitionsDrawAgainAndBreakPagesWhenAsked) {
    std::vector<int> calls;
    int before = 0;
    // Traced: vez 1 repeats and breaks the page, vez 2 repeats but sets v so its drawing is
    // skipped, vez 3 stops. That gives two drawings on two pages, while OnAntesDesenha still runs
    // three times.
    view_->OnRepeticao = [&](platform::Component*, std::int32_t vez, bool& repete, bool& pulapagina, bool& v) {
        calls.push_back(vez);
        repete = vez <= 2;
        pulapagina = vez == 1;
        v = vez == 2;  // skipped, but its OnAntesDesenha still comes
    };
    view_->OnAntesDesenha = [&](platform::Component*) {
        ++before;
        // During each drawing PosicaoVertical reads 0; the expectation after printing shows the
        // caller's 700 restored.
        EXPECT_EQ(view_->PosicaoVertical, 0);
        EXPECT_TRUE(view_->imprimindo);
    };
    view_->PosicaoVertical = 700;
    EXPECT_EQ(printPages("repeat.pdf"), 2);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(before, 3);
    EXPECT_EQ(drawings_, 2);
    EXPECT_EQ(view_->PosicaoVertical, 700);
}

TEST_F(Outputs, PageChangesPrintEveryCopyOfEachPage) {
    view_->Copias = 2;
    std::vector<int> paginas;
    int answers = 0;
    view_->OnRepeticao = [](platform::Component*, std::int32_t vez, bool& repete, bool&, bool&) { repete = vez < 2; };
    view_->OnMudaPagina = [&](platform::Component*, std::int32_t pagina, bool fimarq1, bool& mudar) {
        EXPECT_TRUE(fimarq1);
        paginas.push_back(pagina);
        // Only the first two questions are answered with a page change; every later one is
        // refused.
        mudar = ++answers <= 2;
    };
    // Two copies with two repetitions each and the answered page changes come to six pages and
    // twelve drawings of object 1.
    EXPECT_EQ(printPages("pages.pdf"), 6);
    EXPECT_EQ(paginas, (std::vector<int>{2, 2, 2})) << "the drawings of the last copy";
    EXPECT_EQ(drawings_, 12);
}

TEST_F(Outputs, WithoutALayoutNothingIsPrinted) {
    // An empty layout name makes Imprime return before the printer creates any file.
    view_->setArquivo("");
    platform::Printer().setOutputFile(dir_ + "nothing.pdf");
    view_->Imprime();
    EXPECT_FALSE(std::filesystem::exists(dir_ + "nothing.pdf"));
}

TEST_F(Outputs, AFailureWhilePrintingAbortsTheDocument) {
    // Throwing from the pre-draw hook drives the error path of Imprime.
    view_->OnAntesDesenha = [](platform::Component*) { throw platform::Exception("host failed"); };
    platform::Printer().setOutputFile(dir_ + "failed.pdf");
    view_->PosicaoVertical = 300;
    EXPECT_THROW(view_->Imprime(), platform::Exception);
    EXPECT_FALSE(platform::Printer().Printing()) << "the document is not left open";
    EXPECT_FALSE(view_->imprimindo);
    // PosicaoVertical is put back even when drawing throws, just as after a normal print.
    EXPECT_EQ(view_->PosicaoVertical, 300);
    // The printer takes the next document.
    view_->OnAntesDesenha = nullptr;
    // A one-page print right after the failure shows that the printer accepts a new document.
    EXPECT_EQ(printPages("after.pdf"), 1);
}

TEST_F(Outputs, ImprimeSemDOCDrawsIntoTheCallersDocument) {
    platform::TPrinter& printer = platform::Printer();
    printer.setOutputFile(dir_ + "caller.pdf");
    // The caller owns the document: ImprimeSemDOC neither begins nor ends it, so the printer stays
    // open and the caller's NewPage splits the two drawings into two pages.
    printer.BeginDoc();
    view_->ImprimeSemDOC();
    EXPECT_FALSE(view_->imprimindo);
    EXPECT_TRUE(printer.Printing());
    printer.NewPage();
    view_->ImprimeSemDOC();
    printer.EndDoc();
    EXPECT_EQ(drawings_, 2);
    EXPECT_EQ(InfoField(OutputCheck({"pdfinfo", dir_ + "caller.pdf"}), "Pages"), "2");
}

// ---- PDF -------------------------------------------------------------------------------

TEST_F(Outputs, GeraPDFWritesOnePageOfOneImage) {
    view_->PosicaoVertical = 0;
    view_->GeraPDF(dir_ + "page.pdf", 0, 0);
    // GerandoPDF is true only while GeraPDF runs, as the value seen in the callback and the one
    // after it show.
    EXPECT_TRUE(generatingSeen_);
    EXPECT_FALSE(view_->GerandoPDF());
    const std::string check = OutputCheck({"qpdf", dir_ + "page.pdf"});
    EXPECT_EQ(OutputValue(check, "exit"), "0") << check;
    EXPECT_EQ(OutputValue(check, "warnings"), "0") << check;
    const std::string info = OutputCheck({"pdfinfo", dir_ + "page.pdf"});
    EXPECT_EQ(InfoField(info, "Pages"), "1");
    EXPECT_EQ(InfoField(info, "Page size"), "3060 x 4320 pts");
    EXPECT_EQ(InfoField(info, "Title"), "Relat\xC3\xB3rio") << info;  // pdfinfo prints UTF-8
    const std::string list = OutputCheck({"pdfimages", dir_ + "page.pdf"});
    // The pdfimages row requires a single RGB image, 8 bits per channel, at the full page size.
    EXPECT_TRUE(has(list, "1     0 image    3060  4320  rgb     3   8  image  no")) << list;
    // A second image would be listed with page 1 and image number 1; its absence shows the page is
    // one image.
    EXPECT_FALSE(has(list, "\n   1     1 image")) << "one image only\n" << list;
}

TEST_F(Outputs, PagesTakeTheirOrientationAndTheFileTheLastSize) {
    // Adding a page before IniciaGeracaoPDF has started a file throws.
    EXPECT_THROW(view_->GeraPDFPagina(100, 200), platform::Exception);
    view_->IniciaGeracaoPDF(dir_ + "pages.pdf");
    // PaginaPDF is the number of the next page: 1 before any page, 3 after two.
    EXPECT_EQ(view_->PaginaPDF(), 1);
    view_->GeraPDFPagina(100, 200);
    EXPECT_EQ(view_->EscritorPDF()->PageWidth, 3060);
    EXPECT_EQ(view_->EscritorPDF()->PageHeight, 4320);
    // A first size larger than the second gives a landscape page, with the two page sides swapped.
    view_->GeraPDFPagina(200, 100);
    EXPECT_EQ(view_->EscritorPDF()->PageWidth, 4320);
    EXPECT_EQ(view_->PaginaPDF(), 3);
    view_->FinalizaGeracaoPDF();
    // FinalizaGeracaoPDF closes the file and releases the writer, so EscritorPDF returns null.
    EXPECT_EQ(view_->EscritorPDF(), nullptr);
    const std::string info = OutputCheck({"pdfinfo", dir_ + "pages.pdf"});
    EXPECT_EQ(InfoField(info, "Pages"), "2");
    EXPECT_EQ(InfoField(info, "Page size"), "4320 x 3060 pts") << "every page takes the last size";
    const std::string list = OutputCheck({"pdfimages", dir_ + "pages.pdf"});
    // Each page's image keeps its own orientation even though the page size recorded for the whole
    // file is the last one set.
    EXPECT_TRUE(has(list, "image    3060  4320  rgb")) << list;
    EXPECT_TRUE(has(list, "image    4320  3060  rgb")) << list;
    EXPECT_EQ(OutputValue(OutputCheck({"qpdf", dir_ + "pages.pdf"}), "exit"), "0");
}

// ---- Metafiles -------------------------------------------------------------------------

TEST_F(Outputs, GeraMetaFileSavesTheLayoutAsAnEnhancedMetafile) {
    view_->PosicaoVertical = 0;
    // TextoSemRecorte is set while the metafile is drawn (noClipSeen_) and cleared again once
    // GeraMetaFile returns.
    view_->GeraMetaFile(dir_ + "page.emf", 600, 850);
    EXPECT_TRUE(noClipSeen_);
    EXPECT_FALSE(TextoSemRecorte);
    const std::string json = OutputCheck({"emf", dir_ + "page.emf"});
    EXPECT_TRUE(has(json, "\"problems\": []")) << json;
    EXPECT_TRUE(has(json, "\"description\": \"DornWMF\"")) << json;
    EXPECT_TRUE(has(json, "\"text\": \"Relat\\u00f3rio de pontos\"")) << json;
    EXPECT_TRUE(has(json, "\"text\": \"Sala 12\"")) << json;
    // The second converter must exit with 0 and list both texts of the layout, one per line.
    const std::string svg = OutputCheck({"emf2svg", dir_ + "page.emf", dir_ + "page.svg"});
    EXPECT_TRUE(has(svg, "exit=0\n")) << svg;
    EXPECT_TRUE(has(svg, "Relat\xC3\xB3rio de pontos\n")) << svg;
    EXPECT_TRUE(has(svg, "Sala 12\n")) << svg;
}

TEST_F(Outputs, GeraMetaFileMemFillsTheMetafilesFields) {
    struct Case {
        int a, b, height, mmHeight;
    };
    // Halves round to even, as the platform's rounding does.
    for (const Case& c : {Case{600, 850, 4426, 3967}, Case{8, 5, 1952, 1750}, Case{3124, 3124, 3124, 2800}}) {
        // An empty file name keeps the metafile in memory only; the caller owns what is returned.
        std::unique_ptr<platform::TMetafile> m = view_->GeraMetaFileMem("", c.a, c.b);
        ASSERT_TRUE(m && m->Handle);
        EXPECT_EQ(m->Width(), 3124);
        EXPECT_EQ(m->Height(), c.height) << c.a << " by " << c.b;
        EXPECT_EQ(m->MMWidth, 2800);
        EXPECT_EQ(m->MMHeight, c.mmHeight);
        EXPECT_EQ(m->Inch, 720);
        EXPECT_TRUE(m->Enhanced);
        EXPECT_EQ(m->Handle->picture.size(), QSize(3124, c.height));
    }
    // A zero first size is rejected with an exception instead of a metafile.
    EXPECT_THROW(view_->GeraMetaFileMem("", 0, 100), platform::Exception);
}

// ---- Bitmaps --------------------------------------------------------------------------

TEST_F(Outputs, GeraBitmapNeedsItsPaletteFile) {
    // With no palette file configured GeraBitmap throws; a configured name of a file that does not
    // exist throws as well.
    EXPECT_THROW(view_->GeraBitmap(dir_ + "p.bmp", 0, 300, 400), platform::Exception);
    ArquivoPaletaBitmap = dir_ + "missing.bmp";
    EXPECT_THROW(view_->GeraBitmap(dir_ + "p.bmp", 0, 300, 400), platform::Exception);
    // Neither failure leaves an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "p.bmp"));
}

TEST_F(Outputs, GeraBitmapWritesAn8BitFileWithThePalette) {
    // A 256-colour palette with black at index 0 and white at 255, saved as an 8-bit BMP for
    // GeraBitmap to read.
    QImage palette(16, 16, QImage::Format_Indexed8);
    QVector<QRgb> colors;
    for (int i = 0; i < 256; ++i) colors.push_back(qRgb(i, 255 - i, (i * 7) & 255));
    colors[0] = qRgb(0, 0, 0);
    colors[255] = qRgb(255, 255, 255);
    palette.setColorTable(colors);
    palette.fill(0);
    ASSERT_TRUE(palette.save(QString::fromStdString(dir_ + "palette.bmp"), "BMP"));
    ArquivoPaletaBitmap = dir_ + "palette.bmp";
    view_->PosicaoVertical = 0;
    // A width of 301 gives rows of 301 one-byte pixels, padded to 304.
    view_->GeraBitmap(dir_ + "p.bmp", 0, 301, 400);
    EXPECT_TRUE(noClipSeen_);
    EXPECT_TRUE(paletteSeen_);
    // CoresDePaleta is set while drawing (paletteSeen_) and cleared afterwards.
    EXPECT_FALSE(CoresDePaleta);
    const std::string json = OutputCheck({"bmp", dir_ + "p.bmp"});
    EXPECT_TRUE(has(json, "\"pilMode\": \"P\"")) << json;
    EXPECT_EQ(JsonNumber(json, "pilColors"), 256) << json;
    EXPECT_TRUE(has(json, "\"pilSize\": [301, 400]")) << json;
    EXPECT_EQ(JsonNumber(json, "bitCount"), 8);
    // 54 is the 14-byte file header plus the 40-byte info header, and 1024 is 256 colour entries
    // of 4 bytes each.
    EXPECT_EQ(JsonNumber(json, "fileSize"), 54 + 1024 + 304 * 400) << "rows padded to 4 bytes";
    // Entries are stored blue, green, red, reserved: index 1 is qRgb(1, 254, 7), giving 7, 254, 1,
    // 0; index 128 has blue (128·7) & 255 = 128.
    EXPECT_TRUE(has(json, "\"table\": [[0, 0, 0, 0], [7, 254, 1, 0], [128, 127, 128, 0], [255, 255, 255, 0]]")) << json;
    EXPECT_TRUE(has(json, "\"pilPixels\": [[255, 255, 255]")) << "white stays white\n" << json;
}

TEST_F(Outputs, GeraBitmap3WritesTheGreyTable) {
    // No palette file is needed here; the colour table is a grey scale whose entry i is i, i, i.
    view_->GeraBitmap3(dir_ + "g.bmp", 0, 77, 50);
    const std::string json = OutputCheck({"bmp", dir_ + "g.bmp"});
    EXPECT_TRUE(has(json, "\"table\": [[0, 0, 0, 0], [1, 1, 1, 0], [128, 128, 128, 0], [255, 255, 255, 0]]")) << json;
    EXPECT_TRUE(has(json, "\"pilSize\": [77, 50]")) << json;
    EXPECT_TRUE(has(json, "\"pilMode\": \"L\"") || has(json, "\"pilMode\": \"P\"")) << json;
    // 77 one-byte pixels are padded to 80 per row.
    EXPECT_EQ(JsonNumber(json, "fileSize"), 54 + 1024 + 80 * 50);
    // The button face of the corner becomes a grey next to its channels' mean.
    const platform::TColor face = platform::colorRGB(platform::clBtnFace);
    const int mean = (platform::redOf(face) + platform::greenOf(face) + platform::blueOf(face)) / 3;
    const std::size_t at = json.find("\"pilPixels\": [[");
    ASSERT_NE(at, std::string::npos) << json;
    // 15 is the length of the prefix "pilPixels": [[ plus its quotes, so stoll reads the first
    // channel of the first pixel.
    const long long grey = std::stoll(json.substr(at + 15));
    EXPECT_NEAR(static_cast<double>(grey), mean, 3) << json;
    // All three channels of that pixel must be the same grey.
    EXPECT_TRUE(has(json, "[" + std::to_string(grey) + ", " + std::to_string(grey) + ", " + std::to_string(grey) + "]"));
}

TEST_F(Outputs, GeraBitmap2WritesTheScreensDepthWithPaddedRows) {
    // GeraBitmap2 reports success with true.
    ASSERT_TRUE(view_->GeraBitmap2(dir_ + "s.bmp", 0, 135, 70));
    const std::string json = OutputCheck({"bmp", dir_ + "s.bmp"});
    const int bpp = platform::ScreenColorDepth();
    // For 24 bits: 13·24 = 312 bits, (312 + 31) / 32 = 10 words, so 40 bytes per row.
    const long long row = ((13 * bpp + 31) / 32) * 4;
    EXPECT_EQ(JsonNumber(json, "bitCount"), bpp) << json;
    // 1078 is the two headers plus a 1024-byte colour table, written whatever the depth, as
    // clrUsed 256 also shows.
    EXPECT_EQ(JsonNumber(json, "bfOffBits"), 1078);
    EXPECT_EQ(JsonNumber(json, "fileSize"), 1078 + row * 7) << json;
    EXPECT_EQ(JsonNumber(json, "bfSize"), 1078 + row * 7);
    EXPECT_EQ(JsonNumber(json, "biSizeImage"), row * 7);
    EXPECT_EQ(JsonNumber(json, "clrUsed"), 256);
    // The requested 135 by 70 is written as 13 by 7 pixels.
    EXPECT_TRUE(has(json, "\"pilSize\": [13, 7]")) << json;
}

TEST_F(Outputs, GeraBitmap2ReportsABitmapItCannotMake) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    // A request this narrow yields false, one error message and no file.
    EXPECT_FALSE(view_->GeraBitmap2(dir_ + "small.bmp", 0, 9, 500));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, "error");
    EXPECT_EQ(ui.shown[0].caption, "PROBLEMA");
    EXPECT_EQ(ui.shown[0].text, "N\xE3o foi poss\xEDvel criar o arquivo \"bitmap\".");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "small.bmp"));
}

TEST(ReportBitmaps, TwentyFourBitRowsArePaddedAndCounted) {
    // Odd widths: 13 pixels of 3 bytes make 39, padded to 40.
    QImage image(13, 3, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    image.setPixel(0, 2, qRgb(200, 100, 50));  // bottom-left: the first row in the file
    // The 32-bit source is written at 24 bits, with SystemColorTable filling the colour table.
    const std::string bytes = ScreenBmpFileBytes(image, 24, SystemColorTable());
    // 1078 bytes of headers and table, then 3 rows of 40 bytes (39 padded to 40).
    ASSERT_EQ(bytes.size(), 1078u + 40 * 3);
    const std::string dir = testing_support::makeTempFolder("report_bitmaps");
    testing_support::writeFileBytes(dir + "odd.bmp", bytes);
    const std::string json = OutputCheck({"bmp", dir + "odd.bmp"});
    EXPECT_EQ(JsonNumber(json, "bfSize"), 1078 + 120);
    EXPECT_EQ(JsonNumber(json, "biSizeImage"), 120);
    EXPECT_TRUE(has(json, "\"pilSize\": [13, 3]")) << json;
    // Apart from the set pixel, every pixel keeps the fill colour.
    EXPECT_TRUE(has(json, "\"pilPixels\": [[10, 20, 30], [10, 20, 30]]")) << json;
    // Rows are stored bottom-up and pixels in blue, green, red order, so bytes 1078 to 1080 are
    // the bottom-left pixel.
    EXPECT_EQ(static_cast<unsigned char>(bytes[1078]), 50u);   // blue of the bottom-left pixel
    EXPECT_EQ(static_cast<unsigned char>(bytes[1080]), 200u);  // its red
    // The system table's static colours.
    EXPECT_TRUE(has(json, "\"table\": [[0, 0, 0, 0], [0, 0, 128, 0], [0, 0, 0, 0], [255, 255, 255, 0]]")) << json;
}
