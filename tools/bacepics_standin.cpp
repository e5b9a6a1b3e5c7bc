// Stand-in for the external BACnet EPICS tool: "bacepics <device instance>".
// Prints text of the same shape as the real tool (a heading, one block per
// object of four-space indented "name: value" lines, continuation lines that
// themselves hold ":", the closing line) and exits 0 unless told to fail.
//
// Controlled by the environment:
//   BACEPICS_STANDIN_OBJECTS=n   objects after the device object (default 5)
//   BACEPICS_STANDIN_SILENT=1    print nothing
//   BACEPICS_STANDIN_SLEEP_MS=n  stay alive n ms after printing
//   BACEPICS_STANDIN_STAY_UNTIL=file  stay alive after printing until the file
//                                exists (a minute at most): a run as long as a
//                                test needs to see something, on any machine
//   BACEPICS_STANDIN_CLOSE_OUTPUT=1  close standard output and error before that stay
//   BACEPICS_STANDIN_PROPRIETARY=1   the device also has a vendor's own property
//   BACEPICS_STANDIN_RECORD=file append the arguments and BACNET_* variables
//   BACEPICS_STANDIN_ERROR=text  fail as the real tool does when it cannot
//                                bind or find its interface: print the text
//                                (one line or several) on standard error,
//                                nothing else, and exit 1; after the stay of
//                                BACEPICS_STANDIN_STAY_UNTIL when that is set
//                                (a search for the device that long)
//   BACEPICS_STANDIN_ANSWER_MS=n  each answer of the device takes n ms: the
//                                tool's own heading comes at once, then the
//                                device's block and each object's, each n ms
//                                after the one before and written out as it
//                                comes, as the tool prints what it is told
//   BACEPICS_STANDIN_BIND=1      bind UDP port BACNET_IP_PORT on every address
//                                first, as the real tool does; when the port is
//                                taken, print nothing and exit 1, as it does
//   BACEPICS_STANDIN_STOP_AFTER=n  the device stops answering: only the first n
//                                objects (the device object counts) are
//                                printed and the closing line is missing
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void record(int argc, char** argv) {
    const char* file = std::getenv("BACEPICS_STANDIN_RECORD");
    if (!file || !*file) return;
    FILE* f = std::fopen(file, "a");
    if (!f) return;
    std::fprintf(f, "argc=%d\n", argc - 1);
    for (int i = 1; i < argc; ++i) std::fprintf(f, "arg%d=%s\n", i, argv[i]);
    for (const char* name : {"BACNET_APDU_TIMEOUT", "BACNET_IP_PORT", "BACNET_BBMD_PORT", "BACNET_BBMD_ADDRESS"})
        std::fprintf(f, "%s=%s\n", name, env(name));
    std::fclose(f);
}

const char* kTypes[] = {"analog-input", "analog-output", "analog-value", "binary-input",
                        "binary-output", "binary-value", "multi-state-value", "schedule"};

void printObject(std::string& out, const char* type, long instance, int index) {
    std::string upper;
    for (const char* p = type; *p; ++p) upper.push_back(*p == '-' ? ' ' : static_cast<char>(*p - 32 * (*p >= 'a' && *p <= 'z')));
    out += "  { \n";
    out += "    object-identifier: (" + std::string(type) + ", " + std::to_string(instance) + ")\n";
    out += "    object-name: \"" + upper + " " + std::to_string(instance) + "\"\n";
    out += "    object-type: " + std::string(type) + "\n";
    out += "    present-value: " + std::string(index % 2 ? "? Writable" : std::to_string(index) + ".000000") + "\n";
    out += "    status-flags: {false,false,false,false}\n";
    out += "    event-state: normal\n";
    out += "    out-of-service: FALSE\n";
    out += "    description: \"\"\n";
    out += "    event-time-stamps: { \n";
    out += "        255/255/255-255:255:255.255, \n";
    out += "        255/255/255-255:255:255.255, \n";
    out += "        255/255/255-255:255:255.255 } \n";
    if (std::string(type) == "schedule") {
        out += "    weekly-schedule: { \n";
        out += "        (Null; Mon: [] ; Tue: [] ), \n";
        out += "        (Null; Wed: [06:00:00.00 = 1] ) } \n";
    }
    out += "    reliability: ?\n";
    out += "  }, \n";
}

// Binds the tool's own UDP port, BACNET_IP_PORT, on every address; false when
// another program holds it. The socket stays open until the stand-in ends.
bool bindToolPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(std::strtol(env("BACNET_IP_PORT"), nullptr, 10)));
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Stays until the file BACEPICS_STANDIN_STAY_UNTIL names exists (a minute at
// most), when it is set.
void stayUntilTold() {
    if (const char* file = env("BACEPICS_STANDIN_STAY_UNTIL"); *file)
        for (int i = 0; i < 12000 && ::access(file, F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// With BACEPICS_STANDIN_ANSWER_MS: what `out` holds is written out, then the
// next answer is waited for.
void answered(std::string& out) {
    const long ms = std::strtol(env("BACEPICS_STANDIN_ANSWER_MS"), nullptr, 10);
    if (ms <= 0) return;
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    out.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int main(int argc, char** argv) {
    record(argc, argv);
    if (std::string(env("BACEPICS_STANDIN_BIND")) == "1" && !bindToolPort()) return 1;
    if (*env("BACEPICS_STANDIN_ERROR")) {
        stayUntilTold();
        std::fprintf(stderr, "%s\n", env("BACEPICS_STANDIN_ERROR"));
        return 1;
    }
    if (std::string(env("BACEPICS_STANDIN_SILENT")) != "1") {
        long device = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
        long objects = 5;
        if (*env("BACEPICS_STANDIN_OBJECTS")) objects = std::strtol(env("BACEPICS_STANDIN_OBJECTS"), nullptr, 10);
        std::string out;
        out += "PICS 0\nBACnet Protocol Implementation Conformance Statement\n\n--\n";
        out += "-- Generated by BACnet Protocol Stack library EPICS tool\n--\n\n";
        answered(out);
        out += "Vendor Name: \"BACnet Stack at SourceForge\"\nProduct Name: \"GNU\"\n\n";
        out += "BIBBs Supported:\n{\n DS-RP-B\n}\n\n";
        out += "List of Objects in Test Device:\n{\n";
        out += "  {\n    object-identifier: (device, " + std::to_string(device) + ")\n";
        out += "    object-name: \"Main\"\n    object-type: device\n    system-status: operational\n";
        out += "    vendor-name: \"BACnet Stack at SourceForge\"\n    time-of-device-restart: 00:00:00.00\n";
        if (std::string(env("BACEPICS_STANDIN_PROPRIETARY")) == "1")
            out += "    -- proprietary 512: 42\n    -- proprietary 513: { \n        1:2, \n        3 } \n";
        // The device's object list, three entries a line as the real tool prints it.
        out += "    object-list: { \n        (device, " + std::to_string(device) + ")";
        for (long i = 0; i < objects; ++i)
            out += std::string(i % 3 == 2 ? ", \n        " : ", ") + "(" + kTypes[i % (sizeof kTypes / sizeof *kTypes)] +
                   ", " + std::to_string(i / 8 + 1) + ")";
        out += " } \n";
        out += "  -- Found " + std::to_string(objects + 1) + " Objects \n  }, \n";
        answered(out);
        long printed = objects;
        if (*env("BACEPICS_STANDIN_STOP_AFTER"))
            printed = std::min(objects, std::strtol(env("BACEPICS_STANDIN_STOP_AFTER"), nullptr, 10) - 1);
        for (long i = 0; i < printed; ++i) {
            printObject(out, kTypes[i % (sizeof kTypes / sizeof *kTypes)], i / 8 + 1, static_cast<int>(i));
            answered(out);
        }
        if (printed == objects) out += "} \nEnd of BACnet Protocol Implementation Conformance Statement\n\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    if (std::string(env("BACEPICS_STANDIN_CLOSE_OUTPUT")) == "1") {
        std::fclose(stdout);
        std::fclose(stderr);
    }
    if (long ms = std::strtol(env("BACEPICS_STANDIN_SLEEP_MS"), nullptr, 10); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    stayUntilTold();
    return 0;
}
