// Data extents, axis steps and aligned limits, value/pixel conversions, the
// histogram's bins and the X label texts of a chart.
#include "foundation/pascal_format.h"
#include "reports/chart_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace reports {

namespace {

// One second expressed in days, the unit of date-time X values, so the time steps below are
// fractions of a day.
constexpr double kSegundo = 1.0 / 86400.0;

// Pascal's Trunc: false where it would raise (not a number, out of 64 bits).
bool truncOk(double v, double& out) {
    // The bound is just under 2^63, so any value that passes can be truncated into a 64-bit
    // integer.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return false;
    out = std::trunc(v);
    return true;
}

TAtributoCurva* curvaEm(foundation::TIMem32& curvas, std::int32_t i) {
    return static_cast<TAtributoCurva*>(curvas.ItemAddress(i));
}

// Pixel positions far outside any canvas are held here before they become
// integers (a value may lie arbitrarily far outside a zoomed scale).
constexpr double kLimitePixel = 1 << 30;

// A NaN pixel becomes 0. Any other value is clamped to ±2^30 before the integer cast, so a value
// far outside a zoomed scale cannot overflow.
std::int32_t paraPixel(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(v, -kLimitePixel, kLimitePixel));
}

}  // namespace

// Non-positive values and non-finite results give 1. The log is nudged away from zero by 1e-10 so
// that an exact power such as 1000 still truncates to 3. Truncation goes toward zero, so 250 gives
// 100 and 0.05 gives 0.1.
double PotenciaDeDez(double value) {
    const double l = value > 0 ? std::log10(value) : 0;
    const double sinal = l > 0 ? 1 : (l < 0 ? -1 : 0);
    double expoente;
    if (!truncOk(l + sinal * 1e-10, expoente)) return 1;
    const double s = std::pow(10.0, expoente);
    return std::isfinite(s) && s > 0 ? s : 1;
}

// Starts from a power of ten, then halves, divides by 2.5 and halves again (1, 0.5, 0.2, 0.1)
// while there are fewer than 0.4·n intervals. It doubles, multiplies by 2.5 and doubles again (1,
// 2, 5, 10) while there are more than n. Example: k = 1, range 30, n = 16 starts at s = 1, which
// gives 30 intervals, too many, so s becomes 2.
double PassoRedondo(double k, double range, double n) {
    double s = PotenciaDeDez(k * range / 10);
    const double lim = 0.4 * n - 0.01;
    if (range / s < lim) s *= 0.5;
    if (range / s < lim) s /= 2.5;
    if (range / s < lim) s *= 0.5;
    if (range / s > n) s *= 2;
    if (range / s > n) s *= 2.5;
    if (range / s > n) s *= 2;
    return s;
}

// Example with step 10: min −3 truncates to −0, giving a = 0 > −3, so a becomes −10. Max 47
// truncates to 4, giving b = 40 < 47, so b becomes 50, and range becomes 60. A zero or non-finite
// step fails truncOk and leaves min and max as they are.
void AlinhaFaixa(double& min, double& max, double step, double& range) {
    if (max < min + range) max = min + range;
    double qMin, qMax;
    if (truncOk(min / step, qMin) && truncOk(max / step, qMax)) {
        double a = qMin * step;
        if (a > min) a -= step;  // a negative non-multiple: toward zero went up
        double b = qMax * step;
        if (b < max) b += step;  // a positive non-multiple: toward zero went down
        if (std::isfinite(a) && std::isfinite(b)) {
            min = a;
            max = b;
        }
    }
    range = max - min;
}

// Ranges of 3 seconds or less, ranges of a day or more, and NaN give 0. Example: a 1-hour range
// makes e = 6 minutes, which picks the 1-minute unit, so the step is 6 minutes.
double PassoTempo(double range) {
    if (!(range > 3 * kSegundo && range < 1)) return 0;
    const double e = range / 10;
    const double m = 60 * kSegundo, h = 60 * m;
    double u;
    if (e < 15 * kSegundo) u = kSegundo;
    else if (e < 30 * kSegundo) u = 15 * kSegundo;
    else if (e < m) u = 30 * kSegundo;
    else if (e < 15 * m) u = m;
    else if (e < 30 * m) u = 15 * m;
    else if (e < h) u = 30 * m;
    else if (e < 6 * h) u = h;
    else if (e < 12 * h) u = 6 * h;
    else u = 12 * h;
    return std::trunc(e / u) * u;
}

// With no usable points both extents stay 0..1. Hidden curves, histogram curves and curves without
// a point list are skipped.
void TLGraf::CalculaLimites() {
    maxY_ = 1;
    minY_ = 0;
    maxX_ = 1;
    minX_ = 0;
    bool primeiroX = true, primeiroY = true;
    for (std::int32_t c = 0; c < curvas_.count; ++c) {
        const TAtributoCurva* curva = curvaEm(curvas_, c);
        if (curva->oculta || curva->tipo == tcHistograma || !curva->pontos) continue;
        foundation::TIMem32& p = *curva->pontos;
        for (std::int32_t i = 0; i < p.count; ++i) {
            const auto* q = static_cast<const TPontoCurva*>(p.ItemAddress(i));
            // The first number sets an extent; values that are not numbers never widen it.
            if (!std::isnan(q->x)) {
                if (primeiroX) {
                    maxX_ = minX_ = q->x;
                    primeiroX = false;
                } else {
                    maxX_ = std::max(maxX_, q->x);
                    minX_ = std::min(minX_, q->x);
                }
            }
            if (!std::isnan(q->y)) {
                if (primeiroY) {
                    maxY_ = minY_ = q->y;
                    primeiroY = false;
                } else {
                    maxY_ = std::max(maxY_, q->y);
                    minY_ = std::min(minY_, q->y);
                }
            }
        }
    }
    // Only Y is widened when degenerate. All y = 5 gives 4.5..5.5, and all y = 0 gives −0.5..0.5.
    // A single X value stays as it is.
    if (minY_ >= maxY_) {
        if (minY_ == 0) {
            maxY_ = 0.5;
            minY_ = -0.5;
        } else {
            const double d = std::fabs(minY_) / 10;
            maxY_ += d;
            minY_ -= d;
        }
    }
    // Category titles override the data: X runs from 0 to the title count.
    if (!titulosX_.Empty()) {
        minX_ = 0;
        maxX_ = titulosX_.Count();
    }
    for (std::int32_t c = 0; c < curvas_.count; ++c) {
        TAtributoCurva* curva = curvaEm(curvas_, c);
        for (TEscalaEixo* e : {&curva->y, &curva->x}) {
            // An axis with both limits manual but equal is switched to fully automatic, all six
            // switches.
            if (!e->automatico[autoMax] && !e->automatico[autoMin] && e->max == e->min)
                std::fill(std::begin(e->automatico), std::end(e->automatico), 1);
        }
        if (curva->y.automatico[autoMax]) curva->y.max = maxY_;
        if (curva->y.automatico[autoMin]) curva->y.min = minY_;
        if (curva->x.automatico[autoMax]) curva->x.max = maxX_;
        if (curva->x.automatico[autoMin]) curva->x.min = minX_;
        // Only the Y saved limits are refreshed here. The X saved limits are written by
        // CalculaEscalas.
        if (curva->y.automatico[autoMax]) curva->y.maxSalvo = curva->y.max;
        if (curva->y.automatico[autoMin]) curva->y.minSalvo = curva->y.min;
    }
}

// Must run after CalculaLimites, which it calls first. Its results overwrite the chart-wide
// extents with curve 0's aligned limits.
void TLGraf::CalculaEscalas() {
    CalculaLimites();
    for (std::int32_t c = 0; c < curvas_.count; ++c) {
        TAtributoCurva* curva = curvaEm(curvas_, c);
        // While zooming, every curve takes the same zoom window, whatever its own limits were.
        if (zoom) {
            curva->x.min = zoomMinX;
            curva->x.max = zoomMaxX;
            curva->y.min = zoomMinY;
            curva->y.max = zoomMaxY;
        }
        double faixaX = curva->x.max - curva->x.min;
        // The time step is used only when it is not 0. Otherwise the numeric step applies. Y
        // starts from three times the range for its first guess.
        double passoX = UsaTempoX ? PassoTempo(faixaX) : 0;
        if (passoX == 0) passoX = PassoRedondo(1, faixaX, alvoX);
        double minX = curva->x.min, maxX = curva->x.max;
        AlinhaFaixa(minX, maxX, passoX, faixaX);
        double faixaY = curva->y.max - curva->y.min;
        const double passoY = PassoRedondo(3, faixaY, alvoY);
        double minY = curva->y.min, maxY = curva->y.max;
        AlinhaFaixa(minY, maxY, passoY, faixaY);
        // Curve 0's aligned limits become the chart-wide extents that the axis crossings and the
        // pixel fallback use.
        if (c == 0) {
            minY_ = minY;
            maxY_ = maxY;
            minX_ = minX;
            maxX_ = maxX;
        }
        // Writes only the parts switched to automatic, each together with its saved copy, so that
        // MudaZoom(false) restores the computed values. The secondary grid and marks get half the
        // step.
        auto aplica = [](TEscalaEixo& e, double min, double max, double passo) {
            if (!e.automatico[autoMax] && !e.automatico[autoMin] && min == max)
                std::fill(std::begin(e.automatico), std::end(e.automatico), 1);
            if (e.automatico[autoMax]) e.max = e.maxSalvo = max;
            if (e.automatico[autoMin]) e.min = e.minSalvo = min;
            if (e.automatico[autoGrade]) e.grade = e.gradeSalva = passo;
            if (e.automatico[autoGrade2]) e.grade2 = e.grade2Salva = passo / 2;
            if (e.automatico[autoMarca]) e.marca = e.marcaSalva = passo;
            if (e.automatico[autoMarca2]) e.marca2 = e.marca2Salva = passo / 2;
        };
        aplica(curva->y, minY, maxY, passoY);
        aplica(curva->x, minX, maxX, passoX);
    }
    // An axis line set to cross automatically sits at the other axis' chart-wide minimum.
    if (config_.estilos[ecEixoX].cruzamentoAuto) config_.estilos[ecEixoX].valorCruzamento = minY_;
    if (config_.estilos[ecEixoY].cruzamentoAuto) config_.estilos[ecEixoY].valorCruzamento = minX_;
}

// Falls back to the chart-wide X extents when the curve's limits are equal, and gives 0 when the
// span is not positive. Example: plot 50..450, scale 0..100, x = 25 gives 50 + 25·400/100 = 150.
double TLGraf::xParaPixelReal(std::int32_t curva, double x) {
    const TAtributoCurva* c = LeCurvaAtributo(curva);
    if (!c) return 0;
    double max = c->x.max, min = c->x.min;
    if (max == min) {
        max = maxX_;
        min = minX_;
    }
    if (!(max - min > 0)) return 0;
    return std::nearbyint(plot.Left + (x - min) * (plot.Right - plot.Left) / (max - min));
}

// Y grows upward. With plot top 25, bottom 225 and scale 0..100, y = 25 gives 25 + 75·200/100 =
// 175. Equal limits give 0, with no fallback.
double TLGraf::yParaPixelReal(std::int32_t curva, double y) {
    const TAtributoCurva* c = LeCurvaAtributo(curva);
    if (!c) return 0;
    const double max = c->y.max, min = c->y.min;
    if (max == min) return 0;
    return std::nearbyint(plot.Top + (max - y) * (plot.Bottom - plot.Top) / (max - min));
}

// The rounded pixel is clamped and cast by paraPixel.
std::int32_t TLGraf::XParaPixel(std::int32_t curva, double x) { return paraPixel(xParaPixelReal(curva, x)); }

std::int32_t TLGraf::YParaPixel(std::int32_t curva, double y) { return paraPixel(yParaPixelReal(curva, y)); }

// The inverse of XParaPixel without rounding: 150 gives back 25 in the example above. There is no
// chart-wide fallback here, so equal limits return x.min.
double TLGraf::PixelParaX(std::int32_t curva, std::int32_t px) {
    const TAtributoCurva* c = LeCurvaAtributo(curva);
    if (!c || plot.Right == plot.Left) return 0;
    return c->x.min + double(px - plot.Left) * (c->x.max - c->x.min) / (plot.Right - plot.Left);
}

double TLGraf::PixelParaY(std::int32_t curva, std::int32_t py) {
    const TAtributoCurva* c = LeCurvaAtributo(curva);
    if (!c || plot.Bottom == plot.Top) return 0;
    return c->y.max - double(py - plot.Top) * (c->y.max - c->y.min) / (plot.Bottom - plot.Top);
}

// With category titles the index picks the text, and an index out of range gives an empty string.
// Any exception from formatting yields "erro".
std::string TLGraf::TextoValor(std::int32_t indice, double valor) {
    try {
        if (!titulosX_.Empty()) return indice >= 0 && indice < titulosX_.Count() ? titulosX_[indice] : std::string();
        if (UsaTempoX) return foundation::FormatDateTime(FormatoTempo, valor);
        return foundation::FloatToStr(valor);
    } catch (...) {
        return "erro";
    }
}

// Reuses the first histogram curve or appends a new one. The new one gets a legend line only when
// the legend is on.
void TLGraf::Histograma(std::int32_t first, std::int32_t last) {
    std::int32_t h = -1;
    for (std::int32_t c = 0; c < curvas_.count; ++c)
        if (curvaEm(curvas_, c)->tipo == tcHistograma) {
            h = c;
            break;
        }
    if (h < 0) {
        h = curvas_.count;
        TAtributoCurva* nova = ACurva(h);
        if (!nova) return;
        nova->tipo = tcHistograma;
        if (config_.usaLegenda) legenda_.Add("Histograma");
        nova->estilo.corFundo = 0x02D1D1C3;
        nova->estilo.corLinha = 0x02808040;
    }
    // The bin list holds 4-byte elements, one int32 count per bin.
    if (!bins_) {
        bins_ = std::make_unique<foundation::TIMem32>("mem171");
        bins_->elementSize = 4;
        bins_->growthStep = 33;
    }
    // The source points: those of the curves first..last (the histogram's own excluded).
    std::int64_t n = 0;
    double dmin = 0, dmax = 0;
    auto fontes = [&](auto&& f) {
        // first is raised to 0 and last is capped at the curve count, so an inverted or
        // out-of-range span reads no points.
        for (std::int32_t c = std::max(first, 0); c <= last && c < curvas_.count; ++c) {
            const TAtributoCurva* curva = curvaEm(curvas_, c);
            if (curva->tipo == tcHistograma || !curva->pontos) continue;
            for (std::int32_t i = 0; i < curva->pontos->count; ++i)
                f(static_cast<const TPontoCurva*>(curva->pontos->ItemAddress(i))->y);
        }
    };
    fontes([&](double y) {
        if (std::isnan(y)) return;
        dmin = n == 0 ? y : std::min(dmin, y);
        dmax = n == 0 ? y : std::max(dmax, y);
        ++n;
    });
    // With no numeric source value the bins are emptied and the histogram curve keeps its old
    // points.
    if (n == 0) {
        bins_->SetCount(0);
        return;
    }
    // Sturges' rule, capped at 20 bins: 100 values give trunc(3.322·2 + 1) = 7 bins, and one value
    // gives 1.
    const std::int32_t b = static_cast<std::int32_t>(std::min(20.0, std::trunc(3.322 * std::log10(double(n)) + 1)));
    bins_->SetCount(b);
    // If the list could not grow to b elements, nothing is counted.
    if (bins_->count != b) return;
    std::memset(bins_->data, 0, static_cast<std::size_t>(b) * 4);
    auto* contagens = reinterpret_cast<std::int32_t*>(bins_->data);
    const double w = (dmax - dmin) / b;
    fontes([&](double y) {
        if (std::isnan(y)) return;
        // Values that fit no half-open bin, such as y = dmax or every value when all are equal (w
        // = 0), go to the last bin. With dmin 0, dmax 70 and 7 bins, 70 falls in bin 6 and 35 in
        // bin 3.
        std::int32_t j = b - 1;
        for (std::int32_t k = 0; k < b; ++k)
            if (dmin + k * w <= y && y < dmin + (k + 1) * w) {
                j = k;
                break;
            }
        ++contagens[j];
    });
    std::int32_t maior = 0;
    for (std::int32_t k = 0; k < b; ++k) maior = std::max(maior, contagens[k]);
    TAtributoCurva* hist = curvaEm(curvas_, h);
    // X is made manual so that the 0..largest-count range set below survives CalculaEscalas. Y
    // copies the first source curve's limits when that curve exists.
    std::fill(std::begin(hist->x.automatico), std::end(hist->x.automatico), 0);
    if (const TAtributoCurva* fonte = LeCurvaAtributo(first)) {
        hist->y.max = fonte->y.max;
        hist->y.min = fonte->y.min;
    }
    hist->x.min = 0;
    hist->x.max = maior;
    // AtualizaPonto grows the list to at least b points and SetCount trims it to exactly b. Point
    // 0 holds (0, dmin) and every other point holds (largest count, dmax). The counts themselves
    // stay in the bin list.
    AtualizaPonto(h, b - 1);
    if (foundation::TIMem32* p = pontosDe(h)) {
        p->SetCount(b);
        for (std::int32_t k = 0; k < b && k < p->count; ++k)
            *static_cast<TPontoCurva*>(p->ItemAddress(k)) =
                k == 0 ? TPontoCurva{0, dmin, 0} : TPontoCurva{double(maior), dmax, 0};
    }
}

}  // namespace reports
