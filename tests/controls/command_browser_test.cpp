#include "controls/command_browser.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "controls/command_browser_form.h"
#include "controls/command_browser_index.h"
#include "controls/command_browser_search.h"
#include "controls/text_editor.h"
#include "foundation/tool_runner.h"
#include "foundation/translation.h"
#include "platform/files/file_replace.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using namespace controls;
using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

const char kChildFolderVariable[] = "CMDBROWSER_CHILD_FOLDER";

database::TStringList listOf(std::initializer_list<const char*> lines) {
    database::TStringList l;
    for (const char* s : lines) l.Add(s);
    return l;
}

std::string fixtureData() { return readFileBytes(testing_support::fixturesFolder() + "command_browser/CMDBROWSER.DAT"); }

// The tests' OnCarrega: groups from [CCOMANDOS] or [OBJETOS], the items of
// group G from [C + G], the members of item I from [M + I]; a missing
// section gives an empty list.
void serveFromSections(TLSBrowser& b) {
    b.OnCarrega = [&b](platform::Component* sender, std::int32_t tipo, const std::string& item, bool& carrega) {
        EXPECT_EQ(sender, &b);
        EXPECT_TRUE(carrega);
        std::string name;
        database::TStringList* target = nullptr;
        if (tipo == 1) {
            name = item == "Comandos" ? "CCOMANDOS" : "OBJETOS";
            target = &b.Geral();
        } else if (tipo == 2) {
            std::string g = item;
            if (!g.empty() && g.back() == '.') g.pop_back();
            name = "C" + g;
            target = &b.Lista();
        } else {
            name = "M" + item;
            target = &b.Props();
        }
        TLSBrowser::CopySection(name, b.BrowserData, *target);
        if (target->Count() == 1 && (*target)[0] == "?") target->Clear();
    };
}

// A browser folder of its own holding the fixture's data file; the index is
// forgotten before and after.
class CommandBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        FinalizeCommandBrowserUnit();
        folder = testing_support::makeTempFolder("cmdbrowser");
        writeFileBytes(folder + "CMDBROWSER.DAT", fixtureData());
        SetCommandBrowserFolder(folder);
    }
    void TearDown() override {
        FinalizeCommandBrowserUnit();
        SetCommandBrowserFolder({});
        foundation::FreeTranslationTable();
    }
    std::string derivedIndex(const std::string& data) {
        return foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() +
                                         "command_browser/derive_index.py " + data);
    }
    std::string folder;
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope{&ui};
};

}  // namespace

TEST(CommandBrowserText, CopySection) {
    const database::TStringList data =
        listOf({"before", "[COMANDOS]", "a", "b", "[VAZIA]", "[OUTRA]", "c", "[ULTIMA]", "x", "", "y"});
    struct Case {
        const char* name;
        std::vector<std::string> rows;
    } cases[] = {
        {"comandos", {"a", "b"}},        // any case finds the section line
        {"vazia", {}},                   // followed at once by another section
        {"ultima", {"x", "", "y"}},      // the last section runs to the end
        {"missing", {"?"}},
        {"", {"?"}},
    };
    for (const Case& c : cases) {
        database::TStringList target = listOf({"old"});
        TLSBrowser::CopySection(c.name, data, target);
        EXPECT_EQ(target.lines, c.rows) << c.name;
    }
}

TEST(CommandBrowserText, ChosenExpressionCleanUp) {
    struct Case {
        const char* chosen;
        const char* kept;
    } cases[] = {
        {"Obj.Motor1.Valor", "Motor1"},
        {"Obj.Motor1.Prop(\"Cor de fundo\")", "Obj.Motor1.Prop(\"Cor de fundo\")"},
        {"Obj.Motor1.Prop(\"Valor\").Valor", "Obj.Motor1.Prop(\"Valor\")"},
        {"Obj.A.Valor.Valor", "A.Valor.Valor"},  // ".Valor" found first is not at the end
        {"Obj.Motor1", "Motor1"},
        {"Planilha.Valor", "Planilha.Valor"},
        {"obj.Motor1.Valor", "obj.Motor1.Valor"},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanChosenExpression(c.chosen), c.kept) << c.chosen;
}

TEST(CommandBrowserText, ExpandTagPlaceholders) {
    EXPECT_EQ(ExpandTagPlaceholders("tag$&&&+TAG&&&"), "Tag$()+Tag()");
    EXPECT_EQ(ExpandTagPlaceholders("TAG&&&+TAG&&&"), "Tag()+TAG&&&");  // the first only
    EXPECT_EQ(ExpandTagPlaceholders("x=Tag$&&&"), "x=Tag$()");
    EXPECT_EQ(ExpandTagPlaceholders("Texto.Copia"), "Texto.Copia");
}

TEST(CommandBrowserText, StripItemMarkersAndComment) {
    struct Case {
        const char* row;
        const char* stripped;
        const char* comment;
    } cases[] = {
        {"Copia|copy part", "Copia", "copy part"},
        {"#Copia|a.b", "Copia.b", "a.b"},                   // the part from a "." behind the "|" stays
        {"Tag.X|comment.Member", "Tag.X.Member", "comment.Member"},
        {"Painel.!&Botao|x.y", "Painel.&Botao", "x.y"},     // cut before "|"; then "!" goes
        {"'Cor de fundo", "Cor de fundo", ""},
        {">Tag(&&&)", "Tag(&&&)", ""},
        {"@#x", "#x", ""},                                  // "@" is tried before "#"; one only
        {"a*b%c", "a*bc", ""},                              // "%" is tried before "*"
        {"plain", "plain", ""},
        {"", "", ""},
        {"x|", "x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripItemMarkers(c.row), c.stripped) << c.row;
        EXPECT_EQ(ItemComment(c.row), c.comment) << c.row;
    }
}

TEST(CommandBrowserText, SearchRewrites) {
    struct Case {
        const char* typed;
        const char* S;
        const char* F;
    } cases[] = {
        {"GLOBAL.CONTADOR.VALOR", "GLOBAL.NOME.VALOR", ""},
        {"GLOBAL.CONTADOR", "GLOBAL.NOME", ""},
        {"GLOBAL.RESET", "GLOBAL.RESET", ""},
        {"VETOR.V1.X", "VETOR.NOME.X", ""},
        {"TAG=MOTOR.VALOR", "TAG=MOTOR", "TAG=MOTOR.VALOR"},
        {"PAINEL.BOTAO1.TEXTO", "PAINEL.BOTAO1", "PAINEL.BOTAO1.TEXTO"},
        {"PANEL.BOTAO1.TEXTO", "PAINEL.BOTAO1", "PANEL.BOTAO1.TEXTO"},
        {"PAINEL.BOTAO1", "PAINEL.BOTAO1", "PAINEL.BOTAO1"},
        {"TEXTO.COPIA", "TEXTO.COPIA", ""},
    };
    for (const Case& c : cases) {
        const BrowserSearchText t = RewriteBrowserSearch(c.typed);
        EXPECT_EQ(t.S, c.S) << c.typed;
        EXPECT_EQ(t.F, c.F) << c.typed;
    }
}

TEST(CommandBrowserText, IndexEntries) {
    EXPECT_EQ(MakeIndexEntry(" Texto.Copia(a, b) ", 1, 0, 2, -1), "TEXTO.COPIA\t1\t0\t2\t-1\t");
    EXPECT_EQ(IndexEntryName("Matriz[1].Soma(x)"), "MATRIZ");
    const std::string entry = "NOME\t1\tx\t3\t\t";
    EXPECT_EQ(IndexField(entry, 1), "NOME");
    EXPECT_EQ(IndexFieldNumber(entry, 2, 0), 1);
    EXPECT_EQ(IndexFieldNumber(entry, 3, 0), 0);   // unreadable
    EXPECT_EQ(IndexFieldNumber(entry, 5, -1), -1);  // empty
    EXPECT_EQ(IndexFieldNumber(entry, 7, -1), -1);  // missing
}

// BuildExpression on rows set by hand: markers, "#tag=", quoted members
// with accents, "..".
TEST_F(CommandBrowserTest, BuildExpressionOnHandMadeRows) {
    TLSBrowser browser(nullptr);
    TF_Browser form(&browser);
    form.browser = &browser;
    auto rows = [&](database::TStringList g, database::TStringList l, database::TStringList p) {
        browser.SetGeral(g);
        browser.SetLista(l);
        browser.SetProps(p);
        form.FillList(1, "");
        form.FillList(2, "");
        form.FillList(3, "");
    };
    struct Case {
        std::vector<const char*> geral, lista, props;
        int a, b, c;
        const char* expression;
        const char* kind;
    } cases[] = {
        {{"Texto."}, {"Copia|copy"}, {}, 0, 0, 0, "Texto.Copia", ""},
        {{"@Painel."}, {"Botao1"}, {"Texto"}, 0, 0, 0, "Painel.Botao1.Texto", "@"},
        {{"Painel."}, {"Botao1|a button"}, {"'Posi\xE7\xE3o X"}, 0, 0, 0, "Painel.Botao1.Posicao_X", ""},
        {{"Painel."}, {"Botao1"}, {"'Cor"}, 0, 0, 0, "Painel.Botao1.Cor", ""},
        {{"Tag."}, {">Tag(&&&)"}, {}, 0, 0, 0, "Tag(&&&)", ""},
        {{"Tag"}, {">Tag(&&&)"}, {}, 0, 0, 0, "Tag(&&&)", "#"},  // no group prefix: the ">" stays to step 5
        {{"Planilha."}, {"#Celula"}, {}, 0, 0, 0, "Planilha.Celula", "#"},
        {{"Tags"}, {"#tag=Motor"}, {"valor"}, 0, 0, 0, "tag=Motor", "#"},
        {{"Tags"}, {"#tag=Motor"}, {"Corrente"}, 0, 0, 0, "tag=Motor.Corrente", "#"},
        {{"Tags"}, {"Motor"}, {"Corrente"}, 0, 0, 0, "Corrente", "C"},
        {{"Tags"}, {"#tag=Motor.Temp|x"}, {"Alarme"}, 0, 0, 0, "Motor.Temp.Alarme", "#"},
        {{"Tags"}, {"#tag=Motor.Temp|x"}, {"valor"}, 0, 0, 0, "Motor.Temp", "#"},
        {{"Obj."}, {"Motor1"}, {".Valor"}, 0, 0, 0, "Obj.Motor1.Valor", ""},
        {{"Obj."}, {"Motor1."}, {".Valor"}, 0, 0, 0, "Obj.Motor1..Valor", ""},
        {{"Arq."}, {"C:\\dados\\Motor.txt"}, {}, 0, 0, 0, "Arq.Motor.txt", ""},
    };
    for (const Case& c : cases) {
        database::TStringList g, l, p;
        for (const char* s : c.geral) g.Add(s);
        for (const char* s : c.lista) l.Add(s);
        for (const char* s : c.props) p.Add(s);
        rows(g, l, p);
        EXPECT_EQ(form.BuildExpression(c.a, c.b, c.c), c.expression) << c.lista[0];
        EXPECT_EQ(form.kind, c.kind) << c.lista[0];
    }
    // No rows: nothing.
    rows({}, {}, {});
    EXPECT_EQ(form.BuildExpression(0, 0, 0), "");
    // An item list with one "!" row gets 25-pixel rows; else 20.
    rows(listOf({"Texto."}), listOf({"a", "!Heading", "b"}), {});
    EXPECT_EQ(form.LLista->DefaultRowHeight(), 25);
    rows(listOf({"Texto."}), listOf({"a", "b"}), {});
    EXPECT_EQ(form.LLista->DefaultRowHeight(), 20);
    EXPECT_TRUE(form.LProps->isHidden());
    EXPECT_TRUE(form.VSplit2->Contrario);
    rows(listOf({"Texto."}), listOf({"a"}), listOf({"m"}));
    EXPECT_FALSE(form.LProps->isHidden());
    EXPECT_EQ(form.VSplit2->Posic(), 331);
}

TEST_F(CommandBrowserTest, BuildsTheIndexAsDerivedAndTheSameInAFreshProcess) {
    TLSBrowser browser(nullptr);
    EXPECT_EQ(browser.BrowserData.Count(), 45);  // CR LF and LF lines alike
    serveFromSections(browser);
    EXPECT_FALSE(platform::fileExists(folder + "CMDBROWSER.DA5"));
    EXPECT_TRUE(browser.LookupName("texto.copia"));
    const std::string built = readFileBytes(folder + "CMDBROWSER.DA5");
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(CommandIndexSaved());
    // Five TAB-terminated fields per line.
    for (const std::string& line : CommandIndex().lines) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5) << line;
        EXPECT_EQ(line.back(), '\t') << line;
    }
    EXPECT_EQ(built, derivedIndex(folder + "CMDBROWSER.DAT"));

    // Again in a fresh process, in a folder of its own.
    const std::string other = testing_support::makeTempFolder("cmdbrowser_child");
    writeFileBytes(other + "CMDBROWSER.DAT", fixtureData());
    const std::string out = foundation::RunAndCapture(
        "/usr/bin/env " + std::string(kChildFolderVariable) + "=" + other + " " +
        ::testing::internal::GetArgvs()[0] + " --gtest_filter=CommandBrowserChild.*");
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(readFileBytes(other + "CMDBROWSER.DA5"), built);

    // An existing file is read, not built again.
    ResetCommandIndex();
    writeFileBytes(folder + "CMDBROWSER.DA5", "PLANILHA.CELULA\t0\t2\t0\t-1\t\n");
    EXPECT_TRUE(browser.LookupName("Planilha.Celula"));
    EXPECT_EQ(CommandIndex().Count(), 1);
    EXPECT_EQ(browser.ChosenExpression, "Planilha.Celula");
}

// Run by the test above in a child process.
TEST(CommandBrowserChild, BuildsTheIndex) {
    const char* folder = std::getenv(kChildFolderVariable);
    if (!folder) GTEST_SKIP() << "run by BuildsTheIndexAsDerivedAndTheSameInAFreshProcess";
    SetCommandBrowserFolder(folder);
    TLSBrowser browser(nullptr);
    serveFromSections(browser);
    EXPECT_TRUE(browser.LookupName("TEXTO.COPIA"));
    EXPECT_TRUE(CommandIndexSaved());
    FinalizeCommandBrowserUnit();
}

TEST_F(CommandBrowserTest, SearchCases) {
    TLSBrowser browser(nullptr);
    serveFromSections(browser);
    struct Case {
        const char* name;
        bool found;
        const char* expression;
    } cases[] = {
        {"TEXTO.COPIA", true, "Texto.Copia"},           // exact wins over the earlier TEXTO.COPIATUDO
        {"texto.cop", true, "Texto.CopiaTudo"},         // else the first that begins with it
        {"Tamanho", false, ""},
        {"GLOBAL.CONTADOR.VALOR", true, "Global.NOME.VALOR"},
        {"GLOBAL.CONTADOR", true, "Global.NOME"},
        {"PAINEL.BOTAO1.VISIVEL", true, "Painel.Botao1.Texto"},  // the item, its first member
        {"ARQUIVO.EXISTE", true, "Arquivo.Existe"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(browser.LookupName(c.name), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(browser.ChosenExpression, c.expression) << c.name;
        }
    }

    // The tag heads select rows from the end of the first objects group's items.
    TF_Browser form(&browser);
    form.browser = &browser;
    form.onCarrega = browser.OnCarrega;
    auto show = [&](const char* s) {
        form.searchText = s;
        form.FormShow();
    };
    show("TAGS");
    EXPECT_TRUE(form.found);
    EXPECT_EQ(form.CurrentType(), 0);
    EXPECT_EQ(form.CurrentRowOf(form.LGeral), 2);
    const std::int32_t items = 8;
    struct Tag {
        const char* s;
        std::int32_t row;
    } tags[] = {{"TAG", items - 6}, {"TAG$", items - 5}, {"TAG&&&", items - 4}, {"TAG$&&&", items - 3}};
    for (const Tag& t : tags) {
        show(t.s);
        EXPECT_TRUE(form.found) << t.s;
        EXPECT_EQ(form.CurrentRowOf(form.LGeral), 0) << t.s;
        EXPECT_EQ(form.CurrentRowOf(form.LLista), t.row) << t.s;
    }
    EXPECT_EQ(form.expression, "TAG$&&&");
    EXPECT_EQ(form.LComando->text(), "Tag$()");
    // Not found: the objects' first group, the search text cleared.
    show("NADA");
    EXPECT_FALSE(form.found);
    EXPECT_EQ(form.searchText, "");
    EXPECT_EQ(form.CurrentType(), 0);
    // This object: no current item, the members of "".
    show("PAINEL.ESTEOBJETO");
    EXPECT_EQ(form.CurrentRowOf(form.LGeral), 1);
    EXPECT_EQ(form.CurrentRowOf(form.LLista), -1);
}

// An index entry without members and a search with a member part: the
// member found equal (a quoted name as PROP("...")), else the first row after
// row 0 beginning with it.
TEST_F(CommandBrowserTest, MemberSearch) {
    writeFileBytes(folder + "CMDBROWSER.DA5", "PAINEL.BOTAO1\t0\t1\t1\t-1\t\r\n");
    TLSBrowser browser(nullptr);
    serveFromSections(browser);
    TF_Browser form(&browser);
    form.browser = &browser;
    form.onCarrega = browser.OnCarrega;
    struct Case {
        const char* search;
        std::int32_t member;
    } cases[] = {
        {"PAINEL.BOTAO1.POSIC", 4},                      // PosicaoX and PosicaoY begin with it
        {"PAINEL.BOTAO1.PROP(\"COR DE FUNDO\")", 2},     // 'Cor de fundo
        {"PAINEL.BOTAO1.ISIVEL", 1},                     // a row is compared without its marker
        {"PAINEL.BOTAO1.TEX", 0},                        // row 0 is never taken by its beginning
    };
    for (const Case& c : cases) {
        form.searchText = c.search;
        form.FormShow();
        EXPECT_TRUE(form.found) << c.search;
        EXPECT_EQ(form.CurrentRowOf(form.LLista), 1) << c.search;
        EXPECT_EQ(form.CurrentRowOf(form.LProps), c.member) << c.search;
    }
}

TEST_F(CommandBrowserTest, EnglishInterfaceFiles) {
    const std::string table = folder + "table.dat";
    writeFileBytes(table, "Objetos;Objects\r\nComandos;Commands\r\nNOME;NAME\r\n");
    ASSERT_TRUE(foundation::LoadTranslationFile(table));
    ::mkdir((folder + "data").c_str(), 0755);
    writeFileBytes(folder + "data/CMDBROWSEReng.DAT", fixtureData());
    writeFileBytes(folder + "CMDLISTAeng.DAT", "Texto.Copia\nTexto.Tamanho\n");
    writeFileBytes(folder + "CMDLISTA.DAT", "Planilha.Celula\n");
    TLSBrowser browser(nullptr);
    EXPECT_EQ(browser.BrowserData.Count(), 45);
    EXPECT_EQ(browser.CommandList.lines, (std::vector<std::string>{"Texto.Copia", "Texto.Tamanho"}));
    serveFromSections(browser);
    // GLOBAL.CONTADOR is looked up as GLOBAL.NAME, which the index holds
    // translated; the type combo's English item is handed over in Portuguese.
    EXPECT_TRUE(browser.LookupName("GLOBAL.CONTADOR"));
    EXPECT_EQ(browser.ChosenExpression, "Global.NAME");
    EXPECT_FALSE(platform::fileExists(folder + "CMDBROWSER.DA5"));
    std::string derived = derivedIndex(folder + "data/CMDBROWSEReng.DAT");
    const size_t nome = derived.find("GLOBAL.NOME\t");
    ASSERT_NE(nome, std::string::npos);
    derived.replace(nome, 11, "GLOBAL.NAME");
    EXPECT_EQ(readFileBytes(folder + "data/CMDBROWSEReng.DA5"), derived);
}

// An index built with no handler is empty: it is neither kept nor saved, and
// the next browser with a handler builds, saves and finds.
TEST_F(CommandBrowserTest, AnEmptyIndexIsNotKept) {
    platform::Component owner;
    EXPECT_EQ(GetCommandGroupIcon(&owner, "Texto.Copia"), nullptr);
    EXPECT_FALSE(CommandIndexLoaded());
    EXPECT_FALSE(platform::fileExists(folder + "CMDBROWSER.DA5"));
    EXPECT_EQ(owner.componentCount(), 0);  // the temporary form is gone

    TLSBrowser browser(nullptr);
    serveFromSections(browser);
    EXPECT_TRUE(browser.LookupName("TEXTO.COPIA"));
    EXPECT_TRUE(platform::fileExists(folder + "CMDBROWSER.DA5"));
    // The icons of the groups, through the index: commands group row 0 is
    // EXP_TEXTO, objects group row 2 EXP_PLANILHA.
    platform::TBitmap* texto = GetCommandGroupIcon(&owner, "texto.tamanho");
    platform::TBitmap* planilha = GetCommandGroupIcon(&owner, "PLANILHA.");
    ASSERT_NE(texto, nullptr);
    ASSERT_NE(planilha, nullptr);
    EXPECT_NE(texto, planilha);
    EXPECT_EQ(GetCommandGroupIcon(&owner, "Planilha.Qualquer"), planilha);
    EXPECT_EQ(GetCommandGroupIcon(&owner, "Nada.Copia"), nullptr);
    EXPECT_EQ(GetCommandGroupIcon(&owner, "Planilha"), nullptr);  // the index knows no group "PLANILHA"
    EXPECT_EQ(GetCommandGroupIcon(&owner, "TAG$"), nullptr);      // objects group 0 has no icon
    EXPECT_TRUE(texto->Transparent);
    EXPECT_EQ(browser.ChosenIcon.Width(), texto->Width());  // a copy of the chosen group's icon

    // A handler that fails half-way: nothing is kept either.
    ResetCommandIndex();
    platform::removeFile(folder + "CMDBROWSER.DA5");
    TLSBrowser failing(nullptr);
    int calls = 0;
    failing.OnCarrega = [&](platform::Component*, std::int32_t, const std::string&, bool&) {
        // The show's own filling takes three calls; the build fails at its fourth.
        if (++calls >= 7) throw std::runtime_error("handler failed");
        failing.Geral() = listOf({"Texto."});
        failing.Lista() = listOf({"Copia"});
    };
    failing.LookupName("TEXTO.COPIA");
    EXPECT_FALSE(CommandIndexLoaded());
    EXPECT_FALSE(platform::fileExists(folder + "CMDBROWSER.DA5"));
}

// The index read from its file is the index that was kept: 200,000 entries,
// names holding a TAB or a line break among them.
TEST_F(CommandBrowserTest, AKeptIndexReadsBackFromItsFileEntryForEntry) {
    database::TStringList entries;
    for (int i = 0; i < 200000; ++i) entries.Add(MakeIndexEntry("Grupo" + std::to_string(i) + ".Item", 1, i, i, -1));
    entries.Add(MakeIndexEntry("Texto.\tCopia", 1, 0, 2, -1));
    entries.Add(MakeIndexEntry("Texto.\r\nCola", 0, 1, 3, 4));
    const database::TStringList kept = entries;
    ASSERT_TRUE(KeepBuiltCommandIndex(entries));
    ASSERT_TRUE(CommandIndexSaved());
    ResetCommandIndex();
    ASSERT_TRUE(LoadCommandIndexFile());
    ASSERT_EQ(CommandIndex().Count(), kept.Count());
    for (int i = 0; i < kept.Count(); ++i) ASSERT_EQ(CommandIndex()[i], kept[i]) << i;
    EXPECT_EQ(IndexFieldNumber(CommandIndex()[200001], 5, 0), 4);
    EXPECT_EQ(FindIndexEntry(CommandIndex(), "TEXTO.  COLA"), 200001);
}

TEST_F(CommandBrowserTest, AFolderThatCannotBeWrittenKeepsTheIndexInMemory) {
    SetCommandBrowserFolder(folder + "missing/");
    TLSBrowser browser(nullptr);
    browser.BrowserData.SetText(fixtureData());
    serveFromSections(browser);
    EXPECT_TRUE(browser.LookupName("TEXTO.COPIA"));
    EXPECT_TRUE(CommandIndexLoaded());
    EXPECT_FALSE(CommandIndexSaved());
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_TRUE(browser.LookupName("ARQUIVO.ABRE"));
}

// ---- the forms, offscreen ------------------------------------------------------

TEST_F(CommandBrowserTest, ATypedLetterOpensTheSearchFormHoldingIt) {
    TLSBrowser browser(nullptr);
    serveFromSections(browser);
    std::string typed, entry;
    ui.formAnswers.push_back([&](QDialog& form) {
        auto& f = dynamic_cast<TF_Browser&>(form);
        QTest::keyClick(f.LGeral, Qt::Key_A);
        // The browser went to the chosen entry.
        ASSERT_FALSE(entry.empty());
        EXPECT_EQ(f.CurrentType(), IndexFieldNumber(entry, 2, -1));
        EXPECT_EQ(f.CurrentRowOf(f.LGeral), IndexFieldNumber(entry, 3, -1));
        EXPECT_EQ(f.CurrentRowOf(f.LLista), IndexFieldNumber(entry, 4, -1));
        EXPECT_EQ(f.expression, "Painel.Botao1.Cor_de_fundo");
    });
    ui.formAnswers.push_back([&](QDialog& form) {
        auto& search = dynamic_cast<TF_ListaBrowser&>(form);
        typed = platform::fromQString(search.ENome->text());
        EXPECT_FALSE(search.glistabrowser->isHidden());
        for (std::int32_t r = 1; r < search.glistabrowser->RowCount(); ++r)
            if (search.glistabrowser->GetCellText(1, r) == "PAINEL.BOTAO1.COR_DE_FUNDO") search.glistabrowser->FocusCell(1, r, true);
        entry = search.glistabrowser->GetCellText(0, search.glistabrowser->CurrentRow());
        QTest::keyClick(search.ENome, Qt::Key_Return);  // the default button
    });
    EXPECT_FALSE(browser.Execute());  // the browser itself is not confirmed
    EXPECT_EQ(typed, "a");
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].caption, "Selecione o comando ou o objeto");
    EXPECT_EQ(ui.shown[1].caption, "Procurar");
}

TEST_F(CommandBrowserTest, TheChosenExpressionGoesToTheEditorsCaret) {
    TLSBrowser browser(nullptr);
    serveFromSections(browser);
    TLREdit editor(nullptr, nullptr);
    editor.SetLines(listOf({"x = ", "y"}));
    editor.SetCaret(4, 0);
    browser.Editor = &editor;
    browser.PendingSearch = "PAINEL.BOTAO1.VISIVEL";
    ui.formAnswers.push_back([&](QDialog& form) {
        auto& f = dynamic_cast<TF_Browser&>(form);
        EXPECT_TRUE(f.found);
        // The user picks the members' second row and confirms.
        f.SelectRow(f.LProps, 1);
        f.LPropsClick();
        QTest::keyClick(f.LProps, Qt::Key_Return);
    });
    EXPECT_TRUE(browser.Execute());
    EXPECT_TRUE(browser.PendingSearch.empty());
    EXPECT_EQ(browser.ChosenExpression, "Painel.Botao1.Visivel");
    EXPECT_EQ(browser.ChosenKind, "@");
    EXPECT_EQ(browser.ChosenComment, "Painel.Botao1.Visivel:\r\na button");
    EXPECT_EQ(editor.GetLines()[0], "x = Painel.Botao1.Visivel");
    EXPECT_EQ(editor.Caret(), (TextPlace{25, 0}));
    EXPECT_EQ(CurrentBrowserForm(), nullptr);

    // An empty editor gets a line first; the tag placeholder is expanded.
    editor.SetLines({});
    ui.formAnswers.push_back([&](QDialog& form) { dynamic_cast<TF_Browser&>(form).Button1Click(); });
    EXPECT_TRUE(browser.ExecuteFor("tag$&&&"));
    EXPECT_EQ(editor.GetLines().lines, std::vector<std::string>{"Tag$()"});
    EXPECT_EQ(browser.ChosenExpression, "TAG$&&&");
}

TEST_F(CommandBrowserTest, SearchForm) {
    TLSBrowser browser(nullptr);
    serveFromSections(browser);
    ASSERT_TRUE(browser.LookupName("TEXTO.COPIA"));
    const int entries = CommandIndex().Count();

    TF_ListaBrowser form(nullptr);
    form.show();
    // An empty name lists nothing and leaves the list hidden.
    form.FillSearchList();
    EXPECT_TRUE(form.glistabrowser->isHidden());
    // TAGS.X looks for PLANILHA.X.
    form.ENome->setText("tags.celula");
    form.FillSearchList();
    ASSERT_FALSE(form.glistabrowser->isHidden());
    EXPECT_EQ(form.glistabrowser->RowCount(), 3);
    EXPECT_EQ(form.glistabrowser->GetCellText(1, 1), "PLANILHA.CELULA");
    EXPECT_EQ(form.glistabrowser->GetCellText(0, 1), CommandIndex()[entries - 5]);
    // "Planilha." shows as "Tags.".
    std::string shown = "Planilha.Celula";
    form.glistabrowserTexto(shown);
    EXPECT_EQ(shown, "Tags.Celula");
    // Striped rows: the odd ones 14 darker per channel.
    platform::TColor cor = 0;
    form.glistabrowser->FocusCell(1, 1, true);
    form.glistabrowserAtributo(cor, form.glistabrowser->Canvas(), 1);
    EXPECT_EQ(cor, platform::clHighlight);
    form.glistabrowserAtributo(cor, form.glistabrowser->Canvas(), 2);
    EXPECT_EQ(cor, platform::clWindow);
    form.glistabrowser->FocusCell(1, 2, true);
    form.glistabrowserAtributo(cor, form.glistabrowser->Canvas(), 1);
    const platform::TColor w = platform::colorRGB(platform::clWindow);
    EXPECT_EQ(cor, platform::RGB(std::max(0, platform::redOf(w) - 14), std::max(0, platform::greenOf(w) - 14),
                                 std::max(0, platform::blueOf(w) - 14)));

    // Up on row 1 and Down on the last row change nothing and never reach the edit.
    form.ENome->setText("celula");
    form.ENome->setCursorPosition(2);
    form.FillSearchList();
    ASSERT_EQ(form.glistabrowser->RowCount(), 3);
    QTest::keyClick(form.ENome, Qt::Key_Up);
    EXPECT_EQ(form.glistabrowser->CurrentRow(), 1);
    QTest::keyClick(form.ENome, Qt::Key_Down);
    EXPECT_EQ(form.glistabrowser->CurrentRow(), 2);
    QTest::keyClick(form.ENome, Qt::Key_Down);
    EXPECT_EQ(form.glistabrowser->CurrentRow(), 2);
    QTest::keyClick(form.ENome, Qt::Key_Up);
    EXPECT_EQ(form.glistabrowser->CurrentRow(), 1);
    EXPECT_EQ(form.ENome->text(), "celula");
    EXPECT_EQ(form.ENome->cursorPosition(), 2);
    EXPECT_TRUE(form.ENomeKeyDown(Qt::Key_Up));
    EXPECT_TRUE(form.ENomeKeyDown(Qt::Key_Down));
    EXPECT_FALSE(form.ENomeKeyDown(Qt::Key_Left));
    // Typing restarts the 530 ms timer; its tick refills.
    EXPECT_FALSE(form.Timer1->isActive());
    QTest::keyClick(form.ENome, Qt::Key_X);
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 530);
    form.Timer1Timer();
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_TRUE(form.glistabrowser->isHidden());  // "cexlula": nothing
    // "Apaga item" deletes the current row.
    form.ENome->setText("texto");
    form.FillSearchList();
    const std::int32_t last = form.glistabrowser->RowCount() - 1;
    const std::string second = form.glistabrowser->GetCellText(1, 2);
    form.glistabrowser->FocusCell(1, 1, true);
    form.Apagaitem1Click();
    EXPECT_EQ(form.glistabrowser->GetCellText(1, 1), second);
    EXPECT_EQ(form.glistabrowser->GetCellText(1, last), "");

    // A name beginning with TAG= is listed and matched without it.
    CommandIndex().Add("TAG=MOTOR1\t0\t0\t0\t-1\t");
    form.ENome->setText("motor");
    form.FillSearchList();
    ASSERT_EQ(form.glistabrowser->RowCount(), 2);
    EXPECT_EQ(form.glistabrowser->GetCellText(1, 1), "MOTOR1");
    EXPECT_EQ(form.glistabrowser->GetCellText(0, 1), "TAG=MOTOR1\t0\t0\t0\t-1\t");
    form.ENome->setText("tag=");
    form.FillSearchList();
    EXPECT_TRUE(form.glistabrowser->isHidden());

    // A confirmed row returns its whole entry; a cancelled choice nothing.
    ui.formAnswers.push_back([](QDialog& f) {
        auto& search = dynamic_cast<TF_ListaBrowser&>(f);
        search.ENome->setText("arquivo.e");
        search.Timer1Timer();
        search.glistabrowser->DoDblClick();
    });
    EXPECT_EQ(ChooseFromIndex('q'), "ARQUIVO.EXISTE\t1\t1\t1\t-1\t");
    ui.formAnswers.push_back([](QDialog& f) { dynamic_cast<TF_ListaBrowser&>(f).Button1Click(); });
    EXPECT_EQ(ChooseFromIndex('t'), "");
}

// Each row shows its group's icon (a group row its own, the other lists the
// selected group's); the selected row is highlighted.
TEST_F(CommandBrowserTest, RowsShowTheirGroupsIcons) {
    TLSBrowser browser(nullptr);
    serveFromSections(browser);
    ui.formAnswers.push_back([&](QDialog& form) {
        auto& f = dynamic_cast<TF_Browser&>(form);
        auto pixel = [](TGEX* grid, int row, int x) {
            grid->RepaintNow();
            const platform::TRect r = grid->CellBounds(0, row);
            return grid->Surface().image().pixel(r.Left + x, (r.Top + r.Bottom) / 2) & 0xFFFFFF;
        };
        auto rgb = [](platform::TColor c) { return platform::toQRgb(c) & 0xFFFFFF; };
        // Objects: group 1 (Painel) and group 2 (Planilha) have icons, group 0 none.
        EXPECT_EQ(pixel(f.LGeral, 1, 12), rgb(f.EXP_PAINEL->Picture.Canvas().Pixel(8, 8)));
        EXPECT_EQ(pixel(f.LGeral, 2, 12), rgb(f.EXP_PLANILHA->Picture.Canvas().Pixel(8, 8)));
        EXPECT_EQ(pixel(f.LGeral, 0, 12), rgb(f.Image3->Picture.Canvas().Pixel(8, 8)));
        EXPECT_EQ(pixel(f.LGeral, 0, 2), rgb(platform::clHighlight));
        EXPECT_EQ(pixel(f.LGeral, 1, 2), rgb(platform::clWindow));
        // A click on Planilha lists its items, which carry its icon.
        const platform::TRect r = f.LGeral->CellBounds(0, 2);
        QTest::mouseClick(f.LGeral->viewport(), Qt::LeftButton, {}, QPoint(r.Left + 40, (r.Top + r.Bottom) / 2));
        EXPECT_EQ(f.CurrentRowOf(f.LGeral), 2);
        EXPECT_EQ(f.RowText(f.LLista, 0), "Celula|a cell");
        EXPECT_EQ(f.expression, "Planilha.Celula");
        EXPECT_EQ(pixel(f.LLista, 1, 12), rgb(f.EXP_PLANILHA->Picture.Canvas().Pixel(8, 8)));
    });
    browser.Execute();
    EXPECT_EQ(ui.shown.size(), 1u);
}

// Index lines of any shape: unreadable numbers count as 0 (or -1 for the
// member), rows the lists do not have are not selected, nothing breaks.
TEST_F(CommandBrowserTest, MalformedIndexEntries) {
    writeFileBytes(folder + "CMDBROWSER.DA5",
                   std::string("garbage\r\n\t\t\t\t\t\r\nTEXTO.X\t99999999999\t-5\t1e9\tzz\t\r\n") +
                       std::string("ARQ\0UIVO\t1\t7\t900\t-9\t\n", 21) + "PLANILHA.Y\t0\t2\t55\t3\n\xFF\xFE[\t|\t");
    TLSBrowser browser(nullptr);
    serveFromSections(browser);
    for (const char* name : {"TEXTO.X", "ARQ", "PLANILHA.Y", "GARBAGE", "", "\xFF", "PAINEL.A.B.C", "TAG=X.Y.Z", "=",
                             "GLOBAL.", "PAINEL."})
        browser.LookupName(name);
    EXPECT_TRUE(browser.LookupName("planilha.y"));
    EXPECT_EQ(browser.ChosenExpression, "Planilha.Celula");  // group 2, item 55 missing: item 0 stays
    TF_Browser form(&browser);
    form.browser = &browser;
    form.onCarrega = browser.OnCarrega;
    for (const std::string& entry : CommandIndex().lines) form.GoToIndexEntry(entry);
    platform::Component owner;
    EXPECT_EQ(GetCommandGroupIcon(&owner, "garbage"), nullptr);  // type 0, group 0: no icon
    EXPECT_EQ(GetCommandGroupIcon(&owner, ""), nullptr);
}

// Seeded damage of the browser's data file and of the index built from it
// (cut lines, stray brackets, markers, TABs and numbers): the index builds,
// every entry is gone to, and lookups end without fault.
TEST_F(CommandBrowserTest, DamagedDataAndIndexFilesBuildAndLookUpWithoutFault) {
    const std::string data = fixtureData();
    std::mt19937 gen(8086);
    for (int round = 0; round < testing_support::fuzzRounds(12); ++round) {
        FinalizeCommandBrowserUnit();
        std::remove((folder + "CMDBROWSER.DA5").c_str());
        writeFileBytes(folder + "CMDBROWSER.DAT", testing_support::damageBytes(gen, data, "[]|.#@>!?\t\r\n", 12));
        TLSBrowser browser(nullptr);
        serveFromSections(browser);
        for (const char* name : {"TEXTO.COPIA", "PLANILHA.CELULA", "PAINEL.A.B", "TAG=X.Y", "GLOBAL.NOME", "?"})
            browser.LookupName(name);
        if (round % 2) {
            // The built index damaged in turn, then read back.
            const std::string built = readFileBytes(folder + "CMDBROWSER.DA5");
            ResetCommandIndex();
            writeFileBytes(folder + "CMDBROWSER.DA5", testing_support::damageBytes(gen, built, "\t\r\n-9.", 10));
            browser.LookupName("TEXTO.COPIA");
        }
        TF_Browser form(&browser);
        form.browser = &browser;
        form.onCarrega = browser.OnCarrega;
        for (const std::string& entry : CommandIndex().lines) form.GoToIndexEntry(entry);
        platform::Component owner;
        GetCommandGroupIcon(&owner, "TEXTO.COPIA");
    }
}
