#pragma once
// The program's start-up and shutdown: every unit's start-up work runs in the
// order of one table, the main window is created and the message loop runs;
// when the main window closes, the units' shutdown work runs in reverse order,
// and only then are the remaining windows and the application object freed.
#include <cstddef>
#include <vector>

namespace app {

// One unit's start-up and shutdown work (either may be empty).
struct UnitRow {
    const char* name;
    void (*initialization)();
    void (*finalization)();
};

// The program's units in initialisation order. A unit that needs start-up or
// shutdown work adds its row here, in the place its users need.
const std::vector<UnitRow>& UnitTable();

// Runs a unit table: initialize() in table order, finalize() in reverse order
// of the units whose initialisation completed. A failing initialisation
// finalises the units before it and passes the failure on. finalize() runs
// once; the destructor runs it when nobody did.
class UnitSequence {
public:
    explicit UnitSequence(const std::vector<UnitRow>& table);
    ~UnitSequence();
    UnitSequence(const UnitSequence&) = delete;
    UnitSequence& operator=(const UnitSequence&) = delete;

    void initialize();
    void finalize();
    size_t initializedCount() const { return initialized_; }

private:
    const std::vector<UnitRow>& table_;
    size_t initialized_ = 0;
};

// Creates the main window, runs the message loop until the window closes, then
// runs the units' shutdown and only after it frees the window. Needs the
// application object. Returns the loop's exit code.
int RunMainForm(UnitSequence& units);

// The program: units, application object, main window, message loop,
// shutdown. Reads no command-line argument. Returns the process exit code.
int RunProgram();

}  // namespace app
