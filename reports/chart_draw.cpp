// Drawing a whole chart into a canvas rectangle: background, layout of the
// plot, legend and titles, grid, axes with their labels, then the curves
// (histogram first, curve 0 last, on top).
#include "foundation/anti_alias_draw.h"
#include "foundation/pascal_format.h"
#include "foundation/segment_clip.h"
#include "platform/canvas/region.h"
#include "reports/chart_model.h"
#include "reports/chart_style.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace reports {

using namespace platform;

namespace {

// Grid and label loops stop here whatever their step says.
constexpr int kMaxLinhas = 1000;
// Segments are cut to the plot widened by this many pixels before they
// become integers, so that a point far outside the scale costs no more than
// one across the plot and keeps its slope.
constexpr double kMargemCorte = 1024;
// Polygon corners are held within this many pixels.
constexpr double kLimiteVertice = 1 << 28;

// The third character of the title prefix that semPrefixo removes.
const char kSecao = '\xA7';

// A loop step that ends: positive and finite.
bool passoValido(double passo) { return std::isfinite(passo) && passo > 0; }

// Values min, min + step, ... up to max (a step's billionth of slack for the
// rounding of the sums), at most kMaxLinhas of them.
template <class F>
void paraCada(double min, double max, double passo, bool desdeOPrimeiroPasso, F&& f) {
    // A step that is zero, negative, NaN or infinite, or a limit that is not finite, draws
    // nothing, because such a loop would never reach max or would never start.
    if (!passoValido(passo) || !std::isfinite(min) || !std::isfinite(max)) return;
    // Example: with min 0, max 0.3 and step 0.1, the value 3 * 0.1 is 0.30000000000000004. That is
    // above max but inside the slack of 1e-10, so the last line is still drawn.
    const double folga = passo * 1e-9;
    // Each value is min + k * step rather than a running sum, so rounding errors do not build up.
    // k starts at 1 when the first step is asked for, which skips min itself. linhas caps the
    // calls at 1000, so a step of 1e-6 over 0..1 draws only the first 1000 values.
    for (int k = desdeOPrimeiroPasso ? 1 : 0, linhas = 0; linhas < kMaxLinhas; ++k, ++linhas) {
        const double v = min + k * passo;
        // The test is written as a negated <=, so a value that cannot be compared also ends the
        // loop.
        if (!(v <= max + folga)) break;
        f(v);
    }
}

// Cuts the segment a-b to the box; false when nothing of it lies inside.
bool corta(double& ax, double& ay, double& bx, double& by, double l, double t, double r, double b) {
    // If any coordinate is NaN, the segment is dropped.
    if (std::isnan(ax) || std::isnan(ay) || std::isnan(bx) || std::isnan(by)) return false;
    // A segment lying wholly inside the box keeps its fractional coordinates. Only a segment that
    // is cut has its ends rounded to the nearest integer.
    if (ax >= l && ax <= r && bx >= l && bx <= r && ay >= t && ay <= b && by >= t && by <= b) return true;
    const double dx = bx - ax, dy = by - ay;
    double t0, t1;
    // On success, t0 and t1 are the fractions along a-b where the kept part begins and ends, as
    // the arithmetic below uses them.
    if (!foundation::ClipSegmentRange(ax, ay, dx, dy, l, t, r, b, t0, t1)) return false;
    // When ends that are finite but far apart make dx or dy overflow to infinity, the products
    // below would not be finite, so the segment is dropped.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
    // The new start is held aside until the end is computed, because the end is worked out from
    // the old ax, ay.
    const double nax = ax + t0 * dx, nay = ay + t0 * dy;
    bx = std::nearbyint(ax + t1 * dx);
    by = std::nearbyint(ay + t1 * dy);
    ax = std::nearbyint(nax);
    ay = std::nearbyint(nay);
    return true;
}

// NaN becomes 0. Other values are clamped to ±2^28 before the cast, so the conversion to int
// cannot overflow: 1e12 becomes 268435456.
int vertice(double v) { return std::isnan(v) ? 0 : static_cast<int>(std::clamp(v, -kLimiteVertice, kLimiteVertice)); }

// Removes a three-character prefix made of '%', then 'N' or 'X', then kSecao. Shorter titles and
// titles with any other start are returned unchanged.
std::string semPrefixo(const std::string& titulo) {
    if (titulo.size() >= 3 && titulo[0] == '%' && (titulo[1] == 'N' || titulo[1] == 'X') && titulo[2] == kSecao)
        return titulo.substr(3);
    return titulo;
}

// Adds 130 to each channel of the colour as colorRGB resolves it, capped at 255: (200, 50, 0)
// becomes (255, 180, 130).
TColor clareia(TColor c) {
    const TColor v = colorRGB(c);
    return RGB(std::min(redOf(v) + 130, 255), std::min(greenOf(v) + 130, 255), std::min(blueOf(v) + 130, 255));
}

}  // namespace

// p_ is a reference to the chart's own plot rectangle. So the layout desenha computes is written
// into the chart and stays there after drawing.
class ChartPainter {
public:
    ChartPainter(TLGraf& g, TCanvas& canvas) : g_(g), cv_(canvas), p_(g.plot) {}

    void desenha(int x1, int y1, int x2, int y2, bool foreign);

private:
    // The factor is 1 unless scaled output is on and escala is positive.
    double escala() const { return g_.saidaEscalada && g_.escala > 0 ? g_.escala : 1; }
    // Rounds to the nearest integer: a margin of 10 at a factor of 1.5 becomes 15.
    int escalado(int v) const { return escala() == 1 ? v : static_cast<int>(std::nearbyint(v * escala())); }
    TAtributoCurva* curva(std::int32_t i) { return g_.LeCurvaAtributo(i); }
    void fonte(const TFonteGrafico& f) { AplicaFonte(cv_, f, escala()); }
    // Draws with a clear brush and leaves the canvas's alignment changed. desenha sets it back to
    // left/top when it ends.
    void texto(int x, int y, std::uint32_t alinhamento, const std::string& t) {
        cv_.Brush.Style = bsClear;
        cv_.TextAlign = alinhamento;
        cv_.TextOut(x, y, t);
    }
    // A title centred at its anchor, turned by its font's angle.
    void titulo(const std::string& t, const TFonteGrafico& f, int x, int y);
    void legenda(int x1, int y1, int x2, int y2, int& direita, int& baixo);
    void grades();
    void grade(const TEstiloGrafico& estilo, const TEscalaEixo& e, bool vertical);
    void eixoY();
    void eixoX();
    void curvas();
    void linhas(std::int32_t c);
    void barras(std::int32_t c);
    void histograma(std::int32_t c);
    void segmento(const TEstiloGrafico& e, double ax, double ay, double bx, double by);
    struct Escala;
    Escala escalaX(std::int32_t c);
    Escala escalaY(std::int32_t c);

    TLGraf& g_;
    TCanvas& cv_;
    TRect& p_;
    int anteriorX_ = -1, anteriorY_ = -1;  // the previous point of the line being drawn
    // True while the pen holds the current line's style. A marker or an error band changes the
    // pen, so this is cleared and the next segment sets the pen up again.
    bool penPronta_ = false;
};

void TLGraf::Desenha(TCanvas& canvas, int x1, int y1, int x2, int y2, bool foreign) {
    ChartPainter(*this, canvas).desenha(x1, y1, x2, y2, foreign);
}

// The order matters. The plot rectangle starts as the full area less the scaled margins. It
// shrinks for the X labels, the legend and the three titles. The titles are then placed in the
// final margins, and the grids, axes and clipped curves are drawn last.
void ChartPainter::desenha(int x1, int y1, int x2, int y2, bool foreign) {
    TConfigGrafico& cfg = g_.config_;
    // Without the histogram switch its curve goes.
    if (!(cfg.flags & kFlagHistograma)) {
        for (std::int32_t c = 0; c < g_.curvas_.count; ++c)
            if (curva(c)->tipo == tcHistograma) {
                g_.curvas_.currentIndex = c;
                g_.curvas_.DeleteCurrent();
                break;
            }
    }
    DesenhaArea(cv_, cfg.estilos[ecFundo], x1, y1, x2, y2);
    p_ = {x1 + escalado(g_.margemEsquerda), y1 + escalado(g_.margemTopo), x2 - escalado(g_.margemDireita),
          y2 - escalado(g_.margemBaixo)};
    TAtributoCurva* c0 = curva(0);
    // The bottom gives up the width of the widest X title, or of the time format, which is what a
    // label turned across the axis takes up.
    if (c0 && (!g_.titulosX_.Empty() || (g_.UsaTempoX && g_.TempoVerticalX))) {
        fonte(c0->fonteX);
        int maior = 0;
        if (g_.UsaTempoX)
            maior = cv_.TextWidth(g_.FormatoTempo);
        else
            for (const std::string& t : g_.titulosX_.lines) maior = std::max(maior, cv_.TextWidth(t));
        p_.Bottom -= maior;
    }
    int faixaLegenda = 0;
    // The legend either takes a strip at the bottom, returned in faixaLegenda, or moves the plot's
    // right edge to the left.
    legenda(x1, y1, x2, y2, p_.Right, faixaLegenda);
    p_.Bottom -= faixaLegenda;
    const std::string tituloGrafico = semPrefixo(cfg.titulo);
    int alturaTitulo = 0;
    if (!tituloGrafico.empty()) {
        fonte(cfg.fonteTitulo);
        alturaTitulo = cv_.TextHeight(tituloGrafico);
        p_.Top += alturaTitulo;
    }
    const std::string tituloX = semPrefixo(cfg.tituloX);
    int alturaX = 0;
    if (!tituloX.empty()) {
        fonte(cfg.fonteTituloX);
        alturaX = cv_.TextHeight(tituloX);
        // The X title takes its height plus a quarter of the scaled bottom margin.
        p_.Bottom -= alturaX + escalado(g_.margemBaixo) / 4;
    }
    const std::string tituloY = semPrefixo(cfg.tituloY);
    TFonteGrafico fonteY = cfg.fonteTituloY;
    // The Y title's angle is always 900, whatever the configured font says.
    fonteY.angulo = 900;
    int alturaY = 0;
    if (!tituloY.empty()) {
        fonte(fonteY);
        alturaY = cv_.TextHeight(tituloY);
        p_.Left += alturaY;
    }
    // The main title is centred between the top of the area and the plot's top. The X title sits
    // just above the legend strip, and the Y title is centred between the left edge and the plot.
    if (!tituloGrafico.empty()) titulo(tituloGrafico, cfg.fonteTitulo, (x1 + x2) / 2, (y1 + p_.Top) / 2);
    if (!tituloX.empty())
        titulo(tituloX, cfg.fonteTituloX, (p_.Left + p_.Right) / 2, y2 - faixaLegenda - alturaX / 2 - 1);
    if (!tituloY.empty()) titulo(tituloY, fonteY, (x1 + p_.Left) / 2, (p_.Top + p_.Bottom) / 2);

    // With grade_ off, neither the plot's background nor the grids are drawn, and CalculaEscalas
    // is not called here.
    if (g_.grade_) {
        DesenhaArea(cv_, cfg.estilos[ecArea], p_.Left, p_.Top, p_.Right, p_.Bottom);
        g_.CalculaEscalas();
        grades();
    }
    eixoX();
    eixoY();

    // A foreign canvas keeps its existing clip: the plot clip is intersected with it and it is
    // restored afterwards. Otherwise the clip is simply cleared once the curves are drawn.
    std::optional<TRegion> anterior;
    if (foreign && cv_.ClipRegion()) anterior = *cv_.ClipRegion();
    TRegion corte = TRegion::rect(p_.Left, p_.Top, p_.Right, p_.Bottom);
    cv_.SetClipRegion(anterior ? corte.intersected(*anterior) : corte);
    // Sorting changes the order of each curve's stored points, not just the order in which they
    // are drawn.
    if (g_.AutoOrdenaX)
        for (std::int32_t c = 0; c < g_.curvas_.count; ++c) g_.OrdenaPontosdaCurva(c);
    curvas();
    if (anterior)
        cv_.SetClipRegion(*anterior);
    else
        cv_.ClearClipRegion();
    cv_.TextAlign = TA_LEFT | TA_TOP;
}

// At angle 0 the text moves up half its height, so it is centred on the anchor. A negative angle
// moves x left by half the height, and a positive one by one and a half heights: a height of 20
// shifts 30 pixels.
void ChartPainter::titulo(const std::string& t, const TFonteGrafico& f, int x, int y) {
    fonte(f);
    const int h = cv_.TextHeight(t);
    if (f.angulo == 0)
        y -= h / 2;
    else if (f.angulo < 0)
        x -= h / 2;
    else
        x -= h * 3 / 2;
    texto(x, y, TA_CENTER | TA_TOP, t);
}

void ChartPainter::legenda(int x1, int y1, int x2, int y2, int& direita, int& faixa) {
    TConfigGrafico& cfg = g_.config_;
    if (!cfg.usaLegenda || g_.legenda_.Empty()) return;
    fonte(cfg.fonteLegenda);
    const int linha = cv_.TextHeight("Hj"), espaco = cv_.TextWidth(" ");
    std::vector<std::int32_t> mostradas;
    int maior = 0;
    // Only visible curves that also have a legend entry are listed.
    for (std::int32_t c = 0; c < g_.curvas_.count && c < g_.legenda_.Count(); ++c) {
        if (curva(c)->oculta) continue;
        mostradas.push_back(c);
        maior = std::max(maior, cv_.TextWidth(g_.legenda_[c] + "  "));
    }
    // Example: a widest label of 80, a line height of 14 and a space width of 4 give a box 80 + 28
    // + 8 = 116 wide.
    const int largura = maior + 2 * linha + 2 * espaco;
    // One extra line is added, giving half a line of padding above and below the entries.
    const int altura = linha * (1 + static_cast<int>(mostradas.size()));
    int bx, by;
    // At position 3 the strip is 1.5 times the box's height, and the box is centred in it. At any
    // other position the plot's right edge moves in by the box's width, and the box is centred
    // between that edge and x2.
    if (cfg.posicaoLegenda == 3) {
        faixa = altura * 3 / 2;
        bx = (x1 + x2 - largura) / 2;
        by = y2 - faixa + (faixa - altura) / 2;
    } else {
        direita -= largura;
        bx = (direita + x2 - largura) / 2;
        by = (y1 + y2 - altura) / 2;
    }
    DesenhaArea(cv_, cfg.estilos[ecLegenda], bx, by, bx + largura, by + altura);
    int y = by + linha / 2;
    for (std::int32_t c : mostradas) {
        const TAtributoCurva* cur = curva(c);
        const int xt = bx + (largura - maior);
        const int meio = y + linha / 2;
        if (cur->tipo == tcLinha) {
            TEstiloGrafico e = cur->estilo;
            // Line samples are drawn 3 wide. A negative width, which elsewhere means no line, is
            // left as it is.
            if (e.larguraLinha >= 0) e.larguraLinha = 3;
            const int a = bx + espaco, b = xt - espaco;
            DesenhaLinha(cv_, e, a, meio, b, meio);
            DesenhaMarca(cv_, e, b, meio);
            DesenhaMarca(cv_, e, a, meio);
        } else {
            // Curves that are not lines show a filled box, inset from the sample space by half a
            // line.
            DesenhaArea(cv_, cur->estilo, bx + espaco + linha / 2, y + 2, xt - espaco - linha / 2, y + linha - 2);
        }
        fonte(cfg.fonteLegenda);
        texto(xt, y, TA_LEFT | TA_TOP, g_.legenda_[c]);
        y += linha;
    }
}

void ChartPainter::grades() {
    const TAtributoCurva* c0 = curva(0);
    if (!c0) return;
    const TConfigGrafico& cfg = g_.config_;
    TEscalaEixo x = c0->x, y = c0->y;
    TEscalaEixo x2 = x, y2 = y;
    x2.grade = x.grade2;
    y2.grade = y.grade2;
    // The secondary grids are drawn first, from copies of curve 0's scales with grade2 as their
    // step, so the main grids lie on top.
    grade(cfg.estilos[ecGradeX2], x2, true);
    grade(cfg.estilos[ecGradeX], x, true);
    grade(cfg.estilos[ecGradeY2], y2, false);
    grade(cfg.estilos[ecGradeY], y, false);
}

void ChartPainter::grade(const TEstiloGrafico& estilo, const TEscalaEixo& e, bool vertical) {
    if (estilo.larguraLinha < 0) return;
    // Lines start one step above min and are placed through curve 0's conversions.
    paraCada(e.min, e.max, e.grade, true, [&](double v) {
        if (vertical) {
            const int x = g_.XParaPixel(0, v);
            DesenhaLinha(cv_, estilo, x, p_.Top, x, p_.Bottom);
        } else {
            const int y = g_.YParaPixel(0, v);
            DesenhaLinha(cv_, estilo, p_.Left, y, p_.Right, y);
        }
    });
}

void ChartPainter::eixoY() {
    const TAtributoCurva* c0 = curva(0);
    if (!c0) return;
    const TEscalaEixo& e = c0->y;
    fonte(c0->fonteY);
    if (passoValido(e.marca)) {
        const int distancia = std::abs(g_.YParaPixel(0, e.min + e.marca) - g_.YParaPixel(0, e.min));
        // When the marks are closer than the text height, the font shrinks to three quarters of
        // their spacing: a spacing of 12 gives a height of 9.
        if (cv_.TextHeight("0") > distancia) cv_.Font.setHeight(std::max(1, distancia * 3 / 4));
    }
    const int h = cv_.TextHeight("0");
    // Labels are right-aligned so they end one "W" width to the left of the plot.
    const int fim = p_.Left - cv_.TextWidth("W");
    cv_.Font.Color = c0->fonteY.cor;
    paraCada(e.min, e.max, e.marca, false, [&](double v) {
        texto(fim, g_.YParaPixel(0, v) - h / 2, TA_RIGHT | TA_TOP, foundation::FloatToStr(v));
    });
    const TEstiloGrafico& estilo = g_.config_.estilos[ecEixoY];
    const double lo = std::min(g_.minX_, g_.maxX_), hi = std::max(g_.minX_, g_.maxX_);
    const double valor = estilo.valorCruzamento;  // a copy: the record is packed
    // The axis crosses X at valorCruzamento clamped to the chart's X range, which may run in
    // either direction. NaN places it at the lower end.
    const double cruza = std::isnan(valor) ? lo : std::clamp(valor, lo, hi);
    const int x = g_.XParaPixel(0, cruza);
    DesenhaLinha(cv_, estilo, x, g_.YParaPixel(0, e.min), x, g_.YParaPixel(0, e.max));
    // Ticks are half a text height long and point left from the axis.
    const int tique = h / 2;
    paraCada(e.min, e.max, e.marca, false, [&](double v) {
        const int y = g_.YParaPixel(0, v);
        DesenhaLinha(cv_, estilo, x - tique, y, x, y);
    });
}

void ChartPainter::eixoX() {
    const TAtributoCurva* c0 = curva(0);
    if (!c0) return;
    const TEscalaEixo& e = c0->x;
    fonte(c0->fonteX);
    const bool titulos = !g_.titulosX_.Empty();
    // With X titles, each point gets an equal slot and its label is centred in the slot. A slot
    // that would end past max gets no label.
    const double passo = titulos ? (e.max - e.min) / g_.NumPonto(0) : e.marca;
    struct Rotulo {
        int x;
        std::string texto;
    };
    std::vector<Rotulo> rotulos;
    if (passoValido(passo) && std::isfinite(e.min) && std::isfinite(e.max)) {
        double v = e.min;
        const double folga = passo * 1e-9;
        for (int k = 0; k < kMaxLinhas && v <= e.max + folga; ++k) {
            if (titulos) {
                if (v + passo <= e.max + folga)
                    rotulos.push_back({g_.XParaPixel(0, v + passo / 2), g_.TextoValor(k, v)});
            } else {
                // Values within 1e-10 of zero are shown as 0, so rounding leftovers do not print
                // as tiny numbers.
                rotulos.push_back({g_.XParaPixel(0, v), g_.TextoValor(-1, std::fabs(v) < 1e-10 ? 0 : v)});
            }
            // The next value is snapped to a multiple of the step. 0.30000000000000004 + 0.1
            // becomes 4 * 0.1 = 0.4, and with min 0.25 and step 1 the second label is at 1.
            v = std::nearbyint((v + passo) / passo) * passo;
        }
    }
    const std::int32_t angulo = cv_.Font.Orientation;
    if (!rotulos.empty() && passoValido(passo)) {
        const int passoPx = std::abs(g_.XParaPixel(0, e.min + passo) - g_.XParaPixel(0, e.min));
        // Across the axis a label takes its width, or its height when turned.
        int maior = 0;
        for (const Rotulo& r : rotulos)
            maior = std::max(maior, angulo == 0 ? cv_.TextWidth(r.texto + " ") : cv_.TextHeight(r.texto));
        // Labels wider than the step get a font scaled to fill three quarters of it: a height of
        // 16, a step of 60 and a widest label of 120 give 16 * 45 / 120 = 6.
        if (maior > passoPx && maior > 0) {
            const int altura = cv_.TextHeight("0");
            cv_.Font.setHeight(std::max(1, static_cast<int>(altura * (0.75 * passoPx) / maior)));
        }
    }
    const int h = cv_.TextHeight("0");
    for (const Rotulo& r : rotulos) {
        if (angulo == 0)
            texto(r.x, p_.Bottom + h / 2, TA_CENTER | TA_TOP, r.texto);
        else
            texto(r.x + h / 3, p_.Bottom + h / 2, TA_BASELINE | (angulo > 0 ? TA_RIGHT : TA_LEFT), r.texto);
    }
    const TEstiloGrafico& estilo = g_.config_.estilos[ecEixoX];
    const double lo = std::min(g_.minY_, g_.maxY_), hi = std::max(g_.minY_, g_.maxY_);
    const double valor = estilo.valorCruzamento;  // a copy: the record is packed
    // The same crossing rule as the Y axis, applied to the chart's Y range.
    const double cruza = std::isnan(valor) ? lo : std::clamp(valor, lo, hi);
    const int y = g_.YParaPixel(0, cruza);
    DesenhaLinha(cv_, estilo, g_.XParaPixel(0, e.min), y, g_.XParaPixel(0, e.max), y);
    const int tique = h / 2;
    paraCada(e.min, e.max, e.marca, false, [&](double v) {
        const int x = g_.XParaPixel(0, v);
        DesenhaLinha(cv_, estilo, x, y, x, y + tique);
    });
}

void ChartPainter::curvas() {
    const std::int32_t n = g_.curvas_.count;
    // Both passes run from the last curve down, so histograms lie under everything else and curve
    // 0 ends up on top.
    for (std::int32_t c = n - 1; c >= 0; --c) {
        const TAtributoCurva* cur = curva(c);
        if (cur->tipo == tcHistograma && !cur->oculta) histograma(c);
    }
    for (std::int32_t c = n - 1; c >= 0; --c) {
        const TAtributoCurva* cur = curva(c);
        if (cur->oculta || cur->tipo == tcHistograma) continue;
        if (cur->tipo == tcBarras)
            barras(c);
        else
            linhas(c);
    }
}

// The segment is clipped to the plot widened by kMargemCorte and drawn anti-aliased. The markers
// use the uncut end and the previous point, each only if it lies in the widened box.
void ChartPainter::segmento(const TEstiloGrafico& e, double ax, double ay, double bx, double by) {
    const double l = p_.Left - kMargemCorte, t = p_.Top - kMargemCorte;
    const double r = p_.Right + kMargemCorte, b = p_.Bottom + kMargemCorte;
    const double fimX = bx, fimY = by;
    if (e.larguraLinha >= 0 && corta(ax, ay, bx, by, l, t, r, b)) {
        if (!penPronta_) {
            PreparaLinha(cv_, e);
            penPronta_ = true;
        }
        foundation::MoveToAntiAliased(cv_, static_cast<int>(ax), static_cast<int>(ay));
        foundation::LineToAntiAliased(cv_, static_cast<int>(bx), static_cast<int>(by));
    }
    if (e.tamanhoMarca > 0) {
        auto dentro = [&](double x, double y) { return x >= l && x <= r && y >= t && y <= b; };
        if (dentro(fimX, fimY)) DesenhaMarca(cv_, e, static_cast<int>(fimX), static_cast<int>(fimY));
        if (anteriorX_ != -1 || anteriorY_ != -1) DesenhaMarca(cv_, e, anteriorX_, anteriorY_);
        // A marker changes the pen, so the next line sets it up again.
        penPronta_ = false;
    }
    const bool fimDentro = fimX >= l && fimX <= r && fimY >= t && fimY <= b;
    // (-1, -1) records that there is no previous point to mark.
    anteriorX_ = fimDentro ? static_cast<int>(fimX) : -1;
    anteriorY_ = fimDentro ? static_cast<int>(fimY) : -1;
}

// A curve's value-to-pixel rule with its limits read once: the same
// arithmetic as TLGraf's conversions, so the same pixels.
struct ChartPainter::Escala {
    double min = 0, largura = 0, faixa = 0, origem = 0;
    bool plano = true;  // degenerate: every value gives 0
    // A flat scale maps every value to 0.
    double operator()(double v) const { return plano ? 0 : inteiroPar(origem + (v - min) * largura / faixa); }
    // nearbyint without the library call (this is done for every point): adding
    // and taking away 1.5 * 2^52 leaves the nearest integer, halves to even;
    // larger values, infinities and NaN go to nearbyint itself. The sign is
    // v's, as nearbyint keeps it (-0.3 gives -0).
    static double inteiroPar(double v) {
        constexpr double kDeslocamento = 0x1.8p52;
        // Below 2^51, adding 1.5 * 2^52 lands where doubles are spaced 1 apart, so subtracting it
        // again leaves the value rounded. For example, 2.5 gives 2 and 3.5 gives 4.
        if (!(std::fabs(v) < 0x1p51)) return std::nearbyint(v);
        return std::copysign((v + kDeslocamento) - kDeslocamento, v);
    }
};

ChartPainter::Escala ChartPainter::escalaX(std::int32_t c) {
    const TAtributoCurva* cur = curva(c);
    double max = cur->x.max, min = cur->x.min;
    // The curve's own limits are used unless they are equal, in which case the chart's minX_/maxX_
    // are used. A reversed or NaN range makes the scale flat.
    if (max == min) {
        max = g_.maxX_;
        min = g_.minX_;
    }
    Escala e;
    e.plano = !(max - min > 0);
    e.min = min;
    e.largura = p_.Right - p_.Left;
    e.faixa = max - min;
    e.origem = p_.Left;
    return e;
}

ChartPainter::Escala ChartPainter::escalaY(std::int32_t c) {
    const TAtributoCurva* cur = curva(c);
    const double max = cur->y.max, min = cur->y.min;
    // top + (max - y) * h / (max - min), written as the X rule: (y - max) * -h
    // is exactly (max - y) * h.
    Escala e;
    // Only equal limits make Y flat, so a reversed range draws upside down. Example: top 10,
    // bottom 110, max 5, min 0 map y = 5 to pixel 10 and y = 0 to 10 + (0 - 5) * -100 / 5 = 110.
    e.plano = max == min;
    e.min = max;
    e.largura = -(p_.Bottom - p_.Top);
    e.faixa = max - min;
    e.origem = p_.Top;
    return e;
}

void ChartPainter::linhas(std::int32_t c) {
    foundation::TIMem32* lista = g_.pontosDe(c);
    if (!lista || lista->count < 2) return;
    const TAtributoCurva cur = *curva(c);
    const bool titulos = !g_.titulosX_.Empty();
    // With X titles, the chart's X range becomes 0..count + 1, and points sit at i + 0.5 instead
    // of at their x. This applies whenever the curve's own X limits are equal.
    if (titulos) {
        g_.minX_ = 0;
        g_.maxX_ = lista->count + 1;
    }
    const Escala ex = escalaX(c), ey = escalaY(c);
    auto px = [&](std::int32_t i, const TPontoCurva& q) { return ex(titulos ? i + 0.5 : q.x); };
    const TColor banda = clareia(cur.estilo.corFundo);
    const auto* pontos = static_cast<const TPontoCurva*>(lista->ItemAddress(0));
    const double l = p_.Left - kMargemCorte, t = p_.Top - kMargemCorte;
    const double r = p_.Right + kMargemCorte, b = p_.Bottom + kMargemCorte;
    anteriorX_ = anteriorY_ = -1;
    penPronta_ = false;
    // The first point is remembered for marking only if it lies inside the widened box.
    double ax = px(0, pontos[0]), ay = ey(pontos[0].y);
    if (ax >= l && ax <= r && ay >= t && ay <= b) {
        anteriorX_ = static_cast<int>(ax);
        anteriorY_ = static_cast<int>(ay);
    }
    const std::int32_t n = lista->count;
    bool semBanda = true;
    // The search stops at the first point from index 1 on with a positive error. Only such points
    // trigger a band.
    for (std::int32_t i = 1; i < n && semBanda; ++i) semBanda = !(pontos[i].error > 0);
    // Plain lines without markers or bands: the segments, each drawn as
    // LineTo draws it, go to the canvas as runs of one polyline, which paints
    // the same pixels (a thin dashed pen would restart its dashes per
    // segment, and anti-aliased lines are drawn segment by segment).
    const bool semTracos = cur.estilo.larguraLinha > 1 || cur.estilo.estiloLinha == 0 || cur.estilo.estiloLinha == 5;
    if (semBanda && semTracos && cur.estilo.tamanhoMarca <= 0 && !foundation::AntiAliasEnabled) {
        // If the pen cannot be set up for the style, nothing of this curve is drawn.
        if (!PreparaLinha(cv_, cur.estilo)) return;
        std::vector<TPoint> corrida;
        corrida.reserve(static_cast<std::size_t>(std::min(n, 65536)));
        auto descarrega = [&] {
            if (corrida.size() >= 2) cv_.Polyline(corrida);
            corrida.clear();
        };
        for (std::int32_t i = 1; i < n; ++i) {
            const double bx = px(i, pontos[i]), by = ey(pontos[i].y);
            double sx = ax, sy = ay, fx = bx, fy = by;
            // A segment wholly inside joins the current run when it starts at the run's last
            // point. A cut segment has rounded ends, so it becomes a run of its own and is flushed
            // on both sides. A segment wholly outside just ends the run.
            const bool inteiro = sx >= l && sx <= r && sy >= t && sy <= b && fx >= l && fx <= r && fy >= t && fy <= b;
            if (inteiro || corta(sx, sy, fx, fy, l, t, r, b)) {
                const TPoint inicio{static_cast<int>(sx), static_cast<int>(sy)};
                // A run is also split at 65536 points, and the new run starts at the shared point
                // so the line stays joined.
                if (!inteiro || corrida.empty() || !(corrida.back() == inicio) || corrida.size() >= 65536) {
                    descarrega();
                    corrida.push_back(inicio);
                }
                corrida.push_back({static_cast<int>(fx), static_cast<int>(fy)});
                if (!inteiro) descarrega();
            } else {
                descarrega();
            }
            ax = bx;
            ay = by;
        }
        descarrega();
        return;
    }
    for (std::int32_t i = 1; i < n; ++i) {
        const TPontoCurva& a = pontos[i - 1];
        const TPontoCurva& p = pontos[i];
        const double bx = px(i, p), by = ey(p.y);
        if (p.error > 0) {
            // The band joins the previous point's y ± error to the current point's. vertice keeps
            // each corner within what an int can hold.
            const TPoint q[4] = {{vertice(ax), vertice(ey(a.y - a.error))},
                                 {vertice(bx), vertice(ey(p.y - p.error))},
                                 {vertice(bx), vertice(ey(p.y + p.error))},
                                 {vertice(ax), vertice(ey(a.y + a.error))}};
            cv_.Pen.Mode = pmCopy;
            cv_.Pen.Style = psSolid;
            cv_.Pen.Width = 1;
            cv_.Pen.Color = banda;
            cv_.Brush.Style = bsSolid;
            cv_.Brush.Color = banda;
            cv_.Polygon(q, 4);
            // The band set the pen to its own colour, so the line's pen must be prepared again.
            penPronta_ = false;
        }
        segmento(cur.estilo, ax, ay, bx, by);
        ax = bx;
        ay = by;
    }
}

void ChartPainter::barras(std::int32_t c) {
    foundation::TIMem32* lista = g_.pontosDe(c);
    if (!lista || lista->count < 1) return;
    const TAtributoCurva cur = *curva(c);
    // j counts the bar curves, and b is this curve's 1-based rank among them. With pa 100, pb 160,
    // j 3 and b 2, the bar covers 120..140.
    int j = 0, b = 0;
    for (std::int32_t k = 0; k < g_.curvas_.count; ++k)
        if (curva(k)->tipo == tcBarras) {
            ++j;
            if (k <= c) ++b;
        }
    const bool titulos = !g_.titulosX_.Empty();
    // Bars rise or fall from the pixel of y = 0 on curve 0's scale.
    const int base = g_.YParaPixel(0, 0);
    for (std::int32_t k = 0; k < lista->count; ++k) {
        const double xa = g_.LePontoX(c, k);
        // The last slot ends at the chart's maxX_, or at k + 1 when there are X titles.
        const double xb = titulos ? k + 1 : (k + 1 < lista->count ? g_.LePontoX(c, k + 1) : g_.maxX_);
        const double pa = g_.xParaPixelReal(c, xa), pb = g_.xParaPixelReal(c, xb);
        double l = pa + (pb - pa) * (b - 1) / j, r = pa + (pb - pa) * b / j;
        if (l > r) std::swap(l, r);
        int il = vertice(std::nearbyint(l)), ir = vertice(std::nearbyint(r));
        // A bar is at least one pixel wide.
        if (ir - il < 1) ir = il + 1;
        const int topo = vertice(g_.yParaPixelReal(c, g_.LePontoY(c, k)));
        // Edges are held within 16 pixels of the plot. A bar lying wholly beyond one side clamps
        // to zero width and is skipped.
        il = std::clamp(il, p_.Left - 16, p_.Right + 16);
        ir = std::clamp(ir, p_.Left - 16, p_.Right + 16);
        if (ir <= il) continue;
        const int y1 = std::clamp(std::min(topo, base), p_.Top - 16, p_.Bottom + 16);
        const int y2 = std::clamp(std::max(topo, base), p_.Top - 16, p_.Bottom + 16);
        DesenhaArea(cv_, cur.estilo, il, y1, ir, y2);
    }
}

void ChartPainter::histograma(std::int32_t c) {
    if (!(g_.config_.flags & kFlagHistograma)) return;
    foundation::TIMem32* bins = g_.Bins();
    if (!bins || bins->count < 1) return;
    double dmin = 0, dmax = 0;
    bool algum = false;
    // The data range comes from the non-histogram curves histInicio..histFim that have points,
    // with NaN values ignored.
    for (std::int32_t k = g_.config_.histInicio; k <= g_.config_.histFim && k < g_.curvas_.count; ++k) {
        const TAtributoCurva* fonte = curva(k);
        if (fonte->tipo == tcHistograma || !fonte->pontos) continue;
        for (std::int32_t i = 0; i < fonte->pontos->count; ++i) {
            const double y = static_cast<const TPontoCurva*>(fonte->pontos->ItemAddress(i))->y;
            if (std::isnan(y)) continue;
            dmin = algum ? std::min(dmin, y) : y;
            dmax = algum ? std::max(dmax, y) : y;
            algum = true;
        }
    }
    if (!algum) return;
    const TAtributoCurva cur = *curva(c);
    const std::int32_t n = bins->count;
    const auto* contagens = reinterpret_cast<const std::int32_t*>(bins->data);
    std::int32_t maior = 0;
    for (std::int32_t k = 0; k < n; ++k) maior = std::max(maior, contagens[k]);
    // The range is split into n equal bands: dmin 0, dmax 10 and n = 5 give w = 2, and bin 2
    // covers 4..6.
    const double w = (dmax - dmin) / n;
    const int x0 = vertice(g_.xParaPixelReal(c, 0));
    for (std::int32_t k = 0; k < n; ++k) {
        const int topo = vertice(g_.yParaPixelReal(c, dmin + (k + 1) * w));
        const int fundo = vertice(g_.yParaPixelReal(c, dmin + k * w));
        // Each bar runs across from the pixel of x = 0 to the pixel of its count.
        const int fim = vertice(g_.xParaPixelReal(c, contagens[k]));
        DesenhaArea(cv_, cur.estilo, std::min(x0, fim), std::min(topo, fundo), std::max(x0, fim),
                    std::max(topo, fundo));
        const double fatia = std::fabs(double(fundo) - topo);
        cv_.Font.Name = "Arial";
        cv_.Font.Color = clBlack;
        cv_.Font.Style = 0;
        cv_.Font.Orientation = 0;
        // The font is set for each label, sized to 65% of the band's height with a minimum of 1.
        cv_.Font.setHeight(-std::max(1, static_cast<int>(std::nearbyint(0.65 * fatia))));
        // Counts above half the largest are drawn right-aligned, ending at the bar's end. With a
        // largest count of 7, half rounds to 4, so counts of 5 or more take this alignment.
        const bool aDireita = contagens[k] > static_cast<std::int32_t>(std::nearbyint(maior / 2.0));
        texto(fim, std::min(topo, fundo) + static_cast<int>(0.88333 * fatia), TA_BASELINE | (aDireita ? TA_RIGHT : TA_LEFT),
              " " + std::to_string(contagens[k]) + " ");
    }
}

}  // namespace reports
