/*
 * Checks FillReportPlaceholders, which rewrites an object's text in place from a PlaceholderPage
 * that holds the current and total page numbers and an optional table whose current record
 * supplies field values. The fixture declares four fields, fills three and leaves VAZIO empty for
 * the empty-field branches. fill() passes a copy of the text with a title and an object type (2
 * unless given) and returns the result.
 */
#include "reports/report_placeholders.h"

#include <gtest/gtest.h>

#include "database/table_component.h"
#include "database/string_list.h"
#include "foundation/pascal_format.h"
#include "foundation/translation.h"
#include "tests/support/test_paths.h"

namespace {

class PlaceholderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::makeTempFolder("placeholders");
        database::TStringList decl;
        decl.lines = {"NOME:STRING;[40]", "ATIVO:STRING;[5]", "TIPO:LONGINT;", "VAZIO:STRING;[5]"};
        t.SetNome(dir + "T.LBX");
        t.SetVariaveis(decl);
        t.FazLista();
        t.SetFieldText("NOME", "Ana");
        t.SetFieldText("ATIVO", "sim");
        t.SetFieldText("TIPO", "1");
        page.paginaAtual = 2;
        page.totalPaginas = 5;
        page.tabela = &t;
    }
    // Type 2 is the kind that gets field lookups; type 3 in PagesDatesAndKeptTexts is left
    // untouched.
    std::string fill(std::string texto, const std::string& titulo = "", int tipo = 2) {
        reports::FillReportPlaceholders(page, tipo, texto, titulo);
        return texto;
    }
    std::string dir;
    database::TLbancox t;
    reports::PlaceholderPage page;
};

TEST_F(PlaceholderTest, PagesDatesAndKeptTexts) {
    EXPECT_EQ(fill("@P"), "2");
    EXPECT_EQ(fill("@NP"), "5");
    const std::string now = fill("@HOJE");
    // Only the lengths are compared, so the result does not depend on the minute in which the call
    // runs.
    EXPECT_EQ(now.size(), foundation::FormatDateTime(foundation::GetDateFormatPattern() + " hh:nn", foundation::Now()).size());
    // Only the first six characters are compared, which the two dates are expected to share.
    EXPECT_EQ(fill("@DATAREL").substr(0, 6), now.substr(0, 6));
    // "¤" keeps the text as written, never looked up as a field.
    EXPECT_EQ(fill("\xA4NOME"), "NOME");
    // A bare field name, unless the text or the title holds "@".
    EXPECT_EQ(fill("NOME"), "Ana");
    EXPECT_EQ(fill("NOME", "@x"), "NOME");
    // Without a table, or on objects that are no texts, nothing is looked up.
    EXPECT_EQ(fill("NOME", "", 3), "NOME");
    page.tabela = nullptr;
    EXPECT_EQ(fill("NOME"), "NOME");
}

TEST_F(PlaceholderTest, FieldTexts) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"@TEXTO Sr(a). \xABNOME\xBB, tipo \xABTIPO\xBB.", "Sr(a). Ana, tipo 1."},
        {"@TEXTO a\xAB \xBB\xABNOME\xBB", "a\xAB \xBB\xABNOME\xBB"},  // a blank name ends it
        {"@TEXTOV [\xABVAZIO\xBB]@VAZIO -nada", "nada"},
        {"@TEXTOV [\xABNOME\xBB]@VAZIO -nada", "[Ana]"},
        {"@TEXTOV [\xABVAZIO\xBB]", ""},
        {"@COND ATIVO Sim N\xE3o", "Sim"},
        {"@COND ATIVO", "sim"},
        {"@COND VAZIO Sim N\xE3o", ""},
        {"@COND \"\" Sim", ""},
        {"@OPT TIPO zero um dois", "um"},
        {"@OPT  ", ""},
        {"@OUTRO NOME", "@OUTRO NOME"},
    };
    for (const Case& c : cases) EXPECT_EQ(fill(c.in), c.out) << c.in;
    t.SetFieldText("ATIVO", "Nao");
    // A value other than the one giving the first word selects the second word.
    EXPECT_EQ(fill("@COND ATIVO Sim N\xE3o"), "N\xE3o");
    t.SetFieldText("TIPO", "3");
    EXPECT_EQ(fill("@OPT TIPO zero um dois"), "");
    t.SetFieldText("TIPO", "-1");
    EXPECT_EQ(fill("@OPT TIPO zero um dois"), "");
}

TEST_F(PlaceholderTest, AValueHoldingANameEnds) {
    t.SetFieldText("NOME", "\xABNOME\xBB!");
    // A field value that itself holds a marked name is inserted as is, not expanded again, and the
    // marked ATIVO after it is still replaced.
    EXPECT_EQ(fill("@TEXTO <\xABNOME\xBB> \xAB" "ATIVO\xBB"), "<\xABNOME\xBB!> sim");
}

}  // namespace
