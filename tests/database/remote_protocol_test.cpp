// The table-server wire format: request texts, reply values, the packed
// "!PK=" form against Python's zlib and struct, and damaged packed messages.
#include <gtest/gtest.h>

#include <cstring>

#include "database/remote_client.h"
#include "database/remote_protocol.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_peer.h"

using namespace database;
using table_tests::TablePeer;

namespace {

// Separator byte between request fields; expected texts are joined with it, so an empty field
// shows as two separators in a row.
const std::string kSep(1, '\xA7');

TEST(RemoteProtocol, PathsRequestsAndReplyValues) {
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"IP=127.0.0.1:1234;C:\\DADOS\\T.LBX", "C:\\DADOS\\T.LBX"},
        {"ip=10.0.0.1:99;X.DAT", "X.DAT"},
        {"\\\\LSERV\\DADOS\\T.LBX", "DADOS\\T.LBX"},
        {"C:\\DADOS\\T.LBX", "C:\\DADOS\\T.LBX"},
    };
    // Any case of the "IP=host:port;" prefix is dropped, a UNC path loses its leading backslashes
    // and server name, and a plain path comes back unchanged.
    for (const auto& [name, path] : paths) EXPECT_EQ(path, StripServerPrefix(name)) << name;

    const std::string id = ClientIdentifier();
    // Only a minimum length and equality across calls are checked, since the identifier depends on
    // the clock and the user.
    ASSERT_GE(id.size(), 12u);  // ddhhnnss and four digits, then the user name
    EXPECT_EQ(id, ClientIdentifier());

    // The record number follows an empty field and the client identifier, e.g. record 7 gives
    // "...T.LBX", two separators, the identifier, a separator and "7)".
    EXPECT_EQ("?LBANCO.LESERVIDOR(T.LBX" + kSep + kSep + id + kSep + "7)",
              RequestText("LESERVIDOR", "T.LBX", remote_arguments::LeServidor(7)));
    // LeBloco carries 2 and 3 as raw four-byte integers in memory order, so the expected text is
    // built with an explicit length of 8 to keep its zero bytes.
    EXPECT_EQ("?LBANCO.LEBLOCO(T" + kSep + kSep + id + kSep + std::string("\x02\0\0\0\x03\0\0\0", 8) + ")",
              RequestText("LEBLOCO", "T", remote_arguments::LeBloco({2, 3})));
    // Start 4, field, value and mode 2 are written as decimal text, and the last argument, false,
    // is written as -1.
    EXPECT_EQ("?LBANCO.ACHACAMPOGENERICO(T" + kSep + "4" + kSep + "NOME" + kSep + "ANA" + kSep + "2" + kSep + "-1)",
              RequestText("ACHACAMPOGENERICO", "T", remote_arguments::AchaCampoGenerico(4, "NOME", "ANA", 2, false)));
    // Sign puts the password and number before the client identifier and ends with an empty field.
    EXPECT_EQ("?LBANCO.SIGN(T" + kSep + "pw" + kSep + "9" + kSep + id + kSep + ")",
              RequestText("SIGN", "T", remote_arguments::Sign("pw", 9)));
    // Without arguments only the table name sits between the parentheses.
    EXPECT_EQ("?LBANCO.RREGISTROS(T)", RequestText("RREGISTROS", "T", remote_arguments::RRegistros()));
    for (const char* op : {"INSERE", "GRAVASERVIDOR", "LEBINDICE", "LBSOMA", "FAZQUERYSOBREQUERY", "ORDENARAPIDO"})
        EXPECT_TRUE(IsPackedOperation(op)) << op;
    for (const char* op : {"LESERVIDOR", "LEBLOCO", "APAGA", "FAZQUERY", "RREGISTROS", "VVARIAVEIS"})
        EXPECT_FALSE(IsPackedOperation(op)) << op;

    struct Reply {
        std::string op, reply, value;
    };
    // The value is whatever follows the first ")=" after the "!LBANCO.<op>(" marker, so "a)=b"
    // survives whole. Text before the marker is skipped, a marker without ")=" gives an empty
    // value, and a reply without the marker is returned as it is.
    const std::vector<Reply> replies = {
        {"RREGISTROS", "!LBANCO.RREGISTROS()=57", "57"},
        {"RREGISTROS", "57", "57"},
        {"LECAMPOACHADO", "!LBANCO.LECAMPOACHADO()=a)=b", "a)=b"},
        {"INSERE", "!LBANCO.INSERE(no value here", ""},
        {"INSERE", "noise!LBANCO.INSERE(T" + kSep + ")=OK", "OK"},
        {"LESERVIDOR", "ALB", "ALB"},
    };
    for (const auto& r : replies) EXPECT_EQ(r.value, ReplyValue(r.op, r.reply)) << r.reply;
    EXPECT_TRUE(IsNoResult("ALB"));
    EXPECT_TRUE(IsNoResult("TRY"));
    // An empty reply is not a no-result answer.
    EXPECT_FALSE(IsNoResult(""));
}

TEST(RemoteProtocol, PackedBothWaysAgainstPython) {
    EXPECT_EQ(0xBE, PackedChecksum("A"));
    // The one-byte case pins the checksum, and the empty text gives 0.
    EXPECT_EQ(0, PackedChecksum(""));

    // Connection state is cleared before and after, so other tests see none of it.
    ResetRemoteClient();
    std::string record(300, '\0');
    // i * 7 wraps within a char, so the record holds zero bytes and every packed byte must travel
    // untouched.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 7);
    // INSERE is a packed operation, so the peer expects a packed request and answers in packed
    // form.
    TablePeer peer(R"([{"recv": true}, {"sendpk": "!LBANCO.INSERE(T.LBX\u00a7)=OK 12"}])");
    std::string value = RemoteTableRequest(nullptr, "INSERE", "IP=127.0.0.1:" + peer.port() + ";T.LBX",
                                           remote_arguments::Insere(record), "127.0.0.1", peer.port());
    EXPECT_EQ("OK 12", value);
    auto logged = peer.requests();
    ASSERT_EQ(1u, logged.size());
    EXPECT_TRUE(logged[0].packed);
    EXPECT_TRUE(logged[0].checkOk);
    // INSERE has three empty fields before the raw record bytes.
    EXPECT_EQ("?LBANCO.INSERE(T.LBX" + kSep + kSep + kSep + record + ")", logged[0].text);

    // A long text grows the general buffer to fit it.
    ResetBufferSizes();
    std::int32_t size = GeneralBufferSize();
    std::string big(1'000'000, 'x');
    // size is read and updated here: a 1,000,000-byte text raises it to 1,100,000, a tenth above
    // the text length.
    std::string packed = PackedMessage(big, size);
    EXPECT_EQ(1'100'000, size);
    std::string back;
    // Unpacking with the grown size restores the full text.
    UnpackMessage(packed, size, back);
    EXPECT_EQ(big, back);
    ResetRemoteClient();
}

TEST(RemoteProtocol, DamagedPackedMessagesWarnAndGiveNothing) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    std::int32_t size = 300000;
    const std::string good = PackedMessage("Hello, table server", size);
    // The header holds three four-byte integers: the check value at offset 0, the unpacked length
    // at 4 and the packed length at 8. The body starts at 12.
    auto withInt = [&](std::size_t at, std::int32_t v) {
        std::string m = good;
        std::memcpy(m.data() + at, &v, 4);
        return m;
    };
    const std::string sizeWarning = "Problema na comunica\xE7\xE3o:\rTamanho compactado difere do recebido.";
    const std::string unpackedWarning = "Problema na comunica\xE7\xE3o:\rTamanho descompactado difere do esperado.";
    struct Case {
        std::string label, message, warningStart;
    };
    const std::vector<Case> cases = {
        {"body one short", good.substr(0, good.size() - 1), sizeWarning},
        {"bad check value", withInt(0, 0x1234), "Problema na comunica\xE7\xE3o CRC. Opera\xE7\xE3o n\xE3o realizada."},
        {"unpacked length differs", withInt(4, 5), unpackedWarning},
        {"negative packed length", withInt(8, -1), sizeWarning},
        {"huge packed length", withInt(8, 20'000'000), sizeWarning},
        {"huge unpacked length", withInt(4, 2'000'000'000), unpackedWarning},
        {"cut header", good.substr(0, 7), sizeWarning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ui.shown.clear();
        // "stale" shows that every failure empties the output instead of leaving old text in it.
        std::string text = "stale";
        UnpackMessage(c.message, 300000, text);
        EXPECT_EQ("", text);
        ASSERT_EQ(1u, ui.shown.size());
        // rfind at 0 tests for a prefix, because the shown text goes on after the warning.
        EXPECT_EQ(0u, ui.shown[0].text.rfind(c.warningStart, 0)) << ui.shown[0].text;
    }
    // The one the protocol spells out: 100 body bytes announced, 99 carried.
    std::string m = withInt(8, 100) + std::string(100 - (good.size() - 12), 'z');
    m.pop_back();
    ui.shown.clear();
    std::string text;
    UnpackMessage(m, 300000, text);
    ASSERT_EQ(1u, ui.shown.size());
    EXPECT_EQ(sizeWarning + "\rInformado: 100\rRecebido: 99\rOpera\xE7\xE3o n\xE3o realizada.", ui.shown[0].text);
}

}  // namespace
