// A block program run: a LOOP of 1,000 passes over a chain of 200 "+" blocks
// (each adding a constant 1 to the one before it), against Lua 5.4 doing the
// same 200,000 additions with every value passed as a string, as block
// outputs travel along links (Debian liblua5.4-dev; without it only the block
// program is measured).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/qt_bench_support.h"
#include "drawing/block_document.h"
#include "drawing/lvarobj.h"
#include "drawing/objv.h"
#include "script/driver_object.h"

#ifdef BB_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr int kPasses = 1000;
constexpr int kChain = 200;

using drawing::TObjv;

// A block of `kind` at (x, y), 40 x 30, with its pins set by the handler's
// prepare action.
int addBlock(drawing::TLVarObj& host, drawing::BlockDocument& doc, int kind, const std::string& text, int x, int y,
             int w = 40, int h = 30) {
    TObjv& v = doc.View();
    v.ObjetoEmConstrucao.tipo = 7;
    v.ObjetoEmConstrucao.subTipo = kind;
    drawing::GravaPontoVetor(0, v.ObjetoEmConstrucao, x, y, 0, 0);
    drawing::GravaPontoVetor(1, v.ObjetoEmConstrucao, x + w, y + h, 0, 0);
    v.CriaVetorDoModelo();
    const int i = v.ContaVetores() - 1;
    drawing::TObjvVetorial& b = *v.VetorPorIndice(i);
    drawing::PoeExtra(b, text);
    b.texto2.set("GERAL");
    b.ligaObjetoA = b.ligaObjetoB = -1;
    std::int32_t erro = 0;
    host.BlockHandler(&doc, 0, &b, nullptr, nullptr, 0, 0, 0, 0, nullptr, erro);
    return i;
}

void addLink(drawing::BlockDocument& doc, int a, int pinA, int b, int pinB) {
    TObjv& v = doc.View();
    v.ObjetoEmConstrucao.tipo = 5;
    v.ObjetoEmConstrucao.subTipo = 5;
    const drawing::TObjvPonto* pa = drawing::PontosDe(*v.VetorPorIndice(a));
    const drawing::TObjvPonto* pb = drawing::PontosDe(*v.VetorPorIndice(b));
    drawing::GravaPontoVetor(0, v.ObjetoEmConstrucao, pa[1].x, pa[0].y + 5, 0, 0);
    drawing::GravaPontoVetor(1, v.ObjetoEmConstrucao, pb[0].x, pb[0].y + 5 + 10 * pinB, 0, 0);
    v.CriaVetorDoModelo();
    drawing::TObjvVetorial& l = *v.VetorPorIndice(v.ContaVetores() - 1);
    l.ligaObjetoA = a;
    l.ligaPinoA = pinA;
    l.ligaLadoA = 1;
    l.ligaObjetoB = b;
    l.ligaPinoB = pinB;
    l.ligaLadoB = 0;
}

// The program: a pass count outside the LOOP; inside it the constant 1 and
// the chain, 20 blocks a row, its last block feeding the variable R.
drawing::BlockDocument* buildProgram(drawing::TLVarObj& host) {
    drawing::BlockDocument* doc = drawing::TLVarObj::DocumentOf(host.OpenDocument("<NOVO>"));
    const int count = addBlock(host, *doc, 3, std::to_string(kPasses), 0, 0);
    const int loop = addBlock(host, *doc, 8, "1", 100, 0, 20 * 60 + 200, (kChain / 20) * 50 + 200);
    addLink(*doc, count, 0, loop, 1);
    const int one = addBlock(host, *doc, 3, "1", 110, 10);
    int previous = -1;
    for (int k = 0; k < kChain; ++k) {
        const int plus = addBlock(host, *doc, 0, "", 200 + (k % 20) * 60, 60 + (k / 20) * 50);
        if (previous >= 0) addLink(*doc, previous, 0, plus, 0);
        addLink(*doc, one, 0, plus, 1);
        previous = plus;
    }
    const int r = addBlock(host, *doc, 1, "R", 200, 60 + (kChain / 20) * 50 + 60);
    addLink(*doc, previous, 0, r, 0);
    return doc;
}

void BM_BlockProgramLoop(benchmark::State& state) {
    drawing::TLVarObj host;
    drawing::BlockDocument* doc = buildProgram(host);
    for (auto _ : state) {
        doc->RunDocument();
        benchmark::DoNotOptimize(doc->Driver().GetVarNumber("R"));
    }
    if (doc->GetVarText("R") != std::to_string(kChain)) state.SkipWithError("the chain did not add up");
    state.counters["blocks_per_s"] =
        benchmark::Counter(double(kPasses) * kChain, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BlockProgramLoop)->Unit(benchmark::kMillisecond);

#ifdef BB_HAVE_LUA
const char* kLuaChain = R"(
local one = "1"
local r
for pass = 1, 1000 do
  local v = "0"
  for k = 1, 200 do
    v = tostring(tonumber(v) + tonumber(one))
  end
  r = v
end
return r
)";

void BM_LuaStringChain(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    for (auto _ : state) {
        luaL_loadstring(L, kLuaChain);
        lua_pcall(L, 0, 1, 0);
        benchmark::DoNotOptimize(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    state.counters["blocks_per_s"] =
        benchmark::Counter(double(kPasses) * kChain, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LuaStringChain)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
