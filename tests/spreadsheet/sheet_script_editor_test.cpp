// The sheet's script editor: the colouring of a line as a table of colour
// strings, and the form on scripted answers (the save question, bold items,
// "<< Grava"/"Fechar"/"Aplicar" and the store's hand-over, F4 help).
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "controls/command_browser_seam.h"
#include "drawing/lvarobj.h"
#include "script/event_scripts.h"
#include "spreadsheet/sheet_script_editor.h"
#include "tests/spreadsheet/sheet_script_support.h"

using sheet_tests::SheetScriptTest;
using spreadsheet::ColourRun;
using spreadsheet::ScriptColours;
using spreadsheet::TF_ALGEX_Script;
using spreadsheet::TLGEX;

namespace {

// One letter per character: k keyword, p plain, n number or operator,
// ( parenthesis, q quoted text, c comment.
std::string colourString(const std::string& line, const spreadsheet::KnownCommandQuery& known) {
    // The default-constructed palette is the one the letters below are compared against.
    const ScriptColours colours;
    std::vector<ColourRun> runs;
    spreadsheet::ColourScriptLine(line, known, colours, runs);
    // at is indexed by 1-based character position, and index 0 is unused. Each run is clamped to
    // 1..size, so a run that reaches past the line's end writes nothing out of range.
    std::vector<platform::TColor> at(line.size() + 1, 0);
    for (const ColourRun& run : runs)
        for (int i = std::max(1, run.from); i <= std::min<int>(run.to, int(line.size())); ++i) at[size_t(i)] = run.colour;
    std::string out;
    for (size_t i = 1; i <= line.size(); ++i) {
        const platform::TColor c = at[i];
        // A colour outside the palette becomes '?', and no case expects one.
        out += c == colours.keyword ? 'k' : c == colours.plain ? 'p' : c == colours.number ? 'n'
             : c == colours.parenthesis ? '(' : c == colours.quoted ? 'q' : c == colours.comment ? 'c' : '?';
    }
    return out;
}

TEST(ScriptColouring, LinesToColours) {
    // Only CELULA is a known command here, and it is matched after the word is upper-cased, as the
    // lowercase celula case shows.
    const auto knowsCelula = [](const std::string& w) { return w == "CELULA"; };
    // Worked case: "FOR I = 1 TO 10 ' loop" gives kkk for FOR, p for each space and I, n for =, 1
    // and 10, kk for TO, and c for the six characters of "' loop". In other cases the apostrophe
    // inside quotes stays quoted text, an unclosed quote runs to the end, digits inside an
    // identifier stay plain, & is coloured n with H and B plain, and a colon counts as an
    // operator.
    struct Case {
        const char* line;
        const char* colours;
    } cases[] = {
        {"FOR I = 1 TO 10 ' loop", "kkkpppnpnpkkpnnpcccccc"},
        {"X = \"a'b\" + (A1 * 2)", "ppnpqqqqqpnp(pppnpn("},
        {"CELULA(1, 2, \"x\")", "kkkkkk(nnpnnpqqq("},
        {"celula(x2y)", "kkkkkk(ppp("},
        {"IF x1 > 2.5 THEN", "kkppppnpnpnpkkkk"},
        {"&HFF + &B101", "npnnpnpnpnnn"},
        {"end if: wend", "kkkpkknpkkkk"},
        {"\"unclosed 'x", "qqqqqqqqqqqq"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(colourString(c.line, knowsCelula), c.colours) << c.line;
    // Without a query only the language's own words count.
    EXPECT_EQ(colourString("CELULA(1)", {}), "pppppp(n(");
}

// Counts the sheet's recalculations, since each one fires OnAntesCalcula.
class ScriptEditorTest : public SheetScriptTest {
protected:
    void SetUp() override {
        SheetScriptTest::SetUp();
        sheet->OnAntesCalcula = [this](platform::Component*) { ++recalculations; };
    }
    void TearDown() override {
        // Frees the editor form, which lives on across calls, so the next test does not inherit
        // one.
        spreadsheet::FinalizeScriptEditorUnit();
        SheetScriptTest::TearDown();
    }
    // Runs the editor as the sheet opens it, acting on the shown form.
    void edit(const std::string& event, std::function<void(TF_ALGEX_Script&)> act) {
        // The queued answer runs while EditEventScript shows the form, and the test acts on the
        // form inside it.
        spreadsheet::InstallScriptEditor();
        ui.formAnswers.push_back([act](QDialog& d) { act(static_cast<TF_ALGEX_Script&>(d)); });
        sheet->EditEventScript(event);
    }
    // Sends each character through KeyPress, which takes a char reference, so a copy is passed.
    // This is the path that marks the text changed and enables Button3.
    static void type(TF_ALGEX_Script& f, const std::string& text) {
        for (char c : text) {
            char k = c;
            f.MPrograma->KeyPress(k);
        }
    }
    std::vector<std::string> body(const std::string& event) {
        std::vector<std::string> lines;
        script::GetEventScriptBody(sheet->EventScripts, lines, event, "<Geral>");
        return lines;
    }
    int recalculations = 0;
};

TEST_F(ScriptEditorTest, SwitchingEventsAfterTypingAsksAndNoDiscards) {
    sheet->SetEventScript("OnDepoisCalcula", {"X = 1"});
    // The save question is answered no, so switching away discards the typed "Y".
    ui.confirmAnswers = {false};
    std::string shownEvent;
    edit("", [&](TF_ALGEX_Script& f) {
        // An empty event name opens the form at item 0, which is OnDepoisCalcula.
        EXPECT_EQ(f.CEvento->currentIndex(), 0);
        EXPECT_EQ(f.MPrograma->GetLines().lines, (std::vector<std::string>{"X = 1"}));
        type(f, "Y");
        EXPECT_TRUE(f.Button3->isEnabled());
        f.CEvento->setCurrentIndex(3);
        f.CEventoClick();
        shownEvent = f.CEvento->currentText().toStdString();
        EXPECT_TRUE(f.MPrograma->GetLines().Empty());
        // After the switch nothing is unsaved, so Button3 is disabled.
        EXPECT_FALSE(f.Button3->isEnabled());
        // A second showing of the same event asks nothing.
        f.FormActivate();
        // Button2 closes the form without storing or recalculating.
        f.Button2Click();
    });
    EXPECT_EQ(shownEvent, "OnClick");
    int asked = 0;
    for (const auto& s : ui.shown)
        if (s.kind == "confirm") {
            ++asked;
            // The split literal stops the hex escape \xF5 from taking the following "e" as another
            // hex digit.
            EXPECT_EQ(s.text, "Deseja gravar as altera\xE7\xF5" "es no evento OnDepoisCalcula?");
        }
    // Exactly one question: FormActivate on the same event did not ask again.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(body("OnDepoisCalcula"), (std::vector<std::string>{"X = 1"}));
    EXPECT_EQ(recalculations, 0);
}

TEST_F(ScriptEditorTest, YesStoresTheTypedTextAndOkRecalculates) {
    ui.confirmAnswers = {true};
    edit("OnTexto", [&](TF_ALGEX_Script& f) {
        EXPECT_EQ(f.CEvento->currentText().toStdString(), "OnTexto");
        type(f, "Z = 2");
        f.CEvento->setCurrentIndex(0);
        f.CEventoClick();
        // Button1 stores the body, closes the form and triggers one recalculation.
        f.Button1Click();
    });
    EXPECT_EQ(body("OnTexto"), (std::vector<std::string>{"Z = 2"}));
    EXPECT_EQ(recalculations, 1);
}

TEST_F(ScriptEditorTest, EventsWithCodeAreBold) {
    sheet->SetEventScript("OnClick", {"CELULA(1, 1, \"x\")"});
    // A body made only of blank lines does not count as code, so item 4 (OnTexto) is not bold.
    // Item 0 has no body in this test.
    sheet->SetEventScript("OnTexto", {"   ", ""});
    edit("", [&](TF_ALGEX_Script& f) {
        EXPECT_TRUE(f.EventItemBold(3));
        EXPECT_FALSE(f.EventItemBold(4));
        EXPECT_FALSE(f.EventItemBold(0));
        EXPECT_EQ(f.EventItemText(13), "OnDepoisLinhaListagem");
    });
}

TEST_F(ScriptEditorTest, FecharAfterGravaKeepsTheBodyWithoutRecalculating) {
    edit("OnClick", [&](TF_ALGEX_Script& f) {
        type(f, "CELULA(1, 1, \"g\")");
        // Button3 ("<< Grava") stores the body and disables itself until the next change.
        f.Button3Click();
        EXPECT_FALSE(f.Button3->isEnabled());
        f.Button2Click();
    });
    EXPECT_EQ(body("OnClick"), (std::vector<std::string>{"CELULA(1, 1, \"g\")"}));
    EXPECT_EQ(recalculations, 0);
    // Running the event shows that the stored body is the one that executes.
    sheet->RunSheetEvent("OnClick");
    EXPECT_EQ(sheet->GetCellText(1, 1), "g");
}

TEST_F(ScriptEditorTest, AplicarThenFecharLeavesTheSheetALiveStore) {
    sheet->SetEventScript("OnClick", {"CELULA(1, 1, \"old\")"});
    // Running the event first leaves compiled code in the store, so the test shows that Aplicar
    // replaces compiled code too.
    sheet->RunSheetEvent("OnClick");  // compiled code in the store
    edit("OnClick", [&](TF_ALGEX_Script& f) {
        f.MPrograma->GetLines().lines = {"CELULA(1, 1, \"new\")"};
        type(f, "");
        char k = ' ';
        f.MPrograma->OnKeyPress(f.MPrograma, k);
        // Button5 ("Aplicar") hands the form's store to the sheet and recalculates once while the
        // form stays open.
        f.Button5Click();
        EXPECT_EQ(sheet->EventScripts, f.Store);
        EXPECT_EQ(recalculations, 1);
        f.Button2Click();
        // After Fechar the form no longer holds the store, yet the sheet still runs the new code
        // from it, as the run below shows.
        EXPECT_EQ(f.Store, nullptr);
    });
    EXPECT_EQ(recalculations, 1);
    sheet->RunSheetEvent("OnClick");
    EXPECT_EQ(sheet->GetCellText(1, 1), "new");
}

TEST_F(ScriptEditorTest, AStoreMadeByTheEditorBelongsToTheSheet) {
    // With the sheet's store freed, the editor has to make a new one.
    script::FreeEventScripts(sheet->EventScripts);
    edit("OnEvento1", [&](TF_ALGEX_Script& f) {
        EXPECT_NE(f.Store, nullptr);
        // The store the editor makes is set on the sheet at once.
        EXPECT_EQ(sheet->EventScripts, f.Store);
        f.MPrograma->GetLines().lines = {"CELULA(2, 2, \"e\")"};
        f.Button3Click();
        f.Button2Click();
    });
    sheet->RunSheetEvent("OnEvento1");
    EXPECT_EQ(sheet->GetCellText(2, 2), "e");
}

TEST_F(ScriptEditorTest, OneFormForTheProcess) {
    TF_ALGEX_Script* first = nullptr;
    edit("", [&](TF_ALGEX_Script& f) { first = &f; });
    EXPECT_EQ(spreadsheet::ScriptEditorInstance(), first);
    QPointer<QObject> alive(first);
    // Opening the editor again deletes the first form, which the QPointer reports as null.
    edit("", [&](TF_ALGEX_Script& f) { EXPECT_NE(&f, nullptr); });
    EXPECT_TRUE(alive.isNull());
    // Finalizing clears both the instance and the sheet's editor seam.
    spreadsheet::FinalizeScriptEditorUnit();
    EXPECT_EQ(spreadsheet::ScriptEditorInstance(), nullptr);
    EXPECT_FALSE(TLGEX::ScriptEditorSeam());
}

// Records each call together with the owner set at that moment. ExecuteFor reports success and
// Execute reports failure.
class FakeBrowser : public controls::CommandBrowserSeam {
public:
    bool ExecuteFor(std::string_view word) override {
        calls.push_back("for " + std::string(word));
        ownerDuring = owner;
        return true;
    }
    bool Execute() override {
        calls.push_back("start");
        ownerDuring = owner;
        return false;
    }
    controls::TLREdit* Owner() const override { return owner; }
    void SetOwner(controls::TLREdit* e) override { owner = e; }
    std::vector<std::string> calls;
    controls::TLREdit* owner = nullptr;
    controls::TLREdit* ownerDuring = nullptr;
};

TEST_F(ScriptEditorTest, F4LooksUpTheWordAtTheCaret) {
    FakeBrowser browser;
    edit("", [&](TF_ALGEX_Script& f) {
        f.Browser = &browser;
        database::TStringList lines;
        lines.lines = {"X = planilha.texto + 1", "   "};
        f.MPrograma->SetLines(lines);
        // Column 10 of row 0 falls inside "planilha.texto", so the word looked up is upper-cased
        // and keeps its dot.
        f.MPrograma->SetCaret(10, 0);
        int key = Qt::Key_F4;
        f.MProgramaKeyDown(key, Qt::NoModifier);
        EXPECT_EQ(browser.ownerDuring, f.MPrograma);
        // The owner is set only for the duration of the lookup.
        EXPECT_EQ(browser.owner, nullptr);
        // Row 1 holds only blanks, so F4 opens the browser with no word.
        f.MPrograma->SetCaret(1, 1);
        f.MProgramaKeyDown(key, Qt::NoModifier);
        f.Button2Click();
    });
    EXPECT_EQ(browser.calls, (std::vector<std::string>{"for PLANILHA.TEXTO", "start"}));
}

TEST_F(ScriptEditorTest, TheSheetsCommandsAndItsOnScriptColourAsKeywords) {
    // The handler answers yes only for MEUCOMANDO.
    sheet->OnScript = [](const std::string& nome, std::int32_t&, std::int32_t&, std::int32_t, std::string&, double&,
                         foundation::ScriptParamBlock*, bool&, bool& resp) { resp = nome == "MEUCOMANDO"; };
    edit("", [&](TF_ALGEX_Script& f) {
        EXPECT_TRUE(f.KnowsCommand("CELULA"));
        EXPECT_TRUE(f.KnowsCommand("MEUCOMANDO"));
        EXPECT_FALSE(f.KnowsCommand("NINGUEM"));
        f.MProgramaEscreveLinha("meucomando(1)");
        EXPECT_EQ(f.MPrograma->CharColor(1), f.Colours.keyword);
        // In "meucomando(1)" character 12 is the digit 1.
        EXPECT_EQ(f.MPrograma->CharColor(12), f.Colours.number);
        EXPECT_EQ(f.MPrograma->Color, platform::RGB(1, 36, 87));
    });
    // With no sheet no command is known, not even CELULA.
    EXPECT_FALSE(spreadsheet::SheetKnowsCommand(nullptr, "CELULA"));
}

}  // namespace

namespace {

// Counts its own destructions through the shared counter, so the test can see that each document
// form is freed once.
struct BlockForm : platform::Control<QWidget> {
    explicit BlockForm(int& freed) : platform::Control<QWidget>(nullptr), freed_(freed) {}
    ~BlockForm() override { ++freed_; }
    int& freed_;
};

TEST_F(ScriptEditorTest, VisualModeEmbedsTheBlockProgramAndClosesItsDocuments) {
    int freed = 0;
    std::vector<std::string> saved, marks;
    // Each document form is named after the requested document name, and those names are what the
    // seams record.
    drawing::TLVarObj::DocumentFormFactory() = [&](drawing::TLVarObj&, const std::string& name) {
        auto* form = new BlockForm(freed);
        form->setName(name);
        return form;
    };
    TF_ALGEX_Script::SaveBlockProgramFormSeam() = [&](platform::Component& f) { saved.push_back(f.name()); };
    TF_ALGEX_Script::MarkBlockProgramFormSeam() = [&](platform::Component& f, bool shown) {
        marks.push_back(f.name() + (shown ? " on" : " off"));
    };
    sheet->VisualMode = true;
    edit("OnClick", [&](TF_ALGEX_Script& f) {
        // In visual mode the text editor is hidden and the block form is embedded in Panel3.
        EXPECT_TRUE(f.MPrograma->isHidden());
        ASSERT_NE(f.BlockForm, nullptr);
        EXPECT_EQ(f.BlockForm->as<QWidget>()->parentWidget(), f.Panel3);
        f.CEvento->setCurrentIndex(4);
        f.CEventoClick();
        // Item 4 loads the OnTexto document under an upper-cased name.
        EXPECT_EQ(f.BlockForm->name(), "@ONTEXTO.LVAROBJ");
        f.Button1Click();
    });
    // Each activation of the form shows the event again, saving the form shown before.
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved.front(), "@ONCLICK.LVAROBJ");
    EXPECT_EQ(saved.back(), "@ONTEXTO.LVAROBJ");
    ASSERT_GE(marks.size(), 3u);
    EXPECT_EQ(marks[0], "@ONCLICK.LVAROBJ on");
    EXPECT_EQ(marks[marks.size() - 2], "@ONCLICK.LVAROBJ off");
    EXPECT_EQ(marks.back(), "@ONTEXTO.LVAROBJ on");
    // Closing closed the sheet's documents; freeing the editor frees none twice.
    EXPECT_EQ(freed, 2);
    EXPECT_TRUE(sheet->BlockHost->Documents().empty());
    spreadsheet::FinalizeScriptEditorUnit();
    EXPECT_EQ(freed, 2);
    // The global seams are reset so later tests start with none.
    drawing::TLVarObj::DocumentFormFactory() = nullptr;
    TF_ALGEX_Script::SaveBlockProgramFormSeam() = nullptr;
    TF_ALGEX_Script::MarkBlockProgramFormSeam() = nullptr;
}

}  // namespace
