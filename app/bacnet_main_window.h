#pragma once
// The program's main window: a browser of one BACnet/IP device. Two seconds
// after start, and two seconds after the last key in the device-instance,
// port and address fields, it runs the BACnet tool "bacepics" from the program
// folder and lists the device's objects; choosing an object lists its
// property names; a search field selects the first matching object.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bacnet_listing.h"
#include "platform/ui/component.h"

namespace app {

// The tool's file name in the program folder ("bacepics.exe" elsewhere).
inline constexpr const char* kBacnetToolName = "bacepics";
// Delay of the refresh after start and after the last key in the three fields.
inline constexpr int kRefreshDelayMs = 2000;
// Default text of the address field.
inline constexpr const char* kDefaultDeviceAddress = "192.168.0.10";

// A device as the three fields name it.
struct DeviceFields {
    std::string instance, port, address;
    bool operator==(const DeviceFields&) const = default;
};

class TFBacneti1 : public QWidget, public platform::Component {
public:
    TFBacneti1();
    ~TFBacneti1() override;
    QObject* qobject() override { return this; }

    // Components in the order the form lists them.
    platform::Control<QListWidget>* Listi1;
    platform::Control<QPushButton>* Button1;
    platform::Control<QLabel>* Label1;
    platform::Control<QLineEdit>* di;
    platform::Control<QLabel>* Label2;
    platform::Control<QLineEdit>* port1;
    platform::Control<QLabel>* Label3;
    platform::Control<QLineEdit>* ip1;
    platform::Control<QListWidget>* Propi1;
    platform::Control<QLabel>* Label4;
    platform::Control<QLabel>* Label5;
    platform::Control<QLineEdit>* Searcher1;
    platform::Control<QPushButton>* apply1;
    platform::Control<QTimer>* Timer1;
    // Under the lists: why a list is empty or incomplete, what "Apply" did
    // or why it wrote nothing.
    platform::Control<QLabel>* Status1;

    // Event handlers.
    void FormCreate();
    void diKeyDown();
    void Timer1Timer();
    void Button1Click();
    void Listi1Click();
    void Searcher1Change();
    void apply1Click();

    // Saved field values: restored when the form is created, saved at the
    // start of each refresh.
    void RestoreSavedFields();
    void SaveSavedFields();

    // The refresh's own work on a non-empty tool output: keeps it as the
    // cached output, lists the objects and selects the first one with its
    // properties. The lists are expected to be empty.
    void ShowToolOutput(std::string output);

    // Shows `status` in the status line (a failure in red).
    void ShowStatus(const StatusLine& status);

    // The device the fields name now (their values as FieldValue gives them),
    // and the one the lists show, asked by the refresh that listed them
    // (none while the lists are empty, a refresh runs or before any).
    DeviceFields TypedDevice() const;
    const std::optional<DeviceFields>& ListedDevice() const { return listed_; }

    // The object list's item texts, top to bottom.
    std::vector<std::string> ObjectItems() const;
    // The selected object item's text, or "" when none is selected.
    std::string SelectedObjectItem() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Selects an object item without firing the list's click event, then
    // lists its properties.
    void selectObject(int row);

    std::optional<DeviceFields> listed_;
    bool refreshing_ = false;
};

// A status text as the status line shows it, as plain text (never as
// markup): terminal escape sequences (colours, cursor moves, titles) removed,
// a tab shown as a blank, CR LF and a lone CR as a line break, any other
// control character as U+FFFD.
QString StatusDisplayText(std::string_view text);

// A field's value as the refresh and "Apply" use it: its text without the
// blanks around it (every Unicode space, the no-break space among them, and
// control characters), which a value pasted from elsewhere often brings.
// Blanks inside it are kept.
std::string FieldValue(const QLineEdit& field);

// The environment the tool inherits for a refresh: "BACNET_APDU_TIMEOUT" =
// "100", "BACNET_IP_PORT" = the port + 1, "BACNET_BBMD_PORT" = the port text
// and "BACNET_BBMD_ADDRESS" = the address text, both as typed. The port is one
// FieldMistake accepts.
void SetBacnetToolEnvironment(const std::string& portText, const std::string& addressText);
// Keys that move the focus, or only modify another key: pressed in the three
// fields they edit nothing, so they do not restart the refresh's delay.
bool IsFocusMoveKey(int key);

// The unit's state: the complete output of the last refresh that produced any.
const std::string& CachedToolOutput();
void SetCachedToolOutput(std::string output);
// The unit's shutdown: releases the cached output.
void FinalizeMainWindowUnit();

}  // namespace app
