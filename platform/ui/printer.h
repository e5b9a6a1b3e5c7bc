#pragma once
// The printer object of the component library over a QPrinter: a document of
// pages, each drawn on a TCanvas over a page image at the printer's
// resolution and handed to the printer when the page ends. Page sizes are in
// device pixels of the printable area. Errors raise PrinterError. The print
// and printer-setup dialogs go through the UI service, so tests answer them.
//
// Printing to a file (setOutputFile, or the print dialog's "print to file")
// goes through the framework's one door for writes: the toolkit never opens
// the name. The document is made in memory (a PDF writer over a buffer, with
// the printer's page layout and resolution) and saved over the name at
// EndDoc by the whole-file save (platform/files/file_replace.h), which follows
// a link only by the rule of links in folders others may write, refuses a
// pipe or socket without waiting, and leaves the old file as it was when the
// document is aborted or cannot be written.
#include <QImage>
#include <memory>
#include <string>

#include "platform/canvas/canvas.h"
#include "platform/base/exception.h"

class QBuffer;
class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;
class QPainter;

namespace platform {

enum TPrinterOrientation { poPortrait, poLandscape };

class PrinterError : public Exception {
public:
    explicit PrinterError(const std::string& message) : Exception(message) {}
};

class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // Starts a document with an empty first page; raises when a document is
    // already open or the printer cannot be opened.
    void BeginDoc();
    // Sends the page drawn so far and starts an empty one.
    void NewPage();
    // Sends the last page and closes the document.
    void EndDoc();
    // Closes the document without sending the page being drawn.
    void Abort();
    bool Printing() const { return printing_; }
    // Pages begun in the current (or last) document, 1 after BeginDoc.
    int PageNumber() const { return pageNumber_; }

    // The page being drawn; outside a document a canvas on an image of the page's size.
    TCanvas& Canvas();
    int PageWidth() const;
    int PageHeight() const;
    TPrinterOrientation Orientation() const;
    // Raises while a document is open.
    void setOrientation(TPrinterOrientation orientation);
    // The document's title (Windows-1252).
    std::string Title;
    int Copies() const;
    void setCopies(int copies);

    // Output into a PDF file instead of the chosen printer (tests, "print to
    // file"), saved over `path` at EndDoc (see above; EndDoc raises, naming
    // why, when the save refuses the name). "": the chosen printer again.
    void setOutputFile(const std::string& path);
    std::string outputFile() const;
    QPrinter& qprinter() { return *printer_; }

private:
    void startPageImage();
    void sendPage();
    // What the pages are drawn on: the PDF writer of a document printed to a
    // file, else the printer.
    QPagedPaintDevice& device();
    void dropDocument();

    std::unique_ptr<QPrinter> printer_;
    std::string outputFile_;
    // While a document is printed to a file: its name, its bytes and their writer.
    std::string documentFile_;
    std::unique_ptr<QBuffer> documentBytes_;
    std::unique_ptr<QPdfWriter> documentWriter_;
    std::unique_ptr<QPainter> painter_;
    QImage page_;
    TCanvas canvas_;
    bool printing_ = false;
    int pageNumber_ = 0;
};

// The process-wide printer, made on first use; FreePrinter ends it (unit end).
TPrinter& Printer();
void FreePrinter();

// The print and printer-setup dialogs on the process-wide printer (through the
// UI service); true when confirmed.
bool ExecutePrintDialog();
bool ExecutePrinterSetupDialog();

}  // namespace platform
