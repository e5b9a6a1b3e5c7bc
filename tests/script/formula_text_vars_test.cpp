#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/record_file.h"
#include "platform/x86/arena.h"
#include "script/formula_text_vars.h"

namespace {

class FormulaTextVarsTest : public ::testing::Test {
protected:
    void SetUp() override { script::InitTextVariableStore(store); }
    foundation::TIArqMem store;
};

TEST_F(FormulaTextVarsTest, RecordsOf287Bytes) {
    EXPECT_EQ(store.recordSize, 287);
    EXPECT_EQ(store.count, 0);
    EXPECT_EQ(store.capacity, 5);

    script::SetTextVariable(" name ", "abc", &store);
    ASSERT_EQ(store.count, 1);
    const std::uint8_t* record = store.RecordAt(0);
    EXPECT_EQ(record[0], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 1), 4), "NAME");
    EXPECT_EQ(record[31], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 32), 3), "abc");

    std::uint8_t* value = script::TextVariableValueAddress("Name", &store);
    EXPECT_EQ(value, record + 31);
    EXPECT_TRUE(platform::inArena(value));
    EXPECT_EQ(script::TextVariableValueAddress("OTHER", &store), nullptr);

    // Updating keeps one record; cuts at 30 and 255 characters.
    script::SetTextVariable("NAME", "second", &store);
    EXPECT_EQ(store.count, 1);
    EXPECT_EQ(script::GetTextVariable("name", &store), "second");
    std::string longName(40, 'q');
    script::SetTextVariable(longName, std::string(300, 'v'), &store);
    EXPECT_EQ(script::TextVariableNameAt(&store, 1), std::string(30, 'Q'));
    EXPECT_EQ(script::GetTextVariable(longName, &store), std::string(255, 'v'));
    script::SetTextVariable(longName, "w", &store);  // the long name finds its own record
    EXPECT_EQ(store.count, 2);
    EXPECT_EQ(script::GetTextVariable("MISSING", &store), "");

    // Past the reserve the store grows and keeps every record.
    for (int i = 0; i < 12; ++i) script::SetTextVariable("V" + std::to_string(i), std::to_string(i * i), &store);
    EXPECT_EQ(store.count, 14);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(script::GetTextVariable("v" + std::to_string(i), &store), std::to_string(i * i));

    // No store: nothing happens.
    script::SetTextVariable("A", "b", nullptr);
    EXPECT_FALSE(script::TextVariableExists("A", nullptr));
    EXPECT_EQ(script::GetTextVariable("A", nullptr), "");
}

TEST_F(FormulaTextVarsTest, SubstitutionInsideAndOutsideQuotes) {
    script::SetTextVariable("S", "abc", &store);
    script::SetTextVariable("T", "", &store);
    struct Case {
        const char* line;
        bool keepTargets;
        const char* want;
    } cases[] = {
        {"S+1", false, "\"abc\"+1"},
        {"R=S", false, "R=\"abc\""},
        {"S=S+1", true, "S=\"abc\"+1"},                  // the target keeps its name
        {"S=S+1", false, "\"abc\"=\"abc\"+1"},
        {"\"S\"+S", false, "\"S\"+\"abc\""},              // quoted text is left alone
        {"X=\"S and T\"", false, "X=\"S and T\""},
        {"APLXYZ.STRSTR(S,S)", false, "APLXYZ.STRSTR(S,\"abc\")"},  // an assignment's target
        {"SS+S1+S.X", false, "SS+S1+S.X"},                // other words
        {"s*2", false, "\"abc\"*2"},                      // names are folded
        {"T+S", false, "\"\"+\"abc\""},
        {"NOTHING", false, "NOTHING"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(script::SubstituteTextVariables(c.line, &store, c.keepTargets), c.want) << c.line;
    EXPECT_EQ(script::SubstituteTextVariables("S+1", nullptr, false), "S+1");
}

TEST_F(FormulaTextVarsTest, SubstitutionEndsWhenAValueReopensTheQuotes) {
    // A value is put in once, as text: its own quote must not put a B outside
    // the quotes to be substituted again, and a value naming a variable is
    // not read as one.
    script::SetTextVariable("B", "x\"B", &store);
    script::SetTextVariable("N", "N", &store);
    struct Case {
        const char* line;
        const char* want;
    } cases[] = {
        {"B", "\"x<&ASPAS&>B\""},
        {"B+B", "\"x<&ASPAS&>B\"+\"x<&ASPAS&>B\""},
        {"N+\"N\"+N", "\"N\"+\"N\"+\"N\""},
    };
    for (const auto& c : cases) EXPECT_EQ(script::SubstituteTextVariables(c.line, &store, false), c.want) << c.line;
}

TEST_F(FormulaTextVarsTest, LiteralAssignments) {
    struct Case {
        const char* line;
        const char* want;  // the line left over
        const char* name;
        const char* value;
    } cases[] = {
        {"X=\"AB\"+\"CD\"", " ", "X", "ABCD"},
        {"X=\"AB\" + \"CD\"", " ", "X", "ABCD"},
        {"Y=1;X=\"A\"", " Y=1 ", "X", "A"},
        {"Y=1:X=\"A;B\"", " Y=1 ", "X", "A;B"},
        {"X=\"A\"+B", "+B ", "X", "A"},                   // only quoted parts join
        {"X=\"open", "", "X", "open"},                    // an unclosed quote runs to the end
        {"Y=\"a=\"", " ", "Y", "a="},
        {"Z=2", " Z=2 ", nullptr, nullptr},               // nothing quoted
    };
    for (const auto& c : cases) {
        foundation::TIArqMem s;
        script::InitTextVariableStore(s);
        EXPECT_EQ(script::AssignTextLiterals(c.line, &s), c.want) << c.line;
        if (c.name)
            EXPECT_EQ(script::GetTextVariable(c.name, &s), c.value) << c.line;
        else
            EXPECT_EQ(s.count, 0) << c.line;
    }

    std::string rest = script::AssignTextLiterals("A=\"1\";B=\"2\"+\"3\";C=A+1", &store);
    EXPECT_EQ(rest, ";C=A+1 ");
    EXPECT_EQ(script::GetTextVariable("A", &store), "1");
    EXPECT_EQ(script::GetTextVariable("B", &store), "23");
}

}  // namespace
