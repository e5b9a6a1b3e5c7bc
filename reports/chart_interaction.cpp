// TLGraf on screen and in other outputs: the control's image with its sunken
// border and read-out, the mouse (read-out, rubber-band zoom, pan and stretch,
// points added by clicking), scaled drawing into foreign canvases, enhanced
// metafiles and printing through the report dialog.
#include "foundation/pascal_format.h"
#include "foundation/translation.h"
#include "platform/base/guard.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "reports/chart_model.h"
#include "reports/chart_style.h"
#include "reports/report_component.h"

#include <QMouseEvent>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace reports {

namespace {

// Pen colour of the read-out's dotted lines; it is drawn with the not-xor pen mode, and drawing
// the same line twice in that mode leaves the image as it was.
constexpr TColor kCorLeitura = 0x808000;
constexpr int kZonaMorta = 10;  // pixels a drag must pass before it pans or stretches
// A band zooms when its normalized width or height is 10 pixels or more; for example, a 5 by 20
// band zooms because its height is 20.
constexpr int kMenorBanda = 9;  // a band must be wider or taller than this to zoom

// True only while both buttons are held. In pan mode this resets the zoom, and in read-out mode it
// hides the read-out.
bool ambosBotoes(Qt::MouseButtons b) { return (b & Qt::LeftButton) && (b & Qt::RightButton); }

// Text, picture and other objects of the layout; 3 is a picture.
constexpr std::int32_t kObjetoFigura = 3;

}  // namespace

void TLGraf::Paint() { DesenhaNaTela(); }

// Draws a two-pixel sunken bevel at the image's edges and then the chart inside it. The read-out
// is drawn last, but only with bit 32 and while it is showing. When the histogram flag is set,
// Histograma runs first with the configured start and end.
void TLGraf::DesenhaNaTela() {
    if (config_.flags & kFlagHistograma) Histograma(config_.histInicio, config_.histFim);
    TCanvas& c = Canvas();
    const int w = image().width(), h = image().height();
    c.Pen.Mode = platform::pmCopy;
    c.Pen.Style = platform::psSolid;
    c.Pen.Width = 1;
    // Sunken: shadow and text colour above and left, highlight and face below and right.
    c.Pen.Color = platform::clBtnShadow;
    c.MoveTo(0, h - 1);
    c.LineTo(0, 0);
    c.LineTo(w, 0);
    c.Pen.Color = platform::clWindowText;
    c.MoveTo(1, h - 2);
    c.LineTo(1, 1);
    c.LineTo(w - 1, 1);
    c.Pen.Color = platform::clBtnHighlight;
    c.MoveTo(0, h - 1);
    c.LineTo(w - 1, h - 1);
    // Ending at x w or y -1, one step past the edge, lets the segment reach the image's last
    // column or first row.
    c.LineTo(w - 1, -1);
    c.Pen.Color = platform::clBtnFace;
    c.MoveTo(1, h - 2);
    c.LineTo(w - 2, h - 2);
    c.LineTo(w - 2, 0);
    // The chart's area starts inside the bevel's two pixels. The last argument false marks this as
    // screen output, unlike the metafile and print paths, which pass true.
    Desenha(c, 2, 2, w - 1, h - 1, false);
    // With bit 32 every repaint includes the read-out; without it, repintaComLeitura draws the
    // cross after repainting.
    if ((ModoMouse & 32) && leituraVisivel) DesenhaCursor(leituraX, leituraY);
}

// Draws a dotted vertical line at x's pixel. Without bit 32 it also draws a horizontal line at y.
// With bit 32 it instead labels each visible curve whose nearest point to that pixel gives the
// same x text as the cursor. Nothing is drawn while curve 0 has no points, because both pixel
// positions use curve 0's scale.
void TLGraf::DesenhaCursor(double x, double y) {
    if (NumPonto(0) <= 0) return;
    TCanvas& c = Canvas();
    const int w = image().width(), h = image().height();
    const int px = XParaPixel(0, x);
    int py = 0;
    // If y cannot be converted, the row falls back to 0 so the paint is not aborted.
    try {
        py = YParaPixel(0, y);
    } catch (...) {
        py = 0;
    }
    c.Pen.Mode = platform::pmNotXor;
    c.Pen.Color = kCorLeitura;
    c.Pen.Style = platform::psDot;
    c.Pen.Width = 1;
    c.MoveTo(px, 0);
    c.LineTo(px, h);
    if (!(ModoMouse & 32)) {
        c.MoveTo(0, py);
        c.LineTo(w, py);
        c.Pen.Mode = platform::pmCopy;
        c.Pen.Style = platform::psSolid;
        return;
    }
    c.Pen.Mode = platform::pmCopy;
    c.Pen.Style = platform::psSolid;
    // x is rounded to an index (3.6 becomes 4) and passed with x to TextoValor. A curve is
    // labelled only if its own point yields this same text.
    const std::int32_t indiceCursor = static_cast<std::int32_t>(std::lround(x));
    const std::string rotuloCursor = TextoValor(indiceCursor, x);
    AplicaFonte(c, config_.fonteLegenda);
    const int alturaLinha = c.TextHeight("Ag");
    std::vector<int> usados;
    // Each curve finds its own nearest point at pixel px, using its own x scale.
    for (std::int32_t i = 0; i < curvas_.count; ++i) {
        const TAtributoCurva* curva = LeCurvaAtributo(i);
        if (!curva || curva->oculta || !curva->pontos) continue;
        double vx = 0, vy = 0;
        if (!LePontoXYReal(i, px, vx, vy)) continue;
        const std::string rotulo = TextoValor(static_cast<std::int32_t>(std::lround(vx)), vx);
        if (rotulo != rotuloCursor) continue;
        int ly = 0;
        try {
            ly = YParaPixel(i, vy);
        } catch (...) {
            ly = 0;
        }
        // Pushed down below every earlier label it would overlap.
        for (bool moveu = true; moveu;) {
            moveu = false;
            for (int u : usados)
                if (std::abs(ly - u) < alturaLinha) {
                    // The check repeats until a pass moves nothing. Example: with a line height of
                    // 14 and a label at row 100, a new label at 105 moves to 115 and is then
                    // checked again against every earlier row.
                    ly = u + alturaLinha + 1;
                    moveu = true;
                }
        }
        // The row is recorded so that later curves' labels avoid it.
        usados.push_back(ly);
        // Draws a 10-pixel sample of the curve's line style; the text starts two pixels after it.
        DesenhaLinha(c, curva->estilo, px, ly, px + 10, ly);
        std::string texto;
        if (config_.usaLegenda && i < legenda_.Count()) texto = legenda_[i] + ": ";
        // An asterisk marks a point whose x differs from the cursor's exact x even though both
        // give the same label.
        if (vx != x) texto += "*";
        texto += rotulo + "; " + foundation::FloatToStr(vy);
        AplicaFonte(c, config_.fonteLegenda);
        c.Brush.Style = platform::bsSolid;
        // Labels sit on an opaque box filled with the background style's colour.
        c.Brush.Color = config_.estilos[ecFundo].corFundo;
        c.TextAlign = platform::TA_LEFT | platform::TA_TOP;
        // Vertically centred on the point's row.
        c.TextOut(px + 12, ly - alturaLinha / 2, texto);
    }
    c.Pen.Mode = platform::pmCopy;
}

// Draws into another canvas over the given rectangle, scaled by the rectangle's width divided by
// the reference width. The widget's width is used when larguraRef is 0. For example, a 200-pixel
// control printed into a rectangle 1000 units wide gets escala 5. A zero reference draws nothing.
// saidaEscalada and TextAlign are restored whether Desenha returns or throws.
void TLGraf::ImprimenoCanvas(TCanvas& canvas, int x1, int y1, int x2, int y2, int larguraRef, int, int) {
    const int referencia = larguraRef == 0 ? width() : larguraRef;
    if (referencia == 0) return;
    escala = std::abs(x1 - x2) / static_cast<double>(referencia);
    saidaEscalada = true;
    try {
        Desenha(canvas, x1, y1, x2, y2, true);
    } catch (...) {
        saidaEscalada = false;
        canvas.TextAlign = platform::TA_LEFT;
        throw;
    }
    saidaEscalada = false;
    canvas.TextAlign = platform::TA_LEFT;
}

// Records the chart at the widget's own size with saidaEscalada off, and the caller owns the
// returned metafile. The recorder is given at least 1 by 1 so that a zero-sized widget still
// produces a metafile.
std::unique_ptr<platform::TMetafile> TLGraf::RetornaMetaFile(int) {
    const int w = std::max(width(), 1), h = std::max(height(), 1);
    platform::TMetafileCanvas gravador(w, h, "ALGRAF");
    saidaEscalada = false;
    // Drawing must finish before Close, whose result becomes the metafile's handle.
    Desenha(gravador.Canvas(), 0, 0, width() - 1, height() - 1, true);
    auto metafile = std::make_unique<platform::TMetafile>();
    metafile->Handle = gravador.Close();
    metafile->setWidth(width());
    metafile->setHeight(height());
    return metafile;
}

// The temporary metafile is released once it has been saved.
void TLGraf::SalvaMetaFile(const std::string& arquivo, int) { RetornaMetaFile()->SaveToFile(arquivo); }

// Opens the report dialog, maximized, on the given layout, or on ALGR.RLV in the program folder
// when layout is empty. Objects are filled as the report draws them: the date marker becomes the
// current date and time, and a picture object with either chart marker receives the chart scaled
// to its rectangle.
void TLGraf::ImprimeRelatorio(const std::string& layout) {
    TFRel relatorio(nullptr);
    relatorio.Arquivo = layout.empty() ? platform::programFolder() + "ALGR.RLV" : layout;
    relatorio.Maximizado = true;
    relatorio.Zoom = -1;
    relatorio.OnObjeto = [this](platform::Component*, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                std::int32_t y2, std::int32_t, std::int32_t tipo, std::string& texto, std::string&,
                                std::int32_t, std::int32_t, std::int32_t, std::int32_t, TCanvas& imagem) {
        // Case is ignored only for the date marker; the chart markers must match exactly.
        if (platform::upperText(texto) == "@DATAHORA") {
            texto = foundation::FormatDateTime(foundation::GetDateFormatPattern() + " hh:nn", foundation::Now());
        } else if (tipo == kObjetoFigura && (texto == "@GRAFICO" || texto == "@GR\xC1" "FICO")) {
            // A reference width of 0 scales from the control's current width.
            ImprimenoCanvas(imagem, x1, y1, x2, y2, 0);
        }
    };
    relatorio.executa();
}

// ---- The mouse ------------------------------------------------------------------

void TLGraf::desenhaBanda() {
    // Draws the band with an inverting pen and no fill, so a second call over the same rectangle
    // erases it. The mouse handlers call it once before changing banda and once after.
    TCanvas& c = Canvas();
    c.Pen.Mode = platform::pmNot;
    c.Pen.Color = 0;
    c.Pen.Style = platform::psSolid;
    c.Pen.Width = 1;
    c.Brush.Style = platform::bsClear;
    c.Rectangle(banda.normalized());
    c.Pen.Mode = platform::pmCopy;
    update();
}

// Hides the read-out and resets its stored position to -1.
void TLGraf::escondeLeitura() {
    leituraX = -1;
    leituraY = -1;
    leituraVisivel = false;
}

void TLGraf::repintaComLeitura() {
    // Repaints first and then, only if the paint itself did not draw the cross, adds it on top.
    Repaint();
    // The image's own painting draws the cross only with bit 32.
    if (leituraVisivel && !(ModoMouse & 32)) {
        DesenhaCursor(leituraX, leituraY);
        update();
    }
}

void TLGraf::mousePressEvent(QMouseEvent* event) {
    platform::runGuarded("TLGraf::MouseDown", [&] {
        const QPoint at = event->position().toPoint();
        const int X = at.x(), Y = at.y();
        // Mode 34 gains bit 1 on its first press, which turns on band zoom from then on.
        if (ModoMouse == 34) ModoMouse = 35;
        const bool ambos = ambosBotoes(event->buttons());
        if (ModoMouse & 16) {
            try {
                // Uses curve 0's scale to turn the click into a value, appends it to curve 0 and
                // re-sorts that curve by x. A failure in either step is swallowed and the chart
                // still refreshes.
                PoeXY(0, PixelParaX(0, X), PixelParaY(0, Y));
                OrdenaPontosdaCurva(0);
            } catch (...) {
            }
            Refaz();  // the new point is shown
        }
        if (ModoMouse & 32) {
            if (ambos) {
                escondeLeitura();
            } else {
                double x = 0, y = 0;
                // Takes the point nearest in x across all curves; pressing both buttons hides the
                // read-out instead.
                LePontoXYRealDaCurvaMaisProxima(X, x, y);
                leituraX = x;
                leituraY = y;
                leituraVisivel = true;
            }
            Repaint();
        }
        // Band zoom takes precedence: with bits 1 and 2 both set, a right press opens a band and
        // does not start a pan.
        if ((ModoMouse & 1) && event->button() == Qt::RightButton) {
            banda = {X, Y, X, Y};
            bandaAtiva = true;
            // Move and release act on a band or pan only while mouseSeguro is set, that is, for a
            // drag that began with a press here.
            mouseSeguro = true;
            desenhaBanda();
        } else if (ModoMouse & 2) {
            if (ambos) {
                MudaZoom(false);
            } else {
                // Each pan or stretch step is measured from this point.
                inicioArrasto = {X, Y};
                mouseSeguro = true;
            }
        }
        if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), X, Y);
    });
}

void TLGraf::mouseMoveEvent(QMouseEvent* event) {
    platform::runGuarded("TLGraf::MouseMove", [&] {
        const QPoint at = event->position().toPoint();
        const int X = at.x(), Y = at.y();
        const Qt::MouseButtons botoes = event->buttons();
        // While a band is open, only its far corner follows the mouse: the old rectangle is
        // inverted away and the new one inverted in.
        if ((ModoMouse & 1) && bandaAtiva && mouseSeguro) {
            desenhaBanda();
            banda.Right = X;
            banda.Bottom = Y;
            desenhaBanda();
        } else if ((ModoMouse & 2) && mouseSeguro) {
            if (ModoMouse & 32) escondeLeitura();
            if (ambosBotoes(botoes)) {
                MudaZoom(false);
            } else if (std::abs(X - inicioArrasto.X) >= kZonaMorta || std::abs(Y - inicioArrasto.Y) >= kZonaMorta) {
                // Without a zoom, the first step uses the current extents as the zoom window, and
                // AplicaZoom saves each curve's limits so they can be restored.
                if (!zoom) {
                    zoomMinX = MinX();
                    zoomMinY = MinY();
                    zoomMaxX = MaxX();
                    zoomMaxY = MaxY();
                    AplicaZoom();
                }
                // This is the value distance from the last position to the mouse, in curve 0's
                // scale. If x grows by 0.5 per pixel to the right, dragging 20 pixels right gives
                // dx = -10.
                const double dx = PixelParaX(0, inicioArrasto.X) - PixelParaX(0, X);
                const double dy = PixelParaY(0, inicioArrasto.Y) - PixelParaY(0, Y);
                // The left button shifts the whole window by dx and dy. The right button moves min
                // and max in opposite directions; with dx = -10, minX rises by 10 and maxX falls
                // by 10.
                if (botoes & Qt::LeftButton) {
                    zoomMinX += dx;
                    zoomMaxX += dx;
                    zoomMinY += dy;
                    zoomMaxY += dy;
                } else if (botoes & Qt::RightButton) {
                    zoomMinX -= dx;
                    zoomMaxX += dx;
                    zoomMinY -= dy;
                    zoomMaxY += dy;
                }
                // Resetting the start makes each step relative, so the dead zone applies again
                // before the next step.
                inicioArrasto = {X, Y};
                Repaint();
            }
        } else if (!mouseSeguro && (ModoMouse & 8)) {
            double x = 0, y = 0;
            LePontoXYReal(config_.histInicio, X, x, y);
            leituraX = x;
            leituraY = y;
            leituraVisivel = true;
            repintaComLeitura();
        }
        if (OnMouseMove) OnMouseMove(this, event->modifiers(), X, Y);
    });
}

void TLGraf::mouseReleaseEvent(QMouseEvent* event) {
    platform::runGuarded("TLGraf::MouseUp", [&] {
        const QPoint at = event->position().toPoint();
        // A right release ends the band: it is erased, then a one-point band clears the zoom and a
        // large enough band becomes the new zoom window.
        if ((ModoMouse & 1) && mouseSeguro && bandaAtiva && event->button() == Qt::RightButton) {
            desenhaBanda();
            bandaAtiva = false;
            if (banda.Left == banda.Right && banda.Top == banda.Bottom) {
                MudaZoom(false);
            } else {
                const TRect r = banda.normalized();
                if (r.width() > kMenorBanda || r.height() > kMenorBanda) {
                    // AplicaZoom swaps any reversed bounds, so the result does not depend on the
                    // direction of the axes.
                    zoomMinX = PixelParaX(0, r.Left);
                    zoomMaxX = PixelParaX(0, r.Right);
                    zoomMinY = PixelParaY(0, r.Bottom);
                    zoomMaxY = PixelParaY(0, r.Top);
                    AplicaZoom();
                    if (ModoMouse & 8) escondeLeitura();
                    Repaint();
                }
            }
        }
        // Cleared on every release, so later moves without a press go to the read-out branch.
        mouseSeguro = false;
        if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), at.x(), at.y());
        // OnClick fires only for a left release inside the widget.
        if (rect().contains(at) && event->button() == Qt::LeftButton && OnClick) OnClick(this);
    });
}

void TLGraf::mouseDoubleClickEvent(QMouseEvent*) {
    platform::runGuarded("TLGraf::DblClick", [&] {
        // mouseSeguro is cleared before and after the settings dialog so that no drag carries on
        // across it.
        mouseSeguro = false;
        if (OnDblClick) OnDblClick(this);
        EditaConfig();
        mouseSeguro = false;
    });
}

void TLGraf::enterEvent(QEnterEvent*) {
    platform::runGuarded("TLGraf::MouseEnter", [&] {
        // With bit 8, the read-out is redrawn when the mouse enters the widget.
        if (ModoMouse & 8) repintaComLeitura();
    });
}

void TLGraf::leaveEvent(QEvent*) {
    platform::runGuarded("TLGraf::MouseLeave", [&] {
        // With bit 8, the read-out is redrawn when the mouse leaves the widget.
        if (ModoMouse & 8) repintaComLeitura();
    });
}

}  // namespace reports
