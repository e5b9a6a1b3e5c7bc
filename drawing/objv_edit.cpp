// The object view's editing operations on page objects: append and read
// back records, delete, copy and paste (with their data blocks), add with
// the event, bring to front, send to back, load into the properties, the
// zoom writer and the visibility of the selected vector objects.
#include <algorithm>
#include <cstring>
#include <vector>

#include "drawing/objv.h"
#include "drawing/objv_geometry.h"
#include "foundation/round_int32.h"

namespace drawing {

using platform::TRect;

namespace {

// Page objects marked for deletion carry this much more in their Tipo.
constexpr std::int16_t kMarcaApagar = 5000;

// A coordinate moved by a step, kept to 32 bits (a huge grid stops at the edge).
std::int32_t deslocaPonto(std::int32_t v, std::int32_t passo) { return foundation::Clamp32(std::int64_t{v} + passo); }

// Turns a stored 32-bit `dados` value back into a host pointer. The lists keep blocks as values
// from platform::guestAddress, and every access to a block goes through here.
void* blocoDe(std::uint32_t dados) { return platform::hostPointer(dados); }

}  // namespace

// Adds an object through oAdiciona with the record's corners, then overwrites the whole new object
// with the record. Every field comes from the record, including tipo, pagina and the `dados` block
// value.
void TObjv::Acrescenta(const TObjvObjeto& registro) {
    const TObjvObjeto copia = registro;  // the record may lie in the list that grows
    TObjvObjeto* o = oAdiciona(copia.x1, copia.y1, copia.x2, copia.y2);
    std::memcpy(static_cast<void*>(o), &copia, sizeof(TObjvObjeto));
}

// Copies the object at `objeto` byte for byte into `registro`. The index is passed to
// ObjetoPorIndice as given.
void TObjv::Retorna(std::int32_t objeto, TObjvObjeto& registro) {
    std::memcpy(static_cast<void*>(&registro), ObjetoPorIndice(objeto), sizeof(TObjvObjeto));
}

// Deletes the block selection (ListaBloco) when it holds entries, and otherwise the single marked
// object. Each doomed object is tagged by adding kMarcaApagar to its tipo. The index map is built
// while the old indices still hold, then the tagged objects are removed and the links renumbered.
void TObjv::Apaga() {
    // Nothing to do without objects, or with neither a marked object nor a block selection.
    if (numObjs_ == 0 || (marcado_ == 0 && ListaBloco.count == 0)) return;
    const auto marca = [this](std::int32_t i) {
        // Indices outside 1..numObjs_ are skipped, so a stale selection entry deletes nothing.
        if (i >= 1 && i <= numObjs_) ObjetoPorIndice(i)->tipo = std::int16_t(ObjetoPorIndice(i)->tipo + kMarcaApagar);
    };
    if (ListaBloco.count > 0)
        for (std::int32_t k = 0; k < ListaBloco.count; ++k) marca(*ListaBloco.Item<std::int32_t>(k));
    else
        marca(marcado_);
    // Where each page object goes: its new index, 0 when it is deleted.
    std::vector<std::int32_t> novoIndice(std::size_t(numObjs_) + 1, 0);
    // For example, with four objects where object 2 is tagged, the map becomes {_, 1, 0, 2, 3}.
    for (std::int32_t i = 1, n = 0; i <= numObjs_; ++i)
        if (ObjetoPorIndice(i)->tipo < kMarcaApagar) novoIndice[std::size_t(i)] = ++n;
    // The loop advances only past kept objects, so the object that takes slot i after a removal is
    // tested as well.
    for (std::int32_t i = 1; i <= numObjs_;) {
        if (ObjetoPorIndice(i)->tipo >= kMarcaApagar) ApagaSimples(i, 1);
        else ++i;
    }
    // Uses the map from before the removal, because the link ends still hold the old indices.
    RenumeraLigacoesDePagina(novoIndice);
    for (std::int32_t i = 1; i <= numObjs_; ++i)
        if (ObjetoPorIndice(i)->tipo >= kMarcaApagar) ObjetoPorIndice(i)->tipo = std::int16_t(ObjetoPorIndice(i)->tipo - kMarcaApagar);
    // Both selections named old indices, so they are cleared.
    marcado_ = 0;
    ListaBloco.SetCount(0);
}

// Compacts ListaLigacoes in place; each entry holds two int32 ends.
void TObjv::RenumeraLigacoesDePagina(const std::vector<std::int32_t>& novoIndice) {
    // An arrow to or from a deleted object goes with it; the others follow
    // their objects. Ends that named no object stay as they were.
    const auto novo = [&novoIndice](std::int32_t e) {
        // Only ends in 1..numObjs_ (the map's range) are translated; any other value passes
        // through unchanged.
        return e >= 1 && std::size_t(e) < novoIndice.size() ? novoIndice[std::size_t(e)] : e;
    };
    std::int32_t mantidas = 0;
    for (std::int32_t k = 0; k < ListaLigacoes.count; ++k) {
        const auto* l = ListaLigacoes.Item<std::int32_t>(k);
        const std::int32_t a = novo(l[0]), b = novo(l[1]);
        // A link is dropped when either end maps to 0.
        if (a == 0 || b == 0) continue;
        // The write slot `mantidas` never passes the read slot `k`, so compacting in place never
        // overwrites an entry that has not been read yet.
        auto* destino = ListaLigacoes.Item<std::int32_t>(mantidas++);
        destino[0] = a;
        destino[1] = b;
    }
    ListaLigacoes.SetCount(mantidas);
}

// Fills ListaCopiaObjetos with copies of the selected objects. Each copy owns its own arena block
// of Tamanho bytes, and blocks already held by the list are reused where possible.
void TObjv::Copia() {
    std::vector<std::int32_t> membros;
    for (std::int32_t k = 0; k < ListaBloco.count; ++k) membros.push_back(*ListaBloco.Item<std::int32_t>(k));
    // Without a block selection, the marked object alone is copied.
    if (membros.empty() && marcado_ >= 1) membros.push_back(marcado_);
    membros.erase(std::remove_if(membros.begin(), membros.end(), [this](std::int32_t i) { return i < 1 || i > numObjs_; }),
                  membros.end());
    // When nothing valid is selected, the previous copy list stays as it was.
    if (membros.empty()) return;
    const std::int32_t n = std::int32_t(membros.size());
    // Entries past the new count give their blocks back; the others keep
    // theirs for the copy.
    for (std::int32_t k = n; k < ListaCopiaObjetos.count; ++k) {
        auto* e = ListaCopiaObjetos.Item<TObjvObjeto>(k);
        platform::arenaFree(blocoDe(e->dados));
        e->dados = 0;
    }
    // Entries at `antes` and beyond are new after SetCount and have no block to reuse.
    const std::int32_t antes = ListaCopiaObjetos.count;
    ListaCopiaObjetos.SetCount(n);
    for (std::int32_t k = 0; k < n; ++k) {
        auto* e = ListaCopiaObjetos.Item<TObjvObjeto>(k);
        const std::uint32_t bloco = k < antes ? e->dados : 0;
        const TObjvObjeto& fonte = *ObjetoPorIndice(membros[std::size_t(k)]);
        // The raw copy brings in the source object's own block value, so `dados` is reset before
        // the entry gets its own block.
        std::memcpy(static_cast<void*>(e), &fonte, sizeof(TObjvObjeto));
        // The copy list owns its blocks (it frees them): without a size
        // there is no block to own.
        e->dados = 0;
        // With Tamanho 0, a block reused from an earlier copy is freed and the entry keeps none.
        if (Tamanho == 0) {
            platform::arenaFree(blocoDe(bloco));
            continue;
        }
        void* destino = blocoDe(bloco);
        // An old block is kept only if it holds at least Tamanho bytes; otherwise it is replaced
        // by a new one.
        if (!destino || platform::arenaBlockSize(destino) < Tamanho) {
            platform::arenaFree(destino);
            destino = platform::arenaAllocate(Tamanho);
        }
        // A source without a block gives a zero-filled block.
        if (fonte.dados) std::memcpy(destino, blocoDe(fonte.dados), Tamanho);
        else std::memset(destino, 0, Tamanho);
        e->dados = platform::guestAddress(destino);
    }
}

// Pastes the copy list as new objects at the end of the list and selects them. A single pasted
// object becomes the marked object; several become the block selection.
void TObjv::Cola() {
    const std::int32_t n = ListaCopiaObjetos.count;
    if (n == 0) return;
    // Calls mm for each object of the old selection before that selection is replaced.
    if (ListaBloco.count > 0)
        for (std::int32_t k = 0; k < ListaBloco.count; ++k) mm(*ListaBloco.Item<std::int32_t>(k));
    else if (marcado_ != 0)
        mm(marcado_);
    // ListaBloco is filled at the loop's end, so that entry k-1 holds the object made from copy
    // entry k-1.
    ListaBloco.SetCount(n);
    const auto* ultimo = ListaCopiaObjetos.Item<TObjvObjeto>(n - 1);
    // The redraw area starts at the last entry's corners before they are shifted, and then grows
    // to take in each pasted object.
    TRect area = {ultimo->x1, ultimo->y1, ultimo->x2, ultimo->y2};
    const std::int32_t gx = foundation::RoundHalfEven32(GradeXr), gy = foundation::RoundHalfEven32(GradeYr);
    // Page -1 is stored as page 0.
    const std::int16_t pagina = PaginaAtual == -1 ? 0 : PaginaAtual;
    std::int32_t novo = 0;
    // Copy entries are added from last to first, so entry n-1 gets the lowest new index.
    for (std::int32_t k = n; k >= 1; --k) {
        oAdiciona(0, 0, 0, 0);
        novo = numObjs_;
        auto* e = ListaCopiaObjetos.Item<TObjvObjeto>(k - 1);
        // The shifted corners are written back into the copy list. With a grid of 10, three pastes
        // on the same page land 10, 20 and 30 units away from the copied objects.
        if (e->pagina == PaginaAtual) {  // repeated pastes cascade
            e->x1 = deslocaPonto(e->x1, gx), e->x2 = deslocaPonto(e->x2, gx);
            e->y1 = deslocaPonto(e->y1, gy), e->y2 = deslocaPonto(e->y2, gy);
        }
        TObjvObjeto* o = ObjetoPorIndice(novo);
        std::memcpy(static_cast<void*>(o), e, sizeof(TObjvObjeto));
        o->pagina = pagina;
        // The entry's block stays the copy list's: the new object gets its own.
        o->dados = 0;
        // With EventoAdic set, tipo_ and corFrente_ carry the entry's values while the handler
        // runs.
        if (EventoAdic) {
            tipo_ = e->tipo;
            corFrente_ = e->corFrente;
        }
        // The handler can supply the new object's block through `dados`; null leaves it without
        // one.
        if ((Tamanho != 0 || EventoAdic) && OnAdicionaBloco) {
            char* dados = nullptr;
            OnAdicionaBloco(this, novo, dados);
            ObjetoPorIndice(novo)->dados = dados ? platform::guestAddress(dados) : 0;
        }
        // Both pointers are fetched again after the handler has run.
        o = ObjetoPorIndice(novo);
        e = ListaCopiaObjetos.Item<TObjvObjeto>(k - 1);
        if (Tamanho != 0) {
            // When the handler gave no block, one of Tamanho bytes is allocated, and the entry's
            // data is copied into it.
            if (o->dados == 0) o->dados = platform::guestAddress(platform::arenaAllocate(Tamanho));
            if (e->dados) std::memcpy(blocoDe(o->dados), blocoDe(e->dados), Tamanho);
        }
        *ListaBloco.Item<std::int32_t>(k - 1) = novo;
        area = {std::min(area.Left, std::int32_t{o->x1}), std::min(area.Top, std::int32_t{o->y1}),
                std::max(area.Right, std::int32_t{o->x2}), std::max(area.Bottom, std::int32_t{o->y2})};
    }
    if (n == 1) {
        ListaBloco.SetCount(0);
        marcado_ = novo;
    }
    // Volta puts ModoRedesenho back to 0 when Cola returns, even if DesenhaPagina throws.
    struct Volta {
        TObjv* v;
        ~Volta() { v->ModoRedesenho = 0; }
    } volta{this};
    // The page-space area is moved into client space by subtracting the scroll origin (XEsquerda,
    // YTopo).
    AreaRedesenho1 = DeslocaRetangulo(area, -std::int64_t{XEsquerda}, -std::int64_t{YTopo});
    ModoRedesenho = 1;
    DesenhaPagina(0, 0, LarguraCliente() - 1, AlturaCliente() - 1);
}

// Appends an object with the given kind, page and corners, then calls ChamaOnAdiciona. It returns
// the object count from before the add, which is one less than the new object's index.
std::int32_t TObjv::Adiciona1(std::int32_t tipo, std::int32_t pagina, std::int32_t x1, std::int32_t y1,
                              std::int32_t x2, std::int32_t y2) {
    const std::int32_t antes = numObjs_;
    TObjvObjeto* o = oAdiciona(x1, y1, x2, y2);
    const std::int32_t i = numObjs_;
    // The corners are written again after oAdiciona, and the remaining fields are set before
    // ChamaOnAdiciona sees the object.
    o->x1 = x1, o->y1 = y1, o->x2 = x2, o->y2 = y2;
    o->tipo = std::int16_t(tipo);
    // Page -1 is stored as page 0.
    o->pagina = std::int16_t(pagina == -1 ? 0 : pagina);
    ChamaOnAdiciona(i);
    return antes;
}

// Moves the marked object to the last index and shifts the objects after it down by one. With m =
// 2 and four objects, the map is {_, 1, 4, 2, 3}. Links follow through RenumeraLigacoesDePagina,
// and the object stays marked at its new index.
void TObjv::ParaFrente() {
    const std::int32_t m = marcado_;
    // Does nothing when no valid object is marked or it is already last.
    if (m < 1 || m >= numObjs_) return;
    const TObjvObjeto guardado = *ObjetoPorIndice(m);
    for (std::int32_t i = m; i < numObjs_; ++i) *ObjetoPorIndice(i) = *ObjetoPorIndice(i + 1);
    *ObjetoPorIndice(numObjs_) = guardado;
    std::vector<std::int32_t> novoIndice(std::size_t(numObjs_) + 1);
    for (std::int32_t i = 1; i <= numObjs_; ++i) novoIndice[std::size_t(i)] = i < m ? i : i == m ? numObjs_ : i - 1;
    RenumeraLigacoesDePagina(novoIndice);
    marcado_ = numObjs_;
    ReDesenhaMarcado();
}

// Moves the marked object to index 1 and shifts the objects before it up by one. With m = 3 and
// four objects, the map is {_, 2, 3, 1, 4}.
void TObjv::ParaTras() {
    const std::int32_t m = marcado_;
    // Does nothing when no valid object is marked or it is already first.
    if (m <= 1 || m > numObjs_) return;
    const TObjvObjeto guardado = *ObjetoPorIndice(m);
    for (std::int32_t i = m; i > 1; --i) *ObjetoPorIndice(i) = *ObjetoPorIndice(i - 1);
    *ObjetoPorIndice(1) = guardado;
    std::vector<std::int32_t> novoIndice(std::size_t(numObjs_) + 1);
    for (std::int32_t i = 1; i <= numObjs_; ++i) novoIndice[std::size_t(i)] = i > m ? i : i == m ? 1 : i + 1;
    RenumeraLigacoesDePagina(novoIndice);
    marcado_ = 1;
    ReDesenhaMarcado();
}

// Loads object Objeto into the property fields. 0 means none; an index out of range is reset to 0
// and nothing is loaded.
void TObjv::Le() {
    if (Objeto == 0) return;
    if (Objeto < 0 || Objeto > numObjs_) {
        Objeto = 0;
        return;
    }
    TObjvObjeto& o = *ObjetoPorIndice(Objeto);
    // A tipo of 0 is raised to 1 in the object itself before it is read.
    if (o.tipo == 0) o.tipo = 1;
    tipo_ = o.tipo;
    titulo_ = o.titulo.str();
    corFrente_ = o.corFrente;
    corFundo_ = o.corFundo;
    texto_ = o.texto.str();
    borda_ = o.borda;
    ox1_ = o.x1, oy1_ = o.y1, ox2_ = o.x2, oy2_ = o.y2;
}

// A zoom of 0 is stored as 1. Without a canvas target only the zoom is stored; otherwise the whole
// canvas is cleared with Color and the page is redrawn.
void TObjv::SetZoom(std::int32_t z) {
    zoom_ = z == 0 ? 1 : z;
    auto& c = Canvas();
    if (!c.target()) return;
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = Color;
    c.FillRect({0, 0, c.target()->width(), c.target()->height()});
    DesenhaPagina(0, 0, LarguraCliente() - 1, AlturaCliente() - 1);
}

// Sets the `visivel` text of each vector object whose index is in SelecaoVetores. A null list does
// nothing, and indices for which VetorPorIndice gives null are skipped.
void TObjv::PoeVisivelSelecao(std::string_view texto) {
    if (!SelecaoVetores) return;
    for (std::int32_t k = 0; k < SelecaoVetores->count; ++k)
        if (TObjvVetorial* v = VetorPorIndice(*SelecaoVetores->Item<std::int32_t>(k)); v && ContaVetores() > 0)
            v->visivel.set(texto);
}

}  // namespace drawing
