/*
 * Runs the output_check.py fixture script with the tests' Python interpreter and picks single
 * values out of the text it prints. OutputCheck returns stdout and stderr merged. The other three
 * functions each look for one key and give "" or -1 when it is absent.
 */
#include "tests/support/output_check.h"

#include <QProcess>
#include <QStringList>
#include <charconv>

#include "tests/support/test_paths.h"

namespace testing_support {

std::string OutputCheck(const std::vector<std::string>& args) {
    QStringList arguments{QString::fromStdString(fixturesFolder() + "output_check.py")};
    for (const std::string& a : args) arguments << QString::fromStdString(a);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(pythonCommand()), arguments);
    if (!process.waitForFinished(300000)) return "output_check.py did not finish\n";
    return process.readAll().toStdString();
}

std::string OutputValue(const std::string& output, const std::string& key) {
    const std::string needle = key + "=";
    std::size_t at = 0;
    while ((at = output.find(needle, at)) != std::string::npos) {
        // A match counts only at the start of a line. For key "size", "filesize=3" is passed over
        // and "size=12\n" gives "12". On a last line with no newline, the value is the rest of the
        // text.
        if (at == 0 || output[at - 1] == '\n') {
            const std::size_t end = output.find('\n', at);
            return output.substr(at + needle.size(), end == std::string::npos ? std::string::npos : end - at - needle.size());
        }
        ++at;
    }
    return "";
}

std::string InfoField(const std::string& info, const std::string& name) {
    const std::string head = name + ":";
    std::size_t at = 0;
    while ((at = info.find(head, at)) != std::string::npos) {
        if (at == 0 || info[at - 1] == '\n') {
            std::size_t p = at + head.size();
            while (p < info.size() && info[p] == ' ') ++p;
            return info.substr(p, info.find('\n', p) - p);
        }
        ++at;
    }
    return "";
}

long long JsonNumber(const std::string& json, const std::string& key) {
    const std::string needle = "\"" + key + "\": ";
    const std::size_t at = json.find(needle);
    if (at == std::string::npos) return -1;
    long long value = -1;
    const char* p = json.data() + at + needle.size();
    // When no number follows the key, from_chars leaves value at -1. Only the first occurrence is
    // read, and exactly one space must follow the colon.
    std::from_chars(p, json.data() + json.size(), value);
    return value;
}

}  // namespace testing_support
