// Texts packed and unpacked with zlib into buffers of a given size, checked
// against Python's zlib module, which nobody here wrote.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/compressed_text.h"
#include "foundation/tool_runner.h"
#include "platform/ui/ui_service.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

namespace {

TEST(CompressedText, PackUnpackAndBufferLimits) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);

    std::string packed;
    foundation::CompressText("", 64, packed);
    EXPECT_EQ(std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8), packed);  // zlib's stream of nothing
    EXPECT_TRUE(ui.shown.empty());

    foundation::CompressText("", 2, packed);
    ASSERT_EQ(1u, ui.shown.size());
    EXPECT_EQ("Erro -5 em compacta\xE7\xE3o", ui.shown[0].text);

    std::string text;
    for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>('a' + i % 23));
    foundation::CompressText(text, 2000, packed);
    std::string back;
    foundation::UncompressText(packed, 1000, back);
    EXPECT_EQ(text, back);
    foundation::UncompressText(packed, 600, back);  // the buffer holds the first 600
    EXPECT_EQ(text.substr(0, 600), back);
    foundation::UncompressText(packed.substr(0, packed.size() / 2), 1000, back);  // cut stream: what came out
    EXPECT_EQ(text.substr(0, back.size()), back);
    foundation::UncompressText("not zlib", 100, back);
    EXPECT_EQ("", back);
}

}  // namespace

using foundation::CompressText;
using foundation::UncompressText;
using testing_support::writeFileBytes;

namespace {

// Runs one Python process that evaluates each expression over its input
// bytes (bound to `d`) and returns the bytes each evaluates to.
std::vector<std::string> python(const std::vector<std::pair<std::string, std::string>>& jobs) {
    std::string dir = testing_support::makeTempFolder("ztext");
    std::string script = "import sys, zlib\n";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        std::string n = std::to_string(i);
        writeFileBytes(dir + "in" + n, jobs[i].second);
        script += "d = open('" + dir + "in" + n + "', 'rb').read()\nopen('" + dir + "out" + n + "', 'wb').write(" +
                  jobs[i].first + ")\n";
    }
    writeFileBytes(dir + "run.py", script);
    foundation::RunAndCapture(testing_support::pythonCommand() + " " + dir + "run.py");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < jobs.size(); ++i) out.push_back(testing_support::readFileBytes(dir + "out" + std::to_string(i)));
    return out;
}

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string hexOf(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string repeatedLine(std::size_t total) {
    std::string line = "REG;0001;Sala 3;21.5;\xB0" "C;OK\r\n";
    std::string s;
    while (s.size() < total) s += line;
    s.resize(total);
    return s;
}

}  // namespace

TEST(CompressedText, StreamsAreZlibsAtTheDefaultLevel) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one byte", "A"},
        {"high 1252 bytes and NULs", std::string("\xE7\xE3o\0\0\x80\xFF\0x", 9)},
        {"100 kB of random bytes", randomBytes(100 * 1024, 7)},
        {"1 MB of a repeated line", repeatedLine(1024 * 1024)},
    };
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const Case& c : cases) jobs.emplace_back("zlib.compress(d)", c.text);
    const std::vector<std::string> expected = python(jobs);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string packed;
        // compressBound of the length always holds the stream.
        CompressText(c.text, static_cast<std::int32_t>(c.text.size() + c.text.size() / 1000 + 64), packed);
        EXPECT_EQ(packed, expected[i]);
        std::string back;
        UncompressText(packed, static_cast<std::int32_t>(c.text.size()), back);
        EXPECT_TRUE(back == c.text);
    }
    std::string empty;
    CompressText("", 64, empty);
    EXPECT_EQ(hexOf(empty), "789c030000000001");
}

TEST(CompressedText, UnpackingKeepsWhatWasProduced) {
    const std::string text = randomBytes(200, 3) + repeatedLine(800);
    ASSERT_EQ(text.size(), 1000u);
    std::string stream;
    CompressText(text, 2000, stream);
    std::string damaged = stream.substr(0, stream.size() / 2);
    const std::vector<std::string> expected =
        python({{"zlib.compress(d)", text},
                {"zlib.decompressobj().decompress(d, 600)", stream},
                {"zlib.decompressobj().decompress(d)", damaged}});
    EXPECT_EQ(stream, expected[0]);

    std::string whole;
    UncompressText(stream, 4000, whole);
    EXPECT_TRUE(whole == text);

    // A buffer smaller than the text gives exactly its first bytes.
    std::string cut;
    UncompressText(stream, 600, cut);
    EXPECT_EQ(cut, expected[1]);
    EXPECT_EQ(cut.size(), 600u);

    // A damaged stream gives its good prefix, and no box.
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    std::string prefix;
    UncompressText(damaged, 4000, prefix);
    EXPECT_FALSE(prefix.empty());
    EXPECT_EQ(prefix, expected[2]);
    std::string garbage;
    UncompressText("not a zlib stream", 100, garbage);
    EXPECT_EQ(garbage, "");
    UncompressText(stream, -5, garbage);
    EXPECT_EQ(garbage, "");
    EXPECT_TRUE(ui.shown.empty());

    // The input may be the result variable itself.
    std::string inPlace = stream;
    UncompressText(inPlace, 1000, inPlace);
    EXPECT_TRUE(inPlace == text);
}

TEST(CompressedText, TooSmallABufferWarnsAndGivesNothing) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    std::string packed = "left over";
    CompressText("", 2, packed);
    EXPECT_EQ(packed, "");
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, "warning");
    EXPECT_EQ(ui.shown[0].caption, "WARNING");
    EXPECT_EQ(ui.shown[0].text, "Erro -5 em compacta\xE7\xE3o");

    // Twice a short text's length is below what zlib needs: the same warning.
    CompressText("abc", 6, packed);
    EXPECT_EQ(packed, "");
    CompressText("abc", -1, packed);
    EXPECT_EQ(packed, "");
    EXPECT_EQ(ui.shown.size(), 3u);
}

// Cut and damaged streams and plain random bytes: never more than the buffer,
// and a stream cut short gives a prefix of its text.
TEST(CompressedText, CutAndDamagedStreamsStayWithinTheBuffer) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    std::mt19937 gen(8123);
    const std::string text = randomBytes(300, 11) + repeatedLine(1200);
    std::string stream;
    CompressText(text, 4000, stream);
    ASSERT_FALSE(stream.empty());
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        std::string back;
        UncompressText(stream.substr(0, cut), 4000, back);
        ASSERT_EQ(text.compare(0, back.size(), back), 0) << cut;
    }
    const int rounds = testing_support::fuzzRounds(3000);
    for (int round = 0; round < rounds; ++round) {
        const std::string data = round % 3 == 2 ? testing_support::randomBytes(gen, gen() % 200)
                                                : testing_support::damageBytes(gen, stream, "\x78\x9C\x00\xFF");
        const auto bufferSize = static_cast<std::int32_t>(gen() % 3000) - 10;
        std::string back = "left over";
        UncompressText(data, bufferSize, back);
        ASSERT_LE(back.size(), static_cast<std::size_t>(std::max(bufferSize, 0))) << round;
    }
    EXPECT_TRUE(ui.shown.empty());
}

namespace {

// What zlib's one-call functions give into a buffer of `bufferSize` bytes:
// the stream (empty) and zlib's code, and the bytes inflated before the end,
// an error or a full buffer.
std::pair<std::string, int> oneCallPack(const std::string& text, std::int32_t bufferSize) {
    std::string out(static_cast<std::size_t>(std::max(bufferSize, 0)), '\0');
    uLongf produced = static_cast<uLongf>(out.size());
    const int code = ::compress(reinterpret_cast<Bytef*>(out.data()), &produced,
                                reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    if (code != Z_OK) return {"", code};
    out.resize(produced);
    return {out, code};
}

std::string oneCallUnpack(const std::string& data, std::int32_t bufferSize) {
    std::string out(static_cast<std::size_t>(std::max(bufferSize, 0)), '\0');
    uLongf produced = static_cast<uLongf>(out.size());
    ::uncompress(reinterpret_cast<Bytef*>(out.data()), &produced, reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size()));
    out.resize(std::min<std::size_t>(produced, out.size()));
    return out;
}

// A text of one of the kinds records hold: random bytes, a repeated line,
// or both.
std::string textOfKind(std::mt19937& gen, std::size_t size) {
    switch (gen() % 3) {
        case 0: return testing_support::randomBytes(gen, size);
        case 1: return repeatedLine(size);
        default: return testing_support::randomBytes(gen, size / 3) + repeatedLine(size - size / 3);
    }
}

}  // namespace

// Texts packed and unpacked one after another on one thread reuse zlib's
// state: whatever the text before left in it (a stream cut short by a full
// buffer, a damaged stream, a larger text), each gives exactly what zlib's
// one-call functions give, warning included.
TEST(CompressedText, EachTextGivesWhatZlibsOneCallFunctionsGive) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    struct Case {
        const char* name;
        std::string text;
        std::int32_t packBuffer, unpackBuffer;
    };
    std::mt19937 largeGen(5);
    const std::string large = textOfKind(largeGen, 300 * 1024);
    const std::vector<Case> table = {
        {"empty", "", 64, 64},
        {"empty, no room", "", 0, 0},
        {"incompressible", randomBytes(4096, 9), 5000, 4096},
        {"incompressible, no room for the stream", randomBytes(4096, 9), 4096, 4096},
        {"large", large, static_cast<std::int32_t>(compressBound(large.size())), static_cast<std::int32_t>(large.size())},
        {"large, half the room to unpack", large, 400 * 1024, static_cast<std::int32_t>(large.size() / 2)},
        {"short", "REG;0001", 100, 8},
        {"short, negative buffers", "REG;0001", -3, -3},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        const std::size_t warned = ui.shown.size();
        std::string packed = "left over";
        CompressText(c.text, c.packBuffer, packed);
        const auto [expected, code] = oneCallPack(c.text, c.packBuffer);
        EXPECT_TRUE(packed == expected);
        if (code == Z_OK) {
            EXPECT_EQ(ui.shown.size(), warned);
        } else {
            ASSERT_EQ(ui.shown.size(), warned + 1);
            EXPECT_EQ(ui.shown.back().text, "Erro " + std::to_string(code) + " em compacta\xE7\xE3o");
        }
        const std::string stream = oneCallPack(c.text, static_cast<std::int32_t>(compressBound(c.text.size()))).first;
        std::string back;
        UncompressText(stream, c.unpackBuffer, back);
        EXPECT_TRUE(back == oneCallUnpack(stream, c.unpackBuffer));
        UncompressText(stream.substr(0, stream.size() * 2 / 3), c.unpackBuffer, back);
        EXPECT_TRUE(back == oneCallUnpack(stream.substr(0, stream.size() * 2 / 3), c.unpackBuffer));
    }

    // Random texts, buffers and damage, in an order that leaves every kind of
    // state behind for the next text.
    std::mt19937 gen(2024);
    const int rounds = testing_support::fuzzRounds(2000);
    for (int round = 0; round < rounds; ++round) {
        const std::size_t size = gen() % 8 == 0 ? gen() % 70000 : gen() % 600;
        const std::string text = textOfKind(gen, size);
        const auto bound = static_cast<std::int32_t>(compressBound(size));
        const std::int32_t packBuffer = gen() % 4 == 0 ? static_cast<std::int32_t>(gen() % (bound + 1)) : bound;
        const std::size_t warned = ui.shown.size();
        std::string packed;
        CompressText(text, packBuffer, packed);
        const auto [expected, code] = oneCallPack(text, packBuffer);
        ASSERT_TRUE(packed == expected) << round;
        ASSERT_EQ(ui.shown.size(), warned + (code == Z_OK ? 0 : 1)) << round;
        const std::string stream = code == Z_OK ? packed : oneCallPack(text, bound).first;
        const std::string data = gen() % 2 ? stream : testing_support::damageBytes(gen, stream, "\x78\x9C\x00\xFF");
        const auto unpackBuffer = static_cast<std::int32_t>(gen() % 3 == 0 ? gen() % (size + 2) : size + gen() % 3);
        std::string back;
        UncompressText(data, unpackBuffer, back);
        ASSERT_TRUE(back == oneCallUnpack(data, unpackBuffer)) << round;
    }
}

// Each thread has its own state: texts packed on several threads at once
// come back whole.
TEST(CompressedText, ThreadsPackAndUnpackAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (unsigned t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            std::mt19937 gen(t);
            for (int i = 0; i < 300; ++i) {
                const std::string text = textOfKind(gen, gen() % 3000);
                std::string packed, back;
                CompressText(text, static_cast<std::int32_t>(compressBound(text.size())), packed);
                UncompressText(packed, static_cast<std::int32_t>(text.size()), back);
                if (packed != oneCallPack(text, static_cast<std::int32_t>(compressBound(text.size()))).first ||
                    back != text)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}
