#pragma once
// The ways a program writes a name a user gave, for the tests of which links
// such a write follows: a stream made or emptied, a save replacing the file
// whole, an append. Each returns "" when it wrote `text`, else why not.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"

namespace testing_support {

struct NameWriter {
    const char* what;
    std::string (*write)(const std::string& path, const std::string& text);
};

inline std::string streamWrite(const std::string& path, const std::string& text) {
    std::string why;
    std::FILE* f = platform::openNameStream(path, "wb", platform::NameKinds::FilesOnly, &why);
    if (!f) return why.empty() ? "not opened" : why;
    const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && wrote ? "" : "not written";
}

inline std::string saveWhole(const std::string& path, const std::string& text) {
    std::string why;
    return platform::replaceFileWith(path, text, why) ? "" : why.empty() ? "not saved" : why;
}

inline std::string appendTo(const std::string& path, const std::string& text) {
    std::string why;
    return platform::appendWhole(path, text, why) ? "" : why.empty() ? "not appended" : why;
}

inline const std::vector<NameWriter> kNameWriters = {
    {"a stream made or emptied", streamWrite},
    {"a save replacing the file", saveWhole},
    {"an append", appendTo},
};

}  // namespace testing_support
