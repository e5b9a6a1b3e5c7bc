// Random declarations, table headers, packed messages, server replies (from
// a real peer too) and record-number replies:
// no crash, no access outside a buffer (run this binary from a
// -DBB_SANITIZE=ON build), nothing written where a reply points outside the
// table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "database/remote_client.h"
#include "database/remote_protocol.h"
#include "database/table_component.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_peer.h"
#include "tests/database/table_test_support.h"
#include "tests/support/random_damage.h"

using namespace database;

namespace {

// A remote table whose server is a function.
class CannedServerTable : public TLbancox {
public:
    // Stands in for the server: each request of the table is answered by this function, and while
    // it is empty every request gets an empty reply.
    std::function<std::string(const std::string& operation, const std::vector<std::string>& arguments)> answer;
    // Replaces the network request of the remote table, so the IP= name only makes the table
    // remote and no socket is opened for its requests.
    std::string RemoteTableRequest(const std::string& operation, const std::vector<std::string>& arguments) override {
        return answer ? answer(operation, arguments) : std::string();
    }
};

// Adds to the seeded random choices the numbers and entry strings that the server replies below
// are built from.
struct Random : testing_support::RandomChoices {
    using RandomChoices::RandomChoices;
    // Picks among four kinds of values: zero or small negatives, values at the top or bottom of
    // the 32-bit range, and small record numbers, so every reader meets both ends of the range.
    std::int32_t number() {
        switch (upTo(4)) {
            case 0: return -upTo(5);
            case 1: return INT32_MAX - upTo(2);
            case 2: return INT32_MIN + upTo(2);
            default: return upTo(400);
        }
    }
    // Entries of a record number and `size` bytes; sometimes cut or padded.
    std::string entries(int count, int size) {
        // Each entry is a 4-byte record number followed by `size` copies of one random byte; a
        // negative `size` gives no record bytes instead of a huge string.
        std::string out;
        for (int i = 0; i < count; ++i) {
            std::int32_t n = number();
            out.append(reinterpret_cast<const char*>(&n), 4);
            out += bytes(0) + std::string(static_cast<std::size_t>(std::max(size, 0)), static_cast<char>(upTo(255)));
        }
        // Sometimes cuts the reply at a random length, which can end it inside a number or a
        // record.
        if (upTo(3) == 0 && !out.empty()) out.resize(static_cast<std::size_t>(upTo(static_cast<int>(out.size()))));
        // Sometimes adds trailing bytes that belong to no entry.
        if (upTo(5) == 0) out += bytes(30);
        return out;
    }
};

// Field kinds as they stand; `%` marks where randomDeclarations puts a string length.
const char* const kFieldKinds[] = {"LONGINT", "INTEGER", "DOUBLE",  "STRING;[%]", "STRIG;[%]",
                                   "BYTE",    "WORD",    "BOOLEAN", "EXTENDED",   "STRIG0;[%]"};

// Builds zero to a few `name:kind` lines and appends each field name to `names` for the caller to
// use in requests. A string length is sometimes negative (down to -20) or far too long, a line may
// carry stray bytes after its kind, and junk may follow the last line.
std::string randomDeclarations(Random& r, std::vector<std::string>& names) {
    std::string text;
    int fields = r.upTo(6);
    for (int i = 0; i < fields; ++i) {
        std::string kind = kFieldKinds[r.upTo(9)];
        std::size_t mark = kind.find('%');
        if (mark != std::string::npos) kind.replace(mark, 1, std::to_string(r.upTo(3) == 0 ? r.upTo(300) - 20 : r.upTo(12)));
        std::string name = r.upTo(9) == 0 ? "_T" + std::to_string(i) : "F" + std::to_string(i);
        names.push_back(name);
        text += name + ":" + kind + (r.upTo(9) == 0 ? std::string(r.bytes(8)) : std::string()) + "\r\n";
    }
    if (r.upTo(6) == 0) text += r.bytes(40);
    return text;
}

// Each of the 400 rounds builds a table from random declarations and then runs twelve random steps
// over it; the fixed seed replays the same rounds on every run.
TEST(RemoteFuzz, RandomDeclarationsAndServerReplies) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    Random r(20261214);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> names;
        std::string declarations = randomDeclarations(r, names);
        std::string codes;
        for (const auto& n : names)
            if (r.upTo(2) == 0) codes += n + "\r\n";
        if (r.upTo(5) == 0) codes += "NOFIELD\r\n";
        CannedServerTable t;
        int count = r.upTo(300);
        // The server's replies: each operation mostly gets something well formed, sometimes random
        // bytes in its place.
        t.answer = [&](const std::string& op, const std::vector<std::string>&) -> std::string {
            if (op == "VVARIAVEIS") return declarations + "\xA7" + codes;
            if (op == "RREGISTROS") return r.upTo(8) == 0 ? r.bytes(6) : std::to_string(count);
            // Read at each request, because the record size can change when the declarations are
            // fetched; it is clamped at zero for the entry builder.
            int size = std::max(t.TamReg, 0);
            if (op == "LEBLOCO") return r.upTo(6) == 0 ? r.bytes(60) : r.entries(r.upTo(250), size);
            if (op == "LEBINDICE") {
                int fieldSize = r.upTo(3) == 0 ? r.upTo(12) : 4;
                // A column reply carries entries of the usual 4-byte field or of another size,
                // sometimes exactly as many as the claimed count.
                return r.upTo(6) == 0 ? r.bytes(60) : r.entries(r.upTo(3) == 0 ? count : r.upTo(300), fieldSize);
            }
            if (op == "LESERVIDOR") return r.upTo(3) == 0 ? r.bytes(size + 2) : std::string(static_cast<std::size_t>(size), 'x');
            if (op == "LBSOMA") return r.bytes(12);
            // Passing 1 to upTo is used as a coin throughout this file: either "OK" or three
            // random bytes.
            if (op == "GRAVASERVIDOR" || op == "INSERE") return r.upTo(1) ? "OK" : r.bytes(3);
            return r.bytes(20);
        };
        t.SetNome("IP=127.0.0.1:1;C:\\DADOS\\T.LBX");
        t.Abre();
        t.RecountRecords();
        // Cache sizes of zero and one are tried alongside ordinary ones.
        t.SetBlockCacheSize(r.upTo(4) == 0 ? r.upTo(3) : 1 + r.upTo(250));
        // Half the rounds fill a query index of 40 entries whose announced length and found count
        // disagree with it, and may be extreme.
        if (r.upTo(2) == 0) {
            t.query_inicia(r.upTo(40));
            for (int i = 0; i < 40; ++i) t.query_poe(i, r.number());
            t.query_fim(r.upTo(40));
            t.Achados = r.upTo(3) == 0 ? r.number() : r.upTo(40);
        }
        // Fixed for the round, so every step of the round reads either through the query index or
        // through record positions.
        bool useIndex = r.upTo(1) == 1;
        for (int step = 0; step < 12; ++step) {
            // Both the position and the index position are set to random, possibly extreme values
            // before each step.
            t.Posicao = r.number();
            t.SetPosind(r.number());
            switch (r.upTo(9)) {
                case 0: t.LeSequenciaCacheQuery(useIndex); break;
                case 1: t.PreencheCacheComQuery(useIndex); break;
                case 2: t.LePosAtualCacheQuery(useIndex); break;
                case 3: {
                    std::int32_t first = r.number();
                    // Computed in 64 bits so that a first number near INT32_MAX cannot overflow,
                    // then clamped back; the last can lie up to five before the first.
                    std::int64_t last = static_cast<std::int64_t>(first) + r.upTo(300) - 5;
                    t.LeCacheBlocoDe(first, static_cast<std::int32_t>(std::clamp<std::int64_t>(last, INT32_MIN, INT32_MAX)),
                                     useIndex);
                    break;
                }
                case 4: t.FechaCacheComQuery(); break;
                // A negative number modulo 500 stays negative, so negative block lengths are also
                // sent.
                case 5: t.LeIndiceBlocoDe(names.empty() ? "X" : names[0], 0, useIndex, r.number() % 500); break;
                case 6: t.Grava(); break;
                case 7: t.ClientServer_Soma(names.empty() ? "X" : names[0], useIndex); break;
                default: t.ForgetColumnTimes(); break;
            }
            // Only positions from 0 to 999 are read directly.
            if (t.Posicao >= 0 && t.Posicao < 1000) t.Le();
            std::string text;
            // Column numbers run from -1 up past the declared code fields, so invalid column
            // numbers are requested too.
            for (int k = -1; k < 4; ++k) {
                t.GetColumn(k);
                t.leindicestring(k, r.number() % 400, text);
            }
            if (!names.empty()) t.MaiorLongint(names[0]);
        }
    }
}

// Damages packed messages and feeds them to the unpacker and the reply parser, then damages table
// headers and opens the resulting files.
TEST(RemoteFuzz, RandomPackedMessagesAndTableHeaders) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    Random r(7);
    for (int round = 0; round < 3000; ++round) {
        std::int32_t size = 300000;
        std::string message = r.upTo(1) ? r.bytes(64) : PackedMessage(r.bytes(200), size);
        // Overwrites up to three bytes at random places of the message.
        for (int flips = r.upTo(3); flips > 0 && !message.empty(); --flips)
            message[static_cast<std::size_t>(r.upTo(static_cast<int>(message.size()) - 1))] = static_cast<char>(r.upTo(255));
        if (r.upTo(4) == 0 && !message.empty()) message.resize(static_cast<std::size_t>(r.upTo(static_cast<int>(message.size()))));
        std::string text;
        // The expected length passed is usually the true size and sometimes an extreme number.
        UnpackMessage(message, r.upTo(3) == 0 ? r.number() : size, text);
        // Whatever the damage, the unpacked text never exceeds kMaxPackedLength.
        ASSERT_LE(text.size(), static_cast<std::size_t>(kMaxPackedLength));
        // The reply text may or may not contain the `)=` that sets off a value.
        ReplyValue(r.upTo(1) ? "RREGISTROS" : "LEBLOCO", r.bytes(40) + (r.upTo(1) ? ")=" : "") + r.bytes(10));
    }
    // Drops the warnings of the first half so they do not pile up over the second.
    ui.shown.clear();

    std::string dir = testing_support::makeTempFolder("remote_fuzz");
    for (int round = 0; round < 150; ++round) {
        std::vector<std::string> names;
        std::string declarations = randomDeclarations(r, names);
        // Same leading bytes as the served table file; the two length words after them are
        // sometimes random numbers instead of the true declaration length.
        std::string file = "\x4C\x42\x37\x01\x07\x05\x08\x01";
        std::uint32_t n1 = r.upTo(2) == 0 ? static_cast<std::uint32_t>(r.number()) : static_cast<std::uint32_t>(declarations.size());
        std::uint32_t n2 = r.upTo(2) == 0 ? static_cast<std::uint32_t>(r.number()) : static_cast<std::uint32_t>(declarations.size());
        file.append(reinterpret_cast<const char*>(&n1), 4);
        file.append(reinterpret_cast<const char*>(&n2), 4);
        file += declarations + r.bytes(300);
        // Sometimes the file ends early, even inside the header.
        if (r.upTo(4) == 0) file.resize(static_cast<std::size_t>(r.upTo(static_cast<int>(file.size()))));
        table_tests::writeFileBytes(dir + "H.LBX", file);
        TLbancox t;
        t.SetNome(dir + "H.LBX");
        t.LeCabecalhoSeTiver();
        t.FazLista();
        t.Abre();
        // Reads one before the first record and one past the last, as the header gave them.
        for (std::int32_t p : {-1, 0, 1, 5, t.Registros - 1, t.Registros}) {
            t.Posicao = p;
            t.Le();
        }
        t.LeSemCache();
        t.Posicao = 0;
        t.Le();
        t.Fecha();
    }
}

}  // namespace

namespace {

// The record-number replies of remote queries and orderings: "n," and n
// entries. A reply that is anything else, or announces more entries than it
// carries, leaves the query index as it was.
TEST(RemoteFuzz, DamagedRecordNumberReplies) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    Random r(555);
    CannedServerTable t;
    std::string reply;
    t.answer = [&](const std::string& op, const std::vector<std::string>&) -> std::string {
        if (op == "VVARIAVEIS") return "N:LONGINT;\r\n\xA7";
        // Sixty records: a reply counts as whole only when every number it names lies in 0..59.
        if (op == "RREGISTROS") return "60";
        return reply;
    };
    t.SetNome("IP=127.0.0.1:1;C:\\DADOS\\T.LBX");
    t.Abre();
    for (int round = 0; round < testing_support::fuzzRounds(2000); ++round) {
        SCOPED_TRACE(round);
        std::vector<std::int32_t> before;
        t.query_inicia(0);
        for (int i = r.upTo(6); i > 0; --i) before.push_back(r.number());
        for (std::size_t i = 0; i < before.size(); ++i) t.query_poe(static_cast<std::int32_t>(i), before[i]);
        t.query_fim(static_cast<std::int32_t>(before.size()));
        // Checks that the index really holds `before` before the reply is tried.
        ASSERT_EQ(before, table_tests::foundRecords(t));

        std::vector<std::int32_t> sent;
        bool whole = false;
        switch (r.upTo(5)) {
            // Random bytes, an answer word, or a count whose entries carry numbers only, any of
            // which may not match the count.
            case 0: reply = r.bytes(40); break;
            case 1: reply = (r.upTo(1) ? "ALB" : "TRY"); break;
            case 2: {
                std::int32_t n = r.number();
                reply = std::to_string(n) + "," + r.entries(r.upTo(8), 0);
                break;
            }
            default: {
                const bool inTable = r.upTo(1) == 0;
                for (int i = r.upTo(10); i > 0; --i) sent.push_back(inTable ? static_cast<std::int32_t>(r.upTo(59)) : r.number());
                // A well-formed reply: the count, a comma, then a 4-byte number for each entry.
                reply = std::to_string(sent.size()) + "," + RecordNumberBytes(sent);
                // Only numbers of the table's 60 records make a reply worth taking.
                whole = std::all_of(sent.begin(), sent.end(), [](std::int32_t n) { return n >= 0 && n < 60; });
                // Dropping the last byte leaves the final entry short, so the count announces more
                // entries than the reply carries.
                if (r.upTo(3) == 0 && !sent.empty()) {  // one byte short
                    reply.pop_back();
                    whole = false;
                } else if (r.upTo(3) == 0) {
                    reply += r.bytes(5);  // what follows the entries is not read
                }
            }
        }
        switch (r.upTo(3)) {
            case 0: t.fazquery(); break;
            case 1: t.FazQuerysobreQuery(); break;
            default: t.ordenaindicedoquery(); break;
        }
        std::vector<std::int32_t> after = table_tests::foundRecords(t);
        if (whole) {
            ASSERT_EQ(sent, after);
        } else {
            // Unchanged, or entries the reply carried, each a record of the table.
            if (reply.find(',') == std::string::npos) {
                ASSERT_EQ(before, after);
            }
            // A changed index must fit within the reply: for three found records, the 12 bytes of
            // entries must be fewer than the reply's bytes.
            ASSERT_TRUE(after == before || static_cast<std::size_t>(t.Achados) * 4 < reply.size());
            if (after != before) {
                // Any index taken from a damaged reply still names only records of the table.
                for (std::int32_t n : after) ASSERT_TRUE(n >= 0 && n < 60) << n;
            }
        }
        ui.shown.clear();
    }
}

// Block replies of another length (another record size, cut, padded) or
// under record numbers not asked for are refused whole with a warning: no
// record is cached from them.
TEST(RemoteFuzz, MalformedBlockRepliesAreRefused) {
    // Asks for records 4 and 5 and checks that only a reply of exactly two full records under
    // those two numbers fills the cache.
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    CannedServerTable t;
    std::string reply;
    t.answer = [&](const std::string& op, const std::vector<std::string>&) -> std::string {
        if (op == "VVARIAVEIS") return "N:LONGINT;\r\nNOME:STRING;[5]\r\n\xA7";
        if (op == "RREGISTROS") return "60";
        return reply;
    };
    t.SetNome("IP=127.0.0.1:1;C:\\DADOS\\T.LBX");
    t.Abre();
    t.SetBlockCacheSize(200);
    // The record size derived from the two declarations, used to size each entry.
    const std::int32_t size = t.TamReg;
    ASSERT_GT(size, 0);
    // Entries of `bytes` record bytes each under the given numbers.
    auto entries = [](std::vector<std::int32_t> numbers, std::int32_t bytes) {
        std::string out;
        for (std::int32_t n : numbers) out += RecordNumberBytes({n}) + std::string(static_cast<std::size_t>(bytes), 'r');
        return out;
    };
    struct Case {
        const char* what;
        std::string reply;
        bool taken;
    };
    const Case cases[] = {
        {"whole", entries({5, 4}, size), true},
        {"a longer record size", entries({4, 5}, size + 1), false},
        {"padded", entries({4, 5}, size) + "xyz", false},
        {"one byte short", entries({4, 5}, size).substr(1), false},
        {"a number not asked for", entries({4, 7}, size), false},
        {"a negative number", entries({4, -5}, size), false},
        {"one entry of two", entries({4}, size), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reply = c.reply;
        ui.shown.clear();
        // Clears the cache so that every case starts with no record cached.
        t.ClearCaches();
        // The block read reports true even when the reply is refused; the cache and the warnings
        // show the outcome.
        EXPECT_TRUE(t.LEESTEBLOCOVIACLIENTSERVER({4, 5}));
        // Records 7 and 0 were never asked for and must never be cached, whatever the reply.
        for (std::int32_t n : {4, 5, 7, 0}) EXPECT_EQ(c.taken && n != 7 && n != 0, t.IsRecordCached(n)) << n;
        // A refused reply gives exactly one warning, a taken reply none.
        EXPECT_EQ(c.taken ? 0u : 1u, ui.shown.size());
        if (!c.taken && !ui.shown.empty()) {
            EXPECT_EQ("Erro de comunica\xE7\xE3o", ui.shown[0].text);
        }
    }
}

// Counts at the ends of the 32-bit range, from the server or in the query
// index, through the cached readers: no arithmetic past the range.
TEST(RemoteFuzz, ExtremeCountsThroughTheCachedReaders) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    const std::int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
    // Each extreme is tried as the server's count against every extreme as a position, through
    // both readers, with and without the index.
    for (std::int32_t count : extremes) {
        CannedServerTable t;
        t.answer = [&](const std::string& op, const std::vector<std::string>&) -> std::string {
            if (op == "VVARIAVEIS") return "N:LONGINT;\r\n\xA7";
            if (op == "RREGISTROS") return std::to_string(count);
            return "";
        };
        t.SetNome("IP=127.0.0.1:1;C:\\DADOS\\T.LBX");
        t.Abre();
        t.RecountRecords();
        for (std::int32_t at : extremes) {
            for (bool useIndex : {false, true}) {
                // Set again each time so that every call sees the extreme count as the found
                // count.
                t.Achados = count;
                t.Posicao = at;
                t.SetPosind(at);
                t.LePosAtualCacheQuery(useIndex);
                // The position is set again so that the sequential reader also starts from the
                // extreme.
                t.Posicao = at;
                t.LeSequenciaCacheQuery(useIndex);
                t.FechaCacheComQuery();
            }
        }
        ui.shown.clear();
    }
}

// A byte string as a JSON text whose Latin-1 encoding gives the bytes back.
std::string jsonBytes(const std::string& bytes) {
    std::string out = "\"";
    char escaped[8];
    for (unsigned char c : bytes) {
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
    }
    return out + "\"";
}

// Replies of a real peer on 127.0.0.1, whole, damaged or cut off before the
// end: a reply assembled is the peer's bytes (unpacked when packed) or
// nothing, never more, and the client never waits past its limit.
TEST(RemoteFuzz, DamagedRepliesFromAPeer) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    Random r(8080);
    // One exchange with the peer: what it sends and which reply the client is expected to make of
    // it.
    struct Round {
        bool raw = false;       // TcpCommunicate: the bytes as they came
        std::string bytes;      // what the peer sends (before packing)
        bool packedWhole = false;
    };
    RemoteProgress().show = [](const std::string&, std::int32_t) {};  // no windows
    // One peer per 64 rounds: its steps travel on its command line.
    for (int batch = 0; batch < testing_support::fuzzRounds(1); ++batch) {
        std::vector<Round> rounds;
        std::string steps = "[";
        for (int i = 0; i < 64; ++i) {
            Round round;
            // Every fourth round reads raw through TcpCommunicate, and raw rounds never draw the
            // packed kind below.
            round.raw = i % 4 == 3;
            std::string step;
            switch (r.upTo(round.raw ? 2 : 5)) {
                case 0: round.bytes = r.bytes(60); break;
                case 1: round.bytes = "!PK=" + r.bytes(20); break;
                // A header line whose length may be negative or larger than the 20 bytes that
                // follow it.
                case 2: round.bytes = "Content-Length: " + std::to_string(r.upTo(30) - 2) + "\r\n\r\n" + r.bytes(20); break;
                default: {
                    round.bytes = "!LBANCO.RREGISTROS()=" + (r.upTo(2) ? std::to_string(r.number()) : r.bytes(30));
                    round.packedWhole = true;
                    std::string damage;
                    switch (r.upTo(7)) {
                        // Damage to the packed send: a wrong check value, or a packed or unpacked
                        // length replaced by a random number.
                        case 0: damage = ", \"badcrc\": true"; break;
                        case 1: damage = ", \"packed_len\": " + std::to_string(r.number()); break;
                        case 2: damage = ", \"unpacked_len\": " + std::to_string(r.number()); break;
                        case 3:  // the first piece may end inside the marker or the header
                            // A packed reply split in two after a few bytes is still whole: the
                            // client must assemble it.
                            damage = ", \"chunks\": [" + std::to_string(r.upTo(1) ? r.upTo(4) : r.upTo(20)) +
                                     "], \"pause_ms\": 20";
                            break;
                        default: break;
                    }
                    // Only a packed reply that is undamaged or merely split counts as whole.
                    round.packedWhole = damage.empty() || damage.find("chunks") != std::string::npos;
                    step = "{\"sendpk\": " + jsonBytes(round.bytes) + damage + "}";
                }
            }
            if (step.empty()) step = "{\"send\": " + jsonBytes(round.bytes) + "}";
            // The peer reads, answers and closes; from the second round on it first accepts the
            // new connection made after each reset.
            steps += std::string(i ? ", {\"accept\": true}, " : "") + "{\"recv\": true}, " + step + ", {\"close\": true}";
            rounds.push_back(round);
        }
        steps += "]";
        table_tests::TablePeer peer(steps);
        const std::string name = "IP=127.0.0.1:" + peer.port() + ";C:\\DADOS\\T.LBX";
        platform::Component parent;
        for (std::size_t i = 0; i < rounds.size(); ++i) {
            SCOPED_TRACE(std::to_string(batch) + "." + std::to_string(i));
            const Round& round = rounds[i];
            // Resets the client each round, dropping the shared connection so that each round
            // connects afresh.
            ResetRemoteClient();
            // As in the client test, where a 1500 ms pause outlasted a limit of 600, this bounds
            // how long a reply may take to assemble.
            SetReplyAssemblyLimit(400);
            if (round.raw) {
                ASSERT_TRUE(TcpConnect(&parent, "127.0.0.1", peer.port()));
                std::string reply;
                // The length is -400, the same form the client test uses for a read that does not
                // wait for a given number of characters.
                TcpCommunicate(SharedSocket(), "REQ()", -400, reply);
                // Whatever arrives must be a prefix of the bytes the peer sent.
                ASSERT_EQ(0u, round.bytes.compare(0, reply.size(), reply)) << "not a part of what was sent";
                continue;
            }
            std::string value =
                RemoteTableRequest(nullptr, "RREGISTROS", name, {}, "127.0.0.1", peer.port());
            if (round.packedWhole) {
                EXPECT_EQ(ReplyValue("RREGISTROS", round.bytes), value);
            } else if (round.bytes.rfind("!PK=", 0) == 0 || round.bytes.empty()) {
                EXPECT_EQ("", value);
            } else if (round.bytes.rfind("!LBANCO.", 0) != 0) {
                EXPECT_EQ(ReplyValue("RREGISTROS", round.bytes), value);
            } else {
                EXPECT_EQ("", value);  // a packed reply damaged
            }
            ui.shown.clear();
        }
    }
    // Leaves no connection or progress handler behind for later tests.
    ResetRemoteClient();
    RemoteProgress() = {};
}

}  // namespace
