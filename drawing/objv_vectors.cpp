// The vector objects of the object view as a managed collection: memory of
// points and extra bytes, the kinds' names and default colours, automatic
// names, selection and group lists, deleting with the renumbering of links,
// and the template the mouse fills while an object is drawn (the sort is in
// objv_vector_sort.cpp).
#include <algorithm>
#include <cstring>
#include <optional>

#include "drawing/objv.h"
#include "foundation/integer_text.h"
#include "foundation/round_int32.h"
#include "foundation/translation.h"
#include "platform/base/text1252.h"

namespace drawing {

namespace {

// Byte size of one item in the selection and group lists: each item is one int32 object index.
constexpr std::int32_t kTamanhoIndice = 4;

// Kind and sub-kind of a goto arrow.
bool setaDeSalto(const TObjvVetorial& v) { return v.tipo == 7 && v.subTipo == 177; }

}  // namespace

// ---------------------------------------------------------------- memory

void PoeExtra(TObjvVetorial& v, std::string_view text) {
    // Releasing first means an empty text leaves address 0 and size 0; any other text is copied
    // without a terminating zero.
    platform::arenaFree(platform::hostPointer(v.extra));
    v.extra = 0;
    v.tamExtra = 0;
    if (text.empty()) return;
    void* p = platform::arenaAllocate(text.size(), false);
    std::memcpy(p, text.data(), text.size());
    v.extra = platform::guestAddress(p);
    v.tamExtra = std::int32_t(text.size());
}

void LiberaMemoriaVetor(TObjvVetorial& v) {
    platform::arenaFree(platform::hostPointer(v.pontos));
    platform::arenaFree(platform::hostPointer(v.extra));
    v.pontos = v.extra = 0;
    v.numPontos = v.tamExtra = 0;
}

// Point i := (x + dx, y + dy), the array growing to i + 1 points when needed.
void GravaPontoVetor(std::int32_t i, TObjvVetorial& v, std::int32_t x, std::int32_t y, std::int32_t dx,
                     std::int32_t dy) {
    if (i < 0) return;
    // The sums are taken in 64 bits and clamped to the int32 range: x = 2147483000 with dx = 1000
    // stores 2147483647.
    const TObjvPonto p{foundation::Clamp32(std::int64_t{x} + dx), foundation::Clamp32(std::int64_t{y} + dy)};
    TObjvPonto* pts = PontosDe(v);
    // For a goto arrow with more than two points, a point equal to both current last points is
    // dropped whatever i is, so repeated input at one spot adds no further copies.
    if (setaDeSalto(v) && v.numPontos > 2 && pts && pts[v.numPontos - 1] == p && pts[v.numPontos - 2] == p) return;
    if (i >= v.numPontos || !pts) {
        // The array grows to i + 1 points, or keeps its count if that is larger: with 3 points and
        // i = 5 it becomes 6, and points 3 to 5 are zeroed before point 5 is written.
        const std::int32_t n = std::max(i + 1, std::int32_t{v.numPontos});
        pts = static_cast<TObjvPonto*>(platform::arenaResize(pts, std::size_t(n) * sizeof(TObjvPonto), true));
        if (v.numPontos < 0) v.numPontos = 0;
        std::memset(static_cast<void*>(pts + v.numPontos), 0, std::size_t(n - v.numPontos) * sizeof(TObjvPonto));
        v.pontos = platform::guestAddress(pts);
        v.numPontos = n;
    }
    pts[i] = p;
}

bool UltimosPontosIguais(const TObjvVetorial& v) {
    const TObjvPonto* p = PontosDe(v);
    return p && v.numPontos > 1 && p[v.numPontos - 1] == p[v.numPontos - 2];
}

void RemoveUltimoPonto(TObjvVetorial& v) {
    // Removing the only point releases the array and clears its address; with more points the
    // array keeps its size and only numPontos drops.
    if (v.numPontos <= 0) return;
    if (v.numPontos == 1) {
        platform::arenaFree(platform::hostPointer(v.pontos));
        v.pontos = 0;
    }
    --v.numPontos;
}

// ---------------------------------------------------------------- lists

foundation::TIMem32* TObjv::CriaLista(const char* tag, std::int32_t tamanho, std::int32_t crescimento, bool zera) {
    auto* l = new foundation::TIMem32(tag);
    l->elementSize = tamanho;
    l->growthStep = crescimento;
    l->zeroFill = zera;
    return l;
}

// The object list is made on first use, with kTamanhoVetorial-byte items growing 100 at a time;
// one item is appended and its address returned.
TObjvVetorial* TObjv::NovoVetor(const char* tag) {
    if (!ListaVetores) ListaVetores = CriaLista(tag, kTamanhoVetorial, 100, true);
    ListaVetores->SetCount(ListaVetores->count + 1);
    auto* v = ListaVetores->Item<TObjvVetorial>(ListaVetores->count - 1);
    std::memset(static_cast<void*>(v), 0, sizeof *v);  // room left by deletions keeps old bytes
    return v;
}

TObjvVetorial* TObjv::VetorPorIndice(std::int32_t i) {
    return ListaVetores ? ListaVetores->Item<TObjvVetorial>(i) : nullptr;
}

void TObjv::AdicionaSelecaoVetor(std::int32_t i) {
    // The object becomes current even when it is already selected; the list, made on first use,
    // never holds an index twice.
    VetorAtual = i;
    if (!SelecaoVetores) SelecaoVetores = CriaLista("obj list", kTamanhoIndice, 5, false);
    if (SelecaoVetores->IndexOfLong(i) >= 0) return;
    SelecaoVetores->SetCount(SelecaoVetores->count + 1);
    *SelecaoVetores->Item<std::int32_t>(SelecaoVetores->count - 1) = i;
}

void TObjv::LimpaSelecaoVetor() {
    // The current object and the dragged point both go to -1, and the whole list is deleted until
    // the next AdicionaSelecaoVetor.
    VetorAtual = -1;
    PontoArrastado = -1;
    delete SelecaoVetores;
    SelecaoVetores = nullptr;
}

bool TObjv::VetorSelecionado(std::int32_t i) {
    // Returns false with no objects, with neither mode on, or with no selection list; otherwise it
    // searches the list.
    if (ContaVetores() == 0 || !(ModoVetorial || SoSelecao) || !SelecaoVetores) return false;
    return SelecaoVetores->IndexOfLong(i) >= 0;
}

void TObjv::MarcaGrupo(std::int32_t g) {
    if (!ListaGrupo) ListaGrupo = CriaLista("list mark", kTamanhoIndice, 5, false);
    // The list is rebuilt on each call from the ascending indices of objects whose grupo equals g:
    // groups [2, 5, 2] with g = 2 give [0, 2].
    ListaGrupo->SetCount(0);
    for (std::int32_t i = 0; i < ContaVetores(); ++i) {
        if (VetorPorIndice(i)->grupo != g) continue;
        ListaGrupo->SetCount(ListaGrupo->count + 1);
        *ListaGrupo->Item<std::int32_t>(ListaGrupo->count - 1) = i;
    }
}

void TObjv::RenumeraLigacoes(const std::function<std::int32_t(std::int32_t)>& novo) {
    for (std::int32_t k = 0; k < ContaVetores(); ++k) {
        auto* v = VetorPorIndice(k);
        // Only kind 5 objects carry links; both ends go through novo, which maps an old object
        // index to its new one or to -1.
        if (v->tipo != 5) continue;
        v->ligaObjetoA = novo(v->ligaObjetoA);
        v->ligaObjetoB = novo(v->ligaObjetoB);
    }
}

// ---------------------------------------------------------------- names and defaults

std::string TObjv::NomeAutomatico(std::string_view base) {
    if (!ListaVetores) return {};
    std::int32_t maior = 0;
    for (std::int32_t i = 0; i < ContaVetores(); ++i) {
        const auto* v = VetorPorIndice(i);
        const std::string extra = ExtraDe(*v);
        // A name is the extra text up to the first '|', lower-cased: with base "tubo", the names
        // "tubo3", "Tubo10|x" and "tubox" read 3, 10 and 0, so the result is "tubo11".
        std::string nome = platform::lowerText(std::string_view(extra).substr(0, extra.find('|')));
        // A nameless scale or text counts as number 1, so with the bases "escala" and "texto" the
        // next name is at least number 2.
        if (nome.empty() && v->tipo == 8) nome = "escala1";
        if (nome.empty() && v->tipo == 9) nome = "texto1";
        if (nome.compare(0, base.size(), base) != 0 || nome.size() < base.size()) continue;
        maior = std::max(maior, foundation::StrToIntDef(std::string_view(nome).substr(base.size()), 0));
    }
    return std::string(base) + std::to_string(std::int64_t(maior) + 1);
}

namespace {

// The name base of a kind; "" for kinds without automatic names.
std::string baseDoNome(const TObjvVetorial& v) {
    switch (v.tipo) {
        case 1: return v.subTipo == 5 ? foundation::TranslatePair("tubo", "pipe")
                                      : foundation::TranslatePair("poligono", "polygon");
        case 2: return foundation::TranslatePair("elipse", "ellipse");
        case 3: return foundation::TranslatePair("cubo", "cube");
        case 4: return foundation::TranslatePair("cilindro", "cylinder");
        case 6: case 27: return foundation::TranslatePair("retangulo", "rectangle");
        case 8: return foundation::TranslatePair("escala", "scale");
        case 9: return foundation::TranslatePair("texto", "text");
        case 17: return foundation::TranslatePair("retangulo3d", "rectangle3d");
        case 18: return foundation::TranslatePair("linha3d", "line3d");
        default: return {};
    }
}

// One row of the default colours; a field left empty stays unchanged.
struct Padrao {
    std::optional<TColor> linha, fundo, fundo2;
    std::optional<std::int32_t> largura, pincel, estilo;
    std::optional<std::uint8_t> tipoGradiente, gradiente;
};

// Kinds not listed return nullopt and keep every field; {} keeps a single field, so a pipe keeps
// its second fill colour and both gradient bytes.
std::optional<Padrao> padraoDe(const TObjvVetorial& v) {
    constexpr TColor cinza = 0x02D3D3D3, cinzaEscuro = 0x02AEAEAE, branco = 0x02FFFFFF;
    switch (v.tipo) {
        case 1:
            if (v.subTipo == 5) return Padrao{cinzaEscuro, 0x02EEEEEE, {}, 7, 0, 0, {}, {}};
            return Padrao{0x02EEEEEE, cinza, cinzaEscuro, 0, 0, 0, 0, 0};
        case 2: return Padrao{0, cinza, cinzaEscuro, 0, 0, 7, 3, 0};
        case 3: return Padrao{0, cinza, cinzaEscuro, 0, 0, 0, {}, 0};
        case 4: return Padrao{0, cinza, cinzaEscuro, 0, 0, 7, 4, 0};
        case 6: return Padrao{0x02000000, cinza, 0x02333333, 0, 0, 7, 1, 0};
        case 8: case 9: return Padrao{0, branco, {}, 0, 1, {}, {}, {}};
        case 17: return Padrao{0, platform::clBtnFace, {}, 0, 0, 0, {}, {}};
        case 18: return Padrao{0, branco, {}, 0, 0, 0, {}, {}};
        case 27: return Padrao{0, cinza, cinzaEscuro, 0, 0, 7, 0, 0};
        case 100: return Padrao{0, {}, {}, 7, 1, {}, {}, {}};
        case 101: return Padrao{0x808080, 0x808080, {}, 0, 0, {}, {}, {}};
        case 102: return Padrao{0, branco, {}, 0, 0, {}, {}, {}};
        case 105: return Padrao{0x8000, 0x8000, {}, 0, 0, {}, {}, {}};
        case 117: return Padrao{0, {}, {}, 0, 1, 0, {}, {}};
        default: return std::nullopt;
    }
}

template <class T, class U>
void aplica(const std::optional<T>& valor, U& campo) {
    if (valor) campo = U(*valor);
}

}  // namespace

// The automatic name is set first, so it is made even when soNome is true; the defaults and
// kind-specific settings follow only otherwise.
void TObjv::AplicaPadroesVetor(TObjvVetorial& v, bool soNome) {
    const std::string base = baseDoNome(v);
    if (!base.empty()) {
        // Both names of a new text are made before either is stored.
        const std::string nome = NomeAutomatico(base);
        const std::string extra = ExtraDe(v);
        // In these kinds the name is only the first '|' field of extra and the other fields are
        // kept: extra "a|100|0" on an ellipse becomes "elipse3|100|0" when "elipse2" is the
        // highest name.
        const bool trocaPrimeiroCampo =
            v.tipo == 27 || v.tipo == 2 || v.tipo == 4 || (v.tipo == 1 && v.subTipo == 5) || v.tipo == 8 || v.tipo == 9;
        if (!trocaPrimeiroCampo) {
            PoeExtra(v, nome);
        } else if (!extra.empty()) {
            const std::size_t barra = extra.find('|');
            PoeExtra(v, barra == std::string::npos ? nome : nome + extra.substr(barra));
        } else if (v.tipo == 8) {
            PoeExtra(v, nome + "|100|0|10|10");
        } else if (v.tipo == 9) {
            // Nothing is stored between the two calls, so both see the same names and give the
            // same result, such as "texto2|texto2".
            PoeExtra(v, nome + "|" + NomeAutomatico(base));
        } else {
            PoeExtra(v, nome);
        }
    }
    if (soNome) return;
    if (const auto p = padraoDe(v)) {
        aplica(p->linha, v.corLinha);
        aplica(p->fundo, v.corFundo);
        aplica(p->fundo2, v.corFundo2);
        aplica(p->largura, v.larguraLinha);
        aplica(p->pincel, v.estiloPincel);
        aplica(p->estilo, v.estiloLinha);
        aplica(p->tipoGradiente, v.tipoGradiente);
        aplica(p->gradiente, v.gradiente);
    }
    if (v.tipo == 102) v.marcaBloco = 171;
    if (v.tipo == 101) PoeExtra(v, "1");
    if (v.tipo == 105) PoeExtra(v, "1|||50 90");
}

// ---------------------------------------------------------------- template

void TObjv::IniciaModelo() {
    auto& m = ObjetoEmConstrucao;
    // Zeroing also clears the point and extra addresses; the fields set below make a new object a
    // kind 1 polygon on the current page with both link ends at -1.
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.tipo = 1;
    m.subTipo = 1;
    m.corLinha = 0x02000000;
    m.corFundo = 0x02FFFFFF;
    m.corFundo2 = 0x02404040;
    m.larguraLinha = 3;
    m.visivel.set("1");
    m.tipoGradiente = 1;
    m.ligaObjetoA = m.ligaObjetoB = m.ligaPinoA = m.ligaPinoB = -1;
    m.entradas = 2;
    m.saidas = 1;
    m.objetoPagina = -1;
    m.estado = -1;
    m.pagina = PaginaAtual;
}

void TObjv::AcrescentaPontoModelo(std::int32_t x, std::int32_t y) {
    auto& m = ObjetoEmConstrucao;
    // The point is appended at index numPontos, or at 0 if the count is negative, shifted by the
    // vector offset; the page follows the current page.
    GravaPontoVetor(std::max(std::int32_t{m.numPontos}, 0), m, x, y, DeslocVetorX, DeslocVetorY);
    m.pagina = PaginaAtual;
}

void TObjv::PoePontoModelo(std::int32_t x, std::int32_t y, std::int32_t i) {
    auto& m = ObjetoEmConstrucao;
    GravaPontoVetor(i, m, x, y, DeslocVetorX, DeslocVetorY);
    m.pagina = PaginaAtual;
}

// A zeroed item is appended before the defaults are applied, so NomeAutomatico sees it, but with
// empty extra and kind 0 it adds no name.
void TObjv::CriaVetorDoModelo() {
    auto& m = ObjetoEmConstrucao;
    if (UltimosPontosIguais(m)) RemoveUltimoPonto(m);
    TObjvVetorial* novo = NovoVetor("list obj 5");
    AplicaPadroesVetor(m, false);
    // The template's bytes, including its point and extra addresses, become the new object;
    // EsqueceModelo then clears the template's copies of those addresses.
    std::memcpy(novo, &m, sizeof m);
    // A new cube gets point 2 set to (0, 30), and its array grows to at least three points.
    if (novo->tipo == 3) GravaPontoVetor(2, *novo, 0, 30, 0, 0);
    VetorAtual = ListaVetores->count - 1;
    if (setaDeSalto(m)) m.corLinha = 0x800000;
    EsqueceModelo();
}

void TObjv::LiberaModelo() { LiberaMemoriaVetor(ObjetoEmConstrucao); }

void TObjv::EsqueceModelo() {
    auto& m = ObjetoEmConstrucao;
    m.pontos = m.extra = 0;
    m.numPontos = m.tamExtra = 0;
}

// ---------------------------------------------------------------- deleting

void TObjv::ApagaVetorOuPonto(std::int32_t i) {
    if (!ListaVetores || i < 0 || i >= ListaVetores->count) return;
    auto* v = VetorPorIndice(i);
    // A CodigoToque below 10, or an object with fewer than three points, deletes the whole object;
    // otherwise CodigoToque - 10 is the point to remove.
    if (CodigoToque < 10 || v->numPontos < 3) {
        LiberaMemoriaVetor(*v);
        ListaVetores->DeleteRange(i, 1, true);
        // Links to the deleted object become -1 and higher indices drop by one: deleting 3 maps 3
        // to -1 and 5 to 4, and keeps 2.
        RenumeraLigacoes([i](std::int32_t e) { return e == i ? -1 : e > i ? e - 1 : e; });
        return;
    }
    const std::int32_t k = CodigoToque - 10;
    TObjvPonto* p = PontosDe(*v);
    if (!p || k >= v->numPontos) return;
    if (k == 0) v->ligaObjetoA = v->ligaPinoA = -1;
    if (k == v->numPontos - 1) v->ligaObjetoB = v->ligaPinoB = -1;
    // CodigoToque 12 on five points removes point 2: points 3 and 4 move down, and the array is
    // resized to four points.
    std::memmove(p + k, p + k + 1, std::size_t(v->numPontos - k - 1) * sizeof(TObjvPonto));
    --v->numPontos;
    v->pontos = platform::guestAddress(platform::arenaResize(p, std::size_t(v->numPontos) * sizeof(TObjvPonto)));
}

void TObjv::LimpaVetores() {
    if (!ListaVetores) return;
    // Kept objects' points and extra bytes belong to another owner now.
    if (!MantemObjetos)
        for (std::int32_t i = 0; i < ListaVetores->count; ++i) LiberaMemoriaVetor(*VetorPorIndice(i));
    delete ListaVetores;
    ListaVetores = nullptr;
}

}  // namespace drawing
