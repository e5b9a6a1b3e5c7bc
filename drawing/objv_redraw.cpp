// The object view's redraw requests: each method fills the repaint request
// (mode, areas, object, target, flags), runs the renderer once and leaves the
// request neutral again, also when the render raises. The off-screen variants
// compose in a bitmap and copy it once; the regions of the objects above one.
#include <algorithm>

#include "drawing/objv.h"
#include "drawing/objv_geometry.h"
#include "foundation/round_int32.h"
#include "foundation/hourglass.h"

namespace drawing {

using platform::TCanvas;
using platform::TRect;
using platform::TRegion;

namespace {

// Puts the request back to neutral when the scope ends, and the origin
// where it was.
class PedidoNeutro {
public:
    // Stores the scroll origin (DeslocVetorX/Y, XEsquerda, YTopo) when it is built, so each caller
    // builds it before moving the origin for an off-screen render and gets the origin back at the
    // end of the scope.
    explicit PedidoNeutro(TObjv& v, void (TObjv::*neutraliza)())
        : v_(v), neutraliza_(neutraliza), dx_(v.DeslocVetorX), dy_(v.DeslocVetorY), xe_(v.XEsquerda),
          yt_(v.YTopo) {}
    // Runs when the scope ends, also when the render throws: it first calls the given reset
    // method, then puts the four stored origin values back.
    ~PedidoNeutro() {
        (v_.*neutraliza_)();
        v_.DeslocVetorX = dx_;
        v_.DeslocVetorY = dy_;
        v_.XEsquerda = xe_;
        v_.YTopo = yt_;
    }

private:
    TObjv& v_;
    void (TObjv::*neutraliza_)();
    // The origin values taken at construction, in the order DeslocVetorX, DeslocVetorY, XEsquerda,
    // YTopo.
    std::int32_t dx_, dy_, xe_, yt_;
};

}  // namespace

// Resets only the per-request fields. AreaRedesenho1/2, FundoClear, CacheVetores, BufferDuplo and
// ModoRegiao keep whatever the request left in them.
void TObjv::NeutralizaPedido() {
    ModoRedesenho = 0;
    ObjetoRedesenho = -1;
    DestinoRedesenho = nullptr;
    SoArea = false;
    VetoresAntes = false;
    PaiExcluido = -1;
    SemObjetosPagina = false;
}

// The renderer always gets the whole client area. Any narrowing comes from the request fields
// (mode, areas, object, target) set before the call.
void TObjv::Renderiza() { DesenhaPagina(0, 0, LarguraCliente() - 1, AlturaCliente() - 1); }

// The page object's rectangle mapped through NaVista and normalised so Left <= Right. Callers
// check that i is in 1..numObjs_ first.
TRect TObjv::AreaDoObjeto(std::int32_t i) const {
    return NaVista(*const_cast<TObjv*>(this)->ObjetoPorIndice(i)).normalized();
}

// Sets AreaRedesenho1 for a one-object request. 0 draws nothing. A negative index grows the area
// the caller already put in AreaRedesenho1 by d. An index past numObjs_, or an object on a page
// other than PaginaAtual (-1 means any page), gives false. For example, object 5 on page 3 while
// page 2 is shown is skipped.
bool TObjv::PreparaArea(std::int32_t objeto, std::int32_t d) {
    if (objeto == 0) return false;
    if (objeto < 0) {
        AreaRedesenho1 = CresceRetangulo(AreaRedesenho1, d);
        return true;
    }
    if (objeto > numObjs_) return false;
    if (PaginaAtual != -1 && ObjetoPorIndice(objeto)->pagina != PaginaAtual) return false;
    AreaRedesenho1 = CresceRetangulo(AreaDoObjeto(objeto), d);
    return true;
}

// ---------------------------------------------------------------- whole and marked

void TObjv::ReDesenha() {
    // FundoClear and CacheVetores are not reset by NeutralizaPedido, so clearing them here keeps
    // them false after the redraw too.
    FundoClear = false;
    VetoresAntes = false;
    SemObjetosPagina = false;
    SoArea = false;
    CacheVetores = false;
    PedidoNeutro neutro(*this, &TObjv::NeutralizaPedido);
    ModoRedesenho = 0;
    ObjetoRedesenho = -1;
    // With limited updating in super-bitmap mode and a positive interval, nothing is rendered. The
    // pending list is emptied, an update is flagged and the pending copy runs. The guard still
    // resets the request on return.
    if (ModoSuperBitmap && AtualizacaoLimitada && IntervaloEfetivo() > 0) {
        ZeraContadoresColagem();
        ListaAtualiza.SetCount(0);
        AtualizacaoPendente = true;
        CopiaAtualizacoesPendentes();
        return;
    }
    Renderiza();
}

void TObjv::ReDesenhaMarcado() {
    if (marcado_ == 0 && ListaBloco.count == 0) return;
    // A marked object on another page suppresses the redraw, even when a block selection exists.
    if (marcado_ >= 1 && marcado_ <= numObjs_ && PaginaAtual != -1 && ObjetoPorIndice(marcado_)->pagina != PaginaAtual)
        return;
    TRect a{};
    // With a block selection, the area is the union of the view areas of its objects. The single
    // marked object is then ignored.
    if (ListaBloco.count > 0) {
        a = AreaDoObjeto(*ListaBloco.Item<std::int32_t>(0));
        for (std::int32_t k = 1; k < ListaBloco.count; ++k) {
            const TRect b = AreaDoObjeto(*ListaBloco.Item<std::int32_t>(k));
            a = {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                 std::max(a.Bottom, b.Bottom)};
        }
    } else {
        if (marcado_ < 1 || marcado_ > numObjs_) return;
        a = AreaDoObjeto(marcado_);
    }
    // Room for the handles drawn around the objects.
    const std::int32_t gx = GradeX() + 3, gy = GradeY() + 3;
    PedidoNeutro neutro(*this, &TObjv::NeutralizaPedido);
    // Mode 1 draws only AreaRedesenho1, here the marked area enlarged by the handle margins.
    AreaRedesenho1 = {a.Left - gx, a.Top - gx, a.Right + gy, a.Bottom + gy};
    ModoRedesenho = 1;
    Renderiza();
}

// ---------------------------------------------------------------- one object

void TObjv::RedesenhaObjeto(std::int32_t objeto, std::int32_t d, std::int32_t modo) {
    // When ColaDoSuperBitmap returns true, no render takes place. RedesenhaObjeto is shared by
    // four methods: ReDesenhaEste uses (3, 0), 13d71 uses (-3, 0), Este2 uses (-3, 7) and ComFundo
    // uses (-3, 167).
    if (ColaDoSuperBitmap(objeto)) return;
    if (!PreparaArea(objeto, d)) return;
    PedidoNeutro neutro(*this, &TObjv::NeutralizaPedido);
    ObjetoRedesenho = objeto;
    ModoRedesenho = modo;
    Renderiza();
}

void TObjv::ReDesenhaEste(std::int32_t objeto) {
    // Only real object indices are queued for update. A negative index reuses the area already in
    // AreaRedesenho1.
    if (objeto > 0) MarcaParaAtualizar(objeto);
    RedesenhaObjeto(objeto, 3, 0);
}

void TObjv::ReDesenhaEste13d71(std::int32_t objeto) {
    RedesenhaObjeto(objeto, -3, 0);
}

// Unlike RedesenhaObjeto, this skips the super-bitmap check. Mode 7 with SemObjetosPagina leaves
// the page objects out of the render.
void TObjv::ApagaEste2(std::int32_t objeto) {
    if (!PreparaArea(objeto, -3)) return;
    PedidoNeutro neutro(*this, &TObjv::NeutralizaPedido);
    ObjetoRedesenho = objeto;
    SemObjetosPagina = true;
    ModoRedesenho = 7;
    Renderiza();
}

void TObjv::ReDesenhaEste2(std::int32_t objeto) {
    if (objeto > 0) MarcaParaAtualizar(objeto);
    RedesenhaObjeto(objeto, -3, 7);
}

void TObjv::ReDesenhaEsteComFundo(std::int32_t objeto) {
    RedesenhaObjeto(objeto, -3, 167);
}

void TObjv::ReDesenhaEste3(std::int32_t objeto) {
    if (ColaDoSuperBitmap(objeto)) return;
    if (objeto > 0) {
        if (objeto > numObjs_ || (PaginaAtual != -1 && ObjetoPorIndice(objeto)->pagina != PaginaAtual)) return;
        TRect a = AreaDoObjeto(objeto);
        // Before the area is grown, the left edge moves one unit further left. Clamp32 keeps
        // INT32_MIN from wrapping.
        a.Left = foundation::Clamp32(std::int64_t{a.Left} - 1);
        AreaRedesenho1 = CresceRetangulo(a, -3);
    } else if (!PreparaArea(objeto, -3)) {
        return;
    }
    PedidoNeutro neutro(*this, &TObjv::NeutralizaPedido);
    // ObjetoRedesenho -1 with mode 1 renders everything that falls inside the area, not one
    // object.
    ObjetoRedesenho = -1;
    ModoRedesenho = 1;
    Renderiza();
}

// Does nothing, whatever object it is given.
void TObjv::ReDesenhaEste4(std::int32_t) {}

void TObjv::ReDesenhaEste7(std::int32_t objeto) {
    if (ColaDoSuperBitmap(objeto)) return;
    if (!PreparaArea(objeto, -3)) return;
    PedidoNeutro neutro(*this, &TObjv::NeutralizaPedido);
    // Same area as ReDesenhaEste3 but with object code -7 and vectors drawn before the page
    // objects.
    ObjetoRedesenho = -7;
    ModoRedesenho = 1;
    VetoresAntes = true;
    Renderiza();
}

// FundoClear and BufferDuplo are switched off for this request. Restaura puts them back on every
// exit, including the early return when PreparaArea fails. It is declared before the guard, so it
// runs after the request is reset.
void TObjv::ReDesenhaEsteObjetoPagina1(std::int32_t objeto, bool todosFilhos, bool usaCache, std::int32_t) {
    const bool fundoClear = FundoClear, bufferDuplo = BufferDuplo;
    struct Restaura {
        TObjv* v;
        bool f, b;
        ~Restaura() {
            v->FundoClear = f;
            v->BufferDuplo = b;
        }
    } restaura{this, fundoClear, bufferDuplo};
    FundoClear = false;
    BufferDuplo = false;
    if (!PreparaArea(objeto, -3)) return;
    PedidoNeutro neutro(*this, &TObjv::NeutralizaPedido);
    ObjetoRedesenho = -7;
    ModoRedesenho = 1;
    VetoresAntes = true;
    PaiExcluido = todosFilhos ? -1 : objeto;
    // Without the cache, or for a negative index that reuses the current area, the method just
    // renders.
    if (!usaCache || objeto < 1) {
        Renderiza();
        return;
    }
    // The object's look is kept per state: a state shown once is copied back.
    const std::int32_t chave = ObjetoPorIndice(objeto)->estadoProprio;
    // A cached look exists for this object in its current estadoProprio. It is drawn 4 pixels
    // above and left of the area's screen position and shown without rendering. The int64
    // subtraction with Clamp32 keeps the shift from overflowing.
    if (platform::TBitmap* b = AchaFundo(objeto, chave)) {
        const std::int32_t x = foundation::Clamp32(std::int64_t{PaginaParaTela(AreaRedesenho1.Left)} - 4);
        const std::int32_t y = foundation::Clamp32(std::int64_t{PaginaParaTela(AreaRedesenho1.Top)} - 4);
        Canvas().Draw(x, y, *b);
        MostraTela(DeslocaRetangulo({0, 0, b->Width(), b->Height()}, x, y));
        return;
    }
    // The state is rendered first and stored afterwards. A failure to store is swallowed, so the
    // frame already drawn stands.
    Renderiza();
    try {
        GuardaFundo(objeto, chave);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- composed off screen

void TObjv::ReDesenhaClipandoOObjetoComfundo(std::int32_t objeto, bool) {
    if (objeto <= 0 || objeto > numObjs_) return;
    if (ColaDoSuperBitmap(objeto)) return;
    const TObjvObjeto& o = *ObjetoPorIndice(objeto);
    if (PaginaAtual != -1 && o.pagina != PaginaAtual) return;
    // The caller's mode and object are saved because the guard resets them. They are put back
    // before the copy to the screen.
    const std::int32_t modo = ModoRedesenho, obj = ObjetoRedesenho;
    const TRect objetoR{o.x1, o.y1, o.x2, o.y2};
    const TRect a = DeslocaRetangulo(objetoR, -std::int64_t{DeslocVetorX}, -std::int64_t{DeslocVetorY}).normalized();
    // The screen rectangle is clipped to the client area, with exclusive Right/Bottom (+1). For
    // example, a page Left that maps to -10 becomes 0.
    TRect px{std::max(0, PaginaParaTela(a.Left)), std::max(0, PaginaParaTela(a.Top)),
             std::int32_t(std::min<std::int64_t>(LarguraCliente(), std::int64_t{PaginaParaTela(a.Right)} + 1)),
             std::int32_t(std::min<std::int64_t>(AlturaCliente(), std::int64_t{PaginaParaTela(a.Bottom)} + 1))};
    if (px.isEmpty()) return;
    {
        PedidoNeutro neutro(*this, &TObjv::NeutralizaPedido);
        // The bitmap is created on first use and resized for each call.
        if (!bitmapArea_) bitmapArea_ = std::make_unique<platform::TBitmap>();
        bitmapArea_->SetSize(px.width(), px.height());
        // The origin moves so the bitmap's (0,0) is px's top-left corner. The guard restores it
        // when this block closes, before the bitmap is drawn on screen.
        DeslocVetorX = foundation::Clamp32(std::int64_t{DeslocVetorX} + TelaParaPagina(px.Left));
        DeslocVetorY = foundation::Clamp32(std::int64_t{DeslocVetorY} + TelaParaPagina(px.Top));
        XEsquerda = DeslocVetorX;
        YTopo = DeslocVetorY;
        ObjetoRedesenho = -1;
        DestinoRedesenho = &bitmapArea_->Canvas();
        ModoRedesenho = 0;
        SoArea = true;
        AreaRedesenho1 = DeslocaRetangulo(objetoR, -std::int64_t{XEsquerda}, -std::int64_t{YTopo});
        Renderiza();
        SoArea = false;
    }
    Canvas().Draw(px.Left, px.Top, *bitmapArea_);
    ModoRedesenho = modo;
    ObjetoRedesenho = obj;
    MostraTela(px);
}

void TObjv::ReDesenhaClipandoARegiao(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    // A degenerate point request is ignored.
    if (x1 == x2 && y1 == y2) return;
    PedidoNeutro neutro(*this, &TObjv::NeutralizaPedido);
    ModoRedesenho = -1;
    // Corners are ordered and clamped to the client area. For example, x1 = -5 and x2 = 20 give a
    // 21-pixel-wide bitmap at x 0.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(0, x1);
    y1 = std::max(0, y1);
    // The region lies wholly outside the client area. The guard still resets mode -1.
    if (x2 < 0 || y2 < 0 || x1 > LarguraCliente() || y1 > AlturaCliente()) return;
    x2 = std::min(x2, LarguraCliente());
    y2 = std::min(y2, AlturaCliente());
    if (x2 < x1 || y2 < y1) return;
    platform::TBitmap bitmap(x2 - x1 + 1, y2 - y1 + 1);
    // Set after the guard has stored the origin, so the shift is undone on exit.
    DeslocVetorX = foundation::Clamp32(std::int64_t{DeslocVetorX} + TelaParaPagina(x1));
    DeslocVetorY = foundation::Clamp32(std::int64_t{DeslocVetorY} + TelaParaPagina(y1));
    XEsquerda = DeslocVetorX;
    YTopo = DeslocVetorY;
    // The area in the moved origin's units: the whole bitmap.
    AreaRedesenho1 = {0, 0, TelaParaPagina(std::int64_t{x2} - x1), TelaParaPagina(std::int64_t{y2} - y1)};
    DestinoRedesenho = &bitmap.Canvas();
    Renderiza();
    Canvas().Draw(x1, y1, bitmap);
    // MostraTela gets exclusive Right/Bottom, hence the +1.
    MostraTela({x1, y1, x2 + 1, y2 + 1});
}

void TObjv::ReDesenhaClipandoAsRegioes(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                       std::int32_t x3, std::int32_t y3, std::int32_t x4, std::int32_t y4) {
    // No request guard here. Only ModoRedesenho is reset (by Volta, even on throw), and the other
    // request fields stay as they were.
    DefineClipingDasRegioes(x1, y1, x2, y2, x3, y3, x4, y4);
    const TRect a = AreaRedesenho1, b = AreaRedesenho2;
    struct Volta {
        TObjv* v;
        ~Volta() { v->ModoRedesenho = 0; }
    } volta{this};
    ModoRedesenho = 2;
    // Mode 2 renders the two areas set by DefineClipingDasRegioes.
    Renderiza();
    // Widened areas are kept for the next request only as they were given.
    AreaRedesenho1 = a;
    AreaRedesenho2 = b;
}

void TObjv::DefineClipingDasRegioes(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                    std::int32_t x3, std::int32_t y3, std::int32_t x4, std::int32_t y4) {
    const std::int32_t W = LarguraCliente(), H = AlturaCliente();
    // Both areas are clamped to the client size and made at least one pixel wide and high. For
    // example, x1 = x2 = 50 gives x2 = 51, and x3 = -4, x4 = -2 give 0 and 1.
    x1 = std::max(0, x1), y1 = std::max(0, y1), x3 = std::max(0, x3), y3 = std::max(0, y3);
    x1 = std::min(x1, W), x2 = std::min(x2, W), x3 = std::min(x3, W), x4 = std::min(x4, W);
    y1 = std::min(y1, H), y2 = std::min(y2, H), y3 = std::min(y3, H), y4 = std::min(y4, H);
    x2 = std::max(0, x2), y2 = std::max(0, y2);
    x2 = std::max(x2, x1 + 1), y2 = std::max(y2, y1 + 1);
    x4 = std::max(x4, x3 + 1), y4 = std::max(y4, y3 + 1);
    AreaRedesenho1 = {x1, y1, x2, y2};
    AreaRedesenho2 = {x3, y3, x4, y4};
}

void TObjv::ResetDrawing1() {
    // Resets region mode as well as the object and mode, but not the areas or the other flags.
    ModoRegiao = false;
    ObjetoRedesenho = -1;
    ModoRedesenho = 0;
}

// ---------------------------------------------------------------- through SuperBitmap

void TObjv::SuperBmpAtualize1() {
    // The whole view is rendered into SuperBitmap, 24-bit at client size, with the hourglass
    // shown. If the render throws, nothing is copied and the screen keeps its old content.
    PedidoNeutro neutro(*this, &TObjv::NeutralizaPedido);
    ModoRedesenho = 0;
    ObjetoRedesenho = -1;
    SuperBitmap.setPixelFormat(platform::pf24bit);
    SuperBitmap.SetSize(LarguraCliente(), AlturaCliente());
    try {
        foundation::HourglassScope ampulheta(true);
        DestinoRedesenho = &SuperBitmap.Canvas();
        Renderiza();
    } catch (...) {
        return;  // the screen keeps what it showed
    }
    // There is no canvas target, so nothing is copied to the screen.
    if (!Canvas().target()) return;
    Canvas().Draw(0, 0, SuperBitmap);
    MostraTela({0, 0, LarguraCliente(), AlturaCliente()});
}

void TObjv::SuperBmpAtualizeEsteObje1() {
    // The target is read before the guard resets ObjetoRedesenho.
    const std::int32_t alvo = ObjetoRedesenho;
    bool feito = false;
    {
        PedidoNeutro neutro(*this, &TObjv::NeutralizaPedido);
        ModoRedesenho = 0;
        ObjetoRedesenho = -1;
        SuperBitmap.setPixelFormat(platform::pf24bit);
        SuperBitmap.SetSize(LarguraCliente(), AlturaCliente());
        try {
            DestinoRedesenho = &SuperBitmap.Canvas();
            Renderiza();
            feito = true;
        } catch (...) {
        }
    }
    if (!feito || !Canvas().target()) return;
    const auto copia = [this](std::int32_t i) {
        const TObjvObjeto& o = *ObjetoPorIndice(i);
        if (PaginaAtual != -1 && o.pagina != PaginaAtual) return;
        const std::int64_t dx = DeslocVetorX, dy = DeslocVetorY;
        const TRect a = DeslocaRetangulo({o.x1, o.y1, o.x2, o.y2}, -dx, -dy).normalized();
        const TRect r = DeslocaRetangulo({PaginaParaTela(a.Left), PaginaParaTela(a.Top), PaginaParaTela(a.Right),
                                          PaginaParaTela(a.Bottom)}, 1, 1);
        Canvas().CopyRect(r, SuperBitmap.Canvas(), r);
        MostraTela(r);
    };
    // Only the target object's rectangle is copied from SuperBitmap, or every object's when the
    // target is -1. Any other value (0, -7, out of range) copies nothing, though the bitmap was
    // still rendered.
    if (alvo >= 1 && alvo <= numObjs_) copia(alvo);
    else if (alvo == -1)
        for (std::int32_t i = 1; i <= numObjs_; ++i) copia(i);
}

void TObjv::SuperBmpAtualizeObje1() {
    // Clearing ObjetoRedesenho to -1 makes the call copy every object on the current page.
    ModoRedesenho = 0;
    ObjetoRedesenho = -1;
    SuperBmpAtualizeEsteObje1();
}

// ---------------------------------------------------------------- objects above another

std::optional<TRegion> TObjv::RegionObjetosQueEstaoSobreEste(std::int32_t objeto) {
    // "Above" means a higher index, so the last object, like 0 or a negative index, gives none.
    // The result is nullopt when nothing above it overlaps.
    if (objeto < 1 || objeto >= numObjs_) return std::nullopt;
    const TObjvObjeto& base = *ObjetoPorIndice(objeto);
    const TRect b = TRect{base.x1, base.y1, base.x2, base.y2}.normalized();
    std::optional<TRegion> r;
    for (std::int32_t j = objeto + 1; j <= numObjs_; ++j) {
        const TObjvObjeto& o = *ObjetoPorIndice(j);
        // reservado137 is the clip-exclusion flag: non-zero keeps the object out.
        if (o.pagina != base.pagina || o.reservado137 != 0) continue;
        const TRect a = TRect{o.x1, o.y1, o.x2, o.y2}.normalized();
        // Rectangles that only touch still count. For example, a base of (0,0,10,10) and an object
        // at (10,5,20,15) overlap.
        if (a.Left > b.Right || b.Left > a.Right || a.Top > b.Bottom || b.Top > a.Bottom) continue;
        const std::int64_t dx = DeslocVetorX, dy = DeslocVetorY;
        const TRect t = DeslocaRetangulo({PaginaParaTela(a.Left - dx), PaginaParaTela(a.Top - dy),
                                          PaginaParaTela(a.Right - dx), PaginaParaTela(a.Bottom - dy)},
                                         1, 1);
        const TRegion q = TRegion::rect(t.Left, t.Top, t.Right, t.Bottom);
        // The screen rectangles of the objects above are united one by one, with the first one
        // starting the region.
        r = r ? r->united(q) : q;
    }
    return r;
}

bool TObjv::ClipeObjetosQueEstaoSobreEste(TCanvas& c, std::int32_t objeto) {
    const std::optional<TRegion> r = RegionObjetosQueEstaoSobreEste(objeto);
    // Returns false when nothing lies above, leaving the canvas clip unchanged.
    if (!r) return false;
    c.SetClipRegion(*r);
    return true;
}

void TObjv::ClipaObjetosSobreEste(TCanvas& c, std::optional<TRegion>& regiao) {
    // ObjetoClipe acts once: it is set back to -1 even when nothing lies above.
    if (ObjetoClipe < 0) return;
    const std::optional<TRegion> sobre = RegionObjetosQueEstaoSobreEste(ObjetoClipe);
    ObjetoClipe = -1;
    if (!sobre) return;
    // If the caller already holds a region, the objects above are subtracted from it. Otherwise
    // the canvas clip is set directly to the region of the objects above.
    if (regiao) regiao = regiao->subtracted(*sobre);
    else c.SetClipRegion(*sobre);
}

}  // namespace drawing
