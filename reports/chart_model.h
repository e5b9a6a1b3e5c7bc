#pragma once
// TLGraf: the chart control. It holds any number of curves, each a list of
// points (x, y, error) with its own scales, style and fonts, and draws them as
// line charts, bars or a histogram with axes, grid, titles and legend. Every
// chart of the framework is one: on a form, in a sheet cell, printed.
//
// The model and its published interface live in chart_model.cpp, the settings
// stream in chart_stream.cpp, scales and value/pixel conversions in
// chart_scales.cpp, the drawing in chart_draw.cpp, painting on screen, the
// mouse and the other outputs in chart_interaction.cpp. The settings dialog is
// filled in by its own unit through SettingsDialogSeam().
#include "database/string_list.h"
#include "foundation/memory_list.h"
#include "platform/canvas/canvas.h"
#include "platform/ui/canvas_widget.h"
#include "platform/ui/component.h"
#include "platform/canvas/metafile.h"
#include "reports/chart_records.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QMouseEvent;

namespace reports {

using platform::TCanvas;
using platform::TRect;

// A step of 1, 2 or 5 times a power of ten giving about n intervals over
// `range` (k widens the first guess).
double PotenciaDeDez(double value);
double PassoRedondo(double k, double range, double n);
// Widens min..max to whole multiples of `step`; `range` becomes max - min.
void AlinhaFaixa(double& min, double& max, double step, double& range);
// The time-axis step for a range in days between 3 seconds and 1 day; 0 when
// the clock units give none (then the numeric step serves).
double PassoTempo(double range);

class TLGraf : public platform::CanvasWidget, public platform::Component {
public:
    using NotifyEvent = std::function<void(platform::Component* Sender)>;
    using MouseEvent =
        std::function<void(platform::Component* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)>;
    using MouseMoveEvent = std::function<void(platform::Component* Sender, Qt::KeyboardModifiers, int x, int y)>;

    // The settings dialog that EditaConfig opens (a double-click, the sheet's
    // chart-format command). The dialogs' unit sets it at start; unset,
    // EditaConfig does nothing.
    using SettingsDialog = std::function<void(TLGraf&)>;
    static SettingsDialog& SettingsDialogSeam();

    TLGraf(platform::Component* owner, QWidget* parent = nullptr);
    ~TLGraf() override;
    QObject* qobject() override { return this; }

    // Runs after a form has set the published properties: demo data when
    // Exemplo is on.
    void Loaded();

    // ---- Published properties -------------------------------------------
    // Stored only: held and streamed with forms, read by nothing here.
    double MouseX = 0, MouseY = 0;
    bool OrdemInversaCurvas = true;
    std::int32_t NumX = 1;
    std::int32_t Curva = 1;
    bool ReDesenha = true;
    bool ApenasSubida = false;
    bool XData = false;
    std::string DataFormat;
    std::int32_t Tipo = 0;
    std::int32_t ModoMouse = 2;  // 1 zoom band, 2 pan/stretch, 8 read-out follows, 16 click adds, 32 read-out cross
    NotifyEvent OnMudou;         // never fired

    NotifyEvent OnClick;
    NotifyEvent OnDblClick;
    MouseEvent OnMouseDown;
    MouseMoveEvent OnMouseMove;
    MouseEvent OnMouseUp;

    // Stored only; writing repaints.
    double GradeY() const { return gradeY_; }
    void SetGradeY(double v) { gradeY_ = v; Refaz(); }
    double GradeX() const { return gradeX_; }
    void SetGradeX(double v) { gradeX_ = v; Refaz(); }
    std::int32_t Estilo() const { return estilo_; }
    void SetEstilo(std::int32_t v) { estilo_ = v; Refaz(); }
    bool Marcas() const { return marcas_; }
    void SetMarcas(bool v) { marcas_ = v; Refaz(); }
    bool LogX() const { return logX_; }
    void SetLogX(bool v) { logX_ = v; Refaz(); }
    bool ctl3d() const { return ctl3d_; }
    void Setctl3d(bool v) { ctl3d_ = v; Refaz(); }
    std::int32_t Baixo() const { return baixo_; }
    void SetBaixo(std::int32_t v) { baixo_ = v; Refaz(); }
    std::int32_t Cima() const { return cima_; }
    void SetCima(std::int32_t v) { cima_ = v; Refaz(); }
    const std::string& EixoX() const { return eixoX_; }
    void SetEixoX(const std::string& v) { eixoX_ = v; Refaz(); }
    TColor CorFundo() const { return corFundo_; }
    void SetCorFundo(TColor v) { corFundo_ = v; Refaz(); }
    TColor CorGrade() const { return corGrade_; }
    void SetCorGrade(TColor v) { corGrade_ = v; Refaz(); }
    std::int32_t Esquerda() const { return esquerda_; }
    void SetEsquerda(std::int32_t v) { esquerda_ = v; Refaz(); }
    std::int32_t Direita() const { return direita_; }
    void SetDireita(std::int32_t v) { direita_ = v; Refaz(); }
    bool AutoEscala() const { return autoEscala_; }
    void SetAutoEscala(bool v) { autoEscala_ = v; Refaz(); }
    // No stored value: writing repaints, reading gives 0 (true for CurvaVisivel).
    std::uint8_t Espessura() const { return 0; }
    void SetEspessura(std::uint8_t) { Refaz(); }
    TColor Cor() const { return 0; }
    void SetCor(TColor) { Refaz(); }
    TColor CorRetorno() const { return 0; }
    void SetCorRetorno(TColor) { Refaz(); }
    std::int32_t NumPontos() const { return 0; }
    void SetNumPontos(std::int32_t) { Refaz(); }
    bool CurvaVisivel() const { return true; }
    void SetCurvaVisivel(bool) { Refaz(); }
    // Writing is ignored, reading gives 0.
    double X() const { return 0; }
    void SetX(double) {}
    double Y() const { return 0; }
    void SetY(double) {}
    // Reading gives the number of curves; what is written nothing reads.
    std::int32_t NumCurvas() const { return curvas_.count; }
    void SetNumCurvas(std::int32_t v) { numCurvas_ = v; Refaz(); }
    // The chart-wide extents, recomputed by the next drawing.
    double MaxY() const { return maxY_; }
    void SetMaxY(double v) { maxY_ = v; Refaz(); }
    double MinY() const { return minY_; }
    void SetMinY(double v) { minY_ = v; Refaz(); }
    double MaxX() const { return maxX_; }
    void SetMaxX(double v) { maxX_ = v; Refaz(); }
    double MinX() const { return minX_; }
    void SetMinX(double v) { minX_ = v; Refaz(); }
    // While off the drawing skips the plot-area fill, the scales and the grid.
    bool Grade() const { return grade_; }
    void SetGrade(bool v) { grade_ = v; Refaz(); }
    // Category titles: when not empty the X axis shows them and point i stands at x = i.
    const database::TStringList& TitulosX() const { return titulosX_; }
    database::TStringList& TitulosX() { return titulosX_; }
    void SetTitulosX(const database::TStringList& v) { titulosX_ = v; }
    // Legend text of curve i = line i.
    const database::TStringList& Legenda() const { return legenda_; }
    database::TStringList& Legenda() { return legenda_; }
    void SetLegenda(const database::TStringList& v) { legenda_ = v; }
    bool UsaLegenda() const { return config_.usaLegenda; }
    void SetUsaLegenda(bool v) { config_.usaLegenda = v; }
    bool AutoOrdenaX = false;   // every curve sorted by x before each drawing
    bool TempoVerticalX = true; // time labels vertical
    bool UsaTempoX = false;     // X values are date-times (days), labelled with FormatoTempo
    std::string FormatoTempo = "hh:nn:ss";
    bool Exemplo() const { return exemplo_; }
    void SetExemplo(bool v) { exemplo_ = v; }
    const std::string& Titulo() const { return config_.titulo; }
    void SetTitulo(const std::string& v) { config_.titulo = v; }

    // ---- Published methods (curve and point indexes from 0) -------------
    // Creates curve `curva` (and the ones before it) when missing; ponto >= 0
    // also creates the point list and grows it to ponto + 1 points.
    void AtualizaPonto(std::int32_t curva, std::int32_t ponto);
    std::int32_t NumPonto(std::int32_t curva);
    double LePontoX(std::int32_t curva, std::int32_t ponto);
    double LePontoY(std::int32_t curva, std::int32_t ponto);
    double LePontoErr1(std::int32_t curva, std::int32_t ponto);
    // Index of the first point with x >= valor; -1 when none.
    std::int32_t LePontoNdoX(std::int32_t curva, double x);
    std::int32_t LePontoNdoXDX(std::int32_t curva, double xmin, double xmax);
    // Index of the first point whose x truncated toward zero equals x.
    std::int32_t LePontoNdoXExato(std::int32_t curva, double x);
    // The point nearest in x (earliest on ties); 0 for an empty list, -1 without one.
    std::int32_t LePontoNdoXGravidade(std::int32_t curva, double x);
    bool LePontoXYReal(std::int32_t curva, std::int32_t pixelX, double& x, double& y);
    bool LePontoXYRealDaCurvaMaisProxima(std::int32_t pixelX, double& x, double& y);
    bool LePontoXRealYReal(std::int32_t curva, double valorX, double& x, double& y);
    void PoePontoX(std::int32_t curva, std::int32_t ponto, double valor);
    void PoePontoY(std::int32_t curva, std::int32_t ponto, double valor);
    void PoePontoXY(std::int32_t curva, std::int32_t ponto, double x, double y);
    // Appends a point; a pair with a value that is not a number is not added.
    void PoeXY(std::int32_t curva, double x, double y);
    void PoeXYrr1(std::int32_t curva, double x, double y, double erro);
    void AlteraXY(std::int32_t curva, double x, double y);
    // The points quicksort's comparison step and swap (by x ascending).
    void MeuCompara(foundation::TIMem32* lista, void* pivot, std::int32_t& i, std::int32_t& j);
    void MeuTrocaIndice(foundation::TIMem32* lista, std::int32_t i, std::int32_t j);
    void OrdenaPontosdaCurva(std::int32_t curva);
    void PoeMax(std::int32_t curva, double valor);
    void PoeMin(std::int32_t curva, double valor);
    // The curve, or nullptr when curva is not below the count (nothing is created).
    TAtributoCurva* LeCurvaAtributo(std::int32_t curva);
    // The curve, created when missing.
    TAtributoCurva* ACurva(std::int32_t curva);
    void limpatudo();
    void limpapontos();
    void limpapontosdacurva(std::int32_t curva);
    void Refaz();
    void Limpa() {}
    void Poe() {}
    double LeX() const { return 0; }
    double LeY() const { return 0; }
    // Demo data: ten points of curve 0 with random y.
    void MudaExemplo();

    // ---- Operations of other units --------------------------------------
    // The settings stream (chart_stream.cpp).
    std::int32_t TamanhoConfig() const;
    void SalvaConfig(std::uint8_t* buffer);
    void CarregaConfig(const std::uint8_t* buffer, std::int64_t size);
    void AbreConfigArquivo(const std::string& fileName);
    bool SalvaConfigArquivo(const std::string& fileName);
    void MudaTempoX(bool on);
    // The settings dialog.
    void EditaConfig();
    // The zoom: AplicaZoom orders the window, switches the zoom on and saves
    // every curve's limits; MudaZoom(false) restores them.
    void MudaZoom(bool on);
    void AplicaZoom();

    // Scales and conversions (chart_scales.cpp).
    void CalculaLimites();
    void CalculaEscalas();
    std::int32_t XParaPixel(std::int32_t curva, double x);
    std::int32_t YParaPixel(std::int32_t curva, double y);
    double PixelParaX(std::int32_t curva, std::int32_t px);
    double PixelParaY(std::int32_t curva, std::int32_t py);
    void Histograma(std::int32_t first, std::int32_t last);
    // The X label text of a value (label index for the category titles).
    std::string TextoValor(std::int32_t indice, double valor);

    // The whole chart into the rectangle (chart_draw.cpp). `foreign`: the
    // canvas belongs to someone else, whose clip region is kept.
    void Desenha(TCanvas& canvas, int x1, int y1, int x2, int y2, bool foreign);

    // Screen painting and the other outputs (chart_interaction.cpp).
    // The control's image: sunken border, chart, read-out cross.
    void DesenhaNaTela();
    // The read-out at value (x, y), inverting (a second call erases it).
    void DesenhaCursor(double x, double y);
    // The chart into a rectangle of a foreign canvas, fonts and margins scaled
    // by the rectangle's width over `larguraRef` (0: the control's width; no
    // drawing when that is 0).
    void ImprimenoCanvas(TCanvas& canvas, int x1, int y1, int x2, int y2, int larguraRef, int = 0, int = 0);
    // An enhanced metafile ("ALGRAF") of the control's size holding the chart.
    std::unique_ptr<platform::TMetafile> RetornaMetaFile(int = 0);
    void SalvaMetaFile(const std::string& arquivo, int = 0);
    // Prints through the report dialog on a layout ("" = "ALGR.RLV" of the
    // program's folder) whose "@GRAFICO" picture receives the chart.
    void ImprimeRelatorio(const std::string& layout);

    // ---- Fields other units read and set --------------------------------
    TConfigGrafico& Config() { return config_; }
    const TConfigGrafico& Config() const { return config_; }
    foundation::TIMem32& Curvas() { return curvas_; }
    // The histogram's bin counts (nullptr before the first histogram).
    foundation::TIMem32* Bins() { return bins_.get(); }
    TRect plot;  // the plot rectangle of the last drawing
    std::int32_t margemEsquerda = 50, margemTopo = 25, margemDireita = 30, margemBaixo = 35;
    double alvoX = 16, alvoY = 16;   // target interval counts
    std::int32_t limiteCurvas = -1;  // curves from this index on are created hidden; -1 none
    bool zoom = false;
    double zoomMinX = 0, zoomMinY = 0, zoomMaxX = 0, zoomMaxY = 0;
    double leituraX = -1, leituraY = -1;  // read-out position; -1 none
    bool leituraVisivel = false;
    TRect banda;               // rubber band
    bool bandaAtiva = false;
    bool mouseSeguro = false;  // a button held since a band or a drag started
    platform::TPoint inicioArrasto;
    bool saidaEscalada = false;  // drawing into a foreign canvas at `escala`
    double escala = 1;

protected:
    void Paint() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class ChartPainter;
    // The rubber band, inverted (a second call erases it).
    void desenhaBanda();
    void escondeLeitura();
    // Repaints; the read-out cross is added when the image's painting has none.
    void repintaComLeitura();
    void iniciaCurva(std::int32_t curva);
    TPontoCurva* ponto(std::int32_t curva, std::int32_t indice);
    // The curve when its point list exists, else nullptr.
    foundation::TIMem32* pontosDe(std::int32_t curva);
    void adiciona(std::int32_t curva, double x, double y, double erro);
    void apagaCurvas(std::int32_t first, std::int32_t last);
    double xParaPixelReal(std::int32_t curva, double x);
    double yParaPixelReal(std::int32_t curva, double y);

    foundation::TIMem32 curvas_{"mem171"};
    std::unique_ptr<foundation::TIMem32> bins_;
    database::TStringList legenda_;
    database::TStringList titulosX_;
    TConfigGrafico config_;
    double maxY_ = 100, minY_ = 0, maxX_ = 100, minX_ = 0;
    double gradeY_ = 20, gradeX_ = 20;
    std::int32_t estilo_ = 0;
    bool marcas_ = false;
    bool grade_ = true;
    bool logX_ = true;
    bool ctl3d_ = false;
    std::int32_t baixo_ = 10, cima_ = 10;
    std::string eixoX_;
    TColor corFundo_ = 0, corGrade_ = 0xC0C0C0;
    std::int32_t esquerda_ = 50, direita_ = 25;
    std::int32_t numCurvas_ = 1;
    bool autoEscala_ = true;
    bool exemplo_ = true;
};

}  // namespace reports
