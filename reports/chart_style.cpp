/*
 * Turns a chart's style and font records into canvas state and drawing. Line and brush codes map
 * to canvas styles, and any unknown code falls back to solid. DesenhaArea sets the pen and brush,
 * and may lay one of the five gradients from DesenhaGradiente under the rectangle's outline. Lines
 * go through PreparaLinha, which also sets the anti-aliased line width and colours kept by the
 * anti-aliasing module, so it must run before the anti-aliased MoveTo/LineTo. Pen widths and
 * marker sizes are capped, and font sizes are clamped.
 */
#include "reports/chart_style.h"

#include "foundation/anti_alias_draw.h"

#include <algorithm>
#include <cmath>

namespace reports {

using namespace platform;

// Codes 1 to 5 choose a dashed, dotted or inside-frame pen; 0, negatives and any larger code draw
// solid.
TPenStyle penStyleOf(std::int32_t estiloLinha) {
    switch (estiloLinha) {
        case 1: return psDash;
        case 2: return psDot;
        case 3: return psDashDot;
        case 4: return psDashDotDot;
        case 5: return psInsideFrame;
        default: return psSolid;
    }
}

// This relies on the brush style enum running from bsSolid to bsDiagCross in order; a code outside
// that range draws solid.
TBrushStyle brushStyleOf(std::int32_t estiloPincel) {
    return estiloPincel >= bsSolid && estiloPincel <= bsDiagCross ? static_cast<TBrushStyle>(estiloPincel) : bsSolid;
}

namespace {

// Pen widths and marker sizes are held to this many pixels: a damaged chart
// file must not make the canvas build a figure of millions of rows.
constexpr std::int32_t kMaxPixels = 1000;

// Only large values are capped; a negative value passes through, so callers test for negatives
// themselves.
std::int32_t largura(std::int32_t v) { return std::min(v, kMaxPixels); }

// The value at step i (1..n) on the straight line from `a` at step 1 to `b`
// at step n, to the nearest integer.
int interpola(double a, double b, int i, int n) {
    // n of 1 or less returns a and so avoids dividing by zero. For example, a = 0, b = 10 and n =
    // 6 give 0 at step 1, 4 at step 3 (10 × 2 / 5) and 10 at step 6.
    if (n <= 1) return static_cast<int>(std::nearbyint(a));
    return static_cast<int>(std::nearbyint(a + (b - a) * (i - 1) / (n - 1)));
}

// Each colour channel moves on its own from f at step 1 to s at step n.
TColor corNoPasso(TColor f, TColor s, int i, int n) {
    return 0x02000000u | RGB(interpola(redOf(f), redOf(s), i, n), interpola(greenOf(f), greenOf(s), i, n),
                             interpola(blueOf(f), blueOf(s), i, n));
}

}  // namespace

void DesenhaGradiente(TCanvas& canvas, int x1, int y1, int x2, int y2, TColor primeira, TColor segunda, int modo) {
    if (modo < 0 || modo > 4) return;
    // The number of steps is the width in modes 0 and 2 and the height in modes 1, 3 and 4; an
    // empty or inverted rectangle draws nothing.
    const int n = (modo == 0 || modo == 2) ? x2 - x1 : y2 - y1;
    if (n <= 0) return;
    const TColor f = colorRGB(primeira), s = colorRGB(segunda);
    // The caller's brush and pen are saved here and put back at the end, so the gradient leaves
    // the canvas state as it found it.
    const TBrush brush = canvas.Brush;
    const TPen pen = canvas.Pen;
    canvas.Brush.Style = bsSolid;
    const int meioX = (x1 + x2) / 2, meioY = (y1 + y2) / 2;
    if (modo == 4) {
        // In mode 4 the pen is cleared, so the nested rounded rectangles are filled without
        // outlines.
        canvas.Pen.Style = psClear;
        canvas.Pen.Mode = pmCopy;
    }
    // raizN normalises the corner rounding below: k runs from 0 at step 1 to 1 at step n, growing
    // as a fourth root. With n = 1, raizN is 0 and k stays 0.
    const double raizN = std::pow(double(n - 1), 0.25);
    for (int i = 1; i <= n; ++i) {
        canvas.Brush.Color = corNoPasso(f, s, i, n);
        switch (modo) {
            case 0: {
                // Two 2-pixel bands move in from the left and right edges to the middle; with x1 =
                // 0, x2 = 100 and n = 100, they start at 0 and 100 and meet at 50.
                const int l = interpola(x1, meioX, i, n), r = interpola(x2, meioX, i, n);
                canvas.FillRect({l, y1, l + 2, y2});
                canvas.FillRect({r - 2, y1, r, y2});
                break;
            }
            case 1: {
                const int t = interpola(y1, meioY, i, n), b = interpola(y2, meioY, i, n);
                canvas.FillRect({x1, t, x2, t + 2});
                canvas.FillRect({x1, b - 2, x2, b});
                break;
            }
            case 2: {
                // One band sweeps from x1 to x2. The 2-pixel strip at the right edge is refilled
                // at every step, so it ends in the last colour, s.
                const int l = interpola(x1, x2, i, n);
                canvas.FillRect({l, y1, l + 2, y2});
                canvas.FillRect({x2 - 2, y1, x2, y2});
                break;
            }
            case 3: {
                const int t = interpola(y1, y2, i, n);
                canvas.FillRect({x1, t, x2, t + 2});
                canvas.FillRect({x1, y2 - 2, x2, y2});
                break;
            }
            case 4: {
                const int l = interpola(x1, meioX, i, n), r = interpola(x2, meioX, i, n);
                const int t = interpola(y1, meioY, i, n), b = interpola(y2, meioY, i, n);
                // The corner ellipse is k times the current width and height, so the rectangles go
                // from square at the edges to an ellipse at the centre.
                const double k = raizN > 0 ? std::pow(double(i - 1), 0.25) / raizN : 0;
                canvas.RoundRect(l, t, r, b, static_cast<int>(std::nearbyint(k * (r - l))),
                                 static_cast<int>(std::nearbyint(k * (b - t))));
                break;
            }
        }
    }
    canvas.Brush = brush;
    canvas.Pen = pen;
}

void DesenhaArea(TCanvas& canvas, const TEstiloGrafico& estilo, int x1, int y1, int x2, int y2) {
    canvas.Pen.Mode = pmCopy;
    canvas.Pen.Color = estilo.corLinha;
    canvas.Pen.Style = estilo.larguraLinha < 0 ? psClear : penStyleOf(estilo.estiloLinha);
    canvas.Pen.Width = std::clamp<std::int32_t>(+estilo.larguraLinha, 0, kMaxPixels);
    canvas.Brush.Color = estilo.corFundo;
    canvas.Brush.Style = brushStyleOf(estilo.estiloPincel);
    // Gradient codes 1 to 5 choose modes 0 to 4. The brush is then cleared, so Rectangle draws
    // only the outline over the gradient. A code above 5 draws no gradient, but the brush is still
    // cleared, which leaves the area unfilled.
    if (estilo.gradiente >= 1) {
        DesenhaGradiente(canvas, x1, y1, x2, y2, estilo.corFundo, estilo.corFundo2, estilo.gradiente - 1);
        canvas.Brush.Style = bsClear;
    }
    canvas.Rectangle(x1, y1, x2, y2);
}

bool PreparaLinha(TCanvas& canvas, const TEstiloGrafico& estilo) {
    if (estilo.larguraLinha < 0) return false;
    canvas.Pen.Mode = pmCopy;
    canvas.Pen.Color = estilo.corLinha;
    canvas.Pen.Style = penStyleOf(estilo.estiloLinha);
    canvas.Pen.Width = largura(estilo.larguraLinha);
    // The anti-aliased width is at least 1, so a style width of 0 still draws a one-pixel line.
    // The width and colours set here stay in place for later anti-aliased calls.
    foundation::AntiAliasLineWidth = std::max(largura(estilo.larguraLinha), 1);
    foundation::SetAntiAliasColors(estilo.corLinha, estilo.corFundo);
    return true;
}

void DesenhaLinha(TCanvas& canvas, const TEstiloGrafico& estilo, int x1, int y1, int x2, int y2) {
    if (!PreparaLinha(canvas, estilo)) return;
    foundation::MoveToAntiAliased(canvas, x1, y1);
    foundation::LineToAntiAliased(canvas, x2, y2);
}

void DesenhaMarca(TCanvas& canvas, const TEstiloGrafico& estilo, int x, int y) {
    if (estilo.tamanhoMarca <= 0) return;
    // r is half the capped size, so a marker size of 1 gives r = 0, and the marker shrinks to a
    // point.
    const int r = largura(estilo.tamanhoMarca) / 2;
    canvas.Pen.Mode = pmCopy;
    canvas.Pen.Style = psSolid;
    canvas.Pen.Color = estilo.corLinhaMarca;
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = estilo.corMarca;
    // Type 0 is a circle, 1 a square, 2 a triangle with its apex up (the apex is at y − r), 3 an X
    // and 4 a plus; any other type draws nothing, but the brush still ends clear.
    switch (estilo.tipoMarca) {
        case 0: canvas.Ellipse(x - r, y - r, x + r, y + r); break;
        case 1: canvas.Rectangle(x - r, y - r, x + r, y + r); break;
        case 2: {
            const TPoint p[3] = {{x - r, y + r}, {x + r, y + r}, {x, y - r}};
            canvas.Polygon(p, 3);
            break;
        }
        case 3:
            canvas.MoveTo(x - r, y - r);
            canvas.LineTo(x + r, y + r);
            canvas.MoveTo(x + r, y - r);
            canvas.LineTo(x - r, y + r);
            break;
        case 4:
            canvas.MoveTo(x - r, y);
            canvas.LineTo(x + r, y);
            canvas.MoveTo(x, y - r);
            canvas.LineTo(x, y + r);
            break;
        default: break;
    }
    canvas.Brush.Style = bsClear;
}

void AplicaFonte(TCanvas& canvas, const TFonteGrafico& fonte, double escala) {
    canvas.Font.Name = fonte.nome.str();
    double tamanho = fonte.tamanho;
    // The size is scaled only for a positive factor other than 1, then rounded. The result is
    // clamped to ±2000, so a negative size keeps its sign.
    if (escala > 0 && escala != 1) tamanho = std::nearbyint(tamanho * escala);
    canvas.Font.setSize(static_cast<std::int32_t>(std::clamp(tamanho, -2000.0, 2000.0)));
    canvas.Font.Color = fonte.cor;
    // Only the low four style bits reach the font.
    canvas.Font.Style = static_cast<unsigned>(fonte.estilo) & 15u;
    canvas.Font.Orientation = fonte.angulo;
}

}  // namespace reports
