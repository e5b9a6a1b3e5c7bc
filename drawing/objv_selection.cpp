// The view's hit tests of vector objects, the rectangles of objects, pages,
// groups and the selection, the group marks, and the template's preview.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "drawing/objv.h"
#include "drawing/objv_geometry.h"
#include "drawing/objv_vector_draw.h"
#include "foundation/round_int32.h"

namespace drawing {

using platform::TRect;

namespace {

// Unites two rectangles while `vazio` says nothing has been gathered yet. The first call returns
// `b` alone and clears the flag, so the zero starting rectangle never drags the union to the
// origin. For example, a first `b` of {10,10,20,20} comes back as is, not as {0,0,20,20}.
TRect Uniao(const TRect& a, const TRect& b, bool& vazio) {
    if (vazio) {
        vazio = false;
        return b;
    }
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

}  // namespace

// Gives the bounding box that RetanguloVetor computes from the object's points. An index with no
// object gives {-1,-1,-1,-1}.
TRect TObjv::RetanguloDoVetor(std::int32_t i) {
    const TObjvVetorial* v = VetorPorIndice(i);
    if (!v) return {-1, -1, -1, -1};
    TRect r = RetanguloVetor(PontosDe(*v), v->tipo, v->numPontos);
    if (v->tipo == 1 && v->subTipo == 5) {  // a pipe is three pen widths wide
        r = CresceRetangulo(r, 3 * std::int64_t{v->larguraLinha});
    }
    return r;
}

// A `pagina` of -1 takes objects from every page. Objects without points are left out. When
// nothing is gathered the result is {0,0,0,0}.
TRect TObjv::RetanguloDaPagina(std::int32_t pagina) {
    TRect r{};
    bool vazio = true;
    for (std::int32_t i = 0; i < ContaVetores(); ++i) {
        const TObjvVetorial* v = VetorPorIndice(i);
        if (pagina != -1 && v->pagina != pagina) continue;
        if (!PontosDe(*v) || v->numPontos <= 0) continue;
        r = Uniao(r, RetanguloDoVetor(i), vazio);
    }
    return vazio ? TRect{0, 0, 0, 0} : r;
}

// An object with group 0 gives its own box. Any other group gives the union of every object with
// the same group number that has points. An empty result is {0,0,0,0}.
TRect TObjv::RetanguloDoGrupo(std::int32_t i) {
    const TObjvVetorial* v = VetorPorIndice(i);
    if (!v) return {0, 0, 0, 0};
    TRect r{};
    bool vazio = true;
    if (v->grupo == 0) {
        r = RetanguloDoVetor(i);
        vazio = false;
    } else {
        for (std::int32_t k = 0; k < ContaVetores(); ++k) {
            const TObjvVetorial* m = VetorPorIndice(k);
            if (m->grupo != v->grupo || !PontosDe(*m) || m->numPontos <= 0) continue;
            r = Uniao(r, RetanguloDoVetor(k), vazio);
        }
    }
    if (vazio) return {0, 0, 0, 0};
    // The top is moved up one unit in 64 bits and clamped, so a top already at the lowest int32
    // stays there instead of wrapping.
    r.Top = foundation::Clamp32(std::int64_t{r.Top} - 1);
    return r;
}

// Gives the union of the selected objects' boxes. When the last selected entry is of kind 5 or 7,
// it also adds every kind-5 object whose ligaObjetoA or ligaObjetoB index is itself in the
// selection.
TRect TObjv::RetanguloDaSelecao() {
    if (!SelecaoVetores || SelecaoVetores->count == 0) return {0, 0, 0, 0};
    TRect r{};
    bool vazio = true;
    const std::int32_t n = SelecaoVetores->count;
    auto selecionado = [&](std::int32_t i) { return SelecaoVetores->IndexOfLong(i) >= 0; };
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t i = *SelecaoVetores->Item<std::int32_t>(k);
        if (VetorPorIndice(i)) r = Uniao(r, RetanguloDoVetor(i), vazio);
    }
    // Only the last entry of the selection decides whether the kind-5 objects are added, whatever
    // the kinds of the earlier entries.
    const TObjvVetorial* ultimo = VetorPorIndice(*SelecaoVetores->Item<std::int32_t>(n - 1));
    if (ultimo && (ultimo->tipo == 5 || ultimo->tipo == 7))
        for (std::int32_t i = 0; i < ContaVetores(); ++i) {
            const TObjvVetorial* l = VetorPorIndice(i);
            if (l->tipo != 5 || !PontosDe(*l) || l->numPontos <= 0) continue;
            if ((l->ligaObjetoA >= 0 && selecionado(l->ligaObjetoA)) ||
                (l->ligaObjetoB >= 0 && selecionado(l->ligaObjetoB)))
                r = Uniao(r, RetanguloDoVetor(i), vazio);
        }
    return vazio ? TRect{0, 0, 0, 0} : r;
}

// Marks each distinct group that has a member in the selection and lies on the current page (-1
// means all pages). Each group gets eight inverted squares around its box, converted to screen
// units after the vector offset is taken off.
void TObjv::DesenhaMarcasGrupo(platform::TCanvas& c) {
    if (!SelecaoVetores) return;
    std::vector<std::int32_t> feitos;
    for (std::int32_t k = 0; k < SelecaoVetores->count; ++k) {
        const std::int32_t i = *SelecaoVetores->Item<std::int32_t>(k);
        const TObjvVetorial* v = VetorPorIndice(i);
        if (!v || v->grupo == 0 || (PaginaAtual != -1 && v->pagina != PaginaAtual)) continue;
        const std::int32_t grupo = v->grupo;  // a copy: the packed field may be misaligned
        // Inversion undoes itself, so marking the same group a second time would erase its marks.
        // `feitos` keeps each group to one pass.
        if (std::find(feitos.begin(), feitos.end(), grupo) != feitos.end()) continue;
        feitos.push_back(grupo);
        const TRect g = RetanguloDoGrupo(i);
        // The offsets are widened so that the subtraction below is made in 64 bits before
        // PaginaParaTela.
        const std::int64_t dx = DeslocVetorX, dy = DeslocVetorY;
        const TRect t{PaginaParaTela(g.Left - dx), PaginaParaTela(g.Top - dy), PaginaParaTela(g.Right - dx),
                      PaginaParaTela(g.Bottom - dy)};
        for (std::int32_t h = 1; h <= 8; ++h) {
            const platform::TPoint p = PosicaoAlca(t, h);
            const TRect m = CresceRetangulo({p.X, p.Y, p.X, p.Y}, 3, 2);  // 6 x 6 pixels
            InverteRetangulo(c, m.Left, m.Top, m.Right, m.Bottom);
        }
    }
}

// Tests against the group box in page units, less the vector offset, with no conversion to screen
// units. It returns true anywhere inside the box. CodigoToque is 1..8 when the point lies within 3
// units of that handle, otherwise 0, and it is also 0 on a miss.
bool TObjv::TestaToqueGrupo(std::int32_t x, std::int32_t y, std::int32_t i) {
    const TObjvVetorial* v = VetorPorIndice(i);
    if (!v || v->grupo == 0) return false;
    TRect g = RetanguloDoGrupo(i);
    g = DeslocaRetangulo(g, -std::int64_t{DeslocVetorX}, -std::int64_t{DeslocVetorY});
    CodigoToque = 0;
    if (!PontoNoRetangulo({x, y}, g)) return false;
    for (std::int32_t h = 1; h <= 8; ++h) {
        const platform::TPoint p = PosicaoAlca(g, h);
        // The differences are taken in 64 bits, because two int32 values can lie more than 2^31
        // apart.
        if (std::abs(std::int64_t{x} - p.X) <= 3 && std::abs(std::int64_t{y} - p.Y) <= 3) {
            CodigoToque = h;
            break;
        }
    }
    return true;
}

// Searches from index `n` down to 0, skipping objects on other pages. Grouped objects are tested
// against their group box and all others through TestaToqueVetor. A negative or out-of-range `n`
// starts at the last object. On a miss below `n` the search runs again from the last object. With
// 10 objects and n=3, indices 3..0 are tried and then 9..0.
std::int32_t TObjv::AchaVetorAbaixo(std::int32_t n, std::int32_t x, std::int32_t y) {
    const std::int32_t ultimo = ContaVetores() - 1;
    if (ultimo < 0) return -1;
    if (n < 0 || n > ultimo) n = ultimo;
    auto procura = [&](std::int32_t de) -> std::int32_t {
        for (std::int32_t i = de; i >= 0; --i) {
            const TObjvVetorial* v = VetorPorIndice(i);
            if (PaginaAtual != -1 && v->pagina != PaginaAtual) continue;
            if (v->grupo != 0) {
                if (TestaToqueGrupo(x, y, i)) return i;
            } else if (TestaToqueVetor(x, y, *v, Zoom(), CodigoToque, i == VetorAtual, DeslocVetorX, DeslocVetorY)) {
                return i;
            }
        }
        return -1;
    };
    std::int32_t achado = procura(n);
    if (achado < 0 && n != ultimo) achado = procura(ultimo);
    return achado;
}

// Starts at the last object, so the whole list is searched once.
std::int32_t TObjv::AchaVetor(std::int32_t x, std::int32_t y) { return AchaVetorAbaixo(-1, x, y); }

// Draws ObjetoEmConstrucao in preview mode, solid brush style 1 and line style 0, with no
// gradient. Unless the zoom is fractional, ZoomReal is first taken from Zoom().
void TObjv::DesenhaModelo() {
    if (!ZoomFracionario) ZoomReal = Zoom();
    ObjetoEmConstrucao.estiloPincel = 1;
    ObjetoEmConstrucao.estiloLinha = 0;
    ObjetoEmConstrucao.tipoGradiente = 0;
    ObjetoEmConstrucao.gradiente = 0;
    // A zy of 0 makes DesenhaVetor use ZoomReal for both axes. Handles and anti-aliasing are off.
    DesenhaVetor(Canvas(), &ObjetoEmConstrucao, DeslocVetorX, DeslocVetorY, Largura, Altura, true, false, ZoomReal, 0,
                 false);
    Surface().update();
}

}  // namespace drawing
