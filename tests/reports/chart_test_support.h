#pragma once
// Shared helpers of the chart tests: a chart on its own, and the Python peers.
#include "foundation/tool_runner.h"
#include "reports/chart_model.h"
#include "tests/support/test_paths.h"

#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace chart_tests {

inline std::unique_ptr<reports::TLGraf> newChart() { return std::make_unique<reports::TLGraf>(nullptr); }

// The output of a fixture script run with the system's Python.
inline std::string runPython(const std::string& script, const std::string& args) {
    return foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() +
                                     script + " " + args);
}

// "key=value" lines as a map.
inline std::map<std::string, std::string> keyValues(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

}  // namespace chart_tests
