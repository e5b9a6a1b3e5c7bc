// Painting the object view: DesenhaPagina and its steps (background, picture,
// arrows, grid, vector layer, page objects through OnDesenha, handles, page
// border), DesenhaVetores with its passes, culling, cache and export region,
// and the throttled copying from SuperBitmap.
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "drawing/objv.h"
#include "drawing/objv_geometry.h"
#include "drawing/objv_vector_draw.h"
#include "foundation/anti_alias_draw.h"
#include "foundation/dev_log.h"
#include "foundation/drawing_routines.h"
#include "foundation/round_int32.h"
#include "foundation/tick_count.h"
#include "foundation/timing_log.h"
#include "script/app_builtins.h"

namespace drawing {

using platform::TCanvas;
using platform::TRect;
using platform::TRegion;

namespace {

// Rectangles with right and bottom outside that share a pixel.
bool cruza(const TRect& a, const TRect& b) {
    // Strict comparisons on both axes, so rectangles that only touch do not cross, and an empty
    // rectangle crosses nothing; for example {0,0,10,10} and {10,0,20,10} fail at 10 < 10.
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// A rectangle with inclusive corners as one with right and bottom outside.
TRect fechado(const TRect& r) { return CresceRetangulo(r, 0, 1); }

// Modes 1, 7 and 167 share the one-area path: DesenhaPagina clips to AreaRedesenho1 alone, and the
// vector layer is culled against areaPx1_ only; mode 2 has its own two-area path.
bool modoDeArea(std::int32_t modo) { return modo == 1 || modo == 7 || modo == 167; }

// Entries are written only when the developer log is on, but callers still build the text each
// time.
void registra(const std::string& texto) {
    if (foundation::DevLogEnabled()) foundation::LogElapsedTime(texto);
}

// The clip region a canvas had, put back when the scope ends.
class ClipSalvo {
public:
    // A canvas without a clip leaves salvo_ empty, and the destructor then clears the clip instead
    // of setting one.
    explicit ClipSalvo(TCanvas& c) : c_(c) {
        if (const TRegion* r = c.ClipRegion()) salvo_ = *r;
    }
    // Runs on every scope exit, exceptions included, so clips set inside the scope never outlive
    // it.
    ~ClipSalvo() {
        if (salvo_) c_.SetClipRegion(*salvo_);
        else c_.ClearClipRegion();
    }
    // Lets a caller intersect a new clip with the one that was there before, instead of replacing
    // it.
    const std::optional<TRegion>& salvo() const { return salvo_; }

private:
    TCanvas& c_;
    std::optional<TRegion> salvo_;
};

}  // namespace

// Client size is the viewport's, so scroll bars are not part of the drawable area.
std::int32_t TObjv::LarguraCliente() const { return viewport()->width(); }
std::int32_t TObjv::AlturaCliente() const { return viewport()->height(); }

// Draws eight 3-pixel handles around object i's screen rectangle by inverting pixels, so drawing
// them a second time erases them; i is 1-based, and presentation mode shows no handles.
void TObjv::AlcasObjeto(TCanvas& c, std::int32_t i) {
    if (i < 1 || i > numObjs_ || ModoApresentacao) return;
    const TRect r = RetanguloTela(*ObjetoPorIndice(i));
    // Kept far off any image but clear of the range's edge: the handles'
    // sums below stay in 32 bits.
    const auto perto = [](std::int32_t v) { return std::clamp(v, -(1 << 30), 1 << 30); };
    // Each screen coordinate is clamped to ±2^30 before offsets of ±3 and midpoints are taken.
    const int x1 = perto(r.Left), y1 = perto(r.Top), x2 = perto(r.Right), y2 = perto(r.Bottom);
    // Midpoints place the side handles; the corner handles use the clamped corners directly.
    const int mx = Meio(x1, x2), my = Meio(y1, y2);
    // Right and bottom outside, as the handles' rectangles are given.
    const TRect alcas[8] = {
        {x1 - 3, my - 3, x1, my + 3}, {x2, my - 3, x2 + 3, my + 3}, {mx - 3, y1 - 3, mx + 3, y1},
        {mx - 3, y2, mx + 3, y2 + 3}, {x1 - 3, y1 - 3, x1, y1 + 3}, {x2, y1 - 3, x2 + 3, y1 + 3},
        {x1 - 3, y2 - 3, x1, y2 + 3}, {x2, y2 - 3, x2 + 3, y2 + 3},
    };
    // InverteRetangulo takes inclusive corners, hence the -1; the left-middle handle at x1=10,
    // my=20 is {7,17,10,23}, which inverts columns 7..9 and rows 17..22, just outside the object's
    // left edge.
    for (const TRect& a : alcas) InverteRetangulo(c, a.Left, a.Top, a.Right - 1, a.Bottom - 1);
}

// ---------------------------------------------------------------- DesenhaPagina

void TObjv::DesenhaPagina(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    // Each paint starts the paste-repetition counters over, so ColaDoSuperBitmap counts repeats
    // only between paints.
    ZeraContadoresColagem();
    // A plain whole-page repaint to the screen with double buffering is handed to
    // SuperBmpAtualize1 and nothing is drawn here; AtualizaSuperBitmap sets DestinoRedesenho
    // first, so its own render never takes this branch.
    if (BufferDuplo && !DestinoRedesenho && ModoRedesenho == 0 && ObjetoRedesenho == -1) {
        SuperBmpAtualize1();
        return;
    }
    // Arrows run between objects anywhere on the page: every repaint is a
    // whole one, also the requests bound to one object.
    if (ListaLigacoes.count > 0) {
        ModoRedesenho = 0;
        ObjetoRedesenho = -1;
        VetoresAntes = false;
    }
    // The before-paint hook runs only for whole-page repaints, not for repaints of one object.
    if (ObjetoRedesenho == -1 && OnAntesDesenha) OnAntesDesenha(this);
    // DestinoRedesenho is used once: it is read and cleared here, so the next call paints to the
    // view's own canvas unless a caller sets it again.
    TCanvas& c = DestinoRedesenho ? *DestinoRedesenho : Canvas();
    const bool naTela = !DestinoRedesenho;
    DestinoRedesenho = nullptr;
    // Returning before pintura_ is incremented keeps the paint counter balanced when there is no
    // device to draw on.
    if (!c.target()) return;
    // pintura_ counts nested paints; MostraTela does nothing while it is above zero.
    ++pintura_;
    // The image is shown when the drawing is complete (the batch below has
    // ended) and no outer paint is running: a paint message shows it itself.
    struct Fim {
        TObjv* v;
        bool naTela;
        ~Fim() {
            // Fim is declared before lote and clipAnterior, so it is destroyed after them: the
            // batch has ended and the caller's clip is restored before the outermost on-screen
            // paint shows the whole client area.
            if (--v->pintura_ == 0 && naTela) v->MostraTela({0, 0, v->LarguraCliente(), v->AlturaCliente()});
        }
    } fim{this, naTela};
    platform::PaintBatchScope lote(c);
    ClipSalvo clipAnterior(c);

    // The mode is read once; AreaRedesenho1 and AreaRedesenho2 can still change below, but the
    // mode used for culling cannot.
    const std::int32_t modo = ModoRedesenho;
    // Converts a page rectangle to pixels and normalizes it, so areas given with swapped corners
    // still clip and cull correctly.
    const auto pixels = [this](const TRect& a) {
        return TRect{PaginaParaTela(a.Left), PaginaParaTela(a.Top), PaginaParaTela(a.Right), PaginaParaTela(a.Bottom)}.normalized();
    };
    // Both pixel areas start empty, so an area left over from an earlier paint never takes part in
    // culling.
    areaPx1_ = areaPx2_ = {};
    // The clip region is built only over the image: an area far off the page
    // (a paste at the edge of the coordinate range) costs nothing.
    const TRect imagem{-1, -1, c.target()->width() + 1, c.target()->height() + 1};
    std::optional<TRegion> regiao;
    // Mode 2 repaints the union of two areas.
    if (modo == 2) {
        std::int32_t margem = 3;
        if (ModoVetorial) {
            const TRect a = pixels(AreaRedesenho1);
            // Half the larger side of area 1 in pixels, computed in 64 bits so a huge area cannot
            // overflow.
            const std::int64_t metade = std::max(std::int64_t{a.Bottom} - a.Top, std::int64_t{a.Right} - a.Left) / 2;
            // Back in page units with 3 extra pixels; for a 40×10 pixel area, metade is 20, d is
            // TelaParaPagina(23), and both stored areas grow by d on every side, area 2 by area
            // 1's amount.
            const std::int32_t d = TelaParaPagina(metade + 3);
            const auto alarga = [d](TRect& r) { r = CresceRetangulo(r.normalized(), d); };
            alarga(AreaRedesenho1);
            alarga(AreaRedesenho2);
            // The margin is already in the grown page areas, so none is added in pixels.
            margem = 0;
        }
        // One more pixel on the right and bottom, since the areas are given inclusive and the
        // pixel rectangles keep right and bottom outside.
        const auto cresce = [margem](const TRect& r) { return CresceRetangulo(r, margem, margem + 1); };
        areaPx1_ = cresce(pixels(AreaRedesenho1));
        areaPx2_ = cresce(pixels(AreaRedesenho2));
        regiao = TRegion::rect(areaPx1_.Left, areaPx1_.Top, areaPx1_.Right, areaPx1_.Bottom, imagem)
                     .united(TRegion::rect(areaPx2_.Left, areaPx2_.Top, areaPx2_.Right, areaPx2_.Bottom, imagem));
    } else if (modoDeArea(modo)) {
        // One area, with a 3-pixel margin around it (one more on the right and bottom).
        areaPx1_ = CresceRetangulo(pixels(AreaRedesenho1), 3, 4);
        regiao = TRegion::rect(areaPx1_.Left, areaPx1_.Top, areaPx1_.Right, areaPx1_.Bottom, imagem);
    } else {
        // No clip region in other modes; areaPx1_ is still set because object and vector culling
        // read it.
        areaPx1_ = fechado(pixels(AreaRedesenho1));
    }
    // ClipaObjetosSobreEste receives the region, or none, before the canvas clip is changed.
    ClipaObjetosSobreEste(c, regiao);
    if (regiao) {
        // The caller's clip (a region being composed) still holds.
        c.SetClipRegion(clipAnterior.salvo() ? regiao->intersected(*clipAnterior.salvo()) : *regiao);
    }
    if (modo == 167 && DesenhaFundo) DesenhaFiguraFundo(c, left, top);

    const TColor fundo = Color == 0xFFFFFF ? 0x02FFFFFF : Color;
    c.Pen.Mode = platform::pmCopy;
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = fundo;
    // Whole-page repaints and mode -7 clear the entire target and draw the picture from the
    // origin.
    if (ObjetoRedesenho == -1 || modo == -7) {
        c.FillRect({0, 0, c.target()->width(), c.target()->height()});
        if (DesenhaFundo && !SoSelecao) DesenhaFiguraFundo(c, 0, 0);
    }
    // Area modes refill only the area; the given right and bottom are inclusive (Paint passes
    // width - 1), hence the +1.
    if (modo >= 1 && !FundoClear) {
        if (!SoSelecao) {
            c.Brush.Style = platform::bsSolid;
            c.Brush.Color = fundo;
            c.FillRect({left, top, right + 1, bottom + 1});
        }
        if (DesenhaFundo && !SoSelecao) DesenhaFiguraFundo(c, left, top);
    }
    // Arrows are drawn first, so vectors and page objects cover them.
    DesenhaLigacoes(c);
    // With two passes, pass 1 runs here and pass 2 runs at the end over the page objects;
    // otherwise pass 0 draws every vector at once.
    const std::int32_t passo = DuasPassadas ? 1 : 0;
    // With VetoresAntes, DesenhaVetores clips the layer to areaPx1_ itself.
    if (VetoresAntes) DesenhaVetores(passo, c);
    // The grid and the vector layer are drawn for whole-page repaints; a one-object repaint keeps
    // them as they are, except mode -7 below.
    if (ObjetoRedesenho == -1) {
        if (LinhasGrade && !SoSelecao) DesenhaGrade(c);
        DesenhaVetores(passo, c);
    }
    if (ObjetoRedesenho >= 0 && modo == -7) DesenhaVetores(passo, c);
    // Page objects go on top of the background, grid and vectors drawn so far.
    PintaObjetosPagina(c);

    // Handles and the in-front vectors are drawn under the repaint's clip:
    // handles are inverted, and outside the area they were never erased.
    if (ObjetoRedesenho != -1) {
        // A one-object request is used up: the next DesenhaPagina repaints the whole page unless
        // the request is set again.
        ObjetoRedesenho = -1;
    } else {
        // Modes 7 and 167 draw no handles.
        if (modo != 7 && modo != 167) {
            // The single marked object shows handles only when no block is selected; otherwise
            // every object in ListaBloco does.
            if (marcado_ != 0 && ListaBloco.count == 0) AlcasObjeto(c, marcado_);
            for (std::int32_t k = 0; k < ListaBloco.count; ++k) AlcasObjeto(c, *ListaBloco.Item<std::int32_t>(k));
        }
        DesenhaBordaPagina(c);
        if (OnDepoisDesenha) OnDepoisDesenha(this);
    }
    // Pass 2 draws vectors owned by page objects and marked as in front, over those objects;
    // vector mode skips it.
    if (DuasPassadas && !ModoVetorial) DesenhaVetores(2, c);
    // Clearing here is temporary: the ClipSalvo destructor then puts back the caller's clip.
    c.ClearClipRegion();
}

// Asks the surface to repaint rectangle r later; empty rectangles and calls during a paint are
// dropped.
void TObjv::MostraTela(const TRect& r) {
    // Inside a paint message the image is shown when the message ends.
    if (pintura_ > 0 || r.isEmpty()) return;
    // QRect takes width and height, which TRect gives from its outside right and bottom.
    Surface().update(QRect(r.Left, r.Top, r.width(), r.height()));
}

void TObjv::DesenhaGrade(TCanvas& c) {
    // The lines and labels are a little darker than the view's background colour, so the grid
    // stays faint on any background.
    c.Pen.Width = 0;
    c.Pen.Mode = platform::pmCopy;
    c.Pen.Style = platform::psSolid;
    c.Pen.Color = foundation::ShiftColor(Color, -17, -17, -17);
    c.Font.Name = "Arial";
    c.Font.setSize(7);
    c.Font.Style = 0;
    c.Font.Color = foundation::ShiftColor(Color, -31, -31, -31);
    const platform::TBrushStyle pincel = c.Brush.Style;
    c.Brush.Style = platform::bsClear;
    const std::int32_t W = LarguraCliente(), H = AlturaCliente();
    // An integer zoom in percent; a fractional zoom is truncated and kept at least 1.
    const std::int32_t zoom = ZoomFracionario ? std::max<std::int32_t>(1, foundation::Trunc32(ZoomReal)) : zoom_;
    // Above 100 % trunc(100 / zoom) is 0: the step is never less than two
    // grid steps, so the loop ends at every zoom.
    const auto passoDe = [zoom](std::int32_t grade) {
        // For grid 10 at zoom 50, minimo is 20 and 100/50 is 2, so the step is 40 page units; at
        // zoom 200, 100/200 is 0 and the step falls back to 20.
        const std::int64_t minimo = 2 * std::int64_t(std::max(1, grade));
        const std::int64_t p = zoom > 0 ? minimo * (100 / zoom) : minimo;
        return std::max(p, minimo);
    };
    const auto limite = [zoom](std::int32_t extensao) {
        // The page coordinate of the last visible pixel, with the view's left or top edge at 0;
        // for 801 pixels at zoom 200 it is 400. A zero zoom gives -1.
        return zoom > 0 ? std::llround((extensao - 1) * 100.0 / zoom) : -1;
    };
    // The first line to draw: lines more than 100 pixels before the view
    // (whose ruler numbers cannot reach it) are skipped, so that a view
    // scrolled far into a wide page does not step over every line before it.
    const auto primeira = [&](std::int64_t origem, std::int64_t passo) {
        // desde is 100 pixels before the view, in page units; at zoom 100 it is -100.
        const std::int64_t desde = zoom > 0 ? -limite(101) : origem;
        // The jump is a whole number of steps, so the lines stay on the same grid; with XEsquerda
        // 5000 and step 20, origem is -5001, (−100 + 5001) / 20 × 20 is 4900, and drawing starts
        // at -101.
        return origem >= desde ? origem : origem + (desde - origem) / passo * passo;
    };
    const std::int64_t passoX = passoDe(GradeX()), passoY = passoDe(GradeY());
    // Horizontal-step labels run along page row 0 of the view.
    const std::int32_t y0 = PaginaParaTela(0);
    for (std::int64_t x = primeira(-std::int64_t(XEsquerda) - 1, passoX), fim = limite(W); x <= fim; x += passoX) {
        const std::int32_t sx = PaginaParaTela(x);
        // The label is the page coordinate, x plus the scroll origin XEsquerda, counted from 1.
        if (NumerosRegua) c.TextOut(sx + 2, y0, std::to_string(x + 1 + XEsquerda));
        c.MoveTo(sx, y0);
        c.LineTo(sx, H);
    }
    const std::int32_t x0 = PaginaParaTela(0);
    for (std::int64_t y = primeira(-std::int64_t(YTopo) - 1, passoY), fim = limite(H); y <= fim; y += passoY) {
        const std::int32_t sy = PaginaParaTela(y);
        if (NumerosRegua) c.TextOut(x0 + 2, sy, std::to_string(y + 1 + YTopo));
        c.MoveTo(0, sy);
        c.LineTo(W, sy);
    }
    // Only the brush style is restored; the pen and font keep the grid's settings.
    c.Brush.Style = pincel;
}

void TObjv::DesenhaFiguraFundo(TCanvas& c, std::int32_t left, std::int32_t top) {
    if (Fundo.Empty()) return;
    using foundation::Clamp32;
    // The picture follows the vector layer's shift, clamped to 32 bits.
    const std::int32_t ox = Clamp32(std::int64_t{left} - DeslocVetorX), oy = Clamp32(std::int64_t{top} - DeslocVetorY);
    const std::int32_t W = LarguraCliente(), H = AlturaCliente();
    if (!FundoLadrilhado) {
        // A single picture is drawn from the row below oy.
        const std::int32_t abaixo = Clamp32(std::int64_t{oy} + 1);
        // A picture with an alpha channel blends into what lies below: it is
        // stretched where it lands.
        if (FundoEsticado && Fundo.image().hasAlphaChannel())
            c.StretchDraw(DeslocaRetangulo({0, 0, W, H}, ox, abaixo), Fundo);
        else if (FundoEsticado) c.Draw(ox, abaixo, FundoEsticadoDe(W, H));
        else c.Draw(ox, abaixo, Fundo);
        return;
    }
    // Tiles repeat by the picture's own size from the shifted origin until they pass the client
    // area.
    const std::int32_t w = Fundo.Width(), h = Fundo.Height();
    for (std::int32_t y = oy; y < H; y += h)
        for (std::int32_t x = ox; x < W; x += w) c.Draw(x, y, Fundo);
}

// Returns a copy of Fundo stretched to w×h; the copy is kept and reused while its size, the
// picture's cache key, the transparent colour and the pixel format are all unchanged.
const platform::TBitmap& TObjv::FundoEsticadoDe(std::int32_t w, std::int32_t h) {
    FundoGuardado& g = fundoEsticado_;
    const std::optional<TColor> transparente = Fundo.transparentColor();
    if (g.imagem && g.imagem->Width() == w && g.imagem->Height() == h && g.chave == Fundo.image().cacheKey() &&
        g.transparente == transparente && g.imagem->PixelFormat() == Fundo.PixelFormat())
        return *g.imagem;
    // The stretch keeps every pixel, the transparent colour included: the
    // copy leaves out what the picture leaves out.
    auto imagem = std::make_unique<platform::TBitmap>();
    imagem->setPixelFormat(Fundo.PixelFormat());
    imagem->SetSize(w, h);
    const bool transparenteAntes = Fundo.Transparent;
    // Transparency is off only for the stretch and is restored right after, so Fundo draws as
    // before.
    Fundo.Transparent = false;
    imagem->Canvas().StretchDraw({0, 0, w, h}, Fundo);
    Fundo.Transparent = transparenteAntes;
    if (transparente) {
        // The copy treats the picture's transparent colour as a fixed transparent colour.
        imagem->Transparent = true;
        imagem->TransparentMode = platform::tmFixed;
        imagem->FixedTransparentColor = *transparente;
    }
    g.imagem = std::move(imagem);
    // The key and colour are stored with the image, so the check above compares against the copy
    // actually held.
    g.chave = Fundo.image().cacheKey();
    g.transparente = transparente;
    return *g.imagem;
}

void TObjv::DesenhaBordaPagina(TCanvas& c) {
    // A border needs both extents of at least 1.
    if (BordaPaginaX < 1 || BordaPaginaY < 1 || OcultaBordaPagina) return;
    // The border lies 4 page units past BordaPaginaX, BordaPaginaY, shifted by the scroll origin.
    const std::int32_t X = PaginaParaTela(std::int64_t{BordaPaginaX} + 4 - XEsquerda);
    const std::int32_t Y = PaginaParaTela(std::int64_t{BordaPaginaY} + 4 - YTopo);
    c.Pen.Color = platform::clBlack;
    c.Pen.Width = 1;
    c.Pen.Mode = platform::pmCopy;
    c.Pen.Style = platform::psDot;
    // Each dotted line runs from the view's edge to the corner and is drawn only when it lies
    // inside the client area.
    if (X <= LarguraCliente()) {
        c.MoveTo(X, 0);
        c.LineTo(X, Y);
    }
    if (Y <= AlturaCliente()) {
        c.MoveTo(0, Y);
        c.LineTo(X, Y);
    }
    // The solid style is put back for later drawing; colour and width stay as set.
    c.Pen.Style = platform::psSolid;
}

void TObjv::PintaObjetosPagina(TCanvas& c) {
    // By default every page object, 1-based, is drawn; a one-object request narrows the range to
    // that object.
    std::int32_t de = 1, ate = numObjs_;
    const std::int32_t modo = ModoRedesenho;
    if (ObjetoRedesenho > 0 && modo != -7) {
        // An index past the last object draws nothing.
        if (ObjetoRedesenho > numObjs_) return;
        de = ate = ObjetoRedesenho;
    }
    const std::int32_t W = LarguraCliente(), H = AlturaCliente();
    const TRect area1 = AreaRedesenho1.normalized();
    TRect alvo{};
    // In mode -7 the target's page rectangle is kept, so every object on the same page that
    // overlaps it is repainted too.
    if (modo == -7 && ObjetoRedesenho > 0 && ObjetoRedesenho <= numObjs_) {
        const TObjvObjeto& o = *ObjetoPorIndice(ObjetoRedesenho);
        alvo = fechado(TRect{o.x1, o.y1, o.x2, o.y2}.normalized());
    }
    const std::int16_t paginaAlvo = alvo.isEmpty() ? 0 : ObjetoPorIndice(ObjetoRedesenho)->pagina;
    for (std::int32_t i = de; i <= ate; ++i) {
        TObjvObjeto& o = *ObjetoPorIndice(i);
        const TRect naVista = NaVista(o).normalized();
        // SoArea filters by the object's view rectangle against area 1 in page units, before any
        // pixel test.
        if (SoArea && !cruza(fechado(naVista), fechado(area1))) continue;
        const TRect tela = RetanguloTela(o);
        // Owners paint their right and bottom edge too.
        const TRect telaN = fechado(tela.normalized());
        // Right and bottom are outside here, so an object ending exactly at pixel 0 is already off
        // screen.
        if (!DesenhaFora && (telaN.Left > W || telaN.Top > H || telaN.Right <= 0 || telaN.Bottom <= 0)) continue;
        if (modo == -7 && !alvo.isEmpty() && i != ObjetoRedesenho) {
            const TRect r = fechado(TRect{o.x1, o.y1, o.x2, o.y2}.normalized());
            if (o.pagina != paginaAlvo || !cruza(r, alvo)) continue;
        }
        // With vectors drawn first, only objects over area 1 are repainted, and the children of
        // PaiExcluido are left out.
        if (modo >= 1 && VetoresAntes) {
            if (!cruza(telaN, areaPx1_)) continue;
            if (PaiExcluido >= 1 && o.conteiner == PaiExcluido) continue;
        }
        // Area modes repaint only objects crossing area 1 or, in mode 2, area 2; modes 0 and -7
        // skip this test.
        if (modo != 0 && modo != -7 && !cruza(telaN, areaPx1_) && !(modo == 2 && cruza(telaN, areaPx2_))) continue;
        // The zeroed colours are written into the object itself, so they stay after this paint,
        // even when a later test skips drawing.
        if (FundoClear) o.corFrente = o.corFundo = 0;
        if (SemObjetosPagina) continue;
        if (PaginaAtual != -1 && o.pagina != PaginaAtual) continue;
        if (!OnDesenha) continue;
        if (foundation::DevLogEnabled()) {
            foundation::LogElapsedTime("draw ?");
            foundation::LogElapsedTime("draw tester " + std::to_string(i));
        }
        // The owner gets the object's screen rectangle as RetanguloTela returns it, not
        // normalized.
        OnDesenha(this, c, i, o.tipo, o.corFrente, o.corFundo, o.borda, o.texto.str(), o.titulo.str(),
                  static_cast<char*>(platform::hostPointer(o.dados)), tela.Left, tela.Top, tela.Right, tela.Bottom);
    }
}

// ---------------------------------------------------------------- arrows

void TObjv::DesenhaLigacoes(TCanvas& c) {
    // Each arrow is a pair of 1-based object indices; pairs naming a missing object are skipped.
    if (ListaLigacoes.count == 0) return;
    c.Pen.Color = 0x800000;
    c.Pen.Width = 1;
    c.Pen.Mode = platform::pmCopy;
    c.Pen.Style = platform::psSolid;
    // Anti-aliasing is a global setting, switched on from AntiAlias for the arrows and switched
    // off again at the end.
    foundation::AntiAliasEnabled = AntiAlias;
    foundation::SetAntiAliasColors(c.Pen.Color, c.Brush.Color);
    for (std::int32_t k = 0; k < ListaLigacoes.count; ++k) {
        const auto* l = ListaLigacoes.Item<std::int32_t>(k);
        const std::int32_t a = l[0], b = l[1];
        if (a < 1 || a > numObjs_ || b < 1 || b > numObjs_) continue;
        const TRect ra = RetanguloTela(*ObjetoPorIndice(a)), rb = RetanguloTela(*ObjetoPorIndice(b));
        // An arrow runs from the centre of the first object to the centre of the second.
        const std::int32_t cx = Meio(ra.Left, ra.Right), cy = Meio(ra.Top, ra.Bottom);
        const std::int32_t dx = Meio(rb.Left, rb.Right), dy = Meio(rb.Top, rb.Bottom);
        foundation::MoveToAntiAliased(c, cx, cy);
        foundation::LineToAntiAliased(c, dx, dy);
        const std::int32_t mx = Meio(cx, dx), my = Meio(cy, dy);
        // The line's direction in degrees, rounded to a whole degree.
        const double g = std::round(std::atan2(double(dy) - cy, double(dx) - cx) * 180.0 / M_PI);
        // 225° either side of the direction is 135° back from it on each side, so the two 7-pixel
        // strokes from the midpoint form a head pointing towards the second object.
        for (const double lado : {g - 225, g + 225}) {
            foundation::MoveToAntiAliased(c, mx, my);
            foundation::LineToAntiAliased(c, PolarCosseno(mx, 7, lado), PolarSeno(my, 7, lado));
        }
    }
    foundation::AntiAliasEnabled = false;
}

// ---------------------------------------------------------------- vector layer

TRect TObjv::RegiaoExportacao() {
    // The current page's rectangle, moved by the vector shift and converted to pixels; the +1
    // makes its inclusive right and bottom outside.
    const TRect p = RetanguloDaPagina(PaginaAtual);
    if (p.isEmpty()) return {};
    const std::int64_t dx = DeslocVetorX, dy = DeslocVetorY;
    TRect r = TRect{PaginaParaTela(p.Left - dx), PaginaParaTela(p.Top - dy), PaginaParaTela(p.Right - dx + 1),
                    PaginaParaTela(p.Bottom - dy + 1)}.normalized();
    // Clipped to the client area; a page wholly off the view gives an empty rectangle, so nothing
    // is exported.
    r = {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, LarguraCliente()),
         std::min(r.Bottom, AlturaCliente())};
    return r.isEmpty() ? TRect{} : r;
}

void TObjv::DesenhaVetores(std::int32_t passo, TCanvas& c) {
    if (!ListaVetores || ListaVetores->count == 0) return;
    // Outside vector mode no vector is current, so no handles are drawn for it.
    if (!ModoVetorial) VetorAtual = -1;
    const std::int32_t modo = ModoRedesenho;
    // The layer is cached only in SuperBitmap mode.
    CacheVetores = ModoSuperBitmap;
    // Any request except -7 drops the cached layer, and area, two-area and vectors-first requests
    // are never cached.
    if (CacheVetores && modo != -7) {
        fundoVetores_.reset();
        if (VetoresAntes || modo == 2 || modoDeArea(modo)) CacheVetores = false;
    }
    const std::int32_t rolX = horizontalScrollBar()->value(), rolY = verticalScrollBar()->value();
    // A cached layer is reused only for the page it was drawn for.
    if (CacheVetores && fundoVetores_ && paginaFundoVetores_ == PaginaAtual) {
        // The vector layer as it was cached (only a render of one object
        // alone gets here).
        const auto copia = [&](const TRect& r) { c.CopyRect(r, fundoVetores_->Canvas(), r); };
        if (modoDeArea(modo)) copia(areaPx1_);
        else if (modo == 2) {
            copia(areaPx1_);
            copia(areaPx2_);
        } else {
            c.Draw(1 - rolX, 1 - rolY, *fundoVetores_);
        }
        return;
    }
    // Scrolled before the vector origin, the cached layer cannot be used, so the layer is drawn
    // straight onto the canvas.
    if (rolX < DeslocVetorX || rolY < DeslocVetorY) CacheVetores = false;
    // With integer zoom, ZoomReal is kept equal to zoom_ for the vector drawing.
    if (!ZoomFracionario) ZoomReal = zoom_;
    // A cached layer is drawn relative to the scroll position; a direct draw uses the vector
    // shift.
    const std::int32_t offX = CacheVetores ? rolX : DeslocVetorX;
    const std::int32_t offY = CacheVetores ? rolY : DeslocVetorY;
    TCanvas* alvo = &c;
    // The cache starts as a copy of what the canvas already shows (background, grid, arrows); the
    // vectors are drawn onto it and the whole copy goes back at the end.
    if (CacheVetores) {
        const int w = c.target()->width(), h = c.target()->height();
        fundoVetores_ = std::make_unique<platform::TBitmap>(w, h);
        fundoVetores_->Canvas().CopyRect({0, 0, w, h}, c, {0, 0, w, h});
        paginaFundoVetores_ = PaginaAtual;
        alvo = &fundoVetores_->Canvas();
    }
    {
        ClipSalvo clip(*alvo);
        // Vectors drawn first stay inside area 1 and any clip the canvas already had.
        if (VetoresAntes) {
            const TRegion r = TRegion::rect(areaPx1_.Left, areaPx1_.Top, areaPx1_.Right, areaPx1_.Bottom);
            alvo->SetClipRegion(clip.salvo() ? r.intersected(*clip.salvo()) : r);
        }
        const TRect regiao = ExportaRegiao ? RegiaoExportacao() : TRect{};
        if (regiao.isEmpty()) {
            DesenhaVetoresEm(passo, *alvo, offX, offY);
        } else {
            // Drawn apart (three times larger when supersampled) and put in place.
            const std::int32_t dx = DeslocVetorX, dy = DeslocVetorY;
            const double zoomReal = ZoomReal;
            const bool fracionario = ZoomFracionario;
            // The offsets move so that the region's top-left corner lands at the bitmap's origin.
            DeslocVetorX = offX + TelaParaPagina(regiao.Left);
            DeslocVetorY = offY + TelaParaPagina(regiao.Top);
            const int escala = Superamostra ? 3 : 1;
            // For a 200×100 region with supersampling, the bitmap is 600×300 and zoom 150 becomes
            // 450; the result is reduced back to 200×100.
            platform::TBitmap grande(regiao.width() * escala, regiao.height() * escala);
            grande.setPixelFormat(platform::pf24bit);
            // The region starts as the canvas shows it: a second pass must
            // not wipe out the first one or the page objects between them.
            grande.Canvas().CopyRect({0, 0, grande.Width(), grande.Height()}, *alvo, regiao);
            if (Superamostra) {
                ZoomReal = zoomReal * 3;
                ZoomFracionario = true;
            }
            try {
                DesenhaVetoresEm(passo, grande.Canvas(), DeslocVetorX, DeslocVetorY);
            } catch (...) {
                // The shift and zoom are put back before the exception leaves, as they are on the
                // normal path.
                DeslocVetorX = dx, DeslocVetorY = dy, ZoomReal = zoomReal, ZoomFracionario = fracionario;
                throw;
            }
            DeslocVetorX = dx, DeslocVetorY = dy, ZoomReal = zoomReal, ZoomFracionario = fracionario;
            if (Superamostra) {
                platform::TBitmap final(regiao.width(), regiao.height());
                final.setPixelFormat(platform::pf24bit);
                foundation::DownsampleBitmap3x(grande, final);
                alvo->Draw(regiao.Left, regiao.Top, final);
            } else {
                alvo->Draw(regiao.Left, regiao.Top, grande);
            }
        }
    }
    // The cached layer, now holding the vectors, replaces the canvas contents.
    if (CacheVetores) c.Draw(0, 0, *fundoVetores_);
}

void TObjv::DesenhaVetoresEm(std::int32_t passo, TCanvas& c, std::int32_t offX, std::int32_t offY) {
    const std::int32_t modo = ModoRedesenho;
    const std::int32_t W = c.target()->width(), H = c.target()->height();
    // Area culling is used for area modes and for vectors drawn first.
    const bool porArea = modoDeArea(modo) || VetoresAntes;
    const bool rotulosTodos = ModoVetorial && LinhasGrade && NumerosRegua;
    const auto tela = [&](std::int64_t x, std::int64_t y) {
        return platform::TPoint{PaginaParaTela(x - offX), PaginaParaTela(y - offY)};
    };
    for (std::int32_t i = 0; i < ListaVetores->count; ++i) {
        TObjvVetorial* v = VetorPorIndice(i);
        // Selection-only painting draws only vectors listed in SelecaoVetores.
        if (SoSelecao && (!SelecaoVetores || SelecaoVetores->IndexOfLong(i) < 0)) continue;
        if (PaginaAtual != -1 && v->pagina != PaginaAtual) continue;
        const std::int32_t dono = v->objetoPagina;
        const bool naFrente = v->naFrente != 0;
        // Pass 1 skips owned vectors with naFrente 1, pass 2 draws only owned vectors with any
        // non-zero naFrente, pass 3 skips in-front vectors with an owner above 0, and pass 0
        // filters none.
        if (passo == 1 && dono >= 0 && v->naFrente == 1) continue;
        if (passo == 2 && !(dono >= 0 && naFrente)) continue;
        if (passo == 3 && dono > 0 && naFrente) continue;
        if (PaiExcluido >= 1 && dono == PaiExcluido) continue;
        // A state-bound vector shows only while its owner exists, is visible and is in the
        // vector's state.
        if (v->vinculadoEstado) {
            if (dono < 1 || dono > numObjs_ || ObjetoOculto(dono)) continue;
            if (ObjetoPorIndice(dono)->estadoProprio != v->estado) continue;
        }
        TObjvPonto* p = PontosDe(*v);
        if (!p || v->numPontos <= 0) continue;
        // A link follows the pins of its blocks before it is placed.
        if (v->tipo == 5 && v->subTipo == 5) {
            const std::int32_t a = v->ligaObjetoA, b = v->ligaObjetoB;
            if (a >= 0 && a < ListaVetores->count && v->ligaPinoA >= 0) {
                const platform::TPoint q = PosicaoPino(*VetorPorIndice(a), v->ligaLadoA, v->ligaPinoA);
                p[0] = {q.X, q.Y};
            }
            if (b >= 0 && b < ListaVetores->count && v->ligaPinoB >= 0) {
                const platform::TPoint q = PosicaoPino(*VetorPorIndice(b), v->ligaLadoB, v->ligaPinoB);
                p[v->numPontos - 1] = {q.X, q.Y};
            }
        }
        // The culling rectangle is the vector's screen extent, widened by 3 and 4 pixels where it
        // is flat.
        const TRect r = RetanguloDoVetor(i);
        const platform::TPoint a = tela(r.Left, r.Top), b = tela(r.Right, r.Bottom);
        TRect s = TRect{a.X, a.Y, b.X, b.Y}.normalized();
        using foundation::Clamp32;
        if (s.Left == s.Right) s.Left = Clamp32(std::int64_t{s.Left} - 3), s.Right = Clamp32(std::int64_t{s.Right} + 4);
        if (s.Top == s.Bottom) s.Top = Clamp32(std::int64_t{s.Top} - 3), s.Bottom = Clamp32(std::int64_t{s.Bottom} + 4);
        // The pen (and anti-aliased edges) reach past the points.
        const std::int64_t g = PaginaParaTela(std::max(0, std::int32_t{v->larguraLinha})) / 2 + 3;
        // A line width mapping to 10 pixels gives g = 10 / 2 + 3 = 8, so the rectangle grows by 8
        // pixels, and by 9 on the right and bottom.
        s = CresceRetangulo(s, g, g + 1);
        if (porArea) {
            if (!cruza(s, areaPx1_)) continue;
        } else if (passo != 3) {
            if (s.Left > W || s.Top > H || s.Right < 0 || s.Bottom < 0) continue;
            if (modo == 2 && !cruza(s, areaPx1_) && !cruza(s, areaPx2_)) continue;
        }
        // In presentation mode a vector whose visivel text is "0" is hidden.
        if (ModoApresentacao && v->visivel.str() == "0") continue;
        DesenhaVetor(c, v, offX, offY, W, H, false, false, ZoomReal, 0, AntiAlias);
        // The label is centred in the vector's box, or in its group's box when it belongs to a
        // group.
        if ((rotulosTodos || v->tipo == 105 || v->tipo == 101) && v->extra != 0 && v->tamExtra > 0 && v->tipo != 102 &&
            v->tipo != 9 && v->tipo != 8) {
            const std::string texto = ExtraDe(*v);
            c.Font.Name = "Arial";
            // The 7-point font scales with zoom: at ZoomReal 200 it is 14 points, and never below
            // 1.
            c.Font.setSize(std::max(1, int(std::lround(ZoomReal * 7 / 100))));
            c.Font.Style = 0;
            c.Font.Color = v->corLinha;
            const platform::TBrushStyle pincel = c.Brush.Style;
            c.Brush.Style = platform::bsClear;
            const TRect caixa = v->grupo != 0 ? RetanguloDoGrupo(i) : r;
            const platform::TPoint ca = tela(caixa.Left, caixa.Top), cb = tela(caixa.Right, caixa.Bottom);
            const TRect cs = TRect{ca.X, ca.Y, cb.X, cb.Y}.normalized();
            const platform::TSize t = c.TextExtent(texto);
            // A label that does not fit inside its box is not drawn.
            if (t.cx < std::int64_t{cs.Right} - cs.Left && t.cy < std::int64_t{cs.Bottom} - cs.Top)
                c.TextOut(Meio(cs.Left, cs.Right) - t.cx / 2, Meio(cs.Top, cs.Bottom) - t.cy / 2, texto);
            c.Brush.Style = pincel;
        }
        if ((v->tipo == 7 || v->tipo == 5) && OnDesenhaObjetoVetorial && v->numPontos >= 2) {
            std::int32_t erro = 0;
            // The callback gets the first two points moved 7 page units towards each other, in
            // screen pixels.
            const platform::TPoint q0 = tela(p[0].x + std::int64_t{7}, p[0].y);
            const platform::TPoint q1 = tela(p[1].x - std::int64_t{7}, p[1].y);
            OnDesenhaObjetoVetorial(this, 1, v, nullptr, nullptr, q0.X, q0.Y, q1.X, q1.Y, &c, erro);
        }
    }
    // Handles are inverted: one pass of a two-pass paint draws them.
    if (SoSelecao || passo == 2) return;
    // Handles come from DesenhaVetor with its handle flag set, for vectors on the current page.
    const auto alcas = [&](std::int32_t i) {
        TObjvVetorial* v = VetorPorIndice(i);
        if (i < 0 || i >= ListaVetores->count || (PaginaAtual != -1 && v->pagina != PaginaAtual)) return;
        DesenhaVetor(c, v, offX, offY, W, H, false, true, ZoomReal, 0, AntiAlias);
    };
    if (SelecaoVetores && SelecaoVetores->count > 0) {
        // Selected vectors get handles; with no selection, only VetorAtual does.
        for (std::int32_t k = 0; k < SelecaoVetores->count; ++k) alcas(*SelecaoVetores->Item<std::int32_t>(k));
    } else if (VetorAtual >= 0) {
        alcas(VetorAtual);
    }
    if (ModoVetorial) DesenhaMarcasGrupo(c);
}

// ---------------------------------------------------------------- SuperBitmap and the throttle

std::int32_t TObjv::IntervaloEfetivo() const {
    // The interval grows with the time since the last renewal, up to five times the base: with
    // base 100, 50 ms gives 100, 250 ms gives 350, and 1000 ms gives 500.
    const std::int64_t I = IntervaloBase;
    const std::int64_t e = foundation::ElapsedTicks(TempoUltimaRenovacao);
    return std::int32_t(e <= I ? I : std::min(I + e, 5 * I));
}

void TObjv::ZeraContadoresColagem() {
    UltimoObjetoColado = 0;
    // The last-paste time restarts with the counters.
    TempoUltimoObjetoColado = foundation::GetTickMilliseconds();
    RepeticoesColagem = 0;
}

void TObjv::MarcaOcupado() {
    Ocupado = true;
    // ColaDoSuperBitmap skips pastes for 1.5 s after this.
    TempoOcupado = foundation::GetTickMilliseconds();
}

// Renders the whole page into SuperBitmap; this happens only in throttled mode, when no other
// target is pending, and when forced or once the effective interval has passed since the last
// renewal.
bool TObjv::AtualizaSuperBitmap(bool forca) {
    if (DestinoRedesenho || !AtualizacaoLimitada) return false;
    if (!forca && !(IntervaloEfetivo() < foundation::ElapsedTicks(TempoUltimaRenovacao))) return false;
    registra("paste draw update  1");
    ZeraContadoresColagem();
    SuperBitmap.setPixelFormat(platform::pf24bit);
    SuperBitmap.SetSize(LarguraCliente(), AlturaCliente());
    registra("paste draw update  2");
    const bool modo = ModoSuperBitmap;
    const std::int32_t dx = DeslocVetorX, dy = DeslocVetorY;
    const std::int32_t pedidoModo = ModoRedesenho, pedidoObjeto = ObjetoRedesenho;
    // Restaura puts back the mode, shift and request on every exit, exceptions included, and
    // clears DestinoRedesenho.
    struct Restaura {
        TObjv* v;
        bool modo;
        std::int32_t dx, dy, m, o;
        ~Restaura() {
            v->ModoSuperBitmap = modo;
            v->DeslocVetorX = dx;
            v->DeslocVetorY = dy;
            v->ModoRedesenho = m;
            v->ObjetoRedesenho = o;
            v->DestinoRedesenho = nullptr;
        }
    } restaura{this, modo, dx, dy, pedidoModo, pedidoObjeto};
    ModoSuperBitmap = true;
    ModoRedesenho = 0;
    ObjetoRedesenho = -1;
    // With DestinoRedesenho set, DesenhaPagina skips its double-buffer branch and does not show
    // the result on screen.
    DestinoRedesenho = &SuperBitmap.Canvas();
    registra("paste draw update  3");
    DesenhaPagina(0, 0, LarguraCliente() - 1, AlturaCliente() - 1);
    registra("paste draw update  4");
    // The time is taken after the render, so the render's own duration does not count towards the
    // next interval.
    TempoUltimaRenovacao = foundation::GetTickMilliseconds();
    registra("paste draw update  5");
    return true;
}

void TObjv::ColaRetangulo(std::int32_t i) {
    // Copies object i's screen rectangle from SuperBitmap to the view and shows it; nothing is
    // copied without an image or for an object on another page.
    if (i < 1 || i > numObjs_ || SuperBitmap.Empty()) return;
    const TObjvObjeto& o = *ObjetoPorIndice(i);
    if (PaginaAtual != -1 && o.pagina != PaginaAtual) return;
    // The object with its right and bottom edge and its handles.
    TRect r = TRect(RetanguloTela(o)).normalized();
    // 3 pixels of margin around the object, with one more on the right and bottom for its edge.
    r = {r.Left - 3, r.Top - 3, r.Right + 4, r.Bottom + 4};
    Canvas().CopyRect(r, SuperBitmap.Canvas(), r);
    MostraTela(r);
}

bool TObjv::CopiaAtualizacoesPendentes() {
    // Runs only in throttled SuperBitmap mode with an update pending, and only when more than
    // twice the effective interval has passed since the last copy.
    if (!ModoSuperBitmap || !AtualizacaoLimitada || !AtualizacaoPendente) return false;
    const std::int32_t agora = foundation::GetTickMilliseconds();
    if (!(foundation::ElapsedTicks(TempoUltimaCopia, agora) > 2 * std::int64_t(IntervaloEfetivo()))) return false;
    // A bitmap of another size than the view holds nothing to copy yet.
    const bool semImagem =
        SuperBitmap.Width() != LarguraCliente() || SuperBitmap.Height() != AlturaCliente() || SuperBitmap.Empty();
    // A bitmap that is missing or of the wrong size forces a renewal regardless of the interval.
    AtualizaSuperBitmap(semImagem);
    // After a renewal older than LimiteRenovacao, the listed objects are dropped and the whole
    // view is copied instead.
    if (foundation::ElapsedTicks(TempoUltimaRenovacao) > LimiteRenovacao) ListaAtualiza.SetCount(0);
    if (Canvas().target()) {
        if (ListaAtualiza.count > 0) {
            for (std::int32_t k = 0; k < ListaAtualiza.count; ++k) ColaRetangulo(*ListaAtualiza.Item<std::int32_t>(k));
        } else if (PaginaAtual != -1) {
            const TRect tudo{0, 0, LarguraCliente(), AlturaCliente()};
            Canvas().CopyRect(tudo, SuperBitmap.Canvas(), tudo);
            MostraTela(tudo);
        }
    }
    // The list and the pending flag are cleared even when there was no canvas to copy to.
    ListaAtualiza.SetCount(0);
    TempoUltimaCopia = foundation::GetTickMilliseconds();
    AtualizacaoPendente = false;
    return true;
}

bool TObjv::ColaDoSuperBitmap(std::int32_t i) {
    // While busy for under 1.5 s, pastes are skipped and true is returned; from 500 ms on, the
    // hourglass cursor is switched off.
    if (Ocupado) {
        const std::int32_t idade = foundation::ElapsedTicks(TempoOcupado);
        if (idade < 1500) {
            if (idade >= 500) script::SetScreenCursorHourglass(false);
            return true;
        }
        Ocupado = false;
    }
    if (ColagemSuspensa) return true;
    // False is returned when SuperBitmap mode or throttling is off, so no copy is made here.
    if (!ModoSuperBitmap) return false;
    if (i <= 0) return true;
    if (!AtualizacaoLimitada) return false;
    registra("paste tester item 6");
    // When a pending full copy ran, object i is already on screen and is not pasted again.
    if (!CopiaAtualizacoesPendentes()) {
        registra("paste 1");
        // Counts consecutive pastes of the same object.
        if (i == UltimoObjetoColado) ++RepeticoesColagem;
        else RepeticoesColagem = 0;
        UltimoObjetoColado = i;
        TempoUltimoObjetoColado = foundation::GetTickMilliseconds();
        registra("paste 2");
        ColaRetangulo(i);
        registra("paste 3");
    }
    registra("paste tester " + std::to_string(i) + " " + std::to_string(RepeticoesColagem));
    return true;
}

// ---------------------------------------------------------------- Paint

void TObjv::Paint() {
    // Region mode repaints the two stored areas clipped to them, instead of the whole page.
    if (ModoRegiao) {
        const TRect a = AreaRedesenho1, b = AreaRedesenho2;
        ReDesenhaClipandoAsRegioes(a.Left, a.Top, a.Right, a.Bottom, b.Left, b.Top, b.Right, b.Bottom);
        return;
    }
    if (ModoSuperBitmap && AtualizacaoLimitada && IntervaloEfetivo() > 0) {
        const std::int32_t agora = foundation::GetTickMilliseconds();
        // TempoUltimaCopia is moved back to just over twice the interval, masked to the tick
        // range, so the check in CopiaAtualizacoesPendentes passes at once: at tick 10000 with
        // interval 100 it becomes 9799, 201 ms ago.
        TempoUltimaCopia = std::int32_t((std::int64_t(agora) - 2 * std::int64_t(IntervaloEfetivo()) - 1) &
                                        foundation::kTickMask);
        AtualizacaoPendente = true;
        // An empty list means the whole view is copied, as long as a page is current.
        ListaAtualiza.SetCount(0);
        CopiaAtualizacoesPendentes();
        return;
    }
    // The bounds are inclusive, one less than the client size.
    DesenhaPagina(0, 0, LarguraCliente() - 1, AlturaCliente() - 1);
}

}  // namespace drawing
