/*
 * Geometry and hit testing for the object view's vector objects, plus the numeric and text helpers
 * around them. TestaToqueVetor takes the object's points relative to an offset (from
 * PontosRelativos), scales its handle and line tolerances by UnidadeTolerancia, rules most objects
 * out by their grown box, and then reports what was hit through `codigo`: 1–8 box handles (as in
 * PosicaoAlca and MoveAlca), 9 the depth handle, 10 + i vertex i, and 1001 + k a block pin.
 * MoveRedimensionaVetor takes these same codes to drag a vertex, the depth handle or a box handle,
 * or (below 1) to move the whole object. PontosRelativos returns a shared static buffer, so its
 * result holds only until the next call with a non-zero offset.
 */
#include "drawing/objv_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/anti_alias_draw.h"
#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "foundation/round_int32.h"
#include "foundation/tolerant_number.h"

namespace drawing {

using platform::TPoint;

namespace {

// The kinds tested as lines, polylines or polygons; kind 7 belongs here only with subTipo 177.
bool linhaFamilia(const TObjvVetorial& v) {
    switch (v.tipo) {
        case 1: case 5: case 18: case 100: case 101: case 117: return true;
        case 7: return v.subTipo == 177;
        default: return false;
    }
}

// The object's points with the offset subtracted, in a buffer reused by every
// test (the hit tests run for every object under the mouse).
const TObjvPonto* PontosRelativos(const TObjvVetorial& v, std::int32_t offX, std::int32_t offY) {
    // Shared by every call. With a zero offset the object's own points are returned instead.
    static std::vector<TObjvPonto> buffer;
    const TObjvPonto* p = PontosDe(v);
    if (!p || v.numPontos <= 0) return nullptr;
    if (offX == 0 && offY == 0) return p;
    buffer.resize(std::size_t(v.numPontos));
    for (std::int32_t i = 0; i < v.numPontos; ++i)
        buffer[std::size_t(i)] = {foundation::Clamp32(std::int64_t{p[i].x} - offX),
                                  foundation::Clamp32(std::int64_t{p[i].y} - offY)};
    return buffer.data();
}

// Square test, edges included. The differences are taken in 64 bits, so coordinates far apart
// cannot overflow.
bool PertoDe(std::int32_t px, std::int32_t py, std::int32_t hx, std::int32_t hy, std::int32_t caixa) {
    return std::abs(std::int64_t{px} - hx) <= caixa && std::abs(std::int64_t{py} - hy) <= caixa;
}

// The first of the eight box handles within `caixa` of the point, or 0.
std::int32_t AlcaDaCaixa(std::int32_t px, std::int32_t py, const TRect& r, std::int32_t caixa) {
    // Handles are tried in order 1 to 8, so when handle boxes overlap on a tiny box the lower code
    // wins.
    for (std::int32_t c = 1; c <= 8; ++c) {
        const TPoint h = PosicaoAlca(r, c);
        if (PertoDe(px, py, h.X, h.Y, caixa)) return c;
    }
    return 0;
}

// Box spanned by the first two points, normalized into Left ≤ Right and Top ≤ Bottom.
TRect Caixa2(const TObjvPonto* p) { return TRect{p[0].x, p[0].y, p[1].x, p[1].y}.normalized(); }

// The third point's y holds the depth; 30 is used when there is no third point or its y is below
// 1.
std::int32_t Profundidade(const TObjvVetorial& v) {
    const TObjvPonto* p = PontosDe(v);
    if (!p || v.numPontos < 3 || p[2].y < 1) return 30;
    return p[2].y;
}

// The right and bottom edges are excluded, unlike in PontoNoRetangulo.
bool DentroSemBordaFinal(std::int32_t px, std::int32_t py, const TRect& r) {
    return px >= r.Left && px < r.Right && py >= r.Top && py < r.Bottom;
}

}  // namespace

// `z` is a percentage, and the unit is 100 / z rounded half to even. At 100 it is 1, at 50 it is
// 2, at 25 it is 4, and at 200 it is 0.5, which rounds to 0. A zoom of 0 or below is treated as
// 100.
std::int32_t UnidadeTolerancia(std::int32_t z) {
    if (z <= 0) z = 100;
    return foundation::RoundHalfEven32(100.0 / z);
}

// ---------------------------------------------------------------- segments and shapes

bool PontoPertoSegmento(std::int32_t px, std::int32_t py, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                        std::int32_t y2, std::int32_t tol) {
    // The line's value at the point lies within the segment's box, so a
    // point farther than tol from that box is never near (and costs no division).
    const std::int64_t t = tol;
    // Tests like this one are done in 64 bits, so tol added to an extreme coordinate cannot
    // overflow.
    if (px < std::min(x1, x2) - t || px > std::max(x1, x2) + t || py < std::min(y1, y2) - t ||
        py > std::max(y1, y2) + t)
        return false;
    const double dx = double(x1) - x2, dy = double(y1) - y2;
    // Steep segments are solved for x at py, and flat ones for y at px. For example, the segment
    // (0,0)-(10,5) with the point (4,3) and tol 1: y = round(4·(-5)/(-10)) = 2, and 3 is within 1
    // of it, so the point is near.
    if (std::abs(dx) < std::abs(dy)) {
        // Along the major axis the point must lie within the segment's span, so the tolerance does
        // not reach past the ends in that direction.
        if (py < std::min(y1, y2) || py > std::max(y1, y2)) return false;
        const double x = foundation::RoundHalfEven32(py * dx / dy + (double(x2) * y1 - double(x1) * y2) / dy);
        return x - tol <= px && px <= x + tol;
    }
    // Reaching here with x1 == x2 means dx and dy are both 0; a zero-length segment is never hit.
    if (x1 == x2 || px < std::min(x1, x2) || px > std::max(x1, x2)) return false;
    const double y = foundation::RoundHalfEven32(px * dy / dx + (double(x1) * y2 - double(x2) * y1) / dx);
    return y - tol <= py && py <= y + tol;
}

bool PontoPertoSegmentoZoom(std::int32_t px, std::int32_t py, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                            std::int32_t y2, std::int32_t z) {
    return PontoPertoSegmento(px, py, x1, y1, x2, y2, ToleranciaLinha(z));
}

// The n points form n-1 open segments; the last point is not joined back to the first.
bool PontoNaPolilinha(const TObjvPonto* pontos, TObjvPonto p, std::int32_t n, std::int32_t z) {
    if (!pontos) return false;
    const std::int32_t tol = ToleranciaLinha(z);
    for (std::int32_t i = 0; i + 1 < n; ++i)
        if (PontoPertoSegmento(p.x, p.y, pontos[i].x, pontos[i].y, pontos[i + 1].x, pontos[i + 1].y, tol)) return true;
    return false;
}

// Casts a horizontal ray both ways from the point and counts edge crossings on each side. The
// point is inside only when both counts are odd; a crossing exactly at p.x counts on neither side.
bool PontoNoPoligono(const TObjvPonto* pontos, TObjvPonto p, std::int32_t n) {
    if (!pontos || n <= 0) return false;
    std::int32_t direita = 0, esquerda = 0;
    auto aresta = [&](const TObjvPonto& a, const TObjvPonto& b) {
        // An edge counts only when it straddles p.y half-open, so a vertex on the ray is counted
        // once.
        if (!((a.y <= p.y && b.y > p.y) || (b.y <= p.y && a.y > p.y))) return;
        const double x = a.x + (double(p.y) - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
        if (x > p.x) ++direita;
        else if (x < p.x) ++esquerda;
    };
    for (std::int32_t i = 0; i + 1 < n; ++i) aresta(pontos[i], pontos[i + 1]);
    // The closing edge is added unless the first and last points are already equal.
    if (!(pontos[0] == pontos[n - 1])) aresta(pontos[n - 1], pontos[0]);
    return (direita % 2 == 1) && (esquerda % 2 == 1);
}

bool PontoNaBorda(const TRect& r, TObjvPonto p) {
    // A fixed distance, not scaled by the zoom.
    constexpr std::int32_t kBorda = 7;
    return PontoPertoSegmento(p.x, p.y, r.Left, r.Top, r.Right, r.Top, kBorda) ||
           PontoPertoSegmento(p.x, p.y, r.Right, r.Top, r.Right, r.Bottom, kBorda) ||
           PontoPertoSegmento(p.x, p.y, r.Right, r.Bottom, r.Left, r.Bottom, kBorda) ||
           PontoPertoSegmento(p.x, p.y, r.Left, r.Bottom, r.Left, r.Top, kBorda);
}

bool PontoNoRetangulo(TObjvPonto p, const TRect& r) {
    return r.Left <= p.x && p.x <= r.Right && r.Top <= p.y && p.y <= r.Bottom;
}

// Overlap test with edges included, so rectangles that only touch count.
bool RetangulosTocam(const TRect& a, const TRect& b) {
    return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
}

// ---------------------------------------------------------------- object geometry

TRect DeslocaRetangulo(const TRect& r, std::int64_t dx, std::int64_t dy) {
    using foundation::Clamp32;
    // Offsets are added in 64 bits and the results clamped to 32 bits.
    return {Clamp32(r.Left + dx), Clamp32(r.Top + dy), Clamp32(r.Right + dx), Clamp32(r.Bottom + dy)};
}

// `antes` moves the left and top edges out, and `depois` moves the right and bottom edges out.
TRect CresceRetangulo(const TRect& r, std::int64_t antes, std::int64_t depois) {
    using foundation::Clamp32;
    return {Clamp32(r.Left - antes), Clamp32(r.Top - antes), Clamp32(r.Right + depois), Clamp32(r.Bottom + depois)};
}

// Moves the edges that handle `codigo` drags: 1 top-left, 2 bottom-left, 3 bottom-right, 4
// top-right, 5 left, 6 bottom, 7 top, 8 right. Any other code returns r unchanged.
TRect MoveAlca(TRect r, std::int32_t codigo, std::int32_t dx, std::int32_t dy) {
    const auto x = [dx](std::int32_t& v) { v = foundation::Clamp32(std::int64_t{v} + dx); };
    const auto y = [dy](std::int32_t& v) { v = foundation::Clamp32(std::int64_t{v} + dy); };
    switch (codigo) {
        case 1: x(r.Left); y(r.Top); break;
        case 2: x(r.Left); y(r.Bottom); break;
        case 3: x(r.Right); y(r.Bottom); break;
        case 4: x(r.Right); y(r.Top); break;
        case 5: x(r.Left); break;
        case 6: y(r.Bottom); break;
        case 7: y(r.Top); break;
        case 8: x(r.Right); break;
        default: break;
    }
    return r;
}

// An empty or null point list gives {-1, -1, -1, -1}.
TRect RetanguloVetor(const TObjvPonto* pontos, std::int32_t tipo, std::int32_t n) {
    if (!pontos || n <= 0) return {-1, -1, -1, -1};
    // Kinds 6, 17 and 27 use only their first two points. Kinds 3 and 4 leave out their last point
    // when they have more than two.
    if (tipo == 6 || tipo == 17 || tipo == 27) n = std::min(n, 2);
    else if ((tipo == 3 || tipo == 4) && n > 2) n -= 1;
    TRect r{pontos[0].x, pontos[0].y, pontos[0].x, pontos[0].y};
    for (std::int32_t i = 1; i < n; ++i) {
        r.Left = std::min(r.Left, pontos[i].x);
        r.Right = std::max(r.Right, pontos[i].x);
        r.Top = std::min(r.Top, pontos[i].y);
        r.Bottom = std::max(r.Bottom, pontos[i].y);
    }
    return r;
}

// Input pins split the left half of the object's box evenly from top to bottom, and output pins
// split the right half. For example, with Top 0, Bottom 100 and 4 inputs, the step is 25 and pin k
// spans 25k..25k+25. A y of 60 falls in pin 2 (50..75). On a shared edge the lower pin wins.
bool AchaPino(const TObjvVetorial& v, std::int32_t& lado, std::int32_t& pino, std::int32_t x, std::int32_t y,
              std::int32_t offX, std::int32_t offY) {
    lado = pino = -1;
    // Kind 5 never has pins.
    if (v.tipo == 5 || !PontosDe(v) || v.numPontos <= 0) return false;
    TRect r = RetanguloVetor(PontosDe(v), v.tipo, v.numPontos);
    r = DeslocaRetangulo(r, -std::int64_t{offX}, -std::int64_t{offY});
    const std::int32_t meio = Meio(r.Left, r.Right);
    for (std::int32_t l = 0; l <= 1; ++l) {
        const std::int32_t n = l == 0 ? v.entradas : v.saidas;
        if (n <= 0) continue;
        const double passo = (double(r.Bottom) - r.Top) / n;
        const std::int32_t xa = l == 0 ? r.Left : meio, xb = l == 0 ? meio : r.Right;
        if (x < xa || x > xb) continue;
        // Pin k spans ya(k)..yb(k), both growing with k: the first pin whose
        // span reaches y is the only one that may hold it.
        auto ya = [&](std::int32_t k) { return std::int64_t{r.Top} + foundation::RoundHalfEven32(k * passo); };
        auto yb = [&](std::int32_t k) { return std::int64_t{r.Top} + foundation::RoundHalfEven32(passo + k * passo); };
        const std::int32_t k = PrimeiroPinoDesde(0, n, y, yb);
        if (k < n && ya(k) <= y) {
            lado = l;
            pino = k;
            return true;
        }
    }
    return false;
}

// With `lado` 3 it returns vertex `pino`; with 0 or 1 it returns the middle of the pin's slot on
// the left or right edge. For example, with Top 0, a height of 100, 4 pins and pin 1: 25 + 12.5 =
// 37.5, which rounds half to even to 38. Invalid input gives {0, 0}.
TPoint PosicaoPino(const TObjvVetorial& v, std::int32_t lado, std::int32_t pino, std::int32_t offX,
                   std::int32_t offY) {
    const TObjvPonto* p = PontosDe(v);
    if (!p || v.numPontos <= 0) return {0, 0};
    if (lado == 3) {
        if (pino < 0 || pino >= v.numPontos) return {0, 0};
        return {foundation::Clamp32(std::int64_t{p[pino].x} - offX),
                foundation::Clamp32(std::int64_t{p[pino].y} - offY)};
    }
    if (lado != 0 && lado != 1) return {0, 0};
    const std::int32_t n = lado == 0 ? v.entradas : v.saidas;
    if (n <= 0) return {0, 0};
    const TRect r = RetanguloVetor(p, v.tipo, v.numPontos);
    const double h = double(r.Bottom) - r.Top;
    const std::int64_t y = std::int64_t{r.Top} + foundation::RoundHalfEven32(pino * h / n + h / (2.0 * n));
    return {foundation::Clamp32(std::int64_t{lado == 0 ? r.Left : r.Right} - offX), foundation::Clamp32(y - offY)};
}

// Handle positions for codes 1–8 as in MoveAlca; any other code gives the middle of the box as
// computed by Meio.
TPoint PosicaoAlca(const TRect& r, std::int32_t codigo) {
    const std::int32_t mx = Meio(r.Left, r.Right), my = Meio(r.Top, r.Bottom);
    switch (codigo) {
        case 1: return {r.Left, r.Top};
        case 2: return {r.Left, r.Bottom};
        case 3: return {r.Right, r.Bottom};
        case 4: return {r.Right, r.Top};
        case 5: return {r.Left, my};
        case 6: return {mx, r.Bottom};
        case 7: return {mx, r.Top};
        case 8: return {r.Right, my};
        default: return {mx, my};
    }
}

// ---------------------------------------------------------------- hit test

bool TestaToqueVetor(std::int32_t px, std::int32_t py, const TObjvVetorial& v, std::int32_t z,
                     std::int32_t& codigo, bool selecionado, std::int32_t offX, std::int32_t offY) {
    // `codigo` stays 0 when the object's body is hit rather than a handle or pin.
    codigo = 0;
    const TObjvPonto* p = PontosRelativos(v, offX, offY);
    const std::int32_t n = v.numPontos;
    if (!p) return false;
    const std::int32_t unidade = UnidadeTolerancia(z);
    // At zoom 100 the handle box is 3 units and the line tolerance 4; at zoom 50 they are 6 and 8.
    const std::int32_t caixa = 3 * unidade, linha = 4 * unidade;
    const TObjvPonto ponto{px, py};

    // Kind 0 is a plain segment between its first two points.
    if (v.tipo == 0) return n >= 2 && PontoPertoSegmento(px, py, p[0].x, p[0].y, p[1].x, p[1].y, linha);

    if (linhaFamilia(v)) {
        const bool setaSalto = v.tipo == 7 && v.subTipo == 177;
        const bool semCaixa = v.subTipo == 5 || v.subTipo == 177;
        // Vertex and box handles are offered only when the object is selected, or always for the
        // jump arrow.
        if (selecionado || setaSalto) {
            if (n == 2) {
                if (PertoDe(px, py, p[0].x, p[0].y, caixa)) return codigo = 10, true;
                if (PertoDe(px, py, p[1].x, p[1].y, caixa)) return codigo = 11, true;
            } else {
                // Vertex handles are offered only while the object's angle is 0.
                if (v.angulo == 0)
                    for (std::int32_t i = 0; i < n; ++i)
                        if (PertoDe(px, py, p[i].x, p[i].y, caixa)) return codigo = 10 + i, true;
                if (!semCaixa) {
                    const std::int32_t c = AlcaDaCaixa(px, py, RetanguloVetor(p, v.tipo, n), caixa);
                    if (c) return codigo = c, true;
                }
            }
        }
        // An unselected two-point line reports its ends as codes 1 and 3, the top-left and
        // bottom-right box handle codes.
        if (n == 2) {
            if (PertoDe(px, py, p[0].x, p[0].y, caixa)) return codigo = 1, true;
            if (PertoDe(px, py, p[1].x, p[1].y, caixa)) return codigo = 3, true;
            return PontoPertoSegmento(px, py, p[0].x, p[0].y, p[1].x, p[1].y, linha);
        }
        // Subtypes 5 and 177 and kinds 100 and 117 are hit along their open polyline; the others
        // are hit anywhere inside their closed polygon.
        if (semCaixa || v.tipo == 100 || v.tipo == 117) return PontoNaPolilinha(p, ponto, n, z);
        return PontoNoPoligono(p, ponto, n);
    }

    if (n < 2) return false;
    // Everything these kinds offer lies within their box grown by the handle
    // box (blocks: by their pin boxes): most objects are ruled out here.
    const std::int32_t t = unidade;
    std::int32_t margem = -1;
    switch (v.tipo) {
        case 2: case 8: case 9: case 17: case 27: case 102: case 105: margem = caixa; break;
        // Kind 7's margin covers how far its pins reach outside the box.
        case 7: margem = 12 * t + 6; break;
        default: break;
    }
    if (margem >= 0) {
        const TRect r = Caixa2(p);
        const std::int64_t m = margem;
        if (px < r.Left - m || px > r.Right + m || py < r.Top - m || py > r.Bottom + m) return false;
    }
    switch (v.tipo) {
        case 2: {
            const TRect r = Caixa2(p);
            if (const std::int32_t c = AlcaDaCaixa(px, py, r, caixa)) return codigo = c, true;
            return PontoNoRetangulo(ponto, r);
        }
        // Kinds 3 and 4 have no margin pre-check (margem stays -1), so they always reach these
        // tests.
        case 3: case 4: case 6: case 8: case 9: case 17: case 27: case 102: case 105: {
            const TRect r = Caixa2(p);
            if (v.tipo == 3 || v.tipo == 4 || v.tipo == 6) {
                std::int32_t hx = 0, hy = 0;
                // Kinds 3, 4 and 6 have a depth handle, placed from their box and Profundidade,
                // and reported as code 9.
                foundation::PlaceDepthHandle(r.Left, r.Top, r.Right, r.Bottom, Profundidade(v), hx, hy);
                if (PertoDe(px, py, hx, hy, caixa)) return codigo = 9, true;
            }
            // Kind 105 offers box handles only when tamExtra > 0; kind 102 never does.
            const bool alcas = v.tipo == 105 ? v.tamExtra > 0 : v.tipo != 102;
            if (alcas)
                if (const std::int32_t c = AlcaDaCaixa(px, py, r, caixa)) return codigo = c, true;
            return DentroSemBordaFinal(px, py, r);
        }
        case 7: {
            const TRect r = Caixa2(p);
            for (std::int32_t lado = 0; lado <= 1; ++lado) {
                const std::int32_t m = lado == 0 ? v.entradas : v.saidas;
                if (m <= 0) continue;
                const double passo = (double(r.Bottom) - r.Top) / m;
                const std::int64_t esquerda = r.Left, direita = r.Right;
                // Input pins are reached from Left+3 to Left+12t+3, and output pins from
                // Right-3-9t to Right-3+3t, where t is the tolerance unit.
                const std::int64_t xa = lado == 0 ? esquerda + 3 : direita - 3 - 9 * t;
                const std::int64_t xb = lado == 0 ? esquerda + 12 * t + 3 : direita - 3 + 3 * t;
                if (px < xa || px > xb) continue;
                // The pins' middles grow with k: the first one not above the
                // reach of py is the first that may be near it.
                auto yp = [&](std::int32_t k) { return std::int64_t{r.Top} + foundation::RoundHalfEven32(k * passo + passo / 2); };
                const std::int32_t k = PrimeiroPinoDesde(0, m, std::int64_t{py} - 12 * t, yp);
                // A pin is hit when its middle lies within 12t of py. Both sides report 1001 + k,
                // and inputs are tried first.
                if (k < m && yp(k) <= std::int64_t{py} + 12 * t) return codigo = 1001 + k, true;
            }
            // Box handles on a block are offered only when it is selected.
            if (selecionado)
                if (const std::int32_t c = AlcaDaCaixa(px, py, r, caixa)) return codigo = c, true;
            // Containers (sub-kinds 7 and 8) are hit on their border only, so
            // that the blocks inside stay reachable; every built-in block is
            // named "GERAL", containers or not.
            if ((v.subTipo == 7 || v.subTipo == 8) && v.texto2.str() == "GERAL") return PontoNaBorda(r, ponto);
            return DentroSemBordaFinal(px, py, r);
        }
        default: return false;
    }
}

// ---------------------------------------------------------------- editing

std::int32_t InsereVerticeVetor(TObjvVetorial& v, std::int32_t px, std::int32_t py, std::int32_t z, std::int32_t dx,
                                std::int32_t dy) {
    // Needs at least two points. The last segment within the zoom's tolerance wins, and the
    // closing segment from the last point back to the first is tested too. Returns the new
    // vertex's index, or -1 when no segment is near.
    const std::int32_t n = v.numPontos;
    if (n < 2 || !PontosDe(v)) return -1;
    const TObjvPonto* p = PontosRelativos(v, dx, dy);
    std::int32_t indice = -1;
    for (std::int32_t i = 0; i + 1 < n; ++i)
        if (PontoPertoSegmentoZoom(px, py, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, z)) indice = i + 1;
    if (PontoPertoSegmentoZoom(px, py, p[n - 1].x, p[n - 1].y, p[0].x, p[0].y, z)) indice = n;
    if (indice < 0) return -1;
    // Slot n is written first so the shift below has room; the points are then read anew through
    // PontosDe.
    GravaPontoVetor(n, v, 0, 0, 0, 0);
    TObjvPonto* q = PontosDe(v);
    for (std::int32_t i = n; i > indice; --i) q[i] = q[i - 1];
    // The inserted point is stored in object coordinates, with the offset added back.
    q[indice] = {foundation::Clamp32(std::int64_t{px} + dx), foundation::Clamp32(std::int64_t{py} + dy)};
    return indice;
}

// Dispatches on a TestaToqueVetor code: 9 sets the depth from the dragged depth handle, 10 and up
// moves that vertex, below 1 moves the whole object, and 1–8 resizes through that box handle.
void MoveRedimensionaVetor(TObjvVetorial& v, std::int32_t dx, std::int32_t dy, std::int32_t codigo) {
    TObjvPonto* p = PontosDe(v);
    const std::int32_t n = v.numPontos;
    if (!p || n <= 0) return;
    const bool comProfundidade = v.tipo == 3 || v.tipo == 4 || v.tipo == 6;
    if (codigo == 9) {
        if (n < 2) return;
        const TRect r = Caixa2(p);
        std::int32_t hx = 0, hy = 0, pc = 0;
        foundation::PlaceDepthHandle(r.Left, r.Top, r.Right, r.Bottom, Profundidade(v), hx, hy);
        foundation::ComputeDepthPercent(r.Left, r.Top, r.Right, r.Bottom, pc, foundation::Clamp32(std::int64_t{hx} + dx),
                                        foundation::Clamp32(std::int64_t{hy} + dy));
        // The new depth percentage is written through GravaPontoVetor at point index 2, the point
        // Profundidade reads.
        GravaPontoVetor(2, v, pc, pc, 0, 0);
        return;
    }
    const auto move = [&](TObjvPonto& q) {
        q = {foundation::Clamp32(std::int64_t{q.x} + dx), foundation::Clamp32(std::int64_t{q.y} + dy)};
    };
    if (codigo >= 10) {
        // A vertex code past the last point moves point 0.
        move(p[codigo - 10 < n ? codigo - 10 : 0]);
        return;
    }
    // Objects with a depth keep it when moved or resized; only their first two points are changed.
    const std::int32_t usados = comProfundidade ? std::min(n, 2) : n;
    if (codigo < 1) {
        for (std::int32_t i = 0; i < usados; ++i) move(p[i]);
        return;
    }
    if (codigo > 8) return;
    const TRect velho = RetanguloVetor(p, 1, usados);
    const TRect novo = MoveAlca(velho, codigo, dx, dy);
    // A resize that would leave the box empty or inverted is ignored.
    if (novo.Left >= novo.Right || novo.Top >= novo.Bottom) return;
    const bool soDois = comProfundidade || v.tipo == 17 || v.tipo == 27;
    const std::int32_t mapeados = soDois ? std::min(n, 2) : n;
    for (std::int32_t i = 0; i < mapeados; ++i) {
        // Maps each point linearly from the old box to the new one. For example, with an old x
        // span of 0..100 and a new one of 0..200, an x of 50 becomes 100.
        p[i].x = foundation::RoundHalfEven32(Reescala(p[i].x, novo.Right, velho.Right, novo.Left, velho.Left));
        p[i].y = foundation::RoundHalfEven32(Reescala(p[i].y, novo.Bottom, velho.Bottom, novo.Top, velho.Top));
    }
}

// ---------------------------------------------------------------- numeric helpers

double Atan2(double x, double y) { return std::atan2(y, x); }

// Swaps the two values in place.
void TrocaValores(std::int32_t& a, std::int32_t& b) { std::swap(a, b); }

// Orders the corners so that x1 ≤ x2 and y1 ≤ y2.
void OrdenaCantos(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2) {
    if (x1 > x2) TrocaValores(x1, x2);
    if (y1 > y2) TrocaValores(y1, y2);
}

// Slope of a against b through (b1,a1) and (b2,a2); 0 when b1 equals b2.
double PassoLinear(double a1, double b1, double a2, double b2) { return b2 == b1 ? 0 : (a2 - a1) / (b2 - b1); }

// Value of a at b = 0 on the same line, (b2·a1 − b1·a2)/(b2 − b1); 0 when b1 equals b2.
double OrigemLinear(double a1, double b1, double a2, double b2) {
    return b2 == b1 ? 0 : (b2 * a1 - b1 * a2) / (b2 - b1);
}

// Value of a at b on the line through (b1,a1) and (b2,a2). Through (0,0) and (10,100), b = 3 gives
// 30. Returns 0 when b1 equals b2.
double Interpola(double b1, double a1, double b2, double a2, double b) {
    return b1 == b2 ? 0 : ((a2 - a1) * b + b2 * a1 - b1 * a2) / (b2 - b1);
}

// Maps v from velhoMin..velhoMax onto novoMin..novoMax; an empty old range gives novoMin.
double Reescala(double v, double novoMax, double velhoMax, double novoMin, double velhoMin) {
    if (velhoMin == velhoMax) return novoMin;
    return ((novoMin - novoMax) * v + velhoMin * novoMax - velhoMax * novoMin) / (velhoMin - velhoMax);
}

// base + raio·sin(graus in degrees), rounded half to even. A base of 10, radius 5 and 90° give 15.
std::int32_t PolarSeno(double base, double raio, double graus) {
    return foundation::RoundHalfEven32(std::sin(graus * M_PI / 180.0) * raio + base);
}

// base + raio·cos(graus in degrees), rounded half to even. A base of 10, radius 5 and 0° give 15.
std::int32_t PolarCosseno(double base, double raio, double graus) {
    return foundation::RoundHalfEven32(std::cos(graus * M_PI / 180.0) * raio + base);
}

// Trims control characters first; text that does not parse gives 0.
double LeNumero(std::string_view texto) {
    double v = 0;
    return foundation::TryParseStandardFloat(foundation::TrimControls(texto), v) ? v : 0;
}

// Text that is empty after trimming gives an empty result. A "0..." marker is removed from the
// pattern, and with it a zero value prints as empty.
std::string FormataValor(std::string_view valor, std::string_view formato) {
    const std::string_view texto = foundation::TrimControls(valor);
    if (texto.empty()) return {};
    const double v = foundation::ParseTolerantFloat(texto);
    std::string padrao(formato);
    if (const auto pos = padrao.find("0..."); pos != std::string::npos) {
        padrao.erase(pos, 4);
        if (v == 0) return {};
    }
    // A pattern with '/' or ':' is a date or time. A lone "." gives an empty result, as does a
    // zero value with '/'. A format error also gives an empty result.
    if (padrao.find('/') != std::string::npos || padrao.find(':') != std::string::npos) {
        if (texto == ".") return {};
        if (v == 0 && padrao.find('/') != std::string::npos) return {};
        try {
            return foundation::FormatDateTime(padrao, v);
        } catch (const foundation::FormatError&) {
            return {};
        }
    }
    // A pattern missing its leading '%' gets one, and a trailing digit gets 'f', so "8.2" becomes
    // "%8.2f".
    if (padrao.empty() || padrao[0] != '%') padrao.insert(0, "%");
    if (std::isdigit(static_cast<unsigned char>(padrao.back()))) padrao += 'f';
    // A pattern with "%%" prints the value times 100, so 0.25 with "%.1f%%" gives 25.0%.
    const double valorFinal = padrao.find("%%") != std::string::npos ? v * 100 : v;
    try {
        return foundation::Format(padrao, {valorFinal});
    } catch (const foundation::FormatError&) {
    }
    // If the float format fails, the whole text is read as an integer, with 0 when it is not one
    // entirely. A second failure gives an empty result.
    std::int32_t inteiro = 0;
    const auto r = std::from_chars(texto.data(), texto.data() + texto.size(), inteiro);
    if (r.ec != std::errc{} || r.ptr != texto.data() + texto.size()) inteiro = 0;
    try {
        return foundation::Format(padrao, {inteiro});
    } catch (const foundation::FormatError&) {
        return {};
    }
}

}  // namespace drawing
