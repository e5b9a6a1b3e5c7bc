#include "app/bacnet_main_window.h"

namespace app {

// Filled by the saved-field store and host channel: writes the chosen object
// and property into the host's spreadsheet row.
void TFBacneti1::apply1Click() {}

}  // namespace app
