// A remote table against the test table server of tools/ serving a real table
// file: the block cache and its readers, columns of code fields kept for a
// while, sums, lookups, and what the server's faults leave behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "database/remote_client.h"
#include "database/remote_protocol.h"
#include "database/table_component.h"
#include "foundation/tick_count.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_peer.h"
#include "tests/database/table_test_support.h"

using namespace database;
using table_tests::LoggedRequest;
using table_tests::TableServer;

namespace {

// N:LONGINT at 0, NOME:STRING;[5] at 4 (a length byte and 5), V:DOUBLE at 10.
constexpr std::int32_t kRecordSize = 18;
constexpr std::int32_t kRecords = 450;
const std::string kRemoteDeclarations = "N:LONGINT;\r\nNOME:STRING;[5]\r\nV:DOUBLE;";
const std::string kPath = "C:\\DADOS\\T.LBX";

std::string recordBytes(std::int32_t i) {
    std::string r(kRecordSize, '\0');
    std::int32_t n = i * 10;
    std::memcpy(r.data(), &n, 4);
    std::string name = "R" + std::to_string(i);
    r[4] = static_cast<char>(name.size());
    std::memcpy(r.data() + 5, name.data(), name.size());
    double v = i + 0.5;
    std::memcpy(r.data() + 10, &v, 8);
    return r;
}

// The table file with its declaration header, in a fresh folder.
std::string writeTableFolder() {
    std::string folder = testing_support::makeTempFolder("served");
    std::string bytes = "\x4C\x42\x37\x01\x07\x05\x08\x01";
    auto n = static_cast<std::uint32_t>(kRemoteDeclarations.size());
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    bytes += kRemoteDeclarations;
    for (std::int32_t i = 0; i < kRecords; ++i) bytes += recordBytes(i);
    table_tests::writeFileBytes(folder + "T.LBX", bytes);
    return folder;
}

std::vector<std::string> serverOptions(std::vector<std::string> extra = {}) {
    std::vector<std::string> o{"--record-size", std::to_string(kRecordSize), "--codes", "N\\r\\nNOME",
                               "--field",       "N=0:4:i",                   "--field", "NOME=4:6:s",
                               "--field",       "V=10:8:d"};
    o.insert(o.end(), extra.begin(), extra.end());
    return o;
}

std::int32_t fieldN(TLbancox& t) {
    std::int32_t n = 0;
    std::memcpy(&n, t.Ponteiro("N"), 4);
    return n;
}

std::string operationOf(const LoggedRequest& r) {
    std::size_t open = r.text.find('(');
    return open == std::string::npos || r.text.size() < 8 ? r.text : r.text.substr(8, open - 8);
}

int countOf(const std::vector<LoggedRequest>& log, const std::string& op) {
    int n = 0;
    for (const auto& r : log) n += operationOf(r) == op;
    return n;
}

// The record numbers at the end of a LEBLOCO or LEBINDICE request (after
// the client identifier; the numbers' bytes may hold the separator).
std::vector<std::int32_t> listOf(const LoggedRequest& r) {
    std::size_t at = r.text.find(ClientIdentifier()) + ClientIdentifier().size() + 1;
    std::string raw = r.text.substr(at, r.text.size() - at - 1);
    std::vector<std::int32_t> out(raw.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

std::vector<std::int32_t> range(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> r;
    for (std::int32_t i = first; i <= last; ++i) r.push_back(i);
    return r;
}

struct RemoteCache : ::testing::Test {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope{&ui};
    std::string folder = writeTableFolder();

    RemoteCache() {
        ResetRemoteClient();
        // The waits' windows are looked at in one test only.
        RemoteProgress().show = [](const std::string&, std::int32_t) {};
    }
    ~RemoteCache() override {
        ResetRemoteClient();
        RemoteProgress() = {};
    }

    // The table opened through the server (declarations and count fetched).
    void open(TLbancox& t, const TableServer& server) {
        t.SetNome("IP=127.0.0.1:" + server.port() + ";" + kPath);
        t.Abre();
        ASSERT_TRUE(t.Aberto());
        ASSERT_EQ(kRecordSize, t.TamReg);
        t.RecountRecords();
        ASSERT_EQ(kRecords, t.Registros);
        t.SetBlockCacheSize(200);
    }
    int warnings(const std::string& text) const {
        int n = 0;
        for (const auto& s : ui.shown) n += s.kind == "warning" && s.text == text;
        return n;
    }
};

TEST_F(RemoteCache, SequentialReadingFetchesOneBlockPerCacheSize) {
    TableServer server(folder, serverOptions({"--split", "3"}));  // packed block replies come in parts
    TLbancox t;
    open(t, server);
    for (std::int32_t p = 0; p < kRecords; ++p) {
        t.Posicao = p;
        ASSERT_TRUE(t.LeSequenciaCacheQuery(false));
        t.Le();
        ASSERT_EQ(p * 10, fieldN(t)) << p;
    }
    auto log = server.requests();
    EXPECT_EQ(0, countOf(log, "LESERVIDOR"));
    std::vector<std::vector<std::int32_t>> blocks;
    for (const auto& r : log)
        if (operationOf(r) == "LEBLOCO") blocks.push_back(listOf(r));
    ASSERT_EQ(3u, blocks.size());
    EXPECT_EQ(range(0, 199), blocks[0]);
    EXPECT_EQ(range(200, 399), blocks[1]);
    EXPECT_EQ(range(400, 449), blocks[2]);
    const std::string sep(1, '\xA7');
    EXPECT_EQ(0u, log[2].text.find("?LBANCO.LEBLOCO(" + kPath + sep + sep + ClientIdentifier() + sep));

    // A write clears the cache but leaves it in use: the next read asks again.
    t.Posicao = 449;
    t.Grava();
    EXPECT_FALSE(t.IsRecordCached(449));
    EXPECT_TRUE(t.BlockCacheInUse());
    t.Le();
    EXPECT_EQ(4490, fieldN(t));
    EXPECT_EQ(1, countOf(server.requests(), "LESERVIDOR"));

    // A local table has no server reads.
    TLbancox local;
    EXPECT_FALSE(local.LeSequenciaCacheQuery(false));
    EXPECT_FALSE(local.LeCacheBlocoDe(0, 5, false));
}

TEST_F(RemoteCache, TheWholeQueryInTheCacheAndTheCurrentPositionsBlock) {
    TableServer server(folder, serverOptions());
    TLbancox t;
    open(t, server);
    ASSERT_TRUE(t.PreencheCacheComQuery(false));
    EXPECT_EQ(kRecords, t.BlockCacheSize());
    for (std::int32_t r : {0, 199, 200, 449}) {
        ASSERT_TRUE(t.IsRecordCached(r)) << r;
        std::int32_t n = 0;
        std::memcpy(&n, t.CachedRecord(r), 4);
        EXPECT_EQ(r * 10, n);
    }
    EXPECT_EQ(nullptr, t.CachedRecord(kRecords));
    auto log = server.requests();
    EXPECT_EQ(3, countOf(log, "LEBLOCO"));
    t.Posicao = 321;
    t.Le();  // from the cache
    EXPECT_EQ(3210, fieldN(t));
    EXPECT_EQ(log.size(), server.requests().size());
    t.FechaCacheComQuery();
    EXPECT_EQ(200, t.BlockCacheSize());
    EXPECT_FALSE(t.IsRecordCached(0));

    // Over the query index: the listed records, in the index's order.
    t.query_inicia(3);
    for (std::int32_t i = 0; i < 3; ++i) t.query_poe(i, 40 - i * 10);
    t.query_fim(3);
    t.Achados = 3;
    t.SetPosind(1);
    t.Posicao = 30;
    ASSERT_TRUE(t.LePosAtualCacheQuery(true));
    EXPECT_EQ(300, fieldN(t));
    log = server.requests();
    ASSERT_EQ("LEBLOCO", operationOf(log.back()));
    EXPECT_EQ((std::vector<std::int32_t>{30, 20}), listOf(log.back()));
    // Already cached: nothing asked.
    ASSERT_TRUE(t.LePosAtualCacheQuery(true));
    EXPECT_EQ(log.size(), server.requests().size());
}

// A count no table can hold is not believed, and a fill whose blocks the
// server cannot give stops at the first: a server claiming some 2 billion
// records never makes the client send millions of block requests.
TEST_F(RemoteCache, ClaimedCountsAndFailedBlocksEndTheFill) {
    const std::string communication = "Erro de comunica\xE7\xE3o";
    for (const char* claim : {"2000000000", "-5", "2147483647"}) {
        SCOPED_TRACE(claim);
        ResetRemoteClient();
        ui.shown.clear();
        TableServer server(folder, serverOptions({"--canned", std::string("RREGISTROS=") + claim}));
        TLbancox t;
        t.SetNome("IP=127.0.0.1:" + server.port() + ";" + kPath);
        t.Abre();
        ASSERT_TRUE(t.Aberto());
        t.Registros = 7;
        t.RecountRecords();
        EXPECT_EQ(7, t.Registros);  // kept as it was
        EXPECT_EQ(1, warnings(communication));
        t.SetBlockCacheSize(200);
        t.PreencheCacheComQuery(false);
        t.FechaCacheComQuery();
        EXPECT_LE(countOf(server.requests(), "LEBLOCO"), 1);
    }
    // A count the server believes in, but records it does not have: the fill
    // asks for the blocks it has and the first it lacks, then stops.
    ResetRemoteClient();
    ui.shown.clear();
    TableServer server(folder, serverOptions({"--canned", "RREGISTROS=100000"}));
    TLbancox t;
    t.SetNome("IP=127.0.0.1:" + server.port() + ";" + kPath);
    t.Abre();
    t.RecountRecords();
    ASSERT_EQ(100000, t.Registros);
    t.SetBlockCacheSize(200);
    ASSERT_TRUE(t.PreencheCacheComQuery(false));
    EXPECT_EQ(3, countOf(server.requests(), "LEBLOCO"));
    EXPECT_EQ(1, warnings(communication));
    EXPECT_TRUE(t.IsRecordCached(399));
    EXPECT_FALSE(t.IsRecordCached(400));  // its block reached past the records
    t.FechaCacheComQuery();
}

TEST_F(RemoteCache, ColumnsAreKeptThirtySecondsOrUntilAWrite) {
    TableServer server(folder, serverOptions());
    TLbancox t;
    open(t, server);
    std::int32_t now = 500000;
    // Every reading moves the clock on a little, so no wait can hang.
    foundation::setTickHook([&now] { return ++now; });
    struct Restore {
        ~Restore() { foundation::setTickHook({}); }
    } restore;

    foundation::TIArqMem* column = t.GetColumn(0);
    ASSERT_NE(nullptr, column);
    ASSERT_EQ(4, column->recordSize);
    ASSERT_GE(column->count, kRecords);
    std::int32_t v = 0;
    std::memcpy(&v, column->RecordAt(123), 4);
    EXPECT_EQ(1230, v);
    EXPECT_EQ(4490, t.MaiorLongint("N"));
    auto log = server.requests();
    ASSERT_EQ(1, countOf(log, "LEBINDICE"));
    EXPECT_TRUE(listOf(log.back()).empty());  // every record
    EXPECT_EQ("?LBANCO.LEBINDICE(" + kPath + "\xA7N\xA7" + ClientIdentifier() + "\xA7)", log.back().text);
    EXPECT_TRUE(log.back().packed);
    EXPECT_TRUE(log.back().checkOk);

    now += 29000;
    t.GetColumn(0);
    EXPECT_EQ(1, countOf(server.requests(), "LEBINDICE"));
    now += 1500;
    t.GetColumn(0);  // stale: counted again and fetched again
    log = server.requests();
    EXPECT_EQ(2, countOf(log, "LEBINDICE"));
    EXPECT_EQ("RREGISTROS", operationOf(log[log.size() - 2]));
    t.ForgetColumnTimes();
    std::string text;
    t.leindicestring(1, 7, text);  // the other column, fetched on first use
    EXPECT_EQ("R7", text);
    EXPECT_EQ(3, countOf(server.requests(), "LEBINDICE"));

    // Only from the first record on.
    std::size_t before = server.requests().size();
    EXPECT_FALSE(t.LeIndiceBlocoDe("N", 5, false, 10));
    EXPECT_TRUE(t.LeIndiceBlocoDe("N", 0, false, 9));
    log = server.requests();
    ASSERT_EQ(before + 1, log.size());
    EXPECT_EQ(range(0, 9), listOf(log.back()));

    // A write forgets the fetch times.
    t.Posicao = 0;
    t.Le();
    t.Grava();
    t.GetColumn(0);
    EXPECT_EQ(5, countOf(server.requests(), "LEBINDICE"));
}

TEST_F(RemoteCache, SumsLookupsAndTheServersColumnBuild) {
    TableServer server(folder, serverOptions());
    TLbancox t;
    open(t, server);
    EXPECT_DOUBLE_EQ(kRecords * (kRecords - 1) / 2.0 + kRecords * 0.5, t.ClientServer_Soma("V", false));
    t.query_inicia(3);
    for (std::int32_t i = 0; i < 3; ++i) t.query_poe(i, i + 1);
    t.query_fim(3);
    t.Achados = 3;
    EXPECT_DOUBLE_EQ(7.5, t.ClientServer_Soma("V", true));
    auto log = server.requests();
    EXPECT_TRUE(log.back().packed);
    EXPECT_EQ(range(1, 3), listOf(log.back()));
    t.query_fim(0);
    std::size_t before = server.requests().size();
    EXPECT_EQ(0, t.ClientServer_Soma("V", true));  // an empty query sends nothing
    EXPECT_EQ(before, server.requests().size());

    std::string text = "old";
    t.lecampoachado("N", "NOME", text, "30");
    EXPECT_EQ("R3", text);
    t.lecampoachado3("N", "NOME", text, "31");  // "ALB": nothing found
    EXPECT_EQ("", text);
    log = server.requests();
    EXPECT_EQ("?LBANCO.LECAMPOACHADO(" + kPath + "\xA7N\xA7NOME\xA7" "31\xA7)", log.back().text);

    EXPECT_TRUE(t.ServidorMontaIndicePorCodigosTotal1());
    EXPECT_EQ("?LBANCO.MONTAINDICEPORCODIGOSTOTAL(" + kPath + "\xA7\xA7)", server.requests().back().text);

    // A deletion moves records: nothing cached may stand for its old number.
    ASSERT_TRUE(t.PreencheCacheComQuery(false));
    t.FechaCacheComQuery();
    ASSERT_TRUE(t.LeSequenciaCacheQuery(false));  // position 0: records 0..199 cached
    ASSERT_TRUE(t.IsRecordCached(6));
    t.Posicao = 5;
    t.Apaga();
    EXPECT_FALSE(t.IsRecordCached(6));
    EXPECT_EQ(kRecords - 1, t.Registros);
    t.Le();
    EXPECT_EQ(60, fieldN(t));

    TLbancox local;
    EXPECT_EQ(0, local.ClientServer_Soma("V", false));
}

// Each fault of the server: no crash, no wrong record or column row, a
// warning where the reply was damaged.
TEST_F(RemoteCache, DamagedBlockAndColumnRepliesChangeNothing) {
    const std::string communication = "Erro de comunica\xE7\xE3o";
    struct Case {
        std::vector<std::string> options;
        int communicationWarnings;  // for the block and the column request
        bool packedWarning;         // "Problema na comunicação..." instead
    };
    const Case cases[] = {
        {{"--short", "1"}, 2, false},
        {{"--out-of-range"}, 2, false},
        {{"--bad-crc"}, 0, true},
        {{"--bad-unpacked-length"}, 0, true},
        {{"--answer", "ALB"}, 0, false},
        {{"--answer", "TRY"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        ResetRemoteClient();
        ui.shown.clear();
        TableServer server(folder, serverOptions(c.options));
        TLbancox t;
        open(t, server);
        EXPECT_FALSE(t.LeCacheBlocoDe(0, 99, false));
        for (std::int32_t r = 0; r < 100; ++r) ASSERT_FALSE(t.IsRecordCached(r));
        t.GetColumn(0);
        foundation::TIArqMem* column = t.GetColumn(0);
        if (column && column->data) {
            for (std::int32_t r = 0; r < std::min(column->count, kRecords); ++r) {
                std::int32_t v = 0;
                std::memcpy(&v, column->RecordAt(r), 4);
                ASSERT_EQ(0, v) << r;
            }
        }
        EXPECT_EQ(c.communicationWarnings, warnings(communication));
        bool packedWarning = false;
        for (const auto& s : ui.shown) packedWarning |= s.text.rfind("Problema na comunica", 0) == 0;
        EXPECT_EQ(c.packedWarning, packedWarning);
        EXPECT_EQ(0, t.ClientServer_Soma("NOPE", false));
    }
}

// A temporary column of a remote table is the server's column of that field:
// the count asked again, then one LEBINDICE for every record, whatever the
// last query found; closing it drops it again.
TEST_F(RemoteCache, ATemporaryColumnIsFetchedFromTheServer) {
    TableServer server(folder, serverOptions());
    TLbancox t;
    open(t, server);
    const std::size_t opened = server.requests().size();
    const int codes = t.campocodigos.Count();
    t.abrecodigotemporario("v");
    ASSERT_EQ(codes + 1, t.campocodigos.Count());
    foundation::TIArqMem* column = t.GetColumn(codes);  // fresh: no second fetch
    ASSERT_NE(nullptr, column);
    ASSERT_EQ(8, column->recordSize);
    ASSERT_GE(column->count, kRecords);
    for (std::int32_t r : {0, 1, 223, kRecords - 1}) {
        double v = 0;
        std::memcpy(&v, column->RecordAt(r), 8);
        EXPECT_EQ(r + 0.5, v) << r;
    }
    auto log = server.requests();
    // Opening the column and fetching it each count the records.
    ASSERT_EQ(opened + 3, log.size());
    EXPECT_EQ("RREGISTROS", operationOf(log[opened]));
    EXPECT_EQ("RREGISTROS", operationOf(log[opened + 1]));
    EXPECT_EQ("LEBINDICE", operationOf(log[opened + 2]));
    EXPECT_NE(std::string::npos, log[opened + 2].text.find("(" + kPath + "\xA7v\xA7"));
    EXPECT_TRUE(listOf(log[opened + 2]).empty());  // every record

    t.fechacodigotemporario();
    EXPECT_EQ(codes, t.campocodigos.Count());
    EXPECT_EQ(0, warnings("Erro de comunica\xE7\xE3o"));
}

// The server goes silent after opening: the read waits the socket's 5 s of
// the tick count, the retry question gets No, and "Fechar?" Yes ends the read
// with error 3. Later reads ask no server.
TEST_F(RemoteCache, ASilentServerEndsTheReadAfterTheTimeOut) {
    TableServer server(folder, serverOptions({"--silent-after", "2"}));
    TLbancox t;
    open(t, server);  // two requests: the declarations and the count
    std::int32_t now = 700000;
    foundation::setTickHook([&now] { return now += 500; });
    struct Restore {
        ~Restore() { foundation::setTickHook({}); }
    } restore;

    ui.confirmAnswers = {false, true};
    t.Posicao = 7;
    const std::int32_t before = now;
    t.Le();
    EXPECT_GE(now - before, 5000);
    EXPECT_EQ(kErrRead, t.Erro);
    ASSERT_EQ(2u, ui.shown.size());
    EXPECT_EQ("SERVIDOR: Erro na conex\xE3o. Deseja tentar novamente?", ui.shown[0].text);
    EXPECT_NE(std::string::npos, ui.shown[1].text.find("Fechar?"));
    EXPECT_TRUE(RemoteGivenUp());
    auto log = server.waitForRequests(3);
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ("LESERVIDOR", operationOf(log[2]));

    ui.confirmAnswers = {false};  // "Fechar?" No: the read goes on with what it has
    t.Le();
    EXPECT_EQ(3u, server.requests().size());
}

TEST_F(RemoteCache, AClosedConnectionIsAskedAboutAndReopened) {
    TableServer server(folder, serverOptions({"--close-after", "2"}));
    TLbancox t;
    open(t, server);  // two requests: the declarations and the count
    ui.confirmAnswers = {true};
    t.Posicao = 7;
    ASSERT_TRUE(t.LeSequenciaCacheQuery(false));  // not at a block start: nothing
    t.Le();
    EXPECT_EQ(70, fieldN(t));
    ASSERT_EQ(1u, ui.shown.size());
    EXPECT_EQ("confirm", ui.shown[0].kind);
    EXPECT_FALSE(RemoteGivenUp());
}

}  // namespace
