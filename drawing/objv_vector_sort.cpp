// Sorting the view's vector objects by their first point (top to bottom, then
// left to right) into the order the list's own middle-pivot quicksort leaves
// them in, whose exchanges decide the order of the objects on one point;
// every link end follows its object.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drawing/objv.h"

namespace drawing {

namespace {

// One partition of the list's quicksort over [lo, hi] around the pivot key:
// i moves up past keys below the pivot (`abaixo`), j down past keys above it
// (`acima`), and the two keys where both stop are exchanged, until i and j
// cross; they are left where the loop leaves them. While the stretch between
// them is long, the stops are found a block at a time, with no branch per
// key, and the k-th stop of a left block is exchanged with the k-th stop of a
// right block: these are the loop's own pairs, since every left block lies
// wholly below every right one, with at least one key between them, and the
// keys between the pairs are still untouched when they are compared. What is
// left when the blocks meet is scanned key by key. Not inlined, so that the
// blocks' stops stay out of the frames of the recursion, which may go as deep
// as the list's.
template <class T, class Abaixo, class Acima>
[[gnu::noinline]] void particionaComoALista(T* w, std::int32_t& i, std::int32_t& j, Abaixo abaixo, Acima acima) {
    constexpr std::int32_t kBloco = 64;
    std::uint8_t paradasE[kBloco], paradasD[kBloco];
    std::int32_t tamE = 0, tamD = 0;  // the blocks in hand: [i, i + tamE) and (j - tamD, j]
    std::int32_t numE = 0, numD = 0;  // their stops not yet paired,
    std::int32_t iniE = 0, iniD = 0;  // from these
    for (;;) {
        if (numE == 0) {
            i += tamE;
            tamE = 0;
        }
        if (numD == 0) {
            j -= tamD;
            tamD = 0;
        }
        const std::int32_t livre = j - i + 1 - tamE - tamD;  // keys not yet compared
        const bool novoE = tamE == 0, novoD = tamD == 0;
        if (novoE && novoD) {
            if (livre < 3) break;
            tamE = std::min(kBloco, (livre - 1) / 2);
            tamD = std::min(kBloco, livre - 1 - tamE);
        } else if (novoE) {
            if (livre < 2) break;
            tamE = std::min(kBloco, livre - 1);
        } else {
            if (livre < 2) break;
            tamD = std::min(kBloco, livre - 1);
        }
        if (novoE) {
            iniE = 0;
            for (std::int32_t t = 0; t < tamE; ++t) {
                paradasE[numE] = std::uint8_t(t);
                numE += !abaixo(w[i + t]);
            }
        }
        if (novoD) {
            iniD = 0;
            for (std::int32_t t = 0; t < tamD; ++t) {
                paradasD[numD] = std::uint8_t(t);
                numD += !acima(w[j - t]);
            }
        }
        const std::int32_t m = std::min(numE, numD);
        for (std::int32_t k = 0; k < m; ++k) std::swap(w[i + paradasE[iniE + k]], w[j - paradasD[iniD + k]]);
        numE -= m;
        numD -= m;
        iniE += m;
        iniD += m;
    }
    // Every pair so far lay at least two apart, so the loop goes on scanning.
    if (numE > 0) i += paradasE[iniE];
    if (numD > 0) j -= paradasD[iniD];
    do {
        while (abaixo(w[i])) ++i;
        while (acima(w[j])) --j;
        if (i <= j) {
            std::swap(w[i], w[j]);
            ++i;
            --j;
        }
    } while (i <= j);
}

// A stretch this short whose keys all differ is sorted directly: the
// quicksort cannot leave it in another order.
constexpr std::int32_t kFaixaCurta = 16;

template <class T, class Ordem>
[[gnu::noinline]] bool ordenaFaixaCurtaSemEmpates(T* w, std::int32_t lo, std::int32_t hi, const Ordem& ordem) {
    T ordenada[kFaixaCurta];
    const std::int32_t tam = hi - lo + 1;
    for (std::int32_t t = 0; t < tam; ++t) {
        const T c = w[lo + t];
        std::int32_t k = t;
        for (; k > 0 && ordem.menor(c, ordenada[k - 1]); --k) ordenada[k] = ordenada[k - 1];
        ordenada[k] = c;
    }
    for (std::int32_t t = 1; t < tam; ++t)
        if (ordem.mesmaChave(ordenada[t - 1], ordenada[t])) return false;
    std::copy(ordenada, ordenada + tam, w + lo);
    return true;
}

// The list's middle-pivot quicksort (foundation::TIMem32::QuickSortWith) step
// by step: the same pivots, the same comparisons and exchanges, the same
// halves; only stretches without equal keys, whose order is then the sorted
// one, may be sorted another way.
template <class T, class Ordem>
void ordenaComoALista(T* w, std::int32_t lo, std::int32_t hi, const Ordem& ordem) {
    std::int32_t i;
    do {
        if (hi - lo < kFaixaCurta && ordenaFaixaCurtaSemEmpates(w, lo, hi, ordem)) return;
        i = lo;
        std::int32_t j = hi;
        const T pivo = w[(std::int64_t{lo} + hi) / 2];
        particionaComoALista(w, i, j, ordem.abaixoDe(pivo), ordem.acimaDe(pivo));
        if (lo < j) ordenaComoALista(w, lo, j, ordem);
        lo = i;
    } while (i < hi);
}

// Keys packed with their index in one word (see ordenaChavesDosVetores).
struct OrdemDasPalavras {
    std::uint64_t mascara;  // the index bits
    bool menor(std::uint64_t a, std::uint64_t b) const { return a < b; }
    bool mesmaChave(std::uint64_t a, std::uint64_t b) const { return (a ^ b) <= mascara; }
    auto abaixoDe(std::uint64_t pivo) const {
        return [limite = pivo & ~mascara](std::uint64_t c) { return c < limite; };
    }
    auto acimaDe(std::uint64_t pivo) const {
        return [limite = pivo | mascara](std::uint64_t c) { return c > limite; };
    }
};

// A point's two coordinates, sign bits flipped, as one number beside the index.
struct ChaveLarga {
    std::uint64_t ponto;
    std::int32_t origem;
};
struct OrdemDasChavesLargas {
    bool menor(const ChaveLarga& a, const ChaveLarga& b) const {
        return a.ponto < b.ponto || (a.ponto == b.ponto && a.origem < b.origem);
    }
    bool mesmaChave(const ChaveLarga& a, const ChaveLarga& b) const { return a.ponto == b.ponto; }
    auto abaixoDe(const ChaveLarga& pivo) const {
        return [limite = pivo.ponto](const ChaveLarga& c) { return c.ponto < limite; };
    }
    auto acimaDe(const ChaveLarga& pivo) const {
        return [limite = pivo.ponto](const ChaveLarga& c) { return c.ponto > limite; };
    }
};

// The first point of a record; (0, 0) for one without points.
TObjvPonto primeiroPontoParaOrdem(const TObjvVetorial& v) {
    const TObjvPonto* p = PontosDe(v);
    return p && v.numPontos > 0 ? p[0] : TObjvPonto{0, 0};
}

// Sorts the keys as the list's quicksort does; `origem[t]` is then the index
// before the sort of the record that goes to place t. Each key is packed
// into one word, (y - least y, x - least x, index) from the top bits down,
// when the three fit in 64 bits: the word order is then the key order with
// ties taken apart by the index, and a key below (above) the pivot's is a
// word below (above) every word of the pivot's key, so the loop compares as
// it would compare the points. Otherwise the keys are a point's two
// coordinates, sign bits flipped, as one 64-bit number beside the index.
void ordenaChavesDosVetores(const TObjvVetorial* registros, std::int32_t n, std::vector<std::int32_t>& origem) {
    std::vector<std::uint64_t> palavras(static_cast<std::size_t>(n));
    auto* base = reinterpret_cast<char*>(palavras.data());
    // The first points lie apart from the records: each is asked for a few
    // records ahead, so that the reads overlap. They wait in the words' room.
    constexpr std::int32_t kAdiante = 16;
    for (std::int32_t i = 0; i < std::min(n, kAdiante); ++i) __builtin_prefetch(PontosDe(registros[i]));
    std::int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    for (std::int32_t i = 0; i < n; ++i) {
        if (i + kAdiante < n) __builtin_prefetch(PontosDe(registros[i + kAdiante]));
        const TObjvPonto p = primeiroPontoParaOrdem(registros[i]);
        std::memcpy(base + std::size_t(i) * 8, &p, 8);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const int bitsI = std::bit_width(std::uint32_t(n - 1));
    const int bitsX = std::bit_width(std::uint32_t(std::int64_t{maxX} - minX));
    const int bitsY = std::bit_width(std::uint32_t(std::int64_t{maxY} - minY));
    auto ponto = [base](std::int32_t i) {
        TObjvPonto p;
        std::memcpy(&p, base + std::size_t(i) * 8, 8);
        return p;
    };
    if (bitsI + bitsX + bitsY <= 64) {
        std::uint64_t* w = palavras.data();
        const int deslocY = bitsX + bitsI;  // at most 32 + 31
        for (std::int32_t i = 0; i < n; ++i) {
            const TObjvPonto p = ponto(i);
            const std::uint64_t palavra = std::uint64_t(std::uint32_t(p.y) - std::uint32_t(minY)) << deslocY |
                                          std::uint64_t(std::uint32_t(p.x) - std::uint32_t(minX)) << bitsI |
                                          std::uint64_t(i);
            std::memcpy(w + i, &palavra, 8);
        }
        const std::uint64_t mascara = (std::uint64_t{1} << bitsI) - 1;
        ordenaComoALista(w, 0, n - 1, OrdemDasPalavras{mascara});
        for (std::int32_t t = 0; t < n; ++t) origem[std::size_t(t)] = std::int32_t(w[t] & mascara);
        return;
    }
    std::vector<ChaveLarga> k(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        const TObjvPonto p = ponto(i);
        k[std::size_t(i)] = ChaveLarga{(std::uint64_t{std::uint32_t(p.y) ^ 0x80000000u} << 32) | (std::uint32_t(p.x) ^ 0x80000000u), i};
    }
    ordenaComoALista(k.data(), 0, n - 1, OrdemDasChavesLargas{});
    for (std::int32_t t = 0; t < n; ++t) origem[std::size_t(t)] = k[std::size_t(t)].origem;
}

// Each record moves once, along the cycles of the permutation, and a link's
// ends are renumbered where it lands. The cycles are listed first, so that
// the moves can ask for the records they will read some moves ahead: within
// a cycle record passos[t + 1] goes to passos[t], and the first one to the
// last.
void moveVetoresParaAOrdem(TObjvVetorial* registros, std::int32_t n, const std::vector<std::int32_t>& origem) {
    std::vector<std::int32_t> posicao(std::size_t(n), 0);
    bool mudou = false;
    for (std::int32_t t = 0; t < n; ++t) {
        posicao[std::size_t(origem[std::size_t(t)])] = t;
        mudou |= origem[std::size_t(t)] != t;
    }
    if (!mudou) return;
    auto segueObjetos = [&](TObjvVetorial& v) {
        if (v.tipo != 5) return;
        if (v.ligaObjetoA >= 0 && v.ligaObjetoA < n) v.ligaObjetoA = posicao[std::size_t(v.ligaObjetoA)];
        if (v.ligaObjetoB >= 0 && v.ligaObjetoB < n) v.ligaObjetoB = posicao[std::size_t(v.ligaObjetoB)];
    };
    std::vector<char> feito(std::size_t(n), 0);
    std::vector<std::int32_t> passos, fins;
    passos.reserve(std::size_t(n));
    for (std::int32_t inicio = 0; inicio < n; ++inicio) {
        if (feito[std::size_t(inicio)]) continue;
        if (origem[std::size_t(inicio)] == inicio) {
            segueObjetos(registros[inicio]);
            continue;
        }
        for (std::int32_t j = inicio; !feito[std::size_t(j)]; j = origem[std::size_t(j)]) {
            feito[std::size_t(j)] = 1;
            passos.push_back(j);
        }
        fins.push_back(std::int32_t(passos.size()));
    }
    // The record read kLonge moves ahead is asked for, every cache line of it.
    // The requests stay in the loops: a function made only of them counts as
    // doing nothing, and its calls are dropped.
    constexpr std::size_t kLonge = 8;
    const std::size_t total = passos.size();
    auto adiante = [&](std::size_t t) {
        return reinterpret_cast<const char*>(&registros[passos[std::min(t, total - 1)]]);
    };
    constexpr int kLinhas[] = {0, 64, 128, 192, kTamanhoVetorial - 1};
    for (std::size_t t = 0; t < kLonge; ++t)
        for (const int b : kLinhas) __builtin_prefetch(adiante(t) + b);
    char guardado[kTamanhoVetorial];
    std::size_t t = 0;
    for (const std::int32_t fim : fins) {
        std::memcpy(guardado, &registros[passos[t]], kTamanhoVetorial);
        for (; t + 1 < std::size_t(fim); ++t) {
            for (const int b : kLinhas) __builtin_prefetch(adiante(t + kLonge) + b);
            std::memcpy(&registros[passos[t]], &registros[passos[t + 1]], kTamanhoVetorial);
            segueObjetos(registros[passos[t]]);
        }
        std::memcpy(&registros[passos[t]], guardado, kTamanhoVetorial);
        segueObjetos(registros[passos[t]]);
        ++t;
    }
}

}  // namespace

void TObjv::OrdenaVetores() {
    const std::int32_t n = ContaVetores();
    if (n > 1) {
        // The keys are put in the order of the list's own quicksort, whose
        // exchanges are exactly those of the whole records; the records then
        // move once, and every link end follows its object as the
        // per-exchange renumbering would have made it.
        auto* registros = reinterpret_cast<TObjvVetorial*>(ListaVetores->data);
        std::vector<std::int32_t> origem(std::size_t(n), 0);
        ordenaChavesDosVetores(registros, n, origem);
        moveVetoresParaAOrdem(registros, n, origem);
    }
    delete SelecaoVetores;
    SelecaoVetores = nullptr;
}

}  // namespace drawing
