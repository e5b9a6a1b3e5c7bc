#pragma once
// The string lists a table keeps (declarations, captions, names, queries...):
// lines of 8-bit text. The text form ends every line with CR LF; reading text
// splits at CR LF, LF or CR, and a final line break adds no empty line.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace database {

class TStringList {
public:
    std::vector<std::string> lines;

    int Count() const { return static_cast<int>(lines.size()); }
    bool Empty() const { return lines.empty(); }
    std::string& operator[](int i) { return lines.at(static_cast<std::size_t>(i)); }
    const std::string& operator[](int i) const { return lines.at(static_cast<std::size_t>(i)); }
    void Add(std::string line) { lines.push_back(std::move(line)); }
    void Delete(int i) { lines.erase(lines.begin() + i); }
    void Clear() { lines.clear(); }
    // Every line followed by CR LF.
    std::string Text() const;
    void SetText(std::string_view text);
    // The first line equal to `text` ignoring case (1252 folding); -1 when none.
    int IndexOf(std::string_view text) const;
    bool operator==(const TStringList& other) const { return lines == other.lines; }
};

}  // namespace database
