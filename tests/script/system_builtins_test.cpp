// The general built-ins that reach outside the script: file searches and
// names, the application, programs, shared memory, the registry hives and the
// extension libraries; the platform helpers they share.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/ini_file.h"
#include "foundation/registry_settings.h"
#include "foundation/shared_memory_text.h"
#include "foundation/tool_runner.h"
#include "platform/canvas/dib24.h"
#include "platform/canvas/geometry.h"
#include "platform/canvas/graphics_objects.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "platform/processes/shared_memory.h"
#include "platform/ui/ui_service.h"
#include "script/app_builtins.h"
#include "script/extension_libraries.h"
#include "script/file_builtins.h"
#include "script/general_builtins.h"
#include "script/process_builtins.h"
#include "script/value_store.h"
#include "tests/script/builtin_test_support.h"
#include "tests/script/python_support.h"
#include "tests/support/test_paths.h"

namespace {

using builtin_test::Outcome;

// Runs one built-in of the general family by name with text arguments through the shared test
// helper; the tests below read the Outcome's entrada, retorno, operacao and tipo fields as each
// built-in fills them.
Outcome general(const std::string& name, const std::vector<std::string>& args) {
    return builtin_test::callFamily(&script::CallGeneralBuiltin, name, args);
}

std::string python() { return testing_support::pythonCommand(); }

// What Python prints for a program given as a file (no quoting troubles).
std::string pythonOutput(const std::string& folder, const std::string& program, const std::string& args = "") {
    // The program always goes to probe.py in the given folder, so each call overwrites the last
    // probe; a folder that is listed afterwards holds that file too, which the search test below
    // has to skip or remove.
    const std::string file = folder + "probe.py";
    testing_support::writeFileBytes(file, program);
    // The argument text is appended after a single space, so an argument holding spaces or
    // wildcards must carry its own double quotes, as every caller here does.
    return foundation::RunAndCapture(python() + " " + file + " " + args);
}

// The file holds `bytes` copies of 'x', so its size is exactly the count given; the search test
// relies on these known sizes.
void touch(const std::string& path, std::size_t bytes) { testing_support::writeFileBytes(path, std::string(bytes, 'x')); }

// ---- File search ---------------------------------------------------------------

TEST(FileSearch, AgreesWithPythonFnmatchAndStat) {
    // Clears any search left by an earlier test, so FILEFOUND and FINDNEXT start with no search in
    // progress.
    script::ResetFileSearch();
    EXPECT_EQ(general("FILEFOUND", {}).entrada, "<ok>");
    EXPECT_EQ(general("FINDNEXT", {}).retorno, 6);  // no search yet

    // The fixtures mix case (Beta.TXT), an empty file, a name with no extension and two folders
    // whose names match patterns, so matching without regard to case and the listing of folders
    // are both checked.
    const std::string dir = testing_support::makeTempFolder("findfirst");
    touch(dir + "alpha.txt", 10);
    touch(dir + "Beta.TXT", 2000);
    touch(dir + "gamma.dat", 7);
    touch(dir + "ab", 3);
    touch(dir + "a1.txt", 0);
    std::filesystem::create_directory(dir + "sub.txt");
    std::filesystem::create_directory(dir + "Folder");

    // The reference listing matches names with fnmatch after upper-casing both name and pattern,
    // sorts them, gives folders size 0, and rounds each modification time down to an even second,
    // so 13:05:07 becomes 13:05:06, before turning it into fractional days from the program's base
    // date (twelve hours past it is 0.5).
    const std::string program =
        "import sys, os, fnmatch, datetime\n"
        "d, pat = sys.argv[1], sys.argv[2]\n"
        "names = sorted(n for n in os.listdir(d) if n != 'probe.py' and fnmatch.fnmatchcase(n.upper(), pat.upper()))\n"
        "for n in names:\n"
        "    st = os.stat(os.path.join(d, n))\n"
        "    t = datetime.datetime.fromtimestamp(int(st.st_mtime))\n"
        "    t = t.replace(second=t.second // 2 * 2)\n"
        "    days = (t - datetime.datetime(1899, 12, 30)).total_seconds() / 86400\n"
        "    size = 0 if os.path.isdir(os.path.join(d, n)) else st.st_size\n"
        "    print('%s|%d|%.9f' % (n, size, days))\n";
    for (const std::string pattern : {"*.txt", "A*", "?????.*t", "*", "*A*", "nothing*"}) {
        SCOPED_TRACE(pattern);
        // Python's output is read line by line as the expected sequence; the pattern sits in
        // double quotes so it arrives as one unexpanded argument.
        std::stringstream expected(pythonOutput(dir, program, dir + " \"" + pattern + "\""));
        // The probe file itself is not a fixture.
        std::filesystem::remove(dir + "probe.py");
        Outcome first = general("FINDFIRST", {dir + pattern});
        std::string line;
        int found = 0;
        // A retorno of 0 means an entry is current: each pass reads it through the *FOUND
        // built-ins and FINDNEXT then moves on, and any non-zero code ends the loop.
        for (double code = first.retorno; code == 0; code = general("FINDNEXT", {}).retorno) {
            std::string name = general("FILEFOUND", {}).entrada;
            // Python's listing leaves probe.py out, so it is skipped here as well to keep both
            // sequences in step.
            if (name == "probe.py") continue;
            ASSERT_TRUE(std::getline(expected, line)) << name;
            // The name runs up to the first bar and the time follows the last, so a line
            // "alpha.txt|10|2.5" gives the name alpha.txt, size 10 and time 2.5.
            const auto bar1 = line.find('|'), bar2 = line.rfind('|');
            EXPECT_EQ(name, line.substr(0, bar1));
            EXPECT_EQ(general("FILESIZEFOUND", {}).retorno, std::stod(line.substr(bar1 + 1, bar2 - bar1 - 1)));
            // A tolerance of 1e-6 days is under a tenth of a second, so the built-in must round to
            // the same even second, not just land close to it.
            EXPECT_NEAR(general("FILETIMEFOUND", {}).retorno, std::stod(line.substr(bar2 + 1)), 1e-6);
            ++found;
        }
        // The expected stream must be used up as well; only an empty trailing line is allowed.
        EXPECT_FALSE(std::getline(expected, line) && !line.empty()) << "python found more: " << line;
        // The end codes differ: a pattern with no match fails in FINDFIRST with 2, while a search
        // that did find entries answers a further FINDNEXT with 18.
        if (found == 0)
            EXPECT_EQ(first.retorno, 2);
        else
            EXPECT_EQ(general("FINDNEXT", {}).retorno, 18);
    }
    // A folder missing from the path gives 3, not the 2 of a search that simply matched nothing.
    EXPECT_EQ(general("FINDFIRST", {dir + "missing/*.txt"}).retorno, 3);
    // Windows' rule: "name.*" also finds a name without extension.
    EXPECT_EQ(general("FINDFIRST", {dir + "ab.*"}).retorno, 0);
    // The name is reported bare as "ab", with no dot added for the empty extension.
    EXPECT_EQ(general("FILEFOUND", {}).entrada, "ab");
    std::filesystem::remove_all(dir);
}

TEST(FileNames, AgreeWithTheRunTimeReference) {
    std::ifstream in(testing_support::fixturesFolder() + "file_names_reference.txt", std::ios::binary);
    ASSERT_TRUE(in.is_open()) << testing_support::fixturesFolder();
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t start = 0;
        // Splits at every tab; the last field is taken after the loop, so a trailing tab yields an
        // empty fifth field rather than a missing one.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            f.push_back(line.substr(start, tab - start));
        f.push_back(line.substr(start));
        // Each row holds a path, a new extension and the three expected results: CHANGEFILEEXT,
        // EXTRACTFILEPATH and EXTRACTFILENAME.
        ASSERT_EQ(f.size(), 5u) << line;
        SCOPED_TRACE(line);
        EXPECT_EQ(general("CHANGEFILEEXT", {f[0], f[1]}).entrada, f[2]);
        EXPECT_EQ(general("EXTRACTFILEPATH", {f[0]}).entrada, f[3]);
        EXPECT_EQ(general("EXTRACTFILENAME", {f[0]}).entrada, f[4]);
        ++rows;
    }
    // Pins the row count, so a shortened or half-read reference file fails instead of passing with
    // fewer checks.
    EXPECT_EQ(rows, 48);
}

TEST(FileBuiltins, ExistsKillAndMkdir) {
    const std::string dir = testing_support::makeTempFolder("filebuiltins");
    touch(dir + "f.txt", 1);
    EXPECT_EQ(general("FILEEXISTS", {dir + "f.txt"}).retorno, 1);
    EXPECT_EQ(general("FILEEXISTS", {dir}).retorno, 0);  // a folder is no file
    // KILL returns 1 only when it deleted a file; a second call on the same name gives 0.
    EXPECT_EQ(general("KILL", {dir + "f.txt"}).retorno, 1);
    EXPECT_EQ(general("FILEEXISTS", {dir + "f.txt"}).retorno, 0);
    EXPECT_EQ(general("KILL", {dir + "f.txt"}).retorno, 0);
    Outcome made = general("MKDIR", {dir + "new"});
    EXPECT_EQ(made.retorno, 1);
    EXPECT_EQ(made.operacao, 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "new"));
    EXPECT_EQ(general("MKDIR", {dir + "new"}).retorno, 0);       // exists already
    // MKDIR creates one level: an existing folder or a path needing missing parents gives 0.
    EXPECT_EQ(general("MKDIR", {dir + "a/b/c"}).retorno, 0);     // one level only
    EXPECT_EQ(general("KILL", {dir + "new"}).retorno, 0);        // folders are not deleted
    EXPECT_TRUE(std::filesystem::is_directory(dir + "new"));
    // Why a name was not changed is told in the named text, and cleared by a success.
    EXPECT_NE(script::GetStoredText(script::kFileErrorText).find("is a folder"), std::string::npos)
        << script::GetStoredText(script::kFileErrorText);
    // The last failure before this, the KILL of a folder, left text containing "is a folder"; this
    // success empties it.
    EXPECT_EQ(general("MKDIR", {dir + "new2"}).retorno, 1);
    EXPECT_EQ(script::GetStoredText(script::kFileErrorText), "");
    std::filesystem::remove_all(dir);
}

// ---- Application -----------------------------------------------------------------

TEST(AppBuiltins, FoldersTitleAndPriority) {
    const std::string exe = platform::programFolder() + platform::executableName();
    EXPECT_EQ(general("APP.EXENAME", {}).entrada, exe);
    EXPECT_EQ(general("APP.PATH", {}).entrada, platform::programFolder());
    // Records the current folder, which APP.PATHORIGIN then returns.
    script::RecordOriginFolder();
    EXPECT_EQ(general("APP.PATHORIGIN", {}).entrada, platform::currentFolder());
    // With the stored title cleared APP.TITLE falls back to the executable name; the clear at the
    // end keeps the set title out of later tests.
    script::ApplicationTitle().clear();
    EXPECT_EQ(general("APP.TITLE", {}).entrada, platform::executableName());  // no extension on Linux
    Outcome set = general("APP.TITLE", {"Meu Programa"});
    EXPECT_EQ(set.operacao, 0);
    EXPECT_EQ(general("APP.TITLE", {}).entrada, "Meu Programa");
    script::ApplicationTitle().clear();

    const int before = platform::processNiceValue();
    // An argument of 9 is not taken as a priority: the nice value stays the same and the call
    // still answers with the executable path.
    EXPECT_EQ(general("APP.PRIORITY", {"9"}).entrada, exe);  // changes nothing
    EXPECT_EQ(platform::processNiceValue(), before);
    general("APP.PRIORITY", {"1"});
    // Raised when the system allows it, else left as it was.
    const int raised = platform::processNiceValue();
    EXPECT_TRUE(raised == -10 || raised == before) << raised;
    general("APP.PRIORITY", {"0"});
    EXPECT_TRUE(platform::processNiceValue() == 0 || platform::processNiceValue() == before);
    EXPECT_EQ(general("APP.PRIORITY", {}).entrada, exe);

    EXPECT_GT(general("SCREENWIDTH", {}).retorno, 0);
    EXPECT_GT(general("SCREENHEIGHT", {}).retorno, 0);
    EXPECT_EQ(general("WINDIR", {}).entrada, general("WINDOWSPATH", {}).entrada);
    EXPECT_EQ(general("AMPULHETA", {}).retorno, 0);
    general("AMPULHETA", {"1"});
    EXPECT_EQ(general("AMPULHETA", {}).retorno, 1);
    // A non-numeric argument reads back as 0, like the starting state.
    general("AMPULHETA", {"x"});
    EXPECT_EQ(general("AMPULHETA", {}).retorno, 0);
}

// Each test gets a fresh folder holding a plain file "blocker"; noMachineRights points the machine
// hive below that file, where no folder can be made.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing_support::makeTempFolder("registry");
        touch(dir_ + "blocker", 1);
    }
    void TearDown() override {
        // Clears the hive folders and removes the temporary folder after each test.
        foundation::SetRegistryHiveFolders("", "");
        std::filesystem::remove_all(dir_);
    }
    // A machine folder below a plain file cannot be created: no rights.
    void noMachineRights() { foundation::SetRegistryHiveFolders(dir_ + "blocker/machine", dir_ + "user"); }
    // Reads a hive file as a standard INI file through configparser, with interpolation off,
    // duplicates tolerated and latin-1 text, printing the value or "<missing>".
    std::string configValue(const std::string& file, const std::string& section, const std::string& key) {
        const std::string program =
            "import sys, configparser\n"
            "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
            "c.read(sys.argv[1], encoding='latin-1')\n"
            "print(c.get(sys.argv[2], sys.argv[3], fallback='<missing>'), end='')\n";
        // Each argument is wrapped in double quotes because section names hold backslashes and the
        // file path may hold spaces.
        return pythonOutput(dir_, program, "\"" + file + "\" \"" + section + "\" \"" + key + "\"");
    }
    std::string dir_;
};

TEST_F(RegistryTest, WithoutMachineRightsTheUserHiveTakesTheValue) {
    noMachineRights();
    foundation::WriteRegistryString("Software\\Tessaro", "IMPRIMIR", "Desde", "3");
    EXPECT_FALSE(std::filesystem::exists(foundation::MachineHiveFile()));
    // In the user file the key and subkey are joined by a backslash into one section name.
    EXPECT_EQ(configValue(foundation::UserHiveFile(), "Software\\Tessaro\\IMPRIMIR", "Desde"), "3");
    EXPECT_EQ(foundation::ReadRegistryString("Software\\Tessaro", "IMPRIMIR", "Desde", "1"), "3");
    // Drops what the unit holds in memory, so this read must come back from the user file on disk.
    foundation::FreeRegistrySettings();  // as after a restart
    EXPECT_EQ(foundation::ReadRegistryString("Software\\Tessaro", "IMPRIMIR", "Desde", "1"), "3");
}

TEST_F(RegistryTest, MachineHiveAndDirectValues) {
    foundation::SetRegistryHiveFolders(dir_ + "machine", dir_ + "user");
    foundation::WriteRegistryString("Software\\Tessaro", "IMPRIMIR", "Copias", "2");
    EXPECT_EQ(configValue(foundation::MachineHiveFile(), "Software\\Tessaro\\IMPRIMIR", "Copias"), "2");
    EXPECT_EQ(foundation::ReadRegistryString("Software\\Tessaro", "IMPRIMIR", "Copias", "1"), "2");
    EXPECT_EQ(foundation::ReadRegistryString("Software\\Tessaro", "IMPRIMIR", "Ausente", "padrao"), "padrao");
    // A directly stored value in the machine hive wins over the user's value.
    std::filesystem::create_directories(dir_ + "user");
    // The user hive gets Ate=9 in the joined section, written by hand with CRLF line ends.
    testing_support::writeFileBytes(foundation::UserHiveFile(), "[Software\\Tessaro\\IMPRIMIR]\r\nAte=9\r\n");
    // The machine value is stored under the parent section with key "IMPRIMIR\Ate"; the read below
    // returns its 5 over the user's 9.
    foundation::IniFile(foundation::MachineHiveFile()).WriteString("Software\\Tessaro", "IMPRIMIR\\Ate", "5");
    noMachineRights();
    foundation::SetRegistryHiveFolders(dir_ + "machine", dir_ + "user");
    EXPECT_EQ(foundation::ReadRegistryString("Software\\Tessaro", "IMPRIMIR", "Ate", "0"), "5");
    // The program-files folder of the machine hive, with its backslash.
    EXPECT_EQ(general("APP.PROGRAMFILESPATH", {}).entrada, "");
    // Appends the section and value the built-in reads; the answer then gets a trailing backslash
    // added.
    std::ofstream(foundation::MachineHiveFile(), std::ios::app)
        << "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\nProgramFilesDir=C:\\Arquivos de Programas\r\n";
    EXPECT_EQ(general("APP.PROGRAMFILESPATH", {}).entrada, "C:\\Arquivos de Programas\\");
}

// ---- Programs ------------------------------------------------------------------------

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing_support::makeTempFolder("processes");
        // A sleeper with a name of its own, so no other program is counted.
        sleeper_ = "bbsleep41x" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
        // A private copy of sleep under a clock-derived name, executable only by its owner;
        // external programs start out not allowed, so SHELLEXECUTE must ask.
        std::filesystem::copy_file("/bin/sleep", dir_ + sleeper_);
        std::filesystem::permissions(dir_ + sleeper_, std::filesystem::perms::owner_all);
        script::ExternalProgramsAllowed() = false;
    }
    void TearDown() override {
        // Kills any copy still running, by name, before the folder is removed.
        foundation::KillProcessByName(sleeper_, true);
        std::filesystem::remove_all(dir_);
    }
    int pgrepCount() {
        std::string out;
        // pgrep -c -x counts only processes whose name equals the sleeper's exactly; atoi turns
        // empty output into 0.
        foundation::CaptureCommandOutput(std::vector<std::string>{"pgrep", "-c", "-x", sleeper_}, out);
        return std::atoi(out.c_str());
    }
    std::string dir_, sleeper_;
};

TEST_F(ProcessTest, ExistsKillAndKeepRunningAgreeWithPgrep) {
    EXPECT_EQ(general("PROCESSEXISTS", {sleeper_}).retorno, 0);
    EXPECT_EQ(pgrepCount(), 0);
    // Started directly, not through a built-in, with -1 for each standard stream.
    pid_t pid = platform::spawnProcess({dir_ + sleeper_, "600"}, platform::SpawnIo{-1, -1, -1});
    EXPECT_EQ(pgrepCount(), 1);
    EXPECT_EQ(general("PROCESSEXISTS", {sleeper_}).retorno, 1);
    // The match goes by base name: a Windows-style path with folder and ".exe" finds the same
    // program.
    EXPECT_EQ(general("PROCESSEXISTS", {"C:\\bin\\" + sleeper_ + ".exe"}).retorno, 1);
    // Already running: no second copy.
    EXPECT_EQ(general("KEEPEXECUTE", {dir_ + sleeper_, "600"}).retorno, 1);
    EXPECT_EQ(pgrepCount(), 1);
    EXPECT_EQ(general("TASKKILL", {sleeper_}).retorno, 1);
    // 128 + 9 is the status of a process ended by signal 9, SIGKILL, which is how TASKKILL stopped
    // it.
    EXPECT_EQ(platform::waitProcess(pid), 128 + 9);
    EXPECT_EQ(pgrepCount(), 0);
    EXPECT_EQ(general("TASKKILL", {sleeper_}).retorno, 0);
    // Not running: started, hidden, and then it runs.
    EXPECT_EQ(general("KEEPEXECUTE", {dir_ + sleeper_, "600", "1"}).retorno, 1);
    EXPECT_EQ(pgrepCount(), 1);
    // Mode off stops it: 0 when one was stopped, 1 when none ran.
    EXPECT_EQ(general("KEEPEXECUTE", {dir_ + sleeper_, "", "0"}).retorno, 0);
    // Polls up to 3000 times at 10 ms, as the stop need not be complete when the built-in returns.
    for (int i = 0; i < 3000 && pgrepCount() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pgrepCount(), 0);
    EXPECT_EQ(general("KEEPEXECUTE", {dir_ + sleeper_, "", "0"}).retorno, 1);
    EXPECT_EQ(general("KEEPEXECUTE", {dir_ + "missing"}).retorno, 0);
}

TEST_F(ProcessTest, ShellExecuteAsksOnceAndKeepsEveryArgumentWhole) {
    // The scripted service records each dialog shown and answers confirmations from
    // confirmAnswers; the scope installs it for this test only.
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    const std::string script = dir_ + "show args.py";
    // The script runs through its shebang line and writes its arguments, one per line, to argv.txt
    // in its working folder, which is where the test looks.
    testing_support::writeFileBytes(script, "#!" + python() +
                                                "\nimport sys, os\n"
                                                "open(os.path.join(os.getcwd(), 'argv.txt'), 'w').write('\\n'.join(sys.argv[1:]))\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Quoted groups with spaces and escaped quotes, then shell characters: the expected argv shows
    // five arguments, with ;|&$(), backticks and * arriving unexpanded.
    const std::string params = "\"a b\" \"say \\\"hi\\\"\" ;|&$() `x` *";

    ui.confirmAnswers = {false};
    // A refusal shows exactly one dialog, answers "0" and runs nothing.
    EXPECT_EQ(general("SHELLEXECUTE", {script, params, "1"}).entrada, "0");
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "CONFIRMATION");
    EXPECT_EQ(ui.shown[0].text, script::kExternalProgramQuestion);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "argv.txt"));

    ui.confirmAnswers = {true};
    Outcome run = general("SHELLEXECUTE", {script, params, "1"});
    EXPECT_EQ(run.entrada, "1");
    EXPECT_EQ(run.retorno, 0);
    EXPECT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(testing_support::readFileBytes(dir_ + "argv.txt"), "a b\nsay \"hi\"\n;|&$()\n`x`\n*");
    // Allowed for the rest of the process: never asked again.
    EXPECT_EQ(general("SHELLEXECUTE", {dir_ + "missing.exe"}).entrada, "0");
    // After one acceptance a missing program fails with "0" yet shows no further dialog.
    EXPECT_EQ(ui.shown.size(), 2u);
}

TEST_F(ProcessTest, CaptureKeepsEveryByteAndStoresTheText) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    const std::string writer = dir_ + "w.py";
    // 100000 bytes cycling 0 to 250 include NULs and high bytes, so any text conversion or cut at
    // a zero byte changes the result.
    testing_support::writeFileBytes(writer, "import sys\nsys.stdout.buffer.write(bytes(i % 251 for i in range(100000)))\n");
    std::string expected;
    for (int i = 0; i < 100000; ++i) expected.push_back(static_cast<char>(i % 251));
    Outcome out = general("EXECUTECAPTURE", {python() + " \"" + writer + "\""});
    EXPECT_EQ(out.tipo, 1);
    EXPECT_EQ(out.entrada.size(), 100000u);
    EXPECT_EQ(out.entrada, expected);
    EXPECT_EQ(script::GetStoredText("EXECUTECAPTURE"), expected);
    // A third argument naming a text captures the output into entrada and stores it under that
    // name.
    Outcome shell = general("SHELLEXECUTE", {python(), "-c \"print('ok')\"", "OUT"});
    EXPECT_EQ(shell.entrada, "ok\n");
    EXPECT_EQ(script::GetStoredText("OUT"), "ok\n");
    EXPECT_TRUE(ui.shown.empty());  // these forms ask nothing
    // Four arguments are not a form SHELLEXECUTE accepts: the answer is empty.
    EXPECT_EQ(general("SHELLEXECUTE", {"a", "b", "c", "d"}).entrada, "");
}

// ---- Shared memory ------------------------------------------------------------------------

TEST(MapFile, PythonReadsTheBlockAndWritesTheTagTable) {
    const std::string block = "BBMAP41TEST";
    general("MAPFILE", {block, "valor 123"});
    // Python opens the /dev/shm entry, the system name without its leading slash, maps 1000000
    // bytes and prints up to the first NUL.
    const std::string program =
        "import sys, mmap, os\n"
        "fd = os.open('/dev/shm/' + sys.argv[1].lstrip('/'), os.O_RDONLY)\n"
        "v = mmap.mmap(fd, 1000000, mmap.MAP_SHARED, mmap.PROT_READ)\n"
        "sys.stdout.write(v[:].split(b'\\0', 1)[0].decode('latin-1'))\n";
    const std::string dir = testing_support::makeTempFolder("mapfile");
    EXPECT_EQ(pythonOutput(dir, program, platform::sharedMemorySystemName(block)), "valor 123");
    EXPECT_EQ(general("MAPFILE", {block}).entrada, "valor 123");

    // Closed first, so Python creates the tag table afresh: CRLF-separated lines with no line end
    // after "D=4", ended by a NUL.
    foundation::CloseSharedMemoryTexts();
    const std::string writer =
        "import sys, mmap, os\n"
        "fd = os.open('/dev/shm/' + sys.argv[1].lstrip('/'), os.O_RDWR | os.O_CREAT, 0o600)\n"
        "os.ftruncate(fd, 1000000)\n"
        "v = mmap.mmap(fd, 1000000, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)\n"
        "t = b'A=1\\r\\nb=2\\r\\nC\\r\\nD=4'\n"
        "v[:len(t) + 1] = t + b'\\0'\n";
    const std::string tagName = platform::sharedMemorySystemName(foundation::kTagMapFileName);
    pythonOutput(dir, writer, tagName);
    const std::pair<std::string, std::string> cases[] = {
        {"2", "B"}, {"B", "2"}, {"b", ""}, {"A", "1"}, {"1", "A"}, {"3", "C"}, {"C", "C"}, {"4", ""}, {"D", ""}};
    // Each argument is looked up through the table; the pairs fix the answers for a lower-case
    // key, a line without "=" and the last line.
    for (const auto& [arg, answer] : cases) EXPECT_EQ(general("TAGFROMMAPFILE", {arg}).entrada, answer) << arg;
    foundation::CloseSharedMemoryTexts();
    // substr(1) drops the leading slash of each system name to form the /dev/shm path.
    std::filesystem::remove("/dev/shm/" + tagName.substr(1));
    std::filesystem::remove("/dev/shm/" + platform::sharedMemorySystemName(block).substr(1));
    std::filesystem::remove_all(dir);
}

// ---- Platform helpers ------------------------------------------------------------------------

TEST(PlatformHelpers, FontMaskPointsAndRectangles) {
    // Styles pack into a small mask: bold with underline is 5, 15 decodes to all four styles, and
    // 16, outside the four low bits, decodes to none.
    EXPECT_EQ(platform::EncodeFontStyle(platform::fsBold | platform::fsUnderline), 5);
    EXPECT_EQ(platform::DecodeFontStyle(15), platform::fsBold | platform::fsItalic | platform::fsUnderline | platform::fsStrikeOut);
    EXPECT_EQ(platform::DecodeFontStyle(16), 0u);
    // Left, top, width and height become corners: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ(platform::MakeBoundsRect(10, 20, 30, 40), platform::Rect(10, 20, 40, 60));
    EXPECT_EQ(platform::MakePoint(3, -4), platform::Point(3, -4));
}

TEST(PlatformHelpers, Dib24OfThreeByTwoDecodedByPython) {
    QImage image(3, 2, QImage::Format_RGB32);
    const QRgb colours[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                                {qRgb(1, 2, 3), qRgb(250, 251, 252), qRgb(16, 32, 64)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image.setPixel(x, y, colours[y][x]);
    std::int32_t headerSize = -1, imageSize = -1;
    platform::MeasureDib24(image, headerSize, imageSize);
    EXPECT_EQ(headerSize, 40);
    // Three pixels at 3 bytes make 9, padded to 12, and two rows give 24.
    EXPECT_EQ(imageSize, 24);  // 9 bytes a row rounded up to 12
    // Prefilled with 0xEE, so the zero padding seen below shows the copy writes those bytes too.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(imageSize), 0xEE);
    platform::BitmapInfoHeader header;
    ASSERT_TRUE(platform::CopyBitmapToDib24(image, nullptr, header, bits.data()));
    EXPECT_FALSE(platform::CopyBitmapToDib24(QImage(), nullptr, header, bits.data()));

    // A file header goes in front: total size 14 + 40 + 24 = 78, a zero reserved word, then the
    // pixel offset 54.
    std::string file = "BM";
    auto put32 = [&](std::uint32_t v) { file.append(reinterpret_cast<const char*>(&v), 4); };
    put32(14 + 40 + static_cast<std::uint32_t>(imageSize));
    put32(0);
    put32(14 + 40);
    file.append(reinterpret_cast<const char*>(&header), sizeof header);
    file.append(reinterpret_cast<const char*>(bits.data()), bits.size());
    const std::string dir = testing_support::makeTempFolder("dib24");
    testing_support::writeFileBytes(dir + "p.bmp", file);
    // Rows are stored bottom-up and each pixel as blue, green, red, so the program reverses both
    // and prints the three padding bytes of each row as hex.
    const std::string program =
        "import sys, struct\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "size, w, h, planes, bits, comp, image = struct.unpack_from('<IiiHHII', d, 14)\n"
        "print(size, w, h, planes, bits, comp, image)\n"
        "off = struct.unpack_from('<I', d, 10)[0]\n"
        "row = (w * 3 + 3) // 4 * 4\n"
        "for y in range(h):\n"
        "    r = d[off + (h - 1 - y) * row: off + (h - y) * row]\n"
        "    print(' '.join('%d,%d,%d' % (r[3*x+2], r[3*x+1], r[3*x]) for x in range(w)), r[9:].hex())\n";
    // Header size 40, width 3, a positive height 2, one plane, 24 bits, compression 0, image size
    // 24, then rows top-down with zero padding.
    EXPECT_EQ(pythonOutput(dir, program, dir + "p.bmp"),
              "40 3 2 1 24 0 24\n255,0,0 0,255,0 0,0,255 000000\n1,2,3 250,251,252 16,32,64 000000\n");
    // Pixels through Qt's own BMP reader too.
    QImage back(QString::fromStdString(dir + "p.bmp"));
    ASSERT_FALSE(back.isNull());
    // The alpha byte is masked off, so only the colour is compared.
    EXPECT_EQ(back.pixel(2, 1) & 0xFFFFFF, colours[1][2] & 0xFFFFFF);
    std::filesystem::remove_all(dir);
}

// ---- Extension libraries ----------------------------------------------------------------------

TEST(ExtensionLibraries, LoadsMatchingFilesByFullPathAndUnloadsInOrder) {
    const std::string dir = testing_support::makeTempFolder("cmdext");
    const std::string log = dir + "log.txt";
    // Compiles a shared library whose constructor and destructor append "load tag" and "unload
    // tag" to the log, optionally exporting ComandosDLLDireta, which returns 41.
    auto build = [&](const std::string& name, const std::string& tag, bool entry) {
        const std::string source = dir + tag + ".c";
        std::string code =
            "#include <stdio.h>\n"
            "static void note(const char* what) { FILE* f = fopen(\"" + log + "\", \"a\"); fputs(what, f); fclose(f); }\n"
            "__attribute__((constructor)) static void up(void) { note(\"load " + tag + "\\n\"); }\n"
            "__attribute__((destructor)) static void down(void) { note(\"unload " + tag + "\\n\"); }\n";
        if (entry) code += "int ComandosDLLDireta(void) { return 41; }\n";
        testing_support::writeFileBytes(source, code);
        std::string out;
        foundation::CaptureCommandOutput(std::vector<std::string>{"gcc", "-shared", "-fPIC", "-o", dir + name, source}, out);
        ASSERT_TRUE(std::filesystem::exists(dir + name)) << out;
    };
    script::SetExtensionLibraryFolder(dir);
    // With no matching file the list stays null, yet the exchange buffer still exists.
    script::LoadExtensionLibraries();  // nothing matches yet
    EXPECT_EQ(script::ExtensionLibraryList(), nullptr);
    EXPECT_NE(script::ExtensionExchangeBuffer(), nullptr);
    script::UnloadExtensionLibraries();

    // CMDEXT1.DLL and cmdext2.dll match whatever their case; other.dll does not match, CMDEXT3.DLL
    // is a folder and CMDEXT4.DLL is no library, so only two are loaded.
    build("CMDEXT1.DLL", "one", true);
    build("cmdext2.dll", "two", false);
    build("other.dll", "three", true);
    std::filesystem::create_directory(dir + "CMDEXT3.DLL");
    testing_support::writeFileBytes(dir + "CMDEXT4.DLL", "not a library");

    script::LoadExtensionLibraries();
    foundation::TIMem32* list = script::ExtensionLibraryList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->tagName, "driver ddl extern");
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->elementSize, 16);
    auto* first = list->Item<script::ExtensionLibrary>(0);
    auto* second = list->Item<script::ExtensionLibrary>(1);
    // The first library exported the entry, and calling it returns 41; the second has none, so its
    // entry is 0.
    ASSERT_NE(first->entry, 0u);
    EXPECT_EQ(reinterpret_cast<int (*)()>(static_cast<std::uintptr_t>(first->entry))(), 41);
    EXPECT_EQ(second->entry, 0u);
    EXPECT_TRUE(platform::inArena(script::ExtensionExchangeBuffer()));
    script::UnloadExtensionLibraries();
    EXPECT_EQ(script::ExtensionLibraryList(), nullptr);
    // Libraries load in list order and unload in that same order, not in reverse.
    EXPECT_EQ(testing_support::readFileBytes(log), "load one\nload two\nunload one\nunload two\n");
    script::SetExtensionLibraryFolder("");
    std::filesystem::remove_all(dir);
}

}  // namespace
