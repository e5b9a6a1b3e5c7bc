// A stand-in host application for the device browser's "Apply": it owns a
// window of class "TFTS" on the expression channel and answers like a host
// spreadsheet with a current row and named cells per row.
//
//   "PLANILHA.LINHA"                  -> the current row
//   "PLANILHA.TEXTO(NAME,row)"        -> the text of cell NAME of that row (0 when empty)
//   "PLANILHA.TEXTO(NAME,row,value)"  -> stores the value, answers it
// Anything else (a request it cannot parse, a wrong message, no request) is
// answered with 0. Cell names are compared without case.
//
// Usage: testhost [--log FILE] [--row N] [--cell NAME,ROW,VALUE]...
//                 [--delay-ms N] [--answer-zero] [--class NAME]
//   --log FILE      append every request as one line (also BB_TEST_HOST_LOG);
//                   control characters and "\" are written as \xNN, a message
//                   without request as <none>
//   --delay-ms N    wait N ms before each answer (a busy host)
//   --answer-zero   answer every request with 0
// It prints "READY <socket>" when it listens. Commands on standard input:
//   row N | set NAME ROW VALUE | show | quit
// The end of standard input ends the host too; so do SIGINT and SIGTERM. The
// socket is removed on every one of these ways out.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/processes/local_channel.h"
#include "platform/base/text1252.h"

namespace {

constexpr std::uint32_t kHostMessage = 0x0403;
constexpr std::uint32_t kHostMessageParam = 771;

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

struct Sheet {
    long row = 1;
    std::map<std::pair<std::string, long>, std::string> cells;  // (NAME, row) -> text

    std::string get(const std::string& name, long r) const {
        auto it = cells.find({platform::upperText(name), r});
        return it == cells.end() ? std::string() : it->second;
    }
    void set(const std::string& name, long r, const std::string& value) {
        cells[{platform::upperText(name), r}] = value;
    }
};

std::string trim(std::string s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool parseLong(const std::string& text, long& out) {
    std::string t = trim(text);
    if (t.empty()) return false;
    if (t.front() == '+') t.erase(0, 1);
    long v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return false;
    out = v;
    return true;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void logLine(const std::string& file, const std::string& line) {
    if (file.empty()) return;
    if (std::FILE* f = std::fopen(file.c_str(), "ab")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

// Evaluates one request; false means "answer 0".
bool evaluate(Sheet& sheet, const std::string& request, std::string& answer) {
    if (request.empty()) return false;
    std::string upper = platform::upperText(request);
    if (upper == "PLANILHA.LINHA") {
        answer = std::to_string(sheet.row);
        return true;
    }
    const std::string prefix = "PLANILHA.TEXTO(";
    if (upper.compare(0, prefix.size(), prefix) != 0 || request.back() != ')') return false;
    std::string inner = request.substr(prefix.size(), request.size() - prefix.size() - 1);
    // A plain evaluator: the arguments are what stands between the commas.
    std::vector<std::string> args;
    size_t pos = 0;
    for (;;) {
        size_t comma = inner.find(',', pos);
        args.push_back(inner.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    long row = 0;
    if (args.size() < 2 || args.size() > 3 || trim(args[0]).empty() || !parseLong(args[1], row)) return false;
    if (args.size() == 2) {
        answer = sheet.get(trim(args[0]), row);
        return !answer.empty();
    }
    sheet.set(trim(args[0]), row, args[2]);
    answer = args[2];
    return !answer.empty();
}

void show(const Sheet& sheet) {
    std::printf("row %ld\n", sheet.row);
    for (const auto& [key, value] : sheet.cells) std::printf("%s %ld %s\n", key.first.c_str(), key.second, value.c_str());
    std::fflush(stdout);
}

// One command line from standard input; false ends the host.
bool command(Sheet& sheet, const std::string& line) {
    std::string t = trim(line);
    if (t == "quit") return false;
    if (t == "show") {
        show(sheet);
    } else if (t.compare(0, 4, "row ") == 0) {
        long r;
        if (parseLong(t.substr(4), r)) sheet.row = r;
    } else if (t.compare(0, 4, "set ") == 0) {
        std::string rest = t.substr(4);
        size_t a = rest.find(' ');
        size_t b = a == std::string::npos ? a : rest.find(' ', a + 1);
        long r;
        if (a != std::string::npos && parseLong(rest.substr(a + 1, b == std::string::npos ? b : b - a - 1), r))
            sheet.set(rest.substr(0, a), r, b == std::string::npos ? std::string() : rest.substr(b + 1));
    } else if (!t.empty()) {
        std::fprintf(stderr, "testhost: unknown command: %s\n", t.c_str());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Sheet sheet;
    std::string logFile;
    if (const char* env = std::getenv("BB_TEST_HOST_LOG")) logFile = env;
    std::string className = "TFTS";
    long delayMs = 0;
    bool answerZero = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "testhost: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--log") logFile = next();
        else if (a == "--row") parseLong(next(), sheet.row);
        else if (a == "--delay-ms") parseLong(next(), delayMs);
        else if (a == "--answer-zero") answerZero = true;
        else if (a == "--class") className = next();
        else if (a == "--cell") {
            std::string spec = next();
            size_t c1 = spec.find(','), c2 = c1 == std::string::npos ? c1 : spec.find(',', c1 + 1);
            long r;
            if (c2 == std::string::npos || !parseLong(spec.substr(c1 + 1, c2 - c1 - 1), r)) {
                std::fprintf(stderr, "testhost: --cell wants NAME,ROW,VALUE\n");
                return 2;
            }
            sheet.set(spec.substr(0, c1), r, spec.substr(c2 + 1));
        } else {
            std::fprintf(stderr, "testhost: unknown option %s\n", a.c_str());
            return 2;
        }
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        platform::ChannelWindow window(className);
        std::printf("READY %s\n", window.socketPath().c_str());
        std::fflush(stdout);

        auto handler = [&](const platform::ChannelMessage& msg) {
            platform::ChannelResult result;
            if (msg.message != kHostMessage || msg.lParam != kHostMessageParam) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "<message 0x%X %u>", msg.message, msg.lParam);
                logLine(logFile, buf);
                return result;
            }
            logLine(logFile, msg.hasText ? escaped(msg.text) : "<none>");
            if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            std::string answer;
            if (msg.hasText && !answerZero && evaluate(sheet, msg.text, answer)) {
                result.hasText = true;
                result.text = answer;
            }
            return result;
        };

        std::string pending;
        bool stdinOpen = true;
        while (!gStop) {
            pollfd fds[2] = {{window.fd(), POLLIN, 0}, {0, POLLIN, 0}};
            int n = ::poll(fds, stdinOpen ? 2 : 1, 200);
            if (n < 0) continue;  // a signal: the loop condition decides
            if (fds[0].revents & POLLIN) window.serve(handler);
            if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[512];
                ssize_t got = ::read(0, buf, sizeof buf);
                if (got <= 0) break;  // end of input ends the host
                pending.append(buf, static_cast<size_t>(got));
                size_t nl;
                bool keep = true;
                while (keep && (nl = pending.find('\n')) != std::string::npos) {
                    keep = command(sheet, pending.substr(0, nl));
                    pending.erase(0, nl + 1);
                }
                if (!keep) break;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "testhost: %s\n", e.what());
        return 1;
    }
    return 0;
}
