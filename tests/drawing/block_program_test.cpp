// Block programs run headless: documents and stores written by an independent
// Python writer (tests/fixtures/block_programs.py) are opened through
// TLVarObj, run, and their driver variables compared with what Python worked
// out; the runtime component's text functions, document list and store.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QImage>
#include <QJsonObject>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "drawing/block_document.h"
#include "drawing/lvarobj.h"
#include "drawing/block_text.h"
#include "drawing/block_script_text.h"
#include "drawing/objv.h"
#include "drawing/objv_geometry.h"
#include "platform/canvas/canvas.h"
#include "foundation/tool_runner.h"
#include "script/driver_object.h"
#include "tests/drawing/objv_test_support.h"
#include "tests/support/test_paths.h"

using drawing::BlockDocument;
using drawing::BlockProgramLink;
using drawing::TLVarObj;
using drawing::TObjvVetorial;

namespace {

std::string bytesOf(const QString& s) { return s.toLatin1().toStdString(); }

QJsonObject readJson(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A host that records the calls of command blocks and answers each with
// its name and arguments, read and written through the shared link.
struct RecordingHost {
    struct Call {
        std::string nome;
        std::int32_t count;
        std::int32_t block;
    };
    std::vector<Call> calls;
    void install(TLVarObj& host) {
        host.OnExecutaCalculoObjetoVetorial = [this](BlockProgramLink* sender, void* block, const std::string& nome,
                                                     std::int32_t count) {
            const std::int32_t n = sender->BlockRunIndex(block);
            calls.push_back({nome, count, n});
            std::string answer = nome + ":";
            for (std::int32_t k = 0; k < count; ++k)
                answer += (k ? "|" : "") + sender->GetVarText(std::to_string(n) + ".e" + std::to_string(k));
            sender->SetVarText(std::to_string(n) + ".s0", answer);
        };
    }
};

class BlockPrograms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = testing_support::makeTempFolder("block_programs");
        foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() +
                                  "block_programs.py cases " + folder_);
        cases_ = readJson(testing_support::readFileBytes(folder_ + "cases.json"));
    }
    void SetUp() override {
        ASSERT_FALSE(cases_["cases"].toArray().isEmpty()) << "the Python writer made no cases";
        host_.ProgramFolder = folder_;
        recorder_.install(host_);
    }
    // A written case opened in a host of its own that records the calls.
    struct OpenedCase {
        TLVarObj host;
        RecordingHost recorder;
        BlockDocument* doc = nullptr;
        explicit OpenedCase(const QJsonObject& c) {
            host.ProgramFolder = folder_;
            recorder.install(host);
            doc = TLVarObj::DocumentOf(host.OpenDocument(bytesOf(c["name"].toString())));
        }
    };
    static QJsonObject caseNamed(const QString& name) {
        for (const auto& c : cases_["cases"].toArray())
            if (c.toObject()["name"].toString() == name) return c.toObject();
        ADD_FAILURE() << "no case " << name.toStdString();
        return {};
    }
    static void expectVariables(BlockDocument& doc, const QJsonObject& expect) {
        const script::TLCustomDriver& d = doc.Driver();
        for (auto it = expect.begin(); it != expect.end(); ++it) {
            const std::string name = bytesOf(it.key());
            const QJsonObject want = it.value().toObject();
            SCOPED_TRACE(name + " = " + d.GetVarText(name));
            if (want.contains("absent")) {
                EXPECT_FALSE(d.HasVar(name));
                continue;
            }
            ASSERT_TRUE(d.HasVar(name));
            if (want.contains("text")) {
                EXPECT_EQ(d.GetVarText(name), bytesOf(want["text"].toString()));
            } else if (want.contains("nan")) {
                EXPECT_TRUE(std::isnan(double(d.GetVarNumber(name))));
            } else {
                const double w = want["num"].toDouble();
                EXPECT_NEAR(double(d.GetVarNumber(name)), w, 1e-13 * std::max(1.0, std::fabs(w)));
            }
        }
    }

    static std::string folder_;
    static QJsonObject cases_;
    TLVarObj host_;
    RecordingHost recorder_;
};
std::string BlockPrograms::folder_;
QJsonObject BlockPrograms::cases_;

TEST_F(BlockPrograms, EveryWrittenDocumentRunsToWhatPythonExpects) {
    for (const auto& entry : cases_["cases"].toArray()) {
        const QJsonObject c = entry.toObject();
        SCOPED_TRACE(c["name"].toString().toStdString());
        OpenedCase opened(c);
        BlockDocument* doc = opened.doc;
        ASSERT_NE(doc, nullptr);
        ASSERT_GT(doc->View().ContaVetores(), 0);
        doc->RunDocument();
        EXPECT_FALSE(doc->Running());
        expectVariables(*doc, c["expect"].toObject());
        const QJsonArray calls = c["calls"].toArray();
        ASSERT_EQ(opened.recorder.calls.size(), std::size_t(calls.size()));
        for (qsizetype k = 0; k < calls.size(); ++k) {
            EXPECT_EQ(opened.recorder.calls[std::size_t(k)].nome, bytesOf(calls[k].toObject()["nome"].toString()));
            EXPECT_EQ(opened.recorder.calls[std::size_t(k)].count, calls[k].toObject()["count"].toInt());
        }
    }
}

// The driver entries a run keeps for its pins hold only while the
// variables do: after the Run command's clearing, with other variables put
// first so that every pin lands on another entry, each document runs to the
// same values again.
TEST_F(BlockPrograms, RunsAfterTheVariablesWereClearedFindTheirPinsAnew) {
    for (const auto& entry : cases_["cases"].toArray()) {
        const QJsonObject c = entry.toObject();
        SCOPED_TRACE(c["name"].toString().toStdString());
        OpenedCase opened(c);
        BlockDocument* doc = opened.doc;
        ASSERT_NE(doc, nullptr);
        doc->RunDocument();
        for (int round = 1; round <= 2; ++round) {
            doc->Driver().ClearVars();
            for (int k = 0; k < 3 * round; ++k) doc->Driver().SetVarText("ZZPAD" + std::to_string(k), "pad");
            doc->RunDocument();
            expectVariables(*doc, c["expect"].toObject());
        }
    }
}

TEST_F(BlockPrograms, ARunIsRepeatableAndLeavesEveryBlockReached) {
    BlockDocument* doc = TLVarObj::DocumentOf(host_.OpenDocument("operators"));
    doc->RunDocument();
    doc->RunDocument();
    expectVariables(*doc, caseNamed("operators")["expect"].toObject());
    for (std::int32_t i = 0; i < doc->View().ContaVetores(); ++i) {
        const TObjvVetorial& v = *doc->View().VetorPorIndice(i);
        if (v.tipo != drawing::kBlockKind) continue;
        EXPECT_EQ(v.indiceProprio + 0, i);
        EXPECT_EQ(v.marcaBloco + 0, 1);
    }
}

TEST_F(BlockPrograms, OneOutputReachesBothInputsBeforeEitherComputes) {
    // Two command blocks fed by one constant: at the first host call both
    // inputs hold the value already.
    BlockDocument doc(&host_);
    doc.View().OnDesenhaObjetoVetorial = [this, &doc](drawing::TObjv*, std::int32_t acao, void* o, void* e, void* s,
                                                      std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                                      std::int32_t y2, platform::TCanvas* c, std::int32_t& erro) {
        host_.BlockHandler(&doc, acao, o, e, s, x1, y1, x2, y2, c, erro);
    };
    drawing::TObjv& v = doc.View();
    auto block = [&v](int kind, const std::string& text, int x, int y, int ins, int outs) {
        auto* b = objv_tests::addVector(v, 7, kind, {{x, y}, {x + 60, y + 40}}, &text);
        b->texto2.set("GERAL");
        b->entradas = ins;
        b->saidas = outs;
        b->ligaObjetoA = b->ligaObjetoB = -1;
        return v.ContaVetores() - 1;
    };
    auto link = [&v](int a, int b) {
        auto* l = objv_tests::addLink(v, a, b, {{70, 10}, {90, 10}});
        l->ligaPinoA = l->ligaPinoB = 0;
        l->ligaLadoA = 1;
        l->ligaLadoB = 0;
    };
    const int k = block(3, "5", 0, 0, 0, 1);
    const int c1 = block(9, "Um(x)", 100, 0, 1, 3);
    const int c2 = block(9, "Dois(x)", 100, 100, 1, 3);
    link(k, c1);
    link(k, c2);
    std::vector<int> inputsAtFirstCall;
    host_.OnExecutaCalculoObjetoVetorial = [&](BlockProgramLink* sender, void*, const std::string&, std::int32_t) {
        if (!inputsAtFirstCall.empty()) return;
        for (std::int32_t i = 0; i < v.ContaVetores(); ++i)
            if (sender->GetVarText(std::to_string(i) + ".e0") == "5") inputsAtFirstCall.push_back(i);
    };
    doc.RunDocument();
    EXPECT_EQ(inputsAtFirstCall.size(), 2u);
}

TEST_F(BlockPrograms, CommandBlocksHandTheHostTheirInputsThroughTheLink) {
    BlockDocument* doc = TLVarObj::DocumentOf(host_.OpenDocument("command"));
    doc->RunDocument();
    ASSERT_EQ(recorder_.calls.size(), 1u);
    const auto& call = recorder_.calls[0];
    EXPECT_EQ(call.nome, "Planilha.Celula.Valor");
    EXPECT_EQ(call.count, 3);
    EXPECT_EQ(doc->GetVarText(std::to_string(call.block) + ".e2"), "third");
    EXPECT_EQ(doc->GetVarText(std::to_string(call.block) + ".s0"), "Planilha.Celula.Valor:first|second|third");
    // Without a host call the block computes nothing.
    TLVarObj quiet;
    quiet.ProgramFolder = folder_;
    BlockDocument* other = TLVarObj::DocumentOf(quiet.OpenDocument("command"));
    other->RunDocument();
    EXPECT_EQ(other->GetVarText("ANSWER"), "");
}

TEST_F(BlockPrograms, SubProgramsTakeTheirPinListAndRefuseARunningDocument) {
    BlockDocument* doc = TLVarObj::DocumentOf(host_.OpenDocument("subprogram"));
    doc->RunDocument();
    EXPECT_EQ(doc->GetVarText("R"), "42");
    // The block's text now carries the pin list of the loaded document.
    for (std::int32_t i = 0; i < doc->View().ContaVetores(); ++i) {
        const TObjvVetorial& v = *doc->View().VetorPorIndice(i);
        if (v.tipo == 7 && v.subTipo == 5) {
            EXPECT_EQ(drawing::ExtraDe(v), "double[IN,OUT;IN,OUT]");
            EXPECT_EQ(v.entradas + 0, 2);
            EXPECT_EQ(v.saidas + 0, 2);
        }
    }
    EXPECT_EQ(host_.Documents().size(), 2u);

    // A block naming its own document, or A -> B -> A, gives erro 5 at the
    // document already running instead of entering it again.
    BlockDocument* self = TLVarObj::DocumentOf(host_.OpenDocument("selfcall"));
    self->RunDocument();
    EXPECT_EQ(self->GetVarText("P"), "1");
    BlockDocument* a = TLVarObj::DocumentOf(host_.OpenDocument("cyclea"));
    a->RunDocument();
    EXPECT_EQ(a->GetVarText("FROMB"), "2");
    BlockDocument* b = TLVarObj::DocumentOf(host_.OpenDocument("cycleb"));
    EXPECT_NE(a, b);
    EXPECT_EQ(b->GetVarText("Q"), "2");
}

TEST_F(BlockPrograms, ClosingAllDocumentsDuringARunFreesTheRunningOnesAfterIt) {
    // A command block whose host closes every document (as a sheet does
    // before it reads a file's block programs) while the program runs.
    BlockDocument* doc = TLVarObj::DocumentOf(host_.OpenDocument("command"));
    TLVarObj::DocumentOf(host_.OpenDocument("sum0"));
    host_.OnExecutaCalculoObjetoVetorial = [this](drawing::BlockProgramLink* sender, void* block, const std::string&,
                                                  std::int32_t) {
        host_.CloseAllDocuments();
        sender->SetVarText(std::to_string(sender->BlockRunIndex(block)) + ".s0", "closed");
    };
    doc->RunDocument();
    EXPECT_TRUE(host_.Documents().empty());
    EXPECT_EQ(doc->GetVarText("ANSWER"), "closed");
    // The next opening frees it; the name opens a fresh document.
    BlockDocument* again = TLVarObj::DocumentOf(host_.OpenDocument("command"));
    EXPECT_EQ(host_.Documents().size(), 1u);
    EXPECT_EQ(again->Name, "COMMAND.LVAROBJ");
}

TEST_F(BlockPrograms, DocumentsWithDamagedFieldsRunWithoutFault) {
    // Pin counts, link ends, kinds and corners set to stray values; kinds
    // that may loop for ever by design (LOOP, goto) are left out.
    std::mt19937 random(65);
    const std::int32_t strays[] = {-1, 0, 1, 2, 3, 5, 7, 9, 130, 131, 135, 1 << 30, -(1 << 30), 99};
    for (int round = 0; round < 200; ++round) {
        TLVarObj host;
        host.ProgramFolder = folder_;
        RecordingHost recorder;
        recorder.install(host);
        BlockDocument* doc = TLVarObj::DocumentOf(host.OpenDocument(round % 2 ? "operators" : "se_in_loop_1"));
        drawing::TObjv& view = doc->View();
        const int n = view.ContaVetores();
        for (int edit = 0; edit < 1 + int(random() % 6); ++edit) {
            TObjvVetorial& v = *view.VetorPorIndice(std::int32_t(random() % std::uint32_t(n)));
            const std::int32_t stray = strays[random() % std::size(strays)];
            switch (random() % 7) {
                case 0: v.entradas = stray; break;
                case 1: v.saidas = stray; break;
                case 2: v.ligaObjetoA = stray; break;
                case 3: v.ligaObjetoB = stray; break;
                case 4: v.ligaPinoB = stray; break;
                case 5: if (stray != 8 && stray != 177) v.subTipo = stray; break;
                default: if (v.numPontos > 0) drawing::PontosDe(v)[0].y = stray; break;
            }
        }
        doc->RunDocument();
        EXPECT_FALSE(doc->Running());
    }
}

TEST_F(BlockPrograms, StoredDocumentsAreFoundByExactNameAndDamagedStoresEndTheWalk) {
    const QJsonObject info = cases_["store"].toObject();
    for (const auto& storeName : cases_["stores"].toArray()) {
        const std::string name = bytesOf(storeName.toString());
        SCOPED_TRACE(name);
        TLVarObj host;
        host.BlockProgramStore = testing_support::readFileBytes(folder_ + name + ".store");
        std::int64_t start, size, dataLength, dataPosition;
        host.FindStoredProgram("@A.LVAROBJ", start, size, dataLength, dataPosition);
        if (name == "good") {
            EXPECT_EQ(start, info["entryStart"].toInt());
            EXPECT_EQ(size, info["entrySize"].toInt());
            EXPECT_EQ(dataLength, info["dataLength"].toInt());
            EXPECT_EQ(dataPosition, info["dataPosition"].toInt());
            for (const char* near : {"@A.LVAROBJX", "@A.LVAROB", "@a.LVAROBJ"}) {
                host.FindStoredProgram(near, start, size, dataLength, dataPosition);
                EXPECT_EQ(dataLength, -1) << near;
                EXPECT_EQ(size, -1) << near;
                EXPECT_EQ(dataPosition, -1) << near;
            }
            BlockDocument* doc = TLVarObj::DocumentOf(host.OpenDocument("@a"));
            EXPECT_EQ(doc->Name, "@A.LVAROBJ");
            EXPECT_EQ(doc->Caption, "Editor - @A.LVAROBJ");
            doc->RunDocument();
            EXPECT_EQ(doc->GetVarText("S"), "11");
        } else {
            EXPECT_EQ(dataLength, -1);
            EXPECT_EQ(size, -1);
            EXPECT_EQ(dataPosition, -1);
            // Opening it gives an empty document.
            BlockDocument* doc = TLVarObj::DocumentOf(host.OpenDocument("@A"));
            EXPECT_EQ(doc->View().ContaVetores(), 0);
            doc->RunDocument();
        }
    }
    TLVarObj empty;
    std::int64_t start, size, dataLength, dataPosition;
    empty.FindStoredProgram("@A.LVAROBJ", start, size, dataLength, dataPosition);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(dataLength, -1);
}

// A command block of a document file claims 67 million input pins, three of
// them linked: the run hands the host the three linked inputs, and drawing,
// pin look-ups and the script text cost what the linked or visible pins cost.
TEST(HostileBlockDocuments, AHugeInputPinCountRunsDrawsAndWritesOnlyWhatMatters) {
    TLVarObj host;
    RecordingHost recorder;
    recorder.install(host);
    BlockDocument* doc = TLVarObj::DocumentOf(host.OpenDocument("<NOVO>"));
    ASSERT_TRUE(doc->View().LeArquivoVetores(testing_support::fixturesFolder() +
                                             "hostile/block-document-67-million-input-pins.bin"));
    doc->RunDocument();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].nome, "Planilha.Celula.Valor");
    // The file's third link names no object: two inputs are fed.
    EXPECT_EQ(recorder.calls[0].count, 2);
    EXPECT_EQ(doc->GetVarText(std::to_string(recorder.calls[0].block) + ".s0"), "Planilha.Celula.Valor:first|second");

    drawing::TObjv& view = doc->View();
    const std::int32_t huge = recorder.calls[0].block;
    const TObjvVetorial& command = *view.VetorPorIndice(huge);
    ASSERT_GT(command.entradas + 0, 60000000);
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::white);
    platform::TCanvas canvas;
    canvas.setTarget(&image);
    view.DesenhaVetores(3, canvas);
    // Its input side is marked down its whole height.
    const platform::TRect r = view.RetanguloDoVetor(huge);
    EXPECT_EQ(image.pixel(r.Left + 1, (r.Top + r.Bottom) / 2) & 0xFFFFFF, 0u);
    // Every point of its left half finds an input pin, in page order.
    std::int32_t previous = -1;
    for (std::int32_t y = r.Top; y <= r.Bottom; ++y) {
        std::int32_t lado = -1, pino = -1;
        ASSERT_TRUE(drawing::AchaPino(command, lado, pino, r.Left + 1, y)) << y;
        EXPECT_EQ(lado, 0);
        EXPECT_GE(pino, previous);
        previous = pino;
    }
    EXPECT_GT(previous, 60000000);
    std::int32_t codigo = 0;
    EXPECT_TRUE(drawing::TestaToqueVetor(r.Left + 4, r.Bottom - 1, command, 100, codigo, false));
    EXPECT_GT(codigo, 1001 + 50000000);
    EXPECT_EQ(drawing::DocumentScriptText(*doc), "");  // the command feeds a damaged block
    EXPECT_EQ(drawing::ExpressionText(*doc, huge), "Planilha.Celula(\"first\",\"second\")\r\nPlanilha.Celula(\"first\",\"second\")\r\nPlanilha.Celula(\"first\",\"second\")");
}

}  // namespace
