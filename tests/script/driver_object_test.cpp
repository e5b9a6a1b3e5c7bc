// The driver object: its variable entries byte for byte against the packed
// record Free Pascal lays out (tests/fixtures/driver_variable_reference.*),
// numbers as text against its FloatToStr, the table's edge cases, the
// default time-out from "driver.ini", and the close sequence with a fake
// worker and socket and a real serial handle on a pty.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <limits>
#include <sstream>

#include "builtin_test_support.h"
#include "platform/ports/pty_pair.h"
#include "script/driver_object.h"
#include "script/serial_port_api.h"
#include "tests/support/test_paths.h"

namespace {

using script::DriverVariable;
using script::TLCustomDriver;

// The fixture's lines: "size N", "record <hex>", "float <case> <text>".
struct Reference {
    int size = 0;
    std::vector<std::string> records;
    std::map<std::string, std::string> floats;
};

// Reads the fixture line by line and keeps the first three words of each. A line of another kind
// is skipped, and a float text is cut at its first space. A missing file gives an empty Reference,
// which the two-record assert then rejects. A "size" line that is not a number makes std::stoi
// throw.
Reference readReference() {
    Reference r;
    std::ifstream in(testing_support::fixturesFolder() + "driver_variable_reference.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a >> b;
        if (kind == "size") r.size = std::stoi(a);
        else if (kind == "record") r.records.push_back(a);
        else if (kind == "float") r.floats[a] = b;
    }
    return r;
}

// Dumps every byte of the entry in memory order, padding included, as two lowercase hex digits, so
// a 44-byte entry gives 88 characters. Comparing this string checks field order, widths and
// padding contents at once.
std::string hexOf(const DriverVariable& v) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < sizeof v; ++i) {
        // The bytes are read as unsigned char, so 0xff prints as "ff" and not as a sign-extended
        // int; the buffer holds the two digits and the terminator.
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// The fixture must hold exactly two records, a text entry and then a number entry, so the assert
// stops the test before records[0] and records[1] are read from a short list.
TEST(DriverObject, EntriesAndNumberTextsMatchFreePascal) {
    Reference ref = readReference();
    ASSERT_EQ(2u, ref.records.size());
    // Checks that the fixture's size matches sizeof(DriverVariable), so a field added, moved or
    // re-padded on either side fails here before any byte comparison.
    EXPECT_EQ(ref.size, static_cast<int>(sizeof(DriverVariable)));

    TLCustomDriver driver;
    driver.SetVarText("Temp", "12.5");
    // The entry is copied so that its text field can be overwritten below without changing the
    // driver's own table.
    DriverVariable text = *driver.FindVar("TEMP");
    // The unary plus yields a plain temporary, so EXPECT_EQ's reference parameters never bind to
    // the record's field itself; a text entry must have a non-zero block address.
    EXPECT_NE(0u, +text.text);
    text.text = 0x00123450;  // the fixture's stand-in for the block's address
    EXPECT_EQ(ref.records[0], hexOf(text));

    // A 30-character name is found below by its first 23 characters. The value 2147483647 is one
    // that sets the overflow mark (see the integer cases), so this record covers that case.
    driver.SetVarNumber("abcdefghijklmnopqrstuvwxyzABCD", 2147483647.0L);
    const DriverVariable* number = driver.FindVar("abcdefghijklmnopqrstuvw");
    ASSERT_NE(nullptr, number);
    EXPECT_EQ(ref.records[1], hexOf(*number));

    const std::pair<const char*, long double> floats[] = {
        {"12.5", 12.5L}, {"1/3", 1.0L / 3}, {"1e20", 1e20L}, {"2147483647", 2147483647.0L},
        {"-0.000015", -0.000015L}, {"3", 3.0L},
    };
    // Every case writes the same variable "x", so each number overwrites the last one, and its
    // text must equal the fixture's FloatToStr output for that case.
    for (const auto& [name, value] : floats) {
        driver.SetVarNumber("x", value);
        // Asserting the key first keeps operator[] on the next line from inserting an empty text
        // and comparing against it.
        ASSERT_TRUE(ref.floats.count(name)) << name;
        EXPECT_EQ(ref.floats[name], driver.GetVarText("x")) << name;
    }
}

TEST(DriverObject, VariableTable) {
    TLCustomDriver driver;
    EXPECT_EQ("COM4", driver.port);
    EXPECT_EQ("9600,N,8,1", driver.settings);
    EXPECT_EQ(1, driver.closeMode);
    // Each entry is 44 bytes, and the table grows 100 entries at a time; the many-variables test
    // below forces many such growths.
    EXPECT_EQ(44, driver.variables->elementSize);
    EXPECT_EQ(100, driver.variables->growthStep);
    EXPECT_EQ("ldriver var", driver.variables->tagName);
    EXPECT_EQ("ldriver pos", driver.positions->tagName);

    driver.SetVarText("Temp", "12.5");
    EXPECT_EQ(12.5L, driver.GetVarNumber("temp"));
    // A text that is not a whole number leaves the integer at 0, while the whole number "42" below
    // sets it to 42.
    EXPECT_EQ(0, driver.FindVar("TEMP")->integer + 0);
    EXPECT_EQ("12.5", driver.GetVarText("TEMP"));
    driver.SetVarText("temp", "42");
    EXPECT_EQ(42, driver.FindVar("TEMP")->integer + 0);
    // Setting a number on an existing text entry reuses that entry: the count stays 1, isText
    // drops to 0 and the text becomes "3".
    driver.SetVarNumber("temp", 3);
    EXPECT_EQ(1, driver.variables->count);
    EXPECT_EQ("3", driver.GetVarText("Temp"));
    EXPECT_EQ(0, driver.FindVar("TEMP")->isText);

    // Integers: ties to even; above 2147483646 the overflow mark; NaN keeps
    // the integer; below the 32-bit range the processor's indefinite value.
    struct Case {
        long double value;
        std::int32_t integer;
        int overflow;
    };
    // Worked cases: 2.5 rounds to 2 and 3.5 to 4, which is ties to even. 2147483647 fits in 32
    // bits yet gets the overflow mark, because the limit is 2147483646. -2147483649 gives the
    // int32 minimum with overflow 1.
    const Case cases[] = {
        {2.5L, 2, 0},
        {3.5L, 4, 0},
        {-2.5L, -2, 0},
        {2147483646.0L, 2147483646, 0},
        {2147483647.0L, script::kDriverIntegerOverflow, 1},
        {std::numeric_limits<long double>::infinity(), script::kDriverIntegerOverflow, 1},
        {-2147483648.0L, std::numeric_limits<std::int32_t>::min(), 0},
        {-2147483649.0L, std::numeric_limits<std::int32_t>::min(), 1},
        // Whole numbers are their own rounding; -2147483648.5 rounds to the
        // even -2147483648, anything below it is out of range.
        {123.0L, 123, 0},
        {-123.0L, -123, 0},
        {-0.0L, 0, 0},
        {2147483645.5L, 2147483646, 0},
        {-2147483648.5L, std::numeric_limits<std::int32_t>::min(), 0},
        {-2147483648.75L, std::numeric_limits<std::int32_t>::min(), 1},
        {1e-30L, 0, 0},
    };
    // Every case reuses "n" and reads it back as "N", which also checks that lookup ignores case.
    for (const Case& c : cases) {
        driver.SetVarNumber("n", c.value);
        EXPECT_EQ(c.integer, driver.FindVar("N")->integer + 0) << static_cast<double>(c.value);
        EXPECT_EQ(c.overflow, driver.FindVar("N")->overflow) << static_cast<double>(c.value);
    }
    // The NaN case needs a known integer first: after 7, a NaN keeps 7 and only sets the overflow
    // flag.
    driver.SetVarNumber("n", 7);
    driver.SetVarNumber("n", std::numeric_limits<long double>::quiet_NaN());
    EXPECT_EQ(7, driver.FindVar("N")->integer + 0);
    EXPECT_EQ(1, driver.FindVar("N")->overflow);

    const std::string longName = "abcdefghijklmnopqrstuvwxyz0123";
    driver.SetVarNumber(longName, 1);
    EXPECT_TRUE(driver.HasVar(longName));
    // Names are stored cut to 23 characters: the 23-character prefix finds the entry, and the
    // 22-character one does not.
    EXPECT_TRUE(driver.HasVar(longName.substr(0, 23)));
    EXPECT_FALSE(driver.HasVar(longName.substr(0, 22)));
    driver.SetVarNumber(longName, 2);  // the same entry, found by its cut name
    // longName plus "xyz" is cut to the same 23 characters, so it overwrites the long entry. The
    // three entries are "temp", "n" and this one, and the long entry now holds the text "3" with
    // the number 3.
    driver.SetVarText(longName + "xyz", "3");
    // The count is copied into a local so that it can be passed as an index to GetVarName below.
    std::int32_t count = driver.variables->count;
    EXPECT_EQ(3, count);
    EXPECT_EQ(3.0L, driver.GetVarNumber(longName));
    EXPECT_EQ("3", driver.GetVarText(longName.substr(0, 23)));
    // Index 2 is the third entry added, the long one; its name reads back upper-cased and cut to
    // 23 characters.
    EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVW", driver.GetVarName(2));
    // Both -1 and count are one past the valid range 0 to count-1, and each gives an empty name
    // instead of failing.
    EXPECT_EQ("", driver.GetVarName(-1));
    EXPECT_EQ("", driver.GetVarName(count));
    EXPECT_EQ("", driver.GetVarText("missing"));
    EXPECT_EQ(0.0L, driver.GetVarNumber("missing"));

    // Cleared entries' room is reused: a new text entry starts without the
    // old one's (freed) text block.
    driver.ClearVars();
    EXPECT_EQ(0, driver.variables->count);
    EXPECT_FALSE(driver.HasVar("temp"));
    driver.SetVarNumber("a", 1);
    // A number entry made in a cleared slot has a text address of 0.
    EXPECT_EQ(0u, driver.FindVar("A")->text + 0u);
    driver.SetVarText("b", "fresh");
    EXPECT_EQ("fresh", driver.GetVarText("B"));
}

// Entries by position: the same record as the setters by name write, a
// position that names its entry until the table is cleared (which the
// generation tells), a name added once.
TEST(DriverObject, EntriesByPosition) {
    // The record without its text block's address (each driver has its own).
    auto hexOf = [](DriverVariable v) {
        v.text = 0;
        return ::hexOf(v);
    };
    TLCustomDriver byName, byPosition;
    // An empty table answers -1 for any name.
    EXPECT_EQ(-1, byPosition.VarIndex("a"));
    // The generation is kept here: adding entries leaves it unchanged, and ClearVars changes it,
    // so a caller can tell whether its stored positions still hold.
    const std::uint32_t generation = byPosition.Generation();
    // The texts cover negative zero, "NAN", the empty text, a non-number, a value past the 32-bit
    // range, an exponent and leading zeros. Each must give the same record when written by
    // position as when written by name.
    const std::string texts[] = {"12.5", "42", "-0", "NAN", "", "abc", "2147483648", "1e3", "007"};
    for (const std::string& text : texts) {
        byName.SetVarText("x", text);
        // VarIndexForWrite adds "x" the first time and then keeps finding it, so the position is 0
        // on every round.
        const std::int32_t at = byPosition.VarIndexForWrite("x");
        EXPECT_EQ(0, at);
        byPosition.SetVarTextAt(at, text);
        EXPECT_EQ(hexOf(*byName.FindVar("X")), hexOf(byPosition.VarAt(at))) << text;
        EXPECT_EQ(byName.GetVarText("x"), byPosition.VarTextAt(at)) << text;
    }
    const double numbers[] = {3,     2.5,          -7.25,         1e300,         -0.0,       2147483646,
                              -2147483648.0, 2147483647.0, -2147483649.0, 0.5,          -1e-300,
                              std::numeric_limits<double>::quiet_NaN(),   std::numeric_limits<double>::infinity()};
    for (double x : numbers) {
        byName.SetVarNumber("x", x);
        byPosition.SetVarNumberAt(0, x);
        EXPECT_EQ(hexOf(*byName.FindVar("X")), hexOf(byPosition.VarAt(0))) << x;
        // Both drivers first get 99, so that in the NaN case both keep the same integer before
        // SetVarDoubleAt is compared with SetVarNumber.
        byPosition.SetVarNumberAt(0, 99.0L);  // the integer a NaN keeps
        byName.SetVarNumber("x", 99.0L);
        byName.SetVarNumber("x", x);
        byPosition.SetVarDoubleAt(0, x);
        EXPECT_EQ(hexOf(*byName.FindVar("X")), hexOf(byPosition.VarAt(0))) << x;
    }
    // "y" is added at position 1, and "Y" finds that same entry instead of adding a second one, so
    // the count is 2.
    EXPECT_EQ(1, byPosition.VarIndexForWrite("y"));
    EXPECT_EQ(1, byPosition.VarIndexForWrite("Y"));
    EXPECT_EQ(2, byPosition.VarCount());
    EXPECT_EQ(1, byPosition.VarIndex("y"));
    EXPECT_EQ(generation, byPosition.Generation());
    byPosition.ClearVars();
    EXPECT_NE(generation, byPosition.Generation());
    EXPECT_EQ(-1, byPosition.VarIndex("x"));
    EXPECT_EQ(0, byPosition.VarCount());
}

// Hundreds of variables (a block program's pins) are found by name in any
// case; of two entries cut to the same name the first answers.
TEST(DriverObject, ManyVariablesAreFoundByName) {
    TLCustomDriver driver;
    for (int round = 0; round < 2; ++round) {
        // 1500 entries in steps of 100 make the table grow fifteen times. The second round runs on
        // the table that ClearVars emptied.
        for (int i = 0; i < 1500; ++i) driver.SetVarNumber(std::to_string(i) + ".e0", i);
        for (int i = 0; i < 1500; i += 7) {
            // Only every seventh name is looked up, with an upper-case "E", and the near name
            // ".e1" must not match.
            EXPECT_EQ(static_cast<long double>(i), driver.GetVarNumber(std::to_string(i) + ".E0"));
            EXPECT_FALSE(driver.HasVar(std::to_string(i) + ".e1"));
        }
        EXPECT_EQ(1500, driver.variables->count);
        driver.SetVarNumber("abcdefghijklmnopqrstuvwxyz", 1);
        // The 26-character name is cut to 23 characters, so the second set updates the first entry
        // and the count rises by only one, to 1501.
        driver.SetVarNumber("abcdefghijklmnopqrstuvwxyz", 2);
        EXPECT_EQ(1501, driver.variables->count);
        EXPECT_EQ(2.0L, driver.GetVarNumber("ABCDEFGHIJKLMNOPQRSTUVW"));
        driver.ClearVars();
        EXPECT_FALSE(driver.HasVar("7.e0"));
    }
}

TEST(DriverObject, DefaultTimeoutFromDriverIni) {
    builtin_test::KeptProgramFile ini("driver.ini");
    // The nullptr case runs first, before any file is written, so it sees no file and the default
    // 500. A time-out of "abc" is not a number and also falls back to 500.
    const std::pair<const char*, std::int32_t> cases[] = {
        {nullptr, 500}, {"[default]\r\ntimeout=250\r\n", 250}, {"[default]\r\ntimeout=abc\r\n", 500}};
    for (const auto& [text, expected] : cases) {
        if (text) testing_support::writeFileBytes(ini.path, text);
        // The time-out is read when the unit is initialised, not when a driver is built, so
        // InitDriverUnit must run after each write and before the constructor.
        script::InitDriverUnit();
        TLCustomDriver driver;
        EXPECT_EQ(expected, driver.timeout) << (text ? text : "absent");
    }
    // The file is removed and the unit initialised again, so later tests start with the default of
    // 500.
    std::filesystem::remove(ini.path);
    script::InitDriverUnit();
}

// Fakes that log what the close does to them.
struct CloseLog {
    std::vector<std::string> steps;
};

class FakeWorker : public script::DriverWorker {
public:
    explicit FakeWorker(CloseLog& log) : log_(log) {}
    ~FakeWorker() override { log_.steps.push_back("worker freed"); }
    // Only the second time is logged; the expected sequence below records it as "times 0".
    void SetCloseTimes(std::int32_t, std::int32_t second) override {
        log_.steps.push_back("times " + std::to_string(second));
    }
    void SetCloseMode(std::int32_t mode) override { log_.steps.push_back("worker mode " + std::to_string(mode)); }
    void SetState(std::int32_t state) override { log_.steps.push_back("state " + std::to_string(state)); }
    void Terminate() override { log_.steps.push_back("terminate"); }
    void WaitFor() override { log_.steps.push_back("wait"); }

private:
    CloseLog& log_;
};

class FakeSocket : public script::DriverSocket {
public:
    explicit FakeSocket(CloseLog& log) : log_(log) {}
    ~FakeSocket() override { log_.steps.push_back("socket freed"); }
    void SetCloseMode(std::int32_t mode) override { log_.steps.push_back("socket mode " + std::to_string(mode)); }
    void CloseByMode() override { log_.steps.push_back("socket close"); }

private:
    CloseLog& log_;
};

class FakeAuxiliary : public script::DriverAuxiliary {
public:
    explicit FakeAuxiliary(CloseLog& log) : log_(log) {}
    ~FakeAuxiliary() override { log_.steps.push_back("auxiliary freed"); }

private:
    CloseLog& log_;
};

TEST(DriverObject, CloseSequence) {
    CloseLog log;
    // The hook replaces the real sleeping: each wait is logged in milliseconds and the test does
    // not pause.
    script::SetDriverSleepHook([&](std::int32_t ms) { log.steps.push_back("sleep " + std::to_string(ms)); });
    {
        TLCustomDriver driver;
        driver.timeout = 300;
        driver.closeMode = 8;
        // These objects come from new; with borrowed left at its default, the driver's destructor
        // closes and deletes all three when the block ends.
        driver.worker = new FakeWorker(log);
        driver.socket = new FakeSocket(log);
        driver.auxiliary = new FakeAuxiliary(log);
    }
    // With timeout 300 and closeMode 8, the worker is set to mode 8, moved to state 7, waited on
    // for 300 ms, moved to state 8, waited on for 1300 ms, then terminated, joined and freed.
    // After that the socket closes by mode 8, then the socket and the auxiliary are freed.
    const std::vector<std::string> owned = {"times 0",     "worker mode 8", "state 7",        "sleep 300",
                                            "state 8",     "sleep 1300",    "terminate",      "wait",
                                            "worker freed", "socket mode 8", "socket close",  "socket freed",
                                            "auxiliary freed"};
    EXPECT_EQ(owned, log.steps);

    // Borrowed: closed, not freed; shared: only the socket's close.
    log.steps.clear();
    // These fakes live on the stack; a borrowing driver must not delete them, which it would try
    // to do if borrowed were 0.
    FakeSocket socket(log);
    FakeAuxiliary auxiliary(log);
    {
        TLCustomDriver driver;
        driver.borrowed = 1;
        driver.socket = &socket;
        driver.auxiliary = &auxiliary;
    }
    // No worker is set and closeMode keeps its default of 1, so only the socket's mode and close
    // appear, with no "freed" step.
    EXPECT_EQ((std::vector<std::string>{"socket mode 1", "socket close"}), log.steps);
    log.steps.clear();
    {
        TLCustomDriver driver;
        driver.sharedConnection = true;
        driver.borrowed = 1;
        driver.socket = &socket;
        driver.auxiliary = &auxiliary;
        script::DriverSerialHandle() = 12345;  // left alone by a shared close
    }
    EXPECT_EQ((std::vector<std::string>{"socket close"}), log.steps);
    EXPECT_EQ(12345, script::DriverSerialHandle());
    // The global serial handle and the sleep hook are put back, so tests that follow see neither.
    script::DriverSerialHandle() = -1;
    script::SetDriverSleepHook({});
}

TEST(DriverObject, CloseEndsTheUnitsSerialHandle) {
    // The pty gives a real serial device path, so the close can be tested without any hardware.
    platform::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    std::int32_t error = -7;
    std::int32_t handle = script::SerialOpenByName(pty.slavePath(), error);
    ASSERT_GE(handle, 0);
    script::DriverSerialHandle() = handle;
    TLCustomDriver* driver = new TLCustomDriver;
    // The result starts at -7, so that the 0 below shows that Close wrote it.
    driver->closeResult = -7;
    driver->Close();
    EXPECT_EQ(0, driver->closeResult);
    EXPECT_EQ(-1, script::DriverSerialHandle());
    // The port is free again: a second open succeeds.
    std::int32_t again = script::SerialOpenByName(pty.slavePath(), error);
    EXPECT_GE(again, 0);
    // The destructor also closes the unit's serial handle, as its -1 afterwards shows.
    script::DriverSerialHandle() = again;
    delete driver;
    EXPECT_EQ(-1, script::DriverSerialHandle());

    // A handle that is no port: the close fails into the result.
    TLCustomDriver other;
    script::DriverSerialHandle() = 9999;
    other.Close();
    EXPECT_EQ(1, other.closeResult);
}

}  // namespace
