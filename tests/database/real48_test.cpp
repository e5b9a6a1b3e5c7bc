// Real48 and Extended conversions against reference bytes produced by the Free
// Pascal compiler (tests/fixtures/real48_extended_reference.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/real48.h"
#include "tests/support/test_paths.h"

namespace {

// Turns hex into bytes two digits at a time; a trailing odd digit is dropped, and std::stoi throws
// on a pair that is not hex.
std::vector<std::uint8_t> hexBytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Reads the bytes as a double in machine byte order, so the fixture's hex must give the double's
// bytes as stored in memory, at least 16 digits.
double doubleFromHex(const std::string& hex) {
    auto b = hexBytes(hex);
    double d;
    std::memcpy(&d, b.data(), 8);
    return d;
}

// One fixture row: the input double, its 6 Real48 bytes, the value read back from them and its 10
// Extended bytes.
struct Reference {
    double value;
    std::vector<std::uint8_t> real48;
    double decoded;  // what the Pascal run time reads back from those 6 bytes
    std::vector<std::uint8_t> extended;
};

// Lines that are empty or start with '#' are skipped; each other line holds four
// whitespace-separated tokens, and the last three lose a fixed-length label (7, 8 and 9
// characters) before their hex.
std::vector<Reference> loadReference() {
    std::ifstream in(testing_support::fixturesFolder() + "real48_extended_reference.txt");
    std::vector<Reference> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string value, r48, dec, ext;
        s >> value >> r48 >> dec >> ext;
        rows.push_back({doubleFromHex(value), hexBytes(r48.substr(7)), doubleFromHex(dec.substr(8)),
                        hexBytes(ext.substr(9))});
    }
    return rows;
}

TEST(Real48, MatchesFreePascalBytesBothWays) {
    auto rows = loadReference();
    // Asks for at least 15 rows, so a missing or empty fixture file fails instead of passing with
    // nothing checked.
    ASSERT_GE(rows.size(), 15u);
    for (const auto& r : rows) {
        std::uint8_t bytes[6];
        database::DoubleToReal48(r.value, bytes);
        EXPECT_EQ(0, std::memcmp(bytes, r.real48.data(), 6)) << r.value;
        // Compares with the decoded value, not the input, since 6 bytes hold fewer mantissa bits
        // than a double.
        EXPECT_EQ(r.decoded, database::Real48ToDouble(r.real48.data())) << r.value;
    }
}

TEST(Real48, OutOfRangeValuesStayInsideTheSixBytes) {
    // Bytes 6 and 7 are guards set to 0xAA: a conversion writing past its 6 bytes would change
    // byte 6.
    std::uint8_t b[8] = {0, 0, 0, 0, 0, 0, 0xAA, 0xAA};
    // 1e300 is past Real48's range: it saturates with the exponent byte at 0xFF and reads back
    // above 1.7e38, and negative infinity likewise below -1.7e38.
    database::DoubleToReal48(1e300, b);
    EXPECT_EQ(0xFF, b[0]);
    EXPECT_GT(database::Real48ToDouble(b), 1.7e38);
    EXPECT_EQ(0xAA, b[6]);
    database::DoubleToReal48(-INFINITY, b);
    EXPECT_LT(database::Real48ToDouble(b), -1.7e38);
    // A value too small for Real48 and a NaN both read back as 0.
    database::DoubleToReal48(1e-300, b);
    EXPECT_EQ(0.0, database::Real48ToDouble(b));
    database::DoubleToReal48(NAN, b);
    EXPECT_EQ(0.0, database::Real48ToDouble(b));
}

TEST(Extended, MatchesFreePascalBytesAndTheX87) {
    for (const auto& r : loadReference()) {
        std::uint8_t bytes[10];
        database::DoubleToExtended(r.value, bytes);
        EXPECT_EQ(0, std::memcmp(bytes, r.extended.data(), 10)) << r.value;
        // Extended holds every double exactly, so reading back gives the input itself, unlike
        // Real48.
        EXPECT_EQ(r.value, database::ExtendedToDouble(r.extended.data()));
    }
    // The machine's own 80-bit long double is a second, independent oracle.
    for (double v : std::initializer_list<double>{5e-324, -2.2250738585072014e-308, 1.7976931348623157e308, static_cast<double>(INFINITY), -0.0}) {
        long double x = v;
        std::uint8_t machine[16] = {};
        std::memcpy(machine, &x, 10);
        std::uint8_t ours[10];
        database::DoubleToExtended(v, ours);
        EXPECT_EQ(0, std::memcmp(ours, machine, 10)) << v;
        // The sign is checked on its own because -0.0 == 0.0, so EXPECT_EQ alone would miss a lost
        // sign.
        EXPECT_EQ(std::signbit(v), std::signbit(database::ExtendedToDouble(ours)));
        EXPECT_EQ(v, database::ExtendedToDouble(ours));
    }
    // 1/3 as a long double has more mantissa bits than a double holds; ExtendedToDouble must round
    // it the same way a cast does.
    long double third = 1.0L / 3.0L;
    std::uint8_t raw[16] = {};
    std::memcpy(raw, &third, 10);
    EXPECT_EQ(static_cast<double>(third), database::ExtendedToDouble(raw));
    std::uint8_t nan[10];
    // NaN must survive both conversions as NaN; no byte pattern is fixed for it.
    database::DoubleToExtended(NAN, nan);
    EXPECT_TRUE(std::isnan(database::ExtendedToDouble(nan)));
}

}  // namespace
