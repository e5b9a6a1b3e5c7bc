// The telegram, wizard-item and value-slot built-ins of the communication
// family: item lists written into the program's "ctrls" folder, telegrams
// through a recording command seam that answers per try, the automatic open
// of the current port reaching a pty, and the mask arithmetic checked
// against Python's integer operators.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "builtin_test_support.h"
#include "foundation/pascal_format.h"
#include "platform/ports/pty_pair.h"
#include "platform/ports/serial_port.h"
#include "platform/base/text1252.h"
#include "python_support.h"
#include "script/comm_builtins.h"
#include "script/comm_port_builtins.h"
#include "script/comm_telegram_builtins.h"
#include "script/serial_port_api.h"
#include "script/value_store.h"
#include "script/wizard_runtime.h"
#include "tests/support/random_damage.h"

namespace {

using builtin_test::Outcome;
namespace fs = std::filesystem;

// One answer of the command seam: the reply, the error and the raw bytes.
struct Answer {
    std::string reply;
    std::int32_t error = 0;
    std::string raw;
};

class CommTelegrams : public ::testing::Test {
protected:
    void SetUp() override {
        script::InitSerialPortUnit();
        script::InitWizardRuntimeUnit();
        script::InitCommBuiltinsUnit();
        folder = builtin_test::driverFolder(madeFolder);
        // The recording seam. (Port 0 is no port: a telegram's automatic
        // open fails quietly unless a test chooses a port.)
        script::SetWizardCommandExecutor([this](const script::WizardCommand& command, std::int32_t& error) {
            calls.push_back(command);
            std::array<std::string, script::kWizardSlots> seen;
            for (std::int32_t n = 1; n <= script::kWizardSlots; ++n) seen[static_cast<std::size_t>(n - 1)] = script::WizardSlot(n);
            slotsSeen.push_back(seen);
            if (during) during(command);
            // The command writes the slots while it parses: the next try must not see that.
            script::SetWizardSlot(1, "spoiled");
            script::SetWizardSlot(3, "spoiled");
            const Answer& a = answers.empty() ? Answer{"erro", 5, ""} : answers[std::min(calls.size(), answers.size()) - 1];
            script::SetWizardRawReply(a.raw);
            error = a.error;
            return a.reply;
        });
    }
    void TearDown() override {
        script::SetWizardCommandExecutor(nullptr);
        script::FinalizeCommBuiltinsUnit();
        script::FinalizeWizardRuntimeUnit();
        script::FinalizeSerialPortUnit();
        for (const std::string& f : written) fs::remove(f);
        if (madeFolder && fs::is_empty(folder)) fs::remove(folder);
    }

    void writeList(const std::string& fileName, const std::string& bytes) {
        testing_support::writeFileBytes(folder + fileName, bytes);
        written.push_back(folder + fileName);
    }
    Outcome call(const std::string& nome, const std::vector<std::string>& args = {}, bool perg = false) {
        Outcome o = builtin_test::callFamily(&script::CallCommBuiltin, nome, args, perg);
        EXPECT_TRUE(o.taken) << nome;
        return o;
    }
    double number(const std::string& nome, const std::vector<std::string>& args = {}) {
        return call(nome, args).retorno;
    }
    script::CommTelegramState& telegrams() { return script::CommTelegrams(); }
    // A driver whose list holds `lines`; its name in other letters than the file's.
    void useDriver(const std::string& name, const std::string& lines) {
        writeList(platform::upperText(name) + ".TXT", lines);
        telegrams().driverName = "C:\\drivers\\" + name + ".lgx";
    }

    std::string folder;
    bool madeFolder = false;
    std::vector<std::string> written;
    std::vector<script::WizardCommand> calls;
    std::vector<std::array<std::string, script::kWizardSlots>> slotsSeen;
    std::vector<Answer> answers;
    std::function<void(const script::WizardCommand&)> during;
};

TEST_F(CommTelegrams, ItemListsAndTheirDefaults) {
    const std::string one = "telegram_items_one";
    writeList(one + ".txt", "Temperatura\t7\t0.1\t255\r\n");
    // item 5: a factor 0; 6: a factor without its TAB; 7: an empty line;
    // 8: fields that are no numbers and a comma factor; 9: no TAB at all.
    const std::string many = "telegram_items_many";
    writeList(many + ".txt", "A\t1\t0\t1\nB\t2\t0.5\n\nC\tx\t2,5\ty\nNoTabs");

    struct Row {
        const std::string* driver;
        std::int32_t k;
        const char* name;
        std::int32_t parameter;
        double factor;
        std::int32_t bits;
    };
    const std::string missing = "telegram_items_missing";
    const Row rows[] = {
        {&one, 5, "Temperatura", 7, 0.1, 255}, {&one, 6, "", 2, 1, 0},      {&one, 3, "", 3, 1, 0},
        {&one, -2, "", -2, 1, 0},              {&many, 5, "A", 1, 1, 1},    {&many, 6, "B", 2, 1, 0},
        {&many, 7, "", 3, 1, 0},               {&many, 8, "C", 8, 2.5, 0},  {&many, 9, "", 9, 1, 0},
        {&many, 10, "", 6, 1, 0},              {&missing, 5, "", 1, 1, 0},  {&missing, 12, "", 8, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(*r.driver + " item " + std::to_string(r.k));
        EXPECT_EQ(r.name, script::WizardItemName(*r.driver, r.k));
        EXPECT_EQ(r.parameter, script::WizardItemParameter(*r.driver, r.k));
        EXPECT_DOUBLE_EQ(r.factor, script::WizardItemFactor(*r.driver, r.k));
        EXPECT_EQ(r.bits, script::WizardItemBits(*r.driver, r.k));
    }
    EXPECT_EQ(1, script::WizardItemCount(one));
    EXPECT_EQ(5, script::WizardItemCount(many));
    EXPECT_EQ(0, script::WizardItemCount(missing));

    // The built-ins ask about the family's parameter number and driver.
    useDriver("Caldeira", "Temperatura\t7\t0.1\t255\nPressao\t9\t2\t0\n");
    telegrams().parameterNumber = 5;
    EXPECT_EQ("Temperatura", call("WIZNOME").entrada);
    EXPECT_EQ(7, number("WIZPARAM"));
    EXPECT_DOUBLE_EQ(0.1, number("WIZFATOR"));
    EXPECT_EQ(255, number("WIZBITS"));
    EXPECT_EQ(2, number("WIZITENS"));
    telegrams().parameterNumber = 0;
    EXPECT_EQ("", call("WIZNOME").entrada);
    EXPECT_EQ(0, number("WIZPARAM"));
    const std::pair<const char*, int> declared[] = {{"WIZNOME", 1}, {"WIZBYTES", 1}, {"WIZITENS", 0}, {"TELEGRAMA", 0}};
    for (const auto& [name, tipo] : declared) {
        Outcome q = call(name, {}, true);
        EXPECT_TRUE(q.resp) << name;
        EXPECT_EQ(tipo, q.tipo) << name;
        EXPECT_EQ(1, q.operacao) << name;
    }
}

TEST_F(CommTelegrams, AListIsReadOnceUntilFinalisation) {
    const std::string name = "telegram_items_cached";
    EXPECT_EQ(0, script::WizardItemCount(name));
    EXPECT_EQ(0, script::WizardCachedListCount());  // a missing file is not kept: made later, it is read
    writeList(name + ".txt", "A\t6\t1\t0\n");
    EXPECT_EQ(1, script::WizardItemCount(name));
    writeList(name + ".txt", "B\t8\t1\t0\nC\t9\t1\t0\n");
    EXPECT_EQ(1, script::WizardItemCount(name));
    EXPECT_EQ("A", script::WizardItemName(name, 5));
    EXPECT_EQ(1, script::WizardCachedListCount());

    script::FinalizeWizardRuntimeUnit();
    EXPECT_EQ(0, script::WizardCachedListCount());
    EXPECT_EQ(2, script::WizardItemCount(name));
    EXPECT_EQ("B", script::WizardItemName(name, 5));
}

TEST_F(CommTelegrams, TelegramsWalkTheItemsScaleAndMask) {
    // Item 5 leads to item 7, item 7 to item 3, which ends a telegram at once.
    useDriver("Medidor", "Primeiro\t7\t0.1\t0\nSegundo\t8\t1\t0\nTerceiro\t3\t1\t240\n");
    call("TEMPO", {"300"});
    call("TEMPOBYTES", {"40"});
    answers = {{"235", 0, "\x01\xEB"}};
    EXPECT_DOUBLE_EQ(23.5, number("TELEGRAMA", {"&H01 3 V1", "&H01 V1"}));
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("C:\\drivers\\Medidor.lgx", calls[0].driverName);
    EXPECT_EQ("&H01 3 V1", calls[0].sendCodes);
    EXPECT_EQ("&H01 V1", calls[0].receiveCodes);
    EXPECT_EQ("0", calls[0].channel);
    EXPECT_EQ("7", calls[0].parameter);  // the item's parameter, now the next item
    EXPECT_EQ(300, calls[0].totalTimeout);
    EXPECT_EQ(40, calls[0].intervalTimeout);
    EXPECT_EQ("0", slotsSeen[0][0]);  // VALOR1 := value ÷ factor before the first telegram
    EXPECT_EQ(0, number("ERRO"));
    EXPECT_EQ("\x01\xEB", call("WIZBYTES").entrada);

    // Item 7: bits 0x0F0 of 0x1234 give 3; VALOR1 held the value ÷ factor.
    answers = {{"4660", 0, ""}};
    EXPECT_EQ(3, number("TELEGRAMA", {"S", "R", "2", "ch9", "p4"}));
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("ch9", calls[1].channel);
    EXPECT_EQ("p4", calls[1].parameter);
    EXPECT_EQ("23.5", slotsSeen[1][0]);
    EXPECT_EQ(3, telegrams().parameterNumber);

    // Item 3 ends at once with 0; so does a call with one argument.
    EXPECT_EQ(0, number("TELEGRAMA", {"S", "R"}));
    EXPECT_EQ(0, number("TELEGRAMA", {"S"}));
    EXPECT_EQ(2u, calls.size());
    EXPECT_EQ(3, number("WIZVALOR", {"6"}));  // the value of the last telegram stays
}

TEST_F(CommTelegrams, FailedTriesRestoreTheSlotsAndEndAtZero) {
    script::SetWizardSlot(2, "20");
    script::SetWizardSlot(3, "30");
    answers = {{"erro", 5, ""}};
    call("ERRO", {"0"});
    EXPECT_EQ(0, number("TELEGRAMA", {"S", "R", "3"}));
    ASSERT_EQ(3u, calls.size());
    for (const auto& seen : slotsSeen) {
        EXPECT_EQ("0", seen[0]);
        EXPECT_EQ("20", seen[1]);
        EXPECT_EQ("30", seen[2]);
    }
    EXPECT_EQ(5, number("ERRO"));
    EXPECT_EQ("1", calls[0].parameter);  // item 5 of no list: parameter 1

    // A try that succeeds ends the retries; "erro de crc" is no number.
    calls.clear();
    answers = {{"erro", 5, ""}, {"erro de crc", 0, ""}, {"99", 0, ""}};
    telegrams().parameterNumber = 5;
    EXPECT_EQ(0, number("TELEGRAMA", {"S", "R", "5"}));
    EXPECT_EQ(2u, calls.size());
    EXPECT_EQ(0, number("ERRO"));

    // The real command without a definition form fails: value 0, error 5.
    script::SetWizardCommandExecutor(nullptr);
    telegrams().parameterNumber = 5;
    telegrams().value = 12;
    EXPECT_EQ(0, number("TELEGRAMA", {"S", "R", "2"}));
    EXPECT_EQ(5, number("ERRO"));
    EXPECT_EQ("", call("WIZBYTES").entrada);
}

TEST_F(CommTelegrams, TheAutomaticOpenReachesThePortByNumber) {
    platform::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ::setenv("BB_COM8", pty.slavePath().c_str(), 1);
    struct Unset {
        ~Unset() { ::unsetenv("BB_COM8"); }
    } unset;
    call("PORTA", {"8"});
    script::CommPorts().deviceName = "/dev/not-this-one";  // a name plays no part in a telegram's open
    call("ERRO", {"9"});

    // Item 3 ends right after the open: the error code is left as it was.
    telegrams().parameterNumber = 3;
    EXPECT_EQ(0, number("TELEGRAMA", {"S", "R"}));
    EXPECT_TRUE(script::CommPorts().portOpen);
    const std::int32_t handle = script::CommPorts().handle;
    ASSERT_GE(handle, 0);
    EXPECT_EQ(8, script::CommPorts().openedPortNumber);
    EXPECT_EQ(9, number("ERRO"));

    // A telegram writes through the opened handle.
    telegrams().parameterNumber = 5;
    answers = {{"1", 0, ""}};
    during = [](const script::WizardCommand& command) {
        std::int32_t error = 0;
        script::SerialWrite(command.handle, 200, 50, error, "Q\x01");
    };
    const std::uint64_t opens = platform::serialOpenCount();
    EXPECT_EQ(1, number("TELEGRAMA", {"S", "R"}));
    EXPECT_EQ(opens, platform::serialOpenCount());  // still open: not opened again
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(handle, calls[0].handle);
    EXPECT_EQ("Q\x01", pty.receive(2, 1000));
}

TEST_F(CommTelegrams, MaskedValuesAgreeWithPythonsIntegerOperators) {
    useDriver("Mascaras", "Bits\t5\t1\t240\nEscala\t5\t0.5\t3840\nSemBits\t5\t4\t0\nNegativos\t5\t1\t-256\n");
    // WIZVALOR: (round(value) AND bits) >> lowest bit of bits, × factor.
    struct ValueCase {
        double value;
        std::int32_t item;
    };
    const ValueCase values[] = {{4660, 5}, {65535, 5}, {4660.5, 5}, {4661.5, 5}, {4660, 6}, {-1, 6},
                                {7.25, 7}, {-300, 8},  {123456, 8}, {4660, 3}};
    std::vector<std::string> args;
    for (const ValueCase& c : values) {
        telegrams().value = c.value;
        double got = number("WIZVALOR", {std::to_string(c.item)});
        std::int32_t bits = script::WizardItemBits(telegrams().driverName, c.item);
        double factor = script::WizardItemFactor(telegrams().driverName, c.item);
        args.push_back("v," + foundation::FloatToStr(c.value) + "," + std::to_string(bits) + "," +
                       foundation::FloatToStr(factor) + "," + foundation::FloatToStr(got));
    }
    // WIZVALORSET: round(value ÷ factor) << lowest bit of mask | base AND NOT mask.
    struct SetCase {
        double value;
        std::int32_t item;
        std::int32_t base, mask;
    };
    const SetCase sets[] = {{5, 5, 65280, 240},    {5, 7, 65280, 240}, {-3, 5, 255, 3840}, {2.5, 5, 0, 1},
                            {7, 6, 1234567, 3840}, {1, 5, -1, 65536},  {40, 7, 15, 12}};
    for (const SetCase& c : sets) {
        telegrams().value = c.value;
        telegrams().parameterNumber = c.item;
        double got = number("WIZVALORSET", {std::to_string(c.base), std::to_string(c.mask)});
        double factor = script::WizardItemFactor(telegrams().driverName, c.item);
        args.push_back("s," + foundation::FloatToStr(c.value) + "," + foundation::FloatToStr(factor) + "," +
                       std::to_string(c.base) + "," + std::to_string(c.mask) + "," + foundation::FloatToStr(got));
    }
    const std::string program =
        "import sys\n"
        "def lowest(b): return (b & -b).bit_length() - 1\n"
        "for a in sys.argv[1:]:\n"
        "  k, *f = a.split(',')\n"
        "  if k == 'v':\n"
        "    v, b, fa, got = float(f[0]), int(f[1]), float(f[2]), float(f[3])\n"
        "    want = ((round(v) & b) >> lowest(b) if b else v) * fa\n"
        "  else:\n"
        "    v, fa, base, m, got = float(f[0]), float(f[1]), int(f[2]), int(f[3]), float(f[4])\n"
        "    want = (round(v / fa) << lowest(m)) | (base & ~m)\n"
        "  print('ok' if want == got else 'bad ' + a + ' want ' + repr(want))\n";
    std::vector<std::string> lines = python_test::pythonLines(program, args);
    ASSERT_GE(lines.size(), args.size());
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ("ok", lines[i]) << args[i];

    telegrams().value = 5;
    telegrams().parameterNumber = 5;
    EXPECT_EQ(65360, number("WIZVALORSET", {"65280", "240"}));
    EXPECT_EQ(5, number("WIZVALORSET", {"65280"}));             // without a mask: the quotient
    EXPECT_EQ(5, number("WIZVALORSET", {"65280", "240", "x"}));  // only with exactly two arguments
    EXPECT_EQ(5, number("WIZVALORSET", {"65280", "-240"}));
    telegrams().parameterNumber = 6;
    EXPECT_EQ(10, number("WIZVALORSET"));  // 5 ÷ 0.5
}

TEST_F(CommTelegrams, ValueSlotsByName) {
    Outcome set = call("VALORX", {"12"});
    EXPECT_EQ(0, set.operacao);
    EXPECT_EQ("12", script::WizardSlot(2));
    EXPECT_EQ(12, number("VALOR2"));
    Outcome text = call("VALORSTR2");
    EXPECT_EQ(1, text.tipo);
    EXPECT_EQ(1, text.operacao);
    EXPECT_EQ("12", text.entrada);

    // The slot character: 2/X .. 5/W, anything else slot 1.
    const std::pair<const char*, std::int32_t> names[] = {
        {"VALOR1", 1}, {"VALORV", 1}, {"VALORQ", 1}, {"VALOR3", 3}, {"VALORY", 3},    {"VALOR4", 4},
        {"VALORZ", 4}, {"VALOR5", 5}, {"VALORW", 5}, {"VALORSTR", 1}, {"VALORSTRW", 5}, {"VALORSTRS", 1},
    };
    for (const auto& [name, slot] : names) {
        call(name, {std::string("1,5e") + name});
        EXPECT_EQ(std::string("1,5e") + name, script::WizardSlot(slot)) << name;
    }
    script::SetWizardSlot(4, "2,5");
    EXPECT_EQ(2.5, number("VALORZ"));
    EXPECT_EQ(2.5, number("VALOR4", {"a", "b"}));  // more than one argument gives the slot
    EXPECT_EQ("2,5", call("VALORSTRZ").entrada);
    Outcome query = call("VALORSTR4", {"x"}, true);
    EXPECT_TRUE(query.resp);
    EXPECT_EQ(1, query.tipo);
    EXPECT_EQ(0, query.operacao);
    EXPECT_EQ("2,5", script::WizardSlot(4));

    for (const char* other : {"VALOR", "VALORSAIDA", "VALORES", "VALO", "XVALOR1"})
        EXPECT_FALSE(builtin_test::callFamily(&script::CallCommBuiltin, other, {"7"}).taken) << other;
    EXPECT_EQ("2,5", script::WizardSlot(4));

    // Start-up: VALOR1 "0", the others empty.
    script::InitWizardRuntimeUnit();
    EXPECT_EQ("0", call("VALORSTR1").entrada);
    EXPECT_EQ("", call("VALORSTR2").entrada);
}

TEST_F(CommTelegrams, DamagedListsRepliesAndArgumentsStayWithinTheirResults) {
    testing_support::RandomChoices pick(1734);
    const std::string good = "Temperatura\t7\t0.1\t255\r\nPressao\t-9\t1E3\t-256\nNivel\t5\t2,5\t4080\n";
    const char* const names[] = {"TELEGRAMA", "WIZVALOR", "WIZVALORSET", "WIZNOME", "WIZPARAM", "WIZFATOR",
                                 "WIZBITS",   "WIZITENS", "VALOR2",      "VALORSTRW", "WIZBYTES"};
    const char* const replies[] = {"erro", "1E308", "-1E308", "NAN", "9223372036854775808", "12,5", ""};
    for (int round = 0, rounds = testing_support::fuzzRounds(300); round < rounds; ++round) {
        useDriver("Danificado", round % 3 == 0 ? pick.bytes(200)
                                                : testing_support::damageBytes(pick.rng, good, "\t\r\n0123456789.,-E$"));
        const std::string& driver = telegrams().driverName;
        for (std::int32_t k = -1; k <= 9; ++k) {
            EXPECT_NE(0, script::WizardItemFactor(driver, k)) << k;
            EXPECT_LE(script::WizardItemName(driver, k).size(), 200u);
        }
        answers = {{round % 2 ? pick.pick(replies) : pick.bytes(12), pick.upTo(1) * 5, pick.bytes(8)}};
        telegrams().parameterNumber = pick.upTo(12) - 2;
        const std::string name = pick.pick(names);
        const int largest = name == "TELEGRAMA" ? 8 : 70000;  // argument 3 counts the tries
        std::vector<std::string> args;
        for (int n = pick.upTo(5); n > 0; --n)
            args.push_back(round % 2 ? std::to_string(pick.upTo(largest) - 5) : pick.bytes(10));
        Outcome o = call(name, args);
        if (o.tipo == 1) {
            EXPECT_LE(o.entrada.size(), 200u);
        }
        calls.clear();
        script::FinalizeWizardRuntimeUnit();  // the next round reads its list afresh
    }
}

}  // namespace
