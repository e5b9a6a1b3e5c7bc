#pragma once
// Drawing one vector object: DesenhaVetor in its three modes (normal, the
// inverted rubber-band preview, the inverted selection handles), the scale of
// kind 8 with its layout as a pure function, the inverted squares that
// handles and group marks are made of, and the pen of inverted drag feedback.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/objv_records.h"
#include "platform/canvas/canvas.h"

namespace drawing {

using platform::TCanvas;

// Inverts every pixel of the rectangle, right and bottom edges included
// (drawing it twice restores the image).
void InverteRetangulo(TCanvas& c, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

// Inverted feedback (rubber bands, drag outlines, the line of a link being
// drawn) for the scope's life: pen mode pmNot with a solid 1-pixel pen and a
// clear brush, whatever pen the last painted object left (a clear one would
// show nothing). The canvas's own pen and brush come back when it ends.
class TracoInvertido {
public:
    explicit TracoInvertido(TCanvas& c) : c_(c), caneta_(c.Pen), pincel_(c.Brush) {
        c.Pen.Mode = platform::pmNot;
        c.Pen.Style = platform::psSolid;
        c.Pen.Width = 1;
        c.Brush.Style = platform::bsClear;
    }
    ~TracoInvertido() {
        c_.Pen = caneta_;
        c_.Brush = pincel_;
    }
    TracoInvertido(const TracoInvertido&) = delete;
    TracoInvertido& operator=(const TracoInvertido&) = delete;

private:
    TCanvas& c_;
    platform::TPen caneta_;
    platform::TBrush pincel_;
};

// One object: screen x = zx(x - offX), y = zy(y - offY) with zx(v) =
// round(zx * v / 100) (zy 0 means zy = zx). `preview` draws inverted with
// TracoInvertido (the canvas's pen and brush come back after); `alcas` inverts the selection handles only (none
// for a grouped object). `antiAlias` is this object's anti-aliasing switch.
void DesenhaVetor(TCanvas& c, const TObjvVetorial* v, std::int32_t offX, std::int32_t offY, std::int32_t largura,
                  std::int32_t altura, bool preview, bool alcas, double zx, double zy, bool antiAlias);

// The layout of a scale: where its ticks and labels go.
struct TTracoEscala {
    std::int32_t x1, y1, x2, y2;
};
struct TRotuloEscala {
    std::string texto;
    std::int32_t x, y;     // where the text is written
    bool alinhadoDireita;  // x is the text's right end
};
struct TLayoutEscala {
    bool vertical = true;
    bool invertida = false;
    std::int32_t alinhamento = 0;  // 0 left, 1 right, 2 bottom, 3 top
    std::vector<TTracoEscala> maiores;
    std::vector<TTracoEscala> menores;
    std::vector<TRotuloEscala> rotulos;  // one per major tick, first tick first
};
// The size a text takes with the scale's font.
using TMedeTexto = std::function<platform::TSize(std::string_view)>;
// nMaiores = divisions + 1, nSub = subdivisions + 1; the alignment and
// direction texts as stored in the object.
TLayoutEscala LayoutEscala(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t nMaiores,
                           std::int32_t nSub, double minimo, double maximo, std::string_view direcao,
                           std::string_view alinhamento, std::int32_t comprimento, const TMedeTexto& mede);
void DesenhaEscala(TCanvas& c, platform::TColor cor, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, std::int32_t nMaiores, std::int32_t nSub, double minimo, double maximo,
                   std::string_view fonte, std::string_view direcao, std::string_view alinhamento,
                   std::int32_t comprimento);
// Sets the canvas font from "Name,Size[,BIUS]" (style letters only when
// `comEstilo`); an empty name keeps `padrao`, a size that is no number is 8.
void AplicaFonteCampo(TCanvas& c, std::string_view campo, bool comEstilo, std::string_view padrao);

// Field n (1-based) of a text of fields separated by "|"; "" past the end
// (the text after the last "|" is the last field).
std::string CampoDoTexto(std::string_view texto, int n);

}  // namespace drawing
