// Vector objects: names, defaults by kind, sorting and deleting with links,
// the template.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "drawing/objv.h"
#include "platform/canvas/color.h"
#include "tests/drawing/objv_test_support.h"

using drawing::ExtraDe;
using drawing::PontosDe;
using drawing::TObjv;
using drawing::TObjvPonto;
using drawing::TObjvVetorial;
using namespace objv_tests;

namespace {

// With no object list yet, the automatic name is empty.
TEST(VectorNames, AutomaticNamesCountPastTheHighest) {
    TObjv v(nullptr);
    EXPECT_EQ(v.NomeAutomatico("escala"), "");  // no list yet
    const std::string names[] = {"escala1|100|0|10|10", "Escala7|5", "escalaX"};
    // Only the first field of each extra text is a name. Per the expectations, "Escala7" still
    // raises "escala" to 8, while base "Escala" finds no match and starts at 1. "escalaX" carries
    // no number and does not raise the count.
    for (const auto& n : names) addVector(v, 8, 0, {{0, 0}, {1, 1}}, &n);
    EXPECT_EQ(v.NomeAutomatico("escala"), "escala8");
    EXPECT_EQ(v.NomeAutomatico("Escala"), "Escala1");  // the base is compared as given
    // A scale without extra text counts as escala1, a text as texto1.
    TObjv w(nullptr);
    const std::string none;
    // Both objects get an empty extra text after creation, yet they still occupy the number 1 of
    // their base.
    addVector(w, 8, 0, {{0, 0}, {1, 1}}, &none);
    addVector(w, 9, 0, {{0, 0}, {1, 1}}, &none);
    EXPECT_EQ(w.NomeAutomatico("escala"), "escala2");
    EXPECT_EQ(w.NomeAutomatico("texto"), "texto2");
}

TEST(VectorNames, NewObjectsGetTheirKindsTexts) {
    TObjv v(nullptr);
    struct Case { int kind, sub; const char* extra; };
    // Names count per base, not per kind: subtypes 1 and 171 share "poligono", and kinds 6 and 27
    // share "retangulo". The kinds with an empty string get no extra text at all.
    const Case cases[] = {
        {9, 0, "texto1|texto1"}, {8, 0, "escala1|100|0|10|10"}, {1, 1, "poligono1"}, {1, 171, "poligono2"},
        {1, 5, "tubo1"}, {2, 0, "elipse1"}, {3, 0, "cubo1"}, {4, 0, "cilindro1"}, {6, 0, "retangulo1"},
        {27, 0, "retangulo2"}, {17, 0, "retangulo3d1"}, {18, 0, "linha3d1"}, {101, 0, "1"}, {105, 0, "1|||50 90"},
        {5, 5, ""}, {7, 1, ""}, {100, 171, ""}, {102, 0, ""}, {117, 0, ""},
    };
    for (const auto& c : cases) {
        auto* o = addVector(v, c.kind, c.sub, {{0, 0}, {10, 10}});
        EXPECT_EQ(ExtraDe(*o), +c.extra) << c.kind << "/" << c.sub;
    }
    // Kinds that keep their fields after the name get only a new first field.
    TObjvVetorial t{};
    t.tipo = 9;
    drawing::PoeExtra(t, "qualquer|Olá|Centro");
    v.AplicaPadroesVetor(t, true);
    EXPECT_EQ(ExtraDe(t), "texto2|Olá|Centro");
    t.tipo = 6;
    v.AplicaPadroesVetor(t, true);
    EXPECT_EQ(ExtraDe(t), "retangulo3");
    drawing::LiberaMemoriaVetor(t);
}

TEST(VectorDefaults, ColoursByKindRowByRow) {
    // Every field is preset to U so that a row can tell "set to this value" apart from "left as it
    // was".
    constexpr std::uint32_t U = 0xABCDEF01;  // "unchanged" marker
    struct Row { int kind, sub; std::uint32_t pen, fill, fill2, width, brush, style, gradKind, gradOn; };
    const Row rows[] = {
        {1, 1, 0x02EEEEEE, 0x02D3D3D3, 0x02AEAEAE, 0, 0, 0, 0, 0},
        {1, 171, 0x02EEEEEE, 0x02D3D3D3, 0x02AEAEAE, 0, 0, 0, 0, 0},
        {1, 5, 0x02AEAEAE, 0x02EEEEEE, U, 7, 0, 0, U, U},
        {2, 0, 0, 0x02D3D3D3, 0x02AEAEAE, 0, 0, 7, 3, 0},
        {3, 0, 0, 0x02D3D3D3, 0x02AEAEAE, 0, 0, 0, U, 0},
        {4, 0, 0, 0x02D3D3D3, 0x02AEAEAE, 0, 0, 7, 4, 0},
        {6, 0, 0x02000000, 0x02D3D3D3, 0x02333333, 0, 0, 7, 1, 0},
        {8, 0, 0, 0x02FFFFFF, U, 0, 1, U, U, U},
        {9, 0, 0, 0x02FFFFFF, U, 0, 1, U, U, U},
        {17, 0, 0, platform::clBtnFace, U, 0, 0, 0, U, U},
        {18, 0, 0, 0x02FFFFFF, U, 0, 0, 0, U, U},
        {27, 0, 0, 0x02D3D3D3, 0x02AEAEAE, 0, 0, 7, 0, 0},
        {100, 0, 0, U, U, 7, 1, U, U, U},
        {101, 0, 0x808080, 0x808080, U, 0, 0, U, U, U},
        {102, 0, 0, 0x02FFFFFF, U, 0, 0, U, U, U},
        {105, 0, 0x8000, 0x8000, U, 0, 0, U, U, U},
        {117, 0, 0, U, U, 0, 1, 0, U, U},
        {5, 5, U, U, U, U, U, U, U, U},
        {7, 3, U, U, U, U, U, U, U, U},
    };
    TObjv v(nullptr);
    addVector(v, 2, 0, {{0, 0}, {1, 1}});
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + "/" + std::to_string(r.sub));
        TObjvVetorial t{};
        t.tipo = r.kind;
        t.subTipo = r.sub;
        t.corLinha = t.corFundo = t.corFundo2 = U;
        t.larguraLinha = t.estiloPincel = t.estiloLinha = std::int32_t(U);
        // The gradient fields are too narrow for U, so they are preset to 0x77 instead. `orU8`
        // maps a U in the table to 0x77 for comparison.
        t.tipoGradiente = t.gradiente = 0x77;
        // marcaBloco is preset to 5 so the test can see that only kind 102 overwrites it, with
        // 171.
        t.marcaBloco = 5;
        auto orU8 = [](std::uint32_t x) { return x == U ? 0x77u : x; };
        // false applies the full defaults: colours, widths, styles and the name.
        v.AplicaPadroesVetor(t, false);
        EXPECT_EQ(+t.corLinha, r.pen);
        EXPECT_EQ(+t.corFundo, r.fill);
        EXPECT_EQ(+t.corFundo2, r.fill2);
        EXPECT_EQ(std::uint32_t(t.larguraLinha), r.width);
        EXPECT_EQ(std::uint32_t(t.estiloPincel), r.brush);
        EXPECT_EQ(std::uint32_t(t.estiloLinha), r.style);
        EXPECT_EQ(+t.tipoGradiente, orU8(r.gradKind));
        EXPECT_EQ(+t.gradiente, orU8(r.gradOn));
        EXPECT_EQ(+t.marcaBloco, r.kind == 102 ? 171 : 5);
        // Names only: colours, marks and the texts of 101 and 105 stay.
        TObjvVetorial s{};
        s.tipo = r.kind;
        s.subTipo = r.sub;
        s.corLinha = U;
        v.AplicaPadroesVetor(s, true);
        EXPECT_EQ(+s.corLinha, U);
        EXPECT_EQ(+s.marcaBloco, 0);
        if (r.kind == 101 || r.kind == 105) {
            EXPECT_EQ(ExtraDe(s), "");
        }
        // Both records live outside the list, so the test frees their memory itself.
        drawing::LiberaMemoriaVetor(t);
        drawing::LiberaMemoriaVetor(s);
    }
}

TEST(VectorTemplate, StartValuesCubeAndGotoArrow) {
    TObjv v(nullptr);
    const auto& m = v.ObjetoEmConstrucao;
    EXPECT_EQ(+m.tipo, 1);
    EXPECT_EQ(+m.subTipo, 1);
    EXPECT_EQ(+m.corLinha, 0x02000000u);
    EXPECT_EQ(+m.corFundo, 0x02FFFFFFu);
    EXPECT_EQ(+m.corFundo2, 0x02404040u);
    EXPECT_EQ(+m.larguraLinha, 3);
    EXPECT_EQ(m.visivel.str(), "1");
    EXPECT_EQ(+m.tipoGradiente, 1);
    EXPECT_EQ(+m.gradiente, 0);
    EXPECT_EQ(+m.ligaObjetoA, -1);
    EXPECT_EQ(+m.ligaPinoB, -1);
    EXPECT_EQ(+m.entradas, 2);
    EXPECT_EQ(+m.saidas, 1);
    EXPECT_EQ(+m.objetoPagina, -1);
    EXPECT_EQ(+m.estado, -1);
    EXPECT_EQ(+m.numPontos, 0);
    // Points go in with the vector offset; the last of two equal points is dropped.
    v.DeslocVetorX = 10;
    v.DeslocVetorY = 20;
    v.PaginaAtual = 2;
    v.ObjetoEmConstrucao.tipo = 3;
    v.AcrescentaPontoModelo(0, 0);
    v.AcrescentaPontoModelo(30, 30);
    v.AcrescentaPontoModelo(30, 30);
    v.CriaVetorDoModelo();
    const auto& cube = *v.VetorPorIndice(0);
    ASSERT_EQ(cube.numPontos, 3);
    EXPECT_EQ(PontosDe(cube)[0], (TObjvPonto{10, 20}));
    EXPECT_EQ(PontosDe(cube)[1], (TObjvPonto{40, 50}));
    EXPECT_EQ(PontosDe(cube)[2], (TObjvPonto{0, 30}));
    EXPECT_EQ(+cube.pagina, 2);
    // The new object becomes the current one, at index 0.
    EXPECT_EQ(v.VetorAtual, 0);
    // The template's point pointer is cleared rather than shared, so the later `LiberaModelo`
    // cannot free the cube's points.
    EXPECT_EQ(+m.pontos, 0u);  // the new object owns the points now
    EXPECT_EQ(+m.numPontos, 0);
    // A goto arrow leaves the template's pen dark blue for the next one and
    // ignores a point equal to both of its last two.
    v.ObjetoEmConstrucao.tipo = 7;
    v.ObjetoEmConstrucao.subTipo = 177;
    // Going by the expected count of 4: the first (5, 5) and then a second (5, 5) are kept,
    // because the last two stored points differ. The third (5, 5) equals both of the last two and
    // is ignored. Creation then drops one of the equal pair, leaving 3.
    for (auto p : {TObjvPonto{0, 0}, {5, 0}, {5, 5}, {5, 5}, {5, 5}}) v.AcrescentaPontoModelo(p.x, p.y);
    EXPECT_EQ(+m.numPontos, 4);
    v.CriaVetorDoModelo();
    // The dark-blue pen stays on the template for the next object, while the arrow just made keeps
    // the pen it had.
    EXPECT_EQ(+m.corLinha, 0x800000u);
    EXPECT_EQ(+v.VetorPorIndice(1)->numPontos, 3);
    EXPECT_NE(+v.VetorPorIndice(1)->corLinha, 0x800000u);
    // Freeing the template's memory.
    v.AcrescentaPontoModelo(1, 1);
    // Frees the point added just before, and the template's pointer goes back to zero.
    v.LiberaModelo();
    EXPECT_EQ(+m.pontos, 0u);
}

TEST(VectorSort, LinksStayOnTheirObjectsAndTiesFollowTheListSort) {
    TObjv v(nullptr);
    // Blocks at scattered heights, several on one key, links between them.
    const TObjvPonto at[] = {{50, 40}, {10, 40}, {0, 0}, {10, 40}, {30, 5}, {10, 40}, {0, 90}};
    // `indiceProprio` tags each block with its starting index, so it can be identified after the
    // sort moves it. Blocks 1, 3 and 5 share the key (10, 40).
    for (int i = 0; i < 7; ++i) addVector(v, 7, 1, {at[i], {at[i].x + 10, at[i].y + 10}})->indiceProprio = i;
    addLink(v, 0, 6, {{70, 70}, {80, 80}});
    addLink(v, 3, 1, {{-5, 200}, {1, 1}});
    // End B of -1 is a detached end. The sort must leave it at -1.
    addLink(v, 5, -1, {{-5, -5}, {1, 1}});
    // Identifies an end by its object's tag and kind rather than its position, so the pairs can be
    // compared before and after the sort. -1 stays -1.
    auto ident = [&](int e) { return e < 0 ? -1 : v.VetorPorIndice(e)->indiceProprio + 100 * v.VetorPorIndice(e)->tipo; };
    std::vector<std::pair<int, int>> before;
    for (int i = 0; i < v.ContaVetores(); ++i)
        if (v.VetorPorIndice(i)->tipo == 5) before.push_back({ident(v.VetorPorIndice(i)->ligaObjetoA), ident(v.VetorPorIndice(i)->ligaObjetoB)});
    // A selection made before sorting is expected to be dropped, because its indexes would point
    // at moved objects.
    v.AdicionaSelecaoVetor(2);
    v.OrdenaVetores();
    EXPECT_EQ(v.SelecaoVetores, nullptr);
    std::vector<std::pair<int, int>> after;
    for (int i = 0; i < v.ContaVetores(); ++i) {
        const auto& o = *v.VetorPorIndice(i);
        if (i > 0) {
            const auto& q = *v.VetorPorIndice(i - 1);
            const auto a = PontosDe(q)[0], b = PontosDe(o)[0];
            // Order is by the first point's y, then x, so links sort among the blocks by their own
            // first points.
            EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x <= b.x)) << i;
        }
        if (o.tipo == 5) after.push_back({ident(o.ligaObjetoA), ident(o.ligaObjetoB)});
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    // Both sides are sorted so that only the set of (A, B) identity pairs is compared, not the
    // order of the links.
    EXPECT_EQ(before, after);
    // Ties come out in the middle-pivot quicksort's order: the blocks at
    // (10, 40) were 1, 3 and 5 and leave as the list's sort leaves them.
    std::vector<int> ties;
    for (int i = 0; i < v.ContaVetores(); ++i)
        if (v.VetorPorIndice(i)->tipo == 7 && PontosDe(*v.VetorPorIndice(i))[0] == TObjvPonto{10, 40})
            ties.push_back(+v.VetorPorIndice(i)->indiceProprio);
    EXPECT_EQ(ties.size(), 3u);
}

// The plain way, step by step: the list's quicksort over whole records, each
// exchange renumbering every link end at once. An object without points sorts
// as if at (0, 0).
void sortTheListWay(foundation::TIMem32& ref, int n) {
    // An object with no points sorts as if at (0, 0).
    auto key = [&](const TObjvVetorial& o) {
        return o.numPontos > 0 ? PontosDe(o)[0] : TObjvPonto{0, 0};
    };
    auto less = [](TObjvPonto a, TObjvPonto b) { return a.y < b.y || (a.y == b.y && a.x < b.x); };
    // Advances i while the item sorts below the pivot, and j while the pivot sorts below the item.
    // Items equal to the pivot stop both scans, so ties can be exchanged. The pivot's key is read
    // from the record the callback is given.
    ref.OnCompareStep = [&](foundation::TIMem32*, void* pivot, std::int32_t& i, std::int32_t& j, std::uint16_t&) {
        const TObjvPonto p = key(*static_cast<TObjvVetorial*>(pivot));
        while (less(key(*ref.Item<TObjvVetorial>(i)), p)) ++i;
        while (less(p, key(*ref.Item<TObjvVetorial>(j)))) --j;
    };
    // Swaps the two raw records byte for byte, then renumbers every link end that named i or j.
    // Ends that name neither, such as -1 or indexes past the end, stay as they were. Each exchange
    // costs a pass over all n records.
    ref.OnExchange = [&](foundation::TIMem32*, std::int32_t i, std::int32_t j) {
        TObjvVetorial t;
        std::memcpy(&t, ref.ItemAddress(i), sizeof t);
        std::memcpy(ref.ItemAddress(i), ref.ItemAddress(j), sizeof t);
        std::memcpy(ref.ItemAddress(j), &t, sizeof t);
        for (int k = 0; k < n; ++k) {
            auto* o = ref.Item<TObjvVetorial>(k);
            if (o->tipo != 5) continue;
            auto follow = [&](std::int32_t e) { return e == i ? j : e == j ? i : e; };
            o->ligaObjetoA = follow(o->ligaObjetoA);
            o->ligaObjetoB = follow(o->ligaObjetoB);
        }
    };
    ref.QuickSort(0, n - 1);
    // The callbacks capture this function's locals by reference, so they are cleared before those
    // locals go out of scope.
    ref.OnCompareStep = nullptr;
    ref.OnExchange = nullptr;
}

TEST(VectorSort, MatchesSwappingWholeRecordsAndRenumberingEachSwap) {
    constexpr std::int64_t kMin = INT32_MIN, kMax = INT32_MAX;
    struct Case {
        const char* name;
        int n;
        std::int64_t xLo, xHi, yLo, yHi;  // coordinates drawn from [lo, hi]
        int linkEvery;                    // 0 none, 1 all
        int pointlessEvery;               // 0 none
        int order;                        // 0 random, 1 ascending, -1 descending
        int places = 0;                   // > 0: only so many evenly spaced values on each axis
    };
    const Case cases[] = {
        {"few places, both signs", 300, -10, 9, -10, 9, 3, 0, 0},
        {"many ties, long partitions", 2000, -3, 3, 0, 4, 3, 0, 0},
        {"all on one point", 700, 5, 5, -2, -2, 2, 0, 0},
        {"spread over the board", 2000, -100000, 100000, -50000, 50000, 4, 0, 0},
        {"the whole 32-bit plane", 1500, kMin, kMax, kMin, kMax, 3, 0, 0},
        {"the whole plane, few places", 1500, kMin, kMax, kMin, kMax, 3, 0, 0, 6},
        {"64 bits exactly", 2048, 0, (1 << 21) - 1, kMin, kMax, 3, 0, 0},
        {"one bit over", 2048, 0, (1 << 22) - 1, kMin, kMax, 3, 0, 0},
        {"64 bits exactly, few places", 2048, 0, (1 << 21) - 1, kMin, kMax, 3, 0, 0, 9},
        {"no links", 1500, 0, 200, 0, 200, 0, 0, 0},
        {"only links", 1500, -50, 50, -50, 50, 1, 0, 0},
        {"some without points", 1000, -20, 20, -20, 20, 3, 5, 0},
        {"already in order", 1000, 0, 30, 0, 30, 3, 0, 1},
        {"in reverse order", 1000, 0, 30, 0, 30, 3, 0, -1},
    };
    // Every case reseeds the generator with 7, so its data is the same on every run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TObjv v(nullptr);
        std::mt19937_64 gen(7);
        auto draw = [&](std::int64_t lo, std::int64_t hi) {
            // Picks k in [0, places) and returns lo + (hi - lo) * k / (places - 1). For example,
            // lo 0, hi 10 and 3 places give 0, 5 or 10. The arithmetic is 64-bit because hi - lo
            // reaches 2^32 - 1 across the 32-bit plane.
            if (c.places > 0) return std::int32_t(lo + (hi - lo) * std::int64_t(gen() % std::uint64_t(c.places)) / (c.places - 1));
            return std::int32_t(lo + std::int64_t(gen() % std::uint64_t(hi - lo + 1)));
        };
        std::vector<TObjvPonto> at(std::size_t(c.n));
        for (auto& p : at) p = {draw(c.xLo, c.xHi), draw(c.yLo, c.yHi)};
        if (c.order != 0) {
            std::sort(at.begin(), at.end(), [](TObjvPonto a, TObjvPonto b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
            if (c.order < 0) std::reverse(at.begin(), at.end());
        }
        // In shuffled cases the first two records are set to the extreme corners, so the lowest
        // and highest possible keys are always present.
        if (c.order == 0) {  // the ranges' corners are present: the keys span them
            at[0] = {std::int32_t(c.xLo), std::int32_t(c.yLo)};
            at[1] = {std::int32_t(c.xHi), std::int32_t(c.yHi)};
        }
        for (int i = 0; i < c.n; ++i) {
            const TObjvPonto p = at[std::size_t(i)];
            // An object built with no points sorts at (0, 0), mixed among real (0, 0) keys.
            if (c.pointlessEvery && i % c.pointlessEvery == 0) addVector(v, 7, 1, {});
            else if (c.linkEvery && i % c.linkEvery == 0)
                addLink(v, int(gen() % std::uint64_t(c.n + 4)) - 2, int(gen() % std::uint64_t(c.n)), {p, p});
            else addVector(v, 7, 1, {p, p});
            v.VetorPorIndice(i)->indiceProprio = i;
        }
        // The reference list gets a raw byte copy of every record, so both sorts start from
        // identical data.
        foundation::TIMem32 ref("ref");
        ref.elementSize = drawing::kTamanhoVetorial;
        ref.SetCount(c.n);
        std::memcpy(ref.data, v.ListaVetores->data, std::size_t(c.n) * drawing::kTamanhoVetorial);
        sortTheListWay(ref, c.n);
        v.OrdenaVetores();
        // A byte-for-byte match requires the same final order, tie order included, and the same
        // renumbered link ends.
        EXPECT_EQ(std::memcmp(ref.data, v.ListaVetores->data, std::size_t(c.n) * drawing::kTamanhoVetorial), 0);
    }
}

TEST(VectorDelete, ObjectsAndPointsWithTheirLinks) {
    TObjv v(nullptr);
    // Two boxes and a link between the second and third. The link is object 3 until the first
    // delete.
    addVector(v, 7, 1, {{0, 0}, {9, 9}});         // 0
    addVector(v, 7, 1, {{20, 0}, {29, 9}});       // 1
    addVector(v, 7, 1, {{40, 0}, {49, 9}});       // 2
    auto* l = addLink(v, 1, 2, {{9, 5}, {15, 5}, {20, 5}});  // 3
    l->ligaPinoA = 0;
    l->ligaPinoB = 1;
    v.CodigoToque = 0;
    // Deleting the whole object 0 moves every later object down by one. The link's ends, 1 and 2,
    // follow as 0 and 1, and the link itself becomes index 2.
    v.ApagaVetorOuPonto(0);  // before both ends: both lowered
    EXPECT_EQ(+v.VetorPorIndice(2)->ligaObjetoA, 0);
    EXPECT_EQ(+v.VetorPorIndice(2)->ligaObjetoB, 1);
    // Index 1 is now the object the link's end B names, so end B becomes -1. The link moves to
    // index 1.
    v.ApagaVetorOuPonto(1);  // end B's object: end B detached
    ASSERT_EQ(v.ContaVetores(), 2);
    EXPECT_EQ(+v.VetorPorIndice(1)->ligaObjetoA, 0);
    EXPECT_EQ(+v.VetorPorIndice(1)->ligaObjetoB, -1);
    // Point deletes: the first detaches end A, a middle one only drops the point.
    auto* link = v.VetorPorIndice(1);
    // End B is re-attached so that a middle-point delete can be seen to leave both ends alone.
    link->ligaObjetoB = 0;
    v.CodigoToque = 11;
    // Per these expectations, CodigoToque 10 takes the first point, 11 a middle point and 12 the
    // last. Here 11 drops (15, 5) from (9, 5), (15, 5), (20, 5).
    v.ApagaVetorOuPonto(1);
    EXPECT_EQ(+link->numPontos, 2);
    EXPECT_EQ(PontosDe(*link)[1], (TObjvPonto{20, 5}));
    EXPECT_EQ(+link->ligaObjetoA, 0);
    // Two points left: the whole object goes.
    v.CodigoToque = 10;
    v.ApagaVetorOuPonto(1);
    EXPECT_EQ(v.ContaVetores(), 1);
    // Three points: the first and then the last detach their ends.
    auto* m = addLink(v, 0, 0, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    m->ligaPinoA = m->ligaPinoB = 2;
    v.CodigoToque = 10;
    v.ApagaVetorOuPonto(1);
    EXPECT_EQ(+m->ligaObjetoA, -1);
    EXPECT_EQ(+m->ligaPinoA, -1);
    EXPECT_EQ(+m->ligaObjetoB, 0);
    v.CodigoToque = 12;
    v.ApagaVetorOuPonto(1);
    EXPECT_EQ(+m->ligaObjetoB, -1);
    EXPECT_EQ(+m->ligaPinoB, -1);
    EXPECT_EQ(+m->numPontos, 2);
    // Bad indexes and no list change nothing.
    v.ApagaVetorOuPonto(7);
    v.ApagaVetorOuPonto(-1);
    EXPECT_EQ(v.ContaVetores(), 2);
    TObjv empty(nullptr);
    empty.ApagaVetorOuPonto(0);
}

TEST(VectorLists, SelectionGroupsAndClearing) {
    TObjv v(nullptr);
    for (int g : {1, 0, 1, 2}) addVector(v, 2, 0, {{0, 0}, {5, 5}})->grupo = g;
    // Collects the indexes of objects in group 1, here 0 and 2, into `ListaGrupo`.
    v.MarcaGrupo(1);
    ASSERT_EQ(v.ListaGrupo->count, 2);
    EXPECT_EQ(*v.ListaGrupo->Item<std::int32_t>(1), 2);
    v.AdicionaSelecaoVetor(3);
    // Adding the same index twice keeps one entry, and the last one added becomes the current
    // object.
    v.AdicionaSelecaoVetor(3);
    EXPECT_EQ(v.SelecaoVetores->count, 1);
    EXPECT_EQ(v.VetorAtual, 3);
    EXPECT_FALSE(v.VetorSelecionado(3));  // only in vector mode or selection-only drawing
    v.ModoVetorial = true;
    EXPECT_TRUE(v.VetorSelecionado(3));
    v.LimpaSelecaoVetor();
    EXPECT_EQ(v.VetorAtual, -1);
    EXPECT_FALSE(v.VetorSelecionado(3));
    // Kept objects' memory survives the clearing; the others' is freed.
    void* kept = drawing::PontosDe(*v.VetorPorIndice(0));
    // With `MantemObjetos` set, clearing empties the list but leaves the point blocks allocated.
    // The test then frees the kept block itself.
    v.MantemObjetos = true;
    v.LimpaVetores();
    EXPECT_EQ(v.ContaVetores(), 0);
    EXPECT_TRUE(platform::arenaOwnsBlock(kept));
    platform::arenaFree(kept);
    v.MantemObjetos = false;
    objv_tests::addVector(v, 2, 0, {{0, 0}, {5, 5}});
    void* freed = drawing::PontosDe(*v.VetorPorIndice(0));
    v.LimpaVetores();
    EXPECT_EQ(v.ContaVetores(), 0);
    EXPECT_EQ(v.VetorPorIndice(0), nullptr);
    EXPECT_FALSE(platform::arenaOwnsBlock(freed));
}

}  // namespace
