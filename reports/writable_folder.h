#pragma once
// The folder in which the report preview writes a PDF it then opens for the
// user: the first folder of a fixed list on which the user holds full access.
#include <string>

namespace reports {

// The user's documents folder (USERPROFILE, else HOME, + "/Documents/"), the
// common documents and the common desktop folders of the machine hive, the
// temporary folder; the first one that exists with full access, with a
// trailing "/"; "" when none qualifies (the caller says so and writes
// nothing). An empty registry value or environment variable gives no
// candidate.
std::string FindWritableFolder();
// The folder as given when it exists and the user holds full access on it, else "".
std::string IsFolderWritable(const std::string& folder);

}  // namespace reports
