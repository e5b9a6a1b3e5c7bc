// A rendered report page of 3060 x 4320 pixels written as a one-page PDF
// through TPrintPDF, against cairo's PDF surface writing the same RGB image.
// Both compress the image with zlib at its default level and write the file;
// cairo gets the image ready in its own pixel format outside the timing.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/qt_bench_support.h"
#include "platform/canvas/bitmap.h"
#include "reports/pdf_writer.h"

namespace {

constexpr int kWidth = 3060, kHeight = 4320;

std::string workFolder() {
    static const std::string folder = [] {
        std::string f = (std::filesystem::temp_directory_path() / "bb-bench-pdf").string();
        std::filesystem::create_directories(f);
        return f + "/";
    }();
    return folder;
}

// A report page: a framed title, a table of 60 rows by 6 columns with texts,
// grey bands and a chart-like curve, as the renderer draws one.
std::unique_ptr<platform::TBitmap> renderedPage() {
    auto page = std::make_unique<platform::TBitmap>(kWidth, kHeight);
    platform::TCanvas& c = page->Canvas();
    c.Pen.Width = 3;
    c.Brush.Color = 0xF0F0F0;
    c.Rectangle(100, 100, kWidth - 100, 400);
    c.Font.Name = "Arial";
    c.Font.setHeight(-120);
    c.Font.Color = platform::clBlack;
    c.TextOut(160, 180, "Relat\xF3rio de pontos da central");
    c.Font.setHeight(-48);
    c.Pen.Width = 1;
    const int top = 500, rowHeight = 56, columns = 6, colWidth = (kWidth - 200) / columns;
    for (int r = 0; r < 60; ++r) {
        const int y = top + r * rowHeight;
        c.Brush.Color = r % 2 ? 0xFFFFFF : 0xE8E8E8;
        c.Rectangle(100, y, kWidth - 100, y + rowHeight + 1);
        c.Brush.Style = platform::bsClear;
        for (int k = 0; k < columns; ++k) {
            const std::string text = k == 0 ? "AI-" + std::to_string(100 + r) : std::to_string((r * 37 + k * 11) % 997) + ",5";
            c.TextOut(110 + k * colWidth, y + 4, text);
        }
        c.Brush.Style = platform::bsSolid;
    }
    c.Pen.Color = 0x0000C0;
    c.Pen.Width = 4;
    c.MoveTo(100, 4000);
    for (int x = 100; x < kWidth - 100; x += 20) c.LineTo(x, 3900 + (x * 7919 % 200));
    return page;
}

void BM_TPrintPDF(benchmark::State& state) {
    auto page = renderedPage();
    const std::string file = workFolder() + "tprintpdf.pdf";
    for (auto _ : state) {
        reports::TPrintPDF pdf;
        pdf.FileName = file;
        pdf.PageWidth = kWidth;
        pdf.PageHeight = kHeight;
        pdf.BeginDoc();
        pdf.DrawImage(0, 0, kWidth, kHeight, *page);
        pdf.EndDoc();
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
}
BENCHMARK(BM_TPrintPDF)->Unit(benchmark::kMillisecond);

void BM_CairoPdfSurface(benchmark::State& state) {
    auto page = renderedPage();
    // The same pixels in cairo's 32-bit format.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* in = page->ScanLine(y);
        auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < kWidth; ++x)
            out[x] = (std::uint32_t(in[3 * x + 2]) << 16) | (std::uint32_t(in[3 * x + 1]) << 8) | in[3 * x];
    }
    cairo_surface_mark_dirty(image);
    const std::string file = workFolder() + "cairo.pdf";
    for (auto _ : state) {
        cairo_surface_t* pdf = cairo_pdf_surface_create(file.c_str(), kWidth, kHeight);
        cairo_pdf_surface_restrict_to_version(pdf, CAIRO_PDF_VERSION_1_5);
        cairo_t* cr = cairo_create(pdf);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_finish(pdf);
        cairo_surface_destroy(pdf);
    }
    cairo_surface_destroy(image);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
}
BENCHMARK(BM_CairoPdfSurface)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
