#pragma once
// Folders the tests work with.
#include <set>
#include <string>

namespace testing_support {

// The repository's tests/fixtures/ folder, with a trailing "/".
std::string fixturesFolder();
// The shared outside-data folder next to the repository, or "" when absent.
std::string sharedFixturesFolder();
// The bytes of a damaged file of the shared hostile/ fixtures: the shared
// folder's when it is there, else the copy in tests/fixtures/hostile/; ""
// when neither holds it.
std::string hostileFixtureBytes(const std::string& name);
// A fresh empty folder under the system's temporary folder, with a trailing "/".
std::string makeTempFolder(const std::string& tag);
// A folder made elsewhere (a memory file system), removed with the ones above
// when the test program ends.
void removeWhenTestsEnd(const std::string& folder);
// The system's Python 3 when there is one ("/usr/bin/python3"): it starts
// much faster than a version manager's shim, and it sees the Debian modules
// the tests use. Else "python3" from the PATH.
std::string pythonCommand();
// A file's bytes exactly as stored; "" when it is missing or unreadable.
std::string readFileBytes(const std::string& path);
// The file made (or replaced) with exactly these bytes; a test failure is
// added when it cannot be written.
void writeFileBytes(const std::string& path, const std::string& bytes);
// The same, saying whether it was written whole (for forked children, whose
// test failures the parent never sees).
bool fileWritten(const std::string& path, const std::string& bytes);
// What a shell command prints on its standard output; "" when it cannot
// start. Its exit code goes to `exitCode` (-1: it did not exit). A command
// that does not end within the tests' limit for a child fails the test and
// is killed.
std::string outputOf(const std::string& command, int* exitCode = nullptr);
// The names in a folder, in order; empty when it cannot be listed.
std::set<std::string> namesIn(const std::string& folder);

}  // namespace testing_support
