#pragma once
// Qt's own connection to the X display, for the few questions the system
// asks the display itself (is a window on the screen yet, is a key still
// down). BB_ASK_X_DISPLAY is defined where the build has XCB and Qt's xcb
// platform; elsewhere the callers do without.
#include <QtGui/qtguiglobal.h>

#if defined(BB_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>
#define BB_ASK_X_DISPLAY 1

namespace platform {

// The connection, or null when the program does not run on Qt's xcb platform.
// A request with a reply sent on it leaves the event queue alone: Qt's reader
// of the display's events takes none of it.
xcb_connection_t* xDisplay();

}  // namespace platform
#endif
