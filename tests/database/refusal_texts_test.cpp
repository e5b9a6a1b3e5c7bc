// The refusals and notes a user reads, provoked in the table's room and the
// files' rooms, with hostile journals planted under a table's journal name
// among them, each held to what a reader can take in at a glance: at most
// about 400 characters, no parentheses inside parentheses, nothing said of
// what was not seen, and a backup advised only where a change of the table
// was provably cut short (a whole journal of the table's change under way
// that no longer fits it). Each test prints its longest text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "database/table_component.h"
#include "platform/files/durable_sync.h"
#include "platform/files/file_change_lock.h"
#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/user_rights.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"
#include "tests/support/fault_injection.h"
#include "tests/support/journal_forge.h"
#include "tests/support/other_users.h"
#include "tests/support/planted_names.h"

using database::TLbancox;
using namespace testing_support;
using namespace table_tests;

namespace refusal_texts_tests {

constexpr std::size_t kMostCharacters = 400;

// One text a user was given, and what it may say.
struct Said {
    std::string what;                   // the case
    std::string text;                   // the refusal or note
    bool cutShort = false;              // a change of the table was provably cut short: a backup may be advised
    std::vector<std::string> notSeen{};  // phrases that would name what was not there
};

// How deep the text's parentheses go, quoted names left out (a path may
// hold any character).
int parenthesesDepth(const std::string& text) {
    int depth = 0, deepest = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '(') deepest = std::max(deepest, ++depth);
        if (c == ')') --depth;
    }
    return deepest;
}

// The text as a user would read it about a table of hers: each of the test's
// temporary folders (whose length is the machine's, TMPDIR's) said as one
// folder of 18 characters, so that the limit holds the words, not the paths.
std::string withUsersFolders(const std::string& text) {
    static const std::regex temporary(
        std::regex_replace(std::filesystem::temp_directory_path().string(), std::regex(R"([.^$|()\[\]{}*+?\\])"),
                           R"(\$&)") +
        "/bb-[A-Za-z0-9_]+-[A-Za-z0-9]{6}/");
    return std::regex_replace(text, temporary, "/home/alice/table/");
}

// Holds every text to the rules above and prints the longest.
void check(const char* room, const std::vector<Said>& said) {
    std::size_t longest = 0;
    std::string longestCase;
    for (const Said& s : said) {
        SCOPED_TRACE(s.what);
        const bool backup = s.text.find("backup") != std::string::npos;
        if (std::getenv("BB_SHOW_TEXTS")) std::cout << s.text << "\n";
        const std::size_t length = withUsersFolders(s.text).size();
        std::cout << "  " << length << " chars, depth " << parenthesesDepth(s.text)
                  << (backup ? ", advises a backup" : "") << ": " << s.what << "\n";
        if (length > longest) {
            longest = length;
            longestCase = s.what;
        }
        EXPECT_LE(length, kMostCharacters) << s.text;
        EXPECT_LE(parenthesesDepth(s.text), 1) << s.text;
        for (const std::string& phrase : s.notSeen) EXPECT_EQ(std::string::npos, s.text.find(phrase)) << s.text;
        if (!s.cutShort) {
            EXPECT_EQ(std::string::npos, s.text.find("backup")) << s.text;
        }
    }
    std::cout << room << ": " << said.size() << " texts, the longest " << longest << " chars (" << longestCase
              << ")\n";
}

// A journal of a deletion of record 3 of the table `path`, as it stood
// whole beside the table not yet touched, with the table's bytes and its
// stamp's of that moment: the folder's sync of the new journal's name.
struct Captured {
    std::string table, journal, stamp;
};

Captured capturedDeletion(const std::string& path) {
    static Captured* g_captured;
    static const std::string* g_path;
    Captured captured;
    g_captured = &captured;
    g_path = &path;
    const platform::SyncCall previous = platform::setSyncCall([](int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !g_captured->journal.empty()) return 0;
        const std::string journal = readFileBytes(platform::rollbackJournalPath(*g_path));
        if (journal.empty() || journalHoldsNothing(journal)) return 0;
        g_captured->journal = journal;
        g_captured->table = readFileBytes(*g_path);
        g_captured->stamp = readFileBytes(*g_path + ".stamp");
        return 0;
    });
    TLbancox t;
    t.SetNome(path);
    t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
    t.Abre();
    t.Posicao = 3;
    t.Le();
    t.Apaga();
    t.Fecha();
    platform::setSyncCall(previous);
    return captured;
}

// What an open of the table says with `journal` planted under its journal
// name, the table and its stamp as `at` had them (the table's bytes as
// `table` says where given): "" when it said nothing.
std::string openBeside(const std::string& path, const Captured& at, const std::string& journal,
                       const std::string& table = {}) {
    const std::string name = platform::rollbackJournalPath(path);
    std::filesystem::remove(name);
    writeFileBytes(path, table.empty() ? at.table : table);
    writeFileBytes(path + ".stamp", at.stamp);
    writeFileBytes(name, journal);
    TLbancox t;
    t.SetNome(path);
    t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
    t.Abre();
    const std::string said = t.ErroTexto;
    t.Fecha();
    std::filesystem::remove(name);
    return said;
}

class RefusalTexts : public TwoProgramsTable {};

}  // namespace refusal_texts_tests

using namespace refusal_texts_tests;

// Twenty hostile journals under the table's journal name (other files',
// cut, forged, of other sizes and forms) and the two journals of a change
// provably cut short (the table edited or cut since): only these two may
// tell the user to restore a backup.
TEST_F(RefusalTexts, JournalsPlantedBesideATable) {
    makeTable("planted_journals", 200);
    const std::string path = dir + "T.LBX";
    const std::string other = dir + "U.LBX";
    {
        TLbancox u;
        u.SetNome(other);
        u.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
        u.FazLista();
        u.Abre();
        for (int i = 0; i < 200; ++i) add(u, 5000 + i);
        u.Fecha();
    }
    const Captured mine = capturedDeletion(path);
    const Captured theirs = capturedDeletion(other);
    ASSERT_FALSE(mine.journal.empty()) << "no journal was captured";
    ASSERT_FALSE(theirs.journal.empty()) << "no journal of the other table was captured";
    struct stat ts {};
    ASSERT_EQ(0, ::stat(path.c_str(), &ts));
    std::uint64_t change = 0;
    std::memcpy(&change, mine.journal.data() + kJournalChange, 8);
    const std::string& j = mine.journal;
    std::string bodyChanged = j.substr(0, j.size() - 8);
    bodyChanged[bodyChanged.size() - 40] ^= 0x55;
    std::string laterForm = j.substr(0, j.size() - 8);
    laterForm[6] = '\x09';
    std::string edited = mine.table;
    edited.replace(edited.size() - 30, 4, "\x7f\x7f\x7f\x7f");
    const struct {
        const char* what;
        std::string journal;
        std::string table;
        bool cutShort;
    } cases[] = {
        {"another table's journal, copied", theirs.journal, {}, false},
        {"forged: a negative old size", journalWithField<std::int64_t>(j, kJournalOldSize, -1), {}, false},
        {"forged: a larger old size", journalWithField<std::int64_t>(j, kJournalOldSize, ts.st_size * 4), {}, false},
        {"forged: another new size", journalWithField<std::int64_t>(j, kJournalNewSize, 12), {}, false},
        {"forged: another record size", journalWithField<std::int32_t>(j, kJournalRecordSize, 7), {}, false},
        {"forged: another inode", journalWithField<std::uint64_t>(j, kJournalInode, ts.st_ino + 1), {}, false},
        {"forged: another device and inode", journalWithField<std::uint64_t>(
             journalWithField<std::uint64_t>(j, kJournalInode, 77), kJournalDevice, 99), {}, false},
        {"forged: a thousand ranges", journalWithField<std::uint32_t>(j, kJournalRangeCount, 1000), {}, false},
        {"forged: companions", journalWithField<std::uint32_t>(j, kJournalCompanionCount, 3), {}, false},
        {"forged: a change that has ended", journalWithField<std::uint64_t>(j, kJournalChange, change - 2), {},
         false},
        {"forged: its old bytes changed", sealJournal(bodyChanged), {}, false},
        {"forged: a later form", sealJournal(laterForm), {}, false},
        {"cut to half", j.substr(0, j.size() / 2), {}, false},
        {"cut to eight bytes", j.substr(0, 8), {}, false},
        {"three zero bytes", std::string(3, '\0'), {}, false},
        {"longer: 4096 bytes more", j + std::string(4096, 'x'), {}, false},
        {"longer: resealed with 512 bytes more", sealJournal(j.substr(0, j.size() - 8) + std::string(512, 'y')), {},
         false},
        {"the first form", oldFormJournal(ts.st_size, {}, {{100, std::string(12, 'z')}}), {}, false},
        {"a user's notes", "notes of the week, nothing else", {}, false},
        {"tiny ranges", journalOfTinyRanges(3000, ts.st_size, ts.st_size), {}, false},
        {"the table's own journal, the table edited since", j, edited, true},
        {"the table's own journal, the table cut since", j, mine.table.substr(0, mine.table.size() / 2), true},
    };
    std::vector<Said> said;
    for (const auto& c : cases) {
        const std::string text = openBeside(path, mine, c.journal, c.table);
        if (!text.empty()) said.push_back({c.what, text, c.cutShort});
    }
    check("planted journals", said);
}

// The table's own refusals: a journal's name taken away each time a writer
// gave it one, a deletion and an insertion past what the program counted,
// a stamp of a user who may not write the table.
TEST_F(RefusalTexts, TheTablesRefusals) {
    makeTable("table_refusals", 200);
    std::vector<Said> said;
    open(a);
    open(b);
    add(b, 900);
    add(b, 901);
    a.Posicao = a.Registros + 1;
    a.Insere();
    said.push_back({"an insertion past the program's count", a.ErroTexto, false, {"names no record"}});
    a.Erro = 0;
    a.Posicao = a.Registros + 1;
    a.Apaga();
    said.push_back({"a deletion past the program's count", a.ErroTexto, false, {"names no record"}});
    a.Fecha();
    b.Fecha();

    platform::JournalMadeCall previous =
        platform::setJournalMadeCall([](const std::string& journal) { ::unlink(journal.c_str()); });
    open(a);
    a.Posicao = 3;
    a.Le();
    a.Apaga();
    platform::setJournalMadeCall(previous);
    said.push_back({"a deletion whose journal lost its name eight times", a.ErroTexto, false,
                    {"another one is there"}});
    a.Fecha();

    if (::geteuid() == 0) {
        const std::string stamp = dir + "T.LBX.stamp";
        std::filesystem::remove(stamp);
        writeFileBytes(stamp, std::string(24, '\x02'));
        ASSERT_EQ(0, ::chown(stamp.c_str(), 4103, 4103));
        open(a);
        a.Posicao = 5;
        a.Le();
        a.Apaga();
        said.push_back({"a deletion beside a stamp of a user who may not write the table", a.ErroTexto});
        a.Fecha();
        std::filesystem::remove(stamp);
    }
    for (const Said& s : said) EXPECT_NE("", s.text) << s.what << " said nothing";
    check("the table's refusals", said);
}

// Programs of real users beside a name in a sticky team folder that only
// its maker C may open: B's deletion is refused, B's and R's reads go on
// with a note.
TEST(RefusalTextsOfUsers, ANameNobodyElseMayOpen) {
    std::string why;
    const auto users = teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    const TestUser& a = users->owner;
    const TestUser& b = users->member1;
    const TestUser& c = users->member2;
    const TestUser& r = users->other;
    const std::string dir = makeTempFolder("unopenable_text");
    ASSERT_EQ(0, ::chown(dir.c_str(), 0, users->team));
    ASSERT_EQ(0, ::chmod(dir.c_str(), 01775));
    const std::string path = dir + "T.LBX";
    {
        TLbancox t;
        t.SetNome(path);
        t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
        t.FazLista();
        t.Abre();
        for (int i = 0; i < 50; ++i) {
            t.SetFieldInt("CODIGO", i);
            t.Adiciona();
        }
        t.Fecha();
    }
    std::filesystem::remove(path + ".stamp");
    ASSERT_EQ(0, ::chown(path.c_str(), a.uid, users->team));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0664));
    const std::string journal = platform::rollbackJournalPath(path);
    ASSERT_EQ("", runAsUser(c, [&]() -> std::string {
        const int fd = ::open(journal.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) return std::string("C could not make the file: ") + std::strerror(errno);
        ::close(fd);
        return "";
    }));
    const std::string texts = makeTempFolder("unopenable_said");
    ASSERT_EQ(0, ::chmod(texts.c_str(), 0777));
    std::vector<Said> said;
    for (const auto& [user, op, what] : {std::tuple{&b, "apaga", "B's deletion"}, std::tuple{&b, "le", "B's reads"},
                                         std::tuple{&r, "le", "R's reads"}}) {
        ::setenv("BB_TABLE_TEXT", (texts + "said").c_str(), 1);
        FaultTrialServer program("tablefaultchild", user);
        ::unsetenv("BB_TABLE_TEXT");
        program.run({op, path, "3"});
        said.push_back({what, readFileBytes(texts + "said")});
    }
    EXPECT_NE("", said[0].text) << "B's deletion said nothing";
    check("beside a name nobody else may open", said);
}

// The files' rooms: an open through a name another user planted, a save
// held by a program's read lock.
TEST(RefusalTextsOfFiles, OpensAndSaves) {
    std::vector<Said> said;
    PlantedNames machine;
    if (machine.why().empty()) {
        for (const auto& [plant, what] : allPlants()) {
            const std::string name = machine.pub() + "notes.txt";
            ASSERT_EQ("", machine.plant(plant, "notes.txt"));
            said.push_back({std::string("an open for writing through ") + what,
                            runAsUser(PlantedNames::owner, [&]() -> std::string {
                                const platform::OpenedName opened = platform::openName(
                                    AT_FDCWD, name, O_RDWR | O_CREAT, platform::NameKinds::FilesOnly);
                                if (opened.fd >= 0) ::close(opened.fd);
                                return opened.reason;
                            })});
        }
    } else {
        std::cout << "opens through planted names skipped: " << machine.why() << "\n";
    }

    const std::string dir = makeTempFolder("save_held");
    const std::string path = dir + "a.ini";
    writeFileBytes(path, "old");
    int toTest[2], toReader[2];
    ASSERT_EQ(0, ::pipe2(toTest, O_CLOEXEC));
    ASSERT_EQ(0, ::pipe2(toReader, O_CLOEXEC));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct flock whole {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &whole) != 0) ::_exit(2);
        (void)!::write(toTest[1], "L", 1);
        char ch;
        (void)!::read(toReader[0], &ch, 1);
        ::_exit(0);
    }
    char locked = 0;
    EXPECT_EQ(1, testing_support::readWithin(toTest[0], &locked, 1));
    platform::setFileChangeLockWaitForTests(std::chrono::milliseconds(50));
    std::string reason;
    {
        platform::FileChangeLock lock;
        EXPECT_FALSE(lock.acquire(path, true, reason));
    }
    platform::setFileChangeLockWaitForTests(platform::kFileChangeLockWait);
    (void)!::write(toReader[1], "g", 1);
    int status = 0;
    status = testing_support::waitForChild(pid);
    for (int fd : {toTest[0], toTest[1], toReader[0], toReader[1]}) ::close(fd);
    said.push_back({"a save held by another program's read lock", reason});

    // Another file's journal copied under the journal name of a file saved.
    const std::string other = dir + "other.ini";
    writeFileBytes(other, "[s]\nk=other\n");
    const pid_t saver = ::fork();
    if (saver == 0) {
        platform::RollbackJournal j;
        ::_exit(j.begin(other, {{0, INT64_MAX}}) ? 0 : 1);
    }
    ASSERT_NE(-1, status = testing_support::waitForChild(saver));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::copy_file(platform::rollbackJournalPath(other), platform::rollbackJournalPath(path));
    reason.clear();
    EXPECT_FALSE(platform::replaceFileWith(path, "new", reason));
    said.push_back({"a save beside another file's journal", reason});
    check("opens and saves", said);
}
