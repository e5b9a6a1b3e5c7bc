// CRC16 and TOBASE64 of the communication family on 1 MB of random bytes,
// against Boost.CRC's table-driven CRC-16/MODBUS and Qt's base64 encoder.
// The family's call is measured too, as scripts make it.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <boost/crc.hpp>
#include <random>
#include <string>

#include "foundation/text_scan_param_block.h"
#include "script/comm_builtins.h"
#include "script/comm_conversions.h"

namespace {

const std::string& megabyte() {
    static const std::string bytes = [] {
        std::mt19937 rng(7);
        std::string s(1 << 20, '\0');
        for (char& c : s) c = static_cast<char>(rng() & 0xFF);
        return s;
    }();
    return bytes;
}

void BM_Crc16(benchmark::State& state) {
    const std::string& data = megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(script::ModbusCrc16Swapped(data));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void BM_BoostCrc16Modbus(benchmark::State& state) {
    const std::string& data = megabyte();
    for (auto _ : state) {
        boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true> crc;
        crc.process_bytes(data.data(), data.size());
        benchmark::DoNotOptimize(crc.checksum());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void BM_Base64(benchmark::State& state) {
    const std::string& data = megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(script::EncodeBase64(data));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void BM_QtBase64(benchmark::State& state) {
    const std::string& data = megabyte();
    // Qt's encoder starts from its own byte array, as a Qt program holds its data.
    QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
    for (auto _ : state) benchmark::DoNotOptimize(bytes.toBase64());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

// Through the family, with the text as argument 1 (copied in, as every call does).
void familyCall(benchmark::State& state, const char* name) {
    const std::string& data = megabyte();
    foundation::ScriptParamBlock block(1);
    for (auto _ : state) {
        std::int32_t operacao = 0, tipo = 0;
        std::string entrada = data;
        double retorno = 0;
        bool perg = false, resp = false;
        script::CallCommBuiltin(nullptr, name, operacao, tipo, 1, entrada, retorno, &block, perg, resp);
        benchmark::DoNotOptimize(entrada.data());
        benchmark::DoNotOptimize(retorno);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
void BM_Crc16ThroughTheFamily(benchmark::State& state) { familyCall(state, "CRC16"); }
void BM_Base64ThroughTheFamily(benchmark::State& state) { familyCall(state, "TOBASE64"); }

}  // namespace

BENCHMARK(BM_Crc16);
BENCHMARK(BM_BoostCrc16Modbus);
BENCHMARK(BM_Base64);
BENCHMARK(BM_QtBase64);
BENCHMARK(BM_Crc16ThroughTheFamily);
BENCHMARK(BM_Base64ThroughTheFamily);
BENCHMARK_MAIN();
