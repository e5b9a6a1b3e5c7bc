#include "app/bacnet_main_window.h"
#include "foundation/general_utils.h"

#include <string>
#include <string_view>

#include "app/bacnet_listing.h"
#include "app/status_texts.h"
#include "foundation/host_channel.h"
#include "foundation/ini_file.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

namespace app {
namespace {

// A text pasted into the host's expressions must not change what the host
// evaluates. Only what object keys, property names, ports, addresses and
// instance numbers are made of passes: letters, digits, blanks and ". : - _".
bool safeInExpression(std::string_view text) {
    for (unsigned char c : text) {
        // Letters of the 1252 code page are those with a case pair, and ß and µ.
        bool letter = platform::upperChar(c) != platform::lowerChar(c) || c == 0xDF || c == 0xB5;
        bool letterOrDigit = letter || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != ' ' && c != '.' && c != ':' && c != '-' && c != '_') return false;
    }
    return true;
}

}  // namespace

void TFBacneti1::apply1Click() {
    std::string item = SelectedObjectItem();
    int propertyRow = Propi1->currentRow();
    if (item.empty() || propertyRow < 0 || propertyRow >= Propi1->count()) {
        ShowStatus({StatusText(Status::ApplyNothingChosen), true});
        return;
    }

    const std::string key = ChosenObjectKey();
    const std::string property = platform::fromQString(Propi1->item(propertyRow)->text());
    const DeviceFields typed = TypedDevice();
    const std::string& port = typed.port;
    const std::string& address = typed.address;
    const std::string& instance = typed.instance;

    const struct {
        const char* what;
        const std::string& text;
    } values[] = {{"object", key},      {"property", property}, {"port", port},
                  {"IP address", address}, {"device instance", instance}};
    for (const auto& v : values) {
        if (!safeInExpression(v.text)) {
            ShowStatus({StatusText(Status::ApplyUnsafeCharacter, {v.what}), true});
            foundation::ShowWarning(std::string("The ") + v.what +
                                    " holds a character other than letters, digits, blanks and \". : - _\", "
                                    "which could change the host's expression. Nothing was sent.");
            return;
        }
    }

    // A field that names no device gets its own refusal: no listing will come
    // for it to wait for.
    if (const StatusLine refusal = FieldRefusalStatus(Status::ApplyFieldRefused, {instance, port, address, "", 0});
        refusal.failure) {
        ShowStatus(refusal);
        return;
    }

    // A row describes one device: the object chosen must be one of the device
    // the fields name. While the lists are another device's (a field changed
    // since they came, a refresh waits for its delay or runs), nothing is
    // written; once the listing of the device typed is there, it may be.
    if (ListedDevice() != typed) {
        ShowStatus({StatusText(Status::ApplyListingPending, {instance, address, port}), true});
        return;
    }
    // The lists are that device's, but a refresh of it is on its way (a field
    // changed and changed back): the listing it brings is the one to choose in.
    if (refreshing_ || Timer1->isActive()) {
        ShowStatus({StatusText(Status::ApplyRefreshPending, {instance, address, port}), true});
        return;
    }
    // A line said to choose again: what the lists select is the listing's
    // own first choice, not the user's.
    if (choiceAwaited_) {
        ShowStatus({StatusText(Status::ApplyChooseAgain), true});
        return;
    }

    int row = 0;
    if (!foundation::ParseIniInteger(foundation::AskHost("PLANILHA.LINHA"), row)) row = 0;
    if (row <= 0) {
        ShowStatus({StatusText(Status::ApplyNoHost), true});
        return;
    }
    const std::string rowText = std::to_string(row);

    std::string driver = foundation::AskHost("PLANILHA.TEXTO(DRIVER," + rowText + ")");
    const std::string_view driverName = foundation::TrimControls(driver);
    if (platform::upperText(driverName) != "BACNET") {
        ShowStatus({StatusText(Status::ApplyNotBacnetRow,
                               {rowText, driverName.empty() ? std::string("no driver")
                                                            : "the driver \"" + std::string(driverName) + "\""}),
                    true});
        return;
    }

    foundation::AskHost("PLANILHA.TEXTO(PARAM1," + rowText + "," + key + " " + property + ")");
    foundation::AskHost("PLANILHA.TEXTO(CONFIG," + rowText + "," + port + ":" + address + ")");
    foundation::AskHost("PLANILHA.TEXTO(DRIVER," + rowText + ",BACNET)");
    foundation::AskHost("PLANILHA.TEXTO(PARAM2," + rowText + "," + instance + ")");
    ShowStatus({StatusText(Status::ApplyWritten, {rowText, key, property, port, address, instance}), false});
}

}  // namespace app
