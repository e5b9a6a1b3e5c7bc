#include "app/bacnet_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using namespace app;

namespace {

using Items = std::vector<std::string>;

// A tool output in the real tool's shape, with LF or CR LF line ends.
std::string sampleOutput(const char* eol) {
    const char* lines[] = {
        "List of Objects in Test Device:",
        "{",
        "  {",
        "    object-identifier: (device, 1231)",
        "    object-name: \"Main\"",
        "    object-type: device",
        "    time-of-device-restart: 00:00:00.00",
        "    -- proprietary 512: 17",
        "    -- proprietary 513: { ",
        "        1:2, ",
        "        3 } ",
        "  -- Found 4 Objects ",
        "  }, ",
        "  { ",
        "    object-identifier: (analog-input, 1)",
        "    object-name: \"Zone,Temp\"",
        "    present-value: ? Writable",
        "    event-time-stamps: { ",
        "        255/255/255-255:255:255.255, ",
        "        255/255/255-255:255:255.255 } ",
        "    object-name: \"second name line\"",
        "  }, ",
        "  { ",
        "    object-identifier: (schedule, 1)",
        "    weekly-schedule: { ",
        "        (Null; Mon: [] ; Tue: [] ), ",
        "        12:00:00.00, ",
        "        (Null; Wed: [06:00:00.00 = 1] ) } ",
        "    effective_period 2: x",
        "  }, ",
        "  { ",
        "    object-identifier: (binary-value, 7)",
        "    object-name: \"Pump\"",
        "    object-identifier: ()",
        "  }",
        "} ",
    };
    std::string out;
    for (const char* l : lines) out += std::string(l) + eol;
    return out;
}

TEST(BacnetListing, ObjectItemsFromIdentifierAndFirstNameLine) {
    for (const char* eol : {"\n", "\r\n"}) {
        Items items = ObjectListItems(sampleOutput(eol));
        // The name's first comma is dropped; a second name line is ignored; an
        // object without a name line keeps its bare identifier.
        EXPECT_EQ(items, (Items{"device 1231 Main", "analog-input 1 ZoneTemp", "schedule 1", "binary-value 7 Pump"}))
            << "line end " << (eol[0] == '\r' ? "CR LF" : "LF");
    }
    // A name line with no open item is ignored.
    EXPECT_EQ(ObjectListItems("object-name: \"Orphan\"\nobject-identifier: (device, 5)\n"), (Items{"device 5"}));
    EXPECT_TRUE(ObjectListItems("").empty());
    EXPECT_TRUE(ObjectListItems("no objects here\n").empty());
}

TEST(BacnetListing, PropertyNamesSkipContinuationLines) {
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        std::string out = sampleOutput(eol);
        EXPECT_EQ(PropertyNames(out, "device 1231"), (Items{"object-name", "object-type", "time-of-device-restart",
                                                            "-- proprietary 512", "-- proprietary 513"}));
        EXPECT_EQ(PropertyNames(out, "analog-input 1"),
                  (Items{"object-name", "present-value", "event-time-stamps", "object-name"}));
        // "(Null; Mon", "12" and "(Null; Wed" are parts of values, not properties.
        EXPECT_EQ(PropertyNames(out, "schedule 1"), (Items{"weekly-schedule", "effective_period 2"}));
        // An identifier line whose value is empty is an ordinary line of the block.
        EXPECT_EQ(PropertyNames(out, "binary-value 7"), (Items{"object-name", "object-identifier"}));
    }
    // The key must match exactly, case included.
    EXPECT_TRUE(PropertyNames(sampleOutput("\n"), "Device 1231").empty());
    EXPECT_TRUE(PropertyNames(sampleOutput("\n"), "device 12").empty());
}

TEST(BacnetListing, PropertyNameRule) {
    struct Case {
        const char* text;
        bool name;
    } cases[] = {
        {"object-name", true},       {"number-of-APDU-retries", true}, {"effective_period 2", true},
        {"255/255/255-255", false},  {"(Null; Mon", false},           {"12", false},
        {"", false},                 {"-- Found", false},              {"Minimum ON/OFF Time", false},
        {"present-value?", false},   {"a\xE9", false},
        // A vendor's own property, as the tool names it.
        {"-- proprietary 512", true}, {"-- proprietary", false},     {"-- proprietary ", false},
        {"-- proprietary 5x", false}, {"--proprietary 512", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPropertyName(c.text), c.name) << c.text;
}

TEST(BacnetListing, ObjectKeyIsFirstTwoWords) {
    EXPECT_EQ(ObjectKey("analog-input 1 ZoneTemp"), "analog-input 1");
    EXPECT_EQ(ObjectKey("analog-input 1 Zone Temp 2"), "analog-input 1");
    EXPECT_EQ(ObjectKey("schedule 1"), "schedule 1");
    EXPECT_EQ(ObjectKey("device"), "device");
    EXPECT_EQ(ObjectKey(""), "");
}

TEST(BacnetListing, SearchIsCaseBlindFirstMatch) {
    Items items = {"device 1231 Boiler", "analog-input 1 Zone", "analog-input 2 Air", "binary-value 7 Pump"};
    struct Case {
        const char* search;
        int row;
    } cases[] = {
        {"AI", 2},  // "air" in the third item; "analog-input" holds no "ai"
        {"ANALOG", 1}, {"  pump ", 3}, {"bOILER", 0}, {"", -1}, {"   ", -1}, {"zzz", -1}, {"input 2", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(FindSearchMatch(items, c.search), c.row) << c.search;
    EXPECT_EQ(FindSearchMatch({}, "a"), -1);
    // Accented letters fold through the framework's tables.
    EXPECT_EQ(FindSearchMatch({"x 1 S\xC3O PAULO"}, "s\xE3o"), 0);
}

TEST(BacnetListing, LinesEndInLfCrLfOrCr) {
    Items lines;
    ForEachToolLine("a\r\nb\nc\rd\r\n\r\ne", [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines, (Items{"a", "b", "c", "d", "", "e"}));
}

// The real tool's output for a device with 76 objects.
TEST(BacnetListing, RealToolOutputFixture) {
    std::string folder = testing_support::sharedFixturesFolder();
    std::ifstream in(folder + "bacepics-device-1234.txt", std::ios::binary);
    if (folder.empty() || !in) GTEST_SKIP() << "shared fixture not present";
    std::stringstream text;
    text << in.rdbuf();
    std::string out = text.str();

    Items items = ObjectListItems(out);
    ASSERT_EQ(items.size(), 76u);
    EXPECT_EQ(items[0], "device 1234 Main");
    EXPECT_EQ(items[1], "analog-input 1 ANALOG INPUT 1");
    for (const std::string& item : items) EXPECT_EQ(std::count(item.begin(), item.end(), ' ') >= 2, true) << item;

    Items device = PropertyNames(out, "device 1234");
    ASSERT_FALSE(device.empty());
    EXPECT_EQ(device.front(), "object-name");
    EXPECT_EQ(device.back(), "backup-and-restore-state");
    EXPECT_NE(std::find(device.begin(), device.end(), "protocol-services-supported"), device.end());
    EXPECT_NE(std::find(device.begin(), device.end(), "time-of-device-restart"), device.end());

    Items ai = PropertyNames(out, "analog-input 1");
    EXPECT_EQ(ai.size(), 22u);
    // No value fragment of any object is taken for a property.
    for (const std::string& item : items)
        for (const std::string& name : PropertyNames(out, ObjectKey(item)))
            EXPECT_TRUE(IsPropertyName(name)) << item << ": " << name;
    for (const std::string& item : items) {
        Items names = PropertyNames(out, ObjectKey(item));
        EXPECT_EQ(std::count(names.begin(), names.end(), "255/255/255-255"), 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "(Null; Mon"), 0);
    }
}

// Damaged tool output: the sample cut at every length, with bytes flipped,
// lines dropped or doubled, and pure random bytes. The readers must stay inside
// the text and keep their promises about what they return.
TEST(BacnetListing, DamagedOutputKeepsTheReadersPromises) {
    std::mt19937 random(5150);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::string sample = sampleOutput("\r\n");
    std::vector<std::string> outputs;
    for (std::size_t cut = 0; cut <= sample.size(); ++cut) outputs.push_back(sample.substr(0, cut));
    static const char kSteering[] = "\r\n\0:\" ,()-";
    for (int round = 0; round < 400; ++round) {
        std::string out = testing_support::damageBytes(random, sample, std::string_view(kSteering, sizeof kSteering - 1), 8);
        if (pick(3) == 0) {
            // A piece of the output repeated: identifiers and names out of their order.
            const std::size_t at = pick(out.size() + 1);
            out.insert(at, out.substr(at, pick(200)));
        }
        outputs.push_back(out);
    }
    for (int round = 0; round < 50; ++round) outputs.push_back(testing_support::randomBytes(random, pick(400)));

    for (const std::string& out : outputs) {
        // Every CR and LF is part of a break; no line holds one.
        std::size_t characters = 0;
        ForEachToolLine(out, [&](std::string_view line) {
            EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos);
            characters += line.size();
        });
        EXPECT_EQ(characters + static_cast<std::size_t>(std::count(out.begin(), out.end(), '\r') +
                                                        std::count(out.begin(), out.end(), '\n')),
                  out.size());

        std::size_t identifierLines = 0;
        ForEachToolLine(out, [&](std::string_view line) {
            identifierLines += line.find(kObjectIdentifierPrefix) != std::string_view::npos;
        });
        const Items items = ObjectListItems(out);
        EXPECT_LE(items.size(), identifierLines);
        for (const std::string& item : items) {
            EXPECT_FALSE(item.empty());
            for (const std::string& name : PropertyNames(out, ObjectKey(item))) EXPECT_TRUE(IsPropertyName(name)) << name;
        }
        const std::string needle = out.substr(pick(out.size() + 1), pick(6));
        const int match = FindSearchMatch(items, needle);
        EXPECT_TRUE(match >= -1 && match < static_cast<int>(items.size()));
    }
}

}  // namespace
