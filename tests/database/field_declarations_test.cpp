// The declaration language: names, types, sizes, offsets, record size, arrays,
// captions and error 30, and the layout queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "database/table_component.h"
#include "tests/support/test_paths.h"

using database::TLbancox;
using database::TStringList;

namespace {

// One field as Field(i) should report it: name, numeric type code, size in bytes and offset in the
// record.
struct Expected {
    std::string name;
    int type;
    int size;
    int offset;
};

// The declaration lines, the fields they should produce in order, the expected TamReg and the
// expected Erro (0 when the parse succeeds).
struct Case {
    std::vector<std::string> lines;
    std::vector<Expected> fields;
    int record;
    int error;
};

TStringList listOf(const std::vector<std::string>& lines) {
    TStringList l;
    l.lines = lines;
    return l;
}

// A table without file name takes its declarations as given.
void parse(TLbancox& t, const std::vector<std::string>& lines) {
    // SetVariaveis only stores the lines; the field list, sizes and TamReg are read only after
    // FazLista has run.
    t.SetVariaveis(listOf(lines));
    t.FazLista();
}

// Each case parses its lines into a fresh table and compares every field in order, the record size
// and the error. Offsets are running sums of sizes. In the first case, A (LONGINT, 4 bytes) sits
// at 0 and B (STRING;[9], 9 + 1 = 10 bytes) at 4, so TamReg = 14. An unknown type such as DATA, a
// blank line or a line without a colon still yields a one-byte field of type 11 and sets error 30.
TEST(FieldDeclarations, TableOfDeclarations) {
    const std::vector<Case> cases = {
        {{"A:LONGINT;", "B:STRING;[9]"}, {{"A", 1, 4, 0}, {"B", 0, 10, 4}}, 14, 0},
        {{"NOME:STRING;[30]Nome do cliente"}, {{"NOME", 0, 31, 0}}, 31, 0},
        {{"S:STRING;", "W:WORD;", "I:INTEGER;", "M:SMALLINT;", "D:DOUBLE;", "F:SINGLE;", "B:BOOLEAN;",
          "Y:BYTE;", "C:CHAR;", "R:REAL;", "G:STRIG;", "Z:STRIG0;", "T:DATADBF;", "X:EXTENDED;"},
         {{"S", 0, 255, 0}, {"W", 4, 2, 255}, {"I", 3, 2, 257}, {"M", 2, 2, 259}, {"D", 5, 8, 261},
          {"F", 6, 4, 269}, {"B", 7, 1, 273}, {"Y", 8, 1, 274}, {"C", 9, 1, 275}, {"R", 10, 6, 276},
          {"G", 12, 1, 282}, {"Z", 13, 255, 283}, {"T", 14, 8, 538}, {"X", 15, 10, 546}},
         556, 0},
        {{"G:STRIG;[12]", "Z:strig0;[5]", "L:longint;[7]"}, {{"G", 12, 12, 0}, {"Z", 13, 5, 12}, {"L", 1, 8, 17}}, 25, 0},
        {{"V:DOUBLE(3);Leituras"}, {{"V[1]", 5, 8, 0}, {"V[2]", 5, 8, 8}, {"V[3]", 5, 8, 16}}, 24, 0},
        {{"M:SMALLINT(2,3);"},
         {{"M[1,1]", 2, 2, 0}, {"M[1,2]", 2, 2, 2}, {"M[1,3]", 2, 2, 4}, {"M[2,1]", 2, 2, 6}, {"M[2,2]", 2, 2, 8},
          {"M[2,3]", 2, 2, 10}},
         12, 0},
        {{"X:DATA;"}, {{"X", 11, 1, 0}}, 1, 30},
        {{"T:DOUBLE;Temperatura [C]"}, {{"T", 5, 1, 0}}, 1, 0},          // a bracket in the caption counts
        {{"A:BYTE;", "", "B:BYTE;"}, {{"A", 8, 1, 0}, {"", 11, 1, 1}, {"B", 8, 1, 2}}, 3, 30},
        {{"{ comment", "  ' another", "K:WORD;"}, {{"K", 4, 2, 0}}, 2, 0},
        {{"Q:BYTE(2,0);", "P:BYTE;"}, {{"P", 8, 1, 0}}, 1, 0},          // m > 0, n = 0: dropped
        {{"E:BYTE(0);"}, {{"E", 8, 1, 0}}, 1, 0},                       // no bounds: the plain name
        {{"lower : word ;"}, {{"LOWER", 4, 2, 0}}, 2, 0},
        {{"NOCOLON;"}, {{"", 11, 1, 0}}, 1, 30},
    };
    for (const auto& c : cases) {
        TLbancox t;
        int errors = 0;
        t.OnErro = [&](TLbancox* s) {
            ++errors;
            EXPECT_EQ(s, &t);
        };
        parse(t, c.lines);
        SCOPED_TRACE(c.lines.front());
        // ASSERT rather than EXPECT, so the loop below never asks Field for an index the table
        // lacks.
        ASSERT_EQ(static_cast<int>(c.fields.size()), t.FieldCount());
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            // Field numbers start at 1.
            const auto& f = t.Field(static_cast<int>(i) + 1);
            EXPECT_EQ(c.fields[i].name, f.name);
            EXPECT_EQ(c.fields[i].type, f.type) << f.name;
            EXPECT_EQ(c.fields[i].size, f.size) << f.name;
            EXPECT_EQ(c.fields[i].offset, f.offset) << f.name;
        }
        EXPECT_EQ(c.record, t.TamReg);
        EXPECT_EQ(c.error, t.Erro);
        EXPECT_EQ(c.error != 0, errors > 0);
    }
}

// Comment lines are dropped from the declarations. A name declared twice is listed once in Nomes,
// and a missing caption falls back to the name (E). A %DATA% prefix on a caption makes the field a
// date, and GetFieldTitle returns the caption without that prefix.
TEST(FieldDeclarations, NamesCaptionsAndCommentRemoval) {
    TLbancox t;
    parse(t, {"' header comment", "NOME:STRING;[30]Nome do cliente", "V:DOUBLE(3);Leituras", "V:DOUBLE;again",
              "D:LONGINT;  %DATA%Quando  ", "E:WORD;"});
    EXPECT_EQ(5, t.Variaveis().Count());  // the comment line is gone from the declarations
    EXPECT_EQ((std::vector<std::string>{"NOME", "V", "D", "E"}), t.Nomes.lines);
    EXPECT_EQ((std::vector<std::string>{"Nome do cliente", "Leituras", "%DATA%Quando", "E"}), t.Titulos.lines);
    // V(3) expands to three fields and the second, plain V adds its own, so six declarations give
    // seven fields.
    EXPECT_EQ(7, t.FieldCount());  // NOME, V[1..3], a second plain V, D, E
    EXPECT_TRUE(t.IsDateField("d"));
    EXPECT_FALSE(t.IsDateField("NOME"));
    std::string title;
    t.GetFieldTitle("d", title);
    EXPECT_EQ("Quando", title);
    t.GetFieldTitle("nome", title);
    EXPECT_EQ("Nome do cliente", title);
    t.GetFieldTitle("missing", title);
    EXPECT_EQ("", title);
}

// Lookups fold case and trim spaces. A bare array name such as V has no field of its own, so
// IndicedoCampo gives 0. CampoPos("V[2]") is NOME's 31 bytes plus V[1]'s 8 = 39.
TEST(FieldDeclarations, LayoutQueries) {
    TLbancox t;
    parse(t, {"NOME:STRING;[30]Cliente", "V:DOUBLE(3);", "M:SMALLINT(2,3);", "G:STRIG;[8]", "K:LONGINT;",
              "B:BYTE(300);"});
    EXPECT_EQ(3, t.IndicedoCampo("v[2]"));
    EXPECT_EQ(1, t.IndicedoCampo("  nome "));
    EXPECT_EQ(0, t.IndicedoCampo("V"));
    EXPECT_EQ(31 + 8, t.CampoPos("V[2]"));
    EXPECT_EQ(0, t.CampoPos("nothing"));
    EXPECT_EQ(8, t.CampoLen("v[3]"));
    EXPECT_EQ(0, t.CampoLen(""));
    EXPECT_EQ(31, t.CampoTamanho(1));
    EXPECT_EQ(30, t.dimstring("NOME"));
    EXPECT_EQ(8, t.dimstring("G"));
    EXPECT_EQ(0, t.dimstring("K"));
    EXPECT_EQ(3, t.dimcampo("v"));
    EXPECT_EQ(0, t.dimcampo("M"));  // a pair of bounds is not a whole number
    EXPECT_EQ(1, t.dimcampo("K"));
    EXPECT_EQ(0, t.dimcampo("ZZ"));
    EXPECT_TRUE(t.IsArrayField("m"));
    EXPECT_FALSE(t.IsArrayField("K"));
    std::int32_t a = 0, b = 0;
    t.ArrayDims("M", a, b);
    EXPECT_EQ(2, a);
    EXPECT_EQ(3, b);
    EXPECT_EQ(24, t.ArraySize("V"));
    EXPECT_EQ(12, t.ArraySize("M"));
    EXPECT_EQ(4, t.ArraySize("K"));
    // B(300) holds 255 elements, so the fields from B[1] to the end number 255.
    EXPECT_EQ(255, t.FieldCount() - t.IndicedoCampo("B[1]") + 1);  // bound 300 -> 255
    EXPECT_EQ(-1, t.FieldNumber("v[1]"));  // exact, no folding
    EXPECT_EQ(2, t.FieldNumber("V[1]"));

    // The test sets ultimoregistrolido to 5 to show that handing out a field pointer resets it to
    // -1.
    t.ultimoregistrolido = 5;
    std::uint8_t* p = t.Ponteiro("K");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(t.RecordBuffer() + t.CampoPos("K"), p);
    EXPECT_EQ(-1, t.ultimoregistrolido);
    EXPECT_EQ(nullptr, t.Ponteiro("nope"));
    EXPECT_EQ(nullptr, t.Ponteirow(t.FieldCount() + 1));
}

// Reparsing to the same record size (4 + 2 = 6 bytes) keeps the buffer, its bytes and
// ultimoregistrolido. BlockCacheSize is 100000 / 6. A new size (8 bytes) gets a zero-filled buffer
// and ultimoregistrolido back at -1.
TEST(FieldDeclarations, RecordBufferSurvivesAnUnchangedLayout) {
    TLbancox t;
    parse(t, {"A:LONGINT;", "B:WORD;"});
    std::uint8_t* buffer = t.RecordBuffer();
    buffer[0] = 0x5A;
    t.ultimoregistrolido = 3;
    parse(t, {"X:LONGINT;", "Y:SMALLINT;"});  // same size
    EXPECT_EQ(buffer, t.RecordBuffer());
    EXPECT_EQ(0x5A, t.RecordBuffer()[0]);
    EXPECT_EQ(3, t.ultimoregistrolido);
    EXPECT_EQ(100000 / 6, t.BlockCacheSize());
    parse(t, {"X:DOUBLE;"});
    EXPECT_EQ(0, t.RecordBuffer()[0]);  // a new, zero-filled buffer
    EXPECT_EQ(-1, t.ultimoregistrolido);
}

// 20 arrays of 255 bytes ask for 5100 one-byte fields, but the list stops at kMaxFields, so TamReg
// is 3000.
TEST(FieldDeclarations, FieldListIsCappedAt3000) {
    TLbancox t;
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) lines.push_back("A" + std::to_string(i) + ":BYTE(255);");
    parse(t, lines);
    EXPECT_EQ(database::kMaxFields, t.FieldCount());
    EXPECT_EQ(3000, t.TamReg);
}

// Sizes and offsets are 16-bit: a declaration whose field or record would not
// fit is error 30 naming the field, and leaves no layout to read or write with
// (a wrapped layout put fields on top of each other).
TEST(FieldDeclarations, SizesAndOffsetsThatWouldWrapAreRefused) {
    // 260 strings of 255 bytes each. S256 starts at 256 × 255 = 65280 and ends at 65535, which
    // still fits. S257 starts at 65535 and would end at 65790, so it is the field named in the
    // error.
    std::vector<std::string> strings260;
    for (int i = 0; i < 260; ++i) strings260.push_back("S" + std::to_string(i) + ":STRING;");
    struct Refused {
        std::vector<std::string> lines;
        std::string field;
    };
    // STRING;[65535] needs 65536 bytes. In the STRIG0 case, B starts at 65535 and ends past it. In
    // the last case each element is 258 bytes, and M[255] ends at 255 × 258 = 65790.
    const std::vector<Refused> refused = {
        {strings260, "S257"},
        {{"A:STRING;[65535]"}, "A"},
        {{"A:STRING;[-5]"}, "A"},
        {{"A:LONGINT;", "B:STRIG;[-1]"}, "B"},
        {{"A:WORD;[99999999999999999999]"}, "A"},
        {{"A:STRIG0;[65535]", "B:BYTE;"}, "B"},
        {{"M:STRING(255);[257]"}, "M[255]"},
    };
    std::string dir = testing_support::makeTempFolder("decl_refused");
    for (const auto& c : refused) {
        SCOPED_TRACE(c.field);
        TLbancox t;
        t.SetNome(dir + "R.DAT");
        parse(t, c.lines);
        EXPECT_EQ(database::kErrUnknownType, t.Erro);
        EXPECT_NE(std::string::npos, t.ErroTexto.find("Field " + c.field + ":")) << t.ErroTexto;
        EXPECT_EQ(0, t.FieldCount());
        EXPECT_EQ(0, t.TamReg);
        EXPECT_EQ(nullptr, t.Ponteiro(c.field));
        // After a refused layout, opening and writing fail with kErrWrite, and no table file is
        // created.
        t.Abre();
        t.Posicao = 0;
        t.Grava();
        EXPECT_EQ(database::kErrWrite, t.Erro);
        EXPECT_FALSE(std::filesystem::exists(dir + "R.DAT"));
    }

    // The largest sizes that still fit.
    const std::vector<std::pair<std::vector<std::string>, int>> fitting = {
        {{"A:STRIG0;[65535]"}, 65535},
        {{"M:STRING(255);[256]"}, 65535},
        {{"A:STRING;[0]", "B:STRIG;[0]"}, 1},
    };
    // In each fitting layout the last field ends exactly at TamReg. With 256-byte strings, 255 ×
    // 257 = 65535. STRING;[0] still takes 1 byte, while STRIG;[0] takes 0.
    for (const auto& [decl, record] : fitting) {
        TLbancox t;
        parse(t, decl);
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        EXPECT_EQ(record, t.TamReg);
        const auto& last = t.Field(t.FieldCount());
        EXPECT_EQ(record, last.offset + last.size);
    }
}

// Array bounds: the layout and ArrayDims, ArraySize and dimcampo read them by
// one rule; a bound beyond 255 is error 30 and taken as 255.
TEST(FieldDeclarations, ArrayBoundsOneRuleForLayoutAndQueries) {
    // first and second are the bounds as ArrayDims gives them, with 0 when a bound is absent or
    // negative.
    struct Case {
        std::string line;
        int first, second;  // as ArrayDims gives them
        int elementSize;
        bool error;
    };
    const std::vector<Case> cases = {
        {"V:DOUBLE(300000000);", 255, 0, 8, true},
        {"V:DOUBLE(300);", 255, 0, 8, true},
        {"V:DOUBLE(-2);", 0, 0, 8, true},
        {"V:BYTE(300,2);", 255, 2, 1, true},
        {"V:DOUBLE(255);", 255, 0, 8, false},
        {"V:SMALLINT(2,3);", 2, 3, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TLbancox t;
        parse(t, {c.line, "K:BYTE;"});
        EXPECT_EQ(c.error ? database::kErrUnknownType : 0, t.Erro);
        if (c.error) {
            EXPECT_NE(std::string::npos, t.ErroTexto.find("Field V:")) << t.ErroTexto;
        }
        std::int32_t first = -1, second = -1;
        t.ArrayDims("V", first, second);
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.second, second);
        // A missing bound counts as 1. For BYTE(300,2) that gives 255 × 2 × 1 = 510 bytes, so
        // TamReg is 511 with K.
        int elements = std::max(c.first, 1) * std::max(c.second, 1);
        EXPECT_EQ(elements * c.elementSize, t.ArraySize("V"));
        EXPECT_EQ(t.TamReg - 1, t.ArraySize("V"));  // all but K's byte
        // dimcampo gives the single bound of a one-dimensional array, and 0 when there are two
        // bounds.
        EXPECT_EQ(c.second > 0 ? 0 : std::max(c.first, 0), t.dimcampo("V"));
    }

    // A field list that fills up inside an array holds only its first elements.
    TLbancox t;
    // 100 × 100 elements are asked for, but only the first kMaxFields fit, each 8 bytes, and they
    // fill the whole record.
    parse(t, {"M:DOUBLE(100,100);"});
    EXPECT_EQ(database::kMaxFields * 8, t.ArraySize("M"));
    EXPECT_EQ(t.TamReg, t.ArraySize("M"));
}

// dimstring reads the declared length of arrays of strings too.
TEST(FieldDeclarations, DeclaredLengthOfStringArrays) {
    // The bracketed length applies to each element of a string array. For a LONGINT array,
    // dimstring gives 0 even when a bracket is present.
    TLbancox t;
    parse(t, {"S:STRING(3);[10]", "G:STRIG0(2,2);[7]", "P:STRIG;[4]", "N:LONGINT(2);[3]"});
    EXPECT_EQ(10, t.dimstring("S"));
    EXPECT_EQ(7, t.dimstring("g"));
    EXPECT_EQ(4, t.dimstring("P"));
    EXPECT_EQ(0, t.dimstring("N"));
}

// Asking IndicedoCampo for a name with "(" registers it, upper-cased, as an extra column and
// returns 0. ExisteColunaExtra("") is true once any extra column exists. Values are kept per name
// (case folded) and record, and an unset record or unknown name reads 0. LimpaColunasExtras clears
// both the names and the values.
TEST(FieldDeclarations, ExtraNumericColumns) {
    TLbancox t;
    parse(t, {"A:BYTE;"});
    EXPECT_FALSE(t.ExisteColunaExtra(""));
    EXPECT_EQ(0, t.IndicedoCampo("SOMA(A)"));  // a name with "(" registers an extra column
    t.RegistraColunaExtra("media");
    EXPECT_EQ((std::vector<std::string>{"SOMA(A)", "MEDIA"}), t.ExtraColumnNames().lines);
    EXPECT_TRUE(t.ExisteColunaExtra(""));
    EXPECT_TRUE(t.ExisteColunaExtra("SOMA"));
    EXPECT_FALSE(t.ExisteColunaExtra("X"));
    t.PoeValorColunaExtra("media", 2500, 7.25);
    t.PoeValorColunaExtra("SOMA(A)", 0, -1);
    EXPECT_EQ(7.25, t.LeValorColunaExtra("MEDIA", 2500));
    EXPECT_EQ(-1, t.LeValorColunaExtra("soma(a)", 0));
    EXPECT_EQ(0, t.LeValorColunaExtra("MEDIA", 2501));
    EXPECT_EQ(0, t.LeValorColunaExtra("OTHER", 0));
    t.LimpaColunasExtras();
    EXPECT_EQ(0, t.LeValorColunaExtra("MEDIA", 2500));
    EXPECT_FALSE(t.ExisteColunaExtra(""));
}

}  // namespace
