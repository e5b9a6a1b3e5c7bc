#pragma once
// Answers of Python for the tests to check against: any short program's
// output lines, and ctypes calling the same library functions that the
// declared-function tests call (tests/fixtures/ctypes_call.py).
#include <string>
#include <vector>

#include "foundation/tool_runner.h"
#include "tests/support/test_paths.h"

namespace python_test {

// The output of a command, line by line.
inline std::vector<std::string> outputLines(const std::string& command) {
    std::string out = foundation::RunAndCapture(command);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What `python3 -c program args...` prints, line by line (arguments without
// blanks or double quotes).
inline std::vector<std::string> pythonLines(const std::string& program, const std::vector<std::string>& args) {
    std::string command = testing_support::pythonCommand() + " -c \"" + program + "\"";
    for (const auto& a : args) command += " \"" + a + "\"";
    return outputLines(command);
}

// One line per call ("function restype type:value ..."), in order.
inline std::vector<std::string> ctypesCalls(const std::string& library, const std::vector<std::string>& calls) {
    std::string command = testing_support::pythonCommand() + " " + testing_support::fixturesFolder() + "ctypes_call.py " + library;
    for (const auto& c : calls) command += " \"" + c + "\"";
    std::vector<std::string> lines = outputLines(command);
    lines.resize(calls.size());
    return lines;
}

}  // namespace python_test
