/*
 * Makes and reads layout files through the Python fixture script layout_records.py. MakeLayout
 * turns a height, a tail value and a list of objects into JSON, writes it next to the target as
 * path + ".json", runs the script's write command and removes the JSON afterwards. DumpLayout runs
 * the dump command and returns its output line by line. JsonField then takes one field out of such
 * a line, undoing the escaping that jsonString applies on the way in.
 */
#include "tests/reports/layout_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "foundation/general_utils.h"
#include "foundation/tool_runner.h"
#include "tests/support/test_paths.h"

namespace reports_test {

namespace {

std::string jsonString(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string script() { return testing_support::fixturesFolder() + "reports/layout_records.py"; }

}  // namespace

// Each object is a list of key-value pairs kept in order; a value holding a long long is written
// as a bare number, any other as a quoted string.
void MakeLayout(const std::string& path, std::int32_t height, const std::vector<FixtureObject>& objects, int tail) {
    std::string json = "{\"height\": " + std::to_string(height) + ", \"tail\": " + std::to_string(tail) +
                       ", \"objects\": [";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i) json += ", ";
        json += "{";
        for (std::size_t k = 0; k < objects[i].size(); ++k) {
            if (k) json += ", ";
            json += jsonString(objects[i][k].first) + ": ";
            const FieldValue& v = objects[i][k].second;
            json += std::holds_alternative<long long>(v) ? std::to_string(std::get<long long>(v))
                                                         : jsonString(std::get<std::string>(v));
        }
        json += "}";
    }
    json += "]}";
    const std::string spec = path + ".json";
    testing_support::writeFileBytes(spec, json);
    const std::string output =
        foundation::RunAndCapture(testing_support::pythonCommand() + " " + script() + " write " + spec + " " + path);
    // The script writes nothing on success; if the assertion fails, the function returns at once
    // and the .json file is left in place.
    ASSERT_EQ(output, "") << "layout_records.py failed for " << path;
    std::remove(spec.c_str());
}

std::vector<std::string> DumpLayout(const std::string& path) {
    const std::string output =
        foundation::RunAndCapture(testing_support::pythonCommand() + " " + script() + " dump " + path);
    return foundation::SplitTextLines(output);
}

std::string JsonField(const std::string& line, const std::string& field) {
    const std::string key = "\"" + field + "\": ";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return "";
    std::size_t p = at + key.size();
    if (line[p] != '"') {
        const std::size_t end = line.find_first_of(",}", p);
        return line.substr(p, end - p);
    }
    std::string value;
    for (++p; p < line.size() && line[p] != '"'; ++p) {
        if (line[p] == '\\' && p + 1 < line.size()) {
            ++p;
            if (line[p] == 'u') {
                value += static_cast<char>(std::stoi(line.substr(p + 1, 4), nullptr, 16));
                p += 4;
                continue;
            }
        }
        value += line[p];
    }
    return value;
}

}  // namespace reports_test
