#pragma once
// Folders the tests work with.
#include <string>

namespace testing_support {

// The repository's tests/fixtures/ folder, with a trailing "/".
std::string fixturesFolder();
// The shared outside-data folder next to the repository, or "" when absent.
std::string sharedFixturesFolder();
// A fresh empty folder under the system's temporary folder, with a trailing "/".
std::string makeTempFolder(const std::string& tag);

}  // namespace testing_support
