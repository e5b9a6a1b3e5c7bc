#pragma once
// The printer object of the component library over a QPrinter: a document of
// pages, each drawn on a TCanvas over a page image at the printer's
// resolution and handed to the printer when the page ends. Page sizes are in
// device pixels of the printable area. Errors raise PrinterError. The print
// and printer-setup dialogs go through the UI service, so tests answer them.
#include <QImage>
#include <memory>
#include <string>

#include "platform/canvas/canvas.h"
#include "platform/base/exception.h"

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

    // Output into a PDF file instead of the chosen printer (tests, "print to file").
    void setOutputFile(const std::string& path);
    std::string outputFile() const;
    QPrinter& qprinter() { return *printer_; }

private:
    void startPageImage();
    void sendPage();

    std::unique_ptr<QPrinter> printer_;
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
