// Columns of the code fields: every build gives exactly Python's slices of
// the table file; loading versus rebuilding by the file tests; a cancelled
// build leaves nothing later loads trust; reads and writes keep columns in
// step; the readers and the code arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "database/table_component.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "tests/database/table_test_support.h"

using database::TLbancox;
using database::TAutoMontagem;
using namespace table_tests;
namespace fs = std::filesystem;

namespace {

// Turns each byte into two lowercase hex digits, high half first, so 0xA5 becomes "a5". Columns in
// memory, column files and the script's output can then be compared as text.
std::string hexOf(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The whole file in hex, in the same form as each line that pythonSlices returns. A file of 84
// bytes gives 168 digits.
std::string hexOfFile(const std::string& path) {
    std::string bytes = readFileBytes(path);
    return hexOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Drops any mix of trailing "\n" and "\r", so a line of the script's output compares equal to
// hexOf text whatever line end it came with.
std::string trimmedLine(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Four fields, but only the first three are named as code fields in openWithColumns. OBS has no
// column, which is why ponteirodocodigo2("OBS", 0) must give null.
const std::vector<std::string> kDecl = {"CODIGO:LONGINT;Codigo", "NOME:STRING;[6]Nome", "VALOR:DOUBLE;Valor",
                                        "OBS:STRING;[3]"};

// A table of n records written by the engine, closed.
void writeTable(const std::string& path, int n) {
    // Every table here is built through the engine itself, so header size and record length come
    // from its own layout and never from numbers in the test.
    TLbancox t;
    t.SetNome(path);
    t.SetVariaveis(lines(kDecl));
    t.FazLista();
    t.Abre();
    // Record i holds CODIGO i*7-50, so codes start negative at -50. NOME is "n" plus i%1000, so
    // record 4999 reads "n999". VALOR is i*0.5, so record 3 holds 1.5.
    for (int i = 0; i < n; ++i) {
        t.SetFieldInt("CODIGO", i * 7 - 50);
        t.SetFieldText("NOME", "n" + std::to_string(i % 1000));
        t.SetFieldFloat("VALOR", i * 0.5);
        t.SetFieldText("OBS", "x");
        // Positioning at Registros, one past the last record, makes Grava add a record instead of
        // overwriting one.
        t.Posicao = t.Registros;
        t.Grava();
    }
    t.Fecha();
}

// The field list must be built by FazLista before the code fields are named. The names are given
// in mixed case ("codigo", "Nome"), so matching them to the declared fields ignores case.
// AutoMontagem and manterindiceporcodigo are set before Abre because the open acts on them.
void openWithColumns(TLbancox& t, const std::string& path, std::uint8_t autoMontagem, bool keep = true) {
    t.SetNome(path);
    t.SetVariaveis(lines(kDecl));
    t.FazLista();
    t.SetCampocodigos(lines({"codigo", "Nome", "VALOR"}));
    t.AutoMontagem = autoMontagem;
    t.manterindiceporcodigo = keep;
    t.Abre();
}

// The three code fields' offsets and sizes by the declarations above.
constexpr int kOffsets[] = {0, 4, 11};
// Entry k belongs to code field k and to column file .Ik. Each offset is the previous offset plus
// its size (0+4=4, 4+7=11), so the three fields lie back to back.
constexpr int kSizes[] = {4, 7, 8};

// Python's slices of the table file for the three code fields, one call
// (starting Python is slow on a busy machine).
std::vector<std::string> pythonSlices(const TLbancox& t, const std::string& path) {
    // The command reads "slices <path> <HeaderSize> <TamReg> 0:4 4:7 11:8". The script gets the
    // header size and record length so it can find each record itself.
    std::string args = "slices " + path + " " + std::to_string(t.HeaderSize) + " " + std::to_string(t.TamReg);
    for (int k = 0; k < 3; ++k) args += " " + std::to_string(kOffsets[k]) + ":" + std::to_string(kSizes[k]);
    std::vector<std::string> out;
    std::string text = checkScript(args);
    std::size_t start = 0;
    // Takes at most three lines. Output without a final newline ends the loop at its last line.
    // The resize pads with empty strings when fewer lines came, so expected[k] never goes out of
    // range and a missing line shows as a mismatch.
    while (out.size() < 3) {
        std::size_t end = text.find('\n', start);
        out.push_back(trimmedLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    out.resize(3);
    return out;
}

// The same slices cut here, for the checks between the Python ones.
std::string slicesHere(const TLbancox& t, const std::string& path, int k) {
    // Steps from HeaderSize in TamReg strides and stops when a whole record no longer fits, so a
    // partial record at the end is ignored. For 10 records and k=0 this joins 10*4=40 bytes into
    // 80 hex digits.
    std::string bytes = readFileBytes(path);
    std::string out;
    for (std::size_t at = static_cast<std::size_t>(t.HeaderSize); at + static_cast<std::size_t>(t.TamReg) <= bytes.size();
         at += static_cast<std::size_t>(t.TamReg))
        out += bytes.substr(at + static_cast<std::size_t>(kOffsets[k]), static_cast<std::size_t>(kSizes[k]));
    return hexOf(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
}

// ("/t/", "CLI", 2) gives "/t/CLI.I2". Callers pass the base already upper-cased, as
// ColumnFileName spells it.
std::string columnPath(const std::string& dir, const std::string& base, int k) {
    return dir + base + ".I" + std::to_string(k);
}

// The name is cut at the first dot of the file name, and it and the extension are upper-cased:
// "Cli.v2.lbx" gives CLI.I1. A name without a dot leaves an empty base, "/D/.I0". A leading part
// between percent signs keeps its spelling.
TEST(ColumnFiles, NamesFollowTheTableUpToItsFirstDot) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"C:\\DADOS\\CLIENTES.LBX", "I2", "C:\\DADOS\\CLIENTES.I2"},
        {"c:\\dados\\clientes.lbx", "I0", "C:\\DADOS\\CLIENTES.I0"},
        {"/d/Cli.v2.lbx", "I1", "/D/CLI.I1"},
        {"/d/Tab.lbx", "I_Codigo", "/D/TAB.I_CODIGO"},
        {"/d/SEMPONTO", "I0", "/D/.I0"},
        {"%APP%dados\\cli.lbx", "I0", "%APP%DADOS\\CLI.I0"},
        {"%app%dados\\cli.lbx", "I0", "%app%DADOS\\CLI.I0"},  // no marker: a folder of that name
        {"%WinDir%\\cli.lbx", "I3", "%WinDir%\\CLI.I3"},
    };
    for (const auto& [table, ext, expected] : cases) EXPECT_EQ(expected, TLbancox::ColumnFileName(table, ext));
    // The columns lie beside the table, whichever way the name is spelt.
    for (const char* table : {"%APP%dados\\cli.lbx", "%app%dados\\cli.lbx", "%App%\\cli.lbx", "%WINDIR%cli.lbx"})
        EXPECT_EQ(platform::upperText(platform::folderPart(platform::resolvePath(table))),
                  platform::upperText(platform::folderPart(platform::resolvePath(TLbancox::ColumnFileName(table, "I0")))))
            << table;
}

// The same column is built three ways and must come out byte for byte as the script cuts it. 5000
// records are enough to span more than one run of the one-pass read.
TEST(ColumnFiles, EveryBuildEqualsSlicesOfTheTableFile) {
    std::string dir = testing_support::makeTempFolder("col_builds");
    std::string path = dir + "CLI.LBX";
    writeTable(path, 5000);  // more than one run of the one-pass read
    TLbancox t;
    openWithColumns(t, path, static_cast<std::uint8_t>(TAutoMontagem::PorExistencia), false);
    ASSERT_EQ(5000, t.Registros);
    std::vector<std::string> expected = pythonSlices(t, path);
    // Treats column k as Registros contiguous slots starting at record 0. Column 1 is then 5000*7
    // = 35000 bytes.
    auto inMemory = [&](int k) { return hexOf(t.ponteirodocodigo(k, 0), static_cast<std::size_t>(t.Registros * kSizes[k])); };

    t.montaindiceporcodigos();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(expected[k], inMemory(k)) << "per column, column " << k;
    EXPECT_FALSE(fs::exists(columnPath(dir, "CLI", 0)));  // built in memory only

    // The one-pass build fills memory and also writes all three column files.
    t.montaindiceporcodigototal();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(expected[k], inMemory(k)) << "one pass, column " << k;
        EXPECT_EQ(expected[k], hexOfFile(columnPath(dir, "CLI", k))) << "one pass, file " << k;
    }

    // The mapped build keeps the table open but deletes the column files.
    t.montaindiceporcodigosMap();
    EXPECT_TRUE(t.Aberto());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(expected[k], inMemory(k)) << "mapped, column " << k;
    EXPECT_FALSE(fs::exists(columnPath(dir, "CLI", 0)));  // the build starts by deleting the old file

    // Opened with keep set after the files were deleted, so the PorExistencia test at open
    // rebuilds all three files.
    TLbancox fresh;
    openWithColumns(fresh, path, static_cast<std::uint8_t>(TAutoMontagem::PorExistencia));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(expected[k], hexOfFile(columnPath(dir, "CLI", k))) << "at open, file " << k;
    std::string text;
    // NOME's 7-byte slot reads back without its unused tail: "n999".
    fresh.leindicestring(1, 4999, text);
    EXPECT_EQ("n999", text);
    fresh.leindicestring(2, 3, text);
    EXPECT_EQ("1.5", text);  // a DOUBLE column reads as its number
    // A negative field index gives empty text. Record 5000 equals Registros and so lies past the
    // end, giving null. A lookup by field name ignores case.
    fresh.leindicestring(-1, 0, text);
    EXPECT_EQ("", text);
    EXPECT_EQ(nullptr, fresh.ponteirodocodigo(0, 5000));
    EXPECT_NE(nullptr, fresh.ponteirodocodigo2("nome", 4999));
    EXPECT_EQ(nullptr, fresh.ponteirodocodigo2("OBS", 0));
}

TEST(ColumnFiles, LoadOrRebuildByTheFileTests) {
    std::string dir = testing_support::makeTempFolder("col_tests");
    std::string path = dir + "T.LBX";
    writeTable(path, 20);
    // Both load tests together: the column must exist and must match the table's size.
    auto both = static_cast<std::uint8_t>(static_cast<int>(TAutoMontagem::PorExistencia) |
                                          static_cast<int>(TAutoMontagem::PorTamanho));
    TLbancox first;
    openWithColumns(first, path, both);
    // 20 records of a 4-byte code make an 80-byte file.
    ASSERT_EQ(20u * 4, fs::file_size(columnPath(dir, "T", 0)));

    TLbancox second;  // another table on the same file appends
    second.SetNome(path);
    second.SetVariaveis(lines(kDecl));
    second.FazLista();
    second.Abre();
    second.SetFieldInt("CODIGO", 999);
    second.Posicao = second.Registros;
    second.Grava();
    second.Fecha();

    // The table grew behind first's back, so the size test reloads the column: 21*4 = 84 bytes.
    first.leindiceporcodigo(0);
    EXPECT_EQ(21u * 4, fs::file_size(columnPath(dir, "T", 0)));
    EXPECT_EQ(pythonSlices(first, path)[0], hexOfFile(columnPath(dir, "T", 0)));
    // The codes from writeTable for 20 records reach at most 19*7-50 = 83, so 999 can only come
    // from the appended record.
    EXPECT_EQ(999, first.MaiorLongint("CODIGO"));

    // A column file written by someone else is loaded as it stands when the
    // tests pass, and seen as changed.
    std::string other(21 * 4, '\0');
    // The file has the expected size, 84 bytes, so it passes the tests and is loaded as it stands.
    // Its first byte, 5, becomes the first byte of record 0's code.
    other[0] = 5;
    writeFileBytes(columnPath(dir, "T", 0), other);
    // Reports the column file as changed since the last load; after the reload it no longer is.
    EXPECT_TRUE(first.precisalercodigos());
    first.leindiceporcodigo(0);
    EXPECT_EQ(5, *first.ponteirodocodigo(0, 0));
    EXPECT_FALSE(first.precisalercodigos());

    // Without tests a missing column file is created empty.
    fs::remove(columnPath(dir, "T", 2));
    // With no load test at all, a missing file is created empty rather than rebuilt. The column
    // then has no slot for record 0.
    first.AutoMontagem = 0;
    first.leindiceporcodigo(2);
    EXPECT_TRUE(fs::exists(columnPath(dir, "T", 2)));
    EXPECT_EQ(0u, fs::file_size(columnPath(dir, "T", 2)));
    EXPECT_EQ(nullptr, first.ponteirodocodigo(2, 0));
}

TEST(ColumnFiles, ACancelledOnePassBuildLeavesNothingTrusted) {
    std::string dir = testing_support::makeTempFolder("col_cancel");
    std::string path = dir + "T.LBX";
    writeTable(path, 100);
    auto both = static_cast<std::uint8_t>(static_cast<int>(TAutoMontagem::PorExistencia) |
                                          static_cast<int>(TAutoMontagem::PorTamanho));
    TLbancox t;
    openWithColumns(t, path, both, false);
    std::vector<std::int32_t> phases;
    // For 100 records the callback sees tipo 1 and a maximum of 99. Setting cancela at position 10
    // stops the build.
    t.OnProcesso = [&](TLbancox*, std::int32_t tipo, std::int32_t ps, std::int32_t mx, bool& cancela) {
        EXPECT_EQ(1, tipo);
        EXPECT_EQ(99, mx);
        phases.push_back(ps);
        if (ps == 10) cancela = true;
    };
    t.montaindiceporcodigototal();
    EXPECT_TRUE(t.Cancelled());
    EXPECT_EQ(0, phases.front());
    EXPECT_EQ(99, phases.back());  // the end is still reported
    for (int k = 0; k < 3; ++k) {
        // The cancelled build leaves neither a file nor a column in memory.
        EXPECT_FALSE(fs::exists(columnPath(dir, "T", k))) << k;
        EXPECT_EQ(nullptr, t.ponteirodocodigo(k, 50)) << k;
    }
    t.OnProcesso = nullptr;
    t.leindiceporcodigo(0);  // the next load rebuilds the whole column
    EXPECT_EQ(pythonSlices(t, path)[0], hexOfFile(columnPath(dir, "T", 0)));
}

// A column built while files may not grow past a few hundred bytes (a full
// disk) is never left short for the next open to trust: its file is whole or
// gone, and the table reports error 2.
TEST(ColumnFiles, AColumnCutShortByAFullDiskIsNeverTrusted) {
    const std::string dir = testing_support::makeTempFolder("col_full");
    const std::string path = dir + "BIG.LBX";
    {
        TLbancox t;
        t.SetNome(path);
        t.SetVariaveis(lines(kDecl));
        t.FazLista();
        t.Abre();
        // Codes 1000 to 1199, one per record.
        for (std::int32_t i = 0; i < 200; ++i) {
            t.SetFieldInt("CODIGO", 1000 + i);
            t.Adiciona();
        }
        ASSERT_EQ(0, t.Erro);
    }
    {
        TLbancox t;
        FileSizeLimit fullDisk(600);  // the CODIGO column needs 800 bytes
        openWithColumns(t, path, static_cast<std::uint8_t>(TAutoMontagem::PorExistencia));
        // Error 2 reports the column that could not be written whole.
        EXPECT_EQ(2, t.Erro);
    }
    // The short file is removed, and no temporary file whose name holds "$$" is left behind.
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(fs::exists(columnPath(dir, "BIG", k))) << k;
    EXPECT_TRUE(filesNamed(dir, "$$").empty());
    // The size limit ended with its scope, so this open rebuilds the columns in full.
    TLbancox again;
    openWithColumns(again, path, static_cast<std::uint8_t>(TAutoMontagem::PorExistencia));
    std::int32_t wanted = 1150;
    // Code 1150 is found at record 150, that is 1150-1000.
    EXPECT_EQ(150, again.achacampogenerico(0, "CODIGO", reinterpret_cast<std::uint8_t*>(&wanted), 0));
    EXPECT_EQ(1199, again.MaiorLongint("CODIGO"));
    EXPECT_EQ(0, again.Erro);
    // 200 codes of 4 bytes.
    EXPECT_EQ(800u, readFileBytes(columnPath(dir, "BIG", 0)).size());
}

TEST(ColumnFiles, ProgressIsReportedOnlyWhenAllowed) {
    std::string dir = testing_support::makeTempFolder("col_progress");
    std::string path = dir + "T.LBX";
    writeTable(path, 5);
    TLbancox t;
    // No load test and keep off, so the open builds nothing.
    openWithColumns(t, path, 0, false);
    int calls = 0;
    t.OnProcesso = [&](TLbancox*, std::int32_t, std::int32_t, std::int32_t, bool& cancela) {
        ++calls;
        cancela = true;
    };
    // With progress reporting off, the callback that would cancel is never called, so the column
    // is built whole: 5 records * 4 = 20 bytes.
    t.FazProcessoMesmo = false;
    t.montaindiceporcodigo(0);
    EXPECT_EQ(0, calls);
    EXPECT_EQ(slicesHere(t, path, 0), hexOf(t.ponteirodocodigo(0, 0), 20));
    t.FazProcessoMesmo = true;
    t.montaindiceporcodigo(1);  // cancelled before it starts
    EXPECT_EQ(1, calls);
}

TEST(ColumnFiles, ReadsAndWritesKeepColumnsInStep) {
    std::string dir = testing_support::makeTempFolder("col_step");
    std::string path = dir + "T.LBX";
    writeTable(path, 10);
    TLbancox t;
    openWithColumns(t, path, static_cast<std::uint8_t>(TAutoMontagem::PorExistencia));
    // Adds record 10 with code 1234 and name "novo". Each column file must take in the new slot.
    t.SetFieldInt("CODIGO", 1234);
    t.SetFieldText("NOME", "novo");
    t.Posicao = t.Registros;
    t.Grava();
    ASSERT_EQ(0, t.Erro);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(slicesHere(t, path, k), hexOfFile(columnPath(dir, "T", k))) << k;

    TLbancox other;  // changes record 3 behind the first table's back
    other.SetNome(path);
    other.SetVariaveis(lines(kDecl));
    other.FazLista();
    other.Abre();
    other.Posicao = 3;
    other.Le();
    other.SetFieldText("NOME", "mudou");
    other.Grava();
    other.Fecha();
    // Reading record 3 again takes in the other table's change: the column gives "mudou", and the
    // files match the script again.
    t.Posicao = 3;
    t.Le();
    std::string text;
    t.leindicestring(1, 3, text);
    EXPECT_EQ("mudou", text);
    std::vector<std::string> python = pythonSlices(t, path);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(python[k], hexOfFile(columnPath(dir, "T", k))) << k;

    // A lookup through a column leaves the record being edited alone.
    t.Posicao = 0;
    t.Le();
    t.SetFieldText("NOME", "edit");
    // Reads record 3's NOME through the column while record 0 is being edited. The edit buffer
    // still holds "edit".
    t.lecampostring("NOME", 3, text);
    EXPECT_EQ("mudou", text);
    t.GetFieldText("NOME", text);
    EXPECT_EQ("edit", text);

    // Fills the current fields from record 10's column slots, the record added above.
    t.leindicesparacampo(10);
    t.GetFieldText("CODIGO", text);
    EXPECT_EQ("1234", text);
    t.GetFieldText("NOME", text);
    EXPECT_EQ("novo", text);
}

TEST(ColumnFiles, ColumnFilesAreFoundByOneNameEverywhere) {
    std::string dir = testing_support::makeTempFolder("col_names");
    std::string path = dir + "Cli.v2.lbx";
    writeTable(path, 4);
    TLbancox t;
    openWithColumns(t, path, static_cast<std::uint8_t>(TAutoMontagem::PorExistencia));
    // Appending grows all three column files under the one name CLI.
    t.Posicao = t.Registros;
    t.Grava();
    std::vector<std::string> files;
    // Stamp files are skipped, so only the table and its columns are listed.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() != ".stamp") files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ((std::vector<std::string>{"CLI.I0", "CLI.I1", "CLI.I2", "Cli.v2.lbx"}), files);
    EXPECT_EQ(slicesHere(t, path, 0), hexOfFile(dir + "CLI.I0"));
    // Removes the column files and leaves the table closed.
    EXPECT_TRUE(t.EliminaIndices());
    EXPECT_FALSE(t.Aberto());
    files.clear();
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() != ".stamp") files.push_back(e.path().filename().string());
    EXPECT_EQ((std::vector<std::string>{"Cli.v2.lbx"}), files);
}

TEST(ColumnFiles, CodeArithmetic) {
    std::string dir = testing_support::makeTempFolder("col_codes");
    TLbancox t;
    t.SetNome(dir + "N.LBX");
    // One 4-byte code field, kept as a column while records are written.
    t.SetVariaveis(lines({"N:LONGINT;"}));
    t.FazLista();
    t.SetCampocodigos(lines({"N"}));
    t.manterindiceporcodigo = true;
    t.Abre();
    // With no record the answer is -1.
    EXPECT_EQ(-1, t.proximoindice(0, 0, 7));  // no record
    // Codes 1, 2 and 4 leave a gap at 3.
    for (std::int32_t v : {1, 2, 4}) {
        t.SetFieldInt("N", v);
        t.Posicao = t.Registros;
        t.Grava();
    }
    const std::tuple<int, int, int> cases[] = {
        {2, 1, 3}, {2, 4, -1}, {2, -2, -2}, {1, 0, 5}, {1, 9, 10}, {0, 9, 2}, {-1, 0, 0}, {3, 0, 0},
    };
    // Tipos -1 and 3, outside 0 to 2, give 0 here. Tipo 1 gives 5 from 0 and 10 from 9, which is
    // one past the larger of a and the highest code, 4.
    for (const auto& [tipo, a, expected] : cases) EXPECT_EQ(expected, t.proximoindice(tipo, 0, a)) << tipo << " " << a;
}

}  // namespace
