/*
 * Finds the folders and files the tests read: fixtures in the source tree or the shared folder,
 * and the Python command. Also makes temporary folders, runs shell commands and reads and writes
 * whole files. Each folder from makeTempFolder or removeWhenTestsEnd is registered in one
 * function-local TempFolders. Its destructor removes them all at static destruction, when the
 * program ends.
 */
#include "tests/support/test_paths.h"
#include "tests/support/child_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {
// BB_SOURCE_DIR, when set, wins over the source folder fixed at build time.
std::string sourceDir() {
    const char* s = std::getenv("BB_SOURCE_DIR");
    return s ? std::string(s) : std::string(BB_DEFAULT_SOURCE_DIR);
}
}  // namespace

std::string pythonCommand() {
    // The static runs the existence check once, on the first call; later calls reuse that choice.
    static const std::string command =
        std::filesystem::exists("/usr/bin/python3") ? std::string("/usr/bin/python3") : std::string("python3");
    return command;
}

std::string fixturesFolder() { return sourceDir() + "/tests/fixtures/"; }

std::string sharedFixturesFolder() {
    std::string path = sourceDir() + "/../shared/fixtures/";
    return std::filesystem::is_directory(path) ? path : std::string();
}

std::string hostileFixtureBytes(const std::string& name) {
    const std::string shared = sharedFixturesFolder();
    // The shared copy is used only when that exact file exists there; otherwise the local copy is
    // read, and readFileBytes gives "" if that is missing too.
    if (!shared.empty() && std::filesystem::exists(shared + "hostile/" + name))
        return readFileBytes(shared + "hostile/" + name);
    return readFileBytes(fixturesFolder() + "hostile/" + name);
}

namespace {
// The folders this test program made, removed when it ends (only by the
// process that made them: a forked child must not take its parent's folders).
class TempFolders {
public:
    void add(const std::string& folder) {
        std::lock_guard<std::mutex> lock(lock_);
        folders_.push_back(folder);
    }
    ~TempFolders() {
        // owner_ is the pid when the static was built, so a forked child that inherits this object
        // removes nothing.
        if (::getpid() != owner_) return;
        for (const std::string& f : folders_) {
            std::error_code ec;
            // The error_code overload keeps a failed removal from throwing out of a destructor at
            // exit.
            std::filesystem::remove_all(f, ec);
        }
    }

private:
    std::mutex lock_;
    std::vector<std::string> folders_;
    pid_t owner_ = ::getpid();
};

TempFolders& tempFolders() {
    static TempFolders folders;
    return folders;
}
}  // namespace

std::string makeTempFolder(const std::string& tag) {
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / ("bb-" + tag + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    tempFolders().add(pattern);
    return pattern + "/";
}

void removeWhenTestsEnd(const std::string& folder) { tempFolders().add(folder); }

std::string outputOf(const std::string& command, int* exitCode) {
    const ChildOutput said = childOutput([&](int out) {
        ::dup2(out, 1);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    });
    // A command ended by a signal reports -1, not a status.
    if (exitCode) *exitCode = WIFEXITED(said.status) ? WEXITSTATUS(said.status) : -1;
    return said.bytes;
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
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

bool fileWritten(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked as well, since buffered bytes are written out only when the file closes.
    return std::fclose(f) == 0 && whole;
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    if (!fileWritten(path, bytes)) ADD_FAILURE() << "cannot write " << path << " whole";
}

}  // namespace testing_support
