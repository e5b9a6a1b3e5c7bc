// How the renderer draws one object of a layout: fonts, frames, texts,
// computed values, pictures, tables, area frames and lines.
#include <algorithm>
#include <cstdlib>

#include "foundation/pascal_format.h"
#include "foundation/segment_clip.h"
#include "platform/canvas/bitmap.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "reports/report_pictures.h"
#include "reports/report_renderer.h"
#include "reports/report_unit.h"
#include "script/formula_engine.h"

namespace reports {

using namespace platform;

namespace {

// The object's font; rotated fonts (negative heights) read upwards and, for
// texts, are plain.
void applyFont(TCanvas& canvas, const LayoutRecord& r, int h, bool computed) {
    canvas.Font.Name = LayoutFontName(r);
    unsigned style = 0;
    if (LayoutStyleBold(r.font.style)) style |= fsBold;
    if (LayoutStyleItalic(r.font.style)) style |= fsItalic;
    if (LayoutStyleUnderline(r.font.style)) style |= fsUnderline;
    // Positive layout heights give upright text with the object's style at height -h; negative
    // ones rotate by 900 (90 degrees) with height +h and drop the style except for computed
    // values. A height of 0 leaves style, orientation and height as the previous object set them.
    if (r.font.height > 0) {
        canvas.Font.Style = style;
        canvas.Font.Orientation = 0;
        canvas.Font.setHeight(-h);
    } else if (r.font.height < 0) {
        canvas.Font.Style = computed ? style : 0u;
        canvas.Font.Orientation = 900;
        canvas.Font.setHeight(h);
    }
    canvas.Font.Color = ReportColor(r.textColor);
    canvas.Brush.Color = ReportColor(r.fillColor);
    canvas.Pen.Color = ReportColor(r.font.borderColor);
}

// The frame of a text or computed value (styles 0..7, 8..99, 101..199).
void drawFrame(TCanvas& canvas, const LayoutRecord& r, TPenStyle penStyle, int x1, int y1, int x2, int y2, int h) {
    const int style = r.frameStyle;
    // Styles 1 and 4..6 fill with no pen, 7 neither fills nor outlines here, and 2 and 3 outline
    // with pen width 1 or 3; any other style keeps the canvas's current pen and brush.
    if (style == 1 || (style >= 4 && style <= 6)) {
        canvas.Pen.Style = psClear;
        canvas.Brush.Style = bsSolid;
    } else if (style == 7) {
        canvas.Pen.Style = psClear;
        canvas.Brush.Style = bsClear;
    } else if (style == 2 || style == 3) {
        canvas.Pen.Style = penStyle;
        canvas.Brush.Style = bsSolid;
        canvas.Pen.Width = style == 2 ? 1 : 3;
    }
    // In data-only mode no frame is drawn at all.
    if (ListasAtuais.naoDesenhaLinhas) return;
    // With the pen clear, styles 4..6 only paint the fill here and draw their open frame below.
    if (style >= 2 && style <= 99) canvas.Rectangle(x1, y1, x2, y2);
    if (style >= 4 && style <= 6) {
        canvas.Pen.Style = penStyle;
        canvas.Pen.Width = 1;
        // Style 4 leaves the right side open, 5 the left, and 6 draws only top and bottom; the -1
        // keeps lines inside the box, whose right and bottom edges lie outside it.
        if (style == 4) {
            canvas.MoveTo(x2 - 1, y1);
            canvas.LineTo(x1, y1);
            canvas.LineTo(x1, y2 - 1);
            canvas.LineTo(x2 - 1, y2 - 1);
        } else if (style == 5) {
            canvas.MoveTo(x1, y1);
            canvas.LineTo(x2 - 1, y1);
            canvas.LineTo(x2 - 1, y2 - 1);
            canvas.LineTo(x1, y2 - 1);
        } else {
            canvas.MoveTo(x1, y1);
            canvas.LineTo(x2 - 1, y1);
            canvas.MoveTo(x1, y2 - 1);
            canvas.LineTo(x2 - 1, y2 - 1);
        }
    } else if (style == 7) {
        canvas.Pen.Style = penStyle;
        canvas.Brush.Style = bsClear;
        canvas.RoundRect(x1, y1, x2, y2, h, h);
    } else if (style >= 101 && style <= 199) {
        // The low bits of style-100 pick the sides: 1 top, 2 right (at x2), 4 bottom (at y2), 8
        // left, e.g. 105 gives 5, the top and bottom.
        const int sides = style - 100;
        canvas.Pen.Style = penStyle;
        canvas.Brush.Style = bsSolid;
        if (sides & 1) {
            canvas.MoveTo(x1, y1);
            canvas.LineTo(x2 - 1, y1);
        }
        if (sides & 2) {
            canvas.MoveTo(x2, y1);
            canvas.LineTo(x2, y2 - 1);
        }
        if (sides & 4) {
            canvas.MoveTo(x1, y2);
            canvas.LineTo(x2 - 1, y2);
        }
        if (sides & 8) {
            canvas.MoveTo(x1, y1);
            canvas.LineTo(x1, y2 - 1);
        }
    }
}

unsigned textFormat(const LayoutRecord& r) {
    unsigned format = 0;
    // Alignments 1..3 draw one vertically centred line, left, centred or right; 4 wraps words; any
    // other value passes no flags.
    switch (r.font.alignment) {
        case 1: format = DT_SINGLELINE | DT_VCENTER | DT_LEFT; break;
        case 2: format = DT_SINGLELINE | DT_VCENTER | DT_CENTER; break;
        case 3: format = DT_SINGLELINE | DT_VCENTER | DT_RIGHT; break;
        case 4: format = DT_WORDBREAK; break;
        default: break;
    }
    if (TextoSemRecorte) format |= DT_NOCLIP;
    return format;
}

// The object's text in its box; rotated text (height 0 or less) starts at
// the bottom of the box, centred across it.
void drawObjectText(TCanvas& canvas, const LayoutRecord& r, const std::string& text, TRect box, int h, int x1,
                    int x2, int y2) {
    // The target is h wide around the box's centre and 5 px tall, and DT_NOCLIP lets the text run
    // beyond it: x1=100, x2=200, h=20 gives {140, y2-10, 160, y2-5}.
    if (r.font.height <= 0) {
        const int c = (x1 + x2) / 2;
        canvas.DrawText({c - h / 2, y2 - 10, c + h / 2, y2 - 5}, text, DT_NOCLIP);
        return;
    }
    canvas.DrawText(box, text, textFormat(r));
}

// The part of the segment from a to b inside `r` (Liang-Barsky); false when
// none of it is.
bool clipSegment(const TRect& r, double& ax, double& ay, double& bx, double& by) {
    const double dx = bx - ax, dy = by - ay;
    double t0, t1;
    // ClipSegmentRange gives the visible parameter range t0..t1; b is moved first because both
    // ends are computed from the unmoved a. E.g. (0,0)-(100,0) with Right 50 gives t1 0.5 and b =
    // (50,0).
    if (!foundation::ClipSegmentRange(ax, ay, dx, dy, r.Left, r.Top, r.Right, r.Bottom, t0, t1)) return false;
    bx = ax + t1 * dx;
    by = ay + t1 * dy;
    ax = ax + t0 * dx;
    ay = ay + t0 * dy;
    return true;
}

bool hasJpegExtension(const std::string& path) {
    // The match ignores case and accepts only ".JPG"; other extensions, ".jpeg" among them, load
    // through TPicture.
    return path.size() >= 4 && upperText(std::string_view(path).substr(path.size() - 4)) == ".JPG";
}

}  // namespace

void TDornnovo::DesenhaObjeto(TCanvas& canvas, const ObjectBox& box, const LayoutRecord& r, std::string texto,
                              std::string titulo, double sy, bool naTela) {
    if (r.type == kLayoutLine) {
        drawLine(canvas, box, r);
        return;
    }
    // Figures far outside the page are brought back to its surroundings.
    auto cx = [this](std::int64_t x) { return static_cast<int>(std::clamp<std::int64_t>(x, reach_.Left, reach_.Right)); };
    auto cy = [this](std::int64_t y) { return static_cast<int>(std::clamp<std::int64_t>(y, reach_.Top, reach_.Bottom)); };
    const int X1 = cx(box.x1), Y1 = cy(box.y1);
    // Boxes include their right and bottom edge.
    const int X2 = cx(static_cast<std::int64_t>(box.x2) + 1), Y2 = cy(static_cast<std::int64_t>(box.y2) + 1);
    // The clamped box goes back into the inclusive form that drawTable and drawPicture expect,
    // since they add 1 again.
    const ObjectBox drawn{X1, Y1, X2 - 1, Y2 - 1};
    canvas.Pen.Width = 1;
    const TPenStyle penStyle = r.font.dash != 0 ? psDot : psSolid;
    // The layout height is scaled by sy and rounded, e.g. 10 at sy 1.5 gives 15.
    const int h = RoundToEven(std::abs(static_cast<int>(r.font.height)) * sy);
    const bool onlyData = ListasAtuais.naoDesenhaLinhas;
    const TRect textBox{X1 + 5, Y1 + 5, X2 - 5, Y2 - 5};

    switch (r.type) {
        case kLayoutComputed: {
            if (!titulo.empty()) {
                // A non-empty titulo is a formula: it is assigned to a fixed variable, which is
                // read back, and the FloatToStr result replaces texto. The syntax flag is reset
                // first, and a missing engine raises.
                script::smpl* formula = FormulaRelatorio();
                if (!formula) throw Exception("The report formula engine is not running");
                script::FormulaSyntaxError = false;
                formula->EvaluateStatements("PQVR3A2G4=(" + titulo + ")");
                texto = foundation::FloatToStr(formula->GetVariable("PQVR3A2G4"));
            }
            applyFont(canvas, r, h, true);
            drawFrame(canvas, r, penStyle, X1, Y1, X2, Y2, h);
            // In data-only mode a computed value draws no text, while a text object below still
            // draws its text on a clear brush.
            if (!onlyData) drawObjectText(canvas, r, texto, textBox, h, X1, X2, Y2);
            break;
        }
        case kLayoutText: {
            applyFont(canvas, r, h, false);
            drawFrame(canvas, r, penStyle, X1, Y1, X2, Y2, h);
            const std::string caption = LayoutCaption(titulo);
            TRect box = textBox;
            // The caption takes a band of 70% of h above the text: h=20 pushes the text 14 px down
            // and draws the caption 14 px high (at least 1), only for upright fonts.
            const int d = (h * 70) / 100;
            if (!caption.empty()) box.Top += d;
            if (onlyData) canvas.Brush.Style = bsClear;
            drawObjectText(canvas, r, texto, box, h, X1, X2, Y2);
            if (!caption.empty() && r.font.height > 0 && !onlyData) {
                canvas.Font.setHeight(d < 1 ? 1 : d);
                canvas.DrawText(textBox, caption, DT_SINGLELINE | DT_LEFT);
            }
            break;
        }
        case kLayoutPictureOrTable:
            if (IsLayoutTable(texto, titulo))
                drawTable(canvas, drawn, r, texto, h);
            else
                drawPicture(canvas, drawn, r, texto);
            break;
        case kLayoutAreaFrame:
            canvas.Brush.Style = bsClear;
            // Area frames appear only on screen: styles 1 and 2 set pen width 1, style 3 sets
            // width 2, and only styles above 1 draw the rectangle.
            if (!naTela) break;
            if (r.frameStyle == 1 || r.frameStyle == 2) {
                canvas.Pen.Style = penStyle;
                canvas.Pen.Width = 1;
                canvas.Pen.Color = ReportColor(r.font.borderColor);
            } else if (r.frameStyle == 3) {
                canvas.Pen.Style = penStyle;
                canvas.Pen.Width = 2;
                canvas.Pen.Color = ReportColor(r.font.borderColor);
            }
            if (r.frameStyle > 1 && !onlyData) canvas.Rectangle(X1, Y1, X2, Y2);
            break;
        default: break;
    }
    // Resets the pen width so the next object starts at 1.
    canvas.Pen.Width = 1;
}

void TDornnovo::drawLine(TCanvas& canvas, const ObjectBox& box, const LayoutRecord& r) {
    // Styles 1..3 give the pen width and take the line colour from fillColor; other styles keep
    // the canvas's current pen.
    if (r.frameStyle >= 1 && r.frameStyle <= 3) {
        canvas.Pen.Style = r.font.dash != 0 ? psDot : psSolid;
        canvas.Pen.Width = r.frameStyle;
        canvas.Pen.Color = ReportColor(r.fillColor);
    }
    double ax = box.x1, ay = box.y1, bx = box.x2 + 1.0, by = box.y2 + 1.0;
    // Clipping the segment to reach_, instead of clamping its ends, keeps a far-off line's slope,
    // and the ends are rounded only after the clip.
    if (!ListasAtuais.naoDesenhaLinhas && clipSegment(reach_, ax, ay, bx, by)) {
        canvas.MoveTo(RoundToEven(ax), RoundToEven(ay));
        canvas.LineTo(RoundToEven(bx), RoundToEven(by));
    }
    canvas.Pen.Width = 1;
}

void TDornnovo::drawPicture(TCanvas& canvas, const ObjectBox& box, const LayoutRecord& r, const std::string& texto) {
    const int X1 = box.x1, Y1 = box.y1, X2 = box.x2 + 1, Y2 = box.y2 + 1;
    const TPenStyle penStyle = r.font.dash != 0 ? psDot : psSolid;
    canvas.Brush.Color = ReportColor(r.fillColor);
    if (r.frameStyle == 2 || r.frameStyle == 3) {
        canvas.Pen.Style = penStyle;
        canvas.Pen.Width = r.frameStyle == 2 ? 1 : 2;
        canvas.Pen.Color = ReportColor(r.font.borderColor);
    }
    // Each object holds its own picture: one without a picture draws none.
    TBitmap jpeg;
    TPicture picture;
    const QImage* loaded = nullptr;
    // An empty name, a missing file or a failed load leaves loaded null, so nothing is stretched.
    if (!texto.empty()) {
        const std::string path = ResolveLayoutPicture(texto, UltimoArquivoRelatorio);
        if (fileExists(path)) {
            if (hasJpegExtension(path)) {
                CarregaJPEG(path, jpeg);
                if (!jpeg.Empty()) loaded = &jpeg.image();
            } else if (picture.LoadFromFile(path) && !picture.Empty()) {
                loaded = &picture.image();
            }
        }
    }
    // The picture is stretched to fill the whole box; a stopped drawing or data-only mode skips
    // it.
    if (loaded && !ParadaDesenho && !ListasAtuais.naoDesenhaLinhas) EsticaBitmap(canvas, *loaded, X1, Y1, X2 - X1, Y2 - Y1);
    canvas.Brush.Style = bsClear;
    // The frame is drawn after the picture so it lies on top; styles above 3 use whatever pen the
    // canvas already has.
    if (!ListasAtuais.naoDesenhaLinhas && r.frameStyle > 1) canvas.Rectangle(X1, Y1, X2, Y2);
}

void TDornnovo::drawTable(TCanvas& canvas, const ObjectBox& box, const LayoutRecord& r, const std::string& texto,
                          int h) {
    const LayoutTable table = ParseLayoutTable(texto);
    if (!table.valid) return;
    const int X1 = box.x1, Y1 = box.y1, X2 = box.x2 + 1, Y2 = box.y2 + 1;
    const TPenStyle penStyle = r.font.dash != 0 ? psDot : psSolid;
    const bool onlyData = ListasAtuais.naoDesenhaLinhas;
    // Row height and column width stay fractional and are rounded per line, so the error does not
    // build up: 100 px over 3 rows gives tops 100, 133, 167 and a bottom of 200.
    const double s = (Y2 - Y1) / static_cast<double>(table.rows);
    const double w = (X2 - X1) / static_cast<double>(table.columns);
    double u = Y1;
    canvas.Pen.Width = 1;
    canvas.Pen.Style = penStyle;
    canvas.Brush.Style = bsClear;
    auto objectFont = [&] {
        canvas.Font.setHeight(-h);
        canvas.Font.Name = LayoutFontName(r);
    };
    if (table.numbered) objectFont();
    // A stopped drawing (a page being dragged in the preview) asks the host
    // nothing: the table keeps its look, without row texts.
    const bool asksHost = !ParadaDesenho;
    // The host's list-start event gets the object's font before the rows are asked for.
    if (ListasAtuais.inicio && asksHost) {
        objectFont();
        ListasAtuais.inicio(nullptr, table.name);
    }
    const int centreX = RoundToEven(X1 + w * 0.5);
    for (std::int32_t row = 1; row <= table.rows; ++row) {
        const int top = RoundToEven(u), bottom = RoundToEven(u + s);
        const int middle = RoundToEven(s * 0.5 + u);
        // Even rows switch the brush to the fill colour; every row of an alternating table is
        // filled with the brush as it then stands.
        if (table.alternate) {
            if (row % 2 == 0) canvas.Brush.Color = ReportColor(r.fillColor);
            canvas.FillRect({X1, top, X2, bottom});
        }
        if (ListasAtuais.lista) {
            std::string rowText;
            TColor back = canvas.Brush.Color, fore = canvas.Font.Color;
            // The host gets the 1-based row and the current colours, and may set the text and
            // change them; changed colours stay on the canvas for later rows.
            if (asksHost) ListasAtuais.lista(nullptr, table.name, row, rowText, back, fore);
            canvas.Brush.Style = bsSolid;
            if (back != canvas.Brush.Color) canvas.Brush.Color = back;
            if (fore != canvas.Font.Color) canvas.Font.Color = fore;
            if (!onlyData) {
                // Side-line tables fill the row and draw only its left and right edges, while
                // others outline every row.
                if (table.sideLines) {
                    canvas.FillRect({X1, top, X2, bottom});
                    canvas.MoveTo(X1, top);
                    canvas.LineTo(X1, bottom);
                    canvas.MoveTo(X2 - 1, top);
                    canvas.LineTo(X2 - 1, bottom);
                } else {
                    canvas.Rectangle(X1, top, X2, bottom);
                }
            }
            canvas.Brush.Style = bsClear;
            canvas.Font.setHeight(-h);
            if (!rowText.empty()) {
                const TSize extent = canvas.TextExtent(rowText);
                const int y = middle - extent.cy / 2;
                // Text is centred on the row's middle; the centred flag wins over the alignment, 2
                // centres on the first column's centre, 1 and 3 keep a space's width from the
                // edge, and other alignments draw no text.
                if (table.centred) {
                    canvas.TextOut(centreX - extent.cx / 2, y, rowText);
                } else if (r.font.alignment == 1) {
                    canvas.TextOut(X1 + canvas.TextWidth(" "), y, rowText);
                } else if (r.font.alignment == 2) {
                    canvas.TextOut(centreX - extent.cx / 2, y, rowText);
                } else if (r.font.alignment == 3) {
                    canvas.TextOut(X2 - canvas.TextWidth(rowText + " "), y, rowText);
                }
            }
        } else {
            canvas.Brush.Style = bsClear;
            // Without a list handler each row after the first gets a separator along its top.
            if (row > 1 && !onlyData) {
                canvas.MoveTo(X1, top);
                canvas.LineTo(X2, top);
            }
        }
        if (table.numbered && !onlyData) {
            // Two digits, e.g. row 1 gives "01", centred on the first column.
            const std::string number = foundation::Format("%0.2d", {foundation::FormatArg(row)});
            const TSize extent = canvas.TextExtent(number);
            canvas.TextOut(centreX - extent.cx / 2, middle - extent.cy / 2, number);
        }
        u += s;
    }
    if (ListasAtuais.fim && asksHost) ListasAtuais.fim(nullptr, table.name);
    canvas.Pen.Style = penStyle;
    // In data-only mode the column lines and the outer frame are skipped.
    if (onlyData) return;
    double x = X1;
    // Draws columns-1 inner lines at rounded multiples of w, then the outer frame over them.
    for (std::int32_t k = 1; k < table.columns; ++k) {
        x += w;
        canvas.MoveTo(RoundToEven(x), Y1);
        canvas.LineTo(RoundToEven(x), Y2);
    }
    canvas.Rectangle(X1, Y1, X2, Y2);
}

}  // namespace reports
