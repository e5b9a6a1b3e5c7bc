#pragma once
// The geometry of vector objects: distances of a point to segments, polylines
// and polygons, bounding rectangles by kind, block pins, the hit test of one
// object with its handle codes, inserting points, moving and resizing, and the
// numeric helpers and value formatter the renderer uses.
//
// Hit codes: 0 the body; 1..8 the box handles (1 left-top, 2 left-bottom,
// 3 right-bottom, 4 right-top, 5 left-middle, 6 middle-bottom, 7 middle-top,
// 8 right-middle); 9 the depth handle; 10 + i point i; 1001 + k pin k.
//
// Tests that take (offX, offY) subtract that offset (the view's DeslocVetor)
// from the object's points before comparing them with the point tested.
#include <cstdint>
#include <string>
#include <string_view>

#include "drawing/objv_records.h"
#include "platform/canvas/geometry.h"

namespace drawing {

using platform::TRect;

// round(100 / z), halves to even: the handle box is 3 times it, the line
// tolerance 4 times. A zoom of 0 or less counts as 100.
std::int32_t UnidadeTolerancia(std::int32_t z);
inline std::int32_t ToleranciaLinha(std::int32_t z) { return 4 * UnidadeTolerancia(z); }
inline std::int32_t ToleranciaAlca(std::int32_t z) { return 3 * UnidadeTolerancia(z); }

// ---- segments and shapes ----
bool PontoPertoSegmento(std::int32_t px, std::int32_t py, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                        std::int32_t y2, std::int32_t tol);
bool PontoPertoSegmentoZoom(std::int32_t px, std::int32_t py, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                            std::int32_t y2, std::int32_t z);
// Within the line tolerance of one of the n - 1 segments of an open polyline.
bool PontoNaPolilinha(const TObjvPonto* pontos, TObjvPonto p, std::int32_t n, std::int32_t z);
// Inside when both the crossings right and left of p are odd in number; the
// closing edge counts when the first and last points differ.
bool PontoNoPoligono(const TObjvPonto* pontos, TObjvPonto p, std::int32_t n);
// Within 7 units of one of the rectangle's edges.
bool PontoNaBorda(const TRect& r, TObjvPonto p);
// Edges included.
bool PontoNoRetangulo(TObjvPonto p, const TRect& r);
bool RetangulosTocam(const TRect& a, const TRect& b);

// ---- object geometry ----
// Page and screen coordinates may lie anywhere in the 32-bit range: sums and
// differences of them are made in 64 bits (foundation::Clamp32 keeps a result
// that must be 32 bits to the range's edge).
// The middle of a and b, rounded toward zero.
inline std::int32_t Meio(std::int32_t a, std::int32_t b) { return std::int32_t((std::int64_t{a} + b) / 2); }
// The rectangle moved by (dx, dy), each edge kept to the range.
TRect DeslocaRetangulo(const TRect& r, std::int64_t dx, std::int64_t dy);
// The rectangle `antes` larger to the left and top, `depois` to the right and
// bottom, each edge kept to the range.
TRect CresceRetangulo(const TRect& r, std::int64_t antes, std::int64_t depois);
inline TRect CresceRetangulo(const TRect& r, std::int64_t d) { return CresceRetangulo(r, d, d); }
// The bounding box of the positions: kinds 6, 17, 27 the first 2 points,
// cubes and cylinders without their depth point; (-1, -1, -1, -1) for none.
TRect RetanguloVetor(const TObjvPonto* pontos, std::int32_t tipo, std::int32_t n);
// The rectangle with the handle `codigo` dragged by (dx, dy): 1 to 4 the
// corners (top left, bottom left, bottom right, top right), 5 to 8 the
// edges (left, bottom, top, right); any other code leaves it as it is.
TRect MoveAlca(TRect r, std::int32_t codigo, std::int32_t dx, std::int32_t dy);
// The block pin under (x, y): lado 0 input (left half), 1 output (right half);
// -1 and -1 when none.
bool AchaPino(const TObjvVetorial& v, std::int32_t& lado, std::int32_t& pino, std::int32_t x, std::int32_t y,
              std::int32_t offX = 0, std::int32_t offY = 0);
// The attachment point of a pin (lado 0 left, 1 right), or of point `pino`
// (lado 3); (0, 0) otherwise. The offset is subtracted from the result.
platform::TPoint PosicaoPino(const TObjvVetorial& v, std::int32_t lado, std::int32_t pino, std::int32_t offX = 0,
                             std::int32_t offY = 0);
// The first k in [de, n) with valor(k) >= alvo; n when there is none.
// `valor` must not decrease with k, as the positions of a block's pins down
// its side do. A binary search: a block that claims millions of pins (a
// damaged file) costs a search per row it covers, not a step per pin.
template <class F>
std::int32_t PrimeiroPinoDesde(std::int32_t de, std::int32_t n, std::int64_t alvo, F valor) {
    std::int32_t lo = de, hi = n > de ? n : de;
    while (lo < hi) {
        const std::int32_t meio = lo + (hi - lo) / 2;
        if (valor(meio) < alvo) lo = meio + 1;
        else hi = meio;
    }
    return lo;
}
// The eight handles of a box in code order 1..8.
platform::TPoint PosicaoAlca(const TRect& r, std::int32_t codigo);

// ---- hit test ----
bool TestaToqueVetor(std::int32_t px, std::int32_t py, const TObjvVetorial& v, std::int32_t z,
                     std::int32_t& codigo, bool selecionado, std::int32_t offX = 0, std::int32_t offY = 0);

// ---- editing ----
// Inserts (px + dx, py + dy) on the segment under (px, py); the index or -1.
std::int32_t InsereVerticeVetor(TObjvVetorial& v, std::int32_t px, std::int32_t py, std::int32_t z, std::int32_t dx,
                                std::int32_t dy);
// Moves the object (codigo < 1), point codigo - 10, the depth handle (9) or
// resizes it by handle 1..8 (nothing when the box would be empty).
void MoveRedimensionaVetor(TObjvVetorial& v, std::int32_t dx, std::int32_t dy, std::int32_t codigo);

// ---- numeric helpers ----
double Atan2(double x, double y);
void OrdenaCantos(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2);
void TrocaValores(std::int32_t& a, std::int32_t& b);
double PassoLinear(double a1, double b1, double a2, double b2);
double OrigemLinear(double a1, double b1, double a2, double b2);
double Interpola(double b1, double a1, double b2, double a2, double b);
double Reescala(double v, double novoMax, double velhoMax, double novoMin, double velhoMin);
std::int32_t PolarSeno(double base, double raio, double graus);
std::int32_t PolarCosseno(double base, double raio, double graus);
// A decimal number with a point; 0 when the text is not one.
double LeNumero(std::string_view texto);
// A value for scales and texts: "0..." blanks a zero; a pattern with "/" or
// ":" is a date and time pattern; anything else a Format pattern ("%" put in
// front, "f" after a final digit, "%%" multiplies by 100), retried as an
// integer; empty when nothing fits.
std::string FormataValor(std::string_view valor, std::string_view formato);

}  // namespace drawing
