#pragma once
// Outside checks of output files (tests/fixtures/output_check.py): PDF
// through qpdf, poppler and Python's zlib, EMF through Python's struct and
// emf2svg-conv, BMP through struct and Pillow.
#include <string>
#include <vector>

namespace testing_support {

// The script's output for one command and its arguments.
std::string OutputCheck(const std::vector<std::string>& args);
// The value after "key=" on a line of the output; "" when absent.
std::string OutputValue(const std::string& output, const std::string& key);
// The value of a "Name:   value" line of pdfinfo's output, trimmed.
std::string InfoField(const std::string& info, const std::string& name);
// The number in a JSON summary after "\"key\": "; -1 when absent.
long long JsonNumber(const std::string& json, const std::string& key);

}  // namespace testing_support
