// A rendered report page of 3060 x 4320 pixels written as a one-page PDF
// through TPrintPDF, against cairo's PDF surface writing the same RGB image.
// Both compress the image with zlib at its default level and write the file;
// cairo gets the image ready in its own pixel format outside the timing.
//
// Documents of many images (200 images of 48 x 48 on one page; 100 pages of
// one 300 x 150 image) through TPrintPDF, against a writer of the same bytes
// in this file that keeps one zlib stream for the document (reset for each
// stream) and every image in memory, and saves the file as TPrintPDF does
// (SaveBytesToFile). The two alternate round by round in one benchmark;
// its time is TPrintPDF's, the counters give the peer's wall and CPU times
// and the ratios of the sums (wall_ratio, cpu_ratio); same_bytes is 1 when
// both files are byte for byte alike (the creation date aside).
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <zlib.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/qt_bench_support.h"
#include "platform/canvas/bitmap.h"
#include "platform/files/file_stream.h"
#include "reports/pdf_writer.h"

namespace {

// Pixels of the single page. Each bitmap row holds 3 bytes per pixel, which is how the code below
// indexes it.
constexpr int kWidth = 3060, kHeight = 4320;

std::string workFolder() {
    // Built once per process by a static initializer. The trailing slash lets callers append a
    // file name directly.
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
    // colWidth = (3060 - 200) / 6 = 476 after integer division.
    const int top = 500, rowHeight = 56, columns = 6, colWidth = (kWidth - 200) / columns;
    for (int r = 0; r < 60; ++r) {
        const int y = top + r * rowHeight;
        // Rows alternate between white and light grey bands.
        c.Brush.Color = r % 2 ? 0xFFFFFF : 0xE8E8E8;
        c.Rectangle(100, y, kWidth - 100, y + rowHeight + 1);
        // A clear brush keeps the text from painting a background over the band. It is set back to
        // solid after the row, so the next row's rectangle is filled again.
        c.Brush.Style = platform::bsClear;
        for (int k = 0; k < columns; ++k) {
            // The first column gives "AI-100" to "AI-159". For r = 2, k = 3 the other columns give
            // (74 + 33) % 997 = 107, shown as "107,5".
            const std::string text = k == 0 ? "AI-" + std::to_string(100 + r) : std::to_string((r * 37 + k * 11) % 997) + ",5";
            c.TextOut(110 + k * colWidth, y + 4, text);
        }
        c.Brush.Style = platform::bsSolid;
    }
    c.Pen.Color = 0x0000C0;
    c.Pen.Width = 4;
    c.MoveTo(100, 4000);
    // y stays in 3900..4099. The largest x, 2940, gives 2940 * 7919 = 23,281,860, which fits in
    // int.
    for (int x = 100; x < kWidth - 100; x += 20) c.LineTo(x, 3900 + (x * 7919 % 200));
    return page;
}

// A new TPrintPDF is made each round and overwrites the same file. The bytes counter reads the
// file left by the last round.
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
        // Rows are addressed through the stride, which cairo may make wider than 4 * width.
        auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < kWidth; ++x)
            out[x] = (std::uint32_t(in[3 * x + 2]) << 16) | (std::uint32_t(in[3 * x + 1]) << 8) | in[3 * x];
    }
    // Cairo must be told after its image data has been written directly, before the surface is
    // used as a source.
    cairo_surface_mark_dirty(image);
    const std::string file = workFolder() + "cairo.pdf";
    for (auto _ : state) {
        cairo_surface_t* pdf = cairo_pdf_surface_create(file.c_str(), kWidth, kHeight);
        cairo_pdf_surface_restrict_to_version(pdf, CAIRO_PDF_VERSION_1_5);
        cairo_t* cr = cairo_create(pdf);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        // Finishing flushes the PDF to the file. Destroying the surface then frees it, so each
        // round writes a complete file.
        cairo_surface_finish(pdf);
        cairo_surface_destroy(pdf);
    }
    cairo_surface_destroy(image);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
}
BENCHMARK(BM_CairoPdfSurface)->Unit(benchmark::kMillisecond);

// One image of a document of many: where it goes and its pixels.
struct PlacedImage {
    // page is a 0-based page index; x, y, w, h place the image on that page.
    int page, x, y, w, h;
    std::unique_ptr<platform::TBitmap> bitmap;
};

std::vector<PlacedImage> manySmallImages() {
    std::vector<PlacedImage> images;
    // Twelve images per row on a 50-pixel step, and rows 46 apart. For example, k = 25 lands at x
    // = 50, y = 92.
    for (int k = 0; k < 200; ++k) {
        auto b = std::make_unique<platform::TBitmap>(48, 48);
        for (int y = 0; y < 48; ++y) {
            std::uint8_t* row = b->ScanLine(y);
            // x counts bytes, so x / 3 is the pixel. Every sixth pixel, shifted by k, is dark
            // (40). The rest fall in 230 - 47 - 6 = 177 up to 230, which fits a byte.
            for (int x = 0; x < 48 * 3; ++x) row[x] = static_cast<std::uint8_t>((x / 3 + k) % 6 == 0 ? 40 : 230 - y - k % 7);
        }
        images.push_back({0, (k % 12) * 50, (k / 12) * 46, 48, 48, std::move(b)});
    }
    return images;
}

std::vector<PlacedImage> pagesOfOneImage() {
    std::vector<PlacedImage> images;
    for (int p = 0; p < 100; ++p) {
        auto b = std::make_unique<platform::TBitmap>(300, 150);
        platform::TCanvas& c = b->Canvas();
        c.Brush.Color = 0xFFFFFF;
        c.FillRect(platform::TRect{0, 0, 300, 150});
        c.Pen.Color = 0x0000C0;
        c.Pen.Width = 2;
        c.MoveTo(0, 75);
        // y stays in 15..134, inside the 150-pixel bitmap.
        for (int x = 0; x < 300; x += 6) c.LineTo(x, 75 + ((x * 31 + p * 17) % 120) - 60);
        c.Font.setHeight(-14);
        c.TextOut(8, 8, "Ponto " + std::to_string(p + 1));
        images.push_back({p, 20, 20, 300, 150, std::move(b)});
    }
    return images;
}

void throughTPrintPDF(const std::vector<PlacedImage>& images, const std::string& file) {
    reports::TPrintPDF pdf;
    pdf.FileName = file;
    pdf.BeginDoc();
    for (const PlacedImage& im : images) {
        while (pdf.PageNumber() < im.page + 1) pdf.NewPage();
        pdf.DrawImage(im.x, im.y, im.w, im.h, *im.bitmap);
    }
    pdf.EndDoc();
}

// The peer: the same PDF bytes, one zlib stream kept for the document and
// reset for each stream, every image in memory until the end.
class PeerWriter {
public:
    // One compressor lives for the whole writer. deflateInto resets it for each stream instead of
    // creating a new one.
    PeerWriter() { deflateInit(&z_, Z_DEFAULT_COMPRESSION); }
    ~PeerWriter() { deflateEnd(&z_); }

    void write(const std::vector<PlacedImage>& placed, const std::string& file) {
        // All state is cleared, so one writer serves every round.
        out_.clear();
        offsets_.clear();
        imageObjects_.clear();
        contents_.clear();
        objects_ = 0;
        out_ += "%PDF-1.5\r\n";
        // offsets_ gets one push after the header and one after each object. offsets_[i] is
        // therefore where object i + 1 starts, and the push after the catalog goes unused.
        offsets_.push_back(out_.size());
        char date[32];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Fourteen digits, YYYYMMDDHHMMSS, which is the width withoutDate masks.
        std::strftime(date, sizeof date, "%Y%m%d%H%M%S", &local);
        begin(++objects_);
        obj_ += "<<\r\n/Producer (" + std::string(reports::kPdfDefaultProducer) + ")\r\n/Author (" +
                reports::kPdfDefaultProducer + ")\r\n/CreationDate (D:" + date + ")\r\n/Creator (" +
                reports::kPdfDefaultProducer + ")\r\n/Keywords ()\r\n/Subject ()\r\n/Title ()\r\n/ModDate ()\r\n>>\r\n";
        end();
        std::string content;
        int page = 0;
        for (const PlacedImage& im : placed) {
            // Each page before the image's page is closed with its content stream. A page that has
            // no images still gets an empty one.
            while (page < im.page) {
                contentStream(content);
                content.clear();
                ++page;
            }
            const int k = static_cast<int>(imageObjects_.size()) + 1;
            // The cm matrix scales the unit image square to w by h. y is flipped against the
            // 792-point page height: y = 20, h = 150 gives 792 - 20 - 150 = 622.
            content += "q\r\n" + std::to_string(im.w) + " 0 0 " + std::to_string(im.h) + " " + std::to_string(im.x) + " " +
                       std::to_string(792 - im.y - im.h) + " cm\r\n/Im" + std::to_string(k) + " Do\r\nQ\r\n";
            // Image objects wait in memory until their numbers, which follow Resources, are known.
            imageObjects_.push_back(imageObject(*im.bitmap, k));
        }
        contentStream(content);
        const int images = static_cast<int>(imageObjects_.size());
        const int outlines = ++objects_;
        begin(outlines);
        obj_ += "<< /Type /Outlines\r\n/Count 0\r\n>>\r\n";
        end();
        static const char* fonts[] = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                                      "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
                                      "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Symbol",
                                      "ZapfDingbats"};
        const int firstFont = objects_ + 1;
        for (int f = 0; f < 14; ++f) {
            begin(++objects_);
            obj_ += "<< /Type /Font\r\n/Subtype /Type1\r\n/Name /F" + std::to_string(f + 1) + "\r\n/BaseFont /" +
                    fonts[f] + "\r\n/Encoding /WinAnsiEncoding\r\n>>\r\n";
            end();
        }
        const int pagesObject = ++objects_;
        const int pages = static_cast<int>(contents_.size());
        begin(pagesObject);
        obj_ += "<< /Type /Pages\r\n/Kids [\r\n";
        // After Pages come Resources, then the images, then the Page objects. For 100 pages of one
        // image: Pages is 217 and the images are 219..318, so the kids start at 217 + 100 + 2 =
        // 319.
        for (int i = 0; i < pages; ++i) obj_ += std::to_string(pagesObject + images + 2 + i) + " 0 R\r\n";
        obj_ += "]\r\n/Count " + std::to_string(pages) + "\r\n>>\r\n";
        end();
        const int resources = ++objects_;
        begin(resources);
        obj_ += "<< /ProcSet [ /PDF /Text /ImageC]\r\n/XObject << \r\n";
        // Image k is object resources + k, for example /Im1 is 219 in the 100-page case.
        for (int k = 1; k <= images; ++k) obj_ += "/Im" + std::to_string(k) + " " + std::to_string(resources + k) + " 0 R\r\n";
        obj_ += ">>\r\n/Font << \r\n";
        for (int f = 0; f < 14; ++f) obj_ += "/F" + std::to_string(f + 1) + " " + std::to_string(firstFont + f) + " 0 R \r\n";
        obj_ += ">>\r\n>>\r\n";
        end();
        for (const std::string& image : imageObjects_) {
            begin(++objects_);
            obj_ += image;
            // The stored string ends with the stream data, so only the closing keyword is added
            // here.
            obj_ += "\r\nendstream\r\n";
            end();
        }
        for (int i = 0; i < pages; ++i) {
            begin(++objects_);
            obj_ += "<< /Type /Page\r\n/Parent " + std::to_string(pagesObject) + " 0 R\r\n/MediaBox [ 0 0 612 792]\r\n/Contents " +
                    std::to_string(contents_[static_cast<std::size_t>(i)]) + " 0 R\r\n/Resources " + std::to_string(resources) +
                    " 0 R\r\n>>\r\n";
            end();
        }
        const int catalog = ++objects_;
        begin(catalog);
        obj_ += "<< /Type /Catalog\r\n/Pages " + std::to_string(pagesObject) + " 0 R\r\n/Outlines " + std::to_string(outlines) +
                " 0 R\r\n>>\r\n";
        end();
        const std::size_t xref = out_.size();
        // Count is catalog + 1 because of the free entry for object 0.
        out_ += "xref\r\n0 " + std::to_string(catalog + 1) + "\r\n0000000000 65535 f\r\n";
        for (int i = 0; i < catalog; ++i) {
            char entry[32];
            // Each entry is exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, a
            // space, "n" and CRLF.
            std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offsets_[static_cast<std::size_t>(i)]);
            out_ += entry;
        }
        out_ += "trailer\r\n<< /Size " + std::to_string(catalog + 1) + "\r\n/Root " + std::to_string(catalog) +
                " 0 R\r\n/Info 1 0 R\r\n>>\r\nstartxref\r\n" + std::to_string(xref) + "\r\n%%EOF\r\n";
        // The file is written in one call, from the whole document held in out_.
        platform::SaveBytesToFile(file, out_);
    }

private:
    // begin starts a new object's text in obj_. end appends it to out_ and records where the next
    // object starts.
    void begin(int n) { obj_ = std::to_string(n) + " 0 obj\r\n"; }
    void end() {
        obj_ += "endobj\r\n";
        out_ += obj_;
        offsets_.push_back(out_.size());
    }
    void deflateInto(std::string& out, const unsigned char* data, std::size_t size) {
        deflateReset(&z_);
        const std::size_t start = out.size();
        // deflateBound gives a size that is never too small, so one Z_FINISH call completes the
        // stream. The unused tail is then trimmed by avail_out.
        out.resize(start + deflateBound(&z_, size));
        z_.next_in = const_cast<unsigned char*>(data);
        z_.avail_in = static_cast<uInt>(size);
        z_.next_out = reinterpret_cast<unsigned char*>(&out[start]);
        z_.avail_out = static_cast<uInt>(out.size() - start);
        deflate(&z_, Z_FINISH);
        out.resize(out.size() - z_.avail_out);
    }
    void contentStream(const std::string& content) {
        const int n = ++objects_;
        contents_.push_back(n);
        begin(n);
        // Length is a reference to the next object, n + 1, which is written after the stream once
        // the compressed size is known.
        obj_ += "<< /Length " + std::to_string(n + 1) + " 0 R\r\n/Filter [/FlateDecode]\r\n >>\r\nstream\r\n";
        const std::size_t start = obj_.size();
        deflateInto(obj_, reinterpret_cast<const unsigned char*>(content.data()), content.size());
        const std::size_t length = obj_.size() - start;
        obj_ += "endstream\r\n";
        end();
        begin(++objects_);
        obj_ += std::to_string(length) + "\r\n";
        end();
    }
    std::string imageObject(const platform::TBitmap& bitmap, int k) {
        const int w = bitmap.Width(), h = bitmap.Height();
        // pixels_ is scratch reused across images. Only its size changes per bitmap.
        pixels_.resize(static_cast<std::size_t>(w) * 3 * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            // The const_cast is there because ScanLine is called through a non-const bitmap.
            const std::uint8_t* in = const_cast<platform::TBitmap&>(bitmap).ScanLine(y);
            std::uint8_t* out = &pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 3];
            for (int x = 0; x < w; ++x) {
                // Blue and red swap to give the red, green, blue order that DeviceRGB expects.
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        }
        std::string data;
        deflateInto(data, pixels_.data(), pixels_.size());
        // Length can be direct here because the data is compressed before the dictionary is built.
        return "<< /Type /XObject\r\n/Subtype /Image\r\n/Width " + std::to_string(w) + "\r\n/Height " + std::to_string(h) +
               "\r\n/ColorSpace /DeviceRGB\r\n/BitsPerComponent 8\r\n/Length " + std::to_string(data.size()) + "\r\n/Name /Im" +
               std::to_string(k) + "\r\n/Filter [/FlateDecode]\r\n>>\r\nstream\r\n" + data;
    }
    // Zero-initialized before deflateInit, which expects zlib's allocator fields to be null.
    z_stream z_{};
    std::string out_, obj_;
    std::vector<std::size_t> offsets_;
    std::vector<std::string> imageObjects_;
    std::vector<int> contents_;
    std::vector<std::uint8_t> pixels_;
    // objects_ holds the last object number handed out, and starts at 0 for each write.
    int objects_ = 0;
};

// The file's bytes with the creation date's digits masked.
std::string withoutDate(const std::string& file) {
    std::string bytes;
    platform::AppendFileBytes(file, bytes);
    const std::size_t at = bytes.find("/CreationDate (D:");
    // "/CreationDate (D:" is 17 characters, so the 14 date digits start at at + 17. A file without
    // the key comes back unchanged.
    if (at != std::string::npos) bytes.replace(at + 17, 14, 14, '0');
    return bytes;
}

// This is CPU time of the calling thread. Both writers run on this thread, so their CPU sums
// compare directly.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// range(0): 0 for 200 small images on one page, 1 for 100 pages of one image.
void BM_ManyImagesAgainstPeer(benchmark::State& state) {
    // The bitmaps are built once, and both writers read the same ones in every round.
    const std::vector<PlacedImage> images = state.range(0) == 0 ? manySmallImages() : pagesOfOneImage();
    const std::string ours = workFolder() + "many-ours.pdf", theirs = workFolder() + "many-peer.pdf";
    PeerWriter peer;
    // TPrintPDF turns each bitmap's rows into red-green-blue in place and
    // the peer swaps a copy of its own: the peer first, then TPrintPDF, on
    // the same bitmaps, write the same pixels. In the timed rounds each
    // TPrintPDF run turns them again, which changes nothing of the work.
    peer.write(images, theirs);
    throughTPrintPDF(images, ours);
    // Compared once, before the timed rounds, on the files from the first runs.
    const bool same = withoutDate(ours) == withoutDate(theirs);
    double wall[2] = {0, 0}, cpu[2] = {0, 0};
    bool oursFirst = true;
    // Each iteration runs both writers, and which goes first alternates between rounds. With 20
    // iterations, each writer goes first 10 times.
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool isOurs = (turn == 0) == oursFirst;
            const double c0 = threadCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            if (isOurs)
                throughTPrintPDF(images, ours);
            else
                peer.write(images, theirs);
            const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            wall[isOurs ? 0 : 1] += w;
            cpu[isOurs ? 0 : 1] += threadCpuSeconds() - c0;
            // Under manual time, only TPrintPDF's wall time becomes the benchmark's own time. The
            // peer's time is reported through the counters.
            if (isOurs) state.SetIterationTime(w);
        }
        oursFirst = !oursFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu[0] / n * 1000;
    state.counters["peer_ms"] = wall[1] / n * 1000;
    state.counters["peer_cpu_ms"] = cpu[1] / n * 1000;
    // The ratios are of sums: above 1 means TPrintPDF took longer. They are 0 when the peer's sum
    // is zero.
    state.counters["wall_ratio"] = wall[1] > 0 ? wall[0] / wall[1] : 0;
    state.counters["cpu_ratio"] = cpu[1] > 0 ? cpu[0] / cpu[1] : 0;
    state.counters["same_bytes"] = same ? 1 : 0;
}
// The argument selects the document, 0 or 1. Twenty fixed iterations keep both writers' counts
// equal.
BENCHMARK(BM_ManyImagesAgainstPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
