/*
 * Drives the TLBox entry box and its LBox* wrapper functions through a scripted UI service. The
 * service records each EntryBoxRequest that the box builds and replies with answers queued in
 * entryAnswers. When the queue is empty the reply counts as a cancel, and several tests rely on
 * this. The tests cover how ComboTipo shapes the request and turns the answer into Texto, cancel
 * and question boxes, limits on numbers, a real Qt dialog closed by TempoLimite, and how
 * AddToComboFile handles lines.
 */
#include "controls/lbox.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "foundation/translation.h"
#include "platform/ui/ui_service.h"
#include "tests/support/test_paths.h"

using namespace controls;
using platform::EntryBoxAnswer;

namespace {

// Builds an accepted answer. selected defaults to -1, which the cases below use to mean that no
// item was picked.
EntryBoxAnswer ok(std::string text, int selected = -1) { return {true, std::move(text), selected}; }

// Three items, the middle one with blanks at both ends, so matching that ignores case and blanks
// can be checked against " Verde ".
database::TStringList colours() {
    database::TStringList list;
    list.lines = {"Vermelho", " Verde ", "Azul"};
    return list;
}

// Each test gets a fresh scripted service for its whole lifetime. scope is declared after ui, so
// it is built after the service it points to and destroyed before it.
class LBoxTest : public ::testing::Test {
protected:
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope{&ui};
};

}  // namespace

TEST_F(LBoxTest, DefaultsOfANewBox) {
    TLBox box(nullptr);
    EXPECT_EQ(box.Texto, "");
    EXPECT_EQ(box.Titulo, "Entre com o texto:");
    EXPECT_EQ(box.Caption, "Entrada");
    EXPECT_EQ(box.Tipo, lb_Entrada);
    EXPECT_EQ(box.ComboTipo, 0);
    EXPECT_EQ(box.Passo, 1.0);
    EXPECT_FALSE(box.ChecaLimites);
    EXPECT_TRUE(box.Lista.Empty());
    EXPECT_EQ(box.TempoLimite, 0);
}

TEST_F(LBoxTest, EntryKindsFillTheRequestAndReadTheAnswer) {
    struct Case {
        int comboTipo;
        std::string texto;
        bool useCombo, editable;
        int preselected;
        EntryBoxAnswer answer;
        std::string expected;
    } cases[] = {
        {0, "abc", false, true, -1, ok("typed"), "typed"},
        {1, "livre", true, true, -1, ok("Azul", 2), "Azul"},
        {3, "  verde", true, false, 1, ok(" Verde ", 1), " Verde "},  // case-blind, trimmed
        {7, "2", true, false, 2, ok("Azul", 2), "2"},
        {7, "x", true, false, -1, ok("Azul", 2), "2"},
        {7, "3", true, false, -1, ok("", -1), "-1"},  // beyond the items: no selection
        {71, "livre", true, true, -1, ok("Azul", 2), "Azul"},
        {5, "livre", true, true, -1, ok("novo"), "novo"},
    };
    // By these cases, kind 0 asks with a plain edit, kinds 1, 5 and 71 with an editable combo, and
    // kinds 3 and 7 with a list-only combo. Kind 3 preselects the item equal to Texto, ignoring
    // case and blanks, and returns the chosen item's text. Kind 7 reads Texto as the index to
    // preselect and returns the chosen index, so "3" beyond the three items preselects nothing and
    // an answer with -1 gives "-1".
    for (const Case& c : cases) {
        // The trace number packs the kind and the text length: kind 7 with "x" gives 7 * 100 + 1 =
        // 701.
        SCOPED_TRACE(c.comboTipo * 100 + static_cast<int>(c.texto.size()));
        TLBox box(nullptr);
        box.ComboTipo = c.comboTipo;
        box.Texto = c.texto;
        box.Lista = colours();
        ui.entryAnswers = {c.answer};
        EXPECT_TRUE(box.executa());
        // Every executa call adds one request, so back() is the request from this call.
        const platform::EntryBoxRequest& r = ui.entryRequests.back();
        // None of these kinds uses the list-choice form, which executalista1 sets.
        EXPECT_FALSE(r.listChoice);
        EXPECT_EQ(r.useCombo, c.useCombo);
        if (c.useCombo) {
            EXPECT_EQ(r.comboEditable, c.editable);
            EXPECT_EQ(r.items, colours().lines);
        }
        EXPECT_EQ(r.selected, c.preselected);
        EXPECT_EQ(box.Texto, c.expected);
    }
}

TEST_F(LBoxTest, CancelKeepsTheTextAndQuestionsAskYesOrNo) {
    TLBox box(nullptr);
    box.Texto = "antes";
    EXPECT_FALSE(box.executa());  // no answer: cancelled
    EXPECT_EQ(box.Texto, "antes");

    // Setting lb_Pergunta turns the same box into a yes-or-no question: an accepted empty answer
    // still returns true, and no keyboard is requested.
    box.Tipo = lb_Pergunta;
    ui.entryAnswers = {ok("")};
    EXPECT_TRUE(box.executa());
    const platform::EntryBoxRequest& r = ui.entryRequests.back();
    EXPECT_TRUE(r.question);
    EXPECT_FALSE(r.keyboard);
    EXPECT_EQ(r.okCaption, "Sim");  // no translation table
    EXPECT_EQ(r.cancelCaption, "N\xE3o");
}

TEST_F(LBoxTest, ListChoiceAnswersByKind) {
    struct Case {
        int comboTipo;
        std::string expected;
    } cases[] = {{0, "Azul"}, {7, "2"}, {71, "2;Azul"}, {3, "Azul"}};
    // Texto " ver" picks the preselection by prefix, with the leading blank and the case ignored,
    // which matches "Vermelho". The answer then picks item 2. Kinds 0 and 3 return its text, kind
    // 7 its index, and kind 71 both joined by ";", unlike executa, where kind 71 returns only the
    // text.
    for (const Case& c : cases) {
        TLBox box(nullptr);
        box.ComboTipo = c.comboTipo;
        box.Lista = colours();
        box.Texto = " ver";
        ui.entryAnswers = {ok("Azul", 2)};
        EXPECT_TRUE(box.executalista1());
        EXPECT_TRUE(ui.entryRequests.back().listChoice);
        EXPECT_EQ(ui.entryRequests.back().selected, 0);  // first item beginning with "ver"
        EXPECT_EQ(box.Texto, c.expected) << c.comboTipo;
    }
    // With no answer queued, the list choice counts as cancelled and returns false, but the
    // request is still sent.
    TLBox empty(nullptr);
    empty.Lista = colours();
    ui.entryAnswers = {};
    EXPECT_FALSE(empty.executalista1());
    EXPECT_EQ(ui.entryRequests.back().selected, 0);  // empty Texto: the first item
}

TEST_F(LBoxTest, WrappersSetTheCancelledFlag) {
    std::string result = "x";
    // The wrappers report a cancel through LBoxCancelled, not through a return value. On a cancel,
    // result takes the default text passed in: "" for this password, "tabela1" for the number
    // below.
    LBoxPassword(nullptr, "Senha", "Digite a senha", "", result);
    EXPECT_TRUE(LBoxCancelled());
    EXPECT_EQ(result, "");
    EXPECT_EQ(ui.entryRequests.back().passwordChar, '*');
    EXPECT_TRUE(ui.entryRequests.back().keyboard);

    ui.entryAnswers = {ok("segredo")};
    LBoxPassword(nullptr, "Senha", "Digite a senha", "", result);
    EXPECT_FALSE(LBoxCancelled());
    EXPECT_EQ(result, "segredo");

    LBoxNumber(nullptr, "Nome", "Digite um nome para a tabela", "tabela1", 0, 0, 0, false, result);
    EXPECT_TRUE(LBoxCancelled());
    EXPECT_EQ(result, "tabela1");

    ui.entryAnswers = {ok("Verde", 1)};
    // LBoxChoose returns the chosen item's own text from the list, " Verde " with its blanks, not
    // the answer's "Verde".
    LBoxChoose(nullptr, "Cor", "Escolha", "az", 0, colours(), 0, 0, 0, false, result);
    EXPECT_FALSE(LBoxCancelled());
    EXPECT_EQ(result, " Verde ");

    // Counting the requests before the call shows that LBoxMessage sends exactly one request, with
    // the message text in its title field.
    const size_t before = ui.entryRequests.size();
    LBoxMessage(nullptr, "Aviso", "Terminado");
    EXPECT_TRUE(ui.entryRequests.back().messageOnly);
    EXPECT_EQ(ui.entryRequests.back().title, "Terminado");
    EXPECT_EQ(ui.entryRequests.size(), before + 1);
    EXPECT_FALSE(LBoxCancelled());  // untouched by the message
}

TEST_F(LBoxTest, NumbersOutsideTheLimitsAreRefused) {
    std::string result;
    ui.entryAnswers = {ok("12"), ok("-1"), ok("7")};
    // Maximum 10 and minimum 0 with checking on: the box keeps asking and shows one message for
    // each answer out of range, until 7 falls within the limits. Three answers therefore give two
    // messages.
    LBoxNumber(nullptr, "Valor", "Entre", "5", 10, 0, 1, true, result);
    EXPECT_EQ(result, "7");
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].text, "Valor 12 \xE9 maior que o permitido. (10)");
    EXPECT_EQ(ui.shown[1].text, "Valor -1 \xE9 menor que o permitido. (0)");

    // No range (maximum = minimum, or below it): nothing refused.
    ui.shown.clear();
    ui.entryAnswers = {ok("12")};
    LBoxNumber(nullptr, "Valor", "Entre", "5", 3, 3, 1, true, result);
    EXPECT_EQ(result, "12");
    ui.entryAnswers = {ok("12")};
    LBoxNumber(nullptr, "Valor", "Entre", "5", 0, 10, 1, true, result);
    EXPECT_EQ(result, "12");
    EXPECT_TRUE(ui.shown.empty());
}

TEST(LBoxDialog, TimeLimitClosesTheRealDialogUnanswered) {
    // With a null service the real Qt dialog runs. TempoLimite 50 closes it with no input, so both
    // the entry form and the list form return false and Texto is kept.
    platform::ScopedUiService qt(nullptr);  // the Qt dialog
    TLBox box(nullptr);
    box.Texto = "antes";
    box.TempoLimite = 50;
    EXPECT_FALSE(box.executa());
    EXPECT_EQ(box.Texto, "antes");
    box.Lista = colours();
    EXPECT_FALSE(box.executalista1());
}

TEST(AddToComboFile, AppendsOnlyNewLinesWithCrLf) {
    const std::string dir = testing_support::makeTempFolder("combo_file");
    const std::string file = dir + "lista.txt";
    // A file that does not exist is created holding the line and a CRLF. The leading blank is
    // written as given, although matching ignores it.
    EXPECT_TRUE(AddToComboFile(" Bomba", file));
    EXPECT_EQ(testing_support::readFileBytes(file), " Bomba\r\n");
    EXPECT_TRUE(AddToComboFile("BOMBA ", file));  // already there, case and blanks aside
    EXPECT_TRUE(AddToComboFile("V\xC1LVULA", file));
    EXPECT_TRUE(AddToComboFile("v\xE1lvula", file));  // accented letters fold too
    EXPECT_EQ(testing_support::readFileBytes(file), " Bomba\r\nV\xC1LVULA\r\n");

    // A file written elsewhere with LF lines and no final line end.
    {
        // Binary mode, so the LF-only lines and the missing final line end reach the file as
        // written.
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fputs("a\nb", f);
        std::fclose(f);
    }
    // Adding a line rewrites the existing lines with CRLF and ends the last one before the new
    // line is appended.
    EXPECT_TRUE(AddToComboFile("c", file));
    EXPECT_EQ(testing_support::readFileBytes(file), "a\r\nb\r\nc\r\n");
    // A folder that does not exist makes the add return false.
    EXPECT_FALSE(AddToComboFile("x", dir + "no/such/folder/lista.txt"));
}
