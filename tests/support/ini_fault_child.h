#pragma once
// What the INI writers of ini_fault_child.cpp write, for the tests that
// check the file against it.
#include <string>

namespace testing_support {

// The value writer `writer` gives the shared key at its write `i`: long
// enough to span several blocks of the file's bytes, so that a write torn
// or mixed with another shows.
inline std::string sharedValue(const std::string& writer, long i) {
    std::string value = writer + ":" + std::to_string(i) + ":";
    for (int k = 0; value.size() < 3000; ++k) value += static_cast<char>('a' + (i + k) % 26);
    return value;
}

}  // namespace testing_support
