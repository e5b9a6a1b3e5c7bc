// The object view's model: construction and destruction, properties, page
// objects, scrolling, zoom conversion, grid snapping, hit tests, selection and
// the inverted drag feedback.
#include "drawing/objv.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "drawing/objv_geometry.h"
#include "drawing/objv_vector_draw.h"
#include "foundation/round_int32.h"
#include "foundation/tolerant_number.h"
#include "platform/ui/arrow_keys.h"
#include "platform/base/muldiv.h"

namespace drawing {

using platform::TRect;

namespace {

// Element sizes of the internal lists.
constexpr std::int32_t kTamanhoBloco = 12;     // page-object index and two spare words
// AdicionaLigacao reads and writes each entry as two int32.
constexpr std::int32_t kTamanhoLigacao = 8;    // from, to
// One int32 object index per entry, queued by MarcaParaAtualizar.
constexpr std::int32_t kTamanhoAtualiza = 4;
constexpr std::int32_t kTamanhoFundo = sizeof(TObjvFundo);

void preparaLista(foundation::TIMem32& l, std::int32_t tamanho, std::int32_t crescimento, bool zera) {
    l.elementSize = tamanho;
    l.growthStep = crescimento;
    l.zeroFill = zera;
}

}  // namespace

// ---------------------------------------------------------------- surface

class TObjv::Surface_ : public platform::CanvasWidget {
public:
    explicit Surface_(TObjv* view) : view_(view) {}

protected:
    // The image is shown when the paint message ends: no update requests meanwhile.
    void Paint() override {
        // pintura_ counts paints in progress; the local struct's destructor lowers it again
        // however Paint leaves.
        ++view_->pintura_;
        struct Fim {
            TObjv* v;
            ~Fim() { --v->pintura_; }
        } fim{view_};
        view_->Paint();
    }

private:
    TObjv* view_;
};

TObjv::TObjv(platform::Component* owner, QWidget* parent) : platform::Control<QAbstractScrollArea>(owner, parent) {
    // The object lists grow zero-filled, so new objects start zeroed; the link, update and
    // background lists do not.
    preparaLista(ListaObjetos, sizeof(TObjvObjeto), 30, true);
    preparaLista(ListaCopiaObjetos, sizeof(TObjvObjeto), 30, true);
    preparaLista(ListaBloco, kTamanhoBloco, 30, true);
    preparaLista(ListaLigacoes, kTamanhoLigacao, 10, false);
    preparaLista(ListaAtualiza, kTamanhoAtualiza, 100, false);
    preparaLista(CacheFundos, kTamanhoFundo, 30, false);
    surface_ = new Surface_(this);
    setViewport(surface_);
    surface_->setMouseTracking(true);  // cursors follow the mouse over the drawing
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Qt's slider actions map onto the platform's scroll codes.
    auto liga = [this](QScrollBar* sb, Qt::Orientation barra) {
        // Only the four step actions become Rola calls; a dragged slider is applied once, on
        // release, through sbPosicao.
        QObject::connect(sb, &QScrollBar::actionTriggered, this, [this, barra](int acao) {
            switch (acao) {
                case QAbstractSlider::SliderSingleStepSub: Rola(barra, sbLinhaAntes, 0); break;
                case QAbstractSlider::SliderSingleStepAdd: Rola(barra, sbLinhaDepois, 0); break;
                case QAbstractSlider::SliderPageStepSub: Rola(barra, sbPaginaAntes, 0); break;
                case QAbstractSlider::SliderPageStepAdd: Rola(barra, sbPaginaDepois, 0); break;
                default: break;
            }
        });
        QObject::connect(sb, &QScrollBar::sliderReleased, this,
                         [this, sb, barra] { Rola(barra, sbPosicao, sb->sliderPosition()); });
    };
    liga(horizontalScrollBar(), Qt::Horizontal);
    liga(verticalScrollBar(), Qt::Vertical);
    resize(200, 150);
    IniciaModelo();
    // What the window's creation does: the scroll ranges and the vector offset.
    AtualizaRolagem();
    // Both offsets start at 1, the lowest position of the scroll ranges.
    DeslocVetorX = DeslocVetorY = 1;
}

TObjv::~TObjv() {
    // The cache owns its bitmaps, so they are deleted before the list is cleared.
    for (std::int32_t i = 0; i < CacheFundos.count; ++i) delete CacheFundos.Item<TObjvFundo>(i)->bitmap;
    CacheFundos.Clear();
    ListaAtualiza.Clear();
    ListaLigacoes.Clear();
    ListaObjetos.Clear();
    // Unless MantemObjetos is set, each copied object's data block goes back to the platform arena
    // and its handle is zeroed.
    if (!MantemObjetos)
        for (std::int32_t i = 0; i < ListaCopiaObjetos.count; ++i) {
            auto* o = ListaCopiaObjetos.Item<TObjvObjeto>(i);
            platform::arenaFree(platform::hostPointer(o->dados));
            o->dados = 0;
        }
    ListaCopiaObjetos.Clear();
    ListaBloco.Clear();
    LimpaVetores();
    LiberaModelo();
    delete SelecaoVetores;
    SelecaoVetores = nullptr;
    delete ListaGrupo;
    ListaGrupo = nullptr;
}

platform::CanvasWidget& TObjv::Surface() { return *surface_; }
platform::TCanvas& TObjv::Canvas() { return surface_->Canvas(); }

bool TObjv::event(QEvent* e) {
    // Arrow keys the platform claims are used up before the scroll area can scroll with them.
    if (platform::claimArrowKey(e)) return true;
    return QAbstractScrollArea::event(e);
}

bool TObjv::viewportEvent(QEvent* e) {
    switch (e->type()) {
        case QEvent::Paint:
            // Paint is not passed to the scroll area; the surface draws through its own Paint
            // override.
            return false;
        case QEvent::Resize:
            // The view's own size handling first, then the image follows the
            // viewport and is painted anew before it is next shown.
            QAbstractScrollArea::viewportEvent(e);
            return false;
        default:
            return QAbstractScrollArea::viewportEvent(e);
    }
}

void TObjv::resizeEvent(QResizeEvent* e) {
    // A stretched background is saved at the old size: it is made again.
    if (FundoEsticado) LiberaFundo(-1, PaginaAtual);
    QAbstractScrollArea::resizeEvent(e);
}

// ---------------------------------------------------------------- properties

void TObjv::SetNumObjs(std::int32_t n) {
    if (n <= 0) {
        ListaObjetos.Clear();
        numObjs_ = 0;
        return;
    }
    ListaObjetos.SetCount(n);
    numObjs_ = ListaObjetos.count;
}

void TObjv::GuardaNoObjetoAtual(const std::function<void(TObjvObjeto&)>& f) {
    // Objects are 1-based. When Objeto is 0 or out of range, only the view's own field changes.
    if (Objeto >= 1 && Objeto <= numObjs_) f(*ObjetoPorIndice(Objeto));
}

void TObjv::SetOx1(std::int32_t v) { ox1_ = v; GuardaNoObjetoAtual([v](TObjvObjeto& o) { o.x1 = v; }); }
void TObjv::SetOy1(std::int32_t v) { oy1_ = v; GuardaNoObjetoAtual([v](TObjvObjeto& o) { o.y1 = v; }); }
void TObjv::SetOx2(std::int32_t v) { ox2_ = v; GuardaNoObjetoAtual([v](TObjvObjeto& o) { o.x2 = v; }); }
void TObjv::SetOy2(std::int32_t v) { oy2_ = v; GuardaNoObjetoAtual([v](TObjvObjeto& o) { o.y2 = v; }); }

// GradeXr may be fractional; half-even rounding turns 2.5 into 2.
std::int32_t TObjv::GradeX() const { return foundation::RoundHalfEven32(GradeXr); }
std::int32_t TObjv::GradeY() const { return foundation::RoundHalfEven32(GradeYr); }

void TObjv::SetTexto(std::string_view s) {
    texto_ = s;
    GuardaNoObjetoAtual([s](TObjvObjeto& o) { o.texto.set(s); });
}
void TObjv::SetTitulo(std::string_view s) {
    titulo_ = s;
    GuardaNoObjetoAtual([s](TObjvObjeto& o) { o.titulo.set(s); });
}
void TObjv::SetCorFrente(TColor c) { corFrente_ = c; GuardaNoObjetoAtual([c](TObjvObjeto& o) { o.corFrente = c; }); }
void TObjv::SetCorFundo(TColor c) { corFundo_ = c; GuardaNoObjetoAtual([c](TObjvObjeto& o) { o.corFundo = c; }); }
void TObjv::SetBorda(std::int32_t v) {
    borda_ = v;
    // The object holds border and type as 16-bit values, so the cast narrows them.
    GuardaNoObjetoAtual([v](TObjvObjeto& o) { o.borda = std::int16_t(v); });
}
void TObjv::SetTipo(std::int32_t v) {
    tipo_ = v;
    GuardaNoObjetoAtual([v](TObjvObjeto& o) { o.tipo = std::int16_t(v); });
}

// ---------------------------------------------------------------- page objects

TObjvObjeto* TObjv::oAdiciona(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    ListaObjetos.SetCount(numObjs_ + 1);
    numObjs_ = ListaObjetos.count;
    auto* o = ObjetoPorIndice(numObjs_);
    o->oculto = 0;
    // Link state, container and own state start at -1 (none), with the object visible.
    o->estadoVinculo = -1;
    o->conteiner = -1;
    o->reservado140 = 0;
    o->reservado137 = 0;
    o->estadoProprio = -1;
    if (o->pagina == -1) o->pagina = 0;
    // Coordinates arrive in view terms and are stored in page terms: x1 10 with XEsquerda 50 is
    // stored as 60.
    const TRect r = DeslocaRetangulo({x1, y1, x2, y2}, XEsquerda, YTopo);
    o->x1 = r.Left, o->y1 = r.Top, o->x2 = r.Right, o->y2 = r.Bottom;
    return o;
}

void TObjv::RedimensionaSimples(std::int32_t n) {
    ListaObjetos.SetCount(n);
    numObjs_ = n;
}

void TObjv::InsereSimples(std::int32_t i, std::int32_t n) {
    if (n <= 0 || i < 1) return;
    ListaObjetos.currentIndex = 0;
    // i is 1-based; list positions are 0-based.
    ListaObjetos.InsertRange(i - 1, n, true);
    // Inserted objects are zeroed explicitly.
    for (std::int32_t k = 0; k < n; ++k) std::memset(static_cast<void*>(ObjetoPorIndice(i + k)), 0, sizeof(TObjvObjeto));
    numObjs_ = ListaObjetos.count;
}

void TObjv::ApagaSimples(std::int32_t i, std::int32_t n) {
    if (n <= 0 || i < 1) return;
    ListaObjetos.currentIndex = 0;
    ListaObjetos.RemoveRange(i - 1, n, true);
    numObjs_ = ListaObjetos.count;
}

TRect TObjv::NaVista(const TObjvObjeto& o) const {
    // The reverse of oAdiciona's shift: page coordinates back to view coordinates.
    return DeslocaRetangulo({o.x1, o.y1, o.x2, o.y2}, -std::int64_t{XEsquerda}, -std::int64_t{YTopo});
}

TRect TObjv::RetanguloTela(const TObjvObjeto& o) const {
    const std::int64_t x = XEsquerda, y = YTopo;
    // The scroll offset is subtracted in 64 bits and the result scaled by the zoom.
    return {PaginaParaTela(o.x1 - x), PaginaParaTela(o.y1 - y), PaginaParaTela(o.x2 - x), PaginaParaTela(o.y2 - y)};
}

void TObjv::mm(std::int32_t i) {
    // No handles for an invalid index or in presentation mode.
    if (i < 1 || i > numObjs_ || ModoApresentacao) return;
    AlcasObjeto(Canvas(), i);
    surface_->update();
}

// 0 means no object and is never part of the selection.
bool TObjv::NaSelecao(std::int32_t i) const { return i != 0 && ListaBloco.IndexOfLong(i) >= 0; }

void TObjv::Marca(std::int32_t i) {
    // mm runs for each selected object when the selection is dropped, and for the old and new
    // marks only when they are outside it. A new mark inside the selection keeps the selection.
    const bool novoNaSelecao = NaSelecao(i);
    const bool antigoNaSelecao = NaSelecao(marcado_);
    if (ListaBloco.count > 0 && !novoNaSelecao) {
        for (std::int32_t k = 0; k < ListaBloco.count; ++k) mm(*ListaBloco.Item<std::int32_t>(k));
        ListaBloco.SetCount(0);
    }
    if (!antigoNaSelecao) mm(marcado_);
    marcado_ = i;
    if (i != 0 && !novoNaSelecao) mm(i);
}

void TObjv::SelecionaMaisEsteObjeto(std::int32_t i) {
    if (i == 0) return;
    // A lone mark becomes the selection's first item before another object joins.
    if (ListaBloco.count == 0 && marcado_ != 0) {
        ListaBloco.SetCount(1);
        *ListaBloco.Item<std::int32_t>(0) = marcado_;
    }
    // An object already selected only becomes the mark; it is not added twice.
    if (NaSelecao(i)) {
        marcado_ = i;
        return;
    }
    ListaBloco.SetCount(ListaBloco.count + 1);
    *ListaBloco.Item<std::int32_t>(ListaBloco.count - 1) = i;
    marcado_ = i;
    mm(i);
}

void TObjv::SelecionaTudo() {
    // Every index 1..numObjs_ is selected, whatever its page.
    ListaBloco.SetCount(numObjs_);
    for (std::int32_t i = 0; i < numObjs_; ++i) *ListaBloco.Item<std::int32_t>(i) = i + 1;
    surface_->Invalidate();
}

// ---------------------------------------------------------------- zoom and grid

std::int32_t TObjv::PaginaParaTela(std::int64_t v) const {
    // A fractional zoom uses the double ZoomReal with half-even rounding; an integer zoom uses
    // MulDiv clamped to int32. At zoom 150, 10 becomes 15.
    if (ZoomFracionario) return foundation::RoundHalfEven32(double(v) * ZoomReal / 100.0);
    return platform::MulDivClamped(v, zoom_, 100);
}

std::int32_t TObjv::TelaParaPagina(std::int64_t v) const {
    // A fractional zoom of 0 maps everything to 0 instead of dividing by zero.
    if (ZoomFracionario) return ZoomReal == 0 ? 0 : foundation::RoundHalfEven32(double(v) * 100.0 / ZoomReal);
    return platform::MulDivClamped(v, 100, zoom_);
}

std::int32_t TObjv::AjustaGrade(std::int32_t v, double& passo, std::int32_t origem) {
    // Snapping works only in vector mode, while adding, or while editing an object.
    if (!(ModoVetorial || Adiciona || EditandoObjeto)) return v;
    // passo is the caller's own field (by reference), so a 0 grid step is stored back as 1.
    if (passo == 0) passo = 1;
    if (passo == 1 || !Grade) return v;
    // Example: step 10, origin 0, v 24: q = 25/10 = 2.5, truncated to 2, r = 20; vector mode gives
    // 19.
    const double q = (double(v) + origem + 1) / passo;
    // Past the 64-bit range the truncation fails and rounding is used.
    const bool cabe = std::isfinite(q) && std::fabs(q) < 9.2e18;
    const double t = cabe ? std::trunc(q) : double(foundation::RoundHalfEven(q));
    const std::int32_t r = foundation::RoundHalfEven32(passo * t - origem);
    return ModoVetorial ? foundation::Clamp32(std::int64_t{r} - 1) : r;
}

std::int32_t TObjv::AjustaGradeX(std::int32_t v) { return AjustaGrade(v, GradeXr, XEsquerda); }
std::int32_t TObjv::AjustaGradeY(std::int32_t v) { return AjustaGrade(v, GradeYr, YTopo); }

void TObjv::AjustaVetorNaGrade(std::int32_t i) {
    if (i < 0 || i >= ContaVetores()) return;
    auto* v = VetorPorIndice(i);
    auto* p = PontosDe(*v);
    if (!p) return;
    // For vector types 3, 4, 6, 17 and 27 only the first two points are snapped.
    const bool doisPontos = v->tipo == 3 || v->tipo == 4 || v->tipo == 6 || v->tipo == 17 || v->tipo == 27;
    const std::int32_t pontos = v->numPontos;
    const std::int32_t n = doisPontos ? std::min(pontos, 2) : pontos;
    for (std::int32_t k = 0; k < n; ++k) {
        // An axis whose step is 1 or less is left alone.
        if (GradeXr > 1) p[k].x = AjustaGradeX(p[k].x);
        if (GradeYr > 1) p[k].y = AjustaGradeY(p[k].y);
    }
}

void TObjv::PoeRetanguloObjeto(std::int32_t i, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    // Index 0 is ignored. As in oAdiciona, view coordinates are stored shifted by the scroll
    // offsets.
    if (i == 0) return;
    auto* o = ObjetoPorIndice(i);
    const TRect r = DeslocaRetangulo({x1, y1, x2, y2}, XEsquerda, YTopo);
    o->x1 = r.Left, o->y1 = r.Top, o->x2 = r.Right, o->y2 = r.Bottom;
}

// ---------------------------------------------------------------- scrolling

void TObjv::AtualizaRolagem() {
    // Ranges start at 1 and their maximum is at least 1, so a small page still has a valid range.
    horizontalScrollBar()->setRange(1, std::max(1, MaximoX));
    verticalScrollBar()->setRange(1, std::max(1, MaximoY));
    horizontalScrollBar()->setValue(DeslocVetorX);
    verticalScrollBar()->setValue(DeslocVetorY);
    surface_->Invalidate();
}

void TObjv::DefineTamanhoPagina(std::int32_t w, std::int32_t h) {
    Largura = w;
    Altura = h;
    // The scroll maximum is the page size less 100: a page 1000 wide scrolls over 1..900.
    MaximoX = w - 100;
    MaximoY = h - 100;
    AtualizaRolagem();
}

void TObjv::Rola(Qt::Orientation barra, std::int32_t codigo, std::int32_t posicao) {
    // The codes must be contiguous, with sbPosicao last; others are ignored.
    if (codigo < sbLinhaAntes || codigo > sbPosicao) return;
    const bool horizontal = barra == Qt::Horizontal;
    std::int32_t& p = horizontal ? DeslocVetorX : DeslocVetorY;
    const std::int32_t maximo = horizontal ? MaximoX : MaximoY;
    // The page step is half the view's extent less 17: a width of 417 steps by 200.
    const std::int32_t passo = ((horizontal ? width() : height()) - 17) / 2;
    // Positions stay within the scroll bar's range 1..maximum.
    const std::int32_t fim = std::max(1, maximo);
    switch (codigo) {
        // Line steps move 5 units.
        case sbLinhaAntes: if (p > 1) p = std::max(1, p - 5); break;
        case sbLinhaDepois: if (p < maximo) p = std::min(fim, p + 5); break;
        case sbPaginaAntes: if (p > 1) p = std::max(1, p - passo); break;
        case sbPaginaDepois: if (p < maximo) p = std::min(fim, p + passo); break;
        // Only sbPosicao reaches here; the slider position is clamped to 1..fim.
        default: p = std::clamp(posicao, 1, fim); break;
    }
    QScrollBar* sb = horizontal ? horizontalScrollBar() : verticalScrollBar();
    // Inside a slider action Qt applies the slider position after the handler.
    sb->setSliderPosition(p);
    sb->setValue(p);
    (horizontal ? XEsquerda : YTopo) = p;
    DesenhaPagina(0, 0, LarguraCliente() - 1, AlturaCliente() - 1);
}

// ---------------------------------------------------------------- hit tests

std::int32_t TObjv::AchaObjeto(std::int32_t x, std::int32_t y) {
    AchouBordaX = AchouBordaY = 0;
    // The tolerance is 3 screen pixels in page units: 6 at zoom 50.
    const std::int32_t e = TelaParaPagina(3);
    const std::int64_t px = std::int64_t{x} + XEsquerda, py = std::int64_t{y} + YTopo;
    // Walks from the last object to the first, so where objects overlap the one latest in the list
    // wins.
    for (std::int32_t i = numObjs_; i >= 1; --i) {
        const auto& o = *ObjetoPorIndice(i);
        if (PaginaAtual != -1 && o.pagina != PaginaAtual) continue;
        // Only the marked object is hit up to e outside its box.
        const std::int64_t folga = i == marcado_ ? e : 0;
        if (px < o.x1 - folga || px > o.x2 + folga || py < o.y1 - folga || py > o.y2 + folga) continue;
        // In super-bitmap mode, objects hidden by their own flag or by a container's state are
        // skipped.
        if (ModoSuperBitmap && ObjetoOculto(i)) continue;
        if (std::abs(px - o.x1) <= e) AchouBordaX = 1;
        // Right is tested after left, so in an object narrower than the tolerance the right edge
        // wins.
        if (std::abs(px - o.x2) <= e) AchouBordaX = 2;
        if (std::abs(py - o.y1) <= e) AchouBordaY = 1;
        if (std::abs(py - o.y2) <= e) AchouBordaY = 2;
        return i;
    }
    // A miss gives -1, never 0.
    return -1;
}

bool TObjv::ObjetoOculto(std::int32_t i) {
    // A chain of containers that comes back on itself ends the walk after
    // every object was seen once.
    for (std::int32_t passos = 0; passos <= numObjs_; ++passos) {
        const auto& o = *ObjetoPorIndice(i);
        const std::int32_t c = o.conteiner;
        // The walk ends at an object without a valid container, and that object's flag decides. A
        // contained object's own oculto flag is therefore never read.
        if (c < 1 || c > numObjs_) return o.oculto != 0;
        const std::int32_t s = ObjetoPorIndice(c)->estadoProprio;
        // Hidden when a container has a state and the object is bound to a different one:
        // container state 2 with link 1 hides it. -1 on either side means unbound.
        if (s >= 0 && o.estadoVinculo >= 0 && s != o.estadoVinculo) return true;
        i = c;
    }
    return false;
}

void TObjv::AdicionaLigacao(std::int32_t a, std::int32_t b) {
    // A repeated (a, b) pair is ignored; (b, a) is a separate link.
    for (std::int32_t k = 0; k < ListaLigacoes.count; ++k) {
        const auto* l = ListaLigacoes.Item<std::int32_t>(k);
        if (l[0] == a && l[1] == b) return;
    }
    ListaLigacoes.SetCount(ListaLigacoes.count + 1);
    auto* l = ListaLigacoes.Item<std::int32_t>(ListaLigacoes.count - 1);
    l[0] = a;
    l[1] = b;
}

// ---------------------------------------------------------------- saved backgrounds

void TObjv::GuardaFundo(std::int32_t i, std::int32_t chave) {
    // Freeing first keeps one entry per object-and-key pair.
    LiberaFundo(i, chave);
    const auto& o = *ObjetoPorIndice(i);
    const TRect r = RetanguloTela(o);
    // Sized to the object's screen rectangle; negative sizes become 0.
    auto* b = new platform::TBitmap(std::max(0, r.Right - r.Left), std::max(0, r.Bottom - r.Top));
    b->Canvas().CopyRect({0, 0, b->Width(), b->Height()}, Canvas(),
                         {r.Left - 1, r.Top - 1, r.Left - 1 + b->Width(), r.Top - 1 + b->Height()});
    CacheFundos.SetCount(CacheFundos.count + 1);
    *CacheFundos.Item<TObjvFundo>(CacheFundos.count - 1) = {i, chave, b};
}

platform::TBitmap* TObjv::AchaFundo(std::int32_t i, std::int32_t chave) {
    for (std::int32_t k = 0; k < CacheFundos.count; ++k) {
        const auto* f = CacheFundos.Item<TObjvFundo>(k);
        // The bitmap stays owned by the cache; callers must not delete it.
        if (f->objeto == i && f->chave == chave) return f->bitmap;
    }
    return nullptr;
}

void TObjv::LiberaFundo(std::int32_t i, std::int32_t chave) {
    for (std::int32_t k = 0; k < CacheFundos.count; ++k) {
        const auto* f = CacheFundos.Item<TObjvFundo>(k);
        if (f->objeto != i || f->chave != chave) continue;
        delete f->bitmap;
        // Only the first match is freed; GuardaFundo keeps pairs unique.
        CacheFundos.DeleteRange(k, 1, true);
        return;
    }
}

void TObjv::MarcaParaAtualizar(std::int32_t i) {
    // Each index is queued once, but the pending flag is set on every call.
    if (ListaAtualiza.IndexOfLong(i) < 0) {
        ListaAtualiza.SetCount(ListaAtualiza.count + 1);
        *ListaAtualiza.Item<std::int32_t>(ListaAtualiza.count - 1) = i;
    }
    AtualizacaoPendente = true;
}

// ---------------------------------------------------------------- block selection

TRect TObjv::RetanguloBloco() {
    // Extreme start values let the first object replace them; an empty selection gives an all-zero
    // rectangle.
    RetBloco = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    if (ListaBloco.count == 0) RetBloco = {};
    for (std::int32_t k = 0; k < ListaBloco.count; ++k) {
        const auto& o = *ObjetoPorIndice(*ListaBloco.Item<std::int32_t>(k));
        RetBloco.Left = std::min(RetBloco.Left, std::int32_t{o.x1});
        RetBloco.Top = std::min(RetBloco.Top, std::int32_t{o.y1});
        RetBloco.Right = std::max(RetBloco.Right, std::int32_t{o.x2});
        RetBloco.Bottom = std::max(RetBloco.Bottom, std::int32_t{o.y2});
    }
    // RetBloco keeps page coordinates; the returned copy is in view coordinates.
    return DeslocaRetangulo(RetBloco, -std::int64_t{XEsquerda}, -std::int64_t{YTopo});
}

void TObjv::SelecionaPorFaixa() {
    // A band dragged up or to the left is the same band.
    TRect f = RetArraste;
    if (f.Left > f.Right) std::swap(f.Left, f.Right);
    if (f.Top > f.Bottom) std::swap(f.Top, f.Bottom);
    // The band is moved into page coordinates before testing.
    f = DeslocaRetangulo(f, XEsquerda, YTopo);
    for (std::int32_t i = numObjs_; i >= 1; --i) {
        const auto& o = *ObjetoPorIndice(i);
        if (PaginaAtual != -1 && o.pagina != PaginaAtual) continue;
        // Any overlap counts, edges included; an object need not lie fully inside the band.
        if (f.Left > o.x2 || f.Right < o.x1 || f.Top > o.y2 || f.Bottom < o.y1) continue;
        std::int32_t escolhido = i;
        // OnAntesFocou may replace the index or reject it with a negative value.
        if (OnAntesFocou) OnAntesFocou(this, escolhido);
        if (escolhido < 0) continue;
        // Hits are appended to any selection already there.
        ListaBloco.SetCount(ListaBloco.count + 1);
        *ListaBloco.Item<std::int32_t>(ListaBloco.count - 1) = escolhido;
    }
    // A band that hits exactly one object marks it instead of leaving a one-item selection.
    if (ListaBloco.count == 1) {
        const std::int32_t unico = *ListaBloco.Item<std::int32_t>(0);
        ListaBloco.SetCount(0);
        Marca(unico);
    }
}

// ---------------------------------------------------------------- drag feedback

void TObjv::ContornoInvertido(const TRect& r) {
    auto& c = Canvas();
    {
        // The inverted pen's scope ends before the surface is asked to repaint.
        const TracoInvertido traco(c);
        c.Rectangle(PaginaParaTela(r.Left), PaginaParaTela(r.Top), PaginaParaTela(r.Right), PaginaParaTela(r.Bottom));
    }
    surface_->update();
}

void TObjv::DesenhaContornos() {
    // With no selection the drag rectangle itself is outlined; otherwise each selected object is
    // outlined, moved by the drag offset.
    if (ListaBloco.count == 0) {
        ContornoInvertido(RetArraste);
        return;
    }
    // The offset is how far the drag corner moved since IniciaArraste, less the scroll offset.
    // Left 100 then 130 with XEsquerda 0 draws the outlines 30 to the right.
    const std::int64_t dx = std::int64_t{RetArraste.Left} - arrasteInicio_.Left - XEsquerda;
    const std::int64_t dy = std::int64_t{RetArraste.Top} - arrasteInicio_.Top - YTopo;
    for (std::int32_t k = 0; k < ListaBloco.count; ++k) {
        const auto& o = *ObjetoPorIndice(*ListaBloco.Item<std::int32_t>(k));
        ContornoInvertido(DeslocaRetangulo({o.x1, o.y1, o.x2, o.y2}, dx, dy));
    }
}

void TObjv::IniciaArraste(const TRect& r, std::int32_t pegaX, std::int32_t pegaY) {
    // Outlines of an earlier drag are erased before the new drag starts.
    TerminaArraste();
    arrasteInicio_ = RetArraste = r;
    pegaX_ = pegaX;
    pegaY_ = pegaY;
}

void TObjv::MoveContornos(std::int32_t px, std::int32_t py) {
    // Inverted outlines drawn a second time vanish, so the old ones are drawn again to erase them
    // before moving.
    if (arrasteVisivel_) DesenhaContornos();
    const std::int64_t w = std::int64_t{RetArraste.Right} - RetArraste.Left;
    const std::int64_t h = std::int64_t{RetArraste.Bottom} - RetArraste.Top;
    // Example: grab offset 10, pointer at 115, step 10, not vector mode: 105 becomes 106/10 =
    // 10.6, truncated to 10, so Left is 100; the size is kept in 64 bits.
    RetArraste.Left = AjustaGradeX(foundation::Clamp32(std::int64_t{px} - pegaX_));
    RetArraste.Top = AjustaGradeY(foundation::Clamp32(std::int64_t{py} - pegaY_));
    RetArraste.Right = foundation::Clamp32(RetArraste.Left + w);
    RetArraste.Bottom = foundation::Clamp32(RetArraste.Top + h);
    DesenhaContornos();
    arrasteVisivel_ = true;
    // Marks a move, so TerminaArraste erases the per-object outlines.
    arrasteRedimensiona_ = false;
}

void TObjv::RedimensionaContorno(std::int32_t alca, std::int32_t px, std::int32_t py) {
    if (arrasteVisivel_) ContornoInvertido(RetArraste);
    TRect& r = RetArraste;
    // The size before the handle moves gives the ratio to keep.
    const double largura0 = std::abs(double(r.Right) - r.Left), altura0 = std::abs(double(r.Bottom) - r.Top);
    const std::int32_t x = AjustaGradeX(px), y = AjustaGradeY(py);
    // Handles 1-4 move the left, top, right and bottom sides; 5-8 move the corners clockwise from
    // top-left.
    switch (alca) {
        case 1: r.Left = x; break;
        case 2: r.Top = y; break;
        case 3: r.Right = x; break;
        case 4: r.Bottom = y; break;
        case 5: r.Left = x; r.Top = y; break;
        case 6: r.Right = x; r.Top = y; break;
        case 7: r.Right = x; r.Bottom = y; break;
        case 8: r.Left = x; r.Bottom = y; break;
        default: break;
    }
    // A flat or thin rectangle has no ratio to keep.
    if (MantemProporcao && largura0 > 0 && altura0 > 0) {
        // Example: 100 wide and 50 high gives 0.5; dragging the right side (3) to width 200 sets
        // bottom = top + 100.
        const double razao = altura0 / largura0;
        // The other side follows in 64 bits: the kept side may lie at the range's edge.
        const auto alturaPelaLargura = [&] {
            return std::int64_t{foundation::RoundHalfEven32(razao * (double(r.Right) - r.Left))};
        };
        const auto larguraPelaAltura = [&] {
            return std::int64_t{foundation::RoundHalfEven32((double(r.Bottom) - r.Top) / razao)};
        };
        using foundation::Clamp32;
        switch (alca) {
            case 1: r.Top = Clamp32(r.Bottom - alturaPelaLargura()); break;
            case 3: r.Bottom = Clamp32(r.Top + alturaPelaLargura()); break;
            case 2: r.Left = Clamp32(r.Right - larguraPelaAltura()); break;
            case 4: r.Right = Clamp32(r.Left + larguraPelaAltura()); break;
            // Corners 5 and 7 fix the width for tall shapes (ratio > 1) and the height otherwise;
            // corners 6 and 8 keep no ratio.
            case 5:
                if (razao > 1) r.Left = Clamp32(r.Right - larguraPelaAltura());
                else r.Top = Clamp32(r.Bottom - alturaPelaLargura());
                break;
            case 7:
                if (razao > 1) r.Right = Clamp32(r.Left + larguraPelaAltura());
                else r.Bottom = Clamp32(r.Top + alturaPelaLargura());
                break;
            default: break;
        }
    }
    ContornoInvertido(r);
    arrasteVisivel_ = true;
    arrasteRedimensiona_ = true;
}

void TObjv::LinhaArraste(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    // The previous line is inverted again, which erases it, before the new one is drawn.
    if (linhaVisivel_) InverteLinhaArraste();
    linha_ = {x1, y1, x2, y2};
    InverteLinhaArraste();
    linhaVisivel_ = true;
    surface_->update();
}

void TObjv::InverteLinhaArraste() {
    auto& c = Canvas();
    const TracoInvertido traco(c);
    c.MoveTo(PaginaParaTela(linha_.Left), PaginaParaTela(linha_.Top));
    c.LineTo(PaginaParaTela(linha_.Right), PaginaParaTela(linha_.Bottom));
}

void TObjv::TerminaArraste() {
    // Erasing draws the outlines the same way they were drawn, one rectangle or one per object.
    if (arrasteVisivel_) {
        // Resizes draw one outline, moves one per selected object.
        if (arrasteRedimensiona_) ContornoInvertido(RetArraste);
        else DesenhaContornos();
    }
    if (linhaVisivel_) {
        linhaVisivel_ = false;
        InverteLinhaArraste();
        surface_->update();  // the erased line leaves the screen too
    }
    arrasteVisivel_ = false;
}

}  // namespace drawing
