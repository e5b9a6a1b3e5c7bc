#pragma once
// TPrintPDF: writes PDF 1.5 files whose pages are made of bitmap images, one
// or more per page. The file is assembled in memory and saved by EndDoc. The
// image objects are held in memory from DrawImage until EndDoc up to 4 MB in
// all; each image beyond is staged in a file "~tmpim" + number of a temporary
// folder of the document's own (a scratch file, never synced), so a long
// document of large pages does not stay in memory. With Compress, page
// contents and images are Flate streams (zlib, default level), all made by
// one compressor the document keeps. Every line ends with CR LF.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas/bitmap.h"
#include "platform/ui/component.h"
#include "platform/files/file_stream.h"

namespace reports {

// A font record the writer keeps; no output uses it.
class TPDFFont {
public:
    std::uint8_t Kind = 4;
    std::int32_t Size = 12;
};

// The text the Info dictionary names as author, creator and producer by default.
inline constexpr const char* kPdfDefaultProducer = "Tessaro";

class TPrintPDF : public platform::Component {
public:
    explicit TPrintPDF(platform::Component* owner = nullptr);
    ~TPrintPDF() override;

    // Output file, written by EndDoc (Windows-style names accepted).
    std::string FileName;
    std::string TITLE;
    std::string Author = kPdfDefaultProducer;
    std::string Creator = kPdfDefaultProducer;
    std::string Producer = kPdfDefaultProducer;
    std::string Keywords;
    std::string Subject;
    // Pages begun so far: 1 after BeginDoc.
    std::int32_t PageNumber() const { return pageNumber_; }
    std::int32_t PageWidth = 612;
    std::int32_t PageHeight = 792;
    std::int32_t LineWidth = 1;
    TPDFFont& Font() { return font_; }
    bool Compress = true;

    // Starts a document: the header, the Info object (1) and page 1's content
    // stream (2). May be called again after EndDoc for another file.
    void BeginDoc();
    // Closes the current page's content stream and opens the next one.
    void NewPage();
    // Places the bitmap as the next image on the current page, stretched to
    // width by height with its lower left corner at (x, PageHeight - y - height).
    // The bitmap becomes 24 bits per pixel and its rows red-green-blue (its
    // blue and red bytes are swapped in place). Stream errors raise
    // platform::EStreamError.
    void DrawImage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, platform::TBitmap& bitmap);
    // Writes the remaining objects, the cross-reference table and the trailer,
    // saves FileName and removes the staged images. Stream errors raise.
    void EndDoc();

    // The staging folder of the open document ("" between documents).
    const std::string& stagingFolder() const { return staging_.path(); }

private:
    void line(const std::string& text);
    void appendObject();
    void openContentStream();
    void closeContentStream();
    static std::string stagedImageName(std::int32_t k);
    class Deflater;
    // The document's compressor, made at its first use.
    Deflater& deflater();
    // Raises when no document is open (the call order was not kept).
    void requireDocument(const char* call) const;

    std::string output_;
    std::string scratch_;
    std::string content_;
    std::string imageObject_;
    std::string imageData_;
    std::string imageRows_;
    // The image objects of the document, by number less one: held here, or
    // (empty) staged in their scratch files.
    std::vector<std::string> heldImages_;
    std::size_t heldImageBytes_ = 0;
    std::unique_ptr<Deflater> deflater_;
    std::int32_t objectCount_ = 0;
    std::int64_t offset_ = 0;
    // offsets_[i] is where object i + 1 begins; the last entry is where the
    // next object (or the cross-reference table) begins.
    std::vector<std::int64_t> offsets_;
    std::vector<std::int32_t> pageContents_;
    std::vector<std::int32_t> fontObjects_;
    std::int32_t fonts_ = 0;
    std::int32_t images_ = 0;
    std::int32_t nextPage_ = 0;
    std::int32_t pagesObject_ = 0;
    std::int32_t resourcesObject_ = 0;
    std::int32_t outlinesObject_ = 0;
    std::int32_t catalogObject_ = 0;
    std::size_t streamStart_ = 0;
    std::int32_t pageNumber_ = 0;
    bool open_ = false;
    TPDFFont font_;
    platform::TempFolder staging_;
};

// The text as a PDF literal string's contents: "\", "(" and ")" escaped.
std::string PdfEscapeText(const std::string& text);

}  // namespace reports
