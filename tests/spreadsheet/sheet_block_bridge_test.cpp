// The sheet's block programs: the bridge through which a running program
// calls the sheet's commands, the host and its palette (against Python's
// cp1252 bytes), the store in the sheet file, and the editor and flowchart
// seams.
#include <gtest/gtest.h>

#include <QWidget>
#include <cctype>
#include <map>

#include "drawing/lvarobj.h"
#include "foundation/tool_runner.h"
#include "tests/spreadsheet/sheet_script_support.h"
#include "tests/support/test_paths.h"

using sheet_tests::SheetScriptTest;
using spreadsheet::TLGEX;

namespace {

// A running program as the bridge sees it: its driver variables and the run
// index of the calling block.
class FakeProgram : public drawing::BlockProgramLink {
public:
    std::map<std::string, std::string> vars;
    std::int32_t index = 4;
    std::string GetVarText(const std::string& name) const override {
        const auto it = vars.find(upper(name));
        return it == vars.end() ? std::string() : it->second;
    }
    void SetVarText(const std::string& name, const std::string& text) override { vars[upper(name)] = text; }
    std::int32_t BlockRunIndex(const void* block) const override { return block ? index : -1; }

private:
    static std::string upper(std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
};

// An editor form that counts how often forms are freed.
struct FakeForm : platform::Control<QWidget> {
    explicit FakeForm(int& freed) : platform::Control<QWidget>(nullptr), freed_(freed) {}
    ~FakeForm() override { ++freed_; }
    int& freed_;
};

class SheetBlockBridgeTest : public SheetScriptTest {
protected:
    void SetUp() override {
        SheetScriptTest::SetUp();
        drawing::TLVarObj::DocumentFormFactory() = [this](drawing::TLVarObj& host, const std::string& name) {
            opened.push_back(name);
            EXPECT_NE(dynamic_cast<TLGEX*>(host.owner()), nullptr);
            auto* form = new FakeForm(freed);
            form->setName(name);
            return form;
        };
    }
    void TearDown() override {
        drawing::TLVarObj::DocumentFormFactory() = nullptr;
        TLGEX::AutoFlowchartSeam() = nullptr;
        SheetScriptTest::TearDown();
    }
    std::vector<std::string> opened;
    int freed = 0;
};

TEST_F(SheetBlockBridgeTest, ABlockCallsSheetCommandsThroughItsVariables) {
    sheet->EnsureBlockHost();
    drawing::TLVarObj& host = *sheet->BlockHost;
    ASSERT_TRUE(host.OnExecutaCalculoObjetoVetorial);
    FakeProgram program;
    int block = 0;
    program.vars = {{"4.E0", "2"}, {"4.E1", "3"}, {"4.E2", "hi"}};
    host.OnExecutaCalculoObjetoVetorial(&program, &block, "celula", 3);
    EXPECT_EQ(sheet->GetCellText(2, 3), "hi");
    // CELULA answers with tipo 1: entrada (the first argument) goes back.
    EXPECT_EQ(program.vars["4.S0"], "2");
    program.vars.erase("4.E2");
    host.OnExecutaCalculoObjetoVetorial(&program, &block, "CELULA", 2);
    EXPECT_EQ(program.vars["4.S0"], "hi");
    host.OnExecutaCalculoObjetoVetorial(&program, &block, "COLUNAS", 0);
    EXPECT_EQ(program.vars["4.S0"], "10");
    // tipo 0 answers go back as numbers.
    program.vars["4.E0"] = "2.5";
    host.OnExecutaCalculoObjetoVetorial(&program, &block, "LARGURA", 2);
    host.OnExecutaCalculoObjetoVetorial(&program, &block, "ALTURA", 1);
    EXPECT_EQ(program.vars["4.S0"], std::to_string(sheet->GetRowHeight(2)));
    // One argument: entrada only, no parameter block.
    sheet->OnScript = [&](const std::string& nome, std::int32_t&, std::int32_t& tipo, std::int32_t np,
                          std::string& entrada, double&, foundation::ScriptParamBlock* p, bool& perg, bool& resp) {
        if (nome != "ECO") return;
        EXPECT_EQ(np, 1);
        EXPECT_EQ(p, nullptr);
        EXPECT_FALSE(perg);
        tipo = 1;
        entrada = "<" + entrada + ">";
        resp = true;
    };
    host.OnExecutaCalculoObjetoVetorial(&program, &block, "eco", 1);
    EXPECT_EQ(program.vars["4.S0"], "<2.5>");
    // No program: nothing happens.
    program.vars.clear();
    sheet->CallFromBlockProgram(nullptr, &block, "COLUNAS", 0);
    EXPECT_TRUE(program.vars.empty());
}

TEST_F(SheetBlockBridgeTest, TheHostAndItsPaletteInCodePage1252) {
    sheet->setName("Planilha1");
    EXPECT_EQ(sheet->BlockHost, nullptr);
    sheet->EnsureBlockHost();
    drawing::TLVarObj* host = sheet->BlockHost;
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->name(), "lvarobj1Planilha1");
    EXPECT_EQ(host->owner(), sheet.get());
    ASSERT_EQ(host->Lista.Count(), 38);
    std::string joined;
    for (int i = 0; i < host->Lista.Count(); ++i) joined += (i ? "\r\n" : "") + host->Lista[i];
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (const unsigned char c : joined) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    std::string python = foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                   testing_support::fixturesFolder() + "block_palette.py");
    while (!python.empty() && (python.back() == '\n' || python.back() == '\r')) python.pop_back();
    EXPECT_EQ(hex, python);
    // A second call keeps the host as it is.
    host->Lista.Add("extra");
    sheet->EnsureBlockHost();
    EXPECT_EQ(sheet->BlockHost, host);
    EXPECT_EQ(host->Lista.Count(), 39);
}

TEST_F(SheetBlockBridgeTest, TheStoreTravelsInTheSheetFile) {
    // A sheet that never used block programs writes a 0 length and no bytes.
    std::vector<std::uint8_t> plain = sheet->WriteSheetImage(0);
    ASSERT_GE(plain.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(plain.end() - 4, plain.end()), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(sheet->BlockHost, nullptr);

    sheet->EnsureBlockHost();
    const std::string store("\x0A\0\0\0@ONCLICK.L\x03\0\0\0\xFF\0\x01", 21);
    sheet->BlockHost->BlockProgramStore = store;
    const std::vector<std::uint8_t> image = sheet->WriteSheetImage(0);

    auto other = sheet_tests::makeSheet();
    other->ReadSheetImage(image.data(), static_cast<std::int64_t>(image.size()), 0);
    ASSERT_NE(other->BlockHost, nullptr);
    EXPECT_EQ(other->BlockHost->BlockProgramStore, store);

    // Reading a sheet without programs empties the store and closes the
    // documents open on it: sheet A's programs never reach sheet B's file.
    other->OpenEventBlockProgram("OnClick");
    ASSERT_EQ(other->BlockHost->Documents().size(), 1u);
    other->ReadSheetImage(plain.data(), static_cast<std::int64_t>(plain.size()), 0);
    EXPECT_EQ(other->BlockHost->BlockProgramStore, "");
    EXPECT_TRUE(other->BlockHost->Documents().empty());
    EXPECT_EQ(freed, 1);
    const std::vector<std::uint8_t> written = other->WriteSheetImage(0);
    EXPECT_EQ(std::vector<std::uint8_t>(written.end() - 4, written.end()), (std::vector<std::uint8_t>{0, 0, 0, 0}));

    // An export trims the sheet and restores it: the editors stay open.
    other->BlockHost->BlockProgramStore = store;
    other->OpenEventBlockProgram("OnClick");
    other->StoreCellText(1, 1, "used");
    std::string html;
    other->BuildHTMLTable(html);
    EXPECT_EQ(other->BlockHost->Documents().size(), 1u);
    EXPECT_EQ(other->BlockHost->BlockProgramStore, store);
    EXPECT_EQ(other->BlockHost->owner(), other.get());

    // Clearing the sheet empties it too.
    other->BlockHost->BlockProgramStore = store;
    other->ClearSheet(true);
    EXPECT_EQ(other->BlockHost->BlockProgramStore, "");
    EXPECT_EQ(freed, 2);

    // A length running past the data's end takes nothing.
    std::vector<std::uint8_t> cut = plain;
    ASSERT_GE(cut.size(), 4u);
    cut.erase(cut.end() - 4, cut.end());
    for (const std::uint8_t b : {100, 0, 0, 0, 1, 2, 3}) cut.push_back(b);
    auto third = sheet_tests::makeSheet();
    third->ReadSheetImage(cut.data(), static_cast<std::int64_t>(cut.size()), 0);
    EXPECT_EQ(third->BlockHost, nullptr);
    // Every cut through the section reads without taking a partial store.
    for (std::size_t n = image.size() - store.size() - 4; n < image.size(); ++n) {
        auto reader = sheet_tests::makeSheet();
        reader->ReadSheetImage(image.data(), static_cast<std::int64_t>(n), 0);
        EXPECT_TRUE(reader->BlockHost == nullptr || reader->BlockHost->BlockProgramStore.empty()) << n;
    }
}

TEST_F(SheetBlockBridgeTest, EditorAndFlowchartSeams) {
    platform::Component* form = sheet->OpenEventBlockProgram("OnClick");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"@ONCLICK.LVAROBJ"}));
    // Shown, the same form again.
    sheet->ShowEventBlockProgram("OnClick");
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(form->as<QWidget>()->isVisible());
    sheet->ShowEventBlockProgram("OnSairDaCelula");
    EXPECT_EQ(opened.back(), "@ONSAIRDACELULA.LVAROBJ");
    // Document names as the host keeps them.
    EXPECT_EQ(drawing::TLVarObj::DocumentName("abc[x;y]"), "ABC.LVAROBJ");
    EXPECT_EQ(drawing::TLVarObj::DocumentName("abc.lvarobj"), "ABC.LVAROBJ");
    EXPECT_EQ(drawing::TLVarObj::DocumentName("<novo>"), "<NOVO>");
    // Running an event's program goes to the host, which returns at once.
    sheet->RunSheetEvent("OnClick");

    std::vector<std::vector<std::string>> flowcharts;
    TLGEX::AutoFlowchartSeam() = [&](const std::vector<std::string>& lines) { flowcharts.push_back(lines); };
    TLGEX::ShowAutoFlowchart({});
    EXPECT_TRUE(flowcharts.empty());
    TLGEX::ShowAutoFlowchart({"A = 1", "B = A"});
    EXPECT_EQ(flowcharts, (std::vector<std::vector<std::string>>{{"A = 1", "B = A"}}));

    // The host goes with the sheet, closing its documents.
    sheet.reset();
    EXPECT_EQ(freed, 2);
}

}  // namespace
