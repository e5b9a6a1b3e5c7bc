// The vector stream: the writer and reader of a view's vector objects, the
// single-object form with the copy buffer and paste, and the object file (the
// stream followed by a 4-byte random trailer).
//
// Stream: u32 record size (231 when written here), then per object the
// record, its points (8 bytes each) and its extra bytes; no object count.
#include <algorithm>
#include <cstring>

#include "drawing/objv.h"
#include "foundation/round_int32.h"
#include "foundation/translation.h"
#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"

namespace drawing {

namespace {

std::uint32_t leU32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void poeU32(std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

std::size_t tamanhoForma(const TObjvVetorial& v) {
    return kTamanhoVetorial + (v.numPontos > 0 ? std::size_t(v.numPontos) * sizeof(TObjvPonto) : 0) +
           (v.tamExtra > 0 ? std::size_t(v.tamExtra) : 0);
}

// Appends the record, its points and its extra bytes at `destino`; returns the end.
char* copiaForma(char* destino, const TObjvVetorial& v) {
    std::memcpy(destino, &v, kTamanhoVetorial);
    destino += kTamanhoVetorial;
    // A count without memory (none is made here) leaves its bytes zero.
    if (v.numPontos > 0) {
        const std::size_t n = std::size_t(v.numPontos) * sizeof(TObjvPonto);
        if (v.pontos) std::memcpy(destino, PontosDe(v), n);
        destino += n;
    }
    if (v.tamExtra > 0) {
        if (v.extra) std::memcpy(destino, platform::hostPointer(v.extra), std::size_t(v.tamExtra));
        destino += v.tamExtra;
    }
    return destino;
}

}  // namespace

// ---------------------------------------------------------------- random bytes

std::uint64_t TObjvAleatorio::Proximo() {
    // xorshift64*: fast, and any seed gives a full-period sequence.
    std::uint64_t x = estado_;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    estado_ = x ? x : 0x9E3779B97F4A7C15ull;
    return x * 0x2545F4914F6CDD1Dull;
}

void TObjvAleatorio::Preenche(std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        std::uint64_t r = Proximo();
        for (int k = 0; k < 8 && n > 0; ++k, --n, r >>= 8) {
            const std::uint32_t b = std::uint32_t(r & 0xFF);
            *p++ = std::uint8_t((b * 255u) >> 8);  // 0..254
        }
    }
}

std::uint32_t TObjvAleatorio::Valor() {
    return std::uint32_t(((Proximo() >> 32) * 0xFFFFFFFFull) >> 32);  // 0..4294967294
}

// ---------------------------------------------------------------- stream

std::string TObjv::GravaVetores(std::int32_t pagina) {
    if (ContaVetores() == 0) return {};
    const std::int32_t n = ListaVetores->count;
    auto escrito = [&](const TObjvVetorial& v) { return !v.vinculadoEstado && (pagina == -1 || v.pagina == pagina); };
    std::size_t total = 4;
    for (std::int32_t i = 0; i < n; ++i) {
        const auto& v = *static_cast<const TObjvVetorial*>(ListaVetores->ItemAddress(i));
        if (escrito(v)) total += tamanhoForma(v);
    }
    std::string s(total, '\0');
    char* p = s.data();
    const std::uint32_t tamanho = kTamanhoVetorial;
    std::memcpy(p, &tamanho, 4);
    p += 4;
    for (std::int32_t i = 0; i < n; ++i) {
        const auto& v = *static_cast<const TObjvVetorial*>(ListaVetores->ItemAddress(i));
        if (!escrito(v)) continue;
        auto* copia = reinterpret_cast<TObjvVetorial*>(p);
        p = copiaForma(p, v);
        // The unused bytes of the short strings carry nothing: they are noise.
        auto folga = [this](auto& campo, std::size_t max) {
            const std::size_t usado = std::min<std::size_t>(campo.length, max);
            Aleatorio.Preenche(reinterpret_cast<std::uint8_t*>(campo.chars) + usado, max - usado);
        };
        folga(copia->visivel, 30);
        folga(copia->texto2, 31);
        folga(copia->texto3, 31);
    }
    return s;
}

bool TObjv::LeVetores(std::int32_t pagina, const void* buffer, std::int64_t tamanho) {
    if (pagina == -1) LimpaVetores();
    if (!ListaVetores) {
        ListaVetores = new foundation::TIMem32("obj list vector e");
        ListaVetores->elementSize = kTamanhoVetorial;
        ListaVetores->growthStep = 100;
        ListaVetores->zeroFill = true;
    }
    if (tamanho < 4 || !buffer) return true;
    const char* b = static_cast<const char*>(buffer);
    const std::int64_t guardado = leU32(b);
    const std::size_t toma = std::size_t(std::min<std::int64_t>(guardado, kTamanhoVetorial));
    // A rejected stream releases the whole vector list; what this read
    // allocated is freed even when the view keeps its objects for another owner.
    const std::int32_t primeiroLido = ListaVetores->count;
    auto rejeita = [this, primeiroLido](TObjvVetorial* v) {
        if (v) v->numPontos = v->tamExtra = 0;
        for (std::int32_t k = primeiroLido; k < ListaVetores->count; ++k) LiberaMemoriaVetor(*VetorPorIndice(k));
        LimpaVetores();
        return false;
    };
    // A header of 0 would never move on.
    if (guardado == 0) return rejeita(nullptr);
    std::int64_t pos = 4;
    while (pos < tamanho) {
        if (guardado > tamanho - pos) return rejeita(nullptr);
        TObjvVetorial* v = NovoVetor("obj list vector e");
        std::memcpy(v, b + pos, toma);
        // The addresses in a stream mean nothing here.
        v->pontos = v->extra = 0;
        pos += guardado;
        // Points and extra bytes are held to what the stream holds: whatever
        // the writer wrote is read back, a count past the data is refused.
        if (v->numPontos < 1 || std::int64_t(v->numPontos) > (tamanho - pos) / 8) return rejeita(v);
        if (pagina != -1) v->pagina = pagina;
        const std::int64_t bytesPontos = std::int64_t(v->numPontos) * 8;
        void* pts = platform::arenaTryAllocate(std::size_t(bytesPontos), false);
        if (!pts) return rejeita(v);
        std::memcpy(pts, b + pos, std::size_t(bytesPontos));
        v->pontos = platform::guestAddress(pts);
        pos += bytesPontos;
        if (v->tamExtra > tamanho - pos) return rejeita(v);
        if (v->tamExtra > 0) {
            void* extra = platform::arenaTryAllocate(std::size_t(v->tamExtra), false);
            if (!extra) return rejeita(v);
            std::memcpy(extra, b + pos, std::size_t(v->tamExtra));
            v->extra = platform::guestAddress(extra);
            pos += v->tamExtra;
        } else {
            v->tamExtra = 0;
        }
    }
    return true;
}

// ---------------------------------------------------------------- single objects and the copy buffer

std::string TObjv::SerializaVetor(std::int32_t i) {
    if (!ListaVetores) return {};
    auto* v = VetorPorIndice(i);
    v->indiceProprio = i;
    std::string s(tamanhoForma(*v), '\0');  // zero: see copiaForma
    copiaForma(s.data(), *v);
    return s;
}

bool TObjv::DesserializaVetor(std::int32_t i, std::string_view dados, bool desloca) {
    if (i < 0 || dados.size() < std::size_t(kTamanhoVetorial)) return false;
    TObjvVetorial r;
    std::memcpy(&r, dados.data(), kTamanhoVetorial);
    const std::size_t bytesPontos = r.numPontos > 0 ? std::size_t(r.numPontos) * sizeof(TObjvPonto) : 0;
    const std::size_t bytesExtra = r.tamExtra > 0 ? std::size_t(r.tamExtra) : 0;
    if (dados.size() - kTamanhoVetorial < bytesPontos || dados.size() - kTamanhoVetorial - bytesPontos < bytesExtra)
        return false;
    if (!ListaVetores) {
        ListaVetores = new foundation::TIMem32("list obj 4");
        ListaVetores->elementSize = kTamanhoVetorial;
        ListaVetores->growthStep = 100;
        ListaVetores->zeroFill = true;
    }
    if (i < ListaVetores->count) LiberaMemoriaVetor(*VetorPorIndice(i));
    r.pontos = r.extra = 0;
    if (bytesPontos > 0) {
        void* p = platform::arenaAllocate(bytesPontos, false);
        std::memcpy(p, dados.data() + kTamanhoVetorial, bytesPontos);
        r.pontos = platform::guestAddress(p);
    } else {
        r.numPontos = 0;
    }
    if (bytesExtra > 0) {
        void* e = platform::arenaAllocate(bytesExtra, false);
        std::memcpy(e, dados.data() + kTamanhoVetorial + bytesPontos, bytesExtra);
        r.extra = platform::guestAddress(e);
    } else {
        r.tamExtra = 0;
    }
    if (desloca) {
        const std::int32_t dx = GradeX(), dy = GradeY();
        const std::int32_t n = (r.tipo == 3 || r.tipo == 4) ? r.numPontos - 1 : r.numPontos;
        TObjvPonto* p = PontosDe(r);
        for (std::int32_t k = 0; k < n; ++k) {
            // A pasted copy of an object at the range's end stays at the end
            // rather than wrapping to the far side of the page.
            p[k].x = foundation::Clamp32(std::int64_t{p[k].x} + dx);
            p[k].y = foundation::Clamp32(std::int64_t{p[k].y} + dy);
        }
    }
    auto* v = static_cast<TObjvVetorial*>(ListaVetores->GetItemGrowing(i));
    std::memcpy(v, &r, kTamanhoVetorial);
    return true;
}

void TObjv::CopiaVetoresParaBuffer() {
    ExtraCopiado.clear();
    auto entrada = [this](std::string& buffer, std::int32_t i) {
        const std::string forma = SerializaVetor(i);
        poeU32(buffer, std::uint32_t(forma.size()));
        buffer += forma;
    };
    if (SelecaoVetores && SelecaoVetores->count > 0) {
        std::string buffer;
        poeU32(buffer, std::uint32_t(SelecaoVetores->count));
        for (std::int32_t k = 0; k < SelecaoVetores->count; ++k) entrada(buffer, *SelecaoVetores->Item<std::int32_t>(k));
        BufferCopiaVetores = std::move(buffer);
    } else if (VetorAtual >= 0 && VetorAtual < ContaVetores()) {
        ExtraCopiado = ExtraDe(*VetorPorIndice(VetorAtual));
        std::string buffer;
        poeU32(buffer, 1);
        entrada(buffer, VetorAtual);
        BufferCopiaVetores = std::move(buffer);
    }
}

void TObjv::ColaVetoresDoBuffer(bool renomeia) {
    if (BufferCopiaVetores.size() < 4) return;
    const std::string& b = BufferCopiaVetores;
    const std::uint32_t n = leU32(b.data());
    if (n == 0) return;
    if (!ListaVetores) {
        ListaVetores = new foundation::TIMem32("list obj 3");
        ListaVetores->elementSize = kTamanhoVetorial;
        ListaVetores->growthStep = 100;
        ListaVetores->zeroFill = true;
    }
    std::int32_t g = 0;
    for (std::int32_t i = 0; i < ContaVetores(); ++i) g = std::max(g, std::int32_t{VetorPorIndice(i)->grupo});
    const std::int32_t primeiro = ListaVetores->count;
    std::size_t pos = 4;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (b.size() - pos < 4) break;
        const std::uint32_t t = leU32(b.data() + pos);
        pos += 4;
        if (b.size() - pos < t) break;
        const std::int32_t novo = ListaVetores->count;
        if (!DesserializaVetor(novo, std::string_view(b).substr(pos, t), false)) break;
        pos += t;
        auto* v = VetorPorIndice(novo);
        v->pagina = PaginaAtual;
        if (renomeia) AplicaPadroesVetor(*v, true);
    }
    const std::int32_t colados = ListaVetores->count - primeiro;
    delete SelecaoVetores;
    SelecaoVetores = nullptr;
    if (colados == 0) return;
    if (colados == 1) {
        VetorAtual = primeiro;
        auto* v = VetorPorIndice(primeiro);
        v->ligaObjetoA = v->ligaObjetoB = -1;
        Surface().Invalidate();
        return;
    }
    VetorAtual = -1;
    SelecaoVetores = CriaLista("list obj mark 2", 4, 5, false);
    SelecaoVetores->SetCount(colados);
    for (std::int32_t k = 0; k < colados; ++k) *SelecaoVetores->Item<std::int32_t>(k) = primeiro + k;
    auto remapeia = [&](std::int32_t e) {
        for (std::int32_t k = primeiro; k < primeiro + colados; ++k) {
            const auto* o = VetorPorIndice(k);
            if (o->tipo == 7 && o->indiceProprio == e) return k;
        }
        return e;
    };
    for (std::int32_t k = primeiro; k < primeiro + colados; ++k) {
        auto* v = VetorPorIndice(k);
        if (v->tipo == 5) {
            v->ligaObjetoA = remapeia(v->ligaObjetoA);
            v->ligaObjetoB = remapeia(v->ligaObjetoB);
        }
    }
    if (g >= 1)
        for (std::int32_t k = primeiro; k < primeiro + colados; ++k) {
            auto* v = VetorPorIndice(k);
            if (v->grupo >= 1) v->grupo += g;
        }
    std::int32_t erro = 0;
    if (OnAtitudeDoObjetoVetorial) OnAtitudeDoObjetoVetorial(this, nullptr, nullptr, nullptr, erro);
    Surface().Invalidate();
}

// ---------------------------------------------------------------- object file

std::string TObjv::MotivoVetoresIlegiveis(std::int32_t pagina) {
    // LeVetores refuses an object without points; writing one would make
    // the whole document unreadable.
    for (std::int32_t i = 0; i < ContaVetores(); ++i) {
        const TObjvVetorial& v = *VetorPorIndice(i);
        if (v.vinculadoEstado || (pagina != -1 && v.pagina != pagina) || v.numPontos >= 1) continue;
        return foundation::TranslatePair("o objeto ", "object ") + std::to_string(i + 1) +
               foundation::TranslatePair(" n\xE3o tem pontos", " has no points");
    }
    return {};
}

bool TObjv::GravaArquivoVetores(const std::string& nome, std::string* motivo) {
    std::string reason = MotivoVetoresIlegiveis(-1);
    if (!reason.empty()) {
        if (motivo) *motivo = reason;
        return false;
    }
    const std::string s = GravaVetores(-1);
    const std::string caminho = platform::resolvePath(nome);
    const std::uint32_t fecho = Aleatorio.Valor();
    std::string bytes = s;
    bytes.append(reinterpret_cast<const char*>(&fecho), 4);
    // Written beside and renamed over the old file: a full disk keeps the
    // old drawing whole.
    const bool written = platform::replaceFileWith(caminho, bytes, reason);
    if (!written && motivo) *motivo = reason;
    return written;
}

bool TObjv::LeArquivoVetores(const std::string& nome, std::int32_t pagina) {
    std::string bytes;
    // Temporary files a killed save of this drawing left beside it go, and a
    // save in place that a kill cut short is put back (a drawing whose save
    // cannot be put back is not read half-written).
    platform::removeStaleTempsOnOpen(platform::resolvePath(nome));
    std::string unsettled;
    if (!platform::settleInterruptedSave(platform::resolvePath(nome), unsettled)) return false;
    // The trailer is a random value with nothing to check; a file too short
    // to hold it is no object file.
    if (!platform::readWholeFile(platform::resolvePath(nome), bytes) || bytes.size() < 4) return false;
    return LeVetores(pagina, bytes.data(), std::int64_t(bytes.size()) - 4);
}

}  // namespace drawing
