#pragma once
// What the ZIP tests share: files written and made by outside programs
// (Info-ZIP's zip, Python's zipfile), and a recorder of the reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/tool_runner.h"
#include "foundation/zip_extract.h"
#include "tests/support/test_paths.h"

namespace zip_testing {

inline void putFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing_support::writeFileBytes(path, bytes);
}

inline std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

inline std::string textBytes(std::size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + " of some text to pack\n";
    s.resize(n);
    return s;
}

// A shell command line (through /bin/sh, in `folder`).
inline std::string shell(const std::string& folder, const std::string& command) {
    return foundation::RunAndCapture("/bin/sh -c \"cd '" + folder + "' && " + command + "\"");
}

// Runs a Python script (zipfile is imported) with `folder` as its working folder.
inline void python(const std::string& folder, const std::string& script) {
    putFile(folder + "make.py", "import os, sys, zipfile, io, zlib, struct\n" + script);
    shell(folder, testing_support::pythonCommand() + " make.py");
}

// Records the reports of an extraction; byte reports are summed.
struct Reports {
    std::vector<std::int32_t> codes;
    std::vector<std::string> names;
    std::vector<foundation::ZipReportRecord> records;
    std::int64_t bytes = 0;
    foundation::ZipReportCallback callback() {
        return [this](std::int32_t code, foundation::ZipReportRecord& r) {
            const std::int32_t recordCode = r.code;  // a copy: the packed field is not aligned
            if (code >= 0) {
                bytes += code;
                EXPECT_EQ(recordCode, foundation::kZipReportBytes);
                return;
            }
            EXPECT_EQ(recordCode, code);
            codes.push_back(code);
            names.push_back(r.name);
            records.push_back(r);
        };
    }
};

}  // namespace zip_testing
