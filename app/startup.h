#pragma once
// The program's start-up and shutdown: every unit's start-up work runs in the
// order of one table, the main window is created and the message loop runs;
// when the main window closes, the units' shutdown work runs in reverse order,
// and only then are the remaining windows and the application object freed.
#include <vector>

#include "spreadsheet/framework_units.h"

namespace app {

using spreadsheet::UnitRow;
using spreadsheet::UnitSequence;

// The program's units in initialisation order: the framework's
// (spreadsheet::FrameworkUnitTable), then the main window.
const std::vector<UnitRow>& UnitTable();

// Creates the main window, runs the message loop until the window closes, then
// runs the units' shutdown and only after it frees the window. Needs the
// application object. Returns the loop's exit code.
int RunMainForm(UnitSequence& units);

// The program: units, application object, main window, message loop,
// shutdown. Reads no command-line argument. Returns the process exit code.
int RunProgram();

}  // namespace app
