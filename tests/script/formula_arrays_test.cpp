/*
 * Tests the formula component's arrays, which DIM lines declare as numeric or text lists in a
 * table on the TFormula. FormulaArrayAccess reads, writes, resizes, bounds and frees them by name,
 * the way call evaluation reaches it, and lower-level functions find, set, get and declare
 * elements directly. The helpers callArray, ubound and dim wrap those entry points, and each test
 * builds its own TFormula, so state is shared only inside one test. The cases cover element growth
 * by fixed steps, refused huge indexes, the byte layout of a table entry, query mode and the
 * return of arena memory on freeing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/text_scan.h"
#include "platform/x86/arena.h"
#include "script/formula_arrays.h"
#include "script/formula_component.h"
#include "script/formula_text_vars.h"

using script::TFormula;

namespace {

// Every field starts at a sentinel (-1, -99, false) so a test can tell which outputs the handler
// wrote; in query mode hasResult stays -1.
struct Call {
    bool handled = false;
    std::int32_t hasResult = -1;
    bool known = false;
    double number = -99;
    std::string text;
    std::int32_t isText = -1;
};

// Calls the array handler the way the call evaluation does: argument 1 in
// the text result and in slot 1, the others in slots 2..n.
Call callArray(TFormula& f, const std::string& name, const std::vector<std::string>& args, bool query = false) {
    // The block has kFormulaParamBlockSlots slots; argument k goes to slot k+1, so slot 0 is never
    // filled here.
    foundation::ScriptParamBlock block(script::kFormulaParamBlockSlots);
    for (std::size_t k = 0; k < args.size(); ++k)
        foundation::SetParamText(block, static_cast<std::int32_t>(k + 1), args[k]);
    Call c;
    // For a text array read the handler replaces this with the element, so a read of "T" with
    // index "0" returns "x" here instead of "0".
    c.text = args.empty() ? "" : args[0];
    // In query mode no block is passed: the handler only reports whether the name is an array and
    // its kind, and hasResult stays -1.
    c.handled = script::FormulaArrayAccess(f, name, c.hasResult, c.known, query, query ? nullptr : &block, c.number,
                                           c.text, static_cast<std::int32_t>(args.size()), c.isText);
    return c;
}

// The bound is a number for both kinds: 0 right after DIM, -1 after FREE.
double ubound(TFormula& f, const std::string& name) {
    Call c = callArray(f, name + ".UBOUND", {});
    EXPECT_TRUE(c.handled);
    EXPECT_EQ(c.hasResult, 1);
    EXPECT_EQ(c.isText, 0);
    return c.number;
}

// rest starts as "unchanged" so the test sees what ParseFormulaDim writes: empty for a DIM line it
// consumed, the line itself for any other.
std::string dim(TFormula& f, const std::string& line) {
    std::string rest = "unchanged";
    script::ParseFormulaDim(foundation::NormalizeExpression(line), f, rest);
    return rest;
}

TEST(FormulaArraysTest, NumericArrayGrowsRedimensionsAndFrees) {
    TFormula f;
    EXPECT_EQ(dim(f, "DIM A() AS DOUBLE"), "");
    EXPECT_EQ(ubound(f, "A"), 0);  // element 0 exists and is 0

    // Writing index 3 of a one-element array grows it to four elements, so the bound becomes 3 and
    // elements 1 and 2 read 0.
    Call w = callArray(f, "A", {"3", "2.5"});
    EXPECT_TRUE(w.handled);
    EXPECT_EQ(w.hasResult, 0);
    EXPECT_EQ(ubound(f, "A"), 3);
    Call r = callArray(f, "A", {"3"});
    EXPECT_EQ(r.hasResult, 1);
    EXPECT_EQ(r.isText, 0);
    EXPECT_EQ(r.number, 2.5);
    EXPECT_EQ(callArray(f, "A", {"1"}).number, 0);  // grown elements are 0
    EXPECT_EQ(callArray(f, "A", {"2,75"}).number, 0);  // an index that is no integer reads element 0

    // REDIM takes the new upper bound, so 1 keeps two elements and drops index 3.
    Call redim = callArray(f, "A.REDIM", {"1"});
    EXPECT_TRUE(redim.handled);
    EXPECT_EQ(redim.hasResult, 0);
    EXPECT_EQ(ubound(f, "A"), 1);
    EXPECT_EQ(callArray(f, "A", {"3"}).number, 0);  // past the end
    callArray(f, "A.REDIM", {"5"});
    EXPECT_EQ(ubound(f, "A"), 5);
    EXPECT_EQ(callArray(f, "A", {"3"}).number, 0);  // growing again brings no old value back

    // After FREE the name still resolves: reads give 0, and the write below refills the array.
    Call freed = callArray(f, "A.FREE", {});
    EXPECT_TRUE(freed.handled);
    EXPECT_EQ(freed.hasResult, 0);
    EXPECT_EQ(ubound(f, "A"), -1);
    EXPECT_EQ(callArray(f, "A", {"7"}).number, 0);
    // The value text "-1E2" is read as -100.
    callArray(f, "a", {"2", "-1E2"});  // names are upper-cased
    EXPECT_EQ(callArray(f, "A", {"2"}).number, -100);
}

// Indexes a script can type up to the largest 32-bit number: growth the list
// cannot count or hold is refused and the elements stay as they were.
TEST(FormulaArraysTest, HugeIndexesLeaveTheArrayAsItWas) {
    TFormula f;
    dim(f, "DIM N() AS DOUBLE, T()");
    callArray(f, "N", {"2", "7"});
    callArray(f, "T", {"1", "kept"});
    // Each index tries a write and a REDIM on both kinds; all are refused and the bounds and
    // values checked below stay as written before the loop.
    for (const char* index : {"2147483647", "2147483646", "300000000"}) {
        callArray(f, "N", {index, "1"});
        callArray(f, "T", {index, "x"});
        callArray(f, "N.REDIM", {index});
        callArray(f, "T.REDIM", {index});
        EXPECT_EQ(ubound(f, "N"), 2) << index;
        EXPECT_EQ(ubound(f, "T"), 1) << index;
        EXPECT_EQ(callArray(f, "N", {"2"}).number, 7) << index;
        EXPECT_EQ(callArray(f, "T", {"1"}).text, "kept") << index;
    }
}

// FindFormulaArray ignores case ("t" finds T) and returns the table index, setting isText to 1 for
// text arrays.
TEST(FormulaArraysTest, ElementListsGrowByTheirSteps) {
    TFormula f;
    dim(f, "DIM N() AS DOUBLE, T()");
    std::int32_t isText = -1;
    std::int32_t n = script::FindFormulaArray("N", isText, f);
    ASSERT_GE(n, 0);
    EXPECT_EQ(isText, 0);
    std::int32_t t = script::FindFormulaArray("t", isText, f);
    ASSERT_GE(t, 0);
    EXPECT_EQ(isText, 1);

    foundation::TIMem32* numbers = script::FormulaArrayElements(f, n);
    foundation::TIMem32* texts = script::FormulaArrayElements(f, t);
    ASSERT_NE(numbers, nullptr);
    ASSERT_NE(texts, nullptr);
    // Numeric elements take 8 bytes, one double each; text elements take 255 bytes.
    EXPECT_EQ(numbers->tagName, "stscript array 1");
    EXPECT_EQ(numbers->elementSize, 8);
    EXPECT_EQ(numbers->growthStep, 10);
    EXPECT_EQ(texts->elementSize, 255);
    EXPECT_EQ(texts->growthStep, 3);

    // Each reallocation leaves exactly the growth step spare.
    for (std::int32_t i = 0; i < 40; ++i) {
        // Setting index i on an array of i elements appends one, so count is always i+1 here.
        script::SetArrayElement(n, std::to_string(i), i, f, false);
        script::SetArrayElement(t, "e" + std::to_string(i), i, f, true);
        EXPECT_EQ(numbers->count, i + 1);
        EXPECT_LE(numbers->capacity - numbers->count, 10);
        EXPECT_LE(texts->capacity - texts->count, 3);
    }
    for (std::int32_t i = 0; i < 40; ++i) {
        std::string s;
        script::GetArrayElement(n, i, false, s, f);
        EXPECT_EQ(s, std::to_string(i));
        script::GetArrayElement(t, i, true, s, f);
        EXPECT_EQ(s, "e" + std::to_string(i));
    }
    // Reads at 40 (one past the last) and at -1 leave the output string as it was.
    std::string untouched = "keep";
    script::GetArrayElement(t, 40, true, untouched, f);
    script::GetArrayElement(t, -1, true, untouched, f);
    EXPECT_EQ(untouched, "keep");
    script::SetArrayElement(n, "9", -1, f, false);  // ignored
    EXPECT_EQ(numbers->count, 40);
}

// DimArrayElement declares the array when missing and then sets the given element, so index 2
// yields three elements.
TEST(FormulaArraysTest, EntryLayoutInTheTable) {
    TFormula f;
    script::DimArrayElement("Abcdefghijklmnopqrstuvwxyz", "1.5", 2, f, false);
    ASSERT_EQ(f.arrayTable.count, 1);
    const auto* entry = static_cast<const std::uint8_t*>(f.arrayTable.ItemAddress(0));
    // Byte 0 holds the name length, cut to 20; bytes 1..20 hold the upper-cased name, 21..24 the
    // 32-bit arena address of the element list, 25..28 the kind.
    EXPECT_EQ(entry[0], 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 1), 20), "ABCDEFGHIJKLMNOPQRST");
    std::uint32_t address = 0;
    std::int32_t kind = -1;
    std::memcpy(&address, entry + 21, 4);
    std::memcpy(&kind, entry + 25, 4);
    EXPECT_EQ(kind, 0);
    auto* list = static_cast<foundation::TIMem32*>(platform::hostPointer(address));
    EXPECT_EQ(list, script::FormulaArrayElements(f, 0));
    ASSERT_EQ(list->count, 3);
    double v = 0;
    std::memcpy(&v, list->ItemAddress(2), 8);
    EXPECT_EQ(v, 1.5);
    // The long name finds its cut entry.
    std::int32_t isText = -1;
    EXPECT_EQ(script::FindFormulaArray("abcdefghijklmnopqrstuvwxyz", isText, f), 0);

    // A 300-character value is stored with a length byte of 254, the most that fits after it in a
    // 255-byte element.
    script::DimArrayElement("S", std::string(300, 'x'), 0, f, true);
    const auto* text = static_cast<const std::uint8_t*>(script::FormulaArrayElements(f, 1)->ItemAddress(0));
    EXPECT_EQ(text[0], 254);
    std::memcpy(&kind, static_cast<const std::uint8_t*>(f.arrayTable.ItemAddress(1)) + 25, 4);
    EXPECT_EQ(kind, 1);
}

// Text reads put the element in text with isText 1; an index past the end gives empty text, not an
// error.
TEST(FormulaArraysTest, TextArraysAndCallShapes) {
    TFormula f;
    dim(f, "DIM T()");
    Call w = callArray(f, "T", {"0", "x"});
    EXPECT_TRUE(w.handled);
    Call r = callArray(f, "T", {"0"});
    EXPECT_EQ(r.hasResult, 1);
    EXPECT_EQ(r.isText, 1);
    EXPECT_EQ(r.text, "x");
    EXPECT_EQ(callArray(f, "T", {"5"}).text, "");  // out of range: empty text

    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool query;
        bool handled;
        bool known;
    } cases[] = {
        {"T", {"0"}, true, true, true},            // query: known, nothing runs
        {"NOPE", {"0"}, true, false, false},       // not an array
        {"NOPE", {"0"}, false, false, false},
        {"T", {}, false, false, false},            // neither one nor two arguments
        {"T", {"1", "2", "3"}, false, false, false},
        {"T.SORT", {}, false, false, false},       // unknown suffix
        {"T.UBOUND", {"1", "2", "3"}, false, true, false},  // a suffix takes any count
    };
    // known is true only in the query row; a handled non-query call such as T.UBOUND leaves it
    // false.
    for (const auto& c : cases) {
        Call got = callArray(f, c.name, c.args, c.query);
        EXPECT_EQ(got.handled, c.handled) << c.name << " " << c.args.size();
        EXPECT_EQ(got.known, c.known) << c.name;
    }
    Call q = callArray(f, "T", {"0"}, true);
    EXPECT_EQ(q.hasResult, -1);  // untouched in query mode
    EXPECT_EQ(q.isText, 1);      // the kind is reported
}

// The string store exists only after CreateStringStore on a caller-managed component, and DIM of
// plain names needs it for the text variables.
TEST(FormulaArraysTest, DimLines) {
    TFormula f;
    f.callerManaged = true;
    f.CreateStringStore();
    auto* store = f.stringStore.get();
    EXPECT_EQ(dim(f, "DIM S, N"), "");
    EXPECT_TRUE(script::TextVariableExists("S", store));
    EXPECT_TRUE(script::TextVariableExists("N", store));
    EXPECT_EQ(script::GetTextVariable("S", store), "");
    EXPECT_EQ(f.arrayTable.count, 0);

    EXPECT_EQ(dim(f, "dim Q AS STRING, D AS DOUBLE"), "");  // a scalar is always a text variable
    EXPECT_TRUE(script::TextVariableExists("Q", store));
    EXPECT_TRUE(script::TextVariableExists("D", store));
    // The AS keyword and the type word are read as syntax and never declared as variables.
    EXPECT_FALSE(script::TextVariableExists("AS", store));
    EXPECT_FALSE(script::TextVariableExists("STRING", store));

    EXPECT_EQ(dim(f, "X=1"), "X=1");  // not a DIM line: handed back
    std::string rest;
    // A line that only starts with the letters DIM is not a DIM line and comes back whole.
    script::ParseFormulaDim("DIMENSION=2", f, rest);
    EXPECT_EQ(rest, "DIMENSION=2");

    // The other kind leaves an existing array alone.
    dim(f, "DIM B() AS DOUBLE");
    callArray(f, "B", {"4", "8"});
    dim(f, "DIM B()");
    std::int32_t isText = -1;
    std::int32_t b = script::FindFormulaArray("B", isText, f);
    EXPECT_EQ(isText, 0);
    EXPECT_EQ(script::FormulaArrayElements(f, b)->count, 5);
    // Setting a text value into the numeric array B writes nothing, so element 0 still reads 0.
    script::DimArrayElement("B", "1", 0, f, true);
    EXPECT_EQ(callArray(f, "B", {"0"}).number, 0);
    script::DimArrayElement("B", "1", -1, f, false);  // negative: nothing
    EXPECT_EQ(f.arrayTable.count, 1);
}

// Arena use is taken before the component exists and again after, so the two checks separate the
// component's own memory from the arrays'.
TEST(FormulaArraysTest, FreeingReturnsTheMemory) {
    std::size_t before = platform::arenaBytesInUse();
    {
        TFormula f;
        std::size_t withComponent = platform::arenaBytesInUse();
        // Thirty arrays of 51 elements each, alternating numeric and text, with odd i giving text.
        for (int i = 0; i < 30; ++i) script::DimArrayElement("ARR" + std::to_string(i), "1", 50, f, i % 2 == 1);
        EXPECT_EQ(f.arrayTable.count, 30);
        // Freeing returns every element list and the table's growth, bringing arena use back to
        // the level right after construction, and leaves the table empty but usable.
        script::FreeFormulaArrays(f, false);
        EXPECT_EQ(f.arrayTable.count, 0);
        EXPECT_EQ(platform::arenaBytesInUse(), withComponent);
        std::int32_t isText;
        EXPECT_EQ(script::FindFormulaArray("ARR1", isText, f), -1);
        script::DimArrayElement("AGAIN", "1", 3, f, false);  // the table is usable again
        EXPECT_EQ(f.arrayTable.count, 1);
    }
    EXPECT_EQ(platform::arenaBytesInUse(), before);  // the destructor frees what is left
}

}  // namespace
