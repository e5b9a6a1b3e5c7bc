#include "script/comm_telegram_builtins.h"

#include <QApplication>
#include <QWidget>
#include <bit>
#include <optional>

#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "platform/ui/component.h"
#include "platform/base/unit_owned.h"
#include "script/comm_port_builtins.h"
#include "script/value_store.h"
#include "script/wizard_runtime.h"

namespace script {
namespace {

TcpServices tcpServices;
// The parent of the TCP client socket: made by the first "TCPCONNECT", freed
// by the unit's finalisation.
platform::UnitOwned<platform::Component> tcpParent;

platform::Component* tcpParentControl() {
    if (!tcpParent) {
        // A bare windowed control where widgets can exist; a plain component
        // for a program without the widget application.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            tcpParent.reset(new platform::Control<QWidget>(nullptr));
        else
            tcpParent.reset(new platform::Component(nullptr));
    }
    return tcpParent.get();
}

// (the value rounded, AND bits) shifted right until the lowest set bit of
// bits reaches bit 0, each shift an integer halving. bits is not 0.
double maskedValue(double value, std::int32_t bits) {
    std::int64_t masked = foundation::RoundHalfEven(value) & static_cast<std::int64_t>(bits);
    // The bits below the mask's lowest one are 0: the halvings are exact.
    return static_cast<double>(masked / (std::int64_t{1} << std::countr_zero(static_cast<std::uint32_t>(bits))));
}

// The value of item k: masked by its bits, then scaled by its factor.
double itemValue(const CommTelegramState& t, std::int32_t k) {
    std::int32_t bits = WizardItemBits(t.driverName, k);
    double value = bits != 0 ? maskedValue(t.value, bits) : t.value;
    return value * WizardItemFactor(t.driverName, k);
}

// Opens the current port by number unless its handle is already that port's
// with the settings applied; the error code stays as it is.
void openForTelegram(CommPortState& port) {
    if (port.portOpen) return;
    port.portOpen = true;
    if (port.handle >= 0 && port.openedPortNumber == port.portNumber && port.settings == port.appliedSettings) return;
    ReopenCommPort(false);
}

void telegram(BuiltinCall& c) {
    c.retorno = 0;
    if (c.np < 2) return;
    CommPortState& port = CommPorts();
    CommTelegramState& t = CommTelegrams();
    openForTelegram(port);
    if (t.parameterNumber == 0) t.parameterNumber = 5;
    if (t.parameterNumber <= 4) return;

    const std::int32_t k = t.parameterNumber;
    const double factor = WizardItemFactor(t.driverName, k);  // never 0
    const std::int32_t bits = WizardItemBits(t.driverName, k);
    t.parameterNumber = WizardItemParameter(t.driverName, k);
    SetWizardSlot(1, foundation::FloatToStr(t.value / factor));

    const std::int32_t retries = c.np >= 3 ? c.intArg(3, 1) : 1;
    WizardCommand command;
    command.driverName = t.driverName;
    command.sendCodes = c.arg(1);
    command.receiveCodes = c.arg(2);
    command.channel = c.np >= 4 ? c.arg(4) : std::to_string(t.channel);
    command.parameter = c.np >= 5 ? c.arg(5) : std::to_string(t.parameterNumber);
    command.handle = port.handle;
    command.totalTimeout = port.totalTimeout;
    command.intervalTimeout = port.intervalTimeout;

    port.errorCode = 5;
    SaveWizardSlots();
    // No try at all (retries 0 or below) is a failed telegram: the last
    // telegram's value must not come back as this one's reading.
    t.value = 0;
    for (std::int32_t tries = 0; port.errorCode != 0 && tries < retries; ++tries) {
        RestoreWizardSlots();
        // "erro" and other texts that are no number give 0.
        t.value = foundation::ParseTolerantFloat(ExecuteWizardCommand(command, port.errorCode));
    }
    double result = bits != 0 ? maskedValue(t.value, bits) : t.value;
    result *= factor;
    t.value = result;
    c.retorno = result;
}

// value ÷ factor of the current item; with a base and a mask above 0 that
// quotient rounded is put in the mask's place of the base.
void valueSet(BuiltinCall& c) {
    const CommTelegramState& t = CommTelegrams();
    double quotient = t.value / WizardItemFactor(t.driverName, t.parameterNumber);
    c.retorno = quotient;
    const std::int32_t mask = c.intArg(2, 0);
    if (c.np != 2 || mask <= 0) return;
    const auto base = static_cast<std::int64_t>(c.intArg(1, 0));
    // Two's complement shifts: a negative quotient moves as the integer operators move it.
    auto placed = static_cast<std::int64_t>(static_cast<std::uint64_t>(foundation::RoundHalfEven(quotient))
                                            << std::countr_zero(static_cast<std::uint32_t>(mask)));
    c.retorno = static_cast<double>(placed | (base & ~static_cast<std::int64_t>(mask)));
}

void tcpConnect(BuiltinCall& c) {
    c.retorno = 0;
    platform::Component* parent = tcpParentControl();
    if (c.np != 2 || !tcpServices.connect) return;
    if (tcpServices.connect(parent, c.arg(1), c.arg(2))) c.retorno = 1;
}

void tcpCommunicate(BuiltinCall& c) {
    const std::int32_t mode = c.np >= 2 ? c.intArg(2, 0) : 0;
    const std::string text = c.arg(1);
    c.entrada = tcpServices.communicate ? tcpServices.communicate(text, mode) : std::string();
    SetStoredText(c.entrada, "RESULT");
}

const FunctionTable& functions() {
    static const FunctionTable table = {
        {"TELEGRAMA", {false, &telegram}},
        {"WIZBYTES", {true, [](BuiltinCall& c) { c.entrada = WizardRawReply(); }}},
        {"WIZPARAM", {false, [](BuiltinCall& c) {
             const CommTelegramState& t = CommTelegrams();
             c.retorno = WizardItemParameter(t.driverName, t.parameterNumber);
         }}},
        {"WIZNOME", {true, [](BuiltinCall& c) {
             const CommTelegramState& t = CommTelegrams();
             c.entrada = WizardItemName(t.driverName, t.parameterNumber);
         }}},
        {"WIZFATOR", {false, [](BuiltinCall& c) {
             const CommTelegramState& t = CommTelegrams();
             c.retorno = WizardItemFactor(t.driverName, t.parameterNumber);
         }}},
        {"WIZBITS", {false, [](BuiltinCall& c) {
             const CommTelegramState& t = CommTelegrams();
             c.retorno = WizardItemBits(t.driverName, t.parameterNumber);
         }}},
        {"WIZITENS", {false, [](BuiltinCall& c) { c.retorno = WizardItemCount(CommTelegrams().driverName); }}},
        {"WIZVALOR", {false, [](BuiltinCall& c) {
             const CommTelegramState& t = CommTelegrams();
             c.retorno = itemValue(t, c.np >= 1 ? c.intArg(1, 0) : t.parameterNumber);
         }}},
        {"WIZVALORSET", {false, &valueSet}},
        {"TCPCONNECT", {false, &tcpConnect}},
        {"TCPCOMMUNICATE", {true, &tcpCommunicate}},
    };
    return table;
}

struct SlotName {
    bool text;
    std::int32_t slot;
};

// "VALOR" or "VALORSTR" followed by the slot's character; the names "VALOR",
// "VALORSAIDA" and "VALORES" are not slots.
std::optional<SlotName> slotName(const std::string& nome) {
    if (nome.rfind("VALOR", 0) != 0 || nome == "VALOR" || nome == "VALORSAIDA" || nome == "VALORES")
        return std::nullopt;
    const bool text = nome.rfind("VALORSTR", 0) == 0;
    const std::size_t at = text ? 8 : 5;
    std::int32_t slot = 1;
    switch (at < nome.size() ? nome[at] : '\0') {
    case '2': case 'X': slot = 2; break;
    case '3': case 'Y': slot = 3; break;
    case '4': case 'Z': slot = 4; break;
    case '5': case 'W': slot = 5; break;
    default: break;
    }
    return SlotName{text, slot};
}

// One argument sets the slot (statement form); otherwise it gives the slot.
bool callSlot(BuiltinCall& c) {
    std::optional<SlotName> name = slotName(c.nome);
    if (!name) return false;
    const bool set = c.np == 1;
    if (c.declare(name->text ? 1 : 0, set ? 0 : 1)) return true;
    if (set) SetWizardSlot(name->slot, c.arg(1));
    else if (name->text) c.entrada = WizardSlot(name->slot);
    else c.retorno = foundation::ParseTolerantFloat(WizardSlot(name->slot));
    return true;
}

}  // namespace

CommTelegramState& CommTelegrams() {
    static CommTelegramState state;
    return state;
}

void SetTcpServices(TcpServices services) { tcpServices = std::move(services); }

bool CallCommTelegramBuiltin(BuiltinCall& call) {
    if (call.nome == "TCPDISCONNECT") {
        if (call.declare(0, 0)) return true;
        if (tcpServices.disconnect) tcpServices.disconnect();
        return true;
    }
    return CallFromTable(functions(), call.nome, call) || callSlot(call);
}

void ResetCommTelegrams() { CommTelegrams() = CommTelegramState{}; }

void FinalizeCommTelegrams() { tcpParent.reset(); }

}  // namespace script
