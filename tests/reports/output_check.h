#pragma once
// The outside checks of the report outputs (tests/fixtures/reports/
// output_check.py): qpdf, poppler, Python's zlib and struct, emf2svg-conv
// and Pillow.
#include <string>
#include <vector>

namespace reports_test {

// The script's output for one command and its arguments.
std::string OutputCheck(const std::vector<std::string>& args);
// The value after "key=" on a line of the output; "" when absent.
std::string OutputValue(const std::string& output, const std::string& key);
// The value of a "Name:   value" line of pdfinfo's output, trimmed.
std::string InfoField(const std::string& info, const std::string& name);
// The number in a JSON summary after "\"key\": "; -1 when absent.
long long JsonNumber(const std::string& json, const std::string& key);

}  // namespace reports_test
