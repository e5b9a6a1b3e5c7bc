/*
 * Serves the process and shared-memory built-ins: a table maps five names to handlers, and
 * CallProcessBuiltin then tries the two process-lookup names. Programs start through
 * RunExternalProgram. It asks the user once per process before the first start and records a yes
 * in gAllowed. KeepProcessRunning starts or stops a program by name. Captured output and
 * shared-memory texts come back in entrada, and captured output is also kept through
 * SetStoredText.
 */
#include "script/process_builtins.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/general_utils.h"
#include "foundation/shared_memory_text.h"
#include "foundation/tool_runner.h"
#include "foundation/translation.h"
#include "platform/files/file_search.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "platform/base/text1252.h"
#include "script/value_store.h"

namespace script {
namespace {

// Set when the user confirms and cleared only through ExternalProgramsAllowed; while it is true,
// no further question is asked.
bool gAllowed = false;

// The parameters as the program's arguments, split as Windows programs split theirs.
std::vector<std::string> argumentsOf(const std::string& program, const std::string& parameters) {
    // The leading "p " gives the split a first word even when the parameters are empty, so the
    // parameters always start at index 1. That first word is then replaced by the program.
    std::vector<std::string> argv = platform::splitCommandLine("p " + parameters);
    argv[0] = program;
    return argv;
}

bool isProgram(const std::string& path) { return !platform::findExecutable(path).empty(); }

// A name without folder as the built-ins find their files: the current folder.
std::string resolved(const std::string& name) { return platform::resolveFilePath(name, platform::currentFolder()); }

std::string folderOf(const std::string& file) { return platform::folderPart(file); }

void shellExecute(BuiltinCall& c) {
    c.retorno = 0;
    const std::string a1 = c.arg(1), a2 = c.arg(2), a3 = c.arg(3);
    switch (c.np) {
        case 1:
        // One or two arguments start the program, with argument 2 as its parameters, in its own
        // folder without waiting; the answer is the text "1" or "0".
        case 2: c.entrada = RunExternalProgram(a1, a2, folderOf(a1), false) ? "1" : "0"; return;
        case 3:
            // A third argument of "1" waits for the program to end. Any other third argument
            // instead captures the output of the command line built from arguments 1 and 2, and
            // stores that output under the third argument's name when it is not empty.
            if (a3 == "1") {
                c.entrada = RunExternalProgram(a1, a2, folderOf(a1), true) ? "1" : "0";
            } else {
                std::string output;
                foundation::CaptureCommandOutput(a2.empty() ? a1 : a1 + " " + a2, output);
                c.entrada = output;
                if (!a3.empty()) SetStoredText(output, a3);
            }
            return;
        // More than three arguments give an empty text.
        default: c.entrada.clear();
    }
}

const FunctionTable& functions() {
    static const FunctionTable table = {
        {"KEEPEXECUTE",
         {false,
          [](BuiltinCall& c) {
              // The mode is on unless a third argument other than "1" is given.
              const bool mode = c.np < 3 || c.arg(3) == "1";
              c.retorno = KeepProcessRunning(c.arg(1), c.arg(2), mode) ? 1 : 0;
          }}},
        {"EXECUTECAPTURE",
         {true,
          [](BuiltinCall& c) {
              std::string output;
              foundation::CaptureCommandOutput(c.arg(1), output);
              c.entrada = output;
              // The output is also stored under the fixed name "EXECUTECAPTURE".
              SetStoredText(output, "EXECUTECAPTURE");
          }}},
        {"SHELLEXECUTE", {true, &shellExecute}},
        {"MAPFILE",
         {true,
          [](BuiltinCall& c) {
              // With two arguments, text 2 is written into the shared memory named by argument 1;
              // any other count reads that memory back. Both use the fixed size kMapFileSize.
              if (c.np == 2)
                  foundation::WriteSharedMemoryText(c.arg(1), c.arg(2), foundation::kMapFileSize);
              else
                  c.entrada = foundation::ReadSharedMemoryText(c.arg(1), foundation::kMapFileSize);
          }}},
        {"TAGFROMMAPFILE",
         {true,
          [](BuiltinCall& c) {
              c.entrada = TagFromTable(
                  foundation::ReadSharedMemoryText(foundation::kTagMapFileName, foundation::kMapFileSize), c.arg(1));
          }}},
    };
    return table;
}

}  // namespace

bool& ExternalProgramsAllowed() { return gAllowed; }

bool RunExternalProgram(const std::string& file, const std::string& parameters, const std::string& folder, bool wait) {
    if (!gAllowed) {
        if (!foundation::AskConfirmation(
                foundation::TranslatePair(kExternalProgramQuestion, kExternalProgramQuestionEnglish)))
            return false;
        gAllowed = true;
    }
    const std::string path = resolved(file);
    // The file counts when it exists relative to the current folder or is found as an executable
    // under its given name.
    if (!platform::fileExists(path) && !isProgram(file)) return false;
    platform::SpawnOptions options;
    options.workingFolder = folder.empty() ? std::string() : resolved(folder);
    options.detached = !wait;
    pid_t pid = 0;
    try {
        // Executables are spawned directly with the split arguments. Other files open with the
        // default application when not waiting, and run through xdg-open when waiting, so there is
        // a process to wait on.
        if (isProgram(file)) {
            pid = platform::spawnProcess(argumentsOf(file, parameters), platform::SpawnIo{-1, -1, -1}, options);
        } else if (!wait) {
            return platform::openWithDefaultApplication(path);
        } else {
            pid = platform::spawnProcess({"xdg-open", path}, platform::SpawnIo{-1, -1, -1}, options);
        }
    } catch (const std::system_error&) {
        // A failed spawn reports false rather than letting the exception reach the script.
        return false;
    }
    if (!wait) return true;
    // Events go on being handled (other scripts may run) while the program runs.
    while (!platform::processEnded(pid) && !QCoreApplication::closingDown()) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool KeepProcessRunning(const std::string& executable, const std::string& parameters, bool mode) {
    // KillProcessByName with false only looks the program up; with true it also stops it.
    if (!mode) return !foundation::KillProcessByName(executable, true);
    if (foundation::KillProcessByName(executable, false)) return true;
    if (!isProgram(executable)) return false;
    platform::SpawnOptions options;
    options.workingFolder = folderOf(resolved(executable));
    options.detached = true;
    try {
        platform::spawnProcess(argumentsOf(executable, parameters), platform::SpawnIo{-1, -1, -1}, options);
    } catch (const std::system_error&) {
        return false;
    }
    // Reports whether the program is found right after the spawn.
    return foundation::KillProcessByName(executable, false);
}

std::string TagFromTable(const std::string& table, const std::string& a1) {
    // Only lines ended by CR LF count.
    std::vector<std::string> lines;
    // Text after the last CR LF never becomes a line.
    for (std::size_t start = 0;;) {
        std::size_t end = table.find("\r\n", start);
        if (end == std::string::npos) break;
        lines.push_back(table.substr(start, end - start));
        start = end + 2;
    }
    // A positive number picks a line by position; anything else, including "0" or non-numeric
    // text, is looked up as a key. For "A=1\r\nB=2\r\n", "2" gives "B" and "B" gives "2". Lines
    // without '=' are compared and returned whole.
    const std::int32_t n = foundation::StrToIntDef(a1, -1);
    if (n < 1) {
        for (const std::string& line : lines) {
            const std::size_t eq = line.find('=');
            if (platform::upperText(line.substr(0, eq)) == a1) return eq == std::string::npos ? line : line.substr(eq + 1);
        }
        return {};
    }
    if (static_cast<std::size_t>(n) > lines.size()) return {};
    const std::string& line = lines[static_cast<std::size_t>(n - 1)];
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? line : platform::upperText(line.substr(0, eq));
}

bool CallProcessBuiltin(BuiltinCall& c) {
    if (CallFromTable(functions(), c.nome, c)) return true;
    if (c.nome == "PROCESSEXISTS" || c.nome == "TASKKILL") {
        if (c.declare(0, 0)) return true;
        // PROCESSEXISTS only looks the program up, while TASKKILL also stops it; both answer 1
        // when KillProcessByName reports true.
        c.retorno = foundation::KillProcessByName(c.arg(1), c.nome == "TASKKILL") ? 1 : 0;
        return true;
    }
    return false;
}

}  // namespace script
