// The renderer's outputs: the printer (copies, repetitions and pages driven
// by the host's events), PDF files of one or more pages, and metafiles.
#include <memory>

#include "platform/canvas/bitmap.h"
#include "platform/ui/printer.h"
#include "reports/pdf_writer.h"
#include "reports/report_renderer.h"
#include "reports/report_unit.h"

namespace reports {

namespace {

constexpr std::int32_t kPdfPageWidth = 3060;
constexpr std::int32_t kPdfPageHeight = 4320;
constexpr std::int32_t kMetafileWidth = 3124;
constexpr std::int32_t kMetafileMillimetres = 2800;
constexpr std::int32_t kMetafileInch = 720;
// "Relatório"
const char* const kPdfTitle = "Relat\xF3rio";

}  // namespace

// ---- Printing ---------------------------------------------------------------------

std::int32_t TDornnovo::printCopy(platform::TPrinter& printer) {
    // Restore puts PosicaoVertical back when the function leaves by an exception from a handler or
    // from DesenhaLayout. The normal path also restores it explicitly before OnDepoisDesenha runs.
    struct Restore {
        std::int32_t& position;
        std::int32_t saved;
        ~Restore() { position = saved; }
    } restore{PosicaoVertical, PosicaoVertical};
    PosicaoVertical = 0;
    // imprimindo is left true here; Imprime and ImprimeSemDOC clear it afterwards, on success and
    // on failure alike.
    imprimindo = true;
    std::int32_t vez = 0;
    bool repete = false;
    // Each pass numbers itself in vez from 1. OnRepeticao may set repete to ask for another pass,
    // pulapagina to start a new printer page after this one, and v to skip drawing in this pass;
    // without a handler the loop draws exactly once. The return value is the number of passes,
    // e.g. 3 when the handler asked to repeat twice.
    do {
        ++vez;
        repete = false;
        bool pulapagina = false;
        bool v = false;
        if (OnRepeticao) OnRepeticao(this, vez, repete, pulapagina, v);
        if (OnAntesDesenhaAuxiliar) OnAntesDesenhaAuxiliar(this);
        if (OnAntesDesenha) OnAntesDesenha(this);
        if (!v) DesenhaLayout(printer.Canvas(), 0, 0, printer.PageWidth(), printer.PageHeight(), true);
        if (pulapagina) printer.NewPage();
    } while (repete);
    PosicaoVertical = restore.saved;
    if (OnDepoisDesenha) OnDepoisDesenha(this);
    return vez;
}

void TDornnovo::Imprime() {
    // With no layout file, nothing is sent to the printer and no document is begun.
    if (arquivo_.empty()) return;
    platform::TPrinter& printer = platform::Printer();
    printer.BeginDoc();
    try {
        std::int32_t vez = 0;
        for (;;) {
            // Copias is read once per round. Copies are separated by a new page, with none after
            // the last. A Copias of 0 or less prints nothing in that round and leaves vez at its
            // previous value.
            const std::int32_t copias = Copias;
            for (std::int32_t c = 1; c <= copias; ++c) {
                vez = printCopy(printer);
                if (c < copias) printer.NewPage();
            }
            // OnMudaPagina hears the pass count of the last copy and may ask for another round of
            // all copies on a new page. E.g. Copias 2 and one requested change gives: copy, page,
            // copy, page, copy, page, copy, then EndDoc.
            if (!OnMudaPagina) break;
            bool mudarPagina = false;
            OnMudaPagina(this, vez, true, mudarPagina);
            if (!mudarPagina) break;
            printer.NewPage();
        }
        printer.EndDoc();
    } catch (...) {
        // The document never stays open behind a failure.
        imprimindo = false;
        printer.Abort();
        throw;
    }
    imprimindo = false;
}

void TDornnovo::ImprimeSemDOC() {
    try {
        printCopy(platform::Printer());
    } catch (...) {
        imprimindo = false;
        throw;
    }
    imprimindo = false;
}

// ---- PDF ----------------------------------------------------------------------------

std::unique_ptr<platform::TBitmap> TDornnovo::pdfPageBitmap(std::int32_t w, std::int32_t h) {
    auto bitmap = std::make_unique<platform::TBitmap>(w, h);
    FlagScope generating(gerandoPDF_);
    DesenhaLayout(bitmap->Canvas(), 0, 0, w, h, false);
    return bitmap;
}

void TDornnovo::GeraPDF(const std::string& nome, std::int32_t, std::int32_t) {
    // Makes a one-page document: the layout is drawn once into a portrait bitmap of the fixed PDF
    // size and placed over the whole page.
    std::unique_ptr<platform::TBitmap> bitmap = pdfPageBitmap(kPdfPageWidth, kPdfPageHeight);
    TPrintPDF writer(this);
    writer.TITLE = kPdfTitle;
    writer.Compress = true;
    writer.PageWidth = kPdfPageWidth;
    writer.PageHeight = kPdfPageHeight;
    writer.FileName = nome;
    writer.BeginDoc();
    writer.DrawImage(0, 0, kPdfPageWidth, kPdfPageHeight, *bitmap);
    writer.EndDoc();
}

// Begins a multi-page PDF. Calls must follow this order: IniciaGeracaoPDF, then GeraPDFPagina once
// per page, then FinalizaGeracaoPDF.
void TDornnovo::IniciaGeracaoPDF(const std::string& nome) {
    delete escritorPDF_;  // a document begun before and never finished is dropped
    escritorPDF_ = new TPrintPDF(this);
    escritorPDF_->FileName = nome;
    escritorPDF_->TITLE = kPdfTitle;
    escritorPDF_->Compress = true;
    // Page 1 makes the next GeraPDFPagina call BeginDoc rather than NewPage.
    paginaPDF_ = 1;
}

void TDornnovo::GeraPDFPagina(std::int32_t largura, std::int32_t altura) {
    if (!escritorPDF_) throw platform::Exception("GeraPDFPagina: no PDF has begun (IniciaGeracaoPDF)");
    // Only the shape of the given size is used: 300 by 400 gives a portrait page of kPdfPageWidth
    // by kPdfPageHeight, while 400 by 300, or a square, gives the same sizes swapped.
    const bool portrait = largura < altura;
    const std::int32_t w = portrait ? kPdfPageWidth : kPdfPageHeight;
    const std::int32_t h = portrait ? kPdfPageHeight : kPdfPageWidth;
    std::unique_ptr<platform::TBitmap> bitmap = pdfPageBitmap(w, h);
    escritorPDF_->TITLE = kPdfTitle;
    escritorPDF_->Compress = true;
    // The size is set before BeginDoc or NewPage, so each page can take its own orientation.
    escritorPDF_->PageWidth = w;
    escritorPDF_->PageHeight = h;
    if (paginaPDF_ == 1)
        escritorPDF_->BeginDoc();
    else
        escritorPDF_->NewPage();
    escritorPDF_->DrawImage(0, 0, w, h, *bitmap);
    ++paginaPDF_;
}

void TDornnovo::FinalizaGeracaoPDF() {
    if (!escritorPDF_) throw platform::Exception("FinalizaGeracaoPDF: no PDF has begun (IniciaGeracaoPDF)");
    // The writer is owned locally and the field cleared before EndDoc, so the writer is freed and
    // the state reset even when EndDoc throws. Later page calls then throw until IniciaGeracaoPDF
    // runs again.
    std::unique_ptr<TPrintPDF> writer(escritorPDF_);
    escritorPDF_ = nullptr;
    writer->EndDoc();
}

// ---- Metafiles ------------------------------------------------------------------------

std::unique_ptr<platform::TMetafile> TDornnovo::GeraMetaFileMem(const std::string&, std::int32_t a,
                                                                std::int32_t b) {
    if (a <= 0 || b <= 0)
        throw platform::Exception("A metafile needs a reference width and height above 0 (given " +
                                  std::to_string(a) + " by " + std::to_string(b) + ")");
    // The height keeps the reference shape at the fixed width: a 400 by 300 reference gives 3124 *
    // 300 / 400 = 2343 here, and 2800 * 300 / 400 = 2100 for MMHeight.
    const std::int32_t h = RoundToEven(static_cast<double>(kMetafileWidth) * b / a);
    platform::TMetafileCanvas metafileCanvas(kMetafileWidth, h, "DornWMF");
    {
        FlagScope noClipping(TextoSemRecorte);
        DesenhaLayout(metafileCanvas.Canvas(), 0, 0, kMetafileWidth, h, false);
    }
    auto metafile = std::make_unique<platform::TMetafile>();
    metafile->Handle = metafileCanvas.Close();
    metafile->setWidth(kMetafileWidth);
    metafile->setHeight(h);
    metafile->MMWidth = kMetafileMillimetres;
    metafile->MMHeight = RoundToEven(static_cast<double>(kMetafileMillimetres) * b / a);
    metafile->Enhanced = true;
    metafile->Inch = kMetafileInch;
    return metafile;
}

void TDornnovo::GeraMetaFile(const std::string& nome, std::int32_t a, std::int32_t b) {
    // The metafile built in memory is written to nome and freed when the statement ends.
    GeraMetaFileMem(nome, a, b)->SaveToFile(nome);
}

}  // namespace reports
