/*
 * Keeps a chart's data as a list of curve attributes, each owning an optional growing list of
 * points with x, y and error. AtualizaPonto is the single path that creates curves and point
 * slots, zero-filling new storage and setting curve defaults. The setters, the appenders and
 * ACurva all go through it, while the readers give 0, -1 or null for absent curves or points.
 * Lookups by x search linearly, and OrdenaPontosdaCurva sorts by x through the list's quicksort
 * hooks. AplicaZoom saves each curve's scale limits and MudaZoom restores them.
 */
#include "reports/chart_model.h"

#include "platform/base/guard.h"
#include "script/formula_functions.h"

#include <cmath>
#include <cstring>

namespace reports {

namespace {

// Growth steps: 3 entries for the curve list and 50 for each point list.
constexpr std::int32_t kPassoCurvas = 3;
constexpr std::int32_t kPassoPontos = 50;

TFonteGrafico fonte(const char* nome, std::int32_t tamanho, std::int32_t angulo = 0) {
    TFonteGrafico f;
    f.nome.set(nome);
    f.tamanho = tamanho;
    f.angulo = angulo;
    return f;
}

TEstiloGrafico estiloGrade() {
    TEstiloGrafico e;
    e.corFundo = 0xFFFFFF;
    e.corLinha = 0xC0C0C0;
    e.estiloLinha = 2;  // dot
    return e;
}

TEstiloGrafico estiloArea() {
    TEstiloGrafico e;
    e.corFundo = 0xFFFFFF;
    e.larguraLinha = -1;
    return e;
}

TEstiloGrafico estiloEixo() {
    TEstiloGrafico e;
    e.corFundo = 0xFFFFFF;
    e.larguraLinha = 2;
    e.cruzamentoAuto = 1;
    e.reservado46 = 1;
    e.reservado63 = 5;
    return e;
}

// Line colour given to curve n by iniciaCurva. Curves 1 to 5 have their own colours; every curve
// past 5 shares the default.
TColor corDaCurva(std::int32_t n) {
    switch (n) {
        case 1: return 0x800000;
        case 2: return 0xFF0000;
        case 3: return 0x808080;
        case 4: return 0x0000FF;
        case 5: return 0x00FF00;
        default: return 0x000080;
    }
}

// Makes a scale fully automatic, with limits 0 to 100 until they are set otherwise.
void escalaPadrao(TEscalaEixo& e) {
    e.max = 100;
    e.min = 0;
    for (auto& s : e.automatico) s = 1;
}

}  // namespace

// One dialog hook shared by every chart; EditaConfig calls it only when it is set.
TLGraf::SettingsDialog& TLGraf::SettingsDialogSeam() {
    static SettingsDialog dialog;
    return dialog;
}

TLGraf::TLGraf(platform::Component* owner, QWidget* parent) : CanvasWidget(parent), Component(owner) {
    // Attribute records live inline in the list and are zero-filled by it.
    curvas_.elementSize = sizeof(TAtributoCurva);
    curvas_.growthStep = kPassoCurvas;
    curvas_.zeroFill = true;
    // When curves are removed from the list, their point lists are freed first.
    curvas_.OnDelete = [this](foundation::TIMem32*, std::int32_t first, std::int32_t last) {
        apagaCurvas(first, last);
    };
    config_.fonteLegenda = fonte("Arial", 10);
    config_.fonteTitulo = fonte("Arial", 14);
    config_.fonteTituloX = config_.fonteLegenda;
    config_.fonteTituloY = config_.fonteLegenda;
    config_.estilos[ecGradeX] = estiloGrade();
    config_.estilos[ecGradeY] = estiloGrade();
    config_.estilos[ecGradeX2] = estiloGrade();
    config_.estilos[ecGradeY2] = estiloGrade();
    config_.estilos[ecArea] = estiloArea();
    config_.estilos[ecFundo] = estiloArea();
    config_.estilos[ecEixoX] = estiloEixo();
    config_.estilos[ecEixoY] = estiloEixo();
    TEstiloGrafico legenda;
    legenda.corFundo = 0xFFFFFF;
    config_.estilos[ecLegenda] = legenda;
    resize(200, 150);
    // The existing comment explains mouse tracking. The defaults above cover the legend and title
    // fonts, the grid, area and axis styles, and a 200 by 150 size.
    setMouseTracking(true);  // the read-out follows the mouse without a button held
}

TLGraf::~TLGraf() {
    // limpapontos frees every curve's points. OnDelete is then detached so that Clear does not
    // call back into the chart being destroyed.
    bins_.reset();
    limpapontos();
    curvas_.OnDelete = nullptr;
    curvas_.Clear();
}

void TLGraf::Loaded() {
    // After loading, a chart marked as an example fills itself with sample data.
    if (exemplo_) MudaExemplo();
}

void TLGraf::MudaExemplo() {
    // Replaces all curves with ten points on curve 0: x from 0 to 9 and y equal to
    // FormulaRandom(100) minus 50.
    limpatudo();
    for (int i = 0; i < 10; ++i) {
        PoePontoX(0, i, i);
        PoePontoY(0, i, script::FormulaRandom(100) - 50);
    }
}

// Frees the point lists of curves first to last, clamped to the list's count, and zeroes texto;
// the attribute entries themselves stay.
void TLGraf::apagaCurvas(std::int32_t first, std::int32_t last) {
    for (std::int32_t i = first; i <= last && i < curvas_.count; ++i) {
        auto* c = static_cast<TAtributoCurva*>(curvas_.ItemAddress(i));
        delete c->pontos;
        c->pontos = nullptr;
        c->texto = 0;
    }
}

// Curve 0 gets fixed defaults. Each later curve copies the one before it, drops the copied point
// list and texto, and takes its own colour with no marker. Curve 0 always keeps the hidden flag
// set by AtualizaPonto; later curves keep it only while limiteCurvas is not -1.
void TLGraf::iniciaCurva(std::int32_t curva) {
    auto* c = static_cast<TAtributoCurva*>(curvas_.ItemAddress(curva));
    if (curva == 0) {
        TAtributoCurva d;
        d.estilo.corFundo = 0x000080;
        d.estilo.corLinha = 0x000080;
        d.estilo.tamanhoMarca = 5;
        escalaPadrao(d.y);
        escalaPadrao(d.x);
        // The X label angle is 900 when time is on the X axis, the same value MudaTempoX sets.
        d.fonteX = fonte("Arial", 8, UsaTempoX ? 900 : 0);
        d.fonteY = fonte("Arial", 8);
        d.oculta = c->oculta;
        *c = d;
        return;
    }
    const auto* anterior = static_cast<const TAtributoCurva*>(curvas_.ItemAddress(curva - 1));
    const std::uint8_t oculta = c->oculta;
    // After the bytewise copy, pontos refers to the previous curve's list, so it is reset to keep
    // the two curves from sharing and both freeing it.
    std::memcpy(static_cast<void*>(c), anterior, sizeof(TAtributoCurva));
    c->pontos = nullptr;
    c->texto = 0;
    c->estilo.corLinha = corDaCurva(curva);
    c->estilo.tamanhoMarca = 0;
    if (limiteCurvas != -1) c->oculta = oculta;
}

// Makes sure curve curva exists and, when ponto is not negative, that slot ponto exists in it. A
// negative curve, or an index of INT32_MAX whose +1 would overflow, returns without growing.
// Example: with 1 curve and curva 1, entry 1 is zeroed and then becomes a copy of curve 0 with its
// own colour.
void TLGraf::AtualizaPonto(std::int32_t curva, std::int32_t ponto) {
    if (curva < 0) return;
    if (curva >= curvas_.count) {
        const std::int32_t antes = curvas_.count;
        if (curva == INT32_MAX) return;
        curvas_.SetCount(curva + 1);
        // The existing comment covers the case where the list could not grow.
        if (curvas_.count <= curva) return;  // no room: nothing is created
        // Storage kept from earlier curves is not zero-filled by the list.
        std::memset(curvas_.ItemAddress(antes), 0,
                    static_cast<std::size_t>(curva + 1 - antes) * sizeof(TAtributoCurva));
        // Curves from limiteCurvas onward are created hidden; for example, with limiteCurvas 3,
        // growing from 2 curves to 5 hides curves 3 and 4.
        if (limiteCurvas != -1)
            for (std::int32_t i = std::max(antes, limiteCurvas); i <= curva; ++i)
                static_cast<TAtributoCurva*>(curvas_.ItemAddress(i))->oculta = 1;
        if (antes == 0) iniciaCurva(0);
        if (curva > 0) iniciaCurva(curva);
    }
    if (ponto < 0) return;
    auto* c = static_cast<TAtributoCurva*>(curvas_.ItemAddress(curva));
    // The point list is created on the first slot request. A curve with no points therefore has a
    // null list, and NumPonto reports 0 for it.
    if (!c->pontos) {
        c->pontos = new foundation::TIMem32("mem171");
        c->pontos->elementSize = sizeof(TPontoCurva);
        c->pontos->growthStep = kPassoPontos;
    }
    foundation::TIMem32& p = *c->pontos;
    if (ponto >= p.count) {
        const std::int32_t antes = p.count;
        if (ponto == INT32_MAX) return;
        p.SetCount(ponto + 1);
        // New slots are zeroed starting from the old count; a SetCount that does not grow the list
        // changes nothing.
        if (p.count > antes)
            std::memset(p.ItemAddress(antes), 0, static_cast<std::size_t>(p.count - antes) * sizeof(TPontoCurva));
    }
}

// Pure lookup: it returns null for any index outside the list and never creates a curve, unlike
// ACurva.
TAtributoCurva* TLGraf::LeCurvaAtributo(std::int32_t curva) {
    if (curva < 0 || curva >= curvas_.count) return nullptr;
    return static_cast<TAtributoCurva*>(curvas_.ItemAddress(curva));
}

TAtributoCurva* TLGraf::ACurva(std::int32_t curva) {
    // Creates the curve first if needed, so the result is null only for a negative index or when
    // the list cannot grow.
    AtualizaPonto(curva, -1);
    return LeCurvaAtributo(curva);
}

foundation::TIMem32* TLGraf::pontosDe(std::int32_t curva) {
    TAtributoCurva* c = LeCurvaAtributo(curva);
    return c ? c->pontos : nullptr;
}

TPontoCurva* TLGraf::ponto(std::int32_t curva, std::int32_t indice) {
    foundation::TIMem32* p = pontosDe(curva);
    if (!p || indice < 0 || indice >= p->count) return nullptr;
    return static_cast<TPontoCurva*>(p->ItemAddress(indice));
}

std::int32_t TLGraf::NumPonto(std::int32_t curva) {
    foundation::TIMem32* p = pontosDe(curva);
    return p ? p->count : 0;
}

double TLGraf::LePontoX(std::int32_t curva, std::int32_t indice) {
    // With X titles set, the index stands in for x whatever is stored; point 3 reads 3 even when
    // the point does not exist.
    if (!titulosX_.Empty()) return indice;
    const TPontoCurva* p = ponto(curva, indice);
    return p ? p->x : 0;
}

double TLGraf::LePontoY(std::int32_t curva, std::int32_t indice) {
    const TPontoCurva* p = ponto(curva, indice);
    return p ? p->y : 0;
}

double TLGraf::LePontoErr1(std::int32_t curva, std::int32_t indice) {
    const TPontoCurva* p = ponto(curva, indice);
    return p ? p->error : 0;
}

// Returns the first index whose x is at least x, or -1; on a list sorted by x this is the first
// point at or after x.
std::int32_t TLGraf::LePontoNdoX(std::int32_t curva, double x) {
    foundation::TIMem32* p = pontosDe(curva);
    if (!p) return -1;
    for (std::int32_t i = 0; i < p->count; ++i)
        if (static_cast<TPontoCurva*>(p->ItemAddress(i))->x >= x) return i;
    return -1;
}

// Returns the first point with x in the range xmin to xmax, both ends included, or -1.
std::int32_t TLGraf::LePontoNdoXDX(std::int32_t curva, double xmin, double xmax) {
    foundation::TIMem32* p = pontosDe(curva);
    if (!p) return -1;
    for (std::int32_t i = 0; i < p->count; ++i) {
        const double v = static_cast<TPontoCurva*>(p->ItemAddress(i))->x;
        if (xmin <= v && v <= xmax) return i;
    }
    return -1;
}

// Compares the stored x with its fraction truncated, so 4.7 matches 4 and -4.7 matches -4.
std::int32_t TLGraf::LePontoNdoXExato(std::int32_t curva, double x) {
    foundation::TIMem32* p = pontosDe(curva);
    if (!p) return -1;
    for (std::int32_t i = 0; i < p->count; ++i)
        if (std::trunc(static_cast<TPontoCurva*>(p->ItemAddress(i))->x) == x) return i;
    return -1;
}

// Returns the index of the point whose x is nearest, taking the earliest on ties. It also returns
// 0 when the list exists but is empty.
std::int32_t TLGraf::LePontoNdoXGravidade(std::int32_t curva, double x) {
    foundation::TIMem32* p = pontosDe(curva);
    if (!p) return -1;
    std::int32_t melhor = 0;
    double distancia = 0;
    for (std::int32_t i = 0; i < p->count; ++i) {
        const double d = std::fabs(static_cast<TPontoCurva*>(p->ItemAddress(i))->x - x);
        if (i == 0 || d < distancia) {
            melhor = i;
            distancia = d;
        }
    }
    return melhor;
}

// Fills x and y from the curve's point nearest the pixel's value on that curve's scale. Returns
// false only when the curve has no point list, and true with 0, 0 when the list is empty.
bool TLGraf::LePontoXYReal(std::int32_t curva, std::int32_t pixelX, double& x, double& y) {
    x = 0;
    y = 0;
    if (!pontosDe(curva)) return false;
    const std::int32_t i = LePontoNdoXGravidade(curva, PixelParaX(curva, pixelX));
    if (const TPontoCurva* p = ponto(curva, i)) {
        x = p->x;
        y = p->y;
    }
    return true;
}

// Across all curves, keeps the point whose x is nearest the pixel's value on its own curve's
// scale; the earlier curve wins ties. x and y stay 0 when no curve has points.
bool TLGraf::LePontoXYRealDaCurvaMaisProxima(std::int32_t pixelX, double& x, double& y) {
    x = 0;
    y = 0;
    bool achou = false;
    double distancia = 0;
    for (std::int32_t c = 0; c < curvas_.count; ++c) {
        const double alvo = PixelParaX(c, pixelX);
        const TPontoCurva* p = ponto(c, LePontoNdoXGravidade(c, alvo));
        if (!p) continue;
        const double d = std::fabs(p->x - alvo);
        if (!achou || d < distancia) {
            achou = true;
            distancia = d;
            x = p->x;
            y = p->y;
        }
    }
    return true;
}

bool TLGraf::LePontoXRealYReal(std::int32_t curva, double valorX, double& x, double& y) {
    x = 0;
    y = 0;
    // Uses the first point whose x is at or above valorX; returns false with 0, 0 when there is
    // none.
    const TPontoCurva* p = ponto(curva, LePontoNdoX(curva, valorX));
    if (!p) return false;
    x = p->x;
    y = p->y;
    return true;
}

// Creates the slot if needed, sets x only, and clears the error.
void TLGraf::PoePontoX(std::int32_t curva, std::int32_t indice, double valor) {
    AtualizaPonto(curva, indice);
    if (TPontoCurva* p = ponto(curva, indice)) {
        p->x = valor;
        p->error = 0;
    }
}

// Creates the slot if needed, sets y only, and clears the error.
void TLGraf::PoePontoY(std::int32_t curva, std::int32_t indice, double valor) {
    AtualizaPonto(curva, indice);
    if (TPontoCurva* p = ponto(curva, indice)) {
        p->y = valor;
        p->error = 0;
    }
}

void TLGraf::PoePontoXY(std::int32_t curva, std::int32_t indice, double x, double y) {
    AtualizaPonto(curva, indice);
    if (TPontoCurva* p = ponto(curva, indice)) *p = {x, y, 0};
}

// Appends at the end of the curve, creating the curve if needed; a NaN x or y is dropped without
// adding anything.
void TLGraf::adiciona(std::int32_t curva, double x, double y, double erro) {
    if (std::isnan(x) || std::isnan(y)) return;
    const std::int32_t n = NumPonto(curva);
    AtualizaPonto(curva, n);
    if (TPontoCurva* p = ponto(curva, n)) *p = {x, y, erro};
}

void TLGraf::PoeXY(std::int32_t curva, double x, double y) { adiciona(curva, x, y, 0); }

void TLGraf::PoeXYrr1(std::int32_t curva, double x, double y, double erro) { adiciona(curva, x, y, erro); }

// Changes y of the first point whose x is exactly equal; otherwise appends a new point.
void TLGraf::AlteraXY(std::int32_t curva, double x, double y) {
    if (foundation::TIMem32* p = pontosDe(curva)) {
        for (std::int32_t i = 0; i < p->count; ++i) {
            auto* q = static_cast<TPontoCurva*>(p->ItemAddress(i));
            if (q->x == x) {
                q->y = y;
                return;
            }
        }
    }
    adiciona(curva, x, y, 0);
}

// Quicksort hook: moves i forward past points whose x is below the pivot's and j back past points
// above it, which gives ascending x.
void TLGraf::MeuCompara(foundation::TIMem32* lista, void* pivot, std::int32_t& i, std::int32_t& j) {
    const double px = static_cast<const TPontoCurva*>(pivot)->x;
    while (static_cast<TPontoCurva*>(lista->GetItem(i))->x < px) ++i;
    while (px < static_cast<TPontoCurva*>(lista->GetItem(j))->x) --j;
}

// Swaps whole point records, so x, y and error move together.
void TLGraf::MeuTrocaIndice(foundation::TIMem32* lista, std::int32_t i, std::int32_t j) {
    if (i == j) return;
    auto* a = static_cast<TPontoCurva*>(lista->GetItem(i));
    auto* b = static_cast<TPontoCurva*>(lista->GetItem(j));
    std::swap(*a, *b);
}

void TLGraf::OrdenaPontosdaCurva(std::int32_t curva) {
    foundation::TIMem32* p = pontosDe(curva);
    // Lists with fewer than two points are left as they are. The hooks are installed only for this
    // sort and cleared afterwards.
    if (!p || p->count < 2) return;
    p->OnCompareStep = [this](foundation::TIMem32* l, void* pivot, std::int32_t& i, std::int32_t& j,
                              std::uint16_t&) { MeuCompara(l, pivot, i, j); };
    p->OnExchange = [this](foundation::TIMem32* l, std::int32_t i, std::int32_t j) { MeuTrocaIndice(l, i, j); };
    p->QuickSort(0, p->count - 1);
    p->OnCompareStep = nullptr;
    p->OnExchange = nullptr;
}

void TLGraf::PoeMax(std::int32_t curva, double valor) {
    // Fixes the curve's y maximum and turns its automatic maximum off, creating the curve if
    // needed.
    if (TAtributoCurva* c = ACurva(curva)) {
        c->y.max = valor;
        c->y.automatico[autoMax] = 0;
    }
}

void TLGraf::PoeMin(std::int32_t curva, double valor) {
    // Fixes the curve's y minimum and turns its automatic minimum off, creating the curve if
    // needed.
    if (TAtributoCurva* c = ACurva(curva)) {
        c->y.min = valor;
        c->y.automatico[autoMin] = 0;
    }
}

void TLGraf::limpatudo() {
    // Frees all points and then removes every curve entry; limpapontos alone keeps the attributes.
    limpapontos();
    curvas_.Clear();
}

void TLGraf::limpapontos() {
    if (curvas_.count > 0) apagaCurvas(0, curvas_.count - 1);
}

void TLGraf::limpapontosdacurva(std::int32_t curva) {
    if (LeCurvaAtributo(curva)) apagaCurvas(curva, curva);
}

void TLGraf::Refaz() { Invalidate(); }

// Both time flags follow on. Curve 0's X label angle becomes 900 or 0, and curve 0 is created if
// it is absent.
void TLGraf::MudaTempoX(bool on) {
    TempoVerticalX = on;
    UsaTempoX = on;
    if (TAtributoCurva* c = ACurva(0)) c->fonteX.angulo = on ? 900 : 0;
}

void TLGraf::EditaConfig() {
    if (SettingsDialogSeam()) SettingsDialogSeam()(*this);
}

void TLGraf::MudaZoom(bool on) {
    // Turning zoom off while it is on restores every curve's saved x and y limits and refreshes;
    // in every other case only the flag changes.
    if (zoom && !on) {
        for (std::int32_t i = 0; i < curvas_.count; ++i) {
            auto* c = static_cast<TAtributoCurva*>(curvas_.ItemAddress(i));
            c->y.max = c->y.maxSalvo;
            c->y.min = c->y.minSalvo;
            c->x.max = c->x.maxSalvo;
            c->x.min = c->x.minSalvo;
        }
        Refaz();
    }
    zoom = on;
}

// Orders the window's bounds (min 8 and max 2 become 2 and 8), turns zoom on and saves each
// curve's current limits for MudaZoom.
void TLGraf::AplicaZoom() {
    if (zoomMinX > zoomMaxX) std::swap(zoomMinX, zoomMaxX);
    if (zoomMinY > zoomMaxY) std::swap(zoomMinY, zoomMaxY);
    zoom = true;
    for (std::int32_t i = 0; i < curvas_.count; ++i) {
        auto* c = static_cast<TAtributoCurva*>(curvas_.ItemAddress(i));
        c->y.maxSalvo = c->y.max;
        c->y.minSalvo = c->y.min;
        c->x.maxSalvo = c->x.max;
        c->x.minSalvo = c->x.min;
    }
}

}  // namespace reports
