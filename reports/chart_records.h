#pragma once
// The packed records of a chart as they are filed: the style record that
// begins every curve and draws grids, axes, areas and the legend box, the font
// record, the curve record and the point. The settings stream (chart_stream)
// copies them byte for byte, so their layout is fixed here by static_asserts.
#include "foundation/memory_list.h"
#include "foundation/short_string.h"
#include "platform/canvas/color.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reports {

using platform::TColor;

#pragma pack(push, 1)

using foundation::ShortString;

// One point of a curve.
struct TPontoCurva {
    double x = 0;
    double y = 0;
    double error = 0;  // uncertainty; drawn as a band around the line when > 0
};

// How a line, an area and the markers of one chart element look.
struct TEstiloGrafico {
    std::uint8_t reservado0 = 0;
    TColor corFundo = 0;           // fill colour
    TColor corFundo2 = 0;          // gradient end colour
    std::int32_t gradiente = 0;    // 0 plain fill, k > 0 gradient mode k - 1
    std::int32_t estiloPincel = 0; // brush style 0..7 (TBrushStyle order)
    TColor corLinha = 0;
    std::int32_t estiloLinha = 0;  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 inside frame
    std::int32_t larguraLinha = 0; // pixels; negative: no line
    std::int32_t tipoMarca = 0;    // 0 ellipse, 1 square, 2 triangle, 3 diagonal cross, 4 upright cross
    TColor corMarca = 0;           // marker fill
    TColor corLinhaMarca = 0;      // marker outline
    std::int32_t tamanhoMarca = 0; // pixels; 0 no markers
    std::uint8_t cruzamentoAuto = 0;  // axis lines: 1 = cross at the other axis' minimum
    std::uint8_t reservado46 = 0;
    double valorCruzamento = 0;       // axis lines: where the line crosses the other axis
    double reservado55 = 0;
    std::int32_t reservado63 = 0;
    std::int32_t reservado67 = 0;
};

// A font as charts file it.
struct TFonteGrafico {
    ShortString<30> nome;
    std::int32_t tamanho = 0;  // points
    TColor cor = 0;
    std::int32_t estilo = 0;   // 1 bold, 2 italic, 4 underline, 8 strike-out
    std::int32_t angulo = 0;   // tenths of a degree; 900 = vertical
};

// The automatic switches of one axis, in filed order.
enum AutoSwitch { autoMax, autoMin, autoGrade, autoGrade2, autoMarca, autoMarca2 };

// The limits, grid units and mark steps of one axis of a curve.
struct TEscalaEixo {
    double max = 0;
    double min = 0;
    double maxSalvo = 0;    // restored when the zoom is switched off
    double minSalvo = 0;
    double grade = 0;       // main grid line spacing
    double grade2 = 0;      // secondary grid line spacing
    double gradeSalva = 0;
    double grade2Salva = 0;
    double marca = 0;       // labels and tick marks
    double marca2 = 0;      // kept, not drawn
    double marcaSalva = 0;
    double marca2Salva = 0;
    std::uint8_t automatico[6] = {};  // AutoSwitch order; 1 = computed
};

enum TipoCurva : std::int32_t { tcLinha = 0, tcBarras = 1, tcHistograma = 2 };

// One curve: the 379 filed bytes, then the reference to its point list, which
// is never filed.
struct TAtributoCurva {
    TEstiloGrafico estilo;
    std::uint8_t oculta = 0;       // 1 hidden
    std::uint8_t reservado72 = 0;
    std::uint32_t texto = 0;       // text reference: always empty, filed as 0
    std::int32_t tipo = tcLinha;
    TEscalaEixo y;
    TEscalaEixo x;
    TFonteGrafico fonteX;          // X-axis labels (curve 0 only)
    TFonteGrafico fonteY;          // Y-axis labels (curve 0 only)
    foundation::TIMem32* pontos = nullptr;  // TPontoCurva elements; nullptr: none yet
};

#pragma pack(pop)

inline constexpr int kTamanhoEstilo = 71;
inline constexpr int kTamanhoFonte = 47;
inline constexpr int kTamanhoCurvaArquivo = 379;

static_assert(sizeof(TPontoCurva) == 24);
static_assert(sizeof(TEstiloGrafico) == kTamanhoEstilo);
static_assert(offsetof(TEstiloGrafico, corFundo) == 1);
static_assert(offsetof(TEstiloGrafico, corFundo2) == 5);
static_assert(offsetof(TEstiloGrafico, gradiente) == 9);
static_assert(offsetof(TEstiloGrafico, estiloPincel) == 13);
static_assert(offsetof(TEstiloGrafico, corLinha) == 17);
static_assert(offsetof(TEstiloGrafico, estiloLinha) == 21);
static_assert(offsetof(TEstiloGrafico, larguraLinha) == 25);
static_assert(offsetof(TEstiloGrafico, tipoMarca) == 29);
static_assert(offsetof(TEstiloGrafico, corMarca) == 33);
static_assert(offsetof(TEstiloGrafico, corLinhaMarca) == 37);
static_assert(offsetof(TEstiloGrafico, tamanhoMarca) == 41);
static_assert(offsetof(TEstiloGrafico, cruzamentoAuto) == 45);
static_assert(offsetof(TEstiloGrafico, reservado46) == 46);
static_assert(offsetof(TEstiloGrafico, valorCruzamento) == 47);
static_assert(offsetof(TEstiloGrafico, reservado55) == 55);
static_assert(offsetof(TEstiloGrafico, reservado63) == 63);
static_assert(offsetof(TEstiloGrafico, reservado67) == 67);

static_assert(sizeof(TFonteGrafico) == kTamanhoFonte);
static_assert(offsetof(TFonteGrafico, tamanho) == 31);
static_assert(offsetof(TFonteGrafico, cor) == 35);
static_assert(offsetof(TFonteGrafico, estilo) == 39);
static_assert(offsetof(TFonteGrafico, angulo) == 43);

static_assert(sizeof(TEscalaEixo) == 102);
static_assert(offsetof(TAtributoCurva, oculta) == 71);
static_assert(offsetof(TAtributoCurva, reservado72) == 72);
static_assert(offsetof(TAtributoCurva, texto) == 73);
static_assert(offsetof(TAtributoCurva, tipo) == 77);
static_assert(offsetof(TAtributoCurva, y) + offsetof(TEscalaEixo, max) == 81);
static_assert(offsetof(TAtributoCurva, y) + offsetof(TEscalaEixo, grade) == 113);
static_assert(offsetof(TAtributoCurva, y) + offsetof(TEscalaEixo, marca) == 145);
static_assert(offsetof(TAtributoCurva, y) + offsetof(TEscalaEixo, automatico) == 177);
static_assert(offsetof(TAtributoCurva, x) == 183);
static_assert(offsetof(TAtributoCurva, x) + offsetof(TEscalaEixo, grade) == 215);
static_assert(offsetof(TAtributoCurva, x) + offsetof(TEscalaEixo, marca2Salva) == 271);
static_assert(offsetof(TAtributoCurva, x) + offsetof(TEscalaEixo, automatico) == 279);
static_assert(offsetof(TAtributoCurva, fonteX) == 285);
static_assert(offsetof(TAtributoCurva, fonteY) == 332);
static_assert(offsetof(TAtributoCurva, pontos) == kTamanhoCurvaArquivo);

// Offsets of the chart settings stream's header.
namespace stream_offsets {
inline constexpr int fonteLegenda = 0;
inline constexpr int fonteTitulo = 47;
inline constexpr int fonteTituloX = 94;
inline constexpr int fonteTituloY = 141;
inline constexpr int usaLegenda = 188;
inline constexpr int estilos = 189;  // nine style records (TConfigGrafico's order)
inline constexpr int titulo = 828;
inline constexpr int posicaoLegenda = 1083;
inline constexpr int tituloX = 1084;
inline constexpr int reservado = 1336;
inline constexpr int histInicio = 1338;
inline constexpr int histFim = 1339;
inline constexpr int tituloY = 1340;
inline constexpr int flags = 1592;
inline constexpr int numCurvas = 1596;
inline constexpr int curvas = 1600;
}  // namespace stream_offsets

inline constexpr int kTamanhoCabecalho = stream_offsets::curvas;
inline constexpr int kMaxTitulo = 254;
inline constexpr int kMaxTituloEixo = 251;

// Bits of the settings' flags word; reading keeps only these.
inline constexpr std::uint32_t kFlagHistograma = 1;
inline constexpr std::uint32_t kFlagTravado = 8;  // locked in run mode
inline constexpr std::uint32_t kFlagsLidos = kFlagHistograma | kFlagTravado;

// The chart-wide style records, in filed order.
enum EstiloConfig {
    ecGradeX,       // X main grid lines
    ecGradeY,
    ecGradeX2,      // X secondary grid lines
    ecGradeY2,
    ecArea,         // plot area
    ecFundo,        // chart background
    ecEixoX,        // X axis line
    ecEixoY,
    ecLegenda,      // legend box
};

// The chart-wide settings: what the stream's header holds, titles as texts.
struct TConfigGrafico {
    TFonteGrafico fonteLegenda;
    TFonteGrafico fonteTitulo;
    TFonteGrafico fonteTituloX;
    TFonteGrafico fonteTituloY;  // drawn at angle 900 whatever it says
    bool usaLegenda = false;
    // The nine style records, in filed order (EstiloConfig indexes).
    TEstiloGrafico estilos[9];
    std::string titulo;
    std::uint8_t posicaoLegenda = 0;  // 3 below the chart, else right of the plot
    std::string tituloX;
    std::uint16_t reservado = 0;
    std::uint8_t histInicio = 0;      // histogram: first and last source curve
    std::uint8_t histFim = 0;
    std::string tituloY;
    std::uint32_t flags = 0;          // kFlag... bits


    TEstiloGrafico& estilo(int which) { return estilos[which]; }
    const TEstiloGrafico& estilo(int which) const { return estilos[which]; }
};

}  // namespace reports
