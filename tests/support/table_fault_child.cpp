// The table operations of the fault-injection tests, run by the trial
// server of fault_child_server.h (started under the write-failure shim,
// fault_shim.c). A trial's arguments: OPERATION TABLE POSITION. The table
// file declares CODIGO:LONGINT; NOME:STRING;[7] and maybe NOTA:STRING;[n]
// in its header. The operations:
// apaga, insere (a gap at POSITION: that record twice), grava (record
// POSITION updated in place), adiciona, compacta (records whose CODIGO is
// -100 removed), memoria (the memory copy loaded, record POSITION deleted
// from it, the copy written back), apaga-colunas (apaga with the CODIGO
// column kept in step) and abre (the table only opened: a journal a killed
// change left beside it is rolled back), le (every record read; fails at
// the first read that does), grava-apos-pausa (grava held at a hold point
// between the declarations' read and the open: a fourth argument HOLD, as
// below), apaga-contado (more arguments: COUNT HOLD READ;
// records POSITION up to the count the open made are read, then the trial
// is held at HOLD (the FIFOs HOLD.held, told it is there, and HOLD.go,
// waited on; "-": not held), then record READ is read (-1: none), then
// COUNT records are deleted from POSITION by ApagaMonte2Novo, or record
// POSITION by Apaga for a COUNT of 0), muda-apos-espera (more arguments:
// COUNT HOLD HOW ACT; the handle is made ready as HOW says: "aberta" opened
// and records POSITION up to its count read, "fechada" the same then closed
// by Fecha, "auto" opened with AutoAtualizaBanco set and read, "contada"
// counted by RecountRecords and never opened, "declarada" only declared;
// then held at HOLD as apaga-contado is; then ACT: "adiciona" appends code
// 90000, "apagamonte" deletes COUNT records from POSITION by ApagaMonte2Novo,
// "insere" opens a gap at POSITION, "insere-de-novo" and "apaga-de-novo"
// open a gap at or delete record POSITION (by Apaga) and, refused, read the
// record again and try once more, "grava" writes code 90000 at POSITION,
// "recusada-apagamonte" first tries Apaga at the handle's count (refused,
// or the trial exits 3) and then deletes as apagamonte does). adiciona
// appends code 70000 + POSITION, consulta (the table replaced by the
// records whose CODIGO is POSITION or more, GeraArquivodoQuery("")),
// apaga-apaga (two deletions at POSITION by one open table, which keeps its
// journal between them), apaga-guardando (one more argument: COUNT records
// deleted from POSITION by ApagaMonte2Novo, the old file kept as ".$$u"),
// codigos (the CODIGO column kept: code 5 found by
// achacampogenerico and its NOME set to "A5" by Grava, then code 3 found
// and deleted by Apaga; exits 3 when a code is not found), colunas (opened
// with the CODIGO column kept, its file loaded or made) and campos (the
// per-field files written by INM_montaindiceporcodigototal), busca-retida
// (more arguments: HOLD OUT; the CODIGO column kept, code 5 searched by
// achacampo, held at HOLD, then codes 5 and 50005 searched: the three hits
// written to OUT as one line). A trial exits 0 when Erro is 0, 1
// when not, 2 for an unknown operation. With BB_TABLE_TEXT set, the trial's
// ErroTexto is written to that file.
//
// Two programs held while a third moves the stamp's name: le-retido (more
// arguments: HOLD OUT; record POSITION read, the trial held at HOLD, then
// read four times, each read's Erro, CODIGO and NOME written to OUT as a
// line, a read waiting 300 ms for a writer) and grava-retida (more
// arguments: HOLD1 HOLD2 OUT; record POSITION read, held at HOLD1,
// rewritten, read again and rewritten again, that write held at HOLD2 once
// half its bytes are in the file (X's); the two writes' Erro written to
// OUT).
//
// Holds, for tests that order several programs: BB_TABLE_HOLD lists points
// ("between": after apaga-apaga's first deletion; "write2": at the second
// write a shift of its second deletion begins, after the first was written;
// "removal": where a finder is about to remove a journal's name it found
// empty). At each the trial holds at the hold point BB_TABLE_HOLD_FIFO
// (testing_support::holdAtPoint), saying its process id.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "database/table_component.h"
#include "database/table_errors.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/shared_stamp.h"
#include "tests/support/fault_child_server.h"
#include "tests/support/hold_point.h"

namespace {

bool holdsAt(const std::string& point) {
    const char* points = std::getenv("BB_TABLE_HOLD");
    if (!points) return false;
    const std::string list = std::string(",") + points + ",";
    return list.find("," + point + ",") != std::string::npos;
}

void holdHere() {
    if (const char* fifo = std::getenv("BB_TABLE_HOLD_FIFO")) testing_support::holdAtPoint(fifo);
}

int g_writesBegun = 0;
void onWriteBegun(std::int64_t, std::int64_t, bool) {
    if (++g_writesBegun == 2) holdHere();
}
void onJournalRemoval(const std::string&) { holdHere(); }

// grava-retida's second write: half its bytes in the file, then held.
std::string g_halfTable, g_halfHold;
void onHalfWritten(std::int64_t offset, std::int64_t length, bool) {
    platform::SharedStamp::setWriteBegunCall(nullptr);
    const std::string half(static_cast<std::size_t>(length / 2), 'X');
    if (const int fd = ::open(g_halfTable.c_str(), O_WRONLY | O_CLOEXEC); fd >= 0) {
        (void)!::pwrite(fd, half.data(), half.size(), offset);
        ::close(fd);
    }
    testing_support::holdAtPoint(g_halfHold);
}

// le-retido and grava-retida (above): A's reads beside B's writes.
int heldReads(database::TLbancox& t, const std::vector<std::string>& args, std::int32_t position) {
    if (args.size() < 5) return 2;
    platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(300));
    t.Posicao = position;
    t.Le();
    testing_support::holdAtPoint(args[3]);
    std::ofstream out(args[4], std::ios::trunc);
    for (int i = 0; i < 4; ++i) {
        t.Erro = 0;
        t.Posicao = position;
        t.Le();
        std::string name;
        t.GetFieldText("NOME", name);
        out << t.Erro << ' ' << t.GetFieldInt("CODIGO") << ' ' << name << '\n';
    }
    return 0;
}

int heldWrites(database::TLbancox& t, const std::vector<std::string>& args, std::int32_t position,
               const std::function<void(std::int32_t)>& fill) {
    if (args.size() < 6) return 2;
    t.Posicao = position;
    t.Le();
    testing_support::holdAtPoint(args[3]);
    std::ofstream out(args[5], std::ios::trunc);
    fill(50000 + position);
    t.Grava();
    out << t.Erro << '\n' << std::flush;
    t.Erro = 0;
    t.Posicao = position;
    t.Le();
    fill(50000 + position);
    g_halfTable = args[1];
    g_halfHold = args[4];
    platform::SharedStamp::setWriteBegunCall(onHalfWritten);
    t.Grava();
    out << t.Erro << '\n';
    return t.Erro == 0 ? 0 : 1;
}

int operate(database::TLbancox& t, const std::vector<std::string>& args, const std::function<void()>& started);

// apaga-contado: what this program counted and read, then another's
// changes (while held), then its deletion.
int deleteAfterCount(database::TLbancox& t, const std::vector<std::string>& args, std::int32_t position) {
    if (args.size() < 6) return 2;
    for (std::int32_t r = position; r < t.Registros && t.Erro == 0; ++r) {
        t.Posicao = r;
        t.Le();
    }
    if (args[4] != "-") testing_support::holdAtPoint(args[4]);
    if (const std::int32_t read = std::atoi(args[5].c_str()); read >= 0) {
        t.Posicao = read;
        t.Le();
    }
    t.Posicao = position;
    if (const std::int32_t count = std::atoi(args[3].c_str()); count > 0)
        t.ApagaMonte2Novo(count, false);
    else
        t.Apaga();
    return t.Erro == 0 ? 0 : 1;
}

// muda-apos-espera: a handle made ready as HOW says, another program's
// changes (while held), then its change.
int changeAfterWait(database::TLbancox& t, const std::vector<std::string>& args, std::int32_t position) {
    if (args.size() < 7) return 2;
    const std::string& how = args[5];
    const std::string& act = args[6];
    auto readOn = [&] {
        for (std::int32_t r = position; r < t.Registros && t.Erro == 0; ++r) {
            t.Posicao = r;
            t.Le();
        }
    };
    if (how == "contada") {
        t.RecountRecords();
    } else if (how != "declarada") {
        t.Abre();
        t.AutoAtualizaBanco = how == "auto";
        readOn();
        if (how == "fechada") t.Fecha();
    }
    if (t.Erro != 0) return 4;
    if (args[4] != "-") testing_support::holdAtPoint(args[4]);
    if (act == "recusada-apagamonte") {
        t.Posicao = t.Registros;
        t.Apaga();
        if (t.Erro != database::kErrDeleteInsert) return 3;
        t.Erro = 0;
    }
    t.Posicao = position;
    if (act == "adiciona") {
        t.SetFieldInt("CODIGO", 90000);
        t.SetFieldText("NOME", "n90000");
        t.Adiciona();
    } else if (act == "insere" || act == "insere-de-novo") {
        t.Insere();
        // Refused (as read under a stamp that lost its name): read again
        // (under the one named now) and tried once more.
        if (act == "insere-de-novo" && t.Erro == database::kErrDeleteInsert) {
            t.Erro = 0;
            t.Le();
            t.Insere();
        }
    } else if (act == "apaga-de-novo") {
        t.Apaga();
        if (t.Erro == database::kErrDeleteInsert) {
            t.Erro = 0;
            t.Le();
            t.Apaga();
        }
    } else if (act == "grava") {
        t.SetFieldInt("CODIGO", 90000);
        t.Grava();
    } else {
        t.ApagaMonte2Novo(std::atoi(args[3].c_str()), false);
    }
    return t.Erro == 0 ? 0 : 1;
}

// codigos: the records of codes 5 and 3 found through the code column,
// one renamed, the other deleted.
int changeByCodes(database::TLbancox& t) {
    auto find = [&](std::int32_t code) {
        return t.achacampogenerico(0, "CODIGO", reinterpret_cast<std::uint8_t*>(&code), 0);
    };
    const std::int32_t five = find(5);
    if (five < 0) return 3;
    t.Posicao = five;
    t.Le();
    t.SetFieldText("NOME", "A5");
    t.Grava();
    if (t.Erro != 0) return 1;
    const std::int32_t three = find(3);
    if (three < 0) return 3;
    t.Posicao = three;
    t.Apaga();
    return t.Erro == 0 ? 0 : 1;
}

// busca-retida: a search before and after another program's change.
int heldSearches(database::TLbancox& t, const std::vector<std::string>& args) {
    if (args.size() < 5) return 2;
    // The search by text, which refreshes the columns first.
    auto find = [&](std::int32_t code) {
        t.Posicao = 0;
        return t.achacampo("CODIGO", std::to_string(code), 0);
    };
    const std::int32_t before = find(5);
    testing_support::holdAtPoint(args[3]);
    const std::int32_t five = find(5);
    std::ofstream(args[4], std::ios::trunc) << before << ' ' << five << ' ' << find(50005) << '\n';
    return 0;
}

int tableOperation(const std::vector<std::string>& args, const std::function<void()>& started) {
    database::TLbancox t;
    const int code = operate(t, args, started);
    if (const char* text = std::getenv("BB_TABLE_TEXT")) std::ofstream(text, std::ios::trunc) << t.ErroTexto;
    return code;
}

int operate(database::TLbancox& t, const std::vector<std::string>& args, const std::function<void()>& started) {
    if (args.size() < 3) return 2;
    if (holdsAt("removal")) platform::setJournalRemovalCall(onJournalRemoval);
    const std::string& op = args[0];
    const std::int32_t position = std::atoi(args[2].c_str());
    t.SetNome(args[1]);
    database::TStringList declarations;
    declarations.lines = {"CODIGO:LONGINT;", "NOME:STRING;[7]"};
    t.SetVariaveis(declarations);
    t.FazLista();
    if (op == "muda-apos-espera") return changeAfterWait(t, args, position);
    const bool columns = op == "apaga-colunas" || op == "codigos" || op == "colunas" || op == "busca-retida";
    if (columns || op == "compacta") {
        t.manterindiceporcodigo = columns;
        database::TStringList codes;
        codes.lines = {"CODIGO"};
        t.SetCampocodigos(codes);
    }
    if (op == "grava-apos-pausa") {
        if (args.size() < 4) return 2;
        testing_support::holdAtPoint(args[3]);
    }
    if (op == "abre") {
        started();
        t.Abre();
        return t.Erro == 0 ? 0 : 1;
    }
    t.Abre();
    if (op == "memoria") {
        t.letudoparamemoria();
        t.emmemoria = true;
    }
    auto fill = [&](std::int32_t code) {
        t.SetFieldInt("CODIGO", code);
        t.SetFieldText("NOME", "n" + std::to_string(code));
        if (t.FieldNumber("NOTA") > 0) t.SetFieldText("NOTA", "written by the child " + std::to_string(code));
    };
    started();
    t.Erro = 0;
    t.Posicao = position;
    if (op == "codigos") return changeByCodes(t);
    if (op == "busca-retida") return heldSearches(t, args);
    if (op == "campos") t.INM_montaindiceporcodigototal();
    if (op == "colunas" || op == "campos") return t.Erro == 0 ? 0 : 1;
    if (op == "apaga-apaga") {
        t.Apaga();
        if (t.Erro != 0) return 1;
        if (holdsAt("between")) holdHere();
        if (holdsAt("write2")) platform::SharedStamp::setWriteBegunCall(onWriteBegun);
        t.Posicao = position;
        t.Apaga();
    } else if (op == "apaga" || columns || op == "memoria") {
        t.Apaga();
        if (op == "memoria" && t.Erro == 0) t.gravatudodamemoria();
    } else if (op == "insere") {
        t.Insere();
    } else if (op == "grava" || op == "grava-apos-pausa") {
        t.Le();
        fill(50000 + position);
        t.Grava();
    } else if (op == "adiciona") {
        fill(70000 + position);
        t.Adiciona();
    } else if (op == "compacta") {
        t.m100_compacta(0);
    } else if (op == "consulta") {
        t.SQL.lines = {"CODIGO > " + std::to_string(position - 1)};
        t.fazquery();
        if (!t.GeraArquivodoQuery("")) return 1;
    } else if (op == "apaga-contado") {
        return deleteAfterCount(t, args, position);
    } else if (op == "apaga-guardando") {
        if (args.size() < 4) return 2;
        t.ApagaMonte2Novo(std::atoi(args[3].c_str()), true);
    } else if (op == "le-retido") {
        return heldReads(t, args, position);
    } else if (op == "grava-retida") {
        return heldWrites(t, args, position, fill);
    } else if (op == "le") {
        if (!t.Aberto()) return 1;
        for (std::int32_t r = 0; r < t.Registros && t.Erro == 0; ++r) {
            t.Posicao = r;
            t.Le();
        }
    } else {
        return 2;
    }
    return t.Erro == 0 ? 0 : 1;
}

}  // namespace

int main() { return testing_support::serveFaultTrials(tableOperation); }
