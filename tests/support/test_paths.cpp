#include "tests/support/test_paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

namespace {
std::string sourceDir() {
    const char* s = std::getenv("BB_SOURCE_DIR");
    return s ? std::string(s) : std::string(".");
}
}  // namespace

std::string fixturesFolder() { return sourceDir() + "/tests/fixtures/"; }

std::string sharedFixturesFolder() {
    std::string path = sourceDir() + "/../shared/fixtures/";
    return std::filesystem::is_directory(path) ? path : std::string();
}

std::string makeTempFolder(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("bb-" + tag + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern + "/";
}

std::string readFileBytes(const std::string& path) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace testing_support
