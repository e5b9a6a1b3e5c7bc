#pragma once
// TDornnovo: draws a report layout (layout_format.h) scaled into a rectangle
// of any canvas: its own view (the preview), the printer's page or the canvas
// of a generated file. While drawing it asks its host for each object's text
// (OnObjeto, OnObjeto2) and for the rows of each table (OnLista...). One
// formula engine, shared by every renderer, computes the values of type-1
// objects and keeps the variables that text objects publish.
#include <QScrollBar>
#include <cstdint>
#include <string>

#include "platform/ui/canvas_widget.h"
#include "platform/ui/component.h"
#include "platform/canvas/metafile.h"
#include "reports/layout_format.h"
#include "reports/report_events.h"

namespace script {
class smpl;
}
namespace platform {
class TPrinter;
class TBitmap;
}

namespace reports {

class TPrintPDF;

// ---- Unit state, shared by every renderer -------------------------------------

// The engine of the computed values and published variables; nullptr outside
// the unit's life (InitReportRendererUnit .. FinalizeReportRendererUnit).
script::smpl* FormulaRelatorio();
// The layout most recently given to any renderer: pictures named without a
// folder are looked for beside it.
extern std::string UltimoArquivoRelatorio;
// While set, drawing raises no event and skips the variable pre-pass (the
// preview sets it while the page is dragged).
extern bool ParadaDesenho;
// File generation: texts drawn without clipping.
extern bool TextoSemRecorte;
// File generation: 0x02000000 added to every colour the renderer sets.
extern bool CoresDePaleta;
// The bitmap file whose 256-colour palette GeraBitmap uses (no default).
extern std::string ArquivoPaletaBitmap;
// Unit start: the engine made and reset, the flags cleared. Unit end: the
// engine freed, the last layout name cleared.
void InitReportRendererUnit();
void FinalizeReportRendererUnit();

// The double value of a text for a published variable; 0 when it is not a number.
double TextoParaNumero(const std::string& text);
// Stores TextoParaNumero(texto) in the variable that `titulo` names after "//".
void GuardaVariavel(const std::string& titulo, const std::string& texto);

// Scroll codes of the vertical scroll bar, with the Windows values.
enum ReportScrollCode { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
                        SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8 };
inline constexpr std::int32_t kReportScrollMin = 1;
inline constexpr std::int32_t kReportScrollMax = 3900;

class TDornnovo : public platform::CanvasWidget, public platform::Component {
public:
    TDornnovo(platform::Component* owner, QWidget* parent);
    ~TDornnovo() override;
    QObject* qobject() override { return this; }

    // ---- Published properties ----
    const std::string& Arquivo() const { return arquivo_; }
    // Also becomes the unit's last layout file.
    void setArquivo(const std::string& file);
    bool Abre() const { return abre_; }
    // True only when the file Arquivo exists; then the view repaints at once.
    void setAbre(bool open);
    bool Dados = false;
    std::int32_t Copias = 1;
    std::int32_t bbb = 0;
    std::int32_t ccc = 0;
    // Vertical scale (device pixels per layout unit) of the last drawing pass.
    double wfnt() const { return wfnt_; }
    bool imprimindo = false;
    // Only data: texts of type 2 and table rows are drawn, nothing else.
    bool NaoDesenhaLinhas = false;

    TOnAntesDesenha OnAntesDesenha;
    TOnAntesDesenha OnAntesDesenhaAuxiliar;
    TOnDepoisDesenha OnDepoisDesenha;
    TOnObjeto OnObjeto;
    TOnObjeto OnObjeto2;
    TOnRepeticao OnRepeticao;
    TOnMudaPagina OnMudaPagina;
    TOnListaDORN OnLista;
    TOnListaCabDORN OnListaInicio;
    TOnListaCabDORN OnListaFim;
    TNotifyEvent OnParou;  // never raised
    TOnErro OnErro;        // never raised
    // Inherited events of the control.
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    std::function<void(platform::Component*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown;
    std::function<void(platform::Component*, Qt::KeyboardModifiers, int x, int y)> OnMouseMove;
    std::function<void(platform::Component*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseUp;
    std::function<void(platform::Component*, int& key, Qt::KeyboardModifiers)> OnKeyDown;
    std::function<void(platform::Component*, char& key)> OnKeyPress;
    std::function<void(platform::Component*, int& key, Qt::KeyboardModifiers)> OnKeyUp;

    // ---- State the host sets directly ----
    // Vertical scroll position in layout units (1..3900 on screen, 0 while printing).
    std::int32_t PosicaoVertical = kReportScrollMin;
    // The hourglass while the view paints.
    bool CursorEspera = false;

    // ---- Drawing ----
    // Draws the layout into (left, top, right, bottom) of `canvas`; impressora
    // for the printer. A file shorter than its header raises LayoutIoError.
    void DesenhaLayout(platform::TCanvas& canvas, std::int32_t left, std::int32_t top, std::int32_t right,
                       std::int32_t bottom, bool impressora);
    // Paints the own view: the blank page, then the layout inside it.
    void PintaVista(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    // The printer's orientation from the layout's page height (landscape below 2667).
    void AjustaOrientacao();
    // "" when Arquivo names a file that reads as a layout (its header is
    // there), else the message saying the layout cannot be opened: an empty
    // name, a missing file, a folder or a file shorter than its header.
    std::string ErroAbertura() const;
    // One scroll request of the vertical scroll bar (ReportScrollCode);
    // `thumb` is the thumb's position for the thumb codes.
    void Rolagem(int code, std::int32_t thumb = 0);
    // The vertical scroll bar (range 1..3900); hidden unless the host shows it.
    QScrollBar& BarraVertical() { return scrollBar_; }

    // ---- Outputs ----
    // Prints the layout Copias times per page (Copias read at each page) on
    // the process's printer, as long as OnMudaPagina asks for more pages.
    // Nothing without a layout file. A failure aborts the printer's document
    // and reaches the caller.
    void Imprime();
    // One page (one copy, with its repetitions) into a printer document the
    // caller has begun and will end.
    void ImprimeSemDOC();
    // A one-page PDF of 3060 by 4320 (the two integers have no effect).
    void GeraPDF(const std::string& nome, std::int32_t, std::int32_t);
    // A PDF of several pages: IniciaGeracaoPDF, one GeraPDFPagina per page
    // (portrait when largura < altura, else landscape; every page of the file
    // takes the last page's size), FinalizaGeracaoPDF.
    void IniciaGeracaoPDF(const std::string& nome);
    void GeraPDFPagina(std::int32_t largura, std::int32_t altura);
    void FinalizaGeracaoPDF();
    TPrintPDF* EscritorPDF() const { return escritorPDF_; }
    std::int32_t PaginaPDF() const { return paginaPDF_; }
    // True while a PDF page is drawn.
    bool GerandoPDF() const { return gerandoPDF_; }
    // The page as an enhanced metafile ("DornWMF") 3124 pixels wide, as high
    // as a by b (the reference width and height) make it: saved to nome, or
    // handed to the caller. a and b must be above 0.
    void GeraMetaFile(const std::string& nome, std::int32_t a, std::int32_t b);
    std::unique_ptr<platform::TMetafile> GeraMetaFileMem(const std::string& nome, std::int32_t a, std::int32_t b);
    // Bitmap files of largura by altura pixels (the integer has no effect):
    // 8 bits with the palette of ArquivoPaletaBitmap (Exception without
    // one), 8 bits grey, and the screen's depth at a tenth of the size (false,
    // after the message, when the bitmap cannot be made).
    void GeraBitmap(const std::string& nome, std::int32_t, std::int32_t largura, std::int32_t altura);
    void GeraBitmap3(const std::string& nome, std::int32_t, std::int32_t largura, std::int32_t altura);
    bool GeraBitmap2(const std::string& nome, std::int32_t, std::int32_t largura, std::int32_t altura);

protected:
    void Paint() override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    struct ObjectBox {
        std::int32_t x1, y1, x2, y2;
    };
    // One object of the main pass.
    void DesenhaObjeto(platform::TCanvas& canvas, const ObjectBox& box, const LayoutRecord& record,
                       std::string texto, std::string titulo, double sy, bool naTela);
    void drawTable(platform::TCanvas& canvas, const ObjectBox& box, const LayoutRecord& record,
                   const std::string& texto, int fontHeight);
    void drawLine(platform::TCanvas& canvas, const ObjectBox& box, const LayoutRecord& record);
    void drawPicture(platform::TCanvas& canvas, const ObjectBox& box, const LayoutRecord& record,
                     const std::string& texto);
    void raiseObjectEvent(const TOnObjeto& event, const ObjectBox& box, std::int32_t objeto, std::int32_t tipo,
                          std::string& texto, std::string& titulo, std::int32_t left, std::int32_t top,
                          std::int32_t right, std::int32_t bottom, platform::TCanvas& canvas);

    std::string arquivo_;
    // How far around the drawing rectangle figures are drawn: coordinates of
    // a damaged layout beyond it are brought back, as the canvas steps
    // through every pixel of a figure's outline.
    platform::TRect reach_;
    bool abre_ = false;
    double wfnt_ = 0.0;
    QScrollBar scrollBar_;
    bool pressed_ = false;
    bool painting_ = false;  // within Paint: the paint event shows what PintaVista draws
    // One copy of the page on the printer: its drawings with their
    // repetitions; the number of drawings.
    std::int32_t printCopy(platform::TPrinter& printer);
    // The page drawn into a new 24-bit bitmap of w by h for the PDF writer.
    std::unique_ptr<platform::TBitmap> pdfPageBitmap(std::int32_t w, std::int32_t h);
    TPrintPDF* escritorPDF_ = nullptr;  // owned (a component of this renderer)
    std::int32_t paginaPDF_ = 1;
    bool gerandoPDF_ = false;
};

}  // namespace reports
