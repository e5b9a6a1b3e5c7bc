// The object view's vector stream against QDataStream writing and reading the
// same fields (100,000 objects of 10 points and 20 extra bytes), and the sort
// of vector objects (20,000 objects, 10,000 of them links) against std::sort
// of the same keys.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/qt_bench_support.h"
#include "drawing/objv.h"

namespace {

using drawing::TObjv;
using drawing::TObjvPonto;
using drawing::TObjvVetorial;

// Used both as the number of copies fill makes and as the loop count of the Qt write, so both
// benches handle the same number of records.
constexpr int kObjects = 100000;

// A view holding n objects of 10 points and 20 extra bytes.
void fill(TObjv& v, int n) {
    // fill builds one template object, serializes it once and repeats that form n times after a
    // 4-byte record-size header; one LeVetores call then loads the whole stream, so building
    // 100,000 objects costs one read instead of 100,000 creations.
    v.ObjetoEmConstrucao.tipo = 7;
    v.ObjetoEmConstrucao.subTipo = 3;
    for (int k = 0; k < 10; ++k) drawing::GravaPontoVetor(k, v.ObjetoEmConstrucao, k * 3, k * 7, 0, 0);
    v.CriaVetorDoModelo();
    // The 20-character string gives the object its 20 extra bytes.
    drawing::PoeExtra(*v.VetorPorIndice(0), "block|0123456789abcd");
    v.VetorPorIndice(0)->texto2.set("GERAL");
    const std::string form = v.SerializaVetor(0);
    // The header is the record size copied in host byte order, the same 4 bytes the Qt benches
    // write as a little-endian uint32.
    std::string s(4, '\0');
    const std::uint32_t size = drawing::kTamanhoVetorial;
    std::memcpy(s.data(), &size, 4);
    // Reserving 4 plus n copies of the form avoids regrowth; with n = 100,000 the string is filled
    // by appends alone.
    s.reserve(4 + form.size() * std::size_t(n));
    for (int i = 0; i < n; ++i) s += form;
    v.LeVetores(-1, s.data(), std::int64_t(s.size()));
}

// The length is followed by all N characters, unused tail included, so every ShortString takes the
// same number of bytes whatever its text.
template <int N>
void writeShort(QDataStream& out, const foundation::ShortString<N>& s) {
    out << s.length;
    out.writeRawData(s.chars, N);
}
template <int N>
void readShort(QDataStream& in, foundation::ShortString<N>& s) {
    in >> s.length;
    in.readRawData(s.chars, N);
}

// Every field of the record, then the points and the extra bytes.
void writeFields(QDataStream& out, const TObjvVetorial& v) {
    // QDataStream carries no field names, so this order must match readFields field for field; a
    // change on one side shifts every later field on read.
    out << v.tipo << v.subTipo << v.corLinha << v.corFundo << v.corFundo2 << v.estiloPincel << v.estiloLinha
        << v.larguraLinha << v.numPontos << v.pagina << v.pontos << v.tamExtra << v.extra;
    writeShort(out, v.visivel);
    out << v.naFrente << v.reservado84 << v.tipoGradiente << v.gradiente << v.ligaObjetoA << v.ligaObjetoB
        << v.ligaPinoA << v.ligaPinoB << v.ligaLadoA << v.ligaLadoB << v.entradas << v.saidas << v.marcaBloco;
    writeShort(out, v.texto2);
    writeShort(out, v.texto3);
    out << v.indiceProprio << v.alimenta << v.grupo << v.inativo;
    // reservado200 goes out as 12 raw bytes, the same count readFields reads back.
    out.writeRawData(reinterpret_cast<const char*>(v.reservado200), 12);
    out << v.vinculadoEstado << v.estiloMoldura << v.objetoPagina << v.estado << v.angulo;
    const TObjvPonto* p = drawing::PontosDe(v);
    for (int k = 0; k < v.numPontos; ++k) out << p[k].x << p[k].y;
    // The extra bytes are reached through the host pointer of v.extra and written raw, tamExtra of
    // them, after the numPontos point pairs.
    if (v.tamExtra > 0) out.writeRawData(static_cast<const char*>(platform::hostPointer(v.extra)), v.tamExtra);
}

// The record alone cannot hold points or extra bytes read from a stream, so each read object keeps
// them in its own vector and byte array.
struct ReadObject {
    TObjvVetorial record;
    std::vector<TObjvPonto> points;
    QByteArray extra;
};

void readFields(QDataStream& in, ReadObject& o) {
    TObjvVetorial& v = o.record;
    in >> v.tipo >> v.subTipo >> v.corLinha >> v.corFundo >> v.corFundo2 >> v.estiloPincel >> v.estiloLinha >>
        v.larguraLinha >> v.numPontos >> v.pagina >> v.pontos >> v.tamExtra >> v.extra;
    readShort(in, v.visivel);
    in >> v.naFrente >> v.reservado84 >> v.tipoGradiente >> v.gradiente >> v.ligaObjetoA >> v.ligaObjetoB >>
        v.ligaPinoA >> v.ligaPinoB >> v.ligaLadoA >> v.ligaLadoB >> v.entradas >> v.saidas >> v.marcaBloco;
    readShort(in, v.texto2);
    readShort(in, v.texto3);
    in >> v.indiceProprio >> v.alimenta >> v.grupo >> v.inativo;
    in.readRawData(reinterpret_cast<char*>(v.reservado200), 12);
    in >> v.vinculadoEstado >> v.estiloMoldura >> v.objetoPagina >> v.estado >> v.angulo;
    // A negative count read from the stream is clamped to zero before the resize.
    o.points.resize(std::size_t(std::max(std::int32_t{v.numPontos}, 0)));
    for (auto& p : o.points) in >> p.x >> p.y;
    o.extra.resize(std::max(std::int32_t{v.tamExtra}, 0));
    if (v.tamExtra > 0) in.readRawData(o.extra.data(), v.tamExtra);
}

void BM_GravaVetores(benchmark::State& state) {
    TObjv v(nullptr);
    fill(v, kObjects);
    for (auto _ : state) {
        // Each iteration builds a fresh string of all 100,000 records, so allocation and filling
        // are both timed.
        std::string s = v.GravaVetores(-1);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_QDataStreamWrite(benchmark::State& state) {
    TObjv v(nullptr);
    fill(v, kObjects);
    // One write is done first only to learn the size, so the Qt buffer below is reserved once per
    // iteration, as large as the view's own output.
    const std::size_t size = v.GravaVetores(-1).size();
    for (auto _ : state) {
        QByteArray bytes;
        bytes.reserve(qsizetype(size));
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out.setFloatingPointPrecision(QDataStream::DoublePrecision);
        out << std::uint32_t(drawing::kTamanhoVetorial);
        for (int i = 0; i < kObjects; ++i) writeFields(out, *v.VetorPorIndice(i));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_LeVetores(benchmark::State& state) {
    TObjv v(nullptr);
    fill(v, kObjects);
    const std::string s = v.GravaVetores(-1);
    // r is reused across iterations; each read replaces what it held.
    TObjv r(nullptr);
    for (auto _ : state) {
        const bool ok = r.LeVetores(-1, s.data(), std::int64_t(s.size()));
        benchmark::DoNotOptimize(ok);
    }
    // Only the last read is checked: it must have produced all 100,000 objects.
    if (r.ContaVetores() != kObjects) state.SkipWithError("read fewer objects");
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_QDataStreamRead(benchmark::State& state) {
    TObjv v(nullptr);
    fill(v, kObjects);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out << std::uint32_t(drawing::kTamanhoVetorial);
        for (int i = 0; i < kObjects; ++i) writeFields(out, *v.VetorPorIndice(i));
    }
    std::vector<ReadObject> objects;
    for (auto _ : state) {
        objects.clear();  // as LeVetores frees what the view held
        QDataStream in(bytes);
        in.setByteOrder(QDataStream::LittleEndian);
        // The header is read only to move past it; its value is not checked.
        std::uint32_t header = 0;
        in >> header;
        while (!in.atEnd()) readFields(in, objects.emplace_back());
        benchmark::DoNotOptimize(objects.data());
    }
    if (objects.size() != std::size_t(kObjects)) state.SkipWithError("read fewer objects");
    state.SetItemsProcessed(state.iterations() * kObjects);
}

// 10,000 blocks at random places and 10,000 links between them.
void fillForSort(TObjv& v) {
    // A fixed seed gives BM_OrdenaVetores and BM_StdSortKeys the same 20,000 positions.
    std::mt19937 gen(62);
    for (int i = 0; i < 20000; ++i) {
        const int x = int(gen() % 2000), y = int(gen() % 2000);
        // Odd indexes are links and even ones blocks; a link's ends are an even index, (0 to
        // 9,999) times 2, so each end names a block, e.g. 4,321 gives index 8,642.
        const bool link = i % 2 == 1;
        v.ObjetoEmConstrucao.tipo = link ? 5 : 7;
        drawing::GravaPontoVetor(0, v.ObjetoEmConstrucao, x, y, 0, 0);
        drawing::GravaPontoVetor(1, v.ObjetoEmConstrucao, x + 40, y + 30, 0, 0);
        v.CriaVetorDoModelo();
        if (link) {
            v.VetorPorIndice(i)->ligaObjetoA = int(gen() % 10000) * 2;
            v.VetorPorIndice(i)->ligaObjetoB = int(gen() % 10000) * 2;
        }
    }
}

void BM_OrdenaVetores(benchmark::State& state) {
    TObjv v(nullptr);
    fillForSort(v);
    // A copy of the raw record array, ContaVetores times kTamanhoVetorial bytes, so every sort can
    // start from the same unsorted order.
    const std::vector<char> unsorted(v.ListaVetores->data,
                                     v.ListaVetores->data + std::size_t(v.ContaVetores()) * drawing::kTamanhoVetorial);
    for (auto _ : state) {
        state.PauseTiming();
        // Restored with timing paused, so only OrdenaVetores is measured.
        std::memcpy(v.ListaVetores->data, unsorted.data(), unsorted.size());
        state.ResumeTiming();
        v.OrdenaVetores();
    }
    state.SetItemsProcessed(state.iterations() * v.ContaVetores());
}

void BM_StdSortKeys(benchmark::State& state) {
    TObjv v(nullptr);
    fillForSort(v);
    std::vector<std::pair<std::int32_t, std::int32_t>> keys, work;
    for (int i = 0; i < v.ContaVetores(); ++i) {
        // Each key is the first point as (y, x), so pairs order by y first and by x on equal y.
        const TObjvPonto p = drawing::PontosDe(*v.VetorPorIndice(i))[0];
        keys.push_back({p.y, p.x});
    }
    for (auto _ : state) {
        state.PauseTiming();
        // The keys are copied back with timing paused, so every std::sort gets the same unsorted
        // input.
        work = keys;
        state.ResumeTiming();
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(keys.size()));
}

BENCHMARK(BM_GravaVetores)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QDataStreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeVetores)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QDataStreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdenaVetores)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortKeys)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
