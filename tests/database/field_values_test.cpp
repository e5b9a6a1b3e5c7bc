// Field values of the current record: the text form of every field type (the
// stored bytes as Python's struct packs them, the texts as the Pascal run
// time prints them), the accessors by name with their hooks, lookups and
// maxima over columns, and auto-increment numbering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "database/field_text.h"
#include "database/table_component.h"
#include "foundation/pascal_format.h"
#include "tests/database/table_test_support.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// Two lowercase hex digits per byte, high nibble first, so a byte 0x85 gives "85" and 4 bytes give
// 8 characters.
std::string hexOf(const std::uint8_t* p, int n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Names the file, declares the columns from the given lines and builds the field list, without
// opening the file.
void prepare(TLbancox& t, const std::string& name, const std::vector<std::string>& decl) {
    t.SetNome(name);
    t.SetVariaveis(lines(decl));
    t.FazLista();
}

// One write-then-read check: the field name, the text written, the expected stored bytes and the
// text read back.
struct TextCase {
    const char* field;
    const char* written;
    const char* bytes;  // hex of the field after the write
    // The text GetFieldText must give after the write, which may differ from the text written.
    const char* readBack;
};

// Bytes from Python's struct.pack; texts from the Pascal run time
// (FloatToStrF ffGeneral with 15 and 7 digits, StrToIntDef with 0).
const TextCase kTextCases[] = {
    {"S", "abcdefgh", "056162636465", "abcde"},
    {"S", "", "00", ""},
    {"L", "-123", "85ffffff", "-123"},
    {"L", "12.5", "00000000", "0"},
    {"L", " $ff", "ff000000", "255"},
    {"M", "70000", "7011", "4464"},
    {"I", "-5", "fbff", "-5"},
    {"W", "-1", "ffff", "65535"},
    {"D", "", "000000000000f87f", ""},
    {"D", "  ", "000000000000f87f", ""},
    {"D", "1,5", "000000000000f83f", "1.5"},
    {"D", "abc", "0000000000000000", "0"},
    {"D", "0.333333333333333333", "555555555555d53f", "0.333333333333333"},
    {"F", "3.14159265", "db0f4940", "3.141593"},
    {"F", "123456789", "a379eb4c", "1.234568E8"},
    {"B", "", "ff", "S"},
    {"B", "no", "00", "N"},
    {"B", "False", "00", "N"},
    {"B", "0", "00", "N"},
    {"B", "x", "ff", "S"},
    {"Y", "300", "2c", "44"},
    {"C", "", "20", " "},
    {"C", "xyz", "78", "x"},
    {"G", "ab", "61622020", "ab"},
    {"G", "abcdef", "61626364", "abcd"},
    {"Z", "abcdefgh", "616263646500", "abcde"},
    {"T", "5/3/24", "3230323430333035", "05/03/2024"},
    {"T", "3/75", "3139373530333031", "01/03/1975"},
    {"T", "2024", "3230323430303031", "01/00/2024"},
    {"T", "", "2020202020202020", ""},
    {"X", "-0.1", "cdccccccccccccccfbbf", "-0.1"},
    {"X", "", "00000000000000c0ff7f", ""},
};

// One field per type, named by a letter. N is declared NUMERO, which the RealAndUnknownTypes test
// shows takes no writes and reads empty.
const std::vector<std::string> kAllTypes = {
    "S:STRING;[5]", "L:LONGINT;", "M:SMALLINT;", "I:INTEGER;", "W:WORD;",      "D:DOUBLE;",
    "F:SINGLE;",    "B:BOOLEAN;", "Y:BYTE;",     "C:CHAR;",    "R:REAL;",      "G:STRIG;[4]",
    "Z:STRIG0;[6]", "T:DATADBF;", "X:EXTENDED;", "N:NUMERO;"};

// All cases share one buffer, so each write lands on what earlier cases left in the same field.
TEST(FieldValues, EveryTypeStoresAndReadsItsText) {
    std::string dir = testing_support::makeTempFolder("fv_types");
    TLbancox t;
    prepare(t, dir + "T.LBX", kAllTypes);
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(std::string(c.field) + " <- \"" + c.written + "\"");
        // A value other than -1 beforehand shows that the reset comes from the write.
        t.ultimoregistrolido = 7;
        t.SetFieldText(c.field, c.written);
        EXPECT_EQ(-1, t.ultimoregistrolido);  // the buffer no longer holds a record read
        int size = t.CampoLen(c.field);
        // Only as many hex characters as the case gives are compared. For S <- "" that is "00",
        // the length byte, while the bytes after it may still hold the earlier "abcde".
        EXPECT_EQ(c.bytes, hexOf(t.Ponteiro(c.field), size).substr(0, std::strlen(c.bytes)));
        // Preset to "?" so a read that leaves the text untouched fails instead of matching an
        // empty expectation.
        std::string text = "?";
        t.GetFieldText(c.field, text);
        EXPECT_EQ(c.readBack, text);
    }
}

TEST(FieldValues, ExtendedKeepsTheDigitsADoubleWouldLose) {
    std::uint8_t bytes[10] = {};
    database::TextToFieldBytes(database::kFieldExtended, 10, "1.23456789012345678", bytes);
    // The Pascal run time stores 3A DB CF 62 14 52 06 9E FF 3F for this text.
    EXPECT_EQ("3adbcf621452069eff3f", hexOf(bytes, 10));
    // The read gives 15 significant digits and rounds the last, so ...678 reads back as ...346.
    EXPECT_EQ("1.23456789012346", database::FieldBytesToText(database::kFieldExtended, 10, bytes));
}

TEST(FieldValues, RealAndUnknownTypes) {
    std::string dir = testing_support::makeTempFolder("fv_real");
    TLbancox t;
    prepare(t, dir + "T.LBX", kAllTypes);
    // The comma is taken as the decimal point on writing and printed as '.' on reading.
    t.SetFieldText("R", "-123,25");
    std::string text;
    t.GetFieldText("R", text);
    EXPECT_EQ("-123.25", text);
    std::uint8_t* n = t.Ponteiro("N");
    ASSERT_NE(nullptr, n);
    *n = 9;
    t.SetFieldText("N", "5");
    EXPECT_EQ(9, *n);  // a field of unknown type takes nothing
    t.GetFieldText("N", text);
    EXPECT_EQ("", text);
}

TEST(FieldValues, DecimalSeparatorOfTheSettingsIsUsed) {
    foundation::ScopedFormatSettings keep;
    // With ',' as separator, the text "2.5" still stores 2.5, and the read prints it with ','.
    foundation::formatSettings().decimalSeparator = ',';
    std::uint8_t bytes[8] = {};
    database::TextToFieldBytes(database::kFieldDouble, 8, "2.5", bytes);
    EXPECT_EQ("2,5", database::FieldBytesToText(database::kFieldDouble, 8, bytes));
}

// Names other than plain fields: "@ind" reads Posicao, a name with "(" becomes an extra column,
// and the virtual-field events answer or pass on single names.
TEST(FieldValues, NamesReachVirtualFieldsIndexAndExtraColumns) {
    std::string dir = testing_support::makeTempFolder("fv_hooks");
    TLbancox t;
    prepare(t, dir + "T.LBX", {"CODIGO:LONGINT;", "NOME:STRING;[10]"});
    t.SetFieldText("CODIGO", "42");
    t.Posicao = 17;
    std::string text;
    t.GetFieldText("@ind", text);
    EXPECT_EQ("17", text);
    // A name with "(" that is no field becomes an extra column reading 0.
    t.GetFieldText("SOMA(CODIGO)", text);
    EXPECT_EQ("0", text);
    EXPECT_TRUE(t.ExisteColunaExtra("SOMA(CODIGO)"));
    // The value is put at row 2 after SetPosind(2), and the lower-case read below finds the same
    // extra column.
    t.SetPosind(2);
    t.PoeValorColunaExtra("SOMA(CODIGO)", 2, 7.5);
    t.GetFieldText("soma(codigo)", text);
    EXPECT_EQ("7.5", text);

    std::vector<std::int32_t> positions;
    // Answers only IDADE and records each position it is called with. width arrives as 0.
    t.OnLeCampoVirtual = [&](TLbancox*, const std::string& campo, std::string& valor, std::int32_t& width, bool& valid,
                             std::int32_t pos) {
        positions.push_back(pos);
        if (campo == "IDADE") {
            valor = "33";
            valid = true;
            EXPECT_EQ(0, width);
        }
    };
    t.GetFieldText("IDADE", text);
    EXPECT_EQ("33", text);
    t.GetFieldText("CODIGO", text);  // not answered: the field itself
    EXPECT_EQ("42", text);
    EXPECT_TRUE(t.IsVirtualByEvent("IDADE"));
    EXPECT_FALSE(t.IsVirtualByEvent("CODIGO"));
    // These plain reads pass -1 as the position.
    EXPECT_EQ(-1, positions.back());
    // Asking the event for a field it does not answer gives empty text, not the stored "42".
    t.AskVirtualField("CODIGO", text);
    EXPECT_EQ("", text);

    std::string written;
    // Claims only IDADE, so the NOME write below still reaches the record.
    t.OnEscreveCampoVirtual = [&](TLbancox*, const std::string& campo, const std::string& valor, bool& valid,
                                  std::int32_t) {
        if (campo == "IDADE") {
            written = valor;
            valid = true;
        }
    };
    t.SetFieldText("IDADE", "34");
    t.SetFieldText("NOME", "Ana");
    EXPECT_EQ("34", written);
    t.GetFieldText("NOME", text);
    EXPECT_EQ("Ana", text);

    // One line holding names separated by ';'. IsListedVirtual matches whole names, so a prefix
    // such as "CIDAD" is not listed.
    t.CamposVirtuais = lines({"CIDADE;CODIGO;COD;NOME;Outra"});
    EXPECT_TRUE(t.IsListedVirtual("CIDADE"));
    EXPECT_FALSE(t.IsListedVirtual("CIDAD"));
}

// The %DATA% mark in a DOUBLE field's caption makes it store dates as EncodeDate values and read
// them back as dates, with time when one was given. Unparsable text stores 0. VALOR has no mark,
// so the date text is parsed as a number.
TEST(FieldValues, DateCaptionsReadAndWriteDates) {
    foundation::ScopedFormatSettings keep;
    std::string dir = testing_support::makeTempFolder("fv_dates");
    TLbancox t;
    prepare(t, dir + "T.LBX", {"QUANDO:DOUBLE;Data %DATA%", "VALOR:DOUBLE;Valor"});
    std::string text;
    t.SetFieldText("QUANDO", "05/03/2024");
    double stored = 0;
    std::memcpy(&stored, t.Ponteiro("QUANDO"), 8);
    EXPECT_EQ(foundation::EncodeDate(2024, 3, 5), stored);
    t.GetFieldText("QUANDO", text);
    EXPECT_EQ("05/03/2024", text);
    t.SetFieldText("QUANDO", "05/03/2024 13:45:10");
    t.GetFieldText("QUANDO", text);
    EXPECT_EQ("05/03/2024 13:45:10", text);
    t.SetFieldText("QUANDO", "no date");
    t.GetFieldText("QUANDO", text);
    EXPECT_EQ("", text);  // 0 reads empty
    t.SetFieldText("VALOR", "05/03/2024");  // no date caption: a number
    t.GetFieldText("VALOR", text);
    EXPECT_EQ("0", text);
}

TEST(FieldValues, TypedAccessors) {
    std::string dir = testing_support::makeTempFolder("fv_typed");
    TLbancox t;
    prepare(t, dir + "T.LBX",
            {"N:LONGINT;", "D:DOUBLE;", "B:BOOLEAN;", "S:STRING;[10]", "V:DOUBLE(3);", "M:WORD(2,2);"});
    t.SetFieldInt("N", -5);
    EXPECT_EQ(-5, t.GetFieldInt("n"));
    t.SetFieldFloat("D", 2.25);
    EXPECT_DOUBLE_EQ(2.25, t.GetFieldFloat("D"));
    EXPECT_EQ(0, t.GetFieldInt("D"));  // "2.25" is no whole number
    t.SetFieldBool("B", true);
    EXPECT_TRUE(t.GetFieldBool("B"));
    t.SetFieldBool("B", false);
    EXPECT_FALSE(t.GetFieldBool("B"));
    // GetFieldBool on a string field: empty, "0", "false" and "Nao" read false, and "S", "1" and
    // any other text such as "x" read true.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {"0", false}, {"false", false}, {"Nao", false}, {"S", true}, {"1", true}, {"x", true}}) {
        t.SetFieldText("S", text);
        EXPECT_EQ(expected, t.GetFieldBool("S")) << text;
    }
    // An undeclared name reads 0 and false.
    EXPECT_EQ(0, t.GetFieldInt("NONE"));
    EXPECT_FALSE(t.GetFieldBool("NONE"));
    t.SetFieldInt("NONE", 3);  // nothing, no event
    EXPECT_EQ(database::kFieldDouble, t.FieldTypeOf("v"));
    EXPECT_EQ(database::kFieldWord, t.FieldTypeOf("M"));
    // Undeclared names still get a type from their form: here INT4_X gives Longint, dbl8_x gives
    // Double and OTHER gives String.
    EXPECT_EQ(database::kFieldLongint, t.FieldTypeOf("INT4_X"));
    EXPECT_EQ(database::kFieldDouble, t.FieldTypeOf("dbl8_x"));
    EXPECT_EQ(database::kFieldString, t.FieldTypeOf("OTHER"));
    EXPECT_EQ("S", database::BoolToStr(true));
    EXPECT_EQ("N", database::BoolToStr(false));
}

// Each value is set and appended at position Registros, one past the last record. The ASSERT on
// Erro ends only this helper, not the calling test.
void appendTexts(TLbancox& t, const char* field, const std::vector<std::string>& values) {
    for (const auto& v : values) {
        t.SetFieldText(field, v);
        t.Posicao = t.Registros;
        t.Grava();
        ASSERT_EQ(0, t.Erro);
    }
}

// %INC%04 numbers the digits after a fixed part. With A0001, A0007 and B0100 stored, the highest
// number for "A" is 7, so "A0000" becomes 7+1 = 8, padded to four digits as "A0008"; B0100 has
// another fixed part and is ignored.
TEST(FieldValues, AutoIncrementNumbersPerFixedPart) {
    std::string dir = testing_support::makeTempFolder("fv_inc");
    TLbancox t;
    prepare(t, dir + "T.LBX", {"COD:STRING;[10]Codigo %INC%04", "NOME:STRING;[10]Nome"});
    t.Abre();
    appendTexts(t, "COD", {"A0001", "A0007", "B0100"});
    t.SetFieldText("COD", "A0000");
    t.SetFieldText("NOME", "kept");
    EXPECT_EQ(-1, t.TesteCampoInc1());
    std::string text;
    t.GetFieldText("COD", text);
    EXPECT_EQ("A0008", text);
    EXPECT_EQ("A0008", t.LastGeneratedValue());
    t.GetFieldText("NOME", text);
    EXPECT_EQ("kept", text);  // the record being numbered is not lost to the scan

    TLbancox e;
    // %ENC%03 puts the number before the fixed part. Among "005X", "012X" and "900Y", the highest
    // for "X" is 12, so "000X" becomes "013X". The %INC% field N has no width and no fixed part.
    prepare(e, dir + "E.LBX", {"COD:STRING;[10]%ENC%03", "N:STRING;[10]Numero %INC%"});
    e.Abre();
    appendTexts(e, "COD", {"005X", "012X", "900Y"});
    // Rereads record 1 and rewrites it with N empty.
    e.Posicao = 1;
    e.Le();
    e.SetFieldText("N", "");
    e.Grava();  // record 1 has an empty number
    e.SetFieldText("COD", "000X");
    e.SetFieldText("N", "");
    EXPECT_EQ(0, e.TesteCampoInc1());  // record 0's N is empty
    e.GetFieldText("COD", text);
    EXPECT_EQ("013X", text);
    e.GetFieldText("N", text);
    EXPECT_EQ("1", text);  // whole value numbered: none holds a number yet
}

// Four records whose COD values differ only in case for B2 and b2, with a NaN price stored by
// memcpy. The table is closed and reopened with manterindiceporcodigo set so that the columns
// named in SetCampocodigos are used by the lookups.
class ColumnLookups : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::makeTempFolder("fv_lookup");
        prepare(t, dir + "T.LBX", {"COD:STRING;[8]", "NOME:STRING;[12]", "PRECO:DOUBLE;", "N:LONGINT;", "Q:INTEGER;"});
        t.SetCampocodigos(lines({"cod", "nome", "preco", "n", "q"}));
        t.Abre();
        const char* cods[] = {"a1", "B2", "c3", "b2"};
        const char* names[] = {"Maria Silva", "Jose", "ana luz", "Beto"};
        const double prices[] = {1.5, NAN, 99.25, -3};
        const std::int32_t ns[] = {-4, 17, 3, 9};
        const char* qs[] = {"-2", "-7", "12", "5"};
        for (int i = 0; i < 4; ++i) {
            t.SetFieldText("COD", cods[i]);
            t.SetFieldText("NOME", names[i]);
            std::memcpy(t.Ponteiro("PRECO"), &prices[i], 8);
            t.SetFieldInt("N", ns[i]);
            t.SetFieldText("Q", qs[i]);
            t.Posicao = t.Registros;
            t.Grava();
        }
        t.manterindiceporcodigo = true;
        t.Fecha();
        t.Abre();
    }
    std::string dir;
    TLbancox t;
};

TEST_F(ColumnLookups, ModesOfTheOptimisedLookup) {
    struct Case {
        int mode;
        const char* value;
        const char* result;
        const char* expected;
        int row;
    };
    // Mode 0 matches the key exactly and case-sensitively. Mode 5 trims and upper-cases the value,
    // so " c3 " seeks C3, which no key holds. Mode 6 matches a name prefix and mode 7 a part of
    // the name, both ignoring case. Mode 3 finds nothing here. The NaN price reads as "Nan".
    const Case cases[] = {
        {0, "B2", "NOME", "Jose", 1},         {0, "b2", "NOME", "Beto", 3},   {0, "zz", "NOME", "", -1},
        {5, " c3 ", "PRECO", "", -1},         {5, "B2 ", "PRECO", "Nan", 1},  {5, "b2", "PRECO", "Nan", 1},
        {6, "ma", "COD", "a1", 0},             {7, "LUZ", "COD", "c3", 2},     {3, "a1", "NOME", "", -1},
    };
    for (const Case& c : cases) {
        std::string text = "?";
        std::string key = c.mode == 6 || c.mode == 7 ? "NOME" : "COD";
        t.lecampoachadootimizadoclientservertipo(key, c.result, text, c.mode, c.value);
        EXPECT_EQ(c.expected, text) << c.mode << " " << c.value;
    }
    std::string text;
    // "jos" is a case-ignoring prefix of row 1's name, so its COD "B2" is returned and the row is
    // kept.
    t.lecampoachadootimizadoclientservertipo("NOME", "COD", text, 6, "jos");
    EXPECT_EQ("B2", text);
    EXPECT_EQ(1, t.LastLookupRow());
    t.lecampoachadootimizadoclientservertipo("COD", "PRECO", text, 5, "c3");
    EXPECT_EQ("", text);  // folded to C3: no key holds it
    t.lecampoachadootimizadoclientservertipo("COD", "PRECO", text, 5, "A1");
    EXPECT_EQ("", text);
    // The call without a mode matches "c3" exactly, and an undeclared result column gives empty
    // text.
    t.lecampoachadootimizadoclientserver("COD", "NOME", text, "c3");
    EXPECT_EQ("ana luz", text);
    t.lecampoachadootimizadoclientserver("COD", "UNKNOWN", text, "c3");
    EXPECT_EQ("", text);
}

// Q is written as text and compared as numbers: -2, -7, 12 and 5 give 12, and the NaN price is
// skipped.
TEST_F(ColumnLookups, MaximaOfColumns) {
    EXPECT_EQ(17, t.MaiorLongint("N"));
    EXPECT_EQ(12, t.MaiorInteger("Q"));
    EXPECT_DOUBLE_EQ(99.25, t.MaiorDouble("PRECO"));  // NaN ignored
    EXPECT_EQ(0, t.MaiorNumeroTexto("COD"));          // no text is a number
    EXPECT_EQ(0, t.MaiorLongint("NOT_A_CODE"));
    // Record 0's COD is rewritten as "120", the first key that reads as a number.
    t.Posicao = 0;
    t.Le();
    t.SetFieldText("COD", "120");
    t.Grava();
    EXPECT_EQ(120, t.MaiorNumeroTexto("COD"));
    // Record 1's N, the 17, is replaced by -8 through the buffer, so the maximum falls to the next
    // highest, 9.
    std::int32_t minus = -8;
    t.Posicao = 1;
    t.Le();
    std::memcpy(t.Ponteiro("N"), &minus, 4);
    t.Grava();
    EXPECT_EQ(9, t.MaiorLongint("N"));
}

}  // namespace
