// The vector stream against an independent Python struct writer and reader,
// the copy buffer and paste, the object file, and damaged streams.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "drawing/objv.h"
#include "platform/files/file_replace.h"
#include "platform/files/rollback_journal.h"
#include "foundation/tool_runner.h"
#include "platform/x86/arena.h"
#include "tests/drawing/objv_test_support.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using drawing::TObjv;
using drawing::TObjvVetorial;
using namespace objv_tests;

namespace {

// Runs the Python fixture script with the given arguments and returns what it prints; the fixtures
// folder is joined to the script name with no separator, so that folder string must end in one.
std::string streamPython(const std::string& args) {
    return foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() +
                                     "vector_stream.py " + args);
}

// Parse failures and non-object documents give an empty object, so a later lookup yields an
// undefined value: toInt() gives 0 and toBool() gives false, and the checks fail rather than
// crash.
QJsonObject readJson(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

// Maps each byte to one character, so stored text with bytes that are not valid UTF-8 still
// compares byte for byte.
QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// A vector object as the Python reader names its fields (pointers left out).
QJsonObject asJson(const TObjvVetorial& v) {
    // Each key must match the Python reader's field name, or expectSame compares against an
    // undefined value and fails.
    QJsonObject o;
    o["tipo"] = v.tipo; o["subTipo"] = v.subTipo;
    // Colours go through double because a JSON number cannot hold an unsigned 32-bit value
    // directly; a double holds every such value exactly.
    o["corLinha"] = double(v.corLinha); o["corFundo"] = double(v.corFundo); o["corFundo2"] = double(v.corFundo2);
    o["estiloPincel"] = v.estiloPincel; o["estiloLinha"] = v.estiloLinha; o["larguraLinha"] = v.larguraLinha;
    o["numPontos"] = v.numPontos; o["pagina"] = v.pagina; o["tamExtra"] = v.tamExtra;
    o["visivel"] = latin1(v.visivel.str()); o["naFrente"] = v.naFrente; o["reservado84"] = v.reservado84;
    o["tipoGradiente"] = v.tipoGradiente; o["gradiente"] = v.gradiente;
    o["ligaObjetoA"] = v.ligaObjetoA; o["ligaObjetoB"] = v.ligaObjetoB; o["ligaPinoA"] = v.ligaPinoA;
    o["ligaPinoB"] = v.ligaPinoB; o["ligaLadoA"] = v.ligaLadoA; o["ligaLadoB"] = v.ligaLadoB;
    o["entradas"] = v.entradas; o["saidas"] = v.saidas; o["marcaBloco"] = v.marcaBloco;
    o["texto2"] = latin1(v.texto2.str()); o["texto3"] = latin1(v.texto3.str());
    o["indiceProprio"] = v.indiceProprio; o["alimenta"] = v.alimenta; o["grupo"] = v.grupo;
    o["inativo"] = v.inativo;
    // The 12 reserved bytes are compared as a hex string, so raw bytes, zeros included, survive
    // the JSON round trip.
    o["reservado200"] = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(v.reservado200), 12).toHex());
    o["vinculadoEstado"] = v.vinculadoEstado; o["estiloMoldura"] = v.estiloMoldura;
    o["objetoPagina"] = v.objetoPagina; o["estado"] = v.estado; o["angulo"] = v.angulo;
    QJsonArray pts;
    // Points become [x, y] pairs, one per numPontos entry read through PontosDe.
    for (int k = 0; k < v.numPontos; ++k) pts.append(QJsonArray{drawing::PontosDe(v)[k].x, drawing::PontosDe(v)[k].y});
    o["points"] = pts;
    o["extraText"] = latin1(drawing::ExtraDe(v));
    return o;
}

// Only the keys in want are checked, so want decides which fields matter; extra keys in got are
// ignored, and a key missing from got compares as undefined and fails.
void expectSame(const QJsonObject& want, const QJsonObject& got, const std::string& where) {
    for (auto it = want.begin(); it != want.end(); ++it) {
        if (it.key() == "pontos" || it.key() == "extra") continue;
        EXPECT_EQ(it.value(), got.value(it.key())) << where << " field " << it.key().toStdString();
    }
}

class VectorStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = testing_support::makeTempFolder("vector_stream");
        streamPython("cases " + folder_);
    }
    static std::string folder_;
};
std::string VectorStream::folder_;

TEST_F(VectorStream, StreamsOfThePythonWriterReadBackFieldByField) {
    // Each case name has a .bin stream and a .json file with the page to read, whether the read
    // succeeds, the expected objects and, for header231, the byte offsets where objects end.
    for (const char* name : {"header231", "header240", "header200", "page2", "statebound", "empty", "count0",
                             "count100001", "count100000", "extra100001", "extra100000", "countPastData",
                             "extraPastData", "extraNegative",
                             "header0"}) {
        SCOPED_TRACE(name);
        const std::string bytes = testing_support::readFileBytes(folder_ + name + ".bin");
        const QJsonObject want = readJson(testing_support::readFileBytes(folder_ + name + ".json"));
        ASSERT_FALSE(bytes.empty());
        TObjv v(nullptr);
        // Objects already in the view are replaced by a whole read, kept by a page read.
        addVector(v, 2, 0, {{1, 1}, {5, 5}});
        // A page of -1 asks for a whole read; any other value reads as that page.
        const int pagina = want["pagina"].toInt();
        const bool ok = v.LeVetores(pagina, bytes.data(), std::int64_t(bytes.size()));
        EXPECT_EQ(ok, want["ok"].toBool());
        const QJsonArray objs = want["objects"].toArray();
        // The pre-added object survives only a successful page read, so the expected objects start
        // at index 1 there and at 0 otherwise; for example, a page read of three objects gives a
        // count of 4, compared from index 1.
        const int before = pagina == -1 || !ok ? 0 : 1;
        // A failed read leaves the view empty, dropping even the pre-added object.
        ASSERT_EQ(v.ContaVetores(), ok ? before + objs.size() : 0);
        for (int i = 0; i < objs.size(); ++i)
            expectSame(objs[i].toObject(), asJson(*v.VetorPorIndice(before + i)), "object " + std::to_string(i));
    }
}

// The read must succeed exactly when the cut lands on an object boundary, and then hold that many
// objects; every other cut must fail and leave the view empty.
TEST_F(VectorStream, AStreamCutAtEveryByteReadsOnlyAtObjectEnds) {
    const std::string bytes = testing_support::readFileBytes(folder_ + "header231.bin");
    const QJsonArray bounds = readJson(testing_support::readFileBytes(folder_ + "header231.json"))["bounds"].toArray();
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        TObjv v(nullptr);
        const bool ok = v.LeVetores(-1, bytes.data(), std::int64_t(cut));
        int whole = -1;
        // bounds[k] is the offset after which k objects are whole, so a matching cut of bounds[2]
        // expects two objects.
        for (int k = 0; k < bounds.size(); ++k)
            if (bounds[k].toInt() == int(cut)) whole = k;
        // A cut shorter than the 4-byte header reads as an empty stream: success with no objects.
        if (cut < 4) whole = 0;
        ASSERT_EQ(ok, whole >= 0) << "cut at " << cut;
        ASSERT_EQ(v.ContaVetores(), whole >= 0 ? whole : 0) << "cut at " << cut;
    }
}

// A view of three objects on pages 1 and 2, one of them bound to a page object.
void fillView(TObjv& v) {
    // Extras take the form name|text; the second carries a non-ASCII character to exercise the
    // byte-wise text comparison.
    std::string e1 = "tubo1|x", e2 = "texto1|Olá";
    auto* a = addVector(v, 1, 5, {{10, 20}, {30, 40}, {50, 20}}, &e1);
    a->pagina = 1;
    a->texto2.set("GERAL");
    a->ligaObjetoA = 7;
    auto* b = addVector(v, 9, 0, {{5, 5}, {60, 30}}, &e2);
    b->pagina = 2;
    b->angulo = 33.25;
    auto* c = addVector(v, 27, 0, {{0, 0}, {9, 9}});
    c->pagina = 2;
    // A state-bound object: the write tests expect it to be left out of every stream and file.
    c->vinculadoEstado = 1;
}

TEST_F(VectorStream, WrittenStreamsParseInPythonWithTheSameFields) {
    TObjv v(nullptr);
    fillView(v);
    // Writes the whole view and then each page, and lets the Python parser check the header value,
    // the slack and the end marker.
    for (int pagina : {-1, 1, 2}) {
        SCOPED_TRACE(pagina);
        const std::string path = folder_ + "written.bin";
        testing_support::writeFileBytes(path, v.GravaVetores(pagina));
        const QJsonObject got = readJson(streamPython("parse " + path));
        EXPECT_EQ(got["header"].toInt(), 231);
        EXPECT_TRUE(got["slackOk"].toBool());
        EXPECT_TRUE(got["end"].toBool());
        const QJsonArray objs = got["objects"].toArray();
        // The state-bound object is never written.
        std::vector<int> expectedIndex = pagina == -1 ? std::vector<int>{0, 1} : pagina == 1 ? std::vector<int>{0}
                                                                                            : std::vector<int>{1};
        ASSERT_EQ(objs.size(), qsizetype(expectedIndex.size()));
        for (std::size_t k = 0; k < expectedIndex.size(); ++k)
            expectSame(asJson(*v.VetorPorIndice(expectedIndex[k])), objs[qsizetype(k)].toObject(), "written");
    }
    TObjv empty(nullptr);
    // An empty view writes nothing at all, not even the header.
    EXPECT_EQ(empty.GravaVetores(-1), "");
}

TEST_F(VectorStream, TwoSavesDifferOnlyInSlackAndTrailerAndReadTheSame) {
    TObjv v(nullptr);
    fillView(v);
    // Different seeds change the random slack; the tool's diff must answer "ok" followed by a
    // count above 100.
    v.Aleatorio.Semeia(1);
    ASSERT_TRUE(v.GravaArquivoVetores(folder_ + "a.obj"));
    v.Aleatorio.Semeia(2);
    ASSERT_TRUE(v.GravaArquivoVetores(folder_ + "b.obj"));
    const std::string diff = streamPython("diff " + folder_ + "a.obj " + folder_ + "b.obj");
    EXPECT_EQ(diff.substr(0, 3), "ok ") << diff;
    EXPECT_GT(std::stoi(diff.substr(3)), 100);  // the slack did change
    for (const char* f : {"a.obj", "b.obj"}) {
        TObjv r(nullptr);
        ASSERT_TRUE(r.LeArquivoVetores(folder_ + f));
        // Two objects come back because the state-bound third one is not saved.
        ASSERT_EQ(r.ContaVetores(), 2);
        for (int i = 0; i < 2; ++i) expectSame(asJson(*v.VetorPorIndice(i)), asJson(*r.VetorPorIndice(i)), f);
    }
    // The same seed gives the same bytes.
    v.Aleatorio.Semeia(1);
    ASSERT_TRUE(v.GravaArquivoVetores(folder_ + "c.obj"));
    EXPECT_EQ(testing_support::readFileBytes(folder_ + "a.obj"), testing_support::readFileBytes(folder_ + "c.obj"));
}

TEST_F(VectorStream, ObjectFilesOfAnEmptyViewAndFailedSaves) {
    TObjv v(nullptr);
    ASSERT_TRUE(v.GravaArquivoVetores(folder_ + "empty.obj"));
    // A file of an empty view is 4 bytes, unlike GravaVetores, which returns an empty string for
    // that view.
    EXPECT_EQ(testing_support::readFileBytes(folder_ + "empty.obj").size(), 4u);
    EXPECT_TRUE(v.LeArquivoVetores(folder_ + "empty.obj"));
    // A folder that does not exist, or a folder in the file's place: not saved.
    EXPECT_FALSE(v.GravaArquivoVetores(folder_ + "missing/x.obj"));
    EXPECT_FALSE(v.GravaArquivoVetores(folder_));
    EXPECT_FALSE(v.LeArquivoVetores(folder_ + "missing.obj"));
    // A save over a longer file leaves no old bytes behind.
    testing_support::writeFileBytes(folder_ + "long.obj", std::string(5000, 'x'));
    fillView(v);
    ASSERT_TRUE(v.GravaArquivoVetores(folder_ + "long.obj"));
    // The file must be the stream plus 4 bytes, so nothing of the 5000 old bytes may remain after
    // the save.
    EXPECT_EQ(testing_support::readFileBytes(folder_ + "long.obj").size(), v.GravaVetores(-1).size() + 4);
}

// Another user's file where a killed save's journal would be is no journal
// of the object file's: it reads and saves past it.
TEST_F(VectorStream, AJournalNamePlantedByAnotherUserDoesNotStopReadsOrSaves) {
    // chown to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a file as another user";
    TObjv v(nullptr);
    fillView(v);
    ASSERT_TRUE(v.GravaArquivoVetores(folder_ + "planted.obj"));
    const std::string journal = platform::rollbackJournalPath(folder_ + "planted.obj");
    testing_support::writeFileBytes(journal, std::string(100, 'j'));
    // Hands the planted file to another user id, so the object file's owner did not create it.
    ASSERT_EQ(0, ::chown(journal.c_str(), 4103, 4103));  // a user who may not write the file
    std::string notes;
    // The sink collects the notes the file layer writes while reading and saving.
    platform::setFileNoteSink([&](const std::string& note) { notes += note; });
    TObjv r(nullptr);
    EXPECT_TRUE(r.LeArquivoVetores(folder_ + "planted.obj"));
    EXPECT_EQ(r.ContaVetores(), 2);
    EXPECT_TRUE(r.GravaArquivoVetores(folder_ + "planted.obj"));
    // The sink is cleared before notes goes out of scope, since the lambda holds a reference to
    // it.
    platform::setFileNoteSink({});
    EXPECT_NE(notes.find("is not the file's rollback journal"), std::string::npos) << notes;
    // The planted file must stay untouched: it is neither replayed nor removed.
    EXPECT_EQ(testing_support::readFileBytes(journal), std::string(100, 'j'));
}

// Whatever the view saves it reads back: 20,001 objects, one of 100,001
// points and one of 200,000 extra bytes, more than the reader once took.
TEST_F(VectorStream, ALargeObjectFileReadsBackWhole) {
    // 20,000 small objects come in as one stream of copies (adding each
    // through the editor's path would name it against all the others).
    TObjv one(nullptr);
    addVector(one, 2, 0, {{3, 1}, {8, 9}});
    const std::string form = one.GravaVetores(-1);
    // Keeps the 4-byte header once, then appends 20,000 copies of the single object's body, giving
    // one stream of 20,000 objects.
    std::string many = form.substr(0, 4);
    for (int i = 0; i < 20000; ++i) many += form.substr(4);
    TObjv v(nullptr);
    ASSERT_TRUE(v.LeVetores(-1, many.data(), std::int64_t(many.size())));
    // This object is appended after the 20,000 copies, so it lands at index 20000.
    auto* big = addVector(v, 3, 0, {{0, 0}, {1, 1}});
    constexpr std::int32_t kPoints = 100001;
    // Grows the object's point buffer in place to 100,001 points; the new address and count are
    // then stored back into the object.
    auto* pts = static_cast<drawing::TObjvPonto*>(
        platform::arenaResize(drawing::PontosDe(*big), std::size_t(kPoints) * sizeof(drawing::TObjvPonto), false));
    // Point k is (k, -k), so the last is (100000, -100000), which is the value checked after the
    // read.
    for (std::int32_t k = 0; k < kPoints; ++k) pts[k] = {k, -k};
    big->pontos = platform::guestAddress(pts);
    big->numPontos = kPoints;
    drawing::PoeExtra(*v.VetorPorIndice(7), std::string(200000, 'e'));
    ASSERT_TRUE(v.GravaArquivoVetores(folder_ + "large.obj"));

    TObjv r(nullptr);
    ASSERT_TRUE(r.LeArquivoVetores(folder_ + "large.obj"));
    ASSERT_EQ(r.ContaVetores(), 20001);
    const TObjvVetorial& back = *r.VetorPorIndice(20000);
    ASSERT_EQ(back.numPontos, kPoints);
    EXPECT_EQ(drawing::PontosDe(back)[kPoints - 1], (drawing::TObjvPonto{kPoints - 1, 1 - kPoints}));
    EXPECT_EQ(drawing::ExtraDe(*r.VetorPorIndice(7)), std::string(200000, 'e'));
    // A copy near the end still holds the template's second point (8, 9).
    EXPECT_EQ(drawing::PontosDe(*r.VetorPorIndice(19999))[1], (drawing::TObjvPonto{8, 9}));
}

// An object without points is refused by the reader, so the object file is
// not written with one: the old file stays and the reason is given.
TEST_F(VectorStream, AnObjectWithoutPointsIsNotWrittenOverTheOldFile) {
    TObjv v(nullptr);
    fillView(v);
    // Freeing the object's memory leaves it with no points, which the reader would refuse.
    drawing::LiberaMemoriaVetor(*v.VetorPorIndice(1));
    testing_support::writeFileBytes(folder_ + "kept.obj", "old drawing");
    // The reason for a whole write must mention "2"; page 1 holds only object 0, so its reason is
    // empty.
    EXPECT_NE(v.MotivoVetoresIlegiveis(-1).find("2"), std::string::npos);
    EXPECT_EQ(v.MotivoVetoresIlegiveis(1), "");  // page 1 holds only the first object
    EXPECT_FALSE(v.GravaArquivoVetores(folder_ + "kept.obj"));
    EXPECT_EQ(testing_support::readFileBytes(folder_ + "kept.obj"), "old drawing");
}

TEST(VectorPaste, LinksFollowCopiedBlocksAndGroupsStayDistinct) {
    TObjv v(nullptr);
    addVector(v, 7, 1, {{0, 0}, {20, 20}});    // 0
    addVector(v, 7, 1, {{50, 0}, {70, 20}});   // 1
    addVector(v, 7, 1, {{100, 0}, {120, 20}}); // 2
    // Link 3 joins block 0 to block 1.
    addLink(v, 0, 1, {{20, 10}, {50, 10}});    // 3
    v.VetorPorIndice(2)->grupo = 3;
    // One block and the link: the link still joins the blocks that were not copied.
    v.AdicionaSelecaoVetor(2);
    v.AdicionaSelecaoVetor(3);
    v.CopiaVetoresParaBuffer();
    int events = 0;
    // The callback must fire once per paste, with the view as sender and null object, extra and
    // selection arguments.
    v.OnAtitudeDoObjetoVetorial = [&](TObjv* s, void* o, void* e, void* sa, std::int32_t&) {
        EXPECT_EQ(s, &v);
        EXPECT_EQ(o, nullptr);
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(sa, nullptr);
        ++events;
    };
    v.ColaVetoresDoBuffer(false);
    ASSERT_EQ(v.ContaVetores(), 6);
    // The unary plus makes a copy of the value, so EXPECT_EQ takes a plain integer rather than a
    // reference to the field; the link keeps its original ends because blocks 0 and 1 were not
    // copied.
    EXPECT_EQ(+v.VetorPorIndice(5)->ligaObjetoA, 0);
    EXPECT_EQ(+v.VetorPorIndice(5)->ligaObjetoB, 1);
    // Pasted groups are shifted by the highest group already in the view: 3 + 3 = 6.
    EXPECT_EQ(+v.VetorPorIndice(4)->grupo, 6);  // 3 + the highest group 3
    EXPECT_EQ(v.VetorAtual, -1);
    EXPECT_EQ(v.SelecaoVetores->count, 2);
    EXPECT_EQ(events, 1);
    // Both blocks with the link: the link joins the two copies.
    v.LimpaSelecaoVetor();
    // Copying both blocks and their link gives copies 6 and 7, and link copy 8 is redirected to
    // them.
    for (int i : {0, 1, 3}) v.AdicionaSelecaoVetor(i);
    v.CopiaVetoresParaBuffer();
    v.ColaVetoresDoBuffer(true);
    ASSERT_EQ(v.ContaVetores(), 9);
    EXPECT_EQ(+v.VetorPorIndice(8)->ligaObjetoA, 6);
    EXPECT_EQ(+v.VetorPorIndice(8)->ligaObjetoB, 7);
}

TEST(VectorPaste, GroupsOneAndTwoBecomeFourAndFive) {
    TObjv v(nullptr);
    addVector(v, 2, 0, {{0, 0}, {9, 9}})->grupo = 1;
    addVector(v, 2, 0, {{0, 0}, {9, 9}})->grupo = 2;
    addVector(v, 2, 0, {{0, 0}, {9, 9}})->grupo = 3;
    v.AdicionaSelecaoVetor(0);
    v.AdicionaSelecaoVetor(1);
    v.CopiaVetoresParaBuffer();
    v.ColaVetoresDoBuffer(false);
    // The highest group is 3, so groups 1 and 2 paste as 4 and 5.
    EXPECT_EQ(+v.VetorPorIndice(3)->grupo, 4);
    EXPECT_EQ(+v.VetorPorIndice(4)->grupo, 5);
}

TEST(VectorPaste, OneObjectBecomesCurrentDetachedAndRenamed) {
    TObjv v(nullptr);
    v.PaginaAtual = 3;
    addLink(v, 4, 5, {{0, 0}, {10, 0}, {10, 10}});
    std::string e = "elipse1|x";
    addVector(v, 2, 0, {{0, 0}, {9, 9}}, &e)->corLinha = 0x123456;
    // With no selection, the current object alone is copied; its extra is kept in ExtraCopiado.
    v.VetorAtual = 1;
    v.CopiaVetoresParaBuffer();
    EXPECT_EQ(v.ExtraCopiado, "elipse1|x");
    v.PaginaAtual = 4;
    v.ColaVetoresDoBuffer(true);
    ASSERT_EQ(v.ContaVetores(), 3);
    // A single pasted object becomes the current one, goes onto the current page 4 and takes the
    // next name, elipse1 becoming elipse2.
    EXPECT_EQ(v.VetorAtual, 2);
    const auto& c = *v.VetorPorIndice(2);
    EXPECT_EQ(drawing::ExtraDe(c), "elipse2|x");
    EXPECT_EQ(+c.corLinha, 0x123456u);  // renaming keeps the colours
    EXPECT_EQ(+c.pagina, 4);
    EXPECT_NE(+c.pontos, +v.VetorPorIndice(1)->pontos);  // a copy, not shared memory
    // A pasted link on its own is detached.
    v.VetorAtual = 0;
    v.CopiaVetoresParaBuffer();
    v.ColaVetoresDoBuffer(false);
    // A link pasted without its ends points at no object: both ends are -1.
    EXPECT_EQ(+v.VetorPorIndice(3)->ligaObjetoA, -1);
    EXPECT_EQ(+v.VetorPorIndice(3)->ligaObjetoB, -1);
}

TEST(VectorPaste, SingleFormsWithAndWithoutTheGridShift) {
    TObjv v(nullptr);
    addVector(v, 3, 0, {{10, 10}, {40, 40}});  // a cube: third point (0, 30)
    const std::string form = v.SerializaVetor(0);
    EXPECT_EQ(+v.VetorPorIndice(0)->indiceProprio, 0);
    // The form is 231 bytes of fixed fields, 8 bytes for each of the cube's 3 points, then the
    // extra text.
    EXPECT_EQ(form.size(), 231u + 3 * 8 + drawing::ExtraDe(*v.VetorPorIndice(0)).size());
    ASSERT_TRUE(v.DesserializaVetor(3, form, true));
    ASSERT_EQ(v.ContaVetores(), 4);
    const auto* p = drawing::PontosDe(*v.VetorPorIndice(3));
    // The grid shift moves the first point by 5 on each axis, (10, 10) becoming (15, 15); the
    // third point is a depth and is not shifted.
    EXPECT_EQ(p[0], (drawing::TObjvPonto{15, 15}));
    EXPECT_EQ(p[2], (drawing::TObjvPonto{0, 30}));  // the depth stays
    // A form one byte short is refused and adds nothing.
    EXPECT_FALSE(v.DesserializaVetor(4, form.substr(0, form.size() - 1), false));
    EXPECT_EQ(v.ContaVetores(), 4);
}

TEST(VectorStreamDamage, DamagedStreamsNeverReadPastTheirBuffer) {
    TObjv source(nullptr);
    fillView(source);
    std::string e = std::string(300, 'q');
    addVector(source, 8, 0, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}, &e);
    const std::string good = source.GravaVetores(-1);
    // A fixed seed makes every round's damage reproducible.
    std::mt19937 gen(62);
    const std::string steering("\x00\x01\xff\xe7\x7f\x80", 6);
    for (int round = 0; round < testing_support::fuzzRounds(3000); ++round) {
        // An exact-size copy, so that the sanitizer sees any read past the end.
        const std::string bad = testing_support::damageBytes(gen, good, steering);
        std::vector<char> exact(bad.begin(), bad.end());
        TObjv v(nullptr);
        // Alternates between a whole read and a page-5 read.
        const bool ok = v.LeVetores(round % 2 ? -1 : 5, exact.data(), std::int64_t(exact.size()));
        if (!ok) {
            // A refused stream must leave the view empty.
            EXPECT_EQ(v.ContaVetores(), 0);
            continue;
        }
        // What was read can be written and read again.
        const std::string again = v.GravaVetores(-1);
        TObjv w(nullptr);
        // Any stream the reader accepts must give a view whose own written stream also reads back.
        EXPECT_TRUE(w.LeVetores(-1, again.data(), std::int64_t(again.size())));
    }
}

}  // namespace
