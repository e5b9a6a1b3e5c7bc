#pragma once
// How a chart's style and font records become canvas drawing: areas (plain or
// with one of the five gradients), lines through the anti-aliased line
// routines, markers, and fonts.
#include "platform/canvas/canvas.h"
#include "reports/chart_records.h"

namespace reports {

using platform::TCanvas;

platform::TPenStyle penStyleOf(std::int32_t estiloLinha);
platform::TBrushStyle brushStyleOf(std::int32_t estiloPincel);

// The rectangle filled in gradient mode 0..4 from `primeira` (the edges) to
// `segunda` (the middle, the far side or the centre).
void DesenhaGradiente(TCanvas& canvas, int x1, int y1, int x2, int y2, TColor primeira, TColor segunda, int modo);
// A rectangle (background, plot area, legend box, bar) in the style.
void DesenhaArea(TCanvas& canvas, const TEstiloGrafico& estilo, int x1, int y1, int x2, int y2);
// Sets the pen and the anti-aliased line width for the style's line; false
// when the style draws no line (a negative width).
bool PreparaLinha(TCanvas& canvas, const TEstiloGrafico& estilo);
// One line segment in the style (nothing for a negative width).
void DesenhaLinha(TCanvas& canvas, const TEstiloGrafico& estilo, int x1, int y1, int x2, int y2);
// The style's marker around (x, y); nothing for a size of 0 or less. The
// brush is clear afterwards.
void DesenhaMarca(TCanvas& canvas, const TEstiloGrafico& estilo, int x, int y);
// The canvas font from a font record, its size times `escala`.
void AplicaFonte(TCanvas& canvas, const TFonteGrafico& fonte, double escala = 1);

}  // namespace reports
