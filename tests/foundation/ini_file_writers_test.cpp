// INI files that several programs write at once, and writes killed or
// failed at each of their file-changing calls. The files are checked with
// this system's reader and with Python's configparser.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ini_file.h"
#include "foundation/ini_in_place.h"
#include "foundation/tool_runner.h"
#include "platform/files/file_change_lock.h"
#include "platform/files/paths.h"
#include "platform/files/temp_files.h"
#include "tests/support/bounded_child.h"
#include "tests/support/fault_injection.h"
#include "tests/support/ini_fault_child.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

using foundation::IniFile;
using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

// "section<TAB>key<TAB>value" lines of every value, in file order, as
// Python's configparser reads the file; "unreadable: ..." when it cannot.
std::string pythonValues(const std::string& file) {
    return foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() +
                                     "ini_values.py " + file);
}

// The same lines as this system's reader gives them.
std::string ownValues(const std::string& file) {
    IniFile ini(file);
    std::string out;
    for (const std::string& section : ini.ReadSections())
        for (const std::string& entry : ini.ReadSectionValues(section)) {
            const std::size_t eq = entry.find('=');
            out += section + "\t" + entry.substr(0, eq) + "\t" + entry.substr(eq + 1) + "\n";
        }
    return out;
}

// ---------------------------------------------------------------- writers

// Writers of ini_fault_child.cpp running at once, one output for all.
class WriterPool {
public:
    explicit WriterPool(std::string file) : file_(std::move(file)) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        readFd_ = fds[0];
        writeFd_ = fds[1];
    }
    ~WriterPool() {
        for (auto& [name, pid] : pids_) stop(pid);
        if (writeFd_ >= 0) ::close(writeFd_);
        ::close(readFd_);
    }
    void start(const std::string& name, long first) {
        const std::string program = platform::programFolder() + "inifaultchild";
        const std::string firstText = std::to_string(first);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(writeFd_, 1);
            ::execl(program.c_str(), program.c_str(), "writer", file_.c_str(), name.c_str(), firstText.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        pids_[name] = pid;
    }
    void kill(const std::string& name) {
        stop(pids_[name]);
        pids_.erase(name);
    }
    // Every writer stopped; the lines they wrote stay to be read.
    void stopAll() {
        for (auto& [name, pid] : pids_) stop(pid);
        pids_.clear();
        ::close(writeFd_);
        writeFd_ = -1;
    }
    // The next line; false at the end of the output or when no writer
    // said anything for a long while (a writer stuck waiting).
    bool nextLine(std::string& line) {
        for (;;) {
            const std::size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return true;
            }
            pollfd p{readFd_, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) return false;
            char block[4096];
            const ssize_t n = ::read(readFd_, block, sizeof block);
            if (n <= 0) return false;
            buffer_.append(block, static_cast<std::size_t>(n));
        }
    }

private:
    static void stop(pid_t pid) {
        ::kill(pid, SIGKILL);
        testing_support::waitForChild(pid);
    }
    std::string file_;
    int readFd_ = -1, writeFd_ = -1;
    std::map<std::string, pid_t> pids_;
    std::string buffer_;
};

// What the writers said: announced and reported values per writer.
struct WriterLog {
    std::map<std::string, std::set<long>> announced;      // own key
    std::map<std::string, long> reported;                  // own key: the newest reported
    std::set<std::pair<std::string, long>> sharedAnnounced;
    int failures = 0;

    // Takes one line; true for a report of a finished write.
    bool take(const std::string& line) {
        std::istringstream in(line);
        std::string kind, writer;
        long i = 0;
        in >> kind >> writer >> i;
        if (kind == "A") announced[writer].insert(i);
        if (kind == "S") sharedAnnounced.insert({writer, i});
        if (kind == "R") reported[writer] = std::max(reported[writer], i);
        if (kind == "F") {
            ++failures;
            ADD_FAILURE() << "a write failed: " << line;
        }
        return kind == "R" || kind == "T";
    }
};

// The file against what was reported: every writer's own key holds its
// newest reported value or one it announced later (a write killed after it
// was done, before it was reported); the shared key holds one announced
// value whole. `values` maps "section\tkey" to the value.
// While the writers run, a later write may be in the file before its
// announcement is read here: only "not older than reported" holds then
// (`final` false).
void checkAgainstLog(const std::map<std::string, std::string>& values, const WriterLog& log, const std::string& who,
                     bool final = false) {
    for (const auto& [writer, newest] : log.reported) {
        auto at = values.find("own\t" + writer);
        ASSERT_NE(at, values.end()) << who << ": the key of " << writer << " is missing (reported " << newest << ")";
        const long v = std::atol(at->second.c_str());
        const auto& said = log.announced.at(writer);
        EXPECT_TRUE(v == newest || (v > newest && (!final || said.count(v) != 0)))
            << who << ": " << writer << " holds " << at->second << ", reported written last: " << newest;
    }
    if (auto at = values.find("shared\tshared"); at != values.end()) {
        const std::string& v = at->second;
        const std::size_t c1 = v.find(':'), c2 = v.find(':', c1 + 1);
        ASSERT_NE(c2, std::string::npos) << who << ": the shared value is torn";
        const std::string writer = v.substr(0, c1);
        const long i = std::atol(v.substr(c1 + 1, c2 - c1 - 1).c_str());
        EXPECT_TRUE((!final || log.sharedAnnounced.count({writer, i}) != 0) && v == testing_support::sharedValue(writer, i))
            << who << ": the shared value is not one written whole: " << v.substr(0, 40);
    }
}

std::map<std::string, std::string> valueMap(const std::string& lines) {
    std::map<std::string, std::string> out;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t', line.find('\t') + 1);
        if (tab != std::string::npos) out.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    return out;
}

// Three programs each write their own key of one file in a loop, and all
// of them a shared key now and then, while one of them is killed at a
// random moment (seeded) every few reports and started again. Whatever
// any of them reported written is in the file when it is read after the
// report, by this system's reader and, every so often and at the end, by
// Python's configparser; the shared key always holds one write whole.
TEST(IniFileWriters, SeveralProgramsKeepEveryKeyReportedWritten) {
    const std::string dir = testing_support::makeTempFolder("ini_writers");
    const std::string file = dir + "shared.ini";
    const char* scaleText = std::getenv("BB_FUZZ_SCALE");
    const int scale = scaleText && std::atoi(scaleText) > 1 ? std::atoi(scaleText) : 1;
    const long reportsWanted = 240L * scale;

    std::mt19937 random(20240611);
    const std::vector<std::string> names = {"w0", "w1", "w2"};
    WriterPool pool(file);
    int generation = 0;
    for (const std::string& name : names) pool.start(name, 1);
    WriterLog log;
    long reports = 0;
    int kills = 0, pythonReads = 0;
    int untilKill = std::uniform_int_distribution<int>(2, 12)(random);
    std::string line;
    while (reports < reportsWanted) {
        ASSERT_TRUE(pool.nextLine(line)) << "the writers stopped saying anything (one waits for a lock for good?)";
        if (!log.take(line)) continue;
        ++reports;
        if (--untilKill == 0) {
            // Values of a new start lie above anything an earlier one said.
            const std::string& victim = names[std::uniform_int_distribution<std::size_t>(0, names.size() - 1)(random)];
            pool.kill(victim);
            pool.start(victim, ++generation * 1000000L);
            ++kills;
            untilKill = std::uniform_int_distribution<int>(2, 12)(random);
        }
        if (reports % 5 == 0) {
            SCOPED_TRACE("read after report " + std::to_string(reports));
            checkAgainstLog(valueMap(ownValues(file)), log, "this system's reader");
        }
        if (reports % 60 == 0) {
            const std::string read = pythonValues(file);
            ASSERT_EQ(read.find("unreadable"), std::string::npos) << read;
            checkAgainstLog(valueMap(read), log, "configparser");
            ++pythonReads;
        }
        if (::testing::Test::HasFailure()) break;
    }
    pool.stopAll();
    while (pool.nextLine(line)) log.take(line);
    const std::string read = pythonValues(file);
    ASSERT_EQ(read.find("unreadable"), std::string::npos) << read;
    checkAgainstLog(valueMap(read), log, "configparser at the end", true);
    checkAgainstLog(valueMap(ownValues(file)), log, "this system's reader at the end", true);
    EXPECT_EQ(log.failures, 0);
    EXPECT_GT(kills, 0);
    RecordProperty("kills", kills);
    RecordProperty("python_reads", pythonReads);
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- kills

const std::string kOldFile =
    "; settings\r\n"
    "[colors]\r\n"
    "back=a long value that the new one is much shorter than, so a cut matters\r\n"
    "user=alice\r\n"
    "[window]\r\n"
    "left=10\r\n";

// One INI write killed, or failed (a full disk, a medium error, a write
// cut short), at each of its file-changing calls, in a folder that takes
// new files (a new file renamed over the old) and in one that does not
// (the file rewritten in place, written as another user where root may
// make files anywhere). A write that reported success left the new values;
// one that reported a failure the old bytes; a killed one the old values
// or the new, never a mix (no second "[colors]", no stray tail), as both
// readers see it.
TEST(IniFileWriters, AWriteKilledOrFailedAtEachCallLeavesTheOldFileOrTheNew) {
    std::string why;
    const auto team = testing_support::teamOfUsers(why);
    struct Case {
        const char* name;
        bool inPlace;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"replaced, shorter", false, "red"},
        {"replaced, longer", false, std::string(300, 'g')},
        {"in place, shorter", true, "red"},
        {"in place, longer", true, std::string(300, 'g')},
    };
    int trials = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inPlace && !team) {
            std::printf("[  NOTE    ] in-place cases skipped: %s\n", why.c_str());
            continue;
        }
        const std::string dir = testing_support::makeFaultFolder("ini_kill");
        const std::string file = dir + "kill.ini";
        writeFileBytes(file, kOldFile);
        // The old and new values as this system reads them.
        const std::string oldValues = ownValues(file);
        IniFile(file).WriteString("colors", "back", c.value);
        const std::string newValues = ownValues(file);
        ASSERT_NE(oldValues, newValues);
        writeFileBytes(file, kOldFile);
        std::unique_ptr<testing_support::FaultTrialServer> server;
        if (c.inPlace) {
            // A folder the user may not add to, and a file it may write.
            ::chmod(dir.c_str(), 0755);
            ::chmod(file.c_str(), 0666);
            server = std::make_unique<testing_support::FaultTrialServer>("inifaultchild", &team->other);
        } else {
            server = std::make_unique<testing_support::FaultTrialServer>("inifaultchild");
        }
        const std::vector<std::string> args = {file, "colors", "back", c.value};
        auto trial = [&](const std::string& mode, long call) {
            SCOPED_TRACE(mode + " at call " + std::to_string(call));
            writeFileBytes(file, kOldFile);
            const testing_support::TrialResult r = server->run(args, {"kill.ini", call, mode});
            ++trials;
            const std::string bytes = readFileBytes(file);
            const std::string values = ownValues(file);
            if (r.exitCode == 0) {
                EXPECT_EQ(values, newValues) << bytes;
            } else if (r.exitCode == 1) {
                EXPECT_EQ(bytes, kOldFile);
            } else {
                EXPECT_TRUE(r.killed) << "the trial ended with " << r.exitCode;
                EXPECT_TRUE(values == oldValues || values == newValues) << bytes;
                EXPECT_EQ(pythonValues(file), values) << bytes;
            }
            return r;
        };
        // Killed at each call in turn until the write runs past its last
        // one: that counts its calls (the shim's count report is no file
        // another user may write), which the failures then take in turn.
        long calls = 0;
        while (trial("kill", calls + 1).killed) ASSERT_LT(++calls, 200);
        ASSERT_GT(calls, 0);
        for (const std::string& mode : testing_support::kFaultModes)
            if (mode != "kill")
                for (long call = 1; call <= calls; ++call) trial(mode, call);
        std::filesystem::remove_all(dir);
    }
    RecordProperty("trials", trials);
}

// The settings file of 40 sections of 20 keys (about 12.9 KB).
std::string fortySections() {
    std::string bytes;
    for (int s = 0; s < 40; ++s) {
        bytes += "[S" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 20; ++k)
            bytes += "k" + std::to_string(k) + "=value " + std::to_string(s) + "." + std::to_string(k) + "\r\n";
    }
    return bytes;
}

// Python's view of several files at once: file -> its lines as
// pythonValues gives them.
std::map<std::string, std::string> pythonValuesOf(const std::vector<std::string>& files) {
    std::map<std::string, std::string> out;
    for (std::size_t first = 0; first < files.size(); first += 200) {
        std::string command = testing_support::pythonCommand() + " " + testing_support::fixturesFolder() + "ini_values.py";
        for (std::size_t i = first; i < std::min(files.size(), first + 200); ++i) command += " " + files[i];
        std::istringstream said(foundation::RunAndCapture(command));
        std::string line, current;
        while (std::getline(said, line)) {
            if (line.rfind("== ", 0) == 0)
                current = line.substr(3);
            else
                out[current] += line + "\n";
        }
    }
    return out;
}

// "every other key kept, the key written old or new": "" when so, else the
// first line that is not.
std::string keysKept(const std::string& values, const std::string& oldValues, const std::string& key,
                     const std::string& oldValue, const std::string& newValue) {
    if (values.rfind("unreadable", 0) == 0) return values;
    std::istringstream want(oldValues), got(values);
    std::string w, g;
    while (std::getline(want, w)) {
        if (!std::getline(got, g)) return "missing from here on: " + w;
        if (g == w) continue;
        if (w == key + "\t" + oldValue && g == key + "\t" + newValue) continue;
        return "read \"" + g + "\" where \"" + w + "\" was";
    }
    return std::getline(got, g) ? "a line more: " + g : "";
}

// The changes of [S20] whose in-place writes are torn below: a value made
// shorter, as long, longer, and shorter or longer where the key's line
// crosses a 512-byte boundary of the file. A change whose write makes many
// calls is torn in `parts` tests: part k makes the tears whose number in
// the change's order is k modulo `parts` (so that each part tears every
// call at its share of the boundaries), and part 0 also checks the kills
// before each call.
struct TornChange {
    std::string name, key, value;
    int part = 0, parts = 1;
};

std::vector<TornChange> tornChanges() {
    const std::string old = fortySections();
    // A key of [S20] whose line crosses a 512-byte boundary ("" when none
    // does: the test says so).
    const std::size_t s20 = old.find("[S20]");
    std::string crossing;
    for (int k = 0; k < 20 && crossing.empty(); ++k) {
        const std::string line = "k" + std::to_string(k) + "=value 20." + std::to_string(k) + "\r\n";
        const std::size_t at = old.find(line, s20);
        if (at / 512 != (at + line.size() - 1) / 512) crossing = "k" + std::to_string(k);
    }
    std::vector<TornChange> changes = {
        {"Shorter", "k5", "v"},
        {"AsLong", "k5", "VALUE 20.5"},
        {"ShorterItsLineAcrossABoundary", crossing, "w"},
    };
    // The longer values write a record of the old bytes first: three calls
    // that change bytes, each torn at tens of boundaries.
    for (const TornChange& longer :
         {TornChange{"Longer", "k5", "a value much longer than the one it replaces, of key 5 in [S20]"},
          TornChange{"LongerItsLineAcrossABoundary", crossing, "a longer value of a line across a boundary"}})
        for (int part = 0; part < 4; ++part)
            changes.push_back({longer.name + "Part" + std::to_string(part + 1), longer.key, longer.value, part, 4});
    return changes;
}

void PrintTo(const TornChange& change, std::ostream* out) { *out << change.name; }

// One test of each change, in folders of its own (its ctest entry runs
// beside the program's others).
class IniFileTornWrites : public testing::TestWithParam<TornChange> {};

// An INI file written in place (its folder takes no new files), torn at
// every 512-byte boundary of every write of the change (a kill or a power
// loss there; 4096-byte page boundaries among them) and killed at each of
// its other calls: every other key keeps its value and the key written
// reads old or new, as this system's reader and Python's configparser see
// it. A state that holds no record of an unfinished write reads so to both
// at once; one that does is read so by this system, which puts the old
// bytes back, and then by configparser.
TEST_P(IniFileTornWrites, AnInPlaceWriteTornAtEveryBoundaryKeepsEveryOtherKey) {
    std::string why;
    const auto team = testing_support::teamOfUsers(why);
    if (!team) GTEST_SKIP() << why;
    const std::string old = fortySections();
    ASSERT_GT(old.size(), 12800u);
    const TornChange& c = GetParam();
    ASSERT_FALSE(c.key.empty()) << "no key line of [S20] crosses a 512-byte boundary";
    const std::string states = testing_support::makeTempFolder("ini_torn_states");
    std::vector<std::string> stateFiles;
    int trials = 0, withRecord = 0;
    const std::string dir = testing_support::makeFaultFolder("ini_torn");
    const std::string file = dir + "torn.ini";
    writeFileBytes(file, old);
    const std::string oldValues = ownValues(file);
    // A folder the user may not add to, and a file it may write.
    ::chmod(dir.c_str(), 0755);
    ::chmod(file.c_str(), 0666);
    testing_support::FaultTrialServer server("inifaultchild", &team->other);
    const std::vector<std::string> args = {file, "S20", c.key, c.value};
    const std::string oldValue = "value 20." + c.key.substr(1);
    std::string raw;
    // One trial; `checked` false: run only for what it leaves (another
    // part checks it).
    auto trial = [&](const std::string& mode, long call, bool checked = true) {
        SCOPED_TRACE(mode + " at call " + std::to_string(call));
        writeFileBytes(file, old);
        const testing_support::TrialResult r = server.run(args, {"torn.ini", call, mode});
        raw = readFileBytes(file);
        if (!checked) return r;
        ++trials;
        const std::string tag = states + std::to_string(trials);
        // A whole record of an unfinished write at the end; one cut short
        // while it was appended is comments to every reader.
        const bool record = foundation::EndsWithInPlaceRecord(raw);
        withRecord += record;
        if (!record) {
            writeFileBytes(tag + ".raw", raw);
            stateFiles.push_back(tag + ".raw");
        }
        {
            // Read while another program holds the file's lock: as it reads
            // without putting anything back.
            platform::FileChangeLock busy;
            std::string reason;
            EXPECT_TRUE(busy.acquire(file, false, reason) && busy.held()) << reason;
            EXPECT_EQ("", keysKept(ownValues(file), oldValues, "S20\t" + c.key, oldValue, c.value)) << raw;
            EXPECT_EQ(raw, readFileBytes(file));
        }
        const std::string values = ownValues(file);
        EXPECT_EQ("", keysKept(values, oldValues, "S20\t" + c.key, oldValue, c.value)) << raw;
        if (record) {
            EXPECT_FALSE(foundation::EndsWithInPlaceRecord(readFileBytes(file)));
        }
        if (r.exitCode == 0) {
            EXPECT_NE(std::string::npos, values.find("S20\t" + c.key + "\t" + c.value + "\n"));
        }
        writeFileBytes(tag + ".settled", readFileBytes(file));
        stateFiles.push_back(tag + ".settled");
        return r;
    };
    // Killed before each call in turn until the write runs past its
    // last one; before[k] is what the calls before call k left.
    long calls = 0;
    std::vector<std::string> before = {old};
    for (bool killed = true; killed;) {
        killed = trial("kill", calls + 1, c.part == 0).killed;
        before.push_back(raw);
        if (killed) {
            ASSERT_LT(++calls, 50);
        }
    }
    ASSERT_GT(calls, 0);
    // Each call that changes bytes, torn at every 512-byte boundary inside
    // what it changes (a boundary past them leaves what the whole call
    // leaves; a call that changes none is a kill anywhere): this part's
    // share of those tears.
    for (long call = 1, tear = 0; call <= calls; ++call) {
        const std::string& from = before[static_cast<std::size_t>(call)];
        const std::string& to = before[static_cast<std::size_t>(call) + 1];
        std::size_t first = 0;
        while (first < std::min(from.size(), to.size()) && from[first] == to[first]) ++first;
        const std::size_t end = std::max(from.size(), to.size());
        for (std::size_t at = (first / 512 + 1) * 512; at < end; at += 512)
            if (tear++ % c.parts == c.part) trial("tear:" + std::to_string(at), call);
    }
    // Once written, the file reads the new value to both readers.
    writeFileBytes(file, old);
    ASSERT_EQ(0, server.run(args, {"torn.ini", 0, "kill"}).exitCode);
    const std::string written = pythonValues(file);
    EXPECT_EQ(written, ownValues(file));
    EXPECT_EQ(std::string::npos, readFileBytes(file).find(";~")) << "a record left behind";
    EXPECT_NE(std::string::npos, written.find("S20\t" + c.key + "\t" + c.value + "\n"));
    std::filesystem::remove_all(dir);
    const std::map<std::string, std::string> python = pythonValuesOf(stateFiles);
    for (const std::string& f : stateFiles) {
        SCOPED_TRACE(f);
        const auto seen = python.find(f);
        ASSERT_NE(seen, python.end());
        EXPECT_EQ("", keysKept(seen->second, oldValues, "S20\t" + c.key, oldValue, c.value)) << readFileBytes(f);
    }
    RecordProperty("trials", trials);
    RecordProperty("states holding a record", withRecord);
    std::printf("[  NOTE    ] %s: %ld calls; %d torn or killed writes, %d of them left a record, %zu states read by "
                "configparser\n",
                c.name.c_str(), calls, trials, withRecord, stateFiles.size());
    std::filesystem::remove_all(states);
}

INSTANTIATE_TEST_SUITE_P(EachChange, IniFileTornWrites, testing::ValuesIn(tornChanges()),
                         [](const testing::TestParamInfo<TornChange>& info) { return info.param.name; });

// What an unfinished in-place write leaves is taken up by the next write:
// a record cut short while it was appended is removed; a whole record that
// no longer fits the file (edited since) is not applied, and writes are
// refused, naming the lines to remove, while reads read the file as it is.
TEST(IniFileWriters, TheNextWriteTakesUpWhatAnUnfinishedInPlaceWriteLeft) {
    std::string why;
    const auto team = testing_support::teamOfUsers(why);
    if (!team) GTEST_SKIP() << why;
    const std::string old = fortySections();
    const std::string dir = testing_support::makeFaultFolder("ini_left");
    const std::string file = dir + "left.ini";
    writeFileBytes(file, old);
    ::chmod(dir.c_str(), 0755);
    ::chmod(file.c_str(), 0666);
    testing_support::FaultTrialServer server("inifaultchild", &team->other);
    const std::vector<std::string> longer = {file, "S20", "k5", std::string(600, 'L')};
    // Torn inside the record (its first write, past the old end).
    ASSERT_TRUE(server.run(longer, {"left.ini", 1, "tear:" + std::to_string((old.size() / 512 + 2) * 512)}).killed);
    std::string left = readFileBytes(file);
    ASSERT_GT(left.size(), old.size());
    ASSERT_FALSE(foundation::EndsWithInPlaceRecord(left));
    ASSERT_EQ(0, server.run({file, "S3", "k3", "x"}, {"left.ini", 0, "kill"}).exitCode);
    left = readFileBytes(file);
    EXPECT_EQ(std::string::npos, left.find(";~")) << "the record cut short stays";
    EXPECT_EQ(old.size(), left.size());
    // Killed after the record and the new bytes, before the cut: a whole
    // record; then a line before its changes is edited.
    writeFileBytes(file, old);
    ASSERT_TRUE(server.run(longer, {"left.ini", 5, "kill"}).killed);
    left = readFileBytes(file);
    ASSERT_TRUE(foundation::EndsWithInPlaceRecord(left));
    left.replace(left.find("k1=value 0.1"), 12, "k1=edited!!!");
    writeFileBytes(file, left);
    EXPECT_EQ(1, server.run({file, "S3", "k3", "x"}, {"left.ini", 0, "kill"}).exitCode);
    EXPECT_EQ(left, readFileBytes(file));
    EXPECT_EQ("edited!!!", IniFile(file).ReadString("S0", "k1", ""));
    std::filesystem::remove_all(dir);
}

// In a folder open to all (1777), another user puts a pipe under the name
// of a user's INI file, and his own 0666 file under another: the user's
// reads and writes of them come back at once (the write with an error that
// says what is there and who may remove it, the read of the pipe with the
// default), and the other user's file keeps his bytes. The user's run
// carries an alarm only to end a hang.
TEST(IniFileWriters, APipeOrAnotherUsersFileUnderTheNameInAFolderOpenToAll) {
    std::string why;
    const auto team = testing_support::teamOfUsers(why);
    if (!team) GTEST_SKIP() << why;
    const std::string dir = testing_support::makeTempFolder("ini_planted");
    ::chmod(dir.c_str(), 01777);
    const std::string pipe = dir + "settings.ini", his = dir + "his.ini";
    ASSERT_EQ("", testing_support::runAsUser(team->other, [&] {
        if (::mkfifo(pipe.c_str(), 0666) != 0 || ::chmod(pipe.c_str(), 0666) != 0) return std::string("no pipe");
        writeFileBytes(his, "[S]\r\nk=his value\r\n");
        return ::chmod(his.c_str(), 0666) == 0 ? std::string() : std::string("no chmod");
    }));
    const std::string said = testing_support::runAsUser(team->member1, [&] {
        ::alarm(30);
        std::string out = "read " + foundation::ReadIniString(pipe, "S", "k", "the default") + "\n";
        for (const std::string& name : {pipe, his}) {
            try {
                foundation::WriteIniString(name, "S", "k", "the user's value");
                out += "wrote " + name + "\n";
            } catch (const foundation::IniFileError& e) {
                out += std::string(e.what()) + "\n";
            }
        }
        return out + "read " + foundation::ReadIniString(his, "S", "k", "") + "\n";
    });
    EXPECT_NE(std::string::npos, said.find("read the default\n")) << said;
    EXPECT_EQ(std::string::npos, said.find("wrote")) << said;
    EXPECT_NE(std::string::npos, said.find("\"" + pipe + "\" is a named pipe, not a file")) << said;
    EXPECT_NE(std::string::npos, said.find("\"" + his + "\" belongs to another user, " + team->other.name)) << said;
    EXPECT_NE(std::string::npos, said.find("it may be removed by its owner " + team->other.name)) << said;
    EXPECT_NE(std::string::npos, said.find("read his value\n")) << said;
    EXPECT_EQ("[S]\r\nk=his value\r\n", readFileBytes(his));
    std::filesystem::remove_all(dir);
}

// A file that is only read loses the leftovers of killed saves beside it,
// as a sheet or drawing that is opened does; a look-alike that is no
// leftover of this system's (a name of the pattern with no valid check)
// stays.
TEST(IniFileWriters, AReadSweepsLeftoversOfKilledSaves) {
    const std::string dir = testing_support::makeTempFolder("ini_sweep");
    const std::string file = dir + "read.ini";
    writeFileBytes(file, "[a]\r\nb=1\r\n");
    const std::string leftover = platform::createUniqueFileBeside(file, ".tmp");
    ASSERT_FALSE(leftover.empty());
    platform::releaseTempFile(leftover);
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(leftover, longAgo);
    const std::string lookAlike = file + ".tmp~abcdef~0123456789abcdef";
    writeFileBytes(lookAlike, "someone's");
    std::filesystem::last_write_time(lookAlike, longAgo);
    EXPECT_EQ(IniFile(file).ReadString("a", "b", ""), "1");
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(lookAlike));
    std::filesystem::remove_all(dir);
}

}  // namespace
