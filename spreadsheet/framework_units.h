#pragma once
// The framework's start-up and shutdown: every unit's start-up work in the
// order of one table, its shutdown in reverse. A program of its own runs them
// with one object, FrameworkUnits, made once its QApplication exists (or
// before it, as the browser does) and gone before that object goes; the
// browser's table (app/startup.h) is this one and its main window.
//
// Without the start-up, what a unit registers is missing, silently: a script
// calling INI.READNUMBER gets 0 (an unknown name reads as 0 or empty), the
// report renderer draws no text, the translation table is not loaded.
#include <cstddef>
#include <vector>

namespace spreadsheet {

// One unit's start-up and shutdown work (either may be empty).
struct UnitRow {
    const char* name;
    void (*initialization)();
    void (*finalization)();
};

// The framework's units in initialisation order, lowest first. A unit that
// needs start-up or shutdown work adds its row here, in the place its users
// need.
const std::vector<UnitRow>& FrameworkUnitTable();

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

// The framework started for as long as the object lives: every unit of
// FrameworkUnitTable() started when it is made (a failure is thrown, the
// units before it ended), all ended in reverse when it goes.
class FrameworkUnits {
public:
    FrameworkUnits();
    FrameworkUnits(const FrameworkUnits&) = delete;
    FrameworkUnits& operator=(const FrameworkUnits&) = delete;

private:
    UnitSequence units_;
};

}  // namespace spreadsheet
