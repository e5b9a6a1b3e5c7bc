// Two, four and eight programs on one table at once, each running a seeded mix
// of plain and held appends, rewrites in place of a record it read (some
// with a count between the read and the write), deletes, inserts, the memory
// copy changed and written back, the table replaced by a query's records,
// full reads and re-opens, some of them killed on the way; when a kill leaves
// a rollback journal, a program that opens the table is killed at one of the
// recovery's writes; at the end deletes are killed at one of their writes
// (a write counter left odd) and their rollbacks killed, while a program
// reads every record over and over. Run as root, one more program is a user
// who may only read the table and tries every write, and a member of the
// table's team (who may write it) plants names beside it while the programs
// run, removing each again a moment later: under the journal's name an empty
// file of his own, a symbolic link to another file and another table's
// journal copied there, and the same under the stamp's name (renamed over the
// stamp); a write such a name stops is refused with a text, and the programs
// open the table again once it is gone. Every record carries its writer, a
// sequence number, its version and a check; every program logs each
// operation before it starts and its result after.
// The programs judge the folder's times by a clock two seconds ahead, so the
// fast paths (a rewrite in place, and the table maker's appends, that look
// at the folder only while no name in it changed) run as on a quiet folder
// of a file system of fine times. Then, on a second table made by an
// appending program (its maker, with no stamp), deletes killed at one of
// their writes and a replacement land inside the lock waits of that maker's
// append and of a rewrite in place: the harness holds the table's lock until
// both wait, runs the other program to its end, then lets them go on.
// Afterwards the table is read by the engine and, byte by byte, by Python's
// struct (tests/fixtures/table_file_check.py): no record reported written is
// missing, none appears twice or under another record's identity, no delete
// reported done is undone, no refused write shows, every refusal named its
// reason, no rewrite reported done is missing (none that began after the
// version the file holds had been written: the logs carry the monotonic
// clock), and no read at error 0 gave a record made of two (every program
// checks each record it reads).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "database/table_component.h"
#include "platform/files/paths.h"
#include "platform/files/rollback_journal.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"
#include "tests/support/fault_injection.h"
#include "tests/support/other_users.h"

using database::TLbancox;
using namespace table_tests;

namespace {

constexpr std::int32_t kStressRecordSize = 20;  // WRITER, SEQ, VER, BY, SUM
constexpr int kStressInitialRecords = 300;
constexpr unsigned kStressSeed = 20261215;
// The writer number of the program of a user who may only read the table.
constexpr int kReaderProgram = 99;

struct StressRecord {
    std::int32_t writer = 0, seq = 0, ver = 0, by = 0, sum = 0;
};

std::int32_t checkOf(const StressRecord& r) {
    std::uint32_t h = 2166136261u;
    for (std::int32_t v : {r.writer, r.seq, r.ver, r.by})
        for (int k = 0; k < 4; ++k) h = (h ^ ((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFFu)) * 16777619u;
    return static_cast<std::int32_t>(h | 1u);
}

void declare(TLbancox& t, const std::string& path) {
    t.SetNome(path);
    t.SetVariaveis(lines({"WRITER:LONGINT;", "SEQ:LONGINT;", "VER:LONGINT;", "BY:LONGINT;", "SUM:LONGINT;"}));
    t.FazLista();
}

void put(TLbancox& t, StressRecord r) {
    r.sum = checkOf(r);
    t.SetFieldInt("WRITER", r.writer);
    t.SetFieldInt("SEQ", r.seq);
    t.SetFieldInt("VER", r.ver);
    t.SetFieldInt("BY", r.by);
    t.SetFieldInt("SUM", r.sum);
}

StressRecord got(TLbancox& t) {
    return {t.GetFieldInt("WRITER"), t.GetFieldInt("SEQ"), t.GetFieldInt("VER"), t.GetFieldInt("BY"),
            t.GetFieldInt("SUM")};
}

bool whole(const StressRecord& r) { return r.sum == checkOf(r); }

// One line per write() to the program's own log, so a kill leaves whole lines
// (and at most one cut-off line, which the reader drops).
class StressLog {
public:
    explicit StressLog(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
    ~StressLog() { ::close(fd_); }
    void line(const std::string& text) {
        const std::string l = text + "\n";
        (void)!::write(fd_, l.data(), l.size());
    }

private:
    int fd_;
};

// What one program does: `ops` operations drawn from its seed. Its log:
//   I n KIND args   before operation n (A append, H held run, W rewrite,
//                   C rewrite with a count between read and write, M rewrite
//                   in the memory copy written back, X delete, N insert,
//                   Q the table replaced by a query's records, F full read,
//                   O re-open)
//   E n ERRO TEXT   after it (the operation's Erro and ErroTexto)
//   Z n TIME        then, the monotonic clock once it ended (a rewrite's I
//                   line ends with the clock before it began)
//   K w s           a record (writer w, sequence s) reported written
//   L n             an insert whose gap its write left unfilled (refused)
std::int64_t monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// BB_STRESS_WAIT_MARK: while the harness takes or holds the table's lock
// (its file "<mark>holding" is there), a wait for the lock says so in the
// file "<mark><program>" and stays in the wait until the harness removes it.
std::string& stressWaitMark() {
    static std::string mark;
    return mark;
}

void stayInTheWait() {
    if (!std::filesystem::exists(stressWaitMark() + "holding")) return;
    const std::string mine = stressWaitMark() + std::getenv("BB_STRESS_WRITER");
    { std::ofstream(mine).flush(); }
    while (std::filesystem::exists(mine)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

int runProgram(const std::string& path, int me, unsigned seed, int ops, const std::string& logPath) {
    StressLog log(logPath);
    // The fast paths on, as on a folder quiet for longer than the grain.
    FolderClockAhead fineTimes;
    if (const char* mark = std::getenv("BB_STRESS_WAIT_MARK")) {
        stressWaitMark() = mark;
        platform::RecordFile::setLockWaitCall(stayInTheWait);
    }
    std::mt19937 rng(seed);
    TLbancox t;
    declare(t, path);
    t.Abre();
    // Names a member plants beside the table may keep it closed for a
    // while: the program opens it again before its next operation.
    const bool planted = std::getenv("BB_STRESS_PLANTED") != nullptr;
    // A user who may only read may find the table closed by a journal he
    // cannot roll back: his operations then say so.
    if (!t.Aberto() && me != kReaderProgram && !planted) return 3;
    // BB_STRESS_MAKE: this program made the table (it has no stamp) and
    // writes its first records, then says so ("<table>.made").
    if (const char* make = std::getenv("BB_STRESS_MAKE")) {
        for (int i = 0; i < std::atoi(make); ++i) {
            put(t, {0, i, 0, 0});
            t.Adiciona();
            if (t.Erro != 0) return 5;
            log.line("K 0 " + std::to_string(i));
        }
        std::ofstream(path + ".made").flush();
    }
    std::int32_t seq = 0;
    // A read at error 0 must be one whole record (its check holds): a record
    // made of two (a rewrite, a shift or a rollback seen half-way) is logged
    // "T n record", a failed read without a text "U n record".
    auto readChecked = [&](int n, std::int32_t r) {
        t.Posicao = r;
        t.Le();
        if (t.Erro == 0 && !whole(got(t))) log.line("T " + std::to_string(n) + " " + std::to_string(r));
        if (t.Erro != 0 && t.ErroTexto.empty()) log.line("U " + std::to_string(n) + " " + std::to_string(r));
        return t.Erro == 0 && whole(got(t));
    };
    // A program started to read while others write and recover reads until
    // this file exists.
    const char* until = std::getenv("BB_STRESS_UNTIL");
    auto done = [&](int n, TLbancox& table) {
        log.line("E " + std::to_string(n) + " " + std::to_string(table.Erro) + " " + table.ErroTexto);
        log.line("Z " + std::to_string(n) + " " + std::to_string(monotonicNow()));
        return table.Erro == 0;
    };
    for (int n = 0; n < ops || until; ++n) {
        if (until && std::filesystem::exists(until)) break;
        if (planted && !t.Aberto() && me != kReaderProgram) {
            log.line("I " + std::to_string(n) + " O");
            t.Erro = 0;
            t.ErroTexto.clear();
            t.Abre();
            // Refused: the planter's name is still there; a moment for him
            // to take it away again.
            if (!done(n, t) || !t.Aberto()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const char* forced = std::getenv("BB_STRESS_PICK");
        const int pick = forced ? std::atoi(forced) : static_cast<int>(rng() % 100);
        t.Erro = 0;
        t.ErroTexto.clear();
        const std::int32_t count = std::max(t.Registros, 1);
        if (pick < 30) {
            const std::int32_t s = seq++;
            log.line("I " + std::to_string(n) + " A " + std::to_string(me) + " " + std::to_string(s));
            put(t, {me, s, 0, me});
            t.Posicao = t.Registros;
            t.Grava();
            // Written, then finished: a kill between the two lines still
            // leaves the record reported.
            if (t.Erro == 0) log.line("K " + std::to_string(me) + " " + std::to_string(s));
            done(n, t);
        } else if (pick < 39) {
            const int k = 1 + static_cast<int>(rng() % 5);
            const std::int32_t first = seq;
            seq += k;
            log.line("I " + std::to_string(n) + " H " + std::to_string(me) + " " + std::to_string(first) + " " +
                     std::to_string(k));
            t.BeginExclusiveAppends();
            std::vector<std::int32_t> written;
            std::int32_t firstError = 0;
            std::string firstText;
            for (int i = 0; i < k; ++i) {
                t.Erro = 0;
                put(t, {me, first + i, 0, me});
                t.Posicao = t.Registros;
                t.Grava();
                if (t.Erro == 0) written.push_back(first + i);
                else if (firstError == 0) firstError = t.Erro, firstText = t.ErroTexto;
            }
            t.Erro = 0;
            t.EndExclusiveAppends();
            if (t.Erro == 0) {
                for (std::int32_t s : written) log.line("K " + std::to_string(me) + " " + std::to_string(s));
                t.Erro = firstError;
                t.ErroTexto = firstText;
            }
            done(n, t);
        } else if (pick < 59) {
            // A rewrite in place; some with a count between the read and the
            // write (a program showing "record r of n" before it saves).
            const bool counted = pick >= 54;
            const std::int32_t r = static_cast<std::int32_t>(rng() % static_cast<unsigned>(count));
            if (!readChecked(n, r)) continue;
            const StressRecord old = got(t);
            // Counted first: a record the count puts past the table's end
            // is not rewritten (at the end, a write would be an append).
            if (counted && t.RecountRecords() <= r) continue;
            log.line("I " + std::to_string(n) + (counted ? " C " : " W ") + std::to_string(old.writer) + " " +
                     std::to_string(old.seq) + " " + std::to_string(me) + " " + std::to_string(n) + " " +
                     std::to_string(monotonicNow()));
            t.Posicao = r;
            put(t, {old.writer, old.seq, n, me});
            t.Grava();
            done(n, t);
        } else if (pick < 63) {
            // The memory copy loaded, one record rewritten in it, written back.
            const std::int64_t began = monotonicNow();
            t.letudoparamemoria();
            t.emmemoria = true;
            const std::int32_t r =
                static_cast<std::int32_t>(rng() % static_cast<unsigned>(std::max(t.MemoryCopy().count, 1)));
            t.Posicao = r;
            t.Le();
            const StressRecord old = got(t);
            if (t.Erro != 0 || !whole(old)) {
                t.emmemoria = false;
                t.voltadamemoria();
                continue;
            }
            log.line("I " + std::to_string(n) + " M " + std::to_string(old.writer) + " " + std::to_string(old.seq) +
                     " " + std::to_string(me) + " " + std::to_string(n) + " " + std::to_string(began));
            put(t, {old.writer, old.seq, n, me});
            t.Grava();
            t.gravatudodamemoria();
            t.emmemoria = false;
            const std::int32_t error = t.Erro;
            const std::string text = t.ErroTexto;
            t.voltadamemoria();
            t.RecountRecords();
            t.Erro = error;
            t.ErroTexto = text;
            done(n, t);
        } else if (pick < 67) {
            // The table replaced by the records a query found (all of them).
            log.line("I " + std::to_string(n) + " Q");
            t.SQL.lines = {"SEQ > -1"};
            t.fazquery();
            t.Erro = 0;
            t.ErroTexto.clear();
            t.GeraArquivodoQuery("");
            done(n, t);
            if (!t.Aberto()) t.Abre();
        } else if (pick < 76) {
            const std::int32_t r = static_cast<std::int32_t>(rng() % static_cast<unsigned>(count));
            if (!readChecked(n, r)) continue;
            const StressRecord old = got(t);
            log.line("I " + std::to_string(n) + " X " + std::to_string(old.writer) + " " + std::to_string(old.seq));
            t.Posicao = r;
            t.Apaga();
            done(n, t);
        } else if (pick < 83) {
            // An insert and the write that fills its gap, with no other
            // program between them: inside a hold of the table.
            // (The reader cannot hold the table: his insert is tried without.)
            if (!t.BeginExclusiveAppends() && me != kReaderProgram) continue;
            const std::int32_t s = seq++;
            t.RecountRecords();
            const std::int32_t at = static_cast<std::int32_t>(rng() % static_cast<unsigned>(std::max(t.Registros, 1)));
            t.Posicao = at;
            t.Le();
            // Until the gap is written it holds a copy of the record there:
            // a kill in between leaves that record twice.
            const StressRecord there = got(t);
            log.line("I " + std::to_string(n) + " N " + std::to_string(me) + " " + std::to_string(s) + " " +
                     std::to_string(there.writer) + " " + std::to_string(there.seq));
            t.Posicao = at;
            t.Insere();
            const std::int32_t insertError = t.Erro;
            const std::string insertText = t.ErroTexto;
            if (insertError == 0) {
                put(t, {me, s, 0, me});
                t.Grava();
            }
            const std::int32_t writeError = t.Erro;
            // The gap made but its write refused (a name planted in between
            // that closes writes at a record number): it holds its copy, as
            // after a kill.
            if (insertError == 0 && writeError != 0) log.line("L " + std::to_string(n));
            t.EndExclusiveAppends();
            if (t.Erro == 0 && insertError == 0 && writeError == 0)
                log.line("K " + std::to_string(me) + " " + std::to_string(s));
            if (insertError != 0) t.Erro = insertError, t.ErroTexto = insertText;
            done(n, t);
        } else if (pick < 93) {
            log.line("I " + std::to_string(n) + " F");
            t.RecountRecords();
            for (std::int32_t i = 0; i < t.Registros; ++i) (void)readChecked(n, i);
            t.Erro = 0;
            done(n, t);
        } else {
            log.line("I " + std::to_string(n) + " O");
            t.Fecha();
            t.Abre();
            done(n, t);
            if (!t.Aberto() && me != kReaderProgram && !planted) return 4;
        }
    }
    if (me == kReaderProgram) {
        log.line("I " + std::to_string(ops) + " E");
        t.Erro = 0;
        t.ErroTexto.clear();
        t.ApagaArquivo();
        done(ops, t);
    }
    t.Fecha();
    return 0;
}

TEST(SharedTableStress, WorkerProgram) {
    const char* path = std::getenv("BB_STRESS_TABLE");
    if (!path) GTEST_SKIP() << "started by ProgramsMixingWritesLoseDoubleAndMisplaceNothing";
    const int me = std::atoi(std::getenv("BB_STRESS_WRITER"));
    const unsigned seed = static_cast<unsigned>(std::strtoul(std::getenv("BB_STRESS_SEED"), nullptr, 10));
    const int ops = std::atoi(std::getenv("BB_STRESS_OPS"));
    const int result = runProgram(path, me, seed, ops, std::getenv("BB_STRESS_LOG"));
    // A program started only to open the table (and settle what a kill
    // left) may find it closed while another program's change runs.
    if (!std::getenv("BB_STRESS_RECOVER")) {
        ASSERT_EQ(0, result);
    }
}

struct StressIdentity {
    std::int32_t writer, seq;
    bool operator<(const StressIdentity& o) const { return writer != o.writer ? writer < o.writer : seq < o.seq; }
};

// What the logs say, over all programs.
struct StressReport {
    std::set<StressIdentity> written;             // K lines
    std::set<StressIdentity> deleted;             // deletes that ended with Erro 0
    std::set<StressIdentity> maybeWritten;        // appends, held runs, inserts a kill cut off
    std::set<StressIdentity> maybeDeleted;        // deletes a kill cut off
    // Copied into an insert's gap that a kill or a refused write left
    // unwritten: once per such gap (two gaps made at it leave it thrice).
    std::multiset<StressIdentity> maybeTwice;
    std::map<StressIdentity, std::set<std::pair<std::int32_t, std::int32_t>>> versions;  // (BY, VER) written or cut off
    std::map<StressIdentity, std::set<std::pair<std::int32_t, std::int32_t>>> refusedVersions;
    std::vector<std::string> refusalsWithoutText;
    std::vector<std::string> tornReads;  // reads at error 0 of a record made of two, or failed without a text
    int refusals = 0;
    int operations = 0;
    int gapsLeft = 0;  // inserts whose write was refused after the gap was made
    std::vector<std::pair<std::int64_t, std::string>> refusalTexts;  // when each refusal ended, and its text
    std::map<char, int> done;  // operations that ended with Erro 0, by kind
    std::vector<std::string> readerWrites;  // writes of the reader that ended with Erro 0
    std::map<char, int> readerTried, readerToldHeMayNotWrite;  // writes of the reader, and those refused as such
    // Rewrites (W, C, M) of a record: the version they write, when they
    // began, when they ended (unknown: the largest time), done or not.
    struct Rewrite {
        std::pair<std::int32_t, std::int32_t> version;
        std::int64_t began = 0, ended = 0;
        bool done = false;
    };
    std::map<StressIdentity, std::vector<Rewrite>> rewrites;
};

void readLog(const std::string& path, StressReport& out, bool reader = false) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A line a kill cut off is dropped.
    if (!text.empty() && text.back() != '\n') text.erase(text.rfind('\n') + 1);
    std::istringstream lines(text);
    std::string line;
    std::map<int, std::string> intents;
    std::map<int, std::pair<int, std::string>> ends;
    std::map<int, std::int64_t> endTimes;
    std::set<int> gapsLeft;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        char kind = 0;
        f >> kind;
        if (kind == 'T' || kind == 'U') {
            out.tornReads.push_back(path + ": " + line);
        } else if (kind == 'K') {
            StressIdentity id{};
            f >> id.writer >> id.seq;
            out.written.insert(id);
        } else if (kind == 'I') {
            int n;
            f >> n;
            std::string rest;
            std::getline(f, rest);
            intents[n] = rest;
        } else if (kind == 'E') {
            int n, erro;
            f >> n >> erro;
            std::string why;
            std::getline(f, why);
            if (!why.empty() && why[0] == ' ') why.erase(0, 1);
            ends[n] = {erro, why};
        } else if (kind == 'L') {
            int n;
            if (f >> n) gapsLeft.insert(n);
        } else if (kind == 'Z') {
            int n;
            std::int64_t at;
            if (f >> n >> at) endTimes[n] = at;
        }
    }
    for (const auto& [n, intent] : intents) {
        ++out.operations;
        std::istringstream f(intent);
        char op = 0;
        f >> op;
        const auto end = ends.find(n);
        const bool finished = end != ends.end();
        const bool ok = finished && end->second.first == 0;
        if (ok) ++out.done[op];
        if (reader && finished && std::string("AHWCMXNQE").find(op) != std::string::npos) {
            ++out.readerTried[op];
            if (ok) out.readerWrites.push_back(path + ": operation " + std::to_string(n) + " " + intent);
            else if (end->second.second == database::kTableReadOnlyText) ++out.readerToldHeMayNotWrite[op];
        }
        if (finished && !ok) {
            ++out.refusals;
            const auto endTime = endTimes.find(n);
            if (endTime != endTimes.end()) out.refusalTexts.push_back({endTime->second, end->second.second});
            if (end->second.second.empty())
                out.refusalsWithoutText.push_back(path + ": operation " + std::to_string(n) + " " + intent + " error " +
                                                  std::to_string(end->second.first));
        }
        StressIdentity id{};
        if (op == 'A' || op == 'N') {
            f >> id.writer >> id.seq;
            if (!finished) out.maybeWritten.insert(id);
            StressIdentity there{};
            const bool gapLeft = op == 'N' && gapsLeft.count(n);
            out.gapsLeft += gapLeft;
            if (op == 'N' && (!finished || gapLeft) && f >> there.writer >> there.seq) out.maybeTwice.insert(there);
        } else if (op == 'H') {
            int k;
            f >> id.writer >> id.seq >> k;
            if (!finished)
                for (int i = 0; i < k; ++i) out.maybeWritten.insert({id.writer, id.seq + i});
        } else if (op == 'W' || op == 'C' || op == 'M') {
            std::int32_t by, ver;
            std::int64_t began = 0;
            f >> id.writer >> id.seq >> by >> ver >> began;
            (finished && !ok ? out.refusedVersions : out.versions)[id].insert({by, ver});
            const auto endTime = endTimes.find(n);
            out.rewrites[id].push_back({{by, ver},
                                        began,
                                        endTime == endTimes.end() ? std::numeric_limits<std::int64_t>::max()
                                                                  : endTime->second,
                                        ok});
        } else if (op == 'X') {
            f >> id.writer >> id.seq;
            if (ok) out.deleted.insert(id);
            if (!finished) out.maybeDeleted.insert(id);
        }
    }
}

// The records as Python's struct reads them from the file's bytes.
std::vector<StressRecord> independentlyRead(const std::string& path, std::int32_t header) {
    const std::string out = checkScript("slices " + path + " " + std::to_string(header) + " " +
                                        std::to_string(kStressRecordSize) + " 0:" + std::to_string(kStressRecordSize));
    std::string hex = out.substr(0, out.find('\n'));
    std::vector<StressRecord> recs;
    for (std::size_t at = 0; at + 2 * kStressRecordSize <= hex.size(); at += 2 * kStressRecordSize) {
        std::uint8_t bytes[kStressRecordSize];
        for (int i = 0; i < kStressRecordSize; ++i) bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(at + 2 * i, 2), nullptr, 16));
        StressRecord r;
        std::memcpy(&r, bytes, kStressRecordSize);
        recs.push_back(r);
    }
    return recs;
}

// The table `path` as the next program finds it (a journal a kill left is
// settled by the open), read by the engine and by Python's struct, against
// what the logs say: every record reported written there (unless deleted),
// none twice or never written, none back after its delete, no version never
// written or refused, no rewrite reported done lost. Its record count.
std::size_t expectTableAsLogged(const std::string& path, StressReport& rep, const std::string& dir) {
    TLbancox t;
    declare(t, path);
    t.Abre();
    EXPECT_EQ(0, t.Erro) << t.ErroTexto;
    if (!t.Aberto()) return 0;
    std::vector<StressRecord> recs;
    for (std::int32_t i = 0; i < t.Registros; ++i) {
        t.Posicao = i;
        t.Le();
        EXPECT_EQ(0, t.Erro) << "record " << i << ": " << t.ErroTexto;
        recs.push_back(got(t));
    }
    const std::int32_t header = t.HeaderSize;
    t.Fecha();
    const std::vector<StressRecord> raw = independentlyRead(path, header);
    EXPECT_EQ(recs.size(), raw.size());
    if (recs.size() != raw.size()) return recs.size();
    for (std::size_t i = 0; i < recs.size(); ++i)
        EXPECT_TRUE(std::memcmp(&recs[i], &raw[i], kStressRecordSize) == 0) << "record " << i << " read differently";

    std::map<StressIdentity, int> seen;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const StressRecord& r = recs[i];
        const StressIdentity id{r.writer, r.seq};
        EXPECT_TRUE(whole(r)) << "record " << i << " is torn or not a record";
        if (!whole(r)) continue;
        EXPECT_TRUE(++seen[id] <= 1 + static_cast<int>(rep.maybeTwice.count(id)))
            << "record " << r.writer << "/" << r.seq << " appears twice (" << dir << ")";
        EXPECT_TRUE(rep.written.count(id) || rep.maybeWritten.count(id))
            << "record " << r.writer << "/" << r.seq << " was never reported written";
        // (A record copied into an insert's gap that a kill left may lose
        // one of its two copies to a delete.)
        EXPECT_FALSE(rep.deleted.count(id) && !rep.maybeTwice.count(id))
            << "record " << r.writer << "/" << r.seq << " came back after its delete (" << dir << ")";
        const std::pair<std::int32_t, std::int32_t> version{r.by, r.ver};
        const bool original = r.ver == 0 && r.by == r.writer;
        EXPECT_TRUE(original || rep.versions[id].count(version))
            << "record " << r.writer << "/" << r.seq << " holds a version never written to it (" << r.by << ", "
            << r.ver << ")";
        EXPECT_FALSE(!original && rep.refusedVersions[id].count(version) && !rep.versions[id].count(version))
            << "a refused rewrite of " << r.writer << "/" << r.seq << " is in the file";
        // No rewrite reported done is lost: none began after the version
        // the file holds had been written (a record copied into an
        // insert's gap has two, each with its own history).
        if (rep.maybeTwice.count(id)) continue;
        std::int64_t heldSince = std::numeric_limits<std::int64_t>::min();
        if (!original) {
            heldSince = std::numeric_limits<std::int64_t>::max();
            for (const auto& w : rep.rewrites[id])
                if (w.version == version) heldSince = w.ended;
        }
        for (const auto& w : rep.rewrites[id])
            EXPECT_FALSE(w.done && w.version != version && w.began > heldSince)
                << "the rewrite of " << r.writer << "/" << r.seq << " by program " << w.version.first
                << " (its operation " << w.version.second << ") was reported done but the file holds the version ("
                << r.by << ", " << r.ver << ") written before it began (" << dir << ")";
    }
    int lost = 0;
    for (const StressIdentity& id : rep.written) {
        if (seen.count(id) || rep.deleted.count(id) || rep.maybeDeleted.count(id)) continue;
        if (++lost <= 5) ADD_FAILURE() << "record " << id.writer << "/" << id.seq << " reported written is gone (" << dir << ")";
    }
    EXPECT_EQ(0, lost);
    return recs.size();
}

// A member of the table's team planting names beside it: the kinds, each
// under the journal's name (made only where the name is free) or under the
// stamp's (renamed over the stamp).
constexpr const char* kPlantKinds[] = {"an empty file", "a symbolic link", "another table's journal or stamp"};
constexpr int kPlantNames = 2;  // the journal's name, the stamp's
constexpr int kPlantKindCount = 3;

// What the planter needs before it drops to the member: another table's
// journal and stamp as bytes, and the file its links point at.
struct PlantMaterial {
    std::string journal, stamp, linkTarget;
};

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Another table, made and changed in a folder of its own: a journal of one
// of its changes (copied before the change is rolled back) and its stamp.
PlantMaterial plantMaterial(const std::string& dir) {
    PlantMaterial m;
    const std::string folder = testing_support::makeTempFolder("stress_other_table");
    const std::string other = folder + "O.LBX";
    {
        TLbancox t;
        declare(t, other);
        t.Abre();
        for (int i = 0; i < 50; ++i) {
            put(t, {7, i, 0, 7});
            t.Adiciona();
        }
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        t.Fecha();
    }
    m.stamp = fileBytes(other + database::kShapeStampEnding);
    platform::RollbackJournal journal;
    EXPECT_TRUE(journal.begin(other, {{0, 512}})) << journal.failure();
    m.journal = fileBytes(platform::rollbackJournalPath(other));
    EXPECT_TRUE(journal.rollBack()) << journal.failure();
    m.linkTarget = dir + "notes.txt";
    return m;
}

// The planter, a forked child that drops to `member` (it uses no table
// engine): until the file `stop` exists, at seeded moments, plants one name
// and removes it again (only while the name still leads to what it
// planted). Its log: "P kind name time" when a name was planted, "R kind
// name time" when it is gone again (name 0: the journal's, 1: the stamp's).
pid_t startPlanter(const testing_support::TestUser& member, const std::string& table, const PlantMaterial& m,
                   unsigned seed, const std::string& logPath, const std::string& stop) {
    ::close(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    (void)!::chown(logPath.c_str(), member.uid, member.gid);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (!testing_support::becomeUser(member)) ::_exit(126);
    std::mt19937 rng(seed);
    StressLog log(logPath);
    const std::string names[kPlantNames] = {platform::rollbackJournalPath(table),
                                            table + database::kShapeStampEnding};
    const std::string temp = table + ".planting";
    {
        const int fd = ::open(m.linkTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, "a member's notes\n", 17) != 17) ::_exit(2);
        ::close(fd);
    }
    auto pause = [&] { std::this_thread::sleep_for(std::chrono::microseconds(3000 + rng() % 25000)); };
    while (!std::filesystem::exists(stop)) {
        pause();
        const int kind = static_cast<int>(rng() % kPlantKindCount);
        const int name = static_cast<int>(rng() % kPlantNames);
        ::unlink(temp.c_str());
        bool made = false;
        if (kind == 1) {
            made = ::symlink(m.linkTarget.c_str(), temp.c_str()) == 0;
        } else {
            const std::string& bytes = kind == 0 ? std::string() : name == 0 ? m.journal : m.stamp;
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            made = fd >= 0 && ::fchmod(fd, kind == 0 ? 0600 : 0660) == 0 &&
                   ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            if (fd >= 0) ::close(fd);
        }
        if (!made) ::_exit(3);
        struct stat mine {};
        (void)::lstat(temp.c_str(), &mine);
        // The journal's name only where it is free; the stamp's over the stamp.
        // (A link, as a file, is given the name by link(), which does not follow it.)
        const bool planted = name == 0 ? ::link(temp.c_str(), names[name].c_str()) == 0
                                       : ::rename(temp.c_str(), names[name].c_str()) == 0;
        ::unlink(temp.c_str());
        if (!planted) continue;
        log.line("P " + std::to_string(kind) + " " + std::to_string(name) + " " + std::to_string(monotonicNow()));
        pause();
        struct stat there {};
        if (::lstat(names[name].c_str(), &there) == 0 && there.st_ino == mine.st_ino && there.st_uid == member.uid)
            ::unlink(names[name].c_str());
        log.line("R " + std::to_string(kind) + " " + std::to_string(name) + " " + std::to_string(monotonicNow()));
    }
    ::unlink(temp.c_str());
    ::_exit(0);
}

// What the planter did and what it stopped: plantings by kind and name, and
// the refusals that ended while one stood and named it.
struct PlantReport {
    int planted[kPlantKindCount][kPlantNames] = {};
    int refused[kPlantKindCount][kPlantNames] = {};
    int unpaired = 0;  // a planting never reported removed
};

PlantReport readPlants(const std::string& logPath, const std::string& table, const StressReport& rep) {
    PlantReport out;
    std::ifstream in(logPath);
    std::string line;
    struct Window {
        int kind, name;
        std::int64_t from, to;
    };
    std::vector<Window> windows;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        char what = 0;
        int kind = 0, name = 0;
        std::int64_t at = 0;
        if (!(f >> what >> kind >> name >> at) || kind < 0 || kind >= kPlantKindCount || name < 0 || name >= kPlantNames)
            continue;
        if (what == 'P') {
            ++out.planted[kind][name];
            windows.push_back({kind, name, at, std::numeric_limits<std::int64_t>::max()});
        } else if (what == 'R' && !windows.empty()) {
            windows.back().to = at;
        }
    }
    for (const Window& w : windows) out.unpaired += w.to == std::numeric_limits<std::int64_t>::max();
    const std::string names[kPlantNames] = {platform::linuxNamePart(platform::rollbackJournalPath(table)),
                                            platform::linuxNamePart(table + database::kShapeStampEnding)};
    for (const auto& [at, text] : rep.refusalTexts)
        for (const Window& w : windows)
            if (at >= w.from && at <= w.to && text.find(names[w.name]) != std::string::npos) {
                ++out.refused[w.kind][w.name];
                break;
            }
    return out;
}

void runMix(int programs, int ops, int kills, unsigned seed, bool waitRounds) {
    const std::string dir = testing_support::makeFaultFolder("stress" + std::to_string(programs));
    const std::string path = dir + "T.LBX";
    {
        TLbancox t;
        declare(t, path);
        t.Abre();
        for (int i = 0; i < kStressInitialRecords; ++i) {
            put(t, {0, i, 0, 0});
            t.Adiciona();
        }
        ASSERT_EQ(0, t.Erro);
        t.Fecha();
    }
    // As root, the table is a team's (its group's members may write it and
    // its folder): one member plants names beside it, and a user outside
    // the team may only read it.
    std::string noTeam;
    const auto users = testing_support::teamOfUsers(noTeam);
    // A member plants names beside the table, renames them over the stamp
    // and removes them, unless BB_STRESS_PLANT=0 leaves him out (to tell a
    // fault of planted names from one of the mix alone).
    const char* planting = std::getenv("BB_STRESS_PLANT");
    const bool plant = users && !(planting && std::string(planting) == "0");
    PlantMaterial material;
    if (users) {
        EXPECT_EQ(0, ::chown(dir.c_str(), 0, users->team));
        // Set-group-id, as a team's folder is: a file made in it is the team's.
        EXPECT_EQ(0, ::chmod(dir.c_str(), 02775));
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().string();
            if (name.rfind(path, 0) != 0) continue;
            EXPECT_EQ(0, ::chown(name.c_str(), 0, users->team));
            EXPECT_EQ(0, ::chmod(name.c_str(), 0664));
        }
        if (plant) material = plantMaterial(dir);
    }
    std::mt19937 rng(seed);
    // A program of its own (this test binary started again, as `user` from
    // `program` when given), with the further environment `env`.
    auto start = [&](int k, unsigned childSeed, int count, const testing_support::TestUser* user,
                     const std::string& program, const std::vector<std::pair<std::string, std::string>>& env) {
        const std::string log = dir + "log" + std::to_string(k);
        const int out = ::open((dir + "out" + std::to_string(k)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (user) {
            ::close(::open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            (void)!::chown(log.c_str(), user->uid, user->gid);
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("BB_STRESS_TABLE", path.c_str(), 1);
            ::setenv("BB_STRESS_WRITER", std::to_string(k).c_str(), 1);
            ::setenv("BB_STRESS_SEED", std::to_string(childSeed).c_str(), 1);
            ::setenv("BB_STRESS_OPS", std::to_string(count).c_str(), 1);
            ::setenv("BB_STRESS_LOG", log.c_str(), 1);
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            if (plant) ::setenv("BB_STRESS_PLANTED", "1", 1);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (user && !testing_support::becomeUser(*user)) ::_exit(126);
            ::execl(program.c_str(), "test_database", "--gtest_filter=SharedTableStress.WorkerProgram", nullptr);
            ::_exit(127);
        }
        ::close(out);
        return pid;
    };
    std::vector<pid_t> children;
    for (int k = 1; k <= programs; ++k) children.push_back(start(k, rng(), ops, nullptr, "/proc/self/exe", {}));
    // A user who may only read the table, trying every kind of write.
    pid_t reader = -1;
    pid_t planter = -1;
    if (users) {
        const std::string copies = testing_support::FaultTrialServer::reachableCopies({"test_database"});
        reader = start(kReaderProgram, rng(), ops, &users->other, copies + "test_database", {});
        const unsigned planterSeed = rng();
        if (plant)
            planter = startPlanter(users->member1, path, material, planterSeed, dir + "plants", dir + "stopplants");
        else
            std::cout << "no names are planted beside the table (BB_STRESS_PLANT=0 left them out)\n";
    } else {
        std::cout << "the program of a user who may only read is left out, and no names are planted beside the "
                     "table: " << noTeam << "\n";
    }
    // Kills in the middle of the work: a seeded program once its log has
    // reached a seeded number of lines.
    std::set<pid_t> killed;
    std::map<pid_t, int> ended;
    int recoveriesCut = 0;
    // A program (program k doing `count` operations) killed at a seeded one
    // of its first `calls` writes to the table's folder, waited for; one
    // started only to open the table counts as a recovery cut when killed.
    auto killedAtWrite = [&](int k, std::vector<std::pair<std::string, std::string>> env, int count, unsigned calls) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.insert(env.end(), {{"LD_PRELOAD", platform::programFolder() + "faultshim.so"},
                               {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                                    "verify_asan_link_order=0"},
                               {"BB_FAULT_PATH", dir.substr(0, dir.size() - 1)},
                               {"BB_FAULT_MODE", "kill"},
                               {"BB_FAULT_CALL", std::to_string(1 + rng() % calls)}});
        const pid_t pid = start(k, rng(), count, nullptr, "/proc/self/exe", env);
        int status = 0;
        status = testing_support::waitForChild(pid);
        if (count == 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++recoveriesCut;
    };
    // A journal holding a change (an empty one is the journal a shifter
    // keeps for its next shift, which holds nothing).
    auto journalHoldsBytes = [&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path + ".$$j", ec);
        return !ec && size > 0;
    };
    // Whether a writing program of the mix still runs.
    auto writersLeft = [&] {
        for (const pid_t child : children) {
            if (killed.count(child) || ended.count(child)) continue;
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) != child) return true;
            ended[child] = status;
        }
        return false;
    };
    for (int i = 0; i < kills; ++i) {
        const std::size_t index = rng() % children.size();
        const long lines = 20 + static_cast<long>(rng() % static_cast<unsigned>(ops));
        const std::string log = dir + "log" + std::to_string(index + 1);
        for (const testing_support::WaitLimit limit; !limit.passed("a writer's lines before its kill");) {
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (std::count(text.begin(), text.end(), '\n') >= lines) break;
            int status = 0;
            if (ended.count(children[index])) break;
            if (::waitpid(children[index], &status, WNOHANG) == children[index]) {
                ended[children[index]] = status;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        if (::kill(children[index], SIGKILL) == 0) killed.insert(children[index]);
        // A change the kill cut short is rolled back by the next program
        // that opens or writes the table: one is started at once and killed
        // at one of the recovery's writes, for the programs after it to
        // finish.
        if (journalHoldsBytes()) killedAtWrite(100 + i, {{"BB_STRESS_RECOVER", "1"}}, 0, 6);
        // With every writer ended, nobody else settles what the killed
        // recovery left: one more open does, so that the reader's writes
        // meet the table and not, for all his run, a journal of root's he
        // may not apply.
        if (journalHoldsBytes() && !writersLeft()) {
            const pid_t recovery = start(150 + i, 0, 0, nullptr, "/proc/self/exe", {{"BB_STRESS_RECOVER", "1"}});
            testing_support::waitForChild(recovery);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        if (ended.count(child)) status = ended[child];
        else status = testing_support::waitForChild(child);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) continue;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "program " << child << " status " << status;
    }
    if (reader > 0) {
        int status = 0;
        status = testing_support::waitForChild(reader);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader's program, status " << status;
    }
    if (planter > 0) {
        std::ofstream(dir + "stopplants").flush();
        int status = 0;
        status = testing_support::waitForChild(planter);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the planter, status " << status;
        // Nothing of his stays under the names he planted.
        for (const std::string& name : {platform::rollbackJournalPath(path), path + database::kShapeStampEnding}) {
            struct stat st {};
            EXPECT_FALSE(::lstat(name.c_str(), &st) == 0 && st.st_uid == users->member1.uid) << name;
        }
    }

    // Then deletes killed at one of their writes (a counter left odd by a
    // write in place cut there), each followed by a program killed while it
    // rolls the delete back, while a program reads every record again and
    // again.
    const pid_t reading = start(400, rng(), 0, nullptr, "/proc/self/exe",
                                {{"BB_STRESS_PICK", "85"}, {"BB_STRESS_UNTIL", dir + "stop"}});
    const std::string deletePick = "70";
    for (int round = 0; round < 3; ++round) {
        killedAtWrite(200 + round, {{"BB_STRESS_PICK", deletePick}, {"BB_STRESS_RECOVER", "1"}}, 4, 5);
        if (journalHoldsBytes()) killedAtWrite(300 + round, {{"BB_STRESS_RECOVER", "1"}}, 0, 4);
    }
    {
        std::ofstream stop(dir + "stop");
    }
    {
        int status = 0;
        status = testing_support::waitForChild(reading);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reading program, status " << status;
    }

    // Writes waiting for the lock while another program replaces the table
    // or is killed in its shift: a second table made by an appending program
    // (its maker, with no stamp attached) beside a program rewriting in
    // place, and rounds in which the harness takes the table's lock once the
    // folder is quiet, keeps it until both wait for it, then lets one other
    // program run to its end (a delete killed at one of its writes; last, the
    // table replaced by a query's records) before they go on. The marks the
    // waits leave are in a folder of their own: the table's folder changes
    // only by what the other program does.
    StressReport waitRep;
    std::size_t waitRecords = 0;
    if (waitRounds) {
        const std::string waitPath = dir + "W.LBX";
        const std::string marks = dir + "marks/";
        std::filesystem::create_directory(marks);
        auto waiting = [&](const char* pick) {
            return std::vector<std::pair<std::string, std::string>>{{"BB_STRESS_TABLE", waitPath},
                                                                    {"BB_STRESS_WAIT_MARK", marks},
                                                                    {"BB_STRESS_UNTIL", dir + "stopwaits"},
                                                                    {"BB_STRESS_PICK", pick}};
        };
        auto linesIn = [](const std::string& log) {
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return std::count(text.begin(), text.end(), '\n');
        };
        // Until `cond` holds (at most 30 s).
        auto waitFor = [](const std::function<bool()>& cond) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!cond() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            return cond();
        };
        constexpr int kMaker = 500, kRewriter = 501;
        auto makerEnv = waiting("0");
        makerEnv.push_back({"BB_STRESS_MAKE", "200"});
        const pid_t maker = start(kMaker, rng(), 0, nullptr, "/proc/self/exe", makerEnv);
        EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(waitPath + ".made"); })) << "the maker made no table";
        const pid_t rewriter = start(kRewriter, rng(), 0, nullptr, "/proc/self/exe", waiting("40"));
        constexpr int kWaitRounds = 4;
        int roundsInWaits = 0;
        for (int round = 0; round < kWaitRounds; ++round) {
            // The folder quiet, and a few writes of each since (the first of
            // them looked in full, the next at the folder only).
            FolderClockAhead::waitPastTimesOf(dir);
            const auto made = linesIn(dir + "log" + std::to_string(kMaker));
            const auto rewritten = linesIn(dir + "log" + std::to_string(kRewriter));
            waitFor([&] {
                return linesIn(dir + "log" + std::to_string(kMaker)) >= made + 9 &&
                       linesIn(dir + "log" + std::to_string(kRewriter)) >= rewritten + 6;
            });
            std::ofstream(marks + "holding").flush();
            const int fd = ::open(waitPath.c_str(), O_RDWR | O_CLOEXEC);
            EXPECT_EQ(0, ::flock(fd, LOCK_EX));
            const bool bothWait = waitFor([&] {
                return std::filesystem::exists(marks + std::to_string(kMaker)) &&
                       std::filesystem::exists(marks + std::to_string(kRewriter));
            });
            std::filesystem::remove(marks + "holding");
            ::close(fd);
            if (round < kWaitRounds - 1) {
                killedAtWrite(510 + round, {{"BB_STRESS_TABLE", waitPath}, {"BB_STRESS_PICK", "70"}, {"BB_STRESS_RECOVER", "1"}},
                              4, 5);
            } else {
                const pid_t replacing = start(510 + round, rng(), 1, nullptr, "/proc/self/exe",
                                              {{"BB_STRESS_TABLE", waitPath}, {"BB_STRESS_PICK", "64"}});
                int status = 0;
                status = testing_support::waitForChild(replacing);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the replacing program, status " << status;
            }
            if (bothWait) ++roundsInWaits;
            std::filesystem::remove(marks + std::to_string(kMaker));
            std::filesystem::remove(marks + std::to_string(kRewriter));
        }
        std::ofstream(dir + "stopwaits").flush();
        for (const pid_t p : {maker, rewriter}) {
            int status = 0;
            status = testing_support::waitForChild(p);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a waiting program, status " << status;
        }
        EXPECT_EQ(kWaitRounds, roundsInWaits) << "rounds in which both programs waited for the harness's lock";
        for (int k : {kMaker, kRewriter, 510, 511, 512, 513}) readLog(dir + "log" + std::to_string(k), waitRep);
        EXPECT_TRUE(waitRep.tornReads.empty()) << waitRep.tornReads.front();
        EXPECT_TRUE(waitRep.refusalsWithoutText.empty()) << waitRep.refusalsWithoutText.front();
        waitRecords = expectTableAsLogged(waitPath, waitRep, dir);
        EXPECT_GT(waitRep.done['A'], 0);
        EXPECT_GT(waitRep.done['W'], 0);
    }

    StressReport rep;
    for (int k = 1; k <= programs; ++k) readLog(dir + "log" + std::to_string(k), rep);
    for (int round = 0; round < 3; ++round) readLog(dir + "log" + std::to_string(200 + round), rep);
    readLog(dir + "log400", rep);
    EXPECT_TRUE(rep.tornReads.empty()) << rep.tornReads.size() << " reads gave a record made of two or failed "
                                          "without a text, the first: " << rep.tornReads.front();
    if (reader > 0) {
        readLog(dir + "log" + std::to_string(kReaderProgram), rep, true);
        EXPECT_TRUE(rep.readerWrites.empty()) << "a user who may only read wrote: " << rep.readerWrites.front();
        // Each kind of write he tried told him, at least once, that he may
        // not write the table (others may meet another refusal first: a
        // journal he may not roll back keeps the table closed to him).
        for (const auto& [op, tried] : rep.readerTried)
            EXPECT_GT(rep.readerToldHeMayNotWrite[op], 0) << "the reader's " << op << " never said he may not write";
    }
    for (int i = 0; i < kStressInitialRecords; ++i) rep.written.insert({0, i});
    EXPECT_TRUE(rep.refusalsWithoutText.empty()) << rep.refusalsWithoutText.front();
    std::string plantings;
    if (planter > 0) {
        const PlantReport plants = readPlants(dir + "plants", path, rep);
        EXPECT_EQ(0, plants.unpaired) << "a planting never removed";
        int planted = 0;
        for (int kind = 0; kind < kPlantKindCount; ++kind)
            for (int name = 0; name < kPlantNames; ++name) {
                planted += plants.planted[kind][name];
                plantings += std::string(plantings.empty() ? "" : "; ") + kPlantKinds[kind] + " under the " +
                             (name == 0 ? "journal's" : "stamp's") + " name: " +
                             std::to_string(plants.planted[kind][name]) + " planted, " +
                             std::to_string(plants.refused[kind][name]) + " operations refused naming it";
            }
        EXPECT_GT(planted, 0) << "the planter planted nothing";
        std::cout << programs << " programs, " << rep.operations << " operations, " << rep.refusals << " refused, "
                  << killed.size() << " killed, " << rep.gapsLeft << " inserts' gaps left by a refused write; names "
                  << "planted beside the table: " << plantings << "\n";
    }

    const std::size_t records = expectTableAsLogged(path, rep, dir);
    // The mix did what it says: each kind of write went through some times.
    for (char op : {'A', 'H', 'W', 'X', 'N'}) EXPECT_GT(rep.done[op], 0) << "no operation " << op << " went through";
    ::testing::Test::RecordProperty("programs" + std::to_string(programs),
                   std::to_string(rep.operations) + " operations, " + std::to_string(rep.refusals) + " refused, " +
                       std::to_string(killed.size()) + " killed, " + std::to_string(recoveriesCut) +
                       " recoveries killed, " + std::to_string(rep.done['M']) + " write-backs and " +
                       std::to_string(rep.done['Q']) + " replacements done, " + std::to_string(records) +
                       " records" +
                       (waitRounds ? "; beside waits: " + std::to_string(waitRep.operations) + " operations, " +
                                         std::to_string(waitRep.done['A']) + " appends and " +
                                         std::to_string(waitRep.done['W']) + " rewrites done, " +
                                         std::to_string(waitRecords) + " records"
                                   : std::string()) +
                       (plantings.empty() ? std::string() : "; plantings: " + plantings));
}

TEST(SharedTableStress, ProgramsMixingWritesLoseDoubleAndMisplaceNothing) {
    struct Case {
        int programs, ops, kills;
    };
    // BB_STRESS_SEED_BASE runs the mix from another seed (a loop of runs
    // looking for a rare interleaving); the failure names the seed it ran.
    const char* base = std::getenv("BB_STRESS_SEED_BASE");
    const unsigned seed = base ? static_cast<unsigned>(std::strtoul(base, nullptr, 10)) : kStressSeed;
    for (const Case& c : {Case{2, 600, 1}, Case{4, 400, 2}, Case{8, 250, 3}}) {
        SCOPED_TRACE(std::to_string(c.programs) + " programs, seed " + std::to_string(seed + c.programs));
        // The rounds of writes waiting for the lock once (they do not depend
        // on how many programs mixed before).
        runMix(c.programs, c.ops, c.kills, seed + static_cast<unsigned>(c.programs), c.programs == 2);
    }
}

}  // namespace
