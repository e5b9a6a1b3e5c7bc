/*
 * Tests the translation table: it loads a semicolon-separated file into fixed 256-byte rows, looks
 * texts up in partial or exact mode, translates back, finds the table file, and formats dates. The
 * table is process-wide state. LoadTranslationFile replaces it and FreeTranslationTable drops it,
 * and TearDown also clears the fallback path so each test starts with neither. Fixture files come
 * from the translation fixtures folder, and some tests write their own files into temporary
 * folders.
 */
#include "foundation/translation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/memory_list.h"
#include "foundation/pascal_format.h"
#include "tests/support/test_paths.h"

using namespace foundation;

namespace {

// Builds the full path of a file in the translation fixtures folder.
std::string fixture(const char* name) { return testing_support::fixturesFolder() + "translation/" + name; }

class TranslationTest : public ::testing::Test {
protected:
    // The fallback path is reset as well, because the file-location test sets it and a later test
    // must not pick the table up from there.
    void TearDown() override {
        FreeTranslationTable();
        SetTranslationFallbackFile("");
    }
    void load(const char* name) { ASSERT_TRUE(LoadTranslationFile(fixture(name))); }
};

}  // namespace

// Without a table every lookup returns its input unchanged and no rows exist. Dates come out
// day/month/year with no leading zeros: 2024, 3, 7 gives "7/3/2024".
TEST_F(TranslationTest, WithoutATableEveryTextStaysPortuguese) {
    FreeTranslationTable();
    EXPECT_FALSE(TranslationTableLoaded());
    EXPECT_EQ(TranslatePair("Abrir", "Open"), "Abrir");
    EXPECT_EQ(TranslateText("Abrir"), "Abrir");
    EXPECT_EQ(UntranslateText("Open"), "Open");
    EXPECT_EQ(GetDateFormatPattern(), "dd/mm/yyyy");
    EXPECT_EQ(FormatDateParts(2024, 3, 7), "7/3/2024");
    EXPECT_EQ(FormatDateParts(2024, 13, 40), "40/13/2024");  // nothing clamped
    EXPECT_EQ(TranslationRows(), nullptr);
    EXPECT_TRUE(ConfirmOutsideAccess("/etc/passwd"));
}

TEST_F(TranslationTest, RowsHoldFourShortStringsCutAt63) {
    load("partial.dat");
    EXPECT_TRUE(TranslationPartialMode());
    EXPECT_EQ(TranslationCharset(), 0);
    TIMem32* rows = TranslationRows();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->tagName, "mem171");
    EXPECT_EQ(rows->elementSize, 256);
    // Every line with a ";" is a row; "@GENERAL", "CHARTSET=" and a line
    // without separator are not.
    ASSERT_EQ(rows->count, 12);
    EXPECT_EQ(TranslationRowField(0, TranslationField::Source), "arquivo");
    EXPECT_EQ(TranslationRowField(3, TranslationField::Source), "Abrir");
    EXPECT_EQ(TranslationRowField(3, TranslationField::Translation), "Open");  // later fields ignored
    EXPECT_EQ(TranslationRowField(4, TranslationField::Translation), "");
    // Lower-cased source (accents kept, 1252 case), translation lower-cased
    // in its ASCII letters only.
    EXPECT_EQ(TranslationRowField(8, TranslationField::Source), "Relat\xF3rio");
    EXPECT_EQ(TranslationRowField(8, TranslationField::SourceLower), "relat\xF3rio");
    EXPECT_EQ(TranslationRowField(8, TranslationField::TranslationLower), "r\xC9sum\xC9");
    const std::string longSource = TranslationRowField(7, TranslationField::Source);
    EXPECT_EQ(longSource.size(), 63u);
    EXPECT_EQ(longSource.substr(0, 6), "Ajuste");
    // The stored bytes: a length byte then the characters, 64 bytes a field.
    const auto* row = static_cast<const unsigned char*>(rows->GetItem(3));
    // In row 3 the source starts at byte 0 and the translation at byte 128, each led by its length
    // byte.
    EXPECT_EQ(row[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(row + 1), 5), "Abrir");
    EXPECT_EQ(row[128], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(row + 129), 4), "Open");
}

// Lookup rules in partial mode, shown case by case: the match ignores case, drops '&' marks and
// trims spaces. An exact row is tried first, and otherwise the longest row found inside the text
// replaces the whole text. A source of three characters, or a row with an empty translation,
// matches only the whole text.
TEST_F(TranslationTest, PartialModeLookups) {
    load("partial.dat");
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"arquivo", "file"},
        {"ARQUIVO", "file"},                  // case-blind
        {"Abrir arquivo", "file"},            // the longest row inside the text, whole text replaced
        {"Abrir", "Open"},
        {"&Abrir", "Open"},                   // accelerator marks ignored
        {"  Ab&rir ", "Open"},                // trimmed after the first mark
        {"abc", "xyz"},                       // exact rows of any length
        {"abcd", "abcd"},                     // 3 characters never match inside
        {"Salvar como", "Save as"},           // an exact row wins over the partial one
        {"Salvar tudo", "Save"},
        {"Fechar", ""},                       // an exact row with an empty translation
        {"Fechar janela", "Fechar janela"},   // ... which never matches inside
        {"Configura\xE7\xE3o", "Settings"},   // an accented source now matches
        {"Configuracao", "Settings"},
        {"CONFIGURA\xC7\xC3O", "Settings"},
        {"Relatorio", "R\xC9SUM\xC9"},
        {"Desconhecido", "Desconhecido"},
    };
    // Each failure message names the input text, so a failing case can be found among the others.
    for (const Case& c : cases) EXPECT_EQ(TranslateText(c.text), c.expected) << c.text;
    // A 70-character source is stored cut at 63: the text matches inside.
    const std::string longText = "Ajuste" + std::string(64, 'x');
    EXPECT_EQ(TranslateText(longText), "Long");
}

// In partial mode the table's translation wins over the English given. With no row the English is
// used, and an empty English or an empty table translation falls back to the text.
TEST_F(TranslationTest, TranslatePairByMode) {
    load("partial.dat");
    EXPECT_EQ(TranslatePair("Abrir", "Open it"), "Open");        // the table's translation
    EXPECT_EQ(TranslatePair("Desconhecido", "Unknown"), "Unknown");
    EXPECT_EQ(TranslatePair("Desconhecido", ""), "Desconhecido");  // no English: the text
    EXPECT_EQ(TranslatePair("Fechar", "Close"), "Fechar");        // an empty translation: the text

    // Loading a second file replaces the partial table without a free in between, and the mode
    // follows the new file.
    load("exact.dat");
    EXPECT_FALSE(TranslationPartialMode());
    EXPECT_EQ(TranslatePair("Abrir", "Open it"), "Open it");  // rows not consulted
    EXPECT_EQ(TranslatePair("Abrir", ""), "Abrir");
}

// exact.dat loads 4 rows and charset 238. In exact mode the '&' stays part of the key and nothing
// matches inside a longer text, but case is still ignored.
TEST_F(TranslationTest, ExactModeKeepsAcceleratorsInTheKey) {
    load("exact.dat");
    EXPECT_EQ(TranslationCharset(), 238);
    EXPECT_EQ(TranslationRows()->count, 4);
    EXPECT_EQ(TranslateText("&Sair"), "Exit");
    EXPECT_EQ(TranslateText("Sair"), "Sair");
    EXPECT_EQ(TranslateText("&Abrir"), "&Abrir");
    EXPECT_EQ(TranslateText("Abrir arquivo"), "Abrir arquivo");  // nothing inside in exact mode
    EXPECT_EQ(TranslateText("configura\xE7\xE3o"), "Settings");

    // The rows of bad_charset.dat still load and translate, while its charset reads 1, the same
    // value reported after FreeTranslationTable.
    ASSERT_TRUE(LoadTranslationFile(fixture("bad_charset.dat")));
    EXPECT_EQ(TranslationCharset(), 1);
    EXPECT_EQ(TranslateText("um"), "one");
}

// Translating back matches the row's translation without regard to case: "FILE" finds the row
// whose translation is "file" and returns that row's source.
TEST_F(TranslationTest, UntranslateKeepsReservedWords) {
    load("partial.dat");
    EXPECT_EQ(UntranslateText("FILE"), "arquivo");
    EXPECT_EQ(UntranslateText("Name"), "Nome");     // the first row translating to it
    EXPECT_EQ(UntranslateText("nome"), "nome");     // reserved, though a row gives "NOME"
    EXPECT_EQ(UntranslateText("NOME"), "NOME");
    EXPECT_EQ(UntranslateText("Identificador"), "Identificador");
    EXPECT_EQ(UntranslateText("unknown"), "unknown");
}

// The table is named tradutorgeral.dat and sits in the given folder. When the folder is named
// objs, in any letter case and with either separator, the table is in the parent instead; "objsx"
// does not count.
TEST_F(TranslationTest, TableFileBesideTheProgramOrItsParentOrTheFallback) {
    EXPECT_EQ(TranslationFileFor("/opt/app/"), "/opt/app/tradutorgeral.dat");
    EXPECT_EQ(TranslationFileFor("/opt/app/objs/"), "/opt/app/tradutorgeral.dat");
    EXPECT_EQ(TranslationFileFor("/opt/app/OBJS/"), "/opt/app/tradutorgeral.dat");
    EXPECT_EQ(TranslationFileFor("C:\\app\\Objs\\"), "C:\\app\\tradutorgeral.dat");
    EXPECT_EQ(TranslationFileFor("/opt/objsx/"), "/opt/objsx/tradutorgeral.dat");

    // The test program's folder has no table: the fallback decides.
    const std::string folder = testing_support::makeTempFolder("translation");
    SetTranslationFallbackFile(folder + "missing.dat");
    LoadTranslationTable();
    EXPECT_FALSE(TranslationTableLoaded());
    {
        // The stream is a temporary that closes at the end of its statement, so the bytes are on
        // disk before the table is loaded.
        std::ofstream(folder + "fallback.dat", std::ios::binary) << "@GENERAL\r\nSim;Yes\r\n";
    }
    SetTranslationFallbackFile(folder + "fallback.dat");
    LoadTranslationTable();
    ASSERT_TRUE(TranslationTableLoaded());
    EXPECT_TRUE(TranslationPartialMode());
    EXPECT_EQ(TranslateText("sim"), "Yes");
    FreeTranslationTable();
    EXPECT_FALSE(TranslationTableLoaded());
    EXPECT_EQ(TranslationCharset(), 1);
}

// Odd files still load. The first case is an empty file, which loads with zero rows in exact mode.
// The ";\n;;\r;a;b;c" case splits at '\n' and '\r' into three lines, each holding a ';', which
// gives 3 rows with empty fields.
TEST_F(TranslationTest, EmptyAndOddFiles) {
    const std::string folder = testing_support::makeTempFolder("translation_odd");
    struct Case {
        const char* bytes;
        int rows;
        bool partial;
    } cases[] = {
        {"", 0, false},
        {"@GENERAL", 0, true},
        {"x;y\r\n@GENERAL\r\n", 1, false},   // only a first line selects partial mode
        {";\n;;\r;a;b;c", 3, false},          // empty sources and translations
        {"chartset=5;x\n", 1, false},         // not the exact prefix: an entry
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = folder + std::to_string(n++) + ".dat";
        std::ofstream(path, std::ios::binary) << c.bytes;
        ASSERT_TRUE(LoadTranslationFile(path));
        EXPECT_EQ(TranslationRows()->count, c.rows) << c.bytes;
        EXPECT_EQ(TranslationPartialMode(), c.partial) << c.bytes;
    }
    // The failed load also drops the table the loop loaded last, so afterwards no table is loaded
    // at all.
    EXPECT_FALSE(LoadTranslationFile(folder + "none.dat"));
    EXPECT_FALSE(TranslationTableLoaded());
}

// With a table loaded, the date pattern comes from formatSettings().shortDateFormat. Each line of
// dates.txt reads "year month day expected", and more than 5 checked lines are required so that an
// empty or missing fixture fails.
TEST_F(TranslationTest, DatesWithATableMatchPythonsDatetime) {
    ScopedFormatSettings settings;
    formatSettings().shortDateFormat = "dd/mm/yyyy";
    load("exact.dat");
    EXPECT_EQ(GetDateFormatPattern(), "dd/mm/yyyy");
    std::ifstream in(fixture("dates.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int y = 0, m = 0, d = 0;
        std::string expected;
        fields >> y >> m >> d >> expected;
        EXPECT_EQ(FormatDateParts(y, m, d), expected) << line;
        ++checked;
    }
    EXPECT_GT(checked, 5);
    formatSettings().shortDateFormat = "yyyy-mm-dd";
    EXPECT_EQ(GetDateFormatPattern(), "yyyy-mm-dd");
    // With "yyyy-mm-dd" the parts are zero-padded, unlike the "7/3/2024" output when no table is
    // loaded.
    EXPECT_EQ(FormatDateParts(2024, 3, 7), "2024-03-07");
}

TEST_F(TranslationTest, RandomTablesAndTextsStayWithinTheirFields) {
    // Random bytes as the table file (separators, line ends and accents
    // likely), then random lookups in both directions.
    const std::string folder = testing_support::makeTempFolder("translation_random");
    // A fixed seed makes every round repeatable. next() keeps bits 16 to 30 of a 32-bit linear
    // congruential step, a value from 0 to 32767: from seed 12345 the first call gives 21468. The
    // first randomText(2000) therefore writes 21468 % 2000 = 1468 bytes.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const char alphabet[] = ";;;\r\n&  aAbB\xE7\xC7\xE3\xC3\xF3@GENERALCHARTSET=0123456789";
    auto randomText = [&](int maxLength) {
        std::string s;
        const int n = static_cast<int>(next() % static_cast<unsigned>(maxLength));
        for (int i = 0; i < n; ++i)
            s.push_back(next() % 4 == 0 ? static_cast<char>(next() & 0xFF) : alphabet[next() % (sizeof alphabet - 1)]);
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        const std::string path = folder + "t.dat";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << randomText(2000);
        ASSERT_TRUE(LoadTranslationFile(path));
        // Every field of every row must stay within 63 bytes whatever the file holds. The lookups
        // below are only required to return.
        for (int i = 0; i < TranslationRows()->count; ++i)
            for (TranslationField f : {TranslationField::Source, TranslationField::SourceLower,
                                       TranslationField::Translation, TranslationField::TranslationLower})
                EXPECT_LE(TranslationRowField(i, f).size(), 63u);
        for (int i = 0; i < 20; ++i) {
            const std::string text = randomText(120);
            TranslateText(text);
            TranslatePair(text, "x");
            UntranslateText(text);
        }
    }
}
