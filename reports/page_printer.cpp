/*
 * Lays out a listing as lines of proportional cells on pages of several page columns, drawing only
 * pages inside the page range while still counting all of them. A caller calls inicio, adds a
 * line's cells with pc and ends each line with nl. nl draws the line, moves down, and advances to
 * the next page column or page, drawing the header and footer when a page fills; fim closes the
 * last page. Geometry comes from margins given as percentages of the control's size, and drawing
 * goes through PageCanvas. The grid printers drive this sequence from a grid, and the rpaginas
 * methods estimate page counts.
 */
#include "reports/page_printer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/string_grid.h"

namespace reports {

namespace {

// Rounding as the listing's geometry was laid out: halves to the even neighbour.
int rnd(double v) { return static_cast<int>(std::lrint(v)); }

// Each `from` replaced by `to`, scanning on after each replacement, at most `limit` times.
std::string replaceLimited(std::string text, const std::string& from, const std::string& to, int limit) {
    // Scanning resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again; for example the footer "#P of #P" on page 3 becomes "3 of 3".
    std::size_t pos = 0;
    for (int n = 0; n < limit; ++n) {
        pos = text.find(from, pos);
        if (pos == std::string::npos) break;
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

int charHeight(const platform::TFont& font) { return font.PixelHeight(); }

}  // namespace

Tipln::Tipln(platform::Component* owner, QWidget* parent) : Control(owner, parent) {
    resize(200, 150);
    // The control erases no background: what the listing drew stays.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

Tipln::~Tipln() = default;

void Tipln::changed() { Invalidate(); }
void Tipln::setColunas(std::int32_t value) {
    if (value > 0) colunas_ = value;
    changed();
}
void Tipln::setDivisao(bool value) { divisao_ = value; changed(); }
void Tipln::setAltura(double value) { altura_ = value; changed(); }
void Tipln::setRodape(const std::string& value) { rodape_ = value; changed(); }
void Tipln::setTitulo(const std::string& value) { titulo_ = value; changed(); }
void Tipln::setLargura(std::int32_t value) { largura_ = value; changed(); }
void Tipln::setCentro(bool value) { centro_ = value; changed(); }

// Unlike the property setters this does not invalidate; the range takes effect from the next nl or
// fim, which consult it directly or through pageDrawn.
void Tipln::setPageRange(std::int32_t inicial, std::int32_t final_) {
    paginaInicial_ = inicial;
    paginaFinal_ = final_;
}

platform::TCanvas& Tipln::PageCanvas() {
    // A host-supplied canvas is returned as is, with no sizing and no update scheduled; nl still
    // takes its geometry from width() and height().
    if (target_) return *target_;
    if (image().size() != size().expandedTo(QSize(1, 1))) Repaint();  // makes the page image
    // What the listing draws on the page now is shown once control returns to
    // the event loop; a drawing made by the paint itself is shown by it.
    if (!painting_) update();
    return Canvas();
}

void Tipln::Paint() {
    if (!OnPaint) return;
    painting_ = true;
    // The guard clears painting_ on every exit, including an exception thrown by OnPaint, so
    // PageCanvas resumes scheduling updates afterwards.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{painting_};
    OnPaint(this);
}

Tipln::Geometry Tipln::geometry(int W, int H) const {
    Geometry g{};
    g.W = W;
    g.H = H;
    // Example: W 800 with Esq and Dir 7 gives left and right rnd(56) = 56 and P = 688;
    // MargemInterna 3 gives inner rnd(20.64) = 21. With two page columns x(1) = 0, x(2) = 344, and
    // both widths are 344 - 21 = 323.
    g.left = rnd(W * Esq / 100);
    g.right = rnd(W * Dir / 100);
    g.top = rnd(H * Cima / 100);
    g.bottom = rnd(H * Baixo / 100);
    g.P = W - g.left - g.right;
    g.inner = rnd(g.P * MargemInterna / 100);
    g.C = colunas_;
    g.xl = g.left + Xo;
    g.y0 = g.top + Yo;
    return g;
}

bool Tipln::pageDrawn() const {
    // Both ends are inclusive: range 3 to 3 draws only page 3, and PaginaFinal 0 draws every page
    // from PaginaInicial on.
    return paginaatual >= paginaInicial_ && (paginaFinal_ == 0 || paginaatual <= paginaFinal_);
}

// The line height: the column's share of the text height, the font capped at
// 14 points, line spacing 1.3, or the fixed height. `font` (when given) gets
// the character height. The cap applies on every page, drawn or not, so that
// a page shown alone holds the same lines as when the whole listing prints.
double Tipln::lineHeight(const Geometry& g, int k, bool cap, platform::TFont* font) const {
    // Example: column width 323, altura_ 12 and TotalLargura 400 give u = 9.69; a zero
    // TotalLargura gives 1.
    double u = TotalLargura != 0 ? g.w(k) * altura_ / TotalLargura : 1;
    if (rnd(u) <= 0) u = 1;
    if (cap) {
        // The probe gets the rounded height as a negative value. Only when that exceeds 14 points
        // is the size set to 14 and u replaced by that font's pixel height; otherwise u keeps its
        // unrounded value.
        platform::TFont probe = font ? *font : Font;
        probe.setHeight(-rnd(u));
        if (probe.Size() > 14) {
            probe.setSize(14);
            u = charHeight(probe);
        }
        if (font) *font = probe;
    }
    u *= 1.3;
    // A positive forcaltura replaces the computed height outright, yet `font` still receives the
    // capped character height.
    if (forcaltura > 0) u = forcaltura;
    return u;
}

void Tipln::inicio() {
    paginaatual = 1;
    celulas_.clear();
    // This is the unrounded form of geometry's y0; nl compares it, rounded, against y0 to
    // recognise a page's first line.
    linhaY_ = height() * Cima / 100 + Yo;
    colunaAtual_ = 1;
    deslocColuna_ = 0;
    cabecalhoFeito_ = false;
}

void Tipln::pc(std::int32_t largura, const std::string& texto) {
    // Cells past MaxCelulas overwrite the last one, so a line holds at most 100 cells and the
    // hundredth shows the latest text.
    Celula c{texto, largura, platform::clBlack};
    if (celulas_.size() >= MaxCelulas)
        celulas_.back() = std::move(c);
    else
        celulas_.push_back(std::move(c));
}

std::int32_t Tipln::nl() {
    const bool d = pageDrawn();
    // Past the range's end the line is discarded without moving down. Every later call therefore
    // returns 2 too, until inicio, or fim on a copy that is not the last, resets the page.
    if (paginaFinal_ > 0 && paginaatual > paginaFinal_) {
        celulas_.clear();
        return 2;
    }
    const Geometry g = geometry(width(), height());
    double S = 0;
    for (const Celula& c : celulas_) S += c.largura;
    // Pages outside the range get no canvas, yet the line height is still computed and the
    // position advanced. Page breaks therefore fall where they would if every page were drawn.
    platform::TCanvas* cv = d ? &PageCanvas() : nullptr;
    platform::TFont font = Font;
    const double u = lineHeight(g, colunaAtual_, true, &font);
    if (cv) {
        const bool bold = (rnd(linhaY_) == g.y0 && colunaAtual_ == 1) || LinhaFinal;
        const bool firstLine = rnd(linhaY_) == g.y0 && colunaAtual_ == 1;
        if (bold) font.Style |= platform::fsBold;
        else font.Style &= ~unsigned(platform::fsBold);
        double x = g.xl + g.x(colunaAtual_);
        const int wk = g.w(colunaAtual_);
        for (std::size_t i = 0; i < celulas_.size(); ++i) {
            const Celula& cell = celulas_[i];
            // Each cell takes its share of the page column: cells 100 and 300 in a column 323 wide
            // get 80.75 and 242.25. With S 0 every cell is 0 wide.
            const double ci = S != 0 ? cell.largura * double(wk) / S : 0;
            cv->Brush.Style = platform::bsClear;
            cv->Font = font;
            cv->Font.Color = cell.cor;
            const std::string text = " " + cell.texto + " ";
            const platform::TRect box{rnd(x), rnd(linhaY_), rnd(x + ci), rnd(linhaY_ + u)};
            int top = rnd(linhaY_);
            // With ajustapelomenor, text wider than its cell (measured with three leading spaces)
            // gets its font height scaled by ci / need and is centred vertically. For example,
            // need 120 in a cell of 80 scales it by two thirds.
            if (ajustapelomenor) {
                const int need = cv->TextWidth("   " + cell.texto);
                if (need > ci && need > 0) {
                    cv->Font.setHeight(rnd(cv->Font.Height() * ci / need));
                    top = rnd(u * 0.5 + linhaY_ - cv->TextHeight(text) * 0.5);
                }
            }
            cv->TextRect(box, rnd(x), top, text);
            cv->Pen.Color = platform::clBlack;
            cv->Pen.Style = platform::psSolid;
            if (i > 0) {
                cv->MoveTo(rnd(x), rnd(linhaY_));
                cv->LineTo(rnd(x), rnd(linhaY_ + u));
            }
            if (firstLine) {
                cv->MoveTo(rnd(x), rnd(linhaY_ + u) - 1);
                cv->LineTo(rnd(x + ci), rnd(linhaY_ + u) - 1);
            }
            if (LinhaFinal) {
                cv->MoveTo(rnd(x), rnd(linhaY_ + 1));
                cv->LineTo(rnd(x + ci), rnd(linhaY_ + 1));
            }
            cv->Pen.Style = platform::psClear;
            x += ci;
        }
    }
    linhaY_ += u;
    celulas_.clear();
    novaPagina_ = false;
    // When one more line of this height would pass the bottom margin, the position moves to the
    // top of the next page column.
    if (linhaY_ + u > g.H - g.bottom + Yo) {
        ++colunaAtual_;
        linhaY_ = g.y0;
        if (colunaAtual_ > g.C) {
            // The page is complete: its header and footer are drawn if it is in range. With a
            // one-page range they are drawn only once, so a page shown alone is not overprinted.
            if (d && (!cabecalhoFeito_ || paginaFinal_ == 0 || paginaFinal_ != paginaInicial_)) {
                drawHeaderFooter(g);
                cabecalhoFeito_ = true;
            }
            // novaPagina_ tells the grid printers to repeat the header row, and tells fim not to
            // draw this page's header again.
            novaPagina_ = true;
            ++paginaatual;
            colunaAtual_ = 1;
            deslocColuna_ = 0;
        } else if (divisao_ && d) {
            platform::TCanvas& c = PageCanvas();
            c.Pen.Color = platform::clBlack;
            c.Pen.Style = TipoLinhaDivisao == 1 ? platform::psSolid : platform::psDot;
            // The divider sits half the inner margin left of the new column: P 688, C 2 and inner
            // 21 put it at xl + 344 - 10 = xl + 334, running from y0 to the bottom margin.
            const int xd = g.xl + (colunaAtual_ - 1) * g.P / g.C - g.inner / 2;
            c.MoveTo(xd, g.y0);
            c.LineTo(xd, g.H - g.bottom);
            c.Pen.Style = platform::psClear;
            deslocColuna_ = (colunaAtual_ - 1) * g.P / g.C;
        }
    }
    return 0;
}

// Title lines share three quarters of the top band at evenly spaced heights; the footer takes
// three quarters of the bottom band and starts 12% into it. Example: H 600 gives bottom 42, a
// footer font height of rnd(31.5) = 32 and a footer top of rnd(558 + 5.04) = 563.
void Tipln::drawHeaderFooter(const Geometry& g) {
    platform::TCanvas& c = PageCanvas();
    c.Brush.Style = platform::bsClear;
    c.Font = Font;
    c.Font.Color = platform::clBlack;
    const int K = static_cast<int>(linhasTitulo_.size());
    if (K > 0) {
        c.Font.setHeight(-(rnd(0.75 * g.y0) / K));
        for (int i = 0; i < K; ++i) c.TextOut(g.xl, rnd(double(i) * g.y0 / K), linhasTitulo_[i]);
    }
    c.Font.setHeight(-rnd(0.75 * g.bottom));
    c.TextOut(g.xl, rnd(g.H - g.bottom + g.bottom * 12.0 / 100),
              replaceLimited(rodape_, "#P", std::to_string(paginaatual), 1001));
}

void Tipln::fim(bool ultima) {
    // The last page's header and footer, unless the last line already closed
    // its page or the page lies outside the range.
    if (!novaPagina_ && pageDrawn() && (!cabecalhoFeito_ || paginaFinal_ == 0 || paginaFinal_ != paginaInicial_)) {
        drawHeaderFooter(geometry(width(), height()));
        cabecalhoFeito_ = true;
    }
    // Between copies the position returns to the top of page 1, so each copy counts its pages from
    // 1 and the range applies to every copy. After the last copy paginaatual keeps its final
    // value.
    if (!ultima) {
        paginaatual = 1;
        linhaY_ = height() * Cima / 100 + Yo;
        colunaAtual_ = 1;
        deslocColuna_ = 0;
    }
}

void Tipln::folhaapaga() {
    platform::TCanvas& c = PageCanvas();
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = platform::clWindow;
    c.Pen.Style = platform::psSolid;
    c.Pen.Color = platform::clBlack;
    c.Rectangle(0, 0, width() - 1, height() - 1);
}

void Tipln::imprimegrid(controls::TGrids1_StringGrid& grade, std::int32_t copias, std::int32_t colunas,
                        bool paraNoVazio) {
    TotalLargura = 0;
    for (std::int32_t c = 0; c < grade.ColCount(); ++c) TotalLargura += grade.GetColumnWidth(c);
    Font.Name = "Arial";
    rodape_ = "#P";
    setColunas(colunas);
    altura_ = charHeight(grade.Font);
    divisao_ = true;
    inicio();
    setPageRange(1, 0);
    for (std::int32_t copia = 1; copia <= copias; ++copia) {
        cabecalhoFeito_ = false;
        bool headerDue = true;
        // Row 0 is the header: it is printed before the first row and again before the first row
        // of each new page.
        for (std::int32_t r = 1; r < grade.RowCount(); ++r) {
            if (headerDue) {
                for (std::int32_t c = 0; c < grade.ColCount(); ++c) pc(grade.GetColumnWidth(c), grade.GetCellText(c, 0));
                nl();
                headerDue = false;
            }
            // With paraNoVazio the listing stops at the first row whose column 1 is empty; a
            // header printed just before it stays.
            if (paraNoVazio && grade.GetCellText(1, r).empty()) break;
            for (std::int32_t c = 0; c < grade.ColCount(); ++c) pc(grade.GetColumnWidth(c), grade.GetCellText(c, r));
            if (nl() == 2) break;
            headerDue = novaPagina_;
        }
        fim(copia == copias);
    }
    rodape_ = "#P";
}

void Tipln::eventTable(controls::TGrids1_CustomGrid& grade, std::int32_t copias, std::int32_t colunas,
                       bool paraNoVazio, bool keepFooter, bool lastRowBold) {
    std::vector<std::int32_t> cols;
    TotalLargura = 0;
    for (std::int32_t c = 0; c < grade.ColCount(); ++c) {
        const std::int32_t w = grade.GetColumnWidth(c);
        if (w == 0) continue;  // hidden columns stay out
        cols.push_back(c);
        TotalLargura += w;
    }
    Font.Name = "Arial";
    if (!keepFooter) rodape_ = "#P";
    setColunas(colunas);
    altura_ = charHeight(grade.Font);
    divisao_ = true;
    const std::int32_t inicial = paginaInicial_, final_ = paginaFinal_;
    inicio();
    if (keepFooter)
        setPageRange(inicial, final_);
    else
        setPageRange(1, 0);
    // Without an OnImprime handler a cell's text is the preset, which is empty unless one is
    // given.
    auto ask = [this](std::int32_t c, std::int32_t l, std::string preset = {}) {
        std::string texto = std::move(preset);
        if (OnImprime) OnImprime(this, c, l, texto);
        return texto;
    };
    const std::int32_t lastRow = grade.RowCount() - 1;
    for (std::int32_t copia = 1; copia <= copias; ++copia) {
        cabecalhoFeito_ = false;
        bool headerDue = true;
        for (std::int32_t r = 1; r <= lastRow; ++r) {
            if (headerDue) {
                for (std::int32_t c : cols) pc(grade.GetColumnWidth(c), ask(c, 0));
                nl();
                headerDue = false;
            }
            // Column 1 is asked with preset "..." so that, without a handler or when the handler
            // leaves it unchanged, the row is never taken as empty.
            if (paraNoVazio && ask(1, r, "...").empty()) break;
            LinhaFinal = lastRowBold && r == lastRow;
            // Rows of pages outside the range are only counted, not asked for.
            const bool wanted = !keepFooter || pageDrawn();
            // Out-of-range rows keep their cell widths with empty text, so layout and paging match
            // those of the drawn pages.
            for (std::int32_t c : cols) pc(grade.GetColumnWidth(c), wanted ? ask(c, r) : std::string());
            const std::int32_t result = nl();
            if (result == 2) break;
            headerDue = novaPagina_;
        }
        fim(copia == copias);
    }
    LinhaFinal = false;
    if (!keepFooter) rodape_ = "#P";
}

void Tipln::imprimeevento(controls::TGrids1_CustomGrid& grade, std::int32_t copias, std::int32_t colunas,
                          bool paraNoVazio) {
    eventTable(grade, copias, colunas, paraNoVazio, false, true);
}

void Tipln::imprimeevento3(controls::TGrids1_CustomGrid& grade, std::int32_t copias, std::int32_t colunas,
                           bool paraNoVazio) {
    eventTable(grade, copias, colunas, paraNoVazio, false, false);
}

void Tipln::imprimeevento2(controls::TGrids1_CustomGrid& grade, std::int32_t copias, std::int32_t colunas,
                           std::int32_t, std::int32_t, bool paraNoVazio) {
    // Keeps the footer and the page range set before the call, so a one-page range prints just
    // that page of the table.
    eventTable(grade, copias, colunas, paraNoVazio, true, true);
}

// Example: linhas 5, one column and NumLinhas 10 count 2, 3, 4, 5, then 6. That passes 5 and
// starts the count over at zero; the same happens again, so the result is 3.
std::int32_t Tipln::rpaginasq(std::int32_t linhas) const {
    if (NumLinhas <= 0) return 1;
    const std::int64_t L = std::int64_t(linhas) * colunas_;
    std::int32_t paginas = 1;
    std::int64_t soma = 0;
    for (std::int32_t i = 0; i < NumLinhas; ++i) {
        soma += soma == 0 ? 2 : 1;  // a page's first line carries its header
        if (soma > L) {
            ++paginas;
            soma = 0;
        }
    }
    return paginas;
}

std::int32_t Tipln::rpaginas2(std::int32_t largura, std::int32_t altura) const {
    if (NumLinhas < 1) return 1;
    const Geometry g = geometry(largura, altura);
    const double u = lineHeight(g, 1, false, nullptr);
    // A page area holding no whole line still counts one line per column.
    const std::int64_t n = std::max<std::int64_t>(1, std::llrint((altura - g.top - g.bottom) / u));
    // Example: height 600 with top and bottom 42 and u 13 gives rnd(516 / 13) = 40 lines, or 80
    // per page in two columns, so NumLinhas 200 needs 3 pages.
    const std::int64_t perPage = n * colunas_;
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, (NumLinhas + perPage - 1) / perPage));
}

}  // namespace reports
