// The chart settings stream, read back by Python's struct module; streams
// built there loaded into charts; damaged and short streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/reports/chart_test_support.h"
#include "tests/support/random_damage.h"

using namespace chart_tests;
using reports::TAtributoCurva;
using reports::TLGraf;

namespace {

// The buffer is sized by TamanhoConfig before SalvaConfig writes into it, so the returned vector
// holds exactly one whole stream and nothing more.
std::vector<std::uint8_t> saveStream(TLGraf& g) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(g.TamanhoConfig()));
    g.SalvaConfig(bytes.data());
    return bytes;
}

// Goes through a real file so the Python reader sees the same bytes SalvaConfigArquivo writes; a
// failed save is recorded as a test failure, but decoding still runs and the later checks then
// fail on missing keys.
std::map<std::string, std::string> decoded(TLGraf& g) {
    const std::string path = testing_support::makeTempFolder("chart_stream") + "chart.lgf";
    EXPECT_TRUE(g.SalvaConfigArquivo(path));
    return keyValues(runPython("chart_stream_check.py", "decode " + path));
}

}  // namespace

// Putting a point on curve 3 leaves four curves, so the expected size is a 1600-byte chart-wide
// part plus four 379-byte curve records: 1600 + 1516 = 3116.
TEST(ChartStream, NewChartAfterPoeXYOnCurveThreeAsPythonReadsIt) {
    auto g = newChart();
    g->PoeXY(3, 1, 2);
    // The 300-character title comes back as 254 characters, so the stream keeps at most 254
    // characters of it.
    g->SetTitulo(std::string(300, 'T'));
    g->Config().tituloX = "X \xE9";  // é in 1252
    auto f = decoded(*g);
    // ASSERT rather than EXPECT, because with a wrong size every later field would be read from
    // the wrong offset.
    ASSERT_EQ(f["size"], std::to_string(1600 + 4 * 379));
    EXPECT_EQ(f["count"], "4");
    // Chart-wide defaults.
    EXPECT_EQ(f["legendfont.name"], "Arial");
    EXPECT_EQ(f["legendfont.size"], "10");
    EXPECT_EQ(f["titlefont.size"], "14");
    EXPECT_EQ(f["ytitlefont.angle"], "0");
    // Colours are compared as decimal text because the Python script prints plain integers.
    EXPECT_EQ(f["gridx.line"], std::to_string(0xC0C0C0));
    EXPECT_EQ(f["gridy2.linestyle"], "2");
    EXPECT_EQ(f["area.width"], "-1");
    EXPECT_EQ(f["background.fill"], std::to_string(0xFFFFFF));
    for (const char* axis : {"axisx", "axisy"}) {
        const std::string a = axis;
        EXPECT_EQ(f[a + ".width"], "2");
        EXPECT_EQ(f[a + ".autocross"], "1");
        EXPECT_EQ(f[a + ".res46"], "1");
        EXPECT_EQ(f[a + ".res63"], "5");
        // "0.0" is how Python prints a float, so the cross value is stored as a floating-point
        // number.
        EXPECT_EQ(f[a + ".cross"], "0.0");
    }
    EXPECT_EQ(f["legendbox.width"], "0");
    EXPECT_EQ(f["title"], std::string(254, 'T'));
    // The stream stores the single 1252 byte 0xE9, and the script turns it into the two UTF-8
    // bytes.
    EXPECT_EQ(f["xtitle"], "X \xC3\xA9");  // Python decodes the byte as Latin-1 and prints UTF-8
    EXPECT_EQ(f["flags"], "0");
    // Curve 0 with its defaults.
    EXPECT_EQ(f["curve0.style.fill"], "128");
    EXPECT_EQ(f["curve0.style.line"], "128");
    EXPECT_EQ(f["curve0.style.markersize"], "5");
    EXPECT_EQ(f["curve0.y.max"], "100.0");
    EXPECT_EQ(f["curve0.x.max"], "100.0");
    EXPECT_EQ(f["curve0.y.auto"], "[1, 1, 1, 1, 1, 1]");
    EXPECT_EQ(f["curve0.xfont.name"], "Arial");
    EXPECT_EQ(f["curve0.xfont.size"], "8");
    // Curves 1 and 2 zero-filled, curve 3 a copy of curve 2 in grey.
    for (const char* c : {"curve1", "curve2"}) {
        const std::string p = c;
        EXPECT_EQ(f[p + ".style.line"], "0");
        EXPECT_EQ(f[p + ".style.fill"], "0");
        EXPECT_EQ(f[p + ".y.max"], "0.0");
        EXPECT_EQ(f[p + ".y.auto"], "[0, 0, 0, 0, 0, 0]");
        EXPECT_EQ(f[p + ".xfont.name"], "");
    }
    EXPECT_EQ(f["curve3.style.line"], std::to_string(0x808080));
    EXPECT_EQ(f["curve3.style.fill"], "0");
    EXPECT_EQ(f["curve3.style.markersize"], "0");
    EXPECT_EQ(f["curve3.y.auto"], "[0, 0, 0, 0, 0, 0]");
    // Every curve's text reference is written as 0.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(f["curve" + std::to_string(c) + ".text"], "0");
    // The point stays out of the stream and in the chart.
    EXPECT_EQ(g->NumPonto(3), 1);
}

// The chart starts with two curves holding points, and the file holds five curve records, so
// loading must add curves without dropping existing points.
TEST(ChartStream, PythonBuiltFiveCurveStreamIntoTwoCurveChart) {
    const std::string path = testing_support::makeTempFolder("chart_stream") + "five.lgf";
    runPython("chart_stream_check.py", "build5 " + path);
    auto g = newChart();
    g->PoeXY(0, 1, 1);
    g->PoeXY(1, 2, 2);
    // Set beforehand so the check below shows that loading a file clears zoom.
    g->zoom = true;
    g->AbreConfigArquivo(path);
    EXPECT_FALSE(g->zoom);
    ASSERT_EQ(g->NumCurvas(), 5);
    const auto& cfg = g->Config();
    EXPECT_TRUE(cfg.usaLegenda);
    EXPECT_EQ(cfg.titulo, "Five curves");
    EXPECT_EQ(cfg.tituloX, "time");
    EXPECT_EQ(cfg.tituloY, "value");
    EXPECT_EQ(cfg.posicaoLegenda, 3);
    // The file holds flag bits that loading drops; 9 is what remains.
    EXPECT_EQ(cfg.flags, 9u);         // masked
    EXPECT_EQ(cfg.reservado, 0);      // zeroed
    // The stored histogram range names a curve past the last one, so loading resets both ends to
    // 0.
    EXPECT_EQ(cfg.histInicio, 0);     // past the last curve: reset
    EXPECT_EQ(cfg.histFim, 0);
    EXPECT_EQ(+(cfg.fonteTitulo.tamanho), 9);
    EXPECT_EQ(+(cfg.estilos[reports::ecEixoY].corLinha), 0x70u);
    for (int c = 0; c < 5; ++c) {
        const TAtributoCurva* k = g->LeCurvaAtributo(c);
        EXPECT_EQ(+(k->estilo.corLinha), 0x200u + c) << c;
        EXPECT_EQ(+(k->estilo.tamanhoMarca), 7);
        // Odd-numbered curves are hidden in the file and even ones shown.
        EXPECT_EQ(+(k->oculta), c % 2);
        EXPECT_EQ(+(k->texto), 0u);
        EXPECT_EQ(+(k->tipo), 1);
        EXPECT_EQ(+(k->y.max), 10.0 * (c + 1));
        EXPECT_EQ(+(k->x.automatico[reports::autoMin]), 1);
    }
    // Points of the curves that existed stay.
    EXPECT_EQ(g->NumPonto(0), 1);
    EXPECT_EQ(g->LePontoY(1, 0), 2);
    // Saved again, the same bytes come back but for the fields reading clears.
    std::string original = testing_support::readFileBytes(path);
    std::vector<std::uint8_t> again = saveStream(*g);
    ASSERT_EQ(again.size(), original.size());
    std::string expected = original;
    // Reserved field at 1336-1337, histogram range at 1338-1339, flags at 1592-1595 with low byte
    // 9, and bytes 73-76 of each 379-byte curve record; for curve 2 that record starts at 1600 +
    // 758 = 2358, so bytes 2431-2434 are cleared.
    expected[1336] = expected[1337] = 0;          // reserved field
    expected[1338] = expected[1339] = 0;          // histogram range reset
    expected[1592] = 9, expected[1593] = expected[1594] = expected[1595] = 0;
    for (int c = 0; c < 5; ++c) std::memset(&expected[1600 + 379 * c + 73], 0, 4);  // text reference
    const std::string got(again.begin(), again.end());
    // The sizes are already asserted equal, so mismatch never reads past the end of expected.
    const auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_EQ(diff.first, got.end()) << "first difference at byte " << (diff.first - got.begin());
}

// A chart file of 20,000 curves loads back as written: the reader takes as
// many curves as the file holds, the written file again the same bytes.
TEST(ChartStream, ALargeSettingsFileLoadsBackWhole) {
    auto g = newChart();
    constexpr std::int32_t kCurves = 20000;
    // Touching a point on curve 19999 makes the chart grow to 20000 curves, as the assertion below
    // checks.
    g->AtualizaPonto(kCurves - 1, -1);
    ASSERT_EQ(g->NumCurvas(), kCurves);
    // Curves 0, 997, ..., 19940 (21 of them) get their index as line colour, so the records differ
    // from one another and a shifted or dropped record would show in the byte comparison.
    for (std::int32_t i = 0; i < kCurves; i += 997) g->LeCurvaAtributo(i)->estilo.corLinha = static_cast<platform::TColor>(i);
    // 254 characters is the longest title the stream keeps whole, so it round-trips unchanged.
    g->SetTitulo(std::string(254, 'T'));
    const std::string path = testing_support::makeTempFolder("chart_stream") + "large.lgf";
    ASSERT_TRUE(g->SalvaConfigArquivo(path));
    auto back = newChart();
    back->AbreConfigArquivo(path);
    EXPECT_EQ(back->NumCurvas(), kCurves);
    EXPECT_EQ(back->Titulo(), std::string(254, 'T'));
    EXPECT_EQ(saveStream(*back), saveStream(*g));
}

// The count at bytes 1596-1599 is overwritten; the loader must limit it to the number of whole
// 379-byte records the buffer holds.
TEST(ChartStream, DamagedCountNeverCreatesMoreCurvesThanTheBufferHolds) {
    auto g = newChart();
    std::vector<std::uint8_t> bytes = saveStream(*g);  // no curves: the header alone
    // Grows the 1600-byte header to 2000 with zero bytes: room for one whole curve record (400 /
    // 379 = 1) and a partial one.
    bytes.resize(2000);
    const std::int32_t huge = 2000000000;
    std::memcpy(&bytes[1596], &huge, 4);
    g->CarregaConfig(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // A huge count yields 1 curve, because only one whole record fits after the 1600-byte header.
    EXPECT_EQ(g->NumCurvas(), 1);  // (2000 - 1600) / 379
    const std::int32_t negative = -5;
    std::memcpy(&bytes[1596], &negative, 4);
    auto h = newChart();
    h->CarregaConfig(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // A negative count creates no curves.
    EXPECT_EQ(h->NumCurvas(), 0);
}

// Each case gives a buffer length and whether the chart-wide part and curve 0 are expected to
// load; the point set on curve 0 must survive every case.
TEST(ChartStream, ShortBuffersChangeNothingOrOnlyTheChartWidePart) {
    auto source = newChart();
    source->SetTitulo("source");
    source->PoeXY(0, 1, 1);
    source->LeCurvaAtributo(0)->estilo.corLinha = 0x123456;
    std::vector<std::uint8_t> bytes = saveStream(*source);
    struct Case {
        std::int64_t size;
        bool header;
        bool curve;
    } cases[] = {{0, false, false}, {1596, false, false}, {1597, true, false},
                 {1600, true, false}, {1601, true, false}, {1600 + 378, true, false}, {1600 + 379, true, true}};
    for (const Case& c : cases) {
        auto g = newChart();
        // This gives the chart a curve 0 with one point, so LeCurvaAtributo(0) has a curve to
        // return and NumPonto(0) can show that loading kept the point.
        g->PoeXY(0, 5, 5);
        g->CarregaConfig(bytes.data(), c.size);
        EXPECT_EQ(g->Titulo() == "source", c.header) << c.size;
        EXPECT_EQ(+(g->LeCurvaAtributo(0)->estilo.corLinha == 0x123456), c.curve) << c.size;
        EXPECT_EQ(g->NumPonto(0), 1);
    }
}

// Unlike a successful load in PythonBuiltFiveCurveStreamIntoTwoCurveChart, a missing file must
// leave even zoom untouched.
TEST(ChartStream, MissingFormatFileChangesNothing) {
    auto g = newChart();
    g->SetTitulo("kept");
    g->zoom = true;
    g->AbreConfigArquivo(testing_support::makeTempFolder("chart_stream") + "missing.lgf");
    EXPECT_EQ(g->Titulo(), "kept");
    EXPECT_TRUE(g->zoom);
}

TEST(ChartStream, RandomlyDamagedStreamsLoadWithoutHarm) {
    auto source = newChart();
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 5; ++i) source->PoeXY(c, i, i * c);
    source->Config().usaLegenda = true;
    source->Legenda().Add("a");
    source->SetTitulo("damaged");
    const std::vector<std::uint8_t> clean = saveStream(*source);
    QImage image(320, 240, QImage::Format_RGB32);
    platform::TCanvas canvas(&image);
    // A fixed seed makes every run apply the same damage.
    std::mt19937 random(68);
    const std::string cleanBytes(clean.begin(), clean.end());
    const int rounds = testing_support::fuzzRounds(60);
    for (int round = 0; round < rounds; ++round) {
        // Bytes that make huge counts, sizes and steps or values that are not numbers.
        std::string damaged = testing_support::damageBytes(random, cleanBytes, std::string("\xFF\x7F\x00\x80\xF0", 5), 40);
        std::vector<std::uint8_t> bytes(damaged.begin(), damaged.end());
        auto g = newChart();
        g->PoeXY(0, 1, 2);
        g->PoeXY(0, 2, 3);
        g->CarregaConfig(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        // Forces the histogram flag on after loading, so every damaged stream also goes through
        // Histograma and the histogram drawing path; the test passes if no round crashes.
        g->Config().flags |= reports::kFlagHistograma;
        g->Histograma(0, 0);
        g->Desenha(canvas, 0, 0, image.width(), image.height(), false);
    }
}
