// The sheet's events and its event-script runner end to end: a sheet file
// written by the independent writer (tests/fixtures/sheet_image.py) whose
// stored handler bytes would fault if they ran, clicked in run view through
// the click seam, nesting a second event, failing, and saved.
#include <gtest/gtest.h>

#include "foundation/tool_runner.h"
#include "script/event_scripts.h"
#include "script/member_callback.h"
#include "tests/spreadsheet/sheet_script_support.h"
#include "tests/support/test_paths.h"

using sheet_tests::SheetScriptTest;

namespace {

class SheetEventsTest : public SheetScriptTest {
protected:
    // A sentinel callback installed around each test: after every event the
    // engine's callback must be this one again.
    int sentinelCalls = 0;
    void callInstalled() {
        std::int32_t op = 0, tipo = 0;
        std::string entrada;
        double retorno = 0;
        bool perg = true, resp = false;
        script::TOnScript& installed = script::CompilerMemberCallback();
        ASSERT_TRUE(installed);
        installed("X", op, tipo, 0, entrada, retorno, nullptr, perg, resp);
    }
    script::TOnScript sentinel() {
        return [this](const std::string&, std::int32_t&, std::int32_t&, std::int32_t, std::string&, double&,
                      foundation::ScriptParamBlock*, bool&, bool&) { ++sentinelCalls; };
    }
};

TEST_F(SheetEventsTest, AClickInRunViewRunsOnClickFromItsSourceAndNestsAnEvent) {
    const std::string folder = testing_support::makeTempFolder("sheet_events");
    const std::string path = folder + "scripted.lgx";
    foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() +
                              "sheet_image.py scripted " + path);
    sheet->LoadSheetFile(path, 0);
    ASSERT_EQ(sheet->GetCellText(1, 1), "@BOTAO(OK;7)");
    ASSERT_NE(sheet->EventScripts, nullptr);
    ASSERT_EQ(script::StoredHandlerBytes(sheet->EventScripts, 0), (std::vector<std::uint8_t>{0xCC, 0xCC, 0xCC}));
    // The host's command runs another sheet event from inside the handler.
    int nestedCallbacksRestored = 0;
    sheet->OnScript = [&](const std::string& nome, std::int32_t& op, std::int32_t& tipo, std::int32_t,
                          std::string& entrada, double&, foundation::ScriptParamBlock*, bool& perg, bool& resp) {
        if (nome != "EXECUTA") return;
        op = 0;
        tipo = 0;
        resp = true;
        if (perg) return;
        sheet->RunSheetEvent(entrada);
        // Back from the nested event, the outer event's dispatcher is in force.
        std::int32_t o = 0, t = 0;
        std::string e = "1";
        double r = 0;
        bool q = true, handled = false;
        script::CompilerMemberCallback()("CELULA", o, t, 2, e, r, nullptr, q, handled);
        if (handled) ++nestedCallbacksRestored;
    };
    script::ScopedMemberCallback outer(sentinel());
    sheet->SetRunMode(true);
    sheet->DesenhaSempre = false;
    // The mouse path of run view comes with the grid's input handling; the
    // click reaches the sheet through its click seam.
    sheet->RunClickEvent(1, 1);
    EXPECT_EQ(sheet->GetCellText(2, 2), "clicked 7");
    EXPECT_EQ(sheet->GetCellText(2, 3), "nested");
    EXPECT_EQ(sheet->GetCellText(3, 3), "after");
    EXPECT_EQ(nestedCallbacksRestored, 1);
    EXPECT_FALSE(sheet->DesenhaSempre);
    EXPECT_TRUE(ui.shown.empty()) << ui.shown.front().text;
    callInstalled();
    EXPECT_EQ(sentinelCalls, 1);
    // A save runs "OnAntesGrava" and compiles the handlers again.
    ASSERT_TRUE(sheet->SaveSheetFile(folder + "saved.lgx", 0));
    EXPECT_EQ(sheet->GetCellText(3, 2), "saved");
    EXPECT_NE(script::StoredHandlerBytes(sheet->EventScripts, 0), (std::vector<std::uint8_t>{0xCC, 0xCC, 0xCC}));
    callInstalled();
    EXPECT_EQ(sentinelCalls, 2);
}

TEST_F(SheetEventsTest, AFailingHandlerLeavesTheGridAsItWas) {
    script::ScopedMemberCallback outer(sentinel());
    sheet->SetEventScript("OnClick", {"CELULA(1, 1, \"before\")",
                                      "DECLARE FUNCTION no_such_fn LIB \"libm.so.6\" (BYVAL X AS DOUBLE) AS DOUBLE",
                                      "R = no_such_fn(5)", "CELULA(1, 2, \"never\")"});
    for (bool drawing : {false, true}) {
        sheet->DesenhaSempre = drawing;
        sheet->RunClickEvent(1, 1);
        EXPECT_EQ(sheet->DesenhaSempre, drawing);
        EXPECT_EQ(sheet->GetCellText(1, 1), "before");
        EXPECT_EQ(sheet->GetCellText(1, 2), "");
    }
    sheet->DesenhaSempre = false;
    callInstalled();
    EXPECT_EQ(sentinelCalls, 1);
    // The grid goes on: another event runs.
    sheet->SetEventScript("OnEvento2", {"CELULA(2, 2, \"ok\")"});
    sheet->RunSheetEvent("OnEvento2");
    EXPECT_EQ(sheet->GetCellText(2, 2), "ok");
    // An event without a handler does nothing.
    sheet->RunSheetEvent("OnNada");
}

TEST_F(SheetEventsTest, CellExitTakesTheScriptsAnswerThenTheHandlers) {
    bool seen = true;
    sheet->SetEventScript("OnSairDaCelula", {"IF LINHAALTERADA() = 3 THEN", "ACEITARALTERACAO(0)", "END IF"});
    sheet->LastEditedRow = 3;
    EXPECT_FALSE(sheet->CellExit(1, 3));
    sheet->LastEditedRow = 4;
    EXPECT_TRUE(sheet->CellExit(1, 4));
    sheet->OnOffCell = [&](platform::Component*, std::int32_t, std::int32_t, bool& ok) {
        seen = ok;
        ok = true;
    };
    sheet->LastEditedRow = 3;
    EXPECT_TRUE(sheet->CellExit(1, 3));
    EXPECT_FALSE(seen);
    EXPECT_TRUE(ui.shown.empty()) << ui.shown.front().text;
}

TEST_F(SheetEventsTest, ScriptsOffAndListMode) {
    sheet->ScriptsEnabled = false;
    sheet->SetEventScript("OnClick", {"CELULA(1, 1, \"x\")"});
    EXPECT_EQ(sheet->EventScripts, nullptr);
    std::vector<std::string> lines = {"kept"};
    sheet->GetEventScript("OnClick", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"kept"}));
    sheet->ScriptsEnabled = true;
    sheet->SetEventScript("OnClick", {"CELULA(1, 1, \"x\")"});
    sheet->GetEventScript("OnClick", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"CELULA(1, 1, \"x\")"}));
    sheet->ScriptsEnabled = false;
    sheet->RunClickEvent(1, 1);
    EXPECT_EQ(sheet->GetCellText(1, 1), "");

    // List mode: only column 2 can be selected.
    int asked = 0;
    sheet->OnSelectCell = [&](platform::Component*, std::int32_t, std::int32_t, bool&) { ++asked; };
    sheet->ListMode = true;
    sheet->MoveCurrentCell(1, 3);
    EXPECT_EQ(sheet->Col, 2);
    EXPECT_EQ(sheet->Row, 3);
    EXPECT_EQ(asked, 1);  // for column 2 only
    EXPECT_FALSE(sheet->SelectCell(3, 3));
    // Too few columns for a list: refused without moving.
    sheet->SetColCount(2);
    EXPECT_FALSE(sheet->SelectCell(1, 1));

    // OnClickLGEX clears the notes first.
    sheet->ClickedButtonCell = sheet->ClickedListCell = true;
    std::int32_t clicked = -1;
    sheet->OnClickLGEX = [&](platform::Component*, std::int32_t c, std::int32_t r) { clicked = c * 100 + r; };
    sheet->FireClickLGEX(1, 4);
    EXPECT_EQ(clicked, 104);
    EXPECT_FALSE(sheet->ClickedButtonCell || sheet->ClickedListCell);
}

TEST_F(SheetEventsTest, RecalculationAndBlockProgramsSeeTheEvents) {
    std::vector<std::string> blockEvents;
    const spreadsheet::TLGEX::BlockProgramEventRunner ownRunner = spreadsheet::TLGEX::BlockProgramEventSeam();
    spreadsheet::TLGEX::BlockProgramEventSeam() = [&](spreadsheet::TLGEX&, const std::string& e) {
        blockEvents.push_back(e);
    };
    sheet->SetEventScript("OnAntesCalcula", {"CELULA(1, 1, \"3\")"});
    sheet->SetEventScript("OnDepoisCalcula", {"CELULA(1, 3, CELULA(2, 2))"});
    sheet->SetCellFormula(2, 2, "=A1*2");
    sheet->Recalculate();
    spreadsheet::TLGEX::BlockProgramEventSeam() = ownRunner;
    EXPECT_EQ(sheet->GetCellText(1, 3), "6");
    EXPECT_EQ(blockEvents, (std::vector<std::string>{"@OnTexto", "@OnAntesCalcula", "@OnAntesListagem",
                                                     "@OnDepoisCalcula"}));
    // The editor seam: a store handed back is taken over.
    auto* fresh = new script::EventScriptStore();
    fresh->source = {"Sub <Geral>.OnEvento1", "CELULA(1, 4, \"edited\")", "End Sub"};
    std::string editedEvent = "?";
    spreadsheet::TLGEX::ScriptEditorSeam() = [&](spreadsheet::TLGEX&, script::EventScriptStore*,
                                                 const std::string& e) {
        editedEvent = e;
        return fresh;
    };
    sheet->EditEventScript("OnEvento1");
    spreadsheet::TLGEX::ScriptEditorSeam() = nullptr;
    EXPECT_EQ(editedEvent, "OnEvento1");
    EXPECT_EQ(sheet->EventScripts, fresh);
    sheet->RunSheetEvent("OnEvento1");
    EXPECT_EQ(sheet->GetCellText(1, 4), "edited");
}

}  // namespace
