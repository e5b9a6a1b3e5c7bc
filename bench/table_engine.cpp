// The table engine against SQLite on the same work: append 1,000,000 records
// of a 5-field declaration to a new file, then read them all back in order.
//
//   TableAppend       TLbancox: Posicao := Registros; Grava, per record (each
//                     record reaches the file at once, visible to other readers)
//   TableAppendHeld   the same inside BeginExclusiveAppends/EndExclusiveAppends:
//                     records gathered and written in blocks, seen by other
//                     readers when the hold ends (SQLite's one transaction)
//   TableReadLe       TLbancox: Posicao := i; Le, per record
//   TableReadBlocks   TLbancox: AbreBlocoDX of 4,096 records, LeBloco per record
//   SqliteAppend      one prepared INSERT per record inside one transaction,
//                     synchronous=OFF, journal in memory (SQLite at its fastest
//                     without giving up its file)
//   SqliteAppendEach  the same inserts, each its own transaction: every row
//                     is in the file when the call returns, the guarantee a
//                     table's Grava gives
//   SqliteRead        SELECT of the five columns in rowid order, every column
//                     fetched per row
//   TableDeleteFirst  TLbancox: Posicao := 0; Apaga on a copy of the million
//                     records (every other record moves down one place)
//   SqliteDeleteFirst DELETE of the first row of a copy of the SQLite file,
//                     synchronous=FULL (the delete is on the medium when it
//                     returns, as Apaga's is)
//   TableRewrite      TLbancox: Posicao := i; Le; one field changed; Grava,
//                     per record, over the first 200,000 records of a copy
//                     (each rewrite in place, at once in the file)
//   TableDeleteNearEnd TLbancox: Apaga of the last record but one of a copy,
//                     200 times (a shift of one record: what a delete costs
//                     besides the records it moves)
//   SqliteDeleteNearEnd the same 200 deletes of the last row but one of a
//                     copy of the SQLite file, each durable when it returns
//                     (journal_mode=DELETE, synchronous=FULL); both print the
//                     system calls and syncs (fsync, fdatasync) of one
//                     delete: `calls_shift`, `syncs_shift` (a handle that
//                     shifted before) and `calls_delete`, `syncs_delete`
//   TableDeleteRecord0/N  TLbancox: Apaga of record 0 of N records, per
//                     iteration (a gap opened again at 0 between, untimed):
//                     a shift's floor; SqliteDeleteRecord0/N its peer, one
//                     row of N deleted, durable when it returns
//   TableInsertNearEnd/N  TLbancox: Insere near the end of N records and its
//                     Grava into the gap, per iteration; `calls_insert`,
//                     `syncs_insert`; SqliteInsertOne/N its peer, one
//                     durable INSERT, counted the same way
//   TableInsertAtTop/N  TLbancox: Insere at record 0 of N and its Grava, per
//                     iteration (each insertion at the place just written);
//                     `calls_insert`, `syncs_insert`; SqliteInsertOne/N its peer
//   TableShiftSyncs   the syncs and calls of a handle's first shift on a
//                     table whose stamp another program's open just made,
//                     and of a shift after another program's append
//   TableOpen         TLbancox: Abre then Fecha of the million-record file,
//                     per iteration; `calls_first_open`: the system calls
//                     of one Abre and Fecha by a table object that opens it
//                     for the first time, its stamp already there
//   TableOpenAtDepth/N  TLbancox: Abre then Fecha of a 100-record table N
//                     folders below the work folder (1 and 8), per iteration;
//                     `calls_open`: the system calls of one such Abre and
//                     Fecha, `calls_first_open`: of one by a new table object
//                     (its stamp made before), both counted as for TableOpen
//   SqliteOpen        sqlite3_open, the row count read, sqlite3_close, per
//                     iteration
//   TableOpenBesideForgedJournal/N  TLbancox: Abre of a 2,000-record table
//                     beside a journal of N one-byte ranges (100,000: 1.7 MB;
//                     1,200,000: 20 MB) that a hostile user put there, refused;
//                     the journal touched before each open, so that it is
//                     looked at anew rather than remembered
//   TableAppendMadeElsewhere  TableAppend on a table another program made
//                     (so this one has the table's shape stamp attached)
//   TableWholeChangeBy/query:Q/member:M  a whole-table change of a copy of
//                     the million records (Q 0: records 1-2 deleted by
//                     ApagaMonte2Novo; 1: the table replaced by a query's
//                     records, all but two) by a child of the user nobody,
//                     whose table it is (M 0: a new file renamed over it)
//                     or not (M 1: written into the table's own file under
//                     its journal); needs root, times the call alone
// Each runs once over the whole million (Iterations(1)) but the opens, which
// are repeated; the read, delete and open benchmarks use the files the append
// benchmarks wrote. The appends, the rewrite and TableReadLe also print
// `calls`: the system calls one operation makes, counted by tracing a child
// process (ptrace, as strace does) over 2,000 of them after its setup. The
// plain append and the rewrite are timed and counted on a quiet folder: no
// name in it changed for longer than a file system's grain of times (they
// wait for that first), where they look at the folder only.
#include <benchmark/benchmark.h>

#include <grp.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>

#include "database/table_component.h"
#include "bench/bench_support.h"
#include "bench/call_count.h"
#include "platform/files/record_io.h"
#include "platform/files/rollback_journal.h"
#include "tests/support/journal_forge.h"

namespace {

using bench_support::systemCallsPerOperation;

constexpr int kRecords = 1000000;
constexpr int kBlock = 4096;

std::string folder() {
    static const std::string dir = bench_support::workFolder("bench_table_engine");
    return dir;
}

// The last four decimal digits of n.
void writeFourDigits(char* out, int n) {
    for (int k = 3; k >= 0; --k, n /= 10) out[k] = static_cast<char>('0' + n % 10);
}

database::TStringList declaration() {
    database::TStringList l;
    l.lines = {"CODIGO:LONGINT;Codigo", "NOME:STRING;[20]Nome", "VALOR:DOUBLE;Valor", "QTD:WORD;Quantidade",
               "ATIVO:BOOLEAN;Ativo"};
    return l;
}

void prepare(database::TLbancox& t, const std::string& name = "BENCH.LBX") {
    t.SetNome(folder() + name);
    t.SetVariaveis(declaration());
    t.FazLista();
}

// Until no name in the work folder changed for longer than a file system's
// grain of times (its mark settled): from then on a rewrite in place and the
// maker's append look at the folder only, as on a folder where nobody makes,
// removes or renames files while the table is written.
void waitUntilFolderQuiet() {
    platform::FolderMark mark;
    while (platform::markFolder(folder(), mark) && !mark.settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Fills the record buffer with record i.
void fillRecord(database::TLbancox& t, int i) {
    std::uint8_t* nome = t.Ponteiro("NOME");
    std::memcpy(t.Ponteiro("CODIGO"), &i, 4);
    nome[0] = 12;
    std::memcpy(nome + 1, "cliente ", 8);
    writeFourDigits(reinterpret_cast<char*>(nome) + 9, i);
    double v = i * 0.5;
    std::memcpy(t.Ponteiro("VALOR"), &v, 8);
    std::uint16_t q = static_cast<std::uint16_t>(i);
    std::memcpy(t.Ponteiro("QTD"), &q, 2);
    *t.Ponteiro("ATIVO") = (i & 1) ? 255 : 0;
}

// The calls of one plain append to a table this program made, or one made
// by another program before (whose stamp this program then has).
double appendCalls(bool madeHere) {
    database::TLbancox t;
    int i = 0;
    return systemCallsPerOperation(
        [&] {
            std::filesystem::remove(folder() + "CALLS.LBX");
            std::filesystem::remove(folder() + "CALLS.LBX.stamp");
            prepare(t, "CALLS.LBX");
            t.Abre();
            if (!madeHere) {
                t.Fecha();
                t.Abre();
            }
            waitUntilFolderQuiet();
        },
        [&] {
            fillRecord(t, i++);
            t.Posicao = t.Registros;
            t.Grava();
        });
}

void tableAppend(benchmark::State& state, bool held) {
    for (auto _ : state) {
        std::filesystem::remove(folder() + "BENCH.LBX");
        database::TLbancox t;
        prepare(t);
        t.Abre();
        state.PauseTiming();
        if (!held) waitUntilFolderQuiet();
        state.ResumeTiming();
        if (held && !t.BeginExclusiveAppends()) state.SkipWithError("the table could not be held");
        std::uint8_t* codigo = t.Ponteiro("CODIGO");
        std::uint8_t* nome = t.Ponteiro("NOME");
        std::uint8_t* valor = t.Ponteiro("VALOR");
        std::uint8_t* qtd = t.Ponteiro("QTD");
        std::uint8_t* ativo = t.Ponteiro("ATIVO");
        for (int i = 0; i < kRecords; ++i) {
            std::memcpy(codigo, &i, 4);
            nome[0] = 12;
            std::memcpy(nome + 1, "cliente ", 8);
            writeFourDigits(reinterpret_cast<char*>(nome) + 9, i);
            double v = i * 0.5;
            std::memcpy(valor, &v, 8);
            std::uint16_t q = static_cast<std::uint16_t>(i);
            std::memcpy(qtd, &q, 2);
            *ativo = (i & 1) ? 255 : 0;
            t.Posicao = t.Registros;
            t.Grava();
        }
        if (held) t.EndExclusiveAppends();
        if (t.Erro != 0 || t.Registros != kRecords) state.SkipWithError("append failed");
        t.Fecha();
    }
    state.counters["records"] = kRecords;
    if (!held) state.counters["calls"] = appendCalls(true);
}

void TableAppend(benchmark::State& state) { tableAppend(state, false); }

void TableAppendMadeElsewhere(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(folder() + "ELSEWHERE.LBX");
        std::filesystem::remove(folder() + "ELSEWHERE.LBX.stamp");
        {
            database::TLbancox maker;
            prepare(maker, "ELSEWHERE.LBX");
            maker.Abre();
            maker.Fecha();
        }
        database::TLbancox t;
        prepare(t, "ELSEWHERE.LBX");
        t.Abre();
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i) {
            fillRecord(t, i);
            t.Posicao = t.Registros;
            t.Grava();
        }
        state.PauseTiming();
        if (t.Erro != 0 || t.Registros != kRecords) state.SkipWithError("append failed");
        t.Fecha();
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
    state.counters["calls"] = appendCalls(false);
}
void TableAppendHeld(benchmark::State& state) { tableAppend(state, true); }

// The two numeric fields of the record in the buffer added to the sums.
struct FieldSums {
    const std::uint8_t* codigo;
    const std::uint8_t* valor;
    std::int64_t sum = 0;
    double total = 0;
    void add() {
        std::int32_t c;
        std::memcpy(&c, codigo, 4);
        double v;
        std::memcpy(&v, valor, 8);
        sum += c;
        total += v;
    }
};

void TableReadLe(benchmark::State& state) {
    for (auto _ : state) {
        database::TLbancox t;
        prepare(t);
        t.Abre();
        if (t.Registros != kRecords) state.SkipWithError("run TableAppend first");
        FieldSums sums{t.Ponteiro("CODIGO"), t.Ponteiro("VALOR")};
        for (int i = 0; i < t.Registros; ++i) {
            t.Posicao = i;
            t.Le();
            sums.add();
        }
        benchmark::DoNotOptimize(sums.sum);
        benchmark::DoNotOptimize(sums.total);
        if (sums.sum != static_cast<std::int64_t>(kRecords) * (kRecords - 1) / 2) state.SkipWithError("wrong data");
    }
    // The calls of one read.
    database::TLbancox t;
    int i = 0;
    state.counters["calls"] = systemCallsPerOperation(
        [&] {
            prepare(t);
            t.Abre();
        },
        [&] {
            t.Posicao = i++;
            t.Le();
        });
}

void TableReadBlocks(benchmark::State& state) {
    for (auto _ : state) {
        database::TLbancox t;
        prepare(t);
        t.Abre();
        FieldSums sums{t.Ponteiro("CODIGO"), t.Ponteiro("VALOR")};
        t.SetBlockCursor(0);
        for (int b = 0; b < t.Blocos(kBlock); ++b) {
            std::int32_t n = t.AbreBlocoDX(kBlock);
            for (int i = 0; i < n; ++i) {
                t.LeBloco(i);
                sums.add();
            }
        }
        t.FechaBloco();
        benchmark::DoNotOptimize(sums.total);
        if (sums.sum != static_cast<std::int64_t>(kRecords) * (kRecords - 1) / 2) state.SkipWithError("wrong data");
    }
}

void sqliteAppend(benchmark::State& state, bool oneTransaction) {
    for (auto _ : state) {
        std::string path = folder() + "bench.sqlite";
        std::filesystem::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "CREATE TABLE t(codigo INTEGER, nome TEXT, valor REAL, qtd INTEGER, ativo INTEGER)",
                     nullptr, nullptr, nullptr);
        if (oneTransaction) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &st, nullptr);
        char nome[24];
        for (int i = 0; i < kRecords; ++i) {
            std::memcpy(nome, "cliente ", 8);
            writeFourDigits(nome + 8, i);
            sqlite3_bind_int(st, 1, i);
            sqlite3_bind_text(st, 2, nome, 12, SQLITE_STATIC);
            sqlite3_bind_double(st, 3, i * 0.5);
            sqlite3_bind_int(st, 4, static_cast<std::uint16_t>(i));
            sqlite3_bind_int(st, 5, (i & 1) ? 1 : 0);
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        if (oneTransaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    state.counters["records"] = kRecords;
}

void SqliteAppend(benchmark::State& state) { sqliteAppend(state, true); }
void SqliteAppendEach(benchmark::State& state) { sqliteAppend(state, false); }

void SqliteRead(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open((folder() + "bench.sqlite").c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT codigo, nome, valor, qtd, ativo FROM t ORDER BY rowid", -1, &st, nullptr);
        std::int64_t sum = 0;
        double total = 0;
        std::size_t chars = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            sum += sqlite3_column_int(st, 0);
            chars += static_cast<std::size_t>(sqlite3_column_bytes(st, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
            total += sqlite3_column_double(st, 2);
            benchmark::DoNotOptimize(sqlite3_column_int(st, 3));
            benchmark::DoNotOptimize(sqlite3_column_int(st, 4));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(chars);
        if (sum != static_cast<std::int64_t>(kRecords) * (kRecords - 1) / 2) state.SkipWithError("wrong data");
    }
}

}  // namespace

void TableDeleteFirst(benchmark::State& state) {
    const std::string copy = folder() + "DELETE.LBX";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(folder() + "BENCH.LBX", copy, std::filesystem::copy_options::overwrite_existing);
        database::TLbancox t;
        t.SetNome(copy);
        t.SetVariaveis(declaration());
        t.FazLista();
        t.Abre();
        if (t.Registros != kRecords) state.SkipWithError("run TableAppend first");
        state.ResumeTiming();
        t.Posicao = 0;
        t.Apaga();
        state.PauseTiming();
        if (t.Erro != 0 || t.Registros != kRecords - 1) state.SkipWithError("delete failed");
        t.Fecha();
        state.ResumeTiming();
    }
}

// A copy of the SQLite file, opened for durable deletes (rollback journal,
// synchronous=FULL: a delete is on the medium when it returns, as Apaga's is).
sqlite3* openSqliteCopy() {
    const std::string copy = folder() + "delete.sqlite";
    std::filesystem::copy_file(folder() + "bench.sqlite", copy, std::filesystem::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    sqlite3_open(copy.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    return db;
}

void SqliteDeleteFirst(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = openSqliteCopy();
        state.ResumeTiming();
        if (sqlite3_exec(db, "DELETE FROM t WHERE rowid = (SELECT min(rowid) FROM t)", nullptr, nullptr, nullptr) !=
                SQLITE_OK ||
            sqlite3_changes(db) != 1)
            state.SkipWithError("run SqliteAppend first");
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// A copy of the million records, opened.
bool openCopy(database::TLbancox& t, const std::string& copy) {
    std::filesystem::copy_file(folder() + "BENCH.LBX", copy, std::filesystem::copy_options::overwrite_existing);
    t.SetNome(copy);
    t.SetVariaveis(declaration());
    t.FazLista();
    t.Abre();
    return t.Registros == kRecords;
}

constexpr int kRewrites = 200000;
constexpr int kNearEndDeletes = 200;

void TableRewrite(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        database::TLbancox t;
        if (!openCopy(t, folder() + "REWRITE.LBX")) state.SkipWithError("run TableAppend first");
        std::uint8_t* qtd = t.Ponteiro("QTD");
        waitUntilFolderQuiet();
        state.ResumeTiming();
        for (int i = 0; i < kRewrites; ++i) {
            t.Posicao = i;
            t.Le();
            qtd[0] = static_cast<std::uint8_t>(qtd[0] + 1);
            t.Grava();
        }
        state.PauseTiming();
        if (t.Erro != 0) state.SkipWithError("rewrite failed");
        t.Fecha();
        state.ResumeTiming();
    }
    // The calls of one read and of one read and rewrite in place.
    database::TLbancox t;
    int i = 0;
    auto setup = [&] {
        if (!openCopy(t, folder() + "REWRITE.LBX")) std::_Exit(2);
        waitUntilFolderQuiet();
    };
    const double read = systemCallsPerOperation(setup, [&] {
        t.Posicao = i++;
        t.Le();
    });
    const double both = systemCallsPerOperation(setup, [&] {
        t.Posicao = i++;
        t.Le();
        t.Ponteiro("QTD")[0]++;
        t.Grava();
    });
    state.counters["calls_read"] = read;
    state.counters["calls_rewrite"] = both < 0 || read < 0 ? -1 : both - read;
    // The same by the program that made the table, before any stamp: its
    // write at a number is proven by its maker's note (one more call).
    database::TLbancox m;
    int k = 0;
    auto made = [&] {
        const std::string name = "MADE_REWRITE.LBX";
        std::filesystem::remove(folder() + name);
        prepare(m, name);
        m.Abre();
        for (int r = 0; r < 4000; ++r) {
            fillRecord(m, r);
            m.Posicao = m.Registros;
            m.Grava();
        }
        waitUntilFolderQuiet();
    };
    const double madeRead = systemCallsPerOperation(made, [&] {
        m.Posicao = k++;
        m.Le();
    });
    k = 0;
    const double madeBoth = systemCallsPerOperation(made, [&] {
        m.Posicao = k++;
        m.Ponteiro("QTD")[0]++;
        m.Grava();
    });
    state.counters["calls_rewrite_unread_by_maker"] = madeBoth < 0 || madeRead < 0 ? -1 : madeBoth;
}

void TableDeleteNearEnd(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        database::TLbancox t;
        if (!openCopy(t, folder() + "DELETE.LBX")) state.SkipWithError("run TableAppend first");
        state.ResumeTiming();
        for (int i = 0; i < kNearEndDeletes; ++i) {
            t.Posicao = t.Registros - 2;
            t.Apaga();
        }
        state.PauseTiming();
        if (t.Erro != 0 || t.Registros != kRecords - kNearEndDeletes) state.SkipWithError("delete failed");
        t.Fecha();
        state.ResumeTiming();
    }
    // The calls and syncs of one shift by a handle that shifted before.
    database::TLbancox t;
    auto shift = [&] {
        t.Posicao = t.Registros - 2;
        t.Apaga();
    };
    double syncs = -1;
    state.counters["calls_shift"] = systemCallsPerOperation(
        [&] {
            if (!openCopy(t, folder() + "DELETE.LBX")) std::_Exit(2);
            shift();
        },
        shift, 50, &syncs);
    state.counters["syncs_shift"] = syncs;
}

// The peer of TableDeleteNearEnd: 200 deletes of the last row but one of a
// copy of the SQLite file, each its own transaction, durable when it
// returns (rollback journal, synchronous=FULL).
void SqliteDeleteNearEnd(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = openSqliteCopy();
        state.ResumeTiming();
        for (int i = 0; i < kNearEndDeletes; ++i)
            if (sqlite3_exec(db, "DELETE FROM t WHERE rowid = (SELECT rowid FROM t ORDER BY rowid DESC LIMIT 1 OFFSET 1)",
                             nullptr, nullptr, nullptr) != SQLITE_OK ||
                sqlite3_changes(db) != 1) {
                state.SkipWithError("run SqliteAppend first");
                break;
            }
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    // The calls and syncs of one such delete.
    sqlite3* db = nullptr;
    auto remove = [&] {
        sqlite3_exec(db, "DELETE FROM t WHERE rowid = (SELECT rowid FROM t ORDER BY rowid DESC LIMIT 1 OFFSET 1)",
                     nullptr, nullptr, nullptr);
    };
    double syncs = -1;
    state.counters["calls_delete"] = systemCallsPerOperation(
        [&] {
            db = openSqliteCopy();
            remove();
        },
        remove, 50, &syncs);
    state.counters["syncs_delete"] = syncs;
}

void TableOpen(benchmark::State& state) {
    database::TLbancox t;
    prepare(t);
    for (auto _ : state) {
        t.Abre();
        if (t.Registros != kRecords) state.SkipWithError("run TableAppend first");
        t.Fecha();
    }
    // The calls of one open and close by a program that opens the table for
    // the first time, its stamp made by another before (none is made again).
    state.counters["calls_first_open"] = systemCallsPerOperation(
        [] {}, [] {
            database::TLbancox u;
            prepare(u);
            u.Abre();
            u.Fecha();
        },
        200);
}

// A 100-record table `depth` folders below the work folder, made once.
std::string tableAtDepth(int depth) {
    std::string dir = folder() + "deep";
    for (int d = 1; d < depth; ++d) dir += "/d" + std::to_string(d);
    std::filesystem::create_directories(dir);
    const std::string name = dir + "/DEPTH.LBX";
    database::TLbancox t;
    t.SetNome(name);
    t.SetVariaveis(declaration());
    t.FazLista();
    t.Abre();
    while (t.Registros < 100) {
        fillRecord(t, t.Registros);
        t.Posicao = t.Registros;
        t.Grava();
    }
    t.Fecha();
    return name;
}

void TableOpenAtDepth(benchmark::State& state) {
    const std::string name = tableAtDepth(static_cast<int>(state.range(0)));
    auto prepareDeep = [&name](database::TLbancox& t) {
        t.SetNome(name);
        t.SetVariaveis(declaration());
        t.FazLista();
    };
    database::TLbancox t;
    prepareDeep(t);
    for (auto _ : state) {
        t.Abre();
        if (t.Registros != 100) state.SkipWithError("the table was not opened");
        t.Fecha();
    }
    state.counters["calls_open"] = systemCallsPerOperation(
        [&] {
            t.Abre();
            t.Fecha();
        },
        [&] {
            t.Abre();
            t.Fecha();
        },
        200);
    state.counters["calls_first_open"] = systemCallsPerOperation(
        [] {},
        [&] {
            database::TLbancox u;
            prepareDeep(u);
            u.Abre();
            u.Fecha();
        },
        200);
}

void SqliteOpen(benchmark::State& state) {
    const std::string path = folder() + "bench.sqlite";
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        // The schema is read at the first statement: a table is usable then.
        sqlite3_prepare_v2(db, "SELECT max(rowid) FROM t", -1, &st, nullptr);
        if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != kRecords)
            state.SkipWithError("run SqliteAppend first");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}

void TableOpenBesideForgedJournal(benchmark::State& state) {
    const std::string path = folder() + "FORGED.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    std::filesystem::remove(journal);
    std::filesystem::remove(path);
    database::TLbancox t;
    t.SetNome(path);
    t.SetVariaveis(declaration());
    t.FazLista();
    t.Abre();
    for (int i = 0; i < 2000; ++i) t.Adiciona();
    const std::int64_t size = t.HeaderSize + std::int64_t{2000} * t.TamReg;
    t.Fecha();
    const std::string bytes =
        testing_support::journalOfTinyRanges(static_cast<std::uint32_t>(state.range(0)), size, size - t.TamReg);
    if (FILE* f = std::fopen(journal.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::last_write_time(journal, std::filesystem::file_time_type::clock::now());
        state.ResumeTiming();
        t.Abre();
        if (t.Aberto()) state.SkipWithError("the forged journal was not refused");
    }
    std::filesystem::remove(journal);
}

// ---- A shift's floor and an insert's syncs, beside SQLite ----------------------------------------------

// A table of `records` records at `name` (made again when its size differs),
// and the SQLite file `sqliteName` of as many rows, both fresh copies of
// masters kept in the work folder.
std::string smallTable(int records, const std::string& name) {
    const std::string master = folder() + "MASTER" + std::to_string(records) + ".LBX";
    {
        database::TLbancox m;
        prepare(m, "MASTER" + std::to_string(records) + ".LBX");
        m.Abre();
        if (m.Registros != records) {
            m.Fecha();
            std::filesystem::remove(master);
            std::filesystem::remove(master + ".stamp");
            prepare(m, "MASTER" + std::to_string(records) + ".LBX");
            m.Abre();
            m.BeginExclusiveAppends();
            for (int i = 0; i < records; ++i) {
                fillRecord(m, i);
                m.Posicao = m.Registros;
                m.Grava();
            }
            m.EndExclusiveAppends();
        }
        m.Fecha();
    }
    const std::string copy = folder() + name;
    std::filesystem::remove(copy + ".stamp");
    std::filesystem::remove(platform::rollbackJournalPath(copy));
    std::filesystem::copy_file(master, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

sqlite3* smallSqlite(int records, const std::string& name) {
    const std::string master = folder() + "master" + std::to_string(records) + ".sqlite";
    if (!std::filesystem::exists(master)) {
        sqlite3* db = bench_support::StartBulkLoad(
            master, "CREATE TABLE t(codigo INTEGER, nome TEXT, valor REAL, qtd INTEGER, ativo INTEGER)");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &st, nullptr);
        for (int i = 0; i < records; ++i) {
            char nome[13] = "cliente ";
            writeFourDigits(nome + 8, i);
            sqlite3_bind_int(st, 1, i);
            sqlite3_bind_text(st, 2, nome, 12, SQLITE_STATIC);
            sqlite3_bind_double(st, 3, i * 0.5);
            sqlite3_bind_int(st, 4, static_cast<std::uint16_t>(i));
            sqlite3_bind_int(st, 5, (i & 1) ? 1 : 0);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        bench_support::FinishBulkLoad(db);
    }
    const std::string copy = folder() + name;
    std::filesystem::remove(copy + "-journal");
    std::filesystem::copy_file(master, copy, std::filesystem::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    sqlite3_open(copy.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    return db;
}

void openTable(database::TLbancox& t, const std::string& path) {
    t.SetNome(path);
    t.SetVariaveis(declaration());
    t.FazLista();
    t.Abre();
}

// Record 0 of N deleted (every other record moves down one place), one
// delete an iteration, a record inserted again at 0 between them (untimed).
void TableDeleteRecord0(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    database::TLbancox t;
    openTable(t, smallTable(n, "FLOOR.LBX"));
    for (auto _ : state) {
        t.Posicao = 0;
        t.Apaga();
        state.PauseTiming();
        if (t.Erro != 0 || t.Registros != n - 1) state.SkipWithError("delete failed");
        // A gap opened again (a shift as well, which leaves the table synced).
        t.Posicao = 0;
        t.Insere();
        state.ResumeTiming();
    }
    t.Fecha();
}

// The peer: the first row of N deleted, durable when it returns (rollback
// journal, synchronous=FULL), a row inserted again between (untimed).
void SqliteDeleteRecord0(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sqlite3* db = smallSqlite(n, "floor.sqlite");
    for (auto _ : state) {
        if (sqlite3_exec(db, "DELETE FROM t WHERE rowid = (SELECT min(rowid) FROM t)", nullptr, nullptr, nullptr) !=
                SQLITE_OK ||
            sqlite3_changes(db) != 1)
            state.SkipWithError("delete failed");
        state.PauseTiming();
        sqlite3_exec(db, "INSERT INTO t VALUES(1, 'cliente 0001', 0.5, 1, 1)", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    sqlite3_close(db);
}

// Insere at the place `at` gives for a table of that many records, and its
// Grava into the gap, again and again (the records grow by one each time);
// `calls_insert` and `syncs_insert`: one insertion and its write counted,
// after one done before.
void insertAgainAndAgain(benchmark::State& state, const char* file, int (*at)(int records)) {
    const int n = static_cast<int>(state.range(0));
    database::TLbancox t;
    openTable(t, smallTable(n, file));
    int i = 0;
    auto insert = [&](database::TLbancox& table) {
        table.Posicao = at(table.Registros);
        table.Insere();
        fillRecord(table, i++);
        table.Grava();
    };
    insert(t);
    for (auto _ : state) insert(t);
    if (t.Erro != 0) state.SkipWithError("insert failed");
    t.Fecha();
    database::TLbancox u;
    double syncs = -1;
    state.counters["calls_insert"] = systemCallsPerOperation(
        [&] {
            openTable(u, smallTable(n, file));
            insert(u);
        },
        [&] { insert(u); }, 50, &syncs);
    state.counters["syncs_insert"] = syncs;
}

// Near the end of N records: each insertion above the record written before.
void TableInsertNearEnd(benchmark::State& state) {
    insertAgainAndAgain(state, "INSERT.LBX", [](int records) { return records - 2; });
}

// At record 0 of N: new records at the top, each insertion at the place of
// the record written just before it.
void TableInsertAtTop(benchmark::State& state) {
    insertAgainAndAgain(state, "TOP.LBX", [](int) { return 0; });
}

// The peer: one durable INSERT of a row (rollback journal, synchronous=FULL).
void SqliteInsertOne(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sqlite3* db = smallSqlite(n, "insert.sqlite");
    const char* insert = "INSERT INTO t VALUES(7, 'cliente 0007', 3.5, 7, 1)";
    for (auto _ : state)
        if (sqlite3_exec(db, insert, nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("insert failed");
    sqlite3_close(db);
    double syncs = -1;
    state.counters["calls_insert"] = systemCallsPerOperation(
        [&] { db = smallSqlite(n, "insert.sqlite"); },
        [&] { sqlite3_exec(db, insert, nullptr, nullptr, nullptr); }, 50, &syncs);
    state.counters["syncs_insert"] = syncs;
}

// The syncs and calls of a shift beside another program that appends a
// record before each (`syncs_beside_append`, its append's calls not
// counted), and of the first shift of a handle on a table whose
// stamp another program's open just made (`syncs_first_shift`).
void TableShiftSyncs(benchmark::State& state) {
    for (auto _ : state) {
    }
    const int n = 10000;
    database::TLbancox t;
    double syncs = -1;
    state.counters["calls_first_shift"] = systemCallsPerOperation(
        [&] {
            const std::string path = smallTable(n, "FIRST.LBX");
            database::TLbancox other;
            openTable(other, path);
            other.Fecha();
            openTable(t, path);
        },
        [&] {
            t.Posicao = t.Registros - 2;
            t.Apaga();
        },
        1, &syncs);
    state.counters["syncs_first_shift"] = syncs;
    // The other program's handle appends (no sync); its calls, counted
    // alone the same way, are taken off.
    const std::string path = smallTable(n, "BESIDE.LBX");
    database::TLbancox other;
    auto append = [&] {
        fillRecord(other, 3);
        other.Adiciona();
    };
    auto setup = [&] {
        openTable(t, path);
        openTable(other, path);
        t.Posicao = 5;
        t.Apaga();
        append();
    };
    double besideSyncs = -1;
    const double both = systemCallsPerOperation(setup, [&] {
        append();
        t.Posicao = 5;
        t.Apaga();
    }, 50, &besideSyncs);
    const double alone = systemCallsPerOperation(setup, append, 50);
    state.counters["calls_beside_append"] = both < 0 || alone < 0 ? -1 : both - alone;
    state.counters["syncs_beside_append"] = besideSyncs;
}

// A whole-table change of a copy of the million records by a program of a
// user other than root: records 1-2 deleted (ApagaMonte2Novo, Arg 0) or the
// table replaced by the records a query found, all but the first two
// (GeraArquivodoQuery(""), Arg 1); by the table's owner (a new file renamed
// over it) or by another user whom the table lets write it (the records
// written into the table's own file under its journal). A child becomes
// that user (`nobody`) and times the call alone; the table is that user's,
// or another uid's, 0666 in a folder all may write. Needs root.
void TableWholeChangeBy(benchmark::State& state) {
    const bool query = state.range(0) == 1;
    const bool owner = state.range(1) == 0;
    constexpr uid_t kUser = 65534;
    if (::geteuid() != 0) {
        state.SkipWithError("needs root to act as a table's owner and as another user");
        return;
    }
    const std::string dir = folder() + "whole_change/";
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::chmod(folder().c_str(), 0755);
        ::chmod(dir.c_str(), 0777);
        const std::string table = dir + "W.LBX";
        std::error_code copied;
        std::filesystem::copy_file(folder() + "BENCH.LBX", table, copied);
        if (copied) {
            state.SkipWithError("run TableAppend first");
            break;
        }
        if (::chown(table.c_str(), owner ? kUser : kUser - 1, kUser) != 0 || ::chmod(table.c_str(), 0666) != 0)
            state.SkipWithError("the table could not be given to its user");
        int out[2];
        if (::pipe(out) != 0) state.SkipWithError("no pipe");
        const pid_t child = ::fork();
        if (child == 0) {
            double seconds = -1;
            if (::setgroups(0, nullptr) == 0 && ::setgid(kUser) == 0 && ::setuid(kUser) == 0) {
                database::TLbancox t;
                prepare(t, "whole_change/W.LBX");
                t.Abre();
                if (query) {
                    t.SQL.lines = {"CODIGO > 1"};
                    t.fazquery();
                }
                const auto start = std::chrono::steady_clock::now();
                if (query) {
                    t.GeraArquivodoQuery("");
                } else {
                    t.Posicao = 1;
                    t.ApagaMonte2Novo(2, false);
                }
                const auto end = std::chrono::steady_clock::now();
                if (t.Erro == 0 && t.Registros == kRecords - 2) seconds = std::chrono::duration<double>(end - start).count();
            }
            (void)!::write(out[1], &seconds, sizeof seconds);
            ::_exit(0);
        }
        ::close(out[1]);
        double seconds = -1;
        if (::read(out[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
        ::close(out[0]);
        ::waitpid(child, nullptr, 0);
        if (seconds < 0) state.SkipWithError("the change failed (run TableAppend first)");
        state.SetIterationTime(std::max(seconds, 0.0));
        struct stat st {};
        if (::stat(table.c_str(), &st) == 0 && st.st_uid != (owner ? kUser : kUser - 1))
            state.SkipWithError("the table changed its owner");
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK(TableAppend)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TableAppendMadeElsewhere)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TableAppendHeld)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteAppendEach)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteAppend)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TableReadLe)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TableReadBlocks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteRead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TableDeleteFirst)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteDeleteFirst)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TableRewrite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TableDeleteNearEnd)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteDeleteNearEnd)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TableOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(TableOpenAtDepth)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(SqliteOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(TableOpenBesideForgedJournal)->Arg(100000)->Arg(1200000)->Unit(benchmark::kMicrosecond);

BENCHMARK(TableDeleteRecord0)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteDeleteRecord0)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(TableInsertNearEnd)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteInsertOne)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(TableInsertAtTop)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteInsertOne)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(TableShiftSyncs)->Iterations(1);
BENCHMARK(TableWholeChangeBy)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"query", "member"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
