#pragma once
// The program's main window: a browser of one BACnet/IP device. Two seconds
// after start, and two seconds after the last edit that changed the
// device-instance, port or address field, it runs the BACnet tool "bacepics"
// from the program folder and lists the device's objects; choosing an object
// lists its property names; a search field selects the first matching object.
//
// "Apply" writes the object and property chosen, for the device the fields
// name. A refresh of the device already listed keeps that choice while it is
// listed; where it cannot, the line says to choose again and "Apply" waits
// for a property chosen in a listing since; input aimed at the lists or "Apply" while the tool ran (the tool
// holds the UI thread, so it waits in the queue) is delivered, once the new
// listing is in place, to controls that ignore it, and an "Apply" among it
// is refused on the line.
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
#include "app/status_display.h"
#include "platform/ui/component.h"

namespace app {

// The tool's file name in the program folder ("bacepics.exe" elsewhere).
inline constexpr const char* kBacnetToolName = "bacepics";
// Delay of the refresh after start and after the last edit of the three fields.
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
    // start of each refresh and when the window closes, as the refresh uses
    // them (FieldValue): all three in one write of the file, and only when
    // together they name a device (else nothing is saved, and the next
    // start shows the device saved before). The file's failure is kept
    // until a save works ("" then).
    void RestoreSavedFields();
    void SaveSavedFields();
    const std::string& FieldsSaveFailure() const { return saveFailure_; }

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
    // The object key of the selected item, as "Apply" writes it.
    std::string ChosenObjectKey() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The fields typed since the last refresh are saved as a refresh would.
    void closeEvent(QCloseEvent* event) override;

private:
    // The object and property chosen in the listing of a device, and whether
    // the user chose them (a listing's own first choice is not the user's).
    struct Choice {
        DeviceFields device;
        std::string object, property;
        bool byUser = false;
    };

    // Selects an object item without firing the list's click event, then
    // lists its properties.
    void selectObject(int row);
    // An edit of a field: the refresh's delay starts over when it changed
    // the field's text.
    void fieldEdited(int field, const QString& text);
    // The lists' selection as the choice, when the lists show a listing.
    void rememberChoice(bool byUser);
    // A property chosen by the user (a click, a key in the list), not one
    // the program selects while it lists an object's properties.
    void propertyChosen();
    // After a listing: `before` chosen again when the listing is of the same
    // device and holds it; else a note for the line when the user had chosen
    // it ("" when there is nothing to say).
    std::string keepChoice(const std::optional<Choice>& before);
    // Delivers the input that waited in the queue while the tool ran, with the
    // lists and "Apply" deaf to it; true when "Apply" was pressed among it.
    bool deliverInputOfTheRun();
    // The controls deaf to the input of a tool's run, and whether `event` is
    // such input (noting an "Apply" among it).
    std::vector<QObject*> heldInputTargets() const;
    bool heldInput(QObject* watched, QEvent* event);
    // The refresh's part from the tool's run to the line under the lists.
    void listDevice(const DeviceTarget& target, const std::string& tool, std::string notes);

    std::optional<DeviceFields> listed_;
    std::optional<Choice> choice_;
    QString fieldTexts_[3];  // the three fields' texts after their last change
    bool refreshing_ = false;
    bool holdingInput_ = false;     // the run's input is being delivered
    bool applyDuringRun_ = false;   // "Apply" was pressed among it
    std::string saveFailure_;       // why the fields could not be saved, until a save works
    // A line said to choose again: "Apply" waits for a property chosen by
    // the user in a listing since.
    bool choiceAwaited_ = false;
    bool fillingProperties_ = false;  // the properties are listed by the program, not chosen
};

// A field's text as a device's number or address: without the invisible
// format characters (Unicode's category Cf: a soft hyphen, a zero-width
// space or joiner, a word joiner, direction marks, a byte-order mark),
// wherever they stand, as none belongs in a number or an address; and
// without the blanks around it, which a value pasted from elsewhere often
// brings: every Unicode space (the no-break space among them) and control
// characters. Blanks inside it are kept (and the value refused).
QString FieldText(const QLineEdit& field);
// FieldText as the refresh and "Apply" use it, in Windows-1252; a character
// that code page cannot hold is named by its code point, as "<U+FF15>", so
// that a refusal shows what was typed (no number or address holds one).
std::string FieldValue(const QLineEdit& field);
// Whether Windows-1252 holds every character of `text`.
bool Holds1252(const QString& text);

// The environment the tool inherits for a refresh: "BACNET_APDU_TIMEOUT" =
// "100", "BACNET_IP_PORT" = the port + 1, "BACNET_BBMD_PORT" = the port text
// and "BACNET_BBMD_ADDRESS" = the address text, both as typed. The port is one
// FieldMistake accepts.
void SetBacnetToolEnvironment(const std::string& portText, const std::string& addressText);

// The unit's state: the complete output of the last refresh that produced any.
const std::string& CachedToolOutput();
void SetCachedToolOutput(std::string output);
// The unit's shutdown: releases the cached output.
void FinalizeMainWindowUnit();

}  // namespace app
