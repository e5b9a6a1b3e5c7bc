#pragma once
// Layout files for the tests, made by Python's struct (layout_records.py), so
// that the reader is checked against a writer nobody here wrote in C++.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace reports_test {

using FieldValue = std::variant<long long, std::string>;
// One object record: field name (see layout_records.py) and value.
using FixtureObject = std::vector<std::pair<std::string, FieldValue>>;

// Writes the layout to `path`; `tail` adds that many bytes of a partial record.
void MakeLayout(const std::string& path, std::int32_t height, const std::vector<FixtureObject>& objects,
                int tail = 0);
// The JSON lines layout_records.py prints for a layout: the header first.
std::vector<std::string> DumpLayout(const std::string& path);
// The value of a field in one JSON line written by layout_records.py.
std::string JsonField(const std::string& line, const std::string& field);

}  // namespace reports_test
