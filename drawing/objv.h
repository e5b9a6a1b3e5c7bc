#pragma once
// TObjv: the drawing-page control. A scrollable, zoomable page holding page
// objects (rectangles the owner paints through OnDesenha) and vector objects
// (shapes, blocks and links the view keeps, files and copies itself). It
// paints into its viewport's own image and has two scroll bars whose
// positions are the page coordinates of its top-left corner.
//
// This header holds the model: properties, events, the lists, scrolling, zoom
// conversion, grid snapping, the page-object operations (objv.cpp), the vector
// objects' management (objv_vectors.cpp), the vector stream with the object
// file (objv_stream.cpp), and the mouse and keys (objv_input.cpp).
#include <QAbstractScrollArea>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/objv_records.h"
#include "foundation/memory_list.h"
#include "platform/canvas/bitmap.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/geometry.h"
#include "platform/canvas/region.h"

namespace drawing {

class TObjv;

// Events (Sender is always the view).
using TOnDesenha = std::function<void(TObjv* Sender, platform::TCanvas& Imagem, std::int32_t Objeto,
                                      std::int32_t Tipo, TColor CorFrente, TColor CorFundo, std::int32_t Borda,
                                      const std::string& Texto, const std::string& Titulo, char* dados,
                                      std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)>;
using TOnAdiciona = std::function<void(TObjv* Sender, std::int32_t Objeto, std::int32_t& Tipo, TColor& CorFrente,
                                       TColor& CorFundo, std::int32_t& Borda, std::string& Texto,
                                       std::string& Titulo, char*& dados, std::int32_t& x1, std::int32_t& y1,
                                       std::int32_t& x2, std::int32_t& y2)>;
using TOnAdicionaBloco = std::function<void(TObjv* Sender, std::int32_t Objeto, char*& dados)>;
using TOnObjetoObjv = std::function<void(TObjv* Sender, std::int32_t Objeto)>;  // TOnDbClique, TOnFocou, TOnTamanho
using TOnDbClique = TOnObjetoObjv;
using TOnFocou = TOnObjetoObjv;
using TOnTamanho = TOnObjetoObjv;
using TOnAntesFocou = std::function<void(TObjv* Sender, std::int32_t& Objeto)>;
using TOnApaga = std::function<void(TObjv* Sender, platform::TCanvas& Imagem, std::int32_t Objeto, std::int32_t Tipo)>;
using TOnAntesDesenha = std::function<void(TObjv* Sender)>;
using TOnDepoisDesenha = TOnAntesDesenha;
using TOnDesenhaObjetoVetorial =
    std::function<void(TObjv* Sender, std::int32_t acao, void* objeto1, void* entrada, void* saida, std::int32_t x1,
                       std::int32_t y1, std::int32_t x2, std::int32_t y2, platform::TCanvas* canvas1,
                       std::int32_t& erro)>;
using TOnAtitudeDoObjetoVetorial =
    std::function<void(TObjv* Sender, void* objeto1, void* entrada, void* saida, std::int32_t& erro)>;

// An entry of the saved screen areas under page objects.
struct TObjvFundo {
    std::int32_t objeto;
    std::int32_t chave;
    platform::TBitmap* bitmap;
};

// Scroll codes as the platform numbers them.
enum TObjvRolagem : std::int32_t { sbLinhaAntes = 0, sbLinhaDepois, sbPaginaAntes, sbPaginaDepois, sbPosicao };

// The slack of the short strings and the file trailer come from this
// generator, which tests seed.
class TObjvAleatorio {
public:
    explicit TObjvAleatorio(std::uint64_t semente = std::random_device{}()) { Semeia(semente); }
    void Semeia(std::uint64_t semente) { estado_ = semente * 0x9E3779B97F4A7C15ull + 1; }
    // Fills [p, p + n) with bytes 0..254.
    void Preenche(std::uint8_t* p, std::size_t n);
    // A value 0..4294967294.
    std::uint32_t Valor();

private:
    std::uint64_t Proximo();
    std::uint64_t estado_ = 1;
};

class TObjv : public platform::Control<QAbstractScrollArea> {
public:
    TObjv(platform::Component* owner, QWidget* parent = nullptr);
    ~TObjv() override;

    // ---- published properties ----
    std::int32_t NumObjs() const { return numObjs_; }
    void SetNumObjs(std::int32_t n);
    std::int32_t Largura = 640;
    std::int32_t Altura = 480;
    std::int32_t Objeto = 0;
    std::int32_t ox1() const { return ox1_; }
    std::int32_t oy1() const { return oy1_; }
    std::int32_t ox2() const { return ox2_; }
    std::int32_t oy2() const { return oy2_; }
    void SetOx1(std::int32_t v);
    void SetOy1(std::int32_t v);
    void SetOx2(std::int32_t v);
    void SetOy2(std::int32_t v);
    double GradeXr = 5.0;
    double GradeYr = 5.0;
    std::int32_t GradeX() const;
    std::int32_t GradeY() const;
    void SetGradeX(std::int32_t v) { GradeXr = v; }
    void SetGradeY(std::int32_t v) { GradeYr = v; }
    bool Grade = true;
    bool Adiciona = true;
    const std::string& Texto() const { return texto_; }
    void SetTexto(std::string_view s);
    const std::string& Titulo() const { return titulo_; }
    void SetTitulo(std::string_view s);
    TColor CorFrente() const { return corFrente_; }
    void SetCorFrente(TColor c);
    TColor CorFundo() const { return corFundo_; }
    void SetCorFundo(TColor c);
    std::int32_t Borda() const { return borda_; }
    void SetBorda(std::int32_t v);
    std::int32_t Tipo() const { return tipo_; }
    void SetTipo(std::int32_t v);
    std::int32_t XEsquerda = 1;
    std::int32_t YTopo = 1;
    std::int32_t Bloco() const { return ListaBloco.count; }
    void SetBloco(std::int32_t n) { ListaBloco.SetCount(n); }
    std::uint16_t Tamanho = 0;
    std::int32_t Zoom() const { return zoom_; }
    // The zoom in percent (0 is stored as 1); the view is cleared and rendered.
    void SetZoom(std::int32_t z);
    std::int32_t Marcado() const { return marcado_; }
    void SetMarcado(std::int32_t i) { Marca(i); }
    bool EventoAdic = false;
    bool FundoClear = false;
    bool cancelamouse = false;
    TColor Color = platform::clWindow;  // the page background

    TOnAntesDesenha OnAntesDesenha;
    TOnDepoisDesenha OnDepoisDesenha;
    TOnDesenha OnDesenha;
    TOnAdiciona OnAdiciona;
    TOnAdicionaBloco OnAdicionaBloco;
    TOnDbClique OnDbClique;
    TOnAntesFocou OnAntesFocou;
    TOnFocou OnFocou;
    TOnTamanho OnTamanho;
    TOnApaga OnApaga;
    TOnDesenhaObjetoVetorial OnDesenhaObjetoVetorial;
    TOnAtitudeDoObjetoVetorial OnAtitudeDoObjetoVetorial;

    // ---- page objects ----
    TObjvObjeto* oAdiciona(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    void RedimensionaSimples(std::int32_t n);
    void InsereSimples(std::int32_t i, std::int32_t n);
    void ApagaSimples(std::int32_t i, std::int32_t n);
    // Page object i (1-based); a bad index gives the list's element 0.
    TObjvObjeto* ObjetoPorIndice(std::int32_t i) { return ListaObjetos.Item<TObjvObjeto>(i - 1); }
    void mm(std::int32_t i);
    void SelecionaMaisEsteObjeto(std::int32_t i);
    void SelecionaTudo();
    // Page units to pixels and back, MulDiv-rounded at an integer zoom. A
    // page value may be a difference of two coordinates (up to 2^32 apart);
    // a result past the 32-bit range stops at its edge.
    std::int32_t PaginaParaTela(std::int64_t v) const;
    std::int32_t TelaParaPagina(std::int64_t v) const;
    std::int32_t AjustaGradeX(std::int32_t v);
    std::int32_t AjustaGradeY(std::int32_t v);
    void AjustaVetorNaGrade(std::int32_t i);
    void PoeRetanguloObjeto(std::int32_t i, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    void DefineTamanhoPagina(std::int32_t w, std::int32_t h);
    std::int32_t AchaObjeto(std::int32_t x, std::int32_t y);
    bool ObjetoOculto(std::int32_t i);
    void AdicionaLigacao(std::int32_t a, std::int32_t b);
    void GuardaFundo(std::int32_t i, std::int32_t chave);
    platform::TBitmap* AchaFundo(std::int32_t i, std::int32_t chave);
    void LiberaFundo(std::int32_t i, std::int32_t chave);
    void MarcaParaAtualizar(std::int32_t i);
    platform::TRect RetanguloBloco();
    // Rubber-band selection with RetArraste (page units relative to the view).
    void SelecionaPorFaixa();
    // Marks page object i (0: none), moving the handles and the block selection.
    void Marca(std::int32_t i);
    // The paint routine (objv_paint.cpp): paints the view as the repaint
    // request says; in the partial modes the area (inclusive pixel corners)
    // is the one cleared.
    void DesenhaPagina(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    // One scroll bar message: code 0..4 (TObjvRolagem); other codes change nothing.
    void Rola(Qt::Orientation barra, std::int32_t codigo, std::int32_t posicao);

    // Drag feedback of page objects, drawn inverted (page units relative to
    // the view). The gesture starts with IniciaArraste; the first call draws.
    void IniciaArraste(const platform::TRect& r, std::int32_t pegaX, std::int32_t pegaY);
    void MoveContornos(std::int32_t px, std::int32_t py);
    // Handles 1 left, 2 top, 3 right, 4 bottom, 5 top-left, 6 top-right,
    // 7 bottom-right, 8 bottom-left.
    void RedimensionaContorno(std::int32_t alca, std::int32_t px, std::int32_t py);
    void LinhaArraste(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    // Erases what the gesture drew.
    void TerminaArraste();

    // ---- vector objects (objv_vectors.cpp) ----
    TObjvVetorial* VetorPorIndice(std::int32_t i);
    std::int32_t ContaVetores() const { return ListaVetores ? ListaVetores->count : 0; }
    void AdicionaSelecaoVetor(std::int32_t i);
    void LimpaSelecaoVetor();
    bool VetorSelecionado(std::int32_t i);
    void MarcaGrupo(std::int32_t g);
    void OrdenaVetores();
    std::string NomeAutomatico(std::string_view base);
    void AplicaPadroesVetor(TObjvVetorial& v, bool soNome);
    void CriaVetorDoModelo();
    void AcrescentaPontoModelo(std::int32_t x, std::int32_t y);
    void PoePontoModelo(std::int32_t x, std::int32_t y, std::int32_t i);
    void LiberaModelo();
    void EsqueceModelo();
    void ApagaVetorOuPonto(std::int32_t i);
    void LimpaVetores();
    // The template's start values (kept when the view is made).
    void IniciaModelo();

    // ---- hit tests and selection geometry (objv_selection.cpp) ----
    // The topmost vector object of the current page under (x, y) (page units
    // relative to the view), its hit code in CodigoToque; -1 for none.
    std::int32_t AchaVetor(std::int32_t x, std::int32_t y);
    // The same from index n down (n = -1: the topmost), wrapping once to the top.
    std::int32_t AchaVetorAbaixo(std::int32_t n, std::int32_t x, std::int32_t y);
    // Hit test of grouped object i by its group's rectangle (code in CodigoToque).
    bool TestaToqueGrupo(std::int32_t x, std::int32_t y, std::int32_t i);
    // Rectangles in the points' coordinates; pipes grown by 3 pen widths.
    platform::TRect RetanguloDoVetor(std::int32_t i);
    platform::TRect RetanguloDaPagina(std::int32_t pagina);  // -1: all; (0, 0, 0, 0) when empty
    platform::TRect RetanguloDoGrupo(std::int32_t i);        // its top value less 1
    platform::TRect RetanguloDaSelecao();                    // links attached added after a block or link
    // Inverts the eight 6 x 6 marks of every selected group of the current
    // page on the canvas (twice removes them).
    void DesenhaMarcasGrupo(platform::TCanvas& c);
    // Draws the object under construction as a rubber-band preview.
    void DesenhaModelo();

    // ---- vector stream and object file (objv_stream.cpp) ----
    std::string GravaVetores(std::int32_t pagina);
    bool LeVetores(std::int32_t pagina, const void* buffer, std::int64_t tamanho);
    std::string SerializaVetor(std::int32_t i);
    // False (nothing changed) when `dados` is shorter than the form it announces.
    bool DesserializaVetor(std::int32_t i, std::string_view dados, bool desloca);
    void CopiaVetoresParaBuffer();
    void ColaVetoresDoBuffer(bool renomeia);
    // Why the objects GravaVetores (pagina) would write cannot be read back
    // by LeVetores (an object without points); empty when they can.
    std::string MotivoVetoresIlegiveis(std::int32_t pagina);
    // Whether the whole file was written; nothing is written, and the old
    // file stays, when MotivoVetoresIlegiveis gives a reason. `motivo`, when
    // given, says why it was not (that reason, or the file system's).
    bool GravaArquivoVetores(const std::string& nome, std::string* motivo = nullptr);
    // Reads an object file: the stream without its 4-byte trailer to LeVetores.
    bool LeArquivoVetores(const std::string& nome, std::int32_t pagina = -1);

    // ---- internal state the other parts of the view share ----
    foundation::TIMem32 ListaObjetos{"wobj 1"};
    foundation::TIMem32 ListaCopiaObjetos{"obj mwmem 1"};
    foundation::TIMem32 ListaBloco{"obj mwblock 1"};
    foundation::TIMem32 ListaLigacoes{"obj link"};
    foundation::TIMem32 ListaAtualiza{"obj update"};
    foundation::TIMem32 CacheFundos{"opj buffer image 1"};
    foundation::TIMem32* ListaVetores = nullptr;
    foundation::TIMem32* SelecaoVetores = nullptr;
    foundation::TIMem32* ListaGrupo = nullptr;
    std::int32_t VetorAtual = -1;
    std::int32_t CodigoToque = 0;
    std::int32_t PontoArrastado = -1;
    TObjvVetorial ObjetoEmConstrucao{};
    std::string BufferCopiaVetores;
    std::string ExtraCopiado;

    double ZoomReal = 100.0;
    bool ZoomFracionario = false;
    std::int32_t DeslocVetorX = 0;
    std::int32_t DeslocVetorY = 0;
    std::int32_t MaximoX = 540;
    std::int32_t MaximoY = 380;
    std::int16_t PaginaAtual = 0;  // -1: all pages
    platform::TBitmap Fundo;        // background picture
    bool DesenhaFundo = false;
    bool FundoLadrilhado = false;
    bool FundoEsticado = false;
    bool LinhasGrade = false;
    bool NumerosRegua = false;
    bool ModoVetorial = false;
    bool AntiAlias = true;
    bool DuasPassadas = true;
    bool ModoApresentacao = false;
    bool SoSelecao = false;
    bool VetoresAntes = false;
    bool MantemObjetos = false;     // LimpaVetores and the destructor leave the objects' memory alone
    bool ModoSuperBitmap = false;
    bool EditandoObjeto = false;    // a page object is being moved, resized or added
    bool AtualizacaoPendente = false;
    bool MantemProporcao = false;   // resizes keep the height-to-width ratio
    std::int32_t ModoRedesenho = 0;
    platform::TRect AreaRedesenho1{}, AreaRedesenho2{};
    std::int32_t ObjetoRedesenho = -1;
    platform::TCanvas* DestinoRedesenho = nullptr;
    platform::TBitmap SuperBitmap;
    platform::TRect RetArraste{};   // the band or drag rectangle, page units relative to the view
    platform::TRect RetBloco{};     // RetanguloBloco's last result, absolute
    std::int32_t AchouBordaX = 0;   // AchaObjeto's edge flags: 1 near x1/y1, 2 near x2/y2
    std::int32_t AchouBordaY = 0;
    TObjvAleatorio Aleatorio;

    // The viewport's canvas and image.
    platform::CanvasWidget& Surface();
    platform::TCanvas& Canvas();

    // ---- painting (objv_paint.cpp) ----
    // What a paint message does: the stored regions, the throttled copy from
    // SuperBitmap, or a whole DesenhaPagina.
    void Paint();
    // Passo 0 all, 1 all but the in-front ones, 2 only the in-front ones, 3
    // all without culling.
    void DesenhaVetores(std::int32_t passo, platform::TCanvas& c);
    void DesenhaLigacoes(platform::TCanvas& c);
    // True when page object i need not be painted by the caller: the busy
    // mark is young, copying is suppressed, or it was copied from SuperBitmap.
    bool ColaDoSuperBitmap(std::int32_t i);
    // Renders the whole view into SuperBitmap when the throttle allows (or
    // `forca`); true when it rendered.
    bool AtualizaSuperBitmap(bool forca = false);
    // Copies the pending updates from SuperBitmap to the screen when due;
    // true when they were copied.
    bool CopiaAtualizacoesPendentes();
    // I when the last full refresh is at most I ms old, else min(I + e, 5 I).
    std::int32_t IntervaloEfetivo() const;
    void ZeraContadoresColagem();
    // Starts the busy mark: ColaDoSuperBitmap answers True for 1.5 s.
    void MarcaOcupado();
    // The export region of DesenhaVetores: the current page's vector objects
    // in pixels, cut to the view (empty when none).
    platform::TRect RegiaoExportacao();
    // Width and height of the client area (the viewport).
    std::int32_t LarguraCliente() const;
    std::int32_t AlturaCliente() const;

    // ---- redraw requests (objv_redraw.cpp) ----
    void ReDesenha();
    void ReDesenhaMarcado();
    void ReDesenhaEste(std::int32_t objeto);
    void ReDesenhaEste13d71(std::int32_t objeto);
    void ApagaEste2(std::int32_t objeto);
    void ReDesenhaEste2(std::int32_t objeto);
    void ReDesenhaEsteComFundo(std::int32_t objeto);
    void ReDesenhaEste3(std::int32_t objeto);
    void ReDesenhaEste4(std::int32_t objeto);  // inert: no rectangle of the view gives it a place
    void ReDesenhaEste7(std::int32_t objeto);
    void ReDesenhaEsteObjetoPagina1(std::int32_t objeto, bool todosFilhos, bool usaCache, std::int32_t reservado = 0);
    void ReDesenhaClipandoOObjetoComfundo(std::int32_t objeto, bool flag = false);
    void ReDesenhaClipandoARegiao(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    void ReDesenhaClipandoAsRegioes(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                                    std::int32_t y3, std::int32_t x4, std::int32_t y4);
    void DefineClipingDasRegioes(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                                 std::int32_t y3, std::int32_t x4, std::int32_t y4);
    void ResetDrawing1();
    void SuperBmpAtualize1();
    void SuperBmpAtualizeObje1();
    void SuperBmpAtualizeEsteObje1();
    // The region of the later objects on the same page that meet `objeto`
    // and have no clip exclusion; nullopt when none.
    std::optional<platform::TRegion> RegionObjetosQueEstaoSobreEste(std::int32_t objeto);
    bool ClipeObjetosQueEstaoSobreEste(platform::TCanvas& c, std::int32_t objeto);
    void ClipaObjetosSobreEste(platform::TCanvas& c, std::optional<platform::TRegion>& regiao);

    // ---- editing operations on page objects (objv_edit.cpp) ----
    void Acrescenta(const TObjvObjeto& registro);
    void Retorna(std::int32_t objeto, TObjvObjeto& registro);
    void Apaga();
    void Copia();
    void Cola();
    std::int32_t Adiciona1(std::int32_t tipo, std::int32_t pagina, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                           std::int32_t y2);
    void ParaFrente();
    void ParaTras();
    void Le();
    // Stores the visibility text into every vector object of SelecaoVetores.
    void PoeVisivelSelecao(std::string_view texto);

    // ---- mouse and keys (objv_input.cpp) ----
    // The inherited mouse events get page coordinates.
    using TObjvMouseEvent = std::function<void(TObjv* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                               std::int32_t X, std::int32_t Y)>;
    using TObjvMouseMoveEvent =
        std::function<void(TObjv* Sender, Qt::KeyboardModifiers Shift, std::int32_t X, std::int32_t Y)>;
    TObjvMouseEvent OnMouseDown, OnMouseUp;
    TObjvMouseMoveEvent OnMouseMove;
    std::function<void(TObjv* Sender)> OnDblClick;
    std::function<void(TObjv* Sender, int& Key, Qt::KeyboardModifiers Shift)> OnKeyDown;
    // The gestures, with pixel positions of the client area as the window
    // system gives them.
    void MouseDown(Qt::MouseButton botao, Qt::KeyboardModifiers shift, std::int32_t X, std::int32_t Y);
    void MouseMove(Qt::KeyboardModifiers shift, std::int32_t X, std::int32_t Y);
    void MouseUp(Qt::MouseButton botao, Qt::KeyboardModifiers shift, std::int32_t X, std::int32_t Y);
    void DblClick();
    // Virtual-key codes: 46 Delete, 37..40 the arrows.
    void KeyDown(int& key, Qt::KeyboardModifiers shift);
    // Attaches an end of `ligacao` to the pin of vector object n under (x, y)
    // (page units relative to the view); true when that completed the link.
    bool LigaPino(TObjvVetorial& ligacao, std::int32_t n, std::int32_t x, std::int32_t y);
    // Deletes the selected vector objects (whole), or the current one (or its
    // point named by CodigoToque).
    void ApagaVetoresSelecionados();
    // The cursor value: 0 default, the platform's negative standard cursors,
    // or a slot of the screen's cursor table.
    std::int32_t Cursor() const { return cursor_; }
    void SetCursor(std::int32_t c);
    bool Construindo = false;          // ObjetoEmConstrucao is being drawn
    bool ArrasteVetor = false;         // a vector selection is being dragged
    bool Faixa = false;                // the rubber band is being dragged
    bool IgnoraProximoClique = false;  // swallows the press that follows a double-click
    std::int32_t ModoArraste = 0;      // the handle a page-object frame follows (1..8)
    platform::TRect RetAntes{}, RetDepois{};  // a vector drag's selection before and after

    // ---- repaint request state (read by the renderer, built by the redraw
    // requests; see drawing/README.md) ----
    bool SoArea = false;              // only page objects meeting AreaRedesenho1
    std::int32_t PaiExcluido = -1;    // page objects contained in it (and their vectors) are left out
    bool SemObjetosPagina = false;    // the area is cleared, no page object painted
    bool ModoRegiao = false;          // Paint repaints the two stored areas
    bool DesenhaFora = false;         // page objects outside the client area are painted too
    bool BufferDuplo = false;         // whole repaints go through SuperBitmap
    bool CacheVetores = false;        // the vector layer is cached (taken from ModoSuperBitmap)
    bool ExportaRegiao = false;       // vectors drawn into a bitmap of RegiaoExportacao
    bool Superamostra = false;        // ... three times larger and filtered down
    std::int32_t ObjetoClipe = -1;    // pending clip-object index of ClipaObjetosSobreEste
    // Throttled copying from SuperBitmap (ms of the tick count).
    bool AtualizacaoLimitada = false;  // the throttle switch
    bool ColagemSuspensa = false;
    std::int32_t IntervaloBase = 100;
    std::int32_t LimiteRenovacao = 2000;  // older full refreshes drop ListaAtualiza
    std::int32_t UltimoObjetoColado = 0;
    std::int32_t TempoUltimoObjetoColado = 0;
    std::int32_t RepeticoesColagem = 0;
    std::int32_t TempoUltimaRenovacao = 0;
    std::int32_t TempoUltimaCopia = 0;
    bool Ocupado = false;
    std::int32_t TempoOcupado = 0;
    // The page border: a dotted line 4 units right of and below a page of
    // this size (both at least 1), unless hidden.
    std::int32_t BordaPaginaX = 0;
    std::int32_t BordaPaginaY = 0;
    bool OcultaBordaPagina = false;

protected:
    bool event(QEvent* e) override;
    // The viewport shows its own image: its paints and size changes reach it.
    bool viewportEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int, int) override {}

private:
    class Surface_;
    void AtualizaRolagem();
    void GuardaNoObjetoAtual(const std::function<void(TObjvObjeto&)>& f);
    bool NaSelecao(std::int32_t i) const;
    platform::TRect RetanguloTela(const TObjvObjeto& o) const;
    std::int32_t AjustaGrade(std::int32_t v, double& passo, std::int32_t origem);
    void ContornoInvertido(const platform::TRect& r);
    void InverteLinhaArraste();  // linha_, drawn or erased
    void DesenhaContornos();
    void RenumeraLigacoes(const std::function<std::int32_t(std::int32_t)>& novo);
    // The page-object arrows after page objects moved in their list:
    // novoIndice[i] is object i's new index, 0 when it was deleted.
    void RenumeraLigacoesDePagina(const std::vector<std::int32_t>& novoIndice);
    TObjvVetorial* NovoVetor(const char* tag);
    foundation::TIMem32* CriaLista(const char* tag, std::int32_t tamanho, std::int32_t crescimento, bool zera);

    // Input's own state (objv_input.cpp).
    void MouseDownPagina(Qt::MouseButton botao, Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y);
    void MouseMovePagina(Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y);
    void MouseUpPagina(std::int32_t x, std::int32_t y);
    void MouseDownVetor(Qt::MouseButton botao, Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y);
    void MouseMoveVetor(Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y);
    void MouseUpVetor(Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y);
    bool CancelaGesto(std::int32_t x, std::int32_t y);
    void MostraMoldura();
    void TerminaObjeto(std::int32_t x, std::int32_t y);
    void IniciaLigacao(std::int32_t n, std::int32_t x, std::int32_t y);
    void AplicaArraste(std::int32_t x, std::int32_t y);
    void InverteAlcasVetor(std::int32_t i);
    void MoveEspaco(const platform::TRect& faixa, std::int32_t sinal);
    void SelecionaVetoresPorFaixa(const platform::TRect& faixa);
    void AbreAtributos();
    bool DentroDeOutro(std::int32_t i);
    void ChamaOnAdiciona(std::int32_t i);
    void RepintaModo(std::int32_t modo);
    bool adicionando_ = false, redimensionando_ = false, movendo_ = false;
    platform::TRect retGuardado_{};
    std::int64_t ancoraX_ = 0, ancoraY_ = 0;  // page units: the offset may lie at the range's edge
    bool temRetAntes_ = false;
    std::int32_t cursor_ = 0;

    // Painting's own state (objv_paint.cpp, objv_redraw.cpp).
    void AlcasObjeto(platform::TCanvas& c, std::int32_t i);
    void DesenhaGrade(platform::TCanvas& c);
    void DesenhaFiguraFundo(platform::TCanvas& c, std::int32_t left, std::int32_t top);
    // The background picture stretched to w x h, made again only when the
    // picture (its pixels or transparency) or the size changed.
    const platform::TBitmap& FundoEsticadoDe(std::int32_t w, std::int32_t h);
    struct FundoGuardado {
        std::unique_ptr<platform::TBitmap> imagem;
        std::int64_t chave = 0;  // the picture's QImage cache key when it was made
        std::optional<platform::TColor> transparente;
    } fundoEsticado_;
    void DesenhaBordaPagina(platform::TCanvas& c);
    void PintaObjetosPagina(platform::TCanvas& c);
    void DesenhaVetoresEm(std::int32_t passo, platform::TCanvas& c, std::int32_t offX, std::int32_t offY);
    platform::TRect AreaDoObjeto(std::int32_t i) const;
    // A page object's rectangle in view units (page minus XEsquerda, YTopo).
    platform::TRect NaVista(const TObjvObjeto& o) const;
    void MostraTela(const platform::TRect& r);
    void NeutralizaPedido();
    // AreaRedesenho1 for an object-bound request: the object's area grown by
    // d (shrunk when negative); a negative object grows the previous area
    // once more. False when there is nothing to draw.
    bool PreparaArea(std::int32_t objeto, std::int32_t d);
    // The common path of the one-object redraws: the off-screen copy first,
    // then the object's area grown (or shrunk) by `d`, rendered in `modo`.
    void RedesenhaObjeto(std::int32_t objeto, std::int32_t d, std::int32_t modo);
    void Renderiza();
    void ColaRetangulo(std::int32_t i);
    std::unique_ptr<platform::TBitmap> fundoVetores_;
    std::int32_t paginaFundoVetores_ = 0;
    std::unique_ptr<platform::TBitmap> bitmapArea_;
    platform::TRect areaPx1_{}, areaPx2_{};  // the partial modes' areas in pixels, right and bottom outside
    std::int32_t pintura_ = 0;               // DesenhaPagina calls in progress
    Surface_* surface_ = nullptr;
    std::int32_t numObjs_ = 0;
    std::int32_t ox1_ = 0, oy1_ = 0, ox2_ = 100, oy2_ = 100;
    std::string texto_, titulo_;
    TColor corFrente_ = 0;
    TColor corFundo_ = platform::clWindow;
    std::int32_t borda_ = 0, tipo_ = 0;
    std::int32_t zoom_ = 100;
    std::int32_t marcado_ = 0;
    // Drag feedback state.
    bool arrasteVisivel_ = false;
    bool arrasteRedimensiona_ = false;
    platform::TRect arrasteInicio_{};
    std::int32_t pegaX_ = 0, pegaY_ = 0;
    bool linhaVisivel_ = false;
    platform::TRect linha_{};
};

}  // namespace drawing
