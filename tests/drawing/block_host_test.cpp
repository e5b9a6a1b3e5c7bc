// The block-program runtime component: its text functions, the prepare
// action of every block kind, the document list and loading by name.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "drawing/block_document.h"
#include "drawing/lvarobj.h"
#include "drawing/block_text.h"
#include "drawing/objv.h"
#include "platform/canvas/canvas.h"
#include "script/driver_object.h"
#include "script/formula_component.h"
#include "script/formula_program.h"
#include "tests/drawing/objv_test_support.h"
#include "tests/support/test_paths.h"

using drawing::BlockDocument;
using drawing::TLVarObj;
using drawing::TObjvVetorial;

namespace {

// The expectations read as 1-based, inclusive positions clamped to the text: from 0 clamps to 1,
// so 0..3 gives "abc", and 5..99 on "abcdef" keeps positions 5 and 6, "ef"; a start past the end,
// or a negative range, gives an empty text.
TEST(BlockText, PinListsCallTextsAndRanges) {
    EXPECT_EQ(drawing::CopyTextFromTo("abcdef", 0, 3), "abc");
    EXPECT_EQ(drawing::CopyTextFromTo("abcdef", 5, 99), "ef");
    EXPECT_EQ(drawing::CopyTextFromTo("abc", 3, 2), "");
    EXPECT_EQ(drawing::CopyTextFromTo("", 1, 5), "");
    EXPECT_EQ(drawing::CopyTextFromTo("abc", -5, -1), "");

    // Each row is list, inputs, outputs; a side left empty still counts one pin ("[;]" gives 1 and
    // 1), and a list without the semicolon counts no pins at all.
    const std::vector<std::tuple<std::string, int, int>> counts = {
        {"[;]", 1, 1}, {"[a,b;c]", 2, 1}, {"[a,b]", 0, 0}, {"", 0, 0}, {"[a;b,c,d]", 1, 3}};
    for (const auto& [list, ins, outs] : counts) {
        EXPECT_EQ(drawing::CountPinInputs(list), ins) << list;
        EXPECT_EQ(drawing::CountPinOutputs(list), outs) << list;
    }
    // The flag picks the side after the semicolon and the index is 0-based, so output 1 of
    // "[a,b;c,d]" is "d"; an index past its side, or an empty name, yields "".
    EXPECT_EQ(drawing::GetPinName(true, 1, "[a,b;c,d]"), "d");
    EXPECT_EQ(drawing::GetPinName(false, 1, "[a,b;c,d]"), "b");
    EXPECT_EQ(drawing::GetPinName(false, 2, "[a,b;c,d]"), "");
    EXPECT_EQ(drawing::GetPinName(true, 0, "[a,b;]"), "");
    EXPECT_EQ(drawing::GetPinName(false, 0, ""), "");

    // Text without parentheses has no arguments, "()" counts one empty argument, and "f(a).g,h"
    // gives 2, so a comma after the closing parenthesis still counts.
    EXPECT_EQ(drawing::CountCallArguments("f"), 0);
    EXPECT_EQ(drawing::CountCallArguments("f()"), 1);
    EXPECT_EQ(drawing::CountCallArguments("f(a,b)"), 2);
    EXPECT_EQ(drawing::CountCallArguments("f(a).g,h"), 2);

    std::vector<std::string> in, out;
    // Names come back upper-cased: assigned names are outputs, and every name read is an input,
    // even one assigned earlier (Y), so inputs are A, B and Y.
    drawing::SplitFormulaVariables("y = a + b; z = y * 2", in, out);
    EXPECT_EQ(out, (std::vector<std::string>{"Y", "Z"}));
    EXPECT_EQ(in, (std::vector<std::string>{"A", "B", "Y"}));
    // A "script:" prefix opts the text out of pin detection, leaving both lists empty.
    drawing::SplitFormulaVariables("script: y = a", in, out);
    EXPECT_TRUE(in.empty());
    EXPECT_TRUE(out.empty());
    // Function names such as SIN count as inputs, quoted text adds nothing, and X is both read and
    // assigned.
    drawing::SplitFormulaVariables("x = sin(x) + 'text'", in, out);
    EXPECT_EQ(out, (std::vector<std::string>{"X"}));
    EXPECT_EQ(in, (std::vector<std::string>{"SIN", "X"}));

    // Corners are swapped pairwise so left <= right and top <= bottom: 9,8,1,2 becomes 1,2,9,8.
    std::int32_t l = 9, t = 8, r = 1, b = 2;
    drawing::OrderRectCorners(l, t, r, b);
    EXPECT_EQ(std::vector<int>({l, t, r, b}), std::vector<int>({1, 2, 9, 8}));
}

class BlockHost : public ::testing::Test {
protected:
    // Each test gets its own temporary program folder, so files written or looked up by name never
    // meet another test's.
    void SetUp() override { host_.ProgramFolder = testing_support::makeTempFolder("block_host"); }
    // A block of the kind in a windowless document, prepared (action 0).
    TObjvVetorial* prepared(BlockDocument& doc, int kind, const std::string& text, std::int32_t& erro,
                            platform::TCanvas* canvas = nullptr) {
        // Corners (10,10) and (50,30) give a width of 40, which the canvas-less check later relies
        // on; texto2 "GERAL" makes the block one this host handles.
        auto* b = objv_tests::addVector(doc.View(), 7, kind, {{10, 10}, {50, 30}}, &text);
        b->texto2.set("GERAL");
        // "old" and the pin counts of 99 are sentinels: whatever the prepare action leaves
        // unchanged shows which kinds overwrite them.
        b->texto3.set("old");
        b->entradas = b->saidas = 99;
        host_.BlockHandler(&doc, 0, b, nullptr, nullptr, 0, 0, 0, 0, canvas, erro);
        return b;
    }
    TLVarObj host_;
};

TEST_F(BlockHost, PrepareSetsThePinsOfEveryKind) {
    BlockDocument* doc = TLVarObj::DocumentOf(host_.OpenDocument("pins"));
    struct Row {
        int kind;
        std::string text;
        int inputs, outputs;
        bool clearsText3;
    };
    // Command blocks (kind 9) show the derivation: "Planilha.Celula(a,b)" has 2 inputs, while the
    // "#" form adds one more for ".Valor", giving 3; kind 131 counts arguments as
    // CountCallArguments does, and kind 130 counts inputs and outputs as SplitFormulaVariables
    // does (A, B, Y in; Y, Z out).
    const std::vector<Row> rows = {
        {1, "X", 1, 1, true}, {2, "T", 1, 1, true}, {3, "5", 0, 1, true}, {4, "t", 0, 1, true},
        {7, "", 1, 0, false}, {8, "", 2, 0, false}, {0, "", 2, 1, false}, {12, "", 2, 1, false},
        {25, "", 1, 1, false}, {27, "", 1, 1, false}, {33, "", 1, 1, false}, {34, "", 0, 1, false},
        {36, "", 3, 1, false}, {37, "", 1, 1, false}, {38, "", 1, 1, false}, {39, "", 2, 1, false},
        {9, "Planilha.Celula(a,b)", 2, 3, false}, {9, "#Planilha.Celula(a,b).Valor", 3, 3, false},
        {9, "#Tempo", 1, 3, false}, {9, "ExecutaLDriver(x)", 1, 1, false},
        {9, "#[ExecutaLDriver](x,y)", 3, 1, false}, {131, "rotina(a,b,c)", 3, 1, true},
        {131, "rotina", 0, 1, true}, {131, "rotina()", 1, 1, true}, {130, "y = a + b; z = y * 2", 3, 2, true},
        {130, "SCRIPT: a = 1", 0, 0, true}, {135, "", 0, 0, true}, {137, "nota", 0, 0, false},
        {177, "", 0, 0, false}, {5, "", 99, 99, false}, {6, "", 99, 99, false}, {22, "", 99, 99, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + " " + row.text);
        std::int32_t erro = -1;
        TObjvVetorial* b = prepared(*doc, row.kind, row.text, erro);
        EXPECT_EQ(b->entradas + 0, row.inputs);
        EXPECT_EQ(b->saidas + 0, row.outputs);
        EXPECT_EQ(b->texto3.str(), row.clearsText3 ? "" : "old");
        // Sub-program blocks without a text are refused with erro 5.
        EXPECT_EQ(erro, row.kind == 5 ? 5 : 0);
    }
}

// Kinds 7 and 8 store a pass count in the extra text; empty, zero, negative or non-numeric texts
// become "1", and positive numbers are kept.
TEST_F(BlockHost, ContainersGetAPassCountOfAtLeastOneAndForeignObjectsAreLeftAlone) {
    BlockDocument* doc = TLVarObj::DocumentOf(host_.OpenDocument("containers"));
    for (const auto& [text, want] : std::vector<std::pair<std::string, std::string>>{
             {"", "1"}, {"0", "1"}, {"-3", "1"}, {"abc", "1"}, {"2", "2"}, {"7", "7"}}) {
        std::int32_t erro = -1;
        EXPECT_EQ(drawing::ExtraDe(*prepared(*doc, 8, text, erro)), want) << text;
        EXPECT_EQ(drawing::ExtraDe(*prepared(*doc, 7, text, erro)), want) << text;
    }
    // A block with another name: erro 0, nothing touched.
    std::string text = "x";
    // texto2 "MEU" marks a block of another owner: the handler reports success but leaves the
    // sentinel 42 in place.
    auto* other = objv_tests::addVector(doc->View(), 7, 1, {{0, 0}, {9, 9}}, &text);
    other->texto2.set("MEU");
    other->entradas = 42;
    std::int32_t erro = -1;
    host_.BlockHandler(doc, 0, other, nullptr, nullptr, 0, 0, 0, 0, nullptr, erro);
    EXPECT_EQ(erro, 0);
    EXPECT_EQ(other->entradas + 0, 42);
    // Not a block: erro 5.
    auto* line = objv_tests::addVector(doc->View(), 1, 0, {{0, 0}, {9, 9}});
    host_.BlockHandler(doc, 3, line, nullptr, nullptr, 0, 0, 0, 0, nullptr, erro);
    EXPECT_EQ(erro, 5);
    host_.BlockHandler(doc, 3, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, erro);
    EXPECT_EQ(erro, 5);
}

TEST_F(BlockHost, CommandBlocksWidenToTheirTextsOnACanvasAndNeverNarrow) {
    BlockDocument* doc = TLVarObj::DocumentOf(host_.OpenDocument("widen"));
    QImage image(200, 200, QImage::Format_RGB32);
    platform::TCanvas canvas(&image);
    std::int32_t erro = 0;
    TObjvVetorial* b = prepared(*doc, 9, "#Planilha.Celula(linha,coluna).Valor", erro, &canvas);
    const drawing::TObjvPonto* p = drawing::PontosDe(*b);
    // Font size 7 is the block font at the default zoom.
    EXPECT_EQ(canvas.Font.Size(), 7);
    // The expected width is twice the widest pin name "coluna", plus the call name, each padded
    // with three spaces, plus a margin of 12; the height is the text height times seven.
    const int wide = 2 * canvas.TextWidth("coluna   ") + canvas.TextWidth("Planilha.Celula   ") + 12;
    EXPECT_EQ(p[1].x - p[0].x, wide);
    EXPECT_EQ(p[1].y - p[0].y, canvas.TextHeight("Planilha.Celula(linha,coluna).Valor ") * (3 + 4));
    // A wide block keeps its size; without a canvas nothing is measured.
    drawing::PontosDe(*b)[1].x = p[0].x + 1000;
    host_.BlockHandler(doc, 0, b, nullptr, nullptr, 0, 0, 0, 0, &canvas, erro);
    EXPECT_EQ(drawing::PontosDe(*b)[1].x - drawing::PontosDe(*b)[0].x, 1000);
    TObjvVetorial* plain = prepared(*doc, 9, "#Planilha.Celula(linha,coluna).Valor", erro);
    // Without a canvas nothing is measured, so the width stays at the 40 set by the corners.
    EXPECT_EQ(drawing::PontosDe(*plain)[1].x - drawing::PontosDe(*plain)[0].x, 40);
    // The block font follows a zoom below 100 %, halves to even, at least 1.
    for (const auto& [zoom, size] : std::vector<std::pair<int, int>>{{10, 1}, {50, 4}, {150, 7}, {70, 5}}) {
        doc->View().SetZoom(zoom);
        drawing::SetBlockFontSize(canvas, doc);
        EXPECT_EQ(canvas.Font.Size(), size) << zoom;
    }
    // A null document falls back to the default size of 7.
    drawing::SetBlockFontSize(canvas, nullptr);
    EXPECT_EQ(canvas.Font.Size(), 7);
}

TEST_F(BlockHost, NewDocumentsAreNumberedAfterTheHighestOpenOne) {
    // The name is upper-cased and numbered 1, 2, 3 in order of opening.
    EXPECT_EQ(TLVarObj::DocumentOf(host_.OpenDocument("<novo>"))->Name, "<NOVO>1");
    EXPECT_EQ(TLVarObj::DocumentOf(host_.OpenDocument("<NOVO>"))->Name, "<NOVO>2");
    EXPECT_EQ(TLVarObj::DocumentOf(host_.OpenDocument("<NOVO>"))->Name, "<NOVO>3");
    EXPECT_EQ(host_.Documents().size(), 3u);
    host_.CloseAllDocuments();
    EXPECT_TRUE(host_.Documents().empty());
    // Only number 2 open: the next is 3.
    TLVarObj::DocumentOf(host_.OpenDocument("<NOVO>"))->LoadByName("<NOVO>2", true);
    EXPECT_EQ(TLVarObj::DocumentOf(host_.OpenDocument("<NOVO>"))->Name, "<NOVO>3");
}

TEST_F(BlockHost, DocumentsOpenByNameOnceWithTheirFolderAndPinList) {
    const std::string folder = host_.ProgramFolder;
    // A document with number variables A and B and a text variable A.
    {
        TLVarObj writer;
        BlockDocument doc(&writer);
        // Kind 1 blocks are number variables and kind 2 text variables; the duplicate name A
        // appears only once on each side of the pin list.
        for (const auto& [kind, name] : std::vector<std::pair<int, std::string>>{{1, "A"}, {1, "B"}, {2, "A"}}) {
            auto* b = objv_tests::addVector(doc.View(), 7, kind, {{0, 0}, {9, 9}}, &name);
            b->texto2.set("GERAL");
        }
        ASSERT_TRUE(doc.View().GravaArquivoVetores(folder + "PROG.LVAROBJ"));
    }
    platform::Component* opened = nullptr;
    std::string pins;
    // "prog" is upper-cased and given the .LVAROBJ suffix; the loaded form is owned by the host
    // and uses the host's palette.
    host_.LoadDocument("prog", opened, pins);
    BlockDocument* form = TLVarObj::DocumentOf(opened);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(opened, form);
    EXPECT_EQ(form->Name, "PROG.LVAROBJ");
    EXPECT_EQ(form->Caption, "Editor - PROG.LVAROBJ");
    EXPECT_EQ(form->Folder, folder);
    EXPECT_EQ(form->Owner, &host_);
    EXPECT_EQ(form->Palette, &host_.Lista);
    EXPECT_EQ(form->View().ContaVetores(), 3);
    EXPECT_EQ(pins, "[A,B;A,B]");
    EXPECT_EQ(form->GetPinList(), "[A,B;A,B]");
    // The same document again: the same form, not loaded again, no pin list.
    form->View().LimpaVetores();
    platform::Component* again = nullptr;
    pins.clear();
    // The name matches case-insensitively and its bracketed pin list is dropped; an already open
    // document is returned as it is, without loading and with an empty pin list.
    host_.LoadDocument("Prog[x;y]", again, pins);
    EXPECT_EQ(again, form);
    EXPECT_EQ(pins, "");
    EXPECT_EQ(form->View().ContaVetores(), 0);
    EXPECT_EQ(host_.ShowDocument("PROG.LVAROBJ"), form);
    EXPECT_EQ(host_.Documents().size(), 1u);
    // Forcing reloads; a missing file opens an empty document of that name.
    EXPECT_TRUE(form->LoadByName("prog", true));
    EXPECT_EQ(form->View().ContaVetores(), 3);
    BlockDocument* missing = TLVarObj::DocumentOf(host_.OpenDocument("abc[x;y]"));
    EXPECT_EQ(missing->Name, "ABC.LVAROBJ");
    EXPECT_EQ(missing->View().ContaVetores(), 0);
    EXPECT_EQ(missing->GetPinList(), "");
    // A store document unknown to the store opens empty.
    BlockDocument* stored = TLVarObj::DocumentOf(host_.OpenDocument("@OnClick"));
    EXPECT_EQ(stored->Name, "@ONCLICK.LVAROBJ");
    EXPECT_EQ(host_.Documents().size(), 3u);
    // The factory seam makes every document: an editor form holding a
    // document gets it loaded; a form without one is kept by its name.
    std::vector<std::string> made;
    // The factory is a static seam shared by every host; DocumentOf finds a BlockDocument held
    // inside the returned form, so the form and the document differ.
    TLVarObj::DocumentFormFactory() = [&made](TLVarObj&, const std::string& name) -> platform::Component* {
        made.push_back(name);
        auto* form = new platform::Component(nullptr);
        form->setName(name);
        if (name != "PLAIN.LVAROBJ") new BlockDocument(nullptr, form);
        return form;
    };
    platform::Component* editor = host_.OpenDocument("prog2");
    ASSERT_NE(TLVarObj::DocumentOf(editor), nullptr);
    EXPECT_NE(TLVarObj::DocumentOf(editor), editor);
    EXPECT_EQ(TLVarObj::DocumentOf(editor)->Name, "PROG2.LVAROBJ");
    EXPECT_EQ(TLVarObj::DocumentOf(editor)->Owner, &host_);
    platform::Component* plain = host_.OpenDocument("plain");
    EXPECT_EQ(TLVarObj::DocumentOf(plain), nullptr);
    EXPECT_EQ(host_.ShowDocument("Plain[a;b]"), plain);
    EXPECT_EQ(made, (std::vector<std::string>{"PROG2.LVAROBJ", "PLAIN.LVAROBJ"}));
    // The factory must be reset here, because the lambda captures the local vector made, and later
    // document openings anywhere in the process would otherwise write to it after it is gone.
    TLVarObj::DocumentFormFactory() = nullptr;
    host_.RunEventProgram("@OnClick");
    // The five are PROG, ABC, @ONCLICK, PROG2 and PLAIN, so running the event program opened no
    // further document.
    EXPECT_EQ(host_.Documents().size(), 5u);
    // DocumentName upper-cases its argument and adds no suffix to it.
    EXPECT_EQ(TLVarObj::DocumentName("abc.lvarobj"), "ABC.LVAROBJ");
    EXPECT_EQ(TLVarObj::DocumentName("<novo>"), "<NOVO>");
}

TEST_F(BlockHost, TheBlockHandlerReachesTheDocumentThroughItsView) {
    BlockDocument* doc = TLVarObj::DocumentOf(host_.OpenDocument("<NOVO>"));
    std::string text = "3";
    auto* b = objv_tests::addVector(doc->View(), 7, 3, {{0, 0}, {9, 9}}, &text);
    b->texto2.set("GERAL");
    b->indiceProprio = 0;
    std::int32_t erro = -1;
    // The view's own draw callback, with the view as sender, reaches the host handler; action 3
    // runs the constant block, which writes its text to output 0 of run index 0.
    doc->View().OnDesenhaObjetoVetorial(&doc->View(), 3, b, nullptr, nullptr, 0, 0, 0, 0, nullptr, erro);
    EXPECT_EQ(erro, 0);
    EXPECT_EQ(doc->GetVarText("0.s0"), "3");
    EXPECT_EQ(doc->BlockRunIndex(b), 0);
    // BlockRunIndex returns the block's indiceProprio, and -1 for a null block.
    EXPECT_EQ(doc->BlockRunIndex(nullptr), -1);
}

TEST_F(BlockHost, FormulaBlocksUseTheHostsFormulaAndRunScriptsWithoutPins) {
    // The formula unit is set up here and torn down at the end, because the formula blocks depend
    // on it.
    script::InitFormulaProgramUnit();
    BlockDocument* doc = TLVarObj::DocumentOf(host_.OpenDocument("formulas"));
    // Each run clears the view, prepares a fresh formula block to set its pins, fixes its run
    // index at 0 so its pins are "0.e0" and "0.s0", sets the input and runs it with action 3.
    auto run = [&](const std::string& text, double input) {
        doc->View().LimpaVetores();
        auto* b = objv_tests::addVector(doc->View(), 7, 130, {{0, 0}, {40, 40}}, &text);
        b->texto2.set("GERAL");
        std::int32_t erro = 0;
        host_.BlockHandler(doc, 0, b, nullptr, nullptr, 0, 0, 0, 0, nullptr, erro);
        b->indiceProprio = 0;
        doc->Driver().SetVarNumber("0.e0", input);
        host_.BlockHandler(doc, 3, b, nullptr, nullptr, 0, 0, 0, 0, nullptr, erro);
    };
    // A = 4, so Y = 4 * 2 = 8 lands on output 0.
    run("Y = A * 2", 4);
    EXPECT_EQ(doc->GetVarText("0.s0"), "8");
    ASSERT_NE(host_.Formula, nullptr);
    script::TFormula* own = host_.Formula;
    // A script runs on the same component with a store of its own and
    // leaves the pins alone.
    run("SCRIPT:Q = 5\r\nW = Q * 3", 1);
    EXPECT_EQ(host_.Formula, own);
    EXPECT_EQ(own->LeVar("W"), 15);
    EXPECT_FALSE(own->callerManaged);
    EXPECT_EQ(own->stringStore, nullptr);
    EXPECT_EQ(doc->GetVarText("0.s0"), "8");
    // A host's formula replaces the own one while it is set.
    script::TFormula external;
    // While ExternalFormula is set it evaluates the block (41 + 1 = 42), yet the host's own
    // Formula pointer stays unchanged.
    host_.ExternalFormula = &external;
    run("Z = A + 1", 41);
    EXPECT_EQ(doc->GetVarText("0.s0"), "42");
    EXPECT_EQ(external.LeVar("Z"), 42);
    EXPECT_EQ(host_.Formula, own);
    host_.ExternalFormula = nullptr;
    script::FinalizeFormulaProgramUnit();
}

}  // namespace
