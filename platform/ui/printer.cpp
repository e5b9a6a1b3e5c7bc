/*
 * Wraps a QPrinter fixed at 300 dpi. Each page is drawn through canvas_ into the page_ image, and
 * sendPage draws that image with painter_ onto device(): the printer itself or, when an output
 * file is named, a QPdfWriter over an in-memory QBuffer that EndDoc saves with replaceFileWith.
 * Calls go BeginDoc, NewPage as needed, then EndDoc or Abort, and printing_ enforces that order by
 * raising. One process-wide instance is reached through Printer().
 */
#include "platform/ui/printer.h"

#include <QBuffer>
#include <QPageLayout>
#include <algorithm>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include "platform/base/text1252.h"
#include "platform/files/file_replace.h"
#include "platform/ui/ui_service.h"

namespace platform {

namespace {
// Pages are drawn as images: a printer resolution above this would make pages
// of hundreds of megabytes for no visible gain.
constexpr int kPageResolution = 300;
// Made on first use by Printer() and destroyed by FreePrinter.
std::unique_ptr<TPrinter> g_printer;
}  // namespace

TPrinter::TPrinter() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    // Example: a printable area 8 inches wide gives a PageWidth of 8 x 300 = 2400 pixels.
    printer_->setResolution(kPageResolution);
}

TPrinter::~TPrinter() {
    // An open document is aborted, so its painter is ended and no output file is replaced.
    if (printing_) Abort();
}

int TPrinter::PageWidth() const { return printer_->pageLayout().paintRectPixels(printer_->resolution()).width(); }
int TPrinter::PageHeight() const { return printer_->pageLayout().paintRectPixels(printer_->resolution()).height(); }

TPrinterOrientation TPrinter::Orientation() const {
    return printer_->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TPrinter::setOrientation(TPrinterOrientation orientation) {
    if (printing_) throw PrinterError("Printing in progress");
    printer_->setPageOrientation(orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

int TPrinter::Copies() const { return printer_->copyCount(); }
// Counts below 1 become 1: both 0 and -3 give 1.
void TPrinter::setCopies(int copies) { printer_->setCopyCount(copies < 1 ? 1 : copies); }

void TPrinter::setOutputFile(const std::string& path) {
    // The format gives the page layout a PDF file has; the name stays ours.
    printer_->setOutputFormat(path.empty() ? QPrinter::NativeFormat : QPrinter::PdfFormat);
    outputFile_ = path;
}

std::string TPrinter::outputFile() const {
    // When no name was set here, the name chosen in the print dialog is used.
    return outputFile_.empty() ? fromQString(printer_->outputFileName()) : outputFile_;
}

QPagedPaintDevice& TPrinter::device() {
    if (documentWriter_) return *documentWriter_;
    return *printer_;
}

void TPrinter::dropDocument() {
    documentWriter_.reset();
    documentBytes_.reset();
    documentFile_.clear();
}

void TPrinter::startPageImage() {
    // The canvas lets go of the old image before page_ is replaced.
    canvas_.setTarget(nullptr);
    // max(1, ...) keeps the image valid even when the printable area has no size.
    page_ = QImage(std::max(1, PageWidth()), std::max(1, PageHeight()), QImage::Format_RGB32);
    page_.fill(Qt::white);
    canvas_.setTarget(&page_);
    // Pen, brush and font are reset on each page, so settings do not carry over from the previous
    // one.
    canvas_.Pen = TPen();
    canvas_.Brush = TBrush();
    canvas_.Font = TFont();
}

TCanvas& TPrinter::Canvas() {
    // Outside a document, the image is remade when the layout has changed (for example after
    // setOrientation); inside one, the page being drawn is kept.
    if (page_.isNull() || (!printing_ && (page_.width() != PageWidth() || page_.height() != PageHeight())))
        startPageImage();
    return canvas_;
}

void TPrinter::BeginDoc() {
    if (printing_) throw PrinterError("Printing in progress");
    printer_->setDocName(toQString(Title));
    // The name is captured now, so a later setOutputFile does not affect this document.
    documentFile_ = outputFile();
    if (!documentFile_.empty()) {
        documentBytes_ = std::make_unique<QBuffer>();
        documentBytes_->open(QIODevice::WriteOnly);
        documentWriter_ = std::make_unique<QPdfWriter>(documentBytes_.get());
        // The writer copies the printer's layout and resolution, so PageWidth and PageHeight match
        // the pixels the writer receives.
        documentWriter_->setPageLayout(printer_->pageLayout());
        documentWriter_->setResolution(printer_->resolution());
        documentWriter_->setTitle(toQString(Title));
        documentWriter_->setCreator(printer_->creator());
    }
    painter_ = std::make_unique<QPainter>();
    // On failure, the writer and buffer are discarded and printing_ stays false.
    if (!painter_->begin(&device())) {
        painter_.reset();
        dropDocument();
        throw PrinterError("Printer selected is not valid");
    }
    printing_ = true;
    pageNumber_ = 1;
    startPageImage();
}

void TPrinter::sendPage() {
    // Detaching and then reattaching the target closes any open text painter, so the image is
    // complete before it is drawn.
    canvas_.setTarget(nullptr);  // closes any text painter on the page
    painter_->drawImage(0, 0, page_);
    canvas_.setTarget(&page_);
}

void TPrinter::NewPage() {
    if (!printing_) throw PrinterError("Printer is not currently printing");
    sendPage();
    if (!device().newPage()) throw PrinterError("Printer error: a new page could not be started");
    ++pageNumber_;
    startPageImage();
}

void TPrinter::EndDoc() {
    if (!printing_) throw PrinterError("Printer is not currently printing");
    sendPage();
    // printing_ is cleared whether or not end succeeds, so a failed document can be started again.
    const bool ended = painter_->end();
    painter_.reset();
    printing_ = false;
    if (!ended) {
        dropDocument();
        throw PrinterError("Printer error: the document could not be written");
    }
    if (!documentWriter_) return;
    // Destroying the writer flushes the last bytes into the buffer, which is kept until the save
    // is done.
    documentWriter_.reset();  // the document's last bytes into the buffer
    const QByteArray& bytes = documentBytes_->data();
    // A copy is made because dropDocument clears documentFile_ before the error message uses the
    // name.
    const std::string file = documentFile_;
    std::string why;
    const bool saved =
        platform::replaceFileWith(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), why);
    dropDocument();
    if (!saved) throw PrinterError("Printer error: the document could not be written to \"" + file + "\": " + why);
}

void TPrinter::Abort() {
    if (!printing_) return;
    // A document printed to a file is dropped: the file stays as it was.
    if (!documentWriter_) printer_->abort();
    painter_->end();
    painter_.reset();
    dropDocument();
    printing_ = false;
}

TPrinter& Printer() {
    if (!g_printer) g_printer = std::make_unique<TPrinter>();
    return *g_printer;
}

void FreePrinter() { g_printer.reset(); }

// Both dialogs act on the process-wide printer's QPrinter and create the printer if it does not
// yet exist.
bool ExecutePrintDialog() { return ui().printDialog(Printer().qprinter()); }
bool ExecutePrinterSetupDialog() { return ui().printerSetupDialog(Printer().qprinter()); }

}  // namespace platform
