// Block programs as script text: drawings written as statements, lines read
// back as block trees (which then run), the SCRIPT.TXT file and its opener.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "controls/command_browser_seam.h"
#include "drawing/block_document.h"
#include "drawing/block_script_text.h"
#include "drawing/lvarobj.h"
#include "drawing/objv.h"
#include "script/driver_object.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using drawing::BlockDocument;
using drawing::TLVarObj;
using drawing::TObjvVetorial;

namespace {

// A command index that knows a fixed set of names.
class FakeBrowser : public controls::CommandBrowserSeam {
public:
    explicit FakeBrowser(std::set<std::string> names) : names_(std::move(names)) {}
    bool LookupName(std::string_view name) override { return names_.count(std::string(name)) > 0; }
    bool ExecuteFor(std::string_view) override { return false; }
    std::string ChosenExpression() const override { return {}; }
    std::string ChosenKind() const override { return {}; }
    platform::TBitmap* GroupIcon(std::string_view) override { return nullptr; }

private:
    std::set<std::string> names_;
};

class ScriptText : public ::testing::Test {
protected:
    void SetUp() override {
        host_.ProgramFolder = testing_support::makeTempFolder("block_script_text");
        doc_ = TLVarObj::DocumentOf(host_.OpenDocument("<NOVO>"));
        ASSERT_NE(doc_, nullptr);
        opened_.clear();
        drawing::ScriptTextOpener() = [this](const std::string& path) { opened_.push_back(path); };
    }
    void TearDown() override { drawing::ScriptTextOpener() = nullptr; }

    TObjvVetorial& block(std::int32_t i) { return *doc_->View().VetorPorIndice(i); }
    // A block linked into a new last input of `parent` (its inputs are those
    // linked into it).
    std::int32_t add(std::int32_t kind, const std::string& text, std::int32_t x, std::int32_t y,
                     std::int32_t parent = -1) {
        return drawing::CreateBlockFromText(*doc_, x, y, parent, text, kind);
    }
    // Pins and text set as the block handler prepares them.
    void prepare(std::int32_t i) {
        std::int32_t erro = 0;
        host_.BlockHandler(doc_, 0, &block(i), nullptr, nullptr, 0, 0, 0, 0, nullptr, erro);
    }
    // A link from output 0 of a to input pin of b.
    void link(std::int32_t a, std::int32_t b, std::int32_t pin) {
        drawing::TObjv& view = doc_->View();
        view.LiberaModelo();
        view.IniciaModelo();
        TObjvVetorial& m = view.ObjetoEmConstrucao;
        m.tipo = m.subTipo = drawing::kLinkKind;
        view.AcrescentaPontoModelo(0, 0);
        view.AcrescentaPontoModelo(10, 0);
        m.ligaObjetoA = a;
        m.ligaPinoA = 0;
        m.ligaLadoA = 1;
        m.ligaObjetoB = b;
        m.ligaPinoB = pin;
        m.ligaLadoB = 0;
        view.CriaVetorDoModelo();
    }
    std::int32_t blockCount() {
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < doc_->View().ContaVetores(); ++i) n += block(i).tipo == drawing::kBlockKind;
        return n;
    }
    // The blocks of one sub-kind, their texts in list order.
    std::vector<std::string> textsOf(std::int32_t kind) {
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < doc_->View().ContaVetores(); ++i)
            if (block(i).tipo == drawing::kBlockKind && block(i).subTipo == kind) texts.push_back(drawing::ExtraDe(block(i)));
        return texts;
    }

    TLVarObj host_;
    BlockDocument* doc_ = nullptr;
    std::vector<std::string> opened_;
};

TEST_F(ScriptText, DrawingsBecomeStatements) {
    // X fed by "+" of the constants 2 and 3; a lone Y.
    const std::int32_t x = add(1, "X", 300, 100);
    const std::int32_t plus = add(0, "", 200, 100, x);
    add(3, "2", 100, 100, plus);
    add(3, "3", 100, 150, plus);
    add(1, "Y", 300, 300);
    // "Nome" of a text constant, a tag assignment and a command call.
    const std::int32_t tag = add(9, "tag=Temp", 300, 400);
    add(3, "5", 200, 400, tag);
    const std::int32_t cmd = add(9, "#Painel.Mostra(x,y)", 300, 500);
    add(4, "a b", 200, 500, cmd);
    add(1, "Y", 200, 550, cmd);
    EXPECT_EQ(drawing::DocumentScriptText(*doc_), "X=2+3\r\nY\r\nTemp=5\r\nPainel.Mostra(\"a b\",Y)");
}

TEST_F(ScriptText, ConditionalsWriteTheirBodyAndEveryOutputALine) {
    // An SE fed by "=" of X and 1, with the variable Z inside.
    const std::int32_t se = add(7, "1", 300, 100);
    drawing::PontosDe(block(se))[1] = {500, 400};
    add(1, "Z", 350, 200);
    const std::int32_t eq = add(13, "", 200, 100, se);
    add(1, "X", 100, 100, eq);
    add(3, "1", 100, 150, eq);
    // A command of three outputs gives three lines, as the text it came from.
    const std::int32_t cmd = add(9, "Beep", 300, 600);
    prepare(cmd);
    ASSERT_EQ(+block(cmd).saidas, 3);
    EXPECT_EQ(drawing::DocumentScriptText(*doc_), "If (X,1) Then\r\nZ\r\nEnd If\r\n\r\nBeep\r\nBeep\r\nBeep");
}

TEST_F(ScriptText, AFeedbackLinkEndsTheWalk) {
    // X = X + 1 drawn as a loop: X feeds "+" which feeds X.
    const std::int32_t x = add(1, "X", 300, 100);
    const std::int32_t plus = add(0, "", 200, 100, x);
    add(3, "1", 100, 150, plus);
    link(x, plus, 1);
    block(plus).entradas = 2;
    EXPECT_EQ(drawing::ExpressionText(*doc_, x), "X=1");
    EXPECT_EQ(drawing::ExpressionText(*doc_, plus), "1+X");
}

TEST_F(ScriptText, LinesReadBackAsBlockTreesThatRun) {
    testing_support::writeFileBytes(host_.ProgramFolder + "SCRIPT.TXT",
                                    "X=2+3\r\n\r\nY=10-4+1\r\nZ=-5\r\nN=2*3-1\r\n");
    EXPECT_EQ(drawing::ConvertFromScriptText(*doc_, nullptr), 4);
    // 'X=2+3': X with one input fed by an add block of the constants 2 and 3.
    const TObjvVetorial& x = block(0);
    EXPECT_EQ(+x.subTipo, 1);
    EXPECT_EQ(drawing::ExtraDe(x), "X");
    EXPECT_EQ(+x.entradas, 1);
    EXPECT_EQ(+block(1).subTipo, 0);
    EXPECT_EQ(drawing::ExtraDe(block(1)), "");
    EXPECT_EQ(+block(1).entradas, 2);
    EXPECT_EQ(+block(2).tipo, drawing::kLinkKind);
    EXPECT_EQ(+block(3).subTipo, 3);
    EXPECT_EQ(drawing::ExtraDe(block(3)), "2");
    const TObjvVetorial& link = block(4);
    EXPECT_EQ(+link.tipo, drawing::kLinkKind);
    EXPECT_EQ(+link.ligaObjetoA, 3);
    EXPECT_EQ(+link.ligaObjetoB, 1);
    EXPECT_EQ(+link.ligaPinoB, 0);
    EXPECT_EQ(+link.ligaLadoA, 1);
    EXPECT_EQ(+link.ligaLadoB, 0);
    EXPECT_EQ(textsOf(1), (std::vector<std::string>{"X", "Y", "Z", "N"}));
    doc_->RunDocument();
    const script::TLCustomDriver& d = doc_->Driver();
    EXPECT_EQ(double(d.GetVarNumber("X")), 5);
    EXPECT_EQ(double(d.GetVarNumber("Y")), 7);   // (10-4)+1
    EXPECT_EQ(double(d.GetVarNumber("Z")), -5);  // a sign, not a subtraction
    EXPECT_EQ(double(d.GetVarNumber("N")), 5);
}

TEST_F(ScriptText, CommandsTextsAndTheFileRoundTrip) {
    FakeBrowser browser({"Painel.Mostra"});
    const std::int32_t h =
        drawing::ParseExpressionToBlocks(*doc_, &browser, 500, 110, -1, "Painel.Mostra(\"a,b\", 1.5E-3, (Q))");
    EXPECT_EQ(+block(h).subTipo, 9);
    EXPECT_EQ(drawing::ExtraDe(block(h)), "Painel.Mostra(\"a,b\", 1.5E-3, (Q))");
    EXPECT_EQ(+block(h).entradas, 3);
    EXPECT_EQ(textsOf(4), (std::vector<std::string>{"a,b"}));
    EXPECT_EQ(textsOf(3), (std::vector<std::string>{"1.5E-3"}));
    EXPECT_EQ(textsOf(1), (std::vector<std::string>{"Q"}));
    EXPECT_EQ(blockCount(), 4);

    // Written, opened through the hook, and read back into a new document.
    ASSERT_TRUE(drawing::ConvertToScriptText(*doc_));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], host_.ProgramFolder + "SCRIPT.TXT");
    const std::string written = testing_support::readFileBytes(opened_[0]);
    EXPECT_EQ(written, "Painel.Mostra(\"a,b\",1.5E-3,Q)\r\n");
    BlockDocument* other = TLVarObj::DocumentOf(host_.OpenDocument("<NOVO>"));
    ASSERT_NE(other, doc_);
    EXPECT_EQ(drawing::ConvertFromScriptText(*other, &browser), 1);
    EXPECT_EQ(drawing::ExtraDe(*other->View().VetorPorIndice(0)), "Painel.Mostra(\"a,b\",1.5E-3,Q)");
    EXPECT_EQ(+other->View().VetorPorIndice(0)->entradas, 3);
}

TEST_F(ScriptText, MissingOrUnwritableFilesDrawAndOpenNothing) {
    EXPECT_EQ(drawing::ConvertFromScriptText(*doc_, nullptr), 0);
    EXPECT_EQ(doc_->View().ContaVetores(), 0);
    host_.ProgramFolder = host_.ProgramFolder + "missing/";
    std::string error;
    EXPECT_FALSE(drawing::ConvertToScriptText(*doc_, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(opened_.empty());
}

}  // namespace

namespace {

TEST_F(ScriptText, MalformedLinesDrawWithoutFault) {
    testing_support::writeFileBytes(host_.ProgramFolder + "SCRIPT.TXT",
                                    "(((\r\n\"open\r\n)\r\n=\r\na(b,(c\r\n-\r\n+\r\n*/\r\n(\r\n()\r\nX=\r\n=5\r\n"
                                    "f(,,)\r\n\"a\"+\"b\r\n1E-\r\n" + std::string(300, '(') + "1\r\n");
    const std::int32_t drawn = drawing::ConvertFromScriptText(*doc_, nullptr);
    EXPECT_EQ(drawn, 16);
    // What was drawn converts back and runs.
    drawing::DocumentScriptText(*doc_);
    doc_->RunDocument();
}

}  // namespace

namespace {

// Seeded damage of a sound SCRIPT.TXT, and lines far longer or deeper than a
// person writes: every line draws blocks, the drawing converts back, and no
// line nests the reader deeper than its limit.
TEST_F(ScriptText, DamagedAndOverlongScriptFilesDrawWithoutFault) {
    FakeBrowser browser({"Painel.Mostra"});
    const std::string valid =
        "X=add(1,2)\r\nPainel.Mostra(\"a,b\", 1.5E-3, (Q))\r\nY=(10-4)+1\r\nZ=-5\r\nN=mult(X,div(10,2))\r\n"
        "T=\"texto; com (parenteses)\"\r\nW=((X+Y)*2)/(Z-1)\r\n";
    const std::string path = host_.ProgramFolder + "SCRIPT.TXT";
    std::mt19937 gen(20261215);
    for (int round = 0; round < testing_support::fuzzRounds(40); ++round) {
        doc_->View().LimpaVetores();
        const std::string bytes = testing_support::damageBytes(gen, valid, "()\",=+-*/E.\r\n ", 8);
        testing_support::writeFileBytes(path, bytes);
        drawing::ConvertFromScriptText(*doc_, &browser);
        drawing::DocumentScriptText(*doc_);
    }
    std::string chain = "X=1";
    for (int i = 0; i < 20000; ++i) chain += "+1";
    std::string calls;
    for (int i = 0; i < 20000; ++i) calls += "f(";
    calls += "1" + std::string(20000, ')');
    std::string groups = "Y=" + std::string(20000, '(') + "1" + std::string(20000, ')');
    for (const std::string& line : {chain, calls, groups}) {
        doc_->View().LimpaVetores();
        testing_support::writeFileBytes(path, line + "\r\n");
        EXPECT_EQ(drawing::ConvertFromScriptText(*doc_, &browser), 1);
        EXPECT_LE(blockCount(), 2 * drawing::kScriptTextMaxDepth + 4);
        drawing::DocumentScriptText(*doc_);
    }
}

}  // namespace

namespace {

// Pin counts as a damaged block file may hold them: the text has the linked
// inputs' parts and at most kScriptTextMaxOutputs lines a block, at once.
TEST_F(ScriptText, HugePinCountsWriteTheLinkedPinsOnly) {
    const std::int32_t x = add(1, "X", 300, 100);
    add(3, "7", 100, 100, x);
    const std::int32_t cmd = add(9, "Beep", 300, 600);
    block(x).entradas = 2147483647;
    block(cmd).saidas = 2147483647;
    block(cmd).entradas = 2147483647;
    const std::string text = drawing::DocumentScriptText(*doc_);
    EXPECT_EQ(text.substr(0, 12), "X=7\r\nBeep\r\nB");
    EXPECT_EQ(static_cast<std::int32_t>(std::count(text.begin(), text.end(), '\n')), drawing::kScriptTextMaxOutputs);
}

}  // namespace
