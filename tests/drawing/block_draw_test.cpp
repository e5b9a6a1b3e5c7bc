// Block drawing through the block handler's action 1: captions, fills,
// pin labels, the comment's size, goto blocks and the debug values on links.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "controls/command_browser_seam.h"
#include "drawing/block_document.h"
#include "drawing/block_draw.h"
#include "drawing/lvarobj.h"
#include "drawing/objv.h"
#include "platform/canvas/bitmap.h"
#include "platform/canvas/canvas.h"
#include "script/driver_object.h"

using drawing::BlockDocument;
using drawing::TLVarObj;
using drawing::TObjvVetorial;

namespace {

// The texts a canvas writes, with the font size and colour in force.
struct TextRecorder : platform::CanvasSink {
    // One entry per text call: the string, where it was written, and the font size, height and
    // colour read from the canvas at that moment, so a test can check the font the handler set
    // before writing.
    struct Text {
        std::string text;
        platform::TPoint at;
        std::int32_t size, height;
        platform::TColor color;
    };
    std::vector<Text> texts;
    int calls = 0;
    // Every canvas call is counted, not only texts, so calls staying at zero shows that nothing at
    // all was drawn; only Text calls are kept in texts.
    void drawn(const platform::TCanvas& c, const platform::CanvasCall& call) override {
        ++calls;
        if (call.kind == platform::CanvasCall::Text)
            texts.push_back({std::string(call.text), call.at, c.Font.Size(), c.Font.Height(), c.Font.Color});
    }
    // The recorded strings in drawing order, for comparing a whole sequence at once.
    std::vector<std::string> strings() const {
        std::vector<std::string> s;
        for (const Text& t : texts) s.push_back(t.text);
        return s;
    }
};

// Knows every name and never executes; it returns the same 8 by 6 bitmap for any group and records
// each group name it was asked for, so a test can see which icon the block drawing looked up.
class IconBrowser : public controls::CommandBrowserSeam {
public:
    IconBrowser() : icon(8, 6) {}
    bool LookupName(std::string_view) override { return true; }
    bool ExecuteFor(std::string_view) override { return false; }
    std::string ChosenExpression() const override { return {}; }
    std::string ChosenKind() const override { return {}; }
    platform::TBitmap* GroupIcon(std::string_view name) override {
        asked.emplace_back(name);
        return &icon;
    }
    platform::TBitmap icon;
    std::vector<std::string> asked;
};

class BlockDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh document from the host and a 300 by 200 white image; the sink is
        // attached so every draw on canvas_ is recorded.
        doc_ = TLVarObj::DocumentOf(host_.OpenDocument("<NOVO>"));
        image_ = QImage(300, 200, QImage::Format_RGB32);
        image_.fill(Qt::white);
        canvas_.setTarget(&image_);
        canvas_.setSink(&recorder_);
    }
    // recorder_ is declared after canvas_ and so is destroyed first; detaching here keeps the
    // canvas from holding a pointer to it.
    void TearDown() override { canvas_.setSink(nullptr); }
    // A stand-alone block record as the palette draws it.
    TObjvVetorial record(std::int32_t tipo, std::int32_t kind, const std::string& text = {}) {
        // Zero-initialised, so every field not set below is zero; both link ends start at -1,
        // while the link test points end B at object 3.
        TObjvVetorial v{};
        v.tipo = tipo;
        v.subTipo = kind;
        v.texto2.set("GERAL");
        v.ligaObjetoA = v.ligaObjetoB = -1;
        if (!text.empty()) drawing::PoeExtra(v, text);
        return v;
    }
    void draw(TObjvVetorial& v, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
        // erro starts at -1, so the check below proves the handler wrote 0 and did not just leave
        // it alone.
        std::int32_t erro = -1;
        host_.BlockHandler(doc_, 1, &v, nullptr, nullptr, x1, y1, x2, y2, &canvas_, erro);
        EXPECT_EQ(erro, 0);
    }
    // The canvas colour at (x, y) as red, green, blue.
    QRgb rgb(int x, int y) const { return image_.pixel(x, y) & 0xFFFFFF; }

    TLVarObj host_;
    BlockDocument* doc_ = nullptr;
    QImage image_;
    platform::TCanvas canvas_;
    TextRecorder recorder_;
};

TEST_F(BlockDrawing, CaptionsFollowTheZoomAndTheKinds) {
    struct Case {
        std::int32_t kind;
        std::string text;
        std::string caption;
    } cases[] = {
        {0, "", "+    "},          {12, "", "\xF7    "},    {19, "", "E     "},          {39, "", "&\" \"&"},
        {1, "", "var. n\xFAmero"}, {3, "", "n\xFAmero"},     {4, "", "\" \""},             {2, "Nome", "Nome"},
        {135, "", "Sair"},         {137, "", "coment\xE1rio"}, {130, "", "f\xF3rmula"},   {131, "", "global"},
        {9, "", "comandos"},       {5, "", " lobjvar"},      {177, "", "Vai Para"},
        {1, "Valor de TAG&&&", "Valor de Tag()"},             {2, "a TAG$&&& b", "a Tag$() b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Cleared per case, and only the first text is checked, because a block may write more
        // texts after its caption.
        recorder_.texts.clear();
        TObjvVetorial v = record(drawing::kBlockKind, c.kind, c.text);
        draw(v, 10, 10, 110, 60);
        ASSERT_FALSE(recorder_.texts.empty());
        EXPECT_EQ(recorder_.texts[0].text, c.caption);
        drawing::LiberaMemoriaVetor(v);
    }
    // The block font: 7 points, scaled below zoom 100 (at least 1).
    for (const auto& [zoom, size] : {std::pair{10, 1}, {50, 4}, {100, 7}, {150, 7}}) {
        doc_->View().SetZoom(zoom);
        recorder_.texts.clear();
        TObjvVetorial v = record(drawing::kBlockKind, 1, "X");
        draw(v, 10, 10, 110, 60);
        ASSERT_EQ(recorder_.texts.size(), 1u);
        EXPECT_EQ(recorder_.texts[0].size, size) << zoom;
        drawing::LiberaMemoriaVetor(v);
    }
}

TEST_F(BlockDrawing, CommandsShowTheirNameIconAndArgumentLabels) {
    // A leading '#' and '&' are dropped and the bracketed part becomes arguments; inside a dotted
    // path the brackets vanish, and "tag=" sets tag with the index brackets removed.
    const drawing::CommandCaption panel = drawing::CommandCaptionOf("#Painel.&Botao1(x)");
    EXPECT_EQ(panel.caption, "Painel.Botao1");
    EXPECT_EQ(panel.arguments, "x");
    EXPECT_EQ(drawing::CommandCaptionOf("Planilha.Celula(1,2).Valor").caption, "Planilha.Celula.Valor");
    const drawing::CommandCaption tag = drawing::CommandCaptionOf("tag=Temp[1]");
    EXPECT_TRUE(tag.tag);
    EXPECT_EQ(tag.caption, "Temp1");

    IconBrowser browser;
    doc_->Browser = &browser;
    TObjvVetorial v = record(drawing::kBlockKind, 9, "#Painel.&Botao1(x)");
    // Two inputs split the left edge into two label slots.
    v.entradas = 2;
    draw(v, 10, 10, 210, 110);
    EXPECT_EQ(recorder_.strings(), (std::vector<std::string>{"Painel.Botao1", "x"}));
    EXPECT_EQ(browser.asked, (std::vector<std::string>{"Painel.Botao1"}));
    // The label of input 0 has its middle in the middle of the first of two slots.
    const TextRecorder::Text& label = recorder_.texts[1];
    // The block spans y 10 to 110, so each of the two slots is 50 high; the first one's middle is
    // at 10 + 25 = 35, and the label sits 3 pixels in from the left edge at 10.
    EXPECT_EQ(label.at.X, 13);
    EXPECT_NEAR(label.at.Y + canvas_.TextHeight("x ") / 2, 10 + 25, 1);
    // The command's fill around the caption.
    EXPECT_EQ(rgb(190, 100), 0xEEEEEEu);
    drawing::LiberaMemoriaVetor(v);
    doc_->Browser = nullptr;
}

TEST_F(BlockDrawing, ShapesAreFilledByKind) {
    // Four blocks side by side on one row, each sampled inside its own rectangle below.
    TObjvVetorial op = record(drawing::kBlockKind, 0), text = record(drawing::kBlockKind, 35),
                  number = record(drawing::kBlockKind, 1, "N"), str = record(drawing::kBlockKind, 4, "t");
    draw(op, 10, 10, 60, 50);
    draw(text, 70, 10, 120, 50);
    draw(number, 130, 10, 190, 50);
    draw(str, 200, 10, 260, 50);
    EXPECT_EQ(rgb(14, 30), 0xFFFFDDu);   // operators: 0x02DDFFFF as red, green, blue
    EXPECT_EQ(rgb(74, 30), 0xFFDDDDu);   // text operators
    EXPECT_EQ(rgb(132, 45), 0xDDDDFFu);  // number blocks, between the two frames
    EXPECT_EQ(rgb(202, 45), 0xFFDDDDu);  // text constants
    EXPECT_EQ(rgb(55, 14), 0xFFFFFFu);   // outside the triangle
    EXPECT_EQ(rgb(130, 30), 0u);          // the frame
    for (TObjvVetorial* v : {&op, &text, &number, &str}) drawing::LiberaMemoriaVetor(*v);
}

TEST_F(BlockDrawing, CommentsGrowWithTheirBlockAndGotosOnThePageDrawNothing) {
    // Same text, but blocks 20 and 40 high; the font height is set to one less than the block
    // height, negated.
    TObjvVetorial small = record(drawing::kBlockKind, 137, "Nota"), tall = record(drawing::kBlockKind, 137, "Nota");
    draw(small, 10, 10, 200, 30);
    draw(tall, 10, 40, 200, 80);
    ASSERT_EQ(recorder_.texts.size(), 2u);
    EXPECT_EQ(recorder_.texts[0].height, -19);
    EXPECT_EQ(recorder_.texts[1].height, -39);
    // The canvas is measured directly: doubling the font height should roughly double the text
    // height, within 2 pixels.
    canvas_.Font.setHeight(-19);
    const int h1 = canvas_.TextHeight("Nota");
    canvas_.Font.setHeight(-39);
    EXPECT_NEAR(canvas_.TextHeight("Nota"), 2 * h1, 2);

    // Two points are written into the goto before it is drawn; the handler then makes no canvas
    // call at all, yet it sets the frame colour.
    TObjvVetorial go = record(drawing::kBlockKind, drawing::kBlockGoto);
    drawing::GravaPontoVetor(0, go, 5, 5, 0, 0);
    drawing::GravaPontoVetor(1, go, 50, 5, 0, 0);
    // Reset, because the comment blocks above were drawn on the same canvas.
    recorder_.calls = 0;
    draw(go, 10, 10, 100, 40);
    EXPECT_EQ(recorder_.calls, 0);
    EXPECT_EQ(go.corLinha, drawing::kLoopFrame);
    for (TObjvVetorial* v : {&small, &tall, &go}) drawing::LiberaMemoriaVetor(*v);
}

TEST_F(BlockDrawing, LinksShowTheValueTheyCarriedInDebugOnly) {
    // End B of the link is object 3, pin 1; the link is drawn flat from x 20 to 80 at y 40.
    TObjvVetorial link = record(drawing::kLinkKind, drawing::kLinkKind);
    link.ligaObjetoB = 3;
    link.ligaPinoB = 1;
    draw(link, 20, 40, 80, 40);
    EXPECT_TRUE(recorder_.texts.empty());  // nothing reached it yet
    // Once the driver holds "3.e1", the link shows that value, written at its starting x.
    doc_->Driver().SetVarText("3.e1", "42");
    draw(link, 20, 40, 80, 40);
    ASSERT_EQ(recorder_.texts.size(), 1u);
    EXPECT_EQ(recorder_.texts[0].text, "42");
    EXPECT_EQ(recorder_.texts[0].at.X, 20);
    // Values were drawn before this line, so Debug starts on; once it is cleared, no new text is
    // added.
    doc_->Debug = false;
    draw(link, 20, 40, 80, 40);
    EXPECT_EQ(recorder_.texts.size(), 1u);
}

}  // namespace
