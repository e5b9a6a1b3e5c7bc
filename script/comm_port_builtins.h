#pragma once
// The ports and devices of the communication family: one current serial
// port shared by every sheet and device script, with its settings and
// time-outs, opened through SerialPortApi; while it is not open, the
// built-ins drive the UART of the port number directly (uart_port.h, the
// unit time-out and the line set-up's poll limit being the total time-out).
// Further devices opened by name are kept in a list by upper-case name.
//
// Every failure goes to the family's error code ("ERRO"/"ERROR"); nothing
// raises or shows a message. A query (perg) only declares the name.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/builtin_call.h"

namespace script {

// The family's unit state; the defaults are those of start-up.
struct CommPortState {
    std::int32_t portNumber = 0;
    std::string deviceName;
    std::string settings = "9600,N,8,1";
    std::int32_t defaultPort = 1;        // kept and given back only
    std::int32_t defaultTimeout = 1000;  // also bounds serial waits the time-outs leave open
    std::int32_t errorCode = 0;
    std::int32_t totalTimeout = 0;       // ms
    std::int32_t intervalTimeout = 100;  // ms
    bool portOpen = false;
    std::int32_t handle = -1;  // the current handle
    std::int32_t openedPortNumber = -1;
    std::string openedDeviceName;
    std::string appliedSettings;
    // Devices opened by name: upper-case name and handle; none before the
    // first "OPENDEVICE" and after the list became empty.
    std::optional<std::vector<std::pair<std::string, std::int32_t>>> devices;
};

CommPortState& CommPorts();

// True when the name is one of the port and device built-ins (answered, or
// declared for a query).
bool CallCommPortBuiltin(BuiltinCall& call);

// Closes the current handle and opens the port again (by the device name
// when one is set and `byDeviceName`, else by the port number), then applies
// the settings. Gives the error of applying them. Telegrams' automatic open
// leaves the device name out.
std::int32_t ReopenCommPort(bool byDeviceName);

// Start-up: the defaults of CommPortState (nothing is closed).
void ResetCommPorts();
// Finalisation: every listed device is closed and the list freed; without
// a list, the current handle is closed. Errors are ignored.
void CloseCommDevices();

}  // namespace script
