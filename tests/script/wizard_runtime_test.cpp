// The wizard-driver runtime: telegrams built from and replies parsed against
// the codes of an in-memory definition form (its checksum a C++ function),
// commands run against a Python device on a pty that checks each request's
// CRC-16/MODBUS with crcmod, the definition sheets found in the program's
// "ctrls" folder whatever its case, and "TELEGRAMA" retrying replies whose
// checksum is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "builtin_test_support.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "platform/ports/serial_port.h"
#include "platform/base/text1252.h"
#include "script/comm_builtins.h"
#include "script/comm_conversions.h"
#include "script/comm_port_builtins.h"
#include "script/comm_telegram_builtins.h"
#include "script/serial_port_api.h"
#include "script/wizard_form.h"
#include "script/wizard_runtime.h"
#include "script/wizard_telegram.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_host_process.h"
#include "tests/support/test_paths.h"
#include "tests/support/wizard_device_peer.h"

namespace {

namespace fs = std::filesystem;

// CRC-16/MODBUS as the register's value: its low byte goes first.
std::int32_t modbusCrc(const std::string& bytes) {
    const std::uint16_t swapped = script::ModbusCrc16Swapped(bytes);
    return static_cast<std::int32_t>(static_cast<std::uint16_t>((swapped >> 8) | (swapped << 8)));
}

std::string hexBytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// The driver-wizard form in memory: cells and fields in maps, the checksum a
// function, the sheets it was asked to load recorded.
class FakeForm : public script::WizardDefinitionForm {
public:
    const std::string& DefinitionName() const override { return name; }
    void SetDefinitionName(const std::string& n) override { name = n; }
    bool LoadDefinition(const std::string& path) override {
        loaded.push_back(path);
        return loads;
    }
    std::int32_t TelegramColumnCount() const override { return 300; }
    std::string TelegramCell(std::int32_t col, std::int32_t row) const override {
        EXPECT_TRUE(col >= 0 && col < 300 && row >= 0 && row < 55) << col << "," << row;
        auto it = cells.find({col, row});
        return it == cells.end() ? std::string() : it->second;
    }
    void SetTelegramCell(std::int32_t col, std::int32_t row, const std::string& text) override {
        EXPECT_TRUE(col >= 0 && col < 300 && row >= 0 && row < 55) << col << "," << row;
        EXPECT_TRUE(updating) << "a cell written while the sheet repaints";
        if (text.empty()) cells.erase({col, row});
        else cells[{col, row}] = text;
    }
    void SetTelegramUpdating(bool on) override { updating = on; }
    std::string Field(const std::string& n) const override {
        auto it = fields.find(n);
        return it == fields.end() ? std::string() : it->second;
    }
    void SetField(const std::string& n, const std::string& value) override { fields[n] = value; }
    std::int32_t RunChecksum(const std::string& bytes) override {
        checksumInputs.push_back(bytes);
        return checksum ? checksum(bytes) : 0;
    }

    // The codes of a row, one per cell from column 3 (as the runtime writes them).
    void setRow(std::int32_t row, const std::vector<std::string>& codes) {
        updating = true;
        for (std::int32_t col = 3; col < 300; ++col) SetTelegramCell(col, row, "");
        for (std::size_t i = 0; i < codes.size(); ++i) SetTelegramCell(3 + static_cast<std::int32_t>(i), row, codes[i]);
        updating = false;
    }

    std::string name;
    bool loads = true;
    bool updating = false;
    std::vector<std::string> loaded;
    std::map<std::pair<std::int32_t, std::int32_t>, std::string> cells;
    std::map<std::string, std::string> fields;
    std::function<std::int32_t(const std::string&)> checksum = modbusCrc;
    std::vector<std::string> checksumInputs;
};

std::vector<std::string> splitCodes(const std::string& codes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= codes.size()) {
        std::size_t space = codes.find(' ', start);
        if (space == std::string::npos) space = codes.size();
        out.push_back(codes.substr(start, space - start));
        start = space + 1;
    }
    return out;
}

TEST(WizardTelegrams, CodesBuildTheirBytes) {
    struct Case {
        const char* codes;
        std::map<std::string, std::string> fields;
        std::string bytes;
    };
    const std::int32_t crc1 = modbusCrc(hexBytes({1, 3, 2, 1}));
    const std::int32_t crc10 = modbusCrc(hexBytes({0x10}));
    const auto lo = [](std::int32_t v) { return v & 0xFF; };
    const auto hi = [](std::int32_t v) { return (v >> 8) & 0xFF; };
    const Case cases[] = {
        {"&H01 3 V1 V2 crc crc", {{"Valor1", "258"}}, hexBytes({1, 3, 2, 1, lo(crc1), hi(crc1)})},
        {"#V1 #V2 #V3 #V4", {{"Valor1", "26"}}, "001A"},
        {"$V1 $V2", {{"Valor1", "7"}}, "07"},
        {"$V1 $V2 $V3", {{"Valor1", "AB"}}, "0BA"},
        // "crcN" takes byte N without moving the turn of plain "crc"; byte 1 lowest.
        {"&H10 crc2 crc crc1 crc crc crc crc crc9 crc0", {}, hexBytes({0x10, hi(crc10), lo(crc10), lo(crc10), hi(crc10), 0, 0, 0, 0, 0})},
        {"crc crc &H05", {}, hexBytes({0, 0, 5})},  // nothing before it: the CRC is 0 and no script runs
        // Numbers, hexadecimal and clamping.
        {"300 -5 &H1FF &hFF &Hzz &H 2,5 1E2 007 &HFFFFFFFF", {}, hexBytes({255, 0, 255, 255, 0, 0, 0, 0, 7, 0})},
        // Single characters and the apostrophe.
        {"A 'V '' ' # $", {}, "AV''#$"},
        // Canal (C or A), Parametro, Valor1 (V or D) to Valor5 (W).
        {"C1 A2 P1 D1 X2 Y1 Z3 W4 Vx",
         {{"Canal", "513"}, {"Parametro", "7"}, {"Valor1", "65"}, {"Valor2", "4660"}, {"Valor3", "-1"},
          {"Valor4", "16777216"}, {"Valor5", "-16777216"}},
         hexBytes({1, 2, 7, 65, 0x12, 255, 0, 255, 65})},
        // Byte numbers outside 1-4, other letters and lower case read nothing.
        {"&H41 V0 V5 V9 Q1 v1 b2", {{"Valor1", "-1"}}, hexBytes({0x41, 0, 0, 0, 0, 0, 0})},
        // Anything else repeats the byte before it (0 first).
        {"!! &H41 ?? CRC %x1 #Q1", {}, hexBytes({0, 0x41, 0x41, 0x41, 0x41, 0x41})},
        // "#" pads to every cell naming the variable; past that count: 0.
        {"#V1 #V2 V1", {{"Valor1", "26"}}, hexBytes({'0', '1', 26})},
        {"#V5 #X1 #X2", {{"Valor1", "26"}, {"Valor2", "-1"}}, hexBytes({0, 'F', 'F'})},
        {"#V9 #V1 #V2 #V3 #V4 #V5 #V6 #V7 #V8", {{"Valor1", "26"}}, "A00000001"},
        {"$V3 $V1", {{"Valor1", "xyz"}}, hexBytes({0, 'y'})},
        {"$V1", {{"Valor1", ""}}, "0"},
        {"V1 V2", {{"Valor1", "no number"}}, hexBytes({0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        FakeForm form;
        form.fields = c.fields;
        form.setRow(script::kWizardSendRow, splitCodes(c.codes));
        EXPECT_EQ(c.bytes, script::BuildWizardTelegram(form, script::kWizardSendRow));
    }

    // The script runs once, at the first "crc", over the bytes before it.
    FakeForm form;
    form.setRow(2, {"&H01", "crc", "&H02", "crc", "crc1"});
    form.setRow(3, {"crc"});
    script::BuildWizardTelegram(form, 2);
    EXPECT_EQ(std::vector<std::string>{"\x01"}, form.checksumInputs);
    script::BuildWizardTelegram(form, 3);
    EXPECT_EQ(1u, form.checksumInputs.size());
    // The codes end at the first empty cell.
    form.cells.erase({5, 2});
    EXPECT_EQ(2u, script::WizardTelegramCodes(form, 2).size());
}

TEST(WizardTelegrams, RepliesAreComparedAndCaptured) {
    struct Case {
        const char* codes;
        std::string reply;
        const char* result;
        std::array<const char*, 5> values;  // checked when the reply matched
    };
    const auto withCrc = [](std::string bytes, int spoil = 0) {
        const std::int32_t crc = modbusCrc(bytes) ^ spoil;
        return bytes + static_cast<char>(crc & 0xFF) + static_cast<char>((crc >> 8) & 0xFF);
    };
    const Case cases[] = {
        {"&H01 V1 V2", hexBytes({1, 0x10, 0x27}), "10000", {"10000", "0", "0", "0", "0"}},
        {"&H01 V1", hexBytes({2, 5}), "erro", {}},
        {"&H01 V1 V2", hexBytes({1, 0x10}), "erro", {}},            // one byte short
        {"&H01 V1", hexBytes({1, 0x10, 0x27}), "erro", {}},         // one byte too many
        {"&H01 V1", "", "erro", {}},
        {"&H01 V1 crc crc", withCrc(hexBytes({1, 5})), "5", {"5", "0", "0", "0", "0"}},
        {"&H01 V1 crc crc", withCrc(hexBytes({1, 5}), 0x100), "erro de crc", {"5", "0", "0", "0", "0"}},
        {"&H01 V1 crc2 crc1", withCrc(hexBytes({1, 5})), "erro de crc", {"5", "0", "0", "0", "0"}},
        // Valor1 to Valor5 by their letters; byte 4 makes a negative integer.
        {"D1 X1 X2 Y4 Z2 W1 W3", hexBytes({9, 0x34, 0x12, 0xFF, 1, 7, 1}), "9",
         {"9", "4660", "-16777216", "256", "65543"}},
        // "#" digits and "$" characters; the text first, then the hexadecimal.
        {"#V1 #V2 #V3 #V4", "001A", "26", {"26", "0", "0", "0", "0"}},
        {"$V1 $V2 $X1", "12x", "12", {"12", "0", "0", "0", "0"}},
        {"$V1 $V2 #V3", "12F", "15", {"15", "0", "0", "0", "0"}},
        {"#V1 #V2", "zz", "0", {"0", "0", "0", "0", "0"}},
        {"#V1 #V2 #V3 #V4 #V5 #V6 #V7 #V8", "FFFFFFFE", "-2", {"-2", "0", "0", "0", "0"}},
        // Canal, Parametro and literals are compared with the built telegram.
        {"C1 P1 V1 'k", hexBytes({3, 4, 9, 'k'}), "9", {"9", "0", "0", "0", "0"}},
        {"C1 P1 V1", hexBytes({3, 5, 9}), "erro", {}},
        {"#C1 V1", hexBytes({'3', 9}), "9", {"9", "0", "0", "0", "0"}},
        // Byte numbers outside a value capture nothing.
        {"V5 V0 #V3 crc9 crc crc crc crc crc", hexBytes({1, 2, 3, 0, 0, 0, 0, 0, 0}), "erro de crc",
         {"0", "0", "0", "0", "0"}},
        // Only "crc" cells: the CRC of nothing is 0.
        {"crc crc", hexBytes({0, 0}), "0", {"0", "0", "0", "0", "0"}},
        {"crc crc", "AB", "erro de crc", {"0", "0", "0", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        FakeForm form;
        form.fields = {{"Canal", "3"}, {"Parametro", "4"}};
        form.setRow(script::kWizardReceiveRow, splitCodes(c.codes));
        const script::WizardReply parsed = script::ParseWizardReply(form, script::kWizardReceiveRow, c.reply);
        EXPECT_EQ(c.result, parsed.result);
        EXPECT_EQ(std::string(c.result) != "erro", parsed.matched);
        if (parsed.matched) {
            for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(c.values[i], parsed.values[i]) << "Valor" << i + 1;
        }
    }

    // The reply's checksum is computed over it without its "crc" bytes.
    FakeForm form;
    form.setRow(3, {"&H01", "V1", "crc", "crc"});
    const std::string reply = withCrc(hexBytes({1, 5}));
    form.checksumInputs.clear();
    script::ParseWizardReply(form, 3, reply);
    ASSERT_FALSE(form.checksumInputs.empty());
    EXPECT_EQ(hexBytes({1, 5}), form.checksumInputs.back());
}

// Damaged codes and replies never reach outside a value: checked under the
// sanitizer build.
TEST(WizardTelegrams, DamagedCodesAndRepliesStayInsideTheirValues) {
    const char* const odd[] = {"",     "#",     "$",   "crc9", "&H",     "&Hzz", "'",   "crc",  "#V",  "$V",
                               "#V0", "$W9",   "V",   "99999999999999999999", "&H99999999999999999999",
                               "-",   "crc0x", "D",   "'\xFF", "#V1",  "$V1",  "V4",  "\xFF\xFE", "cr"};
    testing_support::RandomChoices pick(5801);
    for (int round = 0, rounds = testing_support::fuzzRounds(400); round < rounds; ++round) {
        FakeForm form;
        form.checksum = [&](const std::string& bytes) { return static_cast<std::int32_t>(bytes.size() * 0x01010101u); };
        form.fields = {{"Valor1", round % 2 ? pick.bytes(6) : std::to_string(pick.upTo(70000) - 5)},
                       {"Valor2", pick.bytes(3)}, {"Canal", "1"}};
        std::vector<std::string> codes;
        for (int n = pick.upTo(12); n > 0; --n) codes.push_back(round % 3 ? pick.pick(odd) : pick.bytes(4));
        form.setRow(2, codes);
        form.setRow(3, codes);
        const std::string sent = script::BuildWizardTelegram(form, 2);
        EXPECT_LE(sent.size(), codes.size());
        const std::string reply = round % 4 == 0 ? pick.bytes(pick.upTo(14)) : sent;
        const script::WizardReply parsed = script::ParseWizardReply(form, 3, reply);
        if (parsed.matched) {
            EXPECT_EQ(reply.size(), sent.size());
        }
    }

    // A full row of one variable's digits: the hexadecimal is as wide as the row.
    FakeForm form;
    form.fields = {{"Valor1", "26"}};
    std::vector<std::string> codes(297, "#V9");
    codes[0] = "$V1";
    form.setRow(2, codes);
    const std::string sent = script::BuildWizardTelegram(form, 2);
    EXPECT_EQ(std::string(297, '0'), sent);  // $V1 is past the text; each #V9 digit 9 of 297
    const script::WizardReply parsed = script::ParseWizardReply(form, 2, std::string(297, '7'));
    EXPECT_TRUE(parsed.matched);
    EXPECT_EQ("0", parsed.result);
}

// ---- Commands ----

class WizardCommands : public ::testing::Test {
protected:
    void SetUp() override {
        script::InitSerialPortUnit();
        script::InitWizardRuntimeUnit();
        script::InitCommBuiltinsUnit();
        script::SetWizardFormProvider([this] {
            ++provided;
            return &form;
        });
        folder = builtin_test::driverFolder(madeFolder);
    }
    void TearDown() override {
        script::SetWizardFormProvider(nullptr);
        script::FinalizeCommBuiltinsUnit();
        script::FinalizeWizardRuntimeUnit();
        script::FinalizeSerialPortUnit();
        for (const std::string& f : written) fs::remove(f);
        if (madeFolder && fs::is_empty(folder)) fs::remove(folder);
    }
    std::string writeFile(const std::string& path) {
        testing_support::writeFileBytes(path, "sheet");
        written.push_back(path);
        return path;
    }
    script::WizardCommand command(const std::string& send, const std::string& receive, std::int32_t handle) {
        script::WizardCommand c;
        c.sendCodes = send;
        c.receiveCodes = receive;
        c.channel = "1";
        c.parameter = "3";
        c.handle = handle;
        c.totalTimeout = 1000;  // room for a loaded machine: only the short replies wait it out
        c.intervalTimeout = 100;
        return c;
    }
    std::string slotTexts() {
        std::string s;
        for (std::int32_t n = 1; n <= script::kWizardSlots; ++n) s += script::WizardSlot(n) + "|";
        return s;
    }

    FakeForm form;
    int provided = 0;
    std::string folder;
    bool madeFolder = false;
    std::vector<std::string> written;
};

TEST_F(WizardCommands, NineStepsAgainstADeviceOnAPty) {
    // Replies: right, a wrong CRC, one byte short, another address, silence.
    testing_support::WizardDevicePeer peer(6, {"01031027+crc", "01031027+bad", "0103102701", "02031027+crc", "-"});
    ASSERT_FALSE(peer.path().empty());
    std::int32_t error = 0;
    const std::int32_t handle = script::SerialOpenByName(peer.path(), error);
    ASSERT_GE(handle, 0);

    // Rows hold old codes far out: they are cleared.
    form.cells[{299, 2}] = "old";
    form.cells[{40, 3}] = "old";
    const script::WizardCommand c = command("&H01 3 V1 V2 crc crc", "&H01 &H03 V1 V2 crc crc", handle);
    const std::int32_t crc = modbusCrc(hexBytes({1, 3, 0x10, 0x27}));
    const std::int32_t crc2 = modbusCrc(hexBytes({2, 3, 0x10, 0x27}));
    struct Step {
        const char* reply;
        std::int32_t error;
        const char* values;  // Valor2 was "x2" before each command
        std::string raw;
    };
    const Step steps[] = {
        {"10000", 0, "10000|0|0|0|0|", hexBytes({1, 3, 0x10, 0x27, crc & 0xFF, crc >> 8})},
        {"erro de crc", 5, "erro de crc|0|0|0|0|", hexBytes({1, 3, 0x10, 0x27, (crc & 0xFF) ^ 0xFF, crc >> 8})},
        {"erro", 5, "erro|x2|0|0|0|", hexBytes({1, 3, 0x10, 0x27, 1})},
        {"erro", 5, "erro|x2|0|0|0|", hexBytes({2, 3, 0x10, 0x27, crc2 & 0xFF, crc2 >> 8})},
        {"erro", 5, "erro|x2|0|0|0|", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.reply);
        script::SetWizardSlot(1, "258");
        script::SetWizardSlot(2, "x2");
        std::string reply = script::ExecuteWizardCommand(c, error);
        EXPECT_EQ(step.reply, reply);
        EXPECT_EQ(step.error, error);
        EXPECT_EQ(step.values, slotTexts());
        EXPECT_EQ(step.raw, script::WizardRawReply());
    }
    EXPECT_EQ("1", form.fields["Canal"]);
    EXPECT_EQ("3", form.fields["Parametro"]);
    EXPECT_EQ("258", form.fields["Valor1"]);
    EXPECT_EQ("x2", form.fields["Valor2"]);
    EXPECT_EQ("0", form.fields["Valor5"]);  // the slots the command before set
    EXPECT_EQ("", form.TelegramCell(299, 2));
    EXPECT_EQ("", form.TelegramCell(40, 3));
    EXPECT_EQ("crc", form.TelegramCell(8, 2));
    EXPECT_EQ("&H03", form.TelegramCell(4, 3));
    EXPECT_FALSE(form.updating);
    EXPECT_TRUE(form.loaded.empty());  // no driver name: no definition sheet

    std::int32_t closeError = 0;
    script::SerialClose(handle, closeError);
    const std::vector<std::string> said = peer.finish();
    ASSERT_EQ(6u, said.size());
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ("REQ 01030201" + std::string(said[i].substr(12, 4)) + " ok", said[i]);
    EXPECT_EQ("REQUESTS 5", said[5]);
}

TEST_F(WizardCommands, TheRawReplyAndASendOnlyCommand) {
    testing_support::WizardDevicePeer peer(4, {"0A0B0C"});
    ASSERT_FALSE(peer.path().empty());
    std::int32_t error = 0;
    const std::int32_t handle = script::SerialOpenByName(peer.path(), error);
    ASSERT_GE(handle, 0);
    form.checksum = [](const std::string&) { return 0; };

    // Receive codes that are all captures: the reply's values and its raw bytes.
    EXPECT_EQ("10", script::ExecuteWizardCommand(command("1 2 3 4", "V1 X1 Y1", handle), error));
    EXPECT_EQ(0, error);
    EXPECT_EQ(hexBytes({10, 11, 12}), script::WizardRawReply());
    EXPECT_EQ("10|11|12|0|0|", slotTexts());

    // No receive codes: nothing is read, the reply is "erro" and the write's
    // success stays.
    EXPECT_EQ("erro", script::ExecuteWizardCommand(command("5 6 7 8", "", handle), error));
    EXPECT_EQ(0, error);
    EXPECT_EQ("", script::WizardRawReply());
    // Two blanks end a telegram at the empty cell between them.
    EXPECT_EQ("erro", script::ExecuteWizardCommand(command("9 10 11 12", " V1", handle), error));
    EXPECT_EQ("", form.TelegramCell(3, 3));
    EXPECT_EQ("V1", form.TelegramCell(4, 3));

    std::int32_t closeError = 0;
    script::SerialClose(handle, closeError);
    const std::vector<std::string> said = peer.finish();
    ASSERT_EQ(4u, said.size());
    EXPECT_EQ("REQ 01020304 no", said[0]);
    EXPECT_EQ("REQ 05060708 no", said[1]);
    EXPECT_EQ("REQ 090A0B0C no", said[2]);
}

TEST_F(WizardCommands, FailuresBeforeAndWithoutThePort) {
    std::int32_t error = 0;
    script::SetWizardSlot(2, "kept");
    // A handle below -1 stops before the form.
    EXPECT_EQ("erro", script::ExecuteWizardCommand(command("1", "V1", -2), error));
    EXPECT_EQ(5, error);
    EXPECT_EQ(0, provided);
    // No port: the write fails, the read gets nothing.
    EXPECT_EQ("erro", script::ExecuteWizardCommand(command("1", "V1", -1), error));
    EXPECT_EQ(5, error);
    EXPECT_EQ(1, provided);
    EXPECT_EQ("erro|kept||||", slotTexts());
    // A checksum script that runs a command itself: that one fails, the
    // running one goes on.
    std::vector<std::pair<std::string, std::int32_t>> nested;
    form.checksum = [&](const std::string&) {
        std::int32_t nestedError = 0;
        std::string reply = script::ExecuteWizardCommand(command("9", "V1", -1), nestedError);
        nested.emplace_back(reply, nestedError);
        return 0;
    };
    EXPECT_EQ("erro", script::ExecuteWizardCommand(command("1 crc", "V1", -1), error));
    ASSERT_EQ(1u, nested.size());
    EXPECT_EQ("erro", nested[0].first);
    EXPECT_EQ(5, nested[0].second);
    EXPECT_EQ("crc", form.TelegramCell(4, 2));
    // Without a form every command fails.
    script::SetWizardFormProvider(nullptr);
    EXPECT_EQ("erro", script::ExecuteWizardCommand(command("1", "V1", -1), error));
    EXPECT_EQ(5, error);
    script::SetWizardFormProvider([] { return nullptr; });
    EXPECT_EQ("erro", script::ExecuteWizardCommand(command("1", "V1", -1), error));
    EXPECT_EQ(5, error);
}

TEST_F(WizardCommands, DefinitionSheetsAndTheirFallback) {
    EXPECT_EQ(platform::programFolder() + "ctrls/caldeira.LGX", script::WizardDefinitionPath("Caldeira"));
    EXPECT_EQ(platform::programFolder() + "ctrls/caldeira.LGX", script::WizardDefinitionPath("CALDEIRA.lgx"));
    EXPECT_EQ("c:\\drivers\\caldeira.lgx", script::WizardDefinitionPath("C:\\Drivers\\Caldeira.LGX"));

    // The driver's own sheet, its folder and name in other letters than written.
    const std::string own = writeFile(folder + "WizRuntimeMeter.Lgx");
    std::int32_t error = 0;
    script::WizardCommand c = command("1", "V1", -1);
    c.driverName = "wizruntimemeter";
    script::ExecuteWizardCommand(c, error);
    ASSERT_EQ(1u, form.loaded.size());
    EXPECT_TRUE(platform::sameFile(own, form.loaded[0])) << form.loaded[0];
    EXPECT_EQ("wizruntimemeter", form.name);
    // The same driver again: nothing is loaded.
    script::ExecuteWizardCommand(c, error);
    EXPECT_EQ(1u, form.loaded.size());

    // A driver without its own sheet gets MODELO.LGX of the ctrls folder.
    c.driverName = "WizRuntimeNoSuchDriver";
    script::ExecuteWizardCommand(c, error);
    ASSERT_EQ(2u, form.loaded.size());
    EXPECT_EQ(platform::resolveFilePath(platform::programFolder() + "ctrls/MODELO.LGX"), form.loaded[1]);
    EXPECT_EQ(platform::upperText(folder + "MODELO.LGX"), platform::upperText(form.loaded[1]));

    // A sheet that cannot be read is tried again by the next command.
    form.loads = false;
    c.driverName = "WizRuntimeUnreadable";
    script::ExecuteWizardCommand(c, error);
    script::ExecuteWizardCommand(c, error);
    EXPECT_EQ(4u, form.loaded.size());
    EXPECT_EQ("WizRuntimeNoSuchDriver", form.name);

    // A name with a folder is taken as it is, found whatever its case.
    form.loads = true;
    const std::string other = testing_support::makeTempFolder("wizdefs");
    fs::create_directory(other + "Defs");
    const std::string sheet = writeFile(other + "Defs/Caldeira.Lgx");
    c.driverName = platform::upperText(other) + "DEFS\\CALDEIRA.LGX";
    script::ExecuteWizardCommand(c, error);
    ASSERT_EQ(5u, form.loaded.size());
    EXPECT_TRUE(platform::sameFile(sheet, form.loaded[4])) << form.loaded[4];
    // An empty name loads nothing and keeps the sheet.
    c.driverName = "";
    script::ExecuteWizardCommand(c, error);
    EXPECT_EQ(5u, form.loaded.size());
    fs::remove_all(other);
}

// "TELEGRAMA" with no definition sheet (its CRC stays 0) on the family's
// port: a reply with a real CRC fails every try; no try at all gives 0, not
// the value before.
TEST_F(WizardCommands, TelegramRetriesARepliesWrongChecksum) {
    testing_support::WizardDevicePeer peer(4, {"01030A0000", "01030A+crc"});
    ASSERT_FALSE(peer.path().empty());
    constexpr int kPort = 6;
    platform::setSerialDevicePath(kPort, peer.path());
    struct Unset {
        ~Unset() { platform::setSerialDevicePath(kPort, ""); }
    } unset;
    form.checksum = [](const std::string&) { return 0; };
    auto call = [](const std::string& nome, const std::vector<std::string>& args = {}) {
        return builtin_test::callFamily(&script::CallCommBuiltin, nome, args, false).retorno;
    };
    call("PORTA", {std::to_string(kPort)});
    call("TEMPO", {"1000"});
    call("TEMPOBYTES", {"100"});

    script::CommTelegrams().parameterNumber = 5;
    EXPECT_EQ(10, call("TELEGRAMA", {"&H01 &H03 crc crc", "&H01 &H03 V1 crc crc", "3"}));
    EXPECT_EQ(0, call("ERRO"));
    script::CommTelegrams().parameterNumber = 5;
    EXPECT_EQ(0, call("TELEGRAMA", {"&H01 &H03 crc crc", "&H01 &H03 V1 crc crc", "3"}));
    EXPECT_EQ(5, call("ERRO"));
    EXPECT_EQ("erro de crc", script::WizardSlot(1));

    script::CommTelegrams().parameterNumber = 5;
    script::CommTelegrams().value = 10;
    EXPECT_EQ(0, call("TELEGRAMA", {"&H01 &H03 crc crc", "&H01 &H03 V1 crc crc", "0"}));
    EXPECT_EQ(0, script::CommTelegrams().value);
    EXPECT_EQ(5, call("ERRO"));
    EXPECT_TRUE(form.loaded.empty());

    script::FinalizeCommBuiltinsUnit();  // closes the port
    const std::vector<std::string> said = peer.finish();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ("REQUESTS 4", said.back());  // one, then three tries; none for 0 tries
    EXPECT_EQ("REQ 01030000 no", said[0]);
}

}  // namespace
