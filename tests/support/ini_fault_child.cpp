// The INI writes of the fault-injection and stress tests.
//
// Without arguments it is a trial server of fault_child_server.h (started
// under the write-failure shim, fault_shim.c): a trial's arguments are
// FILE SECTION KEY VALUE; it writes that one key (IniFile::WriteString) and
// exits 0 when the write reported success, 1 when it reported a failure.
//
// With "writer FILE WRITER FIRST" it writes in a loop until it is killed:
// value i (from FIRST on) of the key WRITER in the section "own", and every
// fifth time the key "shared" of the section "shared" (sharedValue). Each
// write is announced before it starts and reported once it returned, as a
// line on its standard output, written in one write (a pipe shared by
// several writers keeps such lines whole):
//   "A <writer> <i>" / "R <writer> <i>"  the own key
//   "S <writer> <i>" / "T <writer> <i>"  the shared key
//   "F <writer> <i> <text>"              a write that reported a failure
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/ini_file.h"
#include "tests/support/fault_child_server.h"
#include "tests/support/ini_fault_child.h"

namespace {

int writeOperation(const std::vector<std::string>& args, const std::function<void()>& started) {
    if (args.size() < 4) return 2;
    foundation::IniFile ini(args[0]);
    started();
    try {
        ini.WriteString(args[1], args[2], args[3]);
        return 0;
    } catch (const foundation::IniFileError&) {
        return 1;
    }
}

void say(const std::string& line) {
    const std::string text = line + "\n";
    ssize_t ignored = ::write(1, text.data(), text.size());
    (void)ignored;
}

int writeInALoop(const std::string& file, const std::string& writer, long first) {
    foundation::IniFile ini(file);
    for (long i = first;; ++i) {
        const bool shared = i % 5 == 0;
        const std::string tag = writer + " " + std::to_string(i);
        say((shared ? "S " : "A ") + tag);
        try {
            if (shared)
                ini.WriteString("shared", "shared", testing_support::sharedValue(writer, i));
            else
                ini.WriteString("own", writer, std::to_string(i));
            say((shared ? "T " : "R ") + tag);
        } catch (const foundation::IniFileError& e) {
            say("F " + tag + " " + e.what());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "writer") return writeInALoop(argv[2], argv[3], std::atol(argv[4]));
    return testing_support::serveFaultTrials(writeOperation);
}
