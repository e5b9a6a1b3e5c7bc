// Axis steps, aligned ranges, time steps, data extents, value/pixel
// conversions, histogram bins and label texts; steps and time labels checked
// against Python.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "tests/reports/chart_test_support.h"

using namespace chart_tests;
using reports::AlinhaFaixa;
using reports::PassoRedondo;
using reports::PassoTempo;
using reports::TAtributoCurva;

namespace {

// Writes the double as exact hexadecimal float text, so the Python side reads back the very same
// bits; for 3.0 std::to_chars gives "1.8p+1" and this returns "0x1.8p+1".
std::string hex(double v) {
    char buffer[64];
    // The hexadecimal form of any double fits well inside 64 bytes; to_chars writes no terminator,
    // so r.ptr marks where the text ends.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::hex);
    std::string s(buffer, r.ptr);
    // Python's float.fromhex wants the "0x" prefix.
    return s[0] == '-' ? "-0x" + s.substr(1) : "0x" + s;
}

// Python's float.hex text as a double.
double fromHex(const std::string& text) {
    // The sign and the "0x" prefix are stripped before parsing because std::from_chars in hex mode
    // accepts neither the prefix nor a sign placed before it; the sign is put back at the end.
    const bool negative = !text.empty() && text[0] == '-';
    std::string body = text.substr(negative ? 1 : 0);
    if (body.rfind("0x", 0) == 0) body = body.substr(2);
    // Starting at NaN means text that from_chars cannot parse leaves NaN, which compares unequal
    // to everything, so the EXPECT_EQ checks against it fail.
    double v = std::nan("");
    std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::hex);
    return negative ? -v : v;
}

// Time values count in days, as the tests use them: 2.0 / 24 is two hours and 1.0 / 86400 one
// second.
constexpr double kMinute = 1.0 / 1440;

}  // namespace

TEST(ChartScales, StepsOfThePartsExamples) {
    struct Case {
        // Each case gives PassoRedondo's first argument, the data range, the expected step and the
        // limits expected after alignment.
        double k, min, max, step, alignedMin, alignedMax;
    } cases[] = {
        {3, 0, 7.3, 1, 0, 8},        // 1 gives 7.3 intervals, within 6.39..16
        {1, 0, 100, 10, 0, 100},     // ten intervals of 10
        {1, 0, 3, 0.2, 0, 3},        // 1 and 0.5 give too few intervals
        {3, -7.3, -0.5, 1, -8, 0},   // negative non-multiples move outward
        {3, 0, 1000, 100, 0, 1000},
    };
    for (const Case& c : cases) {
        // The last argument is 16 here, the same value most of the seeded cases below use.
        const double step = PassoRedondo(c.k, c.max - c.min, 16);
        EXPECT_DOUBLE_EQ(step, c.step) << c.min << ".." << c.max;
        double lo = c.min, hi = c.max, range = c.max - c.min;
        // AlinhaFaixa moves both limits outward to multiples of the step and rewrites range, e.g.
        // -7.3..-0.5 with step 1 becomes -8..0 and range becomes 8.
        AlinhaFaixa(lo, hi, step, range);
        EXPECT_NEAR(lo, c.alignedMin, 1e-12);
        EXPECT_NEAR(hi, c.alignedMax, 1e-12);
        EXPECT_DOUBLE_EQ(range, hi - lo);
    }
    // Failures fall back: a step of 1 for a range that is not a number, the
    // values kept when aligning cannot divide.
    EXPECT_EQ(reports::PotenciaDeDez(std::nan("")), 1);
    // With a step of 0 the limits cannot be divided, so both stay as given.
    double lo = 2, hi = 5, range = 3;
    AlinhaFaixa(lo, hi, 0, range);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 5);
}

// PassoTempo takes a range in days and returns a step in days, or 0 when the numeric step should
// be used; 100 seconds gives 10 seconds and 0.9 of a day gives two hours.
TEST(ChartScales, TimeSteps) {
    EXPECT_NEAR(PassoTempo(2.0 / 24), 12 * kMinute, 1e-12);  // e = 12 min: unit 1 min
    EXPECT_EQ(PassoTempo(2.0 / 86400), 0);                    // 2 s: the numeric step serves
    EXPECT_NEAR(PassoTempo(100.0 / 86400), 1.0 / 86400 * 10, 1e-15);
    EXPECT_NEAR(PassoTempo(0.9), 2.0 / 24, 1e-12);  // e = 2.16 h: unit 1 h
    EXPECT_EQ(PassoTempo(1.0), 0);                            // a day and more: numeric
    // A chart over two hours of time gets the 12-minute step on its X axis.
    auto g = newChart();
    g->UsaTempoX = true;
    // Two points two hours apart at a large day number; CalculaEscalas must pick the time step for
    // X because UsaTempoX is on.
    g->PoeXY(0, 46000, 1);
    g->PoeXY(0, 46000 + 2.0 / 24, 2);
    g->CalculaEscalas();
    EXPECT_NEAR(g->LeCurvaAtributo(0)->x.grade, 12 * kMinute, 1e-12);
    // The minor grid is half the major step: 12 minutes give 6.
    EXPECT_NEAR(g->LeCurvaAtributo(0)->x.grade2, 6 * kMinute, 1e-12);
}

// Feeds 400 seeded cases to PassoRedondo and AlinhaFaixa, writes each input as hex to a file, and
// compares the script's four results per case bit for bit.
TEST(ChartScales, SteppingAgreesWithPythonOverSeededRanges) {
    std::mt19937 random(6802);
    std::uniform_real_distribution<double> exponent(-8, 8), unit(-1, 1);
    std::ostringstream in;
    struct Result {
        double step, lo, hi, range;
    };
    std::vector<Result> ours;
    for (int i = 0; i < 400; ++i) {
        const double scale = std::pow(10.0, exponent(random));
        // Every seventh case (i = 0, 7, 14, ...) shrinks the range by 1e-6 to test very narrow
        // spans at the same magnitude.
        double lo = unit(random) * scale, hi = lo + std::fabs(unit(random)) * scale * (i % 7 ? 1 : 1e-6);
        // Every eleventh case has hi equal to lo, so the range is zero.
        if (i % 11 == 0) hi = lo;  // an empty range
        const double k = i % 2 ? 1 : 3;
        // Every third case uses 5 + i % 20 instead of 16, e.g. i = 3 gives 8 and i = 21 gives 6.
        const double n = i % 3 ? 16 : 5 + i % 20;
        in << hex(k) << ' ' << hex(hi - lo) << ' ' << hex(n) << ' ' << hex(lo) << ' ' << hex(hi) << '\n';
        // Result keeps the step and then the limits and range as AlinhaFaixa leaves them, the same
        // order the script prints.
        Result r{PassoRedondo(k, hi - lo, n), lo, hi, hi - lo};
        AlinhaFaixa(r.lo, r.hi, r.step, r.range);
        ours.push_back(r);
    }
    const std::string path = testing_support::makeTempFolder("chart_scales") + "steps.txt";
    testing_support::writeFileBytes(path, in.str());
    std::istringstream out(runPython("chart_scale_check.py", "steps " + path));
    std::string a, b, c, d;
    size_t i = 0;
    while (out >> a >> b >> c >> d) {
        // Stops before indexing past the cases if the script prints more lines than it was given.
        ASSERT_LT(i, ours.size());
        // Exact equality: both sides must produce the same double, not merely a close one.
        EXPECT_EQ(ours[i].step, fromHex(a)) << i << " " << a;
        EXPECT_EQ(ours[i].lo, fromHex(b)) << i << " " << b;
        EXPECT_EQ(ours[i].hi, fromHex(c)) << i << " " << c;
        EXPECT_EQ(ours[i].range, fromHex(d)) << i << " " << d;
        ++i;
    }
    // Checks the script answered every case, not only some.
    EXPECT_EQ(i, ours.size());
}

TEST(ChartScales, TimeLabelsAgreeWithPythonDatetime) {
    auto g = newChart();
    g->UsaTempoX = true;
    g->FormatoTempo = "dd/mm/yyyy hh:nn:ss";
    std::mt19937 random(1899);
    std::uniform_real_distribution<double> days(1, 73000);
    std::ostringstream in;
    std::vector<std::string> ours;
    for (int i = 0; i < 200; ++i) {
        // The first value is fixed so its text can be checked literally at the end; its fraction
        // .5 is noon.
        const double v = i == 0 ? 45000.5 : days(random);
        in << hex(v) << '\n';
        // With no category titles, index -1 formats the value under FormatoTempo.
        ours.push_back(g->TextoValor(-1, v));
    }
    const std::string path = testing_support::makeTempFolder("chart_scales") + "times.txt";
    testing_support::writeFileBytes(path, in.str());
    std::istringstream out(runPython("chart_scale_check.py", "times " + path));
    std::string line;
    size_t i = 0;
    while (std::getline(out, line)) {
        // Blank lines, such as one after the final newline, are not answers.
        if (line.empty()) continue;
        ASSERT_LT(i, ours.size());
        EXPECT_EQ(ours[i], line) << i;
        ++i;
    }
    EXPECT_EQ(i, ours.size());
    EXPECT_EQ(ours[0], "15/03/2023 12:00:00");
}

TEST(ChartScales, LabelTexts) {
    auto g = newChart();
    EXPECT_EQ(g->TextoValor(-1, 0.1), "0.1");
    EXPECT_EQ(g->TextoValor(-1, 2.5e20), "2.5E20");
    g->UsaTempoX = true;
    g->FormatoTempo = "ab";
    // A format the code cannot use gives the text "erro" rather than a label.
    EXPECT_EQ(g->TextoValor(-1, 1.5), "erro");
    g->FormatoTempo = "hh:nn";
    // 0.75 of a day is 18 hours.
    EXPECT_EQ(g->TextoValor(-1, 0.75), "18:00");
    g->TitulosX().Add("Jan");
    g->TitulosX().Add("Feb");
    // With titles present, the index picks the title; index -1 and index 2, past the two titles,
    // give empty text.
    EXPECT_EQ(g->TextoValor(1, 99), "Feb");
    EXPECT_EQ(g->TextoValor(-1, 99), "");
    EXPECT_EQ(g->TextoValor(2, 99), "");
}

TEST(ChartScales, ExtentsOfEqualValuesAndSwitches) {
    struct Case {
        double y;
        double min, max;
    } cases[] = {{5, 4.5, 5.5}, {0, -0.5, 0.5}, {-20, -22, -18}};
    for (const Case& c : cases) {
        auto g = newChart();
        g->PoeXY(0, 1, c.y);
        g->PoeXY(0, 2, c.y);
        g->CalculaLimites();
        EXPECT_DOUBLE_EQ(g->MinY(), c.min);
        EXPECT_DOUBLE_EQ(g->MaxY(), c.max);
    }
    // Hidden curves, histogram curves and values that are not numbers leave the extents alone.
    auto g = newChart();
    g->PoeXY(0, 1, 1);
    g->PoeXY(0, 3, 2);
    // PoePontoXY stores the NaN that PoeXY would have dropped, so the extent code must skip it
    // itself.
    g->PoePontoXY(0, 2, 2, std::nan(""));
    g->PoeXY(1, 100, 100);
    g->LeCurvaAtributo(1)->oculta = 1;
    g->PoeXY(2, -100, -100);
    g->LeCurvaAtributo(2)->tipo = reports::tcHistograma;
    g->CalculaLimites();
    // Only curve 0 counts: the hidden curve's 100 and the histogram curve's -100 are both ignored.
    EXPECT_EQ(g->MinX(), 1);
    EXPECT_EQ(g->MaxX(), 3);
    EXPECT_EQ(g->MaxY(), 2);
    // A curve with both limit switches off and equal limits gets all six back on.
    TAtributoCurva* c = g->LeCurvaAtributo(0);
    // With every switch off and equal limits, CalculaLimites turns the switches back on and
    // recomputes from the data, so y.max becomes 2.
    std::fill(std::begin(c->y.automatico), std::end(c->y.automatico), 0);
    c->y.max = c->y.min = 7;
    g->CalculaLimites();
    EXPECT_EQ(+(c->y.automatico[reports::autoMarca2]), 1);
    EXPECT_EQ(+(c->y.max), 2);
    // Category titles set the X extent to their count.
    g->TitulosX().Add("a");
    g->TitulosX().Add("b");
    g->TitulosX().Add("c");
    // Three titles give an X extent of 0..3.
    g->CalculaLimites();
    EXPECT_EQ(g->MinX(), 0);
    EXPECT_EQ(g->MaxX(), 3);
}

TEST(ChartScales, ScalesUnitsZoomAndCrossings) {
    auto g = newChart();
    g->PoeXY(0, 0, 0);
    g->PoeXY(0, 3, 7.3);
    g->CalculaEscalas();
    const TAtributoCurva* c = g->LeCurvaAtributo(0);
    // Y data up to 7.3 aligns to 8 with step 1; the X range of 3 gets step 0.2, as in the
    // hand-worked case above.
    EXPECT_EQ(+(c->y.max), 8);
    EXPECT_EQ(+(c->y.grade), 1);
    EXPECT_EQ(+(c->y.grade2), 0.5);
    EXPECT_EQ(+(c->y.marca), 1);
    EXPECT_EQ(+(c->y.marca2Salva), 0.5);
    EXPECT_DOUBLE_EQ(c->x.grade, 0.2);
    EXPECT_EQ(g->MaxY(), 8);
    // The X axis crosses at the lowest Y value.
    EXPECT_EQ(+(g->Config().estilos[reports::ecEixoX].valorCruzamento), g->MinY());
    // The zoom window replaces every curve's limits.
    g->zoomMinX = 1;
    g->zoomMaxX = 2;
    g->zoomMinY = 3;
    g->zoomMaxY = 4;
    // AplicaZoom copies the zoom window into each curve's limits and CalculaEscalas keeps them
    // rather than recomputing.
    g->AplicaZoom();
    g->CalculaEscalas();
    EXPECT_EQ(+(c->x.min), 1);
    EXPECT_EQ(+(c->y.max), 4);
    g->MudaZoom(false);
    EXPECT_FALSE(g->zoom);
}

TEST(ChartScales, ValueAndPixelConversions) {
    auto g = newChart();
    g->PoeXY(0, 0, 0);
    TAtributoCurva* c = g->LeCurvaAtributo(0);
    c->x.min = 0;
    c->x.max = 10;
    c->y.min = 0;
    c->y.max = 10;
    // The plot spans 100 pixels each way, so 0..10 maps at 10 pixels per unit; Y grows upward, so
    // y = 5 sits at 150 - 50 = 100.
    g->plot = {100, 50, 200, 150};
    EXPECT_EQ(g->XParaPixel(0, 5), 150);
    EXPECT_EQ(g->YParaPixel(0, 5), 100);
    EXPECT_EQ(g->XParaPixel(0, 0.25), 102);  // 102.5: ties to even
    EXPECT_EQ(g->XParaPixel(0, 0.35), 104);  // 103.5
    EXPECT_EQ(g->YParaPixel(0, 10), 50);
    EXPECT_DOUBLE_EQ(g->PixelParaX(0, 150), 5);
    // Pixel 60 lies 90 pixels above the bottom at 150, i.e. 9 units.
    EXPECT_DOUBLE_EQ(g->PixelParaY(0, 60), 9);
    // Far outside the scale the pixel stays within 2^30.
    EXPECT_EQ(g->XParaPixel(0, 1e300), 1 << 30);
    EXPECT_EQ(g->YParaPixel(0, 1e300), -(1 << 30));
    // Equal X limits take the chart-wide ones; a range <= 0 gives 0.
    c->x.max = c->x.min = 4;
    g->SetMinX(0);
    g->SetMaxX(20);
    EXPECT_EQ(g->XParaPixel(0, 5), 125);
    g->SetMaxX(0);
    EXPECT_EQ(g->XParaPixel(0, 5), 0);
    c->y.max = c->y.min;
    EXPECT_EQ(g->YParaPixel(0, 5), 0);
    // A plot of zero size gives 0 when converting pixels back to values.
    g->plot = {100, 50, 100, 50};
    EXPECT_EQ(g->PixelParaX(0, 7), 0);
    EXPECT_EQ(g->PixelParaY(0, 7), 0);
    EXPECT_EQ(g->XParaPixel(9, 1), 0);  // a missing curve
}

TEST(ChartScales, HistogramBins) {
    struct Case {
        int points;
        int bins;
    } cases[] = {{1, 1}, {100, 7}, {1000000, 20}};
    for (const Case& k : cases) {
        auto g = newChart();
        for (int i = 0; i < k.points; ++i) g->PoeXY(0, i, i % 1000);
        // The legend is switched on so the histogram curve's legend entry can be checked.
        g->SetUsaLegenda(true);
        g->Histograma(0, 0);
        ASSERT_NE(g->Bins(), nullptr);
        EXPECT_EQ(g->Bins()->count, k.bins) << k.points;
        ASSERT_EQ(g->NumCurvas(), 2);
        const TAtributoCurva* h = g->LeCurvaAtributo(1);
        EXPECT_EQ(+(h->tipo), reports::tcHistograma);
        EXPECT_EQ(+(h->estilo.corFundo), 0x02D1D1C3u);
        EXPECT_EQ(+(h->estilo.corLinha), 0x02808040u);
        EXPECT_EQ(g->Legenda()[0], "Histograma");
        EXPECT_EQ(g->NumPonto(1), k.bins);
        int total = 0, largest = 0;
        for (int b = 0; b < g->Bins()->count; ++b) {
            // Each bin item holds a 32-bit count.
            const int n = *static_cast<std::int32_t*>(g->Bins()->GetItem(b));
            total += n;
            largest = std::max(largest, n);
        }
        // Every point lands in exactly one bin.
        EXPECT_EQ(total, k.points);
        EXPECT_EQ(+(h->x.max), largest);
        // The histogram curve's X maximum is the largest count, with its automatic switch off so
        // later scaling keeps it.
        EXPECT_EQ(+(h->x.automatico[reports::autoMax]), 0);
        // A second run reuses the histogram curve.
        g->Histograma(0, 0);
        EXPECT_EQ(g->NumCurvas(), 2);
    }
    // Values at bin edges: 0..9 in 4 bins (10 points); the maximum goes to the last bin.
    auto g = newChart();
    for (int i = 0; i < 10; ++i) g->PoeXY(0, i, i);
    g->Histograma(0, 0);
    ASSERT_EQ(g->Bins()->count, 4);  // 3.322 + 1
    std::vector<int> counts;
    for (int b = 0; b < 4; ++b) counts.push_back(*static_cast<std::int32_t*>(g->Bins()->GetItem(b)));
    // The width is (9 - 0) / 4 = 2.25: 0, 1 and 2 fall in the first bin, 3 and 4 in the second, 5
    // and 6 in the third, and 7, 8 and the maximum 9 in the last.
    EXPECT_EQ(counts, (std::vector<int>{3, 2, 2, 3}));  // w = 2.25: [0,2.25) [2.25,4.5) [4.5,6.75) rest
}
