/*
 * Draws one vector object onto a canvas. DesenhaVetor builds a Tela page-to-screen mapping from
 * the offsets and the two zooms. It then runs a normal pass, a preview pass under an inverting
 * TracoInvertido pen, or a handle pass, and sends the object by kind to DesenhaLinhas,
 * DesenhaRetangulos, DesenhaBloco or its own ellipse and cube or cylinder code. Text, scale and
 * font settings come from the object's extra bytes, split on '|' by Campo. Pen widths are bounded
 * by the target image's diagonal, and the anti-alias globals in foundation are set during each
 * draw. The scale is laid out by LayoutEscala, apart from drawing and through a text-measuring
 * callback, and then painted by DesenhaEscala.
 */
#include "drawing/objv_vector_draw.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QImage>

#include "drawing/objv_geometry.h"
#include "foundation/anti_alias_draw.h"
#include "foundation/drawing_routines.h"
#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "foundation/round_int32.h"
#include "foundation/tolerant_number.h"

namespace drawing {

using platform::TColor;
using platform::TPoint;
using platform::TRect;

namespace {

// Field n (1-based) of a "|"-separated text; "" past the end.
std::string Campo(std::string_view texto, int n) {
    // Skips n-1 separators before cutting the field. For "a|b|c", n=2 gives "b", n=4 gives "" and
    // any n of 1 or less gives "a".
    for (int i = 1; i < n; ++i) {
        const auto p = texto.find('|');
        if (p == std::string_view::npos) return {};
        texto.remove_prefix(p + 1);
    }
    return std::string(texto.substr(0, texto.find('|')));
}

// A field that is absent and a field that is present but empty both give `padrao`.
std::string CampoOu(std::string_view texto, int n, std::string_view padrao) {
    std::string s = Campo(texto, n);
    return s.empty() ? std::string(padrao) : s;
}

// The stored pen style (0 solid .. 4 dash-dot-dot, 5 inside frame, 6 pattern,
// 7 clear) as the canvas's.
platform::TPenStyle EstiloCaneta(std::int32_t s) {
    // Stored value 6 (pattern), 0 and any value out of range all come out solid.
    switch (s) {
        case 1: return platform::psDash;
        case 2: return platform::psDot;
        case 3: return platform::psDashDot;
        case 4: return platform::psDashDotDot;
        case 5: return platform::psInsideFrame;
        case 7: return platform::psClear;
        default: return platform::psSolid;
    }
}

// Values 0..7 are cast unchanged to the canvas brush style; any other value is solid.
platform::TBrushStyle EstiloPincel(std::int32_t s) {
    return s >= 0 && s <= 7 ? platform::TBrushStyle(s) : platform::bsSolid;
}

// Page to screen with the two zooms.
struct Tela {
    std::int32_t offX, offY;
    double zx, zy;
    // The difference from the offset is made in 64 bits: a point and an
    // offset at opposite ends of the range are 2^32 apart.
    std::int32_t Escala(double z, std::int64_t v) const {
        // At exactly 100 the value only gets clamped, with no float rounding. Otherwise it is z
        // percent rounded half to even: z=150 and v=7 give 10.5, which rounds to 10.
        return z == 100 ? foundation::Clamp32(v) : foundation::RoundHalfEven32(z * double(v) / 100);
    }
    std::int32_t X(std::int32_t x) const { return Escala(zx, std::int64_t{x} - offX); }
    std::int32_t Y(std::int32_t y) const { return Escala(zy, std::int64_t{y} - offY); }
    TPoint P(const TObjvPonto& p) const { return {X(p.x), Y(p.y)}; }
};

// Inverts a square grown by `r` around the point. Drawing it a second time removes it.
void QuadradoEm(TCanvas& c, std::int32_t x, std::int32_t y, std::int32_t r) {
    const TRect quadrado = CresceRetangulo(TRect{x, y, x, y}, r);
    InverteRetangulo(c, quadrado.Left, quadrado.Top, quadrado.Right, quadrado.Bottom);
}

void AlcasDaCaixa(TCanvas& c, const TRect& r) {
    for (std::int32_t k = 1; k <= 8; ++k) {
        const TPoint h = PosicaoAlca(r, k);
        QuadradoEm(c, h.X, h.Y, 3);
    }
}

// Reads pts[0], so the list must not be empty. Its callers only reach it with at least two points.
TRect CaixaDe(const std::vector<TPoint>& pts) {
    TRect r{pts[0].X, pts[0].Y, pts[0].X, pts[0].Y};
    for (const auto& p : pts) {
        r.Left = std::min(r.Left, p.X);
        r.Right = std::max(r.Right, p.X);
        r.Top = std::min(r.Top, p.Y);
        r.Bottom = std::max(r.Bottom, p.Y);
    }
    return r;
}

// An object with `inativo` equal to 1 fills with its second background colour.
TColor CorPincel(const TObjvVetorial& v) { return v.inativo == 1 ? v.corFundo2 : v.corFundo; }

// A pen at most as wide as the diagonal of the image drawn on (plus a pixel
// each side). A stored width is any 32-bit number, and every segment of a
// wide pen paints what it covers: a pen of 10^9 around an ellipse of 65,536
// edges painted the whole view 65,536 times. Bound by the image, not by the
// clip, so that a partial repaint draws what the whole paint drew.
std::int32_t LarguraLimitada(const TCanvas& c, std::int32_t largura) {
    const QImage* imagem = c.target();
    // Widths of 2 or less, and canvases without a target image, pass through. An 800x600 image has
    // a diagonal of 1000, so the cap is 1002.
    if (!imagem || largura <= 2) return largura;
    const double diagonal = std::hypot(double(imagem->width()), double(imagem->height()));
    return std::min<std::int64_t>(largura, std::int64_t(std::ceil(diagonal)) + 2);
}

void AplicaCanetaPincel(TCanvas& c, const TObjvVetorial& v, std::int32_t largura) {
    c.Pen.Color = v.corLinha;
    // Negative widths become 0.
    c.Pen.Width = std::max(LarguraLimitada(c, largura), 0);
    c.Pen.Style = EstiloCaneta(v.estiloLinha);
    c.Brush.Color = CorPincel(v);
    c.Brush.Style = EstiloPincel(v.estiloPincel);
}

// Kinds 1, 5, 18, 100, 101, 117 and the goto arrow.
void DesenhaLinhas(TCanvas& c, const TObjvVetorial& v, const Tela& t, bool preview, bool alcas) {
    const TObjvPonto* p = PontosDe(v);
    const std::int32_t n = v.numPontos;
    const bool seta = v.tipo == 7 && v.subTipo == 177;
    // The goto arrow always draws with width 0, whatever width is stored.
    const std::int32_t larguraGuardada = seta ? 0 : v.larguraLinha;
    // The width is scaled by the smaller of the two zooms and then bounded by the image.
    const std::int32_t largura = LarguraLimitada(c, std::max(0, t.Escala(std::min(t.zx, t.zy), larguraGuardada)));
    // Preview and handle passes keep the pen the caller set up. Only the normal pass applies the
    // object's pen and the global anti-alias width.
    if (!preview && !alcas) {
        AplicaCanetaPincel(c, v, largura);
        foundation::AntiAliasLineWidth = largura;
    }
    std::vector<TPoint> pts;
    // One extra slot, because a kind-1 subtype-171 outline appends its first point again.
    pts.reserve(std::size_t(n) + 1);
    for (std::int32_t i = 0; i < n; ++i) pts.push_back(t.P(p[i]));

    // Two points, apart from subtype 5, draw as a single segment. The handle pass marks only the
    // two ends.
    if (n == 2 && v.subTipo != 5) {
        if (alcas) {
            QuadradoEm(c, pts[0].X, pts[0].Y, 3);
            QuadradoEm(c, pts[1].X, pts[1].Y, 3);
        } else if (v.tipo == 18 && !preview) {
            foundation::DrawEtchedLine(c, pts[0].X, pts[0].Y, pts[1].X, pts[1].Y);
        } else {
            foundation::SetAntiAliasColors(c.Pen.Color, c.Brush.Color);
            foundation::MoveToAntiAliased(c, pts[0].X, pts[0].Y);
            foundation::LineToAntiAliased(c, pts[1].X, pts[1].Y);
            if (v.subTipo == 177) foundation::DrawArrowHead(c, pts[0].X, pts[0].Y, pts[1].X, pts[1].Y);
        }
        return;
    }
    // The handle pass puts a small square on every point. The eight box handles are added except
    // for subtypes 5 and 177.
    if (alcas) {
        for (const auto& q : pts) QuadradoEm(c, q.X, q.Y, 2);
        if (v.subTipo != 5 && v.subTipo != 177) AlcasDaCaixa(c, CaixaDe(pts));
        return;
    }
    // Repeating the first point closes the smoothed kind-1 outline.
    if (v.tipo == 1 && v.subTipo == 171) pts.push_back(pts[0]);
    const int m = int(pts.size());
    const bool gradiente = !preview && v.gradiente != 0;
    // Every subtype other than 5 and 177 ends in this branch as a polygon, spline or polyline.
    if (v.subTipo != 5 && v.subTipo != 177) {
        if (preview && v.subTipo == 171) {
            // The smoothed outline is always supersampled, which no inverting
            // pen can undo: the band shows the corner points' outline instead.
            c.Polyline(pts.data(), m);
        } else if (v.tipo == 100 || v.tipo == 117) {
            if (v.subTipo == 171)
                foundation::DrawSplinePolygon(c, false, pts.data(), m, c.Brush.Color, v.corFundo2, v.tipoGradiente,
                                              gradiente);
            else
                foundation::DrawAntiAliasedPolyline(c, false, pts.data(), m);
        } else if (v.subTipo == 171) {
            foundation::DrawSplinePolygon(c, true, pts.data(), m, c.Brush.Color, v.corFundo2, v.tipoGradiente,
                                          gradiente);
        } else {
            foundation::DrawAntiAliasedPolygon(c, true, pts.data(), m, c.Brush.Color, v.corFundo2, v.tipoGradiente,
                                               gradiente);
        }
        return;
    }
    // Kind 5 draws its line, and in a normal pass it adds a filled mark beside each end whose
    // ligaObjeto index is set.
    if (v.tipo == 5) {
        foundation::DrawAntiAliasedPolyline(c, false, pts.data(), m);
        if (preview) return;
        constexpr TColor kVerde = 0x8000, kBranco = 0x02FFFFFF;
        // The brush style is saved and put back at the end, while the brush colour is left as
        // clWhite rather than restored.
        const platform::TBrushStyle estilo = c.Brush.Style;
        c.Brush.Style = platform::bsSolid;
        // The end marks: a 3 x 3 ellipse beside each attached end.
        const auto marca = [&](TPoint q, std::int32_t de, std::int32_t ate) {
            using foundation::Clamp32;
            c.Ellipse(Clamp32(std::int64_t{q.X} + de), Clamp32(std::int64_t{q.Y} - 1), Clamp32(std::int64_t{q.X} + ate),
                      Clamp32(std::int64_t{q.Y} + 2));
        };
        if (v.ligaObjetoA >= 0) {
            // At end A a side value of 1 gives kBranco. At end B, on the line below, a side value
            // of 1 gives kVerde.
            c.Brush.Color = v.ligaLadoA == 1 ? kBranco : kVerde;
            // The mark spans x..x+3 at the first point and x-3..x at the last, so both marks stay
            // within the line's extent.
            marca(pts[0], 0, 3);
        }
        if (v.ligaObjetoB >= 0) {
            c.Brush.Color = v.ligaLadoB == 1 ? kVerde : kBranco;
            marca(pts[m - 1], -3, 0);
        }
        c.Brush.Color = platform::clWhite;
        c.Brush.Style = estilo;
        return;
    }
    // Subtypes 5 and 177 of the other kinds draw here. A scaled width of at least 1 in a normal
    // pass draws a shaded pipe with a pen of at least 2. Otherwise a plain polyline is drawn, with
    // an arrow head on the last segment for 177.
    if (largura >= 1 && !preview) {
        c.Pen.Width = std::max(largura, 2);
        foundation::DrawShadedPipe(c, pts.data(), m);
    } else {
        foundation::DrawAntiAliasedPolyline(c, false, pts.data(), m);
        if (v.subTipo == 177 && m >= 2)
            foundation::DrawArrowHead(c, pts[m - 2].X, pts[m - 2].Y, pts[m - 1].X, pts[m - 1].Y);
    }
}

// Reads from the extra bytes the text (field 2), the alignment (3), the font (4) and an optional
// value format (5).
void DesenhaTexto(TCanvas& c, const TObjvVetorial& v, TRect r) {
    const std::string extra = ExtraDe(v);
    c.Brush.Color = CorPincel(v);
    c.Brush.Style = EstiloPincel(v.estiloPincel);
    AplicaFonteCampo(c, CampoOu(extra, 4, "Arial,8"), true, "Arial");
    c.Font.Color = v.corLinha;
    std::string texto = Campo(extra, 2);
    if (const std::string formato = Campo(extra, 5); !formato.empty()) texto = FormataValor(texto, formato);
    // The attribute dialog stores the extra data upper-cased.
    const std::string alinhamento = foundation::FoldUpper(CampoOu(extra, 3, "Esquerda"));
    // Any alignment other than ESQUERDA or CENTRO draws right-aligned. Only the left case clips
    // the text to the rectangle, through TextRect.
    if (alinhamento == "ESQUERDA") {
        c.TextRect(r, r.Left, r.Top, texto);
    } else if (alinhamento == "CENTRO") {
        c.TextAlign = platform::TA_CENTER;
        c.TextOut(Meio(r.Left, r.Right), r.Top, texto);
    } else {
        c.TextAlign = platform::TA_RIGHT;
        c.TextOut(r.Right, r.Top, texto);
    }
    // The canvas alignment is put back for whatever draws next.
    c.TextAlign = platform::TA_LEFT | platform::TA_TOP;
}

// Reads from the extra bytes the maximum (field 2), minimum (3), divisions (4), subdivisions (5),
// label side (6), tick length (7), font (8) and direction (9), each with a default.
void DesenhaEscalaDoVetor(TCanvas& c, const TObjvVetorial& v, const TRect& r) {
    const std::string extra = ExtraDe(v);
    const double maximo = LeNumero(CampoOu(extra, 2, "100"));
    const double minimo = LeNumero(CampoOu(extra, 3, "0"));
    const std::int32_t divisoes = foundation::Trunc32(LeNumero(CampoOu(extra, 4, "10")));
    const std::int32_t subdivisoes = foundation::Trunc32(LeNumero(CampoOu(extra, 5, "10")));
    const std::int32_t traco = foundation::Trunc32(LeNumero(CampoOu(extra, 7, "15")));
    // The counts are raised by one in 64 bits and clamped. 10 divisions become 11 major ticks, one
    // at each boundary.
    DesenhaEscala(c, v.corLinha, r.Left, r.Top, r.Right, r.Bottom, foundation::Clamp32(std::int64_t{divisoes} + 1),
                  foundation::Clamp32(std::int64_t{subdivisoes} + 1), minimo, maximo,
                  CampoOu(extra, 8, "Arial,8"), CampoOu(extra, 9, "Baixo-Cima/Esquerda-Direita"),
                  CampoOu(extra, 6, "Esquerda"), traco);
}

// Kinds 6, 8, 9, 17, 27, 102, 105.
void DesenhaRetangulos(TCanvas& c, const TObjvVetorial& v, const Tela& t, bool preview, bool alcas) {
    const TObjvPonto* p = PontosDe(v);
    if (!preview) AplicaCanetaPincel(c, v, v.larguraLinha);
    TRect r{t.X(p[0].x), t.Y(p[0].y), t.X(p[1].x), t.Y(p[1].y)};
    // A kind-6 object takes its corner size from the third point's y. With no third point, or a
    // value below 1, the corner is 30.
    std::int32_t canto = v.tipo == 6 && v.numPontos > 2 ? p[2].y : 30;
    if (canto < 1) canto = 30;
    if (alcas) {
        if (v.tipo == 6) {
            std::int32_t hx = 0, hy = 0;
            foundation::PlaceDepthHandle(r.Left, r.Top, r.Right, r.Bottom, canto, hx, hy);
            QuadradoEm(c, hx, hy, 2);
        }
        // Kind 102 shows two nested rectangles, drawn with an inverting pen, instead of the eight
        // box handles.
        if (v.tipo != 102) {
            AlcasDaCaixa(c, r.normalized());
        } else {
            const TracoInvertido traco(c);  // the marks show whatever the object's own pen
            using foundation::Clamp32;
            c.Rectangle(r.Left, r.Top, Clamp32(std::int64_t{r.Right} + 1), Clamp32(std::int64_t{r.Bottom} + 1));
            c.Rectangle(Clamp32(std::int64_t{r.Left} + 1), Clamp32(std::int64_t{r.Top} + 1), r.Right, r.Bottom);
        }
        return;
    }
    // Kinds 6 and 102 draw from the unnormalized `r`; every other kind uses `n`.
    const TRect n = r.normalized();
    // A rubber band shows the outline of what paints with texts, bevels and
    // gradients: those ignore the inverting pen, and a preview must erase itself.
    if (preview && v.tipo != 6 && v.tipo != 102) {
        c.Rectangle(n);
        return;
    }
    switch (v.tipo) {
        case 9: DesenhaTexto(c, v, n); break;
        case 8: DesenhaEscalaDoVetor(c, v, n); break;
        // Kind 105 paints nothing in a normal pass. It appears only as handles or as a preview
        // outline.
        case 105: break;
        case 102: c.Rectangle(r); break;
        case 6:
            foundation::DrawAntiAliasedRoundRect(c, r.Left, r.Top, r.Right, r.Bottom, canto, canto, c.Brush.Color,
                                                 v.corFundo2, v.tipoGradiente, !preview && v.gradiente != 0);
            break;
        case 17:
            // A frame style of 1 or more is passed to DrawBevelFrame as the style less one. Style
            // 0 fills only under a solid brush and then draws an inset bevel.
            if (v.estiloMoldura >= 1) {
                c.Brush.Color = v.corFundo;
                foundation::DrawBevelFrame(c, n.Left, n.Top, n.Right, n.Bottom, v.estiloMoldura - 1);
            } else {
                if (c.Brush.Style == platform::bsSolid) c.FillRect(n);
                foundation::DrawBevelFrameInset(c, n.Left, n.Top, n.Right, n.Bottom, 0);
            }
            break;
        case 27:
            if (v.gradiente != 0) {
                // The brush colour is taken before the brush is cleared, so the gradient still
                // starts from the object's fill.
                const TColor cor = c.Brush.Color;
                c.Brush.Style = platform::bsClear;
                c.Rectangle(n);
                TRect g = n;
                // Under line style 0 the gradient shrinks by one unit, which keeps it off the
                // border just drawn.
                if (v.estiloLinha == 0) g = CresceRetangulo(g, -1);
                foundation::FillGradientRect(c, Meio(g.Left, g.Right), Meio(g.Top, g.Bottom), g, cor, v.corFundo2,
                                             v.tipoGradiente);
            } else {
                c.Brush.Color = v.corFundo;
                c.Rectangle(n);
            }
            break;
        default: break;
    }
}

// Draws a box with pin triangles: inputs on the left, outputs on the right, all filled black. The
// brush style and colour are saved and restored around the pins.
void DesenhaBloco(TCanvas& c, const TObjvVetorial& v, const Tela& t, bool preview, bool alcas) {
    const TObjvPonto* p = PontosDe(v);
    if (!preview) {
        c.Pen.Color = v.corLinha;
        c.Pen.Width = LarguraLimitada(c, v.larguraLinha);
        c.Brush.Color = v.corFundo;
        c.Brush.Style = EstiloPincel(v.estiloPincel);
    }
    const TRect r{t.X(p[0].x), t.Y(p[0].y), t.X(p[1].x), t.Y(p[1].y)};
    if (alcas) {
        AlcasDaCaixa(c, r.normalized());
        return;
    }
    if (preview) {
        // The preview outline is inset 7 horizontally only; its top and bottom stay on `r`.
        const TRect dentro = CresceRetangulo(r, -7, -7);
        c.Rectangle(dentro.Left, r.Top, dentro.Right, r.Bottom);
    }
    c.Pen.Color = platform::clBlack;
    const platform::TBrushStyle estilo = c.Brush.Style;
    const TColor corPincel = c.Brush.Color;
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = platform::clBlack;
    auto triangulo = [&](TPoint a, TPoint b, TPoint d) {
        TPoint tri[3] = {a, b, d};
        foundation::AntiAliasLineWidth = 1;
        foundation::DrawAntiAliasedPolygon(c, true, tri, 3, platform::clBlack, platform::clBlack, 0, false);
    };
    // The pin marks of one side, top to bottom. Pins that fall on the same
    // page row are marked once, and marks wholly outside the canvas's clip
    // box are skipped: a damaged file may claim millions of pins.
    const TRect caixa = c.ClipRect();
    auto marcas = [&](std::int32_t lado, auto marca) {
        const std::int32_t n = lado == 0 ? v.entradas : v.saidas;
        auto linha = [&](std::int32_t k) { return std::int64_t{PosicaoPino(v, lado, k).Y}; };
        auto tela = [&](std::int32_t k) { return std::int64_t{t.Y(PosicaoPino(v, lado, k).Y)}; };
        constexpr std::int32_t margem = 8;  // beyond the 3 pixels a mark reaches
        // Pins are skipped by the clip only when the screen y grows with the page y (zy>0).
        // Otherwise every pin is visited from 0 with no early stop.
        const bool descendo = t.zy > 0;
        std::int32_t k = descendo ? PrimeiroPinoDesde(0, n, std::int64_t{caixa.Top} - margem, tela) : 0;
        // The next pin is the first one whose page row is below the current one. Pins sharing a
        // row are marked once.
        for (; k < n; k = PrimeiroPinoDesde(k + 1, n, linha(k) + 1, linha)) {
            const std::int32_t y = t.Y(PosicaoPino(v, lado, k).Y);
            if (descendo && y > std::int64_t{caixa.Bottom} + margem) break;
            marca(y);
        }
    };
    // A pin's triangle: its tip at `ponta`, its base at `base`, 6 pixels tall.
    const auto pino = [&](std::int32_t ponta, std::int32_t base, std::int32_t y) {
        using foundation::Clamp32;
        triangulo({ponta, y}, {base, Clamp32(std::int64_t{y} + 3)}, {base, Clamp32(std::int64_t{y} - 3)});
    };
    // Both kinds of triangle point right. An output's tip sits 1 inside the right edge with its
    // base 6 inside; an input's tip sits 6 inside the left edge with its base on the edge.
    const std::int32_t saidaPonta = foundation::Clamp32(std::int64_t{r.Right} - 1);
    const std::int32_t saidaBase = foundation::Clamp32(std::int64_t{r.Right} - 6);
    const std::int32_t entradaPonta = foundation::Clamp32(std::int64_t{r.Left} + 6);
    marcas(1, [&](std::int32_t y) { pino(saidaPonta, saidaBase, y); });
    marcas(0, [&](std::int32_t y) { pino(entradaPonta, r.Left, y); });
    c.Brush.Style = estilo;
    c.Brush.Color = corPincel;
}

}  // namespace

std::string CampoDoTexto(std::string_view texto, int n) { return Campo(texto, n); }

// Both corners are included and may come in any order. They are clipped to the image: x1=-5 and
// x2=3 invert columns 0..3. Each pixel written has its low 24 bits inverted and its high byte set
// to 0.
void InverteRetangulo(TCanvas& c, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    if (!c.target()) return;
    platform::PixelAccess px = c.pixels();
    // Only the part on the image is stepped over, whatever the coordinates.
    const std::int32_t xa = std::max(std::min(x1, x2), 0), xb = std::min(std::max(x1, x2), c.target()->width() - 1);
    const std::int32_t ya = std::max(std::min(y1, y2), 0), yb = std::min(std::max(y1, y2), c.target()->height() - 1);
    for (std::int32_t y = ya; y <= yb; ++y)
        for (std::int32_t x = xa; x <= xb; ++x)
            if (px.inside(x, y)) px.set(x, y, ~px.get(x, y) & 0xFFFFFF);
}

// Parses "name,size,style" by turning commas into '|' for Campo. For example, "Arial,10,BI" gives
// Arial, size 10, bold and italic. An empty name takes `padrao`. A size that does not parse gives
// 8, and fractions are cut off. Style letters are upper-case only and are read only when
// `comEstilo` is set. The style is always replaced, and is 0 without `comEstilo`.
void AplicaFonteCampo(TCanvas& c, std::string_view campo, bool comEstilo, std::string_view padrao) {
    std::string texto(campo);
    for (char& ch : texto)
        if (ch == ',') ch = '|';
    const std::string nome = Campo(texto, 1);
    c.Font.Name = nome.empty() ? std::string(padrao) : nome;
    double tamanho = 0;
    c.Font.setSize(foundation::TryParseStandardFloat(foundation::TrimControls(Campo(texto, 2)), tamanho)
                       ? std::int32_t(tamanho)
                       : 8);
    unsigned estilo = 0;
    if (comEstilo)
        for (char ch : Campo(texto, 3)) {
            if (ch == 'B') estilo |= platform::fsBold;
            if (ch == 'I') estilo |= platform::fsItalic;
            if (ch == 'U') estilo |= platform::fsUnderline;
            if (ch == 'S') estilo |= platform::fsStrikeOut;
        }
    c.Font.Style = estilo;
}

void DesenhaVetor(TCanvas& c, const TObjvVetorial* v, std::int32_t offX, std::int32_t offY, std::int32_t,
                  std::int32_t, bool preview, bool alcas, double zx, double zy, bool antiAlias) {
    // Objects without points draw nothing.
    if (!v || !PontosDe(*v) || v->numPontos <= 0) return;
    // Grouped objects get no handles of their own here; DesenhaMarcasGrupo marks a group as a
    // whole.
    if (alcas && v->grupo != 0) return;
    // A zy of 0 means that zx serves both axes.
    const Tela t{offX, offY, zx, zy == 0 ? zx : zy};
    foundation::AntiAliasEnabled = antiAlias;
    std::optional<TracoInvertido> traco;
    if (preview) {
        // The inverting pen stays in place for the whole preview call.
        traco.emplace(c);
    } else {
        c.Pen.Mode = platform::pmCopy;
        c.Brush.Style = platform::bsSolid;
    }
    const TObjvPonto* p = PontosDe(*v);
    const std::int32_t n = v->numPontos;
    // Every kind needs at least two points. With fewer, nothing is drawn.
    switch (v->tipo) {
        case 1: case 5: case 18: case 100: case 101: case 117:
            if (n >= 2) DesenhaLinhas(c, *v, t, preview, alcas);
            break;
        case 6: case 8: case 9: case 17: case 27: case 102: case 105:
            if (n >= 2) DesenhaRetangulos(c, *v, t, preview, alcas);
            break;
        case 2: {
            if (n < 2) break;
            const TRect r{t.X(p[0].x), t.Y(p[0].y), t.X(p[1].x), t.Y(p[1].y)};
            if (alcas) {
                AlcasDaCaixa(c, r.normalized());
                break;
            }
            if (!preview) AplicaCanetaPincel(c, *v, v->larguraLinha);
            const bool gradiente = !preview && v->gradiente != 0;
            foundation::DrawRotatedEllipse(c, r.Left, r.Top, r.Right, r.Bottom, c.Brush.Color, v->corFundo2,
                                           v->tipoGradiente, gradiente, 0, 0, v->angulo, true);
            if (gradiente && v->estiloLinha != 7) {
                c.Brush.Style = platform::bsClear;
                c.Ellipse(r);
            }
            break;
        }
        case 3: case 4: {
            if (n < 2) break;
            // Cubes and cylinders take their depth from the third point's y. With no third point,
            // or a value below 1, the depth is 30.
            std::int32_t d = n > 2 ? p[2].y : 30;
            if (d < 1) d = 30;
            TRect r{t.X(p[0].x), t.Y(p[0].y), t.X(p[1].x), t.Y(p[1].y)};
            if (alcas) {
                std::int32_t hx = 0, hy = 0;
                foundation::PlaceDepthHandle(r.Left, r.Top, r.Right, r.Bottom, d, hx, hy);
                QuadradoEm(c, hx, hy, 2);
                AlcasDaCaixa(c, r.normalized());
                break;
            }
            if (!preview) AplicaCanetaPincel(c, *v, v->larguraLinha);
            // Cube and cylinder faces fill with shades of their own, so their preview shows only
            // the box.
            if (preview) {  // the faces fill with shades of their own; the band shows the box
                c.Rectangle(r.normalized());
                break;
            }
            if (v->tipo == 3)
                foundation::DrawRotatedCube(c, r.Left, r.Top, r.Right, r.Bottom, d, v->angulo, c.Brush.Color,
                                            v->corFundo2, v->gradiente != 0);
            else
                foundation::DrawRotatedCylinder(c, r.Left, foundation::Clamp32(std::int64_t{r.Top} + 1), r.Right,
                                                r.Bottom, d, v->angulo,
                                                c.Brush.Color, v->corFundo2, v->tipoGradiente, v->gradiente != 0);
            break;
        }
        case 7:
            if (n < 2) break;
            // Kind 7 with subtype 177 draws as a line with an arrow; every other kind-7 object
            // draws as a pin block.
            if (v->subTipo == 177) DesenhaLinhas(c, *v, t, preview, alcas);
            else DesenhaBloco(c, *v, t, preview, alcas);
            break;
        default: break;
    }
    // The next drawing on this canvas starts in copy mode.
    c.Pen.Mode = platform::pmCopy;
}

// ---------------------------------------------------------------- scale

TLayoutEscala LayoutEscala(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t nMaiores,
                           std::int32_t nSub, double minimo, double maximo, std::string_view direcao,
                           std::string_view alinhamento, std::int32_t comprimento, const TMedeTexto& mede) {
    TLayoutEscala l;
    std::string dir(direcao);
    for (char& ch : dir) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // The direction is compared lower-cased and the alignment upper-cased. DIREITA gives 1, BAIXO
    // 2, TOPO 3 and anything else 0. Alignments 0 and 1 make the scale vertical.
    bool invertida = dir == "baixo-cima/esquerda-direita";
    const std::string al = foundation::FoldUpper(alinhamento);
    l.alinhamento = al == "DIREITA" ? 1 : al == "BAIXO" ? 2 : al == "TOPO" ? 3 : 0;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    l.vertical = l.alinhamento <= 1;
    // A horizontal scale flips the direction, and an inverted scale swaps the minimum and maximum
    // so that the values run the other way.
    if (!l.vertical) invertida = !invertida;
    l.invertida = invertida;
    if (invertida) std::swap(minimo, maximo);

    const std::int32_t inicio = l.vertical ? y1 : x1, fim = l.vertical ? y2 : x2;
    // A stored count far beyond what any screen shows is cut: 4,096 ticks at
    // most, major and minor together (each major one measures its label).
    constexpr std::int64_t kMaximoTracos = 4096;
    // The major ticks are held to 1..4096, and the subdivisions to at most 4096/n. With n=100,
    // that is 40.
    const std::int32_t n = std::int32_t(std::clamp<std::int64_t>(nMaiores, 1, kMaximoTracos));
    nSub = std::int32_t(std::clamp<std::int64_t>(nSub, 0, kMaximoTracos / n));
    auto posicao = [&](std::int32_t i) {  // i = 1..n
        // Ticks are spread evenly from `inicio` to `fim`; a single tick sits at `inicio`.
        return n == 1 ? double(inicio) : inicio + double(i - 1) * (double(fim) - inicio) / (n - 1);
    };
    const std::int32_t alturaHj = mede("hj").cy;
    double o = 0;
    std::int64_t L = comprimento;
    switch (l.alinhamento) {
        // The label offset is the width of four spaces for the vertical sides, half the "hj"
        // height for the top and -1.5 heights for the bottom.
        case 0: case 1: o = mede("    ").cx; break;
        case 3: o = alturaHj / 2.0; break;
        default: o = -1.5 * alturaHj; break;
    }
    std::int32_t borda = l.alinhamento == 0 ? x1 : l.alinhamento == 1 ? x2 : l.alinhamento == 2 ? y2 : y1;
    // Right alignment negates the length and the offset, so ticks grow leftward from x2. Bottom
    // alignment negates only the length, so ticks grow upward from y2.
    if (l.alinhamento == 1) L = -L, o = -o;
    if (l.alinhamento == 2) L = -L;

    auto traco = [&](double pos, double comp) {
        const std::int32_t q = foundation::RoundHalfEven32(pos);
        const std::int32_t e = foundation::Clamp32(std::int64_t{borda} + foundation::RoundHalfEven32(comp));
        return l.vertical ? TTracoEscala{borda, q, e, q} : TTracoEscala{q, borda, q, e};
    };
    const std::int32_t subdivisoes = nSub - 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        const double valor = n == 1 ? minimo : minimo + (maximo - minimo) * (i - 1) / (n - 1);
        TRotuloEscala r;
        // Labels are cut, not rounded, to one decimal: 2.57 gives 2.5 and -2.57 gives -2.5.
        r.texto = foundation::FloatToStr(std::trunc(valor * 10) / 10);
        const platform::TSize tam = mede(r.texto);
        const double compr = l.vertical ? tam.cy : tam.cx;
        const double p = posicao(i);
        // A label is centred on its tick. Take compr 20: a label at `inicio` would start 10 before
        // it, so it starts 5 before instead. A label running past `fim` starts 15 before its tick.
        double comeco = p - compr / 2;
        if (comeco < inicio) comeco = inicio - compr / 4;
        if (p + compr > fim) comeco = p - 3 * compr / 4;
        const std::int32_t afastado =
            foundation::Clamp32(std::int64_t{borda} + foundation::RoundHalfEven32(3.0 * L / 5 + o));
        r.alinhadoDireita = l.alinhamento == 1;
        if (l.vertical) r.x = afastado, r.y = foundation::RoundHalfEven32(comeco);
        else r.x = foundation::RoundHalfEven32(comeco), r.y = afastado;
        l.rotulos.push_back(r);
        l.maiores.push_back(traco(p, L));
        if (i < n)
            for (std::int32_t j = 2; j <= subdivisoes + 1 && subdivisoes > 0; ++j) {
                const double q = p + (posicao(i + 1) - p) * (j - 1) / subdivisoes;
                // j equal to 6 of 2..11 is the midpoint tick, drawn at 3/5 of the length instead
                // of 2/5.
                const bool longo = j == (subdivisoes + 2) / 2;
                l.menores.push_back(traco(q, (longo ? 3.0 : 2.0) * L / 5));
            }
    }
    return l;
}

void DesenhaEscala(TCanvas& c, TColor cor, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                   std::int32_t nMaiores, std::int32_t nSub, double minimo, double maximo, std::string_view fonte,
                   std::string_view direcao, std::string_view alinhamento, std::int32_t comprimento) {
    // The font must be set before LayoutEscala, whose callback measures text with it.
    AplicaFonteCampo(c, fonte, false, "Arial");
    c.Font.Color = cor;
    c.Pen.Color = cor;
    c.Pen.Mode = platform::pmCopy;
    c.Pen.Style = platform::psSolid;
    c.Pen.Width = 0;
    // A clear brush leaves the labels without a background box.
    c.Brush.Style = platform::bsClear;
    const TLayoutEscala l = LayoutEscala(x1, y1, x2, y2, nMaiores, nSub, minimo, maximo, direcao, alinhamento,
                                         comprimento, [&](std::string_view s) { return c.TextExtent(s); });
    for (const auto& t : l.maiores) c.MoveTo(t.x1, t.y1), c.LineTo(t.x2, t.y2);
    for (const auto& t : l.menores) c.MoveTo(t.x1, t.y1), c.LineTo(t.x2, t.y2);
    for (const auto& r : l.rotulos) {
        c.TextAlign = r.alinhadoDireita ? platform::TA_RIGHT : platform::TA_LEFT;
        c.TextOut(r.x, r.y, r.texto);
    }
    c.TextAlign = platform::TA_LEFT;
}

}  // namespace drawing
