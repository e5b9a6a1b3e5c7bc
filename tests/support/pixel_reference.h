#pragma once
// Drawings compared with hashes of how they looked before a change: one hash
// per case in a fixture file, written anew when BB_WRITE_CLIP_REFERENCE is set.
#include <gtest/gtest.h>

#include <QImage>
#include <QtGlobal>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

// FNV-1a over the image's pixel bytes (32-bit images).
inline std::uint64_t imageHash(const QImage& image) {
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int i = 0; i < image.width() * 4; ++i) {
            h ^= row[i];
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Compares the hashes with those stored at `path` (the first ten cases that
// differ fail, with their descriptions), or writes them there and skips.
inline void checkAgainstReference(const std::string& path, const std::vector<std::uint64_t>& hashes,
                                  const std::vector<std::string>& texts) {
    if (qEnvironmentVariableIsSet("BB_WRITE_CLIP_REFERENCE")) {
        std::ofstream out(path);
        for (std::uint64_t h : hashes) out << std::hex << h << "\n";
        GTEST_SKIP() << "reference written";
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::vector<std::uint64_t> expected;
    std::uint64_t h;
    while (in >> std::hex >> h) expected.push_back(h);
    ASSERT_EQ(expected.size(), hashes.size());
    int failures = 0;
    for (size_t i = 0; i < hashes.size() && failures < 10; ++i)
        if (hashes[i] != expected[i]) {
            ++failures;
            ADD_FAILURE() << "case " << i << ": " << texts[i];
        }
}

}  // namespace testing_support
