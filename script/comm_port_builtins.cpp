/*
 * Dispatches the port and device built-ins by name through a table of rows. Each row gives the
 * declared type, how the argument count picks statement or function form, and an action that runs
 * on the one shared CommPortState. Reads, writes and modem lines use the serial handle while
 * portOpen is set, and the UART of the port number otherwise. OPENCOM reopens through
 * ReopenCommPort only when the handle, port or settings differ from what was last opened and
 * applied. Devices opened by name keep their handles in a list, so they can be selected, closed
 * one by one or closed all at once.
 */
#include "script/comm_port_builtins.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/integer_text.h"
#include "platform/base/text1252.h"
#include "script/serial_port_api.h"
#include "script/uart_port.h"
#include "script/value_store.h"

namespace script {
namespace {

// How a name declares its form (operacao) from the argument count.
enum class Form {
    Acting,        // 0
    Function,      // 1
    GetSet,        // set (0) with exactly one argument, else give the value (1)
    ReadWithOne,   // "IO.PORT": reads (1) with one argument, else writes (0)
    SetWithAny,    // "TEMPODOBUFFER": gives the value (1) without arguments, else sets (0)
};

// In GetSet form, PORT(3) is a statement (0) that sets the value, while PORT() or PORT(a,b) is a
// function (1) that gives it.
std::int32_t operacaoOf(Form form, std::int32_t np) {
    switch (form) {
    case Form::Acting: return 0;
    case Form::Function: return 1;
    case Form::GetSet: return np == 1 ? 0 : 1;
    case Form::ReadWithOne: return np == 1 ? 1 : 0;
    case Form::SetWithAny: return np == 0 ? 1 : 0;
    }
    return 1;
}

bool isSet(const BuiltinCall& c) { return c.np == 1; }

// A serial read with a total time-out of 0 would wait for its first byte
// without end: the default time-out bounds such waits (1000 ms when it is
// not positive).
void boundSerialWaits(const CommPortState& s) { SetSerialWaitLimit(s.defaultTimeout > 0 ? s.defaultTimeout : 1000); }

// Writes through the open port, else through the UART of the port number.
void writePort(CommPortState& s, const std::string& text, std::int32_t& error) {
    if (s.portOpen) {
        boundSerialWaits(s);
        SerialWrite(s.handle, s.totalTimeout, s.intervalTimeout, error, text);
        return;
    }
    // The UART time-out follows the total time-out at every use, so a changed TEMPO takes effect
    // on the next call.
    SetUartTimeout(s.totalTimeout);
    // Without a UART only an empty write succeeds; any text gives error 3.
    if (TPort* uart = Uart()) uart->Write(text, s.portNumber, error);
    else error = text.empty() ? 0 : 3;
}

std::string readPort(CommPortState& s, std::int32_t count, const std::string& terminators, std::int32_t& error) {
    std::string reply;
    if (s.portOpen) {
        boundSerialWaits(s);
        SerialRead(s.handle, count, s.totalTimeout, s.intervalTimeout, terminators, error, reply);
        return reply;
    }
    SetUartTimeout(s.totalTimeout);
    // Without a UART the read gives an empty reply and error 1.
    if (TPort* uart = Uart()) uart->Read(s.portNumber, count, terminators, error, reply);
    else error = 1;
    return reply;
}

using DeviceList = std::vector<std::pair<std::string, std::int32_t>>;

DeviceList::iterator findDevice(DeviceList& list, const std::string& upperName) {
    // The comparison is exact, so callers must pass the upper-case name; names that differ only in
    // case find the same entry.
    return std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.first == upperName; });
}

// A handle that is closed leaves the device list too, so that no later
// close or use reaches a descriptor the system may have handed out again.
void forgetHandle(CommPortState& s, std::int32_t handle) {
    if (!s.devices || handle < 0) return;
    std::erase_if(*s.devices, [&](const auto& d) { return d.second == handle; });
    // An emptied list goes back to none, the state in which CloseCommDevices closes the current
    // handle instead.
    if (s.devices->empty()) s.devices.reset();
}

void closeCurrent(CommPortState& s, std::int32_t& error) {
    forgetHandle(s, s.handle);
    SerialClose(s.handle, error);
}

// The line state the argument asks for: on is exactly the text "1".
bool onArgument(const BuiltinCall& c) { return c.arg(1) == "1"; }

// "IO.PORT": the address must read as an integer other than -1 and at most 65536.
void ioPort(BuiltinCall& c, CommPortState&) {
    std::int32_t address = foundation::StrToIntDef(c.arg(1), -1);
    // A text that is not an integer reads as -1 and is rejected, as are addresses above 65536.
    if (address == -1 || address > 65536 || c.np < 1) return;
    TPort* uart = Uart();
    if (!uart) return;
    auto port = static_cast<std::uint16_t>(address);
    // Two arguments write the second argument's low byte, one argument reads into retorno, and
    // more than two do nothing.
    if (c.np == 2) uart->PortOut(port, static_cast<std::uint8_t>(c.intArg(2, 0)));
    else if (c.np == 1) c.retorno = uart->PortIn(port);
}

void modemLine(BuiltinCall& c, CommPortState& s, bool rts) {
    bool on = onArgument(c);
    // An open port drives the handle's line; otherwise the UART of the port number is used, and
    // nothing happens when there is none.
    if (s.portOpen) {
        if (rts) SerialSetRts(s.handle, on);
        else SerialSetDtr(s.handle, on);
    } else if (TPort* uart = Uart()) {
        if (rts) uart->SetRts(s.portNumber, on);
        else uart->SetDtr(s.portNumber, on);
    }
}

void getSetInt(BuiltinCall& c, std::int32_t& field, std::int32_t fallback) {
    if (isSet(c)) field = c.intArg(1, fallback);
    else c.retorno = field;
}

void openCom(CommPortState& s) {
    s.portOpen = true;
    // With a device name set, openedPortNumber is forced to -1 when another device was opened
    // last, so the test below reopens. With the same device it is made equal to the port number,
    // so that test passes.
    if (!s.deviceName.empty()) s.openedPortNumber = s.deviceName != s.openedDeviceName ? -1 : s.portNumber;
    std::int32_t error = 0;
    // The reopen happens only when there is no handle, the port number changed, or DEFAULTSETTINGS
    // differs from the text last applied, such as 19200,N,8,1 against 9600,N,8,1.
    if (s.handle < 0 || s.openedPortNumber != s.portNumber || s.settings != s.appliedSettings)
        error = ReopenCommPort(true);
    s.errorCode = error;
}

void openDevice(BuiltinCall& c, CommPortState& s) {
    if (c.np < 1) return;
    s.portOpen = true;
    // The list exists from the first OPENDEVICE on, even when that open fails and nothing is added
    // to it.
    if (!s.devices) s.devices.emplace();
    const std::string name = c.arg(1);
    const std::string upper = platform::upperText(name);
    // A name already opened, in any letter case, becomes current again without a second open.
    if (auto it = findDevice(*s.devices, upper); it != s.devices->end()) {
        s.handle = it->second;
        return;
    }
    std::int32_t error = 0;
    std::int32_t handle = SerialOpenByName(name, error);  // the settings are not applied
    s.handle = handle;
    if (handle == kSerialNoHandle) return;  // the error code keeps its value
    s.devices->emplace_back(upper, handle);
    s.errorCode = 0;
}

void deviceId(BuiltinCall& c, CommPortState& s) {
    if (c.np < 1) {
        c.retorno = s.handle;
        return;
    }
    // An unknown name, or no list at all, gives -1 and leaves the current handle as it was.
    c.retorno = -1;
    if (!s.devices) return;
    auto it = findDevice(*s.devices, platform::upperText(c.arg(1)));
    if (it == s.devices->end()) return;
    s.handle = it->second;
    c.retorno = s.handle;
}

void closeDevice(BuiltinCall& c, CommPortState& s) {
    if (!s.devices) return;
    auto it = findDevice(*s.devices, platform::upperText(c.arg(1)));
    if (it == s.devices->end()) return;
    std::int32_t handle = it->second;
    s.devices->erase(it);
    if (s.devices->empty()) s.devices.reset();
    // The family's error code is SerialClose's starting value, and whatever SerialClose leaves
    // there is kept.
    std::int32_t error = s.errorCode;
    SerialClose(handle, error);
    s.errorCode = error;
    // The current handle is cleared only when it belonged to the closed device.
    if (s.handle == handle) s.handle = -1;
}

void closeAllDevices(CommPortState& s) {
    if (!s.devices) return;
    std::int32_t error = s.errorCode;
    for (const auto& [name, handle] : *s.devices) {
        SerialClose(handle, error);
        if (s.handle == handle) s.handle = -1;
    }
    s.devices.reset();
    s.errorCode = error;
}

void closeCom(CommPortState& s) {
    // Marked closed first, so later reads and writes go to the UART.
    s.portOpen = false;
    std::int32_t error = s.errorCode;
    closeCurrent(s, error);
    s.errorCode = error;
    // The handle becomes -1 whatever SerialClose did, so the next OPENCOM reopens.
    s.handle = -1;
}

void confCom(BuiltinCall& c, CommPortState& s) {
    const std::string settings = c.arg(1);
    std::int32_t error = 0;
    if (s.portOpen) {
        // While the port is open, the settings are applied only when the text differs from the
        // last one applied or a second argument forces it; either way the text is recorded as
        // applied.
        if (settings != s.appliedSettings || c.np >= 2) SerialApplySettings(s.handle, settings, error);
        s.appliedSettings = settings;
    } else {
        SetUartTimeout(s.totalTimeout);
        // While the port is closed, the UART's line is set, polling up to the total time-out; with
        // no UART the error is 4.
        if (TPort* uart = Uart()) uart->SetLine(s.portNumber, settings, s.totalTimeout, error);
        else error = 4;
    }
    s.errorCode = error;
}

// Terminators are argument 2 only with exactly two arguments.
void readCom(BuiltinCall& c, CommPortState& s, bool intoBuffer) {
    std::int32_t error = 0;
    // The count defaults to 20. With exactly two arguments the second gives the terminators; with
    // one or three arguments none are passed.
    c.entrada = readPort(s, c.intArg(1, 20), c.np == 2 ? c.arg(2) : std::string(), error);
    s.errorCode = error;
    // The buffer forms also keep the reply in the ValueStore under COMBUFFER.
    if (intoBuffer) SetStoredText(c.entrada, "COMBUFFER");
}

void writeReadCom(BuiltinCall& c, CommPortState& s) {
    s.errorCode = 0;
    // Retries default to 5, and any value of 1 or below still makes one attempt, because the limit
    // is tested after the attempt.
    const std::int32_t retries = c.np >= 3 ? c.intArg(3, 5) : 5;
    const std::int32_t count = c.intArg(2, 20);
    const std::string text = c.arg(1);
    const std::string terminators = c.np == 4 ? c.arg(4) : std::string();
    std::string reply;
    std::int32_t readError = 0;
    // Each attempt writes and then reads, and the loop ends once the reply reaches count bytes or
    // the tries run out. With count 8, retries 3 and five-byte replies, that is three writes and
    // two reopens.
    for (std::int32_t attempt = 1;; ++attempt) {
        std::int32_t writeError = 0;
        writePort(s, text, writeError);
        s.errorCode = writeError;
        readError = 0;
        reply = readPort(s, count, terminators, readError);
        if (static_cast<std::int32_t>(reply.size()) >= count || attempt >= retries) break;
        // Between attempts the port is reopened by device name, and the reopen's error is ignored.
        ReopenCommPort(true);
    }
    // Only the last read's error is kept; any write errors are overwritten.
    s.errorCode = readError;
    c.entrada = reply;
}

struct PortRow {
    // 1 when the answer is a text in entrada, and 0 when it is a number in retorno or there is no
    // answer.
    int tipo;
    Form form;
    void (*run)(BuiltinCall&, CommPortState&);
};

const std::unordered_map<std::string, PortRow>& portRows() {
    using C = BuiltinCall;
    using S = CommPortState;
    static const PortRow idle{0, Form::Acting, [](C&, S&) {}};
    static const PortRow ports{0, Form::GetSet, [](C& c, S& s) {
        if (!isSet(c)) {
            c.retorno = s.portNumber;
            return;
        }
        s.portNumber = c.intArg(1, 1);
        // Setting a port number drops the device name, so reopening goes by number.
        s.deviceName.clear();
    }};
    static const PortRow devices{1, Form::GetSet, [](C& c, S& s) {
        if (!isSet(c)) {
            c.entrada = s.deviceName;
            return;
        }
        s.deviceName = c.arg(1);
        // The characters after the third give the port number, so COM7 gives 7. A shorter name, or
        // one whose tail is not an integer, gives 1.
        s.portNumber = foundation::StrToIntDef(s.deviceName.size() > 3 ? s.deviceName.substr(3) : std::string(), 1);
    }};
    static const PortRow errors{0, Form::GetSet, [](C& c, S& s) { getSetInt(c, s.errorCode, 1); }};
    static const PortRow totals{0, Form::GetSet, [](C& c, S& s) { getSetInt(c, s.totalTimeout, 1); }};
    static const PortRow intervals{0, Form::GetSet, [](C& c, S& s) { getSetInt(c, s.intervalTimeout, 1); }};
    static const PortRow writes{0, Form::Acting, [](C& c, S& s) {
        std::int32_t error = 0;
        writePort(s, c.arg(1), error);
        s.errorCode = error;
    }};
    static const PortRow reads{1, Form::Function, [](C& c, S& s) { readCom(c, s, false); }};
    static const PortRow readsIntoBuffer{1, Form::Function, [](C& c, S& s) { readCom(c, s, true); }};
    static const PortRow writeReads{1, Form::Function, &writeReadCom};
    static const std::unordered_map<std::string, PortRow> table = {
        {"ENGLISH", idle},
        {"DEBUGSTR", idle},
        {"IO.PORT", {0, Form::ReadWithOne, &ioPort}},
        {"SERIAL.RTS", {0, Form::Acting, [](C& c, S& s) { modemLine(c, s, true); }}},
        {"SERIAL.DTR", {0, Form::Acting, [](C& c, S& s) { modemLine(c, s, false); }}},
        {"SERIAL.BREAK", {0, Form::Acting, [](C& c, S& s) {
             if (s.portOpen) SerialSetBreak(s.handle, onArgument(c));
         }}},
        {"SERIAL.X", {0, Form::Acting, [](C& c, S& s) {
             if (s.portOpen) SerialSetXon(s.handle, onArgument(c));
         }}},
        {"SERIAL.CTS", {0, Form::Function, [](C& c, S& s) { c.retorno = s.portOpen && SerialCts(s.handle) ? 1 : 0; }}},
        {"SERIAL.DSR", {0, Form::Function, [](C& c, S& s) { c.retorno = s.portOpen && SerialDsr(s.handle) ? 1 : 0; }}},
        {"PORTA", ports},
        {"PORT", ports},
        {"DISPOSITIVO", devices},
        {"DEVICENAME", devices},
        {"DEFAULTSETTINGS", {1, Form::GetSet, [](C& c, S& s) {
             if (isSet(c)) s.settings = c.arg(1);
             else c.entrada = s.settings;
         }}},
        {"DEFAULTPORT", {0, Form::GetSet, [](C& c, S& s) { getSetInt(c, s.defaultPort, 1); }}},
        {"DEFAULTTIMEOUT", {0, Form::GetSet, [](C& c, S& s) { getSetInt(c, s.defaultTimeout, 0); }}},
        {"ERRO", errors},
        {"ERROR", errors},
        {"TEMPO", totals},
        {"TIME", totals},
        {"TEMPOTOTAL", totals},
        {"TOTALTIME", totals},
        {"TEMPOBYTES", intervals},
        {"BYTESTIME", intervals},
        {"OPENCOM", {0, Form::Acting, [](C&, S& s) { openCom(s); }}},
        {"OPENDEVICE", {0, Form::Acting, &openDevice}},
        {"DEVICEID", {0, Form::Function, &deviceId}},
        {"PURGE", {0, Form::Acting, [](C& c, S& s) {
             if (!s.portOpen) return;
             boundSerialWaits(s);
             SerialPurge(s.handle, c.intArg(1, 0));
         }}},
        {"CLOSEDEVICE", {0, Form::Acting, &closeDevice}},
        {"CLOSEALLDEVICES", {0, Form::Acting, [](C&, S& s) { closeAllDevices(s); }}},
        {"CLOSECOM", {0, Form::Acting, [](C&, S& s) { closeCom(s); }}},
        {"CONFCOM", {0, Form::Acting, &confCom}},
        {"POECOM", writes},
        {"WRITECOM", writes},
        {"LECOM", reads},
        {"READCOM", reads},
        {"LECOMBUFFER", readsIntoBuffer},
        {"READCOMBUFFER", readsIntoBuffer},
        {"POELECOM", writeReads},
        {"WRITEREADCOM", writeReads},
        {"LEBUFFERCOM", {1, Form::Function, [](C& c, S&) { c.entrada = SerialCacheFetch(c.arg(1)); }}},
        {"POEBUFFERCOM", {0, Form::Acting, [](C& c, S&) {
             if (c.np == 2) SerialCacheStore(c.arg(1), c.arg(2));
         }}},
        {"TEMPODOBUFFER", {0, Form::SetWithAny, [](C& c, S&) {
             // With no arguments the limit is given back; any argument sets it, using 100 when the
             // first argument is not an integer.
             if (c.np == 0) c.retorno = SerialCacheAgeLimit();
             else SetSerialCacheAgeLimit(c.intArg(1, 100));
         }}},
    };
    return table;
}

}  // namespace

CommPortState& CommPorts() {
    static CommPortState state;
    return state;
}

bool CallCommPortBuiltin(BuiltinCall& call) {
    auto it = portRows().find(call.nome);
    if (it == portRows().end()) return false;
    const PortRow& row = it->second;
    // A query stops after the declaration; the row's action runs only for a real call, on the one
    // shared state.
    if (call.declare(row.tipo, operacaoOf(row.form, call.np))) return true;
    row.run(call, CommPorts());
    return true;
}

std::int32_t ReopenCommPort(bool byDeviceName) {
    CommPortState& s = CommPorts();
    std::int32_t error = 0;
    closeCurrent(s, error);
    error = 0;
    std::int32_t handle;
    if (byDeviceName && !s.deviceName.empty()) {
        handle = SerialOpenByName(s.deviceName, error);
        // The opened name or number is recorded only on success, and it is what openCom and
        // openForTelegram compare against.
        if (handle != kSerialNoHandle) s.openedDeviceName = s.deviceName;
    } else {
        handle = SerialOpenByNumber(s.portNumber, error);
        if (handle != kSerialNoHandle) s.openedPortNumber = s.portNumber;
    }
    s.handle = handle;
    SerialApplySettings(s.handle, s.settings, error);
    // The settings are recorded as applied whatever the apply gave, so a later openCom sees no
    // change in settings.
    s.appliedSettings = s.settings;
    return error;
}

void ResetCommPorts() { CommPorts() = CommPortState{}; }

void CloseCommDevices() {
    CommPortState& s = CommPorts();
    std::int32_t error = 0;
    if (s.devices) {
        for (const auto& [name, handle] : *s.devices) SerialClose(handle, error);
        s.devices.reset();
    } else if (s.handle >= 0) {
        SerialClose(s.handle, error);
    }
    s.handle = -1;
    s.portOpen = false;
}

}  // namespace script
