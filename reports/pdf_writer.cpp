/*
 * Builds a PDF document in memory and saves it at EndDoc. BeginDoc writes the header, the info
 * object and the first page's content stream; page content gathers in content_, DrawImage adds
 * image placements and data, and NewPage closes one content stream and opens the next. Each object
 * is written into scratch_ and moved to output_ by appendObject, which records the offsets the
 * cross-reference table needs. EndDoc writes outlines, fonts, page tree, resources, images and
 * pages in a fixed order, because references to them are computed from counters. NewPage,
 * DrawImage and EndDoc throw unless a document has begun.
 */
#include "reports/pdf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "foundation/pascal_format.h"
#include "platform/files/paths.h"

namespace reports {

namespace {

// The fourteen standard Type 1 fonts, named F1 to F14 in this order, so F2 is Helvetica-Bold.
constexpr std::array<const char*, 14> kBaseFonts = {
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier",
    "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Times-Roman", "Times-Bold",
    "Times-Italic", "Times-BoldItalic", "Symbol", "ZapfDingbats"};

std::string num(std::int64_t v) { return std::to_string(v); }

// Image buffers up to this size are kept from one image to the next; a
// larger one (a whole rendered page) is let go.
constexpr std::size_t kKeptImageBytes = 1 << 20;
// Image objects a document holds in memory until its end, in all; the
// images that would take it past this are staged in scratch files.
constexpr std::size_t kHeldImageBytes = 4 << 20;
// Image rows gathered before they are compressed.
constexpr std::size_t kRowsPerFeed = 256 << 10;

}  // namespace

// The document's zlib (Flate) compressor at the default level, fed piece by
// piece and appended to a text: one state kept for the whole document and
// reset for each stream (a reset stream writes the bytes a new one would).
class TPrintPDF::Deflater {
public:
    Deflater() {
        if (deflateInit(&z_, Z_DEFAULT_COMPRESSION) != Z_OK) throw platform::EWriteError("Compression could not start");
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Starts a new stream appended to `out`.
    void begin(std::string& out) {
        // Resetting the one stream keeps zlib's allocated state across streams; begin must set
        // out_ before feed or finish are called.
        if (deflateReset(&z_) != Z_OK) throw platform::EWriteError("Compression could not start");
        out_ = &out;
    }
    void feed(const unsigned char* data, std::size_t size) { run(data, size, Z_NO_FLUSH); }
    void finish() { run(nullptr, 0, Z_FINISH); }
    // The whole of `data` as one stream appended to `out`.
    void deflateInto(std::string& out, const std::string& data) {
        begin(out);
        feed(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        finish();
    }

private:
    // Compresses straight into the end of the text, grown as needed.
    void run(const unsigned char* data, std::size_t size, int flush) {
        z_.next_in = const_cast<unsigned char*>(data);
        z_.avail_in = static_cast<uInt>(size);
        for (;;) {
            const std::size_t start = out_->size();
            // At least deflateBound of the remaining input, and never under 4096 bytes, is added;
            // the unused tail is cut off after the call.
            const std::size_t room = std::max<std::size_t>(deflateBound(&z_, z_.avail_in), 4096);
            out_->resize(start + room);
            z_.next_out = reinterpret_cast<unsigned char*>(out_->data() + start);
            z_.avail_out = static_cast<uInt>(room);
            const int rc = deflate(&z_, flush);
            out_->resize(out_->size() - z_.avail_out);
            if (rc == Z_STREAM_ERROR) throw platform::EWriteError("Compression failed");
            // Feeding stops once all input is taken and the output still had room, meaning zlib
            // holds nothing pending; finishing repeats until the stream end is written.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) break;
        }
    }

    z_stream z_{};
    std::string* out_ = nullptr;
};

// Only backslash and parentheses are escaped, as a PDF literal string needs; other bytes pass
// through unchanged, so a(b) becomes a\(b\).
std::string PdfEscapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '(' || c == ')') out += '\\';
        out += c;
    }
    return out;
}

TPrintPDF::TPrintPDF(platform::Component* owner) : platform::Component(owner) {}

TPrintPDF::~TPrintPDF() = default;  // the staging folder goes with it

TPrintPDF::Deflater& TPrintPDF::deflater() {
    // The compressor is made on first use, so documents written without compression never start
    // zlib.
    if (!deflater_) deflater_ = std::make_unique<Deflater>();
    return *deflater_;
}

void TPrintPDF::line(const std::string& text) {
    scratch_ += text;
    scratch_ += "\r\n";
}

void TPrintPDF::appendObject() {
    // offset_ ends at the close of the object just added, which is where the next one begins.
    // offsets_[i] is thus object i + 1's position, starting with the header's end pushed in
    // BeginDoc.
    offset_ += static_cast<std::int64_t>(scratch_.size());
    offsets_.push_back(offset_);
    output_ += scratch_;
    scratch_.clear();
}

std::string TPrintPDF::stagedImageName(std::int32_t k) { return "~tmpim" + num(k); }

void TPrintPDF::openContentStream() {
    // The stream is object n and its length object is n + 1. Nothing else takes an object number
    // before closeContentStream, because DrawImage counts images separately.
    const std::int32_t n = ++objectCount_;
    pageContents_.push_back(n);
    line(num(n) + " 0 obj");
    line("<< /Length " + num(n + 1) + " 0 R");
    if (Compress) line("/Filter [/FlateDecode]");
    line(" >>");
    // streamStart_ marks where the stream keyword begins, for the length computed on closing.
    streamStart_ = scratch_.size();
    line("stream");
    content_.clear();
}

void TPrintPDF::closeContentStream() {
    if (Compress)
        deflater().deflateInto(scratch_, content_);
    else
        scratch_ += content_;
    content_.clear();
    line("endstream");
    line("endobj");
    // 27 is "stream", "endstream" and "endobj" with their line ends (8 + 11 + 8), so what remains
    // is the data's byte count.
    const std::int64_t length = static_cast<std::int64_t>(scratch_.size() - streamStart_) - 27;
    appendObject();
    const std::int32_t m = ++objectCount_;
    line(num(m) + " 0 obj");
    line(num(length));
    line("endobj");
    appendObject();
}

void TPrintPDF::BeginDoc() {
    // A document left open is dropped with its staged images.
    staging_.Create("pdfimages");
    pageNumber_ = 1;
    output_.clear();
    scratch_.clear();
    content_.clear();
    imageObject_.clear();
    heldImages_.clear();
    heldImageBytes_ = 0;
    objectCount_ = 0;
    offsets_.clear();
    pageContents_.clear();
    fontObjects_.clear();
    fonts_ = 0;
    images_ = 0;
    nextPage_ = 0;
    pagesObject_ = resourcesObject_ = outlinesObject_ = catalogObject_ = 0;

    // The header starts at position 0, so offset_ after it is object 1's position.
    output_ = "%PDF-1.5\r\n";
    offset_ = static_cast<std::int64_t>(output_.size());
    offsets_.push_back(offset_);

    // The info object is always object 1, which the trailer's /Info names.
    const std::int32_t info = ++objectCount_;
    line(num(info) + " 0 obj");
    line("<<");
    line("/Producer (" + PdfEscapeText(Producer) + ")");
    line("/Author (" + PdfEscapeText(Author) + ")");
    line("/CreationDate (D:" + foundation::FormatDateTime("yyyymmddhhnnss", foundation::Now()) + ")");
    line("/Creator (" + PdfEscapeText(Creator) + ")");
    line("/Keywords (" + PdfEscapeText(Keywords) + ")");
    line("/Subject (" + PdfEscapeText(Subject) + ")");
    line("/Title (" + PdfEscapeText(TITLE) + ")");
    line("/ModDate ()");
    line(">>");
    line("endobj");
    appendObject();
    openContentStream();
    open_ = true;
}

void TPrintPDF::requireDocument(const char* call) const {
    if (!open_) throw platform::Exception(std::string(call) + ": no PDF document has begun");
}

void TPrintPDF::NewPage() {
    requireDocument("NewPage");
    ++pageNumber_;
    closeContentStream();
    openContentStream();
}

void TPrintPDF::DrawImage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          platform::TBitmap& bitmap) {
    requireDocument("DrawImage");
    const std::int32_t k = ++images_;
    content_ += "q\r\n";
    // The matrix scales the unit image to width by height and moves it to x and a flipped y: with
    // PageHeight 800, y 100 and height 50 its bottom lies at 650.
    content_ += num(width) + " 0 0 " + num(height) + " " + num(x) + " " + num(PageHeight - y - height) + " cm\r\n";
    content_ += "/Im" + num(k) + " Do\r\n";
    content_ += "Q\r\n";

    bitmap.setPixelFormat(platform::pf24bit);
    const int w = bitmap.Width(), h = bitmap.Height();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    std::string& data = imageData_;
    data.clear();
    Deflater* deflater = Compress ? &this->deflater() : nullptr;
    if (deflater) deflater->begin(data);
    else data.reserve(rowBytes * static_cast<std::size_t>(h));
    // The rows are gathered and compressed some hundred kilobytes at a time:
    // a small image in one call, a large one without a copy of it whole.
    std::string& rows = imageRows_;
    rows.clear();
    for (int row = 0; row < h; ++row) {
        std::uint8_t* p = bitmap.ScanLine(row);
        // The first and third byte of each pixel are swapped in the bitmap's own rows, so the
        // caller's bitmap is left changed.
        for (std::size_t i = 0; i < rowBytes; i += 3) std::swap(p[i], p[i + 2]);
        rows.append(reinterpret_cast<const char*>(p), rowBytes);
        // Example: rows of 3000 bytes are fed every 88 rows (264000 bytes, just past 256 KiB), and
        // the remainder at the last row.
        if (rows.size() >= kRowsPerFeed || row == h - 1) {
            if (deflater)
                deflater->feed(reinterpret_cast<const unsigned char*>(rows.data()), rows.size());
            else
                data += rows;
            rows.clear();
        }
    }
    if (deflater) deflater->finish();

    imageObject_.clear();
    auto add = [this](const std::string& text) {
        imageObject_ += text;
        imageObject_ += "\r\n";
    };
    add("<< /Type /XObject");
    add("/Subtype /Image");
    add("/Width " + num(w));
    add("/Height " + num(h));
    add("/ColorSpace /DeviceRGB");
    add("/BitsPerComponent 8");
    // /Length can be the data's own size because the data is complete before the dictionary is
    // written.
    add("/Length " + num(static_cast<std::int64_t>(data.size())));
    add("/Name /Im" + num(k));
    if (Compress) add("/Filter [/FlateDecode]");
    add(">>");
    add("stream");
    imageObject_ += data;
    // Held images count against the document's total, and one that would pass it goes to a file.
    // An empty held entry marks an image as staged; a held object is never empty, since its
    // dictionary always has text.
    if (heldImageBytes_ + imageObject_.size() <= kHeldImageBytes) {
        heldImageBytes_ += imageObject_.size();
        heldImages_.push_back(std::move(imageObject_));
    } else {
        // A scratch file of the document's own folder, read back by EndDoc
        // and removed: never synced (the output file is saved durably).
        staging_.WriteScratch(stagedImageName(k), imageObject_);
        heldImages_.emplace_back();
    }
    imageObject_.clear();
    // A large image's buffers are not kept for the next one.
    if (data.capacity() > kKeptImageBytes) std::string().swap(data);
    if (imageObject_.capacity() > kKeptImageBytes) std::string().swap(imageObject_);
}

void TPrintPDF::EndDoc() {
    requireDocument("EndDoc");
    // The document is marked closed first, so a failure anywhere below leaves it closed and
    // further calls throw.
    open_ = false;
    closeContentStream();

    outlinesObject_ = ++objectCount_;
    line(num(outlinesObject_) + " 0 obj");
    line("<< /Type /Outlines");
    line("/Count 0");
    line(">>");
    line("endobj");
    appendObject();

    fonts_ = 0;
    fontObjects_.clear();
    for (const char* name : kBaseFonts) {
        const std::int32_t n = ++objectCount_;
        ++fonts_;
        fontObjects_.push_back(n);
        line(num(n) + " 0 obj");
        line("<< /Type /Font");
        line("/Subtype /Type1");
        line("/Name /F" + num(fonts_));
        line("/BaseFont /" + std::string(name));
        line("/Encoding /WinAnsiEncoding");
        line(">>");
        line("endobj");
        appendObject();
    }

    pagesObject_ = ++objectCount_;
    const std::int32_t pages = static_cast<std::int32_t>(pageContents_.size());
    line(num(pagesObject_) + " 0 obj");
    line("<< /Type /Pages");
    line("/Kids [");
    // Page objects follow the pages object, the resources object and the images, so with 2 images
    // the first page is pagesObject_ + 4.
    for (std::int32_t i = 0; i < pages; ++i) line(num(pagesObject_ + images_ + 2 + i) + " 0 R");
    line("]");
    // pageNumber_ starts at 1 and grows with each NewPage, as pageContents_ does, so it equals the
    // page count.
    line("/Count " + num(pageNumber_));
    line(">>");
    line("endobj");
    appendObject();

    resourcesObject_ = ++objectCount_;
    line(num(resourcesObject_) + " 0 obj");
    line("<< /ProcSet [ /PDF /Text /ImageC]");
    line("/XObject << ");
    // Image k is object resourcesObject_ + k because the image loop below numbers images right
    // after the resources.
    for (std::int32_t k = 1; k <= images_; ++k) line("/Im" + num(k) + " " + num(resourcesObject_ + k) + " 0 R");
    line(">>");
    line("/Font << ");
    for (std::int32_t f = 1; f <= fonts_; ++f)
        line("/F" + num(f) + " " + num(fontObjects_[static_cast<std::size_t>(f - 1)]) + " 0 R ");
    line(">>");
    line(">>");
    line("endobj");
    appendObject();

    for (std::int32_t k = 1; k <= images_; ++k) {
        const std::int32_t n = ++objectCount_;
        line(num(n) + " 0 obj");
        // The image's bytes go straight into the output, after the line above.
        output_ += scratch_;
        offset_ += static_cast<std::int64_t>(scratch_.size());
        scratch_.clear();
        std::string& held = heldImages_[static_cast<std::size_t>(k - 1)];
        // Bytes appended directly are added to offset_ by hand, since appendObject counts only
        // what passes through scratch_.
        const std::size_t before = output_.size();
        if (held.empty())
            platform::AppendFileBytes(staging_.path() + stagedImageName(k), output_);
        else
            output_ += held;
        offset_ += static_cast<std::int64_t>(output_.size() - before);
        std::string().swap(held);
        line("\r\nendstream");
        line("endobj");
        appendObject();
    }

    for (nextPage_ = 0; nextPage_ < pages; ++nextPage_) {
        const std::int32_t n = ++objectCount_;
        line(num(n) + " 0 obj");
        line("<< /Type /Page");
        line("/Parent " + num(pagesObject_) + " 0 R");
        line("/MediaBox [ 0 0 " + num(PageWidth) + " " + num(PageHeight) + "]");
        line("/Contents " + num(pageContents_[static_cast<std::size_t>(nextPage_)]) + " 0 R");
        line("/Resources " + num(resourcesObject_) + " 0 R");
        line(">>");
        line("endobj");
        appendObject();
    }

    catalogObject_ = ++objectCount_;
    line(num(catalogObject_) + " 0 obj");
    line("<< /Type /Catalog");
    line("/Pages " + num(pagesObject_) + " 0 R");
    line("/Outlines " + num(outlinesObject_) + " 0 R");
    line(">>");
    line("endobj");
    appendObject();

    // The table has one entry per object plus free entry 0, each position padded to ten digits.
    // offsets_ holds one more entry, the catalog's end, which is where xref begins.
    const std::int32_t size = catalogObject_ + 1;
    const std::int64_t xref = offset_;
    line("xref");
    line("0 " + num(size));
    line("0000000000 65535 f");
    for (std::int32_t i = 0; i < catalogObject_; ++i) {
        std::string entry = num(offsets_[static_cast<std::size_t>(i)]);
        if (entry.size() < 10) entry.insert(0, 10 - entry.size(), '0');
        line(entry + " 00000 n");
    }
    line("trailer");
    line("<< /Size " + num(size));
    line("/Root " + num(catalogObject_) + " 0 R");
    line("/Info 1 0 R");
    line(">>");
    line("startxref");
    line(num(xref));
    line("%%EOF");
    output_ += scratch_;
    scratch_.clear();

    // Whether saving succeeds or fails, the staged images and the document text are released; a
    // failure is rethrown.
    try {
        platform::SaveBytesToFile(platform::resolveFilePath(FileName), output_);
    } catch (...) {
        staging_.Remove();
        output_.clear();
        throw;
    }
    staging_.Remove();
    output_.clear();
    heldImages_.clear();
    heldImageBytes_ = 0;
}

}  // namespace reports
