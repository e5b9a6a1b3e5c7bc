#pragma once
// The page printer `Tipln`: text laid out as a listing of lines of cells whose
// widths are proportional to given widths, several page columns per page,
// a header and a footer per page, and a page range deciding which pages are
// actually drawn. It draws on its own canvas, whose size is the page size, so
// with a range of one page it shows that page of a long listing. It prints a
// string grid, or any grid whose cell texts the host supplies (`OnImprime`).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/canvas_widget.h"
#include "platform/ui/component.h"

namespace controls {
class TGrids1_CustomGrid;
class TGrids1_StringGrid;
}  // namespace controls

namespace reports {

class Tipln;
// Supplies the text of cell (c, l); l 0 is the header row.
using TOnImprime = std::function<void(Tipln* sender, std::int32_t c, std::int32_t l, std::string& texto)>;

class Tipln : public platform::Control<platform::CanvasWidget> {
public:
    static constexpr int MaxCelulas = 100;

    Tipln(platform::Component* owner, QWidget* parent);
    ~Tipln() override;

    // --- published properties ---
    std::int32_t Colunas() const { return colunas_; }
    void setColunas(std::int32_t value);  // values below 1 are refused
    bool Divisao() const { return divisao_; }
    void setDivisao(bool value);
    std::int32_t TipoLinhaDivisao = 0;  // 1 solid, other values dotted
    double Altura() const { return altura_; }
    void setAltura(double value);
    double forcaltura = 0;
    double Esq = 7, Dir = 7, Cima = 7, Baixo = 7;
    double MargemInterna = 3;
    std::int32_t Xo = 0, Yo = 0;
    const std::string& Rodape() const { return rodape_; }
    void setRodape(const std::string& value);
    const std::string& Titulo() const { return titulo_; }
    void setTitulo(const std::string& value);
    std::int32_t paginaatual = 0;
    bool ajustapelomenor = false;
    std::int32_t Largura() const { return largura_; }
    void setLargura(std::int32_t value);
    bool Centro() const { return centro_; }
    void setCentro(bool value);
    platform::TFont Font;
    platform::TColor Color = platform::clWindow;
    TOnImprime OnImprime;
    std::function<void(Tipln*)> OnPaint;

    // The page range drawn; PaginaFinal 0 means no upper limit.
    void setPageRange(std::int32_t inicial, std::int32_t final_);
    std::int32_t PaginaInicial() const { return paginaInicial_; }
    std::int32_t PaginaFinal() const { return paginaFinal_; }
    // The number of lines the page-count estimates assume (1 at creation).
    std::int32_t NumLinhas = 1;
    // The sum of all column widths of the table (the line height's denominator).
    double TotalLargura = 0;
    bool NovaPagina() const { return novaPagina_; }
    // The line being printed is the table's last row (bold, a line over it).
    bool LinhaFinal = false;

    // --- methods ---
    void inicio();
    void pc(std::int32_t largura, const std::string& texto);
    // The cells of the line being built.
    int NumCelulas() const { return static_cast<int>(celulas_.size()); }
    const std::string& TextoCelula(int i) const { return celulas_.at(static_cast<std::size_t>(i)).texto; }
    // 0, or 2 when the current page is past the range's end (nothing drawn).
    std::int32_t nl();
    void pula() {}
    void fim(bool ultima);
    void folhaapaga();
    void imprimegrid(controls::TGrids1_StringGrid& grade, std::int32_t copias, std::int32_t colunas, bool paraNoVazio);
    // Draw grids (a Td3DrawGrid is one too): the shape from the grid, the texts from OnImprime.
    void imprimeevento(controls::TGrids1_CustomGrid& grade, std::int32_t copias, std::int32_t colunas, bool paraNoVazio);
    void imprimeevento3(controls::TGrids1_CustomGrid& grade, std::int32_t copias, std::int32_t colunas, bool paraNoVazio);
    void imprimeevento2(controls::TGrids1_CustomGrid& grade, std::int32_t copias, std::int32_t colunas, std::int32_t a,
                        std::int32_t b, bool paraNoVazio);
    std::int32_t rpaginasq(std::int32_t linhas) const;
    std::int32_t rpaginas2(std::int32_t largura, std::int32_t altura) const;

    // The canvas the page is drawn on: the control's own (sized to the
    // control), unless a host points it at another page of the same size.
    platform::TCanvas& PageCanvas();
    void setPageCanvas(platform::TCanvas* canvas) { target_ = canvas; }

protected:
    void Paint() override;

private:
    struct Celula {
        std::string texto;
        std::int32_t largura = 0;
        platform::TColor cor = platform::clBlack;
    };
    struct Geometry {
        int W, H, left, right, top, bottom, P, inner, C, xl, y0;
        int x(int k) const { return (k - 1) * P / C; }
        int w(int k) const { return k * P / C - inner - x(k); }
    };
    Geometry geometry(int W, int H) const;
    bool pageDrawn() const;
    double lineHeight(const Geometry& g, int k, bool cap, platform::TFont* font) const;
    void drawHeaderFooter(const Geometry& g);
    void changed();
    void eventTable(controls::TGrids1_CustomGrid& grade, std::int32_t copias, std::int32_t colunas, bool paraNoVazio,
                    bool keepFooter, bool lastRowBold);

    std::int32_t colunas_ = 1;
    bool divisao_ = true;
    double altura_ = 480;
    std::string rodape_, titulo_;
    std::int32_t largura_ = 1024;
    bool centro_ = false;
    std::vector<Celula> celulas_;
    double linhaY_ = 0;
    std::int32_t colunaAtual_ = 1;
    std::int32_t deslocColuna_ = 0;
    std::int32_t paginaInicial_ = 1, paginaFinal_ = 0;
    bool novaPagina_ = false;
    bool cabecalhoFeito_ = false;
    std::vector<std::string> linhasTitulo_{"Relat\xF3rio"};
    platform::TCanvas* target_ = nullptr;
    bool painting_ = false;  // within Paint: its drawing is shown by the paint event
};

}  // namespace reports
