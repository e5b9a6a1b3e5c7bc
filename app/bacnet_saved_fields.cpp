#include "app/bacnet_main_window.h"

#include "foundation/ini_file.h"
#include "foundation/saved_fields.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace app {

// The three fields (HelpContext 1) come back from the executable's INI file.
void TFBacneti1::RestoreSavedFields() { foundation::RestoreFieldValues(*this); }

// Runs first in every refresh. The fields are saved as the refresh uses them,
// so that the next start shows values that worked: without the blanks around
// them (a thin space saved as "?" would come back as part of the value), and
// a text the file's code page cannot hold is not saved at all (the value
// saved before stays). A file that cannot be written (a read-only program
// folder) must not stop the refresh itself: the failure is logged and
// returned for the line under the lists.
std::string TFBacneti1::SaveSavedFields() {
    // A window whose values were never restored cannot overwrite them.
    if (!foundation::FieldValuesRestored()) return {};
    try {
        for (platform::Control<QLineEdit>* field : {di, port1, ip1}) {
            const QString value = FieldText(*field);
            if (Holds1252(value)) foundation::WriteSavedValue(field->name(), platform::fromQString(value));
        }
    } catch (const foundation::IniFileError& e) {
        platform::logSwallowed("TFBacneti1.SaveSavedFields", e.what());
        return e.what();
    }
    return {};
}

}  // namespace app
