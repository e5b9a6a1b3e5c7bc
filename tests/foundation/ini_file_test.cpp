#include "foundation/ini_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/ini_in_place.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "tests/support/bounded_child.h"
#include "tests/support/random_damage.h"
#include "tests/support/sync_recorder.h"
#include "tests/support/test_paths.h"

using foundation::IniFile;
using foundation::IniFileError;
using testing_support::writeFileBytes;

namespace {

// A file as people and older programs write them.
const char* const kSample =
    "top=before any section\r\n"
    "; a comment=not a key\r\n"
    "[Geral]\r\n"
    "  Porta  =  COM1  \r\n"
    "porta=second wins never\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Lone=\"\r\n"
    "NoEquals\r\n"
    "Empty=\r\n"
    "Eq=a=b\r\n"
    "Accent\xC7=\xE7\xE3o\r\n"
    "\r\n"
    "[ Spaced ]\r\n"
    "k=v\r\n"
    "[GERAL]\r\n"
    "Only=in the second section\r\n"
    "[a]b]\r\n"
    "k=last bracket closes\r\n";

TEST(IniFile, ReadsAsWindowsDoes) {
    std::string path = testing_support::makeTempFolder("ini") + "sample.ini";
    writeFileBytes(path, kSample);
    IniFile ini(path);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Geral", "Porta", "COM1"},            // blanks around name and value dropped
        {"GERAL", "PORTA", "COM1"},            // case-insensitive, first key wins
        {" geral ", " porta ", "COM1"},        // lookup names are trimmed
        {"Geral", "Quoted", "  padded  "},     // one quote pair removed
        {"Geral", "Single", "x"},
        {"Geral", "Lone", "\""},               // a single quote character stays
        {"Geral", "NoEquals", "<def>"},        // a line without "=" is no value
        {"Geral", "Empty", ""},
        {"Geral", "Eq", "a=b"},
        {"Geral", "accent\xE7", "\xE7\xE3o"},  // 1252 case folding
        {"Geral", "Only", "<def>"},            // the first [Geral] wins; the second is never seen
        {"Geral", "; a comment", "<def>"},
        {"Spaced", "k", "v"},
        {"a]b", "k", "last bracket closes"},
        {"", "top", "before any section"},     // keys before the first section
        {"Missing", "k", "<def>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected) << c.section << "/" << c.key;

    EXPECT_EQ(ini.ReadSection("geral"),
              (std::vector<std::string>{"Porta", "porta", "Quoted", "Single", "Lone", "Empty", "Eq", "Accent\xC7"}));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"", "Geral", "Spaced", "GERAL", "a]b"}));
    EXPECT_EQ(ini.ReadSectionValues("Spaced"), (std::vector<std::string>{"k=v"}));
    EXPECT_TRUE(ini.SectionExists("spaced"));
    EXPECT_FALSE(ini.SectionExists("nope"));
    EXPECT_TRUE(ini.ValueExists("Geral", "empty"));
    EXPECT_FALSE(ini.ValueExists("Geral", "NoEquals"));

    IniFile missing(path + ".none");
    EXPECT_EQ(missing.ReadString("Geral", "Porta", "dflt"), "dflt");
    EXPECT_TRUE(missing.ReadSections().empty());
}

TEST(IniFile, IntegersAndBooleans) {
    std::string path = testing_support::makeTempFolder("ini") + "n.ini";
    writeFileBytes(path,
            "[n]\nd=12\nneg= -3\nhex=$1F\nhex0x=0x10\nall=$FFFFFFFF\ntail=12a\nbig=2147483648\nmin=-2147483648\n"
            "blank=\nfalse=0\n");
    IniFile ini(path);
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"d", 12},        {"neg", -3},   {"hex", 31},  {"hex0x", 16},         {"all", -1},
                 {"tail", 77},     {"big", 77},   {"min", INT32_MIN}, {"blank", 77}, {"missing", 77}};
    for (const Case& c : cases) EXPECT_EQ(ini.ReadInteger("n", c.key, 77), c.expected) << c.key;
    EXPECT_TRUE(ini.ReadBool("n", "d", false));
    EXPECT_FALSE(ini.ReadBool("n", "false", true));
    EXPECT_TRUE(ini.ReadBool("n", "missing", true));

    ini.WriteFloat("n", "f", 0.1);
    ini.WriteFloat("n", "e", -1.5e-5);
    EXPECT_EQ(ini.ReadString("n", "f", ""), "0.1");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "f", 9), 0.1);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "e", 9), -1.5e-5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "d", 9), 12);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "tail", 9), 9);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "blank", 9), 9);
    ini.WriteString("n", "comma", "3,5");
    ini.WriteString("n", "nan", "nan");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "comma", 9), 9);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "nan", 9), 9);

    ini.WriteInteger("n", "w", -45);
    ini.WriteBool("n", "b", true);
    EXPECT_EQ(ini.ReadString("n", "w", ""), "-45");
    EXPECT_EQ(ini.ReadString("n", "b", ""), "1");
}

// A number has one sign at most, before its digits; anything else is text
// and gives the default, as other text does.
TEST(IniFile, FloatsTakeOneSignAtMost) {
    const std::string path = testing_support::makeTempFolder("ini") + "f.ini";
    const struct {
        const char* text;
        double expected;  // 9: the default
    } cases[] = {
        {"+1", 1},     {"-1", -1},     {"+.5", 0.5}, {"-.5e2", -50}, {"1e+2", 100}, {" -2.5 ", -2.5},
        {"+-1", 9},    {"-+1", 9},     {"++1", 9},   {"--1", 9},     {"+", 9},      {"-", 9},
        {"+ 1", 9},    {"+-.5", 9},    {"1-", 9},    {"+inf", 9},
    };
    std::string file = "[f]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) file += "k" + std::to_string(i) + "=" + cases[i].text + "\n";
    writeFileBytes(path, file);
    IniFile ini(path);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_DOUBLE_EQ(cases[i].expected, ini.ReadFloat("f", "k" + std::to_string(i), 9)) << cases[i].text;
}

// Another settings file's journal under this one's journal name (copied or
// renamed there: it names the other file) is not applied: the save is
// refused with a text that says what stands there and what to do, never to
// restore the settings file, which stays whole, from a backup; once that
// journal is gone, saves go on.
TEST(IniFile, AnotherFilesJournalUnderTheNameIsNamedNotTakenForACutSave) {
    const std::string dir = testing_support::makeTempFolder("ini_other_journal");
    const std::string other = dir + "other.ini", path = dir + "own.ini";
    const std::string journal = platform::rollbackJournalPath(path);
    const struct {
        const char* how;
        const char* others;  // the other file's bytes (of this one's size: judged by its identity alone)
    } cases[] = {{"copied", "[s]\nk=other\n"}, {"renamed", "[s]\nk=other\n"}, {"renamed, of the same size", "[s]\nk=oth\n"}};
    for (const auto& c : cases) {
        const std::string how = c.how;
        SCOPED_TRACE(how);
        writeFileBytes(other, c.others);
        writeFileBytes(path, "[s]\nk=own\n");
        // The other file's save, ended once its journal was made.
        const pid_t saver = ::fork();
        if (saver == 0) {
            platform::RollbackJournal j;
            ::_exit(j.begin(other, {{0, INT64_MAX}}) ? 0 : 1);
        }
        int status = 0;
        status = testing_support::waitForChild(saver);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string othersJournal = platform::rollbackJournalPath(other);
        if (how == "copied") {
            std::filesystem::copy_file(othersJournal, journal);
            std::filesystem::remove(othersJournal);
        } else {
            std::filesystem::rename(othersJournal, journal);
        }
        std::string said;
        try {
            IniFile(path).WriteString("s", "k", "new");
        } catch (const IniFileError& e) {
            said = e.what();
        }
        EXPECT_NE(std::string::npos, said.find("\"" + journal + "\" beside the settings file")) << said;
        EXPECT_NE(std::string::npos, said.find("journal of another file, copied or renamed there")) << said;
        EXPECT_NE(std::string::npos, said.find("may remove that journal")) << said;
        EXPECT_EQ(std::string::npos, said.find("backup")) << said;
        EXPECT_EQ("[s]\nk=own\n", testing_support::readFileBytes(path));
        ASSERT_TRUE(std::filesystem::exists(journal));
        std::filesystem::remove(journal);
        IniFile(path).WriteString("s", "k", "new");
        EXPECT_EQ("new", IniFile(path).ReadString("s", "k", ""));
    }
}

TEST(IniFile, WritesReachTheFileAndKeepEveryOtherByte) {
    std::string path = testing_support::makeTempFolder("ini") + "w.ini";
    writeFileBytes(path, "; header\r\n[A]\r\nx = 1 \r\nX=dup\r\n\r\n[B]\r\ny=2\r\n");
    IniFile ini(path);

    ini.WriteString("a", "X", "one");  // the first X, spelled as the file spells it
    EXPECT_EQ(testing_support::readFileBytes(path), "; header\r\n[A]\r\nx=one\r\nX=dup\r\n\r\n[B]\r\ny=2\r\n");

    ini.WriteString("A", "new", "v");  // after the section's last line, before the blank one
    EXPECT_EQ(testing_support::readFileBytes(path), "; header\r\n[A]\r\nx=one\r\nX=dup\r\nnew=v\r\n\r\n[B]\r\ny=2\r\n");

    ini.WriteString("C", "z", "3");  // a new section at the end
    EXPECT_EQ(testing_support::readFileBytes(path), "; header\r\n[A]\r\nx=one\r\nX=dup\r\nnew=v\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nz=3\r\n");

    // Another reader sees every write at once.
    EXPECT_EQ(IniFile(path).ReadString("c", "Z", ""), "3");

    ini.DeleteKey("A", "new");
    ini.EraseSection("B");
    EXPECT_EQ(testing_support::readFileBytes(path), "; header\r\n[A]\r\nx=one\r\nX=dup\r\n\r\n[C]\r\nz=3\r\n");
}

// Several keys in one change: a new section made once with all of them, an
// existing one changed in place and extended; a key or value that cannot be
// written, or a file that cannot, and none of them is written.
TEST(IniFile, SeveralKeysAreWrittenTogetherOrNotAtAll) {
    const std::string dir = testing_support::makeTempFolder("ini_many");
    const std::string path = dir + "m.ini";
    IniFile ini(path);
    ini.WriteStrings("D", {{"a", "1"}, {"b", "2"}, {"c", " 3 "}});
    EXPECT_EQ(testing_support::readFileBytes(path), "[D]\r\na=1\r\nb=2\r\nc=\" 3 \"\r\n");
    ini.WriteStrings("d", {{"B", "two"}, {"new", "n"}, {"a", "one"}});
    EXPECT_EQ(testing_support::readFileBytes(path), "[D]\r\na=one\r\nb=two\r\nc=\" 3 \"\r\nnew=n\r\n");

    const std::string before = testing_support::readFileBytes(path);
    EXPECT_THROW(ini.WriteStrings("D", {{"a", "kept?"}, {"b", "line\nbreak"}}), IniFileError);
    EXPECT_THROW(ini.WriteStrings("D", {{"a", "kept?"}, {"x=y", "v"}}), IniFileError);
    EXPECT_EQ(testing_support::readFileBytes(path), before);
    EXPECT_THROW(IniFile(dir + "no/such/folder.ini").WriteStrings("D", {{"a", "1"}, {"b", "2"}}), IniFileError);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// Every write reaches the medium before it returns: replaced whole (the new
// file synced, the folder after the rename) or, where the folder takes no
// new files, rewritten in place and the file synced.
TEST(IniFile, WritesAreSyncedAlsoWhenRewrittenInPlace) {
    const std::string dir = testing_support::makeTempFolder("ini_sync");
    const std::string path = dir + "s.ini";
    writeFileBytes(path, "[A]\r\nx=1\r\n");
    testing_support::SyncRecorder recorder;
    IniFile(path).WriteString("A", "x", "2");
    EXPECT_EQ(testing_support::andOldFiles(dir, {"file", "folder"}), recorder.syncs);
    // A folder that takes no new files (immutable: also for the superuser).
    if (std::system(("chattr +i '" + dir + "' 2>/dev/null").c_str()) == 0) {
        // A key added moves bytes: the record of the old ones, the new
        // bytes, the cut (foundation/ini_in_place.h), each synced.
        recorder.syncs.clear();
        IniFile(path).WriteString("A", "y", "in place");
        EXPECT_EQ((std::vector<std::string>{"file", "file", "file"}), recorder.syncs);
        EXPECT_EQ(testing_support::readFileBytes(path), "[A]\r\nx=2\r\ny=in place\r\n");
        // A value no longer than the old one: one write, one sync.
        recorder.syncs.clear();
        IniFile(path).WriteString("A", "y", "short");
        EXPECT_EQ((std::vector<std::string>{"file"}), recorder.syncs);
        EXPECT_EQ(testing_support::readFileBytes(path), "[A]\r\nx=2\r\ny=short   \r\n");
        std::system(("chattr -i '" + dir + "'").c_str());
    }
    std::filesystem::remove_all(dir);
}

TEST(IniFile, NewFilesLineEndsAndUnnamedSection) {
    std::string dir = testing_support::makeTempFolder("ini");
    IniFile fresh(dir + "fresh.ini");
    fresh.WriteString("S", "k", "v");
    EXPECT_EQ(testing_support::readFileBytes(dir + "fresh.ini"), "[S]\r\nk=v\r\n");

    writeFileBytes(dir + "lf.ini", "[S]\nk=v");  // LF lines, no final line end
    IniFile lf(dir + "lf.ini");
    lf.WriteString("S", "k2", "w");
    EXPECT_EQ(testing_support::readFileBytes(dir + "lf.ini"), "[S]\nk=v\nk2=w\n");

    writeFileBytes(dir + "top.ini", "[S]\nk=v\n");
    IniFile top(dir + "top.ini");
    top.WriteString("", "head", "h");  // the unnamed section is the top of the file
    EXPECT_EQ(testing_support::readFileBytes(dir + "top.ini"), "head=h\n[S]\nk=v\n");
    EXPECT_EQ(top.ReadString("", "HEAD", ""), "h");
}

// A file that begins with the UTF-8 signature keeps it in front: keys added
// to the unnamed section go behind it, and the first section stays one.
TEST(IniFile, Utf8SignatureStaysInFront) {
    std::string dir = testing_support::makeTempFolder("ini");
    const std::string bom = "\xEF\xBB\xBF";
    writeFileBytes(dir + "bom.ini", bom + "[S]\r\nk=v\r\n");
    IniFile ini(dir + "bom.ini");
    ini.WriteString("", "top", "t");
    EXPECT_EQ(testing_support::readFileBytes(dir + "bom.ini"), bom + "top=t\r\n[S]\r\nk=v\r\n");
    EXPECT_EQ(ini.ReadString("S", "k", "<lost>"), "v");
    EXPECT_EQ(ini.ReadString("", "top", ""), "t");
    ini.WriteString("", "top", "u");  // rewriting the first line keeps the signature once
    EXPECT_EQ(testing_support::readFileBytes(dir + "bom.ini"), bom + "top=u\r\n[S]\r\nk=v\r\n");

    // A key whose name begins with the signature's bytes reads back, in a
    // file with or without a signature of its own.
    for (const std::string& start : {std::string(), bom + "[S]\r\n"}) {
        writeFileBytes(dir + "key.ini", start);
        IniFile keys(dir + "key.ini");
        keys.WriteString("", bom + "name", "x");
        EXPECT_EQ(keys.ReadString("", bom + "name", "<lost>"), "x") << start.size();
        EXPECT_EQ(keys.ReadString("", "name", "<none>"), "<none>");
    }
}

TEST(IniFile, ValuesComeBackAsWritten) {
    std::string path = testing_support::makeTempFolder("ini") + "v.ini";
    IniFile ini(path);
    const std::string values[] = {"", " lead", "trail ", "  both  ", "\"quoted\"", "'single'", "\"", "a|b",
                                  "x=y;z", "\xE7\xE3o \x80", "[not a section]"};
    int i = 0;
    for (const std::string& v : values) ini.WriteString("V", "k" + std::to_string(i++), v);
    i = 0;
    for (const std::string& v : values) EXPECT_EQ(ini.ReadString("V", "k" + std::to_string(i++), "<def>"), v);
}

// Whatever a write accepts reads back as written: sections, keys and values
// drawn from the characters the file format gives meaning to, and a value of
// four megabytes. A refused write leaves the file as it was.
TEST(IniFile, EveryAcceptedWriteReadsBack) {
    std::string path = testing_support::makeTempFolder("ini") + "r.ini";
    IniFile ini(path);
    const std::string alphabet = "ab[];=\"' \t\x1a\xE7\x80\r\n#";
    std::mt19937 random(90);
    auto draw = [&](std::size_t most) {
        std::string s(random() % (most + 1), ' ');
        for (char& c : s) c = alphabet[random() % alphabet.size()];
        return s;
    };
    // Names compare without their blanks and without regard to case.
    auto normal = [](std::string_view name) {
        std::string n(foundation::TrimIniBlanks(name));
        for (char& c : n)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return n;
    };
    std::map<std::pair<std::string, std::string>, std::array<std::string, 3>> written;
    int accepted = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string section = draw(4), key = draw(4), value = draw(6);
        const std::string before = testing_support::readFileBytes(path);
        try {
            ini.WriteString(section, key, value);
        } catch (const IniFileError&) {
            EXPECT_EQ(testing_support::readFileBytes(path), before);
            continue;
        }
        ++accepted;
        EXPECT_EQ(ini.ReadString(section, key, "<none>"), value)
            << "section [" << section << "] key [" << key << "] value [" << value << "]";
        written[{normal(section), normal(key)}] = {section, key, value};
    }
    EXPECT_GT(accepted, 40);
    // No later write disturbed an earlier one.
    for (const auto& [name, entry] : written)
        EXPECT_EQ(ini.ReadString(entry[0], entry[1], "<none>"), entry[2])
            << "section [" << entry[0] << "] key [" << entry[1] << "]";
    const std::string large(4 << 20, 'v');
    ini.WriteString("Big", "value", large);
    EXPECT_EQ(ini.ReadString("Big", "value", ""), large);
}

TEST(IniFile, RefusesWritesThatWouldBreakTheFile) {
    std::string dir = testing_support::makeTempFolder("ini");
    std::string path = dir + "r.ini";
    writeFileBytes(path, "[S]\r\nk=v\r\n");
    IniFile ini(path);
    EXPECT_THROW(ini.WriteString("S", "k", "line\r\nb=injected"), IniFileError);
    EXPECT_THROW(ini.WriteString("S", "k", "lone\nLF"), IniFileError);
    EXPECT_THROW(ini.WriteString("S", "a=b", "v"), IniFileError);
    EXPECT_THROW(ini.WriteString("S", "[T]", "v"), IniFileError);
    EXPECT_THROW(ini.WriteString("S\n[T", "k", "v"), IniFileError);
    EXPECT_EQ(testing_support::readFileBytes(path), "[S]\r\nk=v\r\n");
    EXPECT_EQ(ini.ReadString("S", "b", "<none>"), "<none>");

    // A folder that does not exist cannot take the file.
    EXPECT_THROW(IniFile(dir + "no/such/folder.ini").WriteString("S", "k", "v"), IniFileError);
    // No temporary file is left behind by any of this.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(IniFile, FileNameRule) {
    std::string app = platform::programFolder();
    std::string win = testing_support::makeTempFolder("windir");
    platform::setWindowsFolder(win);
    writeFileBytes(win + "Sistema.INI", "[Boot]\r\nshell=explorer\r\n");

    EXPECT_EQ(foundation::ResolveIniFileName("%APP%dados.ini"), app + "dados.ini");
    EXPECT_EQ(foundation::ResolveIniFileName("dados.ini"), app + "dados.ini");
    EXPECT_EQ(foundation::ResolveIniFileName("%APP%\\dados.ini"), app + "dados.ini");
    // Markers count only at the start and in capitals.
    EXPECT_EQ(foundation::ResolveIniFileName("%app%dados.ini"), app + "%app%dados.ini");
    EXPECT_EQ(foundation::ResolveIniFileName("C:\\x\\dados.ini"), "/x/dados.ini");
    EXPECT_EQ(foundation::ResolveIniFileName(win + "a%APP%.ini"), win + "a%APP%.ini");
    // "%WINDIR%" and a plain name: that file of the Windows folder, found whatever its case.
    EXPECT_EQ(foundation::ResolveIniFileName("%WINDIR%sistema.ini"), win + "Sistema.INI");
    EXPECT_EQ(foundation::ReadIniString("%WINDIR%sistema.ini", "boot", "SHELL", ""), "explorer");

    foundation::WriteIniString("%WINDIR%novo.ini", "S", "k", "v");
    std::string value = "start";
    foundation::ReadIniString(win + "novo.ini", "S", "k", "default", value);
    EXPECT_EQ(value, "v");
    foundation::ReadIniString(win + "novo.ini", "S", "missing", "default", value);
    EXPECT_EQ(value, "default");
    platform::setWindowsFolder("");
}

// Damaged and random files: every value found reads back through its own
// key, and a write into such a file reads back while the values it does not
// touch stay as they were.
TEST(IniFile, DamagedFilesKeepTheirValuesAcrossAWrite) {
    const std::string dir = testing_support::makeTempFolder("ini_damaged");
    const std::string path = dir + "d.ini";
    std::mt19937 gen(4401);
    const int rounds = testing_support::fuzzRounds(60);
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = round % 4 == 3 ? testing_support::randomBytes(gen, gen() % 300)
                                           : testing_support::damageBytes(gen, kSample, "[]=;\"' \t\r\n\xEF\xBB\xBF", 8);
        writeFileBytes(path, bytes);
        IniFile ini(path);
        std::map<std::pair<std::string, std::string>, std::string> before;
        for (const std::string& section : ini.ReadSections()) {
            ASSERT_TRUE(ini.SectionExists(section) || section.empty()) << round;
            for (const std::string& line : ini.ReadSectionValues(section)) {
                const std::size_t eq = line.find('=');
                ASSERT_NE(eq, std::string::npos) << round;
                const std::string key = line.substr(0, eq);
                ASSERT_TRUE(ini.ValueExists(section, key)) << round << " [" << section << "] " << key;
                ASSERT_EQ(ini.ReadString(section, key, "<none>"), line.substr(eq + 1)) << round;
                before.emplace(std::make_pair(platform::upperText(section), platform::upperText(key)),
                               line.substr(eq + 1));
                ini.ReadInteger(section, key, 0);
                ini.ReadFloat(section, key, 0.0);
                ini.ReadBool(section, key, false);
            }
        }
        ini.WriteString("Fz", "k", " padded 'v' ");
        ASSERT_EQ(ini.ReadString("Fz", "k", "<none>"), " padded 'v' ") << round;
        for (const auto& [names, value] : before) {
            if (names.first == "FZ" && names.second == "K") continue;
            ASSERT_EQ(ini.ReadString(names.first, names.second, "<none>"), value)
                << round << " [" << names.first << "] " << names.second;
        }
    }
    // Integers: whatever the text, a success is a plain decimal's own value or hexadecimal.
    for (int round = 0; round < rounds * 100; ++round) {
        const std::string text =
            testing_support::damageBytes(gen, std::to_string(static_cast<std::int32_t>(gen())), " +-$0xX9fF\t", 3);
        int value = 12345;
        if (!foundation::ParseIniInteger(text, value)) {
            ASSERT_EQ(value, 12345) << text;
            continue;
        }
        if (!text.empty() && text.find_first_not_of("0123456789-") == std::string::npos &&
            text.find('-', 1) == std::string::npos && text != "-") {
            ASSERT_EQ(std::to_string(value), std::to_string(std::stoll(text))) << text;
        }
    }
}

}  // namespace

namespace {

std::string crcText(std::string_view bytes) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x",
                  static_cast<unsigned>(::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size())));
    return text;
}

// The record an unfinished in-place write leaves at the file's end, sealed
// with its check, as that write makes it: the old bytes from `from` on, and
// the checks of the bytes before `from` and of the new bytes (`fresh`, one
// 512-byte stretch here).
std::string inPlaceRecord(const std::string& old, const std::string& fresh, std::size_t from, std::size_t to) {
    std::string body = ";~in-place write 1 size=" + std::to_string(old.size()) + " from=" + std::to_string(from) +
                       " to=" + std::to_string(to) + " head=" + crcText(std::string_view(old).substr(0, from)) +
                       " new=" + crcText(fresh) + "\r\n";
    static const char digits[] = "0123456789abcdef";
    body += ";~";
    for (std::size_t i = from; i < old.size(); ++i) {
        body += digits[static_cast<unsigned char>(old[i]) >> 4];
        body += digits[static_cast<unsigned char>(old[i]) & 15];
    }
    body += "\r\n";
    return "\r\n" + body + ";~end " + crcText(body) + "\r\n";
}

}  // namespace

// The record of an unfinished in-place write is read from a file anybody
// may have edited since: a whole one gives back the file as it was; damaged
// ones, and ones sealed again around damaged fields, are read as the
// comments they are, never past their bytes (the sanitizer build runs this).
TEST(IniFile, DamagedRecordsOfUnfinishedInPlaceWritesAreReadSafely) {
    const std::string old = "[S]\r\nk=old value\r\nother=kept\r\n";
    const std::size_t from = old.find("old value");
    const std::string next = old.substr(0, from) + "a much longer new value\r\nother=kept\r\n";
    const std::string fresh = next.substr(from);
    const std::size_t to = next.size();
    const std::string whole = next + inPlaceRecord(old, fresh, from, to);
    {
        std::string bytes = whole;
        ASSERT_TRUE(foundation::EndsWithInPlaceRecord(bytes));
        ASSERT_TRUE(foundation::IniBytesBeforeUnfinishedWrite(bytes));
        EXPECT_EQ(old, bytes);
    }
    const std::string dir = testing_support::makeTempFolder("ini_records");
    const std::string path = dir + "r.ini";
    std::mt19937 gen(10701);
    const int rounds = testing_support::fuzzRounds(300);
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = testing_support::damageBytes(gen, whole, ";~=0123456789abcdef \r\n", 6);
        if (round % 2 == 1) {
            // Sealed again: the check matches, so the fields themselves are read.
            const std::size_t header = bytes.rfind("\n;~in-place write 1 ");
            const std::size_t end = bytes.rfind(";~end ");
            if (header != std::string::npos && end != std::string::npos && end > header) {
                bytes.resize(end);
                bytes += ";~end " + crcText(std::string_view(bytes).substr(header + 1)) + "\r\n";
            }
        }
        std::string read = bytes;
        if (foundation::EndsWithInPlaceRecord(read) && foundation::IniBytesBeforeUnfinishedWrite(read)) {
            EXPECT_LE(read.size(), bytes.size()) << round;
        }
        writeFileBytes(path, bytes);
        (void)foundation::ReadIniString(path, "S", "other", "");
    }
    std::filesystem::remove_all(dir);
}
