// The chart settings stream: the chart-wide settings in a 1,600-byte header,
// then the 379 filed bytes of every curve. Chart format files hold exactly one
// stream; sheet files hold one per chart. Points are never part of it.
#include "platform/files/file_replace.h"
#include "platform/files/paths.h"
#include "platform/files/record_io.h"
#include "reports/chart_model.h"

#include <cstring>

namespace reports {

namespace so = stream_offsets;

namespace {

// Copies the raw bytes of value to buffer + offset with memcpy, so offsets need no alignment; the
// caller must make sure sizeof(T) bytes fit there.
template <class T>
void put(std::uint8_t* buffer, int offset, const T& value) {
    std::memcpy(buffer + offset, &value, sizeof(T));
}

// Reads sizeof(T) raw bytes at buffer + offset, with no bounds check; the caller must make sure
// they lie inside the buffer.
template <class T>
T get(const std::uint8_t* buffer, int offset) {
    T value;
    std::memcpy(&value, buffer + offset, sizeof(T));
    return value;
}

template <int N>
void putText(std::uint8_t* buffer, int offset, const std::string& text) {
    // The text is filed in the ShortString<N> form, so it takes exactly sizeof(ShortString<N>)
    // bytes at offset.
    ShortString<N> s;
    s.set(text);
    put(buffer, offset, s);
}

template <int N>
std::string getText(const std::uint8_t* buffer, int offset) {
    return get<ShortString<N>>(buffer, offset).str();
}

// A font read from a file: the name's length byte cannot point past its 30 bytes.
TFonteGrafico getFont(const std::uint8_t* buffer, int offset) {
    TFonteGrafico f = get<TFonteGrafico>(buffer, offset);
    if (f.nome.length > 30) f.nome.length = 30;
    return f;
}

}  // namespace

// The stream's size grows with the curve count; with two curves, by the layout this file
// describes, it is 1,600 + 2 × 379 = 2,358 bytes.
std::int32_t TLGraf::TamanhoConfig() const { return kTamanhoCabecalho + kTamanhoCurvaArquivo * curvas_.count; }

void TLGraf::SalvaConfig(std::uint8_t* buffer) {
    // Only the header is zeroed, so unwritten header offsets file as zeros; each curve's bytes are
    // overwritten in full below. The buffer must hold TamanhoConfig() bytes.
    std::memset(buffer, 0, kTamanhoCabecalho);
    put(buffer, so::fonteLegenda, config_.fonteLegenda);
    put(buffer, so::fonteTitulo, config_.fonteTitulo);
    put(buffer, so::fonteTituloX, config_.fonteTituloX);
    put(buffer, so::fonteTituloY, config_.fonteTituloY);
    buffer[so::usaLegenda] = config_.usaLegenda ? 1 : 0;
    std::memcpy(buffer + so::estilos, config_.estilos, sizeof(config_.estilos));
    putText<kMaxTitulo>(buffer, so::titulo, config_.titulo);
    buffer[so::posicaoLegenda] = config_.posicaoLegenda;
    putText<kMaxTituloEixo>(buffer, so::tituloX, config_.tituloX);
    put(buffer, so::reservado, config_.reservado);
    buffer[so::histInicio] = config_.histInicio;
    buffer[so::histFim] = config_.histFim;
    putText<kMaxTituloEixo>(buffer, so::tituloY, config_.tituloY);
    put(buffer, so::flags, config_.flags);
    put(buffer, so::numCurvas, curvas_.count);
    for (std::int32_t i = 0; i < curvas_.count; ++i) {
        std::uint8_t* destino = buffer + kTamanhoCabecalho + kTamanhoCurvaArquivo * i;
        // The curve record is filed as its first kTamanhoCurvaArquivo bytes in memory. Its texto
        // field is then overwritten with four zero bytes, so the in-memory value never reaches the
        // file; CarregaConfig zeroes it again on load.
        std::memcpy(destino, curvas_.ItemAddress(i), kTamanhoCurvaArquivo);
        const std::uint32_t vazio = 0;
        put(destino, offsetof(TAtributoCurva, texto), vazio);
    }
    Refaz();
}

void TLGraf::CarregaConfig(const std::uint8_t* buffer, std::int64_t size) {
    // This runs before any check, so even a null or too-short buffer leaves the chart with
    // MudaZoom(false) applied and nothing else changed.
    MudaZoom(false);
    if (!buffer || size - 1 < so::numCurvas) return;
    config_.fonteLegenda = getFont(buffer, so::fonteLegenda);
    config_.fonteTitulo = getFont(buffer, so::fonteTitulo);
    config_.fonteTituloX = getFont(buffer, so::fonteTituloX);
    config_.fonteTituloY = getFont(buffer, so::fonteTituloY);
    config_.usaLegenda = buffer[so::usaLegenda] != 0;
    std::memcpy(config_.estilos, buffer + so::estilos, sizeof(config_.estilos));
    config_.posicaoLegenda = buffer[so::posicaoLegenda];
    config_.titulo = getText<kMaxTitulo>(buffer, so::titulo);
    config_.tituloX = getText<kMaxTituloEixo>(buffer, so::tituloX);
    config_.tituloY = getText<kMaxTituloEixo>(buffer, so::tituloY);
    config_.histInicio = buffer[so::histInicio];
    config_.histFim = buffer[so::histFim];
    // Only the bits in kFlagsLidos are taken from the file; every other flag bit is cleared.
    config_.flags = get<std::uint32_t>(buffer, so::flags) & kFlagsLidos;
    config_.reservado = 0;
    // When the buffer ends before the curve records, the header settings are kept and the existing
    // curves stay as they were.
    if (size - 1 < so::curvas) return;
    // Only as many curves as the buffer holds are created: a damaged count
    // must not make the chart allocate curves it cannot fill.
    std::int64_t n = get<std::int32_t>(buffer, so::numCurvas);
    // For example, a 2,458-byte buffer leaves room for (2,458 − 1,600) / 379 = 2 curves, even if
    // the count says 50. A negative count makes both loops skip.
    const std::int64_t cabem = (size - kTamanhoCabecalho) / kTamanhoCurvaArquivo;
    if (n > cabem) n = cabem;
    // AtualizaPonto(i, -1) is called for each index past the current curve count. The next loop
    // checks curvas_.count again, so it copies only into curves that exist.
    for (std::int32_t i = 0; i < n; ++i)
        if (i >= curvas_.count) AtualizaPonto(i, -1);
    for (std::int32_t i = 0; i < n && i < curvas_.count; ++i) {
        const std::int64_t inicio = kTamanhoCabecalho + std::int64_t{kTamanhoCurvaArquivo} * i;
        if (inicio + kTamanhoCurvaArquivo > size) break;
        auto* c = static_cast<TAtributoCurva*>(curvas_.ItemAddress(i));
        std::memcpy(static_cast<void*>(c), buffer + inicio, kTamanhoCurvaArquivo);
        c->texto = 0;
        if (c->fonteX.nome.length > 30) c->fonteX.nome.length = 30;
        if (c->fonteY.nome.length > 30) c->fonteY.nome.length = 30;
    }
    // A history start past the last curve index resets both ends; with three curves, a histInicio
    // of 5 becomes 0 and so does histFim.
    if (config_.histInicio > curvas_.count - 1) {
        config_.histInicio = 0;
        config_.histFim = 0;
    }
    MudaZoom(false);
    Refaz();
}

void TLGraf::AbreConfigArquivo(const std::string& fileName) {
    const std::string path = platform::resolvePath(fileName);
    // A missing file, or one that cannot be opened, returns quietly and leaves the chart
    // unchanged.
    if (!platform::fileExists(path)) return;
    platform::RecordFile f;
    if (!f.open(path, platform::kOpenReadDenyNone)) return;
    const std::int64_t size = f.size();
    // An empty file goes through CarregaConfig with no buffer, which only applies MudaZoom(false).
    if (size <= 0) {
        CarregaConfig(nullptr, 0);
        return;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const std::int64_t lidos = f.readAt(0, bytes.data(), size);
    // A failed read leaves the chart unchanged; a short read passes on only the bytes that
    // arrived, and CarregaConfig's size checks handle those.
    if (lidos < 0) return;
    CarregaConfig(reinterpret_cast<const std::uint8_t*>(bytes.data()), lidos);
}

bool TLGraf::SalvaConfigArquivo(const std::string& fileName) {
    std::string bytes(static_cast<std::size_t>(TamanhoConfig()), '\0');
    SalvaConfig(reinterpret_cast<std::uint8_t*>(bytes.data()));
    // Written beside and renamed over the old file: a full disk or a crash
    // keeps the old settings whole.
    std::string reason;
    // False when the file could not be replaced; the reason text is dropped.
    return platform::replaceFileWith(platform::resolvePath(fileName), bytes, reason);
}

}  // namespace reports
