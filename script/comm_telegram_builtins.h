#pragma once
// The telegram, wizard-item, value-slot and TCP built-ins of the
// communication family: "TELEGRAMA" runs a wizard command (wizard_runtime.h)
// on the family's current port and scales and masks its value by the
// driver's item list; "WIZ..." names query the items and the raw reply;
// "VALOR"/"VALORSTR" + a slot character reach the five value slots; the
// "TCP..." names pass texts over the remote-table client's one shared client
// connection, reached through the services the table layer registers.
#include <cstdint>
#include <functional>
#include <string>

#include "script/builtin_call.h"

namespace platform {
class Component;
}

namespace script {

// The family's telegram state; the defaults are those of start-up. No
// built-in changes the channel or the driver name.
struct CommTelegramState {
    double value = 0;                  // the scaled value of the last telegram
    std::int32_t parameterNumber = 0;  // the item the next "TELEGRAMA" uses; 0 stands for 5
    std::int32_t channel = 0;          // the Canal field unless a telegram names one
    std::string driverName;            // empty: the item list "ctrls\.txt"
};

CommTelegramState& CommTelegrams();

// The connection services of the remote-table client (registered by the
// table layer at start-up; without them nothing connects).
struct TcpServices {
    // Connects (or reuses) the shared client socket; true when connected.
    std::function<bool(platform::Component* parent, const std::string& host, const std::string& port)> connect;
    // Passes the text over the shared client socket by the mode; the reply
    // (empty without a connection).
    std::function<std::string(const std::string& text, std::int32_t mode)> communicate;
    // Closes and frees the shared client socket.
    std::function<void()> disconnect;
};
void SetTcpServices(TcpServices services);

// True when the name is one of these built-ins (answered, or declared for a
// query).
bool CallCommTelegramBuiltin(BuiltinCall& call);

// Start-up: the defaults of CommTelegramState.
void ResetCommTelegrams();
// Finalisation: frees the TCP parent.
void FinalizeCommTelegrams();

}  // namespace script
