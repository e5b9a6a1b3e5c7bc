// The INI built-ins: files written here read back by Python's configparser
// and the reverse, the short forms on "DEF.INI", argument counts and write
// failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "builtin_test_support.h"
#include "foundation/ini_file.h"
#include "platform/files/paths.h"
#include "python_support.h"
#include "script/ini_builtins.h"
#include "tests/support/test_paths.h"

using builtin_test::KeptProgramFile;
using builtin_test::Outcome;
using python_test::pythonLines;
using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

// Each test gets a fresh temporary folder, removed with everything in it afterwards, and call
// reaches only CallIniBuiltin, so a name from another family comes back untaken here.
class IniBuiltins : public ::testing::Test {
protected:
    void SetUp() override { folder = testing_support::makeTempFolder("ini_builtins"); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // With perg set the tests read the declaration instead of a result: tipo is 1 for a text
    // result and 0 for a number, and operacao is 1 for a function and 0 for a statement.
    Outcome call(const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
        return builtin_test::callFamily(&script::CallIniBuiltin, nome, args, perg);
    }
    std::string folder;
};

TEST_F(IniBuiltins, WrittenValuesReadByConfigparserAndBack) {
    std::string file = folder + "setup.ini";
    call("INI.WRITESTRING", {file, "GERAL", "Porta", "COM2"});
    call("INI.WRITENUMBER", {file, "GERAL", "Taxa", "9600"});
    // The section name "Rede" is mixed case, and the value carries a byte above 127, so the round
    // trip checks both the case and the encoding.
    call("INI.WRITESTRING", {file, "Rede", "Nome", "sala \xE7 1"});
    // RawConfigParser does no interpolation, and optionxform = str keeps key case as written; the
    // program then writes a "Python" section, with a comma decimal, back into the same file, so
    // the reads below see entries from both sides.
    std::string program =
        "import configparser, sys\n"
        "c = configparser.RawConfigParser(); c.optionxform = str\n"
        "c.read(sys.argv[1], encoding='cp1252')\n"
        "print(c['GERAL']['Porta']); print(c['GERAL']['Taxa']); print(c['Rede']['Nome'].encode('cp1252').hex())\n"
        "c['Python'] = {'Valor': '3,5', 'Texto': 'de fora'}\n"
        "c.write(open(sys.argv[1], 'w', encoding='cp1252'))\n";
    std::vector<std::string> lines = pythonLines(program, {file});
    // The assertion stops the test before lines[2] is indexed when Python printed fewer lines.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "COM2");
    EXPECT_EQ(lines[1], "9600");
    EXPECT_EQ(lines[2], "73616c6120e72031");  // "sala \xE7 1" byte for byte

    EXPECT_EQ(call("INI.READSTRING", {file, "python", "texto"}).entrada, "de fora");  // names without case
    // "3,5" was written by Python, so the comma decimal must be accepted when read back as a
    // number.
    EXPECT_EQ(call("INI.READNUMBER", {file, "Python", "Valor"}).retorno, 3.5);
    EXPECT_EQ(call("INI.READNUMBER", {file, "GERAL", "Taxa"}).retorno, 9600);
    EXPECT_EQ(call("INI.READSTRING", {file, "GERAL", "Porta"}).entrada, "COM2");
    // A fourth argument is the default returned when the key is absent; 113 shows that the default
    // is parsed as a number too, with a comma: "7,25" gives 7.25.
    EXPECT_EQ(call("INI.READSTRING", {file, "GERAL", "Nada", "padrao"}).entrada, "padrao");
    EXPECT_EQ(call("INI.READNUMBER", {file, "GERAL", "Nada", "7,25"}).retorno, 7.25);
}

TEST_F(IniBuiltins, WrongCountsReadNothingAndLeaveTheFileAlone) {
    std::string file = folder + "counts.ini";
    // The file holds CRLF lines and is compared byte for byte, so any rewrite by a malformed call,
    // even one with the same content, would show.
    writeFileBytes(file, "[A]\r\nk=v\r\n");
    call("INI.WRITESTRING", {file, "A", "k"});
    call("INI.WRITESTRING", {file, "A", "k", "w", "x"});
    call("INI.WRITENUMBER", {file, "A", "k"});
    call("INI.WRITEDEF", {"k"});
    EXPECT_EQ(readFileBytes(file), "[A]\r\nk=v\r\n");
    EXPECT_EQ(call("INI.READSTRING", {file, "A"}).entrada, "");
    EXPECT_EQ(call("INI.READSTRING", {file, "A", "k", "d", "e"}).entrada, "");
    // READNUMBER with only file and section takes no action, so entrada stays empty.
    Outcome number = call("INI.READNUMBER", {file, "A"});
    EXPECT_EQ(number.entrada, "");
    EXPECT_EQ(number.retorno, -7);  // left as it was
    EXPECT_EQ(call("INI.READDEF", {"k", "d", "e"}).entrada, "");
}

TEST_F(IniBuiltins, NamesWithoutAFolderAreInTheProgramFolder) {
    KeptProgramFile kept("c40_ini_builtins_test.ini");
    EXPECT_EQ(call("INI.READSTRING", {"c40_ini_builtins_test.ini", "GERAL", "Porta"}).entrada, "");
    writeFileBytes(kept.path, "[GERAL]\r\nPorta=COM3\r\n");
    EXPECT_EQ(call("INI.READSTRING", {"c40_ini_builtins_test.ini", "GERAL", "Porta"}).entrada, "COM3");
    // ReadProgramIni finds the same bare-named file in the program folder and matches
    // "geral"/"porta" without case.
    EXPECT_EQ(script::ReadProgramIni("c40_ini_builtins_test.ini", "geral", "porta", "x"), "COM3");
    EXPECT_EQ(script::ReadProgramIni("c40_missing.ini", "geral", "porta", "x"), "x");
    // "%APP%" is no marker here: it stays part of the name.
    call("INI.WRITESTRING", {folder + "%APP%a.ini", "S", "k", "1"});
    EXPECT_TRUE(platform::fileExists(folder + "%APP%a.ini"));
}

TEST_F(IniBuiltins, ShortFormsUseDefIni) {
    KeptProgramFile kept("DEF.INI");
    EXPECT_EQ(call("INI.READDEF", {"Cor"}).entrada, "");
    EXPECT_EQ(call("INI.READDEF", {"Cor", "azul"}).entrada, "azul");
    call("INI.WRITEDEF", {"Cor", "verde"});
    EXPECT_EQ(call("INI.READDEF", {"Cor"}).entrada, "verde");
    // Reading kept.path through foundation::IniFile shows that the short forms use the section
    // "DEFAULT".
    EXPECT_EQ(foundation::IniFile(kept.path).ReadString("DEFAULT", "Cor", ""), "verde");
}

TEST_F(IniBuiltins, DeclarationsAndOtherNames) {
    struct Case {
        const char* nome;
        std::int32_t tipo, operacao;
    } cases[] = {{"INI.READSTRING", 1, 1}, {"INI.WRITESTRING", 0, 0}, {"INI.READNUMBER", 0, 1},
                 {"INI.WRITENUMBER", 0, 0}, {"INI.READDEF", 1, 1},    {"INI.WRITEDEF", 0, 0}};
    for (const auto& c : cases) {
        Outcome o = call(c.nome, {"x"}, true);
        EXPECT_TRUE(o.taken && o.resp) << c.nome;
        EXPECT_EQ(o.tipo, c.tipo) << c.nome;
        EXPECT_EQ(o.operacao, c.operacao) << c.nome;
    }
    // An unlisted INI name is refused in both the query and the real call, and the bare READSTRING
    // is refused because the family needs the "INI." prefix.
    EXPECT_FALSE(call("INI.DELETE", {"x"}, true).taken);
    EXPECT_FALSE(call("INI.DELETE", {"x"}).taken);
    EXPECT_FALSE(call("READSTRING", {"x"}).taken);
}

TEST_F(IniBuiltins, AFileThatCannotBeWrittenRaises) {
    EXPECT_THROW(call("INI.WRITESTRING", {folder + "no/such/folder/x.ini", "S", "k", "v"}), foundation::IniFileError);
    // A value holding CR LF cannot stay on one line of the file and raises; 173 shows the refused
    // write created no file.
    EXPECT_THROW(call("INI.WRITESTRING", {folder + "x.ini", "S", "k", "two\r\nlines"}), foundation::IniFileError);
    EXPECT_FALSE(platform::fileExists(folder + "x.ini"));
}

}  // namespace
